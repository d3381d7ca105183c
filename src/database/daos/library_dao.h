#pragma once

#include "common/error_description.h"
#include "database/database_interceptor.h"
#include "database/snapshot_write_guard.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/songs_table.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>
#include <type_traits>

namespace tarlo {

class Connection;
class DatabaseTransaction;
class TarloDatabase;

// The three catalogue kinds; each names its table.
enum class CatalogKind { song, album, artist };

// An argument outside its allowed values; nothing was read or written.
class LibraryArgumentException : public std::invalid_argument, public NamedError {
public:
    LibraryArgumentException(QString argumentName, QString value);
    const QString& argumentName() const { return argumentName_; }
    const QString& value() const { return value_; }
    const char* typeName() const override { return "LibraryArgumentException"; }

private:
    QString argumentName_;
    QString value_;
};

// An album-detail write was handed an item from outside the server's
// catalogue; nothing was written. The sync treats it as an incomplete answer.
class ExternalMembershipException : public std::runtime_error, public NamedError {
public:
    ExternalMembershipException();
    const char* typeName() const override { return "ExternalMembershipException"; }
};

inline constexpr char kExternalMembershipMessage[] = "External metadata cannot replace canonical membership.";

// Songs the server no longer lists, after their removal.
struct RetainedServerSongsResult {
    // file_path of every cached_tracks row deleted with its song; the caller
    // deletes these files once the transaction has committed.
    QStringList deferredCacheFiles;
    // Kept because something refers to them (not those kept only as
    // permanent downloads).
    QStringList retainedSongIds;
    bool operator==(const RetainedServerSongsResult&) const = default;
};

// What the preservation pass kept as provisional rows.
struct PreservedProvisionalTree {
    QSet<QString> artistIds;
    QSet<QString> albumIds;
    QSet<QString> songIds;
    bool isEmpty() const { return artistIds.isEmpty() && albumIds.isEmpty() && songIds.isEmpty(); }
    bool operator==(const PreservedProvisionalTree&) const = default;
};

struct LibraryCatalogCounts {
    qint64 artistRows = 0;
    qint64 albumRows = 0;
    qint64 songRows = 0;
    bool operator==(const LibraryCatalogCounts&) const = default;
};

// The table alias the song retention condition is written for.
enum class SongRowAlias { x, s };

// The data-access object of the library mirror: songs, albums and artists.
//
// A LibraryDao runs each operation either on the database (a write in a
// transaction of its own, under the scope it was made with: library sync
// passes its SyncWriteFence), or as a step of an open transaction, which
// carries its own scope; a multi-statement write then runs in a savepoint
// of that transaction. Holds nothing else.
//
// Ids are trimmed where the operation says so; a blank id counts as no id.
// Id lists reach SQL as one JSON parameter per statement, in slices of at
// most 500.
class LibraryDao {
public:
    static constexpr int kIdSlice = 500;
    static constexpr int kReferenceSlice = 100;

    explicit LibraryDao(TarloDatabase& database, std::shared_ptr<const OperationScope> scope = {});
    LibraryDao(TarloDatabase& database, DatabaseTransaction& transaction);

    // ---- frame ----
    // "song", "album" or "artist"; any other kind throws
    // LibraryArgumentException for "type".
    static CatalogKind entityTableFor(const QString& kind);
    static QString tableName(CatalogKind kind);
    static QString kindWord(CatalogKind kind);

    // ---- lookups by id ----
    QCoro::Task<std::optional<SongsTableData>> getSongById(QString id);
    QCoro::Task<std::optional<AlbumsTableData>> getAlbumById(QString id);
    QCoro::Task<std::optional<ArtistsTableData>> getArtistById(QString id);
    // In request order, repeats kept, unknown ids left out. Without
    // includeLocalOnly only songs the server still lists.
    QCoro::Task<QList<SongsTableData>> getSongsByIds(QStringList ids, bool includeLocalOnly = true);
    QCoro::Task<QList<AlbumsTableData>> getAlbumsByIds(QStringList ids);
    QCoro::Task<QList<ArtistsTableData>> getArtistsByIds(QStringList ids);
    // Artists that are not provisional.
    QCoro::Task<QSet<QString>> getAllArtistIds();

    // ---- counts and hydration reads ----
    QCoro::Task<LibraryCatalogCounts> getCatalogCounts();
    QCoro::Task<QStringList> getUnhydratedAlbumIds();
    QCoro::Task<qint64> countUnhydratedAlbums();
    // Visible songs of the album.
    QCoro::Task<qint64> countAlbumSongs(QString albumId);
    // At most 16 hydrated catalogue albums last verified at the cut-off or
    // earlier, never-verified ones first.
    QCoro::Task<QStringList> getAlbumsDueForVerification(QDateTime cutoff);
    // Unhydrated catalogue albums among the ids, in their order; at most
    // the limit (kept within 1..500) rows.
    QCoro::Task<QList<AlbumsTableData>> getUnhydratedAlbumsAmong(QStringList ids, int limit);
    QCoro::Task<QHash<QString, std::optional<qint64>>> getAlbumSongCounts(QStringList ids);

