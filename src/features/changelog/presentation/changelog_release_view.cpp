/*
 * Turns a release record into the texts and values that views show. changelogReleaseCard gathers
 * them into one plain struct, calling the meta line and icon name helpers on the way, while the
 * parent lookup and its row title serve the link from a patch release to its feature release. The
 * functions hold no state: the result follows from the release, platform and locale passed in.
 */
#include "features/changelog/presentation/changelog_release_view.h"
#include "utils/medium_date.h"

#include <QVariantList>

namespace tarlo {

QString changelogChangeCount(int count)
{
    return count == 1 ? QStringLiteral("1 change") : QStringLiteral("%1 changes").arg(count);
}

// The change count is appended whatever the release holds, so the line is never empty. A release
// without a date or a requested name is just the count, such as "3 changes", with no stray bullet,
// because the separator goes between the facts present.
QString releaseMetaLine(const ChangelogVersion& release, ChangelogPlatform platform, bool withProductName,
                        const QLocale& locale)
{
    QStringList facts;
    if (withProductName && release.title) {
        facts.append(displayName(release));
    }
    if (const std::optional<QDate> date = releaseDate(release)) {
        facts.append(mediumDateText(*date, locale));
    }
    facts.append(changelogChangeCount(countFor(release, platform)));
    return facts.join(QStringLiteral(" \u2022 "));
}

std::optional<ChangelogVersion> parentFeatureRelease(const ChangelogVersion& release,
                                                     const QList<ChangelogVersion>& releases)
{
    const auto parts = versionParts(release);
    // A feature release has no parent, and a version without readable parts can't be matched to
    // one.
    if (!parts || isFeatureRelease(release)) {
        return std::nullopt;
    }
    for (const ChangelogVersion& candidate : releases) {
        const auto candidateParts = versionParts(candidate);
        // Compares the first two version parts: 1.5.4 matches 1.5.0 but not 1.4.0.
        // isFeatureRelease has to come first, because candidateParts is dereferenced without a
        // check of its own and so relies on a feature release having readable parts. The first
        // match in list order wins.
        if (isFeatureRelease(candidate) && (*candidateParts)[0] == (*parts)[0]
            && (*candidateParts)[1] == (*parts)[1]) {
            return candidate;
        }
    }
    return std::nullopt;
}

QString changelogHighlightIconName(ChangelogHighlightIcon icon)
{
    // There is no default case, so compilers that check enum switches can warn when a new icon
    // lacks a name here. A value outside the enum falls through to the empty string.
    switch (icon) {
    case ChangelogHighlightIcon::sparkle:
        return QStringLiteral("new_releases_outlined");
    case ChangelogHighlightIcon::equalizer:
        return QStringLiteral("equalizer_rounded");
    case ChangelogHighlightIcon::speed:
        return QStringLiteral("speed_rounded");
    case ChangelogHighlightIcon::headphones:
        return QStringLiteral("headphones_outlined");
    case ChangelogHighlightIcon::performance:
        return QStringLiteral("bolt_outlined");
    case ChangelogHighlightIcon::search:
        return QStringLiteral("translate_rounded");
    case ChangelogHighlightIcon::library:
        return QStringLiteral("library_music_outlined");
    case ChangelogHighlightIcon::sync:
        return QStringLiteral("sync_rounded");
    case ChangelogHighlightIcon::desktop:
        return QStringLiteral("desktop_windows_outlined");
    case ChangelogHighlightIcon::player:
        return QStringLiteral("picture_in_picture_alt_outlined");
    case ChangelogHighlightIcon::download:
        return QStringLiteral("download_outlined");
    case ChangelogHighlightIcon::setup:
        return QStringLiteral("tune_rounded");
    case ChangelogHighlightIcon::audio:
        return QStringLiteral("graphic_eq_rounded");
    case ChangelogHighlightIcon::queue:
        return QStringLiteral("queue_music_rounded");
    }
    return {};
}

int changelogCoverRadius(const QString& coverArtShape, qreal size)
{
    if (coverArtShape == QLatin1String("square")) {
        return 0;
    }
    // The limits belong to the larger step: 39 gives 4, 40 gives 8 and 96 gives 12. Any shape
    // other than exactly "square" ends up here.
    return size < 40 ? 4 : size < 96 ? 8 : 12;
}

// The platform affects just the highlights and the change counts; titles, picture and summary are
// the same on each platform. The two meta lines differ in whether the display name may lead, which
// needs a release title as well.
ChangelogReleaseCard changelogReleaseCard(const ChangelogVersion& release, ChangelogPlatform platform,
                                          const QLocale& locale)
{
    const bool feature = isFeatureRelease(release);
    // A missing asset becomes an empty string, which leaves the picture empty and vectorPicture
    // false. The ".svg" test ignores case.
    const QString asset = release.coverAsset.value_or(QString());
    QList<ChangelogHighlightView> highlights;
    for (const ChangelogHighlight& highlight : highlightsFor(release, platform)) {
        highlights.append({changelogHighlightIconName(highlight.icon), highlight.title, highlight.description});
    }
    return {
        .version = release.version,
        .displayTitle = displayTitle(release),
        .displayName = displayName(release),
        .displayVersion = displayVersion(release),
        .featureRelease = feature,
        .titled = release.title.has_value(),
        // Assets are compiled in under qrc:/tarlo/.
        .picture = asset.isEmpty() ? QString() : QStringLiteral("qrc:/tarlo/") + asset,
        .vectorPicture = asset.toLower().endsWith(QLatin1String(".svg")),
        .summary = release.summary.value_or(QString()),
        .headerTitle = feature ? displayTitle(release) : displayName(release),
        .metaLine = releaseMetaLine(release, platform, false, locale),
        .listMetaLine = releaseMetaLine(release, platform, true, locale),
        .listTitle = feature ? displayTitle(release) : release.version,
        .highlights = highlights,
    };
}

QString changelogParentRowTitle(const ChangelogVersion& parent)
{
    // A parent without a title ends after its display name, with no empty quotes.
    QString title = QStringLiteral("Part of ") + displayName(parent);
    if (parent.title) {
        title += QStringLiteral(" \u201C") + *parent.title + QStringLiteral("\u201D");
    }
    return title;
}

} // namespace tarlo
