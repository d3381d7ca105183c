#include "features/settings/presentation/sync_settings_texts.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace tarlo {

QString syncIntervalLabel(int minutes)
{
    if (minutes == 0) {
        return QStringLiteral("Manual Only");
    }
    if (minutes >= 60) {
        const int hours = minutes / 60;
        return hours == 1 ? QStringLiteral("Every hour") : QStringLiteral("Every %1 hours").arg(hours);
    }
    return minutes == 1 ? QStringLiteral("Every minute") : QStringLiteral("Every %1 minutes").arg(minutes);
}

int syncIntervalSelection(int storedMinutes)
{
    const auto* end = std::end(kSyncIntervalChoices);
    return std::find(std::begin(kSyncIntervalChoices), end, storedMinutes) != end ? storedMinutes : 60;
}

QString syncCountText(qint64 count, const QString& one, const QString& other)
{
    return (count == 1 ? one : other).arg(QLocale().toString(count));
}

QString syncReadableName(const QString& name)
{
    static const QRegularExpression boundary(QStringLiteral("([a-z0-9])([A-Z])"));
    QString out = name;
    out.replace(boundary, QStringLiteral("\\1 \\2"));
    out.replace(QLatin1Char('_'), QLatin1Char(' '));
    return out.toLower();
}

bool syncUpdatesWaiting(const LibrarySyncState& state)
{
    if (state.scanDeferred) {
        return false;
    }
    if (state.updatesAvailable) {
        return true;
    }
    if (state.status != LibrarySyncStatus::deferred || !state.planKind) {
        return false;
    }
    using K = LibrarySyncPlanKind;
    const K kind = *state.planKind;
    return kind == K::catalogSnapshot || kind == K::fullRepair || kind == K::deltaReconcile || kind == K::compatibilityAudit;
}

bool syncRealFailure(const LibrarySyncState& state)
{
    return state.status == LibrarySyncStatus::failed && !state.isDatabaseBusyFailure();
}

QString syncStatusLine(const LibrarySyncState& state)
{
    if (state.isDatabaseBusyFailure()) {
        return QStringLiteral("Sync deferred");
    }
    switch (state.status) {
    case LibrarySyncStatus::idle:
    case LibrarySyncStatus::skipped:
        return QStringLiteral("Idle");
    case LibrarySyncStatus::running:
        return QStringLiteral("Syncing library metadata...");
    case LibrarySyncStatus::succeeded:
        return QStringLiteral("Last sync succeeded");
    case LibrarySyncStatus::partial:
        return QStringLiteral("Sync paused with work remaining");
    case LibrarySyncStatus::deferred:
        return QStringLiteral("Sync deferred");
    case LibrarySyncStatus::cancelled:
        return QStringLiteral("Sync cancelled; work saved");
    case LibrarySyncStatus::failed:
        return QStringLiteral("Last sync failed");
    }
    return QStringLiteral("Idle");
}

QStringList syncStatusNotices(const LibrarySyncState& state, bool metered)
{
    QStringList out;
    if (syncUpdatesWaiting(state)) {
        out.append(metered ? QStringLiteral("Library updates are available. Use mobile data now or wait for unmetered Wi-Fi.")
                           : QStringLiteral("Library updates are available and waiting for an unmetered connection."));
    }
    if (syncRealFailure(state) && state.errorMessage && !state.errorMessage->trimmed().isEmpty()) {
        out.append(QStringLiteral("Could not refresh your library. Check your connection and try again."));
    }
    if (state.remainingVerificationCount > 0) {
        out.append(syncCountText(state.remainingVerificationCount, QStringLiteral("%1 artist remains to verify"),
                                 QStringLiteral("%1 artists remain to verify")));
    }
    const qint64 pending = state.pendingHydrationCount.value_or(0);
    if (state.status != LibrarySyncStatus::running && pending > 0) {
        if (state.onlyIncompleteAlbumDetails) {
            out.append(syncCountText(
                pending,
                QStringLiteral("%1 album's track list couldn't be loaded because the server's details for it are "
                               "incomplete, such as a song count that doesn't match its songs. A server rescan "
                               "usually fixes this."),
                QStringLiteral("%1 albums' track lists couldn't be loaded because the server's details for them are "
                               "incomplete, such as a song count that doesn't match their songs. A server rescan "
                               "usually fixes this.")));
        } else {
            out.append(syncCountText(
                pending,
                QStringLiteral("%1 album's track list hasn't been fetched yet. It loads when you open it or during "
                               "the next check."),
                QStringLiteral("%1 albums' track lists haven't been fetched yet. They load when you open them or "
                               "during upcoming checks.")));
        }
    }
    return out;
}

namespace {

qint64 removedCount(const QJsonValue& value)
{
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        return number < 0 ? 0 : qint64(number);
    }
    if (value.isString()) {
        bool ok = false;
        const qint64 parsed = value.toString().trimmed().toLongLong(&ok);
        return ok && parsed > 0 ? parsed : 0;
    }
    return 0;
}

} // namespace

std::optional<SyncLibraryChange> lastLibraryChange(const QList<LibrarySyncOperationLedgerTableData>& rows)
{
    for (const LibrarySyncOperationLedgerTableData& row : rows) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(row.detailsJson.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) {
            continue;
        }
        const QJsonValue removed = document.object().value(QStringLiteral("removed"));
        if (!removed.isObject()) {
            continue;
        }
        const QJsonObject counts = removed.toObject();
        const qint64 artists = removedCount(counts.value(QStringLiteral("artists")));
        const qint64 albums = removedCount(counts.value(QStringLiteral("albums")));
        const qint64 songs = removedCount(counts.value(QStringLiteral("songs")));
        if (artists + albums + songs == 0) {
            continue;
        }
        const QString what = QStringLiteral("%1, %2 and %3")
                                 .arg(syncCountText(artists, QStringLiteral("%1 artist"), QStringLiteral("%1 artists")),
                                      syncCountText(albums, QStringLiteral("%1 album"), QStringLiteral("%1 albums")),
                                      syncCountText(songs, QStringLiteral("%1 song"), QStringLiteral("%1 songs")));
        if (row.operation == QStringLiteral("catalogPromotion")) {
            return SyncLibraryChange{QStringLiteral("The last library update removed %1.").arg(what), row.occurredAt};
        }
        if (row.operation == QStringLiteral("starredReconciliation")) {
            return SyncLibraryChange{
                QStringLiteral("Removed from Liked after the server confirmed the change: %1.").arg(what), row.occurredAt};
        }
    }
    return std::nullopt;
}

} // namespace tarlo
