/*
 * Supplies the theme settings page with values read on demand from the appearance cells and the
 * stored settings, and turns its edits into database writes. A change in a watched cell runs
 * refresh(), which updates the visit and grid state and then emits changed, the cue to read the
 * getters again. Setters leave the cells alone: most are stamped out by one macro, and they hand
 * tracked tasks to settingsWrites through write(). Those tasks may outlive the page, so they
 * capture the database pointer, and a QPointer where they report back to it.
 */
#include "features/settings/presentation/themes_settings_view_model.h"

#include "database/tarlo_database.h"
#include "features/settings/presentation/color_preview_tools.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/presentation/setup_highlight_tags.h"
#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/presentation/appearance_looks_controller.h"
#include "features/settings/presentation/appearance_option_set.h"
#include "features/settings/presentation/appearance_option_texts.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "common/tracked_tasks.h"
#include "providers/app_settings_cell.h"
#include "providers/appearance_cells.h"

#include <QLocale>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QMetaEnum>
#include <QPointer>

#include <type_traits>

namespace tarlo {

namespace {

// A stored shape; anything else shows as the column's default.
ArtShape artShapeOf(const QString& stored, ArtShape fallback)
{
    return memberByStoredName<ArtShape>(stored).value_or(fallback);
}

} // namespace

ThemesSettingsViewModel::ThemesSettingsViewModel(Deps deps, Hooks hooks, QObject* parent)
    : QObject(parent)
    , deps_(deps)
    , hooks_(std::move(hooks))
{
    AppearanceCells& cells = deps_.appearance;
    // refresh() is connected to just these cells. A getter that reads some other cell, such as
    // density(), has no connection of its own here and is read again when one of these changes.
    for (StateCell* cell : std::initializer_list<StateCell*>{
             &deps_.settings, &deps_.setupHighlights.pending(), &cells.effectiveDark(),
             &cells.platformBrightnessDark(), &cells.themeMode(), &cells.effectiveColorTuning(),
             &cells.effectiveColorStyle()}) {
        connect(cell, &StateCell::changed, this, &ThemesSettingsViewModel::refresh);
    }
    // Fills visit_ and grid_ for the first read. The changed it emits reaches nobody, as no one
    // can connect before the constructor returns.
    refresh();
}

ThemesSettingsViewModel::~ThemesSettingsViewModel() = default;

// Light gives false, and system takes the effective value, falling back to the platform's while
// there is none: with effectiveDark empty and platformDark true the result is true. Each remaining
// mode, OLED included, counts as dark.
bool ThemesSettingsViewModel::brightnessShownDark(ThemeMode mode, std::optional<bool> effectiveDark,
                                                 bool platformDark)
{
    if (mode == ThemeMode::light) {
        return false;
    }
    if (mode == ThemeMode::system) {
        return effectiveDark.value_or(platformDark);
    }
    return true;
}

// OLED is in effect when chosen outright, or under the system mode when its option is on and the
// brightness is dark. System with the option on but a light brightness gives false.
bool ThemesSettingsViewModel::oledInEffectFor(ThemeMode mode, bool oledForAuto, bool brightnessDark)
{
    return mode == ThemeMode::oled || (mode == ThemeMode::system && oledForAuto && brightnessDark);
}

// Maps each value but square to rounded, so a stored circle, an unknown name and an empty string
// come out the same way.
QString ThemesSettingsViewModel::shownCoverArtShape(const QString& stored)
{
    return stored == QLatin1String("square") ? stored : QStringLiteral("rounded");
}

// The order matters: visit_ and grid_ are brought up to date before changed goes out, because the
// page reads newOptions() and the rest in response. The pending highlights are absorbed on each
// run, whichever cell triggered it.
void ThemesSettingsViewModel::refresh()
{
    AppearanceCells& cells = deps_.appearance;
    visit_.absorb(pendingSetupHighlightsOf(deps_.setupHighlights));
    grid_.setInputs({cells.colorSchemeSeed().value(), cells.customColorPresets().value(),
                     cells.dynamicAlbumColorEnabled().value()});
    emit changed();
}

ThemeMode ThemesSettingsViewModel::themeMode() const
{
    return deps_.appearance.themeMode().value();
}

bool ThemesSettingsViewModel::autoTheme() const
{
    return themeMode() == ThemeMode::system;
}

bool ThemesSettingsViewModel::brightnessDark() const
{
    AppearanceCells& cells = deps_.appearance;
    return brightnessShownDark(themeMode(), cells.effectiveDark().value(), cells.platformBrightnessDark().value());
}

bool ThemesSettingsViewModel::oledInEffect() const
{
    return oledInEffectFor(themeMode(), oledForAuto(), brightnessDark());
}

bool ThemesSettingsViewModel::oledForAuto() const
{
    return deps_.appearance.oledForAuto().value();
}

AutoThemeSource ThemesSettingsViewModel::autoThemeSource() const
{
    return memberByStoredName<AutoThemeSource>(deps_.appearance.autoThemeSource().value()).value_or(AutoThemeSource::device);
}

TarloColorStyle ThemesSettingsViewModel::colorStyle() const
{
    return deps_.appearance.colorStyle().value();
}

QString ThemesSettingsViewModel::colorStyleDescription() const
{
    return colorStyleInfo(deps_.appearance.colorStyle().value()).description;
}

bool ThemesSettingsViewModel::dynamicAlbumColor() const
{
    return deps_.appearance.dynamicAlbumColorEnabled().value();
}

// Normalised by shownCoverArtShape() first, unlike the two shapes below, which take whatever
// member the stored name matches: a circle stored for cover art shows as rounded.
ArtShape ThemesSettingsViewModel::coverArtShape() const
{
    return artShapeOf(shownCoverArtShape(deps_.appearance.coverArtShape().value()), ArtShape::rounded);
}

ArtShape ThemesSettingsViewModel::nowPlayingArtShape() const
{
    return artShapeOf(deps_.appearance.nowPlayingArtShape().value(), ArtShape::rounded);
}

ArtShape ThemesSettingsViewModel::artistCardShape() const
{
    return artShapeOf(deps_.appearance.artistCardShape().value(), ArtShape::circle);
}

GridArtworkSize ThemesSettingsViewModel::gridArtworkSize() const
{
    return deps_.appearance.gridArtworkSize().value();
}

ArtistViewMode ThemesSettingsViewModel::artistViewMode() const
{
    const AppSettingsCell& settings = deps_.settings;
    return settings.hasModel() ? settings.model().artistViewMode() : ArtistViewMode::grid;
}

// The route to settingsWrites shared by the setters. The task runs under the tracker and not under
// this object, so work must not capture a bare this.
void ThemesSettingsViewModel::write(std::function<QCoro::Task<void>()> work, const QString& what)
{
    deps_.settingsWrites.start(std::move(work), what);
}

namespace {

// A number no member has, as a view could still pass, writes nothing.
template <typename T>
bool knownValue(T value)
{
    // The constexpr branch keeps QMetaEnum::fromType away from bool and QString, for which it
    // would not compile. valueToKey() gives null for a number without a member, so 99 passed for a
    // three-member enum is turned down.
    if constexpr (std::is_enum_v<T>) {
        return QMetaEnum::fromType<T>().valueToKey(static_cast<int>(value)) != nullptr;
    } else {
        return true;
    }
}

} // namespace

// Defines one setter per use. daoCall is pasted into the coroutine, so the value it names is the
// captured copy, not the parameter. That matters for the const QString& setters: capture by copy
// stores a QString, which stays valid after the caller's string is gone.
#define TARLO_THEMES_WRITE(method, Type, daoCall, what)                                                           \
    void ThemesSettingsViewModel::method(Type value)                                                              \
    {                                                                                                             \
        if (!knownValue(value)) {                                                                                 \
            return;                                                                                               \
        }                                                                                                         \
        TarloDatabase* database = &deps_.database;                                                                \
        std::function<QCoro::Task<void>()> work = [database, value]() -> QCoro::Task<void> {                      \
            co_await database->appSettingsDao().daoCall;                                                           \
        };                                                                                                        \
        write(std::move(work), QStringLiteral(what));                                                             \
    }

// This one runs appSettingsDao().setThemeMode(storedName(value)): enums are stored by name, bools
// and look ids are passed as they are. The DAO's setNightSchedule takes the auto theme source
// first and the auto dark window's minutes after it; setAutoThemeSource gives just the first,
// setAutoDarkWindow() just the other two. The night schedule itself is written by
// updateNightSchedule.
TARLO_THEMES_WRITE(setThemeMode, ThemeMode, setThemeMode(storedName(value)), "Theme mode")
TARLO_THEMES_WRITE(setOledForAuto, bool, setOledForAuto(value), "OLED for Auto")
TARLO_THEMES_WRITE(setAutoThemeSource, AutoThemeSource, setNightSchedule(storedName(value), std::nullopt, std::nullopt),
                   "Auto theme source")
TARLO_THEMES_WRITE(setAutoLooksEnabled, bool, setAutoLooks(value, std::nullopt, std::nullopt), "Auto looks")
TARLO_THEMES_WRITE(setAutoLightLook, const QString&, setAutoLooks(std::nullopt, value, std::nullopt), "Auto light look")
TARLO_THEMES_WRITE(setAutoDarkLook, const QString&, setAutoLooks(std::nullopt, std::nullopt, value), "Auto dark look")
TARLO_THEMES_WRITE(setColorStyle, TarloColorStyle, setColorStyle(storedName(value)), "Colour style")
TARLO_THEMES_WRITE(setDynamicAlbumColor, bool, setDynamicAlbumColorEnabled(value), "Dynamic album colour")
TARLO_THEMES_WRITE(setCoverArtShape, ArtShape, setCoverArtShape(storedName(value)), "Library art shape")
TARLO_THEMES_WRITE(setNowPlayingArtShape, ArtShape, setNowPlayingArtShape(storedName(value)), "Now playing art shape")
TARLO_THEMES_WRITE(setArtistCardShape, ArtShape, setArtistCardShape(storedName(value)), "Artist card shape")
TARLO_THEMES_WRITE(setGridArtworkSize, GridArtworkSize, setGridArtworkSize(storedName(value)), "Artwork size")
TARLO_THEMES_WRITE(setArtistViewMode, ArtistViewMode, setArtistViewMode(storedName(value)), "Artist view mode")
TARLO_THEMES_WRITE(setFlatSurfaces, bool, setFlatSurfaces(value), "Flat surfaces")
TARLO_THEMES_WRITE(setAlbumArtShade, bool, setAlbumArtShade(value), "Album art shade")
TARLO_THEMES_WRITE(setAlbumArtColoredShade, bool, setAlbumArtColoredShade(value), "Album art cover colour")
TARLO_THEMES_WRITE(setCornerStyle, TarloCornerStyle, setCornerStyle(storedName(value)), "Corner style")
TARLO_THEMES_WRITE(setDensity, TarloDensity, setHomeDensity(storedName(value)), "Density")
TARLO_THEMES_WRITE(setNowPlayingBackground, NowPlayingBackground, setNowPlayingBackground(storedName(value)),
                   "Now playing background")
#undef TARLO_THEMES_WRITE

bool ThemesSettingsViewModel::themeModeUsesRadioList(double width, double inset, const QList<double>& labelWidths)
{
    // The tarlo:: prefix is needed here and in the other wrappers that share a free function's
    // name: unqualified lookup would stop at the member, and this call would recurse without end.
    return tarlo::themeModeUsesRadioList(width, inset, labelWidths);
}

QDateTime ThemesSettingsViewModel::now() const
{
    return hooks_.options.now();
}

bool ThemesSettingsViewModel::use24Hour() const
{
    return localeUses24Hour(QLocale());
}

// Takes minutes since midnight, so 1290 stands for 21:30, and formats them for the default locale
// as it is at the time of the call.
QString ThemesSettingsViewModel::timeText(int minutes) const
{
    return minuteOfDayText(minutes, QLocale(), use24Hour());
}

int ThemesSettingsViewModel::autoDarkStartMinutes() const
{
    return deps_.appearance.autoDarkSchedule().value().startMinutes;
}

int ThemesSettingsViewModel::autoDarkEndMinutes() const
{
    return deps_.appearance.autoDarkSchedule().value().endMinutes;
}

QString ThemesSettingsViewModel::autoDarkStartLabel() const
{
    return QStringLiteral("Dark starts at ") + timeText(autoDarkStartMinutes());
}

QString ThemesSettingsViewModel::autoDarkEndLabel() const
{
    return QStringLiteral("Dark ends at ") + timeText(autoDarkEndMinutes());
}

QString ThemesSettingsViewModel::autoDarkNote() const
{
    return tarlo::autoDarkWindowNote(deps_.appearance.autoDarkSchedule().value(), timeText(autoDarkStartMinutes()),
                                     timeText(autoDarkEndMinutes()));
}

namespace {

// Returns a copy, empty while no model is loaded, so callers treat a missing model and a list
// without looks alike.
QList<AppearanceLook> storedLooks(const AppSettingsCell& settings)
{
    return settings.hasModel() ? settings.model().appearanceLooks() : QList<AppearanceLook>();
}

} // namespace

bool ThemesSettingsViewModel::autoLooksEnabled() const
{
    return deps_.appearance.autoLooksEnabled().value();
}

bool ThemesSettingsViewModel::autoLooksSwitchEnabled() const
{
    return tarlo::autoLooksSwitchEnabled(!storedLooks(deps_.settings).isEmpty(), autoLooksEnabled());
}

QString ThemesSettingsViewModel::autoLooksSubtitle() const
{
    return tarlo::autoLooksSubtitle(!storedLooks(deps_.settings).isEmpty());
}

QList<AppearanceLookEntry> ThemesSettingsViewModel::looks() const
{
    QList<AppearanceLookEntry> list;
    for (const AppearanceLook& look : storedLooks(deps_.settings)) {
        list.append({look.id, look.name});
    }
    return list;
}

QString ThemesSettingsViewModel::autoLightLookId() const
{
    return shownAutoLookId(deps_.appearance.autoLightLookId().value(), storedLooks(deps_.settings)).value_or(QString());
}

QString ThemesSettingsViewModel::autoDarkLookId() const
{
    return shownAutoLookId(deps_.appearance.autoDarkLookId().value(), storedLooks(deps_.settings)).value_or(QString());
}

bool ThemesSettingsViewModel::nightScheduleEnabled() const
{
    return deps_.appearance.nightSchedule().value().enabled;
}

int ThemesSettingsViewModel::nightStartMinutes() const
{
    return deps_.appearance.nightSchedule().value().startMinutes;
}

int ThemesSettingsViewModel::nightEndMinutes() const
{
    return deps_.appearance.nightSchedule().value().endMinutes;
}

QString ThemesSettingsViewModel::nightStartLabel() const
{
    return QStringLiteral("Starts at ") + timeText(nightStartMinutes());
}

QString ThemesSettingsViewModel::nightEndLabel() const
{
    return QStringLiteral("Ends at ") + timeText(nightEndMinutes());
}

QString ThemesSettingsViewModel::nightScheduleSubtitle() const
{
    return tarlo::nightScheduleSubtitle(deps_.appearance.nightSchedule().value(),
                                        deps_.appearance.colorStyle().value(), timeText(nightStartMinutes()),
                                        timeText(nightEndMinutes()))
        .value_or(QString());
}

bool ThemesSettingsViewModel::nightScheduleSwitchEnabled() const
{
    return tarlo::nightScheduleSwitchEnabled(deps_.appearance.nightSchedule().value(),
                                             deps_.appearance.colorStyle().value());
}

// Turns the hook's time into minutes of the day, the unit the schedule's start and end use: 21:30
// becomes 21 * 60 + 30 = 1290. Seconds are dropped.
QStringList ThemesSettingsViewModel::nightScheduleNotes() const
{
    const QTime time = now().time();
    return tarlo::nightScheduleNotes(deps_.appearance.nightSchedule().value(),
                                     deps_.appearance.colorStyle().value(), time.hour() * 60 + time.minute(),
                                     timeText(nightEndMinutes()));
}

bool ThemesSettingsViewModel::flatSurfaces() const
{
    return deps_.appearance.flatSurfaces().value();
}

bool ThemesSettingsViewModel::flatAreaSurfaces() const
{
    return deps_.appearance.flatAreas().value().surfaces;
}

bool ThemesSettingsViewModel::flatAreaNowPlaying() const
{
    return deps_.appearance.flatAreas().value().nowPlaying;
}

bool ThemesSettingsViewModel::flatAreaArtworkText() const
{
    return deps_.appearance.flatAreas().value().artworkText;
}

// The glow goes only when flat surfaces are on and the surfaces area is included. With
// flatSurfaces() true and flatAreaSurfaces() false it stays.
bool ThemesSettingsViewModel::chipGlow() const
{
    return !(flatSurfaces() && flatAreaSurfaces());
}

bool ThemesSettingsViewModel::albumArtShade() const
{
    return deps_.appearance.albumArtShade().value();
}

bool ThemesSettingsViewModel::albumArtColoredShade() const
{
    return deps_.appearance.albumArtColoredShade().value();
}

// Builds an option set with just the two flat fields filled and leaves the rule to
// AppearanceOptionSet; the other fields keep their defaults. A rule that came to use a further
// field would need it set here and in nowPlayingBackgroundFootnote().
bool ThemesSettingsViewModel::albumArtShadeAvailable() const
{
    AppearanceOptionSet set;
    set.flatSurfaces = flatSurfaces();
    set.flatAreas = deps_.appearance.flatAreas().value();
    return set.albumArtShadeEnabled();
}

NowPlayingBackground ThemesSettingsViewModel::nowPlayingBackground() const
{
    return deps_.appearance.nowPlayingBackground().value();
}

QString ThemesSettingsViewModel::nowPlayingBackgroundDescription() const
{
    return tarlo::nowPlayingBackgroundDescription(deps_.appearance.nowPlayingBackground().value());
}

QString ThemesSettingsViewModel::nowPlayingBackgroundFootnote() const
{
    AppearanceOptionSet set;
    set.flatSurfaces = flatSurfaces();
    set.flatAreas = deps_.appearance.flatAreas().value();
    return tarlo::nowPlayingBackgroundFootnote(oledInEffect(), set.nowPlayingBackgroundFlattened()).value_or(QString());
}

TarloDensity ThemesSettingsViewModel::density() const
{
    return deps_.appearance.density().value();
}

namespace {

// Rounded stands in until the settings model is loaded. Both the style and its description go
// through this, so they agree before loading as well.
TarloCornerStyle storedCornerStyle(const AppSettingsCell& settings)
{
    return settings.hasModel() ? settings.model().cornerStyle() : TarloCornerStyle::rounded;
}

} // namespace

TarloCornerStyle ThemesSettingsViewModel::cornerStyle() const
{
    return storedCornerStyle(deps_.settings);
}

QString ThemesSettingsViewModel::cornerStyleDescription() const
{
    return tarlo::cornerStyleDescription(storedCornerStyle(deps_.settings));
}

QString ThemesSettingsViewModel::colorTuningSummary() const
{
    return tarlo::colorTuningSummary(deps_.appearance.effectiveColorTuning().value(), brightnessDark());
}

QList<ColorStylePreviewTile> ThemesSettingsViewModel::stylePreviews() const
{
    const TarloColorStyle selected = deps_.appearance.colorStyle().value();
    const std::optional<qint64> seed = hooks_.effectiveSeed();
    // A missing seed becomes kNoSeedColor. The cast keeps the low 32 bits of the 64-bit number, so
    // 0xFF336699 passes unchanged.
    const quint32 seedColour = quint32(seed.value_or(kNoSeedColor));
    const ColorTuning tuning = deps_.appearance.effectiveColorTuning().value();
    const bool dark = brightnessDark();
    const bool oled = oledInEffect();
    return colorStylePreviewTiles(hooks_.previews, selected, tuning, dark, seedColour, oled);
}

// Lists names in the order of allSetupHighlights(). Newness is asked of visit_, not of the pending
// set directly, so it builds on what refresh() has absorbed.
QStringList ThemesSettingsViewModel::newOptions() const
{
    QStringList names;
    for (SetupHighlight highlight : allSetupHighlights()) {
        if (visit_.isNew(highlight)) {
            names.append(setupHighlightName(highlight));
        }
    }
    return names;
}

// Feeds a visibility fraction to the option's tracker and records the highlight as seen when
// onVisibility() returns true. A highlight that is not new in this visit returns early and gets no
// tracker.
void ThemesSettingsViewModel::reportOptionVisibility(SetupHighlight highlight, double fraction)
{
    if (!visit_.isNew(highlight)) {
        return;
    }
    // try_emplace builds the tracker on the first report and leaves an existing one untouched, so
    // later reports reach the same object. The highlight is passed twice, as map key and as
    // constructor argument.
    HighlightedAppearanceOption& option = tagged_.try_emplace(highlight, highlight).first->second;
    if (option.onVisibility(fraction, true, pendingSetupHighlightsOf(deps_.setupHighlights))) {
        recordSetupHighlightSeen(deps_.settingsWrites, deps_.setupHighlights.service(), option);
    }
}

bool ThemesSettingsViewModel::highlightIsNew(SetupHighlight highlight) const
{
    return visit_.isNew(highlight);
}

void ThemesSettingsViewModel::setNightSchedule(bool enabled, int startMinutes, int endMinutes)
{
    TarloDatabase* database = &deps_.database;
    std::function<QCoro::Task<void>()> work = [database, enabled, startMinutes, endMinutes]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().updateNightSchedule(enabled, startMinutes, endMinutes);
    };
    write(std::move(work), QStringLiteral("Night schedule"));
}

