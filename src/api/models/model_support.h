#pragma once

#include "common/ordered_json.h"
#include "utils/value_hash.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo::model {

// One member of a JSON object as the record readers see it: its kind and the
// text, number or truth value it holds (objects and lists keep only their
// kind). Filled from Qt's JSON or straight from an answer's bytes, so that
// both go through the same reading rules below.
struct FieldValue {
    enum class Kind : quint8 { undefined, null, text, number, truth, object, list };
    Kind kind = Kind::undefined;
    QString text;
    double number = 0;
    bool truth = false;

    static FieldValue of(const QJsonValue& value);
    bool isAbsent() const { return kind == Kind::undefined || kind == Kind::null; }
};

// Readers of the strict record rules: a value of the wrong type, a missing
// required text or a malformed date throws SubsonicResponseFormatException.
// `key` names the member in the error.
QString requiredText(const FieldValue& value, const char* key);
QString requiredDecodedText(const FieldValue& value, const char* key);
std::optional<QString> optionalText(const FieldValue& value, const char* key);
std::optional<QString> optionalDecodedText(const FieldValue& value, const char* key);
std::optional<qint64> optionalInt(const FieldValue& value, const char* key);
std::optional<qint64> optionalAmount(const FieldValue& value, const char* key);
std::optional<double> optionalDouble(const FieldValue& value, const char* key);
std::optional<bool> optionalBool(const FieldValue& value, const char* key);
std::optional<QDateTime> optionalDate(const FieldValue& value, const char* key);
// A like's time: as optionalDate, but a date on or before 1 January 1970
// reads as absent. Some servers send the epoch on every item for "never
// starred"; read as a like, the catalogue would mark what the starred list
// leaves out, and the two would undo each other on every sync.
std::optional<QDateTime> optionalStarred(const FieldValue& value, const char* key);
bool isNeverStarredTime(const QDateTime& time);
// Throws unless the value is an object or absent; true for an object.
bool optionalObject(const FieldValue& value, const char* key);

// The same rules on the member `key` of an object.
QString requiredText(const QJsonObject& json, const char* key);
QString requiredDecodedText(const QJsonObject& json, const char* key);
std::optional<QString> optionalText(const QJsonObject& json, const char* key);
std::optional<QString> optionalDecodedText(const QJsonObject& json, const char* key);
std::optional<qint64> optionalInt(const QJsonObject& json, const char* key);
// A duration, count, size or position: as optionalInt, and a negative value
// reads as absent (no server means it).
std::optional<qint64> optionalAmount(const QJsonObject& json, const char* key);
std::optional<double> optionalDouble(const QJsonObject& json, const char* key);
std::optional<bool> optionalBool(const QJsonObject& json, const char* key);
std::optional<QDateTime> optionalDate(const QJsonObject& json, const char* key);
std::optional<QDateTime> optionalStarred(const QJsonObject& json, const char* key);
std::optional<QJsonObject> optionalObject(const QJsonObject& json, const char* key);
// A list of JSON objects when present; absent or null gives an empty list.
QList<QJsonObject> objectListField(const QJsonObject& json, const char* key);
QStringList textListField(const QJsonObject& json, const char* key);

// ISO-8601 text to a point in time, leniently (nothing when unreadable).
std::optional<QDateTime> parseIsoDate(const QString& text);
QString isoText(const QDateTime& time);

// Writers: absent values become null.
OrderedJson jsonText(const QString& value);
OrderedJson jsonOf(const std::optional<QString>& value);
OrderedJson jsonOf(const std::optional<qint64>& value);
OrderedJson jsonOf(const std::optional<double>& value);
OrderedJson jsonOf(const std::optional<bool>& value);
OrderedJson jsonOf(const std::optional<QDateTime>& value);
OrderedJson jsonOf(const QStringList& value);
template <typename Record>
OrderedJson jsonOf(const QList<Record>& records)
{
    OrderedJson list = OrderedJson::array();
    for (const auto& record : records) {
        list.push_back(record.toJson());
    }
    return list;
}

QJsonObject toQJsonObject(const OrderedJson& json);

// Field hashes for records: optional and list fields mix in their content.
inline std::size_t fieldHash(const QString& value)
{
    return qHash(value);
}
inline std::size_t fieldHash(qint64 value)
{
    return qHash(value);
}
inline std::size_t fieldHash(bool value)
{
    return value ? 0x9e37ULL : 0x7f4aULL;
}
inline std::size_t fieldHash(double value)
{
    // 0.0 and -0.0 compare equal, so they must hash alike.
    return value == 0 ? 0 : std::hash<double>{}(value);
}
inline std::size_t fieldHash(const QDateTime& value)
{
    return qHash(value.toMSecsSinceEpoch());
}
template <typename Record>
    requires requires(const Record& r) { r.hash(); }
std::size_t fieldHash(const Record& record)
{
    return static_cast<std::size_t>(record.hash());
}
template <typename T>
std::size_t fieldHash(const std::optional<T>& value);
template <typename T>
std::size_t fieldHash(const QList<T>& list);

template <typename T>
std::size_t fieldHash(const std::optional<T>& value)
{
    return value ? mixHash(0x6f7074ULL, fieldHash(*value)) : 0;
}
template <typename T>
std::size_t fieldHash(const QList<T>& list)
{
    std::size_t seed = 0x51ed27ULL;
    for (const auto& element : list) {
        seed = mixHash(seed, fieldHash(element));
    }
    return seed;
}
template <typename... Values>
std::size_t fieldsHash(const char* type, const Values&... values)
{
    std::size_t seed = qHash(QLatin1String(type));
    ((seed = mixHash(seed, fieldHash(values))), ...);
    return seed;
}

// "Name(field: value, ...)"; absent values print as null.
class TextForm {
public:
    explicit TextForm(const char* name);
    TextForm& field(const char* label, const QString& value);
    TextForm& field(const char* label, qint64 value);
    TextForm& field(const char* label, double value);
    TextForm& field(const char* label, bool value);
    TextForm& field(const char* label, const QDateTime& value);
    TextForm& field(const char* label, const QStringList& value);
    template <typename T>
    TextForm& field(const char* label, const std::optional<T>& value)
    {
        if (!value) {
            return raw(label, QStringLiteral("null"));
        }
        return field(label, *value);
    }
    template <typename Record>
    TextForm& field(const char* label, const Record& record)
        requires requires { record.toString(); }
    {
        return raw(label, record.toString());
    }
    template <typename Record>
    TextForm& field(const char* label, const QList<Record>& records)
    {
        QStringList parts;
        for (const auto& record : records) {
            parts << record.toString();
        }
        return raw(label, QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']'));
    }
    TextForm& raw(const char* label, const QString& text);
    QString text() const { return text_ + QLatin1Char(')'); }

private:
    QString text_;
    bool first_ = true;
};

} // namespace tarlo::model

namespace tarlo::model {

// A URL held by a record, as it may be printed or stored: user-info and
// credential query parameters removed. Text that is no absolute URL stays.
QString safeUrlText(const QString& text);
std::optional<QString> safeUrlText(const std::optional<QString>& text);

} // namespace tarlo::model
