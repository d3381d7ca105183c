#pragma once

#include "api/models/browse_models.h"
#include "api/subsonic_auth.h"

#include <QJsonObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarlo {

namespace address_probe {
Q_NAMESPACE
enum class AddressProbeStatus { ok, authFailed, unreachable, differentServer, insecureLegacy, unverified };
Q_ENUM_NS(AddressProbeStatus)
} // namespace address_probe
using address_probe::AddressProbeStatus;

QString addressProbeStatusName(AddressProbeStatus status); // "AddressProbeStatus.ok"
// The warning a second address's status gives ("This address answers as a
// different server."); empty for ok, unreachable and unverified.
QString probeStatusWarning(AddressProbeStatus status);

struct AddressProbeResult {
    std::optional<ServerFingerprint> fingerprint; // only with ok
    AddressProbeStatus status = AddressProbeStatus::unreachable;
    bool operator==(const AddressProbeResult&) const = default;
};

struct AddressProbeTimeouts {
    std::chrono::milliseconds connect;
    std::chrono::milliseconds receive;
};
inline constexpr AddressProbeTimeouts kHomeProbeTimeouts{std::chrono::seconds(2), std::chrono::seconds(3)};
inline constexpr AddressProbeTimeouts kOutsideProbeTimeouts{std::chrono::seconds(5), std::chrono::seconds(8)};

// One ping on a client of its own, never following a redirect. Only the
// version, client name and format are sent: no credentials. None for any
// transport failure, a redirect or a body without a "subsonic-response" object.
QCoro::Task<std::optional<QJsonObject>> identityPing(QString address, QString apiVersion,
                                                     AddressProbeTimeouts timeouts);

// Identifies the server, compares it with the expected one and only then
// sends the credentials. Never fails: every problem is a status.
QCoro::Task<AddressProbeResult> probeAddressStatus(QString address, SubsonicAuthConfig auth,
                                                   AddressProbeTimeouts timeouts,
                                                   std::optional<ServerFingerprint> expected = std::nullopt);
QCoro::Task<std::optional<ServerFingerprint>> probeServerAddress(QString address, SubsonicAuthConfig auth,
                                                                 AddressProbeTimeouts timeouts,
                                                                 std::optional<ServerFingerprint> expected = std::nullopt);

} // namespace tarlo
