/*
 * Offers ways out of a stuck playback start-up: retry, rebuild the library cache, or sign out with
 * or without clearing data. The service strings together operations supplied as functions, and the
 * sheet model runs them as detached coroutines. Destructive actions pass through confirmThenRun()
 * and then run(), which owns the busy flag and the error; the retry bypasses both. Since the model
 * can be destroyed while a coroutine waits, each one checks a QPointer before touching members
 * again.
 */
#include "features/player/presentation/playback_recovery.h"

#include "common/detached_task.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/session_lifecycle_service.h"
#include "features/player/data/audio_bootstrap.h"

#include <QPointer>

namespace tarlo {

std::shared_ptr<PlaybackRecoveryService> PlaybackRecoveryService::create(Deps deps,
                                                                         std::function<void()> openLibraryRebuild)
{
    // The lambdas outlive this call and its by-value deps, so they capture pointers to the
    // referenced objects and a copy of the sign-out hook, never deps itself.
    AudioBootstrapController* bootstrap = &deps.audioBootstrap;
    ServerConfigNotifier* servers = &deps.serverConfig;
    Operations ops;
    ops.stopPlaybackInitialization = [bootstrap] { return bootstrap->stopPlaybackInitialization(); };
    ops.retryPlaybackStartup = [bootstrap] {
        launchDetached(bootstrap->restart(), QStringLiteral("Playback start-up retry"));
    };
    ops.openLibraryRebuild = std::move(openLibraryRebuild);
    ops.signOut = [signOutService = deps.signOutService](bool clearData) {
        return signOutService().signOut(clearData);
    };
    ops.reloadServerConfig = [servers] { return servers->reload(); };
    return std::make_shared<PlaybackRecoveryService>(std::move(ops));
}

QCoro::Task<void> PlaybackRecoveryService::resetLibraryCacheAndRetry()
{
    // If stopping throws, the rebuild screen is not opened and the exception reaches the caller.
    co_await stopPlaybackInitialization();
    openLibraryRebuild();
}

QCoro::Task<void> PlaybackRecoveryService::signOutAndReload(bool clearData)
{
    // The configuration is reloaded only after the sign-out has finished; a failed sign-out skips
    // the reload.
    co_await signOut(clearData);
    co_await reloadServerConfig();
}

PlaybackRecoverySheetModel::PlaybackRecoverySheetModel(std::shared_ptr<PlaybackRecoveryService> service,
                                                       Confirm confirm, QObject* parent)
    : QObject(parent)
    , service_(std::move(service))
    , confirm_(std::move(confirm))
{
}

void PlaybackRecoverySheetModel::retryPlayback()
{
    if (busy_) {
        return;
    }
    ++started_;
    service_->retryPlaybackStartup();
    // The restart runs detached, so the sheet closes without waiting for its outcome and shows no
    // error from it.
    emit closeRequested();
}

void PlaybackRecoverySheetModel::resetLibraryCache()
{
    // The action holds its own reference to the service, which keeps it alive for the coroutine
    // even if the model goes away.
    auto service = service_;
    launchDetached(confirmThenRun(QStringLiteral("Reset Library Cache?"),
                                  QStringLiteral("This permanently deletes your streaming cache, cover art cache, and "
                                                 "local library metadata. Downloaded music and your sign-in will be "
                                                 "kept."),
                                  QStringLiteral("Reset Cache"),
                                  [service] { return service->resetLibraryCacheAndRetry(); }),
                   QStringLiteral("Playback recovery"));
}

void PlaybackRecoverySheetModel::signOutKeepingData()
{
    auto service = service_;
    launchDetached(run([service] { return service->signOutAndReload(false); }), QStringLiteral("Playback recovery"));
}

void PlaybackRecoverySheetModel::signOutClearingData()
{
    auto service = service_;
    launchDetached(confirmThenRun(QStringLiteral("Sign Out and Clear Local Data?"),
                                  QStringLiteral("This permanently deletes your sign-in, downloaded music, caches, "
                                                 "library metadata, and history from this device, including "
                                                 "playlists and radio stations saved on this device."),
                                  QStringLiteral("Clear Local Data"),
                                  [service] { return service->signOutAndReload(true); }),
                   QStringLiteral("Playback recovery"));
}

// The strings and the action are taken by value because they must live in the coroutine frame
// across the wait for the dialog.
QCoro::Task<void> PlaybackRecoverySheetModel::confirmThenRun(QString title, QString message, QString label,
                                                             std::function<QCoro::Task<void>()> action)
{
    // One dialog at a time: a second press while one asks opens no other.
    if (busy_ || confirming_ || !confirm_) {
        co_return;
    }
    QPointer<PlaybackRecoverySheetModel> self(this);
    confirming_ = true;
    // A local copy, so the callable still exists if the model is destroyed while the dialog is
    // open.
    const Confirm confirm = confirm_;
    bool confirmed = false;
    try {
        confirmed = co_await confirm(title, message, label);
    } catch (...) {
        // A dialog that fails counts as declined: nothing destructive runs without an explicit
        // yes.
        confirmed = false;
    }
    if (!self) {
        co_return;
    }
    confirming_ = false;
    if (confirmed) {
        co_await run(std::move(action));
    }
}

QCoro::Task<void> PlaybackRecoverySheetModel::run(std::function<QCoro::Task<void>()> action)
{
    // Needed even after confirmThenRun() has checked: signing out with data kept does not look at
    // confirming_, so it can start while a dialog is open. The confirmed action is then dropped.
    if (busy_) {
        co_return;
    }
    QPointer<PlaybackRecoverySheetModel> self(this);
    ++started_;
    busy_ = true;
    // A new attempt removes the previous failure message before the view is told.
    error_.reset();
    emit changed();
    bool failed = false;
    try {
        co_await action();
    } catch (...) {
        // Only noted here, because error_ may be written only once the model is known to exist.
        failed = true;
    }
    if (!self) {
        co_return;
    }
    if (failed) {
        error_ = QString::fromUtf8(kFailed);
    }
    // Busy is cleared on both paths, so the actions are offered again after a failure; only
    // success asks the sheet to close.
    busy_ = false;
    emit changed();
    if (!failed) {
        emit closeRequested();
    }
}

} // namespace tarlo
