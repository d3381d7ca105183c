#pragma once

// The engine's wires where no application stands around it: default
// settings, no server client, no network reconciliation answer, radio
// stations and artwork allowed without a now-playing client, and no
// personal radio. A test replaces the wires it watches.

#include "api/external_http_client.h"
#include "api/subsonic_api_client.h"
#include "features/player/data/tarlo_audio_handler.h"

#include <stdexcept>

namespace tarlo::test {

inline TarloAudioHandlerInputs standaloneEngineInputs(LibraryDao* library, PlayQueueDao* queue, MatchFlowDao* flows,
                                                      PlaybackSourceResolver* resolver)
{
    return TarloAudioHandlerInputs{
        .libraryDao = library,
        .playQueueDao = queue,
        .matchFlowDao = flows,
        .sourceResolver = resolver,
        .readRuntimeSettings = [] { return PlaybackRuntimeSettings{}; },
        .onPersonalRadioProgress = [](std::optional<std::pair<int, QString>>) {},
        .readSubsonicClient = [] { return std::shared_ptr<SubsonicApiClient>(); },
        .reconcileNetwork = []() -> QCoro::Task<std::optional<NetworkReconciliationAnswer>> { co_return std::nullopt; },
        // The setting's default, 2 GiB.
        .rollingCacheBudgetBytes = [] { return qint64(2048) * 1024 * 1024; },
        .onCacheActivity = [](std::optional<std::pair<QString, double>>) {},
        .reportStreamBytes = [](qint64) {},
        .startPersonalRadio = [](bool, std::function<bool()>) -> QCoro::Task<bool> { co_return false; },
        .isStationUrlAllowed = [](const QUrl&) { return true; },
        .isArtworkUrlAllowed = [](const QUrl&) { return true; },
        .isRadioNowPlayingAllowed = [] { return true; },
        .createRadioMetadataClient = [] { return std::unique_ptr<ExternalHttpClient>(); },
        // No answer: the reconciliation decides, as at exit.
        .checkDeviceConnection = []() -> QCoro::Task<bool> {
            throw std::runtime_error("No device connection check here.");
            co_return false;
        },
    };
}

} // namespace tarlo::test
