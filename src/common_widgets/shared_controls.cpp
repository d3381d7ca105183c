#include "common_widgets/shared_controls.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QQuickWindow>
#include <QTouchEvent>

#include <algorithm>

namespace tarlo {

PointerFocusRelease::~PointerFocusRelease()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

void PointerFocusRelease::setItem(QQuickItem* item)
{
    if (item_ == item) {
        return;
    }
    if (item_) {
        disconnect(windowChanged_);
    }
    item_ = item;
    if (item_) {
        windowChanged_ = connect(item_, &QQuickItem::windowChanged, this, &PointerFocusRelease::watch);
    }
    watch(item_ ? item_->window() : nullptr);
    emit itemChanged();
}

void PointerFocusRelease::watch(QQuickWindow* window)
{
    if (window_ == window) {
        return;
    }
    window_ = window;
    // On the application, not the window: an open modal popup's overlay
    // filters the window's presses itself and keeps them from a filter of
    // the window installed before the popup opened.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
        if (window_) {
            app->installEventFilter(this);
        }
    }
}

void PointerFocusRelease::releaseFocusForPress(QQuickWindow* window, QPointF scenePoint)
{
    QQuickItem* focus = window ? window->activeFocusItem() : nullptr;
    // A scope (the shell's root, a page, a popup) is no control: it keeps it.
    if (!focus || focus == window->contentItem() || (focus->flags() & QQuickItem::ItemIsFocusScope)) {
        return;
    }
    // A field pressed again keeps typing (it would take the focus back).
    const bool text = focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit");
    if (text && focus->contains(focus->mapFromScene(scenePoint))) {
        return;
    }
    // Not forceActiveFocus on the scope: it would hand the focus straight
    // back to the control it remembers.
    focus->setFocus(false, Qt::MouseFocusReason);
}

bool PointerFocusRelease::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != window_) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        releaseFocusForPress(window_, mouse->scenePosition());
        emit pressed(int(mouse->buttons()));
    } else if (event->type() == QEvent::TouchBegin) {
        const auto* touch = static_cast<QTouchEvent*>(event);
        if (!touch->points().isEmpty()) {
            releaseFocusForPress(window_, touch->points().first().scenePosition());
        }
    }
    return false;
}

SheetLayout sheetLayout(double height, double bottomInset, double miniHeight, double t)
{
    const double mini = std::min(miniHeight, height);
    const double collapsed = std::max(0.0, height - bottomInset - mini);
    return {collapsed, collapsed * (1.0 - t)};
}

} // namespace tarlo
