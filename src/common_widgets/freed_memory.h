#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// Hands freed memory back to the system (FreedMemoryRelease) on the next
// turn of the event loop under `context`: after what the current turn is
// tearing down (a page's items and models) is gone.
void releaseFreedMemorySoon(QObject* context);

// The same for QML: a page calls it as it goes.
class FreedMemory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void release();
};

} // namespace tarlo
