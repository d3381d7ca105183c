/*
 * Turns each request on match flows into a job for a database connection and leaves the rules of
 * the song edits to free functions of the rules layer. Edits that need a time take it from now()
 * while the job is built, so the stored time is that of the request and not of the moment the job
 * runs. updateFlow and touchFlow write the flow's row directly, with the values the caller gives.
 * expandMatchFlows cleans its input first and reads the database only when there is something to
 * expand.
 */
#include "database/daos/match_flow_dao.h"

#include "database/daos/dao_support.h"

#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <algorithm>

namespace tarlo {

MatchFlowDao::MatchFlowDao(TarloDatabase& database, Clock clock)
    : database_(database)
    , clock_(std::move(clock))
{
}

QDateTime MatchFlowDao::now() const
{
    // An empty std::function tests false, and calling it would throw, so without a given clock the
    // system's UTC time is used.
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

std::unique_ptr<Watch<QList<MatchFlowWithSongs>>> MatchFlowDao::watchFlows()
{
    return database_.watch<QList<MatchFlowWithSongs>>(
        WatchedTables{MatchFlowsTable::info(), MatchFlowSongsTable::info(), SongsTable::info()},
        [](Connection& c) { return listMatchFlows(c); });
}

QCoro::Task<QString> MatchFlowDao::createFlow()
{
    auto create = [at = now()](Connection& c) { return createMatchFlow(c, at); };
    co_return co_await database_.write(create);
}

QCoro::Task<void> MatchFlowDao::renameFlow(QString flowId, QString name)
{
    auto rename = [flowId, name, at = now()](Connection& c) { renameMatchFlow(c, flowId, name, at); };
    co_await database_.write(rename);
}

QCoro::Task<void> MatchFlowDao::setFlowEnabled(QString flowId, bool enabled)
{
    auto update = [flowId, enabled, at = now()](Connection& c) { setMatchFlowEnabled(c, flowId, enabled, at); };
    co_await database_.write(update);
}

QCoro::Task<int> MatchFlowDao::deleteFlow(QString flowId)
{
    // Turns the yes or no of the rule into a count, 1 or 0.
    auto remove = [flowId](Connection& c) { return deleteMatchFlow(c, flowId) ? 1 : 0; };
    co_return co_await database_.write(remove);
}

QCoro::Task<void> MatchFlowDao::addSong(QString flowId, QString songId)
{
    // Done before the job is built: a blank song id ends the call without a write. The flow id is
    // passed on as given.
    const QString id = songId.trimmed();
    if (id.isEmpty()) {
        co_return;
    }
    auto add = [flowId, id, at = now()](Connection& c) { addSongToMatchFlow(c, flowId, id, at); };
    co_await database_.write(add);
}

QCoro::Task<void> MatchFlowDao::removeSong(QString flowId, QString songId)
{
    const QString id = songId.trimmed();
    if (id.isEmpty()) {
        co_return;
    }
    auto remove = [flowId, id, at = now()](Connection& c) { removeSongFromMatchFlow(c, flowId, id, at); };
    co_await database_.write(remove);
}

QCoro::Task<void> MatchFlowDao::moveSong(QString flowId, QString songId, int newPosition)
{
    const QString id = songId.trimmed();
    if (id.isEmpty()) {
        co_return;
    }
    // The position is passed on as it came; no range is applied to it here.
    auto move = [flowId, id, newPosition, at = now()](Connection& c) {
        moveSongInMatchFlow(c, flowId, id, newPosition, at);
    };
    co_await database_.write(move);
}

QCoro::Task<QList<MatchFlowSongsTableData>> MatchFlowDao::getFlowSongs(QString flowId)
{
    // The song id settles the order of rows that share a sort_order, so repeated reads give the
    // same list.
    auto select = [flowId](Connection& c) {
        return dao::allRows<MatchFlowSongsTable>(
            c, QStringLiteral("SELECT * FROM match_flow_songs WHERE flow_id = ? ORDER BY sort_order ASC, song_id ASC"),
            {flowId});
    };
    co_return co_await database_.read(select);
}

QCoro::Task<void> MatchFlowDao::updateFlow(QString flowId, MatchFlowsTableCompanion change)
{
    // No time is added here. A caller that wants updated_at to move puts it into the change or
    // calls touchFlow.
    auto update = [flowId, change](Connection& c) {
        TableWriter(c).update(tablesOf(c).matchFlowsTable(), change, QStringLiteral("id = ?"), {flowId});
    };
    co_await database_.write(update);
}

QCoro::Task<void> MatchFlowDao::touchFlow(QString flowId, QDateTime at)
{
    auto touch = [flowId, at](Connection& c) {
        executeStatement(c, QStringLiteral("UPDATE match_flows SET updated_at = ? WHERE id = ?"),
                         {dateTimeToSeconds(at), flowId});
    };
    co_await database_.write(touch);
}

QCoro::Task<MatchFlowExpansion> MatchFlowDao::expandMatchFlows(QStringList songIds, bool expand, int startIndex)
{
    // The start index refers to the ids without the blank ones.
    QStringList cleaned;
    for (const QString& id : songIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty()) {
            cleaned.append(trimmed);
        }
    }
    if (cleaned.isEmpty()) {
        co_return MatchFlowExpansion{{}, 0};
    }
    // With three ids left the range is 0 to 2, so a start of 7 becomes 2 and -1 becomes 0. The
    // return for an empty list must come first: std::clamp needs an upper bound that is not below
    // the lower one, and here it would be -1.
    const int start = std::clamp(startIndex, 0, int(cleaned.size()) - 1);
    if (!expand) {
        co_return MatchFlowExpansion{cleaned, start};
    }
    // The namespace is needed, because the plain name would find this method and not the free
    // function.
    auto run = [cleaned, start](Connection& c) { return tarlo::expandMatchFlows(c, cleaned, start, true); };
    MatchFlowExpansion result = co_await database_.read(run);
    // The expanded list can differ in length from the cleaned one, so the index is fitted again to
    // the result. std::max holds the upper bound at 0 when the result is empty.
    result.startIndex = std::clamp(result.startIndex, 0, std::max(0, int(result.songIds.size()) - 1));
    co_return result;
}

const MatchFlowsTable& MatchFlowDao::matchFlowsTable() const
{
    return database_.matchFlowsTable();
}

const MatchFlowSongsTable& MatchFlowDao::matchFlowSongsTable() const
{
    return database_.matchFlowSongsTable();
}

} // namespace tarlo
