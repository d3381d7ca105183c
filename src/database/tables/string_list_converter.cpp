#include "database/tables/string_list_converter.h"

#include "database/tables/table_types.h"

#include "common/ordered_json.h"

#include <algorithm>
#include <optional>

namespace tarlo {

namespace {

bool isJsonBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r');
}

// Whether a text goes into a JSON string as it is: no quote, backslash,
// control character or lone half of a surrogate pair.
bool needsNoEscape(const QString& text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == u'"' || u == u'\\' || (u >= 0xD800 && u <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// The common list, plain texts with nothing to escape, read without a
// general JSON parser; nothing when the text needs one.
std::optional<QStringList> plainList(const QString& text)
{
    const QChar* at = text.constData();
    const QChar* const end = at + text.size();
    const auto skipBlanks = [&] {
        while (at != end && isJsonBlank(*at)) {
            ++at;
        }
    };
    skipBlanks();
    if (at == end || *at != QLatin1Char('[')) {
        return std::nullopt;
    }
    ++at;
    QStringList list;
    list.reserve(2);
    skipBlanks();
    if (at != end && *at == QLatin1Char(']')) {
        ++at;
    } else {
        while (true) {
            if (at == end || *at != QLatin1Char('"')) {
                return std::nullopt;
            }
            const QChar* const start = ++at;
            while (at != end && *at != QLatin1Char('"')) {
                if (at->unicode() < 0x20 || *at == QLatin1Char('\\')) {
                    return std::nullopt;
                }
                ++at;
            }
            if (at == end) {
                return std::nullopt;
            }
            list.append(QString(start, at - start));
            ++at;
            skipBlanks();
            if (at != end && *at == QLatin1Char(',')) {
                ++at;
                skipBlanks();
                continue;
            }
            if (at != end && *at == QLatin1Char(']')) {
                ++at;
                break;
            }
            return std::nullopt;
        }
    }
    skipBlanks();
    if (at != end) {
        return std::nullopt;
    }
    return list;
}

} // namespace

QString StringListConverter::toSql(const QStringList& list)
{
    if (std::all_of(list.begin(), list.end(), needsNoEscape)) {
        // What the JSON writer gives for texts that need no escape, in one
        // allocation: this runs for every staged song.
        qsizetype size = 2 + std::max<qsizetype>(0, list.size() - 1);
        for (const QString& item : list) {
            size += item.size() + 2;
        }
        QString sql;
        sql.reserve(size);
        sql += QLatin1Char('[');
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i > 0) {
                sql += QLatin1Char(',');
            }
            sql += QLatin1Char('"');
            sql += list[i];
            sql += QLatin1Char('"');
        }
        sql += QLatin1Char(']');
        return sql;
    }
    OrderedJson array = OrderedJson::array();
    for (const QString& item : list) {
        array.push_back(jsonString(item));
    }
    return dumpOrderedJson(array);
}

QStringList StringListConverter::fromSql(const QString& text)
{
    if (std::optional<QStringList> plain = plainList(text)) {
        return std::move(*plain);
    }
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
