#pragma once

#include "common/required_hook.h"
#include "common/tracked_tasks.h"
#include "features/server/domain/server_config_model.h"

#include <QList>
#include <QObject>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class ServerConfigRepository;
class ServerDao;
class WatchQuery;

// The active server configuration as state: none, a model or an error. It
// follows the signed-in row, and a keyring that stops answering does not end
// a session whose model is already known.
class ServerConfigNotifier : public QObject {
    Q_OBJECT

public:
    // Each is required: a sign-in that skipped one would store a server
    // over a running sign-out, or leave sync and playback unstarted.
    struct Hooks {
        // Waits for a sign-out running elsewhere; its failure is ignored.
        RequiredHook<QCoro::Task<void>()> waitForSignOut;
        // The same account signs in again: the start-up sync is wanted again.
        RequiredHook<void()> resumeStartupSync;
        // Playback start-up, when its controller exists.
        RequiredHook<void()> ensurePlaybackStarted;
    };

    struct Options {
        // A first read that fails (a keyring that does not answer yet at
        // start) is tried again after each of these waits, then left failed.
        QList<std::chrono::milliseconds> firstReadRetryDelays{
            std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4), std::chrono::seconds(8),
            std::chrono::seconds(16)};
    };

    ServerConfigNotifier(ServerConfigRepository& repository, ServerDao& servers, Hooks hooks,
                         QObject* parent = nullptr);
    ServerConfigNotifier(ServerConfigRepository& repository, ServerDao& servers, Hooks hooks, Options options,
                         QObject* parent = nullptr);
    ~ServerConfigNotifier() override;

    const std::optional<ServerConfigModel>& model() const { return model_; }
    std::exception_ptr error() const { return error_; }
    // True once a read gave a value (a model or none). A failed read without
    // one leaves it false: that says nothing about a session, so it is still
    // loading, never signed out.
    bool isLoaded() const { return loaded_; }

    // The first state; then the watch of the signed-in row keeps it current.
    // A failed first read is tried again, boundedly.
    QCoro::Task<void> load();
    // A failure reaches the caller and leaves the state as it was.
    QCoro::Task<void> reload();
    QCoro::Task<void> saveServer(ServerConfigModel model);
    QCoro::Task<void> saveServerFingerprint(ServerFingerprint fingerprint);
    // The second address (none removes it) and whether it is the home one;
    // an identity learnt while checking it is stored first. Ends with the
    // configuration read again. The repository's refusal reaches the caller.
    QCoro::Task<void> setSecondAddress(std::optional<QString> address, bool isHome,
                                       std::optional<ServerFingerprint> fingerprint = std::nullopt);
    // Completes once no read or write of the repository runs: its owner
    // awaits this before the repository goes.
    QCoro::Task<void> waitForWork();
    // At exit: the watch of the signed-in row goes, so that no read of the
    // repository starts after its owner waited for the last one.
    void stopWatching();

signals:
    void changed();

private:
    void setModel(std::optional<ServerConfigModel> model);
    QCoro::Task<void> readFirst();
    void scheduleFirstReadRetry();
    QCoro::Task<void> retryFirstRead();
    QCoro::Task<void> mapWatchedRow();
    bool takeTurn(quint64 ticket);

    ServerConfigRepository& repository_;
    ServerDao& servers_;
    Hooks hooks_;
    Options options_;
    qsizetype firstReadRetries_ = 0;
    std::unique_ptr<WatchQuery> watch_;
    bool stopped_ = false;
    std::optional<ServerConfigModel> model_;
    std::exception_ptr error_;
    bool loaded_ = false;
    quint64 readsStarted_ = 0;
    quint64 readsApplied_ = 0;
    TrackedTasks work_;
};

} // namespace tarlo
