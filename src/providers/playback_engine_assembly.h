#pragma once

#include "common/network_connections.h"
#include "common/network_type.h"
#include "common/required_hook.h"
#include "common/tracked_tasks.h"
#include "database/daos/library_dao.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "features/player/data/linux_tarlo_playback_handler.h"
#include "features/player/data/playback_deck.h"
#include "features/player/data/tarlo_audio_handler.h"
#include "features/server/domain/server_reachability_controller.h"
#include "features/settings/domain/app_settings.h"
#include "providers/async_value.h"
#include "common/value_cell.h"

#include <QProperty>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

class AppGraph;
class CacheDao;
class HistoryDao;
class LibraryPlaybackSourceResolver;
class MatchFlowDao;
class PermanentArtworkStore;
class PlayQueueDao;
class PlaybackArtCache;
class RollingCacheSidecarDownloader;
class ReachabilityTimerSource;
class ScheduledTimer;
class SongIdentityDao;

// What the engine's settings snapshot is computed from at one moment.
struct PlaybackRuntimeContext {
    AppSettingsModel settings = AppSettingsModel::defaults();
    NetworkType networkType = NetworkType::other;
    // The platform marks the active network metered.
    bool metered = false;
    // The level the library's tags suggest for untagged songs, when known.
    std::optional<double> autoUntaggedDb;
    EqConfiguration equalizer = EqConfiguration::forMode();
    // The playback adjustments' notifier value, when there is one.
    std::optional<PlaybackAdjustments> adjustments;
};

PlaybackRuntimeSettings playbackRuntimeSettingsOf(const PlaybackRuntimeContext& context);

// -8 dB with fewer than 20 tagged songs or no median; else the median
// limited to -15..0 dB.
double untaggedReplayGainDbFor(const ReplayGainLibraryStats& stats);

// The engine's internet-radio checks over the graph's integration policy and
// server hosts, read at each call. Once `live` has expired (or the graph is
// disposed) they refuse everything and make no client.
struct RadioIntegrationInputs {
    RequiredHook<bool(const QUrl&)> isStationUrlAllowed;
    RequiredHook<bool(const QUrl&)> isArtworkUrlAllowed;
    RequiredHook<bool()> isRadioNowPlayingAllowed;
    RequiredHook<std::unique_ptr<ExternalHttpClient>()> createRadioMetadataClient;
};
RadioIntegrationInputs radioIntegrationInputsOf(AppGraph& graph, std::weak_ptr<void> live);

inline constexpr std::chrono::milliseconds kPlaybackArtConnectionTimeout{10000};
inline constexpr std::chrono::milliseconds kPlaybackArtResponseTimeout{15000};
inline constexpr std::chrono::milliseconds kPlaybackArtBodyReadTimeout{30000};

// What the artwork fetch of the desktop media controls may do, read at each
// call: addresses of the user's server are signed by the current client,
// anything else must pass the integration policy against the server hosts;
// outside calls are recorded and bytes counted without a network type. Once
// `live` has expired (or the graph is disposed) every address is refused.
CoverArtHttpPolicy playbackArtworkPolicyOf(AppGraph& graph, std::weak_ptr<void> live);

// The engine's network-available signal: the server answers again (online
// with a new check time) or the device network comes back. While the server
// answers but the device still reports no network, connectivity is asked
// once more (one probe until a network shows up; its outcome is ignored).
class PlaybackNetworkSignal : public QObject {
    Q_OBJECT
public:
    struct Inputs {
        RequiredHook<NetworkType()> networkType;
        // Asks the platform for its connections again.
        RequiredHook<QCoro::Task<void>()> askConnectivityAgain;
        std::shared_ptr<ReachabilityTimerSource> timers;
        std::chrono::milliseconds probeTimeout{3000};
    };

    PlaybackNetworkSignal(Inputs inputs, std::optional<ServerReachabilityState> reachability,
                          ConnectionList connections, QObject* parent = nullptr);
    ~PlaybackNetworkSignal() override;

    void reachabilityChanged(const ServerReachabilityState& state);
    void connectionsChanged(const ConnectionList& connections);
    bool probePending() const { return probePending_; }
    int probesStarted() const { return probesStarted_; }
    // Exit: a probe still waiting ends now.
    void close();

signals:
    void networkAvailable();

private:
    QCoro::Task<void> probe();

