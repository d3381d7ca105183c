#pragma once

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
    // {label, value, inUse} in display order.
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

signals:
    void changed();
    // level: "success" or "error".
    void noticeRequested(const QString& message, const QString& level);

private:
    AppGraph& graph_;
    std::shared_ptr<ServerConnectionService> connection_;
    bool testing_ = false;
};

} // namespace tarlo
