#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace tarlo {

namespace NetworkTypes {
Q_NAMESPACE
// The kind of network traffic goes over; stored by value name.
enum class NetworkType { wifi, cellular, other, offline };
Q_ENUM_NS(NetworkType)
} // namespace NetworkTypes

using NetworkTypes::NetworkType;

QString networkTypeName(NetworkType type);
std::optional<NetworkType> networkTypeFromName(const QString& name);

} // namespace tarlo
