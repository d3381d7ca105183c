#pragma once

#include "audio/player_interface/audio_platform.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"
#include "database/rules/play_queue_rules.h"
#include "features/player/data/playback_clock.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/tarlo_playback_lanes.h"
#include "features/player/data/playback_source_resolver.h"
#include "features/player/data/tarlo_audio_handler_bootstrap.h"
#include "features/player/data/tarlo_audio_handler_bootstrap_inputs.h"
#include "features/player/data/tarlo_audio_handler_cache.h"
#include "features/player/data/tarlo_audio_handler_crossfade.h"
#include "features/player/data/tarlo_audio_handler_diagnostics.h"
#include "features/player/data/tarlo_audio_handler_media_session.h"
#include "features/player/data/tarlo_audio_handler_navigation.h"
#include "features/player/data/tarlo_audio_handler_persistence.h"
#include "features/player/data/tarlo_audio_handler_queue_editing.h"
#include "features/player/data/tarlo_audio_handler_queue_window.h"
#include "features/player/data/tarlo_audio_handler_queue_loading.h"
#include "features/player/data/tarlo_audio_handler_radio.h"
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/data/tarlo_audio_handler_seek_preview.h"
#include "features/player/data/tarlo_audio_handler_support.h"
#include "features/player/data/tarlo_audio_handler_support_equalizer.h"
#include "features/player/data/tarlo_audio_handler_support_replay_gain.h"
#include "features/player/data/tarlo_queue_window.h"
#include "features/player/data/tarlo_shuffle_order.h"
#include "features/player/data/tarlo_playback_handler_contract.h"
#include "features/player/data/tarlo_playback_rules.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/player/domain/media_session_controls.h"
#include "features/player/domain/crossfade_transition_metric.h"
#include "features/player/domain/playback_anomaly_recorder.h"
#include "features/player/domain/playback_startup_trace.h"
#include "features/player/domain/radio_station_metadata.h"
#include "features/player/domain/replay_gain.h"

#include <QHash>
#include <QMap>
#include <QPointer>
#include <QSet>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace tarlo {

class AndroidAutoBrowseNotifier;

