/*
 * Builds the playback engine out of the application graph and afterwards keeps it in step with
 * settings, the level for untagged songs, network recovery and the integration policy. The
 * constructor wires the listeners; build() then loads settings and equalizer, waits for the server
 * configuration, makes the shared services once and hands the engine borrowed objects and
 * callbacks. Callbacks that reach back into the graph mostly carry a weak life token, tested
 * before the graph is touched. disposeEngines() is the awaited end: it sets closing_, which stops
 * running builds at their next check, and then disposes the handlers recorded in built_.
 */
#include "providers/playback_engine_assembly.h"

#include "features/equalizer/data/eq_controller.h"

#include "features/equalizer/data/eq_repository.h"

#include "providers/cover_art_cells.h"
#include "providers/download_cells.h"
#include "providers/mix_cells.h"

#include "api/models/capabilities_json.h"
#include "api/subsonic_api_client.h"
#include "common/app_constants.h"
#include "common/app_logger.h"
#include "common/application_support.h"
#include "common/detached_task.h"
#include "common/network_usage_meter.h"
#include "common/task_timeout.h"
#include "common/uncaught_error_report.h"
#include "database/daos/history_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/play_queue_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"
#include "features/library/data/song_like_service.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/integrations/domain/integration_policy.h"
#include "features/player/data/library_playback_source_resolver.h"
#include "features/player/data/linux_mpris_bridge.h"
#include "features/player/data/playback_art_cache.h"
#include "features/player/data/radio_metadata_service.h"
#include "features/player/data/scrobble_service.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/domain/reachability_timer_source.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_graph.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/player/data/audio_bootstrap.h"
#include "providers/integration_cells.h"
#include "providers/library_cells.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/library_sync_cells.h"
#include "providers/network_cells.h"
#include "providers/playback_volume.h"
#include "providers/rolling_cache_cells.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace tarlo {

namespace {

QCoro::Task<bool> startPersonalRadioThrough(AppGraph* graph, std::weak_ptr<void> live, bool autoPlay,
                                            std::function<bool()> isCurrent)
{
    // The order matters: the token is tested first, so the graph pointer is only followed while
    // the token lives. The coroutine takes its arguments by value because they must survive its
    // suspension.
    if (live.expired() || graph->isDisposed()) {
        co_return false;
    }
    const RadioStartResult result = co_await graph->mixes().personalRadio().start({}, autoPlay, std::move(isCurrent));
    // A start that ran but inserted nothing is reported as false, just like one refused because
    // exit began.
    co_return result.insertedCount > 0;
}

constexpr double kReplayGainFallbackDb = -8.0;

bool holdsCredentialReadError(const std::exception_ptr& error)
{
    // std::rethrow_exception needs a non-null pointer, so no error has to be answered before the
    // throw below. Throwing and catching locally is how the type of a stored exception is found
    // out.
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const CredentialReadException&) {
        return true;
    } catch (...) {
    }
    return false;
}

bool serverSupportsTranscodeOffset(const std::optional<QString>& capabilitiesJson)
{
    try {
        return tryParseJsonObject(capabilitiesJson,
                                  [](const ServerCapabilities& c) { return c.supportsTranscodeOffset(); });
    } catch (...) {
        // An exception while reading the capabilities counts as no support, so the caller gets a
        // plain false and has nothing to catch.
        return false;
    }
}

// The engine in a handler, when the handler is the application's own.
TarloAudioHandler* engineOf(TarloPlaybackHandler* handler)
{
    if (auto* wrapper = qobject_cast<LinuxTarloPlaybackHandler*>(handler)) {
        return &wrapper->engine();
    }
    // Gives null for a handler that is neither the wrapper nor the engine itself; callers test for
    // that before they use the result.
    return qobject_cast<TarloAudioHandler*>(handler);
}

QCoro::Task<std::optional<NetworkReconciliationAnswer>> reconcileThrough(AppGraph* graph, std::weak_ptr<void> live)
{
    if (live.expired() || graph->isDisposed()) {
        // No value means that nothing was asked. It is kept apart from an answer whose two flags
        // are false, which says that the network was checked and found missing.
        co_return std::nullopt;
    }
    const NetworkReconciliationResult result = co_await graph->networkReconciliation().reconcile();
    co_return NetworkReconciliationAnswer{result.connected, result.serverReachable};
}

QCoro::Task<bool> checkConnectionThrough(AppGraph* graph, std::weak_ptr<void> live)
{
    if (live.expired() || graph->isDisposed()) {
        // No answer: the engine falls back to the reconciliation.
        throw std::runtime_error("The device connection is not checked after exit began.");
    }
    co_return co_await graph->networkReconciliation().checkDeviceConnection();
}

QCoro::Task<void> askConnectivityAgain(NetworkConnectionReader* reader)
{
    // The returned list is dropped on purpose: a change travels through the reader's
    // connectionsChanged signal, and this wrapper only turns the task into one without a result.
    co_await reader->askAgain();
}

QCoro::Task<void> completeAfter(std::function<QCoro::Task<void>()> ask, Completer<Unit> done)
{
    // Success and failure both have to reach the complete() below, or the probe would wait until
    // its time limit. The function and the completer are held by value in this coroutine, so it
    // can go on after the signal object that launched it is gone. The time limit and close()
    // complete the same completer, so this code counts on repeated completion being allowed.
    try {
        co_await ask();
    } catch (...) {
        // The probe's outcome does not matter: connectivity reports itself.
    }
    done.complete();
}

} // namespace

