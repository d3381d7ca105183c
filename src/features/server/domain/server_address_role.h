#pragma once

#include "api/models/browse_models.h"
#include "api/subsonic_auth.h"
#include "common/network_type.h"
#include "features/server/domain/server_config_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace tarlo {

// ServerAddressRole (internal: the home address; external: the outside
// address) is declared with the server configuration.
QString serverAddressRoleName(ServerAddressRole role); // "internal" / "external"

// The connection fields of the signed-in configuration, as plain values: the
// server model hands them over while a non-empty password is stored.
struct ServerTransportConfig {
    std::optional<qint64> id;
    QUrl url;
    std::optional<QUrl> alternateUrl;
    bool alternateIsInternal = false;
    QString username;
    QString password;
    QString apiVersion;
    bool useLegacyAuth = false;
    // Decoded from the stored capabilities; none when nothing identifies
    // the server yet.
    std::optional<ServerFingerprint> storedFingerprint;

    bool operator==(const ServerTransportConfig&) const = default;

    bool hasSecondAddress() const { return alternateUrl.has_value() && !alternateUrl->isEmpty(); }
    // The main address's role: external when the second address is the home one.
    ServerAddressRole primaryRole() const;
    // The address of the role, falling back to the main address.
    QUrl urlForRole(ServerAddressRole role) const;
    // The roles in the order they are tried. With legacy authentication the
    // roles on an insecure remote http address are left out; when that
    // leaves none the list is empty and the caller goes offline.
    QList<ServerAddressRole> addressOrder(NetworkType networkType, bool homeMayComeFirst) const;
    SubsonicAuthConfig authConfig() const;
};

// The connection fields of the configuration, while its password is not
// blank. The stored fingerprint is left out: saving a new one must not
// rebuild what depends on the transport.
std::optional<ServerTransportConfig> serverTransportConfigOf(const std::optional<ServerConfigModel>& model);

// url|username|alternateUrl|alternateIsInternal ("null" for no second
// address); none without a transport configuration.
std::optional<QString> serverSessionKey(const std::optional<ServerTransportConfig>& config);
// The role a fresh session starts on: the main address's.
ServerAddressRole initialActiveRole(const std::optional<ServerTransportConfig>& config);

// Which address is in use right now. Resets to the main address's role
// whenever the session key changes; otherwise only the reachability
// controller moves it.
class ActiveServerAddress : public QObject {
    Q_OBJECT
public:
    explicit ActiveServerAddress(QObject* parent = nullptr);

    ServerAddressRole role() const { return role_; }
    void setRole(ServerAddressRole role);
    // The transport configuration changed (or went away).
    void updateConfig(const std::optional<ServerTransportConfig>& config);
    std::optional<QString> sessionKey() const { return sessionKey_; }

signals:
    void roleChanged(ServerAddressRole role);

private:
    ServerAddressRole role_ = ServerAddressRole::internal;
    std::optional<QString> sessionKey_;
};

namespace second_address_role_enums {
Q_NAMESPACE
// The role control's value: nothing chosen yet, the home network or the
// outside address.
enum class SecondAddressIsHome { unset, home, outside };
Q_ENUM_NS(SecondAddressIsHome)
} // namespace second_address_role_enums
using second_address_role_enums::SecondAddressIsHome;

// The two choices of the second-address role control.
struct SecondAddressRoleChoice {
    Q_GADGET
    Q_PROPERTY(tarlo::second_address_role_enums::SecondAddressIsHome value MEMBER value CONSTANT FINAL)
    Q_PROPERTY(QString title MEMBER title CONSTANT FINAL)
    Q_PROPERTY(QString subtitle MEMBER subtitle CONSTANT FINAL)
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)

public:
    SecondAddressIsHome value = SecondAddressIsHome::home;
    QString title;
    QString subtitle;
    QString key;
    bool operator==(const SecondAddressRoleChoice&) const = default;
};
QList<SecondAddressRoleChoice> secondAddressRoleChoices();

// State of the two-option control above the second-address field. Without
// a callback (the screen is busy) both choices are disabled.
class SecondAddressRoleChooser : public QObject {
    Q_OBJECT
    Q_PROPERTY(tarlo::second_address_role_enums::SecondAddressIsHome isHome READ isHome NOTIFY changed)
    Q_PROPERTY(bool enabled READ enabled NOTIFY changed)
    Q_PROPERTY(QList<tarlo::SecondAddressRoleChoice> choices READ choices CONSTANT)
public:
    using OnChanged = std::function<void(bool)>;
    explicit SecondAddressRoleChooser(QObject* parent = nullptr);

    SecondAddressIsHome isHome() const { return isHome_; }
    bool enabled() const { return static_cast<bool>(onChanged_); }
    QList<SecondAddressRoleChoice> choices() const { return secondAddressRoleChoices(); }
    // None for isHome: nothing chosen yet; none for onChanged: disabled.
    void setState(std::optional<bool> isHome, OnChanged onChanged);
    // A choice from the control; an empty selection is ignored.
    Q_INVOKABLE void select(tarlo::second_address_role_enums::SecondAddressIsHome choice);

signals:
    void changed();

private:
    SecondAddressIsHome isHome_ = SecondAddressIsHome::unset;
    OnChanged onChanged_;
};

} // namespace tarlo
