#pragma once

#include "common/artist_ref.h"
#include "common/error_description.h"
#include "common/stored_name.h"
#include "database/sqlite/sql_value.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QAnyStringView>
#include <QStringList>

#include <optional>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tarlo {

class TarloDatabase;

// ---- Change-set members ----

struct AbsentValue {
    bool operator==(const AbsentValue&) const = default;
};
// Assign to a change-set member to make it absent again.
inline constexpr AbsentValue absent{};

// A change-set member: absent, or present with a value. For a nullable
// column T is std::optional<...>, so "present and NULL" (std::nullopt) is
// distinct from "absent".
template <typename T>
class Value {
public:
    Value() = default;
    Value(AbsentValue) {}
    template <typename U,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<U>, Value>
                                          && !std::is_same_v<std::decay_t<U>, AbsentValue>
                                          && std::is_constructible_v<T, U&&>>>
    Value(U&& value)
        : value_(std::in_place, std::forward<U>(value))
    {
    }

    bool isPresent() const { return value_.has_value(); }
    bool isAbsent() const { return !value_.has_value(); }
    const T& value() const
    {
        if (!value_) {
            throw std::logic_error("Value is absent");
        }
        return *value_;
    }

    bool operator==(const Value&) const = default;

private:
    std::optional<T> value_;
};

template <typename T>
struct IsOptional : std::false_type {};
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <typename T>
void assignMember(Value<T>& member, const T& value, bool nullToAbsent)
{
    if constexpr (IsOptional<T>::value) {
        if (nullToAbsent && !value) {
            member = absent;
            return;
        }
    }
    member = value;
}

// Record equality. A list field (genres, album artists) counts as one value
// by identity: two records are equal only when they hold the same list
// instance, as a copy of a record does. Qt's implicit sharing gives that
// identity: copies share the list data, a list read from storage has its own.
template <typename T>
bool sameListInstance(const QList<T>& a, const QList<T>& b)
{
    return a.isSharedWith(b);
}

template <typename T>
bool fieldEquals(const T& a, const T& b)
{
    if constexpr (IsOptional<T>::value) {
        if (a.has_value() != b.has_value()) {
            return false;
        }
        return !a || fieldEquals(*a, *b);
    } else if constexpr (std::is_same_v<T, QStringList> || std::is_same_v<T, QList<ArtistRef>>) {
        return sameListInstance(a, b);
    } else {
        return a == b;
    }
}

// An argument of a generated copyWith: not given (the slot is copied), or
// the slot's new state. For a change set T is Value<...>, so "given and
// absent" (absent) and "given and NULL" (std::nullopt) stay distinct from
// "not given".
template <typename T>
class Given {
public:
    Given() = default;
    template <typename U,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<U>, Given>
                                          && std::is_constructible_v<T, U&&>>>
    Given(U&& value)
        : value_(std::in_place, std::forward<U>(value))
    {
    }

    void applyTo(T& slot) const
    {
        if (value_) {
            slot = *value_;
        }
    }

private:
    std::optional<T> value_;
};

// Closes the parameter list of a generated insert form.
struct InsertArgsEnd {};

// ---- Column kinds ----

enum class ColumnKind { Text, Integer, Real, Bool, DateTime, Enumeration, StringList, ArtistRefList };

// Spellings used in the table declarations.
namespace col {
using Text = QString;
using Integer = qint64;
using Real = double;
using Bool = bool;
using DateTime = QDateTime;
using StringList = QStringList;
using ArtistRefs = QList<ArtistRef>;
template <typename E>
using Enum = E;
// An enumeration name that may be unknown to this build (see StoredName).
template <typename E>
using Name = StoredName<E>;

inline constexpr bool Null = true;
inline constexpr bool NotNull = false;
} // namespace col

template <typename T>
struct IsStoredName : std::false_type {};
template <typename E>
struct IsStoredName<StoredName<E>> : std::true_type {};

template <typename T, bool nullable>
using FieldType = std::conditional_t<nullable, std::optional<T>, T>;

template <typename T>
constexpr ColumnKind columnKindOf()
{
    if constexpr (std::is_same_v<T, QString> || IsStoredName<T>::value) {
        // A stored name is checked like any text: it may hold any text.
        return ColumnKind::Text;
    } else if constexpr (std::is_same_v<T, bool>) {
        return ColumnKind::Bool;
    } else if constexpr (std::is_same_v<T, qint64>) {
        return ColumnKind::Integer;
    } else if constexpr (std::is_same_v<T, double>) {
        return ColumnKind::Real;
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return ColumnKind::DateTime;
    } else if constexpr (std::is_enum_v<T>) {
        return ColumnKind::Enumeration;
    } else if constexpr (std::is_same_v<T, QStringList>) {
        return ColumnKind::StringList;
    } else {
        static_assert(std::is_same_v<T, QList<ArtistRef>>, "no column kind for this type");
        return ColumnKind::ArtistRefList;
    }
}

