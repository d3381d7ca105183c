#pragma once

#include "app/wiring/screens_singleton.h"

#include <QString>

namespace tarlo {

class ChangelogScreenModel;

// The release notes' screen as the root view asks for it.
class ChangelogScreens : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_MOC_INCLUDE("features/changelog/presentation/changelog_screen_model.h")

public:
    explicit ChangelogScreens(QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static ChangelogScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<ChangelogScreens>(engine); }

    // The release notes of this build, focused on the version the location
    // names; owned by the screen.
    Q_INVOKABLE tarlo::ChangelogScreenModel* createChangelogScreen(QObject* screen, const QString& location);
};

} // namespace tarlo
