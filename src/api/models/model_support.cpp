/*
 * Reads JSON members under strict type rules and writes values back as JSON or printable text.
 * Most readers that take a QJsonObject look up the key, reduce the value to a FieldValue and pass
 * it to the overload that holds the rule, so the rule is kept in one place. Lists and nested
 * objects are read from Qt's JSON directly, because FieldValue keeps no contents for them. Wrong
 * types and malformed dates are thrown, not returned. TextForm builds the printed form of a
 * record, and safeUrlText takes credentials out of a URL.
 */
#include "api/models/model_support.h"

#include "api/subsonic_exception.h"
#include "utils/checked_number.h"
#include "utils/html_entities.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace tarlo::model {

namespace {

// Does not return, so code after a check that calls it may count on the right kind. A message
// reads: Expected text for "lang".
[[noreturn]] void typeError(const char* key, const char* expected)
{
    throw SubsonicResponseFormatException(
        QStringLiteral("Expected %1 for \"%2\".").arg(QLatin1String(expected), QLatin1String(key)));
}

QString decoded(const QString& text)
{
    // Text without an ampersand holds no entity and skips the decoder.
    return text.contains(QLatin1Char('&')) ? decodeHtmlEntities(text) : text;
}

} // namespace

// QJsonObject::value gives Undefined for a missing key, which leaves the field at its default
// kind. Missing and null stay apart here but count alike in isAbsent.
FieldValue FieldValue::of(const QJsonValue& value)
{
    FieldValue field;
    switch (value.type()) {
    case QJsonValue::Null:
        field.kind = Kind::null;
        break;
    case QJsonValue::Bool:
        field.kind = Kind::truth;
        field.truth = value.toBool();
        break;
    case QJsonValue::Double:
        field.kind = Kind::number;
        field.number = value.toDouble();
        break;
    case QJsonValue::String:
        field.kind = Kind::text;
        field.text = value.toString();
        break;
    // The elements are dropped: a reader that needs them has to go back to the QJsonValue.
    case QJsonValue::Array:
        field.kind = Kind::list;
        break;
    case QJsonValue::Object:
        field.kind = Kind::object;
        break;
    case QJsonValue::Undefined:
        break;
    }
    return field;
}

// Missing and null fail here too, with the same message as a wrong type. Empty text is still text
// and passes.
QString requiredText(const FieldValue& value, const char* key)
{
    if (value.kind != FieldValue::Kind::text) {
        typeError(key, "text");
    }
    return value.text;
}

QString requiredDecodedText(const FieldValue& value, const char* key)
{
    return decoded(requiredText(value, key));
}

std::optional<QString> optionalText(const FieldValue& value, const char* key)
{
    if (value.isAbsent()) {
        return std::nullopt;
    }
    return requiredText(value, key);
}

std::optional<QString> optionalDecodedText(const FieldValue& value, const char* key)
{
    auto text = optionalText(value, key);
    if (text) {
        *text = decoded(*text);
    }
    return text;
}

std::optional<qint64> optionalInt(const FieldValue& value, const char* key)
{
    if (value.isAbsent()) {
        return std::nullopt;
    }
    if (value.kind != FieldValue::Kind::number) {
        typeError(key, "a number");
    }
    // The number is held as a double, so it may have a fraction or lie outside qint64. One that
    // does not fit throws instead of reading as absent.
    const auto whole = truncatedInRange<qint64>(value.number);
    if (!whole) {
        typeError(key, "a number in the integer range");
    }
    return whole;
}

// The sign is looked at after the type check: -1 gives nothing, 0 stays, and text still throws.
std::optional<qint64> optionalAmount(const FieldValue& value, const char* key)
{
    const std::optional<qint64> amount = optionalInt(value, key);
    return amount && *amount < 0 ? std::nullopt : amount;
}

std::optional<double> optionalDouble(const FieldValue& value, const char* key)
{
    if (value.isAbsent()) {
        return std::nullopt;
    }
    if (value.kind != FieldValue::Kind::number) {
        typeError(key, "a number");
    }
    return value.number;
}