inline constexpr char kAutoIncrement[] = "PRIMARY KEY AUTOINCREMENT";

// One declared column. Literal type, so every table keeps its columns in a
// constexpr array generated from its one declaration.
struct ColumnInfo {
    const char* sqlName;
    const char* fieldName;
    ColumnKind kind;
    bool nullable;
    // Must be present in a change set that is inserted.
    bool requiredOnInsert;
    // The literal after DEFAULT, as written in SQL ('off', 0, 1.0), or null.
    const char* defaultSql;
    // Declared constraint text (REFERENCES ..., UNIQUE, PRIMARY KEY
    // AUTOINCREMENT), or null. Truth values get their CHECK on top.
    const char* constraint;

    const char* sqlType() const;
    bool isAutoIncrement() const;
    // Stored through a converter (enumeration names, JSON lists); such
    // columns are not checked by the insert validation.
    bool hasConverter() const;
    // "name" TYPE NOT NULL|NULL [DEFAULT x] [constraint] [CHECK (...)]
    QString definitionSql() const;
};

struct TableKeys {
    std::vector<const char*> primaryKey = {};
    std::vector<std::vector<const char*>> uniqueKeys = {};
    // Columns whose values never appear in the text or JSON forms (secrets).
    std::vector<const char*> hiddenInText = {};
};

// Everything a table declares, shared by all its instances.
struct TableInfo {
    const char* sqlName;
    std::span<const ColumnInfo> columns;
    TableKeys keys;
    // The change set carries the implicit rowid as a last member.
    bool hasRowidMember = false;

    // Index in columns, or -1.
    int columnIndex(QAnyStringView sqlName) const;
    // The single INTEGER primary-key column without AUTOINCREMENT: SQLite's
    // row id under another name.
    const ColumnInfo* rowidAliasKey() const;
    bool isHiddenInText(const ColumnInfo& column) const;
    // CREATE TABLE IF NOT EXISTS "name" (...);
    QString createTableSql() const;
};

// ---- Failures ----

// Base of the failures of table rows and change sets.
class TableDataException : public std::runtime_error, public NamedError {
public:
    explicit TableDataException(const QString& message)
        : std::runtime_error(message.toStdString())
        , message_(message)
    {
    }
    const QString& message() const { return message_; }
    const char* typeName() const override { return "TableDataException"; }

private:
    QString message_;
};

// A stored row that cannot be read into its record (NULL in a NOT NULL
// column, a value of the wrong type, malformed JSON of a list column).
class RowReadException : public TableDataException {
public:
    using TableDataException::TableDataException;
    const char* typeName() const override { return "RowReadException"; }
};

// A stored enumeration word that names none of its type's values. An
// argument error, not a RowReadException: readers that skip a malformed row
// must not take a corrupted mode or status for one.
class EnumNameException : public std::invalid_argument, public NamedError {
public:
    // what(): "<where>: No enum value with that name: "<word>" (<enum>)".
    EnumNameException(QString word, QString enumName, QString where = {});
    const QString& word() const { return word_; }
    const QString& enumName() const { return enumName_; }
    const QString& message() const { return message_; }
    // The same failure, told where it was read.
    EnumNameException at(const QString& where) const { return EnumNameException(word_, enumName_, where); }
    const char* typeName() const override { return "EnumNameException"; }

private:
    QString word_;
    QString enumName_;
    QString message_;
};

struct ValidationFailure {
    QString field;
    QString message;
    bool operator==(const ValidationFailure&) const = default;
};

inline constexpr char kRequiredValueMissing[] = "This value was required, but isn't present";

// A change set that its table's insert check refused; nothing was written.
class InvalidDataException : public TableDataException {
public:
    InvalidDataException(const QString& table, QList<ValidationFailure> failures);
    const QList<ValidationFailure>& failures() const { return failures_; }
    const char* typeName() const override { return "InvalidDataException"; }

private:
    QList<ValidationFailure> failures_;
};

// ---- Column values to bind ----

struct ColumnValue {
    ColumnValue(const ColumnInfo* column, SqlValue value)
        : column(column)
        , value(std::move(value))
    {
    }
    const ColumnInfo* column;
    SqlValue value;
    bool operator==(const ColumnValue& other) const
    {
        return column == other.column && value == other.value;
    }
};
// In column order; a present rowid member comes last.
using ColumnValues = std::vector<ColumnValue>;

// The implicit row id as a change-set column.
extern const ColumnInfo kRowidColumn;

} // namespace tarlo
