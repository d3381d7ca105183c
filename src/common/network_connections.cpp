/*
 * Reduces the platform's connection list to one network type by testing kinds in a fixed priority,
 * and answers two narrower questions about the same list.
 */
#include "common/network_connections.h"

namespace tarlo {

NetworkType networkTypeForConnections(const ConnectionList& connections)
{
    if (!connections) {
        return NetworkType::other;
    }
    if (connections->isEmpty() || connections->contains(ConnectionKind::none)) {
        return NetworkType::offline;
    }
    // Tested before mobile, so wifi plus mobile counts as wifi. A list holding just vpn or
    // bluetooth falls through to other.
    if (hasLocalNetwork(connections)) {
        return NetworkType::wifi;
    }
    if (connections->contains(ConnectionKind::mobile)) {
        return NetworkType::cellular;
    }
    return NetworkType::other;
}

bool isCellularOnly(NetworkType type, const ConnectionList& connections)
{
    if (type != NetworkType::cellular) {
        return false;
    }
    return !connections || !connections->contains(ConnectionKind::vpn);
}

bool hasLocalNetwork(const ConnectionList& connections)
{
    return connections
        && (connections->contains(ConnectionKind::wifi) || connections->contains(ConnectionKind::ethernet));
}

} // namespace tarlo
