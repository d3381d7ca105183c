/*
 * Stores usage events, prunes them and serves their sums. A new event first passes through
 * networkUsageRow, which decides whether there is a row to write at all. Both watches run the same
 * networkUsageSince query, one giving out the groups and the other the sums without them.
 */
#include "database/daos/network_usage_dao.h"

#include "database/tables/column_codec.h"
#include "database/tables/table_writer.h"
#include "database/tarlo_database.h"
#include "database/tables/database_tables.h"

namespace tarlo {

namespace {

constexpr char kDeleteOlderSql[] = "DELETE FROM network_usage_events WHERE occurred_at < ?";

} // namespace

NetworkUsageDao::NetworkUsageDao(TarloDatabase& database)
    : database_(database)
{
}

QCoro::Task<void> NetworkUsageDao::insertEvent(qint64 bytes, QString category, QString networkType,
                                               QDateTime occurredAt, std::optional<QString> operation,
                                               qint64 requestCount)
{
    // No row means that the event is not stored. The call then ends normally without a write, so
    // the caller is not told.
    const auto row = networkUsageRow(bytes, category, networkType, occurredAt, operation, requestCount);
    if (!row) {
        co_return;
    }
    auto insert = [row = *row](Connection& connection) {
        TableWriter writer(connection);
        writer.insert(tablesOf(connection).networkUsageTable(), row);
    };
    co_await database_.write(insert);
}

QCoro::Task<int> NetworkUsageDao::deleteOlderThan(QDateTime cutoff)
{
    // The cut-off is converted to seconds because the statement compares it with occurred_at as a
    // plain number.
    const SqlParams params{dateTimeToSeconds(cutoff)};
    co_return co_await database_.execute(QString::fromLatin1(kDeleteOlderSql), params);
}

QCoro::Task<int> NetworkUsageDao::deleteAllUsage()
{
    co_return co_await database_.execute(QStringLiteral("DELETE FROM network_usage_events"));
}

std::unique_ptr<Watch<QList<NetworkUsageCategoryTotal>>> NetworkUsageDao::watchCategoryTotals(QDateTime since)
{
    // The start of the period is fixed when the watch is made and does not move with the clock; a
    // new period needs a new watch.
    return database_.watch<QList<NetworkUsageCategoryTotal>>({NetworkUsageTable::info()},
        [since](Connection& connection) { return networkUsageSince(connection, since).groups; });
}

std::unique_ptr<Watch<NetworkUsageTotals>> NetworkUsageDao::watchTotal(QDateTime since)
{
    return database_.watch<NetworkUsageTotals>({NetworkUsageTable::info()},
                                               [since](Connection& connection) {
                                                   NetworkUsageTotals totals = networkUsageSince(connection, since);
                                                   // Only the list is emptied. The sums were worked out
                                                   // before and keep their values.
                                                   totals.groups.clear();
                                                   return totals;
                                               });
}

const NetworkUsageTable& NetworkUsageDao::networkUsageTable() const
{
    return database_.networkUsageTable();
}

} // namespace tarlo