PlaybackRuntimeSettings playbackRuntimeSettingsOf(const PlaybackRuntimeContext& context)
{
    const AppSettingsModel& s = context.settings;
    // Only the cellular type counts here. A metered Wi-Fi keeps gapless playback and is held back
    // solely in the prefetch rule further down.
    const bool cellular = context.networkType == NetworkType::cellular;
    PlaybackRuntimeSettings out;
    // Gapless and crossfade keep a second stream open: not on cellular.
    out.gapless = s.gaplessEnabled() && !cellular;
    // This is the listener's choice as stored, while out.gapless says whether it applies now: on
    // cellular with the setting on, this one is true and the other false.
    out.gaplessEnabled = s.gaplessEnabled();
    out.onCellular = cellular;
    // Offline always forbids the prefetch. With the mobile data setting off, an unmetered Wi-Fi
    // allows it, while a metered Wi-Fi and cellular do not; with the setting on, each of the three
    // does.
    out.sidecarPrefetchAllowed = context.networkType != NetworkType::offline
        && (s.prefetchNextOnMobileData() || (!cellular && !context.metered));
    out.fastSeekingEnabled = s.fastSeekingEnabled();
    out.equalizer = context.equalizer;
    out.crossfadeEnabled = s.crossfadeEnabled();
    out.crossfadeDurationSeconds = int(s.crossfadeDurationSeconds());
    out.crossfadeType = s.crossfadeType();
    out.replayGain.mode = s.replayGainMode();
    out.replayGain.loudness = s.replayGainLoudness();
    out.replayGain.preampDb = s.replayGainPreamp();
    // Three levels in order of preference: the listener's own, then the one derived from the
    // library, then -8 dB while no library level is known.
    if (s.replayGainUntaggedDb()) {
        out.replayGain.untaggedDb = *s.replayGainUntaggedDb();
    } else {
        out.replayGain.untaggedDb = context.autoUntaggedDb.value_or(kReplayGainFallbackDb);
    }
    if (context.adjustments) {
        const PlaybackAdjustments& a = *context.adjustments;
        out.adjustments.speed = a.speed;
        out.adjustments.lockPitchToSpeed = a.lockPitchToSpeed;
        // With the lock on, the pitch is computed from the speed and the stored semitones are
        // ignored: speed 2.0 gives 12 semitones, 0.5 gives -12 and 1.0 gives 0. The speed has to
        // be above zero, since the logarithm is finite only there.
        out.adjustments.pitchSemitones = a.lockPitchToSpeed ? 12.0 * std::log2(a.speed) : a.pitchSemitones;
    } else {
        out.adjustments.speed = s.playbackSpeed();
        out.adjustments.pitchSemitones = s.playbackPitchSemitones();
        out.adjustments.lockPitchToSpeed = s.lockPitchToSpeed();
    }
    out.matchFlowEnabled = s.matchFlowEnabled();
    out.queueEndStartAgain = s.queueEndStartAgain();
    return out;
}

double untaggedReplayGainDbFor(const ReplayGainLibraryStats& stats)
{
    // Below 20 entries the median says too little, so a count of 19 gives -8 dB whatever its
    // median is. The second test covers a missing median, which must not be dereferenced.
    if (stats.count < 20 || !stats.median) {
        return kReplayGainFallbackDb;
    }
    // The result stays between -15 and 0 dB: a median of -17.2 becomes -15, one of 1.5 becomes 0,
    // and -9.3 passes unchanged. An untagged song is thus never made louder by this level.
    return std::clamp(*stats.median, -15.0, 0.0);
}

// ---- artwork of the media controls ----

CoverArtHttpPolicy playbackArtworkPolicyOf(AppGraph& graph, std::weak_ptr<void> live)
{
    AppGraph* g = &graph;
    // The hooks that use this test copy it and run it at call time, because the policy outlives
    // this function and may still be asked after shutdown began.
    auto gone = [g, live] { return live.expired() || g->isDisposed(); };
    CoverArtHttpPolicy policy;
    // A server address is one that no outside feature owns.
    policy.isServerAddress = [g, gone](const QUrl& url) {
        return !gone() && !integrationFeatureForUrl(url, g->serverHosts().value()).has_value();
    };
    // The server test is copied into the hook, so the hook does not depend on the local policy
    // object that is returned below. An outside address, a missing client and a begun shutdown all
    // leave the address as it came.
    policy.rewriteRequest = [g, gone, isServer = policy.isServerAddress](const QUrl& url) {
        if (gone() || !isServer(url)) {
            return url;
        }
        const std::shared_ptr<SubsonicApiClient> client = g->subsonicApi();
        return client ? client->coverArtRequestUri(url) : url;
    };
    policy.allowAddress = [g, gone](const QUrl& url) {
        return !gone() && g->integrations().policy().value().allowsUrlInGroup(url, g->serverHosts().value());
    };
    policy.callRecorder = [g, gone]() -> IntegrationCallRecorder* {
        return gone() ? nullptr : &g->integrations().callRecorder();
    };
    // The meter is looked up now and not on each report; the hook still tests the token first, so
    // bytes reported after shutdown began are not recorded.
    NetworkUsageMeter* meter = &g->networkUsageMeter();
    policy.reportUsage = [meter, gone](qint64 bytes, NetworkUsageCategory category, std::optional<QString> operation) {
        if (!gone()) {
            meter->record(category, bytes, std::nullopt, std::move(operation));
        }
    };
    policy.now = [g] { return g->now(); };
    policy.connectionTimeout = kPlaybackArtConnectionTimeout;
    policy.responseTimeout = kPlaybackArtResponseTimeout;
    policy.bodyReadTimeout = kPlaybackArtBodyReadTimeout;
    return policy;
}

// ---- internet radio ----

