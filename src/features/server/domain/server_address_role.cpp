/*
 * Turns the stored server configuration into the plain connection fields the transport uses and
 * decides which of its two addresses to try first. serverTransportConfigOf builds those fields,
 * and serverSessionKey condenses the ones that make up a session into one text.
 * ActiveServerAddress compares that key on each update and falls back to the starting role when it
 * differs. The last part backs the control that says whether the second address is the home one.
 */
#include "features/server/domain/server_address_role.h"

#include "database/rules/server_config_rules.h"

#include <QMetaEnum>

namespace tarlo {

QString serverAddressRoleName(ServerAddressRole role)
{
    return QString::fromLatin1(QMetaEnum::fromType<ServerAddressRole>().valueToKey(static_cast<int>(role)));
}

ServerAddressRole ServerTransportConfig::primaryRole() const
{
    return alternateIsInternal ? ServerAddressRole::external : ServerAddressRole::internal;
}

// An empty second address counts as none here, so both roles then give the main address.
QUrl ServerTransportConfig::urlForRole(ServerAddressRole role) const
{
    if (hasSecondAddress() && role != primaryRole()) {
        return *alternateUrl;
    }
    return url;
}

// Only mobile data without homeMayComeFirst puts the outside address first; any other network type
// tries home first. resolveReachableAddress passes its VPN flag as homeMayComeFirst, since a VPN
// can make the home address reachable on mobile data.
QList<ServerAddressRole> ServerTransportConfig::addressOrder(NetworkType networkType, bool homeMayComeFirst) const
{
    if (!hasSecondAddress()) {
        return {primaryRole()};
    }
    QList<ServerAddressRole> order{ServerAddressRole::internal, ServerAddressRole::external};
    if (networkType == NetworkType::cellular && !homeMayComeFirst) {
        order = {ServerAddressRole::external, ServerAddressRole::internal};
    }
    if (useLegacyAuth) {
        // Never fall back to an address that would carry the password in
        // the clear: no role left means no address may be used.
        order.removeIf([this](ServerAddressRole role) { return isInsecureRemoteHttp(urlForRole(role).toString()); });
    }
    return order;
}

SubsonicAuthConfig ServerTransportConfig::authConfig() const
{
    SubsonicAuthConfig auth;
    auth.username = username;
    auth.password = password;
    // An empty version leaves the value SubsonicAuthConfig starts with.
    if (!apiVersion.isEmpty()) {
        auth.apiVersion = apiVersion;
    }
    auth.authType = useLegacyAuth ? SubsonicAuthType::legacyPassword : SubsonicAuthType::token;
    return auth;
}

std::optional<ServerTransportConfig> serverTransportConfigOf(const std::optional<ServerConfigModel>& model)
{
    // Trimming serves this test only; the password is handed on below with its spaces intact.
    if (!model || model->password.trimmed().isEmpty()) {
        return std::nullopt;
    }
    ServerTransportConfig config;
    config.id = model->id;
    config.url = QUrl(model->url);
    if (model->alternateUrl) {
        config.alternateUrl = QUrl(*model->alternateUrl);
    }
    config.alternateIsInternal = model->alternateIsInternal;
    config.username = model->username;
    config.password = model->password;
    config.apiVersion = model->apiVersion;
    config.useLegacyAuth = model->useLegacyAuth;
    return config;
}

// The password field, API version and legacy flag are not part of the key, so changing only those
// leaves the active role where it is.
std::optional<QString> serverSessionKey(const std::optional<ServerTransportConfig>& config)
{
    if (!config) {
        return std::nullopt;
    }
    const QString alternate = config->alternateUrl ? config->alternateUrl->toString() : QStringLiteral("null");
    return QStringList{config->url.toString(), config->username, alternate,
                       config->alternateIsInternal ? QStringLiteral("true") : QStringLiteral("false")}
        .join(QLatin1Char('|'));
}

// Agrees with primaryRole, but also answers without a configuration: internal.
ServerAddressRole initialActiveRole(const std::optional<ServerTransportConfig>& config)
{
    return config && config->alternateIsInternal ? ServerAddressRole::external : ServerAddressRole::internal;
}

ActiveServerAddress::ActiveServerAddress(QObject* parent)
    : QObject(parent)
{
}

void ActiveServerAddress::setRole(ServerAddressRole role)
{
    if (role_ == role) {
        return;
    }
    role_ = role;
    emit roleChanged(role_);
}

void ActiveServerAddress::updateConfig(const std::optional<ServerTransportConfig>& config)
{
    const auto key = serverSessionKey(config);
    if (key == sessionKey_) {
        return;
    }
    // Stored before the role moves, so a roleChanged handler that reads sessionKey() sees the new
    // session.
    sessionKey_ = key;
    setRole(initialActiveRole(config));
}

QList<SecondAddressRoleChoice> secondAddressRoleChoices()
{
    return {
        {SecondAddressIsHome::home, QStringLiteral("Home network"), QStringLiteral("Used on Wi-Fi when it answers"),
         QStringLiteral("secondAddressRoleHome")},
        {SecondAddressIsHome::outside, QStringLiteral("Outside address"), QStringLiteral("Used everywhere else"),
         QStringLiteral("secondAddressRoleOutside")},
    };
}

SecondAddressRoleChooser::SecondAddressRoleChooser(QObject* parent)
    : QObject(parent)
{
}

void SecondAddressRoleChooser::setState(std::optional<bool> isHome, OnChanged onChanged)
{
    isHome_ = !isHome ? SecondAddressIsHome::unset : *isHome ? SecondAddressIsHome::home : SecondAddressIsHome::outside;
    onChanged_ = std::move(onChanged);
    emit changed();
}

// Reports the choice but leaves isHome_ alone; the control shows the new value once the owner
// passes it back through setState.
void SecondAddressRoleChooser::select(SecondAddressIsHome choice)
{
    if (!onChanged_ || (choice != SecondAddressIsHome::home && choice != SecondAddressIsHome::outside)) {
        return;
    }
    onChanged_(choice == SecondAddressIsHome::home);
}

} // namespace tarlo
