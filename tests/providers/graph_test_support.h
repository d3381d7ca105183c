#pragma once

#include "../features/settings/in_memory_app_settings_store.h"
#include "database/database_errors.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/secure_credential_store.h"
#include "providers/app_graph.h"

#include <QTimer>

namespace tarlo::test {

// A connectivity reader the test switches by hand.
class SwitchableConnections : public NetworkConnectionReader {
public:
    explicit SwitchableConnections(ConnectionList initial = QList<ConnectionKind>{ConnectionKind::ethernet})
        : list(std::move(initial))
    {
    }
    ConnectionList connections() const override { return list; }
    void set(ConnectionList next)
    {
        list = std::move(next);
        emit connectionsChanged();
    }
    ConnectionList list;
};

// A graph with an in-memory keyring and the given connectivity.
inline AppGraphOverrides graphOverrides(NetworkConnectionReader& connections)
{
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    return overrides;
}

// A settings store whose reads can be made to fail, as a database error would.
class FailingReadSettingsStore : public InMemoryAppSettingsStore {
public:
    bool failReads = false;
    QCoro::Task<std::optional<SettingsRow>> getSettings() override
    {
        if (failReads) {
            throw DatabaseException(QStringLiteral("disk I/O error"));
        }
        return InMemoryAppSettingsStore::getSettings();
    }
};

inline int activeTimersBelow(const QObject& root)
{
    int active = 0;
    for (const QTimer* timer : root.findChildren<QTimer*>()) {
        active += timer->isActive() ? 1 : 0;
    }
    return active;
}

} // namespace tarlo::test
