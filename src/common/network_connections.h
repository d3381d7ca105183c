#pragma once

#include "common/network_type.h"

#include <QList>
#include <QObject>

#include <optional>

namespace tarlo {

namespace ConnectionKinds {
Q_NAMESPACE
// One entry of the platform's list of active connections.
enum class ConnectionKind { wifi, ethernet, mobile, vpn, bluetooth, other, none };
Q_ENUM_NS(ConnectionKind)
} // namespace ConnectionKinds

using ConnectionKinds::ConnectionKind;
// None while the platform has not answered yet.
using ConnectionList = std::optional<QList<ConnectionKind>>;

// No answer yet: other; empty or "none": offline; Wi-Fi or Ethernet: wifi;
// mobile: cellular; anything else: other.
NetworkType networkTypeForConnections(const ConnectionList& connections);
// Cellular with no VPN among the connections; without an answer a cellular
// network counts as cellular-only.
bool isCellularOnly(NetworkType type, const ConnectionList& connections);
bool hasLocalNetwork(const ConnectionList& connections);

} // namespace tarlo
