#pragma once

#include "database/tables/local_radio_stations_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// Inserts or updates the station by id; without an id it gets "local:" and
// a new random UUID. Returns the id.
QString saveRadioStation(Connection& connection, const std::optional<QString>& id, const QString& name,
                         const QString& streamUrl, const std::optional<QString>& homePageUrl);
// By name, without regard to case.
QList<LocalRadioStationsTableData> radioStations(Connection& connection);
QString newLocalId();

} // namespace tarlo
