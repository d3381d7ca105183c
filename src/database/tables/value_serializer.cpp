/*
 * Turns column values into JSON through the codec of their type, so a subclass that overrides one
 * kind keeps the codec's form for the others.
 */
#include "database/tables/value_serializer.h"

#include "database/tables/column_codec.h"

namespace tarlo {

nlohmann::ordered_json ValueSerializer::text(const QString& value) const
{
    return ColumnCodec<QString>::json(value);
}

nlohmann::ordered_json ValueSerializer::integer(qint64 value) const
{
    return ColumnCodec<qint64>::json(value);
}

nlohmann::ordered_json ValueSerializer::real(double value) const
{
    return ColumnCodec<double>::json(value);
}

nlohmann::ordered_json ValueSerializer::truth(bool value) const
{
    return ColumnCodec<bool>::json(value);
}

nlohmann::ordered_json ValueSerializer::dateTime(const QDateTime& value) const
{
    return ColumnCodec<QDateTime>::json(value);
}

nlohmann::ordered_json ValueSerializer::textList(const QStringList& value) const
{
    return ColumnCodec<QStringList>::json(value);
}

nlohmann::ordered_json ValueSerializer::artistRefs(const QList<ArtistRef>& value) const
{
    return ColumnCodec<QList<ArtistRef>>::json(value);
}

nlohmann::ordered_json ValueSerializer::enumName(const QString& name) const
{
    // The caller has already chosen the name, so nothing is looked up by type; it is only
    // converted to UTF-8.
    return codec::utf8(name);
}

const ValueSerializer& defaultValueSerializer()
{
    // Built on the first call; C++ lets one thread build it while others arriving then wait.
    static const ValueSerializer serializer;
    return serializer;
}

} // namespace tarlo
