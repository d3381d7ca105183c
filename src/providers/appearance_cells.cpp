/*
 * Builds the appearance cells in the graph and keeps the time-dependent ones current. Saved values
 * pass from the settings row through a mapping function into their cells. Simple derived values
 * follow by binding, while change signals call recomputeDark() and recomputeStyle() for the two
 * that need a clock. Each of those runs drops its old timer, reads its inputs again and arms a new
 * timer when a schedule is in charge. Cells are created in dependency order, and both
 * recomputations come last because they dereference the cells made before them.
 */
#include "providers/appearance_cells.h"

#include "features/server/domain/reachability_timer_source.h"
#include "features/settings/domain/app_settings.h"
#include "providers/app_graph.h"
#include "providers/settings_value_cell.h"

#include <algorithm>

namespace tarlo {

namespace {

NightSchedule nightScheduleOf(const AppSettingsModel& settings)
{
    // The explicit casts let brace initialization accept stored minutes of a wider integer type.
    return NightSchedule{settings.nightScheduleEnabled(), int(settings.nightScheduleStartMinutes()),
                         int(settings.nightScheduleEndMinutes())};
}

NightSchedule autoDarkScheduleOf(const AppSettingsModel& settings)
{
    // Always on: a "system" theme on the schedule source always follows it.
    return NightSchedule{true, int(settings.autoDarkStartMinutes()), int(settings.autoDarkEndMinutes())};
}

} // namespace

// The graph receives the derived cells as unique pointers and owns them; the members filled in
// here are plain pointers for lookup. Lambdas below copy those pointers, so a cell has to be
// assigned before a lambda that captures it is written.
AppearanceCells::AppearanceCells(AppGraph& graph, Inputs inputs)
    : graph_(graph)
    , inputs_(std::move(inputs))
{
    // arm() uses the timer source without a null check, so this has to run before the
    // recomputations at the end.
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    using M = AppSettingsModel;
    // While the dark default holds, recomputeDark() takes its first branch and publishes none. The
    // automatic sources matter only once the settings say system.
    themeMode_ = addSettingsValueCell<ThemeMode>(
        graph_, "themeModeProvider", ThemeMode::dark, [](const M& m) { return m.themeMode(); });
    autoThemeSource_ = addSettingsValueCell<QString>(
        graph_, "autoThemeSourceProvider", QStringLiteral("device"), [](const M& m) { return m.autoThemeSource(); });
    // Disabled by default, so recomputeStyle() arms no timer until the settings turn the schedule
    // on.
    nightSchedule_ = addSettingsValueCell<NightSchedule>(
        graph_, "nightScheduleProvider", NightSchedule { false, 1320, 420 }, nightScheduleOf);
    // Enabled by default, in line with autoDarkScheduleOf(), which sets the flag for loaded
    // settings as well.
    autoDarkSchedule_ = addSettingsValueCell<NightSchedule>(
        graph_, "autoDarkScheduleProvider", NightSchedule { true, 1200, 420 }, autoDarkScheduleOf);
    colorStyle_ = addSettingsValueCell<TarloColorStyle>(graph_, "colorStyleProvider", TarloColorStyle::neutral,
        [](const M& m) { return parseTarloColorStyle(m.colorStyle()); });
    oledForAuto_
        = addSettingsValueCell<bool>(graph_, "oledForAutoProvider", false, [](const M& m) { return m.oledForAuto(); });
    flatSurfaces_ = addSettingsValueCell<bool>(
        graph_, "flatSurfacesProvider", false, [](const M& m) { return m.flatSurfaces(); });
    flatAreas_ = addSettingsValueCell<FlatAreas>(
        graph_, "flatAreasProvider", FlatAreas {}, [](const M& m) { return m.flatAreas(); });
    density_ = addSettingsValueCell<TarloDensity>(
        graph_, "densityProvider", TarloDensity::comfortable, [](const M& m) { return m.density(); });
    // The optional keeps an unset seed apart from a stored seed of 0.
    colorSchemeSeed_ = addSettingsValueCell<std::optional<qint64>>(
        graph_, "colorSchemeSeedProvider", std::nullopt, [](const M& m) { return m.colorSchemeSeed(); });
    dynamicAlbumColorEnabled_ = addSettingsValueCell<bool>(
        graph_, "dynamicAlbumColorEnabledProvider", false, [](const M& m) { return m.dynamicAlbumColorEnabled(); });
    autoLooksEnabled_ = addSettingsValueCell<bool>(
        graph_, "autoLooksEnabledProvider", false, [](const M& m) { return m.autoLooksEnabled(); });
    autoLightLookId_ = addSettingsValueCell<std::optional<QString>>(
        graph_, "autoLightLookIdProvider", std::nullopt, [](const M& m) { return m.autoLightLookId(); });
    autoDarkLookId_ = addSettingsValueCell<std::optional<QString>>(
        graph_, "autoDarkLookIdProvider", std::nullopt, [](const M& m) { return m.autoDarkLookId(); });
    // The constant all-zero tuning before the first snapshot.
    colorTuning_ = addSettingsValueCell<ColorTuning>(
        graph_, "colorTuningProvider", ColorTuning {}, [](const M& m) { return ColorTuning::fromSettings(m); });
    coverArtShape_ = addSettingsValueCell<QString>(
        graph_, "coverArtShapeProvider", QStringLiteral("square"), [](const M& m) {
            // Just two results are possible: a stored "circle" gives "rounded" here. The
            // now-playing and artist shapes below pass the stored text on unchanged.
            return m.coverArtShape() == QLatin1String("square") ? QStringLiteral("square") : QStringLiteral("rounded");
        });
    nowPlayingArtShape_ = addSettingsValueCell<QString>(graph_, "nowPlayingArtShapeProvider", QStringLiteral("rounded"),
        [](const M& m) { return m.nowPlayingArtShape(); });
    artistCardShape_ = addSettingsValueCell<QString>(
        graph_, "artistCardShapeProvider", QStringLiteral("circle"), [](const M& m) { return m.artistCardShape(); });
    albumArtShade_ = addSettingsValueCell<bool>(
        graph_, "albumArtShadeProvider", false, [](const M& m) { return m.albumArtShade(); });
    albumArtColoredShade_ = addSettingsValueCell<bool>(
        graph_, "albumArtColoredShadeProvider", false, [](const M& m) { return m.albumArtColoredShade(); });
    albumTitleShadeMode_ = graph_.add(std::make_unique<ValueCell<AlbumTitleShade>>(
        QStringLiteral("albumTitleShadeModeProvider"), AlbumTitleShade::classic));
    // Both switches are read on each evaluation, so both stay dependencies and a change of either
    // computes the mode again. The pointers are copied now, which is why the two shade cells come
    // first.
    albumTitleShadeMode_->setBinding([shade = albumArtShade_, colored = albumArtColoredShade_] {
        return albumTitleShadeOf(shade->bindable().value(), colored->bindable().value());
    });
    nowPlayingBackground_ = addSettingsValueCell<NowPlayingBackground>(graph_, "nowPlayingBackgroundProvider",
        NowPlayingBackground::tinted, [](const M& m) { return m.nowPlayingBackground(); });
    // The "Fullscreen Mode Lyrics" switch is stored in this field.
    fullscreenModeLyrics_ = addSettingsValueCell<bool>(
        graph_, "fullscreenModeLyricsProvider", false, [](const M& m) { return m.skipSilenceEnabled(); });
    gridArtworkSize_ = addSettingsValueCell<GridArtworkSize>(
        graph_, "gridArtworkSizeProvider", GridArtworkSize::auto_, [](const M& m) { return m.gridArtworkSize(); });
    keepTitleVersionVisible_ = addSettingsValueCell<bool>(
        graph_, "keepTitleVersionVisibleProvider", true, [](const M& m) { return m.keepTitleVersionVisible(); });
    // One value per read of the settings row, a repeat included; a failed
    // read gives the defaults' presets (none). Saves of the presets read the
    // row itself, so the empty list here never replaces stored ones.
    customColorPresets_ = graph_.add(
        std::make_unique<ValueCell<QList<qint64>>>(QStringLiteral("customColorPresetsProvider"), QList<qint64> {}));
    AppSettingsCell* settings = &graph_.appSettings();
    // Captures copies of the pointers, because the function lives on as a slot after the
    // constructor has returned.
    const auto publishPresets = [cell = customColorPresets_, settings] {
        if (cell->isDisposed()) {
            return;
        }
        // The error is checked before the model: after a failed read the settings cell still hands
        // out its last model, and without this check the old presets would be published as if they
        // were current.
        const QList<qint64> presets = settings->error() || !settings->hasModel()
                                          ? AppSettingsModel::defaults().customColorPresets()
                                          : settings->model().customColorPresets();
        // An equal list still counts as a new read, so the signal is raised by hand. Reading [5]
        // and then [5] again writes nothing but emits changed() once more.
        if (presets == cell->value()) {
            emit cell->changed();
        } else {
            cell->setValue(presets);
        }
    };
    QObject::connect(settings, &StateCell::changed, customColorPresets_, publishPresets);
    // A row read before the connection was made raises no further signal for it, so the first
    // publish is done by hand.
    publishPresets();

    // Starts from the brightness passed in; later values arrive through
    // platformBrightnessChanged().
    platformDark_ = graph_.add(
        std::make_unique<ValueCell<bool>>(QStringLiteral("platformBrightnessProvider"), inputs_.platformIsDark));

    colorTuningPreview_ = graph_.add(std::make_unique<ValueCell<std::optional<ColorTuning>>>(
        QStringLiteral("colorTuningPreviewProvider"), std::nullopt));
    effectiveColorTuning_
        = graph_.add(std::make_unique<ValueCell<ColorTuning>>(QStringLiteral("effectiveColorTuningProvider")));
    // Presence decides, not content: a preview equal to the default tuning still wins. During a
    // preview the saved cell is not read and so is not a dependency. Clearing the preview
    // evaluates the binding again, which then picks up whatever was saved in the meantime.
    effectiveColorTuning_->setBinding([preview = colorTuningPreview_, saved = colorTuning_] {
        const std::optional<ColorTuning> previewed = preview->bindable().value();
        return previewed ? *previewed : saved->bindable().value();
    });

    // The two schedule cells read the time and arm their timers: they are
    // recomputed in code rather than bound.
    effectiveDark_ = graph_.add(
        std::make_unique<ValueCell<std::optional<bool>>>(QStringLiteral("effectiveDarkProvider"), std::nullopt));
    // The timer has to be dropped here, since recomputeDark() returns before its own reset once
    // the cell is disposed.
    effectiveDark_->onDispose([this] { darkTimer_.reset(); });
    // Nothing tracks what recomputeDark() reads. An input added there must be added to this list
    // too, or its changes go unnoticed until the next run.
    for (StateCell* input :
        std::initializer_list<StateCell*> { themeMode_, autoThemeSource_, autoDarkSchedule_, platformDark_ }) {
        QObject::connect(input, &StateCell::changed, effectiveDark_, [this] { recomputeDark(); });
    }
    // The neutral style is a placeholder that recomputeStyle() replaces before the constructor
    // ends.
    effectiveColorStyle_ = graph_.add(std::make_unique<ValueCell<TarloColorStyle>>(
        QStringLiteral("effectiveColorStyleProvider"), TarloColorStyle::neutral));
    effectiveColorStyle_->onDispose([this] { styleTimer_.reset(); });
    for (StateCell* input : std::initializer_list<StateCell*>{colorStyle_, nightSchedule_}) {
        QObject::connect(input, &StateCell::changed, effectiveColorStyle_, [this] { recomputeStyle(); });
    }
    // Gives both cells their first computed values and arms the first timers; no input signal may
    // come for a long time.
    recomputeDark();
    recomputeStyle();
}

AppearanceCells::~AppearanceCells() = default;

QString debugText(ArtworkShapeRole role)
{
    switch (role) {
    case ArtworkShapeRole::artist:
        return QStringLiteral("ArtworkShapeRole.artist");
    case ArtworkShapeRole::nowPlaying:
        return QStringLiteral("ArtworkShapeRole.nowPlaying");
    // Cover shares the return after the switch with any value outside the enumeration. Without a
    // default label, compilers can warn about a role added later.
    case ArtworkShapeRole::cover:
        break;
    }
    return QStringLiteral("ArtworkShapeRole.cover");
}

// Returns the cell and not its text, so the caller can follow later changes of the shape.
ValueCell<QString>& AppearanceCells::artworkShape(ArtworkShapeRole role)
{
    switch (role) {
    case ArtworkShapeRole::nowPlaying:
        return *nowPlayingArtShape_;
    case ArtworkShapeRole::artist:
        return *artistCardShape_;
    case ArtworkShapeRole::cover:
        break;
    }
    return *coverArtShape_;
}

// Both recomputations take their time from here, so a replaced clock drives them together.
QDateTime AppearanceCells::now() const
{
    return inputs_.options.now();
}

// Waits for the schedule's next edge, within the two limits, and then calls rerun, which arms the
// following timer. An edge 2 hours ahead is 7,200,000 ms, cut to 900,000, so it takes eight waits
// to reach it. An edge 200 ms ahead becomes 1000 ms, so the switch comes about 800 ms late.
std::unique_ptr<ScheduledTimer> AppearanceCells::arm(const NightSchedule& schedule, const QDateTime& at,
                                                      std::optional<std::chrono::milliseconds>& delay,
                                                      void (AppearanceCells::*rerun)())
{
    const qint64 untilEdge = at.msecsTo(schedule.nextTransition(at));
    // An edge at or before the given time, or an invalid one, for which msecsTo() gives 0, ends up
    // as the minimum delay.
    delay = std::chrono::milliseconds(
        std::clamp<qint64>(untilEdge, kMinimumScheduleDelay.count(), kMaximumScheduleDelay.count()));
    // The callback holds a weak reference only. Once this object is destroyed the token has
    // expired, and a late call does nothing instead of using a dangling pointer.
    std::weak_ptr<void> alive = alive_;
    return inputs_.timers->start(*delay, false, [this, alive, rerun] {
        if (!alive.expired()) {
            (this->*rerun)();
        }
    });
}

// A mode other than system gives none. In system mode the source "schedule" gives the schedule's
// state at this moment, and another source, such as "device", gives the platform's brightness.
void AppearanceCells::recomputeDark()
{
    if (effectiveDark_->isDisposed()) {
        return;
    }
    // Cleared before the mode is looked at, so that leaving the schedule source leaves no timer or
    // delay behind.
    darkTimer_.reset();
    darkDelay_.reset();
    if (themeMode_->value() != ThemeMode::system) {
        effectiveDark_->setValue(std::nullopt);
        return;
    }
    if (autoThemeSource_->value() == QLatin1String("schedule")) {
        const NightSchedule schedule = autoDarkSchedule_->value();
        // One reading of the clock serves both the delay and the active state. Two readings could
        // fall on either side of an edge and disagree.
        const QDateTime at = now();
        darkTimer_ = arm(schedule, at, darkDelay_, &AppearanceCells::recomputeDark);
        effectiveDark_->setValue(schedule.isActiveAt(at));
        return;
    }
    // No timer is needed here, as a new platform brightness raises a signal that runs this method
    // again.
    effectiveDark_->setValue(platformDark_->value());
}

// The night style covers the saved one only while the schedule is active. The saved style is left
// as it is and shows again at the end of the night.
void AppearanceCells::recomputeStyle()
{
    if (effectiveColorStyle_->isDisposed()) {
        return;
    }
    styleTimer_.reset();
    styleDelay_.reset();
    const NightSchedule schedule = nightSchedule_->value();
    const QDateTime at = now();
    // A disabled schedule has no edge to wait for. Enabling it changes nightSchedule_, which runs
    // this method again.
    if (schedule.enabled) {
        styleTimer_ = arm(schedule, at, styleDelay_, &AppearanceCells::recomputeStyle);
    }
    effectiveColorStyle_->setValue(schedule.isActiveAt(at) ? TarloColorStyle::night : colorStyle_->value());
}

void AppearanceCells::platformBrightnessChanged(bool dark)
{
    // Setting the cell is enough, since its change signal runs recomputeDark().
    if (!platformDark_->isDisposed()) {
        platformDark_->setValue(dark);
    }
}

void AppearanceCells::applicationResumed(bool dark)
{
    // The brightness is stored first so that recomputeDark() reads the new one. Both
    // recomputations are called outright because an edge may have passed in the background even
    // when the brightness is the same as before.
    platformBrightnessChanged(dark);
    recomputeStyle();
    recomputeDark();
}

} // namespace tarlo