// No conversion is tried: 1 or "true" in place of true throws.
std::optional<bool> optionalBool(const FieldValue& value, const char* key)
{
    if (value.isAbsent()) {
        return std::nullopt;
    }
    if (value.kind != FieldValue::Kind::truth) {
        typeError(key, "a truth value");
    }
    return value.truth;
}

// Reports presence alone, since a FieldValue does not carry the object.
bool optionalObject(const FieldValue& value, const char* key)
{
    if (value.isAbsent()) {
        return false;
    }
    if (value.kind != FieldValue::Kind::object) {
        typeError(key, "an object");
    }
    return true;
}

QString requiredText(const QJsonObject& json, const char* key)
{
    return requiredText(FieldValue::of(json.value(QLatin1String(key))), key);
}

QString requiredDecodedText(const QJsonObject& json, const char* key)
{
    return requiredDecodedText(FieldValue::of(json.value(QLatin1String(key))), key);
}

std::optional<QString> optionalText(const QJsonObject& json, const char* key)
{
    return optionalText(FieldValue::of(json.value(QLatin1String(key))), key);
}

std::optional<QString> optionalDecodedText(const QJsonObject& json, const char* key)
{
    return optionalDecodedText(FieldValue::of(json.value(QLatin1String(key))), key);
}

std::optional<qint64> optionalInt(const QJsonObject& json, const char* key)
{
    return optionalInt(FieldValue::of(json.value(QLatin1String(key))), key);
}

std::optional<qint64> optionalAmount(const QJsonObject& json, const char* key)
{
    return optionalAmount(FieldValue::of(json.value(QLatin1String(key))), key);
}

std::optional<double> optionalDouble(const QJsonObject& json, const char* key)
{
    return optionalDouble(FieldValue::of(json.value(QLatin1String(key))), key);
}

std::optional<bool> optionalBool(const QJsonObject& json, const char* key)
{
    return optionalBool(FieldValue::of(json.value(QLatin1String(key))), key);
}

namespace {

// "YYYY-MM-DDTHH:MM:SS[.fff[more digits]]Z", as servers write it, read
// without a pattern; anything else (or an out-of-range field) is left to
// the general reader.
std::optional<QDateTime> parseUtcIsoDate(const QString& text)
{
    // Twenty characters is the shortest form, "2024-05-01T10:20:30Z". Checking this first keeps
    // the fixed positions read below inside the text.
    const qsizetype n = text.size();
    if (n < 20 || text.at(n - 1) != u'Z') {
        return std::nullopt;
    }
    // Gives -1 when a character is not an ASCII digit, a value no real field can have. The longest
    // run asked for is four digits, so the int cannot overflow.
    const auto digits = [&text](qsizetype from, qsizetype count) {
        int value = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9') {
                return -1;
            }
            value = value * 10 + (c - u'0');
        }
        return value;
    };
    if (text.at(4) != u'-' || text.at(7) != u'-' || (text.at(10) != u'T' && text.at(10) != u' ') ||
        text.at(13) != u':' || text.at(16) != u':') {
        return std::nullopt;
    }
    const int year = digits(0, 4);
    const int month = digits(5, 2);
    const int day = digits(8, 2);
    const int hour = digits(11, 2);
    const int minute = digits(14, 2);
    const int second = digits(17, 2);
    int millis = 0;
    // With a fraction the text has at least 24 characters, as in "2024-05-01T10:20:30.123Z". One
    // or two fraction digits are left to the general reader.
    if (n != 20) {
        if (n < 24 || text.at(19) != u'.') {
            return std::nullopt;
        }
        // The digits are checked up to the Z although three are used: ".123999" gives 123 ms.
        // After this loop millis cannot be -1, so the test below leaves it out.
        for (qsizetype i = 20; i < n - 1; ++i) {
            if (text.at(i) < u'0' || text.at(i) > u'9') {
                return std::nullopt;
            }
        }
        millis = digits(20, 3);
    }
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
        return std::nullopt;
    }
    // QDate and QTime refuse digits that form no real moment, such as 30 February or hour 24.
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, millis);
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

