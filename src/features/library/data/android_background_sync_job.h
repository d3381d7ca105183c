#pragma once

#include "api/subsonic_api_client.h"
#include "common/required_hook.h"
#include "features/library/data/android_background_sync_entrypoint.h"
#include "features/server/domain/server_config_model.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarlo {

class CredentialBackend;
class ListenBrainzTokenPort;
class NetworkConnectionReader;
class SecureCredentialStore;

// What a background job reads from the platform it runs on. Every member
// has a default except the channel and the token store.
struct BackgroundSyncJobEnvironment {
    BackgroundSyncChannel* channel = nullptr;
    // The ListenBrainz token over the job's secure storage.
    RequiredHook<std::unique_ptr<ListenBrainzTokenPort>(SecureCredentialStore& storage)> makeListenBrainzToken;
    // The shared database file; the usual location when empty.
    std::function<QString()> resolveDatabaseFile;
    // The platform's secure storage, one per job.
    std::function<std::unique_ptr<CredentialBackend>()> makeCredentialBackend;
    // None: connectivity unknown.
    NetworkConnectionReader* connections = nullptr;
    // The platform's metered question; none counts as metered.
    BackgroundSyncPolicyTracker::MeteredReader readMetered;
    // The base the job's own client is built from (logging and limits are
    // set by the job).
    SubsonicApiClientOptions clientOptions;
    // Where ListenBrainz listens go and LRCLIB is asked; the public
    // services when none.
    std::optional<QUrl> listenBrainzBaseUrl;
    std::optional<QUrl> lrclibBaseUrl;
    // Where downloaded artwork is kept; the application's support
    // directory when empty.
    std::function<QString()> supportDirectory;
    std::chrono::milliseconds busyLimit = std::chrono::seconds(30);
    std::chrono::milliseconds policyRefreshPeriod = std::chrono::seconds(2);
    BackgroundJobRecord::Clock clock;
};

// Probes one of the configuration's addresses for the worker: the second
// address only when a fingerprint of the server is stored, so a stranger
// answering there never gets the credentials.
QCoro::Task<bool> probeAddressForRole(ServerConfigModel configuration, SubsonicAuthConfig auth, QString address,
                                      ServerAddressRole role);

// One automatic catalogue check for the account the command names, on a
// database and a client of the job's own.
HeadlessBackgroundSyncRunner::Job backgroundSyncJob(BackgroundSyncJobEnvironment environment);

// The platform's second entry point: serves the channel with the redacting
// console and the redacted report of uncaught errors in place, and returns
// after "shutdown". Nothing calls it on the desktop.
QCoro::Task<void> tarloBackgroundSyncEntrypoint(BackgroundSyncJobEnvironment environment);

} // namespace tarlo
