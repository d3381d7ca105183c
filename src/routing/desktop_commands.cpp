/*
 * Turns desktop commands into calls on the shell, the playback handler, the library syncs and the
 * speed adjustments. start launches execute detached and signals a failure; execute picks one case
 * per action and leaves the longer ones to private coroutines. Those can outlast the runner, so
 * they hold a QPointer to it and test it again after waiting. Speed changes go through the
 * adjustment port, whose implementation here copes with a controller that has been destroyed.
 */
#include "routing/desktop_commands.h"

#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/credential_redaction.h"
#include "common/error_description.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "providers/playback_state_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_routes.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/desktop_window_controller.h"
#include "routing/navigation_history.h"

#include <QPointer>

#include <cmath>

namespace tarlo {
namespace {

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Looks only for a station in the snapshot, not at its playing flag, so a paused station counts as
// well.
bool radioPlaying(const PlaybackSnapshot& snapshot)
{
    return snapshot.radioStation.has_value();
}

} // namespace

ControllerPlaybackAdjustments::ControllerPlaybackAdjustments(PlaybackAdjustmentController& controller)
    : controller_(&controller)
{
}

std::optional<PlaybackAdjustments> ControllerPlaybackAdjustments::currentAdjustments() const
{
    // The QPointer turns null once the controller is destroyed, and state() can be empty too.
    // Either way there is no current speed, and nudgePlaybackSpeed gives up without a change.
    if (!controller_ || !controller_->state()) {
        return std::nullopt;
    }
    return controller_->state()->values;
}

SpeedRange ControllerPlaybackAdjustments::speedRangeFor(const PlaybackAdjustments& adjustments) const
{
    // A range is still returned when the controller is gone, built from stand-alone capabilities
    // instead of the controller's.
    const PlaybackAdjustmentCapabilities caps =
        controller_ ? controller_->capabilities() : PlaybackAdjustmentCapabilities::forBackend(true);
    return speedRange(caps, adjustments);
}

QCoro::Task<bool> ControllerPlaybackAdjustments::applyAdjustments(PlaybackAdjustments adjustments)
{
    if (!controller_) {
        co_return false;
    }
    co_return co_await controller_->applyAdjustments(adjustments);
}

QCoro::Task<void> ControllerPlaybackAdjustments::flushPendingSave()
{
    if (controller_) {
        co_await controller_->flush();
    }
}

// The speed is used for changed alone; the two limit messages are fixed texts.
QString speedNoticeText(SpeedNudgeResult result, double speed)
{
    switch (result) {
    case SpeedNudgeResult::maximumReached:
        return QStringLiteral("Maximum supported speed reached");
    case SpeedNudgeResult::minimumReached:
        return QStringLiteral("Minimum supported speed reached");
    case SpeedNudgeResult::changed:
        break;
    }
    return QStringLiteral("Playback speed ") + formatSpeedFactor(formatSemitones(speed, true, false));
}

// Works out a target speed, clamps it to the allowed range and applies it only if it differs from
// the current one. None means there is nothing to announce: the adjustments are unavailable or
// were not applied.
QCoro::Task<std::optional<SpeedNudgeResult>> nudgePlaybackSpeed(PlaybackAdjustmentPort& adjustments,
                                                                std::optional<int> step)
{
    const std::optional<PlaybackAdjustments> current = adjustments.currentAdjustments();
    if (!current) {
        co_return std::nullopt;
    }
    const SpeedRange range = adjustments.speedRangeFor(*current);
    // With a current speed and a maximum of both 2.0, a step of +10 is clamped back to 2.0; the
    // target equals the current speed, and the result is maximumReached. A reset aims at 1.0 but
    // is clamped as well.
    const double target = range.clamp(step ? stepHundredths(*step, current->speed) : 1.0);
    if (target != current->speed) {
        // Starts from a copy of the current values so that the other adjustments stay as they are.
        PlaybackAdjustments next = *current;
        next.speed = target;
        const bool applied = co_await adjustments.applyAdjustments(next);
        co_await adjustments.flushPendingSave();
        co_return applied ? std::optional(SpeedNudgeResult::changed) : std::nullopt;
    }
    // A reset that finds the speed already at its target still counts as changed, so the speed
    // notice appears.
    if (!step) {
        co_return SpeedNudgeResult::changed;
    }
    co_return *step < 0 ? SpeedNudgeResult::minimumReached : SpeedNudgeResult::maximumReached;
}

std::optional<LibrarySection> nextLibrarySection(const QList<LibrarySection>& visible,
                                                 std::optional<LibrarySection> remembered)
{
    if (visible.isEmpty()) {
        return std::nullopt;
    }
    // A section that is hidden or not remembered gives -1, and -1 + 1 selects the first. With
    // three visible sections, position 2 gives 3 % 3 = 0 and wraps round to the first.
    const int position = remembered ? int(visible.indexOf(*remembered)) : -1;
    return visible[(position + 1) % visible.size()];
}

DesktopCommandRunner::DesktopCommandRunner(Deps deps, Inputs inputs, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , inputs_(std::move(inputs))
{
}

bool DesktopCommandRunner::inMiniPlayer() const
{
    // Without a window controller the answer is false, so no command is refused on that ground.
    return inputs_.window && inputs_.window->mode() == DesktopWindowMode::miniPlayer;
}

void DesktopCommandRunner::start(DesktopCommandAction action)
{
    QPointer<DesktopCommandRunner> self = this;
    // A QCoro task starts running when it is created, so execute runs inside this call up to its
    // first suspension. The error callback can come after the runner is gone, hence the QPointer.
    launchDetached(execute(action), QStringLiteral("Desktop command ") + desktopCommandName(action),
                   [self, action](std::exception_ptr error) {
                       if (self) {
                           emit self->commandFailed(action, redactCredentials(errorText(error)));
                       }
                   });
}

// After a co_await the cases only return and touch no member. Keep it that way, since the runner
// may be destroyed during the wait.
QCoro::Task<void> DesktopCommandRunner::execute(DesktopCommandAction action)
{
    using A = DesktopCommandAction;
    DesktopCommandShell* shell = inputs_.shell;
    if (!shell) {
        co_return;
    }
    const PlaybackSnapshot snapshot = deps_.playbackState.playerState().value();
    const bool hasPlayback = !snapshot.queueSongIds.isEmpty() || radioPlaying(snapshot);
    const bool quickSearchOpen = inputs_.quickSearch && inputs_.quickSearch->isOpen();
    AppLogger::debug(QStringLiteral("[ACP_INPUT] desktopCommand action=%1 quickSearch=%2 queue=%3 expanded=%4 hasPlayback=%5")
                         .arg(desktopCommandName(action), flag(quickSearchOpen), flag(shell->queueOverlayVisible()),
                              flag(shell->playerSheetExpanded()), flag(hasPlayback)));
    // Sits before the switch, so a refused action leaves nothing behind but the log line above.
    if (inputs_.desktopPresentation && inMiniPlayer() && isRefusedInMiniPlayer(action)) {
        co_return;
    }

    switch (action) {
    case A::focusSearch:
        shell->selectDestination(2);
        // The focus request waits until the frame after the switch to the search destination. The
        // lambda holds a plain shell pointer and relies on afterFrame to run it only while the
        // shell stands.
        shell->afterFrame([shell] { shell->bumpSearchFocusRequest(); });
        co_return;
    case A::openQuickSearch:
        openQuickSearchOverlay();
        co_return;
    case A::toggleQueue:
        if (!hasPlayback) {
            co_return;
        }
        if (shell->queueOverlayVisible()) {
            shell->requestQueueDismissal();
        } else {
            shell->showQueueOverlay(inputs_.desktopPresentation);
        }
        co_return;
    case A::toggleNowPlaying:
        // Tries one layer after another: the top surface, then the expanded player, then a page on
        // the root. The first that applies ends the command, and nothing here opens the player.
        if (shell->dismissTopSurface()) {
            co_return;
        }
        if (shell->playerSheetExpanded()) {
            shell->closeNowPlaying();
        } else if (shell->rootCanPop()) {
            shell->popRoot();
        }
        co_return;
    case A::goHome:
        shell->selectDestination(0);
        co_return;
    // On the library root a repeated command moves on to the next visible section. From anywhere
    // else, deeper library pages included, it selects the library destination.
    case A::goLibrary:
        // The library root carries its section as a query.
        if (shell->currentBranch() == 1 && AppLocation::parse(shell->currentLocation()).path == QStringLiteral("/library")) {
            const auto next =
                nextLibrarySection(deps_.preferences.visibleLibrarySections().value(), shell->rememberedLibrarySection());
            if (next) {
                shell->selectLibrarySection(*next);
            }
        } else {
            shell->selectDestination(1);
        }
        co_return;
    case A::goSearch:
        shell->selectDestination(2);
        co_return;
    case A::goSettings:
        shell->selectDestination(3);
        co_return;
    case A::playPause: {
        // The local shared_ptr keeps the handler alive while its call is awaited.
        const auto handler = deps_.audioHandler();
        if (!handler) {
            co_return;
        }
        if (deps_.playbackState.playerState().value().playing) {
            co_await handler->pause();
        } else {
            co_await handler->play();
        }
        co_return;
    }
    case A::nextTrack: {
        const auto handler = deps_.audioHandler();
        if (!handler) {
            co_return;
        }
        // For a radio station this command stops playback instead of skipping, while previousTrack
        // leaves the station alone.
        if (radioPlaying(snapshot)) {
            co_await handler->stop();
        } else {
            co_await handler->skipToNext();
        }
        co_return;
    }
    case A::previousTrack: {
        const auto handler = deps_.audioHandler();
        if (handler && !radioPlaying(snapshot)) {
            co_await handler->skipToPrevious();
        }
        co_return;
    }
    case A::refreshLibrary:
        if (inputs_.syncs.syncNow) {
            // Launched on its own, so the command ends without waiting and a failure during the
            // sync does not arrive through commandFailed.
            launchDetached(inputs_.syncs.syncNow(), QStringLiteral("Library sync"));
        }
        co_return;
    case A::forceRescanLibrary:
        co_await forceRescan();
        co_return;
    case A::speedUp:
        co_await speedNudge(10);
        co_return;
    case A::speedDown:
        co_await speedNudge(-10);
        co_return;
    case A::speedReset:
        co_await speedNudge(std::nullopt);
        co_return;
    case A::navigateBack:
        navigateDesktopHistory(false);
        co_return;
    case A::navigateForward:
        navigateDesktopHistory(true);
        co_return;
    }
}

// Uses the shell without a null check, because execute has already returned if there is none.
QCoro::Task<void> DesktopCommandRunner::forceRescan()
{
    DesktopCommandShell* shell = inputs_.shell;
    if (!shell->shellRouteCurrent()) {
        co_return;
    }
    QPointer<DesktopCommandRunner> self = this;
    const bool confirmed = co_await shell->confirmRepairLibrary();
    // The runner may be gone or the shell unmounted by the time the question is answered. self is
    // tested first because inputs_ below belongs to the runner.
    if (!self || !confirmed || !shell->mounted()) {
        co_return;
    }
    if (inputs_.syncs.requestFullResync) {
        launchDetached(inputs_.syncs.requestFullResync(), QStringLiteral("Library repair"));
    }
}

QCoro::Task<void> DesktopCommandRunner::speedNudge(std::optional<int> step)
{
    if (radioPlaying(deps_.playbackState.playerState().value()) || !inputs_.adjustments) {
        co_return;
    }
    QPointer<DesktopCommandRunner> self = this;
    // This copy keeps the port alive through the wait even if the runner and its inputs_ go;
    // nudgePlaybackSpeed holds it only by reference.
    const std::shared_ptr<PlaybackAdjustmentPort> adjustments = inputs_.adjustments;
    const std::optional<SpeedNudgeResult> result = co_await nudgePlaybackSpeed(*adjustments, step);
    if (!self || !result || !inputs_.shell->mounted()) {
        co_return;
    }
    // Read again after the change, so that the notice shows the speed now in force. If the
    // adjustments have become unavailable, the default speed is shown.
    const double speed = adjustments->currentAdjustments().value_or(PlaybackAdjustments{}).speed;
    inputs_.shell->notices().show(speedNoticeText(*result, speed), AppNoticeLevel::info, kSpeedNoticeDuration);
}

void DesktopCommandRunner::openQuickSearchOverlay()
{
    // Callers can reach this without going through execute, so it checks the shell itself.
    DesktopCommandShell* shell = inputs_.shell;
    QuickSearchController* quick = inputs_.quickSearch;
    if (!shell || !quick) {
        return;
    }
    const bool queueVisible = shell->queueOverlayVisible();
    AppLogger::debug(QStringLiteral("[ACP_INPUT] quickSearch open requested (alreadyOpen=%1, expanded=%2, queue=%3)")
                         .arg(flag(quick->isOpen()), flag(shell->playerSheetExpanded()), flag(queueVisible)));
    // The queue closes before the search card is shown, by the immediate call and not the
    // dismissal request that toggleQueue uses.
    if (queueVisible) {
        shell->closeQueueOverlayImmediately();
    }
    // The card focuses its field and selects the old query on the request.
    quick->show();
}

void DesktopCommandRunner::navigateDesktopHistory(bool forward)
{
    // The history is held through a QPointer; once it is gone, back and forward do nothing.
    if (!inputs_.history) {
        return;
    }
    stepNavigationHistory(inputs_.window, *inputs_.history, forward);
}

} // namespace tarlo
