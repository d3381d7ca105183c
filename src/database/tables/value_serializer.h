#pragma once

#include "database/tables/artist_ref_converter.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

namespace tarlo {

// How a row record's toJson writes each kind of value. The default writes
// texts, numbers and truth values as they are, a date-time as milliseconds
// since 1970, a list of texts as an array of strings, artist references as
// {"id", "name"} objects and an enumeration as its value name; a caller that
// wants another form overrides the kinds it changes.
class ValueSerializer {
public:
    virtual ~ValueSerializer() = default;

    virtual nlohmann::ordered_json text(const QString& value) const;
    virtual nlohmann::ordered_json integer(qint64 value) const;
    virtual nlohmann::ordered_json real(double value) const;
    virtual nlohmann::ordered_json truth(bool value) const;
    virtual nlohmann::ordered_json dateTime(const QDateTime& value) const;
    virtual nlohmann::ordered_json textList(const QStringList& value) const;
    virtual nlohmann::ordered_json artistRefs(const QList<ArtistRef>& value) const;
    virtual nlohmann::ordered_json enumName(const QString& name) const;
};

// The serializer toJson uses when it is given none.
const ValueSerializer& defaultValueSerializer();

} // namespace tarlo
