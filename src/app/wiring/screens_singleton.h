#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace tarlo {

// A feature's screen wiring is the QML singleton its screens ask for a
// view-model: the object installed on the engine under its class name. An
// engine without one (a view tried alone) gets none.
void installScreensSingleton(QQmlEngine& engine, QObject& screens);
QObject* installedScreensSingleton(QQmlEngine* engine, const char* className);

template <class Screens>
Screens* screensSingleton(QQmlEngine* engine)
{
    return static_cast<Screens*>(installedScreensSingleton(engine, Screens::staticMetaObject.className()));
}

} // namespace tarlo
