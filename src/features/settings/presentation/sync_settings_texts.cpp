/*
 * Turns a sync state, ledger rows and stored times into the English texts of the sync page. The
 * functions keep no state between calls: small helpers word counts, names and times, and the line
 * builders append a keyed entry for each value that applies, in display order. Plan, traffic and
 * duration texts have both a plain-line and a tile form built on the same helpers, so a wording
 * change there reaches both layouts.
 */
#include "features/settings/presentation/sync_settings_texts.h"

#include "utils/format_bytes.h"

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
    // The offered choices from 60 up are whole hours, so the division loses nothing for them: 120
    // gives "Every 2 hours" and 60 gives "Every hour".
    if (minutes >= 60) {
        const int hours = minutes / 60;
        return hours == 1 ? QStringLiteral("Every hour") : QStringLiteral("Every %1 hours").arg(hours);
    }
    return minutes == 1 ? QStringLiteral("Every minute") : QStringLiteral("Every %1 minutes").arg(minutes);
}

int syncIntervalSelection(int storedMinutes)
{
    // The end pointer doubles as the "not offered" result: a stored 45 is not among the choices
    // and shows as 60, while a stored 0 is found and stays 0.
    const auto* end = std::end(kSyncIntervalChoices);
    return std::find(std::begin(kSyncIntervalChoices), end, storedMinutes) != end ? storedMinutes : 60;
}

QString syncCountText(qint64 count, const QString& one, const QString& other)
{
    // Only exactly 1 takes the singular, so 0 reads as a plural. Both forms need a %1, because the
    // number is inserted after the form is chosen.
    return (count == 1 ? one : other).arg(QLocale().toString(count));
}

QString syncReadableName(const QString& name)
{
    // A break goes only between a lower-case letter or digit and a capital, so a run of capitals
    // stays one word. This needs the original case, which is why lower-casing comes last.
    static const QRegularExpression boundary(QStringLiteral("([a-z0-9])([A-Z])"));
    QString out = name;
    out.replace(boundary, QStringLiteral("\\1 \\2"));
    out.replace(QLatin1Char('_'), QLatin1Char(' '));
    return out.toLower();
}

bool syncUpdatesWaiting(const LibrarySyncState& state)
{
    // A deferred scan overrules everything below, including an explicit updatesAvailable.
    if (state.scanDeferred) {
        return false;
    }
    if (state.updatesAvailable) {
        return true;
    }
    // Without the explicit flag, a deferred run counts as waiting updates only when its plan is
    // one of the four kinds listed below; a deferred run without a plan, or with another kind,
    // does not.
    if (state.status != LibrarySyncStatus::deferred || !state.planKind) {
        return false;
    }
    using K = LibrarySyncPlanKind;
    const K kind = *state.planKind;
    return kind == K::catalogSnapshot || kind == K::fullRepair || kind == K::deltaReconcile || kind == K::compatibilityAudit;
}

bool syncRealFailure(const LibrarySyncState& state)
{
    // A failure caused by a busy database is left out here, since syncStatusLine words it as a
    // deferral; the notice about checking the connection depends on this.
    return state.status == LibrarySyncStatus::failed && !state.isDatabaseBusyFailure();
}

QString syncStatusLine(const LibrarySyncState& state)
{
    // Tested before the status, because the switch would word a failed status as "Last sync
    // failed" even when the database was merely busy.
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
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new status is left without a text.
    return QStringLiteral("Idle");
}

