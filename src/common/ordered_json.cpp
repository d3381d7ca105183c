/*
 * Parses, writes and converts JSON so that key order and number form survive. Writing recurses
 * through the value tree and appends to one string, with its own number formatting and nlohmann's
 * string escaping. Parsing limits the nesting depth, which the recursive writer and converters
 * rely on, and reports syntax errors as this namespace's own exception. The QString functions are
 * thin wrappers that go through UTF-8.
 */
#include "common/ordered_json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>

namespace tarlo {

JsonFormatException::JsonFormatException(const QString& message, qsizetype byteOffset)
    : std::runtime_error(message.toStdString())
    , byteOffset_(byteOffset)
{
}

namespace {

// Shortest round-trip digits and decimal exponent of a finite, non-zero,
// positive double: value = 0.d1d2...dk x 10^point.
struct ShortestDigits {
    std::string digits;
    int point = 0;
};

// Takes the scientific form apart: 1500 is printed as "1.5e+03", which gives digits "15" and point
// 4, since 0.15 x 10^4 = 1500. The caller must have dealt with zero, sign and non-finite values.
ShortestDigits shortestDigits(double value)
{
    // Ample room: the shortest scientific form of a double takes at most 24 characters, so the
    // result needs no error check.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific);
    const std::string text(buffer, result.ptr);
    const auto e = text.find('e');
    ShortestDigits out;
    for (std::size_t i = 0; i < e; ++i) {
        if (text[i] != '.') {
            out.digits.push_back(text[i]);
        }
    }
    // Drop trailing zeros to keep the digit string minimal (to_chars already
    // gives the shortest, but "1e+21" style inputs may carry none anyway).
    while (out.digits.size() > 1 && out.digits.back() == '0') {
        out.digits.pop_back();
    }
    // The printed form has one digit before the decimal point and ours has none, hence the + 1.
    out.point = std::stoi(text.substr(e + 1)) + 1;
    return out;
}

void appendNumber(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    // Zero has no leading digit to place, and -0.0 == 0 holds, so only signbit can tell the two
    // zeros apart.
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    if (value < 0) {
        out.push_back('-');
        value = -value;
    }
    const auto [digits, n] = shortestDigits(value);
    const int k = static_cast<int>(digits.size());
    // Whole values: 1500 has k = 2 and n = 4, so "15" gets two zeros and ".0". The largest power
    // of ten written this way is 1e20 (n = 21); 1e21 has n = 22 and takes the exponent form.
    if (k <= n && n <= 21) {
        out += digits;
        out.append(static_cast<std::size_t>(n - k), '0');
        out += ".0";
    } else if (0 < n && n <= 21) {
        // The decimal point falls inside the digits: 12.5 has digits "125" and n = 2, giving "12"
        // and "5" around the point.
        out.append(digits, 0, static_cast<std::size_t>(n));
        out.push_back('.');
        out.append(digits, static_cast<std::size_t>(n), std::string::npos);
    } else if (-6 < n && n <= 0) {
        // Small fractions: 0.00125 has digits "125" and n = -2, so two zeros follow "0.". 1e-6 (n
        // = -5) still lands here, 1e-7 (n = -6) does not.
        out += "0.";
        out.append(static_cast<std::size_t>(-n), '0');
        out += digits;
    } else {
        // Exponent form with one digit in front: 1.5e-7 has digits "15" and n = -6, so the
        // exponent is -7. A single digit gets no point, as in "1e+21".
        out.push_back(digits[0]);
        if (k > 1) {
            out.push_back('.');
            out.append(digits, 1, std::string::npos);
        }
        const int exponent = n - 1;
        out.push_back('e');
        out.push_back(exponent < 0 ? '-' : '+');
        out += std::to_string(exponent < 0 ? -exponent : exponent);
    }
}

// The dump brings its own surrounding quotes, so callers add none. Keys and string values both
// pass through here.
void appendString(std::string& out, const std::string& text)
{
    // nlohmann's escaping; invalid UTF-8 becomes U+FFFD rather than failing.
    out += OrderedJson(text).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// Called only when indent is not negative; a negative one would turn into a huge count in the
// cast.
void appendNewline(std::string& out, int indent, int depth)
{
    out.push_back('\n');
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

// Writes one value and recurses into its members. depth is the level of the value itself, so
// members are indented at depth + 1 and the closing bracket at depth.
void appendValue(std::string& out, const OrderedJson& value, int indent, int depth)
{
    const bool pretty = indent >= 0;
    switch (value.type()) {
    case OrderedJson::value_t::object: {
        // An empty object stays "{}" in indented output too, with no line break inside; arrays do
        // the same.
        if (value.empty()) {
            out += "{}";
            return;
        }
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (pretty) {
                appendNewline(out, indent, depth + 1);
            }
            appendString(out, key);
            out += pretty ? ": " : ":";
            appendValue(out, member, indent, depth + 1);
        }
        if (pretty) {
            appendNewline(out, indent, depth);
        }
        out.push_back('}');
        return;
    }
    case OrderedJson::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first) {
                out.push_back(',');
            }
            first = false;
            if (pretty) {
                appendNewline(out, indent, depth + 1);
            }
            appendValue(out, element, indent, depth + 1);
        }
        if (pretty) {
            appendNewline(out, indent, depth);
        }
        out.push_back(']');
        return;
    }
    case OrderedJson::value_t::string:
        appendString(out, value.get_ref<const std::string&>());
        return;
    case OrderedJson::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        return;
    case OrderedJson::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        return;
    // Kept apart from signed integers so that values above the signed 64-bit maximum, such as
    // 18446744073709551615, are written exactly.
    case OrderedJson::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        return;
    case OrderedJson::value_t::number_float:
        appendNumber(out, value.get<double>());
        return;
    // Binary and discarded values have no JSON text, so they are written as null to keep the
    // output parseable.
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::binary:
    case OrderedJson::value_t::discarded:
        out += "null";
        return;
    }
}

} // namespace

