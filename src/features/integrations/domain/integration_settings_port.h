#pragma once

#include "features/integrations/domain/integration_feature.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

// The ListenBrainz scrobbling switch as the settings store it.
struct StoredListenBrainzScrobbling {
    bool enabled = false;
    bool tokenValid = false;

    bool operator==(const StoredListenBrainzScrobbling&) const = default;
};

// The settings writes of the integrations page. The settings repository
// implements it; every write reaches the settings row, and the page shows
// the new values when the settings cell reads them back.
class IntegrationSettingsPort {
public:
    virtual ~IntegrationSettingsPort() = default;

    virtual QCoro::Task<void> setExternalIntegrationsEnabled(bool enabled) = 0;
    // Fails for a key that is neither a feature nor a service key.
    virtual QCoro::Task<void> setIntegrationFeatureEnabled(QString key, bool enabled) = 0;
    virtual QCoro::Task<void> setPreferredMixMode(PreferredMixMode mode) = 0;
    virtual QCoro::Task<void> setUpdateSource(UpdateSource source) = 0;
    // None or blank removes the key.
    virtual QCoro::Task<void> setLastFmApiKey(std::optional<QString> key) = 0;
    virtual QCoro::Task<void> setListenBrainzScrobbling(bool enabled, bool tokenValid,
                                                        std::optional<QString> userName = std::nullopt) = 0;
    // Read from the store, not from the settings cell.
    virtual QCoro::Task<StoredListenBrainzScrobbling> loadListenBrainzScrobbling() = 0;
};

} // namespace tarlo
