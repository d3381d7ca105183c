#pragma once

// What the engine is built from: its construction inputs, the seams with a
// default and the settings it reads on every use. Filled by the playback
// engine's assembly; the engine's bootstrap wires its groups from them.

#include "common/required_hook.h"
#include "features/equalizer/domain/eq_configuration.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/tarlo_audio_handler_crossfade.h"
#include "features/player/data/tarlo_audio_handler_recovery.h"
#include "features/player/domain/playback_adjustments.h"
#include "features/player/domain/playback_anomaly_recorder.h"
#include "features/player/domain/replay_gain.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class ExternalHttpClient;
class HistoryDao;
class LibraryDao;
class MatchFlowDao;
class PlayQueueDao;
class PlaybackArtCache;
class PlaybackClock;
class PlaybackSourceResolver;
class RollingCacheManager;
class RollingCacheSidecarDownloader;
class ScrobbleService;
class SongLikePort;
class SubsonicApiClient;

// The settings the engine reads on every use.
struct PlaybackRuntimeSettings {
    // What plays gaplessly now (off on cellular), and the user's setting itself.
    bool gapless = true;
    bool gaplessEnabled = true;
    bool crossfadeEnabled = false;
    bool queueEndStartAgain = true;
    bool matchFlowEnabled = false;
    ReplayGainSettings replayGain;
    // seek path
    bool fastSeekingEnabled = true;
    // speed, pitch, equalizer and the settings reload
    bool onCellular = false;
    // Whether the next song may be fetched beside playback: online and, on
    // cellular or metered networks, only with prefetch on mobile data on.
    bool sidecarPrefetchAllowed = true;
    int crossfadeDurationSeconds = 5;
    QString crossfadeType = QStringLiteral("normal");
    PlaybackAdjustments adjustments;
    EqConfiguration equalizer = EqConfiguration::forMode();

    CrossfadeSettings crossfade() const
    {
        return {crossfadeEnabled, crossfadeDurationSeconds, crossfadeType, onCellular};
    }
};

// How much audio a partial file holds, read after the current event so that
// a probe never runs inside the handler that asked for it.
QCoro::Task<OptMicros> readCachedExtentLater(QString path);

// The engine's seams with a default.
struct TarloAudioHandlerOptions {
    std::function<QCoro::Task<OptMicros>(QString)> readCachedExtent = [](QString path) {
        return readCachedExtentLater(std::move(path));
    };
};

// What the engine is built from.
struct TarloAudioHandlerInputs {
    LibraryDao* libraryDao = nullptr;
    PlayQueueDao* playQueueDao = nullptr;
    MatchFlowDao* matchFlowDao = nullptr;
    PlaybackSourceResolver* sourceResolver = nullptr;
    RequiredHook<PlaybackRuntimeSettings()> readRuntimeSettings;
    RequiredHook<void(std::optional<std::pair<int, QString>>)> onPersonalRadioProgress;
    PlaybackDeckFactory deckFactory;
    // Defaults to the wall clock and Qt timers.
    std::shared_ptr<PlaybackClock> clock;
    // Defaults to a seed drawn from the system.
    std::optional<std::uint32_t> randomSeed;
    // Whether the registered audio back end is the libmpv one.
    bool mpvBackend = true;
    double initialVolume = 1.0;
    // Play reporting: now playing, scrobbles and the play history. Either
    // may be null (nothing is reported there).
    ScrobbleService* scrobbleService = nullptr;
    HistoryDao* historyDao = nullptr;
    // A local copy of each cover for the desktop controls; none: no copies.
    PlaybackArtCache* artCache = nullptr;
    // The current server client, for authenticated cover-art requests.
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> readSubsonicClient;
    // Asked before a failed stream is rebuilt; no answer means reachable.
    RequiredHook<QCoro::Task<std::optional<NetworkReconciliationAnswer>>()> reconcileNetwork;
    // rolling-cache maintenance (none: no upkeep)
    RollingCacheManager* rollingCache = nullptr;
    // The rolling_cache_budget_mb setting in bytes.
    RequiredHook<qint64()> rollingCacheBudgetBytes;
    // Fetches the streamed song beside playback into its rolling file
    // (none: no sidecar downloads).
    RollingCacheSidecarDownloader* sidecarDownloader = nullptr;
    // Each change of the caching activity: the song and its progress while
    // caching, none when idle.
    RequiredHook<void(std::optional<std::pair<QString, double>>)> onCacheActivity;
    // Bytes of a finished sidecar file, reported as audio-stream network use.
    RequiredHook<void(qint64)> reportStreamBytes;
    // The like toggle of the current song, with its feedback (null: no toggle).
    SongLikePort* songLikes = nullptr;
    // The last fallback of a play request on an empty queue: the personal
    // radio, started only while the test still holds; false: not started.
    RequiredHook<QCoro::Task<bool>(bool autoPlay, std::function<bool()> isCurrent)> startPersonalRadio;
    // Where anomaly reports are printed; none: the console.
    PlaybackAnomalyRecorder::LinePrinter anomalyPrinter;
    // internet radio; no client means the stream's own titles only
    RequiredHook<bool(const QUrl&)> isStationUrlAllowed;
    RequiredHook<bool(const QUrl&)> isArtworkUrlAllowed;
    RequiredHook<bool()> isRadioNowPlayingAllowed;
    RequiredHook<std::unique_ptr<ExternalHttpClient>()> createRadioMetadataClient;
    // Whether the device is online; when it fails, the network
    // reconciliation decides.
    RequiredHook<QCoro::Task<bool>()> checkDeviceConnection;
    TarloAudioHandlerOptions options;
};

} // namespace tarlo
