#pragma once

#include "common/completer.h"
#include "features/player/domain/playback_types.h"

#include <qcoro/qcorotask.h>

#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

class CoverArtHttpFileService;

inline constexpr char kArtworkKeyFileName[] = "tarlo_art_key";
inline constexpr qint64 kPlaybackArtMaxBytes = 20LL * 1024 * 1024;

// The 32-byte key of the cache names, kept in `directory`/tarlo_art_key
// (0600) and agreed between processes under an exclusive lock. Loaded once
// per directory; a failed load is retried by the next caller.
QCoro::Task<QByteArray> loadArtworkKey(QString directory);
// HMAC-SHA-256 of the cover-art id under the key, 64 lowercase hex digits.
// std::logic_error "Artwork key is not initialized." without a key.
QString artworkFileKey(const QByteArray& key, const QString& coverArtId);
QString playbackArtFileName(const QByteArray& key, const QString& coverArtId);

// False only when the item already names another readable image file.
bool artCacheFileNeedsUpdate(const PlaybackQueueItem& item, const std::optional<QString>& previousPath);

struct PlaybackArtCacheOptions {
    // The permanent artwork file of a cover id (PermanentArtworkStore::fileFor).
    std::function<QCoro::Task<std::optional<QString>>(QString coverArtId)> permanentArtwork;
    // Where covers come from over the network: the shared artwork fetch,
    // which checks every hop against the policy, signs server addresses and
    // bounds the body. Without one only stored covers are used.
    std::shared_ptr<CoverArtHttpFileService> fileService;
    // Where cache files go; the private cache directory by default.
    std::function<QString()> cacheDirectory;
    // Where the key file lives; the application support directory by default.
    std::function<QString()> keyDirectory;
};

// A local copy of the cover of what plays, for the desktop's media controls:
// their addresses must not carry the server's login.
class PlaybackArtCache : public QObject {
    Q_OBJECT
public:
    explicit PlaybackArtCache(PlaybackArtCacheOptions options, QObject* parent = nullptr);
    ~PlaybackArtCache() override;

    // The cache file of the cover, or none when no image could be had. Never
    // fails; requests for one id while it is fetched share that fetch.
    QCoro::Task<std::optional<QString>> resolve(QString coverArtId, QUrl artworkUri);
    void dispose();

private:
    QCoro::Task<std::optional<QString>> fetch(QString coverArtId, QUrl artworkUri);
    QCoro::Task<void> runFetch(QString coverArtId, QUrl artworkUri, Completer<std::optional<QString>> result);

    PlaybackArtCacheOptions options_;
    QHash<QString, QString> resolved_;
    QHash<QString, Completer<std::optional<QString>>> inFlight_;
    bool disposed_ = false;
};

} // namespace tarlo
