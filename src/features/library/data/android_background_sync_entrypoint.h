#pragma once

#include "common/completer.h"
#include "features/library/domain/library_sync_plan.h"
#include "features/library/domain/library_sync_state.h"

#include <QDateTime>
#include <QTimer>

#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

class AdaptiveLibrarySyncCoordinator;
class TarloDatabase;

inline constexpr char kBackgroundSyncChannelName[] = "com.tarlo.app/background_sync";

// The method channel between a platform job scheduler and the headless
// worker. The desktop has no such scheduler; tests speak it in process.
class BackgroundSyncChannel {
public:
    using Handler = std::function<QCoro::Task<QVariant>(QString method, QVariant arguments)>;
    virtual ~BackgroundSyncChannel() = default;
    virtual void setHandler(Handler handler) = 0;
    // Fails when the platform has no handler or answers with an error.
    virtual QCoro::Task<QVariant> invoke(QString method, QVariant arguments = {}) = 0;
};

// The answer to a method the worker has no handler for.
class BackgroundSyncMissingHandlerException : public std::runtime_error, public NamedError {
public:
    BackgroundSyncMissingHandlerException()
        : std::runtime_error("Unknown background sync command.")
    {
    }
    const char* typeName() const override { return "MissingPluginException"; }
};

struct BackgroundWorkerCommand {
    QString profileKey;
    QString workId;
    int attemptCount = 0;
    bool operator==(const BackgroundWorkerCommand&) const = default;
};

// None unless a map with a 32-digit lower-case hex "profileKey", a
// "workId" of 1 to 64 hex digits and hyphens and an integer "attemptCount"
// (clamped to 0..100).
std::optional<BackgroundWorkerCommand> parseWorkerCommand(const QVariant& arguments);

struct BackgroundWorkerResult {
    QString category;
    bool retry = false;
    qint64 requests = 0;
    qint64 bytes = 0;
    bool operator==(const BackgroundWorkerResult&) const = default;

    // "category", "retry", "requests", "bytes".
    QVariantMap toMap() const;
};

BackgroundWorkerResult buildWorkerResult(const QString& category, bool retry = false,
                                         const std::optional<LibrarySyncState>& state = std::nullopt);
// The result category of a finished sync.
QString classifySyncResult(const LibrarySyncState& state, bool playbackActive);
// True unless the file exists, opens and has the current schema version.
bool needsDatabaseUpgrade(const QString& path);

// One per worker instance: serves one job at a time (a second request joins
// the first) and stops the job's coordinator on request. What a job does is
// given as `job`.
class HeadlessBackgroundSyncRunner {
public:
    using Job = std::function<QCoro::Task<BackgroundWorkerResult>(BackgroundWorkerCommand, HeadlessBackgroundSyncRunner&)>;

    explicit HeadlessBackgroundSyncRunner(Job job);

    QCoro::Task<BackgroundWorkerResult> runJob(BackgroundWorkerCommand command);
    QCoro::Task<void> stop();

    bool stopRequested() const { return stopRequested_; }
    // The job's coordinator from its creation to the job's end.
    void setCoordinator(AdaptiveLibrarySyncCoordinator* coordinator) { coordinator_ = coordinator; }
    AdaptiveLibrarySyncCoordinator* coordinator() const { return coordinator_; }

private:
    static QCoro::Task<void> completeJob(HeadlessBackgroundSyncRunner* self, BackgroundWorkerCommand command,
                                         Completer<BackgroundWorkerResult> done);
    QCoro::Task<BackgroundWorkerResult> runTracked(BackgroundWorkerCommand command);

    Job job_;
    std::optional<Completer<BackgroundWorkerResult>> activeRun_;
    AdaptiveLibrarySyncCoordinator* coordinator_ = nullptr;
    bool stopRequested_ = false;
};

// The worker's view of the conditions for background work: the two
// platform questions (no answer or an error count as yes) and the network
// policy. Refreshes run one after another, every 2 s and on request.
class BackgroundSyncPolicyTracker {
public:
    using NetworkTypeReader = std::function<NetworkType()>;
    // None when the platform cannot tell (counts as metered).
    using MeteredReader = std::function<QCoro::Task<std::optional<bool>>()>;

    static QCoro::Task<std::unique_ptr<BackgroundSyncPolicyTracker>>
    create(BackgroundSyncChannel& channel, bool unmeteredOnly, NetworkTypeReader readNetworkType,
           MeteredReader readMetered, std::chrono::milliseconds period = std::chrono::seconds(2));
    ~BackgroundSyncPolicyTracker();

    bool playbackActive() const { return playbackActive_; }
    bool appEngineAlive() const { return appEngineAlive_; }
    const SyncNetworkPolicy& policy() const { return policy_; }

    // Queued behind the refresh in flight.
    QCoro::Task<void> refresh();
    QCoro::Task<void> dispose();

private:
    BackgroundSyncPolicyTracker(BackgroundSyncChannel& channel, bool unmeteredOnly, NetworkTypeReader readNetworkType,
                                MeteredReader readMetered);
    QCoro::Task<void> refreshOnce();
    QCoro::Task<bool> ask(QString method);

    BackgroundSyncChannel& channel_;
    bool unmeteredOnly_ = true;
    NetworkTypeReader readNetworkType_;
    MeteredReader readMetered_;
    bool playbackActive_ = true;
    bool appEngineAlive_ = true;
    SyncNetworkPolicy policy_;
    std::optional<Completer<Unit>> chain_;
    std::unique_ptr<QTimer> timer_;
    bool disposed_ = false;
};

// The worker-state columns of the server's sync-state row for one job.
class BackgroundJobRecord {
public:
    using Clock = std::function<QDateTime()>;
    BackgroundJobRecord(TarloDatabase& database, Clock clock = {});

    std::optional<qint64> serverId;
    QDateTime startedAt;

    // Work id, state "running", attempts, start time, stop reason "none".
    QCoro::Task<void> recordStart(BackgroundWorkerCommand command);
    // Result, completion time and duration (and the start time when asked)
    // when a server is known; then the result map.
    QCoro::Task<BackgroundWorkerResult> finish(QString category, bool recordStartedAt = false, bool retry = false,
                                               std::optional<LibrarySyncState> state = std::nullopt);

private:
    QDateTime now() const;
    TarloDatabase& database_;
    Clock clock_;
};

// Installs the handler, says "ready" and serves the channel until
// "shutdown".
QCoro::Task<void> runBackgroundSyncWorker(BackgroundSyncChannel& channel, HeadlessBackgroundSyncRunner& runner);

} // namespace tarlo
