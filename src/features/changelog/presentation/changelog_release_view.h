#pragma once

#include "features/changelog/changelog_release.h"

#include <QLocale>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace tarlo {

// "1 change" or "<count> changes".
QString changelogChangeCount(int count);

// The release's facts joined with " • ": its display name (when asked and the
// release has a title), its date ("Oct 2, 2026") and its change count on the
// platform, each only when it applies.
QString releaseMetaLine(const ChangelogVersion& release, ChangelogPlatform platform, bool withProductName = false,
                        const QLocale& locale = QLocale());

// The feature release a patch release belongs to (1.5.4 gives 1.5.0); none
// for a feature release, a version that does not read, or a line with no
// feature release in the list.
std::optional<ChangelogVersion> parentFeatureRelease(const ChangelogVersion& release,
                                                     const QList<ChangelogVersion>& releases);

// The icon a highlight shows, as the shell's icon name.
QString changelogHighlightIconName(ChangelogHighlightIcon icon);

// Corner radius of a release cover of `size` under the cover-art shape:
// square corners for "square", else 4 below 40, 8 below 96 and 12 above.
int changelogCoverRadius(const QString& coverArtShape, qreal size);

// What the header, cover, row and highlight list show of a release, for QML:
// version, displayTitle, displayName, displayVersion, featureRelease, titled,
// picture (a qrc: address, or empty), vectorPicture, summary, metaLine,
// listMetaLine, listTitle and highlights (icon, title, description).
QVariantMap changelogReleaseCard(const ChangelogVersion& release, ChangelogPlatform platform,
                                 const QLocale& locale = QLocale());

// The title of the row that leads to the parent feature release:
// Part of Tarlo 1.5 “Zedadozad”.
QString changelogParentRowTitle(const ChangelogVersion& parent);

} // namespace tarlo
