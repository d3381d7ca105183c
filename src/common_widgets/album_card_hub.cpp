/*
 * Holds what the album cards of one QML engine share: appearance settings, the play action, tile
 * geometry, theme colours and the queue that spreads small jobs over frames. Settings flow in from
 * the appearance cells through the setters, and one signal tells QML to read them again. Queued
 * jobs come back through afterNextFrame, which ties each drain to the noted window or, without
 * one, to the event loop. The hub is found through a property on the engine, so install has to run
 * before the first card asks for it.
 */
#include "common_widgets/album_card_hub.h"

#include "common/app_logger.h"
#include "common/uncaught_error_report.h"

#include "common_widgets/album_download_badge_state.h"
#include "common_widgets/content_grid_geometry.h"
#include "common_widgets/card_view_rules.h"
#include "common_widgets/cover_art_image_source_cells.h"
#include "common_widgets/remote_source_indicator.h"
#include "common_widgets/small_song_views.h"
#include "common_widgets/cover_tint_label.h"
#include "providers/appearance_cells.h"
#include "theme/theme_object.h"

#include <algorithm>

#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <utility>

#include <qqml.h>

namespace tarlo {
namespace {

constexpr char kHubProperty[] = "_tarloAlbumCardHub";

} // namespace

// The dispatcher only stores this callback while it is built; window_ is declared after it and
// does not exist yet, so nothing may be scheduled from here.
AlbumCardHub::AlbumCardHub(Services services, QObject* parent)
    : QObject(parent)
    , services_(std::move(services))
    , dispatcher_(std::make_unique<FrameBudgetDispatcher>(
          [this](std::function<void()> run) { afterNextFrame(std::move(run)); }))
{
}

// Cuts the links to the appearance cells while the members still exist; the QObject base would do
// so only after they are gone.
AlbumCardHub::~AlbumCardHub()
{
    for (const QMetaObject::Connection& connection : followed_) {
        disconnect(connection);
    }
}

std::shared_ptr<void> AlbumCardHub::startTimer(std::chrono::milliseconds delay, std::function<void()> fire)
{
    if (services_.startTimer) {
        return services_.startTimer(delay, std::move(fire));
    }
    auto timer = std::make_shared<QTimer>();
    timer->setSingleShot(true);
    timer->setInterval(delay);
    // The timer is its own context object and the returned handle owns it, so releasing the last
    // handle destroys the timer and the pending call with it.
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(fire));
    timer->start();
    return timer;
}

void AlbumCardHub::setTitleShade(AlbumTitleShade shade)
{
    if (shade != titleShade_) {
        // Stored before the signal, because bindings read the property again as soon as it is
        // emitted.
        titleShade_ = shade;
        emit appearanceChanged();
    }
}

void AlbumCardHub::setCoverArtShape(const QString& shape)
{
    if (shape != coverArtShape_) {
        coverArtShape_ = shape;
        emit appearanceChanged();
    }
}

void AlbumCardHub::setGridArtworkSize(GridArtworkSize size)
{
    if (size != gridArtworkSize_) {
        gridArtworkSize_ = size;
        emit appearanceChanged();
    }
}

double AlbumCardHub::cornerRadius() const
{
    if (coverArtShape_ == QLatin1String("square")) {
        return 0;
    }
    return coverArtShape_ == QLatin1String("circle") ? 999 : 12;
}

void AlbumCardHub::followAppearance(AppearanceCells& cells)
{
    // A change in one cell reruns all three setters; those whose value stayed the same do nothing.
    const auto update = [this, &cells] {
        setTitleShade(cells.albumTitleShadeMode().value());
        setCoverArtShape(cells.coverArtShape().value());
        setGridArtworkSize(cells.gridArtworkSize().value());
    };
    followed_.append(connect(&cells.albumTitleShadeMode(), &StateCell::changed, this, update));
    followed_.append(connect(&cells.coverArtShape(), &StateCell::changed, this, update));
    followed_.append(connect(&cells.gridArtworkSize(), &StateCell::changed, this, update));
    // The connections tell only of later changes, so the values the cells already hold are taken
    // here.
    update();
}

ContentGridGeometry AlbumCardHub::compactTileGeometry(double width) const
{
    // The compact tiles share the artist tiles' size table.
    return ContentGridGeometry::forArtistArtworkSize(gridArtworkSize_, std::max(0.0, width));
}

