/*
 * Keeps the rows of local_radio_stations behind one database object that is held by reference and
 * must outlive this one. Reads go out as a watch tied to that table, while writes are coroutines
 * that hand a job or a statement to the database and wait for it. The jobs hold copies of their
 * arguments.
 */
#include "database/daos/local_radio_station_dao.h"

#include "database/rules/local_radio_stations_rules.h"
#include "database/rules/rule_support.h"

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
    // An id made of blanks counts as no id, so the save gets nullopt instead of a key of spaces.
    // Any other id goes on untrimmed.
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

QCoro::Task<bool> LocalRadioStationDao::deleteStationUnlessChanged(LocalRadioStationsTableData snapshot)
{
    auto job = [snapshot](Connection& connection) {
        bool kept = false;
        rule_sql::inOneTransaction(connection, [&] {
            Statement read = connection.prepare(
                QStringLiteral("SELECT name, stream_url, home_page_url FROM local_radio_stations WHERE id = ?"));
            read.bindText(1, snapshot.id);
            // Without a row there is nothing to delete. kept stays false, the same answer as after
            // a delete.
            if (read.step() != StepResult::Row) {
                return;
            }
            // NULL becomes nullopt, which is not equal to an optional that holds an empty text. A
            // home page that went from NULL to "" therefore counts as a change.
            const std::optional<QString> homePage =
                read.columnIsNull(2) ? std::nullopt : std::optional<QString>(read.columnText(2));
            if (read.columnText(0) != snapshot.name || read.columnText(1) != snapshot.streamUrl ||
                homePage != snapshot.homePageUrl) {
                kept = true;
                return;
            }
            // Ends the read before the delete, so that no open cursor stands on the row being
            // removed.
            read.reset();
            Statement remove = connection.prepare(QStringLiteral("DELETE FROM local_radio_stations WHERE id = ?"));
            remove.bindText(1, snapshot.id);
            remove.run();
        });
        return kept;
    };
    co_return co_await database_.write(job);
}

const LocalRadioStationsTable& LocalRadioStationDao::localRadioStationsTable() const
{
    return database_.localRadioStationsTable();
}

} // namespace tarlo
