#pragma once

#include "common/artist_ref.h"

#include <QList>
#include <QString>

namespace tarlo {

// A list of ArtistRef stored as a compact JSON array of {"id","name"} objects.
class ArtistRefListConverter {
public:
    static QString toSql(const QList<ArtistRef>& list);
    // Fails with RowReadException unless the text is a JSON array of objects
    // with a string "id" and a string "name"; HTML character references in a
    // name are decoded.
    static QList<ArtistRef> fromSql(const QString& text);
};

} // namespace tarlo
