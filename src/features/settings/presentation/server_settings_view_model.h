#pragma once

#include "common/required_hook.h"
#include "features/server/data/server_address_probe.h"
#include "features/server/domain/server_address_role.h"
#include "features/server/domain/session_transition.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QList>

#include <exception>
#include <memory>

namespace tarlo {

class ActiveServerAddress;
class SecondAddressFormModel;
class ServerConfigNotifier;
class ServerConnectionService;
class SessionTransitionController;
class SignOutService;

// "Connection successful (API 1.10.2)."
QString connectionTestSuccessText(const QString& apiVersion);
// The notice for a failed test, with addresses and credentials taken out:
// a server's own message may quote them.
QString connectionTestErrorText(const std::exception_ptr& failure);

// The sign-out's progress on its button; empty while none runs.
QString sessionTransitionLabel(SessionTransition transition);

// A chip beside a connection row's value.
struct ServerInfoChip {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(bool error MEMBER error CONSTANT FINAL)
    Q_PROPERTY(bool inUse MEMBER inUse CONSTANT FINAL)
    Q_PROPERTY(QString icon MEMBER icon CONSTANT FINAL)

public:
    QString label;
    bool error = false;
    bool inUse = false;
    QString icon; // an icon name
    bool operator==(const ServerInfoChip&) const = default;
};

// One row of how the player is connected.
struct ServerInfoRow {
    Q_GADGET
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(bool inUse MEMBER inUse CONSTANT FINAL)
    Q_PROPERTY(QList<tarlo::ServerInfoChip> chips MEMBER chips CONSTANT FINAL)

public:
    QString label;
    QString value;
    bool inUse = false;
    QList<ServerInfoChip> chips;
    bool operator==(const ServerInfoRow&) const = default;
};

namespace server_settings_enums {
Q_NAMESPACE
// The page's server details: still read, unreadable, none stored, shown.
enum class ServerSettingsState { loading, error, none, config };
Q_ENUM_NS(ServerSettingsState)
} // namespace server_settings_enums
using server_settings_enums::ServerSettingsState;

// The signed-in server's page: how the player is connected, the plain-HTTP
// warning, the connection test, the second address and the sign-out.
class ServerSettingsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::server_settings_enums::ServerSettingsState state READ state NOTIFY changed)
    // In display order.
    Q_PROPERTY(QList<tarlo::ServerInfoRow> rows READ rows NOTIFY changed)
    Q_PROPERTY(QString httpWarning READ httpWarning NOTIFY changed)
    Q_PROPERTY(QString secondAddressText READ secondAddressText NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool signingOut READ signingOut NOTIFY changed)
    Q_PROPERTY(QString signOutLabel READ signOutLabel NOTIFY changed)
    // A test or a sign-out runs: the page's buttons wait.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    struct Deps {
        ServerConfigNotifier& serverConfig;
        ActiveServerAddress& activeServerAddress;
        SessionTransitionController& sessionTransitions;
        // Made on first use, so only when the user signs out.
        RequiredHook<SignOutService&()> signOut;
    };

    ServerSettingsViewModel(Deps deps, std::shared_ptr<ServerConnectionService> connection,
                            QObject* parent = nullptr);
    ~ServerSettingsViewModel() override;

    ServerSettingsState state() const;
    QList<ServerInfoRow> rows() const;
    QString httpWarning() const;
    QString secondAddressText() const;
    bool testing() const { return testing_; }
    bool signingOut() const { return signingOut_; }
    QString signOutLabel() const;
    bool busy() const { return testing_ || signingOut_; }

    // One address: the connection test with the stored credentials, its
    // outcome as a notice. Ignored while a test runs.
    Q_INVOKABLE void testConnection();

    // The sign-out dialog's choice: keep or clear the local library data.
    // Ignored while a test or a sign-out runs.
    Q_INVOKABLE void signOut(bool clearLocalData);
    void finishSignOut(const QString& message, const QString& level, bool signedOut);

    // The second-address dialog's model, owned by `dialog`; none while
    // busy or without a configuration. Its `closeRequested(true)` clears
    // the address chips.
    Q_INVOKABLE tarlo::SecondAddressFormModel* createSecondAddressForm(QObject* dialog);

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
    // "/login" after a sign-out.
    void openLocation(const QString& location);

private:
    Deps deps_;
    std::shared_ptr<ServerConnectionService> connection_;
    bool testing_ = false;
    bool signingOut_ = false;
    QHash<ServerAddressRole, AddressProbeStatus> statuses_;
};

} // namespace tarlo