// Tries the fixed UTC form first and falls back to Qt's reader, which also takes offsets and times
// without a zone. A time without a zone is read as local time, so its instant depends on the
// machine's settings.
std::optional<QDateTime> parseIsoDate(const QString& input)
{
    if (auto utc = parseUtcIsoDate(input)) {
        return utc;
    }
    QString text = input.trimmed();
    // Brings "2024-05-01 10:20:30" into the T form. The size test comes first because at(10) needs
    // an eleventh character.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) {
        text[10] = QLatin1Char('T');
    }
    // Qt reads at most milliseconds; servers may send micro- or nanoseconds.
    static const QRegularExpression longFraction(QStringLiteral(R"((\.\d{3})\d+)"));
    // ".123456789+02:00" becomes ".123+02:00": the surplus is cut, not rounded, and the offset
    // after it stays.
    text.replace(longFraction, QStringLiteral("\\1"));
    QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid()) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        // The length test keeps a date followed by an unreadable time from passing as the start of
        // that day.
        if (!date.isValid() || text.size() != 10) {
            return std::nullopt;
        }
        // A bare date stands for the start of that day in local time.
        parsed = date.startOfDay();
    }
    return parsed;
}

std::optional<QDateTime> optionalDate(const QJsonObject& json, const char* key)
{
    return optionalDate(FieldValue::of(json.value(QLatin1String(key))), key);
}

// Absent gives nothing, but text that is present must be a date: an empty string throws.
std::optional<QDateTime> optionalDate(const FieldValue& value, const char* key)
{
    const auto text = optionalText(value, key);
    if (!text) {
        return std::nullopt;
    }
    auto parsed = parseIsoDate(*text);
    if (!parsed) {
        throw SubsonicResponseFormatException(
            QStringLiteral("Invalid date format for \"%1\".").arg(QLatin1String(key)));
    }
    return parsed;
}

// The date is taken in the time's own offset. With an offset behind UTC the epoch falls on 31
// December 1969, which a test for equality would miss.
bool isNeverStarredTime(const QDateTime& time) { return time.date() <= QDate(1970, 1, 1); }

std::optional<QDateTime> optionalStarred(const FieldValue& value, const char* key)
{
    // A malformed date still throws here; the never-starred test applies to a date that could be
    // read.
    const std::optional<QDateTime> time = optionalDate(value, key);
    return time && isNeverStarredTime(*time) ? std::nullopt : time;
}

std::optional<QDateTime> optionalStarred(const QJsonObject& json, const char* key)
{
    return optionalStarred(FieldValue::of(json.value(QLatin1String(key))), key);
}

// Works on the QJsonValue itself because the contents are returned, unlike the FieldValue
// overload.
std::optional<QJsonObject> optionalObject(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isObject()) {
        typeError(key, "an object");
    }
    return value.toObject();
}

QList<QJsonObject> objectListField(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    QList<QJsonObject> out;
    if (value.isUndefined() || value.isNull()) {
        return out;
    }
    if (!value.isArray()) {
        typeError(key, "a list of objects");
    }
    const QJsonArray array = value.toArray();
    out.reserve(array.size());
    // One element that is no object, null included, refuses the whole list; bad elements are not
    // skipped.
    for (const QJsonValue& element : array) {
        if (!element.isObject()) {
            typeError(key, "a list of objects");
        }
        out.append(element.toObject());
    }
    return out;
}

// Absent or null gives an empty list, and one element that is not text refuses the whole list.
// Empty strings are kept.
QStringList textListField(const QJsonObject& json, const char* key)
{
    const QJsonValue value = json.value(QLatin1String(key));
    QStringList out;
    if (value.isUndefined() || value.isNull()) {
        return out;
    }
    if (!value.isArray()) {
        typeError(key, "a list of text");
    }
    for (const QJsonValue& element : value.toArray()) {
        if (!element.isString()) {
            typeError(key, "a list of text");
        }
        out.append(element.toString());
    }
    return out;
}

