#pragma once

// An offscreen window holding some shared components, found by objectName
// and driven by pointer and keys.

#include "app/root/tarlo_app_state.h"

#include "tests/app/quick_items.h"
#include "tests/support/task_runner.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tarlo::test {

// A failed load ends the test there.
#define LOAD(...) ASSERT_NO_FATAL_FAILURE(load(__VA_ARGS__))

class SharedComponentsTest : public ::testing::Test {
protected:
    void SetUp() override { registerRootTypes(); }

    // Loads a window whose body is the given QML items.
    void load(const QString& body, int width = 800, int height = 600)
    {
        QString error;
        window_ = loadTestWindow(engine_, body, width, height, QStringLiteral("#336699"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    QQuickItem* item(const char* name) const
    {
        return findItem(window_->contentItem()->parentItem() ? window_->contentItem()->parentItem()
                                                                   : window_->contentItem(),
                              QString::fromLatin1(name));
    }
    bool shown(const char* name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    QPoint centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(const char* name)
    {
        QQuickItem* target = item(name);
        ASSERT_NE(target, nullptr) << name;
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(target));
    }
    QColor pixelAt(QPoint point) const { return window_->grabWindow().pixelColor(point); }
    // Lays out what the last change moved (positioners place on polish).
    void settle() { window_->grabWindow(); }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

} // namespace tarlo::test
