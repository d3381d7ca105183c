#include "features/settings/presentation/themes_settings_view_model.h"

#include "common/detached_task.h"
#include "database/daos/app_settings_dao.h"
#include "features/settings/presentation/appearance_option_texts.h"
#include "providers/app_graph.h"
#include "providers/appearance_cells.h"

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
             &graph_.appSettings(), &cells.effectiveDark(), &cells.platformBrightnessDark(), &cells.themeMode()}) {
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
#undef TARLO_THEMES_WRITE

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
        if (saved && self && self->hooks_.success) {
            self->hooks_.success(QStringLiteral("Custom preset saved"));
        }
    };
    write(std::move(work), QStringLiteral("Custom colour preset"));
}

CustomColorPickerModel* ThemesSettingsViewModel::createColorPicker(QObject* dialog, const QColor& initial)
{
    auto* model = new CustomColorPickerModel(initial, dialog ? dialog : this);
    QQmlEngine::setObjectOwnership(model, QQmlEngine::CppOwnership);
    return model;
}

void ThemesSettingsViewModel::deletePreset(qint64 value)
{
    if (!hooks_.confirm) {
        return;
    }
    launchDetached(askThenDelete(QPointer<ThemesSettingsViewModel>(this), hooks_.confirm, value),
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
        if (self && self->hooks_.success) {
            self->hooks_.success(QStringLiteral("Custom preset deleted"));
        }
    };
    self->write(std::move(work), QStringLiteral("Custom colour preset deletion"));
}

} // namespace tarlo
