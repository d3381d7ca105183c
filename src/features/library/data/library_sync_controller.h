#pragma once

#include "common/required_hook.h"
#include "common/completer.h"
#include "common/tracked_tasks.h"
#include "common/network_type.h"
#include "features/library/domain/library_sync_state.h"
#include "features/server/domain/server_config_model.h"
#include "features/server/domain/server_reachability_controller.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QTimer>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AdaptiveLibrarySyncCoordinator;
class TarloDatabase;
class WatchQuery;

// The application's lifecycle states as the toolkit reports them.
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

struct LibrarySyncRunOptions {
    bool allowMeteredBroadOverride = false;
    std::optional<HeldDeletionConfirmation> confirmation;
    bool forceFull = false;
    SyncRunOrigin repairOrigin = SyncRunOrigin::settingsRepair;
};

// The one controller through which the application asks for catalogue
// syncs and through which the screens see the published sync state. It
// follows the signed-in session, queues runs by level so that one at a
// time reaches the engine, publishes progress at most every 250 ms within
// a stage, and stops everything before a sign-out.
class LibrarySyncController : public QObject {
    Q_OBJECT
public:
    using EngineReader = std::function<AdaptiveLibrarySyncCoordinator*()>;

    static constexpr std::chrono::milliseconds kProgressInterval{250};

    LibrarySyncController(TarloDatabase& database, EngineReader readEngine,
                          std::optional<ServerConfigModel> configuration, qint64 syncIntervalMinutes = 60,
                          QObject* parent = nullptr);
    ~LibrarySyncController() override;

    const LibrarySyncState& state() const { return state_; }

    // The server configuration cell changed; none: signed out.
    void onServerConfigChanged(const std::optional<ServerConfigModel>& configuration);

    // Level 2 forced full, 1 manual, 0 automatic. A request at or below the
    // level of the run queued last joins that run.
    QCoro::Task<LibrarySyncState> requestLibrarySync(bool manual, bool silent, LibrarySyncRunOptions options = {});
    void cancelSync();
    QCoro::Task<void> waitForActiveRun();
    // A requested run has not ended yet (it may not show as running yet).
    bool hasActiveRun() const { return activeRun_.has_value(); }
    // The sign-out step: nothing runs or is left waiting afterwards.
    QCoro::Task<void> stopForSignOut();
    // stopForSignOut as the sign-out sequence takes it; does nothing once
    // the controller is gone.
    std::function<QCoro::Task<void>()> signOutStep();
    // The owner awaits this before destroying the controller: timers stop,
    // running syncs are cancelled and every task the controller started has
    // ended, so none of them uses the controller or the database afterwards.
    // Requests after it end cancelled at once.
    QCoro::Task<void> dispose();

    // Tests drive the progress throttle's time.
    using ProgressClock = std::function<std::chrono::steady_clock::time_point()>;
    void setProgressClock(ProgressClock clock) { progressClock_ = std::move(clock); }

    // ---- automatic interval checks ----
    static constexpr std::chrono::seconds kAutomaticRetryFloor{30};
    static constexpr std::chrono::seconds kLeaseMargin{5};
    // The setting; below 1 turns automatic checks off.
    void setSyncIntervalMinutes(qint64 minutes) { intervalMinutes_ = minutes; }
    void onIntervalChanged(qint64 minutes);
    void setForeground(bool foreground) { foreground_ = foreground; }
    // Arms the one timer of the next automatic check (at, or the planned
    // time), after cancelling any armed one.
    void scheduleNextAutomaticCheck(std::optional<QDateTime> at = std::nullopt);
    bool isAutomaticCheckArmed() const { return automaticCheckTimer_ != nullptr; }
    std::optional<std::chrono::milliseconds> automaticCheckDelay() const;
    QCoro::Task<LibrarySyncState> runAutomaticOnce();
    // The time clamped to [now + 30 s, now + limit].
    QDateTime boundedRetryAt(const QDateTime& at, std::chrono::seconds limit) const;
    QCoro::Task<std::optional<QDateTime>> nextAutomaticCheckAt(std::chrono::seconds interval);
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    // The update check the library's pull-to-refresh also starts (announcing
    // a newly found update); none where no interface is shown.
    void setRefreshUpdateCheck(std::function<void()> check) { refreshUpdateCheck_ = std::move(check); }

