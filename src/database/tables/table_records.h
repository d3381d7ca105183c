/*
 * Carries out reading, encoding, validation, JSON, text and hashing for the tables, each as a
 * template that walks a record or change set with visit(). The visit index picks the matching
 * ColumnInfo from kColumns, while IsOptional and ColumnCodec settle at compile time how a field's
 * type is handled. Rows come in through mapRow(), which turns a result into a record;
 * dataColumns() and companionColumns() go the other way and produce the values to bind. The macros
 * at the end connect the templates to the member functions that the table declarations announce.
 */
#pragma once

// The record operations of every table, written once over the visit() that
// TARLO_DECLARE_TABLE generates. Included only by the tables' .cpp files,
// which instantiate them with TARLO_DEFINE_TABLE_RECORDS.

#include "database/sqlite/connection.h"
#include "database/tables/column_codec.h"
#include "database/tables/table_definition.h"
#include "database/tables/value_serializer.h"

namespace tarlo::records {

std::string columnKey(const std::string& prefix, const ColumnInfo& column);
// Where each of the table's columns is in the row's result (-1: missing),
// worked out on the statement's first row and kept with the statement.
const std::vector<int>& columnPositions(const Statement& row, const TableInfo& table, const QString& prefix);
// "Cannot read <table>.<column>"
QString readPlace(const TableInfo& table, const ColumnInfo& column);
// Has to leave by an exception: readValue() has no return after calling it, and mapRow() would go
// on to decode a NULL if it came back.
[[noreturn]] void failRead(const TableInfo& table, const ColumnInfo& column, const QString& why);
QString recordText(const char* typeName, const QStringList& parts);
QString hiddenValueText();

// Adds the table and column to a decoding failure, since the codec is given only the row, a
// position and the stored type.
template <typename T>
T readValue(const TableInfo& table, const ColumnInfo& column, const Statement& row, int index, ColumnType type)
{
    try {
        return ColumnCodec<T>::read(row, index, type);
    } catch (const TableDataException& e) {
        failRead(table, column, e.message());
    } catch (const EnumNameException& e) {
        throw e.at(readPlace(table, column));
    }
}

// Fills a local record and returns it only when each column could be read; a failure throws, so no
// half-filled record gets out.
template <typename Table>
typename Table::Data mapRow(const Statement& row, const QString& prefix)
{
    const TableInfo& table = Table::info();
    const std::vector<int>& positions = columnPositions(row, table, prefix);
    typename Table::Data data;
    // The index serves kColumns and positions alike, so info() has to list its columns in the
    // order of kColumns. Otherwise values would land in the wrong fields.
    Table::Data::visit(data, [&](int i, auto& field) {
        using F = std::decay_t<decltype(field)>;
        const ColumnInfo& column = Table::kColumns[i];
        const int index = positions[static_cast<std::size_t>(i)];
        // The stored type is asked once: it says NULL and picks the decode.
        const ColumnType type = index < 0 ? ColumnType::Null : row.columnType(index);
        if constexpr (IsOptional<F>::value) {
            // A column missing from the result has position -1 and counts as NULL, so a nullable
            // field ends up empty here, while a NOT NULL one fails below.
            if (type == ColumnType::Null) {
                field.reset();
            } else {
                field = readValue<typename F::value_type>(table, column, row, index, type);
            }
        } else {
            if (type == ColumnType::Null) {
                failRead(table, column, QStringLiteral("NULL in a NOT NULL column"));
            }
            field = readValue<F>(table, column, row, index, type);
        }
    });
    return data;
}

// An empty optional becomes SQL NULL. companionColumns() needs this for a member that is present
// but empty; dataColumns() skips empty fields before it gets here.
template <typename T>
SqlValue encodeField(const T& value)
{
    if constexpr (IsOptional<T>::value) {
        if (!value) {
            return nullptr;
        }
        return ColumnCodec<typename T::value_type>::encode(*value);
    } else {
        return ColumnCodec<T>::encode(value);
    }
}

// Only date fields can be invalid. An empty optional passes, since it is stored as NULL, but a
// default-constructed QDateTime does not.
template <typename T>
bool isInvalidPointInTime(const T& value)
{
    if constexpr (std::is_same_v<T, QDateTime>) {
        return !value.isValid();
    } else if constexpr (std::is_same_v<T, std::optional<QDateTime>>) {
        return value && !value->isValid();
    } else {
        return false;
    }
}

// Collects the failures instead of stopping at the first. Absence counts only when isInserting is
// true, so an update may leave out a required column. The rowid member is not visited and so not
// checked.
template <typename Table>
QList<ValidationFailure> validate(const typename Table::Companion& change, bool isInserting)
{
    QList<ValidationFailure> failures;
    Table::Companion::visit(change, [&](int i, const auto& member) {
        const ColumnInfo& column = Table::kColumns[i];
        // Comes before both tests, so a column with a converter yields no failure here, neither
        // for its value nor for being absent.
        if (column.hasConverter()) {
            return;
        }
        if (member.isPresent()) {
            // The field types rule out NULL in a NOT NULL column; an invalid
            // point in time would otherwise be stored as a made-up second.
            if (isInvalidPointInTime(member.value())) {
                failures.append({QString::fromLatin1(column.fieldName), QStringLiteral("Not a valid point in time")});
            }
        } else if (isInserting && column.requiredOnInsert) {
            failures.append({QString::fromLatin1(column.fieldName), QString::fromLatin1(kRequiredValueMissing)});
        }
    });
    return failures;
}

// With one member present but empty, one present with a value and the rest absent, the list gets
// two entries, the first of them binding NULL. A present rowid adds a third, at the end.
template <typename Table>
ColumnValues companionColumns(const typename Table::Companion& change)
{
    // Room for the present members only: a wide table's change set often
    // holds a few, and this runs for every row written.
    std::size_t present = 0;
    Table::Companion::visit(change, [&](int, const auto& member) { present += member.isPresent() ? 1 : 0; });
    ColumnValues values;
    // One more than counted leaves room for the rowid entry added after the walk.
    values.reserve(present + 1);
    Table::Companion::visit(change, [&](int i, const auto& member) {
        if (member.isPresent()) {
            values.emplace_back(&Table::kColumns[i], encodeField(member.value()));
        }
    });
    // Has to be if constexpr: a NoRowid change set has no rowid member, so the inner code would
    // not compile for it.
    if constexpr (Table::Companion::kHasRowid) {
        if (change.rowid.isPresent()) {
            values.emplace_back(&kRowidColumn, SqlValue(change.rowid.value()));
        }
    }
    return values;
}

// Unlike a present null in a change set, an empty field gives no entry. An INSERT made from this
// list leaves such a column to its DEFAULT, and an UPDATE made from it would not clear the column.
template <typename Table>
ColumnValues dataColumns(const typename Table::Data& data)
{
    ColumnValues values;
    values.reserve(std::size(Table::kColumns));
    Table::Data::visit(data, [&](int i, const auto& field) {
        using F = std::decay_t<decltype(field)>;
        if constexpr (IsOptional<F>::value) {
            if (!field) {
                return;
            }
        }
        values.emplace_back(&Table::kColumns[i], encodeField(field));
    });
    return values;
}

// Each branch but the last two tests for one exact type; enums then go by name, and what remains
// is taken for a stored name. A new field type without a branch of its own falls into that last
// one and is written as a name, or fails to compile if its codec has no fitting text().
template <typename T>
nlohmann::ordered_json valueJson(const ValueSerializer& serializer, const T& value)
{
    if constexpr (std::is_same_v<T, QString>) {
        return serializer.text(value);
    } else if constexpr (std::is_same_v<T, qint64>) {
        return serializer.integer(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return serializer.real(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return serializer.truth(value);
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return serializer.dateTime(value);
    } else if constexpr (std::is_same_v<T, QStringList>) {
        return serializer.textList(value);
    } else if constexpr (std::is_same_v<T, QList<ArtistRef>>) {
        return serializer.artistRefs(value);
    } else if constexpr (std::is_enum_v<T>) {
        return serializer.enumName(ColumnCodec<T>::name(value));
    } else {
        return serializer.enumName(ColumnCodec<T>::text(value)); // a stored name
    }
}

template <typename T>
nlohmann::ordered_json fieldJson(const ValueSerializer& serializer, const T& value)
{
    if constexpr (IsOptional<T>::value) {
        return value ? valueJson(serializer, *value) : nlohmann::ordered_json(nullptr);
    } else {
        return valueJson(serializer, value);
    }
}

// Members are keyed by the C++ field name, albumId and not album_id, and ordered_json keeps them
// in column order. The value of a hidden column is not passed to the serializer, and in the output
// it looks the same as an empty field.
template <typename Table>
nlohmann::ordered_json dataJson(const typename Table::Data& data, const ValueSerializer& serializer)
{
    const TableInfo& table = Table::info();
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    Table::Data::visit(data, [&](int i, const auto& field) {
        const ColumnInfo& column = Table::kColumns[i];
        // A secret keeps its member, as in the text form, but not its value.
        object[column.fieldName] =
            table.isHiddenInText(column) ? nlohmann::ordered_json(nullptr) : fieldJson(serializer, field);
    });
    return object;
}

template <typename T>
QString fieldText(const T& value)
{
    if constexpr (IsOptional<T>::value) {
        return value ? ColumnCodec<typename T::value_type>::text(*value) : QStringLiteral("null");
    } else {
        return ColumnCodec<T>::text(value);
    }
}

template <typename Table>
QString dataText(const typename Table::Data& data, const char* typeName)
{
    const TableInfo& table = Table::info();
    QStringList parts;
    Table::Data::visit(data, [&](int i, const auto& field) {
        const ColumnInfo& column = Table::kColumns[i];
        parts.append(QString::fromLatin1(column.fieldName) + QStringLiteral(": ")
                     + (table.isHiddenInText(column) ? hiddenValueText() : fieldText(field)));
    });
    return recordText(typeName, parts);
}

// Keeps absent and present members apart in the text. A hidden member still shows whether it is
// present, but not whether it holds null.
template <typename Table>
QString companionText(const typename Table::Companion& change, const char* typeName)
{
    const TableInfo& table = Table::info();
    QStringList parts;
    auto memberText = [](const auto& member, bool hidden) {
        if (member.isAbsent()) {
            return QStringLiteral("Value.absent()");
        }
        return QStringLiteral("Value(%1)").arg(hidden ? hiddenValueText() : fieldText(member.value()));
    };
    Table::Companion::visit(change, [&](int i, const auto& member) {
        const ColumnInfo& column = Table::kColumns[i];
        parts.append(QString::fromLatin1(column.fieldName) + QStringLiteral(": ")
                     + memberText(member, table.isHiddenInText(column)));
    });
    if constexpr (Table::Companion::kHasRowid) {
        parts.append(QStringLiteral("rowid: ") + memberText(change.rowid, false));
    }
    return recordText(typeName, parts);
}

// Empty fields share one fixed number, so two records that are both empty in a column still hash
// alike.
template <typename T>
std::size_t fieldHash(const T& value)
{
    if constexpr (IsOptional<T>::value) {
        return value ? ColumnCodec<typename T::value_type>::hash(*value) : std::size_t(0x6e756c6cULL);
    } else {
        return ColumnCodec<T>::hash(value);
    }
}

// Has to stay in step with the record's operator==: a codec hash that took in more than
// fieldEquals() compares would give equal records different hashes.
template <typename Data>
std::size_t dataHash(const Data& data)
{
    std::size_t seed = 0;
    Data::visit(data, [&](int, const auto& field) { seed = mixHash(seed, fieldHash(field)); });
    return seed;
}

} // namespace tarlo::records

// Name is the stem: Songs defines SongsTable::map() and the SongsTableData functions. They are not
// inline, so expand this once per table, in a .cpp and in the table's namespace; a second
// expansion in another .cpp gives duplicate definitions at link time. The table's info() is not
// covered and needs its own definition.
#define TARLO_DEFINE_DATA_RECORDS(Name)                                                                   \
    Name##TableData Name##Table::map(const ::tarlo::Statement& row, const QString& tablePrefix) const     \
    {                                                                                                     \
        return ::tarlo::records::mapRow<Name##Table>(row, tablePrefix);                                   \
    }                                                                                                     \
    ::tarlo::ColumnValues Name##TableData::toColumns() const                                              \
    {                                                                                                     \
        return ::tarlo::records::dataColumns<Name##Table>(*this);                                         \
    }                                                                                                     \
    nlohmann::ordered_json Name##TableData::toJson(const ::tarlo::ValueSerializer& serializer) const     \
    {                                                                                                     \
        return ::tarlo::records::dataJson<Name##Table>(*this, serializer);                                \
    }                                                                                                     \
    QString Name##TableData::toString() const                                                             \
    {                                                                                                     \
        return ::tarlo::records::dataText<Name##Table>(*this, #Name "TableData");                         \
    }                                                                                                     \
    std::size_t Name##TableData::hash() const                                                             \
    {                                                                                                     \
        return ::tarlo::records::dataHash(*this);                                                         \
    }

// Instantiates the record operations declared by TARLO_DECLARE_TABLE.
#define TARLO_DEFINE_TABLE_RECORDS(Name)                                                                  \
    TARLO_DEFINE_DATA_RECORDS(Name)                                                                       \
    QList<::tarlo::ValidationFailure> Name##Table::validateIntegrity(const Name##TableCompanion& change,  \
                                                                     bool isInserting) const              \
    {                                                                                                     \
        return ::tarlo::records::validate<Name##Table>(change, isInserting);                              \
    }                                                                                                     \
    ::tarlo::ColumnValues Name##TableCompanion::toColumns() const                                         \
    {                                                                                                     \
        return ::tarlo::records::companionColumns<Name##Table>(*this);                                    \
    }                                                                                                     \
    QString Name##TableCompanion::toString() const                                                        \
    {                                                                                                     \
        return ::tarlo::records::companionText<Name##Table>(*this, #Name "TableCompanion");               \
    }

// For TARLO_DECLARE_TABLE_WITHOUT_COMPANION.
#define TARLO_DEFINE_TABLE_RECORDS_WITHOUT_COMPANION(Name) TARLO_DEFINE_DATA_RECORDS(Name)
