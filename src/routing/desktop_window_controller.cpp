/*
 * Keeps the application window in one of two modes, the desktop view or the Mini Player, and
 * stores its geometry in a JSON state file. initialize() reads that file, connects the window's
 * signals and places the window once it is out of full screen. From then on, moves and resizes
 * restart a timer that ends in persistState(), which copies the live geometry into state_ and
 * writes it. Viewport sizes take another path: one that no longer suits the mode raises a pending
 * request, which resolveTransitionRequest() turns into a mode switch or a return to the last
 * stored rectangle. While a switch runs, transitioning_ holds off the saves and display
 * corrections that its own window calls would set off.
 */
#include "routing/desktop_window_controller.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "common/file_system_exception.h"
#include "common/saved_file.h"
#include "common/uncaught_error_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <exception>
#include <utility>

namespace tarlo {

using namespace desktop_window;

namespace {

QString failureText(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

DesktopWindowController::DesktopWindowController(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    if (options_.platformName.isEmpty()) {
        // windowPositionUnknown() relies on this name, so an empty one is filled in from the
        // running application.
        options_.platformName = QGuiApplication::platformName();
    }
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(kSaveDebounceMs);
    // Each start() begins the interval again, so a drag that reports many moves leads to one write
    // after the last of them.
    connect(&saveTimer_, &QTimer::timeout, this, [this] { persistState(QStringLiteral("debounced")); });
    // No slot is connected here: observeViewportSize() attaches the one that fits the size it was
    // given.
    viewportTimer_.setSingleShot(true);
    viewportTimer_.setInterval(kViewportDebounceMs);
}

DesktopWindowController::~DesktopWindowController() = default;

bool DesktopWindowController::supportsMiniAlwaysOnTop() const
{
    // With the controller disabled, or without a real window manager behind the window, nothing
    // can refuse the setting, so it counts as supported.
    if (!options_.enabled || !options_.window || !options_.window->isWindowManager()) {
        return true;
    }
    // Wayland offers no keep-above, and a compositor ignores it for an
    // XWayland window too: the session decides, not the platform plugin.
    return !isWaylandSession();
}

bool DesktopWindowController::isWaylandSession() const
{
    if (!options_.environment) {
        return false;
    }
    // Either variable is enough. A session type of "Wayland" matches after lower-casing, and a
    // non-empty WAYLAND_DISPLAY matches even when the session type is unset.
    return QString::fromLocal8Bit(options_.environment("XDG_SESSION_TYPE")).toLower() == QLatin1String("wayland")
           || !options_.environment("WAYLAND_DISPLAY").isEmpty();
}

bool DesktopWindowController::canHoldDesktopView() const
{
    // Until fitBoundsToDisplays() has measured a work area there is nothing to compare with, and
    // the desktop view is taken to fit.
    return !lastWorkArea_ || fitsDesktopView(lastWorkArea_->size());
}

bool DesktopWindowController::windowPositionUnknown() const
{
    // A Wayland client is not told where its window is. The prefix test also accepts names such as
    // "wayland-egl", while an XWayland window runs under "xcb" and does know its position.
    return options_.window && options_.window->isWindowManager()
           && options_.platformName.startsWith(QLatin1String("wayland"), Qt::CaseInsensitive);
}

QRectF DesktopWindowController::windowBounds(const std::optional<QRectF>& saved) const
{
    QRectF bounds = options_.window ? options_.window->bounds() : QRectF();
    if (saved && windowPositionUnknown()) {
        // Only the corner comes from the saved rectangle; the size stays live. A window reporting
        // (0, 0, 900 x 700) with a saved corner of (200, 100) gives (200, 100, 900 x 700), so a
        // save does not overwrite the known position with a meaningless one.
        bounds.moveTopLeft(saved->topLeft());
    }
    return bounds;
}

const std::optional<QRectF>& DesktopWindowController::savedBoundsOfMode() const
{
    return mode_ == DesktopWindowMode::miniPlayer ? state_.miniBounds : state_.normalBounds;
}

QRectF DesktopWindowController::fitBoundsToDisplays(const QRectF& bounds)
{
    const QList<DisplayInfo> displays = options_.displays ? options_.displays->displays() : QList<DisplayInfo>{};
    if (displays.isEmpty()) {
        return bounds;
    }
    QRectF chosen = displays.first().workArea();
    // Starting below zero lets the first display win even with no overlap, so a window lying off
    // every screen is brought to that one. The strict comparison below keeps the earlier display
    // on a tie.
    double best = -1;
    for (const DisplayInfo& display : displays) {
        const QRectF area = display.workArea();
        const QRectF overlap = area.intersected(bounds);
        const double size = overlap.isValid() ? overlap.width() * overlap.height() : 0.0;
        if (size > best) {
            best = size;
            chosen = area;
        }
    }
    // Remembered for canHoldDesktopView(), which decides whether the Mini Player may be left.
    lastWorkArea_ = chosen;
    // Only moved, never shrunk: a window larger than the area starts at its
    // left and top edges and the rest lies beyond them.
    const double width = std::max(1.0, bounds.width());
    const double height = std::max(1.0, bounds.height());
    // For an area from 0 to 1920 and a width of 800, the left edge may be at most 1120, so 1500
    // becomes 1120. The inner max keeps the upper limit from falling below the lower one, which
    // std::clamp requires: a width of 2400 would give -480, raised to 0.
    const double left = std::clamp(bounds.left(), chosen.left(), std::max(chosen.left(), chosen.right() - width));
    const double top = std::clamp(bounds.top(), chosen.top(), std::max(chosen.top(), chosen.bottom() - height));
    return QRectF(left, top, width, height);
}

// Works from the file and not from state_, and leaves mode_ and state_ as they are. Without stored
// bounds the default rectangle is centred.
void DesktopWindowController::placeAsDesktopView(WindowManagerDesktopWindowAdapter& window)
{
    const DesktopWindowStateRecord record = readStateFile();
    window.setBounds(fitBoundsToDisplays(normalizeNormalBounds(record.normalBounds)));
    if (!record.normalBounds) {
        window.center();
    }
}

// A missing file gives a default record silently; one that cannot be opened or parsed gives the
// same after a warning. Callers therefore need no error path, and see a first start and a damaged
// file alike.
DesktopWindowStateRecord DesktopWindowController::readStateFile() const
{
    if (options_.stateFile.isEmpty() || !QFileInfo::exists(options_.stateFile)) {
        return {};
    }
    try {
        QFile file(options_.stateFile);
        if (!file.open(QIODevice::ReadOnly)) {
            throw std::runtime_error(file.errorString().toStdString());
        }
        return DesktopWindowStateRecord::fromJson(parseOrderedJsonUtf8(file.readAll().toStdString()));
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("Failed to parse desktop window state. ") + withStackTrace(failureText(error)));
        return {};
    }
}

// Both modes use the same limits, and each switch calls this before setBounds() so that older
// limits cannot cut the new rectangle. The window must exist: callers check it first.
void DesktopWindowController::applyWindowConstraints()
{
    WindowManagerDesktopWindowAdapter& window = *options_.window;
    window.setResizable(true);
    window.setAspectRatio(0);
    window.setMaximumSize(QSizeF(-1, -1));
    window.setMinimumSize(kWindowMinimum);
}

void DesktopWindowController::initialize()
{
    // The wait for full screen to end counts as started. A second call during it would connect the
    // window's signals twice.
    if (!options_.enabled || initialized_ || leaveFullScreenWait_) {
        return;
    }
    if (!options_.window) {
        initialized_ = true;
        emit changed();
        return;
    }
    WindowManagerDesktopWindowAdapter& window = *options_.window;
    // From here a close request arrives at onWindowClose(), which saves the state before the
    // window goes.
    window.setPreventClose(true);
    connect(&window, &WindowManagerDesktopWindowAdapter::moved, this, &DesktopWindowController::onWindowMovedOrResized);
    connect(&window, &WindowManagerDesktopWindowAdapter::resized, this, &DesktopWindowController::onWindowMovedOrResized);
    connect(&window, &WindowManagerDesktopWindowAdapter::closeRequested, this, &DesktopWindowController::onWindowClose);
    connect(&window, &WindowManagerDesktopWindowAdapter::leftFullScreen, this,
            &DesktopWindowController::onWindowLeaveFullScreen);
    if (options_.displays) {
        connect(options_.displays, &SystemDisplayAdapter::displaysChanged, this, &DesktopWindowController::reconcileDisplays);
    }
    const DesktopWindowStateRecord record = readStateFile();
    std::optional<bool> focusPlayer;
    // The setting affects only the log line below, since the start is in the desktop view either
    // way. A reader that throws therefore leaves the value empty and the start carries on.
    if (options_.readFocusPlayerSetting) {
        try {
            focusPlayer = options_.readFocusPlayerSetting();
        } catch (...) {
            AppLogger::debug(QStringLiteral("[DESKTOP_WINDOW] settings unreadable: ")
                             + typeNameOf(std::current_exception()));
        }
    }
    if (focusPlayer.value_or(false) || record.activeMode == DesktopWindowMode::miniPlayer) {
        AppLogger::info(QStringLiteral("[DESKTOP_WINDOW] starting in Desktop View; retained Mini Player state is "
                                       "used only for a later user-initiated switch."));
    }
    mode_ = DesktopWindowMode::desktop;
    miniAlwaysOnTop_ = record.miniAlwaysOnTop;
    // The whole record is taken over before the mode and version are set, so the stored Mini
    // Player rectangle is there for a later switch.
    state_ = record;
    state_.activeMode = DesktopWindowMode::desktop;
    state_.version = 3;
    const bool centre = !record.normalBounds;
    const QRectF target = fitBoundsToDisplays(normalizeNormalBounds(record.normalBounds));
    // This may run later, when full screen has ended, so the values it needs are captured by copy
    // and the window is checked again inside.
    waitUntilReadyToShow([this, centre, target, maximize = record.normalWasMaximized] {
        if (!options_.window) {
            return;
        }
        WindowManagerDesktopWindowAdapter& window = *options_.window;
        applyWindowConstraints();
        window.setAlwaysOnTop(false);
        // The normal rectangle goes in before maximising, so that the window has it to return to
        // when it is restored.
        window.setBounds(target);
        if (centre) {
            window.center();
        }
        if (maximize) {
            window.maximize();
        }
        window.show();
        window.focus();
        initialized_ = true;
        persistState(QStringLiteral("initialize"));
        emit changed();
        AppLogger::info(QStringLiteral("[DESKTOP_WINDOW] initialized mode=") + desktopWindowModeName(mode_));
    });
}

// Runs the callback at once for a window that is not full screen; otherwise keeps it in
// leaveFullScreenWait_ for onWindowLeaveFullScreen() to run.
void DesktopWindowController::waitUntilReadyToShow(std::function<void()> ready)
{
    WindowManagerDesktopWindowAdapter& window = *options_.window;
    auto readyOutOfFullScreen = [this, ready = std::move(ready)] {
        // A maximised window would not take the rectangle.
        if (options_.window && options_.window->isMaximized()) {
            options_.window->unmaximize();
        }
        ready();
    };
    if (!window.isFullScreen()) {
        readyOutOfFullScreen();
        return;
    }
    // A full-screen window ignores every rectangle it is given: wait until
    // the window manager has taken it out of full screen.
    leaveFullScreenWait_ = std::move(readyOutOfFullScreen);
    // Called after the callback is stored, since leftFullScreen may be emitted during this very
    // call and would otherwise find nothing to complete.
    window.leaveFullScreen();
}

void DesktopWindowController::onWindowLeaveFullScreen()
{
    if (!leaveFullScreenWait_) {
        return;
    }
    // Taken out first: completing runs once, even if the window reports
    // leaving again while it does.
    const std::function<void()> complete = std::exchange(leaveFullScreenWait_, nullptr);
    complete();
}

void DesktopWindowController::clearPending()
{
    if (pending_) {
        pending_.reset();
        emit changed();
    }
}

void DesktopWindowController::setMiniPlayerActive(bool mini)
{
    if (!options_.enabled || transitioning_) {
        return;
    }
    // Only the way back to the desktop view can be refused for lack of room; entering the Mini
    // Player is not checked against the work area.
    if (!mini && !canHoldDesktopView()) {
        return;
    }
    const DesktopWindowMode target = mini ? DesktopWindowMode::miniPlayer : DesktopWindowMode::desktop;
    if (target == mode_ && initialized_) {
        return;
    }
    if (!options_.window) {
        mode_ = target;
        pending_.reset();
        emit changed();
        return;
    }
    // The window calls below can emit moved and resized before they return. With this set, those
    // signals do not start the save timer, and the switch is saved once through persistState().
    transitioning_ = true;
    pending_.reset();
    emit changed();
    try {
        if (mini) {
            enterMiniPlayer();
        } else {
            leaveMiniPlayer();
        }
        persistState(mini ? QStringLiteral("enter_mini") : QStringLiteral("exit_mini"));
    } catch (...) {
        // Cleared before the exception goes on, or each later switch would be turned away at the
        // top.
        transitioning_ = false;
        emit changed();
        throw;
    }
    transitioning_ = false;
    emit changed();
}

void DesktopWindowController::enterMiniPlayer()
{
    WindowManagerDesktopWindowAdapter& window = *options_.window;
    const QRectF current = windowBounds(state_.normalBounds);
    const bool maximized = window.isMaximized();
    // A maximised window's rectangle fills the screen, so it must not replace a stored normal one.
    // It is taken only when none is stored, and in either case only if its size suits the desktop
    // view.
    if ((!maximized || !state_.normalBounds) && fitsDesktopView(current.size())) {
        state_.normalBounds = normalizeNormalBounds(current);
    }
    state_.activeMode = DesktopWindowMode::miniPlayer;
    // Kept so that leaveMiniPlayer() can maximise the window again.
    state_.normalWasMaximized = maximized;
    if (maximized) {
        window.unmaximize();
    }
    applyWindowConstraints();
    window.setAlwaysOnTop(effectiveMiniAlwaysOnTop());
    const bool centre = !state_.miniBounds;
    const QRectF target = fitBoundsToDisplays(normalizeMiniBounds(state_.miniBounds));
    window.setBounds(target);
    if (centre) {
        window.center();
    }
    state_.miniBounds = target;
    // Set before the caller reaches persistState(), which uses the mode to choose the rectangle it
    // updates. With the old mode, the small window would be judged as a desktop view.
    mode_ = DesktopWindowMode::miniPlayer;
    AppLogger::info(QStringLiteral("[DESKTOP_WINDOW] entered Mini Player"));
}

void DesktopWindowController::leaveMiniPlayer()
{
    WindowManagerDesktopWindowAdapter& window = *options_.window;
    state_.activeMode = DesktopWindowMode::desktop;
    // Read while the window still has its Mini Player geometry; after setBounds() below, that
    // rectangle would be lost.
    state_.miniBounds = normalizeMiniBounds(windowBounds(state_.miniBounds));
    applyWindowConstraints();
    window.setAlwaysOnTop(false);
    window.setBounds(fitBoundsToDisplays(normalizeNormalBounds(state_.normalBounds)));
    if (state_.normalWasMaximized) {
        window.maximize();
    }
    mode_ = DesktopWindowMode::desktop;
    AppLogger::info(QStringLiteral("[DESKTOP_WINDOW] restored Desktop View"));
}

// Brings state_ up to date from the live window, then writes it out. Standard exceptions stop here
// and are logged, so a failed save does not break a mode switch or a close.
void DesktopWindowController::persistState(const QString& reason)
{
    if (!options_.enabled || !options_.window || options_.stateFile.isEmpty()) {
        return;
    }
    try {
        const QRectF current = windowBounds(savedBoundsOfMode());
        const bool maximized = options_.window->isMaximized();
        if (mode_ == DesktopWindowMode::miniPlayer) {
            // A window too small for the Mini Player leaves state_ untouched, and the file is then
            // written with the last good values.
            if (fitsMiniPlayer(current.size())) {
                state_.activeMode = mode_;
                state_.miniBounds = normalizeMiniBounds(current);
                state_.miniAlwaysOnTop = miniAlwaysOnTop_;
            }
        } else {
            state_.activeMode = mode_;
            state_.normalWasMaximized = maximized;
            // A maximised window updates the flag but not the rectangle, which keeps the size to
            // restore to.
            if (fitsDesktopView(current.size()) && !maximized) {
                state_.normalBounds = normalizeNormalBounds(current);
            }
        }
        QDir().mkpath(QFileInfo(options_.stateFile).absolutePath());
        saveFileReplacing(options_.stateFile, QByteArray::fromStdString(dumpOrderedJsonUtf8(state_.toJson())));
        AppLogger::debug(QStringLiteral("[DESKTOP_WINDOW] persisted mode=") + desktopWindowModeName(mode_)
                         + QStringLiteral(" reason=") + reason);
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("Failed to persist desktop window state. ") + withStackTrace(failureText(error)));
        // The cast gives null for other kinds of error, which are then only logged. A full disk is
        // also signalled.
        const auto* file = dynamic_cast<const FileSystemException*>(&error);
        if (file && file->isDiskFull()) {
            emit diskFull();
        }
    }
}

void DesktopWindowController::onWindowMovedOrResized()
{
    if (!options_.enabled || !options_.window || transitioning_) {
        return;
    }
    saveTimer_.start();
}

void DesktopWindowController::onWindowClose()
{
    // Further close requests are dropped once the first is being handled. The timer is stopped
    // because handleClose() saves at once.
    if (closing_) {
        return;
    }
    closing_ = true;
    saveTimer_.stop();
    handleClose();
}

void DesktopWindowController::handleClose()
{
    persistState(QStringLiteral("close"));
    if (options_.window) {
        // Must come before close(), or the window would turn the close into another
        // closeRequested, which closing_ would drop, and stay open. QuickWindowAdapter queues the
        // close when this runs inside its own close event.
        options_.window->setPreventClose(false);
        options_.window->close();
    }
}

void DesktopWindowController::setMiniAlwaysOnTop(bool enabled)
{
    if (enabled && !supportsMiniAlwaysOnTop()) {
        AppLogger::info(QStringLiteral("[DESKTOP_WINDOW] Mini Player always-on-top is unavailable on Linux Wayland."));
        // Nothing has changed, but the signal makes bound views read the value again, so a switch
        // just flipped can fall back to off.
        emit changed();
        return;
    }
    if (enabled == miniAlwaysOnTop_) {
        return;
    }
    miniAlwaysOnTop_ = enabled;
    state_.miniAlwaysOnTop = enabled;
    // In the desktop view the choice is only stored; enterMiniPlayer() applies it on the next
    // switch.
    if (mode_ == DesktopWindowMode::miniPlayer && options_.window) {
        options_.window->setAlwaysOnTop(effectiveMiniAlwaysOnTop());
    }
    persistState(QStringLiteral("mini_always_on_top"));
    emit changed();
}

void DesktopWindowController::observeViewportSize(const QSizeF& size)
{
    // Written as a negated comparison so that NaN is rejected along with zero and negative sizes.
    if (!options_.enabled || !(size.width() > 0) || !(size.height() > 0)) {
        return;
    }
    // Repeating the size that raised a request leaves that request standing. Without a request,
    // the same size goes on and starts the wait again.
    if (lastViewportSize_ == size && pending_) {
        return;
    }
    lastViewportSize_ = size;
    viewportTimer_.stop();
    // Drops the slot of an earlier call. Otherwise the slots would pile up, and one timeout would
    // also act on sizes judged before.
    viewportTimer_.disconnect(this);
    const bool mini = mode_ == DesktopWindowMode::miniPlayer;
    // Too small even for the Mini Player: no question is asked, and the window goes back to its
    // stored rectangle after the delay. The slot tests mode and size again, as either may have
    // changed by then.
    if (mini && !fitsMiniPlayer(size)) {
        clearPending();
        connect(&viewportTimer_, &QTimer::timeout, this, [this] {
            if (mode_ == DesktopWindowMode::miniPlayer && lastViewportSize_ && !fitsMiniPlayer(*lastViewportSize_)) {
                restoreLastValidSize();
            }
        });
        viewportTimer_.start();
        return;
    }
    // A desktop view that has become too small asks to enter the Mini Player; a Mini Player that
    // has grown large enough for the desktop view asks to leave it. Nothing switches until
    // resolveTransitionRequest() is called.
    if ((!mini && !fitsDesktopView(size)) || (mini && fitsDesktopView(size))) {
        connect(&viewportTimer_, &QTimer::timeout, this, [this, mini] {
            if (transitioning_ || !lastViewportSize_) {
                return;
            }
            pending_ = DesktopWindowTransitionRequest{mini ? DesktopWindowTransitionDirection::exitMiniPlayer
                                                           : DesktopWindowTransitionDirection::enterMiniPlayer};
            emit changed();
        });
        viewportTimer_.start();
        return;
    }
    // The size suits the current mode again, so a request still standing is withdrawn.
    clearPending();
}

void DesktopWindowController::resolveTransitionRequest(bool accept)
{
    if (!pending_) {
        return;
    }
    const DesktopWindowTransitionRequest request = *pending_;
    // Taken out before acting, so the request is answered once. Accepting exitMiniPlayer, for
    // example, calls setMiniPlayerActive(false); refusing puts the window back to its stored size.
    pending_.reset();
    if (accept) {
        setMiniPlayerActive(request.direction == DesktopWindowTransitionDirection::enterMiniPlayer);
    } else {
        restoreLastValidSize();
        emit changed();
    }
}

void DesktopWindowController::restoreLastValidSize()
{
    if (!options_.window) {
        return;
    }
    // Uses the rectangle stored for the current mode, not the live one, which is the size being
    // undone.
    const QRectF target = mode_ == DesktopWindowMode::desktop ? normalizeNormalBounds(state_.normalBounds)
                                                              : normalizeMiniBounds(state_.miniBounds);
    options_.window->setBounds(fitBoundsToDisplays(target));
}

void DesktopWindowController::reconcileDisplays(const QString& event)
{
    if (!options_.window || transitioning_) {
        return;
    }
    try {
        const QRectF current = windowBounds(savedBoundsOfMode());
        const QRectF fitted = fitBoundsToDisplays(current);
        // The window is touched only if it has to move. Fitting also refreshes lastWorkArea_, so
        // changed is emitted either way: canHoldDesktopView() may now answer differently.
        if (fitted != current) {
            options_.window->setBounds(fitted);
        }
        emit changed();
        AppLogger::debug(QStringLiteral("[DESKTOP_WINDOW] reconciled display event=") + event);
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("Failed to reconcile desktop displays. ") + withStackTrace(failureText(error)));
    }
}

} // namespace tarlo