    Inputs inputs_;
    std::optional<ServerReachabilityState> lastReachability_;
    ConnectionList lastConnections_;
    bool probePending_ = false;
    int probesStarted_ = 0;
    bool closed_ = false;
    std::optional<Completer<Unit>> probeDone_;
    std::unique_ptr<ScheduledTimer> probeLimit_;
};

// The state cell that knows how to build the playback engine. Its function
// builds (or returns the memoised) handler; listeners it installs once keep
// the attached handler in step with settings, ReplayGain, policy and network
// changes without rebuilding it.
class PlaybackEngineAssembly : public StateCell {
    Q_OBJECT
public:
    struct Inputs {
        // None: decks over the registered audio platform (libmpv).
        PlaybackDeckFactory deckFactory;
        // None: the MPRIS bridge on the session bus.
        TarloMprisBridgeFactory mprisBridge;
        // None: the system clock.
        std::shared_ptr<ReachabilityTimerSource> timers;
        std::chrono::milliseconds probeTimeout{3000};
    };

    PlaybackEngineAssembly(AppGraph& graph, Inputs inputs);
    ~PlaybackEngineAssembly() override;

    // One build, as the bootstrap calls it once per attempt.
    QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> build();

    PlaybackRuntimeSettings runtimeSettings() const;
    AsyncCell<ReplayGainLibraryStats>& replayGainLibraryGains() { return *libraryGains_; }
    ValueCell<std::optional<double>>& replayGainAutoUntaggedDb() { return *autoUntaggedDb_; }
    PlaybackNetworkSignal& networkSignal() { return *networkSignal_; }
    // Handlers built here whose policy listener still runs.
    int policyListeners() const;

    // A handler goes: its listener ends first, so nothing calls it later.
    void forgetHandler(const TarloPlaybackHandler* handler);
    // Exit: every running build has ended and every engine built here is
    // disposed (libmpv decks released).
    QCoro::Task<void> disposeEngines();

private:
    struct BuiltHandler {
        std::weak_ptr<TarloPlaybackHandler> handler;
        const TarloPlaybackHandler* raw = nullptr;
        QMetaObject::Connection policyListener;
    };
    // The eleven settings whose change reloads the engine's settings.
    struct ReloadedSettings {
        bool gapless = true;
        bool crossfade = false;
        qint64 crossfadeSeconds = 0;
        QString crossfadeType;
        ReplayGainMode replayGainMode = ReplayGainMode::smart;
        ReplayGainLoudness replayGainLoudness = ReplayGainLoudness::normal;
        double replayGainPreamp = 0.0;
        std::optional<double> replayGainUntaggedDb;
        double speed = 1.0;
        double pitch = 0.0;
        bool lockPitch = false;
        bool operator==(const ReloadedSettings&) const = default;
    };

    QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> runBuild();
    TarloAudioHandlerInputs engineInputs(double initialVolume);
    void ensureServices();
    void installListeners();
    void listenForPolicy(const std::shared_ptr<TarloPlaybackHandler>& handler);
    QCoro::Task<void> deferredSettingsSync(std::weak_ptr<TarloPlaybackHandler> handler);
    void reloadAttached(bool logFailure);
    std::shared_ptr<TarloPlaybackHandler> attachedHandler() const;

    AppGraph& graph_;
    Inputs inputs_;
    LibraryDao* libraryDao_ = nullptr;
    PlayQueueDao* playQueueDao_ = nullptr;
    MatchFlowDao* matchFlowDao_ = nullptr;
    HistoryDao* historyDao_ = nullptr;
    SongIdentityDao* songIdentityDao_ = nullptr;
    std::unique_ptr<LibraryPlaybackSourceResolver> resolver_;
    std::unique_ptr<PlaybackArtCache> artCache_;
    std::unique_ptr<RollingCacheSidecarDownloader> sidecarDownloader_;
    AsyncCell<ReplayGainLibraryStats>* libraryGains_ = nullptr;
    ValueCell<std::optional<double>>* autoUntaggedDb_ = nullptr;
    std::optional<double> lastAutoUntaggedDb_;
    std::optional<AppSettingsModel> preloadedSettings_;
    EqConfiguration preloadedEqualizer_ = EqConfiguration::forMode();
    QProperty<ReloadedSettings> reloaded_;
    QPropertyNotifier reloadedNotifier_;
    std::unique_ptr<PlaybackNetworkSignal> networkSignal_;
    bool closing_ = false;
    // Completed by the first settings snapshot (or exit).
    Completer<Unit> settingsArrived_;
    std::vector<BuiltHandler> built_;
    TrackedTasks builds_;
};

} // namespace tarlo
