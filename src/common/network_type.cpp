/*
 * Converts network types to and from their enumerator names through Qt's meta-object data, so
 * renaming an enumerator changes the stored text.
 */
#include "common/network_type.h"

#include <QMetaEnum>

namespace tarlo {

QString networkTypeName(NetworkType type)
{
    return QString::fromLatin1(QMetaEnum::fromType<NetworkType>().valueToKey(static_cast<int>(type)));
}

std::optional<NetworkType> networkTypeFromName(const QString& name)
{
    bool ok = false;
    // The match is case-sensitive: "wifi" is found, "WiFi" gives nullopt.
    const int value = QMetaEnum::fromType<NetworkType>().keyToValue(name.toLatin1().constData(), &ok);
    return ok ? std::optional<NetworkType>(static_cast<NetworkType>(value)) : std::nullopt;
}

} // namespace tarlo
