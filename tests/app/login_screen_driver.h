#pragma once

// Drives the sign-in screen the way a user does: focus a field, type into
// it, press a button.

#include "app/root/login_screen_controller.h"
#include "quick_items.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>

#include <gtest/gtest.h>

namespace tarlo::test {

class LoginScreenDriver {
public:
    explicit LoginScreenDriver(QQuickWindow& window)
        : window_(window)
    {
    }

    QQuickItem* item(const char* name) const { return findItem(window_.contentItem(), QString::fromLatin1(name)); }
    bool shown(const char* name) const
    {
        QQuickItem* found = item(name);
        return found && found->isVisible();
    }
    LoginScreenController* controller() const
    {
        QQuickItem* screen = item("loginScreen");
        return screen ? screen->property("controller").value<LoginScreenController*>() : nullptr;
    }
    LoginViewModel* form() const
    {
        LoginScreenController* screen = controller();
        return screen ? screen->form() : nullptr;
    }
    QString text(const char* name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // Clicks into the field, then types the text key by key; a replacement
    // selects all that the field holds first.
    enum class Typing { append, replace };
    void type(const char* field, const QString& text, Typing typing = Typing::append)
    {
        click(field);
        if (typing == Typing::replace) {
            QTest::keyClick(&window_, Qt::Key_A, Qt::ControlModifier);
        }
        for (const QChar c : text) {
            QTest::keyClick(&window_, c.toLatin1());
        }
    }

    void click(const char* name)
    {
        QQuickItem* target = item(name);
        if (!target) {
            ADD_FAILURE() << "no item " << name;
            return;
        }
        // Layouts place what just appeared at the next frame: wait until the
        // item stays put, then press where it is.
        QPointF centre;
        QPointF before(-1, -1);
        for (int i = 0; i < 50 && centre != before; ++i) {
            before = centre;
            reveal(target);
            QTest::qWait(30);
            centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        }
        QTest::mouseClick(&window_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

private:
    // Scrolls the nearest scrolling view above the item so that it shows.
    static void reveal(QQuickItem* target)
    {
        for (QQuickItem* view = target->parentItem(); view; view = view->parentItem()) {
            if (!view->inherits("QQuickFlickable")) {
                continue;
            }
            auto* content = view->property("contentItem").value<QQuickItem*>();
            const double middle = target->mapToItem(content, QPointF(0, target->height() / 2)).y();
            const double bottom = std::max(0.0, view->property("contentHeight").toDouble() - view->height());
            view->setProperty("contentY", std::clamp(middle - view->height() / 2, 0.0, bottom));
            return;
        }
    }

    QQuickWindow& window_;
};

} // namespace tarlo::test
