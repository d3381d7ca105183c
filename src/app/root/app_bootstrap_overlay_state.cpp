/*
 * Drives the overlay shown while playback starts: it watches the audio bootstrap, offers recovery
 * actions and tells the app when to go on. When the bootstrap is ready, finishRequested() asks the
 * view to play its exit; the view answers with exitFinished(), which dismisses the overlay and
 * then calls onReady. Signing in or out takes another way, setting bypassed_ without calling
 * onReady. Recovery buttons all pass through runRecoveryAction(), which allows one at a time.
 * State changes reach the view through changed().
 */
#include "app/root/app_bootstrap_overlay_state.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/error_description.h"

namespace tarlo {

AppBootstrapOverlayState::AppBootstrapOverlayState(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
    slowStartTimer_.setSingleShot(true);
    slowStartTimer_.setInterval(inputs_.slowStartDelay);
    connect(&slowStartTimer_, &QTimer::timeout, this, [this] {
        if (!dismissed_ && !finishing_) {
            slowStart_ = true;
            emit changed();
        }
    });
    slowStartTimer_.start();
    if (inputs_.bootstrap) {
        connect(inputs_.bootstrap, &AudioBootstrapController::stateChanged, this,
                &AppBootstrapOverlayState::onBootstrapState);
    }
    // The bootstrap may already be ready, in which case no further signal would come. The finish
    // is posted to the event loop, so listeners connected after construction still receive it.
    onBootstrapState();
}

AppBootstrapOverlayState::~AppBootstrapOverlayState() = default;

bool AppBootstrapOverlayState::hasServer() const
{
    // Only a loaded configuration without a server counts as signed out.
    const bool loaded = inputs_.serverConfigLoaded();
    const bool present = inputs_.serverConfigPresent();
    // While loading (loaded false, present false) this gives true, so the overlay does not take a
    // late configuration for a signed-out user; loaded true with present false gives false.
    return !loaded || present;
}

QString AppBootstrapOverlayState::title() const
{
    return slowStart_ ? QStringLiteral("Playback Is Taking Longer Than Usual") : QStringLiteral("Preparing Playback");
}

QString AppBootstrapOverlayState::subtitle() const
{
    return slowStart_
               ? QStringLiteral("You can restart Tarlo, recover local playback data, or continue without playback.")
               : QStringLiteral("Restoring your listening session…");
}

void AppBootstrapOverlayState::refresh()
{
    emit changed();
}

void AppBootstrapOverlayState::onBootstrapState()
{
    if (!shown() || !inputs_.bootstrap || inputs_.bootstrap->state().status != AudioBootstrapStatus::ready
        || finishScheduled_) {
        return;
    }
    // After the current frame, and once however often ready is seen.
    finishScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        // Checked again because the overlay may have been dismissed or bypassed between scheduling
        // and this call.
        if (finishing_ || !shown()) {
            return;
        }
        finishing_ = true;
        slowStartTimer_.stop();
        emit changed();
        emit finishRequested();
    });
}

void AppBootstrapOverlayState::exitFinished()
{
    // Makes onReady run at most once, and not at all after a bypass.
    if (dismissed_ || bypassed_) {
        return;
    }
    dismissed_ = true;
    emit changed();
    const std::weak_ptr<void> alive = alive_;
    QTimer::singleShot(0, this, [this, alive] {
        if (!alive.expired()) {
            inputs_.options.onReady();
        }
    });
}

void AppBootstrapOverlayState::continueToSignIn()
{
    slowStartTimer_.stop();
    if (!bypassed_) {
        bypassed_ = true;
        emit changed();
    }
}

// Both callables are taken by value so that they live in the coroutine frame. signOut() relies on
// this: its lambda is itself a coroutine and reads its captures after suspending.
QCoro::Task<void> AppBootstrapOverlayState::runRecoveryAction(std::function<QCoro::Task<void>()> action,
                                                              std::function<void()> after)
{
    // A second action during a running one is dropped, not queued.
    if (busy_) {
        co_return;
    }
    busy_ = true;
    errorText_.reset();
    emit changed();
    const std::weak_ptr<void> alive = alive_;
    bool failed = false;
    try {
        // An empty action counts as success, so "after" still runs.
        if (action) {
            co_await action();
        }
    } catch (...) {
        failed = true;
        AppLogger::warning(QStringLiteral("Playback recovery action failed: ")
                           + typeNameOf(std::current_exception()));
    }
    // Must come before any member is touched: the overlay can be destroyed while the action is
    // suspended.
    if (alive.expired()) {
        co_return; // the overlay went away meanwhile
    }
    if (failed) {
        errorText_ = recoveryFailedText();
    } else if (after) {
        // Runs before the final changed(), so its flags and the cleared busy_ reach the view in
        // one update.
        after();
    }
    busy_ = false;
    emit changed();
}

void AppBootstrapOverlayState::retry()
{
    launchDetached(runRecoveryAction(inputs_.actions.retry), QStringLiteral("bootstrap retry"));
}

void AppBootstrapOverlayState::copyDetails()
{
    launchDetached(runRecoveryAction(inputs_.actions.copyStartupDetails, [this] { detailsCopied_ = true; }),
                   QStringLiteral("bootstrap copy details"));
}

void AppBootstrapOverlayState::resetLibraryCache()
{
    launchDetached(runRecoveryAction(inputs_.actions.resetLibraryCacheAndRetry), QStringLiteral("bootstrap reset"));
}

void AppBootstrapOverlayState::signOut(bool clearLocalData)
{
    // Copied so that the action does not need this object once it is suspended.
    auto signOut = inputs_.actions.signOut;
    auto reload = inputs_.actions.reloadServerConfig;
    auto action = [signOut, reload, clearLocalData]() -> QCoro::Task<void> {
        if (signOut) {
            co_await signOut(clearLocalData);
        }
        if (reload) {
            co_await reload();
        }
    };
    // The bypass is set only on success. If signOut throws, the reload is skipped and the overlay
    // stays with an error text.
    launchDetached(runRecoveryAction(action, [this] {
                       slowStartTimer_.stop();
                       bypassed_ = true;
                   }),
                   QStringLiteral("bootstrap sign-out"));
}

} // namespace tarlo
