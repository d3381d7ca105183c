#include "database/tables/string_list_converter.h"

#include "database/tables/table_types.h"

#include "common/ordered_json.h"

#include <algorithm>

namespace tarlo {

QString StringListConverter::toSql(const QStringList& list)
{
    OrderedJson array = OrderedJson::array();
    for (const QString& item : list) {
        array.push_back(jsonString(item));
    }
    return dumpOrderedJson(array);
}

QStringList StringListConverter::fromSql(const QString& text)
{
    const std::optional<OrderedJson> parsed = tryParseOrderedJson(text);
    if (!parsed || !parsed->is_array()) {
        throw RowReadException(QStringLiteral("not a JSON array of texts"));
    }
    QStringList list;
    // At least one slot, so that even an empty list read back is an instance
    // of its own (records compare list fields by instance).
    list.reserve(std::max<qsizetype>(1, static_cast<qsizetype>(parsed->size())));
    for (const auto& element : *parsed) {
        if (!element.is_string()) {
            throw RowReadException(QStringLiteral("a list element is not a text"));
        }
        list.append(qStringOf(element));
    }
    return list;
}

} // namespace tarlo
