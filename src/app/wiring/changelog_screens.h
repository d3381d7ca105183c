#pragma once

#include <QString>

class QObject;

namespace tarlo {

class ChangelogScreenModel;

// The release notes of this build, focused on the version the location
// names; owned by the screen.
ChangelogScreenModel* createChangelogScreen(QObject* screen, const QString& location);

} // namespace tarlo
