#pragma once

#include "audio/player/audio_source.h"
#include "common/cancellation_token.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "features/player/domain/playback_types.h"

#include <QObject>
#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class LogicalQueue;
class PlaybackClock;
class PlaybackDeck;

// Navigation: the index the user asked for, the navigation in flight and its
// counts, the transport cue numbers, and the restart the deck will echo. It
// decides a skip, moves the main deck to a window entry and tells whether an
// entry streams. A QObject for the guards of its waits (no signals).
class PlaybackNavigation : public QObject {
public:
    struct Deps {
        std::shared_ptr<PlaybackClock> clock;
        LogicalQueue& queue;
        RequiredHook<PlaybackDeck*()> mainDeck;
        RequiredHook<int()> transportGeneration;
        // The entry's sidecar file is complete on disk.
        RequiredHook<bool(const PlaybackQueueItem& item)> sidecarFileComplete;
        RequiredHook<bool()> isDisposed;
        RequiredHook<int()> loadGeneration;
        RequiredHook<void()> publishSnapshot;

        // ---- the sidecar start
        RequiredHook<bool(const QString& songId)> hasSidecarSource;
        // The load's sidecar-start flag goes up.
        RequiredHook<void()> raiseSidecarStart;
        RequiredHook<QCoro::Task<void>()> applyDeckVolumes;
        RequiredHook<QCoro::Task<void>()> applyLoopMode;
        // The cache's wait for the entry's rolling file, with the swap to it.
        RequiredHook<QCoro::Task<QString>(QUrl uri, std::shared_ptr<IndexedAudioSource> source, QString songId,
                                          std::function<bool()> stillWanted, QString label,
                                          std::optional<PlaybackQueueItem> item,
                                          std::function<QCoro::Task<bool>()> swap)>
            trySidecarSwap;
        RequiredHook<QCoro::Task<bool>(QString songId, int windowIndex, CancellationToken token)> repairOffsetEntryNear;
        // The stall watch of the song waits longer (a slow start).
        RequiredHook<void(QString key)> useLongStall;
    };

    explicit PlaybackNavigation(Deps deps);
    ~PlaybackNavigation() override;

    // ---- the navigations
    // The next cue the transport shows for a skip's outcome.
    TransportVisualCue cue(PlaybackNavigationOutcome outcome, std::optional<QString> currentSongId);
    // The navigation of `generation` runs as `work`; it ends with it.
    void track(Completer<Unit> work, int generation);
    // The wanted index of `generation` was reached; false when a newer one
    // took its place.
    bool confirm(int generation);
    // The navigation of `generation` ran out of time.
    void timedOut(int generation);
    // Moves the main deck to the window entry and waits (at most a second)
    // until it says so.
    QCoro::Task<void> seekToIndexAndWait(int windowIndex);
    // The HTTP(S) address the window entry would stream from, when it plays remotely.
    std::optional<QUrl> remoteStreamUriAt(int windowIndex) const;

    // ---- the sidecar start
    // Raises the sidecar-start flag when the window entry's rolling file can
    // take over from its stream, and mutes and holds the deck for it.
    void raiseSidecarStartIfReady(int windowIndex);
    // After a sidecar start: the snapshot and the hold's writes once more.
    void endSidecarStart();
    // A streamed navigation target whose sidecar file is (nearly) complete
    // is swapped for its file first; gives the target's window index then.
    QCoro::Task<int> sidecarSwapBeforeNavigation(int windowIndex, CancellationToken token, int loadGeneration,
                                                 int transportGeneration);

    const PlaybackNavigationIntent& intent() const { return intent_; }
    // The wanted index: a navigation to `target` begins, the next or
    // previous one is decided from where the queue stands, one completes
    // (unless a newer one took its place), or none is wanted any more.
    PlaybackNavigationDecision beginIntent(int target) { return intent_.begin(target); }
    PlaybackNavigationDecision decideIntent(std::optional<int> current, Micros position, const QList<int>& order,
                                            bool isNext, bool loopAll)
    {
        return intent_.decide(current, position, order, isNext, loopAll);
    }
    void completeIntent(int generation) { intent_.complete(generation); }
    void resetIntent() { intent_.reset(); }

    // A navigation of `generation` starts; one still in flight counts as
    // superseded.
    void begin(int generation);
    bool inFlight() const { return inFlight_.has_value(); }
    // The navigation of `generation` ended, unless a newer one took its place.
    void end(int generation);
    void countCompleted() { ++completed_; }
    void countTimeout() { ++timeouts_; }
    int superseded() const { return superseded_; }
    int completed() const { return completed_; }
    int timeouts() const { return timeouts_; }
    // How long the wanted index has waited; none while nothing waits.
    QVariant pendingAgeMs() const;

    int nextCueId() { return ++cueCounter_; }

    // A restart of a finished song at `windowIndex`: the deck's completed
    // state for it is an echo of the old end while the transport stays
    // `transportGeneration`.
    void markRestart(int windowIndex, int transportGeneration) { restartMarker_ = {windowIndex, transportGeneration}; }
    void clearRestartMarker() { restartMarker_.reset(); }
    const std::optional<std::pair<int, int>>& restartMarker() const { return restartMarker_; }

private:
    // The deck volumes and loop mode written again for the hold's state.
    QCoro::Task<void> writeDeckHold();

    Deps deps_;
    PlaybackNavigationIntent intent_;
    std::optional<int> inFlight_;
    std::optional<qint64> startedMs_;
    int superseded_ = 0;
    int completed_ = 0;
    int timeouts_ = 0;
    int cueCounter_ = 0;
    std::optional<std::pair<int, int>> restartMarker_;
};

} // namespace tarlo
