/*
 * Static accessors that let engine tests prepare and inspect a handler from the inside. The class
 * holds no state: each call works on the handler passed in, through its members or their methods.
 * Most accessors give back a mutable reference into that handler, so a change made through one
 * acts on the live engine, and the reference must not be used after the handler is destroyed.
 */
#pragma once

#include "features/player/data/tarlo_audio_handler.h"

namespace tarlo {
// Reaches engine state that no public call sets directly, and the groups the
// engine is composed of; one definition for every engine test.
class TarloAudioHandlerTestAccess {
public:
    static void setSeekTargetHint(TarloAudioHandler& handler, Micros target, const QString& songId)
    {
        // make_pair copies the id into the pair, so the hint does not depend on the caller's
        // string. Target and song id are replaced together.
        handler.seek_.targetHint_ = std::make_pair(target, songId);
    }
    static TarloSupersedingLane& mainLane(TarloAudioHandler& handler) { return handler.lanes_.main(); }
    static TarloSupersedingLane& seekLane(TarloAudioHandler& handler) { return handler.lanes_.seek(); }
    // The handle is taken by value and moved in, replacing whatever pending_ held before.
    static void setPendingSeek(TarloAudioHandler& handler, SeekHandle seek) { handler.seek_.pending_ = std::move(seek); }
    static void setCrossfadeHandOver(TarloAudioHandler& handler, bool handOver) { handler.crossfade_.setHandOver(handOver); }
    static bool networkRetryArmed(TarloAudioHandler& handler) { return handler.recovery_.networkRetryArmed(); }
    static TarloPlaybackTimeouts& timeouts(TarloAudioHandler& handler) { return handler.timeouts_; }
    // The two counters come back by value: read them again after the action under test.
    static int deckReleaseCount(const TarloAudioHandler& handler) { return handler.deckReleases_; }
    static int disposeRuns(const TarloAudioHandler& handler) { return handler.disposeRuns_; }
    // The groups, for the operations and state the engine itself reaches on them.
    static PlaybackRecovery& recovery(TarloAudioHandler& handler) { return handler.recovery_; }
    // Bind the result with auto&; plain auto would ask for a copy of the group.
    static PlaybackSeek& seek(TarloAudioHandler& handler) { return handler.seek_; }
    static PlaybackCache& cache(TarloAudioHandler& handler) { return handler.cache_; }
    static PlaybackCrossfade& crossfade(TarloAudioHandler& handler) { return handler.crossfade_; }
    static QueuePersistence& persistence(TarloAudioHandler& handler) { return handler.persistence_; }
    static LogicalQueue& queue(TarloAudioHandler& handler) { return handler.queue_; }
    static QueueLoading& loading(TarloAudioHandler& handler) { return handler.loading_; }
    static PlaybackNavigation& navigation(TarloAudioHandler& handler) { return handler.navigation_; }
    static TransportState& transport(TarloAudioHandler& handler) { return handler.transport_; }
    static PlaybackDiagnostics& diagnostics(TarloAudioHandler& handler) { return handler.diagnostics_; }
    static PublishedPlaybackState& published(TarloAudioHandler& handler) { return handler.published_; }
    static InternetRadio& radio(TarloAudioHandler& handler) { return handler.radio_; }
    static PlaybackReplayGain& replayGain(TarloAudioHandler& handler) { return handler.replayGain_; }
    static PlayReporting& reporting(TarloAudioHandler& handler) { return handler.reporting_; }
    static PlaybackEqualizer& equalizer(TarloAudioHandler& handler) { return handler.equalizer_; }
    static PlaybackLanes& lanes(TarloAudioHandler& handler) { return handler.lanes_; }
    // Not a coroutine itself: it hands on the task that seek_ returns, so the handler has to
    // outlive that task.
    static QCoro::Task<bool> switchToCompletedCacheFile(TarloAudioHandler& handler, Micros target, SeekHandle seek)
    {
        // The token is default-constructed on each call; a test cannot pass its own through here.
        return handler.seek_.switchToCompletedCacheFile(target, std::move(seek), OperationToken());
    }
};
} // namespace tarlo
