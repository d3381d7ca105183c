#pragma once

#include "common/required_hook.h"
#include "features/server/data/session_lifecycle_service.h"

namespace tarlo::test {

// A teardown whose every step does nothing; a test replaces the steps it watches.
inline SessionTeardownActions idleTeardownActions()
{
    auto idle = [] { return platformNoOp<QCoro::Task<void>()>("a step this test does not watch"); };
    return SessionTeardownActions{
        .cancelApiRequests = idle(),
        .cancelLibrarySync = idle(),
        .clearBackgroundSyncWork = platformNoOp<QCoro::Task<void>(ServerConfigModel)>("background sync"),
        .stopDownloads = idle(),
        .resetPlayback = idle(),
        .resetTransientUi = idle(),
        .dismissDownloadNotification = idle(),
        .dismissSyncNotification = idle(),
        .clearCoverArtCache = idle(),
        .clearIntegrationLibraryCache = idle(),
        .invalidateSessionProviders = idle(),
    };
}

} // namespace tarlo::test