    // ---- snapshot write guard and catalogue writes ----
    QCoro::Task<SnapshotWriteGuard> loadSnapshotWriteGuard(std::optional<QDateTime> snapshotStartedAt);
    // Provisional writes: new rows are provisional, catalogue rows are never
    // touched; with preserveKnownMetadata an existing provisional row only
    // gets its star (and rating).
    QCoro::Task<void> upsertSongs(QList<SongsTableCompanion> changes, bool preserveKnownMetadata = false,
                                  std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> upsertAlbums(QList<AlbumsTableCompanion> changes, bool preserveKnownMetadata = false,
                                   std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> upsertArtists(QList<ArtistsTableCompanion> changes, bool preserveKnownMetadata = false,
                                    std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    // Catalogue writes; external items go to the provisional writes.
    QCoro::Task<void> upsertSongCompanions(QList<SongsTableCompanion> changes,
                                           std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> upsertAlbumCompanions(QList<AlbumsTableCompanion> changes, bool preserveHydrationState = true,
                                            std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    QCoro::Task<void> upsertArtistCompanions(QList<ArtistsTableCompanion> changes,
                                             std::optional<QDateTime> snapshotStartedAt = std::nullopt);
    // Songs from outside the catalogue sync (top tracks, recommendations)
    // with minimal artist and album rows, all provisional. The change sets
    // are the server songs as converted for the songs table.
    QCoro::Task<void> upsertProvisionalSongs(QList<SongsTableCompanion> songs,
                                             QHash<QString, QString> recordingMbidsBySongId = {});
    // Makes the albums hold exactly the given songs. Gives the cache files
    // to delete after the commit (also appended to deferredCacheFiles).
    QCoro::Task<QStringList> replaceAlbumSongs(QMap<QString, QList<SongsTableCompanion>> songsByAlbum,
                                               std::optional<qint64> serverId,
                                               std::optional<QDateTime> snapshotStartedAt,
                                               QList<AlbumsTableCompanion> albumMetadata = {},
                                               QStringList* deferredCacheFiles = nullptr);

    // ---- removal ----
    QCoro::Task<RetainedServerSongsResult> resolveRemovedServerSongs(QList<SongsTableData> songs);
    QCoro::Task<QSet<QString>> getReferencedSongIds(QStringList songIds);
    // Gives the cache files to delete after the commit.
    QCoro::Task<QStringList> deleteAlbums(QStringList albumIds);
    QCoro::Task<void> deleteArtists(QStringList artistIds);

    // ---- small updates ----
    QCoro::Task<void> markAlbumsUnhydrated(QStringList albumIds);
    QCoro::Task<void> markAlbumsHydrated(QStringList albumIds);
    QCoro::Task<void> bumpCoverArtRevisions(QStringList albumIds, QStringList artistIds, QStringList songIds);
    QCoro::Task<void> applyRecentlyAddedRanks(QMap<QString, qint64> ranks, bool complete = true);
    // Rows that are still catalogue or non-external rows become provisional
    // external rows; gives the changed counts under "artists", "albums",
    // "songs".
    QCoro::Task<QMap<QString, qint64>> markExternal(QStringList albumIds, QStringList artistIds,
                                                    std::optional<qint64> serverId, QStringList songIds);

    // ---- starred ----
    QCoro::Task<QSet<QString>> getStarredIds(QString kind, bool excludeUnavailable = false);
    QCoro::Task<void> applyStarredReconciliation(QString kind, QMap<QString, std::optional<QDateTime>> serverStarred,
                                                 QSet<QString> idsToClear, QSet<QString> pendingIds);

    // ---- preservation pass ----
    // The condition that a song row under the alias carries user state; its
    // one parameter is the signed-in user's name.
    static QString songRetentionPredicate(SongRowAlias alias);
    QCoro::Task<void> ensurePreservationTable();
    QCoro::Task<void> clearPreservationTable();
    QCoro::Task<void> insertPreservationIds(QList<std::pair<QString, QStringList>> idsByKind);
    QCoro::Task<PreservedProvisionalTree> preserveProvisionalTree(QSet<QString> albumIdsWithOwnState,
                                                                  QSet<QString> artistIdsWithOwnState,
                                                                  QStringList protectedSongIds,
                                                                  QStringList removedAlbumIds,
                                                                  QStringList removedArtistIds);

private:
    template <typename Fn>
    auto runRead(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>;
    template <typename Fn>
    auto runWrite(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn&, Connection&>>;

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
    std::shared_ptr<const OperationScope> scope_;
};

} // namespace tarlo