RadioIntegrationInputs radioIntegrationInputsOf(AppGraph& graph, std::weak_ptr<void> live)
{
    // The hooks read the integration policy on each call instead of copying it here, so a switched
    // setting counts for the next request without a new engine. Once shutdown began they refuse:
    // false for the three questions, null for the client. The station check lower-cases the
    // address's host before the lookup, so the server hosts have to be held in lower case.
    AppGraph* g = &graph;
    auto gone = [g, live] { return live.expired() || g->isDisposed(); };
    return RadioIntegrationInputs{
        .isStationUrlAllowed =
            [g, gone](const QUrl& url) {
                if (gone()) {
                    return false;
                }
                // With outside services off a station plays only from the
                // user's own server.
                return g->integrations().policy().value().master
                    || g->serverHosts().value().contains(url.host().toLower());
            },
        .isArtworkUrlAllowed =
            [g, gone](const QUrl& url) {
                return !gone() && g->integrations().policy().value().allowsArtworkUrl(url, g->serverHosts().value());
            },
        .isRadioNowPlayingAllowed =
            [g, gone] {
                return !gone()
                    && g->integrations().policy().value().allowsFeature(IntegrationFeature::radioNowPlaying);
            },
        .createRadioMetadataClient = [g, gone]() -> std::unique_ptr<ExternalHttpClient> {
            if (gone()) {
                return nullptr;
            }
            ExternalHttpOptions options = RadioMetadataService::httpOptions();
            options.userAgent = AppConstants::userAgent().toUtf8();
            return g->integrations().httpClientFactory().createExternalHttpClient(IntegrationService::radioMetadata,
                                                                                  std::move(options));
        },
    };
}

// ---- network-available signal ----

