#pragma once

#include <optional>

namespace tarlo {

// Shown only once onboarding is known to be done and the notice was
// neither opened nor dismissed; none for a field not read yet.
bool integrationsNoticeVisibleOf(std::optional<bool> noticeDismissed, std::optional<bool> onboardingRequired);

} // namespace tarlo
