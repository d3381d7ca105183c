/*
 * Reads the staged artists, albums and songs of one server and generation, and records which of
 * them count as changed. A read packs its arguments into a callback, which dao::read runs with the
 * database, the transaction and the caller's scope. The methods fit a sequence: fetch rows with
 * PageRows::Unclassified, sort their ids into changed and unchanged, file both lists through
 * classify, then walk the pages asked for with PageRows::Changed. classifyAbsentChanged marks by
 * blocks of rowids instead of listed ids. Both kinds of marking go through CandidateStaging.
 */
#include "database/daos/library_sync_candidate_dao.h"

#include "database/daos/dao_support.h"
#include "database/tables/table_writer.h"

namespace tarlo {

using candidate_rows::PageRows;
using Kind = CandidateStaging::Kind;

namespace {

// Rowids per write when rows the library lacks are marked changed.
constexpr qint64 kAbsentMarkRowids = 2048;

} // namespace

// The caller sets the page size through limit, whereas the Changed pages further down use
// kPageSize. Since rows are picked by PageRows::Unclassified, filing a page with classifyArtists
// alters what a later call can find, even with the same afterId.
QCoro::Task<QList<LibrarySyncCandidateArtistsTableData>>
LibrarySyncCandidateDao::getUnclassifiedArtists(qint64 serverId, qint64 generation, int limit,
                                         std::optional<QString> afterId, ScopePtr scope)
{
    auto read = [serverId, generation, limit, afterId](Connection& c) {
        return candidate_rows::artistsPage(c, serverId, generation, PageRows::Unclassified, afterId, limit);
    };
    // The scope can be moved because this is its last use. The callback owns copies of its
    // arguments and holds nothing of this object.
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<QList<LibrarySyncCandidateAlbumsTableData>>
LibrarySyncCandidateDao::getUnclassifiedAlbums(qint64 serverId, qint64 generation, int limit,
                                         std::optional<QString> afterId, ScopePtr scope)
{
    auto read = [serverId, generation, limit, afterId](Connection& c) {
        return candidate_rows::albumsPage(c, serverId, generation, PageRows::Unclassified, afterId, limit);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// Each kind has its own row type, so the three Unclassified reads stay separate methods, while
// classify can take the kind as a value.
QCoro::Task<QList<LibrarySyncCandidateSongsTableData>>
LibrarySyncCandidateDao::getUnclassifiedSongs(qint64 serverId, qint64 generation, int limit,
                                         std::optional<QString> afterId, ScopePtr scope)
{
    auto read = [serverId, generation, limit, afterId](Connection& c) {
        return candidate_rows::songsPage(c, serverId, generation, PageRows::Unclassified, afterId, limit);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// Shared by the three typed methods below. The lists are taken by value because duplicates are
// removed from them in place before the callback copies them.
QCoro::Task<void> LibrarySyncCandidateDao::classify(Kind kind, qint64 serverId, qint64 generation,
                                                    QStringList changedIds, QStringList unchangedIds, ScopePtr scope)
{
    // Duplicates go within each list only. An id that stands in both lists stays in both, and the
    // order of the two calls below settles it.
    changedIds.removeDuplicates();
    unchangedIds.removeDuplicates();
    // With nothing to mark, no write is started, so the scope is not consulted either: a caller
    // can't use an empty call to learn whether its scope still holds.
    if (changedIds.isEmpty() && unchangedIds.isEmpty()) {
        co_return;
    }
    auto apply = [kind, serverId, generation, changedIds, unchangedIds](Connection& c) {
        TableWriter writer(c);
        JoinedTransaction transaction(c);
        CandidateStaging staging(writer);
        // Changed first, so an id named in both lists ends unchanged.
        staging.setApplyState(kind, serverId, generation, changedIds, true);
        // With changed [a, b] and unchanged [b, c], the first call marks a and b, and this one
        // then sets b and c to unchanged, leaving only a as changed.
        staging.setApplyState(kind, serverId, generation, unchangedIds, false);
        // One commit covers both calls. Committing between them would expose ids of both lists as
        // changed for a while.
        transaction.commit();
    };
    co_await dao::write(database_, transaction_, apply, std::move(scope));
}

// Works in two stages: one read finds the first and last rowid of the staged rows, then a loop
// covers that span in blocks of kAbsentMarkRowids. The result is the sum of what the blocks report
// as marked.
QCoro::Task<qint64> LibrarySyncCandidateDao::classifyAbsentChanged(Kind kind, qint64 serverId, qint64 generation,
                                                                   ScopePtr scope)
{
    auto span = [kind, serverId, generation](Connection& c) {
        TableWriter writer(c);
        return CandidateStaging(writer).rowidSpan(kind, serverId, generation);
    };
    // The scope is copied here and in the loop, not moved, because each later write needs it
    // again.
    const std::optional<std::pair<qint64, qint64>> rowids = co_await dao::read(database_, transaction_, span, scope);
    // No span means there are no rows to visit, which is an ordinary result of 0 and not an error.
    if (!rowids) {
        co_return 0;
    }
    qint64 total = 0;
    // The last rowid belongs to the span, hence <=. For a span of 1 to 5000 the blocks start at 1,
    // 2049 and 4097. The number of writes follows the width of the span, not the number of rows:
    // rowids 1 and 1000000 alone still take 489 writes.
    for (qint64 from = rowids->first; from <= rowids->second; from += kAbsentMarkRowids) {
        auto mark = [kind, serverId, generation, from](Connection& c) {
            TableWriter writer(c);
            // Each block has its own transaction object and commit, which limits the work of a
            // single write. If a later block throws, the exception leaves the loop and no total is
            // returned.
            JoinedTransaction transaction(c);
            const int marked =
                CandidateStaging(writer).markAbsentChanged(kind, serverId, generation, from, from + kAbsentMarkRowids);
            transaction.commit();
            return marked;
        };
        total += co_await dao::write(database_, transaction_, mark, scope);
    }
    co_return total;
}

// This and the next two methods only fix the kind; removing duplicates, the early return and the
// order of marking are all in classify.
QCoro::Task<void> LibrarySyncCandidateDao::classifyArtists(qint64 serverId, qint64 generation, QStringList changedIds,
                                                           QStringList unchangedIds, ScopePtr scope)
{
    co_await classify(Kind::Artists, serverId, generation, std::move(changedIds), std::move(unchangedIds),
                      std::move(scope));
}

QCoro::Task<void> LibrarySyncCandidateDao::classifyAlbums(qint64 serverId, qint64 generation, QStringList changedIds,
                                                          QStringList unchangedIds, ScopePtr scope)
{
    co_await classify(Kind::Albums, serverId, generation, std::move(changedIds), std::move(unchangedIds),
                      std::move(scope));
}

QCoro::Task<void> LibrarySyncCandidateDao::classifySongs(qint64 serverId, qint64 generation, QStringList changedIds,
                                                         QStringList unchangedIds, ScopePtr scope)
{
    co_await classify(Kind::Songs, serverId, generation, std::move(changedIds), std::move(unchangedIds),
                      std::move(scope));
}

// Reads with PageRows::Changed, so it depends on the marks that classify and classifyAbsentChanged
// set. Walking these pages before the marking is finished can miss rows that are marked later,
// behind the cursor.
QCoro::Task<QList<LibrarySyncCandidateArtistsTableData>>
LibrarySyncCandidateDao::getCandidateArtistsPage(qint64 serverId, qint64 generation, std::optional<QString> afterId,
                                                 ScopePtr scope)
{
    auto read = [serverId, generation, afterId](Connection& c) {
        return candidate_rows::artistsPage(c, serverId, generation, PageRows::Changed, afterId, kPageSize);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<QList<LibrarySyncCandidateAlbumsTableData>>
LibrarySyncCandidateDao::getCandidateAlbumsPage(qint64 serverId, qint64 generation, std::optional<QString> afterId,
                                                ScopePtr scope)
{
    auto read = [serverId, generation, afterId](Connection& c) {
        return candidate_rows::albumsPage(c, serverId, generation, PageRows::Changed, afterId, kPageSize);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<QList<LibrarySyncCandidateSongsTableData>>
LibrarySyncCandidateDao::getCandidateSongsPage(qint64 serverId, qint64 generation, std::optional<QString> afterId,
                                               ScopePtr scope)
{
    auto read = [serverId, generation, afterId](Connection& c) {
        return candidate_rows::songsPage(c, serverId, generation, PageRows::Changed, afterId, kPageSize);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// Songs only, and asked for with PageRows::Any, so it doesn't rely on the classification having
// run. The cursor is a plain QString here, so one is passed on every call, the first included.
QCoro::Task<QList<LibrarySyncCandidateSongsTableData>>
LibrarySyncCandidateDao::getCandidatePage(qint64 serverId, qint64 generation, QString afterId, ScopePtr scope)
{
    auto read = [serverId, generation, afterId](Connection& c) {
        return candidate_rows::songsPage(c, serverId, generation, PageRows::Any, afterId, kPageSize);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// Fetches the whole generation into one list, with neither limit nor cursor, so memory grows with
// the number of staged artists. The page methods keep that bounded.
QCoro::Task<QList<LibrarySyncCandidateArtistsTableData>>
LibrarySyncCandidateDao::getCandidateArtists(qint64 serverId, qint64 generation, ScopePtr scope)
{
    auto read = [serverId, generation](Connection& c) { return candidate_rows::allArtists(c, serverId, generation); };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<QList<LibrarySyncCandidateAlbumsTableData>>
LibrarySyncCandidateDao::getCandidateAlbums(qint64 serverId, qint64 generation, ScopePtr scope)
{
    auto read = [serverId, generation](Connection& c) { return candidate_rows::allAlbums(c, serverId, generation); };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// Returns just the ids as a set, for membership tests that don't need the rows. Artists and albums
// share stagedIds and differ in the kind passed.
QCoro::Task<QSet<QString>> LibrarySyncCandidateDao::getCandidateArtistIds(qint64 serverId, qint64 generation,
                                                                         ScopePtr scope)
{
    auto read = [serverId, generation](Connection& c) {
        return candidate_rows::stagedIds(c, Kind::Artists, serverId, generation);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<QSet<QString>> LibrarySyncCandidateDao::getCandidateAlbumIds(qint64 serverId, qint64 generation,
                                                                        ScopePtr scope)
{
    auto read = [serverId, generation](Connection& c) {
        return candidate_rows::stagedIds(c, Kind::Albums, serverId, generation);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// The count is itself optional, so a caller has to tell an id that is missing from the hash from
// an id whose value is empty.
QCoro::Task<QHash<QString, std::optional<qint64>>>
LibrarySyncCandidateDao::getCandidateAlbumSongCounts(QStringList ids, qint64 serverId, qint64 generation,
                                                     ScopePtr scope)
{
    ids.removeDuplicates();
    // An empty request is answered without a database call.
    if (ids.isEmpty()) {
        co_return QHash<QString, std::optional<qint64>>();
    }
    auto read = [serverId, generation, ids](Connection& c) {
        return candidate_rows::albumSongCounts(c, serverId, generation, ids);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// Finds which of the given albums still have songs_hydrated = 0. Ids that are not staged, or are
// already hydrated, are simply absent from the result.
QCoro::Task<QList<LibrarySyncCandidateAlbumsTableData>>
LibrarySyncCandidateDao::getUnhydratedCandidateAlbums(qint64 serverId, qint64 generation, QStringList ids,
                                                      ScopePtr scope)
{
    // Cleaned before slicing, because an id repeated in two slices would return its row twice.
    const QStringList wanted = dao::trimmedDistinctIds(ids);
    auto read = [serverId, generation, wanted](Connection& c) {
        QList<LibrarySyncCandidateAlbumsTableData> rows;
        // The slices run inside one read callback and add to the same list. ORDER BY applies to
        // each slice alone: slices [c, a] and [b] give a, c, b, so the full list is not sorted by
        // id. Binding a slice as one JSON array keeps the statement at three parameters, whatever
        // the slice's length.
        dao::forEachIdSlice(wanted, [&](const QStringList& slice) {
            rows.append(dao::allRows<LibrarySyncCandidateAlbumsTable>(
                c,
                QStringLiteral("SELECT * FROM library_sync_candidate_albums WHERE server_id = ? AND generation = ? "
                               "AND songs_hydrated = 0 AND id IN (SELECT value FROM json_each(?)) ORDER BY id"),
                SqlParams{serverId, generation, dao::jsonIdList(slice)}));
        });
        return rows;
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

// Differs from countUnhydratedCandidateAlbums only in the last argument of countAlbums, which is
// false for this total and true for the unhydrated count.
QCoro::Task<qint64> LibrarySyncCandidateDao::countCandidateAlbums(qint64 serverId, qint64 generation, ScopePtr scope)
{
    auto read = [serverId, generation](Connection& c) {
        return candidate_rows::countAlbums(c, serverId, generation, false);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<qint64> LibrarySyncCandidateDao::countUnhydratedCandidateAlbums(qint64 serverId, qint64 generation,
                                                                           ScopePtr scope)
{
    auto read = [serverId, generation](Connection& c) {
        return candidate_rows::countAlbums(c, serverId, generation, true);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<QStringList> LibrarySyncCandidateDao::getPendingCandidateAlbumIds(qint64 serverId, qint64 generation,
                                                                             PendingAlbumQuery query, ScopePtr scope)
{
    auto read = [serverId, generation, query](Connection& c) {
        // A missing limit is passed as -1, which SQLite takes as no upper bound when it is used in
        // a LIMIT clause.
        return candidate_rows::pendingAlbumIds(c, serverId, generation, query.preferredIds, query.limit.value_or(-1));
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

} // namespace tarlo
