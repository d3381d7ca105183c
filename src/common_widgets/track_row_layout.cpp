/*
 * Turns the inputs of a track row into the numbers and flags that place its parts.
 * trackRowGeometry() resolves defaults, picks a mode from the width left after padding, then
 * settles the trailing slot, stacking, height and scrolling in that order, since later steps read
 * earlier results. AdaptiveTrackRowModel feeds it from QML properties, keeps font measures between
 * layouts and announces a result only when it differs from the last. The header model uses the
 * same mode rule, but works out its values on each read.
 */
#include "common_widgets/track_row_layout.h"

#include "features/settings/domain/settings_enums.h"
#include "utils/playback_time.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarlo {
namespace {

// The two mode limits are compared with a width already divided by the text scale, so they hold
// for a scale of 1.
constexpr double kWideWidth = 960;
constexpr double kMediumWidth = 720;
constexpr double kNarrowRoom = 160;
constexpr double kLargeTextSize = 18.2; // 14 scaled above 1.3
constexpr double kGlyphBox = 48;

double lineHeightOf(const QFont& font)
{
    QTextLayout layout(QStringLiteral("A"), font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    // A line has no height until it is laid out at some width.
    double height = QFontMetricsF(font).height();
    // If no line could be made, the font metrics' height stands in.
    if (line.isValid()) {
        line.setLineWidth(1e6);
        height = line.height();
    }
    layout.endLayout();
    return height;
}

// Turns the QML convention of a negative number for "not set" into an empty optional. A 0 is a
// real value and is kept.
std::optional<double> given(double value)
{
    return value >= 0 ? std::optional<double>(value) : std::nullopt;
}

} // namespace

std::optional<TrackRowMode> trackRowModeOfText(const QString& text)
{
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return memberByStoredName<TrackRowMode>(text).value_or(TrackRowMode::compact);
}

QString trackRowModeText(const std::optional<TrackRowMode>& mode)
{
    return mode ? storedName(*mode) : QString();
}

TrackRowMode trackRowModeFor(double textScale, double availableWidth)
{
    // Only enlarged text counts. A width of 1000 at scale 1.25 is judged as 800 and gives medium;
    // at scale 0.8 it stays 1000 and gives wide.
    const double divisor = textScale > 1 ? textScale : 1;
    const double width = std::max(0.0, availableWidth) / divisor;
    if (width >= kWideWidth) {
        return TrackRowMode::wide;
    }
    return width >= kMediumWidth ? TrackRowMode::medium : TrackRowMode::compact;
}

QString trackRowSubtitle(TrackRowMode mode, const QString& artist, const QString& album, bool showAlbum)
{
    switch (mode) {
    case TrackRowMode::compact: {
        // Blank parts are left out before joining, so the dot appears only between two real
        // values.
        QStringList parts;
        if (!artist.trimmed().isEmpty()) {
            parts.append(artist);
        }
        if (showAlbum && !album.trimmed().isEmpty()) {
            parts.append(album);
        }
        return parts.join(QStringLiteral(" \u00B7 "));
    }
    case TrackRowMode::medium:
        return showAlbum ? album : QString();
    case TrackRowMode::wide:
        break;
    }
    return {};
}

QString trackMetadataText(const QString& value)
{
    return value.trimmed().isEmpty() ? QStringLiteral("\u2014") : value;
}

QList<double> trackColumnWeights(int count)
{
    if (count == 2) {
        return {65, 35};
    }
    if (count == 3) {
        return {45, 25, 30};
    }
    // Other counts share the width equally, and a count below 1 still gives one weight.
    return QList<double>(std::max(1, count), 1.0);
}

double trackRowExtent(double titleLineHeight, double secondaryLineHeight, bool badge)
{
    // With a title line of 20 and a small line of 16 this is 56, or 72 with a badge.
    return 2 * titleLineHeight + secondaryLineHeight + (badge ? secondaryLineHeight : 0);
}

double trackRowHeight(double verticalPadding, double extent, bool compactDensity, std::optional<double> minHeight)
{
    // With a padding of 16 and the minimum of 64, an extent of 56 gives 72, while an extent of 40
    // gives 56 and the minimum wins.
    return std::max(minHeight.value_or(compactDensity ? 52 : 64), verticalPadding + extent);
}

double tabularTextWidth(const QString& text, const QFont& font)
{
    const QFontMetricsF metrics(font);
    double digit = 0;
    // Taking the widest digit makes the result depend on how many digits there are, not on which
    // ones.
    for (char c = '0'; c <= '9'; ++c) {
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    }
    double width = 0;
    for (const QChar c : text) {
        width += c.isDigit() ? digit : metrics.horizontalAdvance(c);
    }
    return width;
}

TrackRowGeometry trackRowGeometry(const TrackRowInputs& in)
{
    TrackRowGeometry g;
    // Noted before the defaults fill the gaps: a single inset from the caller is enough to keep
    // the end padding from being trimmed further down.
    const bool paddingGiven = in.paddingStart || in.paddingEnd || in.paddingTop || in.paddingBottom;
    g.paddingStart = in.paddingStart.value_or(12);
    g.paddingEnd = in.paddingEnd.value_or(12);
    g.paddingTop = in.paddingTop.value_or(in.compactDensity ? 4 : 8);
    g.paddingBottom = in.paddingBottom.value_or(in.compactDensity ? 4 : 8);
    // Padding wider than the row gives 0, which leads to compact mode.
    g.availableWidth = std::max(0.0, in.maxWidth - g.paddingStart - g.paddingEnd);
    g.mode = trackRowModeFor(in.textScale, g.availableWidth);
    g.touchCompact = g.mode == TrackRowMode::compact && !in.desktop;
    g.subtitle = trackRowSubtitle(g.mode, in.artist, in.album, in.showAlbum);
    g.artistText = trackMetadataText(in.artist);
    g.albumText = trackMetadataText(in.album);
    // Compact has a single column, medium always two, and wide gains the third only when the album
    // is shown.
    const int columns = g.mode == TrackRowMode::compact ? 1 : (g.mode == TrackRowMode::wide && in.showAlbum ? 3 : 2);
    g.columnWeights = columns == 1 ? QList<double>{1.0} : trackColumnWeights(columns);
    g.leadingWidth = in.leadingWidth.value_or(in.compactDensity ? 40 : 48);
    g.timeText = formatTrackDuration(
        in.durationSeconds && *in.durationSeconds > 0 ? in.durationSeconds : std::nullopt, true);

    // Trailing slot and its reserved width.
    if (!g.touchCompact && in.hasStatusGlyph) {
        g.glyphInTrailing = true;
        g.hasTrailingSlot = true;
        // The glyph's box of 48 is taken out of the trailing width: 144 leaves 96, and the default
        // of 96 leaves 48. The result is never below 48 with trailing content and 0 for the glyph
        // alone.
        g.trailingReserve = in.hasTrailing ? std::max(kGlyphBox, in.trailingWidth.value_or(96) - kGlyphBox) : 0;
    } else {
        g.hasTrailingSlot = in.hasTrailing;
        if (in.trailingWidth) {
            g.trailingReserve = *in.trailingWidth;
            g.trailingExact = in.hasTrailing;
        } else if (in.hasTrailing) {
            g.trailingReserve = g.mode == TrackRowMode::wide ? 144 : 48;
        }
    }

    const double scaled14 = 14 * in.textScale;
    if (g.mode == TrackRowMode::compact) {
        // With 376 available, a leading width of 48, a gap of 12, a time column of 60 and a
        // reserve of 48, the room is 376 - 48 - 12 - 60 - 20 - 48 = 188, which is not narrow. With
        // 300 available it is 112, which is.
        const double room = g.availableWidth - g.leadingWidth - in.leadingGap - in.timeColumnWidth - 20
            - g.trailingReserve;
        g.narrow = room < kNarrowRoom || scaled14 > kLargeTextSize;
    }
    // Only touch rows stack. A narrow desktop row moves its time to a second line instead.
    g.stacked = g.touchCompact && (in.preferStacked || g.narrow);
    g.titleMaxLines = g.touchCompact && in.preferStacked ? 2 : 1;
    if (g.stacked && g.hasTrailingSlot) {
        // With 300 available, a leading width of 48, a gap of 12 and a reserve of 144, the title
        // would get 88. That is under 96 at scale 1, so the trailing content moves down.
        const double titleArea = g.availableWidth - g.leadingWidth - in.leadingGap - (g.trailingReserve + 8);
        g.trailingOnSecondLine = titleArea < 96 * in.textScale;
    }
    // Exactly one of stacked, timeOnFirstLine and timeOnSecondLine is true after these two lines.
    g.timeOnFirstLine = !g.stacked && !g.narrow;
    g.timeOnSecondLine = g.narrow && !g.stacked;
    g.secondLine = g.timeOnSecondLine || g.trailingOnSecondLine;

    // Remote indicator and status glyph.
    if (g.stacked) {
        g.subtitleRemoteIndicator = in.isRemote;
    } else {
        // Outside the stacked layout the indicator follows the subtitle, and falls back to the
        // title when there is none.
        g.titleRemoteIndicator = in.isRemote && g.subtitle.isEmpty();
        g.subtitleRemoteIndicator = in.isRemote && !g.subtitle.isEmpty();
    }
    g.glyphBeforeSubtitle = g.touchCompact && in.hasStatusGlyph && !in.isRemote
        && (!g.subtitle.isEmpty() || in.preferStacked);

    // Height; the two-line title keeps room for its lines.
    g.minHeight = in.minHeight.value_or(in.compactDensity ? 52 : 64);
    const double extent = trackRowExtent(in.titleLineHeight, in.secondaryLineHeight, in.badge || in.hasDetail);
    if (g.titleMaxLines == 2) {
        g.minHeight = trackRowHeight(g.paddingTop + g.paddingBottom, extent, in.compactDensity, in.minHeight);
        if (in.hasTrailing && !paddingGiven) {
            // No inset was given, so this turns 12 into 4. The available width was taken earlier
            // and does not grow by it.
            g.paddingEnd -= 8;
        }
    }

    // The stacked content.
    if (g.stacked) {
        // Trailing content takes width from the text only while it stays on the first line.
        const double contentWidth = g.availableWidth - g.leadingWidth - in.leadingGap
            - (g.hasTrailingSlot && !g.trailingOnSecondLine ? g.trailingReserve + 8 : 0);
        const double remoteLabel = in.isRemote ? in.remoteLabelWidth : 0;
        // The duration moves down when it would leave the subtitle less than 24 at scale 1. With a
        // content width of 120, a duration of 50 and a remote label of 60, only 2 remains, so it
        // moves.
        g.durationUnder = !in.hasMatchLabel && (!g.subtitle.isEmpty() || in.isRemote)
            && contentWidth - in.durationWidth - 8 - remoteLabel < 24 * in.textScale;
        g.matchLabelMaxWidth = std::max(0.0, contentWidth * 0.6);
        if (g.titleMaxLines == 2) {
            g.minContentHeight = extent + (g.durationUnder ? in.secondaryLineHeight : 0);
        }
    }

    // A text scrolls only when it does not fit; these say whether it may.
    g.titleScrolls = g.titleMaxLines == 1 && (in.hovered || in.isActive);
    g.titleRepeatCount = in.hovered ? 0 : 2;
    g.metadataScrolls = in.hovered;
    return g;
}

AdaptiveTrackRowModel::AdaptiveTrackRowModel(QObject* parent)
    : QObject(parent)
{
    update();
}

void AdaptiveTrackRowModel::update()
{
    // Sent even during creation, so bindings on inputs stay current while the layout itself waits.
    emit inputsChanged();
    if (building_) {
        return;
    }
    TrackRowInputs in;
    in.maxWidth = maxWidth_;
    in.textScale = textScale_;
    in.compactDensity = compactDensity_;
    in.desktop = desktop_;
    in.paddingStart = given(paddingStart_);
    in.paddingEnd = given(paddingEnd_);
    in.paddingTop = given(paddingTop_);
    in.paddingBottom = given(paddingBottom_);
    in.artist = artist_;
    in.album = album_;
    if (durationSeconds_ > 0) {
        in.durationSeconds = qint64(durationSeconds_);
    }
    in.leadingWidth = given(leadingWidth_);
    in.leadingGap = leadingGap_;
    in.trailingWidth = given(trailingWidth_);
    in.minHeight = given(minHeight_);
    in.hasTrailing = hasTrailing_;
    in.hasStatusGlyph = hasStatusGlyph_;
    in.hasDetail = hasDetail_;
    in.isRemote = isRemote_;
    in.isActive = isActive_;
    in.hovered = hovered_;
    in.hasMatchLabel = hasMatchLabel_;
    in.showAlbum = showAlbum_;
    in.preferStacked = preferStacked_;
    in.badge = badge_;
    // Measured again only when a font or the duration text changes; hover
    // and width changes leave them.
    const QString time = formatTrackDuration(in.durationSeconds, true);
    // The formatted time is part of the key because durationWidth_ depends on it.
    if (!measured_ || secondaryFont_ != measuredFont_ || time != measuredTime_) {
        // A fixed sample text gives rows with the same font the same time column, whatever their
        // own duration.
        timeColumnWidth_ = std::ceil(tabularTextWidth(QStringLiteral("00:00:00"), secondaryFont_));
        durationWidth_ = std::ceil(tabularTextWidth(time, secondaryFont_));
        secondaryLineHeight_ = lineHeightOf(secondaryFont_);
        measuredFont_ = secondaryFont_;
        measuredTime_ = time;
    }
    if (!measured_ || titleFont_ != measuredTitleFont_) {
        QFont title = titleFont_;
        // Only the copy gets the weight. The key below stores the font as it was set, or the
        // comparison could fail on every update.
        title.setWeight(QFont::DemiBold);
        titleLineHeight_ = lineHeightOf(title);
        measuredTitleFont_ = titleFont_;
    }
    if (!measured_ || remoteLabelFont_ != measuredLabelFont_) {
        QFont label = remoteLabelFont_;
        label.setWeight(QFont::DemiBold);
        remoteLabelWidth_ = std::ceil(QFontMetricsF(label).horizontalAdvance(QStringLiteral("Remote"))) + 22;
        measuredLabelFont_ = remoteLabelFont_;
    }
    measured_ = true;
    in.timeColumnWidth = timeColumnWidth_;
    in.durationWidth = durationWidth_;
    in.remoteLabelWidth = remoteLabelWidth_;
    in.titleLineHeight = titleLineHeight_;
    in.secondaryLineHeight = secondaryLineHeight_;
    TrackRowGeometry next = trackRowGeometry(in);
    // Many input changes leave the geometry as it was; comparing first spares the bindings a
    // needless evaluation.
    if (next != g_) {
        g_ = std::move(next);
        emit geometryChanged();
    }
}

TrackHeaderGeometry trackHeaderGeometry(double availableWidth, double textScale, bool hasNumberColumn, bool showAlbum,
                                        std::optional<double> trailingWidth)
{
    TrackHeaderGeometry g;
    g.mode = trackRowModeFor(textScale, availableWidth);
    g.visible = g.mode != TrackRowMode::compact;
    g.numberColumn = hasNumberColumn;
    g.albumColumn = g.mode == TrackRowMode::wide && showAlbum;
    g.trailingWidth = trailingWidth.value_or(g.mode == TrackRowMode::wide ? 144 : 48);
    return g;
}

TrackHeaderGeometry AdaptiveTrackHeaderModel::geometry() const
{
    // The same default of 12 as in trackRowGeometry(), so header and rows under it reach the same
    // mode at equal widths.
    const double start = paddingStart_ >= 0 ? paddingStart_ : 12;
    const double end = paddingEnd_ >= 0 ? paddingEnd_ : 12;
    return trackHeaderGeometry(std::max(0.0, maxWidth_ - start - end), textScale_, numberColumnWidth_ >= 0, showAlbum_,
                               given(trailingWidth_));
}

TrackRowMode AdaptiveTrackHeaderModel::mode() const
{
    return geometry().mode;
}

double AdaptiveTrackHeaderModel::timeColumnWidth() const
{
    // The same sample text as in the row model, so equal fonts give columns of equal width.
    return std::ceil(tabularTextWidth(QStringLiteral("00:00:00"), secondaryFont_));
}

} // namespace tarlo
