#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"
#include "common/error_description.h"
#include "common/required_hook.h"
#include "features/server/domain/server_config_model.h"
#include "features/server/domain/session_transition.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

class ListenBrainzTokenPort;
class ServerConfigRepository;
class ServerDataResetService;
class TarloDatabase;

// What the sign-out asks of the rest of the session. Every step is wired by
// the composer; a step the platform has no part for is passed as a named
// no-op (`platformNoOp`), so that a forgotten wire does not compile.
struct SessionTeardownActions {
    using Action = RequiredHook<QCoro::Task<void>()>;

    // Closes the current Subsonic client with force: requests in flight end.
    Action cancelApiRequests;
    // The library sync controller stops its timers and its running sync.
    Action cancelLibrarySync;
    // Cancels the background-sync schedule of the stored server; on the
    // desktop the reconciler only records that it is unsupported.
    RequiredHook<QCoro::Task<void>(ServerConfigModel)> clearBackgroundSyncWork;
    // The download service stops its worker and waits for its transfers.
    Action stopDownloads;
    // Stops playback start-up, detaches and resets the playback engine.
    Action resetPlayback;
    // Instant Mix, Same Vibes, the player overlays and the playback-action errors.
    Action resetTransientUi;
    Action dismissDownloadNotification;
    Action dismissSyncNotification;
    // The cover-art cache and the system-artwork cache.
    Action clearCoverArtCache;
    // After the server data reset: what outside services learnt of the library.
    Action clearIntegrationLibraryCache;
    // The session's services are built afresh for the next session.
    Action invalidateSessionProviders;
};

// A sign-out that was to clear the server's data ended with the data still
// there: every other step ran and the credentials are gone, but the server
// row was kept so that the next sign-in resets again.
class ServerDataResetIncompleteException : public std::runtime_error, public NamedError {
public:
    ServerDataResetIncompleteException() : std::runtime_error("The server's local data could not be cleared.") {}
    const char* typeName() const override;
};

struct SessionTeardownStep {
    QString name;
    std::chrono::milliseconds timeLimit;
};

// What screens and flows ask of the sign-out.
class SignOutService {
public:
    virtual ~SignOutService() = default;
    virtual QCoro::Task<void> signOut(bool clearServerData) = 0;
    virtual QCoro::Task<void> waitForSignOut() = 0;
};

// Ends the session with the signed-in server in a fixed order: stop and
// fence what talks to the server or writes the library, empty the per-server
// queues and caches, then clear the credentials. Every step has a name and a
// time limit; a step that fails or overruns becomes a cleanup warning and the
// sequence goes on, so nothing stuck keeps the user from signing out.
class SessionLifecycleService : public SignOutService {
public:
    using FenceWriter = std::function<QCoro::Task<void>(QDateTime)>;

    struct Options {
        // Step name -> time limit, in place of the standard one (tests).
        QHash<QString, std::chrono::milliseconds> timeLimits;
        // Writes the sign-out lease; LibrarySyncDao::writeSignOutLease when empty.
        FenceWriter writeFence;
        std::function<QDateTime()> clock;
    };

    SessionLifecycleService(TarloDatabase& database, ServerConfigRepository& repository,
                            const ListenBrainzTokenPort& scrobbleCredentials,
                            SessionTransitionController& transitions, ServerDataResetService& dataReset,
                            SessionTeardownActions actions, Options options = {});

    // Single flight: a request while a sign-out runs gets that one, unless the
    // running one keeps the server's data and this one clears it; then the
    // new one runs after it. Fails when the sequence itself failed, and with
    // ServerDataResetIncompleteException when the server's data was to go
    // and did not.
    QCoro::Task<void> signOut(bool clearServerData) override;
    // Ends when the sign-out in flight, if any, has ended; its failure is ignored.
    QCoro::Task<void> waitForSignOut() override;
    bool isSigningOut() const { return running_.has_value(); }

    // The ordered steps. Never fails because of a step, but for the data
    // reset (as signOut says).
    QCoro::Task<void> runTeardown(bool clearServerData);

    // The standard steps with their time limits, in order.
    static const QList<SessionTeardownStep>& teardownSteps();

private:
    struct Run {
        QStringList warnings;
    };

    Completer<Unit> start(bool clearServerData);
    QCoro::Task<void> runAfter(std::optional<Completer<Unit>> previous, bool clearServerData, Completer<Unit> done);
    QCoro::Task<void> attempt(Run& run, const QString& name, std::function<QCoro::Task<void>()> action);
    void publish(SessionTransition transition);
    std::chrono::milliseconds timeLimitOf(const QString& name) const;

    QCoro::Task<void> cancelBackgroundSync();
    QCoro::Task<void> writeFenceWhileBusy(CancellationToken stop, std::chrono::milliseconds budget);
    QCoro::Task<void> clearAuthentication(bool clearServerData);
    QCoro::Task<void> clearServerScopedData(std::shared_ptr<bool> cleared);

    TarloDatabase& database_;
    ServerConfigRepository& repository_;
    const ListenBrainzTokenPort& scrobbleCredentials_;
    SessionTransitionController& transitions_;
    ServerDataResetService& dataReset_;
    SessionTeardownActions actions_;
    Options options_;
    std::optional<Completer<Unit>> running_;
    bool runningClears_ = false;
};

} // namespace tarlo
