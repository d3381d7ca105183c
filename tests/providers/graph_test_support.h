#pragma once

#include "../features/settings/in_memory_app_settings_store.h"
#include "database/database_errors.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/settings/data/secure_credential_store.h"
#include "features/server/domain/server_config_model.h"
#include "providers/app_graph.h"
#include "support/supysonic_server.h"

#include <QCoreApplication>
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

// Outside services (lyrics look-ups a queued song prewarms, catalogues) sent
// to a closed loopback port: they fail at once and never leave the machine.
// A test with a stub sets its own address over this.
inline std::optional<QUrl> closedLoopbackService(IntegrationService)
{
    return QUrl(QStringLiteral("http://127.0.0.1:9"));
}

// A graph with an in-memory keyring and the given connectivity.
inline AppGraphOverrides graphOverrides(NetworkConnectionReader& connections)
{
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    overrides.integrationBaseUrl = closedLoopbackService;
    return overrides;
}

// The tests' supysonic as a signed-in server: legacy authentication, the only
// scheme it speaks (plain http is acceptable on loopback).
inline ServerConfigModel supysonicModel(const SupysonicServer& server)
{
    ServerConfigModel model;
    model.name = QStringLiteral("supysonic");
    model.url = server.baseUrl().toString();
    model.username = server.username();
    model.password = server.password();
    model.apiVersion = QStringLiteral("1.10.2");
    model.useLegacyAuth = true;
    return model;
}

// The application's version for one test; the one before afterwards.
class VersionScope {
public:
    explicit VersionScope(const QString& version)
        : before_(QCoreApplication::applicationVersion())
    {
        QCoreApplication::setApplicationVersion(version);
    }
    ~VersionScope() { QCoreApplication::setApplicationVersion(before_); }

private:
    QString before_;
};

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
