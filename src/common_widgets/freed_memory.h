#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace tarlo {

// QML's way to hand the memory a closed page freed back to the system
// (FreedMemoryRelease). A page calls it as it goes; the walk waits for the
// next turn of the event loop, once the page's items and models are gone.
class FreedMemory : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    Q_INVOKABLE void release();
};

} // namespace tarlo
