#pragma once

#include "features/integrations/domain/integration_policy.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

class AppSettingsDao;
class ListenBrainzTokenPort;

// The stored ListenBrainz token, trimmed, when the policy allows `feature`
// and the token is not blank; none otherwise. A failed keyring read raises
// CredentialReadException.
QCoro::Task<std::optional<QString>> readAllowedListenBrainzToken(std::function<IntegrationPolicy()> policy,
                                                                 IntegrationFeature feature,
                                                                 const ListenBrainzTokenPort& store);

// ListenBrainz refused the token: it is marked invalid and ListenBrainz
// switched off; the feedback path also forgets the user name.
std::function<QCoro::Task<void>()> listenBrainzInvalidTokenAction(AppSettingsDao& settings, bool clearUserName);

} // namespace tarlo
