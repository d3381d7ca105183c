/*
 * Stages catalogue snapshots keyed by server and generation, carries stored songs forward into
 * them and deletes them again. Change sets become candidate rows, are cut into slices, and each
 * slice goes as a lambda through dao::write, where CandidateStaging does the table work. The
 * database and the optional transaction passed along decide whether a slice is a write of its own
 * or a step of the caller's transaction. Without a transaction, other code can run between slices
 * and meet a half-staged generation. Carry-forward works from albums already staged, so those have
 * to be written first.
 */
#include "database/daos/library_sync_candidate_dao.h"

#include "database/daos/dao_support.h"
#include "database/tables/table_writer.h"
#include "utils/catalog_source.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

using Kind = CandidateStaging::Kind;

// Lets the event loop run between the slices of a long write.
QCoro::Task<void> yieldToEventLoop()
{
    QTimer timer;
    timer.setSingleShot(true);
    // The timer has to be running before the wait, since QCoro does not suspend on an inactive
    // timer. A zero timeout fires on a later pass of the event loop, so the thread needs a running
    // loop or the coroutine never resumes.
    timer.start(0);
    co_await qCoro(timer).waitForTimeout();
}

// Keeps "not stated" apart from "stated as false": an absent value gives nullopt, a present false
// gives false. If T is itself an optional bool, a present null also comes out as nullopt.
template <typename T>
std::optional<bool> flagOf(const Value<T>& isExternal)
{
    return isExternal.isPresent() ? std::optional<bool>(isExternal.value()) : std::nullopt;
}

// Outside items never enter a candidate; the change set's own flag decides
// when it has one.
template <typename Change>
bool isOutsideItem(const Change& change)
{
    // The id is read without asking whether it is present, so change sets passed here must carry
    // one.
    return isExternalCatalogId(change.id.value(), flagOf(change.isExternal));
}

} // namespace

// transaction_ stays null, so each slice is handed to the database as a separate write.
LibrarySyncCandidateDao::LibrarySyncCandidateDao(TarloDatabase& database)
    : database_(database)
{
}

// Only the address of the transaction is kept. It must outlive this object and any task still
// suspended in it.
LibrarySyncCandidateDao::LibrarySyncCandidateDao(TarloDatabase& database, DatabaseTransaction& transaction)
    : database_(database)
    , transaction_(&transaction)
{
}

// ---- Staging ----

QCoro::Task<void> LibrarySyncCandidateDao::stageCandidateArtists(qint64 serverId, qint64 generation,
                                                                 QList<ArtistsTableCompanion> artists, ScopePtr scope)
{
    // Filtering first means the slices below are counted in rows that are really written.
    QList<LibrarySyncCandidateArtistsTableCompanion> kept;
    for (const ArtistsTableCompanion& artist : artists) {
        if (!isOutsideItem(artist)) {
            kept.append(candidateArtistFrom(serverId, generation, artist));
        }
    }
    // Clearing runs even when nothing was kept, so an empty list leaves the generation without
    // artists. Outside a transaction the clearing and the inserts are separate writes, and a
    // failure between them leaves the set partly filled.
    co_await deleteCandidateRows(serverId, generation, CandidateGenerations::Equal, Kind::Artists, scope);
    for (qsizetype start = 0; start < kept.size(); start += kCandidateInsertBatchSize) {
        // The lambda owns its slice, and mid() shortens the last one: with a batch size of N, 2N +
        // 1 rows go out as N, N and 1.
        auto insert = [slice = kept.mid(start, kCandidateInsertBatchSize)](Connection& c) {
            TableWriter writer(c);
            JoinedTransaction transaction(c);
            CandidateStaging(writer).insertArtists(slice);
            transaction.commit();
        };
        co_await dao::write(database_, transaction_, insert, scope);
        co_await yieldToEventLoop();
    }
}

QCoro::Task<void> LibrarySyncCandidateDao::stageCandidateAlbums(qint64 serverId, qint64 generation,
                                                                QList<AlbumsTableCompanion> albums, ScopePtr scope)
{
    QList<LibrarySyncCandidateAlbumsTableCompanion> kept;
    for (const AlbumsTableCompanion& album : albums) {
        if (!isOutsideItem(album)) {
            kept.append(candidateAlbumFrom(serverId, generation, album));
        }
    }
    // Unlike the artists, nothing is deleted beforehand, so albums staged by an earlier call for
    // this generation stay, and a list can arrive in several calls.
    for (qsizetype start = 0; start < kept.size(); start += kCandidateInsertBatchSize) {
        auto stage = [slice = kept.mid(start, kCandidateInsertBatchSize)](Connection& c) {
            TableWriter writer(c);
            JoinedTransaction transaction(c);
            CandidateStaging staging(writer);
            for (const auto& album : slice) {
                staging.stageAlbum(album);
            }
            transaction.commit();
        };
        co_await dao::write(database_, transaction_, stage, scope);
        co_await yieldToEventLoop();
    }
}

