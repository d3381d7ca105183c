#pragma once

#include "api/subsonic_api_client.h"
#include "common/completer.h"
#include "common/network_connections.h"
#include "common/network_type.h"
#include "features/home/domain/cover_colour_field.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/update_endpoints.h"
#include "features/library/domain/library_sync_plan.h"
#include "features/library/domain/library_sync_state.h"
#include "features/server/domain/server_address_role.h"
#include "features/server/domain/server_config_model.h"
#include "common/state_container_observer.h"
#include "common/tracked_tasks.h"
#include "providers/app_settings_cell.h"
#include "providers/package_info.h"
#include "features/settings/domain/app_settings.h"
#include "features/settings/domain/update_info.h"
#include "providers/async_value.h"
#include "providers/diagnostics_cells.h"
#include "common/state_cell.h"
#include "common/value_cell.h"

#include <QDateTime>
#include <QObject>
#include <QSet>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

class ActiveServerClient;
class AppSettingsDao;
class AppearanceCells;
class CoverArtCells;
class DownloadCells;
class HomeCells;
class UpdateCells;
class AudioBootstrapController;
class AudioHandlerStateController;
class PlaybackVolumeController;
class PlaybackAdjustmentController;
class PlaybackEngineAssembly;
class PlaybackStateCells;
class RollingCacheCells;
class SessionGateCells;
class SetupHighlightCells;
class IntegrationCells;
class LibraryCells;
class MixCells;
class ArtistPlaybackController;
class ArtistCatalogueCells;
class QueueCells;
class LibrarySyncCells;
class PreferenceCells;
class AppSettingsDaoStore;
class CredentialBackend;
class NetworkConnectionReader;
class NetworkReconciliation;
class NetworkReconcilingController;
class NetworkUsageMeter;
class PlatformNetworkConnections;
class ServerConfigNotifier;
class ServerConfigRepository;
class ServerCredentialStore;
class ServerDao;
class ServerReachabilityController;
class ReachabilityTimerSource;
class SubsonicApiClient;
class PlaylistSearchCells;
class TarloPlaybackHandler;
class SecureCredentialStore;
class SessionLifecycleService;
class SessionTransitionController;
class SettingsRepository;
class EqDao;
class EqRepository;
class EqController;
struct EqCapabilities;
class SignOutService;
class SessionServices;
class DeferredQueueRestoreController;
class ServerDataResetService;
class TarloDatabase;
template <typename T>
class Watch;

// What the start-up sequence or a test puts in place of a cell's own object.
// Objects given here belong to the caller: the graph never closes them.
struct AppGraphOverrides {
    TarloDatabase* database = nullptr;
    SettingsRepository* settingsRepository = nullptr;
    QObject* windowController = nullptr;
    std::function<QDateTime()> clock;
    NetworkConnectionReader* connectivity = nullptr;
    // A platform's metered flag for the active network (none: unknown). The
    // desktop has none, so without it the flag is none.
    std::function<std::optional<bool>()> meteredFlag;
    // Timers of the cells that wait (reachability, appearance schedules).
    std::shared_ptr<ReachabilityTimerSource> timers;
    // The platform's brightness at start (the shell reads it).
    bool platformIsDark = false;
    // For the graph's own settings repository; the system keyring otherwise.
    std::function<std::unique_ptr<CredentialBackend>()> credentialBackend;
    // Used by the audio bootstrap cells: the engine's construction and a
    // gate each attempt awaits first.
    std::function<QCoro::Task<std::shared_ptr<TarloPlaybackHandler>>()> engineInitializer;
    std::function<QCoro::Task<void>()> attemptGate;
    // The time limit of one engine build and the delay of an automatic
    // retry (5 s and 3 s otherwise).
    std::optional<std::chrono::milliseconds> audioBootstrapTimeout;
    std::optional<std::chrono::milliseconds> audioBootstrapRetryDelay;
    // The session's sign-out (the database repair and the start-up recovery
    // use it); the graph's own over its services otherwise.
    SignOutService* signOut = nullptr;
    // A diagnostics harness's values; the defaults as shipped.
    DiagnosticsHarness diagnostics;
    // Where an outside service is reached (a test's loopback server); none
    // for its public address.
    std::function<std::optional<QUrl>(IntegrationService)> integrationBaseUrl;
    // The build's update channel; no build sets one, so it is "stable".
    std::optional<QString> updateChannel;
    // Where the self-updater goes and its signing key; the build's otherwise.
    std::optional<UpdateEndpoints> updateEndpoints;
    // The update check itself (forced or not), in place of the one over
    // the endpoints: a test's outcome.
    std::function<QCoro::Task<std::optional<UpdateInfo>>(bool forced)> updateCheck;
    // The caption tint of the cover-colour worker's "tint": the theme's,
    // which lives above this layer. None: "tint" answers an error.
    CoverColourTintFunction coverColourTint;
    // The library sync the home refresh runs and waits for (a test's
    // failing one); the sync controller's manual sync otherwise.
    std::function<QCoro::Task<LibrarySyncState>()> homeRefreshSync;
    // Whether an outside song id has a server id, for the server-mix seed
    // check (a test's failing one); RecommendationService's look-up otherwise.
    std::function<QCoro::Task<std::optional<QString>>(std::shared_ptr<SubsonicApiClient>, QString songId)>
        serverSeedLookup;
};

