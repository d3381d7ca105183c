/*
 * Creates the release notes' screen model and navigates to that screen, with the focused version
 * travelling in the location.
 */
#include "app/wiring/changelog_screens.h"

#include "features/changelog/changelog_discovery.h"
#include "features/changelog/changelog_release.h"
#include "features/changelog/presentation/changelog_screen_model.h"
#include "features/changelog/presentation/changelog_discovery_card.h"
#include "routing/app_router.h"

#include <QQmlEngine>

namespace tarlo {

ChangelogScreens::ChangelogScreens(RequiredHook<NavContext()> navContext, QObject* parent)
    : QObject(parent)
    , navContext_(std::move(navContext))
{
}

ChangelogScreenModel* ChangelogScreens::createChangelogScreen(QObject* screen, const QString& location)
{
    auto* model = new ChangelogScreenModel(changelogReleases(), changelogFocusVersionOf(location), kChangelogPlatform,
                                           screen);
    // The screen is the parent and deletes the model, so the QML engine must not collect it as
    // well.
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void ChangelogScreens::openChangelog(const QString& version)
{
    // The context is fetched for each navigation, and overlays are dismissed before the push so
    // that none stays above the new page.
    NavService nav(navContext_());
    nav.dismissOverlaysForNavigation();
    // An empty version opens the plain page, with no focus.
    const QString location = version.isEmpty() ? QStringLiteral("/settings/about/changelog") : changelogLocation(version);
    nav.runWithRouter([&location](AppRouter& router) { router.push(location); });
}

} // namespace tarlo
