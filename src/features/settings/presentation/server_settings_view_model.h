#pragma once

#include "features/server/data/server_address_probe.h"
#include "features/server/domain/server_address_role.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <exception>
#include <memory>

namespace tarlo {

class AppGraph;
class ServerConnectionService;

// "Connection successful (API 1.10.2)."
QString connectionTestSuccessText(const QString& apiVersion);
// The notice for a failed test, with addresses and credentials taken out:
// a server's own message may quote them.
QString connectionTestErrorText(const std::exception_ptr& failure);

// The signed-in server's page: how the player is connected, the plain-HTTP
// warning and the connection test.
class ServerSettingsViewModel : public QObject {
    Q_OBJECT
    // "loading", "error", "none" or "config".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // {label, value, inUse, chips: [{label, error, inUse}]} in display order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(QString httpWarning READ httpWarning NOTIFY changed)
    Q_PROPERTY(QString secondAddressText READ secondAddressText NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)

public:
    ServerSettingsViewModel(AppGraph& graph, std::shared_ptr<ServerConnectionService> connection,
                            QObject* parent = nullptr);
    ~ServerSettingsViewModel() override;

    QString state() const;
    QVariantList rows() const;
    QString httpWarning() const;
    QString secondAddressText() const;
    bool testing() const { return testing_; }

    // One address: the connection test with the stored credentials, its
    // outcome as a notice. Ignored while a test runs.
    Q_INVOKABLE void testConnection();

    // Ends a test started by `testConnection`; for the test's coroutine.
    void finishTest(const QString& message, const QString& level);
    // Ends a test of both addresses: their statuses become the chips.
    void finishAddressTest(QHash<ServerAddressRole, AddressProbeStatus> statuses);
    // After the second address was saved or removed.
    Q_INVOKABLE void clearAddressStatuses();
    std::optional<AddressProbeStatus> addressStatus(ServerAddressRole role) const;

signals:
    void changed();
    // level: "success" or "error".
    void noticeRequested(const QString& message, const QString& level);

private:
    AppGraph& graph_;
    std::shared_ptr<ServerConnectionService> connection_;
    bool testing_ = false;
    QHash<ServerAddressRole, AddressProbeStatus> statuses_;
};

} // namespace tarlo