    // What a finished queued run hands on, once the graph has installed
    // them; a controller tried alone hands on nothing.
    struct RunHooks {
        // The library cache epoch recorded with a completed first sync.
        RequiredHook<QCoro::Task<std::optional<qint64>>()> readLibraryCacheEpoch;
        // Old song id to new id for the playback engine.
        RequiredHook<QCoro::Task<void>(QHash<QString, QString>)> applySongIdentityAliases;
        // Another writer changed the database: song ids may have moved.
        RequiredHook<void()> bumpSongIdentityRevision;
        RequiredHook<QCoro::Task<void>()> refreshQueuedReplayGain;
        // After 30 s or more away: the update check and, when signed in,
        // the network reconciliation.
        RequiredHook<QCoro::Task<void>(bool signedIn)> afterLongAbsence;
    };
    static constexpr std::chrono::seconds kResumeRefreshThreshold{30};
    void setRunHooks(RunHooks hooks) { runHooks_ = std::move(hooks); }

    // ---- start-up sync ----
    // The library sync model version the local library must have been fully
    // synced with; an older one forces one full repair (not on mobile data).
    static constexpr char kRequiredSyncModelVersion[] = "59";
    // What the start-up sync reads of its surroundings; each is optional.
    struct StartupSources {
        std::function<NetworkType()> readNetworkType;
        std::function<ServerReachabilityStatus()> readReachability;
        // Whether the session still needs its first sync; by default read
        // from the configuration and the database.
        std::function<QCoro::Task<bool>()> initialSyncRequired;
        // Asks the server for its extensions again once per session.
        std::function<QCoro::Task<void>()> recheckCapabilities;
    };
    void setStartupSources(StartupSources sources) { startup_ = std::move(sources); }
    // The owner calls this once after construction: arms the automatic
    // check and asks for the start-up sync.
    void start();
    // Starts the start-up sync unless one runs or the session has none due.
    void scheduleStartupSync();
    // After a sign-in that matched the stored server: sync once more.
    void requestStartupSync();
    void onEngineChanged(bool present);
    void onNetworkTypeChanged(NetworkType previous, NetworkType next);
    void onReachabilityChanged(ServerReachabilityStatus next);
    void onInitialSyncRequiredChanged(std::optional<bool> previous, bool next);
    bool isStartupSyncSettled() const { return sessionKey_ && startupCompletedSessionKey_ == sessionKey_; }
    bool isStartupSyncRunning() const { return startupRun_.has_value(); }
    QCoro::Task<void> waitForStartupSync();
    static bool startupSyncSatisfied(const LibrarySyncState& state);

    // ---- manual and targeted syncs ----
    static constexpr std::chrono::seconds kHomeCheckCap{3};
    static constexpr std::chrono::seconds kHomeCheckCooldown{30};
    static constexpr int kRecentAlbumLimit = 120;
    // The home-address check before a manual sync: whether one is due (a
    // second address, the outside one active, on Wi-Fi), the recheck, and
    // whether the outside address is still active afterwards.
    struct HomeCheck {
        std::function<bool()> shouldCheck;
        std::function<QCoro::Task<void>()> recheckNow;
        std::function<bool()> externalActive;
    };
    void setHomeCheck(HomeCheck check) { homeCheck_ = std::move(check); }
    QCoro::Task<LibrarySyncState> syncNow(bool allowMeteredBroadOverride = false);
    // A full catalogue sync that reconciles the local library with the
    // server, keeping downloads, the streaming cache and artwork.
    QCoro::Task<LibrarySyncState> requestFullResync(bool allowMeteredBroadOverride = false);
    // The sync page's forced full repair: a one-time mobile-data consent for
    // the server lasts only as long as the request.
    QCoro::Task<LibrarySyncState> repairLibrary(bool allowMetered,
                                                std::optional<HeldDeletionConfirmation> confirmation = std::nullopt);
    // Drops the held repair candidate; false when there is none, a run is
    // on, or the data layer refused (another generation, a live lease).
    QCoro::Task<bool> discardRepairCandidate();
    // Completes when the sync shows as running or failed, when it ends, or
    // after 800 ms.
    QCoro::Task<void> pullToRefreshLibrary();
    static constexpr std::chrono::milliseconds kPullToRefreshWait{800};
    // Tests lengthen it to see which event ended the wait.
    void setPullToRefreshWait(std::chrono::milliseconds wait) { pullToRefreshWait_ = wait; }
    QCoro::Task<LibrarySyncState> syncTarget(LibrarySyncTarget target, bool requireFresh = false);
    QCoro::Task<std::optional<LibrarySyncState>> hydrateAlbum(QString albumId);
    // hydrateAlbum without waiting for it.
    void prefetchAlbum(QString albumId);
    // Notes an album as recently wanted (the next catalogue runs fetch it
    // first); the newest first, at most 120.
    void markAlbumWanted(const QString& albumId);
    const QStringList& recentAlbumIds() const { return recentAlbumIds_; }

