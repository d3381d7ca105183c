/*
 * Keeps the state behind the shell's moving surfaces, apart from how they are drawn. Most classes
 * here remember the last input, compare it with the new one and return what the caller should
 * animate or reset. The sidebar instead works through two timers, and the overlay stack passes
 * each change through publish(), which signals it.
 */
#include "routing/shell_surface_states.h"

namespace tarlo {

SidebarAutoHide::SidebarAutoHide(QObject* parent)
    : QObject(parent)
{
    hideTimer_.setSingleShot(true);
    revealTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        // An expand request can start this timer while the pointer is inside; the sidebar then
        // stays shown until pointerLeft() schedules a new hide.
        if (!pointerInside_) {
            setRevealed(false);
        }
    });
    revealTimer_.setInterval(kRevealDelayMs);
    connect(&revealTimer_, &QTimer::timeout, this, [this] {
        if (pointerInside_) {
            setRevealed(true);
        }
    });
}

void SidebarAutoHide::configure(bool autoHide, int expandRequest)
{
    // The first call only takes the counter as a baseline. After configure(true, 3),
    // onExpandRequest(3) does nothing and onExpandRequest(4) reveals.
    if (!configured_) {
        // A workspace that starts with auto-hide on starts collapsed.
        lastExpandRequest_ = expandRequest;
        configured_ = true;
        autoHide_ = autoHide;
        setRevealed(!autoHide);
        return;
    }
    const bool switchedOn = autoHide && !autoHide_;
    autoHide_ = autoHide;
    if (!autoHide) {
        // A hide still pending here would collapse a sidebar that is now meant to stay open.
        hideTimer_.stop();
        revealTimer_.stop();
        pointerInside_ = false;
        if (!revealed_) {
            setRevealed(true);
        }
        return;
    }
    if (switchedOn && !pointerInside_) {
        scheduleHide();
    }
}

void SidebarAutoHide::scheduleHide()
{
    hideTimer_.start(kHideDelayMs);
}

void SidebarAutoHide::setRevealed(bool revealed)
{
    revealTimer_.stop();
    if (revealed_ != revealed) {
        revealed_ = revealed;
        emit revealedChanged();
    }
}

void SidebarAutoHide::onExpandRequest(int value)
{
    if (!autoHide_ || value == lastExpandRequest_) {
        return;
    }
    lastExpandRequest_ = value;
    hideTimer_.stop();
    setRevealed(true);
    // This replaces the timer's interval, which is why scheduleHide() passes its own delay each
    // time.
    hideTimer_.start(kExpandRevealMs);
}

void SidebarAutoHide::pointerEntered()
{
    if (!autoHide_) {
        return;
    }
    hideTimer_.stop();
    pointerInside_ = true;
    if (!revealed_) {
        revealTimer_.start();
    }
}

void SidebarAutoHide::pointerLeft()
{
    pointerInside_ = false;
    // A pointer that enters a hidden sidebar and leaves after 80 ms never reveals it, as the
    // reveal needs 120 ms.
    revealTimer_.stop();
    if (autoHide_) {
        scheduleHide();
    }
}

void SidebarAutoHide::destinationChosen()
{
    if (!autoHide_) {
        return;
    }
    hideTimer_.stop();
    // Cleared even if the pointer is still over the sidebar, so it takes a new pointerEntered() to
    // reveal it by pointer.
    pointerInside_ = false;
    setRevealed(false);
}

void QueueOverlayGestures::setItemSwiping(bool value, bool inLayout,
                                          const std::function<void(std::function<void()>)>& after)
{
    if (value == itemSwiping_) {
        return;
    }
    if (inLayout && after) {
        // The second call has inLayout false, so it applies at once and checks the value again. It
        // captures this, so the object must still exist when the scheduler runs it.
        after([this, value] { setItemSwiping(value); });
        return;
    }
    if (value) {
        activePointer_.reset();
        setPanelDragging(false);
    }
    itemSwiping_ = value;
}

bool QueueOverlayGestures::configure(bool wide, bool dismissing)
{
    // The first call has no earlier width and so never counts as a change. Later, going from
    // narrow to wide during a panel drag returns true unless the panel is being dismissed.
    const bool layoutChanged = wide_ && *wide_ != wide;
    wide_ = wide;
    if (!layoutChanged) {
        return false;
    }
    reorderActive_ = false;
    itemSwiping_ = false;
    activePointer_.reset();
    if (dragging_) {
        dragging_ = false;
        return !dismissing;
    }
    return false;
}

