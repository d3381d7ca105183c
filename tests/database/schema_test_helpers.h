#pragma once

// Building database files from the schema fixtures, and reading a file's
// schema as plain sets so that two files can be compared.

#include "database/sqlite/connection.h"
#include "support/paths.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <set>

namespace tarlo::test {

inline QString readFixture(const QString& name)
{
    QFile file(fixturePath(name));
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("missing fixture " + name.toStdString());
    }
    return QString::fromUtf8(file.readAll());
}

// The pragmas every connection of the database sets before anything else.
inline void configureForTest(Connection& connection)
{
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    connection.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
}

inline std::unique_ptr<Connection> openConfigured(const QString& path)
{
    auto connection = Connection::open(path);
    configureForTest(*connection);
    return connection;
}

// Writes the file of a fixture ("schema_v43.sql") at path.
inline void buildFromFixture(const QString& path, const QString& fixture)
{
    auto connection = openConfigured(path);
    Transaction transaction(*connection);
    connection->execute(readFixture(fixture));
    transaction.commit();
}

// Rows of a query as "a|b|NULL" lines.
inline QStringList queryRows(Connection& connection, const QString& sql)
{
    QStringList rows;
    Statement select = connection.prepare(sql);
    while (select.step() == StepResult::Row) {
        QStringList values;
        for (int column = 0; column < select.columnCount(); ++column) {
            values.append(select.columnIsNull(column) ? QStringLiteral("NULL") : select.columnText(column));
        }
        rows.append(values.join(QLatin1Char('|')));
    }
    return rows;
}

inline QStringList columnsOf(Connection& connection, const QString& table)
{
    return queryRows(connection, QStringLiteral("SELECT name FROM pragma_table_info('%1') ORDER BY cid").arg(table));
}

// What two schemas must agree on: tables, each column's type, nullability,
// default and key position, each index with its columns and text, and each
// foreign key.
struct SchemaShape {
    std::set<QString> tables;
    std::set<QString> columns;
    std::set<QString> indexes;
    std::set<QString> foreignKeys;
    // CHECK constraints, without quotes, from the stored table texts.
    std::set<QString> checks;
};

inline SchemaShape readSchemaShape(Connection& connection)
{
    SchemaShape shape;
    for (const QString& table : queryRows(connection, QStringLiteral(
             "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name"))) {
        shape.tables.insert(table);
        for (const QString& column : queryRows(connection,
                 QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('%1')").arg(table))) {
            shape.columns.insert(table + QLatin1Char('.') + column);
        }
        for (const QString& key : queryRows(connection,
                 QStringLiteral("SELECT \"from\", \"table\", \"to\", on_delete FROM pragma_foreign_key_list('%1')").arg(table))) {
            shape.foreignKeys.insert(table + QLatin1Char('.') + key);
        }
        const QString sql = queryRows(connection,
            QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = '%1'").arg(table)).value(0);
        static const QRegularExpression check(QStringLiteral("CHECK\\s*\\(([^()]*\\([^()]*\\))\\)"));
        for (auto match = check.globalMatch(sql); match.hasNext();) {
            QString text = match.next().captured(1);
            text.remove(QLatin1Char('"'));
            shape.checks.insert(table + QStringLiteral(": ") + text.simplified());
        }
    }
    for (const QString& index : queryRows(connection, QStringLiteral(
             "SELECT name, tbl_name, ifnull(sql, '') FROM sqlite_master WHERE type = 'index' ORDER BY name"))) {
        const QString name = index.section(QLatin1Char('|'), 0, 0);
        const QStringList columns = queryRows(connection,
            QStringLiteral("SELECT name FROM pragma_index_info('%1') ORDER BY seqno").arg(name));
        shape.indexes.insert(index + QStringLiteral(" [") + columns.join(QLatin1Char(',')) + QLatin1Char(']'));
    }
    return shape;
}

// Entries of a that b lacks, prefixed with "-", and of b that a lacks, "+".
inline QStringList differences(const std::set<QString>& a, const std::set<QString>& b)
{
    QStringList out;
    for (const QString& entry : a) {
        if (!b.count(entry)) {
            out.append(QStringLiteral("- ") + entry);
        }
    }
    for (const QString& entry : b) {
        if (!a.count(entry)) {
            out.append(QStringLiteral("+ ") + entry);
        }
    }
    return out;
}

// The text of the sqlite3 shell's .dump of a file.
inline QString dumpWithShell(const QString& path)
{
    QProcess shell;
    shell.start(QStringLiteral("sqlite3"), {path, QStringLiteral(".dump")});
    if (!shell.waitForFinished(30000) || shell.exitCode() != 0) {
        throw std::runtime_error("sqlite3 .dump failed");
    }
    return QString::fromUtf8(shell.readAllStandardOutput());
}

} // namespace tarlo::test
