#pragma once

#include "common/completer.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "database/tables/songs_table.h"
#include "features/player/data/tarlo_audio_handler_queue_loading.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/domain/playback_types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <utility>

namespace tarlo {

class LibraryDao;
class MatchFlowDao;
class PlaybackDeck;

// The user's edits of the queue while it plays: move, remove, keep only the
// current song, play next, add, insert runs, merge into what is coming, and
// the refresh of the queued items' ReplayGain facts. Each edit changes the
// logical queue through its window primitives and keeps the current item
// shown while the decks apply the edit.
class QueueEditing {
public:
    struct Deps {
        LogicalQueue& queue;
        const TarloQueueWindow& limits;
        LibraryDao* libraryDao = nullptr;
        MatchFlowDao* matchFlowDao = nullptr;
        RequiredHook<bool()> matchFlowEnabled;
        // ---- lanes and start-up
        RequiredHook<QCoro::Task<void>(LaneAction, bool prepareSources)> runQueueEdit;
        RequiredHook<TarloSupersedingLane&()> mainLane;
        RequiredHook<SerialLane&()> serializationLane;
        RequiredHook<QCoro::Task<void>()> awaitReady;
        RequiredHook<QCoro::Task<void>(OperationToken)> prepareRestoredQueue;
        // ---- the decks and what plays
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<PlaybackDeck*()> secondDeck;
        RequiredHook<std::pair<std::optional<PlaybackQueueItem>, std::optional<int>>()> currentEntry;
        RequiredHook<QCoro::Task<void>(LogicalQueue::DeckOperation)> runDeckOperation;
        RequiredHook<QCoro::Task<void>(int windowIndex)> seekToIndexAndWait;
        RequiredHook<QCoro::Task<bool>(PlaybackDeck*, std::function<QCoro::Task<void>()>, QString label)>
            commandInactiveDeck;
        RequiredHook<QCoro::Task<void>()> playWithFocus;
        RequiredHook<void()> cancelCrossfade;
        // The index a running crossfade fades into.
        RequiredHook<std::optional<int>()> crossfadeTarget;
        RequiredHook<void()> cancelSeekPreview;
        // The seek lane's work and the pending seek end.
        RequiredHook<void()> cancelSeeks;
        // ---- the anchors and the load state
        RequiredHook<const std::optional<TarloQueueReplacementMetadataAnchor>&()> editAnchor;
        RequiredHook<std::optional<int>()> editAnchorDeckIndex;
        RequiredHook<void(TarloQueueReplacementMetadataAnchor, std::optional<int> deckIndex)> setEditAnchor;
        RequiredHook<void()> clearEditAnchor;
        // The replacement's anchor and the edit anchor both end.
        RequiredHook<void()> clearAnchors;
        RequiredHook<void()> clearPendingIds;
        RequiredHook<int()> loadGeneration;
        // ---- shuffle
        RequiredHook<void()> shuffleOff;
        // The linear order while shuffle is on and keeps one.
        RequiredHook<std::optional<QStringList>()> shuffleOrder;
        RequiredHook<void(int at, QStringList ids)> insertIntoShuffleOrder;
        // ---- rows, sources and whole-queue work
        RequiredHook<QCoro::Task<QList<std::optional<SongsTableData>>>(QList<DeferredQueueEntry>)> loadSongRows;
        RequiredHook<QCoro::Task<ResolvedQueueEntries>(QList<std::optional<SongsTableData>>,
                                                       std::function<void(int)> onRetryLater,
                                                       std::optional<OperationToken>)>
            resolveDeferredEntries;
        RequiredHook<QueueItemExtras(const SongsTableData&)> queueItemExtras;
        RequiredHook<QCoro::Task<void>()> clearQueue;
        RequiredHook<QCoro::Task<void>()> clearQueueAndSavedQueue;
        RequiredHook<QCoro::Task<void>(QList<SongsTableData>, int startIndex, OperationToken)> replaceQueue;
        // ---- publishing
        RequiredHook<void(QString label)> applyQueueChange;
        RequiredHook<QCoro::Task<void>()> applyLoopMode;
        RequiredHook<void(const std::optional<PlaybackQueueItem>&)> setMediaItem;
        RequiredHook<void()> publishMediaQueue;
        RequiredHook<void()> publishSnapshot;
        RequiredHook<void(QString reason)> scheduleQueuePersistence;
        RequiredHook<QCoro::Task<void>(QString reason)> persistWholeQueue;
        RequiredHook<QCoro::Task<void>()> sendReplayGainLevels;
        RequiredHook<void(const QStringList&, QueueDropReason)> reportDroppedSongs;
        RequiredHook<void()> countNativeMove;
        RequiredHook<void()> countDroppedTailSong;
    };

    explicit QueueEditing(Deps deps);

    QCoro::Task<void> moveQueueItem(int from, int to);
    QCoro::Task<void> removeQueueItemAt(int index);
    QCoro::Task<void> retainCurrentQueueItem(QString songId);
    QCoro::Task<void> playNext(QStringList songIds);
    QCoro::Task<void> addToQueue(QStringList songIds, bool expandMatchFlows, std::function<void()> onQueueEditStart);
    QCoro::Task<QueueBatchEditResult> insertQueueRuns(QList<QueueInsertRun> runs);
    QCoro::Task<QueueBatchEditResult> mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                    std::function<int(int)> random);
    // One refresh at a time is queued; a call while it waits joins it.
    QCoro::Task<void> refreshQueueMetadata();

private:
    struct CurrentEntry {
        std::optional<PlaybackQueueItem> item;
        std::optional<int> index;
    };
    CurrentEntry currentEntry() const
    {
        auto [item, index] = deps_.currentEntry();
        return {std::move(item), index};
    }
    // The edit is about to move, remove or insert window items: the current
    // item stays shown at the index `map` gives it.
    void anchorCurrentItem(const std::function<std::optional<int>(int)>& map);
    QCoro::Task<void> startQueueFromSongIds(QStringList ids, OperationToken token);
    QCoro::Task<QStringList> expandIds(QStringList ids, bool expand);
    QCoro::Task<void> resumeAfterCompletedInsert(int at, bool wasCompleted, bool wasPlaying);

    Deps deps_;
    std::optional<Completer<Unit>> pendingMetadataRefresh_;
};

} // namespace tarlo
