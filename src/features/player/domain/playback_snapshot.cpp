// What screens, the media session and the desktop derive from a snapshot.
#include "features/player/domain/playback_types.h"

namespace tarlo {

const TarloOsControlCapabilities& TarloOsControlCapabilities::none()
{
    static const TarloOsControlCapabilities value;
    return value;
}

// Works from plain values alone. Radio needs no queue position; a queue song needs an index inside
// the queue, otherwise every control is off.
TarloOsControlCapabilities TarloOsControlCapabilities::resolve(std::optional<int> index, Micros duration, bool isRadio,
                                                               bool playing, ProcessingState state, int queueLength)
{
    const bool inQueue = index && *index >= 0 && *index < queueLength;
    if (!isRadio && !inQueue) {
        return none();
    }
    const bool busy = state == ProcessingState::loading || state == ProcessingState::buffering;
    const bool hasDuration = duration > Micros(0);
    TarloOsControlCapabilities c;
    // While loading or buffering without playing, neither play nor pause is offered, but stop
    // still is.
    c.canPlay = !playing && !busy;
    c.canPause = playing;
    c.canStop = true;
    c.canSeek = !isRadio && hasDuration;
    c.canSkipToNext = !isRadio && queueLength >= 1 && index && *index >= 0 && *index < queueLength - 1;
    // The first entry has nothing before it, yet a known duration still enables the control. With
    // index 0 and no duration it stays off.
    c.canSkipToPrevious = !isRadio && ((inQueue && *index >= 1) || (hasDuration && inQueue));
    c.canChangeModes = inQueue && !isRadio;
    return c;
}

std::optional<QString> PlaybackSnapshot::upcomingItemId() const
{
    const int n = int(queueSongIds.size());
    // Index and song id must agree; while they differ, the entry after the index can't be taken as
    // the next song.
    if (radioStation || !currentIndex || *currentIndex < 0 || *currentIndex >= n
        || queueSongIds[*currentIndex] != currentSongId) {
        return std::nullopt;
    }
    if (repeatMode == RepeatModeValue::one) {
        return std::nullopt;
    }
    if (*currentIndex + 1 < n) {
        return queueSongIds[*currentIndex + 1];
    }
    // With shuffle on, what follows the last of a pass is not known yet.
    if (repeatMode != RepeatModeValue::all || (shuffleMode == ShuffleModeValue::all && n >= 2)) {
        return std::nullopt;
    }
    // Reached only under repeat-all, with shuffle off or a queue of one song, which then follows
    // itself.
    return queueSongIds.first();
}

TarloOsControlCapabilities PlaybackSnapshot::osControlCapabilities() const
{
    return TarloOsControlCapabilities::resolve(currentIndex, duration, radioStation.has_value(), playing,
                                               processingState, int(queueSongIds.size()));
}

std::optional<int> PlaybackSnapshot::resolveCurrentIndex(const QStringList& otherIds) const
{
    // An index out of range comes back unchanged, so a caller must check the result against its
    // own list, as currentIndexIn does.
    if (!currentIndex || *currentIndex < 0 || *currentIndex >= queueSongIds.size() || otherIds == queueSongIds) {
        return currentIndex;
    }
    const QString& id = queueSongIds[*currentIndex];
    int occurrence = 0;
    for (int i = 0; i < *currentIndex; ++i) {
        occurrence += queueSongIds[i] == id ? 1 : 0;
    }
    for (int i = 0; i < otherIds.size(); ++i) {
        // The count drops only on a matching id. For queue a, b, a at index 2, occurrence is 1; in
        // the list a, a, b the first a lowers it to 0 and the second is returned, place 1.
        if (otherIds[i] == id && occurrence-- == 0) {
            return i;
        }
    }
    return std::nullopt;
}

std::optional<int> PlaybackSnapshot::currentIndexIn(const QStringList& otherIds) const
{
    // A staged queue is not yet what the other list shows.
    if (isLoading && hasPendingLogicalQueue) {
        return std::nullopt;
    }
    const auto index = resolveCurrentIndex(otherIds);
    if (index && *index >= 0 && *index < otherIds.size()) {
        return index;
    }
    return std::nullopt;
}

SongPlaybackIndicatorState PlaybackSnapshot::indicatorFor(const QStringList& rowIds, int rowIndex,
                                                          std::optional<int> currentIndexInRows) const
{
    std::optional<int> c;
    if (currentIndexInRows && *currentIndexInRows >= 0 && *currentIndexInRows < rowIds.size()) {
        c = currentIndexInRows;
    }
    // A loading song takes precedence over the current one: its row shows loading and the others
    // go inactive, even the row that still plays.
    if (isLoading && loadingSongId && !loadingSongId->trimmed().isEmpty()) {
        int loadingRow = -1;
        // Prefers the row at the known index, so a song listed twice marks the right copy;
        // otherwise the first match is taken.
        if (c && rowIds[*c] == *loadingSongId) {
            loadingRow = *c;
        } else {
            loadingRow = int(rowIds.indexOf(*loadingSongId));
        }
        return rowIndex == loadingRow ? SongPlaybackIndicatorState::loading : SongPlaybackIndicatorState::inactive;
    }
    if (c) {
        return rowIndex == *c ? SongPlaybackIndicatorState::current : SongPlaybackIndicatorState::inactive;
    }
    // Without a usable index only the id can decide, so each row holding the current song is
    // marked, duplicates included.
    const bool isCurrent = rowIndex >= 0 && rowIndex < rowIds.size() && currentSongId && rowIds[rowIndex] == *currentSongId;
    return isCurrent ? SongPlaybackIndicatorState::current : SongPlaybackIndicatorState::inactive;
}

} // namespace tarlo
