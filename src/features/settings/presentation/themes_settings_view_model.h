#pragma once

#include "features/settings/presentation/color_scheme_grid.h"
#include "features/settings/presentation/custom_color_picker.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tarlo {

class AppGraph;

// The themes page: the values it shows, derived on each change of the
// settings, and one write per control, each of its own column.
class ThemesSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString themeMode READ themeMode NOTIFY changed)
    Q_PROPERTY(bool autoTheme READ autoTheme NOTIFY changed)
    Q_PROPERTY(bool brightnessDark READ brightnessDark NOTIFY changed)
    Q_PROPERTY(bool oledInEffect READ oledInEffect NOTIFY changed)
    Q_PROPERTY(bool oledForAuto READ oledForAuto NOTIFY changed)
    Q_PROPERTY(QString autoThemeSource READ autoThemeSource NOTIFY changed)
    Q_PROPERTY(QString colorStyle READ colorStyle NOTIFY changed)
    Q_PROPERTY(QString colorStyleDescription READ colorStyleDescription NOTIFY changed)
    Q_PROPERTY(bool dynamicAlbumColor READ dynamicAlbumColor NOTIFY changed)
    Q_PROPERTY(QString coverArtShape READ coverArtShape NOTIFY changed)
    Q_PROPERTY(QString nowPlayingArtShape READ nowPlayingArtShape NOTIFY changed)
    Q_PROPERTY(QString artistCardShape READ artistCardShape NOTIFY changed)
    Q_PROPERTY(QString gridArtworkSize READ gridArtworkSize NOTIFY changed)
    Q_PROPERTY(QString artistViewMode READ artistViewMode NOTIFY changed)
    Q_PROPERTY(tarlo::ColorSchemeGridModel* accentGrid READ accentGrid CONSTANT)
public:
    struct Hooks {
        // The shared confirmation: title, message, confirm label.
        std::function<QCoro::Task<bool>(QString, QString, QString)> confirm;
        // Replaces the notice on screen with a success notice.
        std::function<void(const QString&)> success;
    };

    ThemesSettingsViewModel(AppGraph& graph, Hooks hooks, QObject* parent = nullptr);
    ~ThemesSettingsViewModel() override;

    // "light" light; "system" the effective theme, else the platform's;
    // "dark" and "oled" dark.
    static bool brightnessShownDark(const QString& mode, std::optional<bool> effectiveDark, bool platformDark);
    static bool oledInEffectFor(const QString& mode, bool oledForAuto, bool brightnessDark);
    // The library art row offers no circle: anything but "square" is "rounded".
    static QString shownCoverArtShape(const QString& stored);

    QString themeMode() const;
    bool autoTheme() const { return themeMode() == QLatin1String("system"); }
    bool brightnessDark() const;
    bool oledInEffect() const;
    bool oledForAuto() const;
    QString autoThemeSource() const;
    QString colorStyle() const;
    QString colorStyleDescription() const;
    bool dynamicAlbumColor() const;
    QString coverArtShape() const;
    QString nowPlayingArtShape() const;
    QString artistCardShape() const;
    QString gridArtworkSize() const;
    QString artistViewMode() const;
    ColorSchemeGridModel* accentGrid() { return &grid_; }

    Q_INVOKABLE void setThemeMode(const QString& mode);
    Q_INVOKABLE void setOledForAuto(bool on);
    Q_INVOKABLE void setAutoThemeSource(const QString& source);
    Q_INVOKABLE void setAutoDarkWindow(int startMinutes, int endMinutes);
    Q_INVOKABLE void setAutoLooksEnabled(bool on);
    // An empty id chooses "None (keep current look)".
    Q_INVOKABLE void setAutoLightLook(const QString& id);
    Q_INVOKABLE void setAutoDarkLook(const QString& id);
    Q_INVOKABLE void setColorStyle(const QString& key);
    Q_INVOKABLE void setDynamicAlbumColor(bool on);
    Q_INVOKABLE void setCoverArtShape(const QString& shape);
    Q_INVOKABLE void setNowPlayingArtShape(const QString& shape);
    Q_INVOKABLE void setArtistCardShape(const QString& shape);
    Q_INVOKABLE void setGridArtworkSize(const QString& size);
    Q_INVOKABLE void setArtistViewMode(const QString& mode);
    // A chip: none for "Default".
    Q_INVOKABLE void selectSeed(const QVariant& value);
    // The picker closed with a colour; `save` for "Save as Preset".
    Q_INVOKABLE void customColorPicked(qint64 value, bool save);
    // "Pick a Custom Color" from `initial`, owned by the dialog.
    Q_INVOKABLE tarlo::CustomColorPickerModel* createColorPicker(QObject* dialog, const QColor& initial);
    // A long press on a custom chip: asks, then deletes.
    Q_INVOKABLE void deletePreset(qint64 value);

signals:
    void changed();

private:
    using Confirm = std::function<QCoro::Task<bool>(QString, QString, QString)>;
    // Free of `this` across the question: the page may go meanwhile.
    static QCoro::Task<void> askThenDelete(QPointer<ThemesSettingsViewModel> self, Confirm confirm, qint64 value);
    void refresh();
    void write(std::function<QCoro::Task<void>()> work, const QString& what);

    AppGraph& graph_;
    Hooks hooks_;
    ColorSchemeGridModel grid_;
};

} // namespace tarlo
