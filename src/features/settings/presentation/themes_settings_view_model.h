#pragma once

#include "common/required_hook.h"
#include "features/settings/domain/flat_areas.h"
#include "features/settings/domain/settings_enums.h"
#include "features/settings/presentation/color_preview_tools.h"
#include "features/settings/presentation/color_scheme_grid.h"
#include "features/settings/presentation/custom_color_picker.h"
#include "features/settings/presentation/setup_highlight_tags.h"

#include <QDateTime>
#include <QStringList>
#include <QList>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>

namespace tarlo {

class AppSettingsCell;
class AppearanceCells;
class SetupHighlightCells;
class TarloDatabase;
class TrackedTasks;

// A saved Look as the Auto looks drop-downs list it.
struct AppearanceLookEntry {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT FINAL)
    Q_PROPERTY(QString name MEMBER name CONSTANT FINAL)

public:
    QString id;
    QString name;
    bool operator==(const AppearanceLookEntry&) const = default;
};

struct ThemesSettingsOptions {
    // The clock, read once per change.
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The themes page: the values it shows, derived on each change of the
// settings, and one write per control, each of its own column.
class ThemesSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::SettingsEnums::ThemeMode themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(bool autoTheme READ autoTheme NOTIFY changed)
    Q_PROPERTY(bool brightnessDark READ brightnessDark NOTIFY changed)
    Q_PROPERTY(bool oledInEffect READ oledInEffect NOTIFY changed)
    Q_PROPERTY(bool oledForAuto READ oledForAuto NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::AutoThemeSource autoThemeSource READ autoThemeSource NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::TarloColorStyle colorStyle READ colorStyle NOTIFY changed)
    Q_PROPERTY(QString colorStyleDescription READ colorStyleDescription NOTIFY changed)
    Q_PROPERTY(bool dynamicAlbumColor READ dynamicAlbumColor NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::ArtShape coverArtShape READ coverArtShape NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::ArtShape nowPlayingArtShape READ nowPlayingArtShape NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::ArtShape artistCardShape READ artistCardShape NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::GridArtworkSize gridArtworkSize READ gridArtworkSize NOTIFY changed)
    Q_PROPERTY(tarlo::artist_view_enums::ArtistViewMode artistViewMode READ artistViewMode NOTIFY changed)
    Q_PROPERTY(tarlo::ColorSchemeGridModel* accentGrid READ accentGrid CONSTANT)
    // Times of day.
    Q_PROPERTY(bool use24Hour READ use24Hour NOTIFY changed)
    // The automatic dark window.
    Q_PROPERTY(int autoDarkStartMinutes READ autoDarkStartMinutes NOTIFY changed)
    Q_PROPERTY(int autoDarkEndMinutes READ autoDarkEndMinutes NOTIFY changed)
    Q_PROPERTY(QString autoDarkStartLabel READ autoDarkStartLabel NOTIFY changed)
    Q_PROPERTY(QString autoDarkEndLabel READ autoDarkEndLabel NOTIFY changed)
    Q_PROPERTY(QString autoDarkNote READ autoDarkNote NOTIFY changed)
    // Auto looks.
    Q_PROPERTY(bool autoLooksEnabled READ autoLooksEnabled NOTIFY changed)
    Q_PROPERTY(bool autoLooksSwitchEnabled READ autoLooksSwitchEnabled NOTIFY changed)
    Q_PROPERTY(QString autoLooksSubtitle READ autoLooksSubtitle NOTIFY changed)
    // In stored order.
    Q_PROPERTY(QList<tarlo::AppearanceLookEntry> looks READ looks NOTIFY changed)
    // "" for none, also for a Look that no longer exists.
    Q_PROPERTY(QString autoLightLookId READ autoLightLookId NOTIFY changed)
    Q_PROPERTY(QString autoDarkLookId READ autoDarkLookId NOTIFY changed)
    // Night schedule.
    Q_PROPERTY(bool nightScheduleEnabled READ nightScheduleEnabled NOTIFY changed)
    Q_PROPERTY(int nightStartMinutes READ nightStartMinutes NOTIFY changed)
    Q_PROPERTY(int nightEndMinutes READ nightEndMinutes NOTIFY changed)
    Q_PROPERTY(QString nightStartLabel READ nightStartLabel NOTIFY changed)
    Q_PROPERTY(QString nightEndLabel READ nightEndLabel NOTIFY changed)
    Q_PROPERTY(QString nightScheduleSubtitle READ nightScheduleSubtitle NOTIFY changed)
    Q_PROPERTY(bool nightScheduleSwitchEnabled READ nightScheduleSwitchEnabled NOTIFY changed)
    Q_PROPERTY(QStringList nightScheduleNotes READ nightScheduleNotes NOTIFY changed)
    // Flat surfaces and areas.
    Q_PROPERTY(bool flatSurfaces READ flatSurfaces NOTIFY changed)
    Q_PROPERTY(bool flatAreaSurfaces READ flatAreaSurfaces NOTIFY changed)
    Q_PROPERTY(bool flatAreaNowPlaying READ flatAreaNowPlaying NOTIFY changed)
    Q_PROPERTY(bool flatAreaArtworkText READ flatAreaArtworkText NOTIFY changed)
    // Chips glow when selected unless flat panels are on.
    Q_PROPERTY(bool chipGlow READ chipGlow NOTIFY changed)
    // Album-art shade.
    Q_PROPERTY(bool albumArtShade READ albumArtShade NOTIFY changed)
    Q_PROPERTY(bool albumArtColoredShade READ albumArtColoredShade NOTIFY changed)
    Q_PROPERTY(bool albumArtShadeAvailable READ albumArtShadeAvailable NOTIFY changed)
    // Choice sections.
    Q_PROPERTY(tarlo::SettingsEnums::NowPlayingBackground nowPlayingBackground READ nowPlayingBackground NOTIFY changed)
    Q_PROPERTY(QString nowPlayingBackgroundDescription READ nowPlayingBackgroundDescription NOTIFY changed)
    Q_PROPERTY(QString nowPlayingBackgroundFootnote READ nowPlayingBackgroundFootnote NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::TarloDensity density READ density NOTIFY changed)
    Q_PROPERTY(tarlo::SettingsEnums::TarloCornerStyle cornerStyle READ cornerStyle NOTIFY changed)
    Q_PROPERTY(QString cornerStyleDescription READ cornerStyleDescription NOTIFY changed)
    // The "Fine-Tune Colors" row's summary of the tuning shown.
    Q_PROPERTY(QString colorTuningSummary READ colorTuningSummary NOTIFY changed)
    // The four style tiles.
    Q_PROPERTY(QList<tarlo::ColorStylePreviewTile> stylePreviews READ stylePreviews NOTIFY changed)
    // Highlights whose "New" tag shows for this visit, by name.
    Q_PROPERTY(QStringList newOptions READ newOptions NOTIFY changed)
public:
    using Options = ThemesSettingsOptions;
    struct Hooks {
        // The shared confirmation: title, message, confirm label.
        RequiredHook<QCoro::Task<bool>(QString, QString, QString)> confirm;
        // Replaces the notice on screen with a success notice.
        RequiredHook<void(const QString&)> success;
        // Style previews; without them the tiles have no colours.
        ColorPreviewTools previews;
        // The seed in use (it may come from album art). The owner calls
        // seedChanged() when it changes.
        RequiredHook<std::optional<qint64>()> effectiveSeed;
        Options options = {};
    };

