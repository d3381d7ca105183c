/*
 * Gives each C++ field type one ColumnCodec with the same five static operations, so that
 * generated record code can treat all columns alike. read() turns a stored value into a field,
 * encode() makes the value to bind, and json(), text() and hash() serve output and hashing. The
 * codecs hold no state; the caller passes the column's type along with the row. Some forms differ
 * on purpose, such as seconds in the database but milliseconds in JSON for a point in time.
 */
#pragma once

// How each kind of column value is read, bound, shown and hashed. Used by the
// generated record operations (table_records.h); not needed by callers.

#include "database/sqlite/connection.h"
#include "database/tables/artist_ref_converter.h"
#include "database/tables/string_list_converter.h"
#include "database/tables/table_types.h"
#include "utils/value_hash.h"

#include <QMetaEnum>

#include <nlohmann/json.hpp>


namespace tarlo {

// Whole seconds since 1970 UTC; the fraction of a second is dropped.
qint64 dateTimeToSeconds(const QDateTime& value);
// The stored second as a local point in time; fails for seconds that no
// QDateTime can hold.
QDateTime dateTimeFromSeconds(qint64 seconds);
// The point in time as its stored second, or SQL NULL.
void bindOptionalSeconds(Statement& statement, int index, const std::optional<QDateTime>& value);

// Hashes the address of the buffer and the size, not the elements. Copies that share one buffer
// hash alike, while two lists with equal contents in separate buffers normally don't. A change
// that detaches the list also changes its hash.
template <typename T>
std::size_t listInstanceHash(const QList<T>& list)
{
    return combinedHash(reinterpret_cast<quintptr>(list.constData()), list.size());
}

// A row reader asks each column's stored type once and hands it to the
// codec, which then need not ask again.
namespace codec {

// Marked noreturn, so a reader can call it in a branch without returning a value there.
[[noreturn]] void wrongType(const char* expected);
// A stored real truncated to an integer; fails for anything else.
qint64 integerFromNonInteger(const Statement& row, int index, ColumnType type);
double realFromNonReal(const Statement& row, int index, ColumnType type);
std::string utf8(const QString& text);

// The usual case is a plain inline read; only a column of another type pays for the call to the
// conversion.
inline qint64 readInteger(const Statement& row, int index, ColumnType type)
{
    return type == ColumnType::Integer ? row.columnInt64(index) : integerFromNonInteger(row, index, type);
}

inline double readReal(const Statement& row, int index, ColumnType type)
{
    return type == ColumnType::Float ? row.columnDouble(index) : realFromNonReal(row, index, type);
}

} // namespace codec

// Declared without a body, so a field type that has no codec fails to compile. The second
// parameter exists for the enumeration codec, which switches itself on through enable_if.
template <typename T, typename = void>
struct ColumnCodec;

template <>
struct ColumnCodec<QString> {
    // The type is left unnamed because text is read without looking at it.
    static QString read(const Statement& row, int index, ColumnType) { return row.columnText(index); }
    static SqlValue encode(const QString& v) { return v; }
    static nlohmann::ordered_json json(const QString& v) { return codec::utf8(v); }
    static QString text(const QString& v) { return v; }
    static std::size_t hash(const QString& v) { return valueHash(v); }
};

template <>
struct ColumnCodec<qint64> {
    static qint64 read(const Statement& row, int index, ColumnType type) { return codec::readInteger(row, index, type); }
    static SqlValue encode(qint64 v) { return v; }
    static nlohmann::ordered_json json(qint64 v) { return v; }
    static QString text(qint64 v) { return QString::number(v); }
    static std::size_t hash(qint64 v) { return valueHash(v); }
};

template <>
struct ColumnCodec<double> {
    static double read(const Statement& row, int index, ColumnType type) { return codec::readReal(row, index, type); }
    static SqlValue encode(double v) { return v; }
    static nlohmann::ordered_json json(double v) { return v; }
    // 17 significant digits are enough to tell any two doubles apart, at the price of output such
    // as 0.10000000000000001 for 0.1.
    static QString text(double v) { return QString::number(v, 'g', 17); }
    static std::size_t hash(double v) { return valueHash(v); }
};

template <>
struct ColumnCodec<bool> {
    static bool read(const Statement& row, int index, ColumnType type)
    {
        // false for 0, true for any other number
        if (type == ColumnType::Float) {
            // Reals are tested before the integer path, which would truncate 0.5 to 0 and so read
            // it as false.
            return row.columnDouble(index) != 0.0;
        }
        return codec::readInteger(row, index, type) != 0;
    }
    static SqlValue encode(bool v) { return qint64(v ? 1 : 0); }
    static nlohmann::ordered_json json(bool v) { return v; }
    static QString text(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }
    static std::size_t hash(bool v) { return valueHash(int(v)); }
};

template <>
struct ColumnCodec<QDateTime> {
    static QDateTime read(const Statement& row, int index, ColumnType type)
    {
        return dateTimeFromSeconds(codec::readInteger(row, index, type));
    }
    // Storing loses the milliseconds, while json() and hash() use them: a value at 1500 ms is
    // stored as 1 and read back as 1000 ms, so its hash can differ after a round trip.
    static SqlValue encode(const QDateTime& v) { return dateTimeToSeconds(v); }
    static nlohmann::ordered_json json(const QDateTime& v) { return v.toMSecsSinceEpoch(); }
    static QString text(const QDateTime& v) { return v.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }
    static std::size_t hash(const QDateTime& v) { return valueHash(v.toMSecsSinceEpoch()); }
};

// Enumerations by value name, exactly and case-sensitively.
template <typename E>
struct ColumnCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    // Needs an enumeration known to Qt's meta-object system through Q_ENUM or Q_ENUM_NS;
    // fromType() doesn't compile otherwise.
    static QMetaEnum meta() { return QMetaEnum::fromType<E>(); }
    static E read(const Statement& row, int index, ColumnType type)
    {
        // Checked first because columnText() on a number would give its digits, and the failure
        // would then be reported as an unknown name.
        if (type != ColumnType::Text) {
            codec::wrongType("an enumeration name");
        }
        const QByteArray name = row.columnText(index).toUtf8();
        const QMetaEnum m = meta();
        for (int i = 0; i < m.keyCount(); ++i) {
            if (QByteArrayView(m.key(i)) == name) { // whole bytes: a stored NUL cannot cut the name short
                return static_cast<E>(m.value(i));
            }
        }
        // Reached when no key matches. Since rows hold names, renaming an enumerator makes rows
        // with the old name unreadable, while changing its number does no harm.
        throw EnumNameException(QString::fromUtf8(name), QString::fromLatin1(m.enumName()));
    }
    static QString name(E v) { return QString::fromLatin1(meta().valueToKey(static_cast<int>(v))); }
    static SqlValue encode(E v) { return name(v); }
    static nlohmann::ordered_json json(E v) { return codec::utf8(name(v)); }
    // Puts the type in front for display, as in "CacheType.rolling"; the database and JSON get
    // just "rolling".
    static QString text(E v) { return QString::fromLatin1(meta().enumName()) + QLatin1Char('.') + name(v); }
    static std::size_t hash(E v) { return valueHash(v); }
};

