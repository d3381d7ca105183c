#pragma once

#include "audio/player/audio_source.h"
#include "common/required_hook.h"
#include "features/player/domain/playback_types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class HistoryDao;
class PlaybackDeck;
class ScrobbleService;

// Play reporting: one current play per queue position that plays, its
// now-playing report, its play-history row and its scrobble once it is due.
class PlayReporting {
public:
    struct CurrentPlay {
        std::optional<PlaybackQueueItem> item;
        std::optional<int> index;
        QString songId;
        // Song id, "_" and the microseconds since 1970 at the play's start.
        QString sessionKey;
        bool nowPlayingSent = false;
        bool submitted = false;
        // The deck source that stood for the item: tells a copy of the song
        // at another position from the same entry moved by an edit.
        std::weak_ptr<IndexedAudioSource> source;
    };

    struct Deps {
        // None: no now-playing report and no scrobble.
        ScrobbleService* scrobbleService;
        // None: no play history.
        HistoryDao* historyDao;
        RequiredHook<bool()> isDisposed;
        RequiredHook<bool()> isLoading;
        // Reports wait while a station plays or a premature end is being
        // handled; the parts that own those states answer here.
        RequiredHook<bool()> radioPlaying;
        RequiredHook<std::optional<QString>()> prematureEndSongId;
        // The deck that plays now; none before the decks are built.
        RequiredHook<PlaybackDeck*()> mainDeck;
        // The queue's current item and its index.
        RequiredHook<std::pair<std::optional<PlaybackQueueItem>, std::optional<int>>()> currentEntry;
        // The main deck's source at a deck index; none out of range.
        RequiredHook<std::shared_ptr<IndexedAudioSource>(std::optional<int> index)> mainDeckSourceAt;
    };

    explicit PlayReporting(Deps deps);

    const CurrentPlay& currentPlay() const { return currentPlay_; }
    // Confirms the current play or starts a new one; no item ends it.
    void setCurrentIndex(const std::optional<PlaybackQueueItem>& item, std::optional<int> currentIndex);
    // Queues the current play's reports once they are due.
    void checkScrobbleThreshold();
    // Sends the scrobbles left over from the last run.
    void startScrobbleFlushAtStartup();

private:
    QCoro::Task<void> recordPlayHistory(QString songId);

    Deps deps_;
    CurrentPlay currentPlay_;
};

} // namespace tarlo
