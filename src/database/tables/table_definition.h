/*
 * Turns one column list into a table definition type, a row record and, in the fuller form, a
 * change set. The generator macros are applied to the same list, so a column has the same position
 * in kColumns, among the record's members and in the index that visit() hands out. TypedTable
 * links a definition to its record types and to the static info(), while TableDefinition holds
 * what tells one definition from another. Small functions such as copyWith() are generated inline;
 * reading, encoding, validation, text and hashing are only declared, and the record macros define
 * them in each table's .cpp.
 */
#pragma once

// The table machinery. Each table is declared once, as an X-macro list of its
// columns:
//
//   #define TARLO_SONGS_COLUMNS(X)
//       X(id,    "id",       Text, NotNull, Req, nullptr, nullptr)
//       X(albumId, "album_id", Text, Null,  Opt, nullptr, "REFERENCES albums (id) ON DELETE SET NULL")
//
// (field, SQL name, kind from tarlo::col, NotNull|Null, Req|Opt in an insert,
// DEFAULT literal or nullptr, constraint text or nullptr). From that list
// TARLO_DECLARE_TABLE makes the definition type (SongsTable), the row record
// (SongsTableData) and the change set (SongsTableCompanion); the table's .cpp
// gives the keys in info() and instantiates the record operations with
// TARLO_DEFINE_TABLE_RECORDS (table_records.h).

#include "database/tables/table_types.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace tarlo {

class Statement;
class ValueSerializer;
// Declared here so that the generated toJson() can use it as a default argument. It is called anew
// each time toJson() is given no serializer, and the reference it returns has to stay valid for
// that call.
const ValueSerializer& defaultValueSerializer();

// What every table definition answers, whatever its row types.
class TableDefinition {
public:
    // An empty alias means that the table goes by its own name. The definition keeps plain
    // pointers and frees nothing, so the TableInfo and the database have to outlive it and its
    // copies.
    TableDefinition(const TableInfo& info, TarloDatabase* database, QString alias);

    const TableInfo& tableInfo() const { return *info_; }
    // The SQL name of the table.
    QString actualTableName() const { return QString::fromLatin1(info_->sqlName); }
    // The name used for the table in generated SQL: the alias when set.
    QString aliasedName() const { return alias_.isEmpty() ? actualTableName() : alias_; }
    const QString& alias() const { return alias_; }
    TarloDatabase* attachedDatabase() const { return database_; }
    // A view into the TableInfo, not a copy, so it is valid only as long as that TableInfo is.
    std::span<const ColumnInfo> columns() const { return info_->columns; }
    const ColumnInfo* column(QAnyStringView sqlName) const;
    // The alias has no part in this: an aliased definition gives the same statement as the plain
    // one.
    QString createTableSql() const { return info_->createTableSql(); }

    // Compares the effective name and not alias_, so songs without an alias equals songs with the
    // alias "songs", while songs under "excluded" equals neither.
    bool operator==(const TableDefinition& other) const
    {
        // The TableInfo is compared by address, which works only while a table's info() hands out
        // the same object on each call.
        return info_ == other.info_ && aliasedName() == other.aliasedName() && database_ == other.database_;
    }
    // Has to agree with operator==. An unset alias and an alias equal to the table's own name
    // compare equal but are different strings, so hashing alias_ directly would give equal
    // definitions different hashes.
    std::size_t hash() const;

private:
    // Not owned; the address also serves as the table's identity in operator==.
    const TableInfo* info_;
    TarloDatabase* database_;
    // Empty stands for no alias, so aliasedName() then falls back to the SQL name.
    QString alias_;
};

// Self is the derived class, so this base can call its static info() and build new Self objects
// without virtual calls. DataT and CompanionT are only named here, which lets the generators
// derive from this class while both structs are still forward declarations. CompanionT is void for
// a table without a change set.
template <typename Self, typename DataT, typename CompanionT>
class TypedTable : public TableDefinition {
public:
    using Data = DataT;
    using Companion = CompanionT;

    // Runs before the derived part exists, so info() has to be static. The generated classes
    // inherit this constructor and have no instance members of their own to set up.
    explicit TypedTable(TarloDatabase* database, QString alias = {})
        : TableDefinition(Self::info(), database, std::move(alias))
    {
    }

    // The same table under another name, e.g. "excluded" in an upsert.
    Self createAlias(const QString& alias) const { return Self(attachedDatabase(), alias); }
};

} // namespace tarlo

// ---- Generators over a column list ----

#define TARLO_FIELD_TYPE(Kind, Nullability) ::tarlo::FieldType<::tarlo::col::Kind, ::tarlo::col::Nullability>

