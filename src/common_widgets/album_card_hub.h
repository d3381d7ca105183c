#pragma once

#include "common/required_hook.h"
#include "common_widgets/album_card_model.h"
#include "common_widgets/content_grid_geometry.h"
#include "features/settings/domain/settings_enums.h"
#include "providers/download_cells.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

class QJSEngine;
class QQmlEngine;
class QQuickWindow;

namespace tarlo {

class AppearanceCells;
class ThemeData;

// A caption tint as QML colours.
struct CaptionTintColors {
    Q_GADGET
    QML_VALUE_TYPE(captionTintColors)
    Q_PROPERTY(QColor background MEMBER background CONSTANT FINAL)
    Q_PROPERTY(QColor text MEMBER text CONSTANT FINAL)
    Q_PROPERTY(QColor secondaryText MEMBER secondaryText CONSTANT FINAL)

public:
    QColor background;
    QColor text;
    QColor secondaryText;
    bool operator==(const CaptionTintColors&) const = default;
};

// What album cards share across one engine: the cover-colour worker, the
// tint memo, the one frame-budget dispatcher, the title shade and cover
// shape settings, download states and the play action. QML reads it as the
// AlbumCards singleton.
class AlbumCardHub : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AlbumCards)
    QML_SINGLETON
    // AlbumTitleShade as its number: 0 classic, 1 dark, 2 color.
    Q_PROPERTY(int titleShade READ titleShadeNumber NOTIFY appearanceChanged)
    Q_PROPERTY(QString coverArtShape READ coverArtShape NOTIFY appearanceChanged)
    Q_PROPERTY(double cornerRadius READ cornerRadius NOTIFY appearanceChanged)
    Q_PROPERTY(double fastFlingVelocity READ fastFlingVelocity CONSTANT)
    // gridArtworkSizeProvider as its number, for the grids of the cards.
    Q_PROPERTY(int gridArtworkSize READ gridArtworkSizeNumber NOTIFY appearanceChanged)

public:
    // A flick faster than this (px/s) defers cover sampling.
    static constexpr double kFastFlingVelocity = 2500;
    static constexpr std::chrono::milliseconds kSettleDelay{150};

    // Starts a one-shot timer; dropping the returned handle cancels it.
    using StartTimer = std::function<std::shared_ptr<void>(std::chrono::milliseconds, std::function<void()>)>;

    struct Services {
        // The card's Play: plays the album by its id.
        RequiredHook<void(const QString& albumId)> playAlbum;
        // The cover-colour worker; without one, colour captions keep the theme's tint.
        std::shared_ptr<CoverColourSource> colours = nullptr;
        // albumTileDownloadStateProvider; a null cell shows no badge.
        RequiredHook<std::shared_ptr<DownloadCells::TileCell>(const QString& albumId)> albumTile;
        // A QTimer when empty.
        StartTimer startTimer = {};
    };

    explicit AlbumCardHub(Services services, QObject* parent = nullptr);
    ~AlbumCardHub() override;

    const Services& services() const { return services_; }
    CaptionTintResolver& tints() { return tints_; }
    FrameBudgetDispatcher& dispatcher() { return *dispatcher_; }
    std::shared_ptr<void> startTimer(std::chrono::milliseconds delay, std::function<void()> fire);

    AlbumTitleShade titleShade() const { return titleShade_; }
    int titleShadeNumber() const { return int(titleShade_); }
    void setTitleShade(AlbumTitleShade shade);
    QString coverArtShape() const { return coverArtShape_; }
    void setCoverArtShape(const QString& shape);
    // "square" 0, "circle" 999, anything else 12.
    double cornerRadius() const;
    double fastFlingVelocity() const { return kFastFlingVelocity; }
    int gridArtworkSizeNumber() const { return int(gridArtworkSize_); }
    void setGridArtworkSize(GridArtworkSize size);
    // Follows albumTitleShadeModeProvider, coverArtShapeProvider and gridArtworkSizeProvider.
    void followAppearance(AppearanceCells& cells);

    // The window whose frames the dispatcher drains after.
    void noteWindow(QQuickWindow* window);

    Q_INVOKABLE void playAlbum(const QString& albumId);
    // The compact tiles' columns, tile width and spacing for a width under
    // the grid artwork size setting.
    Q_INVOKABLE tarlo::ContentGridGeometry compactTileGeometry(double width) const;
    // Album grid tiles of the grid artwork size for `width`.
    Q_INVOKABLE tarlo::ContentGridGeometry albumTileGeometry(double width) const;
    // CaptionTint.forTheme.
    Q_INVOKABLE tarlo::CaptionTintColors themeCaptionTint(tarlo::ThemeData* theme) const;
    // White for white controls, else the scheme's primary colour.
    Q_INVOKABLE QColor hoverPlayColor(tarlo::ThemeData* theme) const;

    // Makes this the hub of the engine's cards; it must outlive the engine's use.
    void install(QQmlEngine& engine);
    // The engine's hub; an empty one of the engine's own when none was installed.
    static AlbumCardHub* of(QQmlEngine* engine);
    // The AlbumCards singleton of the engine: its hub, kept by its owner.
    static AlbumCardHub* create(QQmlEngine* engine, QJSEngine*);

signals:
    void appearanceChanged();

private:
    void afterNextFrame(std::function<void()> run);

    Services services_;
    CaptionTintResolver tints_;
    std::unique_ptr<FrameBudgetDispatcher> dispatcher_;
    QPointer<QQuickWindow> window_;
    AlbumTitleShade titleShade_ = AlbumTitleShade::classic;
    QString coverArtShape_ = QStringLiteral("square");
    GridArtworkSize gridArtworkSize_ = GridArtworkSize::auto_;
    QList<QMetaObject::Connection> followed_;
};

} // namespace tarlo
