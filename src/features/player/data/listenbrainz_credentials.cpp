/*
 * Gates access to the stored token behind the integration policy and builds the reaction to a
 * refused token.
 */
#include "features/player/data/listenbrainz_credentials.h"

#include "database/daos/app_settings_dao.h"
#include "features/server/domain/listenbrainz_token_port.h"

namespace tarlo {

QCoro::Task<std::optional<QString>> readAllowedListenBrainzToken(std::function<IntegrationPolicy()> policy,
                                                                 IntegrationFeature feature,
                                                                 const ListenBrainzTokenPort& store)
{
    // An empty policy function counts as a refusal. The store is not read at all unless the
    // feature is allowed.
    if (!policy || !policy().allowsFeature(feature)) {
        co_return std::nullopt;
    }
    const std::optional<QString> token = co_await store.readListenBrainzToken();
    if (!token || token->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    co_return token->trimmed();
}

std::function<QCoro::Task<void>()> listenBrainzInvalidTokenAction(AppSettingsDao& settings, bool clearUserName)
{
    // Captures the settings by reference, so they must outlive the returned function.
    return [&settings, clearUserName]() -> QCoro::Task<void> {
        return settings.updateListenBrainz(false, false, std::nullopt, clearUserName);
    };
}

} // namespace tarlo
