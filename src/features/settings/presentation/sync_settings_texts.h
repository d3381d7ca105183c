#pragma once

#include "database/tables/library_sync_operation_ledger_table.h"
#include "features/library/domain/library_sync_state.h"

#include <QDateTime>
#include <QList>
#include <QObject>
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

// One entry of the interval drop-down.
struct SyncIntervalOption {
    Q_GADGET
    Q_PROPERTY(int minutes MEMBER minutes CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)

public:
    int minutes = 0;
    QString label;
    bool operator==(const SyncIntervalOption&) const = default;
};

// The count in the locale's digit grouping and the one or other form.
QString syncCountText(qint64 count, const QString& one, const QString& other);
// "catalogSnapshot" → "catalog snapshot", "a_b" → "a b".
QString syncReadableName(const QString& name);

bool syncUpdatesWaiting(const LibrarySyncState& state);
bool syncRealFailure(const LibrarySyncState& state);
QString syncStatusLine(const LibrarySyncState& state);
// The status card's notice texts, in order.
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

namespace tarlo {

// "Never synced", else the local date and the time of day in the locale's
// short forms.
QString syncTimeText(const std::optional<QDateTime>& at);

// The first present of the state's catalogue update and last sync, the
// server's last sync and the first usable catalogue of the sync-state row.
std::optional<QDateTime> syncLastCatalogUpdate(const LibrarySyncState& state,
                                               const std::optional<QDateTime>& serverLastSynced,
                                               const std::optional<QDateTime>& initialCatalogUsableAt);

// One line or tile of the page: a stable key for automation, its label
// (empty for a plain line) and its value.
struct SyncSettingsLine {
    Q_GADGET
    Q_PROPERTY(QString key MEMBER key CONSTANT FINAL)
    Q_PROPERTY(QString label MEMBER label CONSTANT FINAL)
    Q_PROPERTY(QString value MEMBER value CONSTANT FINAL)

public:
    QString key;
    QString label;
    QString value;
    bool operator==(const SyncSettingsLine&) const = default;
};

// The status card's notices with their keys.
QList<SyncSettingsLine> syncStatusNoticeLines(const LibrarySyncState& state, bool metered);
// The plan lines outside the desktop layout (the desktop shows the metrics
// panel instead).
QList<SyncSettingsLine> syncPlanLines(const LibrarySyncState& state);
// The run lines; the apply time and the last run's traffic sit in the
// metrics panel on the desktop.
QList<SyncSettingsLine> syncRunLines(const LibrarySyncState& state, bool desktop);
// The desktop metrics panel's tiles, each only when its value is present.
QList<SyncSettingsLine> syncMetricTiles(const LibrarySyncState& state);
// The times card, label then value; the retry row only while a retry is
// planned.
QList<SyncSettingsLine> syncTimeRows(const LibrarySyncState& state, qint64 intervalMinutes,
                                     const std::optional<QDateTime>& lastCatalogUpdate);

// The metrics panel's grid for an available width.
struct SyncMetricsGrid {
    int columns = 2;
    double tileWidth = 0;
    bool operator==(const SyncMetricsGrid&) const = default;
};
inline constexpr double kSyncMetricsSpacing = 24;
inline constexpr double kSyncMetricsRowSpacing = 16;
SyncMetricsGrid syncMetricsGrid(double availableWidth);

} // namespace tarlo
