#pragma once

#include "database/rules/scrobble_queue_rules.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarlo {

// The outgoing scrobbles. A flush claims each due row before it sends it:
// of two flushes (two processes, say) that read the same due row only one
// claim succeeds, so each row goes out once per claim.
class ScrobbleDao {
public:
    using Row = ScrobbleQueueTableData;

    explicit ScrobbleDao(TarloDatabase& database);

    // The database's definitions of the tables this object keeps.
    const ScrobbleQueueTable& scrobbleQueueTable() const;

    // None when the same play was queued before (the first one's times stay).
    QCoro::Task<std::optional<qint64>> enqueueScrobble(ScrobbleQueueTableCompanion row);
    QCoro::Task<int> deleteExpiredScrobbles(QDateTime now);
    QCoro::Task<QList<Row>> getDueScrobbles(QDateTime now, bool submissionsOnly = false);
    // True when this caller got the row (its next attempt moves 120 s on).
    QCoro::Task<bool> claimScrobble(qint64 id, QDateTime now);
    // Writes the row's next attempt time, attempts and (redacted) last
    // error; the rows changed.
    QCoro::Task<int> updateClaim(qint64 id, qint64 attempts, QDateTime nextAttemptAt,
                                 std::optional<QString> lastError);
    // Not sent this time: due again at once with the state read before the claim.
    QCoro::Task<void> releaseClaim(Row readBeforeClaim);
    // attempts + 1 and a later due time, the error's type name stored
    // redacted; false when the row was deleted as it would outlive its expiry.
    QCoro::Task<bool> recordSendFailure(Row readBeforeClaim, QString errorTypeName, QDateTime now);
    QCoro::Task<void> deleteScrobble(qint64 id);
    QCoro::Task<qint64> countScrobbles();
    // Every queued row of one provider (the server's rows when the signed-in
    // server changes: the rows do not say which server they are for).
    QCoro::Task<int> deleteProviderScrobbles(ScrobbleProvider provider);
    QCoro::Task<void> clearQueue();

private:
    TarloDatabase& database_;
};

} // namespace tarlo