    // ---- artists on demand ----
    // Fetches an artist unless this server's session already did and the
    // mirror looks complete; requests for one artist share one run. None:
    // no sync was needed or possible.
    QCoro::Task<std::optional<LibrarySyncState>> hydrateArtist(QString artistId);
    // hydrateArtist without waiting for it.
    void prefetchArtist(QString artistId);
    // Always syncs the artist.
    QCoro::Task<LibrarySyncState> refreshArtist(QString artistId);
    QCoro::Task<void> recordArtistHydration(QString artistId, LibrarySyncState state, qint64 generation);
    // The artist's last succeeded sync left it without albums.
    bool isArtistKnownEmpty(const QString& artistId) const { return emptyArtistIds_.contains(artistId.trimmed()); }
    // The memory above goes with the signed-in server.
    void resetArtistHydrations();

    // ---- foreground and background ----
    void onLifecycleStateChanged(AppLifecycleState state);
    bool isForeground() const { return foreground_; }
    // SQLite's data version on the writer's connection: it moves only for
    // commits of other connections and processes. None on failure.
    QCoro::Task<std::optional<qint64>> readDataVersionSafely();
    // "changed", "unchanged" or "failure" of the last return to the
    // foreground; empty before one.
    const QString& lastResumeDatabaseOutcome() const { return lastResumeDatabaseOutcome_; }
    // True once the data version read on the way into the background is in.
    bool backgroundDataVersionRead() const { return backgroundDataVersion_ && backgroundDataVersion_->isCompleted(); }
    // After a return: while another process's sync worker runs, its writes
    // are taken in once a second for at most this long.
    static constexpr std::chrono::seconds kWorkerReconciliationWindow{540};
    static constexpr std::chrono::milliseconds kWorkerPollInterval{1000};

    bool isStopped() const { return stopped_; }
    qint64 sessionGeneration() const { return sessionGeneration_; }
    const std::optional<QString>& sessionKey() const { return sessionKey_; }

    static QString sessionKeyOf(const ServerConfigModel& configuration);
    static LibrarySyncState idleStateOf(const std::optional<ServerConfigModel>& configuration);
    static LibrarySyncRequest requestFor(bool manual, const LibrarySyncRunOptions& options);

signals:
    void stateChanged();
    void resumeReconciled();
    // A look at the background worker after a return ended; again: the
    // next one follows in a second.
    void workerPolled(bool again);

private:
    void publish(LibrarySyncState state);
    Completer<Unit> trackTask(QCoro::Task<void> task, QString what);
    QCoro::Task<void> loadPersistedState(ServerConfigModel configuration, bool schedule = true);
    void enterForeground();
    void enterBackground();
    QCoro::Task<void> reconcileAfterResume(std::optional<Completer<std::optional<qint64>>> version,
                                           qint64 generation);
    QCoro::Task<std::optional<qint64>> refreshAfterExternalWrite(std::optional<qint64> previous);
    void cancelResumeRetry();
    QCoro::Task<bool> isWorkerActive(ServerConfigModel configuration);
    QCoro::Task<void> pollWorkerAfterResume(std::optional<qint64> version, qint64 generation,
                                            std::optional<QDateTime> retryUntil, bool wasActive);
    QCoro::Task<void> runHomeCheckOnce();
    QCoro::Task<void> runTarget(std::optional<Completer<LibrarySyncState>> previous, Completer<LibrarySyncState> mine,
                                LibrarySyncTarget target);
    QCoro::Task<LibrarySyncState> runQueuedSync(int level, bool manual, bool silent, LibrarySyncRunOptions options);
    QCoro::Task<void> runChained(std::optional<Completer<LibrarySyncState>> previous,
                                 Completer<LibrarySyncState> mine, int level, bool manual, bool silent,
                                 LibrarySyncRunOptions options);
    void finish(const Completer<LibrarySyncState>& run, LibrarySyncStatus status, bool failed);
    QDateTime now() const;
    std::optional<std::chrono::seconds> interval() const;
    void cancelAutomaticCheck();
    QCoro::Task<void> armAutomaticTimer(qint64 generation, std::optional<QDateTime> at);
    QCoro::Task<LibrarySyncState> runAutomaticSync();
    QCoro::Task<bool> hasUrgentCatalogWork(qint64 serverId);
    QCoro::Task<void> persistNextAutomaticCheck(qint64 serverId, ServerConfigModel config,
                                                std::optional<QDateTime> at);
    QCoro::Task<void> deferAfterSuccess(std::chrono::seconds interval);
    QCoro::Task<void> deferAfterLeaseHeld(std::chrono::seconds interval);
    QCoro::Task<void> runStartupSync(qint64 generation);
    QCoro::Task<void> applyIntervalChange(qint64 minutes);
    QCoro::Task<void> scheduleRetry(qint64 serverId, QDateTime retryAt);
    void startResumeRefresh();
    void startCountWatchers(qint64 serverId);
    void stopCountWatchers();
    QCoro::Task<void> refreshAfterResume();
    QCoro::Task<bool> initialSyncRequiredNow();
    QCoro::Task<bool> automaticCheckDue(std::chrono::seconds interval);
    QCoro::Task<void> runArtistHydration(QString artistId, Completer<std::optional<LibrarySyncState>> mine);
    NetworkType networkType() const;
    ServerReachabilityStatus reachability() const;

