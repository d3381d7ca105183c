#pragma once

#include "features/server/data/server_address_probe.h"
#include "features/server/domain/server_address_role.h"
#include "features/server/domain/server_config_model.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

struct AddressProbePair {
    AddressProbeResult first;
    AddressProbeResult second;
};

// One address with the stored credentials and the time-outs of its role
// (home: 2 s to connect, 3 s to answer; outside: 5 s and 8 s); its host
// joins the logger's session hosts.
QCoro::Task<AddressProbeResult> probeAddressForRole(ServerConfigModel configuration, ServerAddressRole role,
                                                    QString address,
                                                    std::optional<ServerFingerprint> expected = std::nullopt);

// The first address always as the outside one; a fresh identity that can
// recognise the server goes to `onFreshIdentity` before the second address
// is tried. Without a fresh or stored identity the second is not contacted
// and reads `unverified`.
// `probe` stands in for probeAddressForRole when given.
using AddressRoleProbe = std::function<QCoro::Task<AddressProbeResult>(
    ServerConfigModel, ServerAddressRole, QString, std::optional<ServerFingerprint>)>;
QCoro::Task<AddressProbePair> probeBothAddresses(ServerConfigModel configuration, QString secondAddress,
                                                 ServerAddressRole secondRole,
                                                 std::function<QCoro::Task<void>(ServerFingerprint)> onFreshIdentity = {},
                                                 AddressRoleProbe probe = {});

// The chip of a probe status ("Reachable", "Sign-in failed", ...) and
// whether it is an error chip.
QString addressStatusChipText(AddressProbeStatus status);
bool addressStatusChipIsError(AddressProbeStatus status);

} // namespace tarlo
