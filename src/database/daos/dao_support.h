#pragma once

// Small pieces shared by the data-access objects.

#include "database/rules/rule_support.h"
#include "database/tarlo_database.h"
#include "database/tables/database_tables.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace tarlo::dao {

// Id lists reach SQL in slices of at most this many ids, each slice bound as
// one JSON text ("... IN (SELECT value FROM json_each(?))").
inline constexpr qsizetype kIdsPerStatement = 500;

// Runs fn(Connection&) on the writer: inside the caller's open transaction
// when one is given (whose own scope then applies), else in a transaction of
// its own under the given scope.
template <typename Fn>
QCoro::Task<detail::ResultOf<Fn, Connection&>> write(TarloDatabase& database, DatabaseTransaction* transaction, Fn fn,
                                                     ScopePtr scope = {})
{
    if (transaction) {
        co_return co_await transaction->write(std::move(fn));
    }
    co_return co_await database.write(std::move(fn), std::move(scope));
}

// Reads on a reader, or on the writer inside the caller's transaction (which
// sees its own uncommitted writes).
template <typename Fn>
QCoro::Task<detail::ResultOf<Fn, Connection&>> read(TarloDatabase& database, DatabaseTransaction* transaction, Fn fn,
                                                    ScopePtr scope = {})
{
    if (transaction) {
        co_return co_await transaction->read(std::move(fn));
    }
    co_return co_await database.read(std::move(fn), std::move(scope));
}

// Row records compare list columns by instance, and a freshly read row
// holds new instances every time: these compare the rows' change sets,
// which hold values.
template <typename Data>
bool sameRowValues(const QList<Data>& a, const QList<Data>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Data& x, const Data& y) { return x.toCompanion() == y.toCompanion(); });
}

template <typename Data>
bool sameRowValues(const std::optional<Data>& a, const std::optional<Data>& b)
{
    if (!a || !b) {
        return a.has_value() == b.has_value();
    }
    return a->toCompanion() == b->toCompanion();
}

// The first row of a SELECT * of the table, read by column name.
template <typename Table>
std::optional<typename Table::Data> firstRow(Connection& connection, const QString& sql, const SqlParams& params = {})
{
    Statement select = connection.prepare(sql);
    bindParams(select, params);
    return rule_sql::readOptionalRow<Table>(select);
}

// Every row of a SELECT * of the table, read by column name.
template <typename Table>
QList<typename Table::Data> allRows(Connection& connection, const QString& sql, const SqlParams& params = {})
{
    Statement select = connection.prepare(sql);
    bindParams(select, params);
    const Table& table = tablesOf(connection).of<Table>();
    QList<typename Table::Data> rows;
    while (select.step() == StepResult::Row) {
        rows.append(table.map(select));
    }
    return rows;
}

// The ids that are not blank after trimming, trimmed, without repeats, in
// first-seen order.
inline QStringList trimmedDistinctIds(const QStringList& ids)
{
    QStringList kept;
    QSet<QString> seen;
    for (const QString& id : ids) {
        const QString trimmed = id.trimmed();
        if (!trimmed.isEmpty() && !seen.contains(trimmed)) {
            seen.insert(trimmed);
            kept.append(trimmed);
        }
    }
    return kept;
}

// The ids as one JSON array text, for a json_each(?) parameter.
inline QString jsonIdList(const QStringList& ids)
{
    return rule_sql::jsonTextArray(ids);
}

// Calls visit(slice) for consecutive slices of at most kIdsPerStatement ids.
inline void forEachIdSlice(const QStringList& ids, const std::function<void(const QStringList&)>& visit)
{
    for (qsizetype start = 0; start < ids.size(); start += kIdsPerStatement) {
        visit(ids.mid(start, std::min(kIdsPerStatement, ids.size() - start)));
    }
}

} // namespace tarlo::dao
