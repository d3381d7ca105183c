#include "database/daos/local_radio_station_dao.h"

#include "database/rules/local_radio_stations_rules.h"

namespace tarlo {

LocalRadioStationDao::LocalRadioStationDao(TarloDatabase& database)
    : database_(database)
{
}

std::unique_ptr<Watch<QList<LocalRadioStationsTableData>>> LocalRadioStationDao::watchStations()
{
    return database_.watch<QList<LocalRadioStationsTableData>>({LocalRadioStationsTable::info()}, [](Connection& connection) { return radioStations(connection); });
}

QCoro::Task<QString> LocalRadioStationDao::upsertStation(std::optional<QString> id, QString name, QString streamUrl,
                                                         std::optional<QString> homePageUrl)
{
    if (id && id->trimmed().isEmpty()) {
        id.reset();
    }
    auto job = [id, name, streamUrl, homePageUrl](Connection& connection) {
        return saveRadioStation(connection, id, name, streamUrl, homePageUrl);
    };
    co_return co_await database_.write(job);
}

QCoro::Task<void> LocalRadioStationDao::deleteStation(QString id)
{
    const SqlParams params{id};
    co_await database_.execute(QStringLiteral("DELETE FROM local_radio_stations WHERE id = ?"), params);
}

} // namespace tarlo
