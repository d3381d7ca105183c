/*
 * An empty optional never equals false, so a field not yet read hides the notice.
 */
#include "features/integrations/domain/integrations_notice.h"

namespace tarlo {

bool integrationsNoticeVisibleOf(std::optional<bool> noticeDismissed, std::optional<bool> onboardingRequired)
{
    return noticeDismissed == false && onboardingRequired == false;
}

} // namespace tarlo
