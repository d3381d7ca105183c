/*
 * Holds the layout, text and label rules for small song views as functions without state. The
 * SmallSongViewRules methods are thin adapters for QML: they convert plain strings and booleans to
 * the optional and direction types, then call the free functions, so C++ and QML get the same
 * answers.
 */
#include "common_widgets/small_song_views.h"

#include "common_widgets/version_keeping_line.h"

namespace tarlo {

DesktopProgressLayout desktopPlaybackProgressLayout(bool isLive, double availableWidth, double elapsedWidth,
                                                    double totalWidth)
{
    if (isLive) {
        return DesktopProgressLayout::live;
    }
    // With both times 40 wide, times is 80: from 216 (16 + 80 + 120) everything fits on one row,
    // from 88 the times share a line under the bar, and below that each gets its own. The widest
    // layout must be tested first, since its widths also pass the later test.
    const double times = elapsedWidth + totalWidth;
    if (availableWidth >= 2 * kDesktopProgressGap + times + kDesktopProgressBarMinWidth) {
        return DesktopProgressLayout::inlineRow;
    }
    return availableWidth >= times + kDesktopProgressGap ? DesktopProgressLayout::stackedOneLine
                                                         : DesktopProgressLayout::stackedTwoLines;
}

QString songSheetSubtitle(const std::optional<QString>& artist, const std::optional<QString>& album)
{
    QStringList parts;
    for (const std::optional<QString>& part : {artist, album}) {
        // Trimming serves only the blank test; the part is appended with its own spaces. With both
        // parts missing the join gives an empty string, which songSheetAccessibleLabel takes as no
        // second line.
        if (part && !part->trimmed().isEmpty()) {
            parts.append(*part);
        }
    }
    return parts.join(QStringLiteral(" \u00B7 "));
}

QString songSheetAccessibleLabel(const QString& title, const QString& subtitle)
{
    return subtitle.isEmpty() ? title : title + QLatin1Char('\n') + subtitle;
}

Qt::LayoutDirection songSheetTextDirection(const QString& title, Qt::LayoutDirection ambient)
{
    if (startsWithRtl(title)) {
        return Qt::RightToLeft;
    }
    return startsWithLtr(title) ? Qt::LeftToRight : ambient;
}

TrackMatchLabel trackMatchLabelOf(TrackMatchLabelKind kind)
{
    switch (kind) {
    case TrackMatchLabelKind::none:
        return {};
    case TrackMatchLabelKind::matching:
        return {QStringLiteral("Matching"), QStringLiteral("Matching"), QString(), QString()};
    case TrackMatchLabelKind::unavailable:
        return {QStringLiteral("Not on Server"), QStringLiteral("Not available on your server"),
                QStringLiteral("cloudOff"), QStringLiteral("Not available on your server")};
    case TrackMatchLabelKind::ambiguous:
        return {QStringLiteral("Unclear Match"), QStringLiteral("Ambiguous Match"), QStringLiteral("helpOutline"),
                QStringLiteral("Ambiguous Match")};
    }
    // Reached for a value that no case names; it gets the same empty label as none.
    return {};
}

DesktopProgressLayout SmallSongViewRules::progressLayout(bool isLive, double availableWidth, double elapsedWidth,
                                                         double totalWidth) const
{
    return desktopPlaybackProgressLayout(isLive, availableWidth, elapsedWidth, totalWidth);
}

QString SmallSongViewRules::sheetSubtitle(const QString& artist, const QString& album) const
{
    // Only a null text becomes nullopt here; an empty but non-null one is passed on and dropped by
    // the blank test in songSheetSubtitle.
    const auto present = [](const QString& text) { return text.isNull() ? std::nullopt : std::optional(text); };
    return songSheetSubtitle(present(artist), present(album));
}

bool SmallSongViewRules::sheetRightToLeft(const QString& title, bool ambientRightToLeft) const
{
    return songSheetTextDirection(title, ambientRightToLeft ? Qt::RightToLeft : Qt::LeftToRight) == Qt::RightToLeft;
}

} // namespace tarlo
