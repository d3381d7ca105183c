/*
 * Turns the static table descriptions into SQL and supplies shared helpers for reading and writing
 * records. ColumnInfo writes one column definition, and TableInfo joins these with the key clauses
 * into CREATE TABLE. On reads, columnPositions maps table columns to result columns once per
 * statement, and the codec functions handle stored values whose type differs from the expected
 * one. Failures surface as exceptions. A TableDefinition keeps only a pointer to its TableInfo,
 * which must therefore outlive it.
 */
#include "database/tables/table_definition.h"

#include "database/tables/column_codec.h"
#include "database/tables/table_records.h"

#include <cmath>
#include <limits>

namespace tarlo {

namespace {

// Quoting lets an SQL keyword serve as a name; an inner quote is doubled, so a"b becomes "a""b".
QString quoteIdentifier(const char* name)
{
    QString text = QString::fromLatin1(name);
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString quotedList(const std::vector<const char*>& names)
{
    QStringList parts;
    for (const char* name : names) {
        parts.append(quoteIdentifier(name));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace

// Kept apart from the tables' own column lists. SQLite offers rowid on tables made by
// createTableSql because no WITHOUT ROWID clause is written.
const ColumnInfo kRowidColumn{"rowid", "rowid", ColumnKind::Integer, false, false, nullptr, nullptr};

// ---- ColumnInfo ----

const char* ColumnInfo::sqlType() const
{
    switch (kind) {
    case ColumnKind::Integer:
    case ColumnKind::Bool:
    case ColumnKind::DateTime:
        return "INTEGER";
    case ColumnKind::Real:
        return "REAL";
    case ColumnKind::Text:
    case ColumnKind::Enumeration:
    case ColumnKind::StringList:
    case ColumnKind::ArtistRefList:
        return "TEXT";
    }
    return "TEXT";
}

// Compares the whole constraint text, so adding anything to it makes the column count as not
// auto-incrementing. createTableSql would then write a second PRIMARY KEY clause, which SQLite
// rejects.
bool ColumnInfo::isAutoIncrement() const
{
    return constraint && qstrcmp(constraint, kAutoIncrement) == 0;
}

bool ColumnInfo::hasConverter() const
{
    return kind == ColumnKind::Enumeration || kind == ColumnKind::StringList || kind == ColumnKind::ArtistRefList;
}

QString ColumnInfo::definitionSql() const
{
    QString sql = quoteIdentifier(sqlName) + QLatin1Char(' ') + QLatin1String(sqlType());
    sql += nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
    if (defaultSql) {
        sql += QStringLiteral(" DEFAULT ") + QString::fromUtf8(defaultSql);
    }
    if (constraint) {
        sql += QLatin1Char(' ') + QString::fromUtf8(constraint);
    }
    // A Bool is a plain INTEGER to SQLite, so this CHECK is what keeps out a value such as 2; NULL
    // still passes in a nullable column.
    if (kind == ColumnKind::Bool) {
        sql += QStringLiteral(" CHECK (") + quoteIdentifier(sqlName) + QStringLiteral(" IN (0, 1))");
    }
    return sql;
}

// ---- TableInfo ----

int TableInfo::columnIndex(QAnyStringView name) const
{
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (QAnyStringView::compare(name, QLatin1String(columns[i].sqlName)) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Finds the column that SQLite treats as another name for rowid: a sole primary key of declared
// type INTEGER. An AUTOINCREMENT key is such an alias too but yields null here, so null does not
// prove that there is none. Bool and DateTime keys qualify as well, since sqlType gives INTEGER
// for them.
const ColumnInfo* TableInfo::rowidAliasKey() const
{
    if (keys.primaryKey.size() != 1) {
        return nullptr;
    }
    const int index = columnIndex(QLatin1String(keys.primaryKey.front()));
    if (index < 0) {
        return nullptr;
    }
    const ColumnInfo& key = columns[static_cast<std::size_t>(index)];
    if (qstrcmp(key.sqlType(), "INTEGER") != 0 || key.isAutoIncrement()) {
        return nullptr;
    }
    return &key;
}

bool TableInfo::isHiddenInText(const ColumnInfo& column) const
{
    for (const char* name : keys.hiddenInText) {
        if (qstrcmp(name, column.sqlName) == 0) {
            return true;
        }
    }
    return false;
}

QString TableInfo::createTableSql() const
{
    QStringList parts;
    bool autoIncrement = false;
    for (const ColumnInfo& column : columns) {
        parts.append(column.definitionSql());
        autoIncrement = autoIncrement || column.isAutoIncrement();
    }
    // SQLite wants table constraints after all columns. An AUTOINCREMENT column already declares
    // the key, so scrobble_queue gets no PRIMARY KEY clause here, only UNIQUE ("song_id",
    // "provider", "submission", "session_key").
    if (!keys.primaryKey.empty() && !autoIncrement) {
        parts.append(QStringLiteral("PRIMARY KEY (") + quotedList(keys.primaryKey) + QLatin1Char(')'));
    }
    for (const auto& unique : keys.uniqueKeys) {
        parts.append(QStringLiteral("UNIQUE (") + quotedList(unique) + QLatin1Char(')'));
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoteIdentifier(sqlName) + QStringLiteral(" (")
        + parts.join(QStringLiteral(", ")) + QStringLiteral(");");
}

// ---- TableDefinition ----

TableDefinition::TableDefinition(const TableInfo& info, TarloDatabase* database, QString alias)
    : info_(&info)
    , database_(database)
    , alias_(std::move(alias))
{
}

const ColumnInfo* TableDefinition::column(QAnyStringView sqlName) const
{
    const int index = info_->columnIndex(sqlName);
    return index < 0 ? nullptr : &info_->columns[static_cast<std::size_t>(index)];
}

// The database counts by its address, so the value holds only within one run of the program.
std::size_t TableDefinition::hash() const
{
    return combinedHash(aliasedName(), actualTableName(), reinterpret_cast<quintptr>(database_));
}

// ---- Failures ----

namespace {

QString describeFailures(const QString& table, const QList<ValidationFailure>& failures)
{
    QStringList parts;
    for (const ValidationFailure& failure : failures) {
        parts.append(failure.field + QStringLiteral(": ") + failure.message);
    }
    return QStringLiteral("Invalid data for %1: %2").arg(table, parts.join(QStringLiteral("; ")));
}

QString enumNameMessage(const QString& word, const QString& enumName, const QString& where)
{
    const QString message = QStringLiteral("No enum value with that name: \"%1\" (%2)").arg(word, enumName);
    return where.isEmpty() ? message : where + QStringLiteral(": ") + message;
}

} // namespace

// The base class text is built first, while the parameters are still whole. message_ then reads
// word_ and enumName_ because the parameters have been moved from, so both members must be
// declared before message_.
EnumNameException::EnumNameException(QString word, QString enumName, QString where)
    : std::invalid_argument(enumNameMessage(word, enumName, where).toStdString())
    , word_(std::move(word))
    , enumName_(std::move(enumName))
    , message_(enumNameMessage(word_, enumName_, where))
{
}

InvalidDataException::InvalidDataException(const QString& table, QList<ValidationFailure> failures)
    : TableDataException(describeFailures(table, failures))
    , failures_(std::move(failures))
{
}

// ---- Codecs ----

qint64 dateTimeToSeconds(const QDateTime& value)
{
    // Integer division truncates: the fraction of the second is dropped.
    return value.toMSecsSinceEpoch() / 1000;
}

QDateTime dateTimeFromSeconds(qint64 seconds)
{
    // The limit, 9223372036854775, is the largest count whose product with 1000 still fits in
    // qint64.
    constexpr qint64 kLimit = std::numeric_limits<qint64>::max() / 1000;
    if (seconds > kLimit || seconds < -kLimit) {
        throw RowReadException(QStringLiteral("%1 s since 1970 is out of range for a point in time").arg(seconds));
    }
    QDateTime value = QDateTime::fromMSecsSinceEpoch(seconds * 1000);
    if (!value.isValid()) {
        throw RowReadException(QStringLiteral("%1 s since 1970 is out of range for a point in time").arg(seconds));
    }
    return value;
}

void bindOptionalSeconds(Statement& statement, int index, const std::optional<QDateTime>& value)
{
    value ? statement.bindInt64(index, dateTimeToSeconds(*value)) : statement.bindNull(index);
}

namespace codec {

void wrongType(const char* expected)
{
    throw RowReadException(QStringLiteral("the stored value is not %1").arg(QLatin1String(expected)));
}

qint64 integerFromNonInteger(const Statement& row, int index, ColumnType type)
{
    // Anything but a real stops here, because wrongType throws and never returns.
    if (type != ColumnType::Float) {
        wrongType("a number");
    }
    // A real in an integer column is truncated.
    const double value = std::trunc(row.columnDouble(index));
    // NaN fails both comparisons and so is rejected by the negated test. The upper bound is
    // exclusive because 2^63 does not fit in qint64, while -2^63 does; a cast outside the range
    // would be undefined. A stored 3.9 passes as 3 and -3.9 as -3.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) {
        wrongType("an integer in range");
    }
    return static_cast<qint64>(value);
}

double realFromNonReal(const Statement& row, int index, ColumnType type)
{
    if (type != ColumnType::Integer) {
        wrongType("a number");
    }
    return static_cast<double>(row.columnInt64(index));
}

std::string utf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace codec

// ---- Record helpers ----

namespace records {

// The prefix tells apart joined tables with like-named columns: prefix s gives s.title, an empty
// one gives title.
std::string columnKey(const std::string& prefix, const ColumnInfo& column)
{
    if (prefix.empty()) {
        return column.sqlName;
    }
    return prefix + '.' + column.sqlName;
}

const std::vector<int>& columnPositions(const Statement& row, const TableInfo& table, const QString& prefix)
{
    // The map is kept with the statement under the table's address and the prefix, so names are
    // looked up once rather than for each row. The TableInfo must stay at one address, as the
    // static locals in the info functions do.
    if (const std::vector<int>* kept = row.columnMap(&table, prefix)) {
        return *kept;
    }
    const std::string utf8Prefix = prefix.toStdString();
    std::vector<int> positions;
    positions.reserve(table.columns.size());
    for (const ColumnInfo& column : table.columns) {
        // Positions follow the order of table.columns, while the lookup goes by name, so a SELECT
        // may list its columns in another order.
        positions.push_back(row.columnIndex(columnKey(utf8Prefix, column)));
    }
    return row.keepColumnMap(&table, prefix, std::move(positions));
}

QString readPlace(const TableInfo& table, const ColumnInfo& column)
{
    return QStringLiteral("Cannot read %1.%2").arg(QLatin1String(table.sqlName), QLatin1String(column.sqlName));
}

void failRead(const TableInfo& table, const ColumnInfo& column, const QString& why)
{
    throw RowReadException(readPlace(table, column) + QStringLiteral(": ") + why);
}

QString recordText(const char* typeName, const QStringList& parts)
{
    return QLatin1String(typeName) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString hiddenValueText()
{
    return QStringLiteral("<hidden>");
}

} // namespace records

} // namespace tarlo
