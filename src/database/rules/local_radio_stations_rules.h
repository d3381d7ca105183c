#pragma once

#include "common/error_description.h"
#include "database/tables/local_radio_stations_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tarlo {

class Connection;

inline constexpr char kStationNameRequiredMessage[] = "Station name is required";
inline constexpr char kAbsoluteHttpUrlRequiredMessage[] = "An absolute HTTP(S) URL is required";

// A station that cannot be saved; nothing is written.
class InvalidRadioStationException : public std::invalid_argument, public NamedError {
public:
    explicit InvalidRadioStationException(const char* message)
        : std::invalid_argument(message)
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
    const char* typeName() const override { return "InvalidRadioStationException"; }
};

// Inserts or updates the station by id; without an id it gets "local:" and
// a new random UUID. Returns the id. Name and addresses are stored trimmed, a
// blank home page as NULL. Refused with InvalidRadioStationException for a
// blank name ("Station name is required") or an address that is not an
// absolute HTTP(S) URL with a host ("An absolute HTTP(S) URL is required").
QString saveRadioStation(Connection& connection, const std::optional<QString>& id, const QString& name,
                         const QString& streamUrl, const std::optional<QString>& homePageUrl);
// By name, without regard to case.
QList<LocalRadioStationsTableData> radioStations(Connection& connection);
QString newLocalId();

} // namespace tarlo
