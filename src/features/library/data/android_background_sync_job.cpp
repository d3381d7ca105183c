/*
 * Runs one background sync job from its first checks to teardown. The job opens the database,
 * matches the stored account against the command, tests playback and network policy, finds a
 * reachable address and has the coordinator check the catalogue. The result is recorded before any
 * follow-up work; after a success, remaining time goes to due scrobbles and to missing artwork and
 * lyrics. What the job creates sits in one resource set, torn down in a fixed order because
 * callbacks hold bare pointers into it.
 */
#include "features/library/data/android_background_sync_job.h"

#include "api/listenbrainz_api_client.h"
#include "api/lrclib_client.h"
#include "common/application_support.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/network_connections.h"
#include "common/network_usage_meter.h"
#include "common/uncaught_error_report.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/network_usage_dao.h"
#include "database/daos/scrobble_dao.h"
#include "database/database_errors.h"
#include "database/sync_write_fence.h"
#include "database/database_damage.h"
#include "database/database_file_location.h"
#include "database/reopening_executor.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "database/tarlo_database.h"
#include "features/library/data/library_sync_engine_composition.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/integrations/data/integration_call_recorder.h"
#include "features/library/data/local_track_matcher.h"
#include "features/library/domain/sync_exceptions.h"
#include "features/player/data/listenbrainz_credentials.h"
#include "features/player/data/lyrics_resolver.h"
#include "features/player/data/scrobble_service.h"
#include "features/server/data/server_address_probe.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_credential_store.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/domain/listenbrainz_token_port.h"
#include "features/server/data/secure_credential_store.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