// Connections per host of the server client on each kind of network.
int maxConnectionsPerHostFor(NetworkType type);
// The lower-case hosts of the main and second address, joined with ",";
// empty without a configuration.
QString serverHostListOf(const std::optional<ServerConfigModel>& model);
QSet<QString> serverHostsOf(const QString& hostList);
// The stored capabilities name the "sonicSimilarity" extension; false for a
// missing, blank or malformed text.
bool capabilitiesSupportSonicSimilarity(const std::optional<QString>& capabilitiesJson);

// The application state graph: made once after the desktop bootstrap, cells
// created in dependency order and disposed in reverse.
class AppGraph : public QObject {
    Q_OBJECT
public:
    using Overrides = AppGraphOverrides;

    explicit AppGraph(Overrides overrides = {}, std::vector<StateContainerObserver*> observers = {},
                      QObject* parent = nullptr);
    ~AppGraph() override;

    // Disposes every cell, last created first, and awaits what must finish
    // (the graph's own database closes). Safe to call twice. The session's
    // services stop first.
    QCoro::Task<void> dispose();
    bool isDisposed() const { return disposed_; }

    // A getter only makes what it returns; the background work starts
    // here. The graph's services, which live until exit, start once, in this
    // order: the play reports, the library sync, the download service. The
    // start-up calls it as soon as the graph is made. Nothing starts once the
    // graph is disposed.
    void startBackgroundServices();
    bool backgroundServicesStarted() const { return backgroundStarted_; }
    // The session's background work: the graph's services above when they
    // have not started, then the star dispatcher and the session's own
    // dispatchers. The app calls it when a signed-in session first shows its
    // shell. Safe to call again; nothing starts once the graph is disposed.
    void startSessionServices();
    // Sign-out: the session's own dispatchers stop, last started first.
    void stopSessionServices();
    bool sessionServicesRunning() const { return session_ != nullptr; }