    TarloDatabase& database_;
    EngineReader readEngine_;
    std::optional<ServerConfigModel> configuration_;
    LibrarySyncState state_;
    bool stopped_ = false;
    qint64 startupGeneration_ = 0;
    qint64 sessionGeneration_ = 0;
    qint64 cancelGeneration_ = 0;
    std::optional<Completer<LibrarySyncState>> activeRun_;
    std::optional<int> activeRunLevel_;
    std::optional<QString> sessionKey_;
    QStringList recentAlbumIds_;
    std::optional<QDateTime> pendingRetryAt_;
    TrackedTasks tracked_;
    bool disposed_ = false;
    ProgressClock progressClock_;
    std::function<QDateTime()> clock_;
    std::function<void()> refreshUpdateCheck_;
    qint64 intervalMinutes_ = 60;
    bool foreground_ = true;
    bool retryScheduled_ = false;
    qint64 automaticCheckGeneration_ = 0;
    std::unique_ptr<QTimer> automaticCheckTimer_;
    std::optional<Completer<LibrarySyncState>> automaticRun_;
    std::optional<QDateTime> awaySince_;
    std::optional<QDateTime> inactiveSince_;
    std::optional<Completer<std::optional<qint64>>> backgroundDataVersion_;
    qint64 lifecycleGeneration_ = 0;
    QString lastResumeDatabaseOutcome_;
    StartupSources startup_;
    std::optional<RunHooks> runHooks_;
    std::optional<Completer<Unit>> resumeRefresh_;
    std::unique_ptr<QTimer> resumeRetryTimer_;
    std::function<void()> nextWorkerPoll_;
    // Pending work and unhydrated albums, shown while no run owns them.
    std::unique_ptr<WatchQuery> pendingWorkWatch_;
    std::unique_ptr<WatchQuery> unhydratedAlbumWatch_;
    bool started_ = false;
    ServerReachabilityStatus lastReachabilityStatus_ = ServerReachabilityStatus::online;
    bool startupSyncRequested_ = false;
    std::optional<Completer<Unit>> startupRun_;
    bool startupRerunRequested_ = false;
    std::optional<QString> startupCompletedSessionKey_;
    std::optional<QString> capabilityCheckSessionKey_;
    HomeCheck homeCheck_;
    std::chrono::milliseconds pullToRefreshWait_ = kPullToRefreshWait;
    std::optional<Completer<bool>> homeCheckRun_;
    std::optional<QDateTime> lastHomeCheckAt_;
    QHash<QString, Completer<LibrarySyncState>> targetRuns_;
    QHash<QString, Completer<std::optional<LibrarySyncState>>> artistHydrations_;
    QSet<QString> hydratedArtistIds_;
    QSet<QString> emptyArtistIds_;
    qint64 artistHydrationGeneration_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