namespace tarlo {

// The role decides both which address this is and how long the probe may take. With
// alternateIsInternal set, the primary address is the external one, so a probe for the internal
// role concerns the alternate. An alternate is accepted only if it can be compared with the stored
// server fingerprint; without one the answer is false and no request is sent. The primary address
// is probed without that comparison.
QCoro::Task<bool> probeAddressForRole(ServerConfigModel configuration, SubsonicAuthConfig auth, QString address,
                                      ServerAddressRole role)
{
    const ServerAddressRole primaryRole =
        configuration.alternateIsInternal ? ServerAddressRole::external : ServerAddressRole::internal;
    const bool primary = role == primaryRole;
    const std::optional<ServerFingerprint> expected = decodeServerFingerprint(configuration.capabilitiesJson);
    if (!primary && !expected) {
        co_return false;
    }
    const AddressProbeTimeouts timeouts =
        role == ServerAddressRole::internal ? kHomeProbeTimeouts : kOutsideProbeTimeouts;
    std::optional<ServerFingerprint> checked;
    if (!primary) {
        checked = expected;
    }
    const auto answer = co_await probeServerAddress(address, auth, timeouts, checked);
    co_return answer.has_value();
}

namespace {

// Everything one job creates, torn down in reverse on every way out.
struct JobResources {
    // Declared first and released last: the record, the repository and the meter's store all work
    // on this database.
    std::unique_ptr<TarloDatabase> database;
    std::unique_ptr<BackgroundJobRecord> record;
    std::unique_ptr<SecureCredentialStore> storage;
    // Made from storage, so it has to be released before it.
    std::unique_ptr<ListenBrainzTokenPort> listenBrainzToken;
    std::unique_ptr<ServerCredentialStore> credentials;
    std::unique_ptr<ServerConfigRepository> repository;
    std::unique_ptr<BackgroundSyncPolicyTracker> tracker;
    // Context object of the connection-change signal. Destroying it disconnects the lambda that
    // holds a bare tracker pointer.
    std::unique_ptr<QObject> connectivityContext;
    std::unique_ptr<NetworkUsageMeter> meter;
    // Shared with the follow-up work; the sync engine gets only a weak pointer to it.
    std::shared_ptr<SubsonicApiClient> client;
    std::unique_ptr<LibrarySyncComposition> composition;
};

// Releases users before the things they use. Members that were never created are null and are
// passed over, so this also serves a job that ended early, for example before the database was
// opened.
QCoro::Task<void> cleanUp(JobResources& resources, HeadlessBackgroundSyncRunner& runner)
{
    if (resources.composition) {
        // The check's follow-ups still hold the engine.
        co_await resources.composition->coordinator->shutdown();
    }
    // Comes before the composition is released, because the runner's bare pointer leads into it
    // and stop() would follow it.
    runner.setCoordinator(nullptr);
    resources.composition.reset();
    // The signal's lambda calls the tracker, so it is disconnected before the tracker goes.
    resources.connectivityContext.reset();
    if (resources.tracker) {
        co_await resources.tracker->dispose();
        resources.tracker.reset();
    }
    // The client's usage callback holds a bare pointer to the meter, so the client is closed and
    // released first.
    if (resources.client) {
        resources.client->close(true);
        resources.client.reset();
    }
    // The meter's store belongs to the database, so the flush has to happen while that is still
    // open.
    if (resources.meter) {
        co_await resources.meter->flush();
        resources.meter.reset();
    }
    resources.record.reset();
    resources.repository.reset();
    resources.credentials.reset();
    resources.listenBrainzToken.reset();
    resources.storage.reset();
    if (resources.database) {
        co_await resources.database->close();
        resources.database.reset();
    }
}

// Six minutes, counted from the start of runSyncJob. Only the follow-up work compares itself with
// this limit; the catalogue check is not cut off by it.
constexpr qint64 kJobBudgetMs = 360'000;
// Follow-up work does not start with less than this left. At 330000 ms elapsed exactly 30000
// remain and it may start; at 330001 it may not.
constexpr qint64 kAuxiliaryMinimumMs = 30'000;

// What the phase after a successful check reads.
struct AuxiliaryContext {
    // This and the other references point at objects owned by runSyncJob or its caller. They stay
    // valid because runSyncJob awaits the whole follow-up phase before it returns.
    TarloDatabase& database;
    ServerConfigRepository& repository;
    qint64 serverId;
    QString profileKey;
    BackgroundSyncPolicyTracker& tracker;
    HeadlessBackgroundSyncRunner& runner;
    const QElapsedTimer& stopwatch;
    // The ListenBrainz token, in the job's secure storage.
    const ListenBrainzTokenPort& listenBrainzToken;
    // If none is given, the client's own default options are used; the same holds for
    // lrclibBaseUrl.
    std::optional<QUrl> listenBrainzBaseUrl;
    std::optional<QUrl> lrclibBaseUrl;
    // The account's configuration, the database file, the support
    // directory and the usage meter, for the download service.
    ServerConfigModel configuration;
    QString databaseFile;
    std::function<QString()> supportDirectory;
    NetworkUsageMeter* meter = nullptr;
    // Set by the phase once it has built its services.
    ScrobbleService* scrobbles = nullptr;
    DownloadService* downloads = nullptr;
    std::function<QDateTime()> now;
};

// Runs detached while the backfill is still being awaited. The completer is completed even if
// stopping fails, because the drain waits on it before it returns.
QCoro::Task<void> stopDownloads(DownloadService* downloads, Completer<Unit> done)
{
    try {
        co_await downloads->stopAndWait();
    } catch (...) {
    }
    done.complete();
}

// An app engine that is alive blocks the follow-up work, though not the catalogue check, which
// tests only playback and policy. Because the tracker reads a missing answer as yes, an unanswered
// question blocks this work too.
bool conditionsAllow(const BackgroundSyncPolicyTracker& tracker)
{
    return !tracker.appEngineAlive() && !tracker.playbackActive() && tracker.policy().broadSyncAllowed;
}

// Reports through a shared flag, since the renewal runs detached and may finish after the drain's
// frame is gone. A plain false from the renewal means that the lease is no longer held. A lock
// timeout leaves the flag alone and the next heartbeat tries again; other errors count as a loss.
QCoro::Task<void> renewLease(TarloDatabase& database, qint64 serverId, QString token, QDateTime now,
                             std::shared_ptr<bool> lost)
{
    try {
        LibrarySyncDao& dao = database.librarySyncDao();
        if (!co_await dao.renewExecutionLease(serverId, token, now)) {
            *lost = true;
        }
    } catch (...) {
        // A busy file is no sign of another owner.
        if (!isDatabaseLockTimeout(std::current_exception())) {
            *lost = true;
        }
    }
}

// Sends due scrobbles under a lease of the worker's own, while time and
// conditions allow.
QCoro::Task<void> drainScrobblesAndBackfill(AuxiliaryContext ctx)
{
    // The account is read again because it may have changed during the check; work must not go on
    // for an account other than the one in the command.
    const std::optional<ServerConfigModel> stored = co_await ctx.repository.readFirstServer();
    if (!stored || stored->accountKey() != ctx.profileKey || !conditionsAllow(ctx.tracker) ||
        kJobBudgetMs - ctx.stopwatch.elapsed() < kAuxiliaryMinimumMs) {
        co_return;
    }
    const QString token = newSyncLeaseOwnerToken(24);
    bool taken = false;
    // An error while taking the lease is handled like a lease held by someone else: the follow-up
    // work is skipped.
    try {
        LibrarySyncDao& dao = ctx.database.librarySyncDao();
        taken = co_await dao.acquireExecutionLease(ctx.serverId, token, SyncLeaseOwnerKind::androidWorker, ctx.now());
    } catch (...) {
    }
    if (!taken) {
        co_return;
    }
    auto lost = std::make_shared<bool>(false);
    // Renews the lease once a minute while the work below waits. The timer is its own context
    // object, so the connection ends with it.
    QTimer heartbeat;
    heartbeat.setInterval(std::chrono::seconds(60));
    // Copies and bare pointers are taken here so that the lambdas below do not capture ctx, which
    // lives in this coroutine's frame.
    TarloDatabase* database = &ctx.database;
    const qint64 serverId = ctx.serverId;
    const std::function<QDateTime()> now = ctx.now;
    QObject::connect(&heartbeat, &QTimer::timeout, &heartbeat, [database, serverId, token, now, lost] {
        launchDetached(renewLease(*database, serverId, token, now(), lost), QStringLiteral("Background lease renewal"));
    });
    heartbeat.start();
    const HeadlessBackgroundSyncRunner* runner = &ctx.runner;
    const QElapsedTimer* stopwatch = &ctx.stopwatch;
    const BackgroundSyncPolicyTracker* tracker = &ctx.tracker;
    // The one stop test for scrobbles and backfill: lease lost, stop requested, budget used up or
    // conditions changed. It reads live values at each call, so flushDue can poll it in the middle
    // of a pass.
    const std::function<bool()> shouldStop = [lost, runner, stopwatch, tracker] {
        return *lost || runner->stopRequested() || stopwatch->elapsed() >= kJobBudgetMs || !conditionsAllow(*tracker);
    };
    // Returns the ids rather than a count, so that the loop can tell a pass without progress from
    // one in which new entries took the place of sent ones.
    auto due = [database, now]() -> QCoro::Task<QSet<qint64>> {
        ScrobbleDao& dao = database->scrobbleDao();
        const QList<ScrobbleDao::Row> rows = co_await dao.getDueScrobbles(now(), true);
        QSet<qint64> ids;
        for (const auto& row : rows) {
            ids.insert(row.id);
        }
        co_return ids;
    };
    try {
        while (!shouldStop()) {
            const QSet<qint64> before = co_await due();
            if (before.isEmpty()) {
                break;
            }
            co_await ctx.scrobbles->flushDue(shouldStop, true);
            const QSet<qint64> after = co_await due();
            // Ends the loop when nothing is due or the same entries are still due, which would
            // otherwise repeat for ever. With {4, 7} before and {4, 7} after it stops. With {7, 9}
            // after, the size is equal but 4 is gone, so another pass follows.
            if (after.isEmpty() || (after.size() == before.size() && after.contains(before))) {
                break;
            }
        }
        // The downloads' missing artwork and lyrics, stopped within a second
        // of the conditions ending.
        if (ctx.downloads && !shouldStop() && kJobBudgetMs - ctx.stopwatch.elapsed() >= kAuxiliaryMinimumMs) {
            DownloadService* downloads = ctx.downloads;
            // Set by the watch once it has begun a stop, so the code after the backfill knows
            // whether there is something to wait for.
            std::optional<Completer<Unit>> stopping;
            QTimer watch;
            watch.setInterval(std::chrono::seconds(1));
            QObject::connect(&watch, &QTimer::timeout, &watch, [&watch, &stopping, shouldStop, downloads] {
                if (!shouldStop()) {
                    return;
                }
                // Stopped first, so that a later tick cannot launch a second stop.
                watch.stop();
                const Completer<Unit> done;
                // Stored before the launch, because the task can run on at once and the wait below
                // needs the same completer.
                stopping = done;
                launchDetached(stopDownloads(downloads, done), QStringLiteral("Background backfill stop"));
            });
            watch.start();
            try {
                co_await downloads->runBackgroundBackfill();
            } catch (...) {
            }
            watch.stop();
            // The caller disposes of the download service after this returns, so a stop that still
            // uses it has to finish first. This also holds when the backfill has failed.
            if (stopping) {
                const Completer<Unit> done = *stopping;
                co_await done.wait();
            }
        }
    } catch (...) {
    }
    // The heartbeat ends before the release, so no new renewal starts for a lease that is being
    // given back.
    heartbeat.stop();
    try {
        LibrarySyncDao& dao = ctx.database.librarySyncDao();
        // Released under the same token it was taken with. A failure here is dropped, like the
        // others in this phase.
        co_await dao.releaseExecutionLease(ctx.serverId, token);
    } catch (...) {
    }
}

// After a successful check; its failures never change the job's answer.
QCoro::Task<void> runAuxiliaryWork(AuxiliaryContext base, std::shared_ptr<SubsonicApiClient> client)
{
    try {
        AppSettingsDao& settingsDao = base.database.appSettingsDao();
        const std::optional<AppSettingsDao::Row> settings = co_await settingsDao.getSettings();
        // Without a settings row nothing says which services are allowed, so no follow-up work is
        // done.
        if (!settings) {
            co_return;
        }
        // The outside services the settings allow, behind the same guard
        // as in the application.
        const bool lastFmKey = !settings->lastFmApiKey.value_or(QString()).trimmed().isEmpty();
        // Taken once from the settings: a change made while the phase runs does not reach it. A
        // key of spaces counts as no key because it is trimmed.
        const IntegrationPolicy policy = IntegrationPolicy::fromSettings(
            settings->disabledIntegrations, lastFmKey, settings->listenBrainzScrobblingEnabled,
            settings->listenBrainzTokenValid, settings->externalIntegrationsEnabled, settings->updateCheckEnabled,
            settings->useLrclib);
        const std::function<IntegrationPolicy()> readPolicy = [policy] { return policy; };
        // Declared before the clients that use it, so it is destroyed after them.
        QNetworkAccessManager network;
        IntegrationCallRecorder recorder;
        ExternalHttpClientFactory integrations(&network, readPolicy, recorder);
        ListenBrainzApiClient listenBrainz(integrations.createExternalHttpClient(
            IntegrationService::listenBrainz,
            base.listenBrainzBaseUrl ? ListenBrainzApiClient::baseOptions(*base.listenBrainzBaseUrl)
                                     : ListenBrainzApiClient::baseOptions()));
        const ListenBrainzTokenPort* credentials = &base.listenBrainzToken;
        ListenBrainzApiClient* listenBrainzClient = &listenBrainz;

        ScrobbleDao& dao = base.database.scrobbleDao();
        const bool enabled = settings->scrobbleEnabled;
        // The service asks for its inputs through functions. Here they capture copies or pointers
        // to locals declared earlier, which therefore outlive the service. Designated initialisers
        // must keep the order of the struct's fields.
        DatabaseScrobbleService::Inputs inputs{
            .dao = &dao,
            .subsonicClient = [client] { return client; },
            .serverScrobblingEnabled = [enabled] { return enabled; },
            .listenBrainzCredentials = [readPolicy,
                                        credentials]() -> QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> {
                // Read at the time of asking, through the policy, and not kept in this frame. No
                // token means no credentials.
                const std::optional<QString> token =
                    co_await readAllowedListenBrainzToken(readPolicy, IntegrationFeature::listenBrainzScrobbling,
                                                          *credentials);
                if (!token) {
                    co_return std::nullopt;
                }
                co_return ListenBrainzScrobbleCredentials{*token};
            },
            .listenBrainzClient = [listenBrainzClient] { return listenBrainzClient; },
            .onInvalidToken = listenBrainzInvalidTokenAction(settingsDao, false),
            .networkAvailable = [] { return true; },
        };
        inputs.options.now = base.now;
        DatabaseScrobbleService scrobbles(std::move(inputs));

        // The download service only for the backfill: it may run while the
        // job's own conditions hold.
        LrclibClient lrclib(integrations.createExternalHttpClient(
            IntegrationService::lrclib,
            base.lrclibBaseUrl ? LrclibClient::baseOptions(*base.lrclibBaseUrl) : LrclibClient::baseOptions()));
        LrclibClient* lrclibClient = &lrclib;
        const bool useLrclib = policy.allows(IntegrationFeature::lrclibLyrics);
        const HeadlessBackgroundSyncRunner* runner = &base.runner;
        const BackgroundSyncPolicyTracker* tracker = &base.tracker;
        // Host names of both addresses, in lower case, so that one host written in two ways gives
        // a single entry. A missing alternate gives an empty host, which is left out.
        QSet<QString> hosts;
        for (const QString& address : {base.configuration.url, base.configuration.alternateUrl.value_or(QString())}) {
            const QString host = QUrl(address.trimmed()).host().toLower();
            if (!host.isEmpty()) {
                hosts.insert(host);
            }
        }
        // Uses the primary address even if the job reached the server by the alternate one, so the
        // identity does not change with the network.
        const QString identity = base.configuration.url + QLatin1Char('|') + base.configuration.username;
        NetworkUsageMeter* meter = base.meter;
        const QString databaseFile = base.databaseFile;
        const std::optional<QString> customPath = settings->customDownloadFolderPath;
        // Two kinds of input are mixed here. Network answers read the tracker and the runner at
        // each call, so they follow changes during the backfill; settings such as
        // wifiOnlyDownloads and the folder path are copies from the start of the phase. The
        // functions hold bare pointers to the meter, the tracker and the runner, which outlive the
        // service.
        DownloadServiceInputs downloadInputs{
            .apiClient = [client] { return client; },
            .networkAvailable = [runner, tracker] { return !runner->stopRequested() && conditionsAllow(*tracker); },
            .unmeteredNetwork = [tracker] { return tracker->policy().networkType == NetworkType::wifi; },
            .wifiOnlyDownloads = [wifiOnly = settings->wifiOnlyDownloads] { return wifiOnly; },
            .customDownloadFolderEnabled = [enabled = settings->customDownloadFolderEnabled] { return enabled; },
            .customDownloadFolderPath = [customPath] { return customPath; },
            .useLrclib = [useLrclib] { return useLrclib; },
            .lrclibClient = [useLrclib, lrclibClient]() -> LrclibClient* { return useLrclib ? lrclibClient : nullptr; },
            .deezerClient = []() -> DeezerApiClient* { return nullptr; },
            .integrationPolicy = readPolicy,
            .serverHosts = [hosts] { return hosts; },
            .lrclibRateLimitedUntil = [lrclibClient] { return lrclibClient->rateLimitedUntil(); },
            .databaseFile = [databaseFile] { return databaseFile; },
            .supportDirectory = base.supportDirectory,
            .serverIdentity = [identity]() -> std::optional<QString> { return identity; },
            .reportNetworkUsage =
                [meter](qint64 bytes, NetworkUsageCategory category, QString operation) {
                    if (meter) {
                        meter->record(category, bytes, std::nullopt,
                                      operation.isEmpty() ? std::nullopt : std::optional<QString>(operation));
                    }
                },
            .relinkRemoteCopies = [](QStringList) -> QCoro::Task<QHash<QString, QString>> { co_return {}; },
            .trackMatcher = outsideTrackMatcher(),
            .resolveLyrics = prefetchSongLyrics,
            // No view shows covers here.
            .cacheCoverImage = [](QUrl, QString) -> QCoro::Task<void> { co_return; },
            .ownsProgressNotification = false,
        };
        downloadInputs.options.now = base.now;
        DownloadService downloads(base.database, std::move(downloadInputs));
        // Built on the service and then handed back to it. Both are locals, so the worker is
        // destroyed before the service, by which time dispose() has been awaited.
        DownloadTransferWorker downloadWorker(downloads);
        downloads.setWorker(&downloadWorker);

        AuxiliaryContext ctx = base;
        ctx.scrobbles = &scrobbles;
        ctx.downloads = &downloads;
        // A coroutine cannot wait inside a catch block, so the failure is kept, both services are
        // disposed of, and only then is it rethrown to the outer handler, which drops it.
        std::exception_ptr failure;
        try {
            co_await drainScrobblesAndBackfill(ctx);
        } catch (...) {
            failure = std::current_exception();
        }
        co_await downloads.dispose();
        scrobbles.dispose();
        if (failure) {
            std::rethrow_exception(failure);
        }
    } catch (...) {
    }
}

// The order of the checks decides which category is reported, and the cheap local ones come before
// any request to the server. An early return needs no clearing of its own, because the resources
// belong to the caller.
QCoro::Task<BackgroundWorkerResult> runSyncJob(std::shared_ptr<const BackgroundSyncJobEnvironment> env,
                                               BackgroundWorkerCommand command, HeadlessBackgroundSyncRunner& runner,
                                               JobResources& resources)
{
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QString path = env->resolveDatabaseFile ? env->resolveDatabaseFile() : resolveDatabaseFileNow();
    // Tested before the database is opened, so the worker leaves a missing, outdated or marked
    // file alone. There is no record yet, so this answer goes to the scheduler only and not into
    // the sync-state row.
    if (needsDatabaseUpgrade(path) || QFileInfo::exists(path + QLatin1String(kDamageMarkerSuffix))) {
        co_return buildWorkerResult(QStringLiteral("deferredUpgrade"));
    }
    ReopeningExecutor::Options options;
    options.busyLimit = env->busyLimit;
    // Reuses the path tested above instead of resolving it again, so a reopened connection goes to
    // the same file.
    options.resolveFile = [path]() -> QCoro::Task<QString> { co_return path; };
    resources.database = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(options));
    TarloDatabase& database = *resources.database;
    resources.record = std::make_unique<BackgroundJobRecord>(database, env->clock);
    BackgroundJobRecord& record = *resources.record;

