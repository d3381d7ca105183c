#pragma once

#include "database/rules/entity_identity_aliases_rules.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

struct SongIdentityAlias {
    QString oldId;
    QString newId;
    bool operator==(const SongIdentityAlias&) const = default;
};

// One step of settling song identities: the server song's own provisional
// row is confirmed (confirm), or the old song is remapped onto the new one.
struct SongIdentityStep {
    enum class Kind { confirm, remap };
    Kind kind = Kind::remap;
    QString newId;
    QString oldId; // remap only
    QString matchReason; // remap only
    bool retainOldCacheFile = false;
    bool operator==(const SongIdentityStep&) const = default;
};

struct ProvisionalGarbageCollectionResult {
    int deletedSongs = 0;
    int deletedAlbums = 0;
    int deletedArtists = 0;
    bool operator==(const ProvisionalGarbageCollectionResult&) const = default;
};

struct SongIdentityRemapResult {
    SongIdentityAlias alias;
    // The old row's like was written onto the new row.
    bool starredTransferred = false;
    bool operator==(const SongIdentityRemapResult&) const = default;
};

// The id a remap should move to has no row; nothing was written.
class CanonicalIdentityMissingException : public std::logic_error, public NamedError {
public:
    explicit CanonicalIdentityMissingException(const QString& message)
        : std::logic_error(message.toStdString())
    {
    }
    const char* typeName() const override { return "CanonicalIdentityMissingException"; }
};

struct SongIdentityDaoOptions {
    // Folders the cached audio lies in; an obsolete cached file is only
    // deleted when its real path lies inside one of them.
    QStringList cacheRoots = {};
    // "now" of the match times (UTC now unless given).
    std::function<QDateTime()> clock = {};
};

// Which ids replaced which: the alias reads, the provisional rows the
// identity reconcilers start from, the remap of a song, album or artist id
// and the collection of provisional rows nothing holds any more.
//
// The operations a sync run calls take its scope (its SyncWriteFence) and
// hand it to the database, so a write after a lease take-over fails with
// SyncLeaseLostException and changes nothing. Built over an open
// transaction, they run inside it under the transaction's own scope.
class SongIdentityDao {
public:
    using Options = SongIdentityDaoOptions;

    explicit SongIdentityDao(TarloDatabase& database, Options options = {});
    SongIdentityDao(TarloDatabase& database, DatabaseTransaction& transaction, Options options = {});

    // The database's definitions of the tables this object keeps, then of
    // the others it reads or writes.
    const EntityIdentityAliasTable& entityIdentityAliasTable() const;
    const AlbumsTable& albumsTable() const;
    const ArtistsTable& artistsTable() const;
    const CachedTracksTable& cachedTracksTable() const;
    const DownloadQueueTable& downloadQueueTable() const;
    const ExternalLyricsCacheTable& externalLyricsCacheTable() const;
    const LibrarySyncLocalMutationsTable& librarySyncLocalMutationsTable() const;
    const ListenBrainzFeedbackQueueTable& listenBrainzFeedbackQueueTable() const;
    const ListenBrainzWeeklyCacheTable& listenBrainzWeeklyCacheTable() const;
    const MatchFlowSongsTable& matchFlowSongsTable() const;
    const PlayHistoryTable& playHistoryTable() const;
    const PlayQueueItemsTable& playQueueItemsTable() const;
    const PlaylistSongsTable& playlistSongsTable() const;
    const ScrobbleQueueTable& scrobbleQueueTable() const;
    const SongsTable& songsTable() const;
    const StarSyncQueueTable& starSyncQueueTable() const;

