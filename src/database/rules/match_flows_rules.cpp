/*
 * Edits and reads the flows, each an ordered list of songs whose entry at sort_order 0 is the
 * master. A song may be master of one flow at a time, so the edits that can put a song at position
 * 0 ask isMasterOfAnotherFlow first. Adding, removing and moving follow one path: open a
 * JoinedTransaction, read the current order, check, write, stamp the flow through touchFlow,
 * commit. Their refusals are thrown before the first write. expandMatchFlows relies on the same
 * master rule to map a song id to a single flow.
 */
#include "database/rules/match_flows_rules.h"

#include "common/ordered_json.h"
#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QHash>
#include <QMetaEnum>
#include <QSet>
#include <QUuid>

#include <algorithm>

namespace tarlo {

namespace {

bool flowExists(Connection& db, const QString& flowId)
{
    CachedStatement select = db.cached(QStringLiteral("SELECT 1 FROM match_flows WHERE id = ?"));
    select->bindText(1, flowId);
    return select->step() == StepResult::Row;
}

// The flow's song ids in position order.
QStringList flowSongIds(Connection& db, const QString& flowId)
{
    CachedStatement select = db.cached(
        QStringLiteral("SELECT song_id FROM match_flow_songs WHERE flow_id = ? ORDER BY sort_order, song_id"));
    select->bindText(1, flowId);
    QStringList ids;
    while (select->step() == StepResult::Row) {
        ids.append(select->columnText(0));
    }
    return ids;
}

// The flow's own row is excluded by flow_id, so a master that stays at position 0 of its own flow
// does not count as a conflict.
bool isMasterOfAnotherFlow(Connection& db, const QString& songId, const QString& flowId)
{
    CachedStatement selectLease = db.cached(QStringLiteral(
        "SELECT 1 FROM match_flow_songs WHERE song_id = ? AND sort_order = 0 AND flow_id <> ?"));
    Statement& select = *selectLease;
    select.bindText(1, songId);
    select.bindText(2, flowId);
    return select.step() == StepResult::Row;
}

void touchFlow(Connection& db, const QString& flowId, const QDateTime& now)
{
    CachedStatement updateLease = db.cached(QStringLiteral("UPDATE match_flows SET updated_at = ? WHERE id = ?"));
    Statement& update = *updateLease;
    update.bindInt64(1, dateTimeToSeconds(now));
    update.bindText(2, flowId);
    update.run();
}

// Two passes, so that no song is at position 0 of two rows in between.
void renumber(Connection& db, const QString& flowId, const QStringList& order)
{
    Statement update =
        db.prepare(QStringLiteral("UPDATE match_flow_songs SET sort_order = ? WHERE flow_id = ? AND song_id = ?"));
    for (const bool finalPass : {false, true}) {
        for (qsizetype i = 0; i < order.size(); ++i) {
            update.reset();
            // The first pass parks the rows at distinct negative numbers and the second gives the
            // final ones. For the order B, A, C the rows go to -1, -2, -3 and then to 0, 1, 2. The
            // extra -1 matters: with plain -i the first row would already land on 0 while the old
            // master may still be there.
            update.bindInt64(1, finalPass ? qint64(i) : -1 - qint64(i));
            update.bindText(2, flowId);
            update.bindText(3, order[i]);
            update.run();
        }
    }
}

} // namespace

// The word is the enumerator's own name, read from the meta-object, so renaming an enumerator
// changes this word and the exception's what() text.
QString matchFlowFailureWord(MatchFlowFailure failure)
{
    return QString::fromLatin1(QMetaEnum::fromType<MatchFlowFailure>().valueToKey(static_cast<int>(failure)));
}

MatchFlowException::MatchFlowException(MatchFlowFailure failure)
    : std::runtime_error(matchFlowFailureWord(failure).toStdString())
    , failure_(failure)
{
}

QString matchFlowDisplayName(const QString& name)
{
    const QString trimmed = name.trimmed();
    return trimmed.isEmpty() ? QString::fromLatin1(kNewFlowName) : trimmed;
}

QString createMatchFlow(Connection& db, const QDateTime& now)
{
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    MatchFlowsTableCompanion row =
        MatchFlowsTableCompanion::insert(id, QString::fromLatin1(kNewFlowName), now, now);
    // Set explicitly, because expandMatchFlows takes in flows with enabled = 1 and passes over the
    // rest.
    row.enabled = true;
    TableWriter(db).insert(tablesOf(db).matchFlowsTable(), row);
    return id;
}

// Returns false when no flow has the id. A blank name is not refused but stored as the default
// name.
bool renameMatchFlow(Connection& db, const QString& flowId, const QString& name, const QDateTime& now)
{
    MatchFlowsTableCompanion change;
    change.name = matchFlowDisplayName(name);
    change.updatedAt = now;
    return TableWriter(db).update(tablesOf(db).matchFlowsTable(), change, QStringLiteral("id = ?"), {flowId}) == 1;
}

bool setMatchFlowEnabled(Connection& db, const QString& flowId, bool enabled, const QDateTime& now)
{
    MatchFlowsTableCompanion change;
    change.enabled = enabled;
    change.updatedAt = now;
    return TableWriter(db).update(tablesOf(db).matchFlowsTable(), change, QStringLiteral("id = ?"), {flowId}) == 1;
}

// The statement names match_flows alone, so the removal of the flow's entries rests on the schema.
bool deleteMatchFlow(Connection& db, const QString& flowId)
{
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM match_flows WHERE id = ?"));
    remove->bindText(1, flowId);
    remove->run();
    // The count belongs to the latest statement on the connection, so it has to be read before
    // another one runs. An unknown id gives 0 and so false.
    return db.changes() == 1;
}

void addSongToMatchFlow(Connection& db, const QString& flowId, const QString& songId, const QDateTime& now)
{
    JoinedTransaction own(db);
    if (!flowExists(db, flowId)) {
        throw MatchFlowException(MatchFlowFailure::flowMissing);
    }
    const QStringList songs = flowSongIds(db, flowId);
    if (songs.contains(songId)) {
        throw MatchFlowException(MatchFlowFailure::songAlreadyInFlow);
    }
    // The master rule matters for an empty flow alone, where the new song takes position 0. A song
    // that leads another flow may still join this one further down.
    if (songs.isEmpty() && isMasterOfAnotherFlow(db, songId, flowId)) {
        throw MatchFlowException(MatchFlowFailure::masterInAnotherFlow);
    }
    // The number of songs already there is the new position: 0 in an empty flow, 3 after songs at
    // 0, 1 and 2.
    TableWriter(db).insert(tablesOf(db).matchFlowSongsTable(), MatchFlowSongsTableCompanion::insert(flowId, songId, songs.size(), now));
    touchFlow(db, flowId, now);
    own.commit();
}

void removeSongFromMatchFlow(Connection& db, const QString& flowId, const QString& songId, const QDateTime& now)
{
    JoinedTransaction own(db);
    QStringList songs = flowSongIds(db, flowId);
    const qsizetype index = songs.indexOf(songId);
    if (index < 0) {
        // Removing a song the flow does not hold is no error, and updated_at stays as it was. An
        // unknown flow id ends here too, since it yields an empty list.
        return;
    }
    songs.removeAt(index);
    // Taking A out of A, B, C would make B the master, so B must not lead another flow. Removing a
    // later song, or the last one left, promotes nobody and needs no check.
    if (index == 0 && !songs.isEmpty() && isMasterOfAnotherFlow(db, songs.first(), flowId)) {
        throw MatchFlowException(MatchFlowFailure::masterInAnotherFlow);
    }
    // The row has to go before renumber runs: it is no longer in `songs`, so it would keep its old
    // number and could share position 0 with the new master.
    CachedStatement remove = db.cached(QStringLiteral("DELETE FROM match_flow_songs WHERE flow_id = ? AND song_id = ?"));
    remove->bindText(1, flowId);
    remove->bindText(2, songId);
    remove->run();
    renumber(db, flowId, songs);
    touchFlow(db, flowId, now);
    own.commit();
}

void moveSongInMatchFlow(Connection& db, const QString& flowId, const QString& songId, int toIndex,
                         const QDateTime& now)
{
    JoinedTransaction own(db);
    QStringList songs = flowSongIds(db, flowId);
    const qsizetype from = songs.indexOf(songId);
    if (from < 0) {
        return;
    }
    songs.removeAt(from);
    // The range is taken after the removal, so the upper bound is the number of other songs.
    // Moving A in A, B, C to index 5 leaves B, C, clamps to 2 and gives B, C, A; a negative index
    // means the front.
    const qsizetype to = std::clamp<qsizetype>(toIndex, 0, songs.size());
    songs.insert(to, songId);
    // Checks whichever song is now first, which is the moved song or the one that moved up when
    // the master went down. The list cannot be empty here, as the song was just put back.
    if (isMasterOfAnotherFlow(db, songs.first(), flowId)) {
        throw MatchFlowException(MatchFlowFailure::masterInAnotherFlow);
    }
    renumber(db, flowId, songs);
    touchFlow(db, flowId, now);
    own.commit();
}

void remapMatchFlowSong(Connection& db, const QString& oldId, const QString& newId)
{
    // Without this return each flow holding the song would seem to hold the new id already, and
    // its row would be deleted as a collision.
    if (oldId == newId) {
        return;
    }
    JoinedTransaction own(db);
    // The numbered parameters follow the bind calls below: ?1 is the new id inside EXISTS, ?2 the
    // old id. EXISTS tells for each row whether its flow already has the new id.
    CachedStatement select = db.cached(QStringLiteral(
        "SELECT flow_id, sort_order, EXISTS (SELECT 1 FROM match_flow_songs other WHERE other.flow_id = "
        "match_flow_songs.flow_id AND other.song_id = ?1) FROM match_flow_songs WHERE song_id = ?2 ORDER BY flow_id"));
    select->bindText(1, newId);
    select->bindText(2, oldId);
    struct Row {
        QString flowId;
        qint64 sortOrder;
        bool flowHoldsNewId;
    };
    // The rows are collected before the first write, so that the updates and deletes do not change
    // the table under a running select.
    QList<Row> rows;
    while (select->step() == StepResult::Row) {
        rows.append({select->columnText(0), select->columnInt64(1), select->columnInt64(2) != 0});
    }
    CachedStatement moveLease =
        db.cached(QStringLiteral("UPDATE match_flow_songs SET song_id = ? WHERE flow_id = ? AND song_id = ?"));
    Statement& move = *moveLease;
    CachedStatement removeLease = db.cached(QStringLiteral("DELETE FROM match_flow_songs WHERE flow_id = ? AND song_id = ?"));
    Statement& remove = *removeLease;
    for (const Row& row : rows) {
        // A row cannot follow when its flow already lists the new id, or when it is a master row
        // and the new id leads another flow. The master check queries the table for each row, so
        // it sees the moves made earlier in this loop.
        const bool collides =
            row.flowHoldsNewId || (row.sortOrder == 0 && isMasterOfAnotherFlow(db, newId, row.flowId));
        Statement& statement = collides ? remove : move;
        statement.reset();
        // The two statements differ by one leading parameter: the update takes new id, flow, old
        // id, the delete just flow, old id. The running index lets both share the later binds.
        int index = 1;
        if (!collides) {
            statement.bindText(index++, newId);
        }
        statement.bindText(index++, row.flowId);
        statement.bindText(index, oldId);
        statement.run();
    }
    own.commit();
}

// Reads the flows first and then all entries in one second query, instead of one query per flow.
// The order of the flows comes from the first query, the order within a flow from the second.
QList<MatchFlowWithSongs> listMatchFlows(Connection& db)
{
    QList<MatchFlowWithSongs> flows;
    QHash<QString, qsizetype> indexOf;
    CachedStatement selectFlowsLease = db.cached(QStringLiteral("SELECT * FROM match_flows ORDER BY created_at DESC, id ASC"));
    Statement& selectFlows = *selectFlowsLease;
    while (selectFlows.step() == StepResult::Row) {
        MatchFlowWithSongs flow{tablesOf(selectFlows.connection()).matchFlowsTable().map(selectFlows), {}};
        // Stored before the append, while size() is still the index the flow will get, and before
        // the move empties the id.
        indexOf.insert(flow.flow.id, flows.size());
        flows.append(std::move(flow));
    }

    // Song columns under the prefix "song." so both rows read by name.
    QStringList songColumns;
    for (const ColumnInfo& column : SongsTable::kColumns) {
        songColumns.append(QStringLiteral("song.\"%1\" AS \"song.%1\"").arg(QLatin1String(column.sqlName)));
    }
    Statement selectSongs = db.prepare(
        QStringLiteral("SELECT entry.flow_id AS \"entry.flow_id\", entry.song_id AS \"entry.song_id\", "
                       "entry.sort_order AS \"entry.sort_order\", entry.added_at AS \"entry.added_at\", %1 "
                       "FROM match_flows flow LEFT OUTER JOIN match_flow_songs entry ON entry.flow_id = flow.id "
                       "LEFT OUTER JOIN songs song ON song.id = entry.song_id WHERE entry.flow_id IS NOT NULL "
                       "ORDER BY entry.flow_id, entry.sort_order, entry.song_id")
            .arg(songColumns.join(QStringLiteral(", "))));
    const SongsTable& songs = tablesOf(selectFlows.connection()).songsTable();
    while (selectSongs.step() == StepResult::Row) {
        MatchFlowEntry entry{tablesOf(selectFlows.connection()).matchFlowSongsTable().map(selectSongs, QStringLiteral("entry")), std::nullopt};
        // The outer join keeps an entry whose song row is missing and fills the song columns with
        // NULL, so a NULL song.id means there is no song to map.
        if (!selectSongs.columnIsNull(selectSongs.columnIndex(QStringLiteral("song.id")))) {
            entry.song = songs.map(selectSongs, QStringLiteral("song"));
        }
        const auto found = indexOf.constFind(entry.entry.flowId);
        if (found != indexOf.constEnd()) {
            flows[*found].songs.append(std::move(entry));
        }
    }
    return flows;
}

MatchFlowExpansion expandMatchFlows(Connection& db, const QStringList& songIds, int startIndex,
                                    bool matchFlowEnabled, bool expand)
{
    MatchFlowExpansion unchanged{songIds, startIndex};
    if (!matchFlowEnabled || !expand || songIds.isEmpty()) {
        return unchanged;
    }
    // Ids are compared trimmed, and each goes into the array once. The array is bound as one
    // json_each parameter, so the SQL text stays the same for a list of any length.
    OrderedJson distinct = OrderedJson::array();
    QSet<QString> seen;
    for (const QString& id : songIds) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            seen.insert(trimmed);
            distinct.push_back(jsonString(trimmed));
        }
    }
    if (distinct.empty()) {
        return unchanged;
    }
    // The inner select finds flows led by one of the given songs, the outer one fetches all songs
    // of those that are enabled. A song that sits further down in a flow does not trigger it.
    CachedStatement selectLease = db.cached(QStringLiteral(
        "SELECT entry.flow_id, entry.song_id, entry.sort_order FROM match_flow_songs entry "
        "JOIN match_flows flow ON flow.id = entry.flow_id WHERE flow.enabled = 1 AND entry.flow_id IN ("
        "SELECT master.flow_id FROM match_flow_songs master WHERE master.sort_order = 0 AND master.song_id IN "
        "(SELECT value FROM json_each(?))) ORDER BY entry.flow_id, entry.sort_order"));
    Statement& select = *selectLease;
    select.bindText(1, dumpOrderedJson(distinct));
    QHash<QString, QStringList> flowSongs;
    QHash<QString, QString> masterFlow;
    while (select.step() == StepResult::Row) {
        const QString flowId = select.columnText(0);
        const QString songId = select.columnText(1);
        if (select.columnInt64(2) == 0) {
            masterFlow.insert(songId, flowId);
        }
        flowSongs[flowId].append(songId);
    }
    if (masterFlow.isEmpty()) {
        return unchanged;
    }
    MatchFlowExpansion expanded;
    expanded.startIndex = startIndex;
    for (qsizetype i = 0; i < songIds.size(); ++i) {
        // Taken before the song or its block is appended, so the size is where it will begin. With
        // X, M, Y, start index 2 and a flow M, A, B, the result is X, M, A, B, Y and the start
        // index becomes 4. An index outside the list is passed on unchanged.
        if (i == startIndex) {
            expanded.startIndex = int(expanded.songIds.size());
        }
        const auto flow = masterFlow.constFind(songIds[i].trimmed());
        if (flow == masterFlow.constEnd()) {
            expanded.songIds.append(songIds[i]);
        } else {
            // Inserted songs are not looked up again, so flows do not nest. A master given twice
            // is replaced twice.
            expanded.songIds.append(flowSongs.value(*flow));
        }
    }
    return expanded;
}

} // namespace tarlo