QList<SyncSettingsLine> syncStatusNoticeLines(const LibrarySyncState& state, bool metered)
{
    // The notices are independent of each other, so several can show at once; their order here is
    // the order on the card. The metered flag changes only the wording of the first.
    QList<SyncSettingsLine> out;
    if (syncUpdatesWaiting(state)) {
        out.append({QStringLiteral("sync-settings-updates-waiting"), {},
                     metered ? QStringLiteral("Library updates are available. Use mobile data now or wait for unmetered Wi-Fi.")
                             : QStringLiteral("Library updates are available and waiting for an unmetered connection.")});
    }
    // The stored error message only decides whether the notice appears; its own text is not shown.
    // A missing or blank message suppresses the notice.
    if (syncRealFailure(state) && state.errorMessage && !state.errorMessage->trimmed().isEmpty()) {
        out.append({QStringLiteral("sync-settings-refresh-failed"), {},
                     QStringLiteral("Could not refresh your library. Check your connection and try again.")});
    }
    if (state.remainingVerificationCount > 0) {
        out.append({QStringLiteral("sync-settings-remaining-verification"), {},
                     syncCountText(state.remainingVerificationCount, QStringLiteral("%1 artist remains to verify"),
                                   QStringLiteral("%1 artists remain to verify"))});
    }
    // An absent count is treated as 0 and gives no notice. The notice is also held back while a
    // sync is running.
    const qint64 pending = state.pendingHydrationCount.value_or(0);
    if (state.status != LibrarySyncStatus::running && pending > 0) {
        // Both wordings share one key, as at most one of them is added: the first blames
        // incomplete server details, the second says the track lists load later.
        const QString key = QStringLiteral("sync-settings-pending-album-details");
        if (state.onlyIncompleteAlbumDetails) {
            out.append({key, {}, syncCountText(
                pending,
                QStringLiteral("%1 album's track list couldn't be loaded because the server's details for it are "
                               "incomplete, such as a song count that doesn't match its songs. A server rescan "
                               "usually fixes this."),
                QStringLiteral("%1 albums' track lists couldn't be loaded because the server's details for them are "
                               "incomplete, such as a song count that doesn't match their songs. A server rescan "
                               "usually fixes this."))});
        } else {
            out.append({key, {}, syncCountText(
                pending,
                QStringLiteral("%1 album's track list hasn't been fetched yet. It loads when you open it or during "
                               "the next check."),
                QStringLiteral("%1 albums' track lists haven't been fetched yet. They load when you open them or "
                               "during upcoming checks."))});
        }
    }
    return out;
}

QStringList syncStatusNotices(const LibrarySyncState& state, bool metered)
{
    QStringList out;
    for (const SyncSettingsLine& line : syncStatusNoticeLines(state, metered)) {
        out << line.value;
    }
    return out;
}