// Without the braces a qint64, double or bool field would start with an indeterminate value.
// Members come out in list order, so moving a column in the list also changes what positional
// initialisers of the record mean.
#define TARLO_DATA_FIELD(field, sql, Kind, Nullability, Req, def, cons) TARLO_FIELD_TYPE(Kind, Nullability) field{};
// Value keeps a column that was left out apart from one set to NULL. For albumId, absent gives no
// entry in toColumns(), while present but empty binds NULL.
#define TARLO_COMPANION_FIELD(field, sql, Kind, Nullability, Req, def, cons) \
    ::tarlo::Value<TARLO_FIELD_TYPE(Kind, Nullability)> field{};
// One statement per column, so the increments happen in list order: id is visited with 0, then
// albumId with 1. That number is the subscript into kColumns. Self is deduced, so the same walk
// hands const fields to a reader and writable ones to mapRow().
#define TARLO_VISIT_FIELD(field, sql, Kind, Nullability, Req, def, cons) visitor(index++, self.field);
// Begins with && because the list expands directly after "return true". Two columns give true &&
// fieldEquals(id, other.id) && fieldEquals(albumId, other.albumId), which stops at the first
// difference.
#define TARLO_EQUAL_FIELD(field, sql, Kind, Nullability, Req, def, cons) &&::tarlo::fieldEquals(field, other.field)

// Given records whether the caller named the field at all. A nullable field needs that: giving an
// empty albumId clears it, while not naming it keeps the old value. Designated initialisers have
// to follow the column order of the list.
#define TARLO_DATA_GIVEN_FIELD(field, sql, Kind, Nullability, Req, def, cons) \
    ::tarlo::Given<TARLO_FIELD_TYPE(Kind, Nullability)> field{};
// Three outcomes are possible: a member not named stays as copied, one given as absent drops out
// of the change, and one given a value is set. A bare Value could not tell the first from the
// second.
#define TARLO_COMPANION_GIVEN_FIELD(field, sql, Kind, Nullability, Req, def, cons) \
    ::tarlo::Given<::tarlo::Value<TARLO_FIELD_TYPE(Kind, Nullability)>> field{};
// Relies on the names with and copy inside the generated copyWith() functions, so renaming either
// there breaks the tables. It works on the copy's member and leaves the original record as it was.
#define TARLO_APPLY_GIVEN(field, sql, Kind, Nullability, Req, def, cons) with.field.applyTo(copy.field);

// Expands inside toCompanion(), where field is the record's own member and change is the local
// change set. A rowid member is not in the column list, so the record has none to hand over and
// this step does not touch it.
#define TARLO_TO_COMPANION(field, sql, Kind, Nullability, Req, def, cons) \
    ::tarlo::assignMember(change.field, field, nullToAbsent);