// A stored name reads whatever text the column holds, as a text column does.
template <typename E>
struct ColumnCodec<StoredName<E>> {
    static StoredName<E> read(const Statement& row, int index, ColumnType)
    {
        // No list of known names is consulted here, so a word that E lacks doesn't fail the row as
        // it would in the enumeration codec.
        return StoredName<E>::fromText(row.columnText(index));
    }
    static SqlValue encode(const StoredName<E>& v) { return v.text(); }
    static nlohmann::ordered_json json(const StoredName<E>& v) { return codec::utf8(v.text()); }
    static QString text(const StoredName<E>& v) { return v.text(); }
    static std::size_t hash(const StoredName<E>& v) { return valueHash(v.text()); }
};

template <>
struct ColumnCodec<QStringList> {
    static QStringList read(const Statement& row, int index, ColumnType)
    {
        return StringListConverter::fromSql(row.columnText(index));
    }
    static SqlValue encode(const QStringList& v) { return StringListConverter::toSql(v); }
    // Builds a real JSON array, whereas encode() yields one text value for the column.
    static nlohmann::ordered_json json(const QStringList& v)
    {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const QString& s : v) {
            array.push_back(codec::utf8(s));
        }
        return array;
    }
    static QString text(const QStringList& v) { return QLatin1Char('[') + v.join(QStringLiteral(", ")) + QLatin1Char(']'); }
    // By instance, like the equality of records.
    static std::size_t hash(const QStringList& v) { return listInstanceHash(v); }
};

template <>
struct ColumnCodec<QList<ArtistRef>> {
    static QList<ArtistRef> read(const Statement& row, int index, ColumnType)
    {
        return ArtistRefListConverter::fromSql(row.columnText(index));
    }
    static SqlValue encode(const QList<ArtistRef>& v) { return ArtistRefListConverter::toSql(v); }
    static nlohmann::ordered_json json(const QList<ArtistRef>& v)
    {
        nlohmann::ordered_json array = nlohmann::ordered_json::array();
        for (const ArtistRef& ref : v) {
            nlohmann::ordered_json object;
            object["id"] = codec::utf8(ref.id);
            object["name"] = codec::utf8(ref.name);
            array.push_back(std::move(object));
        }
        return array;
    }
    static QString text(const QList<ArtistRef>& v)
    {
        QStringList parts;
        for (const ArtistRef& ref : v) {
            // Both values go in with one arg() call, so an id that contains "%2" isn't filled with
            // the name.
            parts.append(QStringLiteral("ArtistRef(id: %1, name: %2)").arg(ref.id, ref.name));
        }
        return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    static std::size_t hash(const QList<ArtistRef>& v) { return listInstanceHash(v); }
};

} // namespace tarlo
