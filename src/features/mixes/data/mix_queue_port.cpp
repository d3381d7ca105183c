/*
 * Holds two helpers the mixes share: one makes sure a seed song is available to the queue, the
 * other filters out snapshots that change nothing relevant.
 */
#include "features/mixes/data/mix_queue_port.h"

#include "utils/catalog_source.h"

namespace tarlo {

QCoro::Task<bool> prepareMixSeed(MixQueuePort& queue, PlaybackSnapshot snapshot, QString seedId,
                                 std::function<QCoro::Task<std::optional<Song>>()> loadSeed)
{
    // A seed already in the snapshot's queue needs neither the database nor the loader.
    if (snapshot.currentSongId == seedId || snapshot.queueSongIds.contains(seedId)) {
        co_return true;
    }
    try {
        const bool stored = co_await queue.hasStoredSong(seedId);
        if (stored) {
            co_return true;
        }
        std::optional<Song> loaded = co_await loadSeed();
        if (!loaded) {
            co_return false;
        }
        Song song = std::move(*loaded);
        // The loader may answer with another id. The song is stored under the id asked for, so
        // later lookups by seedId find it, and its external flag is worked out again from that id.
        if (song.id != seedId) {
            song.id = seedId;
            song.isExternal = isExternalCatalogId(seedId);
        }
        // One element appended, not a braced list: GCC 12 cannot hold an
        // initializer list's array in a coroutine frame.
        QList<Song> songs;
        songs.append(song);
        co_await queue.persistProvisionalSongs(std::move(songs));
        if (isExternalCatalogId(song.id, song.isExternal)) {
            QStringList external;
            external.append(song.id);
            queue.relinkExternalCopies(std::move(external));
        }
        co_return true;
    } catch (...) {
        // A failed lookup, load or store all end as false, so callers need no exception handling
        // of their own.
        co_return false;
    }
}

// The radio station is compared only by presence, so a switch from one station to another does not
// count by itself.
bool mixFieldsChanged(const PlaybackSnapshot& previous, const PlaybackSnapshot& next)
{
    return previous.queueSongIds != next.queueSongIds || previous.currentSongId != next.currentSongId
        || previous.currentIndex != next.currentIndex || previous.isLoading != next.isLoading
        || previous.hasPendingLogicalQueue != next.hasPendingLogicalQueue
        || previous.loadingSongId != next.loadingSongId || previous.navigationTargetIndex != next.navigationTargetIndex
        || previous.repeatMode != next.repeatMode || previous.shuffleMode != next.shuffleMode
        || previous.radioStation.has_value() != next.radioStation.has_value() || previous.duration != next.duration
        || previous.playing != next.playing;
}

} // namespace tarlo