// The playback engine: owns the decks, the play queue and all playback
// state. Everything runs on the UI event loop.
//
// Parts of its state are groups of their own, each a class that owns its
// fields and reaches the rest only through the hooks the engine wires in
// tarlo_audio_handler_bootstrap.cpp:
// - PlaybackDiagnostics: counters, start-up traces, anomalies, transport trace;
// - QueuePersistence: the saved queue, its saves and its restore (the
//   start-up restore too);
// - InternetRadio: the station and its metadata service;
// - PlaybackSeek: the seek path (its plan, the ladder of ways to the target
//   and the landing check), the seek in flight, the user's last seek, the
//   hold after a failed seek, the cache's target hint and the seek preview;
// - PlayReporting: the current play and its reports;
// - PlaybackReplayGain: the ReplayGain levels;
// - PlaybackEqualizer: the equalizer;
// - PlaybackNavigation: the wanted index and the navigation in flight with
//   its counts and cues; it decides whether a navigation still stands, moves
//   the main deck to an entry, tells whether an entry streams and runs the
//   sidecar start (the hold on the deck and the swap to a rolling file
//   before a navigation); skip, play from an index and the navigation work,
//   which span the load, the queue and the decks, are engine operations in
//   its file;
// - PlaybackLanes: the main, seek and queue-order lanes and the queue edits;
// - PlaybackCache: the songs known complete, the sidecar sources and
//   downloads, the next-song prefetch, the extent probe, the lock-caching
//   bypass and the start-up maintenance run; it runs the sidecar downloads
//   and the prefetch, registers and evicts rolling files, probes partial
//   ones and publishes the buffer state drawn from them;
// - QueueLoading: the queue-load generation, the song being loaded, the ids
//   still being placed, the anchors shown meanwhile, what became of the
//   user's selection, the active-queue apply and the queue fill's figures; it
//   guards the user's selection, runs the queue load on the main lane (the
//   rows, the selected song's source, apply and start, the fill of the rest
//   in batches, the retry after a time-out), turns rows into queue items and
//   sources, and bounds the deck calls a load waits on;
// - TransportState (tarlo_shuffle_order.h): repeat, shuffle and the
//   unshuffled order, the play intent, the transport generation and user
//   commands, the audio-focus retries, the next shuffle pass, the main
//   deck's last index event and the healthy-playback measure; it applies the
//   loop mode to both decks, turns shuffle on and off and runs the next
//   shuffle pass (the new order onto the queue and the decks, then the
//   navigation or crossfade to its first song), and keeps the index-event
//   record and the healthy-play measure from the main deck's events;
// - PlaybackDecks (tarlo_audio_handler_bootstrap.h, its code in the
//   _bootstrap_decks file): the retired decks, the decks with
//   calls still running and the calls past their limit, and the bounded
//   deck calls (the engine holds the main and the second deck, and replaces
//   both after a deck call hung, in the same file);
// - PublishedPlaybackState (the _media_session file): the last snapshot,
//   speed and pitch, buffer state, the media session's item, queue and
//   state, and the resume of an empty queue in progress;
// - PlaybackCrossfade: the crossfade settings, the transition in progress
//   with its fade and finalize timers, the refusal the trigger keeps and the
//   recent transitions' metrics; it runs the trigger, the transition (start,
//   fade, hand-over, completion, fallback and cancel) and the inactive deck's
//   mirror of the window, reaching the decks the engine owns through hooks;
// - PlaybackRecovery: the stall and starvation watches, the completed
//   state's action, the stream cut short, the waiting restart with its
//   retries and network wait, the quiet stop, the station's reconnect, the
//   rebuild's stage and the offset repair; it runs all of recovery itself:
//   the watches, a deck error, the restart ladder of a failed stream (the
//   network wait, one rebuild per song and transport, then a skip or a
//   quiet stop), the completed state's action, the rebuild of a stream cut
//   short, the rebuild of the current song through the queue load, the
//   queue loaded again after a time-out, the station's reconnect and the
//   offset repair; the engine's deck handlers hand it each main-deck event;
// - LogicalQueue: the played, current and coming songs (head, window, tail),
//   the rows of external songs, the song aliases, the memo of the queue's
//   ids and the back-off of failed tail releases; it slides the window
//   (releases the tail, trims and brings back played songs) and holds the
//   primitives that change the window and both decks together;
// - QueueEditing: the user's edits of the queue (move, remove, keep only the
//   current song, play next, add, insert runs, merge into what is coming)
//   and the refresh of the queued items' ReplayGain facts.
// Files (a leading "_" stands for tarlo_audio_handler_): PlaybackDiagnostics
// in _diagnostics; QueuePersistence _persistence; InternetRadio _radio;
// PlaybackSeek _seek_preview, _seek_preview_path and _seek_preview_landing;
// PlayReporting _support; PlaybackReplayGain _support_replay_gain;
// PlaybackEqualizer _support_equalizer; PlaybackNavigation _navigation;
// PlaybackLanes tarlo_playback_lanes; PlaybackCache _cache; QueueLoading
// _queue_loading, _queue_loading_sources and _queue_loading_fill;
// TransportState tarlo_shuffle_order; PlaybackDecks _bootstrap.h and
// _bootstrap_decks; PublishedPlaybackState _media_session.h;
// PlaybackCrossfade _crossfade and _crossfade_mirror; PlaybackRecovery
// _recovery, _recovery_radio, _recovery_supervision, _recovery_offset_repair
// and _recovery_rebuild; LogicalQueue _queue_window; QueueEditing
// _queue_editing. The engine's own code: its lifecycle, the snapshot and the
// deck handlers in tarlo_audio_handler.cpp, the groups' wiring and the
// constructor in _bootstrap.cpp, the transport commands in
// _navigation_transport, the deck volume and the levels sent to the decks in
// _support_volume, speed, pitch and the settings reload in
// _support_adjustments, the media session in _media_session.cpp, and the
// operations that span one group and the rest at the end of that group's file
// (_cache, _diagnostics, _navigation, _queue_editing, _queue_loading,
// _radio).
// The engine holds the rest (its main and second deck, the volume, the
// lifecycle) and runs the operations that span groups, calling each group in
// turn:
// - A transport command (prepareTransport, in the _navigation_transport file):
//   PlaybackSeek drops its preview and the hold after a failed seek where
//   the command asks; for a stop or a navigation TransportState forgets the
//   index event, PlaybackRecovery the stream cut short, PlaybackDiagnostics
//   records it and PlaybackSeek's pending seek is superseded (unless a
//   restore runs for it); then PlaybackRecovery clears its restart and the
//   station's reconnect, and TransportState begins the command (a new
//   transport generation).
// - play: TransportState clears the end mark, the transport command begins
//   and QueueLoading drops its skip count; it waits for start-up and for
//   QueuePersistence's start-up restore. A quiet stop or the rebuild of a cut
//   stream lets PlaybackRecovery decide; a song stopped after failures goes
//   to PlaybackRecovery's restart (or the skip of a missing file); an idle
//   station to its reconnect; an empty or restored-as-metadata queue to the
//   empty-queue resume (PublishedPlaybackState, then the queue load); a
//   finished queue skips on, starts TransportState's next shuffle pass or
//   goes back to the first song through PlaybackNavigation and both decks.
//   Last, the deck plays with TransportState's audio-focus retries and
//   QueuePersistence schedules a save.
// - Play Next: QueueEditing, on the main lane of PlaybackLanes, expands the
//   ids, has QueueLoading load and resolve their rows, inserts them after the
//   current song through LogicalQueue (both decks), places them in
//   TransportState's unshuffled order, resumes a finished queue and applies
//   the change (the loop mode, the media queue, QueuePersistence's save, the
//   snapshot, ReplayGain, PlaybackCache's sidecars); an empty queue starts
//   from the ids instead.
// - A queue replacement: the engine resets crossfade, the ReplayGain
//   contexts, the pending restore, transport and navigation and begins the
//   load (beginQueueLoad); QueueLoading guards the selection and runs the
//   load, reaching the decks, the queue window, persistence and the
//   published state through its hooks; the engine's finishQueueLoad ends it.
// - A skip: PlaybackSeek drops its preview, QueueLoading its skip count and
//   TransportState its healthy-play measure; PlaybackNavigation decides the
//   target and gives the cue; past the last song of a shuffle pass
//   TransportState runs the next pass instead. Else PlaybackCrossfade
//   cancels, PlaybackReplayGain forgets its album contexts,
//   PlaybackNavigation begins, the transport command begins, QueueLoading
//   the load, PlaybackNavigation raises the sidecar start for a streamed
//   target, and the navigation work goes on the main lane of PlaybackLanes,
//   PlaybackNavigation ending with it.
// - A seek runs in PlaybackSeek: the song comes from QueueLoading or the
//   current entry, PlaybackDiagnostics records it, a waiting restart of
//   PlaybackRecovery takes the position instead, the plan is chosen, the
//   transport command begins, the pending seek is superseded and the new
//   one runs on the seek lane of PlaybackLanes, reaching the decks, the
//   load, the recovery and the rebuild of the song through its hooks.
// - The restore: QueuePersistence waits for start-up and, as edit work on
//   the main lane with a time limit, reads the saved queue and shows it as
//   metadata (TransportState's shuffle, order and repeat, LogicalQueue's
//   window, the published queue and item) with a pending index and
//   position. A play (through the empty-queue resume) or a queue edit
//   (PlaybackLanes asks first) prepares it: after PlaybackCache's start-up
//   maintenance the queue is read again and loaded through QueueLoading (at
//   once, or the selected song first and the rest in batches), and
//   TransportState's loop mode is applied. A navigation loads its target
//   instead, at the saved position when it is the saved song.
class TarloAudioHandler : public TarloPlaybackHandler {
    Q_OBJECT
public:
    explicit TarloAudioHandler(TarloAudioHandlerInputs inputs, QObject* parent = nullptr);
    ~TarloAudioHandler() override;