    // Core cells.
    TarloDatabase& database() { return *database_; }
    SettingsRepository& settingsRepository() { return *settingsRepository_; }
    // The stored equalizer: presets and the state row.
    EqRepository& eqRepository() { return *eqRepository_; }
    // equalizerProvider: made (and its load started) on first read.
    EqController& equalizer();
    EqController* equalizerIfMade() const { return equalizer_; }
    // eqCapabilitiesProvider: the engine's answer, else whether the audio
    // back end is libmpv.
    EqCapabilities equalizerCapabilities() const;
    AppSettingsCell& appSettings() { return *appSettings_; }
    ValueCell<std::optional<QString>>& appLocale() { return *appLocale_; }
    AsyncCell<PackageInfo>& packageInfo() { return *packageInfo_; }
    // Network.
    NetworkConnectionReader& connectivity() { return *connectivity_; }
    ValueCell<NetworkType>& networkType() { return *networkType_; }
    ValueCell<std::optional<bool>>& nativeNetworkMetered() { return *nativeNetworkMetered_; }
    ValueCell<bool>& backgroundSyncUnmeteredOnly() { return *backgroundSyncUnmeteredOnly_; }
    ValueCell<SyncNetworkPolicy>& syncNetworkPolicy() { return *syncNetworkPolicy_; }
    NetworkReconcilingController& networkReconciling() { return *networkReconciling_; }
    NetworkReconciliation& networkReconciliation() { return *networkReconciliation_; }
    NetworkUsageMeter& networkUsageMeter() { return *networkUsageMeter_; }
    // Server.
    ServerDao& serverDao() { return *serverDao_; }
    ServerConfigRepository& serverConfigRepository() { return *serverConfigRepository_; }
    ServerConfigNotifier& serverConfigState() { return *serverConfigNotifier_; }
    ValueCell<std::optional<ServerTransportConfig>>& serverTransportConfig() { return *serverTransportConfig_; }
    ActiveServerAddress& activeServerAddress() { return *activeServerAddress_; }
    ServerReachabilityController& serverReachability() { return *serverReachability_; }
    // None without a server, after sign-out, or while legacy authentication
    // would send the password in the clear to another machine.
    std::shared_ptr<SubsonicApiClient> subsonicApi() const;
    StateCell& subsonicApiCell() { return *subsonicApiCell_; }
    ValueCell<QSet<QString>>& serverHosts() { return *serverHosts_; }
    AsyncCell<bool>& serverUserIsAdmin() { return *serverUserIsAdmin_; }
    // Audio: the one attached playback handler, its bootstrap and the volume.
    AudioHandlerStateController& audioHandlerState() { return *audioHandlerState_; }
    std::shared_ptr<TarloPlaybackHandler> audioHandler() const;
    // A foreground library sync runs, or playback plays, loads or buffers.
    bool serverInActiveUse() const;
    AudioBootstrapController& audioBootstrap() { return *audioBootstrap_; }
    PlaybackVolumeController& playbackVolume() { return *playbackVolume_; }
    // playbackAdjustmentsProvider: made on first read, alive until exit.
    PlaybackAdjustmentController& playbackAdjustments();
    // None until something read it.
    PlaybackAdjustmentController* playbackAdjustmentsIfMade() const { return playbackAdjustments_; }
    // The engine's assembly (made by the first build), the cells that
    // follow the attached handler, and the rolling cache; made on first use.
    PlaybackEngineAssembly& engineAssembly();
    PlaybackStateCells& playbackState();
    // The queue controller and the queue's cells, made on first use.
    QueueCells& queue();
    // The mixes and their session coordinator; made on first use.
    MixCells& mixes();
    // artistPlaybackControllerProvider, with the drop retention of the
    // artist queue (artistQueueDropRetentionProvider), made on first use.
    ArtistPlaybackController& artistPlayback();
    // The artist page's top-track and catalogue cells with their sync
    // bridge; made on first use (the session starts it).
    ArtistCatalogueCells& artistCatalogue();
    ArtistCatalogueCells* artistCatalogueIfMade() { return artistCatalogue_.get(); }
    RollingCacheCells& rollingCache();
    // Appearance and layout preferences, made on first use.
    AppearanceCells& appearance();
    PreferenceCells& preferences();
    IntegrationCells& integrations();
    LibraryCells& library();
    // The library sync controller, the star and rating dispatcher and the
    // required rebuilds.
    LibrarySyncCells& librarySync();
    // The playlist cells, playlistActionsProvider and the search pipeline;
    // made on first use.
    PlaylistSearchCells& playlistSearch();
    CoverArtCells& coverArt();
    DownloadCells& downloads();
    UpdateCells& updates();
    DiagnosticsCells& diagnostics();
    // The home screen's data; made on first use.
    HomeCells& home();
    // None until home() was first read.
    HomeCells* homeIfMade() { return home_.get(); }
    // The cache-upgrade and onboarding checks the router redirects by.
    SessionGateCells& sessionGates();
    // The setup highlights: pending set, card, badges and their service.
    SetupHighlightCells& setupHighlights();
    // The desktop's secure storage (keyring) for the graph's own secrets.
    SecureCredentialStore& secureStorage() { return *credentials_; }
    // Made on first use.
    SignOutService& signOutService();
    // serverDataResetServiceProvider: empties the server's library and the
    // files the app stored for it.
    ServerDataResetService& serverDataReset();
    SessionTransitionController& sessionTransitions();
    // Settings writes that may outlive the page that started them (the
    // playback page's save as it closes); the exit awaits them.
    TrackedTasks& settingsWrites() { return settingsWrites_; }

    QObject* windowController() const { return overrides_.windowController; }
    const UpdateEndpoints& updateEndpoints() const
    {
        return overrides_.updateEndpoints ? *overrides_.updateEndpoints : UpdateEndpoints::fromBuild();
    }
    std::optional<QUrl> integrationBaseUrl(IntegrationService service) const
    {
        return overrides_.integrationBaseUrl ? overrides_.integrationBaseUrl(service) : std::nullopt;
    }
    QDateTime now() const;

    // Names of the cells alive now, in creation order.
    QStringList liveCells() const;
    // Adds a cell to the graph: observers see it, its disposal is the graph's.
    template <typename Cell>
    Cell* add(std::unique_ptr<Cell> cell)
    {
        Cell* raw = cell.get();
        adopt(std::unique_ptr<StateCell>(cell.release()));
        return raw;
    }
    // A member of a family: observers see it come and go; the family owns it.
    void adoptMember(StateCell& cell);

private:
    void adopt(std::unique_ptr<StateCell> cell);
    void buildCoreCells();
    void buildNetworkCells();
    void buildUsageCells();
    void buildServerCells();
    void buildReconciliationCells();
    void buildAudioCells();
    void retryDeferredQueueRestore();
    void disposeGroupFamilies();
    SubsonicApiClientOptions clientOptionsFor(NetworkType type);
    std::optional<bool> readMeteredFlag() const;

