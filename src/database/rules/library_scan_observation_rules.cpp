/*
 * Keeps a row per server with the last scan token seen and the last one reconciled.
 * scanTokenFromLastScan turns a scan time text into a token that can be compared as plain text.
 * recordScanObservation stores a new token and raises the pending flag, and markScanReconciled
 * lowers the flag once that same token has been worked through. The two predicates at the end
 * judge a row already read and do not touch the database.
 */
#include "database/rules/library_scan_observation_rules.h"

#include "database/rules/rule_support.h"
#include "database/sqlite/connection.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

namespace tarlo {

using rule_sql::inOneTransaction;
using rule_sql::seconds;

namespace {

constexpr char kSelectObservationSql[] = "SELECT * FROM library_scan_observation WHERE server_id = ?";

constexpr char kObserveTokenSql[] =
    "UPDATE library_scan_observation SET scan_supported = 1, observed_token = ?, observed_at = ?, "
    "pending_reconciliation = 1 WHERE server_id = ?";

// The token is bound twice, as the value to store and as the condition on observed_token. If a
// newer token was recorded meanwhile, no row matches and the pending flag stays up.
constexpr char kMarkReconciledSql[] =
    "UPDATE library_scan_observation SET reconciled_token = ?, reconciled_at = ?, pending_reconciliation = 0 "
    "WHERE server_id = ? AND observed_token = ?";

} // namespace

std::optional<QString> scanTokenFromLastScan(const QString& lastScan)
{
    const QString text = lastScan.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) {
        time = QDateTime::fromString(text, Qt::ISODate);
    }
    if (!time.isValid()) {
        return std::nullopt;
    }
    // A text without a zone cannot be placed in UTC, so its clock time is kept and gets no Z:
    // 10:00:00 gives 10:00:00.000, while 10:00:00+02:00 goes on to the last line and gives
    // 08:00:00.000Z.
    if (time.timeSpec() == Qt::LocalTime) {
        return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    return time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QLatin1Char('Z');
}

std::optional<LibraryScanObservationTableData> getScanObservation(Connection& connection, qint64 serverId)
{
    CachedStatement selectLease = connection.cached(QString::fromLatin1(kSelectObservationSql));
    Statement& select = *selectLease;
    select.bindInt64(1, serverId);
    return rule_sql::readOptionalRow<LibraryScanObservationTable>(select);
}

void recordScanObservation(Connection& connection, const QDateTime& now, qint64 serverId, bool scanning,
                           bool supported, const std::optional<QString>& token)
{
    if (supported && scanning) {
        return;
    }
    const QString trimmed = token.value_or(QString()).trimmed();
    if (supported && trimmed.isEmpty()) {
        return;
    }
    // The read and the write share one transaction, so the choice between insert and update still
    // holds when the row is written.
    inOneTransaction(connection, [&] {
        const std::optional<LibraryScanObservationTableData> row = getScanObservation(connection, serverId);
        TableWriter writer(connection);
        if (!supported) {
            if (!row) {
                LibraryScanObservationTableCompanion unsupported = LibraryScanObservationTableCompanion::insert(serverId);
                unsupported.scanSupported = false;
                writer.insert(tablesOf(connection).libraryScanObservationTable(), unsupported);
            }
            return;
        }
        if (!row) {
            LibraryScanObservationTableCompanion observed = LibraryScanObservationTableCompanion::insert(serverId);
            observed.observedToken = std::optional<QString>(trimmed);
            observed.observedAt = std::optional<QDateTime>(now);
            observed.pendingReconciliation = true;
            writer.insert(tablesOf(connection).libraryScanObservationTable(), observed);
            return;
        }
        // The same token again changes nothing, even after it was reconciled; otherwise repeated
        // readings would raise the pending flag anew. A row without a token goes on to the update,
        // which also sets scan_supported to 1.
        if (row->observedToken == trimmed) {
            return;
        }
        Statement update = connection.prepare(QString::fromLatin1(kObserveTokenSql));
        update.bindText(1, trimmed);
        update.bindInt64(2, seconds(now));
        update.bindInt64(3, serverId);
        update.run();
    });
}

bool markScanReconciled(Connection& connection, const QDateTime& now, qint64 serverId, const QString& token)
{
    CachedStatement updateLease = connection.cached(QString::fromLatin1(kMarkReconciledSql));
    Statement& update = *updateLease;
    update.bindText(1, token);
    update.bindInt64(2, seconds(now));
    update.bindInt64(3, serverId);
    update.bindText(4, token);
    update.run();
    return connection.changes() == 1;
}

bool isScanReconciliationDue(const std::optional<LibraryScanObservationTableData>& row)
{
    // A missing reconciledToken counts as different, so the first token observed for a server is
    // due.
    return row && row->scanSupported && row->pendingReconciliation && row->observedToken
           && row->observedToken != row->reconciledToken;
}

bool isScanTokenPending(const LibraryScanObservationTableData& row, const QString& token)
{
    return row.pendingReconciliation && row.observedToken == token && row.reconciledToken != token;
}

} // namespace tarlo
