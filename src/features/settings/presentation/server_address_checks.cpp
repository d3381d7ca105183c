#include "features/settings/presentation/server_address_checks.h"

#include "common/app_logger.h"

namespace tarlo {

QCoro::Task<AddressProbeResult> probeAddressForRole(ServerConfigModel configuration, ServerAddressRole role,
                                                    QString address, std::optional<ServerFingerprint> expected)
{
    AppLogger::registerSessionHosts({address});
    SubsonicAuthConfig auth;
    auth.username = configuration.username;
    auth.password = configuration.password;
    auth.apiVersion = configuration.apiVersion;
    auth.authType = configuration.useLegacyAuth ? SubsonicAuthType::legacyPassword : SubsonicAuthType::token;
    const AddressProbeTimeouts timeouts =
        role == ServerAddressRole::internal ? kHomeProbeTimeouts : kOutsideProbeTimeouts;
    co_return co_await probeAddressStatus(std::move(address), std::move(auth), timeouts, std::move(expected));
}

QCoro::Task<AddressProbePair> probeBothAddresses(ServerConfigModel configuration, QString secondAddress,
                                                 ServerAddressRole secondRole,
                                                 std::function<QCoro::Task<void>(ServerFingerprint)> onFreshIdentity,
                                                 AddressRoleProbe probe)
{
    if (!probe) {
        probe = [](ServerConfigModel configuration, ServerAddressRole role, QString address,
                   std::optional<ServerFingerprint> expected) {
            return probeAddressForRole(std::move(configuration), role, std::move(address), std::move(expected));
        };
    }
    AddressProbePair pair;
    // The outside role's longer time-outs, whatever the first address is.
    pair.first = co_await probe(configuration, ServerAddressRole::external, configuration.url, std::nullopt);
    std::optional<ServerFingerprint> fresh;
    if (pair.first.status == AddressProbeStatus::ok && pair.first.fingerprint &&
        canIdentifyServer(*pair.first.fingerprint)) {
        fresh = pair.first.fingerprint;
        if (onFreshIdentity) {
            co_await onFreshIdentity(*fresh);
        }
    }
    std::optional<ServerFingerprint> expected = fresh;
    if (!expected) {
        const std::optional<ServerFingerprint> stored = decodeServerFingerprint(configuration.capabilitiesJson);
        if (stored && canIdentifyServer(*stored)) {
            expected = stored;
        }
    }
    if (!expected) {
        pair.second = AddressProbeResult{std::nullopt, AddressProbeStatus::unverified};
        co_return pair;
    }
    pair.second = co_await probe(configuration, secondRole, std::move(secondAddress), expected);
    co_return pair;
}

QString addressStatusChipText(AddressProbeStatus status)
{
    switch (status) {
    case AddressProbeStatus::ok:
        return QStringLiteral("Reachable");
    case AddressProbeStatus::authFailed:
        return QStringLiteral("Sign-in failed");
    case AddressProbeStatus::differentServer:
        return QStringLiteral("A different server answers here");
    case AddressProbeStatus::unverified:
        return QStringLiteral("Could not confirm it is the same server");
    case AddressProbeStatus::unreachable:
    case AddressProbeStatus::insecureLegacy:
        break;
    }
    return QStringLiteral("Not reachable from here");
}

bool addressStatusChipIsError(AddressProbeStatus status)
{
    return status == AddressProbeStatus::authFailed;
}

} // namespace tarlo