    std::unique_ptr<CredentialBackend> backend =
        env->makeCredentialBackend ? env->makeCredentialBackend() : nullptr;
    // Without a backend from the environment, an in-memory one takes its place, so the stores
    // below have something to work on.
    if (!backend) {
        backend = std::make_unique<InMemoryCredentialBackend>();
    }
    resources.storage = std::make_unique<SecureCredentialStore>(std::move(backend));
    resources.listenBrainzToken = env->makeListenBrainzToken(*resources.storage);
    resources.credentials = std::make_unique<ServerCredentialStore>(*resources.storage);
    resources.repository = std::make_unique<ServerConfigRepository>(database, *resources.credentials);
    ServerConfigRepository& repository = *resources.repository;

    // Read ahead of the full configuration so that the record knows a server. If getServerConfig()
    // then gives nothing, credentialUnavailable can still be written to that server's row.
    const std::optional<ServerConfigModel> first = co_await repository.readFirstServer();
    if (first && first->id) {
        record.serverId = first->id;
    }
    const std::optional<ServerConfigModel> configuration = co_await repository.getServerConfig();
    if (!configuration || !configuration->id) {
        co_return co_await record.finish(QStringLiteral("credentialUnavailable"), true);
    }
    record.serverId = configuration->id;
    // Answered without finish(), because the row now belongs to a different account from the one
    // this job was scheduled for and should not carry its outcome.
    if (configuration->accountKey() != command.profileKey) {
        co_return buildWorkerResult(QStringLiteral("noWorkDue"));
    }
    // Replaces the time set when the record was built, so the stored duration begins here and
    // leaves out opening the database and reading the account.
    record.startedAt = env->clock ? env->clock() : QDateTime::currentDateTimeUtc();
    co_await record.recordStart(command);