    Overrides overrides_;
    TrackedTasks settingsWrites_;
    std::vector<StateContainerObserver*> observers_;
    std::vector<std::unique_ptr<StateCell>> cells_;
    bool disposed_ = false;
    bool awaitingDisposal_ = false;
    bool backgroundStarted_ = false;

    std::unique_ptr<TarloDatabase> ownDatabase_;
    TarloDatabase* database_ = nullptr;
    AppSettingsDao* settingsDao_ = nullptr;
    std::unique_ptr<AppSettingsDaoStore> settingsStore_;
    std::unique_ptr<SecureCredentialStore> credentials_;
    std::unique_ptr<SettingsRepository> ownSettingsRepository_;
    SettingsRepository* settingsRepository_ = nullptr;
    EqDao* eqDao_ = nullptr;
    std::unique_ptr<EqRepository> eqRepository_;
    EqController* equalizer_ = nullptr;
    AppSettingsCell* appSettings_ = nullptr;
    ValueCell<std::optional<QString>>* appLocale_ = nullptr;
    AsyncCell<PackageInfo>* packageInfo_ = nullptr;
    std::unique_ptr<PlatformNetworkConnections> ownConnectivity_;
    NetworkConnectionReader* connectivity_ = nullptr;
    QProperty<ConnectionList> connections_;
    ValueCell<NetworkType>* networkType_ = nullptr;
    ValueCell<std::optional<bool>>* nativeNetworkMetered_ = nullptr;
    ValueCell<bool>* backgroundSyncUnmeteredOnly_ = nullptr;
    ValueCell<SyncNetworkPolicy>* syncNetworkPolicy_ = nullptr;
    NetworkReconcilingController* networkReconciling_ = nullptr;
    NetworkReconciliation* networkReconciliation_ = nullptr;
    std::unique_ptr<NetworkUsageMeter> networkUsageMeter_;

    ServerDao* serverDao_ = nullptr;
    std::unique_ptr<ServerCredentialStore> serverCredentials_;
    std::unique_ptr<ServerConfigRepository> serverConfigRepository_;
    std::unique_ptr<ServerConfigNotifier> serverConfigNotifier_;
    QProperty<std::optional<ServerConfigModel>> serverModel_;
    ValueCell<std::optional<ServerTransportConfig>>* serverTransportConfig_ = nullptr;
    std::unique_ptr<ActiveServerAddress> activeServerAddress_;
    std::unique_ptr<ActiveServerClient> activeServerClient_;
    StateCell* subsonicApiCell_ = nullptr;
    std::unique_ptr<ServerReachabilityController> serverReachability_;
    QProperty<QString> serverHostList_;
    ValueCell<QSet<QString>>* serverHosts_ = nullptr;
    AsyncCell<bool>* serverUserIsAdmin_ = nullptr;
    AudioHandlerStateController* audioHandlerState_ = nullptr;
    AudioBootstrapController* audioBootstrap_ = nullptr;
    PlaybackVolumeController* playbackVolume_ = nullptr;
    std::unique_ptr<DeferredQueueRestoreController> deferredRestore_;
    PlaybackAdjustmentController* playbackAdjustments_ = nullptr;
    std::unique_ptr<AppearanceCells> appearance_;
    std::unique_ptr<PreferenceCells> preferences_;
    std::unique_ptr<IntegrationCells> integrations_;
    std::unique_ptr<LibraryCells> library_;
    std::unique_ptr<LibrarySyncCells> librarySync_;
    PlaybackEngineAssembly* engineAssembly_ = nullptr;
    std::unique_ptr<PlaybackStateCells> playbackState_;
    std::unique_ptr<QueueCells> queue_;
    // After the queue: it goes first.
    std::unique_ptr<MixCells> mixes_;
    std::unique_ptr<RollingCacheCells> rollingCache_;
    std::unique_ptr<SessionTransitionController> sessionTransitions_;
    std::unique_ptr<ServerDataResetService> serverDataReset_;
    std::unique_ptr<SessionLifecycleService> signOut_;
    std::unique_ptr<CoverArtCells> coverArt_;
    std::unique_ptr<DownloadCells> downloads_;
    std::unique_ptr<UpdateCells> updates_;
    std::unique_ptr<DiagnosticsCells> diagnostics_;
    std::unique_ptr<SessionGateCells> sessionGates_;
    std::unique_ptr<SetupHighlightCells> setupHighlights_;
    std::unique_ptr<HomeCells> home_;
    // It reads the groups above and goes before them.
    std::unique_ptr<PlaylistSearchCells> playlistSearch_;
    // It reads the integrations, the library and library sync.
    std::unique_ptr<ArtistCatalogueCells> artistCatalogue_;
    // Last: it goes first, before the queue it fills.
    std::unique_ptr<ArtistPlaybackController> artistPlayback_;
    // Reads the groups above; stopped before any of them goes.
    std::unique_ptr<SessionServices> session_;
};

} // namespace tarlo