    struct Deps {
        TarloDatabase& database;
        AppearanceCells& appearance;
        AppSettingsCell& settings;
        SetupHighlightCells& setupHighlights;
        // Writes that may outlive the page; the exit awaits them.
        TrackedTasks& settingsWrites;
    };

    ThemesSettingsViewModel(Deps deps, Hooks hooks, QObject* parent = nullptr);
    ~ThemesSettingsViewModel() override;

    // "light" light; "system" the effective theme, else the platform's;
    // "dark" and "oled" dark.
    static bool brightnessShownDark(ThemeMode mode, std::optional<bool> effectiveDark, bool platformDark);
    static bool oledInEffectFor(ThemeMode mode, bool oledForAuto, bool brightnessDark);
    // The library art row offers no circle: anything but "square" is "rounded".
    static QString shownCoverArtShape(const QString& stored);

    ThemeMode themeMode() const;
    bool autoTheme() const;
    bool brightnessDark() const;
    bool oledInEffect() const;
    bool oledForAuto() const;
    AutoThemeSource autoThemeSource() const;
    TarloColorStyle colorStyle() const;
    QString colorStyleDescription() const;
    bool dynamicAlbumColor() const;
    ArtShape coverArtShape() const;
    ArtShape nowPlayingArtShape() const;
    ArtShape artistCardShape() const;
    GridArtworkSize gridArtworkSize() const;
    ArtistViewMode artistViewMode() const;
    ColorSchemeGridModel* accentGrid() { return &grid_; }
    bool use24Hour() const;
    int autoDarkStartMinutes() const;
    int autoDarkEndMinutes() const;
    QString autoDarkStartLabel() const;
    QString autoDarkEndLabel() const;
    QString autoDarkNote() const;
    bool autoLooksEnabled() const;
    bool autoLooksSwitchEnabled() const;
    QString autoLooksSubtitle() const;
    QList<AppearanceLookEntry> looks() const;
    QString autoLightLookId() const;
    QString autoDarkLookId() const;
    bool nightScheduleEnabled() const;
    int nightStartMinutes() const;
    int nightEndMinutes() const;
    QString nightStartLabel() const;
    QString nightEndLabel() const;
    QString nightScheduleSubtitle() const;
    bool nightScheduleSwitchEnabled() const;
    QStringList nightScheduleNotes() const;
    bool flatSurfaces() const;
    bool flatAreaSurfaces() const;
    bool flatAreaNowPlaying() const;
    bool flatAreaArtworkText() const;
    bool chipGlow() const;
    bool albumArtShade() const;
    bool albumArtColoredShade() const;
    bool albumArtShadeAvailable() const;
    NowPlayingBackground nowPlayingBackground() const;
    QString nowPlayingBackgroundDescription() const;
    QString nowPlayingBackgroundFootnote() const;
    TarloDensity density() const;
    TarloCornerStyle cornerStyle() const;
    QString cornerStyleDescription() const;
    QString colorTuningSummary() const;
    QList<ColorStylePreviewTile> stylePreviews() const;
    QStringList newOptions() const;

