// What the desktop controls show of the current item.
#include "features/player/data/tarlo_audio_handler.h"

#include "api/subsonic_api_client.h"
#include "common/app_logger.h"
#include "features/player/data/playback_art_cache.h"
#include "utils/image_signatures.h"

#include <QPointer>

#include <cmath>

namespace tarlo {

namespace {
const QString kArtCacheFile = QStringLiteral("artCacheFile");

// Missing, the value it replaces, or no image: the new path may go in.
bool takesArtPath(const PlaybackQueueItem& item, const QVariant& old)
{
    const QVariant present = item.extras.value(kArtCacheFile);
    if (!present.isValid() || present.typeId() != QMetaType::QString) {
        return true;
    }
    return (old.isValid() && present == old) || !hasImageSignature(present.toString());
}
} // namespace

QCoro::Task<void> TarloAudioHandler::updateArtCacheFile(PlaybackQueueItem item)
{
    const QPointer<TarloAudioHandler> self(this);
    const QVariant cover = item.extras.value(QStringLiteral("coverArtId"));
    const QString coverArtId = cover.typeId() == QMetaType::QString ? cover.toString() : QString();
    if (coverArtId.isEmpty() || !inputs_.artCache || !item.artUri
        || (item.artUri->scheme() != QStringLiteral("http") && item.artUri->scheme() != QStringLiteral("https"))) {
        co_return;
    }
    const QVariant old = item.extras.value(kArtCacheFile);
    if (old.typeId() == QMetaType::QString && hasImageSignature(old.toString())) {
        co_return;
    }
    const QUrl& art = *item.artUri;
    AppLogger::debug(QStringLiteral("_updateArtCacheFile: requesting art cache for coverArtId=") + coverArtId
                     + QStringLiteral(" uri=") + art.scheme() + QStringLiteral("://") + art.host() + art.path());
    SubsonicApiClient* client = inputs_.readSubsonicClient ? inputs_.readSubsonicClient() : nullptr;
    const QUrl request = client ? client->coverArtRequestUri(art) : art;
    const std::optional<QString> path = co_await inputs_.artCache->resolve(coverArtId, request);
    if (!self || disposed_) {
        co_return;
    }
    AppLogger::debug(QStringLiteral("_updateArtCacheFile: result for ") + coverArtId + QStringLiteral(" → ")
                     + path.value_or(QStringLiteral("none")));
    if (!path) {
        co_return;
    }
    // The lookup may end after the item changed: only entries of its song move.
    for (int k = 0; k < windowItems_.size(); ++k) {
        if (windowItems_[k].id == item.id && takesArtPath(windowItems_[k], old)) {
            PlaybackQueueItem updated = windowItems_[k];
            updated.extras.set(kArtCacheFile, *path);
            windowItems_.replaceQuietly(k, updated);
        }
    }
    if (mediaItem_ && mediaItem_->id == item.id && takesArtPath(*mediaItem_, old)) {
        mediaItem_->extras.set(kArtCacheFile, *path);
        emit currentQueueItemChanged(mediaItem_);
    }
}

} // namespace tarlo