// A negative width counts as 0 in both the lookup and the cap. A tile extent of 160 in a width of
// 120 becomes 120.
ContentGridGeometry AlbumCardHub::albumTileGeometry(double width) const
{
    ContentGridGeometry g = ContentGridGeometry::forArtworkSize(gridArtworkSize_, std::max(0.0, width));
    // Narrower than one tile: the one tile takes what the width allows.
    g.tileExtent = std::min(g.tileExtent, std::max(0.0, width));
    return g;
}

void AlbumCardHub::noteWindow(QQuickWindow* window)
{
    // A null window leaves the last one in place. window_ clears itself when its window is
    // destroyed, which sends later jobs to the event loop instead.
    if (window && window_ != window) {
        window_ = window;
    }
}

void AlbumCardHub::afterNextFrame(std::function<void()> run)
{
    // A failed frame job is reported as unhandled here, at the frame hook:
    // it must not unwind through the window's render loop.
    run = [run = std::move(run)] {
        try {
            run();
        } catch (...) {
            // The dispatcher asks for its next drain before it passes a job's exception on, so
            // ending the exception here does not strand the jobs still queued.
            reportEscapedError(std::current_exception());
        }
    };
    if (!window_) {
        // No window yet: the next turn of the loop stands for the frame.
        QTimer::singleShot(0, this, std::move(run));
        return;
    }
    // Runs once: after the window's next animation step, or on the next
    // turn when the window goes first (a drain left waiting would hold
    // every later job back).
    struct Pending {
        std::function<void()> run;
        QMetaObject::Connection frame;
        QMetaObject::Connection gone;
    };
    // Shared by both connections, so whichever fires first can cut the other.
    auto pending = std::make_shared<Pending>();
    pending->run = std::move(run);
    const auto fire = [pending] {
        QObject::disconnect(pending->frame);
        QObject::disconnect(pending->gone);
        // Taking the job out leaves an empty function behind, so a second call finds nothing to
        // run.
        if (auto job = std::exchange(pending->run, nullptr)) {
            job();
        }
    };
    pending->frame = connect(window_, &QQuickWindow::afterAnimating, this, fire);
    // Put off by one turn so that the job does not run inside the window's destructor.
    pending->gone = connect(window_, &QObject::destroyed, this, [this, fire] { QTimer::singleShot(0, this, fire); });
    // An idle window draws no frames, so without this request the job could wait indefinitely.
    window_->update();
}

void AlbumCardHub::playAlbum(const QString& albumId)
{
    if (!albumId.isEmpty()) {
        services_.playAlbum(albumId);
    }
}

CaptionTintColors AlbumCardHub::themeCaptionTint(ThemeData* theme) const
{
    const ThemeData* data = theme ? theme : ThemeData::fallback();
    const CaptionTint tint = captionTintForTheme(data->theme());
    return {qcolorOf(tint.background), qcolorOf(tint.text), qcolorOf(tint.secondaryText)};
}

QColor AlbumCardHub::hoverPlayColor(ThemeData* theme) const
{
    const ThemeData* data = theme ? theme : ThemeData::fallback();
    return data->theme().styleData.controlColor == TarloControlColor::white ? QColor(Qt::white)
                                                                            : qcolorOf(data->theme().scheme.primary);
}

void AlbumCardHub::install(QQmlEngine& engine)
{
    // Stored as a plain QObject pointer, the type that of reads back. The engine does not take
    // ownership, and a later install replaces the entry.
    engine.setProperty(kHubProperty, QVariant::fromValue(static_cast<QObject*>(this)));
}

// A hub created here is what its callers keep: installing another one afterwards does not reach
// those that already hold this one.
AlbumCardHub* AlbumCardHub::of(QQmlEngine* engine)
{
    if (!engine) {
        return nullptr;
    }
    if (auto* hub = qobject_cast<AlbumCardHub*>(engine->property(kHubProperty).value<QObject*>())) {
        return hub;
    }
    // An engine the app did not set up (a view tried alone) has no player.
    auto* own = new AlbumCardHub(
        {
            .playAlbum = [](const QString& albumId) { AppLogger::warning(QStringLiteral("No player to play album ") + albumId); },
            .albumTile = [](const QString&) { return std::shared_ptr<DownloadCells::TileCell>(); },
        },
        engine);
    // Recorded on the engine so that the next call finds this hub instead of building another. The
    // engine is its parent and deletes it.
    own->install(*engine);
    return own;
}

AlbumCardHub* AlbumCardHub::create(QQmlEngine* engine, QJSEngine*)
{
    AlbumCardHub* hub = of(engine);
    // The engine would otherwise take ownership of the singleton and delete a hub that belongs to
    // someone else.
    QJSEngine::setObjectOwnership(hub, QJSEngine::CppOwnership);
    return hub;
}

} // namespace tarlo