QString formatJsonNumber(double value)
{
    std::string out;
    appendNumber(out, value);
    // The number text is pure ASCII, so Latin-1 decoding is exact.
    return QString::fromLatin1(out);
}

std::string dumpOrderedJsonUtf8(const OrderedJson& value, int indent)
{
    std::string out;
    appendValue(out, value, indent, 0);
    return out;
}

QString dumpOrderedJson(const OrderedJson& value, int indent)
{
    return QString::fromStdString(dumpOrderedJsonUtf8(value, indent));
}

OrderedJson parseOrderedJsonUtf8(const std::string& utf8)
{
    // The depth check keeps hostile nesting from exhausting the stack of the
    // writer and of code that walks the result.
    const OrderedJson::parser_callback_t limitDepth = [](int depth, OrderedJson::parse_event_t event, OrderedJson&) {
        // A container that starts at depth d is nesting level d + 1.
        const bool opens = event == OrderedJson::parse_event_t::array_start || event == OrderedJson::parse_event_t::object_start;
        // The outermost container starts at depth 0, so 1000 levels pass and the 1001st, starting
        // at depth 1000, throws.
        if (opens && depth >= kMaxOrderedJsonDepth) {
            // The callback is not given a text position, so the offset is -1. The exception is no
            // parse_error and passes the catch below unchanged.
            throw JsonFormatException(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxOrderedJsonDepth), -1);
        }
        // Returning false would silently drop the element from the result.
        return true;
    };
    try {
        return OrderedJson::parse(utf8, limitDepth);
    } catch (const OrderedJson::parse_error& e) {
        throw JsonFormatException(QString::fromUtf8(e.what()), static_cast<qsizetype>(e.byte));
    }
}

OrderedJson parseOrderedJson(const QString& text)
{
    return parseOrderedJsonUtf8(text.toStdString());
}

std::optional<OrderedJson> tryParseOrderedJson(const QString& text)
{
    try {
        return parseOrderedJson(text);
    } catch (const JsonFormatException&) {
        return std::nullopt;
    }
}

// Rebuilds a Qt value recursively. Undefined has no JSON counterpart and becomes null.
OrderedJson orderedJsonFromQJson(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return nullptr;
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const QVariant variant = value.toVariant();
        if (variant.typeId() == QMetaType::LongLong) {
            return variant.toLongLong();
        }
        return value.toDouble();
    }
    case QJsonValue::String:
        return jsonString(value.toString());
    case QJsonValue::Array: {
        OrderedJson array = OrderedJson::array();
        for (const QJsonValue& element : value.toArray()) {
            array.push_back(orderedJsonFromQJson(element));
        }
        return array;
    }
    case QJsonValue::Object: {
        OrderedJson object = OrderedJson::object();
        // Held in a local because toObject() returns a new object by value, and begin() and end()
        // must come from the same one.
        const QJsonObject source = value.toObject();
        for (auto it = source.begin(); it != source.end(); ++it) {
            object[it.key().toStdString()] = orderedJsonFromQJson(it.value());
        }
        return object;
    }
    }
    return nullptr;
}

// The reverse conversion, also recursive. The insertion order of object keys is lost, as
// QJsonObject sorts them.
QJsonValue qJsonFromOrderedJson(const OrderedJson& value)
{
    switch (value.type()) {
    case OrderedJson::value_t::object: {
        QJsonObject object;
        for (const auto& [key, member] : value.items()) {
            object.insert(QString::fromStdString(key), qJsonFromOrderedJson(member));
        }
        return object;
    }
    case OrderedJson::value_t::array: {
        QJsonArray array;
        for (const auto& element : value) {
            array.append(qJsonFromOrderedJson(element));
        }
        return array;
    }
    case OrderedJson::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case OrderedJson::value_t::boolean:
        return value.get<bool>();
    case OrderedJson::value_t::number_integer:
        return static_cast<qint64>(value.get<std::int64_t>());
    case OrderedJson::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        // Up to 9223372036854775807 the value fits qint64 and stays exact; a larger one becomes
        // the nearest double, so its last digits may change.
        if (unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<qint64>::max())) {
            return static_cast<qint64>(unsignedValue);
        }
        return static_cast<double>(unsignedValue);
    }
    case OrderedJson::value_t::number_float:
        return value.get<double>();
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::binary:
    case OrderedJson::value_t::discarded:
        return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue(QJsonValue::Null);
}

OrderedJson jsonString(const QString& text)
{
    return text.toStdString();
}

QString qStringOf(const OrderedJson& value)
{
    // Checked first because get_ref throws on a type mismatch. The null QString returned here also
    // counts as empty, so callers who must tell "" from a non-string need to test the type
    // themselves.
    if (!value.is_string()) {
        return {};
    }
    return QString::fromStdString(value.get_ref<const std::string&>());
}

} // namespace tarlo
