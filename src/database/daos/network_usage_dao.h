#pragma once

#include "common/network_usage_meter.h"
#include "database/rules/network_usage_rules.h"
#include "database/tarlo_database.h"

#include <memory>

namespace tarlo {

// The rows of network_usage_events that the usage meter writes and prunes,
// and the totals the settings screens show.
class NetworkUsageDao final : public NetworkUsageStore {
public:
    explicit NetworkUsageDao(TarloDatabase& database);

    // The database's definitions of the tables this object keeps.
    const NetworkUsageTable& networkUsageTable() const;

    QCoro::Task<void> insertEvent(qint64 bytes, QString category, QString networkType, QDateTime occurredAt,
                                  std::optional<QString> operation, qint64 requestCount) override;
    // Keeps a row whose time equals the cut-off.
    QCoro::Task<int> deleteOlderThan(QDateTime cutoff) override;
    QCoro::Task<int> deleteAllUsage();

    // Per (category, network type) since the start of the period: by bytes
    // descending, then category and network type.
    std::unique_ptr<Watch<QList<NetworkUsageCategoryTotal>>> watchCategoryTotals(QDateTime since);
    // Both sums since the start of the period; 0 and 0 without rows.
    std::unique_ptr<Watch<NetworkUsageTotals>> watchTotal(QDateTime since);

private:
    TarloDatabase& database_;
};

} // namespace tarlo
