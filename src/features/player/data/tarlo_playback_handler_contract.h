#pragma once

#include "common/ordered_json.h"
#include "database/tables/songs_table.h"
#include "features/equalizer/domain/equalizer_engine.h"
#include "features/player/domain/playback_adjustments.h"
#include "features/player/domain/playback_types.h"
#include "features/player/domain/replay_gain.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace tarlo {

// A run of songs to insert before a logical queue index.
struct QueueInsertRun {
    int index = 0;
    QList<SongsTableData> songs;
};

// The engine's diagnostics map as JSON whose keys, nested maps included,
// come in the order a reader of an exported trace goes through them (a
// QVariantMap sorts its keys). Keys the order does not know follow, sorted.
OrderedJson orderedPlaybackDiagnostics(const QVariantMap& diagnostics);

struct ReplaceQueueOptions {
    bool autoPlay = true;
    bool expandMatchFlows = true;
    std::optional<QStringList> originalOrder;
    int startIndex = 0;
};

// Everything outside the engine reaches it through this interface. The
// broadcast streams are the signals; a listener sees only what is emitted
// after it connected. The equalizer's part is its port, EqualizerEngine.
class TarloPlaybackHandler : public QObject, public EqualizerEngine {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TarloPlaybackHandler() override;

    virtual QCoro::Task<void> ready() = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> skipToNext() = 0;
    virtual QCoro::Task<void> skipToPrevious() = 0;
    virtual QCoro::Task<void> skipToQueueItem(int index) = 0;
    // "none", "one", "all" or "group".
    virtual QCoro::Task<void> setRepeatMode(RepeatModeValue mode) = 0;
    // "none", "all" or "group".
    virtual QCoro::Task<void> setShuffleMode(ShuffleModeValue mode) = 0;
    virtual QCoro::Task<void> replaceQueue(QStringList songIds, ReplaceQueueOptions options) = 0;
    virtual QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) = 0;
    virtual QCoro::Task<void> clearQueue() = 0;
    virtual int markSelectionLoading(QString songId, bool isExternal, SongsTableData row) = 0;
    virtual bool isSelectionTraceCurrent(int sequence) const = 0;
    virtual void recordSelectionTraceStep(int sequence, QString stage) = 0;
    virtual QCoro::Task<void> applySongIdentityAliases(QHash<QString, QString> aliases) = 0;
    virtual QCoro::Task<void> moveQueueItem(int from, int to) = 0;
    virtual QCoro::Task<void> removeQueueItemAt(int index) = 0;
    virtual QCoro::Task<void> playNext(QStringList songIds) = 0;
    virtual QCoro::Task<void> addToQueue(QStringList songIds, bool expandMatchFlows = true,
                                         std::function<void()> onQueueEditStart = {}) = 0;
    virtual QCoro::Task<QueueBatchEditResult> insertQueueRuns(QList<QueueInsertRun> runs) = 0;
    virtual QCoro::Task<QueueBatchEditResult> mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                            std::function<int(int)> random) = 0;
    virtual QCoro::Task<void> retainCurrentQueueItem(QString songId) = 0;
    virtual QCoro::Task<void> refreshQueueMetadata() = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    // Marks every queue entry of the song liked or not (the library row is
    // written by the caller).
    virtual QCoro::Task<void> setSongLiked(QString songId, bool liked) = 0;
    // Toggles the current song's like in the library and sends the feedback.
    virtual QCoro::Task<void> toggleCurrentLiked() = 0;
    // Completes once the seek was accepted and its work ended; never fails
    // for a seek that could not be carried out.
    virtual QCoro::Task<void> seek(Micros position) = 0;
    // Opens ahead the request a seek to the position would make; never fails.
    virtual QCoro::Task<void> previewSeek(Micros position) = 0;
    virtual void cancelSeekPreview() = 0;
    virtual QCoro::Task<void> setSpeed(double speed) = 0;
    virtual QCoro::Task<void> setPlaybackAdjustments(PlaybackAdjustments adjustments) = 0;
    virtual PlaybackAdjustmentCapabilities adjustmentCapabilities() const = 0;
    QMetaObject::Connection watchEqualizerState(QObject* context,
                                                std::function<void(const EqApplicationState&)> onReport) override;
    virtual QCoro::Task<void> reloadPlaybackSettings() = 0;
    // ReplayGain may turn songs up (the libmpv back end), and a peak limiter
    // keeps the loud preset from clipping.
    virtual bool supportsReplayGainBoost() const { return false; }
    virtual bool supportsLimiter() const { return false; }
    // A server client became usable: a start-up restore that waited for a
    // playback source runs again.
    virtual QCoro::Task<void> retryDeferredQueueRestore() = 0;
    // Called after every change of the integration policy. The engine reads
    // what the policy allows at each use, so by default nothing is to do.
    virtual void integrationPolicyChanged() {}

    // Internet radio: the station's home page URL, id, name and stream URL.
    virtual QCoro::Task<void> playRadioStation(std::optional<QString> homePageUrl, QString stationId,
                                               QString stationName, QString streamUrl) = 0;
    virtual QCoro::Task<void> stopRadio() = 0;
    virtual void refreshRadioNowPlaying() = 0;

    virtual PlaybackSnapshot playbackSnapshot() const = 0;
    virtual PlaybackAdjustments playbackAdjustments() const = 0;
    virtual std::optional<PlaybackQueueItem> currentQueueItem() const = 0;
    // The last buffer state published on bufferStateChanged.
    virtual PlaybackBufferState bufferState() const = 0;
    // The songs whose rolling-cache files an eviction must spare; the cache
    // settings pass them with a new budget.
    virtual QSet<QString> protectedCacheSongIds() = 0;
    // The current song's ReplayGain decision, judged without freezing its
    // album context; none without a current song or while radio plays.
    virtual std::optional<ReplayGainDecision> currentReplayGainDecision() = 0;
    // The engine's state for support; reading it changes nothing.
    virtual QVariantMap diagnostics() = 0;

    virtual QCoro::Task<void> dispose() = 0;
    virtual void disposeNow() = 0;

    // The preferred recommendation mix, as the shell runs it from a seed
    // song id. Installing replaces the callbacks held before.
    using PreferredMixCallback = std::function<QCoro::Task<void>(QString seedSongId)>;
    void setPreferredMixCallbacks(PreferredMixCallback start, PreferredMixCallback toggle);
    // Start (may fail with a state error) or toggle the preferred mix
    // through the installed callback; nothing without one.
    QCoro::Task<void> startPreferredMix(QString seedSongId);
    QCoro::Task<void> togglePreferredMix(QString seedSongId);
    bool hasPreferredMixCallbacks() const { return bool(startPreferredMix_) && bool(togglePreferredMix_); }

signals:
    void snapshotChanged(const tarlo::PlaybackSnapshot& snapshot);
    void positionChanged(tarlo::Micros position);
    void bufferStateChanged(const tarlo::PlaybackBufferState& state);
    void transportVisualCue(const tarlo::TransportVisualCue& cue);
    void queueSongsDropped(const tarlo::QueueSongsDropped& dropped);
    void selectionDropped(QString songId, std::optional<QString> title);
    void currentQueueItemChanged(const std::optional<tarlo::PlaybackQueueItem>& item);
    void mediaQueueChanged(const QList<tarlo::PlaybackQueueItem>& queue);
    void playbackAdjustmentsChanged(const tarlo::PlaybackAdjustments& adjustments);
    void equalizerStateChanged(const tarlo::EqApplicationState& state);
    // The station could not be reached again; radio mode was left.
    void radioStreamFailed();

private:
    PreferredMixCallback startPreferredMix_;
    PreferredMixCallback togglePreferredMix_;
};

} // namespace tarlo