// The areas are stored together as one number, so the new value is made from the published areas
// with one of them changed. It is computed here, before the task is handed over, and the task
// carries just the number.
void ThemesSettingsViewModel::setFlatArea(FlatArea area, bool on)
{
    const qint64 bits = deps_.appearance.flatAreas().value().with(area, on).bits();
    TarloDatabase* database = &deps_.database;
    std::function<QCoro::Task<void>()> work = [database, bits]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().setFlatAreas(bits);
    };
    write(std::move(work), QStringLiteral("Flat areas"));
}

void ThemesSettingsViewModel::setAutoDarkWindow(int startMinutes, int endMinutes)
{
    TarloDatabase* database = &deps_.database;
    std::function<QCoro::Task<void>()> work = [database, startMinutes, endMinutes]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().setNightSchedule(std::nullopt, startMinutes, endMinutes);
    };
    write(std::move(work), QStringLiteral("Auto dark window"));
}

// An invalid or null variant means no seed and is kept apart from 0, which is passed on as a
// number. Both cases go through normalizeSeed() before the write.
void ThemesSettingsViewModel::selectSeed(const QVariant& value)
{
    const std::optional<qint64> seed = normalizeSeed(value.isValid() && !value.isNull()
                                                         ? std::optional<qint64>(value.toLongLong())
                                                         : std::nullopt);
    TarloDatabase* database = &deps_.database;
    std::function<QCoro::Task<void>()> work = [database, seed]() -> QCoro::Task<void> {
        co_await database->appSettingsDao().setColorSchemeSeed(seed);
    };
    write(std::move(work), QStringLiteral("Accent colour"));
}