// The Req or Opt from the list is pasted onto macro names, so it has to be spelled exactly so;
// another word leaves an undeclared identifier and the build stops. The result is what
// validateIntegrity() tests as requiredOnInsert.
#define TARLO_REQUIRED_Req true
#define TARLO_REQUIRED_Opt false
// Builds one element of kColumns. The array is constexpr, so the entries have to be constants,
// such as string literals or nullptr. #field turns the C++ member name into a string, so renaming
// a member in the list also renames its key in toJson() and in validation failures.
#define TARLO_COLUMN_INFO(field, sql, Kind, Nullability, Req, def, cons) \
    ::tarlo::ColumnInfo{sql, #field, ::tarlo::columnKindOf<::tarlo::col::Kind>(), ::tarlo::col::Nullability, \
                        TARLO_REQUIRED_##Req, def, cons},

// Parameters follow list order, so swapping two Req columns of the same type in a list changes
// what existing insert() calls mean without a compile error.
#define TARLO_INSERT_PARAM_Req(Kind, Nullability, field) TARLO_FIELD_TYPE(Kind, Nullability) field,
// An Opt column is no parameter of insert(); callers set it afterwards on the returned change set
// or through copyWith().
#define TARLO_INSERT_PARAM_Opt(Kind, Nullability, field)
// With id as Req and albumId as Opt, insert() takes id and then InsertArgsEnd. That closing
// parameter gives the comma after the last Req column something to stand before, and its default
// lets callers ignore it.
#define TARLO_INSERT_PARAM(field, sql, Kind, Nullability, Req, def, cons) TARLO_INSERT_PARAM_##Req(Kind, Nullability, field)
// The right-hand name is the by-value parameter, which hides the member of the same name, so
// moving from it takes nothing from the caller's own object. It has to select the same columns as
// TARLO_INSERT_PARAM, or there would be no parameter to move from.
#define TARLO_INSERT_ASSIGN_Req(field) change.field = std::move(field);
#define TARLO_INSERT_ASSIGN_Opt(field)
#define TARLO_INSERT_ASSIGN(field, sql, Kind, Nullability, Req, def, cons) TARLO_INSERT_ASSIGN_##Req(field)

// Stands outside the column list, so visit() does not reach it: toColumns() and toString() add it
// separately, and validateIntegrity() does not look at it. A table with row ids whose key is a
// single INTEGER column needs no such member, since in SQLite that column is the row id itself.
#define TARLO_ROWID_MEMBER_WithRowid ::tarlo::Value<qint64> rowid{};
#define TARLO_ROWID_MEMBER_NoRowid
// Comes after the column slots, so .rowid has to be the last designated initialiser in a
// copyWith() call.
#define TARLO_ROWID_GIVEN_WithRowid ::tarlo::Given<::tarlo::Value<qint64>> rowid{};
#define TARLO_ROWID_GIVEN_NoRowid
// Needed beside TARLO_APPLY_GIVEN, which covers listed columns only; without it copyWith() would
// silently ignore a given rowid.
#define TARLO_ROWID_APPLY_WithRowid with.rowid.applyTo(copy.rowid);
#define TARLO_ROWID_APPLY_NoRowid
// Lets templates ask with if constexpr whether the rowid member exists. The flag and the member
// are chosen by the same ROWID word, so they cannot disagree.
#define TARLO_HAS_ROWID_WithRowid true
#define TARLO_HAS_ROWID_NoRowid false

// Declares NameTable, NameTableData and NameTableCompanion. ROWID is
// WithRowid when the change set ends with the implicit rowid member (a table
// with row ids whose key is not a single INTEGER column), else NoRowid.
#define TARLO_DECLARE_TABLE(Name, COLUMNS, ROWID)                                                            \
    struct Name##TableData;                                                                                  \
    struct Name##TableCompanion;                                                                             \
                                                                                                             \
    class Name##Table final : public ::tarlo::TypedTable<Name##Table, Name##TableData, Name##TableCompanion> { \
    public:                                                                                                  \
        static constexpr ::tarlo::ColumnInfo kColumns[] = {COLUMNS(TARLO_COLUMN_INFO)};                      \
        static const ::tarlo::TableInfo& info();                                                             \
        using TypedTable::TypedTable;                                                                        \
                                                                                                             \
        /* Reads a result row by column name ("prefix.column" with a prefix). */                            \
        Name##TableData map(const ::tarlo::Statement& row, const QString& tablePrefix = {}) const;           \
        /* The insert check: failures keyed by field name; empty when fine. */                              \
        QList<::tarlo::ValidationFailure> validateIntegrity(const Name##TableCompanion& change,              \
                                                            bool isInserting = false) const;                 \
    };                                                                                                       \
                                                                                                             \
    struct Name##TableCompanion {                                                                            \
        COLUMNS(TARLO_COMPANION_FIELD)                                                                       \
        TARLO_ROWID_MEMBER_##ROWID                                                                           \
        static constexpr bool kHasRowid = TARLO_HAS_ROWID_##ROWID;                                           \
                                                                                                             \
        /* The insert form: the columns required in an insert as plain values. */                           \
        static Name##TableCompanion insert(COLUMNS(TARLO_INSERT_PARAM)::tarlo::InsertArgsEnd = {})           \
        {                                                                                                    \
            Name##TableCompanion change;                                                                     \
            COLUMNS(TARLO_INSERT_ASSIGN)                                                                     \
            return change;                                                                                   \
        }                                                                                                    \
        template <typename Self, typename Visitor>                                                           \
        static void visit(Self& self, Visitor&& visitor)                                                     \
        {                                                                                                    \
            int index = 0;                                                                                   \
            COLUMNS(TARLO_VISIT_FIELD)                                                                       \
            (void)index;                                                                                     \
        }                                                                                                    \
        /* The slots that copyWith replaces; the others are copied. */                                      \
        struct With {                                                                                        \
            COLUMNS(TARLO_COMPANION_GIVEN_FIELD)                                                             \
            TARLO_ROWID_GIVEN_##ROWID                                                                        \
        };                                                                                                   \
        /* copyWith({.name = x, .songsHydrated = ::tarlo::absent}) */                                       \
        Name##TableCompanion copyWith(const With& with) const                                                \
        {                                                                                                    \
            Name##TableCompanion copy = *this;                                                               \
            COLUMNS(TARLO_APPLY_GIVEN)                                                                       \
            TARLO_ROWID_APPLY_##ROWID                                                                        \
            return copy;                                                                                     \
        }                                                                                                    \
        /* The present members only; a present null binds NULL. */                                          \
        ::tarlo::ColumnValues toColumns() const;                                                             \
        QString toString() const;                                                                            \
        bool operator==(const Name##TableCompanion&) const = default;                                        \
    };                                                                                                       \
                                                                                                             \
    struct Name##TableData {                                                                                 \
        COLUMNS(TARLO_DATA_FIELD)                                                                            \
                                                                                                             \
        template <typename Self, typename Visitor>                                                           \
        static void visit(Self& self, Visitor&& visitor)                                                     \
        {                                                                                                    \
            int index = 0;                                                                                   \
            COLUMNS(TARLO_VISIT_FIELD)                                                                       \
            (void)index;                                                                                     \
        }                                                                                                    \
        /* Every NOT NULL column, and each nullable one whose field is set. */                              \
        ::tarlo::ColumnValues toColumns() const;                                                             \
        /* Every member present; with nullToAbsent empty fields stay absent. */                             \
        Name##TableCompanion toCompanion(bool nullToAbsent = false) const                                    \
        {                                                                                                    \
            Name##TableCompanion change;                                                                     \
            COLUMNS(TARLO_TO_COMPANION)                                                                      \
            return change;                                                                                   \
        }                                                                                                    \
        struct With {                                                                                        \
            COLUMNS(TARLO_DATA_GIVEN_FIELD)                                                                  \
        };                                                                                                   \
        /* The record with the given fields replaced. */                                                    \
        Name##TableData copyWith(const With& with) const                                                     \
        {                                                                                                    \
            Name##TableData copy = *this;                                                                    \
            COLUMNS(TARLO_APPLY_GIVEN)                                                                       \
            return copy;                                                                                     \
        }                                                                                                    \
        nlohmann::ordered_json toJson(const ::tarlo::ValueSerializer& serializer = ::tarlo::defaultValueSerializer()) const;                                                               \
        QString toString() const;                                                                            \
        std::size_t hash() const;                                                                            \
        /* Field by field in column order; list fields by instance. */                                        \
        bool operator==(const Name##TableData& other) const { return true COLUMNS(TARLO_EQUAL_FIELD); }      \
    };

