#pragma once

#include "../features/settings/in_memory_app_settings_store.h"
#include "common/completer.h"
#include "database/database_errors.h"
#include "features/settings/data/app_settings_dao_store.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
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

// The real settings row behind a store whose reads can be held: a held read
// runs at once, so it sees the row as it is then, and its answer waits until
// let go, so that it lands after whatever the test writes meanwhile.
class HeldAnswersSettingsStore : public AppSettingsStore {
public:
    explicit HeldAnswersSettingsStore(AppSettingsDao& dao)
        : inner_(dao)
    {
    }

    bool hold = false;
    qsizetype heldCount() const { return held_.size(); }
    // Lets the held answers go, oldest first, and holds no more.
    void release()
    {
        hold = false;
        for (const Completer<Unit>& answer : std::exchange(held_, {})) {
            answer.complete();
        }
    }

    QCoro::Task<std::optional<SettingsRow>> getSettings() override
    {
        std::optional<SettingsRow> row = co_await inner_.getSettings();
        if (hold) {
            const Completer<Unit> answer;
            held_.push_back(answer);
            co_await answer.wait();
        }
        co_return row;
    }
    QCoro::AsyncGenerator<std::optional<SettingsRow>> watchSettings() override { return inner_.watchSettings(); }
    QCoro::Task<int> updateSettingsRow(SettingsColumnValues values) override
    {
        return inner_.updateSettingsRow(std::move(values));
    }
    QCoro::Task<int> updateSettingsColumns(SettingsColumnValues values) override
    {
        return inner_.updateSettingsColumns(std::move(values));
    }
    QCoro::Task<void> saveAll(SettingsColumnValues insertValues, QStringList updateColumns) override
    {
        return inner_.saveAll(std::move(insertValues), std::move(updateColumns));
    }
    QCoro::Task<int> updateHapticsMask(int categoryBit, bool enabled) override
    {
        return inner_.updateHapticsMask(categoryBit, enabled);
    }
    QCoro::Task<void> transaction(std::function<QCoro::Task<void>(AppSettingsStore& tx)> body) override
    {
        return inner_.transaction(std::move(body));
    }

private:
    AppSettingsDaoStore inner_;
    std::vector<Completer<Unit>> held_;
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
