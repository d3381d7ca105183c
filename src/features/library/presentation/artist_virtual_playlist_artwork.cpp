/*
 * Cleans a raw list of cover ids and works out from it which picture the artwork shows. The list
 * is stored as given, and the kind, the current cover and the timer check each clean it again
 * through virtualPlaylistArtworkIds, so they agree on the count. Setting a list puts the index
 * back to 0 and starts or drops the repeating timer; each tick then moves the index on and emits
 * changed, which is what makes bound views read the cover again.
 */
#include "features/library/presentation/artist_virtual_playlist_artwork.h"

#include "features/integrations/domain/integration_policy.h"
#include "features/server/domain/reachability_timer_source.h"

#include <QSet>
#include <QUrl>

#include <chrono>

namespace tarlo {

QStringList virtualPlaylistArtworkIds(const QStringList& coverArtIds)
{
    QStringList ids;
    QSet<QString> seen;
    for (const QString& raw : coverArtIds) {
        const QString id = raw.trimmed();
        if (id.isEmpty() || seen.contains(id)) {
            continue;
        }
        seen.insert(id);
        ids.append(id);
        if (ids.size() == 6) {
            break;
        }
    }
    return ids;
}

double virtualPlaylistCornerRadius(const QString& shape, double size)
{
    if (shape == QStringLiteral("square")) {
        return 0;
    }
    if (shape == QStringLiteral("circle")) {
        return 999;
    }
    // The outer test is read first: size 96 gives 12, 95 gives 8, 40 gives 8 and 39 gives 4.
    return size >= 96 ? 12 : size >= 40 ? 8 : 4;
}

ArtistVirtualPlaylistArtwork::ArtistVirtualPlaylistArtwork(std::shared_ptr<ReachabilityTimerSource> timers,
                                                           QObject* parent)
    : QObject(parent)
    , timers_(timers ? std::move(timers) : systemReachabilityTimerSource())
{
}

ArtistVirtualPlaylistArtwork::~ArtistVirtualPlaylistArtwork() = default;

void ArtistVirtualPlaylistArtwork::setCoverArtIds(const QStringList& ids)
{
    coverArtIds_ = ids;
    rotationIndex_ = 0;
    syncRotationTimer();
    // Emitted even for an equal list, because the index may have gone back to 0.
    emit changed();
}

void ArtistVirtualPlaylistArtwork::setFallbackImageUrl(const QString& url)
{
    if (fallbackImageUrl_ != url) {
        fallbackImageUrl_ = url;
        emit changed();
    }
}

VirtualPlaylistArtworkKind ArtistVirtualPlaylistArtwork::kind() const
{
    const int count = int(virtualPlaylistArtworkIds(coverArtIds_).size());
    if (count >= 2) {
        return VirtualPlaylistArtworkKind::slideshow;
    }
    if (count == 1) {
        return VirtualPlaylistArtworkKind::cover;
    }
    const QString fallback = fallbackImageUrl_.trimmed();
    // Only a web image may stand in; anything else shows the placeholder.
    if (!fallback.isEmpty() && isWebUrlWithHost(QUrl(fallback, QUrl::StrictMode))) {
        return VirtualPlaylistArtworkKind::fallback;
    }
    return VirtualPlaylistArtworkKind::placeholder;
}

QString ArtistVirtualPlaylistArtwork::currentCoverArtId() const
{
    const QStringList ids = virtualPlaylistArtworkIds(coverArtIds_);
    // The empty test has to come first, since the modulo would otherwise divide by zero.
    return ids.isEmpty() ? QString() : ids.at(rotationIndex_ % ids.size());
}

void ArtistVirtualPlaylistArtwork::syncRotationTimer()
{
    if (virtualPlaylistArtworkIds(coverArtIds_).size() < 2) {
        // Nothing can rotate below two covers, so the timer is destroyed and timerRunning turns
        // false.
        timer_.reset();
        return;
    }
    if (!timer_) {
        timer_ = timers_->start(std::chrono::milliseconds(kRotationMs), true, [this] { tick(); });
    }
}

void ArtistVirtualPlaylistArtwork::tick()
{
    const int count = int(virtualPlaylistArtworkIds(coverArtIds_).size());
    if (count > 1) {
        // With three covers the index runs 0, 1, 2 and then 0 again.
        rotationIndex_ = (rotationIndex_ + 1) % count;
        emit changed();
    }
}

} // namespace tarlo
