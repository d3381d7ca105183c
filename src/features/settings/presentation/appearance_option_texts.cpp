/*
 * Supplies the wording, switch states and small layout sums for appearance options as free
 * functions that work from their arguments. The one lasting piece of data is a constant table of
 * colour styles, built on first use and handed out by reference. Times travel as minutes of the
 * day; the sentences take start and end already formatted, which minuteOfDayText can do. The
 * schedule notes ask nightScheduleActiveAt, so text and active state follow one rule. The tile
 * width takes its column count from colorStyleColumns and must keep the same gaps.
 */
#include "features/settings/presentation/appearance_option_texts.h"

#include <QTime>

#include <algorithm>
#include <cmath>

namespace tarlo {

double themeModeSegmentWidth(double width, double inset)
{
    // The inset comes off both sides, the rest is split in four, and each segment gives up 24 for
    // its own padding. Width 400 with inset 16 gives 368 / 4 - 24 = 68. Very small widths give a
    // negative result, which no label fits.
    return (width - 2 * inset) / 4 - 24;
}

bool themeModeUsesRadioList(double width, double inset, const QList<double>& labelWidths)
{
    // Written as a negated "less than" so that a NaN width also keeps the segments. Exactly 440 is
    // not narrow.
    if (!(width < kThemeModeNarrowWidth)) {
        return false;
    }
    const double segment = themeModeSegmentWidth(width, inset);
    // A label exactly as wide as the segment still fits, and an empty list never asks for the
    // radio list.
    return std::any_of(labelWidths.cbegin(), labelWidths.cend(), [segment](double w) { return w > segment; });
}

bool localeUses24Hour(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::ShortFormat);
    // Qt time formats mark AM/PM with the letter a in either case, so finding one means a 12-hour
    // clock.
    return !format.contains(QLatin1Char('a'), Qt::CaseInsensitive);
}

QString minuteOfDayText(int minutes, const QLocale& locale, bool use24Hour)
{
    // Clamped before the split, because 1440 would become hour 24, which QTime rejects. 1500
    // therefore shows as 23:59 and -5 as 00:00.
    const int clamped = std::clamp(minutes, 0, 1439);
    const QTime time(clamped / 60, clamped % 60);
    if (use24Hour) {
        return locale.toString(time, QStringLiteral("HH:mm"));
    }
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // A 24-hour locale has no AM/PM mark in its short form, so a 12-hour request needs a format of
    // its own. Minute 810 then reads as 1:30 with the locale's PM text.
    if (!format.contains(QLatin1Char('a'), Qt::CaseInsensitive)) {
        format = QStringLiteral("h:mm AP");
    }
    return locale.toString(time, format);
}

QString autoDarkWindowNote(const NightSchedule& window, const QString& start, const QString& end)
{
    // Equal ends make an empty window, not a full day, which matches nightScheduleActiveAt.
    if (window.startMinutes == window.endMinutes) {
        return QStringLiteral("Start and end are the same, so it is never dark.");
    }
    // Both texts go into one arg call, so a percent sign inside the first is not taken for a
    // placeholder of the second.
    return QStringLiteral("Dark from %1 to %2, light the rest of the day.").arg(start, end);
}

QString autoLooksSubtitle(bool hasLooks)
{
    return hasLooks ? QStringLiteral("Apply a saved preset each time Auto switches between light and dark.")
                    : QStringLiteral("Save a preset first");
}

bool autoLooksSwitchEnabled(bool hasLooks, bool on)
{
    return hasLooks || on;
}

std::optional<QString> shownAutoLookId(const std::optional<QString>& id, const QList<AppearanceLook>& looks)
{
    if (!id) {
        return std::nullopt;
    }
    // An id whose Look has been deleted shows as none; the stored id itself is not changed here.
    const bool exists =
        std::any_of(looks.cbegin(), looks.cend(), [&](const AppearanceLook& look) { return look.id == *id; });
    return exists ? id : std::nullopt;
}

bool nightScheduleActiveAt(const NightSchedule& schedule, int minuteOfDay)
{
    if (!schedule.enabled || schedule.startMinutes == schedule.endMinutes) {
        return false;
    }
    // The start minute belongs to the window and the end minute does not, so 420 to 480 covers 420
    // up to 479.
    if (schedule.startMinutes < schedule.endMinutes) {
        return minuteOfDay >= schedule.startMinutes && minuteOfDay < schedule.endMinutes;
    }
    // The window passes midnight, so one half is enough. From 1320 to 420, minute 1380 passes the
    // first test and 300 the second, while 420 and 720 fail both.
    return minuteOfDay >= schedule.startMinutes || minuteOfDay < schedule.endMinutes;
}

std::optional<QString> nightScheduleSubtitle(const NightSchedule& schedule, TarloColorStyle style,
                                             const QString& start, const QString& end)
{
    // Tested first, so this text wins whether or not the schedule is on. A running schedule with
    // another style has no subtitle; its text comes from nightScheduleNotes.
    if (style == TarloColorStyle::night) {
        return QStringLiteral("Your color style is already Night.");
    }
    if (!schedule.enabled) {
        return QStringLiteral("Switches the color style to Night from %1 to %2. Theme mode stays as set.")
            .arg(start, end);
    }
    return std::nullopt;
}