PlaybackNetworkSignal::PlaybackNetworkSignal(Inputs inputs, std::optional<ServerReachabilityState> reachability,
                                             ConnectionList connections, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , lastReachability_(std::move(reachability))
    , lastConnections_(std::move(connections))
{
    // A caller may bring its own timers; without any, the system's are used, so probe() can call
    // the source without a null check.
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
}

PlaybackNetworkSignal::~PlaybackNetworkSignal()
{
    close();
}

// Ends the signal for good. The flag is set first, so that changes arriving later are still stored
// but emit nothing. A probe under way has its completer completed here, since its timer is dropped
// and the platform's answer may never come. Disposal calls this and so does the destructor, so it
// has to tolerate a second call.
void PlaybackNetworkSignal::close()
{
    closed_ = true;
    probeLimit_.reset();
    if (probeDone_) {
        probeDone_->complete();
    }
}

void PlaybackNetworkSignal::reachabilityChanged(const ServerReachabilityState& state)
{
    // The new state is stored before the checks that may return early, so the next comparison is
    // made against the latest report even when this one emitted nothing.
    const std::optional<ServerReachabilityState> previous = std::exchange(lastReachability_, state);
    // Each new successful check counts, not only the step from offline to online: online checked
    // at 10:00 and then at 10:05 signals twice, while the 10:00 state delivered again stays
    // silent.
    const bool freshOnline = state.status == ServerReachabilityStatus::online
                             && (!previous || previous->lastCheckedAt != state.lastCheckedAt);
    if (closed_ || !freshOnline) {
        return;
    }
    emit networkAvailable();
    // The server answered although the device is said to be offline, so the platform's view may be
    // stale and is asked for again. The flag outlives the probe and is cleared only by a report of
    // a usable connection, which limits this to one probe for each offline spell.
    if (!probePending_ && inputs_.networkType() == NetworkType::offline) {
        probePending_ = true;
        ++probesStarted_;
        launchDetached(probe(), QStringLiteral("Connectivity probe"));
    }
}

void PlaybackNetworkSignal::connectionsChanged(const ConnectionList& connections)
{
    const ConnectionList previous = std::exchange(lastConnections_, connections);
    // An offline report leaves probePending_ alone: a probe that again finds no network must not
    // lead to another one at the server's next answer.
    if (closed_ || networkTypeForConnections(connections) == NetworkType::offline) {
        return;
    }
    probePending_ = false;
    // Only the step from no network to some network is announced, with an absent earlier list
    // counted as no network. A change from Wi-Fi to Ethernet stays silent.
    if (!previous || networkTypeForConnections(previous) == NetworkType::offline) {
        emit networkAvailable();
    }
}

QCoro::Task<void> PlaybackNetworkSignal::probe()
{
    // The signal can be destroyed while this coroutine is suspended, so members are touched after
    // the wait only through this pointer, which turns null by then.
    const QPointer<PlaybackNetworkSignal> self(this);
    const Completer<Unit> done;
    probeDone_ = done;
    // The timer holds a copy of the completer and not the signal. Whichever comes first, the
    // platform's answer, the time limit or close(), ends the wait.
    probeLimit_ = inputs_.timers->start(inputs_.probeTimeout, false, [done] { done.complete(); });
    launchDetached(completeAfter(inputs_.askConnectivityAgain.function(), done), QStringLiteral("Connectivity probe"));
    co_await done.wait();
    // A newer probe may have replaced the completer meanwhile: connectionsChanged() clears the
    // pending flag and the next server answer can start another. Without the comparison this one
    // would drop the newer probe's time limit.
    if (self && probeDone_ && *probeDone_ == done) {
        probeDone_.reset();
        probeLimit_.reset();
    }
}

// ---- the initializer cell ----

PlaybackEngineAssembly::PlaybackEngineAssembly(AppGraph& graph, Inputs inputs)
    : StateCell(QStringLiteral("audioHandlerInitializerProvider"))
    , graph_(graph)
    , inputs_(std::move(inputs))
{
    // Resolved here once, because installListeners() hands the same source on to the network
    // signal.
    if (!inputs_.timers) {
        inputs_.timers = systemReachabilityTimerSource();
    }
    TarloDatabase& database = graph_.database();
    libraryDao_ = &database.libraryDao();
    playQueueDao_ = &database.playQueueDao();
    matchFlowDao_ = &database.matchFlowDao();
    historyDao_ = &database.historyDao();
    songIdentityDao_ = &database.songIdentityDao();

    // The level for untagged songs follows the library's tags: the query
    // runs once, and again whenever a sync brought a new catalogue or ended
    // (the library's data epoch), not for every page a sync writes.
    LibraryDao* library = libraryDao_;
    libraryGains_ = graph_.add(std::make_unique<AsyncCell<ReplayGainLibraryStats>>(
        QStringLiteral("replayGainLibraryGainsProvider"),
        [library]() -> QCoro::Task<ReplayGainLibraryStats> { return library->getReplayGainLibraryStats(); }));
    AsyncCell<ReplayGainLibraryStats>* gains = libraryGains_;
    LibrarySyncCells& sync = graph_.librarySync();
    LibrarySyncController* controller = &sync.controller();
    auto epochOf = [controller] {
        const LibrarySyncState& state = controller->state();
        return std::make_pair(state.lastCatalogUpdatedAt, state.completedAt);
    };
    // Shared storage, because the slot's call operator is const and must still update the last
    // pair it saw. It starts with the present pair, so only a later change sets off a query; the
    // first query is started explicitly at the end of the constructor.
    auto epoch = std::make_shared<std::pair<std::optional<QDateTime>, std::optional<QDateTime>>>(epochOf());
    QObject::connect(&sync.controllerCell(), &StateCell::changed, gains, [gains, epoch, epochOf] {
        auto now = epochOf();
        if (now != *epoch) {
            *epoch = std::move(now);
            gains->start();
        }
    });

    autoUntaggedDb_ = graph_.add(
        std::make_unique<ValueCell<std::optional<double>>>(QStringLiteral("replayGainAutoUntaggedDbProvider")));
    QObject::connect(gains, &StateCell::changed, autoUntaggedDb_, [gains, level = autoUntaggedDb_] {
        // While the cell holds no value the level stays as it was, so a query without a result
        // does not take back a level the engine already uses.
        if (gains->state().value) {
            level->setValue(untaggedReplayGainDbFor(*gains->state().value));
        }
    });

    installListeners();
    // After the listeners: the first level reaches an attached handler.
    gains->start();
    onDispose([this] {
        // Set before anything is released: a build that resumes during the steps below sees it and
        // stops instead of creating an engine.
        closing_ = true;
        for (BuiltHandler& built : built_) {
            QObject::disconnect(built.policyListener);
        }
        // Dropping the binding stops it following the settings cell.
        reloadedNotifier_ = {};
        reloaded_.setValue(reloaded_.value());
        // Wakes a deferredSettingsSync() that still waits for settings. It finds the token expired
        // or closing_ set and ends without touching its handler; left uncompleted, it would stay
        // suspended.
        settingsArrived_.complete();
        networkSignal_->close();
        if (artCache_) {
            artCache_->dispose();
        }
    });
}

PlaybackEngineAssembly::~PlaybackEngineAssembly()
{
    // The cleanup registered with onDispose() uses members of this class, so it has to run here,
    // before they are destroyed, and not in the base class's destructor.
    dispose();
}

std::shared_ptr<TarloPlaybackHandler> PlaybackEngineAssembly::attachedHandler() const
{
    // Hands out shared ownership, so callers that keep the result in a variable hold the engine
    // alive across their calls or awaits.
    return graph_.isDisposed() ? nullptr : graph_.audioHandler();
}

// Gathers the present values from the cells on each call and leaves the rules to
// playbackRuntimeSettingsOf(). The engine reads its settings through this, so a reload needs no
// arguments.
PlaybackRuntimeSettings PlaybackEngineAssembly::runtimeSettings() const
{
    PlaybackRuntimeContext context;
    AppSettingsCell& settings = graph_.appSettings();
    // The live settings win. Until they have arrived, those preloaded by runBuild() stand in, and
    // without either the context keeps its default model.
    if (settings.hasModel()) {
        context.settings = settings.model();
    } else if (preloadedSettings_) {
        context.settings = *preloadedSettings_;
    }
    context.networkType = graph_.networkType().value();
    // An unknown metered flag counts as unmetered, so a platform that gives no answer does not
    // block the prefetch.
    context.metered = graph_.nativeNetworkMetered().value().value_or(false);
    context.autoUntaggedDb = autoUntaggedDb_->value();
    // The equalizer the listener has now once its controller has loaded,
    // else the one stored at build time: a reload for another setting must
    // not put an older curve back. A rebuilt engine starts on the
    // listener's current speed and pitch once the adjustment controller
    // holds them.
    context.equalizer = preloadedEqualizer_;
    if (const EqController* equalizer = graph_.equalizerIfMade(); equalizer && equalizer->isLoaded()) {
        context.equalizer = equalizer->state().configuration;
    }
    if (const PlaybackAdjustmentController* adjustments = graph_.playbackAdjustmentsIfMade()) {
        if (const auto& state = adjustments->state()) {
            context.adjustments = state->values;
        }
    }
    return playbackRuntimeSettingsOf(context);
}

int PlaybackEngineAssembly::policyListeners() const
{
    return int(std::count_if(built_.begin(), built_.end(),
                             [](const BuiltHandler& b) { return static_cast<bool>(b.policyListener); }));
}

void PlaybackEngineAssembly::reloadAttached(bool logFailure)
{
    const std::shared_ptr<TarloPlaybackHandler> handler = attachedHandler();
    if (isDisposed() || !handler) {
        return;
    }
    // Deliberately without captures: a coroutine lambda reads its captures from the closure, and
    // this closure is destroyed when the function returns. Parameters are copied into the
    // coroutine's own frame, where the shared pointer also keeps the handler alive until the
    // reload ends.
    auto reload = [](std::shared_ptr<TarloPlaybackHandler> h, bool log) -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await h->reloadPlaybackSettings();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure && log) {
            AppLogger::warning(QStringLiteral("Applying playback settings failed. ") + errorTextWithStackTrace(failure));
        }
    };
    launchDetached(reload(handler, logFailure), QStringLiteral("Playback settings reload"));
}

