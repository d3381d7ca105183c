#pragma once

// The catalogue snapshot: album pages with resumable checkpoints, newest
// ranks, the candidate scan, the deletion hold, the scan-status gate and
// the one transaction that publishes a candidate generation. Each step is a
// free function over the engine; the factories at the end fill the
// engine's phase slots.

#include "database/daos/library_sync_dao.h"
#include "database/rules/library_sync_work_rules.h"
#include "features/library/data/database_library_sync_engine.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <exception>
#include <stdexcept>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AlbumHydrationProgress;

// A catalogue snapshot that cannot go on (a repeating server, counts that
// do not add up); the run ends failed with its text.
class CatalogCandidateException : public std::runtime_error, public NamedError {
public:
    explicit CatalogCandidateException(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }
    const char* typeName() const override { return "StateError"; }

private:
    QString message_;
};

// ---- album list helpers ----

// Each distinct non-blank path once, with its ".part" and ".mime"
// siblings; file-system errors are ignored. Called after a commit.
void deleteDeferredCacheFiles(const QStringList& paths);

// The text form of a page checkpoint, or none when it is not a valid one.
std::optional<AlbumPageMark> parseCatalogPageCheckpoint(const QString& text);
// The album list (or artist list) endpoint is missing on this server:
// not found, or HTTP 404 or 501.
bool isAlbumListUnavailable(const std::exception_ptr& error);
// One album per id: the first position, the last value.
QList<Album> uniqueAlbumsById(const QList<Album>& albums);

// Turns every stored row the server now flags as external into a
// provisional external row, inside the run's write fence. Nothing is read
// for an answer without flags.
QCoro::Task<void> repairExplicitExternalEvidence(DatabaseLibrarySyncEngine& engine, ScopePtr writeScope,
                                                 QList<Album> albums = {}, QList<Artist> artists = {},
                                                 QList<Song> songs = {});

// ---- album pages and newest ranks ----

using CatalogPageCallback = std::function<void(qint64 discoveredCount, bool hasMorePages)>;

// Pages the alphabetical album list into the candidate albums of the
// generation, one transaction and checkpoint per page; pages with a valid
// completed checkpoint are not requested again. Gives the staged ids.
// The walk fails after 200 page steps, or after the steps the server's
// reported album count needs (with a tenth to spare) when that is more.
//
// Two pages asked for at once tell whether the server answers requests side
// by side (the first of them comes back in less than one and a half times
// the first page's time): `onSideBySide` hears the answer once, when there
// was room for the trial; only such a server gets more than the next page
// asked for ahead, up to sideBySidePageWidth pages.
QCoro::Task<QSet<QString>> collectCatalogAlbumPages(DatabaseLibrarySyncEngine& engine, qint64 generation,
                                                    SyncRunMetrics& metrics, CatalogPageCallback onPage,
                                                    qint64 serverId, qint64 reportedAlbumCount = 0,
                                                    std::function<void(bool)> onSideBySide = {});
// The page steps a walk may take before it counts as a repeating server.
int catalogPageStepLimit(qint64 reportedAlbumCount, int pageSize);
// True when the first and last checkpointed pages still read the same (or
// there are none); at most two requests.
QCoro::Task<bool> verifyCatalogPageCheckpoints(DatabaseLibrarySyncEngine& engine, qint64 serverId, qint64 generation,
                                               SyncRunMetrics& metrics);
// Stores the newest-list positions of the candidate albums, once per
// generation.
QCoro::Task<void> rankNewestAlbums(DatabaseLibrarySyncEngine& engine, QSet<QString> candidateAlbumIds,
                                   qint64 generation, SyncRunMetrics& metrics, qint64 serverId);

// The two halves of rankNewestAlbums, so that the walk of the newest list
// can run while the albums are collected: the walk needs no candidate
// album, only the store does.
struct NewestAlbumWalk {
    // Every id of the list at its first position, in list order.
    QList<std::pair<QString, qint64>> positions;
    // The generation's ranks were stored by an earlier run: no request.
    bool alreadyStored = false;
    // Stopped before its end because the run is failing: nothing to store.
    bool stopped = false;
};
// Stops between pages once *stop is true. With `pagesInFlight` above 1
// (a server that answers side by side) up to that many full pages go out
// ahead of the one being read, none at an offset past the albums the
// artists reported; the pages read and the positions stay those of a
// page-by-page walk.
QCoro::Task<NewestAlbumWalk> walkNewestAlbums(DatabaseLibrarySyncEngine& engine, qint64 generation,
                                              SyncRunMetrics& metrics, qint64 serverId,
                                              std::shared_ptr<const bool> stop = nullptr, int pagesInFlight = 1,
                                              qint64 reportedAlbumCount = 0);
// Pages of one walk in flight at once on a server that answers side by
// side: as many requests as the run's plan lets go out at once, at least 2.
int sideBySidePageWidth(const DatabaseLibrarySyncEngine& engine);
QCoro::Task<void> storeNewestRanks(DatabaseLibrarySyncEngine& engine, NewestAlbumWalk walk,
                                   QSet<QString> candidateAlbumIds, qint64 generation, SyncRunMetrics& metrics,
                                   qint64 serverId);

// ---- deletion confirmation ----