namespace {

// Reads a count leniently from JSON and never returns a negative. The number 2.9 becomes 2 and -3
// becomes 0; the string " 12 " becomes 12, while "2.5" does not parse as an integer and gives 0. A
// missing key arrives as an undefined value and also gives 0.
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
    // The first row that qualifies ends the search, so the rows must come newest first for the
    // result to be the newest change.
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
        // Counts that are missing or unreadable were read as 0, so a row is skipped only when none
        // of the three holds a positive number.
        if (artists + albums + songs == 0) {
            continue;
        }
        // Zero counts stay in the sentence: removed artists 1, albums 2 and no songs entry gives
        // "1 artist, 2 albums and 0 songs".
        const QString what = QStringLiteral("%1, %2 and %3")
                                 .arg(syncCountText(artists, QStringLiteral("%1 artist"), QStringLiteral("%1 artists")),
                                      syncCountText(albums, QStringLiteral("%1 album"), QStringLiteral("%1 albums")),
                                      syncCountText(songs, QStringLiteral("%1 song"), QStringLiteral("%1 songs")));
        // Only the two operations tested here have a sentence. A row of another operation falls
        // through to the next row even when it removed something.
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

namespace tarlo {

QString syncTimeText(const std::optional<QDateTime>& at)
{
    // An absent time and an invalid one read the same, so callers can pass an optional on without
    // checking it.
    if (!at || !at->isValid()) {
        return QStringLiteral("Never synced");
    }
    const QDateTime local = at->toLocalTime();
    const QLocale locale;
    // Hours and minutes: some locales' short form (the C locale's among
    // them) carries the seconds too.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Takes the separator before the seconds and any milliseconds along with them: "HH:mm:ss"
    // becomes "HH:mm", and "h:mm:ss AP" becomes "h:mm AP" with its marker kept.
    static const QRegularExpression seconds(QStringLiteral("[.:]?s+(\\.z+)?"));
    timeFormat.remove(seconds);
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(local.time(), timeFormat);
}

std::optional<QDateTime> syncLastCatalogUpdate(const LibrarySyncState& state,
                                               const std::optional<QDateTime>& serverLastSynced,
                                               const std::optional<QDateTime>& initialCatalogUsableAt)
{
    // The array order is the priority, not the age of the dates: an older catalogue update still
    // wins over a later server sync. Pointers avoid copying the candidates, and presence alone
    // decides.
    for (const auto* candidate : {&state.lastCatalogUpdatedAt, &state.lastSyncedAt, &serverLastSynced,
                                  &initialCatalogUsableAt}) {
        if (*candidate) {
            return *candidate;
        }
    }
    return std::nullopt;
}

namespace {

QString requestsText(qint64 requests)
{
    return syncCountText(requests, QStringLiteral("%1 request"), QStringLiteral("%1 requests"));
}

QString lastRunText(const LibrarySyncState& state)
{
    return requestsText(state.apiRequests) + QStringLiteral(" \u2022 ") + formatBytes(state.lastRunBytes);
}

// Either figure is enough, so a run with requests but no bytes still counts and shows both.
bool hasLastRun(const LibrarySyncState& state) { return state.apiRequests > 0 || state.lastRunBytes > 0; }

// The plan kind must be present, as it is dereferenced unchecked; both callers test it first.
QString planKindText(const LibrarySyncState& state)
{
    return syncReadableName(syncEnumName(*state.planKind));
}

QString planReasonText(const LibrarySyncState& state)
{
    // The fallback is already lower-case words, so the readable-name rule returns it unchanged.
    const QString reason = state.planReason.value_or(QStringLiteral("selected by planner"));
    // A targeted run's reason is "targeted" joined directly to a target
    // name that starts in lower case ("targetedplaylistHeaders"), which the
    // readable-name rule alone would leave run together.
    static const QRegularExpression targeted(QStringLiteral("^targeted([a-z].*)$"));
    // "targetedplaylistHeaders" captures "playlistHeaders" and reads "targeted playlist headers".
    // A capital after "targeted" does not match, and the general rule below splits it.
    if (const QRegularExpressionMatch match = targeted.match(reason); match.hasMatch()) {
        return QStringLiteral("targeted ") + syncReadableName(match.captured(1));
    }
    return syncReadableName(reason);
}

bool awaitingDeletionConfirmation(const LibrarySyncState& state)
{
    // An absent candidate status compares unequal here, so no separate check is needed. The status
    // alone is not enough: with a count of 0 there is nothing to confirm, and syncRunLines shows
    // it as an ordinary prepared update.
    return state.candidateStatus == std::optional<QString>(QStringLiteral("awaitingDeletionConfirmation"))
           && state.deletionCandidateCount > 0;
}

QString freshnessText(LibrarySyncFreshness freshness)
{
    switch (freshness) {
    case LibrarySyncFreshness::current:
        return QStringLiteral("Current");
    case LibrarySyncFreshness::verificationPending:
        return QStringLiteral("Verification Pending");
    case LibrarySyncFreshness::repairRecommended:
        return QStringLiteral("Repair Recommended");
    }
    return {};
}

} // namespace

QList<SyncSettingsLine> syncPlanLines(const LibrarySyncState& state)
{
    QList<SyncSettingsLine> out;
    // This check also guards planKindText and planReasonText is only worded alongside a known
    // kind.
    if (state.planKind) {
        out.append({QStringLiteral("sync-settings-plan"), {},
                     QStringLiteral("Strategy: %1 \u2014 %2").arg(planKindText(state), planReasonText(state))});
    }
    if (state.pendingWorkCount > 0) {
        out.append({QStringLiteral("sync-settings-pending-work"), {},
                     syncCountText(state.pendingWorkCount, QStringLiteral("%1 resumable task pending"),
                                   QStringLiteral("%1 resumable tasks pending"))});
    }
    return out;
}

QList<SyncSettingsLine> syncRunLines(const LibrarySyncState& state, bool desktop)
{
    QList<SyncSettingsLine> out;
    const bool awaiting = awaitingDeletionConfirmation(state);
    // The candidate line and the confirmation line exclude each other, so one prepared update is
    // not announced twice.
    if (state.candidateStatus && !awaiting) {
        out.append({QStringLiteral("sync-settings-candidate"), {},
                     QStringLiteral("Prepared library update: ") + syncReadableName(*state.candidateStatus)});
    }
    if (awaiting) {
        out.append({QStringLiteral("sync-settings-awaiting-confirmation"), {},
                     syncCountText(state.deletionCandidateCount,
                                   QStringLiteral("%1 item the server no longer has is waiting for your confirmation "
                                                  "before Tarlo removes it from the local library."),
                                   QStringLiteral("%1 items the server no longer has are waiting for your "
                                                  "confirmation before Tarlo removes them from the local library."))});
    }
    if (state.carriedForwardEntityCount > 0) {
        out.append({QStringLiteral("sync-settings-carried-forward"), {},
                     syncCountText(state.carriedForwardEntityCount,
                                   QStringLiteral("%1 unavailable album kept from the previous catalog"),
                                   QStringLiteral("%1 unavailable albums kept from the previous catalog"))});
    }
    // The apply time, like the last run further down, is left out on the desktop because
    // syncMetricTiles carries it there.
    if (!desktop && state.lastApplyDurationMs) {
        out.append({QStringLiteral("sync-settings-apply-duration"), {},
                     QStringLiteral("Catalog applied in %1 ms").arg(*state.lastApplyDurationMs)});
    }
    // A busy database is a passing state rather than a degraded domain, so it gets no line here.
    if (state.failureCategory && *state.failureCategory != QLatin1String("databaseBusy")) {
        out.append({QStringLiteral("sync-settings-degraded"), {},
                     QStringLiteral("Degraded domain: ") + syncReadableName(*state.failureCategory)});
    }
    if (!desktop && hasLastRun(state)) {
        out.append({QStringLiteral("sync-settings-last-run"), {}, QStringLiteral("Last run: ") + lastRunText(state)});
    }
    // One count above zero brings in both halves: 3 and 0 give "3 cached songs canonicalized; 0
    // ambiguous matches retained".
    if (state.canonicalizedSongCount > 0 || state.ambiguousMatchCount > 0) {
        out.append({QStringLiteral("sync-settings-canonicalized"), {},
                     syncCountText(state.canonicalizedSongCount, QStringLiteral("%1 cached song canonicalized"),
                                   QStringLiteral("%1 cached songs canonicalized"))
                         + QStringLiteral("; ")
                         + syncCountText(state.ambiguousMatchCount, QStringLiteral("%1 ambiguous match retained"),
                                         QStringLiteral("%1 ambiguous matches retained"))});
    }
    return out;
}

QList<SyncSettingsLine> syncMetricTiles(const LibrarySyncState& state)
{
    QList<SyncSettingsLine> out;
    if (state.planKind) {
        // The line break puts the kind and its reason on separate lines within one tile, where
        // syncPlanLines joins them with a dash.
        out.append({QStringLiteral("sync-metric-plan"), QStringLiteral("Sync Plan"),
                     planKindText(state) + QLatin1Char('\n') + planReasonText(state)});
    }
    if (state.pendingWorkCount >= 1) {
        out.append({QStringLiteral("sync-metric-pending-work"), QStringLiteral("Pending Work"),
                     syncCountText(state.pendingWorkCount, QStringLiteral("%1 task pending"),
                                   QStringLiteral("%1 tasks pending"))});
    }
    if (state.lastApplyDurationMs) {
        out.append({QStringLiteral("sync-metric-catalog-update"), QStringLiteral("Catalog Update"),
                     QStringLiteral("%1 ms").arg(*state.lastApplyDurationMs)});
    }
    if (hasLastRun(state)) {
        out.append({QStringLiteral("sync-metric-last-run"), QStringLiteral("Last Run"), lastRunText(state)});
    }
    return out;
}

QList<SyncSettingsLine> syncTimeRows(const LibrarySyncState& state, qint64 intervalMinutes,
                                     const std::optional<QDateTime>& lastCatalogUpdate)
{
    QList<SyncSettingsLine> out;
    // A state without a check time falls back to the completion time; with neither, the row reads
    // "Never synced".
    out.append({QStringLiteral("sync-time-last-checked"), QStringLiteral("Last Checked"),
                 syncTimeText(state.lastCheckedAt ? state.lastCheckedAt : state.completedAt)});
    QString next;
    // The interval is tested before the scheduled time, so a leftover next check is not shown once
    // automatic sync is off. With an interval but no time yet, the row says it is being scheduled.
    if (intervalMinutes <= 0) {
        next = QStringLiteral("Manual Only");
    } else {
        next = state.nextAutomaticCheckAt ? syncTimeText(state.nextAutomaticCheckAt) : QStringLiteral("Scheduling\u2026");
    }
    out.append({QStringLiteral("sync-time-next-check"), QStringLiteral("Next Automatic Check"), next});
    if (state.nextRetryAt) {
        out.append({QStringLiteral("sync-time-retry"), QStringLiteral("Automatic Retry After Failure"),
                     syncTimeText(state.nextRetryAt)});
    }
    // The date comes from the caller, since syncLastCatalogUpdate also needs times that the sync
    // state does not hold; the freshness comes from the state itself.
    out.append({QStringLiteral("sync-time-catalog-update"), QStringLiteral("Last Catalog Update"),
                 syncTimeText(lastCatalogUpdate) + QStringLiteral(" \u2022 ") + freshnessText(state.freshness)});
    out.append({QStringLiteral("sync-time-auxiliary"), QStringLiteral("Starred and Playlist Headers"),
                 syncTimeText(state.lastAuxiliarySyncedAt)});
    return out;
}

SyncMetricsGrid syncMetricsGrid(double availableWidth)
{
    SyncMetricsGrid grid;
    grid.columns = availableWidth >= 840 ? 4 : 2;
    // The gaps lie only between columns, one fewer than the columns. A width of 840 gives four
    // tiles of (840 - 3 * 24) / 4 = 192, and 600 gives two of (600 - 24) / 2 = 288. The lower
    // bound keeps a width under one gap from producing a negative tile.
    grid.tileWidth = std::max(0.0, (availableWidth - (grid.columns - 1) * kSyncMetricsSpacing) / grid.columns);
    return grid;
}

} // namespace tarlo
