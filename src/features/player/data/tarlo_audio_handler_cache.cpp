#include "features/player/data/playback_warnings.h"
#include "features/player/data/tarlo_audio_handler.h"

#include "common/app_logger.h"
#include "database/daos/play_queue_dao.h"
#include "features/downloads/data/rolling_cache_manager.h"

namespace tarlo {

namespace {
} // namespace

std::optional<QString> TarloAudioHandler::nextSongIdFor(const QString& id)
{
    const QStringList ids = logicalQueueSongIds();
    const auto index = currentLogicalIndex();
    if (!index || *index < 0 || *index >= ids.size() || ids[*index] != id) {
        return std::nullopt;
    }
    if (loopMode_ == LoopMode::one) {
        return id;
    }
    if (*index + 1 < ids.size()) {
        return ids[*index + 1];
    }
    if (loopMode_ == LoopMode::all) {
        return ids.first();
    }
    return std::nullopt;
}

std::optional<QString> TarloAudioHandler::previousSongIdFor(const QString& id)
{
    const QStringList ids = logicalQueueSongIds();
    const auto index = currentLogicalIndex();
    if (!index || *index < 0 || *index >= ids.size() || ids[*index] != id) {
        return std::nullopt;
    }
    if (*index > 0) {
        return ids[*index - 1];
    }
    if (loopMode_ == LoopMode::all) {
        return ids.last();
    }
    return std::nullopt;
}

QSet<QString> TarloAudioHandler::protectedCacheSongIds()
{
    QSet<QString> ids;
    if (const auto item = currentEntry().item) {
        ids.insert(canonicalSongId(item->id));
        for (const auto& other : {nextSongIdFor(item->id), previousSongIdFor(item->id)}) {
            if (other) {
                ids.insert(canonicalSongId(*other));
            }
        }
    }
    // A song the decks may still open is kept whatever its place: the
    // window's items and both decks' sources that name a rolling file.
    RollingCacheManager* cache = inputs_.rollingCache;
    if (!cache) {
        return ids;
    }
    auto namesRollingFile = [cache](const QVariant& path) {
        return path.isValid() && !path.isNull() && cache->isRollingFilePath(path.toString());
    };
    for (const auto& item : windowItems_.items()) {
        if (namesRollingFile(item.extras.value(QString::fromUtf8("cachedFilePath")))
            || namesRollingFile(item.extras.value(QString::fromUtf8("sidecarCacheFilePath")))) {
            ids.insert(canonicalSongId(item.id));
        }
    }
    for (PlaybackDeck* deck : {player_.get(), secondDeck_.get()}) {
        if (!deck) {
            continue;
        }
        for (const auto& source : deck->sequence()) {
            const auto* uriSource = dynamic_cast<const UriAudioSource*>(source.get());
            if (!uriSource || !source->tag.canConvert<PlaybackQueueItem>()) {
                continue;
            }
            const QUrl uri = uriSource->uriValue;
            if (uri.isLocalFile() && cache->isRollingFilePath(uri.toLocalFile())) {
                ids.insert(canonicalSongId(source->tag.value<PlaybackQueueItem>().id));
            }
        }
    }
    return ids;
}

QCoro::Task<void> TarloAudioHandler::evictCutRollingCacheHook(QString songId)
{
    // Whatever the database says, the cut file is not the whole song.
    fullyCachedSongIds_.remove(songId);
    fullyCachedSongIds_.remove(canonicalSongId(songId));
    if (RollingCacheManager* cache = inputs_.rollingCache) {
        co_await cache->evictRollingSong(songId);
    }
}

QCoro::Task<void> TarloAudioHandler::startupCacheMaintenance()
{
    if (!startupCacheMaintenance_) {
        co_return;
    }
    auto run = *startupCacheMaintenance_;
    co_await run.wait();
}

QCoro::Task<void> TarloAudioHandler::runStartupCacheMaintenance()
{
    RollingCacheManager* cache = inputs_.rollingCache;
    if (!cache) {
        co_return;
    }
    const QPointer<TarloAudioHandler> self(this);
    std::exception_ptr failure;
    try {
        co_await cache->pruneRollingEntries();
        co_await cache->prunePermanentMissing();
        co_await cache->sweepOrphans();
        if (!self || disposed_) {
            co_return;
        }
        QSet<QString> keep;
        if (inputs_.playQueueDao) {
            const auto songs = co_await inputs_.playQueueDao->getQueueSongs();
            const auto state = co_await inputs_.playQueueDao->getQueueState();
            if (!self || disposed_) {
                co_return;
            }
            if (!songs.isEmpty()) {
                const int count = int(songs.size());
                const int index = std::clamp(int(state && state->currentIndex ? *state->currentIndex : 0), 0, count - 1);
                const RepeatMode repeat = state ? state->repeatMode : RepeatMode::off;
                keep.insert(canonicalSongId(songs[index].id));
                if (repeat != RepeatMode::one) {
                    if (index + 1 < count) {
                        keep.insert(canonicalSongId(songs[index + 1].id));
                    } else if (repeat == RepeatMode::all) {
                        keep.insert(canonicalSongId(songs.first().id));
                    }
                }
            }
        }
        // Taken after the reads: the user may have picked a song meanwhile,
        // and a load that has not shown its song yet still names it.
        keep.unite(protectedCacheSongIds());
        if (loadingSongId_) {
            keep.insert(canonicalSongId(*loadingSongId_));
        }
        const qint64 budget = inputs_.rollingCacheBudgetBytes();
        co_await cache->enforceBudget(keep, budget);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(playbackWarning(QString::fromUtf8("Cache maintenance failed during startup: "), failure));
    }
}

} // namespace tarlo
