#pragma once

// Shared by the files of LibraryDao: how its operations run, the id-list
// helpers, and the statement groups that several operations run inside one
// job on the writer.

#include "database/daos/dao_support.h"
#include "database/daos/library_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <utility>

namespace tarlo {

namespace library_dao_detail {

// Trimmed, blank ones dropped; order and repeats kept.
QStringList trimmedIds(const QStringList& ids);
// Blank (after trimming) ones dropped, the others as given.
QStringList nonBlankIds(const QStringList& ids);
// First occurrence of each id, in order.
QStringList distinctIds(const QStringList& ids);
// Consecutive slices of at most size ids.
QList<QStringList> slices(const QStringList& ids, int size = LibraryDao::kIdSlice);
// The JSON array text that "json_each(?)" reads.
QString jsonIdList(const QStringList& ids);

// Runs work inside a savepoint when the connection is already inside a
// transaction, so a failed step of a longer transaction leaves nothing of
// itself behind.
template <typename Fn>
auto inSavepoint(Connection& connection, Fn& work) -> decltype(work(connection))
{
    if (!connection.inTransaction()) {
        return work(connection);
    }
    connection.execute(QStringLiteral("SAVEPOINT tarlo_library_dao"));
    try {
        if constexpr (std::is_void_v<decltype(work(connection))>) {
            work(connection);
            connection.execute(QStringLiteral("RELEASE SAVEPOINT tarlo_library_dao"));
        } else {
            auto result = work(connection);
            connection.execute(QStringLiteral("RELEASE SAVEPOINT tarlo_library_dao"));
            return result;
        }
    } catch (...) {
        try {
            connection.execute(QStringLiteral("ROLLBACK TO SAVEPOINT tarlo_library_dao"));
            connection.execute(QStringLiteral("RELEASE SAVEPOINT tarlo_library_dao"));
        } catch (...) {
            // The step's own error is the one to report.
        }
        throw;
    }
}

// ---- statement groups shared by several operations (writer thread) ----

std::optional<SongsTableData> songById(Connection& connection, const QString& id);
std::optional<AlbumsTableData> albumById(Connection& connection, const QString& id);
std::optional<ArtistsTableData> artistById(Connection& connection, const QString& id);

void writeProvisionalSongs(Connection& connection, const QList<SongsTableCompanion>& changes,
                           bool preserveKnownMetadata, const SnapshotWriteGuard& guard);
void writeProvisionalAlbums(Connection& connection, const QList<AlbumsTableCompanion>& changes,
                            bool preserveKnownMetadata, const SnapshotWriteGuard& guard, const QDateTime& now);
void writeProvisionalArtists(Connection& connection, const QList<ArtistsTableCompanion>& changes,
                             bool preserveKnownMetadata, const SnapshotWriteGuard& guard);
// The catalogue album row of an album change set; the update leaves
// synced_at (and songs_hydrated unless told otherwise) as stored.
void writeCatalogAlbums(Connection& connection, const QList<AlbumsTableCompanion>& changes,
                        bool updateHydration, const SnapshotWriteGuard& guard, const QDateTime& now);

QSet<QString> referencedSongIds(Connection& connection, const QStringList& songIds);
RetainedServerSongsResult resolveRemovedSongs(Connection& connection, const QList<SongsTableData>& songs,
                                              const QDateTime& now);


// ---- lists and views ----

// The single integer of a one-row select; 0 when it reads as NULL.
qint64 singleCount(Connection& connection, const QString& sql, const SqlParams& params = {});
// The first column of the first row; none when there is no row or NULL.
std::optional<qint64> optionalInt(Connection& connection, const QString& sql, const SqlParams& params);
// titleMatchKey of a text that may be missing (as the empty text).
QString titleKeyOf(const std::optional<QString>& text);

// Disc (none counts as 1), track (none last), id.
void sortInDiscOrder(QList<SongsTableData>& songs);

// Where a statement refers to albums: its own name or the short alias.
enum class AlbumAlias { albums, al };
// A provisional album that a pending or kept-for-later review still holds.
QString recoveryReviewHoldClause(AlbumAlias alias);
// Starred, unless provisional, without songs and held for review.
QString likedAlbumClause(AlbumAlias alias);
// A song the server still has and that is not missing, or one with a
// finished copy; written over "songs" itself.
inline constexpr char kAvailableSongFilter[] =
    "((songs.server_deleted_at IS NULL AND COALESCE(songs.catalog_availability, 'present') != 'confirmedMissing') "
    "OR EXISTS (SELECT 1 FROM cached_tracks c WHERE c.song_id = songs.id AND c.download_status = 'complete'))";

} // namespace library_dao_detail

template <typename Fn>
auto LibraryDao::runRead(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>
{
    if (transaction_) {
        co_return co_await transaction_->read(std::move(fn));
    }
    co_return co_await database_.read(std::move(fn), scope_);
}

template <typename Fn>
auto LibraryDao::runWrite(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>
{
    if (transaction_) {
        auto step = [fn = std::move(fn)](Connection& connection) mutable {
            return library_dao_detail::inSavepoint(connection, fn);
        };
        co_return co_await transaction_->write(std::move(step));
    }
    co_return co_await database_.write(std::move(fn), scope_);
}

} // namespace tarlo
