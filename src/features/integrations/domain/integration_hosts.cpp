/*
 * Builds the default host set once and shares it read-only.
 */
#include "features/integrations/domain/integration_hosts.h"

namespace tarlo {

const IntegrationHosts& IntegrationHosts::defaults()
{
    static const IntegrationHosts hosts;
    return hosts;
}

} // namespace tarlo
