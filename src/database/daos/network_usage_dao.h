#pragma once

#include "common/network_usage_meter.h"

namespace tarlo {

class TarloDatabase;

// The rows of network_usage_events that the usage meter writes and prunes.
class NetworkUsageDao final : public NetworkUsageStore {
public:
    explicit NetworkUsageDao(TarloDatabase& database);

    QCoro::Task<void> insertEvent(qint64 bytes, QString category, QString networkType, QDateTime occurredAt,
                                  std::optional<QString> operation, qint64 requestCount) override;
    QCoro::Task<void> deleteOlderThan(QDateTime cutoff) override;

private:
    TarloDatabase& database_;
};

} // namespace tarlo
