/*
 * Registers the changelog feature's C++ types with QML through structs that hold no data:
 * QML_FOREIGN names the real type, and the macros after it decide how QML sees it. The records
 * become value types, copied as they are passed around, while the models become object types that
 * QML can use but not create.
 */
#pragma once

// The release notes view-models as QML types. They live in the feature library,
// which knows nothing of QML modules; the app module declares them here.

#include "features/changelog/presentation/changelog_release_details.h"
#include "features/changelog/presentation/changelog_screen_model.h"

#include <QtQml/qqml.h>

namespace tarlo {

// A singleton: the engine holds one instance, which views reach by the name Changelog, not
// ChangelogCatalog.
struct ChangelogQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogCatalog)
    QML_NAMED_ELEMENT(Changelog)
    QML_SINGLETON
};

// The QML name leaves out the View of the C++ name, so views write changelogHighlight.
struct ChangelogHighlightViewQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogHighlightView)
    QML_VALUE_TYPE(changelogHighlight)
};

struct ChangelogReleaseCardQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogReleaseCard)
    QML_VALUE_TYPE(changelogReleaseCard)
};

struct ChangelogParentRowQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogParentRow)
    QML_VALUE_TYPE(changelogParentRow)
};

struct ChangelogTabQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogTab)
    QML_VALUE_TYPE(changelogTab)
};

struct ChangelogSectionEntryQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogSectionEntry)
    QML_VALUE_TYPE(changelogSectionEntry)
};

struct ChangelogSectionQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogSection)
    QML_VALUE_TYPE(changelogSection)
};

struct ChangelogPlatformGroupQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogPlatformGroup)
    QML_VALUE_TYPE(changelogPlatformGroup)
};

struct ChangelogOtherPlatformsQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogOtherPlatforms)
    QML_VALUE_TYPE(changelogOtherPlatforms)
};

// A view can declare a property of this type, but creating one in QML fails with the quoted text
// as the error.
struct ChangelogReleaseDetailsModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogReleaseDetailsModel)
    QML_NAMED_ELEMENT(ChangelogReleaseDetailsModel)
    QML_UNCREATABLE("Made by a screen")
};

struct ChangelogReleaseListModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogReleaseListModel)
    QML_NAMED_ELEMENT(ChangelogReleaseListModel)
    QML_UNCREATABLE("Made by a screen")
};

struct ChangelogScreenModelQmlType {
    Q_GADGET
    QML_FOREIGN(tarlo::ChangelogScreenModel)
    QML_NAMED_ELEMENT(ChangelogScreenModel)
    QML_UNCREATABLE("Made by a screen")
};

} // namespace tarlo