QCoro::Task<void> LibrarySyncCandidateDao::upsertAlbumSongs(qint64 serverId, qint64 generation,
                                                            QList<CatalogAlbumSongs> songsByAlbum, ScopePtr scope)
{
    QList<AlbumSongs> albums;
    albums.reserve(songsByAlbum.size());
    for (const CatalogAlbumSongs& album : songsByAlbum) {
        // The entry is built and appended even if no song passes the filter. The album then
        // reaches stageAlbumSongs with an empty list, which replaces its staged songs with none.
        AlbumSongs staged{album.albumId, {}};
        for (const SongsTableCompanion& song : album.songs) {
            if (!isOutsideItem(song)) {
                staged.songs.append(candidateSongFrom(serverId, generation, song));
            }
        }
        albums.append(std::move(staged));
    }
    for (const QList<AlbumSongs>& chunk : CandidateStaging::chunkAlbumSongs(albums)) {
        // Captures the chunk by value, so the write does not depend on the loop variable.
        auto stage = [serverId, generation, chunk](Connection& c) {
            TableWriter writer(c);
            JoinedTransaction transaction(c);
            CandidateStaging staging(writer);
            for (const AlbumSongs& album : chunk) {
                staging.stageAlbumSongs(serverId, generation, album.albumId, album.songs);
            }
            transaction.commit();
        };
        co_await dao::write(database_, transaction_, stage, scope);
        co_await yieldToEventLoop();
    }
}

QCoro::Task<void> LibrarySyncCandidateDao::markCandidateAlbumsHydrated(qint64 serverId, qint64 generation,
                                                                       QStringList ids, ScopePtr scope)
{
    ids.removeDuplicates();
    // With no ids there is no database call at all, so a lost lease does not show up here.
    if (ids.isEmpty()) {
        co_return;
    }
    // The ids go in one transaction without slicing, so there is no yield at which other code
    // could see only part of them marked.
    auto mark = [serverId, generation, ids](Connection& c) {
        TableWriter writer(c);
        JoinedTransaction transaction(c);
        CandidateStaging staging(writer);
        for (const QString& id : ids) {
            staging.markAlbumHydrated(serverId, generation, id);
        }
        transaction.commit();
    };
    // This is the last use of scope, so it can be moved. The loops in the other methods pass
    // copies because each slice needs it again.
    co_await dao::write(database_, transaction_, mark, std::move(scope));
}

QCoro::Task<void> LibrarySyncCandidateDao::setCandidateRecentlyAddedRanks(qint64 serverId, qint64 generation,
                                                                          QList<std::pair<QString, qint64>> ranks,
                                                                          ScopePtr scope)
{
    auto set = [serverId, generation, ranks](Connection& c) {
        TableWriter writer(c);
        CandidateStaging(writer).setRecentlyAddedRanks(serverId, generation, ranks);
    };
    co_await dao::write(database_, transaction_, set, std::move(scope));
}