// The colour is applied whether or not it is saved; keeping it as a preset is a second, separate
// write, handed over after the accent colour's.
void ThemesSettingsViewModel::customColorPicked(qint64 value, bool save)
{
    selectSeed(QVariant(value));
    if (!save) {
        return;
    }
    TarloDatabase* database = &deps_.database;
    const QPointer<ThemesSettingsViewModel> self(this);
    std::function<QCoro::Task<void>()> work = [database, value, self]() -> QCoro::Task<void> {
        const bool saved = co_await saveCustomColorPreset(*database, value);
        // Saving may finish after the page is gone, so the message needs a live page as well as a
        // true result. The database pointer is captured on its own for the same reason.
        if (saved && self) {
            self->hooks_.success(QStringLiteral("Custom preset saved"));
        }
    };
    write(std::move(work), QStringLiteral("Custom colour preset"));
}

// Parented to the dialog, or to this view model when there is none, so the picker is destroyed
// with that parent at the latest.
CustomColorPickerModel* ThemesSettingsViewModel::createColorPicker(QObject* dialog, const QColor& initial)
{
    // The engine owns it: the dialog destroys the last one when it opens again.
    return new CustomColorPickerModel(initial, dialog ? dialog : this);
}

// The question may stay open after the page closes, so the flow is started detached with a
// QPointer and its own confirm function instead of relying on this. It joins settingsWrites only
// once the user has agreed.
void ThemesSettingsViewModel::deletePreset(qint64 value)
{
    launchDetached(askThenDelete(QPointer<ThemesSettingsViewModel>(this), hooks_.confirm.function(), value),
                   QStringLiteral("Custom colour preset deletion"));
}

QCoro::Task<void> ThemesSettingsViewModel::askThenDelete(QPointer<ThemesSettingsViewModel> self, Confirm confirm,
                                                         qint64 value)
{
    const bool confirmed = co_await confirm(QStringLiteral("Delete Preset"),
                                            QStringLiteral("Delete this custom color preset?"),
                                            QStringLiteral("Delete Preset"));
    // Only while the page is still shown.
    if (!confirmed || !self) {
        co_return;
    }
    // self was checked just above and nothing suspends in between, so its members can be read
    // here. The work tests self again because the page can close while the deletion runs; the
    // deletion itself goes ahead either way.
    TarloDatabase* database = &self->deps_.database;
    std::function<QCoro::Task<void>()> work = [database, value, self]() -> QCoro::Task<void> {
        co_await deleteCustomColorPreset(*database, value);
        if (self) {
            self->hooks_.success(QStringLiteral("Custom preset deleted"));
        }
    };
    self->write(std::move(work), QStringLiteral("Custom colour preset deletion"));
}

} // namespace tarlo