    void seedChanged() { refresh(); }

    // The theme modes' narrow form: a radio list when a label does not fit.
    Q_INVOKABLE static bool themeModeUsesRadioList(double width, double inset, const QList<double>& labelWidths);
    // A minute of the day as the platform shows times.
    Q_INVOKABLE QString timeText(int minutes) const;

    Q_INVOKABLE void setThemeMode(tarlo::SettingsEnums::ThemeMode mode);
    Q_INVOKABLE void setOledForAuto(bool on);
    Q_INVOKABLE void setAutoThemeSource(tarlo::SettingsEnums::AutoThemeSource source);
    Q_INVOKABLE void setAutoDarkWindow(int startMinutes, int endMinutes);
    Q_INVOKABLE void setAutoLooksEnabled(bool on);
    // An empty id chooses "None (keep current look)".
    Q_INVOKABLE void setAutoLightLook(const QString& id);
    Q_INVOKABLE void setAutoDarkLook(const QString& id);
    Q_INVOKABLE void setColorStyle(tarlo::SettingsEnums::TarloColorStyle style);
    Q_INVOKABLE void setDynamicAlbumColor(bool on);
    Q_INVOKABLE void setCoverArtShape(tarlo::SettingsEnums::ArtShape shape);
    Q_INVOKABLE void setNowPlayingArtShape(tarlo::SettingsEnums::ArtShape shape);
    Q_INVOKABLE void setArtistCardShape(tarlo::SettingsEnums::ArtShape shape);
    Q_INVOKABLE void setGridArtworkSize(tarlo::SettingsEnums::GridArtworkSize size);
    Q_INVOKABLE void setArtistViewMode(tarlo::artist_view_enums::ArtistViewMode mode);
    Q_INVOKABLE void setNightSchedule(bool enabled, int startMinutes, int endMinutes);
    Q_INVOKABLE void setFlatSurfaces(bool on);
    // area: "surfaces", "nowPlaying" or "artworkText".
    Q_INVOKABLE void setFlatArea(tarlo::flat_area_enums::FlatArea area, bool on);
    Q_INVOKABLE void setAlbumArtShade(bool on);
    Q_INVOKABLE void setAlbumArtColoredShade(bool on);
    Q_INVOKABLE void setCornerStyle(tarlo::SettingsEnums::TarloCornerStyle style);
    Q_INVOKABLE void setDensity(tarlo::SettingsEnums::TarloDensity density);
    Q_INVOKABLE void setNowPlayingBackground(tarlo::SettingsEnums::NowPlayingBackground background);
    // A chip: none for "Default".
    Q_INVOKABLE void selectSeed(const QVariant& value);
    // The picker closed with a colour; `save` for "Save as Preset".
    Q_INVOKABLE void customColorPicked(qint64 value, bool save);
    // "Pick a Custom Color" from `initial`, owned by the dialog.
    Q_INVOKABLE tarlo::CustomColorPickerModel* createColorPicker(QObject* dialog, const QColor& initial);
    // A long press on a custom chip: asks, then deletes.
    Q_INVOKABLE void deletePreset(qint64 value);
    // A tagged option's visible fraction; records its highlight as seen
    // once at least half of it shows.
    Q_INVOKABLE void reportOptionVisibility(tarlo::setup_highlight_enums::SetupHighlight highlight, double fraction);
    // Whether its "New" tag shows for this visit.
    Q_INVOKABLE bool highlightIsNew(tarlo::setup_highlight_enums::SetupHighlight highlight) const;

signals:
    void changed();

private:
    using Confirm = std::function<QCoro::Task<bool>(QString, QString, QString)>;
    // Free of `this` across the question: the page may go meanwhile.
    static QCoro::Task<void> askThenDelete(QPointer<ThemesSettingsViewModel> self, Confirm confirm, qint64 value);
    void refresh();
    QDateTime now() const;
    void write(std::function<QCoro::Task<void>()> work, const QString& what);

    Deps deps_;
    Hooks hooks_;
    ColorSchemeGridModel grid_;
    AppearanceVisitScope visit_;
    std::map<SetupHighlight, HighlightedAppearanceOption> tagged_;
};

} // namespace tarlo
