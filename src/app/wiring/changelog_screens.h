#pragma once

#include "app/wiring/screens_singleton.h"
#include "common/required_hook.h"
#include "routing/nav_service.h"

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
    // Navigations go through the router and overlays `navContext` gives.
    explicit ChangelogScreens(RequiredHook<NavContext()> navContext, QObject* parent = nullptr);
    // The engine's instance, none on an engine without one.
    static ChangelogScreens* create(QQmlEngine* engine, QJSEngine*) { return screensSingleton<ChangelogScreens>(engine); }

    // The release notes of this build, focused on the version the location
    // names; owned by the screen.
    Q_INVOKABLE tarlo::ChangelogScreenModel* createChangelogScreen(QObject* screen, const QString& location);
    // Leaves overlays and popups, then pushes the release notes (focused on
    // `version` when one is given).
    Q_INVOKABLE void openChangelog(const QString& version);

private:
    RequiredHook<NavContext()> navContext_;
};

} // namespace tarlo
