#pragma once

// What the sync records of the server's scan-status answers, and how a
// promoted catalogue marks the scan token it was collected under.

#include "database/tables/library_scan_observation_table.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

// The scan token of a lastScan text: the time written back as ISO 8601 with
// milliseconds (UTC with "Z" when the text carried a zone). None for an
// empty or unreadable text.
std::optional<QString> scanTokenFromLastScan(const QString& lastScan);

std::optional<LibraryScanObservationTableData> getScanObservation(Connection& connection, qint64 serverId);

// Records one scan-status reading. Nothing is written while the server scans
// or when a supported reading has no token; a new token marks the row
// pending; an unsupported reading only ever creates a row, never changes one.
void recordScanObservation(Connection& connection, const QDateTime& now, qint64 serverId, bool scanning,
                           bool supported, const std::optional<QString>& token);

// Marks the token reconciled, only while it is still the observed one; false
// when a newer token came in meanwhile (or there is no row).
bool markScanReconciled(Connection& connection, const QDateTime& now, qint64 serverId, const QString& token);

// A scan-triggered catalogue snapshot may be due: a supported row with an
// observed token that waits for reconciliation.
bool isScanReconciliationDue(const std::optional<LibraryScanObservationTableData>& row);

// The token just read is the one waiting for reconciliation.
bool isScanTokenPending(const LibraryScanObservationTableData& row, const QString& token);

} // namespace tarlo
