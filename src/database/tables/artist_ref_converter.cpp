/*
 * Converts lists of artist references to the JSON text of a column and back. Writing takes the
 * values as they are, while reading checks the shape of each element and gives up on the whole
 * list at the first bad one, so callers never get a partial list.
 */
#include "database/tables/artist_ref_converter.h"

#include "common/ordered_json.h"

#include <algorithm>
#include "database/tables/table_types.h"
#include "utils/html_entities.h"

namespace tarlo {

QString ArtistRefListConverter::toSql(const QList<ArtistRef>& list)
{
    OrderedJson array = OrderedJson::array();
    for (const ArtistRef& ref : list) {
        // The ordered object keeps "id" ahead of "name", so equal lists give equal text.
        OrderedJson object;
        object["id"] = jsonString(ref.id);
        object["name"] = jsonString(ref.name);
        array.push_back(std::move(object));
    }
    return dumpOrderedJson(array);
}

QList<ArtistRef> ArtistRefListConverter::fromSql(const QString& text)
{
    const std::optional<OrderedJson> parsed = tryParseOrderedJson(text);
    if (!parsed || !parsed->is_array()) {
        throw RowReadException(QStringLiteral("not a JSON array of artist references"));
    }
    QList<ArtistRef> list;
    // At least one slot, so that even an empty list read back is an instance
    // of its own (records compare list fields by instance).
    list.reserve(std::max<qsizetype>(1, static_cast<qsizetype>(parsed->size())));
    for (const auto& element : *parsed) {
        if (!element.is_object()) {
            throw RowReadException(QStringLiteral("an artist reference is not an object"));
        }
        const auto id = element.find("id");
        const auto name = element.find("name");
        // The end() tests must come before the type tests, which dereference the iterators. Empty
        // strings pass, and further members are ignored.
        if (id == element.end() || !id->is_string() || name == element.end() || !name->is_string()) {
            throw RowReadException(QStringLiteral("an artist reference lacks a text \"id\" or \"name\""));
        }
        // Only names are decoded, and only on reading: a stored "Rock &amp; Roll" comes back as
        // "Rock & Roll", while an id stays byte for byte.
        list.append(ArtistRef{qStringOf(*id), decodeHtmlEntities(qStringOf(*name))});
    }
    return list;
}

} // namespace tarlo