bool nightScheduleSwitchEnabled(const NightSchedule& schedule, TarloColorStyle style)
{
    return style != TarloColorStyle::night || schedule.enabled;
}

QStringList nightScheduleNotes(const NightSchedule& schedule, TarloColorStyle style, int minuteOfDay,
                               const QString& end)
{
    QStringList notes;
    if (!schedule.enabled) {
        return notes;
    }
    if (schedule.startMinutes == schedule.endMinutes) {
        notes.append(QStringLiteral("Pick different start and end times."));
    }
    // Equal times are never active, so this note and the one above cannot appear together.
    if (nightScheduleActiveAt(schedule, minuteOfDay) && style != TarloColorStyle::night) {
        notes.append(QStringLiteral("Night is on until %1.").arg(end));
    }
    return notes;
}

QString nowPlayingBackgroundDescription(NowPlayingBackground background)
{
    switch (background) {
    case NowPlayingBackground::artwork:
        return QStringLiteral(
            "The album art, blurred and veiled so text stays easy to read. Flat Surfaces uses one solid color instead.");
    case NowPlayingBackground::plain:
        return QStringLiteral("The plain background of your theme, with no album color.");
    case NowPlayingBackground::tinted:
    default:
        return QStringLiteral("A soft gradient in the album art color, or one solid color when Flat Surfaces is on.");
    }
}

std::optional<QString> nowPlayingBackgroundFootnote(bool oledInEffect, bool flatNowPlaying)
{
    if (oledInEffect && flatNowPlaying) {
        return QStringLiteral("With OLED and Flat Surfaces, Now Playing stays black.");
    }
    return std::nullopt;
}

QString cornerStyleDescription(TarloCornerStyle style)
{
    QString text;
    switch (style) {
    case TarloCornerStyle::soft:
        text = QStringLiteral("Larger, softer corners on cards, buttons and sheets.");
        break;
    case TarloCornerStyle::square:
        text = QStringLiteral("Crisp corners on cards, buttons and chips.");
        break;
    case TarloCornerStyle::rounded:
    default:
        text = QStringLiteral("Pill-shaped buttons, chips and tags; gently rounded cards.");
        break;
    }
    return text + QStringLiteral("\nArtwork follows Artwork Shape.");
}

double cornerStyleGlyphRadius(TarloCornerStyle style)
{
    // The starting value is the rounded style, where 999 / 2.5 is capped to 9. Soft gives 14 / 2.5
    // = 5.6 and square 4 / 2.5 = 1.6.
    double control = 999;
    if (style == TarloCornerStyle::soft) {
        control = 14;
    } else if (style == TarloCornerStyle::square) {
        control = 4;
    }
    return std::min(control / 2.5, 9.0);
}

const QList<ColorStyleInfo>& colorStyleInfos()
{
    // Neutral must stay first, because colorStyleInfo falls back to the front entry. The list
    // lives until the program ends, so references into it stay valid.
    static const QList<ColorStyleInfo> infos = {
        {TarloColorStyle::neutral, QStringLiteral("neutral"), QStringLiteral("Neutral"),
         QStringLiteral("Neutral backgrounds. Color comes from your accent and album art.")},
        {TarloColorStyle::pastel, QStringLiteral("pastel"), QStringLiteral("Pastel"),
         QStringLiteral("Soft pastel accents on gently tinted backgrounds.")},
        {TarloColorStyle::immersive, QStringLiteral("immersive"), QStringLiteral("Immersive"),
         QStringLiteral("Your accent color fills the backgrounds in deep, rich tones.")},
        {TarloColorStyle::night, QStringLiteral("night"), QStringLiteral("Night"),
         QStringLiteral("Warm colors with less blue light, for evening listening.")},
    };
    return infos;
}

const ColorStyleInfo& colorStyleInfo(TarloColorStyle style)
{
    for (const ColorStyleInfo& info : colorStyleInfos()) {
        if (info.style == style) {
            return info;
        }
    }
    return colorStyleInfos().front();
}

int colorStyleColumns(double width)
{
    // 36 is three gaps of 12, the same gaps colorStyleTileWidth subtracts. Width 324 gives exactly
    // 72 and four columns; 323 gives 71.75 and two.
    const double quotient = (width - 36) / 4;
    return quotient >= 72 ? 4 : 2;
}

double colorStyleTileWidth(double width)
{
    const int columns = colorStyleColumns(width);
    const double tile = (width - (columns - 1) * 12) / columns;
    // std::clamp would pass a NaN through, so it is caught first. Width 400 gives (400 - 36) / 4 =
    // 91, and width 300 gives (300 - 12) / 2 = 144, cut to 132.
    if (std::isnan(tile)) {
        return 0;
    }
    return std::clamp(tile, 0.0, 132.0);
}

} // namespace tarlo