    if (co_await repository.readInitialSyncRequired(*configuration)) {
        co_return co_await record.finish(QStringLiteral("deferredSetup"));
    }
    const qint64 serverId = *configuration->id;
    const auto syncState = co_await database.librarySyncDao().ensureSyncState(serverId);
    // Both values come from the row: the job ends here if background sync is switched off or the
    // generation is still 0.
    if (!syncState.androidBackgroundSyncEnabled || syncState.currentGeneration == 0) {
        co_return co_await record.finish(QStringLiteral("noWorkDue"));
    }
    const std::optional<AppSettingsDao::Row> settings = co_await database.appSettingsDao().getSettings();
    // With no settings row the job takes the stricter network rule and an interval of 60 minutes.
    const bool unmeteredOnly = settings ? settings->backgroundSyncUnmeteredOnly : true;
    const qint64 intervalMinutes = settings ? settings->syncIntervalMinutes : 60;

    NetworkConnectionReader* connections = env->connections;
    // Without a reader the list is empty, which the code below treats as unknown: no VPN is
    // assumed.
    auto readConnections = [connections]() -> ConnectionList {
        return connections ? connections->connections() : ConnectionList{};
    };
    auto readNetworkType = [readConnections] { return networkTypeForConnections(readConnections()); };
    BackgroundSyncPolicyTracker::MeteredReader readMetered = env->readMetered;
    if (!readMetered) {
        readMetered = []() -> QCoro::Task<std::optional<bool>> { co_return NetworkCostBridge::isActiveNetworkMetered(); };
    }
    resources.tracker = co_await BackgroundSyncPolicyTracker::create(*env->channel, unmeteredOnly, readNetworkType,
                                                                     readMetered, env->policyRefreshPeriod);
    BackgroundSyncPolicyTracker* tracker = resources.tracker.get();
    if (connections) {
        resources.connectivityContext = std::make_unique<QObject>();
        // The last list seen, shared with the lambda. A signal that brings the same list again
        // causes no refresh; a changed one refreshes at once instead of waiting for the timer.
        auto last = std::make_shared<ConnectionList>(readConnections());
        QObject::connect(connections, &NetworkConnectionReader::connectionsChanged,
                         resources.connectivityContext.get(), [tracker, last, readConnections] {
                             const ConnectionList now = readConnections();
                             if (now == *last) {
                                 return;
                             }
                             *last = now;
                             launchDetached(tracker->refresh(), QStringLiteral("Background policy refresh"));
                         });
    }
    // Playback is tested before the network policy, so if both stand in the way the answer is
    // deferredPlayback.
    if (tracker->playbackActive()) {
        co_return co_await record.finish(QStringLiteral("deferredPlayback"));
    }
    if (!tracker->policy().broadSyncAllowed) {
        co_return co_await record.finish(QStringLiteral("deferredPolicy"));
    }

