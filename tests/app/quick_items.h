#pragma once

#include <QQuickItem>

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

} // namespace tarlo::test