struct CatalogDeletions {
    QStringList artistIds;
    QStringList albumIds;
    QStringList songIds;
    qint64 count() const { return artistIds.size() + albumIds.size() + songIds.size(); }
    bool isEmpty() const { return count() == 0; }
};

// More than a tenth of the artists or albums, or more than 500 songs.
bool isLargeDeletion(qint64 localAlbumCount, qint64 localArtistCount, const CatalogDeletions& deletions);
// SHA-256 of [generation, start seconds, artist ids, album ids, song ids].
QString deletionFingerprint(qint64 generation, const QDateTime& collectionStart, const CatalogDeletions& deletions);
// True when the deletions may go ahead; a held one stores its fingerprint
// and count.
QCoro::Task<bool> checkDeletionConfirmation(DatabaseLibrarySyncEngine& engine, qint64 localAlbumCount,
                                            qint64 localArtistCount, QDateTime collectionStart,
                                            std::optional<qint64> confirmedCount, qint64 generation,
                                            LibrarySyncDao::StateRow stored, qint64 serverId,
                                            CatalogDeletions deletions, SyncRunMetrics& metrics);
QCoro::Task<bool> candidateGenerationChanged(DatabaseLibrarySyncEngine& engine, qint64 generation, qint64 serverId,
                                             SyncRunMetrics& metrics);

// ---- scan-status gate ----

enum class ScanRead { idle, scanning, unreadable, unsupported };
enum class ScanVerdict { none, scan, unreadable };

struct ScanReadResult {
    ScanRead read = ScanRead::unsupported;
    std::optional<QString> token;
    bool operator==(const ScanReadResult&) const = default;
};

QString scanReadName(ScanRead read);
ScanVerdict classifyScanVerdict(const ScanReadResult& atCollection, const ScanReadResult& atPromotion);
// Reads the server's scan status and records the observation.
QCoro::Task<ScanReadResult> readScanStatus(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                           qint64 serverId);
// True once the server reports that it no longer scans.
QCoro::Task<bool> waitForScanToSettle(DatabaseLibrarySyncEngine& engine, qint64 serverId, SyncRunMetrics& metrics);

struct CandidatePromotion {
    std::optional<QDateTime> collectionStart;
    bool clearHeldDeletion = false;
    bool isRepair = false;
    qint64 generation = 0;
    std::function<void(LibrarySyncStage)> onStage;
    std::optional<QString> scanToken;
    ScanReadResult collectionRead;
    qint64 serverId = 0;
    QStringList albumDeletions;
    QStringList artistDeletions;
    bool largeDeletion = false;
    // Where given, the removal of the published generation's staged rows is
    // left running here for the run to await before it ends, so that it
    // overlaps the steps after the publication; else it is awaited at once.
    std::optional<QCoro::Task<void>>* stagedRowsRemoval = nullptr;
};

// True when the candidate was published, false when it was held back.
// Throws SyncCancelledException for a cancel before the apply.
QCoro::Task<bool> promoteCatalogCandidate(DatabaseLibrarySyncEngine& engine, CandidatePromotion promotion,
                                          SyncRunMetrics& metrics);

// ---- apply transaction ----

struct CatalogDiffStats;

struct CandidateApply {
    qint64 generation = 0;
    qint64 serverId = 0;
    QDateTime collectionStart;
    bool isRepair = false;
    QStringList albumDeletions;
    QStringList artistDeletions;
    std::optional<QString> userName;
    QStringList filesToDelete;
    QList<SongsTableData> provisionalSongs;
    std::shared_ptr<SongIdentityReconciliationSession> songSession;
    qint64 analysisMs = 0;
    qint64 changed = 0;
    qint64 unchanged = 0;
    qint64 artistChanged = 0;
    qint64 albumChanged = 0;
    qint64 songChanged = 0;
    qint64 pages = 0;
    qint64 maximumPageSize = 0;
    qint64 maximumPageLatencyMs = 0;
    qint64 rssGrowthBytes = 0;
    QElapsedTimer stopwatch;
};

// Writes the generation into the library tables inside the caller's
// transaction; throws to roll it back.
QCoro::Task<void> applyCatalogCandidate(DatabaseLibrarySyncEngine& engine, DatabaseTransaction& tx,
                                        CandidateApply& apply, SyncRunMetrics& metrics);

// ---- bulk song fast path ----

QCoro::Task<std::optional<QString>> chooseBulkSongQuery(DatabaseLibrarySyncEngine& engine, SyncRunMetrics& metrics,
                                                        qint64 pendingCount, std::optional<QString> remembered);
// Sorts the song search pages into the pending candidate albums; albums
// whose expected song count is reached are stored and marked hydrated.
QCoro::Task<void> hydrateFromSongIndex(DatabaseLibrarySyncEngine& engine, qint64 serverId, qint64 generation,
                                       QHash<QString, std::optional<qint64>> expectedCounts, SyncRunMetrics& metrics,
                                       AlbumHydrationProgress& progress, QString query, QSet<QString> knownArtistIds,
                                       bool serverSideBySide = false);

// ---- candidate scan ----

QCoro::Task<LibrarySyncState> scanCatalogCandidate(DatabaseLibrarySyncEngine& engine, CatalogPassContext& context);

// ---- phase slots ----
LibrarySyncPhases::CatalogBody catalogCandidateScanPhase();
LibrarySyncPhases::ScanStatusRead scanStatusReadPhase();

} // namespace tarlo
