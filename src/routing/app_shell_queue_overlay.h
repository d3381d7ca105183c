#pragma once

#include "routing/shell_surface_states.h"

#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuickItem>
#include <QTimer>
#include <QVariantAnimation>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace tarlo {

// The vertical velocity of a pointer from its recent samples (logical
// pixels per second, positive downwards): the samples of the last 100 ms
// before the newest one, first to last; 0 with fewer than two.
class PointerVelocityTracker {
public:
    static constexpr qint64 kHorizonMs = 100;
    void add(qint64 timestampMs, const QPointF& position);
    double velocityY() const;

private:
    struct Sample {
        qint64 at;
        QPointF position;
    };
    QList<Sample> samples_;
};

// The queue panel over the shell: its openness (0 closed, 1 open), its own
// drag, flick and wheel rules, and the arbitration with the list's gestures.
class QueueOverlayState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double openness READ openness NOTIFY opennessChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY flagsChanged)
    Q_PROPERTY(bool dismissing READ dismissing NOTIFY flagsChanged)
    Q_PROPERTY(bool reorderActive READ reorderActive NOTIFY flagsChanged)
    Q_PROPERTY(bool itemSwiping READ itemSwiping NOTIFY flagsChanged)
    Q_PROPERTY(double windowHeight READ windowHeight WRITE setWindowHeight NOTIFY travelChanged)
    Q_PROPERTY(bool fullScreen READ fullScreen WRITE setFullScreen NOTIFY travelChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    Q_PROPERTY(double travel READ travel NOTIFY travelChanged)
    Q_PROPERTY(double scrimOpacity READ scrimOpacity NOTIFY opennessChanged)
    Q_PROPERTY(bool scrimTakesPointer READ scrimTakesPointer NOTIFY opennessChanged)

public:
    static constexpr int kOpenMs = 180;
    static constexpr double kSettleVelocity = 2.5; // openness per second
    static constexpr double kFlickVelocity = 300;  // logical pixels per second
    static constexpr double kReleaseOpenAt = 0.7;
    static constexpr double kCancelOpenAt = 0.85;
    static constexpr double kWheelCloseDistance = 96;
    static constexpr double kWheelOpenAt = 0.72;
    static constexpr int kWheelSettleMs = 150;
    static constexpr double kScrimOpacity = 0.45;

    explicit QueueOverlayState(QObject* parent = nullptr);

    double openness() const { return openness_; }
    bool dragging() const { return gestures_.dragging(); }
    bool dismissing() const { return dismissing_; }
    bool reorderActive() const { return gestures_.reorderActive(); }
    bool itemSwiping() const { return gestures_.itemSwiping(); }
    double windowHeight() const { return windowHeight_; }
    void setWindowHeight(double height);
    bool fullScreen() const { return fullScreen_; }
    void setFullScreen(bool on);
    bool reducedMotion() const { return reducedMotion_; }
    void setReducedMotion(bool on);
    // T: the distance that moves the openness from 1 to 0, never below 1.
    double travel() const;
    double scrimOpacity() const { return fullScreen_ ? 0.0 : kScrimOpacity * openness_; }
    bool scrimTakesPointer() const { return !fullScreen_ && openness_ >= 0.01; }
    bool wheelSettlePending() const { return wheelTimer_.isActive(); }
    double wheelDistance() const { return wheelDistance_; }
    bool animating() const { return animation_.state() == QAbstractAnimation::Running; }

    // The overlay got (new) dependencies: the first time it opens.
    Q_INVOKABLE void open();
    Q_INVOKABLE void dismiss(double velocity = 0);
    Q_INVOKABLE void setQueueReorderActive(bool active);
    Q_INVOKABLE void setQueueItemSwiping(bool swiping);

    // Whether a drag may start at a scene point; none: always.
    void setDragStartTest(std::function<bool(const QPointF&)> test) { canStartDrag_ = std::move(test); }

    void pointerDown(int pointer, const QPointF& position, qint64 timestampMs);
    void pointerMove(int pointer, const QPointF& position, const QPointF& delta, qint64 timestampMs);
    void pointerUp(int pointer);
    void pointerCancel(int pointer);
    void wheel(double dy, const QPointF& position);

signals:
    void opennessChanged();
    void flagsChanged();
    void travelChanged();
    void reducedMotionChanged();
    // The close ended; once per overlay.
    void dismissed();

private:
    bool canStartAt(const QPointF& position) const { return !canStartDrag_ || canStartDrag_(position); }
    void setOpenness(double value);
    void setDragging(bool on);
    void settleOpen();
    void resetWheel(bool animateBack = false);
    void forgetPointer();
    void animateTo(double target, int durationMs, QEasingCurve curve, bool finishDismissal);

    QueueOverlayGestures gestures_;
    std::function<bool(const QPointF&)> canStartDrag_;
    double openness_ = 0;
    double windowHeight_ = 0;
    bool fullScreen_ = false;
    bool reducedMotion_ = false;
    bool opened_ = false;
    bool dismissing_ = false;
    bool dismissedSent_ = false;
    std::optional<PointerVelocityTracker> tracker_;
    QPointF downPosition_;
    double horizontalTravel_ = 0;
    double verticalTravel_ = 0;
    double wheelDistance_ = 0;
    QTimer wheelTimer_;
    QVariantAnimation animation_;
    bool animationDismisses_ = false;
};

// The panel's pointer region: sees the presses, moves, releases and wheel
// steps over the panel (also those that its children take) and hands them
// to the overlay's state, letting every event through.
class QueueOverlayGestureArea : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(tarlo::QueueOverlayState* overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    // The queue list: a drag may start on it only while it rests at its top.
    Q_PROPERTY(QQuickItem* list READ list WRITE setList NOTIFY listChanged)

public:
    explicit QueueOverlayGestureArea(QQuickItem* parent = nullptr);

    QueueOverlayState* overlay() const { return overlay_; }
    void setOverlay(QueueOverlayState* overlay);
    QQuickItem* list() const { return list_; }
    void setList(QQuickItem* list);

signals:
    void overlayChanged();
    void listChanged();

protected:
    bool childMouseEventFilter(QQuickItem* item, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void observe(QEvent* event);
    bool canStartAt(const QPointF& scenePosition) const;

    QPointer<QueueOverlayState> overlay_;
    QPointer<QQuickItem> list_;
    // One event can reach both the filter and the handler.
    const QEvent* lastSeen_ = nullptr;
    QEvent::Type lastType_ = QEvent::None;
    quint64 lastTimestamp_ = 0;
    std::optional<int> pointer_;
    QPointF lastPosition_;
};

} // namespace tarlo