QCoro::Task<QHash<QString, qint64>> LibrarySyncCandidateDao::getCandidateRecentlyAddedRanks(qint64 serverId,
                                                                                           qint64 generation,
                                                                                           ScopePtr scope)
{
    auto read = [serverId, generation](Connection& c) {
        return candidate_rows::recentlyAddedRanks(c, serverId, generation);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<void> LibrarySyncCandidateDao::deleteCandidateRows(qint64 serverId, qint64 generation,
                                                               CandidateGenerations match, CandidateStaging::Kind table,
                                                               ScopePtr scope)
{
    const bool upTo = match == CandidateGenerations::UpTo;
    // Returns the number of rows deleted, which drives the loop below.
    auto remove = [serverId, generation, upTo, table](Connection& c) {
        TableWriter writer(c);
        return CandidateStaging(writer).deleteRows(table, serverId, generation, upTo);
    };
    // Each statement is its own write (or a step of the caller's
    // transaction), so no statement holds the writer for more than a batch.
    while (co_await dao::write(database_, transaction_, remove, scope) > 0) {
        // The loop ends only on a delete that finds nothing: 1000 matching rows take three writes,
        // removing 512, 488 and 0. Matching rows staged by other code during a yield are removed
        // as well.
        co_await yieldToEventLoop();
    }
}

// ---- Carry-forward, removal detection and cleanup ----

QCoro::Task<QStringList> LibrarySyncCandidateDao::applyHydratedAlbumSongs(qint64 serverId, qint64 generation,
                                                                          bool markHydrated, ScopePtr scope)
{
    auto carryable = [serverId, generation](Connection& c) {
        TableWriter writer(c);
        return CandidateStaging(writer).carryableAlbums(serverId, generation);
    };
    // The list is read once, before the first write, and the groups are formed from that reading.
    // Albums staged during a later yield wait for another call.
    const QList<LibrarySyncCandidateAlbumsTableData> albums =
        co_await dao::read(database_, transaction_, carryable, scope);
    QStringList carried;
    for (const QList<LibrarySyncCandidateAlbumsTableData>& group : CandidateStaging::carryForwardGroups(albums)) {
        // One group per write: an interrupted pass leaves the groups done so
        // far carried and the rest pending.
        auto carry = [group, markHydrated](Connection& c) {
            TableWriter writer(c);
            return CandidateStaging(writer).carryForwardAlbums(group, markHydrated);
        };
        // Ids are collected only after their group's write has succeeded. If a later group throws,
        // the caller gets the exception and not the list, although outside a transaction the
        // earlier groups stay carried.
        carried += co_await dao::write(database_, transaction_, carry, scope);
        co_await yieldToEventLoop();
    }
    co_return carried;
}

QCoro::Task<QList<SongsTableData>> LibrarySyncCandidateDao::getSongsWithCandidates(qint64 serverId, qint64 generation,
                                                                                  QString afterId, int limit,
                                                                                  ScopePtr scope)
{
    auto read = [serverId, generation, afterId, limit](Connection& c) {
        // Returns stored songs that have no staged row, which is how removals are found. To walk
        // through them, pass the last id of one page as the next afterId.
        return candidate_rows::storedSongsWithoutCandidates(c, serverId, generation, afterId, limit);
    };
    co_return co_await dao::read(database_, transaction_, read, std::move(scope));
}

QCoro::Task<void> LibrarySyncCandidateDao::deleteGeneration(qint64 serverId, qint64 generation, ScopePtr scope)
{
    // Songs go before albums and albums before artists, so an interrupted delete can leave an
    // album without songs, but does not strand songs whose album row it has already removed.
    for (Kind kind : {Kind::Songs, Kind::Albums, Kind::Artists}) {
        co_await deleteCandidateRows(serverId, generation, CandidateGenerations::Equal, kind, scope);
    }
}

QCoro::Task<void> LibrarySyncCandidateDao::deleteGenerationsUpTo(qint64 serverId, qint64 generation, ScopePtr scope)
{
    for (Kind kind : {Kind::Songs, Kind::Albums, Kind::Artists}) {
        // UpTo includes the given generation: with 7, generations 5, 6 and 7 go and 8 stays. The
        // kinds run in the same order as in deleteGeneration.
        co_await deleteCandidateRows(serverId, generation, CandidateGenerations::UpTo, kind, scope);
    }
}

QCoro::Task<void> LibrarySyncCandidateDao::clearAllCandidates(ScopePtr scope)
{
    // Captures nothing because no server or generation narrows it. It is a single write without
    // yields, unlike the batched deletes above.
    auto clear = [](Connection& c) {
        TableWriter writer(c);
        CandidateStaging(writer).clearAllCandidates();
    };
    co_await dao::write(database_, transaction_, clear, std::move(scope));
}

const LibrarySyncCandidateArtistsTable& LibrarySyncCandidateDao::librarySyncCandidateArtistsTable() const
{
    return database_.librarySyncCandidateArtistsTable();
}

const LibrarySyncCandidateAlbumsTable& LibrarySyncCandidateDao::librarySyncCandidateAlbumsTable() const
{
    return database_.librarySyncCandidateAlbumsTable();
}

const LibrarySyncCandidateSongsTable& LibrarySyncCandidateDao::librarySyncCandidateSongsTable() const
{
    return database_.librarySyncCandidateSongsTable();
}

} // namespace tarlo
