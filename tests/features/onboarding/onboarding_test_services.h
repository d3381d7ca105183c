#pragma once

#include "features/onboarding/presentation/onboarding_screen.h"

#include <stdexcept>

namespace tarlo::test {

// Services of a flow that keeps everything in memory: no playback to
// reload, no settings to read again, no warm-up and no reachable checks;
// tests replace what they observe.
inline OnboardingSaveServices inertOnboardingServices()
{
    return {
        .reloadPlayback = []() -> QCoro::Task<void> { co_return; },
        .holdIntegrationChoice = [](IntegrationPolicy) { return std::shared_ptr<void>(); },
        .checks =
            {
                .validateListenBrainzToken = [](QString) -> QCoro::Task<ListenBrainzTokenDetails> {
                    throw std::runtime_error("ListenBrainz check not available");
                    co_return {};
                },
                .validateLastFmKey = [](QString) -> QCoro::Task<LastFmApiKeyValidationResult> {
                    throw std::runtime_error("Last.fm check not available");
                    co_return {};
                },
                .openLink = [](const QString&) { return true; },
            },
        .retryLoad = [] {},
        .startHomeWarmup = [] { return HomeOnboardingWarmupSession(std::make_shared<HomeOnboardingWarmupRun>()); },
    };
}

} // namespace tarlo::test
