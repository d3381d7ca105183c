/*
 * Acquires the blurred artwork of the current key from a shared cache and paints it as a
 * cross-fade. The setters only record a key and queue a sync; the sync decides whether a load is
 * needed and starts a coroutine that waits for the cache. The pending key links the two: an answer
 * counts only while its key is still pending, so the newest key wins in whatever order loads
 * finish. Bytes and cache come from one process-wide pair, which has to be set before an item can
 * show anything.
 */
#include "common_widgets/now_playing_artwork_image.h"

#include "common/detached_task.h"

#include <QPainter>
#include <QPointer>

#include <algorithm>

namespace tarlo {

namespace {

// Users copy the pair, so a coroutine waiting on the cache keeps that cache alive even when
// setServices replaces it meanwhile.
struct Services {
    ArtworkBytesLoad bytes;
    std::shared_ptr<NowPlayingArtworkCache> cache;
};

Services& services()
{
    static Services shared;
    return shared;
}

// The source at the width the layer paints, read through the shared bytes.
NowPlayingArtworkCache::ImageSource decodedSource(ArtworkBytesLoad bytes, QString sourceKey)
{
    // The captures live in the callable, not in the coroutine frame, so the callable has to
    // outlive the task it returns.
    return [bytes, sourceKey]() -> QCoro::Task<QImage> {
        const std::optional<QByteArray> encoded = co_await bytes(sourceKey);
        co_return encoded ? decodeArtworkAtWidth(*encoded, NowPlayingArtworkImage::kDecodeWidth) : QImage();
    };
}

} // namespace

QCoro::Task<void> NowPlayingArtworkImage::prewarm(QString key, QString sourceKey)
{
    const Services shared = services();
    if (!shared.cache || !shared.bytes || key.isEmpty() || sourceKey.isEmpty()) {
        co_return;
    }
    const NowPlayingArtworkCache::ImageSource source = decodedSource(shared.bytes, sourceKey);
    try {
        co_await shared.cache->acquire(key, source);
    } catch (...) {
        // The backdrop's own load reports what failed.
    }
}

NowPlayingArtworkImage::NowPlayingArtworkImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
}

NowPlayingArtworkImage::~NowPlayingArtworkImage() = default;

void NowPlayingArtworkImage::setServices(ArtworkBytesLoad bytes, std::shared_ptr<NowPlayingArtworkCache> cache)
{
    services() = Services{std::move(bytes), std::move(cache)};
}

void NowPlayingArtworkImage::setSourceKey(const QString& key)
{
    if (key == sourceKey_) {
        return;
    }
    sourceKey_ = key;
    emit sourceKeyChanged();
    scheduleSync();
}

void NowPlayingArtworkImage::setArtworkKey(const QString& key)
{
    if (key == artworkKey_) {
        return;
    }
    artworkKey_ = key;
    // One signal serves both properties, as artworkKey() falls back to the source key.
    emit sourceKeyChanged();
    scheduleSync();
}

void NowPlayingArtworkImage::scheduleSync()
{
    // The two keys arrive one binding at a time: acquire once both are in.
    if (syncScheduled_) {
        return;
    }
    syncScheduled_ = true;
    QMetaObject::invokeMethod(this, [this] {
        // Cleared before the sync, so a key set from then on queues a new one.
        syncScheduled_ = false;
        sync();
    }, Qt::QueuedConnection);
}

void NowPlayingArtworkImage::sync()
{
    const QString key = artworkKey();
    if (sourceKey_.isEmpty() || key.isEmpty() || failedKeys_.contains(key)) {
        return;
    }
    if (key == shownKey_) {
        pendingKey_.clear(); // a late result for another key is dropped
        return;
    }
    if (key == pendingKey_) {
        return;
    }
    // Set before the launch: the task starts running at once and compares its answer with this
    // key.
    pendingKey_ = key;
    launchDetached(acquire(key, sourceKey_), QStringLiteral("Blurred artwork"));
}

QCoro::Task<void> NowPlayingArtworkImage::acquire(QString key, QString sourceKey)
{
    // The item may be destroyed during the await; from there on its members are reached only
    // through this pointer.
    QPointer<NowPlayingArtworkImage> self(this);
    const Services shared = services();
    std::optional<BlurredNowPlayingArtwork> artwork;
    if (shared.cache && shared.bytes) {
        const NowPlayingArtworkCache::ImageSource source = decodedSource(shared.bytes, sourceKey);
        try {
            artwork = co_await shared.cache->acquire(key, source);
        } catch (...) {
            artwork.reset();
        }
    }
    // If A is loading when the key turns to B, A's answer finds B pending and is dropped.
    if (!self || self->pendingKey_ != key) {
        co_return; // the handle goes with this frame
    }
    self->pendingKey_.clear();
    if (!artwork) {
        self->failedKeys_.insert(key);
        self->artwork_ = {};
        self->outgoing_ = {};
        // With no shown key, a return to the earlier artwork loads it again instead of counting as
        // already shown.
        self->shownKey_.clear();
        emit self->shownChanged();
        self->update();
        emit self->artworkAvailability(key, false);
        co_return;
    }
    self->outgoing_ = self->artwork_.image;
    // A first image has nothing to fade from and starts at 1; a replacement starts at 0 and waits
    // for the view.
    self->fade_ = self->outgoing_.isNull() ? 1 : 0;
    self->artwork_ = std::move(*artwork);
    self->shownKey_ = key;
    emit self->shownChanged();
    emit self->fadeChanged();
    self->update();
    emit self->artworkAvailability(key, true);
}

void NowPlayingArtworkImage::setFade(double fade)
{
    fade = std::clamp(fade, 0.0, 1.0);
    if (fade == fade_) {
        return;
    }
    fade_ = fade;
    if (fade_ >= 1) {
        outgoing_ = {}; // its pixels go once no view paints them
    }
    emit fadeChanged();
    update();
}

void NowPlayingArtworkImage::paint(QPainter* painter)
{
    if (artwork_.image.isNull() || width() <= 0 || height() <= 0) {
        return;
    }
    // Cover: centred, the overflow cropped.
    auto draw = [&](const QImage& picture, double opacity) {
        const QSizeF image = picture.size();
        // The larger ratio covers both sides: a 96x96 picture in a 400x200 item is drawn 400x400
        // from y = -100, losing 100 at the top and bottom.
        const double scale = std::max(width() / image.width(), height() / image.height());
        const QSizeF drawn = image * scale;
        const QRectF target((width() - drawn.width()) / 2, (height() - drawn.height()) / 2, drawn.width(),
                            drawn.height());
        painter->setOpacity(opacity);
        painter->drawImage(target, picture);
    };
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    if (!outgoing_.isNull() && fade_ < 1) {
        draw(outgoing_, 1 - fade_);
    }
    draw(artwork_.image, fade_);
    painter->setOpacity(1);
}

} // namespace tarlo
