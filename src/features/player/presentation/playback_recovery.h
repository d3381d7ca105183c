#pragma once

#include "common/required_hook.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AudioBootstrapController;
class ServerConfigNotifier;
class SignOutService;

// The ways out of a playback start-up that cannot finish, each reaching its
// target when called.
class PlaybackRecoveryService {
public:
    struct Operations {
        std::function<QCoro::Task<void>()> stopPlaybackInitialization;
        // Started, not awaited: cancels a waiting retry and forces a start.
        std::function<void()> retryPlaybackStartup;
        // To the library rebuild for playback recovery, in place of the routes.
        std::function<void()> openLibraryRebuild;
        std::function<QCoro::Task<void>(bool clearData)> signOut;
        std::function<QCoro::Task<void>()> reloadServerConfig;
    };

    // What create() reaches; every reference outlives the service.
    struct Deps {
        AudioBootstrapController& audioBootstrap;
        // Read at the sign-out, not before.
        RequiredHook<SignOutService&()> signOutService;
        ServerConfigNotifier& serverConfig;
    };

    explicit PlaybackRecoveryService(Operations operations)
        : ops_(std::move(operations))
    {
    }
    // `openLibraryRebuild` goes where the shell's router goes.
    static std::shared_ptr<PlaybackRecoveryService> create(Deps deps, std::function<void()> openLibraryRebuild);

    QCoro::Task<void> stopPlaybackInitialization() { return ops_.stopPlaybackInitialization(); }
    void retryPlaybackStartup() { ops_.retryPlaybackStartup(); }
    void openLibraryRebuild() { ops_.openLibraryRebuild(); }
    QCoro::Task<void> signOut(bool clearData) { return ops_.signOut(clearData); }
    QCoro::Task<void> reloadServerConfig() { return ops_.reloadServerConfig(); }

    // Start-up stopped first, then the rebuild screen takes over.
    QCoro::Task<void> resetLibraryCacheAndRetry();
    QCoro::Task<void> signOutAndReload(bool clearData);

private:
    Operations ops_;
};

// The recovery sheet's state: one action at a time; a failure is shown as
// one message and the actions are offered again.
class PlaybackRecoverySheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    static constexpr const char* kFailed = "Could not complete playback recovery. Try again.";
    using Confirm = std::function<QCoro::Task<bool>(QString title, QString message, QString confirmLabel)>;

    PlaybackRecoverySheetModel(std::shared_ptr<PlaybackRecoveryService> service, Confirm confirm,
                               QObject* parent = nullptr);

    bool busy() const { return busy_; }
    QString error() const { return error_.value_or(QString()); }
    // Actions actually started (a press while busy starts none).
    int actionsStarted() const { return started_; }

    Q_INVOKABLE void retryPlayback();
    Q_INVOKABLE void resetLibraryCache();
    Q_INVOKABLE void signOutKeepingData();
    Q_INVOKABLE void signOutClearingData();

signals:
    void changed();
    // The sheet closes (an action succeeded or a retry began).
    void closeRequested();

private:
    QCoro::Task<void> confirmThenRun(QString title, QString message, QString label,
                                     std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> run(std::function<QCoro::Task<void>()> action);

    std::shared_ptr<PlaybackRecoveryService> service_;
    Confirm confirm_;
    bool busy_ = false;
    bool confirming_ = false;
    std::optional<QString> error_;
    int started_ = 0;
};

} // namespace tarlo
