#pragma once

#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/night_schedule.h"
#include "features/settings/domain/settings_enums.h"
#include "features/settings/domain/setup_highlights.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace appearance_option_enums {
Q_NAMESPACE
enum class AppearanceOptionKind { oledForAuto, colorTuning, nightSchedule, flatSurfaces, cornerStyle, density,
                                  nowPlayingBackground };
Q_ENUM_NS(AppearanceOptionKind)
// The two heading levels of the appearance options.
enum class AppearanceHeadingLevel { section, option };
Q_ENUM_NS(AppearanceHeadingLevel)
} // namespace appearance_option_enums

using appearance_option_enums::AppearanceHeadingLevel;
using appearance_option_enums::AppearanceOptionKind;

// One option a page shows: what it is, the highlight whose "New" tag it
// carries (none for density) and the derived states its control needs.
struct AppearanceOptionEntry {
    QString name;
    std::optional<SetupHighlight> highlight;
    bool enabled = true;
    // NowPlayingBackgroundOption: the flattened-background note applies.
    QString note;
    bool operator==(const AppearanceOptionEntry&) const = default;
};

// The current appearance values, filled in by the page that shows the
// options (the themes page, the onboarding). Each option's control sets its
// value through that page's own view-model.
struct AppearanceOptionSet {
    bool autoTheme = false;
    bool oledForAuto = false;
    NightSchedule nightSchedule;
    TarloColorStyle colorStyle = TarloColorStyle::neutral;
    QDateTime now;
    bool flatSurfaces = false;
    FlatAreas flatAreas;
    bool albumArtShade = false;
    bool albumArtColoredShade = false;
    TarloCornerStyle cornerStyle = TarloCornerStyle::rounded;
    TarloDensity density = TarloDensity::comfortable;
    NowPlayingBackground nowPlayingBackground = NowPlayingBackground::tinted;
    ColorTuning colorTuning;
    bool dark = false;
    bool pureBlack = false;

    // One entry per kind, in the order asked; flatSurfaces gives the
    // flat-surfaces option and the flat-areas option under it.
    QList<AppearanceOptionEntry> options(const QList<AppearanceOptionKind>& kinds) const;
    AppearanceOptionEntry albumArtShadeOption() const;
    // Flat text over artwork hides the shade: it cannot be set then.
    bool albumArtShadeEnabled() const { return !(flatSurfaces && flatAreas.artworkText); }
    bool nowPlayingBackgroundFlattened() const { return flatSurfaces && flatAreas.nowPlaying; }
};

} // namespace tarlo