    // The database owns the store; the meter only borrows it.
    std::shared_ptr<NetworkUsageStore> usageStore(std::shared_ptr<void>(), &database.networkUsageDao());
    resources.meter = std::make_unique<NetworkUsageMeter>(std::move(usageStore),
                                                          [tracker] { return tracker->policy().networkType; },
                                                          env->clock);
    SubsonicAuthConfig auth;
    auth.username = configuration->username;
    auth.password = configuration->password;
    // An empty stored version leaves the default of SubsonicAuthConfig in place.
    if (!configuration->apiVersion.isEmpty()) {
        auth.apiVersion = configuration->apiVersion;
    }
    auth.authType = configuration->useLegacyAuth ? SubsonicAuthType::legacyPassword : SubsonicAuthType::token;

    const ServerConfigModel probed = *configuration;
    // Holds its own copies of the configuration and the login, so it does not depend on this
    // frame.
    const ServerConfigModel::AddressProbe probe = [probed, auth](QString address, ServerAddressRole role) {
        return probeAddressForRole(probed, auth, std::move(address), role);
    };
    const ConnectionList current = readConnections();
    const bool vpnActive = current && current->contains(ConnectionKind::vpn);
    const std::optional<QString> address =
        co_await configuration->resolveReachableAddress(tracker->policy().networkType, probe, vpnActive);
    // The one outcome recorded in this function that asks for a retry, since the server may be
    // reachable later.
    if (!address) {
        co_return co_await record.finish(QStringLiteral("transientFailure"), false, true);
    }

