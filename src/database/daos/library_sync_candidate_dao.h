#pragma once

#include "database/rules/library_sync_candidate_rules.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/songs_table.h"
#include "database/tarlo_database.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <utility>

namespace tarlo {

// Which generations a batched delete takes: the one given, or every one up
// to it.
enum class CandidateGenerations { Equal, UpTo };

// The songs the server lists for one album, as catalogue change sets.
struct CatalogAlbumSongs {
    QString albumId;
    QList<SongsTableCompanion> songs;
};

// Which pending albums getPendingCandidateAlbumIds returns.
struct PendingAlbumQuery {
    std::optional<int> limit;
    QStringList preferredIds;
};

// The staging tables of a full catalogue sync: one (server, generation) is
// one candidate snapshot. Staging, carry-forward, reads, classification and
// the batched removal of a generation. Nothing here writes the catalogue.
//
// Like LibrarySyncDao, every operation takes the sync run's scope and hands
// it to the database, so a write after a lease take-over fails with
// SyncLeaseLostException. Built over an open transaction, everything runs
// inside it (the scope arguments are then unused): a batched delete called
// from inside the promotion joins it rather than waiting for the writer the
// transaction holds.
//
// The long writes go in slices and yield to the event loop between them, so
// the UI thread keeps running while thousands of rows are written.
class LibrarySyncCandidateDao {
public:
    using ArtistRow = LibrarySyncCandidateArtistsTableData;
    using AlbumRow = LibrarySyncCandidateAlbumsTableData;
    using SongRow = LibrarySyncCandidateSongsTableData;

    explicit LibrarySyncCandidateDao(TarloDatabase& database);
    LibrarySyncCandidateDao(TarloDatabase& database, DatabaseTransaction& transaction);

    // The database's definitions of the tables this object keeps.
    const LibrarySyncCandidateArtistsTable& librarySyncCandidateArtistsTable() const;
    const LibrarySyncCandidateAlbumsTable& librarySyncCandidateAlbumsTable() const;
    const LibrarySyncCandidateSongsTable& librarySyncCandidateSongsTable() const;

    // ---- Staging ----
    // Replaces the generation's artists (outside ones are dropped).
    QCoro::Task<void> stageCandidateArtists(qint64 serverId, qint64 generation, QList<ArtistsTableCompanion> artists,
                                            ScopePtr scope = {});
    // Inserts or rewrites albums; a rewrite keeps the hydration and
    // carry-forward marks and makes the row unclassified again.
    QCoro::Task<void> stageCandidateAlbums(qint64 serverId, qint64 generation, QList<AlbumsTableCompanion> albums,
                                           ScopePtr scope = {});
    // Replaces the staged songs of each album listed, in order.
    QCoro::Task<void> upsertAlbumSongs(qint64 serverId, qint64 generation, QList<CatalogAlbumSongs> songsByAlbum,
                                       ScopePtr scope = {});
    QCoro::Task<void> markCandidateAlbumsHydrated(qint64 serverId, qint64 generation, QStringList ids,
                                                  ScopePtr scope = {});
    QCoro::Task<void> setCandidateRecentlyAddedRanks(qint64 serverId, qint64 generation,
                                                     QList<std::pair<QString, qint64>> ranks, ScopePtr scope = {});
    QCoro::Task<QHash<QString, qint64>> getCandidateRecentlyAddedRanks(qint64 serverId, qint64 generation,
                                                                       ScopePtr scope = {});
    // At most 512 rows per statement, a yield between statements, until a
    // statement deletes nothing.
    QCoro::Task<void> deleteCandidateRows(qint64 serverId, qint64 generation, CandidateGenerations match,
                                          CandidateStaging::Kind table, ScopePtr scope = {});

