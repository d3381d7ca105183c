#pragma once

#include "support/paths.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <functional>
#include <memory>
#include <ostream>

namespace tarlo::test {

// Searches the item tree: views made by loaders, stacks and windows are not
// always QObject children of the item they sit in.
inline QQuickItem* findItem(QQuickItem* item, const QString& name)
{
    if (item->objectName() == name) {
        return item;
    }
    for (QQuickItem* child : item->childItems()) {
        if (QQuickItem* found = findItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// Like findItem, but a shown item wins over a hidden one of the same name:
// a list keeps the rows it may reuse in the tree, hidden, and their items
// keep the names the live rows carry.
inline QQuickItem* findShownItem(QQuickItem* item, const QString& name)
{
    QQuickItem* first = nullptr;
    std::function<QQuickItem*(QQuickItem*)> visit = [&](QQuickItem* at) -> QQuickItem* {
        if (at->objectName() == name) {
            if (at->isVisible() && at->opacity() > 0) {
                return at;
            }
            if (!first) {
                first = at;
            }
        }
        for (QQuickItem* child : at->childItems()) {
            if (QQuickItem* found = visit(child)) {
                return found;
            }
        }
        return nullptr;
    };
    QQuickItem* shown = visit(item);
    return shown ? shown : first;
}

// The icon a TarloButton shows with its label: empty when it shows none
// (also when the font has no glyph for the name).
struct ButtonIcon {
    QString name;
    double size = 0;
    // After the label rather than before it.
    bool atEnd = false;
    bool operator==(const ButtonIcon&) const = default;
};
inline ButtonIcon buttonIcon(QQuickItem* button)
{
    QQuickItem* icon = button ? findItem(button, button->objectName() + QStringLiteral("Icon")) : nullptr;
    if (!icon || !icon->isVisible() || icon->property("text").toString().isEmpty()) {
        return {};
    }
    const QPointF centre = icon->mapToItem(button, QPointF(icon->width() / 2, icon->height() / 2));
    return {icon->property("name").toString(), icon->property("size").toDouble(), centre.x() > button->width() / 2};
}
inline void PrintTo(const ButtonIcon& icon, std::ostream* out)
{
    *out << (icon.name.isEmpty() ? std::string("no icon") : icon.name.toStdString()) << " of " << icon.size
         << (icon.atEnd ? " after" : " before") << " the label";
}

// A window of the given size and colour around QML items, with the shared
// components and the root view's files importable. Null on a load error,
// which `error` then holds.
inline std::unique_ptr<QQuickWindow> loadTestWindow(QQmlEngine& engine, const QString& body, int width, int height,
                                                    const QString& colour, QString* error = nullptr)
{
    QQmlComponent component(&engine);
    component.setData(QStringLiteral(R"(
import QtQuick
import QtQuick.Controls.Basic
import Tarlo 1.0
import "qrc:/tarlo/qml"
Window {
    width: %1; height: %2; visible: true
    color: "%3"
    %4
})")
                          .arg(width)
                          .arg(height)
                          .arg(colour, body)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    if (!window && error) {
        *error = component.errorString();
    }
    return window;
}

// The window as it looks now, as "<build>/screenshots/<name>.png".
inline void saveScreenshot(QQuickWindow& window, const QString& name)
{
    const QString dir = binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window.grabWindow().save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace tarlo::test
