#include "app/wiring/changelog_screens.h"

#include "features/changelog/changelog_discovery.h"
#include "features/changelog/changelog_release.h"
#include "features/changelog/presentation/changelog_screen_model.h"

#include <QQmlEngine>

namespace tarlo {

ChangelogScreens::ChangelogScreens(QObject* parent) : QObject(parent) {}

ChangelogScreenModel* ChangelogScreens::createChangelogScreen(QObject* screen, const QString& location)
{
    auto* model = new ChangelogScreenModel(changelogReleases(), changelogFocusVersionOf(location), kChangelogPlatform,
                                           screen);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

} // namespace tarlo
