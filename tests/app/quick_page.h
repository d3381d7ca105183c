/*
 * Finds items in a QML window by objectName and presses them with synthetic mouse clicks. Each
 * lookup walks the tree anew from the window's content item, so window must be set before a call
 * and no item pointer is kept between calls. A press goes in a fixed order: wait until the item
 * shows, scroll the nearest Flickable to it, render a frame, then work out the click position.
 */
#pragma once

#include "quick_items.h"
#include "support/task_runner.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace tarlo::test {

// Finding, showing and pressing items by objectName.
struct QuickPage {
    std::unique_ptr<QQuickWindow> window;

    QQuickItem* item(const QString& name) const { return findItem(window->contentItem(), name); }
    bool shown(const QString& name) const
    {
        // An unknown name skips the loop and gives false. A known one must reach the content item
        // with no hidden ancestor on the way.
        for (QQuickItem* at = item(name); at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
            if (at == window->contentItem()) {
                return true;
            }
        }
        return false;
    }
    QString text(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    void reveal(QQuickItem* target)
    {
        for (QQuickItem* at = target->parentItem(); at; at = at->parentItem()) {
            if (at->inherits("QQuickFlickable")) {
                auto* content = at->property("contentItem").value<QQuickItem*>();
                const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
                // A list's header lies above 0: its content starts at originY.
                const qreal first = at->property("originY").toReal();
                // With a viewport of 400, content of 1000 and originY -50, contentY may run from
                // -50 to 550. Content shorter than the viewport gives last == first, which keeps
                // the bounds of std::clamp in order.
                const qreal last = first + std::max(0.0, at->property("contentHeight").toReal() - at->height());
                at->setProperty("contentY", std::clamp(y - at->height() / 2, first, last));
                return;
            }
        }
    }
    void click(const QString& name)
    {
        // A failed assertion here ends only this helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        reveal(item(name));
        // Rendering a frame lets the layout settle after the scroll. The item is looked up again
        // below, since a list may replace its delegates while scrolling.
        window->grabWindow();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, centre.toPoint());
    }
};

} // namespace tarlo::test