// Declares the row record only, for the tables that nothing writes through a
// change set (the derived index tables and the two lease tables).
#define TARLO_DECLARE_TABLE_WITHOUT_COMPANION(Name, COLUMNS)                                             \
    struct Name##TableData;                                                                              \
                                                                                                         \
    class Name##Table final : public ::tarlo::TypedTable<Name##Table, Name##TableData, void> {           \
    public:                                                                                              \
        static constexpr ::tarlo::ColumnInfo kColumns[] = {COLUMNS(TARLO_COLUMN_INFO)};                  \
        static const ::tarlo::TableInfo& info();                                                         \
        using TypedTable::TypedTable;                                                                    \
        Name##TableData map(const ::tarlo::Statement& row, const QString& tablePrefix = {}) const;       \
    };                                                                                                   \
                                                                                                         \
    struct Name##TableData {                                                                             \
        COLUMNS(TARLO_DATA_FIELD)                                                                        \
                                                                                                         \
        template <typename Self, typename Visitor>                                                       \
        static void visit(Self& self, Visitor&& visitor)                                                 \
        {                                                                                                \
            int index = 0;                                                                               \
            COLUMNS(TARLO_VISIT_FIELD)                                                                   \
            (void)index;                                                                                 \
        }                                                                                                \
        ::tarlo::ColumnValues toColumns() const;                                                         \
        struct With {                                                                                    \
            COLUMNS(TARLO_DATA_GIVEN_FIELD)                                                              \
        };                                                                                               \
        Name##TableData copyWith(const With& with) const                                                 \
        {                                                                                                \
            Name##TableData copy = *this;                                                                \
            COLUMNS(TARLO_APPLY_GIVEN)                                                                   \
            return copy;                                                                                 \
        }                                                                                                \
        nlohmann::ordered_json toJson(const ::tarlo::ValueSerializer& serializer = ::tarlo::defaultValueSerializer()) const;                                                           \
        QString toString() const;                                                                        \
        std::size_t hash() const;                                                                        \
        bool operator==(const Name##TableData& other) const { return true COLUMNS(TARLO_EQUAL_FIELD); }  \
    };
