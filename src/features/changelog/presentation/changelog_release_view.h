#pragma once

#include "features/changelog/changelog_release.h"

#include <QLocale>
#include <QObject>
#include <QString>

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

// One highlight of a feature release: the shell's icon name and its texts.
struct ChangelogHighlightView {
    Q_GADGET
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString description MEMBER description CONSTANT FINAL)

public:
    QString icon;
    QString title;
    QString description;
    bool operator==(const ChangelogHighlightView&) const = default;
};

// What the header, cover, row and highlight list show of a release. Empty
// for a release not known. The fields are writable so that a test can give
// a made-up card as an object literal.
struct ChangelogReleaseCard {
    Q_GADGET
    Q_PROPERTY(QString version MEMBER version FINAL)
    Q_PROPERTY(QString displayTitle MEMBER displayTitle FINAL)
    Q_PROPERTY(QString displayName MEMBER displayName FINAL)
    Q_PROPERTY(QString displayVersion MEMBER displayVersion FINAL)
    Q_PROPERTY(bool featureRelease MEMBER featureRelease FINAL)
    Q_PROPERTY(bool titled MEMBER titled FINAL)
    Q_PROPERTY(QString picture MEMBER picture FINAL)
    Q_PROPERTY(bool vectorPicture MEMBER vectorPicture FINAL)
    Q_PROPERTY(QString summary MEMBER summary FINAL)
    Q_PROPERTY(QString headerTitle MEMBER headerTitle FINAL)
    Q_PROPERTY(QString metaLine MEMBER metaLine FINAL)
    Q_PROPERTY(QString listMetaLine MEMBER listMetaLine FINAL)
    Q_PROPERTY(QString listTitle MEMBER listTitle FINAL)
    Q_PROPERTY(QList<tarlo::ChangelogHighlightView> highlights MEMBER highlights FINAL)

public:
    QString version;
    QString displayTitle;
    QString displayName;
    QString displayVersion;
    bool featureRelease = false;
    bool titled = false;
    // A qrc: address, or empty.
    QString picture;
    bool vectorPicture = false;
    QString summary;
    QString headerTitle;
    QString metaLine;
    QString listMetaLine;
    QString listTitle;
    QList<ChangelogHighlightView> highlights;
    bool operator==(const ChangelogReleaseCard&) const = default;
};

ChangelogReleaseCard changelogReleaseCard(const ChangelogVersion& release, ChangelogPlatform platform,
                                          const QLocale& locale = QLocale());

// The title of the row that leads to the parent feature release:
// Part of Tarlo 1.5 “Zedadozad”.
QString changelogParentRowTitle(const ChangelogVersion& parent);

} // namespace tarlo
