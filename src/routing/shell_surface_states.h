#pragma once

#include "features/player/domain/player_sheet_port.h"
#include "features/server/domain/server_reachability_controller.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarlo {

namespace ShellSurfaceEnums {
Q_NAMESPACE
enum class PlayerOverlayRoute { nowPlaying, queue };
Q_ENUM_NS(PlayerOverlayRoute)
// Where an animation of a surface is told to go.
enum class AnimationRun { none, forward, reverse };
Q_ENUM_NS(AnimationRun)
} // namespace ShellSurfaceEnums

using ShellSurfaceEnums::AnimationRun;
using ShellSurfaceEnums::PlayerOverlayRoute;

// The desktop sidebar that hides itself: hidden 500 ms after the pointer
// leaves, revealed 120 ms after it enters, and shown for 1600 ms after a
// branch change by keyboard. A workspace that starts with auto-hide on
// starts collapsed; switched on later, it hides once the pointer is out.
class SidebarAutoHide : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool revealed READ revealed NOTIFY revealedChanged)

public:
    static constexpr int kHideDelayMs = 500;
    static constexpr int kRevealDelayMs = 120;
    static constexpr int kExpandRevealMs = 1600;

    explicit SidebarAutoHide(QObject* parent = nullptr);

    bool revealed() const { return revealed_; }
    bool pointerInside() const { return pointerInside_; }

    // A new workspace configuration: the auto-hide setting and the current
    // value of the expand-request counter.
    Q_INVOKABLE void configure(bool autoHide, int expandRequest);
    Q_INVOKABLE void onExpandRequest(int value);
    Q_INVOKABLE void pointerEntered();
    Q_INVOKABLE void pointerLeft();
    Q_INVOKABLE void destinationChosen();
    void scheduleHide();
    void setRevealed(bool revealed);
    // The pending hide and reveal, so their deadlines can be checked.
    const QTimer& hideTimer() const { return hideTimer_; }
    const QTimer& revealTimer() const { return revealTimer_; }

signals:
    void revealedChanged();

private:
    bool autoHide_ = false;
    bool configured_ = false;
    bool revealed_ = true;
    bool pointerInside_ = false;
    int lastExpandRequest_ = 0;
    QTimer hideTimer_;
    QTimer revealTimer_;
};

// The queue overlay's gesture flags.
class QueueOverlayGestures {
public:
    // inLayout: the call arrives while the frame is being laid out; it is
    // then applied after the frame by the given scheduler.
    void setItemSwiping(bool value, bool inLayout = false, const std::function<void(std::function<void()>)>& after = {});
    void setPanelDragging(bool value) { dragging_ = value; }
    // A new configuration; true when the panel should animate back to fully open.
    bool configure(bool wide, bool dismissing);
    void setReorderActive(bool value) { reorderActive_ = value; }
    void setActivePointer(std::optional<int> pointer) { activePointer_ = pointer; }

    bool itemSwiping() const { return itemSwiping_; }
    bool dragging() const { return dragging_; }
    bool reorderActive() const { return reorderActive_; }
    std::optional<int> activePointer() const { return activePointer_; }

private:
    bool itemSwiping_ = false;
    bool dragging_ = false;
    bool reorderActive_ = false;
    std::optional<bool> wide_;
    std::optional<int> activePointer_;
};

// The phone's slide-up player: keeps the last child shown while it slides away.
class SlideUpPlayerState {
public:
    explicit SlideUpPlayerState(bool visible, QVariant child = {})
        : visible_(visible), shown_(std::move(child))
    {
    }
    AnimationRun update(bool visible, const QVariant& child);
    const QVariant& shownChild() const { return shown_; }

private:
    bool visible_;
    QVariant shown_;
};

