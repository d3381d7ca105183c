#pragma once

#include "common/error_description.h"

#include <QJsonValue>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>
#include <string>

namespace tarlo {

// JSON whose text matters (stored, hashed, exported, compared) goes through
// these helpers: object keys keep their insertion order, integers stay
// integers, and reals are written in their shortest round-trip form with a
// ".0" when the value is whole (1000.0 stays "1000.0", never "1000").
using OrderedJson = nlohmann::ordered_json;

// Text that is not JSON, or JSON nested deeper than kMaxOrderedJsonDepth.
class JsonFormatException : public std::runtime_error, public NamedError {
public:
    JsonFormatException(const QString& message, qsizetype byteOffset);

    qsizetype byteOffset() const { return byteOffset_; }
    const char* typeName() const override { return "JsonFormatException"; }

private:
    qsizetype byteOffset_;
};

inline constexpr int kMaxOrderedJsonDepth = 1000;

// Shortest text that reads back as the same double: decimal between 1e-7 and
// 1e21, exponent form outside ("1e+21", "1.5e-7"); whole values keep ".0"
// ("-0.0" too). Not finite values have no JSON form and give "null".
QString formatJsonNumber(double value);

// Compact by default; with indent >= 0, one member per line, indented by that
// many spaces, "key": value. Strings are written as UTF-8 without escaping
// non-ASCII; control characters, quote and backslash are escaped.
std::string dumpOrderedJsonUtf8(const OrderedJson& value, int indent = -1);
QString dumpOrderedJson(const OrderedJson& value, int indent = -1);

// Throws JsonFormatException; duplicate keys keep the last value.
OrderedJson parseOrderedJson(const QString& text);
OrderedJson parseOrderedJsonUtf8(const std::string& utf8);
std::optional<OrderedJson> tryParseOrderedJson(const QString& text);

// Conversions to and from Qt's JSON values. Qt keeps no difference between
// 2.0 and 2 (QJsonValue holds every whole number as qint64), so whole reals
// coming from Qt become integers; parse text whose number form matters with
// parseOrderedJson instead. QJsonObject's own key order is alphabetical.
OrderedJson orderedJsonFromQJson(const QJsonValue& value);
QJsonValue qJsonFromOrderedJson(const OrderedJson& value);

// QString <-> JSON string value.
OrderedJson jsonString(const QString& text);
// The text of a string value; other values give an empty text.
QString qStringOf(const OrderedJson& value);

} // namespace tarlo