void PlaybackEngineAssembly::installListeners()
{
    // 1. A new level for untagged songs.
    lastAutoUntaggedDb_ = autoUntaggedDb_->value();
    QObject::connect(autoUntaggedDb_, &StateCell::changed, this, [this] {
        const std::optional<double> level = autoUntaggedDb_->value();
        // An absent level is ignored, and so is one equal to the last applied, because a reload
        // that changes nothing would disturb the engine for no gain.
        if (isDisposed() || !level || level == lastAutoUntaggedDb_) {
            return;
        }
        lastAutoUntaggedDb_ = level;
        reloadAttached(false);
    });

    // 2. The eleven settings the engine applies on reload.
    AppSettingsCell* settings = &graph_.appSettings();
    // The binding follows the settings property by itself and gathers the fields into one value
    // for the notifier below. A setting that the engine should pick up on reload has to be added
    // here, or changing it will not reach a running engine.
    reloaded_.setBinding([settings] {
        const AppSettingsModel s = settings->property().value();
        return ReloadedSettings{s.gaplessEnabled(),     s.crossfadeEnabled(),  s.crossfadeDurationSeconds(),
                                s.crossfadeType(),      s.replayGainMode(),    s.replayGainLoudness(),
                                s.replayGainPreamp(),   s.replayGainUntaggedDb(), s.playbackSpeed(),
                                s.playbackPitchSemitones(), s.lockPitchToSpeed()};
    });
    // The returned notifier must be kept as a member: its destruction would end the notification.
    reloadedNotifier_ = reloaded_.addNotifier([this, settings] {
        if (!isDisposed() && settings->hasModel()) {
            reloadAttached(true);
        }
    });
    // The connection below reports only later changes, so settings that are already loaded have to
    // complete the wait here.
    if (settings->hasModel()) {
        settingsArrived_.complete();
    }
    QObject::connect(settings, &StateCell::changed, this, [this, settings] {
        if (settings->hasModel()) {
            settingsArrived_.complete();
        }
    });

    // 3-5. The server answering again, and the device network coming back.
    ValueCell<NetworkType>* type = &graph_.networkType();
    NetworkConnectionReader* reader = &graph_.connectivity();
    PlaybackNetworkSignal::Inputs network{
        .networkType = [type] { return type->value(); },
        .askConnectivityAgain = [reader]() -> QCoro::Task<void> { return askConnectivityAgain(reader); },
        .timers = inputs_.timers,
        .probeTimeout = inputs_.probeTimeout,
    };
    // Seeded with the present reachability and connections, so the first report is compared with
    // what was true at wiring time and a network that was there all along is not announced as
    // restored.
    networkSignal_ = std::make_unique<PlaybackNetworkSignal>(std::move(network), graph_.serverReachability().state(),
                                                             reader->connections());
    PlaybackNetworkSignal* signal = networkSignal_.get();
    QObject::connect(&graph_.serverReachability(), &ServerReachabilityController::stateChanged, signal, [this, signal] {
        if (!isDisposed() && !graph_.isDisposed()) {
            signal->reachabilityChanged(graph_.serverReachability().state());
        }
    });
    QObject::connect(reader, &NetworkConnectionReader::connectionsChanged, signal, [this, signal, reader] {
        if (!isDisposed() && !graph_.isDisposed()) {
            signal->connectionsChanged(reader->connections());
        }
    });
    // A restored network lets the engine retry a stream that waited for it.
    QObject::connect(signal, &PlaybackNetworkSignal::networkAvailable, this, [this] {
        if (isDisposed()) {
            return;
        }
        const std::shared_ptr<TarloPlaybackHandler> handler = attachedHandler();
        // A handler without the application's own engine is skipped. The shared pointer above has
        // to stay in scope, since the engine pointer is only borrowed from it.
        if (TarloAudioHandler* engine = handler ? engineOf(handler.get()) : nullptr) {
            engine->networkRestored();
        }
    });
}