// The offline banner's two animations and its one message.
class OfflineBannerScopeState {
public:
    static constexpr const char* kMessage = "Offline. Retrying…";
    OfflineBannerScopeState(bool offline, bool compact);
    struct Runs {
        AnimationRun reveal = AnimationRun::none;
        AnimationRun compact = AnimationRun::none;
    };
    Runs update(bool offline, bool compact);
    double revealStart() const { return revealStart_; }
    double compactStart() const { return compactStart_; }
    QString message() const { return message_; }

private:
    bool offline_;
    bool compact_;
    double revealStart_;
    double compactStart_;
    QString message_;
};

// The banner's compact flag: false once online (a check under way keeps
// it); becomes true going offline without the retry banner; dismiss sets it.
class ShellOfflineBannerDismissed {
public:
    void onReachability(ServerReachabilityStatus status, bool showRetryBanner);
    bool dismiss();
    // Tapping the strip.
    void expand();
    bool value() const { return value_; }

private:
    bool value_ = false;
    std::optional<bool> previousShowRetry_;
};

// Ends a seek drag when the track changes under it.
class SeekDragReset {
public:
    // True when the preview must be cancelled and the pending position cleared.
    bool update(const std::optional<QString>& currentItemId, std::optional<int> currentIndex);

private:
    bool seen_ = false;
    std::optional<QString> itemId_;
    std::optional<int> index_;
};

// The player overlay stack (PlayerOverlayController): each route at most
// once, bottom first, the pushed one on top. Every change publishes a new
// list; the two derived values signal only when they change.
class PlayerOverlayStack : public QObject, public PlayerSheetPort {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the root")
    // playerSheetExpandedProvider: the stack holds nowPlaying.
    Q_PROPERTY(bool playerSheetExpanded READ playerSheetExpanded NOTIFY playerSheetExpandedChanged)
    // queueOverlayVisibleProvider: the stack holds queue.
    Q_PROPERTY(bool queueOverlayVisible READ queueOverlayVisible NOTIFY queueOverlayVisibleChanged)

public:
    using QObject::QObject;
    const QList<PlayerOverlayRoute>& routes() const { return routes_; }
    // "PlayerOverlayRoute.nowPlaying"
    static QString routeText(PlayerOverlayRoute route);
    void push(PlayerOverlayRoute route);
    Q_INVOKABLE void openNowPlaying() { push(PlayerOverlayRoute::nowPlaying); }
    Q_INVOKABLE void openQueue() { push(PlayerOverlayRoute::queue); }
    // The queue over the now-playing screen.
    Q_INVOKABLE void openNowPlayingWithQueue();
    void openQueueOverlay() { openNowPlayingWithQueue(); }
    // Removes the route and every route above it; nothing when absent.
    void close(PlayerOverlayRoute route);
    void closeOverlayRoute(PlayerOverlayRoute route) { close(route); }
    void closeQueue() { close(PlayerOverlayRoute::queue); }
    Q_INVOKABLE void closeNowPlaying() { close(PlayerOverlayRoute::nowPlaying); }
    Q_INVOKABLE void toggleNowPlaying();
    // False when the stack is empty; else the top route goes.
    Q_INVOKABLE bool pop();
    bool popTopOverlay() { return pop(); }
    bool contains(PlayerOverlayRoute route) const { return routes_.contains(route); }
    bool playerSheetExpanded() const { return contains(PlayerOverlayRoute::nowPlaying); }
    bool queueOverlayVisible() const { return contains(PlayerOverlayRoute::queue); }
    bool nowPlayingExpanded() const override { return playerSheetExpanded(); }
    QMetaObject::Connection watchSheet(QObject* context, std::function<void()> onChange) override
    {
        return connect(this, &PlayerOverlayStack::changed, context, std::move(onChange));
    }
    Q_INVOKABLE void clear();

signals:
    void changed();
    void playerSheetExpandedChanged();
    void queueOverlayVisibleChanged();

private:
    void publish(QList<PlayerOverlayRoute> next);
    QList<PlayerOverlayRoute> routes_;
};

} // namespace tarlo
