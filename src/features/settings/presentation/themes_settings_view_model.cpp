#include "features/settings/presentation/themes_settings_view_model.h"

#include "features/settings/presentation/color_preview_tools.h"
#include "features/onboarding/presentation/setup_highlights_provider.h"
#include "features/settings/presentation/setup_highlight_tags.h"
#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "features/onboarding/presentation/setup_highlights_provider.h"
#include "features/settings/presentation/appearance_looks_controller.h"
#include "features/settings/presentation/appearance_option_set.h"
#include "features/settings/presentation/appearance_option_texts.h"
#include "features/settings/presentation/color_tuning_panel.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"

#include <QLocale>
#include <QMetaEnum>
#include <QQmlEngine>
#include <QPointer>

namespace tarlo {

namespace {

QString keyOf(TarloColorStyle style)
{
    return colorStyleInfo(style).key;
}

QString sizeName(GridArtworkSize size)
{
    switch (size) {
    case GridArtworkSize::small:
        return QStringLiteral("small");
    case GridArtworkSize::medium:
        return QStringLiteral("medium");
    case GridArtworkSize::large:
        return QStringLiteral("large");
    case GridArtworkSize::auto_:
    default:
        return QStringLiteral("auto");
    }
}

} // namespace

ThemesSettingsViewModel::ThemesSettingsViewModel(AppGraph& graph, Hooks hooks, QObject* parent)
    : QObject(parent)
    , graph_(graph)
    , hooks_(std::move(hooks))
{
    AppearanceCells& cells = graph_.appearance();
    for (StateCell* cell : std::initializer_list<StateCell*>{
             &graph_.appSettings(), &graph_.setupHighlights().pending(), &cells.effectiveDark(),
             &cells.platformBrightnessDark(), &cells.themeMode(), &cells.effectiveColorTuning(),
             &cells.effectiveColorStyle()}) {
        connect(cell, &StateCell::changed, this, &ThemesSettingsViewModel::refresh);
    }
    refresh();
}

ThemesSettingsViewModel::~ThemesSettingsViewModel() = default;

bool ThemesSettingsViewModel::brightnessShownDark(const QString& mode, std::optional<bool> effectiveDark,
                                                 bool platformDark)
{
    if (mode == QLatin1String("light")) {
        return false;
    }
    if (mode == QLatin1String("system")) {
        return effectiveDark.value_or(platformDark);
    }
    return true;
}

bool ThemesSettingsViewModel::oledInEffectFor(const QString& mode, bool oledForAuto, bool brightnessDark)
{
    return mode == QLatin1String("oled") || (mode == QLatin1String("system") && oledForAuto && brightnessDark);
}

QString ThemesSettingsViewModel::shownCoverArtShape(const QString& stored)
{
    return stored == QLatin1String("square") ? stored : QStringLiteral("rounded");
}

void ThemesSettingsViewModel::refresh()
{
    AppearanceCells& cells = graph_.appearance();
    visit_.absorb(pendingSetupHighlightsOf(graph_.setupHighlights()));
    grid_.setInputs({cells.colorSchemeSeed().value(), cells.customColorPresets().value(),
                     cells.dynamicAlbumColorEnabled().value()});
    emit changed();
}

QString ThemesSettingsViewModel::themeMode() const
{
    return graph_.appearance().themeMode().value();
}

bool ThemesSettingsViewModel::brightnessDark() const
{
    AppearanceCells& cells = graph_.appearance();
    return brightnessShownDark(themeMode(), cells.effectiveDark().value(), cells.platformBrightnessDark().value());
}

bool ThemesSettingsViewModel::oledInEffect() const
{
    return oledInEffectFor(themeMode(), oledForAuto(), brightnessDark());
}

bool ThemesSettingsViewModel::oledForAuto() const
{
    return graph_.appearance().oledForAuto().value();
}

QString ThemesSettingsViewModel::autoThemeSource() const
{
    return graph_.appearance().autoThemeSource().value();
}

QString ThemesSettingsViewModel::colorStyle() const
{
    return keyOf(graph_.appearance().colorStyle().value());
}

QString ThemesSettingsViewModel::colorStyleDescription() const
{
    return colorStyleInfo(graph_.appearance().colorStyle().value()).description;
}

bool ThemesSettingsViewModel::dynamicAlbumColor() const
{
    return graph_.appearance().dynamicAlbumColorEnabled().value();
}

QString ThemesSettingsViewModel::coverArtShape() const
{
    return shownCoverArtShape(graph_.appearance().coverArtShape().value());
}

QString ThemesSettingsViewModel::nowPlayingArtShape() const
{
    return graph_.appearance().nowPlayingArtShape().value();
}

QString ThemesSettingsViewModel::artistCardShape() const
{
    return graph_.appearance().artistCardShape().value();
}

QString ThemesSettingsViewModel::gridArtworkSize() const
{
    return sizeName(graph_.appearance().gridArtworkSize().value());
}

QString ThemesSettingsViewModel::artistViewMode() const
{
    const AppSettingsCell& settings = graph_.appSettings();
    const QString mode = settings.hasModel() ? settings.model().artistViewMode() : QString();
    return mode == QLatin1String("list") ? mode : QStringLiteral("grid");
}

void ThemesSettingsViewModel::write(std::function<QCoro::Task<void>()> work, const QString& what)
{
    graph_.settingsWrites().start(std::move(work), what);
}

#define TARLO_THEMES_WRITE(method, Type, daoCall, what)                                                           \
    void ThemesSettingsViewModel::method(Type value)                                                              \
    {                                                                                                             \
        TarloDatabase* database = &graph_.database();                                                             \
        std::function<QCoro::Task<void>()> work = [database, value]() -> QCoro::Task<void> {                      \
            co_await AppSettingsDao(*database).daoCall;                                                           \
        };                                                                                                        \
        write(std::move(work), QStringLiteral(what));                                                             \
    }

TARLO_THEMES_WRITE(setThemeMode, const QString&, setThemeMode(value), "Theme mode")
TARLO_THEMES_WRITE(setOledForAuto, bool, setOledForAuto(value), "OLED for Auto")
TARLO_THEMES_WRITE(setAutoThemeSource, const QString&, setNightSchedule(value, std::nullopt, std::nullopt),
                   "Auto theme source")
TARLO_THEMES_WRITE(setAutoLooksEnabled, bool, setAutoLooks(value, std::nullopt, std::nullopt), "Auto looks")
TARLO_THEMES_WRITE(setAutoLightLook, const QString&, setAutoLooks(std::nullopt, value, std::nullopt), "Auto light look")
TARLO_THEMES_WRITE(setAutoDarkLook, const QString&, setAutoLooks(std::nullopt, std::nullopt, value), "Auto dark look")
TARLO_THEMES_WRITE(setColorStyle, const QString&, setColorStyle(value), "Colour style")
TARLO_THEMES_WRITE(setDynamicAlbumColor, bool, setDynamicAlbumColorEnabled(value), "Dynamic album colour")
TARLO_THEMES_WRITE(setCoverArtShape, const QString&, setCoverArtShape(value), "Library art shape")
TARLO_THEMES_WRITE(setNowPlayingArtShape, const QString&, setNowPlayingArtShape(value), "Now playing art shape")
TARLO_THEMES_WRITE(setArtistCardShape, const QString&, setArtistCardShape(value), "Artist card shape")
TARLO_THEMES_WRITE(setGridArtworkSize, const QString&, setGridArtworkSize(value), "Artwork size")
TARLO_THEMES_WRITE(setArtistViewMode, const QString&, setArtistViewMode(value), "Artist view mode")
TARLO_THEMES_WRITE(setFlatSurfaces, bool, setFlatSurfaces(value), "Flat surfaces")
TARLO_THEMES_WRITE(setAlbumArtShade, bool, setAlbumArtShade(value), "Album art shade")
TARLO_THEMES_WRITE(setAlbumArtColoredShade, bool, setAlbumArtColoredShade(value), "Album art cover colour")
TARLO_THEMES_WRITE(setCornerStyle, const QString&, setCornerStyle(value), "Corner style")
TARLO_THEMES_WRITE(setDensity, const QString&, setHomeDensity(value), "Density")
TARLO_THEMES_WRITE(setNowPlayingBackground, const QString&, setNowPlayingBackground(value), "Now playing background")
#undef TARLO_THEMES_WRITE

bool ThemesSettingsViewModel::themeModeUsesRadioList(double width, double inset, const QVariantList& labelWidths)
{
    QList<double> widths;
    for (const QVariant& w : labelWidths) {
        widths.append(w.toDouble());
    }
    return tarlo::themeModeUsesRadioList(width, inset, widths);
}

QDateTime ThemesSettingsViewModel::now() const
{
    return hooks_.options.now();
}

bool ThemesSettingsViewModel::use24Hour() const
{
    return localeUses24Hour(QLocale());
}

QString ThemesSettingsViewModel::timeText(int minutes) const
{
    return minuteOfDayText(minutes, QLocale(), use24Hour());
}

int ThemesSettingsViewModel::autoDarkStartMinutes() const
{
    return graph_.appearance().autoDarkSchedule().value().startMinutes;
}

int ThemesSettingsViewModel::autoDarkEndMinutes() const
{
    return graph_.appearance().autoDarkSchedule().value().endMinutes;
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
    return tarlo::autoDarkWindowNote(graph_.appearance().autoDarkSchedule().value(), timeText(autoDarkStartMinutes()),
                                     timeText(autoDarkEndMinutes()));
}

namespace {

QList<AppearanceLook> storedLooks(AppGraph& graph)
{
    const AppSettingsCell& settings = graph.appSettings();
    return settings.hasModel() ? settings.model().appearanceLooks() : QList<AppearanceLook>();
}

} // namespace

bool ThemesSettingsViewModel::autoLooksEnabled() const
{
    return graph_.appearance().autoLooksEnabled().value();
}

bool ThemesSettingsViewModel::autoLooksSwitchEnabled() const
{
    return tarlo::autoLooksSwitchEnabled(!storedLooks(graph_).isEmpty(), autoLooksEnabled());
}

QString ThemesSettingsViewModel::autoLooksSubtitle() const
{
    return tarlo::autoLooksSubtitle(!storedLooks(graph_).isEmpty());
}

QVariantList ThemesSettingsViewModel::looks() const
{
    QVariantList list;
    for (const AppearanceLook& look : storedLooks(graph_)) {
        list.append(QVariantMap{{QStringLiteral("id"), look.id}, {QStringLiteral("name"), look.name}});
    }
    return list;
}

QString ThemesSettingsViewModel::autoLightLookId() const
{
    return shownAutoLookId(graph_.appearance().autoLightLookId().value(), storedLooks(graph_)).value_or(QString());
}

QString ThemesSettingsViewModel::autoDarkLookId() const
{
    return shownAutoLookId(graph_.appearance().autoDarkLookId().value(), storedLooks(graph_)).value_or(QString());
}

bool ThemesSettingsViewModel::nightScheduleEnabled() const
{
    return graph_.appearance().nightSchedule().value().enabled;
}

int ThemesSettingsViewModel::nightStartMinutes() const
{
    return graph_.appearance().nightSchedule().value().startMinutes;
}

int ThemesSettingsViewModel::nightEndMinutes() const
{
    return graph_.appearance().nightSchedule().value().endMinutes;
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
    return tarlo::nightScheduleSubtitle(graph_.appearance().nightSchedule().value(),
                                        graph_.appearance().colorStyle().value(), timeText(nightStartMinutes()),
                                        timeText(nightEndMinutes()))
        .value_or(QString());
}

bool ThemesSettingsViewModel::nightScheduleSwitchEnabled() const
{
    return tarlo::nightScheduleSwitchEnabled(graph_.appearance().nightSchedule().value(),
                                             graph_.appearance().colorStyle().value());
}

QStringList ThemesSettingsViewModel::nightScheduleNotes() const
{
    const QTime time = now().time();
    return tarlo::nightScheduleNotes(graph_.appearance().nightSchedule().value(),
                                     graph_.appearance().colorStyle().value(), time.hour() * 60 + time.minute(),
                                     timeText(nightEndMinutes()));
}

bool ThemesSettingsViewModel::flatSurfaces() const
{
    return graph_.appearance().flatSurfaces().value();
}

bool ThemesSettingsViewModel::flatAreaSurfaces() const
{
    return graph_.appearance().flatAreas().value().surfaces;
}

bool ThemesSettingsViewModel::flatAreaNowPlaying() const
{
    return graph_.appearance().flatAreas().value().nowPlaying;
}

bool ThemesSettingsViewModel::flatAreaArtworkText() const
{
    return graph_.appearance().flatAreas().value().artworkText;
}

bool ThemesSettingsViewModel::chipGlow() const
{
    return !(flatSurfaces() && flatAreaSurfaces());
}

bool ThemesSettingsViewModel::albumArtShade() const
{
    return graph_.appearance().albumArtShade().value();
}

bool ThemesSettingsViewModel::albumArtColoredShade() const
{
    return graph_.appearance().albumArtColoredShade().value();
}

bool ThemesSettingsViewModel::albumArtShadeAvailable() const
{
    AppearanceOptionSet set;
    set.flatSurfaces = flatSurfaces();
    set.flatAreas = graph_.appearance().flatAreas().value();
    return set.albumArtShadeEnabled();
}

QString ThemesSettingsViewModel::nowPlayingBackground() const
{
    return storedName(graph_.appearance().nowPlayingBackground().value());
}

QString ThemesSettingsViewModel::nowPlayingBackgroundDescription() const
{
    return tarlo::nowPlayingBackgroundDescription(graph_.appearance().nowPlayingBackground().value());
}

QString ThemesSettingsViewModel::nowPlayingBackgroundFootnote() const
{
    AppearanceOptionSet set;
    set.flatSurfaces = flatSurfaces();
    set.flatAreas = graph_.appearance().flatAreas().value();
    return tarlo::nowPlayingBackgroundFootnote(oledInEffect(), set.nowPlayingBackgroundFlattened()).value_or(QString());
}

QString ThemesSettingsViewModel::density() const
{
    return storedName(graph_.appearance().density().value());
}

namespace {

TarloCornerStyle storedCornerStyle(AppGraph& graph)
{
    const AppSettingsCell& settings = graph.appSettings();
    return settings.hasModel() ? settings.model().cornerStyle() : TarloCornerStyle::rounded;
}

} // namespace

QString ThemesSettingsViewModel::cornerStyle() const
{
    return storedName(storedCornerStyle(graph_));
}

QString ThemesSettingsViewModel::cornerStyleDescription() const
{
    return tarlo::cornerStyleDescription(storedCornerStyle(graph_));
}

QString ThemesSettingsViewModel::colorTuningSummary() const
{
    return tarlo::colorTuningSummary(graph_.appearance().effectiveColorTuning().value(), brightnessDark());
}

QVariantList ThemesSettingsViewModel::stylePreviews() const
{
    const TarloColorStyle selected = graph_.appearance().colorStyle().value();
    const std::optional<qint64> seed = hooks_.effectiveSeed();
    const quint32 seedColour = quint32(seed.value_or(kNoSeedColor));
    const ColorTuning tuning = graph_.appearance().effectiveColorTuning().value();
    const bool dark = brightnessDark();
    const bool oled = oledInEffect();
    return colorStylePreviewTiles(hooks_.previews, selected, tuning, dark, seedColour, oled);
}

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

void ThemesSettingsViewModel::reportOptionVisibility(const QString& name, double fraction)
{
    for (SetupHighlight highlight : allSetupHighlights()) {
        if (setupHighlightName(highlight) != name) {
            continue;
        }
        if (!visit_.isNew(highlight)) {
            return;
        }
        HighlightedAppearanceOption& option = tagged_.try_emplace(highlight, highlight).first->second;
        if (option.onVisibility(fraction, true, pendingSetupHighlightsOf(graph_.setupHighlights()))) {
            recordSetupHighlightSeen(graph_.settingsWrites(), graph_.setupHighlights().service(), option);
        }
        return;
    }
}

void ThemesSettingsViewModel::setNightSchedule(bool enabled, int startMinutes, int endMinutes)
{
    TarloDatabase* database = &graph_.database();
    std::function<QCoro::Task<void>()> work = [database, enabled, startMinutes, endMinutes]() -> QCoro::Task<void> {
        co_await AppSettingsDao(*database).updateNightSchedule(enabled, startMinutes, endMinutes);
    };
    write(std::move(work), QStringLiteral("Night schedule"));
}

void ThemesSettingsViewModel::setFlatArea(const QString& area, bool on)
{
    FlatAreas::Changes changes;
    if (area == QLatin1String("surfaces")) {
        changes.surfaces = on;
    } else if (area == QLatin1String("nowPlaying")) {
        changes.nowPlaying = on;
    } else if (area == QLatin1String("artworkText")) {
        changes.artworkText = on;
    } else {
        return;
    }
    const qint64 bits = graph_.appearance().flatAreas().value().copyWith(changes).bits();
    TarloDatabase* database = &graph_.database();
    std::function<QCoro::Task<void>()> work = [database, bits]() -> QCoro::Task<void> {
        co_await AppSettingsDao(*database).setFlatAreas(bits);
    };
    write(std::move(work), QStringLiteral("Flat areas"));
}

void ThemesSettingsViewModel::setAutoDarkWindow(int startMinutes, int endMinutes)
{
    TarloDatabase* database = &graph_.database();
    std::function<QCoro::Task<void>()> work = [database, startMinutes, endMinutes]() -> QCoro::Task<void> {
        co_await AppSettingsDao(*database).setNightSchedule(std::nullopt, startMinutes, endMinutes);
    };
    write(std::move(work), QStringLiteral("Auto dark window"));
}

void ThemesSettingsViewModel::selectSeed(const QVariant& value)
{
    const std::optional<qint64> seed = normalizeSeed(value.isValid() && !value.isNull()
                                                         ? std::optional<qint64>(value.toLongLong())
                                                         : std::nullopt);
    TarloDatabase* database = &graph_.database();
    std::function<QCoro::Task<void>()> work = [database, seed]() -> QCoro::Task<void> {
        co_await AppSettingsDao(*database).setColorSchemeSeed(seed);
    };
    write(std::move(work), QStringLiteral("Accent colour"));
}

void ThemesSettingsViewModel::customColorPicked(qint64 value, bool save)
{
    selectSeed(QVariant(value));
    if (!save) {
        return;
    }
    TarloDatabase* database = &graph_.database();
    const QPointer<ThemesSettingsViewModel> self(this);
    std::function<QCoro::Task<void>()> work = [database, value, self]() -> QCoro::Task<void> {
        const bool saved = co_await saveCustomColorPreset(*database, value);
        if (saved && self) {
            self->hooks_.success(QStringLiteral("Custom preset saved"));
        }
    };
    write(std::move(work), QStringLiteral("Custom colour preset"));
}

CustomColorPickerModel* ThemesSettingsViewModel::createColorPicker(QObject* dialog, const QColor& initial)
{
    // The engine owns it: the dialog destroys the last one when it opens again.
    return new CustomColorPickerModel(initial, dialog ? dialog : this);
}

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
    TarloDatabase* database = &self->graph_.database();
    std::function<QCoro::Task<void>()> work = [database, value, self]() -> QCoro::Task<void> {
        co_await deleteCustomColorPreset(*database, value);
        if (self) {
            self->hooks_.success(QStringLiteral("Custom preset deleted"));
        }
    };
    self->write(std::move(work), QStringLiteral("Custom colour preset deletion"));
}

} // namespace tarlo