    // ---- the handler contract
    QCoro::Task<void> ready() override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> skipToNext() override;
    QCoro::Task<void> skipToPrevious() override;
    QCoro::Task<void> skipToQueueItem(int index) override;
    QCoro::Task<void> setRepeatMode(RepeatModeValue mode) override;
    QCoro::Task<void> setShuffleMode(ShuffleModeValue mode) override;
    QCoro::Task<void> replaceQueue(QStringList songIds, ReplaceQueueOptions options) override;
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions options) override;
    QCoro::Task<void> clearQueue() override;
    int markSelectionLoading(QString songId, bool isExternal, SongsTableData row) override;
    bool isSelectionTraceCurrent(int sequence) const override;
    void recordSelectionTraceStep(int sequence, QString stage) override;
    QCoro::Task<void> applySongIdentityAliases(QHash<QString, QString> aliases) override;
    QCoro::Task<void> moveQueueItem(int from, int to) override;
    QCoro::Task<void> removeQueueItemAt(int index) override;
    QCoro::Task<void> playNext(QStringList songIds) override;
    QCoro::Task<void> addToQueue(QStringList songIds, bool expandMatchFlows = true,
                                 std::function<void()> onQueueEditStart = {}) override;
    QCoro::Task<QueueBatchEditResult> insertQueueRuns(QList<QueueInsertRun> runs) override;
    QCoro::Task<QueueBatchEditResult> mergeUpcoming(QList<SongsTableData> rows, int insertIndex,
                                                    std::function<int(int)> random) override;
    QCoro::Task<void> retainCurrentQueueItem(QString songId) override;
    QCoro::Task<void> refreshQueueMetadata() override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setSongLiked(QString songId, bool liked) override;
    QCoro::Task<void> toggleCurrentLiked() override;
    PlaybackSnapshot playbackSnapshot() const override { return published_.snapshot(); }
    PlaybackAdjustments playbackAdjustments() const override { return published_.adjustments(); }
    std::optional<PlaybackQueueItem> currentQueueItem() const override { return published_.mediaItem(); }
    QCoro::Task<void> dispose() override;
    void disposeNow() override;

    // ---- read by tests and diagnostics
    PlaybackDeck* mainDeck() const { return player_.get(); }
    PlaybackDeck* secondDeck() const { return secondDeck_.get(); }
    bool isDisposed() const { return disposed_; }
    double volume() const { return volume_; }

    // ---- queue persistence and restore
    // Completes once the start-up restore (metadata only) has ended.
    QCoro::Task<void> startupQueueRestore();
    QCoro::Task<void> retryDeferredQueueRestore() override { return persistence_.retryDeferredQueueRestore(); }

    // ---- media session
    // Gets the current item's cover as a local file and stores its path in
    // the items' "artCacheFile" extra.
    QCoro::Task<void> updateArtCacheFile(PlaybackQueueItem item);
    // Publishes the OS playback state built from the engine's state; error
    // code and message stay as they were.
    void broadcastPlaybackState();
    // The play request found no music even after the fallbacks.
    void publishNoMusicError();
    // A play request on an empty queue: the saved queue, else the recently
    // played songs, else the liked ones, else the personal radio. False only
    // when the queue is still empty afterwards; true as well when another
    // transport command came in meanwhile.
    QCoro::Task<bool> prepareEmptyQueueResume(int generation);
    // One resume at a time; a second request joins it.
    QCoro::Task<bool> resumeEmptyQueue(int generation);

    // ---- ReplayGain and deck volume
    QCoro::Task<void> applyReplayGain(bool forceDuringCrossfade = false, bool live = false);
    QCoro::Task<void> sendReplayGainLevels(bool live = false);
    double deckVolumeFor(const std::optional<PlaybackQueueItem>& item);
    double currentDeckVolume();
    QCoro::Task<void> applyDeckVolumes(std::optional<double> level = std::nullopt);
    std::optional<ReplayGainDecision> currentReplayGainDecision() override;

    // ---- speed, pitch, equalizer and settings reload
    QCoro::Task<void> setSpeed(double speed) override;
    QCoro::Task<void> setPlaybackAdjustments(PlaybackAdjustments adjustments) override;
    PlaybackAdjustmentCapabilities adjustmentCapabilities() const override;
    QCoro::Task<void> applyAdjustments(PlaybackAdjustments adjustments, std::optional<double> speed = std::nullopt);
    QCoro::Task<void> applyAdjustmentsToDeck(PlaybackDeck* deck, PlaybackAdjustments adjustments);
    QCoro::Task<void> applyEqualizer(EqConfiguration configuration) override
    {
        return equalizer_.apply(std::move(configuration));
    }
    EqCapabilities equalizerCapabilities() const override { return equalizer_.capabilities(); }
    QCoro::Task<void> refreshEqualizerState() override { return equalizer_.refreshState(); }
    EqApplicationState equalizerApplicationState() const override { return equalizer_.state(); }
    QCoro::Task<void> reloadPlaybackSettings() override;
    bool supportsReplayGainBoost() const override { return inputs_.mpvBackend; }
    bool supportsLimiter() const override { return limiterSupported(); }
    // Runs the step on the main deck, then on the second deck; again while
    // either deck was replaced during the pass.
    QCoro::Task<void> forEachDeckUntilStable(std::function<QCoro::Task<void>(PlaybackDeck*, bool main)> step);

    // ---- stall and progress supervision, remote stream recovery (PlaybackRecovery)
    // The network came back: retry at once without counting an attempt.
    void networkRestored() { recovery_.networkRestored(); }

    // ---- the rolling cache, sidecar downloads and cache probes
    QSet<QString> protectedCacheSongIds() override { return cache_.protectedSongIds(); }
    PlaybackBufferState bufferState() const override { return published_.bufferState(); }
    // Run whenever an item becomes the current media item.
    void refreshCacheState(const std::optional<PlaybackQueueItem>& item);

    // ---- seek path and preview
    QCoro::Task<void> seek(Micros position) override { return seek_.seek(position); }
    QCoro::Task<void> previewSeek(Micros position) override { return seek_.previewSeek(position); }
    void cancelSeekPreview() override { seek_.cancelSeekPreview(); }

    // ---- internet radio and its recovery
    QCoro::Task<void> playRadioStation(std::optional<QString> homePageUrl, QString stationId, QString stationName,
                                       QString streamUrl) override;
    QCoro::Task<void> stopRadio() override;
    void refreshRadioNowPlaying() override { radio_.refreshNowPlaying(); }
    QCoro::Task<void> syncAdjustmentsAfterRadioChange();
    // The current speed and pitch onto both decks, behind any adjustment
    // write under way; waits at most 4 s and only warns on failure.
    QCoro::Task<void> reapplyAdjustments(QString failureMessage);

    // ---- playback diagnostics
    // The engine's state as one map, for support; changes nothing.
    QVariantMap diagnostics() override;
    // What the anomaly recorder attaches to each record.
    QVariantMap anomalyContext();
    // The radio, speed and pitch, seek, navigation-age and recovery keys.
    void addRunDiagnostics(QVariantMap& d);

    // ---- pieces the engine's parts share (public for the tests)
    void publishSnapshot();

    struct CurrentEntry {
        std::optional<PlaybackQueueItem> item;
        std::optional<int> index;
    };
    CurrentEntry currentEntry();

