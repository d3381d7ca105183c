#pragma once

#include "features/settings/domain/appearance_presets.h"
#include "features/settings/domain/night_schedule.h"
#include "features/settings/domain/settings_enums.h"

#include <QDateTime>
#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace tarlo {

// ---- theme mode ----
inline constexpr double kThemeModeNarrowWidth = 440;
// Narrow and a label does not fit its segment: a radio list.
bool themeModeUsesRadioList(double width, double inset, const QList<double>& labelWidths);
// The width a label has in one of the four segments.
double themeModeSegmentWidth(double width, double inset);

// ---- times ----
// A minute of the day in the locale's short time form, or as 24-hour time.
QString minuteOfDayText(int minutes, const QLocale& locale, bool use24Hour);
// The platform's choice: its short time form has no AM/PM.
bool localeUses24Hour(const QLocale& locale);

// ---- Auto ----
QString autoDarkWindowNote(const NightSchedule& window, const QString& start, const QString& end);
QString autoLooksSubtitle(bool hasLooks);
// Can always be turned off.
bool autoLooksSwitchEnabled(bool hasLooks, bool on);
// The stored id while a Look has it; else none ("None (keep current look)").
std::optional<QString> shownAutoLookId(const std::optional<QString>& id, const QList<AppearanceLook>& looks);

// ---- night schedule ----
bool nightScheduleActiveAt(const NightSchedule& schedule, int minuteOfDay);
std::optional<QString> nightScheduleSubtitle(const NightSchedule& schedule, TarloColorStyle style,
                                             const QString& start, const QString& end);
// With the Night style it can only be turned off.
bool nightScheduleSwitchEnabled(const NightSchedule& schedule, TarloColorStyle style);
// The notes under the times, in order.
QStringList nightScheduleNotes(const NightSchedule& schedule, TarloColorStyle style, int minuteOfDay,
                               const QString& end);

// ---- choice sections ----
QString nowPlayingBackgroundDescription(NowPlayingBackground background);
std::optional<QString> nowPlayingBackgroundFootnote(bool oledInEffect, bool flatNowPlaying);
QString cornerStyleDescription(TarloCornerStyle style);
// The glyph's corner: min(control radius / 2.5, 9).
double cornerStyleGlyphRadius(TarloCornerStyle style);

// ---- colour styles ----
struct ColorStyleInfo {
    TarloColorStyle style;
    QString key;
    QString title;
    QString description;
};
const QList<ColorStyleInfo>& colorStyleInfos();
const ColorStyleInfo& colorStyleInfo(TarloColorStyle style);
// 4 columns when (width - 36) / 4 >= 72, else 2.
int colorStyleColumns(double width);
// (width - (columns - 1) x 12) / columns, within 0..132.
double colorStyleTileWidth(double width);

} // namespace tarlo