AnimationRun SlideUpPlayerState::update(bool visible, const QVariant& child)
{
    const bool wasVisible = visible_;
    visible_ = visible;
    if (visible) {
        shown_ = child;
        return wasVisible ? AnimationRun::none : AnimationRun::forward;
    }
    // The child passed while hiding is ignored, so the old one stays in place for the reverse run.
    return wasVisible ? AnimationRun::reverse : AnimationRun::none;
}

OfflineBannerScopeState::OfflineBannerScopeState(bool offline, bool compact)
    : offline_(offline)
    , compact_(compact)
    , revealStart_(offline ? 1.0 : 0.0)
    , compactStart_(compact ? 1.0 : 0.0)
    , message_(QString::fromUtf8(kMessage))
{
}

OfflineBannerScopeState::Runs OfflineBannerScopeState::update(bool offline, bool compact)
{
    Runs runs;
    if (offline) {
        message_ = QString::fromUtf8(kMessage);
    }
    if (offline != offline_) {
        runs.reveal = offline ? AnimationRun::forward : AnimationRun::reverse;
    }
    if (compact != compact_) {
        runs.compact = compact ? AnimationRun::forward : AnimationRun::reverse;
    }
    offline_ = offline;
    compact_ = compact;
    return runs;
}

// With no earlier report the retry banner counts as having been shown, so a first report of
// offline without it collapses the banner.
void ShellOfflineBannerDismissed::onReachability(ServerReachabilityStatus status, bool showRetryBanner)
{
    if (status == ServerReachabilityStatus::online) {
        value_ = false;
    } else if (status == ServerReachabilityStatus::offline && !showRetryBanner
               && previousShowRetry_.value_or(true)) {
        // Only the step to "no retry banner" collapses: a strip the user
        // expanded stays expanded through further failed checks.
        value_ = true;
    }
    previousShowRetry_ = showRetryBanner;
}

void ShellOfflineBannerDismissed::expand()
{
    value_ = false;
}

bool ShellOfflineBannerDismissed::dismiss()
{
    value_ = true;
    return true;
}

bool SeekDragReset::update(const std::optional<QString>& currentItemId, std::optional<int> currentIndex)
{
    // The first call only records. After that the same item moving from index 2 to 3 counts as a
    // change as well.
    const bool changed = seen_ && (currentItemId != itemId_ || currentIndex != index_);
    seen_ = true;
    itemId_ = currentItemId;
    index_ = currentIndex;
    return changed;
}

QString PlayerOverlayStack::routeText(PlayerOverlayRoute route)
{
    return route == PlayerOverlayRoute::nowPlaying ? QStringLiteral("PlayerOverlayRoute.nowPlaying")
                                                   : QStringLiteral("PlayerOverlayRoute.queue");
}

void PlayerOverlayStack::publish(QList<PlayerOverlayRoute> next)
{
    // Both values are read before the list is replaced; afterwards there would be nothing to
    // compare with.
    const bool expanded = playerSheetExpanded();
    const bool queue = queueOverlayVisible();
    routes_ = std::move(next);
    emit changed();
    if (expanded != playerSheetExpanded()) {
        emit playerSheetExpandedChanged();
    }
    if (queue != queueOverlayVisible()) {
        emit queueOverlayVisibleChanged();
    }
}

void PlayerOverlayStack::push(PlayerOverlayRoute route)
{
    QList<PlayerOverlayRoute> next = routes_;
    // Pushing a route already present moves it to the top: nowPlaying, queue becomes queue,
    // nowPlaying.
    next.removeAll(route);
    next.append(route);
    publish(std::move(next));
}

void PlayerOverlayStack::openNowPlayingWithQueue()
{
    push(PlayerOverlayRoute::nowPlaying);
    push(PlayerOverlayRoute::queue);
}

void PlayerOverlayStack::close(PlayerOverlayRoute route)
{
    const qsizetype at = routes_.indexOf(route);
    if (at < 0) {
        return;
    }
    // Keeps only what lies below the route. With nowPlaying under queue, closing nowPlaying
    // empties the stack, while closing queue leaves nowPlaying.
    publish(routes_.mid(0, at));
}

void PlayerOverlayStack::toggleNowPlaying()
{
    if (contains(PlayerOverlayRoute::nowPlaying)) {
        closeNowPlaying();
    } else {
        openNowPlaying();
    }
}

bool PlayerOverlayStack::pop()
{
    if (routes_.isEmpty()) {
        return false;
    }
    QList<PlayerOverlayRoute> next = routes_;
    next.removeLast();
    publish(std::move(next));
    return true;
}

void PlayerOverlayStack::clear()
{
    if (!routes_.isEmpty()) {
        publish({});
    }
}

} // namespace tarlo