signals:
    void mediaSessionStateChanged(const tarlo::MediaSessionPlaybackState& state);

private:
    friend class TarloAudioHandlerTestAccess;

    // lifecycle
    QCoro::Task<void> startup();
    QCoro::Task<void> refreshCarBrowseRoots();
    QCoro::Task<void> teardown();
    QCoro::Task<void> releaseDecks();
    QCoro::Task<void> awaitReady();

    // published state
    std::optional<int> absoluteIndex(std::optional<int> windowIndex) const;
    Micros currentPosition() const;
    bool shownPlayState() const;
    bool desiredPlayState() const;
    Micros durationOf(const std::optional<PlaybackQueueItem>& item) const;
    void setMediaItem(const std::optional<PlaybackQueueItem>& item);
    void publishMediaQueue();
    // The playing copy of a like just stored; false once the handler has gone.
    static QCoro::Task<bool> followCurrentLike(QPointer<TarloAudioHandler> self, int index, QString songId,
                                               bool liked);
    void bindDeckStreams();
    void cancelDeckSubscriptions();
    void onDeckPlaybackEvent(PlaybackDeck* deck, const PlaybackEvent& event);
    void onDeckIndex(PlaybackDeck* deck, std::optional<int> index);
    void onDeckDiscontinuity(PlaybackDeck* deck, const PositionDiscontinuity& d);
    void onDeckPosition(PlaybackDeck* deck, Micros position);
    bool anchorMatchesDeck(const std::optional<TarloQueueReplacementMetadataAnchor>& anchor) const;

    // queue model
    std::optional<int> currentLogicalIndex();
    void applyQueueChange(const QString& label);
    void reportDroppedSongs(const QStringList& ids, QueueDropReason reason);
    // A navigation to a song whose rolling file is ready keeps the deck muted
    // on what it plays until it reaches that song.
    bool holdDeckOnLoadingSong() const { return loading_.isLoading() && loading_.sidecarStart() && !loading_.deckReachedLoadingSong(*player_); }

    // loading
    QCoro::Task<void> loadQueueIds(QStringList ids, bool autoPlay, bool expandMatchFlows, bool isRetry,
                                   int startIndex, std::optional<QStringList> originalOrder);
    QCoro::Task<void> loadQueueRows(QList<SongsTableData> rows, bool autoPlay, bool expandMatchFlows, bool isRetry,
                                    std::optional<QStringList> originalOrder, int startIndex);
    int prepareQueueReplacement(const QStringList& ids, bool autoPlay, bool isRetry, bool hasOriginalOrder,
                                int startIndex, std::optional<QList<SongsTableData>> suppliedRows);
    void resetShuffleAndRepeat(bool isRetry, std::optional<QStringList> originalOrder);
    int beginQueueLoad(bool isLoading = false, std::optional<QString> loadingSongId = std::nullopt,
                       bool navigation = false, std::optional<QStringList> pendingIds = std::nullopt);
    void finishQueueLoad(int generation, bool failed = false, std::optional<QString> loadingSongId = std::nullopt);
    // A stream that did not open on the deck goes to the recovery ladder.
    bool handOverUnopenedStream(bool streamOnDeck, const QString& songId);
    QCoro::Task<void> clearQueueOnDecks(bool deleteSavedQueue, int generation = 0);
    void resetQueueWindow();
    QCoro::Task<void> clearInactiveDeck(int generation, QString songId);
    QCoro::Task<void> recoverPlayers(int generation, QString label, std::optional<QString> songId = std::nullopt);
    void restoreQueuePoint(const QueueRestorePoint& point);

    // The Deps each group is built with: its hooks into the engine, wired in
    // tarlo_audio_handler_bootstrap.cpp before the constructor that uses them.
    template <class Group>
    typename Group::Deps depsFor();

    // transport
    int prepareTransport(bool preserveSeek, std::optional<bool> shouldPlay);
    // A quiet stop or the rebuild of a cut stream holds the deck.
    bool recoveryDecidesPlay() const;
    QCoro::Task<void> playWithFocus(bool lastFocusAttempt = false);

    // navigation
    QCoro::Task<void> skip(bool next);
    QCoro::Task<void> playFromIndex(int index);
    void navigateTo(PlaybackNavigationDecision decision, QString reason, QStringList ids, bool desiredPlaying);
    QCoro::Task<void> navigationWork(OperationToken token, PlaybackNavigationDecision decision, QString reason,
                                     QStringList ids, bool desiredPlaying, int transportGeneration,
                                     int loadGeneration, std::optional<QList<SongsTableData>> preparedRows,
                                     Micros startPosition);
    QCoro::Task<void> failNavigation(std::optional<QueueRestorePoint> point, int decisionGeneration,
                                     int loadGeneration, QString targetId, std::exception_ptr error);

    // the second deck
    // A command to the second deck, within a deck command's deadline; false
    // when it failed or timed out, which leaves the decks out of step.
    QCoro::Task<bool> commandInactiveDeck(PlaybackDeck* deck, std::function<QCoro::Task<void>()> task, QString label);

    // published state
    bool loadingForOs();
    QCoro::Task<bool> queueResumeSongs(QList<SongsTableData> rows);
    std::shared_ptr<IndexedAudioSource> mainDeckSourceAt(std::optional<int> index) const;
    // ReplayGain, speed and pitch
    QCoro::Task<void> sendDeckReplayGainLevels(PlaybackDeck* deck, bool live);
    bool limiterSupported() const;
    void applyReplayGainDetached(const QString& why);
    QCoro::Task<void> runAdjustments(PlaybackAdjustments adjustments, std::optional<double> speed);
    PlaybackRuntimeSettings runtimeSettings() const { return inputs_.readRuntimeSettings(); }
    // anomaly records
    void noteAnomalyPosition(PlaybackDeck* deck, Micros position);
    bool replayOfSameItemExpected() const;
    // The station stops and its reconnect with it.
    void clearRadioStation();

    TarloAudioHandlerInputs inputs_;
    std::shared_ptr<PlaybackClock> clock_;
    TarloPlaybackTimeouts timeouts_;
    TarloQueueWindow window_;
    std::mt19937 random_;
    PlaybackDiagnostics diagnostics_;

    std::unique_ptr<PlaybackDeck> player_;
    std::unique_ptr<PlaybackDeck> secondDeck_;
    QList<QMetaObject::Connection> deckConnections_;
    std::vector<std::unique_ptr<PositionStream>> positionStreams_;
    // When the main deck last reported a position.
    std::optional<qint64> lastPositionEventMs_;
    PlaybackDecks decks_;

    LogicalQueue queue_;
    TransportState transport_;
    QueueLoading loading_;
    PlaybackNavigation navigation_;
    PublishedPlaybackState published_;
    double volume_ = 1.0;
    PlaybackCrossfade crossfade_;
    PlaybackLanes lanes_;
    // Idle on this desktop: the car display's browse roots.
    std::unique_ptr<AndroidAutoBrowseNotifier> carBrowse_;
    std::optional<Completer<Unit>> startupRestore_;
    PlaybackRecovery recovery_;
    // speed, pitch and the settings reload
    SerialLane adjustmentsChain_;
    PlaybackCache cache_;

    // lifecycle
    std::optional<Completer<Unit>> ready_;
    std::optional<Completer<Unit>> disposeMemo_;
    std::optional<Completer<Unit>> releaseMemo_;
    bool disposed_ = false;
    int deckReleases_ = 0;
    int disposeRuns_ = 0;

    // Last: their hooks read the groups above.
    InternetRadio radio_;
    PlaybackSeek seek_;
    PlayReporting reporting_;
    PlaybackReplayGain replayGain_;
    PlaybackEqualizer equalizer_;
    QueuePersistence persistence_;
    QueueEditing editing_;
};

} // namespace tarlo