    // ---- Aliases ----
    // The newest song alias per old id, optionally matched at or after a
    // time and of one old id (untrimmed). The statement, for callers that
    // run it once or follow it.
    static std::vector<SongIdentityAlias> selectLatestSongAliases(Connection& connection,
                                                                  std::optional<QDateTime> matchedSince = std::nullopt,
                                                                  std::optional<QString> oldId = std::nullopt);
    std::unique_ptr<Watch<std::vector<SongIdentityAlias>>>
    watchLatestSongAliases(std::optional<QDateTime> matchedSince = std::nullopt,
                           std::optional<QString> oldId = std::nullopt);
    QCoro::Task<QList<SongIdentityAlias>> getSongAliases(ScopePtr scope = {});
    QCoro::Task<QList<SongIdentityAlias>> getSongAliasesSince(QDateTime since, ScopePtr scope = {});
    // One step only: a -> b and b -> c given a and b stay a -> b, b -> c.
    QCoro::Task<QHash<QString, QString>> lookupSongAliases(QStringList songIds, ScopePtr scope = {});
    // The newest id of an alias chain.
    QCoro::Task<QString> resolveCurrentSongId(QString songId, ScopePtr scope = {});

    // ---- Provisional rows ----
    // Live provisional songs and every song the server deleted.
    QCoro::Task<QList<SongsTableData>> getProvisionalSongs(ScopePtr scope = {});
    QCoro::Task<QList<AlbumsTableData>> getProvisionalAlbums(ScopePtr scope = {});
    QCoro::Task<QList<ArtistsTableData>> getProvisionalArtists(ScopePtr scope = {});
    QCoro::Task<QList<SongsTableData>> getExternalProvisionalSongs(QStringList songIds, ScopePtr scope = {});
    QCoro::Task<QList<SongsTableData>> findCatalogSongsByTitles(QStringList titles, ScopePtr scope = {});
    QCoro::Task<void> clearProvisionalFlag(QString songId, ScopePtr scope = {});
    // A catalogue album that still holds an external provisional song is
    // hydrated again; the changed rows (0 or 1).
    QCoro::Task<int> reopenAlbumHydration(QString albumId, ScopePtr scope = {});
    QCoro::Task<ProvisionalGarbageCollectionResult> collectProvisionalGarbage(ScopePtr scope = {});
    // Every library song has a current search text (the library's own test).
    QCoro::Task<bool> searchTextsComplete();

    // ---- Remaps, each one transaction ----
    // Every reference of the old song moves to the new one, the user's
    // like, rating and queued changes follow it, the alias is written and
    // the old row deleted. Cached files given up are deleted after the
    // commit, or appended to deferredFileDeletions when given; with
    // retainOldCacheFile the old song's file stays. Inside an open
    // transaction the deletions must be deferred to the caller.
    QCoro::Task<SongIdentityRemapResult> remapSong(QString newId, QString matchReason, QString oldId,
                                                   std::shared_ptr<QStringList> deferredFileDeletions = {},
                                                   bool retainOldCacheFile = false, ScopePtr scope = {});
    // The steps in order, on the writer, in transactions of up to
    // kStepsPerTransaction steps (inside the caller's transaction when the
    // dao is built over one). onCommitted(done, results) follows each group
    // with the remap results of that group. A failing step ends the run
    // with its error; on its own transactions the failing group is rolled
    // back and earlier groups stay written. File deletions as remapSong.
    static constexpr qsizetype kStepsPerTransaction = 512;
    QCoro::Task<void> applySongIdentitySteps(
        QList<SongIdentityStep> steps, std::shared_ptr<QStringList> deferredFileDeletions,
        std::function<void(qsizetype stepsDone, const QList<SongIdentityRemapResult>& results)> onCommitted,
        ScopePtr scope = {});
    // True when a like was carried to the new row; false (nothing written)
    // when the old row is gone.
    QCoro::Task<bool> recordAlbumAlias(QString newId, QString matchReason, QString oldId,
                                       std::optional<QDateTime> matchedAt = std::nullopt, ScopePtr scope = {});
    QCoro::Task<bool> recordArtistAlias(QString newId, QString matchReason, QString oldId,
                                        std::optional<QDateTime> matchedAt = std::nullopt, ScopePtr scope = {});

private:
    QDateTime now() const;
    QCoro::Task<bool> recordEntityAlias(IdentityKind kind, QString newId, QString matchReason, QString oldId,
                                        std::optional<QDateTime> matchedAt, ScopePtr scope);

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
    Options options_;
};

} // namespace tarlo
