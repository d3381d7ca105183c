#pragma once

#include "common/required_hook.h"
#include "features/server/data/server_address_probe.h"
#include "features/server/domain/server_address_role.h"
#include "features/server/domain/server_config_model.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <functional>
#include <optional>

namespace tarlo {

class ServerConnectionService;

struct LoginFlowOptions {
    // The identity probe of an address; tests give their own.
    std::function<QCoro::Task<AddressProbeResult>(QString, SubsonicAuthConfig, AddressProbeTimeouts,
                                                  std::optional<ServerFingerprint>)>
        probe = probeAddressStatus;
};

// What the sign-in flow calls outside itself; tests give their own.
struct LoginFlowServices {
    const ServerConnectionService* connection = nullptr;
    RequiredHook<QCoro::Task<std::optional<ServerConfigModel>>()> retainedServer;
    RequiredHook<QCoro::Task<RetainedServerMatch>(ServerConfigModel)> matchRetainedServer;
    // Waits for a sign-out running elsewhere; its failure is ignored.
    RequiredHook<QCoro::Task<void>()> waitForSignOut;
    // Asks "Replace Local Server Data?"; true when confirmed.
    RequiredHook<QCoro::Task<bool>()> confirmReplaceLocalData;
    // Signs out clearing the server's data and reloads the configuration.
    RequiredHook<QCoro::Task<void>()> signOutClearingServerData;
    RequiredHook<QCoro::Task<void>(ServerConfigModel)> saveServer;
    LoginFlowOptions options = {};
};

// State and connect flow of the sign-in screen. The screen binds its fields
// to the properties and calls connectToServer(); the outcome arrives as
// notices, the second-address error and a navigation request.
class LoginViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString secondAddress READ secondAddress WRITE setSecondAddress NOTIFY secondAddressChanged)
    Q_PROPERTY(bool secondAddressEnabled READ secondAddressEnabled WRITE setSecondAddressEnabled NOTIFY
                   secondAddressEnabledChanged)
    Q_PROPERTY(bool secondAddressIsHome READ secondAddressIsHome NOTIFY roleChanged)
    // The role control: the role in use, disabled while connecting.
    Q_PROPERTY(tarlo::SecondAddressRoleChooser* roleChooser READ roleChooser CONSTANT)
    Q_PROPERTY(QString secondAddressError READ secondAddressError NOTIFY secondAddressErrorChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(bool validateOnInteraction READ validateOnInteraction NOTIFY validateOnInteractionChanged)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY passwordVisibleChanged)
    Q_PROPERTY(bool showInsecureHttpWarning READ showInsecureHttpWarning NOTIFY urlChanged)
    Q_PROPERTY(bool showSecondAddressInsecureHttpWarning READ showSecondAddressInsecureHttpWarning NOTIFY
                   secondAddressChanged)
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)
    Q_PROPERTY(QString secondAddressOffer READ secondAddressOffer NOTIFY urlChanged)

public:
    explicit LoginViewModel(LoginFlowServices services, QObject* parent = nullptr);

    QString url() const { return url_; }
    void setUrl(const QString& url);
    QString username() const { return username_; }
    void setUsername(const QString& username);
    QString password() const { return password_; }
    void setPassword(const QString& password);
    QString secondAddress() const { return secondAddress_; }
    void setSecondAddress(const QString& address);
    bool secondAddressEnabled() const { return secondAddressEnabled_; }
    void setSecondAddressEnabled(bool enabled);
    bool secondAddressIsHome() const;
    Q_INVOKABLE void chooseSecondAddressRole(bool isHome);
    SecondAddressRoleChooser* roleChooser() const { return roleChooser_; }
    QString secondAddressError() const { return secondAddressError_; }
    bool busy() const { return busy_; }
    bool validateOnInteraction() const { return validateOnInteraction_; }
    bool passwordVisible() const { return passwordVisible_; }
    void setPasswordVisible(bool visible);
    bool showInsecureHttpWarning() const { return isPlainHttp(url_); }
    bool showSecondAddressInsecureHttpWarning() const { return isPlainHttp(secondAddress_); }
    QString subtitle() const;
    // The offer to open the second-address block: by the primary host's
    // locality; empty while the primary address is not valid.
    QString secondAddressOffer() const;

    // The field checks; empty when fine.
    Q_INVOKABLE QString urlError() const;
    Q_INVOKABLE QString usernameError() const;
    Q_INVOKABLE QString passwordError() const;
    Q_INVOKABLE QString secondAddressFieldError() const;
    bool validateForm();

    // Prefills address and user name from the stored server once.
    QCoro::Task<void> prefillFromRetainedServer();
    Q_INVOKABLE void connectToServer();
    QCoro::Task<void> connectFlow();

    static bool isPlainHttp(const QString& address);
    static QString validateServerUrl(const QString& text);
    static QString connectErrorText(const std::exception_ptr& failure);
    static QString secondAddressProbeError(AddressProbeStatus status);

signals:
    void urlChanged();
    void usernameChanged();
    void passwordChanged();
    void secondAddressChanged();
    void secondAddressEnabledChanged();
    void roleChanged();
    void secondAddressErrorChanged();
    void busyChanged();
    void validateOnInteractionChanged();
    void passwordVisibleChanged();
    void noticeShown(const QString& text, const QString& level);
    void navigationRequested(const QString& route);

private:
    QCoro::Task<void> runConnect();
    void setBusy(bool busy);
    void setSecondAddressError(const QString& error);
    void followRoleChooser();

    LoginFlowServices services_;
    SecondAddressRoleChooser* roleChooser_;
    QString url_;
    QString username_;
    QString password_;
    QString secondAddress_;
    bool secondAddressEnabled_ = false;
    std::optional<bool> roleOverride_;
    QString secondAddressError_;
    bool busy_ = false;
    bool validateOnInteraction_ = false;
    bool passwordVisible_ = false;
    bool prefilled_ = false;
};

} // namespace tarlo
