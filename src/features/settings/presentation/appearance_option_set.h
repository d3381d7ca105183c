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

#include <functional>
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

// The current appearance values and one handler per option, filled in by
// the page that shows the options (the themes page, the onboarding).
struct AppearanceOptionSet {
    bool autoTheme = false;
    bool oledForAuto = false;
    std::function<void(bool)> onOledForAuto;
    NightSchedule nightSchedule;
    TarloColorStyle colorStyle = TarloColorStyle::neutral;
    QDateTime now;
    std::function<void(NightSchedule)> onNightSchedule;
    bool flatSurfaces = false;
    std::function<void(bool)> onFlatSurfaces;
    FlatAreas flatAreas;
    std::function<void(FlatAreas)> onFlatAreas;
    bool albumArtShade = false;
    std::function<void(bool)> onAlbumArtShade;
    bool albumArtColoredShade = false;
    std::function<void(bool)> onAlbumArtColoredShade;
    TarloCornerStyle cornerStyle = TarloCornerStyle::rounded;
    std::function<void(TarloCornerStyle)> onCornerStyle;
    TarloDensity density = TarloDensity::comfortable;
    std::function<void(TarloDensity)> onDensity;
    NowPlayingBackground nowPlayingBackground = NowPlayingBackground::tinted;
    std::function<void(NowPlayingBackground)> onNowPlayingBackground;
    ColorTuning colorTuning;
    std::function<void()> openColorTuning;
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
