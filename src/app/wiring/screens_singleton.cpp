/*
 * Stores a screen object on the engine as a dynamic property named after its class, and reads it
 * back when QML asks for the singleton.
 */
#include "app/wiring/screens_singleton.h"

#include <QQmlEngine>

namespace tarlo {

void installScreensSingleton(QQmlEngine& engine, QObject& screens)
{
    engine.setProperty(screens.metaObject()->className(), QVariant::fromValue(&screens));
}

QObject* installedScreensSingleton(QQmlEngine* engine, const char* className)
{
    QObject* screens = engine ? engine->property(className).value<QObject*>() : nullptr;
    if (screens) {
        // The engine takes ownership of what a singleton factory returns unless told otherwise,
        // and would delete an object it was merely lent.
        QJSEngine::setObjectOwnership(screens, QJSEngine::CppOwnership);
    }
    return screens;
}

} // namespace tarlo
