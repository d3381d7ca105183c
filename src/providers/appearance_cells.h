/*
 * Declares the appearance cells that the theme and the screens read, together with the root view's
 * hooks that feed them. Cells for saved settings hold what the user chose; the effective cells
 * combine those with the clock, the platform's brightness or a preview. The graph owns the cells,
 * and the accessors dereference plain pointers that the constructor has filled in. The class
 * itself owns the two schedule timers and the token that their callbacks check.
 */
#pragma once

#include "features/settings/domain/color_tuning.h"
#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/night_schedule.h"
#include "features/settings/domain/settings_enums.h"
#include "common/value_cell.h"

#include <QDateTime>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class AppGraph;
class ReachabilityTimerSource;
// Incomplete in this header, so the destructor is defined in the source file: the unique pointers
// to timers need the full type to delete them.
class ScheduledTimer;

// Each role has its own saved shape. A value outside this list is treated as cover by
// artworkShape() and debugText().
enum class ArtworkShapeRole { cover, artist, nowPlaying };

// "ArtworkShapeRole.cover" and so on, like the theme's other enumerations.
QString debugText(ArtworkShapeRole role);

// What the theme and the screens read of the appearance settings. Before
// the first settings snapshot, and while the latest settings read failed,
// each cell holds its own default.
class AppearanceCells {
public:
    // Schedule timers wait at least this long: a clock change or a gap in
    // local time must not make them spin.
    static constexpr std::chrono::milliseconds kMinimumScheduleDelay{1000};
    // 15 minutes. A longer wait is cut into steps that read the wall clock again, so a changed
    // clock or time zone is noticed at the next step rather than at the old edge.
    static constexpr std::chrono::milliseconds kMaximumScheduleDelay{900'000};

    // The clock is a function, so a test can supply a fixed time. It must not be empty: an empty
    // std::function throws when it is called.
    struct Options {
        // Local wall-clock time.
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    };

    struct Inputs {
        Options options;
        // Null is allowed and makes the constructor take the system's timer source.
        std::shared_ptr<ReachabilityTimerSource> timers;
        // The platform's brightness when first asked.
        bool platformIsDark = false;
    };

    // Reads graph.appSettings() while it runs, so the graph has to be able to hand out its
    // settings cell by then.
    AppearanceCells(AppGraph& graph, Inputs inputs);
    ~AppearanceCells();

    ValueCell<ThemeMode>& themeMode() { return *themeMode_; }
    ValueCell<QString>& autoThemeSource() { return *autoThemeSource_; }
    ValueCell<NightSchedule>& nightSchedule() { return *nightSchedule_; }
    ValueCell<NightSchedule>& autoDarkSchedule() { return *autoDarkSchedule_; }
    ValueCell<TarloColorStyle>& colorStyle() { return *colorStyle_; }
    ValueCell<bool>& oledForAuto() { return *oledForAuto_; }
    ValueCell<bool>& flatSurfaces() { return *flatSurfaces_; }
    ValueCell<FlatAreas>& flatAreas() { return *flatAreas_; }
    ValueCell<TarloDensity>& density() { return *density_; }
    ValueCell<std::optional<qint64>>& colorSchemeSeed() { return *colorSchemeSeed_; }
    ValueCell<bool>& dynamicAlbumColorEnabled() { return *dynamicAlbumColorEnabled_; }
    ValueCell<bool>& autoLooksEnabled() { return *autoLooksEnabled_; }
    ValueCell<std::optional<QString>>& autoLightLookId() { return *autoLightLookId_; }
    ValueCell<std::optional<QString>>& autoDarkLookId() { return *autoDarkLookId_; }
    ValueCell<ColorTuning>& colorTuning() { return *colorTuning_; }
    ValueCell<QString>& coverArtShape() { return *coverArtShape_; }
    ValueCell<QString>& nowPlayingArtShape() { return *nowPlayingArtShape_; }
    ValueCell<QString>& artistCardShape() { return *artistCardShape_; }
    // Picks one of the three shape cells above; no new cell is made.
    ValueCell<QString>& artworkShape(ArtworkShapeRole role);
    ValueCell<bool>& albumArtShade() { return *albumArtShade_; }
    ValueCell<bool>& albumArtColoredShade() { return *albumArtColoredShade_; }
    ValueCell<AlbumTitleShade>& albumTitleShadeMode() { return *albumTitleShadeMode_; }
    ValueCell<NowPlayingBackground>& nowPlayingBackground() { return *nowPlayingBackground_; }
    ValueCell<bool>& fullscreenModeLyrics() { return *fullscreenModeLyrics_; }
    ValueCell<GridArtworkSize>& gridArtworkSize() { return *gridArtworkSize_; }
    ValueCell<bool>& keepTitleVersionVisible() { return *keepTitleVersionVisible_; }
    // Signals a change for each settings read, so a listener must not take the signal as proof
    // that the presets differ.
    ValueCell<QList<qint64>>& customColorPresets() { return *customColorPresets_; }

    // The platform's value as reported, kept up to date even while the theme mode or a schedule
    // overrides it.
    ValueCell<bool>& platformBrightnessDark() { return *platformDark_; }
    // None: the theme mode itself decides between light and dark.
    ValueCell<std::optional<bool>>& effectiveDark() { return *effectiveDark_; }
    // The night style during an active night schedule, otherwise the saved style.
    ValueCell<TarloColorStyle>& effectiveColorStyle() { return *effectiveColorStyle_; }
    // A value set here replaces the saved tuning in effectiveColorTuning() without touching the
    // settings row. Setting it back to none shows the saved tuning again.
    ValueCell<std::optional<ColorTuning>>& colorTuningPreview() { return *colorTuningPreview_; }
    ValueCell<ColorTuning>& effectiveColorTuning() { return *effectiveColorTuning_; }

    // Root-view hooks.
    void platformBrightnessChanged(bool dark);
    // The application came back to the foreground: brightness and both
    // schedules are read again.
    void applicationResumed(bool dark);

    // For tests: whether a schedule timer is pending for each cell.
    bool darkTimerArmed() const { return static_cast<bool>(darkTimer_); }
    bool styleTimerArmed() const { return static_cast<bool>(styleTimer_); }
    // The delay after clamping, not the distance to the edge: an edge three hours away reads as
    // 900,000 ms. None when the last recomputation armed no timer.
    std::optional<std::chrono::milliseconds> darkTimerDelay() const { return darkDelay_; }
    std::optional<std::chrono::milliseconds> styleTimerDelay() const { return styleDelay_; }

private:
    QDateTime now() const;
    // Writes the delay it chose into the reference parameter. The member pointer lets both
    // schedules share this one routine, each passing the recomputation to run next.
    std::unique_ptr<ScheduledTimer> arm(const NightSchedule& schedule, const QDateTime& now,
                                        std::optional<std::chrono::milliseconds>& delay, void (AppearanceCells::*rerun)());
    void recomputeDark();
    void recomputeStyle();

    AppGraph& graph_;
    Inputs inputs_;
    // The number has no meaning; only the lifetime counts. Timer callbacks hold weak references
    // that expire with this object, so no strong copy may be handed out, or a destroyed object
    // would still look alive.
    std::shared_ptr<void> alive_ = std::make_shared<int>(0);

    // These pointers do not own their cells. They are null until the constructor assigns them, and
    // nothing here assigns them again.
    ValueCell<ThemeMode>* themeMode_ = nullptr;
    ValueCell<QString>* autoThemeSource_ = nullptr;
    ValueCell<NightSchedule>* nightSchedule_ = nullptr;
    ValueCell<NightSchedule>* autoDarkSchedule_ = nullptr;
    ValueCell<TarloColorStyle>* colorStyle_ = nullptr;
    ValueCell<bool>* oledForAuto_ = nullptr;
    ValueCell<bool>* flatSurfaces_ = nullptr;
    ValueCell<FlatAreas>* flatAreas_ = nullptr;
    ValueCell<TarloDensity>* density_ = nullptr;
    ValueCell<std::optional<qint64>>* colorSchemeSeed_ = nullptr;
    ValueCell<bool>* dynamicAlbumColorEnabled_ = nullptr;
    ValueCell<bool>* autoLooksEnabled_ = nullptr;
    ValueCell<std::optional<QString>>* autoLightLookId_ = nullptr;
    ValueCell<std::optional<QString>>* autoDarkLookId_ = nullptr;
    ValueCell<ColorTuning>* colorTuning_ = nullptr;
    ValueCell<QString>* coverArtShape_ = nullptr;
    ValueCell<QString>* nowPlayingArtShape_ = nullptr;
    ValueCell<QString>* artistCardShape_ = nullptr;
    ValueCell<bool>* albumArtShade_ = nullptr;
    ValueCell<bool>* albumArtColoredShade_ = nullptr;
    ValueCell<AlbumTitleShade>* albumTitleShadeMode_ = nullptr;
    ValueCell<NowPlayingBackground>* nowPlayingBackground_ = nullptr;
    ValueCell<bool>* fullscreenModeLyrics_ = nullptr;
    ValueCell<GridArtworkSize>* gridArtworkSize_ = nullptr;
    ValueCell<bool>* keepTitleVersionVisible_ = nullptr;
    ValueCell<QList<qint64>>* customColorPresets_ = nullptr;
    ValueCell<bool>* platformDark_ = nullptr;
    ValueCell<std::optional<bool>>* effectiveDark_ = nullptr;
    ValueCell<TarloColorStyle>* effectiveColorStyle_ = nullptr;
    ValueCell<std::optional<ColorTuning>>* colorTuningPreview_ = nullptr;
    ValueCell<ColorTuning>* effectiveColorTuning_ = nullptr;

    // Null while no schedule is in charge of the matching cell, and after that cell has been
    // disposed.
    std::unique_ptr<ScheduledTimer> darkTimer_;
    std::unique_ptr<ScheduledTimer> styleTimer_;
    std::optional<std::chrono::milliseconds> darkDelay_;
    std::optional<std::chrono::milliseconds> styleDelay_;
};

} // namespace tarlo
