#pragma once

#include "audio/player/audio_player_types.h"
#include "common/required_hook.h"
#include "features/player/domain/playback_anomaly_recorder.h"
#include "features/player/domain/playback_startup_trace.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackClock;
class PlaybackSourceResolver;
class PlaybackTransportTrace;

// What the engine keeps only to describe itself to support: its counters,
// the start-up traces of the latest selections, the anomaly recorder and the
// transport trace it shares with the source resolver. Nothing here decides
// playback.
class PlaybackDiagnostics {
public:
    struct Deps {
        PlaybackClock& clock;
        // Its transport trace is the engine's too; none: one of our own.
        PlaybackSourceResolver* sourceResolver;
        // Where anomaly reports are printed; none: the console.
        PlaybackAnomalyRecorder::LinePrinter anomalyPrinter;
        // What every anomaly record carries about the engine's state.
        RequiredHook<QVariantMap()> anomalyContext;
    };

    explicit PlaybackDiagnostics(Deps deps);
    ~PlaybackDiagnostics();
    PlaybackDiagnostics(const PlaybackDiagnostics&) = delete;
    PlaybackDiagnostics& operator=(const PlaybackDiagnostics&) = delete;

    // A song id (the "id" query parameter of http(s)) or a file name; never
    // a host, a path or credentials.
    static QVariant mediaReference(const std::optional<QString>& reference);
    // The first 32 hex digits of SHA-256 of the URL.
    static QVariant artworkHash(const std::optional<QString>& url);

    // ---- counters
    void countTailRelease(int releasedSongs, int droppedSongs);
    void countDroppedTailSong() { ++tailDroppedSongs_; }
    void countNativeMove() { ++nativeMoves_; }
    void countQueueEmission(qsizetype items);
    void countSnapshot() { ++snapshotsPublished_; }
    void countPlayerOperation() { ++playerOperations_; }
    QVariantMap counters() const;

    // ---- start-up traces: one per selection, the newest 16 kept
    const std::optional<PlaybackStartupTrace>& startupTrace() const { return trace_; }
    const QList<PlaybackStartupTrace>& startupTraceHistory() const { return traceHistory_; }
    // The running trace is about this song.
    bool tracing(const QString& songId) const { return trace_ && trace_->songId == songId; }
    // A new selection: the running trace is superseded first.
    void startStartupTrace(const QString& songId, bool isExternal);
    // A queue load took the selection over; a load of another song starts a trace of its own.
    void acceptStartupTrace(const QString& songId, bool isExternal);
    void supersedeStartupTrace();
    void markTrace(const QString& stage, bool once = false);
    void noteTracePosition(std::chrono::microseconds position);
    void setTraceSourceKind(const QString& kind);

    // ---- anomalies and the transport trace (both made on first use)
    PlaybackAnomalyRecorder& anomalies();
    // "transport", "seek", "loop" and "swap" move the position on purpose:
    // they also reset the recorder's detection.
    void recordAnomaly(const QString& kind, const QVariantMap& details = {});
    // Each playback event of the main deck, for the recorder's stall and
    // jump detection: a deck that plays or seeks is active until it completes.
    void notePlaybackEvent(const PlaybackEvent& e, bool playing, bool seekPending);
    // A jump of the main deck's position: "loop" when an automatic advance
    // starts the same item again as expected, else "disc".
    void noteDiscontinuity(const PositionDiscontinuity& d, bool replayExpected);
    PlaybackTransportTrace& transportTrace();

private:
    void syncTraceHistory();

    Deps deps_;
    std::unique_ptr<PlaybackAnomalyRecorder> anomalies_;
    std::shared_ptr<PlaybackTransportTrace> transportTrace_;

    int tailReleases_ = 0;
    int tailReleasedSongs_ = 0;
    int tailDroppedSongs_ = 0;
    int nativeMoves_ = 0;
    int queueEmissions_ = 0;
    qint64 queueEmittedItems_ = 0;
    int snapshotsPublished_ = 0;
    int playerOperations_ = 0;

    std::optional<PlaybackStartupTrace> trace_;
    int traceCounter_ = 0;
    QList<PlaybackStartupTrace> traceHistory_;
};

} // namespace tarlo