    SubsonicApiClientOptions clientOptions = env->clientOptions;
    NetworkUsageMeter* meter = resources.meter.get();
    clientOptions.reportNetworkUsage = [meter](NetworkUsageCategory category, qint64 bytes, const QString& operation) {
        meter->record(category, bytes, std::nullopt,
                      operation.isEmpty() ? std::nullopt : std::optional<QString>(operation));
    };
    clientOptions.maxConnectionsPerHost = 4;
    clientOptions.enableLogging = false;
    // Stays the primary address even when the client talks to the alternate one chosen above.
    clientOptions.identityUrl = configuration->url;
    resources.client = std::make_shared<SubsonicApiClient>(auth, *address, clientOptions);

    // The engine gets a weak pointer so that it does not keep the client alive; once the client is
    // released, the function returns null.
    std::weak_ptr<SubsonicApiClient> client = resources.client;
    LibrarySyncCompositionOptions compositionOptions;
    compositionOptions.executionOwnerKind = SyncLeaseOwnerKind::androidWorker;
    compositionOptions.isBackgroundExecution = true;
    // Playback and policy are passed as functions, so the engine sees the tracker's later
    // refreshes. The network type is passed by value and stays as it was at this moment.
    resources.composition = createLibrarySyncEngine(
        database, tracker->policy().networkType, [client] { return client.lock(); },
        [tracker] { return tracker->playbackActive(); }, [] { return false; },
        [tracker] { return tracker->policy(); }, repository, staleIntervalFor(intervalMinutes), compositionOptions);
    // From here on stop() can reach the coordinator and shut the check down; cleanUp takes the
    // pointer away again.
    runner.setCoordinator(resources.composition->coordinator.get());

