#pragma once

#include "database/tables/local_radio_stations_table.h"
#include "database/tarlo_database.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarlo {

// The internet radio stations kept on this device.
class LocalRadioStationDao {
public:
    explicit LocalRadioStationDao(TarloDatabase& database);

    // The database's definitions of the tables this object keeps.
    const LocalRadioStationsTable& localRadioStationsTable() const;

    // By name, case ignored.
    std::unique_ptr<Watch<QList<LocalRadioStationsTableData>>> watchStations();
    // Inserts or updates by id ("local:" and a new UUID without one) and
    // gives the id; InvalidRadioStationException for a blank name or an
    // address that is not absolute http(s).
    QCoro::Task<QString> upsertStation(std::optional<QString> id, QString name, QString streamUrl,
                                       std::optional<QString> homePageUrl);
    QCoro::Task<void> deleteStation(QString id);
    // In one transaction: deletes the station when it still equals the
    // snapshot; true when it exists and was changed meanwhile (kept).
    QCoro::Task<bool> deleteStationUnlessChanged(LocalRadioStationsTableData snapshot);

private:
    TarloDatabase& database_;
};

} // namespace tarlo