// A UTC time ends in Z with three fraction digits, as in "2024-05-01T10:20:30.000Z", which
// parseIsoDate reads on its first try. A local time is written without an offset.
QString isoText(const QDateTime& time)
{
    return time.toString(Qt::ISODateWithMs);
}

OrderedJson jsonText(const QString& value)
{
    return value.toStdString();
}

// Absent must become null and not an empty string, because optionalText reads an empty string as
// text that was sent.
OrderedJson jsonOf(const std::optional<QString>& value)
{
    return value ? OrderedJson(value->toStdString()) : OrderedJson(nullptr);
}

// Both arms are spelled out as OrderedJson, since a number and nullptr have no common type.
OrderedJson jsonOf(const std::optional<qint64>& value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson jsonOf(const std::optional<double>& value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson jsonOf(const std::optional<bool>& value)
{
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

OrderedJson jsonOf(const std::optional<QDateTime>& value)
{
    return value ? OrderedJson(isoText(*value).toStdString()) : OrderedJson(nullptr);
}

// Chosen over the record template for lists, which calls toJson on the elements; QString has no
// such method.
OrderedJson jsonOf(const QStringList& value)
{
    OrderedJson list = OrderedJson::array();
    for (const QString& text : value) {
        list.push_back(text.toStdString());
    }
    return list;
}

// Goes through text: the value is written out and parsed again, which costs a pass each way. A
// value whose root is not an object gives an empty QJsonObject.
QJsonObject toQJsonObject(const OrderedJson& json)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(dumpOrderedJsonUtf8(json))).object();
}

// Opens the parenthesis that text() closes on a copy, so more fields can still be added after
// text() was called.
TextForm::TextForm(const char* name)
    : text_(QLatin1String(name) + QLatin1Char('('))
{
}

// The field overloads end here, so the separator is handled in one place: none before the first
// field, ", " before later ones.
TextForm& TextForm::raw(const char* label, const QString& text)
{
    if (!first_) {
        text_ += QStringLiteral(", ");
    }
    first_ = false;
    text_ += QLatin1String(label) + QStringLiteral(": ") + text;
    return *this;
}

// Text goes in without quotes, so an absent value and the text "null" print alike.
TextForm& TextForm::field(const char* label, const QString& value)
{
    return raw(label, value);
}

TextForm& TextForm::field(const char* label, qint64 value)
{
    return raw(label, QString::number(value));
}

TextForm& TextForm::field(const char* label, double value)
{
    return raw(label, formatJsonNumber(value));
}

TextForm& TextForm::field(const char* label, bool value)
{
    return raw(label, value ? QStringLiteral("true") : QStringLiteral("false"));
}

TextForm& TextForm::field(const char* label, const QDateTime& value)
{
    return raw(label, isoText(value));
}

// An empty list prints as [].
TextForm& TextForm::field(const char* label, const QStringList& value)
{
    return raw(label, QLatin1Char('[') + value.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

} // namespace tarlo::model

#include "api/url_credentials.h"

namespace tarlo::model {

QString safeUrlText(const QString& text)
{
    // Trimming serves the parse alone. A relative path such as "cover/1" has no scheme or host and
    // comes back as it was given.
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        return text;
    }
    const QUrl stripped = stripUrlCredentials(url);
    // Nothing was removed, so the text keeps its own spelling. Writing the URL out again could
    // change its percent-escapes and would lose outer spaces in a record that needed no change.
    if (stripped == url) {
        return text;
    }
    // Fully encoded, so the result can be parsed as a URL again.
    return stripped.toString(QUrl::FullyEncoded);
}

std::optional<QString> safeUrlText(const std::optional<QString>& text)
{
    return text ? std::optional<QString>(safeUrlText(*text)) : std::nullopt;
}

} // namespace tarlo::model