    LibrarySyncRequest request;
    request.origin = SyncRunOrigin::androidWorker;
    request.intent = SyncRunIntent::automaticCatalogCheck;
    request.target = catalogTarget();
    request.networkGrant = SyncNetworkGrant::none;
    const LibrarySyncState state = co_await resources.composition->coordinator->sync(request);
    const QString category = classifySyncResult(state, tracker->playbackActive());
    // Written before the follow-up work, so the stored duration covers the check alone and nothing
    // that happens later can alter the outcome.
    const BackgroundWorkerResult result = co_await record.finish(category, false, false, state);
    // This includes partial and skipped runs, which classifySyncResult also reports as succeeded.
    if (category == QLatin1String("succeeded")) {
        const std::function<QDateTime()> clock = env->clock;
        std::function<QDateTime()> now = [clock] { return clock ? clock() : QDateTime::currentDateTimeUtc(); };
        AuxiliaryContext context{database, repository, serverId, command.profileKey, *tracker, runner, stopwatch,
                                 *resources.listenBrainzToken};
        context.listenBrainzBaseUrl = env->listenBrainzBaseUrl;
        context.lrclibBaseUrl = env->lrclibBaseUrl;
        context.configuration = *configuration;
        context.databaseFile = path;
        // The application's own support directory is used unless the environment names another.
        context.supportDirectory = env->supportDirectory ? env->supportDirectory
                                                         : std::function<QString()>(applicationSupportDirectory);
        context.meter = resources.meter.get();
        context.now = now;
        co_await runAuxiliaryWork(context, resources.client);
    }
    co_return result;
}

// Turns whatever runSyncJob does into one answer and then tears down. A cancelled run gives
// stoppedBySystem without a retry; other exceptions give transientFailure with one.
QCoro::Task<BackgroundWorkerResult> runJobWithCleanUp(std::shared_ptr<const BackgroundSyncJobEnvironment> env,
                                                      BackgroundWorkerCommand command,
                                                      HeadlessBackgroundSyncRunner& runner)
{
    // Lives here rather than in runSyncJob, so the database and the record are still there after
    // that coroutine has ended with an exception.
    JobResources resources;
    std::optional<BackgroundWorkerResult> result;
    bool cancelled = false;
    try {
        result = co_await runSyncJob(env, command, runner, resources);
    } catch (const SyncCancelledException&) {
        cancelled = true;
    } catch (...) {
    }
    if (!result) {
        // The record needs the job's database; a failure to write it ends
        // the job with the same answer.
        const QString category = cancelled ? QStringLiteral("stoppedBySystem") : QStringLiteral("transientFailure");
        // Built before the attempt to record it, so there is an answer even if there is no record
        // or the write fails.
        result = buildWorkerResult(category, !cancelled);
        if (resources.record) {
            try {
                result = co_await resources.record->finish(category, false, !cancelled);
            } catch (...) {
            }
        }
    }
    // Runs outside the handlers above because it has to wait, and after the record has been
    // written because it closes the database.
    co_await cleanUp(resources, runner);
    co_return *result;
}

} // namespace

// The environment is moved into one shared, constant object, so the returned job can be copied and
// run more than once. The lambda is no coroutine itself: it passes the pointer by value into the
// coroutine's frame, which keeps the environment alive for the whole run.
HeadlessBackgroundSyncRunner::Job backgroundSyncJob(BackgroundSyncJobEnvironment environment)
{
    auto env = std::make_shared<const BackgroundSyncJobEnvironment>(std::move(environment));
    return [env](BackgroundWorkerCommand command, HeadlessBackgroundSyncRunner& runner) {
        return runJobWithCleanUp(env, std::move(command), runner);
    };
}

// Returns once the worker has been told to shut down. The console and error handlers are installed
// first, so they are in place before a job can log or fail.
QCoro::Task<void> tarloBackgroundSyncEntrypoint(BackgroundSyncJobEnvironment environment)
{
    installRedactedConsole();
    installUncaughtErrorReport();
    // Taken before the environment is moved into the job. The channel is only referred to, so it
    // must outlive this call.
    BackgroundSyncChannel& channel = *environment.channel;
    HeadlessBackgroundSyncRunner runner(backgroundSyncJob(std::move(environment)));
    co_await runBackgroundSyncWorker(channel, runner);
}

} // namespace tarlo
