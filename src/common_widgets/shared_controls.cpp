#include "common_widgets/shared_controls.h"

#include <QMouseEvent>
#include <QQuickWindow>
#include <QTouchEvent>

#include <algorithm>

namespace tarlo {

OutsidePressFocusRelease::~OutsidePressFocusRelease()
{
    if (window_) {
        window_->removeEventFilter(this);
    }
}

void OutsidePressFocusRelease::setTarget(QQuickItem* target)
{
    if (target_ == target) {
        return;
    }
    if (target_) {
        disconnect(windowChanged_);
    }
    target_ = target;
    if (target_) {
        windowChanged_ = connect(target_, &QQuickItem::windowChanged, this, &OutsidePressFocusRelease::watch);
    }
    watch(target_ ? target_->window() : nullptr);
    emit targetChanged();
}

void OutsidePressFocusRelease::watch(QQuickWindow* window)
{
    if (window_ == window) {
        return;
    }
    if (window_) {
        window_->removeEventFilter(this);
    }
    window_ = window;
    if (window_) {
        window_->installEventFilter(this);
    }
}

bool OutsidePressFocusRelease::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_ || !target_ || !target_->hasActiveFocus()) {
        return false;
    }
    QPointF scenePoint;
    if (event->type() == QEvent::MouseButtonPress) {
        scenePoint = static_cast<QMouseEvent*>(event)->scenePosition();
    } else if (event->type() == QEvent::TouchBegin) {
        const auto* touch = static_cast<QTouchEvent*>(event);
        if (touch->points().isEmpty()) {
            return false;
        }
        scenePoint = touch->points().first().scenePosition();
    } else {
        return false;
    }
    const QRectF bounds = target_->mapRectToScene(QRectF(0, 0, target_->width(), target_->height()));
    if (!bounds.contains(scenePoint)) {
        // Not the root's forceActiveFocus: a scope hands active focus back to
        // its focused child, which is the field.
        target_->setFocus(false, Qt::MouseFocusReason);
    }
    return false;
}

SheetLayout sheetLayout(double height, double bottomInset, double miniHeight, double t)
{
    const double mini = std::min(miniHeight, height);
    const double collapsed = std::max(0.0, height - bottomInset - mini);
    return {collapsed, collapsed * (1.0 - t)};
}

QVariantMap SheetLayoutRules::layout(double height, double bottomInset, double miniHeight, double t) const
{
    const SheetLayout placed = sheetLayout(height, bottomInset, miniHeight, t);
    return {{QStringLiteral("collapsedOffset"), placed.collapsedOffset}, {QStringLiteral("top"), placed.top}};
}

} // namespace tarlo
