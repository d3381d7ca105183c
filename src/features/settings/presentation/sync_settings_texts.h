#pragma once

#include "database/tables/library_sync_operation_ledger_table.h"
#include "features/library/domain/library_sync_state.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

// The texts of the sync page, from the published sync state and the
// stored settings.

// The minute values offered for the automatic sync.
inline constexpr int kSyncIntervalChoices[] = {0, 15, 30, 60, 120, 360, 720};
// "Manual Only", "Every hour", "Every <n> hours", "Every <n> minutes".
QString syncIntervalLabel(int minutes);
// The choice shown for a stored interval: itself when offered, else 60
// (the stored value is left as it is).
int syncIntervalSelection(int storedMinutes);

// The count in the locale's digit grouping and the one or other form.
QString syncCountText(qint64 count, const QString& one, const QString& other);
// "catalogSnapshot" → "catalog snapshot", "a_b" → "a b".
QString syncReadableName(const QString& name);

bool syncUpdatesWaiting(const LibrarySyncState& state);
bool syncRealFailure(const LibrarySyncState& state);
QString syncStatusLine(const LibrarySyncState& state);
// The status card's notice lines, in order.
QStringList syncStatusNotices(const LibrarySyncState& state, bool metered);

struct SyncLibraryChange {
    QString text;
    QDateTime at;
    bool operator==(const SyncLibraryChange&) const = default;
};
// The newest ledger row that removed something, as its text; rows that do
// not parse or removed nothing are skipped.
std::optional<SyncLibraryChange> lastLibraryChange(const QList<LibrarySyncOperationLedgerTableData>& rows);

} // namespace tarlo