    // ---- Carry-forward, removal detection and cleanup ----
    // Gives each pending album whose stored album is complete and unchanged
    // the stored songs; returns the ids carried, in the order handled.
    QCoro::Task<QStringList> applyHydratedAlbumSongs(qint64 serverId, qint64 generation, bool markHydrated = false,
                                                     ScopePtr scope = {});
    // The next stored songs after afterId that the candidate does not hold.
    QCoro::Task<QList<SongsTableData>> getSongsWithCandidates(qint64 serverId, qint64 generation, QString afterId,
                                                              int limit, ScopePtr scope = {});
    QCoro::Task<void> deleteGeneration(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<void> deleteGenerationsUpTo(qint64 serverId, qint64 generation, ScopePtr scope = {});
    // Every server's candidates, in one transaction.
    QCoro::Task<void> clearAllCandidates(ScopePtr scope = {});

    // ---- Reads and classification ----
    // Unclassified rows by id, those after afterId where given.
    QCoro::Task<QList<ArtistRow>> getUnclassifiedArtists(qint64 serverId, qint64 generation, int limit,
                                                         std::optional<QString> afterId = std::nullopt,
                                                         ScopePtr scope = {});
    QCoro::Task<QList<AlbumRow>> getUnclassifiedAlbums(qint64 serverId, qint64 generation, int limit,
                                                       std::optional<QString> afterId = std::nullopt,
                                                       ScopePtr scope = {});
    QCoro::Task<QList<SongRow>> getUnclassifiedSongs(qint64 serverId, qint64 generation, int limit,
                                                     std::optional<QString> afterId = std::nullopt,
                                                     ScopePtr scope = {});
    // One transaction: changed ids 1, then unchanged ids 0 (an id in both
    // lists ends 0).
    QCoro::Task<void> classifyArtists(qint64 serverId, qint64 generation, QStringList changedIds,
                                      QStringList unchangedIds, ScopePtr scope = {});
    QCoro::Task<void> classifyAlbums(qint64 serverId, qint64 generation, QStringList changedIds,
                                     QStringList unchangedIds, ScopePtr scope = {});
    QCoro::Task<void> classifySongs(qint64 serverId, qint64 generation, QStringList changedIds,
                                    QStringList unchangedIds, ScopePtr scope = {});

    // Marks changed every unclassified staged row of the kind whose id the
    // library does not hold, a slice of staged rows per write; returns how
    // many.
    QCoro::Task<qint64> classifyAbsentChanged(CandidateStaging::Kind kind, qint64 serverId, qint64 generation,
                                              ScopePtr scope = {});

    // The next 48 changed rows after afterId (none: from the start).
    static constexpr int kPageSize = 48;
    QCoro::Task<QList<ArtistRow>> getCandidateArtistsPage(qint64 serverId, qint64 generation,
                                                          std::optional<QString> afterId, ScopePtr scope = {});
    QCoro::Task<QList<AlbumRow>> getCandidateAlbumsPage(qint64 serverId, qint64 generation,
                                                        std::optional<QString> afterId, ScopePtr scope = {});
    QCoro::Task<QList<SongRow>> getCandidateSongsPage(qint64 serverId, qint64 generation,
                                                      std::optional<QString> afterId, ScopePtr scope = {});
    // The next 48 staged songs after afterId, whatever their classification.
    QCoro::Task<QList<SongRow>> getCandidatePage(qint64 serverId, qint64 generation, QString afterId,
                                                 ScopePtr scope = {});

    QCoro::Task<QList<ArtistRow>> getCandidateArtists(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<QList<AlbumRow>> getCandidateAlbums(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<QSet<QString>> getCandidateArtistIds(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<QSet<QString>> getCandidateAlbumIds(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<QHash<QString, std::optional<qint64>>> getCandidateAlbumSongCounts(QStringList ids, qint64 serverId,
                                                                                  qint64 generation,
                                                                                  ScopePtr scope = {});
    // The staged albums among the ids that still wait for their songs.
    QCoro::Task<QList<AlbumRow>> getUnhydratedCandidateAlbums(qint64 serverId, qint64 generation, QStringList ids,
                                                              ScopePtr scope = {});
    QCoro::Task<qint64> countCandidateAlbums(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<qint64> countUnhydratedCandidateAlbums(qint64 serverId, qint64 generation, ScopePtr scope = {});
    QCoro::Task<QStringList> getPendingCandidateAlbumIds(qint64 serverId, qint64 generation,
                                                         PendingAlbumQuery query = {}, ScopePtr scope = {});

private:
    QCoro::Task<void> classify(CandidateStaging::Kind kind, qint64 serverId, qint64 generation,
                               QStringList changedIds, QStringList unchangedIds, ScopePtr scope);

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
};

} // namespace tarlo