void PlaybackEngineAssembly::ensureServices()
{
    // The resolver doubles as the mark that the services exist, so a second build shares those of
    // the first. Whatever is added to this method is therefore made once for the assembly's
    // lifetime.
    if (resolver_) {
        return;
    }
    AppGraph* graph = &graph_;
    const std::weak_ptr<void> live = liveToken();
    RollingCacheCells& rolling = graph_.rollingCache();

    LibraryPlaybackSourceResolver::Collaborators c;
    c.database = &graph_.database();
    c.rollingCache = &rolling.manager();
    // The client is fetched on each use and not stored, so the resolver picks up another client of
    // the graph without being made anew.
    c.client = [graph, live]() -> std::shared_ptr<SubsonicApiClient> {
        return live.expired() || graph->isDisposed() ? nullptr : graph->subsonicApi();
    };
    ValueCell<StreamingQuality>* quality = &rolling.activeStreamingQuality();
    c.streamingQuality = [quality] { return quality->value(); };
    AppSettingsCell* settings = &graph_.appSettings();
    c.cachedPlaybackFirst = [settings] { return settings->model().cachedPlaybackFirst(); };
    ValueCell<NetworkType>* type = &graph_.networkType();
    c.onCellular = [type] { return type->value() == NetworkType::cellular; };
    c.canStream = rolling.canStream();
    c.serverSupportsTranscodeOffset = [graph, live] {
        if (live.expired() || graph->isDisposed()) {
            return false;
        }
        const std::optional<ServerConfigModel>& model = graph->serverConfigState().model();
        // Without a server model there are no capabilities to read, and the answer is false.
        return model && serverSupportsTranscodeOffset(model->capabilitiesJson);
    };
    // A download on a drive that is not mounted now is kept, not dropped:
    // the resolver is told every folder downloads may live in.
    c.permanentDownloadRoots = [graph, live]() -> PermanentDownloadRoots {
        if (live.expired() || graph->isDisposed()) {
            return {};
        }
        return DownloadCells::permanentDownloadRoots(graph->appSettings().model());
    };
    // cacheRoot stays unset: rolling audio goes to the private cache
    // directory (0700, not a link), never to the shared temporary directory.
    resolver_ = std::make_unique<LibraryPlaybackSourceResolver>(std::move(c));

    PlaybackArtCacheOptions art;
    // The one store the downloads fill: what a download stored is what
    // the system's media controls show.
    PermanentArtworkStore* permanent = &graph_.coverArt().permanentArtworkStore();
    art.permanentArtwork = [permanent](QString coverArtId) { return permanent->fileFor(std::move(coverArtId)); };
    // Its own load slots: the covers of the screens never wait for it.
    art.fileService = std::make_shared<CoverArtHttpFileService>(playbackArtworkPolicyOf(graph_, liveToken()));
    artCache_ = std::make_unique<PlaybackArtCache>(std::move(art));
    sidecarDownloader_ = std::make_unique<RollingCacheSidecarDownloader>();
}

// Collects what the engine needs. Several entries are raw pointers to the resolver, the artwork
// cache and the sidecar downloader, so ensureServices() must have run before, and those objects
// must outlive the engine's use of them.
TarloAudioHandlerInputs PlaybackEngineAssembly::engineInputs(double initialVolume)
{
    AppGraph* graph = &graph_;
    const std::weak_ptr<void> live = liveToken();
    RadioIntegrationInputs radio = radioIntegrationInputsOf(graph_, live);
    ValueCell<qint64>* budget = &graph_.rollingCache().budgetBytes();
    RollingCacheActivityController* activity = &graph_.rollingCache().activity();
    NetworkUsageMeter* meter = &graph_.networkUsageMeter();
    return TarloAudioHandlerInputs{
        .libraryDao = libraryDao_,
        .playQueueDao = playQueueDao_,
        .matchFlowDao = matchFlowDao_,
        .sourceResolver = resolver_.get(),
        .readRuntimeSettings = [this, live] { return live.expired() ? PlaybackRuntimeSettings{} : runtimeSettings(); },
        // The personal radio's two hooks. The queue-end reports are handed on
        // after the engine's own work, in their order.
        .onPersonalRadioProgress =
            [graph, live](std::optional<std::pair<int, QString>> rest) {
                // The queued connection delays the call to a later turn of the event loop. With
                // the graph as context, Qt drops the call if the graph is destroyed first, and the
                // inner test covers an exit that began between posting and running.
                QMetaObject::invokeMethod(
                    graph,
                    [graph, live, rest] {
                        if (live.expired() || graph->isDisposed()) {
                            return;
                        }
                        PersonalRadioNotifier& radio = graph->mixes().personalRadio();
                        if (rest) {
                            radio.noteQueueEnd(rest->first, rest->second);
                        } else {
                            radio.clearQueueEnd();
                        }
                    },
                    Qt::QueuedConnection);
            },
        .deckFactory = inputs_.deckFactory ? inputs_.deckFactory : audioPlayerDeckFactory(),
        .initialVolume = initialVolume,
        .scrobbleService = &graph_.integrations().scrobbleService(),
        .historyDao = historyDao_,
        .artCache = artCache_.get(),
        .readSubsonicClient = [graph, live]() -> std::shared_ptr<SubsonicApiClient> {
            return live.expired() || graph->isDisposed() ? nullptr : graph->subsonicApi();
        },
        .reconcileNetwork = [graph, live] { return reconcileThrough(graph, live); },
        .rollingCache = &graph_.rollingCache().manager(),
        .rollingCacheBudgetBytes = [budget] { return budget->value(); },
        .sidecarDownloader = sidecarDownloader_.get(),
        .onCacheActivity =
            [activity, live](std::optional<std::pair<QString, double>> caching) {
                // The token is tested before the raw activity pointer is followed, because the
                // engine may still report while the application closes.
                if (live.expired() || activity->isDisposed()) {
                    return;
                }
                activity->setState(caching ? RollingCacheActivity{RollingCacheActivityStatus::caching, caching->first,
                                                                  caching->second}
                                           : RollingCacheActivity{});
            },
        .reportStreamBytes =
            [meter, live](qint64 bytes) {
                if (!live.expired()) {
                    meter->record(NetworkUsageCategory::audioStream, bytes, std::nullopt,
                                  QStringLiteral("rolling cache sidecar"));
                }
            },
        .songLikes = &graph_.library().songLikes(),
        .startPersonalRadio =
            [graph, live](bool autoPlay, std::function<bool()> isCurrent) {
                return startPersonalRadioThrough(graph, live, autoPlay, std::move(isCurrent));
            },
        .isStationUrlAllowed = std::move(radio.isStationUrlAllowed),
        .isArtworkUrlAllowed = std::move(radio.isArtworkUrlAllowed),
        .isRadioNowPlayingAllowed = std::move(radio.isRadioNowPlayingAllowed),
        .createRadioMetadataClient = std::move(radio.createRadioMetadataClient),
        // A radio reconnect only needs to know whether the device is online.
        .checkDeviceConnection = [graph, live] { return checkConnectionThrough(graph, live); },
    };
}

QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> PlaybackEngineAssembly::build()
{
    // A build requested once exit began would create an engine after disposeEngines() had
    // collected the handlers to end, so it is refused.
    if (isDisposed() || closing_) {
        throw std::runtime_error("The playback engine is not built after exit began.");
    }
    // Counted until it ends, so exit can wait for a build under way.
    const TrackedTasks::Hold hold = builds_.hold();
    // Awaited here instead of returning the inner task: the hold lives in this coroutine's frame
    // and must last until runBuild() has ended, by result or by exception.
    co_return co_await runBuild();
}

QCoro::Task<std::shared_ptr<TarloPlaybackHandler>> PlaybackEngineAssembly::runBuild()
{
    // Taken before the first suspension, as the assembly itself may be gone after any co_await.
    // For that reason gone() looks at the token first and only then at the member closing_, and it
    // is asked after the awaits before other members are used.
    const std::weak_ptr<void> live = liveToken();
    // Exit began: the build stops at its next step.
    auto gone = [this, live] { return live.expired() || closing_; };
    ServerConfigNotifier& serverConfig = graph_.serverConfigState();
    // Queued likes and ratings reach the server from now on.
    graph_.librarySync().startAnnotationDispatcher();

    // A keyring that failed to answer is asked again before the wait.
    if (holdsCredentialReadError(serverConfig.error())) {
        // Only a failed credential read is retried. Another error is left to the check after
        // waitForWork(), which throws it if there is still no server model.
        co_await serverConfig.reload();
        if (gone()) {
            throw std::runtime_error("Playback engine build ended by exit.");
        }
    }

    std::optional<AppSettingsModel> preloaded;
    // Failing to load the settings does not end the build: the engine starts on defaults, and
    // deferredSettingsSync() applies the real values once the settings cell has them. The failure
    // is kept and logged only after the exit check.
    std::exception_ptr preloadFailure;
    try {
        preloaded = co_await graph_.settingsRepository().loadSettings();
    } catch (...) {
        preloadFailure = std::current_exception();
    }
    if (gone()) {
        throw std::runtime_error("Playback engine build ended by exit.");
    }
    if (preloadFailure) {
        AppLogger::warning(QStringLiteral("App settings preload failed before audio init. ")
                           + errorTextWithStackTrace(preloadFailure));
    }
    // Stored before engineInputs() is used, since runtimeSettings() falls back on it while the
    // settings cell is empty. A failed load stores no value, which also clears what an earlier
    // build had left.
    preloadedSettings_ = preloaded;
    // The engine starts with the stored equalizer; one that cannot be read
    // leaves it flat and off.
    preloadedEqualizer_ = EqConfiguration::forMode(EqMode::simple);
    std::exception_ptr equalizerFailure;
    try {
        const EqStoredState stored = co_await graph_.eqRepository().load();
        preloadedEqualizer_ = stored.configuration;
    } catch (...) {
        equalizerFailure = std::current_exception();
    }
    if (gone()) {
        throw std::runtime_error("Playback engine build ended by exit.");
    }
    if (equalizerFailure) {
        AppLogger::warning(QStringLiteral("EQ preload failed. ") + errorTextWithStackTrace(equalizerFailure));
    }

    PlaybackVolumeController& volume = graph_.playbackVolume();
    // Without loaded settings the volume controller keeps its own value, and the engine starts
    // with that one.
    if (preloaded) {
        volume.hydrateFrom(*preloaded);
    }
    const double initialVolume = volume.volume();

    co_await serverConfig.waitForWork();
    if (gone()) {
        throw std::runtime_error("Playback engine build ended by exit.");
    }
    // An error counts only when there is no model. With a model at hand the build goes on, even if
    // a later piece of work on the configuration failed.
    if (!serverConfig.model() && serverConfig.error()) {
        std::rethrow_exception(serverConfig.error());
    }

    ensureServices();
    // Named first: temporaries inside a co_await expression are destroyed
    // twice by g++ 12.
    TarloMprisBridgeFactory bridge = inputs_.mprisBridge;
    if (!bridge) {
        bridge = linuxMprisBridgeFactory();
    }
    TarloAudioHandlerInputs engine = engineInputs(initialVolume);
    std::shared_ptr<TarloPlaybackHandler> handler = co_await initTarloAudioHandler(std::move(engine), std::move(bridge));

    // From here a failure must not leave the engine's decks behind.
    std::exception_ptr failure;
    try {
        const QList<SongIdentityAlias> aliases = co_await songIdentityDao_->getSongAliases();
        // An empty list needs no call to the engine, and after exit began none is made; the check
        // below then ends the build.
        if (!aliases.isEmpty() && !gone()) {
            QHash<QString, QString> map;
            for (const SongIdentityAlias& alias : aliases) {
                // If two aliases share an old id, the one later in the list wins, because
                // inserting into a QHash replaces the earlier value.
                map.insert(alias.oldId, alias.newId);
            }
            co_await handler->applySongIdentityAliases(std::move(map));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Exit during the alias step is turned into a failure, so that it takes the same way out and
    // the new engine is disposed. An error that already happened is kept in preference.
    if (!failure && gone()) {
        failure = std::make_exception_ptr(std::runtime_error("Playback engine build ended by exit."));
    }
    // The disposal is awaited here and not in the catch block, since C++ does not allow co_await
    // inside a handler. The first failure is rethrown only after the engine has ended.
    if (failure) {
        co_await disposeTarloPlaybackHandlerAsync(handler);
        std::rethrow_exception(failure);
    }

    // Needed only while the settings cell is still empty. It is launched detached, so the caller
    // gets its engine without waiting for the settings.
    if (!graph_.appSettings().hasModel()) {
        launchDetached(deferredSettingsSync(handler), QStringLiteral("Deferred runtime settings sync"));
    }
    listenForPolicy(handler);
    co_return handler;
}

void PlaybackEngineAssembly::listenForPolicy(const std::shared_ptr<TarloPlaybackHandler>& handler)
{
    // Both conditions are needed. The address alone could belong to an earlier handler whose
    // memory was reused, but a connection turns false once its receiver is destroyed or it was
    // disconnected, so such a handler gets a new listener.
    const bool known = std::any_of(built_.begin(), built_.end(), [&](const BuiltHandler& b) {
        return b.raw == handler.get() && b.policyListener;
    });
    if (known) {
        // The memo gave the same handler again: it has its listener.
        return;
    }
    // Entries of destroyed handlers go before a new one is added, so the list does not grow with
    // each rebuilt engine.
    std::erase_if(built_, [](const BuiltHandler& b) { return b.handler.expired(); });
    const std::weak_ptr<TarloPlaybackHandler> weak = handler;
    // The handler is the listener's context: the listener cannot outlive it,
    // and forgetHandler ends it as soon as the handler's disposal begins.
    const QMetaObject::Connection connection =
        QObject::connect(&graph_.integrations().policy(), &StateCell::changed, handler.get(), [this, weak] {
            // Locked for the length of the call, so the handler cannot be destroyed while it
            // reacts to the new policy.
            const std::shared_ptr<TarloPlaybackHandler> target = weak.lock();
            if (!target || isDisposed()) {
                return;
            }
            // The handler object can outlive its engine's disposal. The first policy change after
            // that ends the listener instead of reaching a disposed engine.
            if (TarloAudioHandler* engine = engineOf(target.get()); engine && engine->isDisposed()) {
                forgetHandler(target.get());
                return;
            }
            target->integrationPolicyChanged();
        });
    built_.push_back(BuiltHandler{weak, handler.get(), connection});
}

// Ends only the listener. The entry stays in the list, so disposeEngines() still finds the handler
// and awaits its disposal. The raw address serves for comparison and is never followed.
void PlaybackEngineAssembly::forgetHandler(const TarloPlaybackHandler* handler)
{
    for (BuiltHandler& built : built_) {
        if (built.raw == handler) {
            QObject::disconnect(built.policyListener);
            built.policyListener = {};
        }
    }
}

// Takes the handler weakly, so a wait for settings that may never arrive does not keep the engine
// alive.
QCoro::Task<void> PlaybackEngineAssembly::deferredSettingsSync(std::weak_ptr<TarloPlaybackHandler> handler)
{
    const std::weak_ptr<void> live = liveToken();
    std::exception_ptr failure;
    try {
        AppSettingsCell& settings = graph_.appSettings();
        if (!settings.hasModel()) {
            // A copy in this coroutine's frame: the assembly and its member may be destroyed
            // during the wait, which is also why the token is tested before closing_ afterwards.
            const Completer<Unit> arrived = settingsArrived_;
            co_await arrived.wait();
        }
        if (live.expired() || closing_) {
            co_return;
        }
        // From here on the handler is held strongly, so it stays alive across the two awaits
        // below.
        std::shared_ptr<TarloPlaybackHandler> target = handler.lock();
        TarloAudioHandler* engine = target ? engineOf(target.get()) : nullptr;
        if (!target || (engine && engine->isDisposed()) || live.expired()) {
            co_return;
        }
        PlaybackVolumeController& volume = graph_.playbackVolume();
        // The controller takes the stored volume first, so the engine and the controller end up
        // with the same value; the reload then brings the remaining settings.
        volume.hydrateFrom(settings.model());
        co_await target->setVolume(volume.volume());
        co_await target->reloadPlaybackSettings();
        AppLogger::info(QStringLiteral("Deferred runtime settings sync applied after settings hydration."));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(QStringLiteral("Deferred runtime settings sync failed: ") + errorTextWithStackTrace(failure));
    }
}

QCoro::Task<void> PlaybackEngineAssembly::disposeEngines()
{
    // Both steps come before the wait: the flag lets a running build stop at its next check, and
    // the completion releases a settings sync that is still suspended. Without the flag, the wait
    // below could last for a whole build.
    closing_ = true;
    settingsArrived_.complete();
    try {
        // The wait is limited to 5 seconds, so a build stuck on the keyring or the database cannot
        // hold up exit. After the limit the engines known so far are still disposed.
        co_await withTimeout(builds_.waitForAll(), std::chrono::seconds(5), QStringLiteral("Playback engine builds"));
    } catch (...) {
        AppLogger::warning(QStringLiteral("A playback engine build was still running at exit"));
    }
    std::vector<std::shared_ptr<TarloPlaybackHandler>> handlers;
    // The list is emptied before the first disposal is awaited, so code that runs during those
    // awaits cannot change what is being iterated, and a second call finds nothing left to do.
    for (BuiltHandler& built : std::exchange(built_, {})) {
        QObject::disconnect(built.policyListener);
        if (std::shared_ptr<TarloPlaybackHandler> handler = built.handler.lock()) {
            handlers.push_back(std::move(handler));
        }
    }
    // Disposal is memoised: one already under way is awaited, not repeated.
    for (std::shared_ptr<TarloPlaybackHandler>& handler : handlers) {
        co_await disposeTarloPlaybackHandlerAsync(std::move(handler));
    }
    // Comes last, when the disposals have been awaited, so the cached result is not released while
    // an engine is still closing.
    releaseAudioHandlerInitCache();
}

} // namespace tarlo
