#pragma once

#include "routing/desktop_window_adapters.h"
#include "routing/desktop_window_state.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

namespace tarlo {

// Owns the application window on the desktop: Desktop View or the Mini
// Player, the rectangle remembered for each, the Mini Player's keep-on-top
// wish and window_state.json. The only code that moves or re-styles the
// window. Without a window port a mode switch only changes the mode.
class DesktopWindowController : public QObject {
    Q_OBJECT

public:
    struct Options {
        bool enabled = true;
        QString stateFile;                                 // empty: nothing is read or written
        std::function<bool()> readFocusPlayerSetting;      // may throw; none: no settings
        QPointer<WindowManagerDesktopWindowAdapter> window;
        QPointer<SystemDisplayAdapter> displays;
        // The Qt platform plugin; wayland* cannot place the window itself.
        QString platformName;                              // empty: QGuiApplication::platformName()
        // The session's environment: a Wayland session keeps no window above
        // others, through XWayland neither.
        std::function<QByteArray(const char* name)> environment = [](const char* name) { return qgetenv(name); };
    };

    explicit DesktopWindowController(Options options, QObject* parent = nullptr);
    ~DesktopWindowController() override;

    void initialize();
    void setMiniPlayerActive(bool mini);
    void setMiniAlwaysOnTop(bool enabled);
    void observeViewportSize(const QSizeF& size);
    void resolveTransitionRequest(bool accept);
    void restoreLastValidSize();
    void reconcileDisplays(const QString& event);
    void persistState(const QString& reason);
    void handleClose();

    // XDG_SESSION_TYPE is "wayland" in any case, or WAYLAND_DISPLAY is set.
    bool isWaylandSession() const;
    DesktopWindowMode mode() const { return mode_; }
    const DesktopWindowStateRecord& state() const { return state_; }
    std::optional<DesktopWindowTransitionRequest> pendingTransitionRequest() const { return pending_; }
    bool miniAlwaysOnTop() const { return miniAlwaysOnTop_; }
    bool transitioning() const { return transitioning_; }
    bool initialized() const { return initialized_; }
    bool supportsMiniAlwaysOnTop() const;
    bool effectiveMiniAlwaysOnTop() const { return supportsMiniAlwaysOnTop() && miniAlwaysOnTop_; }
    bool canHoldDesktopView() const;
    std::optional<QRectF> lastWorkArea() const { return lastWorkArea_; }

    // Moves the rectangle onto the display it overlaps most, keeping its size.
    QRectF fitBoundsToDisplays(const QRectF& bounds);
    // Gives another window (a screen shown before the application's own)
    // the size and place Desktop View starts with; changes nothing here.
    void placeAsDesktopView(WindowManagerDesktopWindowAdapter& window);
    // The window's rectangle; where the platform hides window positions
    // (Wayland), with the position of `saved` in place of the unknown one.
    QRectF windowBounds(const std::optional<QRectF>& saved) const;
    bool windowPositionUnknown() const;
    DesktopWindowStateRecord readStateFile() const;

signals:
    void changed();
    // The window's state could not be saved because the disk is full.
    void diskFull();

private:
    void onWindowMovedOrResized();
    void onWindowClose();
    void onWindowLeaveFullScreen();
    // Leaves full screen (waiting for the window manager to say so), leaves
    // a maximised state, then runs `ready`.
    void waitUntilReadyToShow(std::function<void()> ready);
    void applyWindowConstraints();
    void enterMiniPlayer();
    void leaveMiniPlayer();
    void clearPending();
    const std::optional<QRectF>& savedBoundsOfMode() const;

    Options options_;
    DesktopWindowMode mode_ = DesktopWindowMode::desktop;
    DesktopWindowStateRecord state_;
    std::optional<DesktopWindowTransitionRequest> pending_;
    std::optional<QSizeF> lastViewportSize_;
    std::optional<QRectF> lastWorkArea_;
    bool initialized_ = false;
    bool transitioning_ = false;
    bool closing_ = false;
    bool miniAlwaysOnTop_ = false;
    QTimer saveTimer_;
    QTimer viewportTimer_;
    // What runs once the window has left full screen; none when not waiting.
    std::function<void()> leaveFullScreenWait_;
};

} // namespace tarlo
