#pragma once

#include "database/rules/library_sync_run_rules.h"
#include "database/tables/library_sync_work_table.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>

namespace tarlo {

inline constexpr char kWorkInteractive[] = "interactive";
inline constexpr char kWorkBackground[] = "background";

inline constexpr int kResumeMarkPriority = 40;
inline constexpr int kDueWorkLimit = 8;
// Completed rows older than this before a run's end are pruned.
inline constexpr qint64 kCompletedWorkRetentionSeconds = 604800;

// The entity key of a sync target: "album:<id>" and the like for a target
// with an id, "" for the catalogue, "@<kind>" for every other kind.
QString syncTargetKey(const QString& targetKindName, const QString& targetId = {});

// Anything but "interactive" is background work.
QString normalizedWorkClass(const QString& workClass);

// The wait after the newCount-th recorded failure: 60 s for the first two
// failures of a busy database, else 15 minutes doubling up to 6 hours.
qint64 workRetryDelaySeconds(qint64 newCount, bool busyDatabase);
// now + that wait, or retryAt when it lies later.
QDateTime workRetryAt(const QDateTime& now, qint64 newCount, bool busyDatabase,
                      const std::optional<QDateTime>& retryAt = std::nullopt);

// A failure the database raised because it was busy or locked.
bool isBusyDatabaseFailure(const std::exception& error);

// Queued or failed, and not held back past now. A running row never is.
bool isWorkDue(const LibrarySyncWorkTableData& work, const QDateTime& now);

struct EvidenceMerge {
    QString checkpointJson;
    // The stored row's evidence version differs (a missing one differs from
    // every version): the row must be reactivated and its cooldown released.
    bool evidenceChanged = false;
    bool operator==(const EvidenceMerge&) const = default;
};
// The stored checkpoint (a text that is no JSON object counts as {}), then
// the keys of the given checkpoint, then "evidenceVersion". storedRowExists
// false: no stored row, so nothing to reactivate.
EvidenceMerge mergeEvidence(bool storedRowExists, const std::optional<QString>& storedCheckpoint,
                            const std::optional<QString>& givenCheckpoint, const QString& evidenceVersion);

// The album list page that a completed resume mark stands for.
struct AlbumPageMark {
    qint64 rawCount = 0;
    qint64 count = 0;
    bool hasMore = false;
    QString signature;
    bool operator==(const AlbumPageMark&) const = default;
};
QString albumPageEntityId(qint64 generation, qint64 offset);
// The mark of a fetched page: the signature is the SHA-1 of its album ids
// joined by line feeds.
AlbumPageMark albumPageMark(qint64 rawCount, qint64 count, const QStringList& albumIds);
QString albumPageMarkJson(const AlbumPageMark& mark);
// nullopt unless the text is a valid mark (version 3, consistent counts).
std::optional<AlbumPageMark> parseAlbumPageMark(const std::optional<QString>& checkpoint);

// ---- Checkpoints of planned runs ----

// The work kind that files a plan, and the plan a work kind resumes as:
// none for the resume marks, and for a kind this build does not know, so
// that such rows are passed over.
LibrarySyncWorkKind workKindOf(LibrarySyncPlanKind kind);
std::optional<LibrarySyncPlanKind> planKindOf(const StoredName<LibrarySyncWorkKind>& kind);
inline constexpr char kIntentCheckForUpdates[] = "checkForUpdates";

// Format 1: "targetKind" unless the target is the catalogue, then "intent"
// for a manual catalogue check; nullopt when neither applies.
std::optional<QString> requestCheckpoint(const QString& targetKindName, bool manualCatalogCheck);
// Format 2 before the merge adds the scan token: "intent" or null.
QString scanSnapshotCheckpoint(bool manualCatalogCheck);
// Format 3 before the merge adds the same digest as evidence version.
QString playlistHydrationCheckpoint(const QString& evidence);

// The target a due row resumes as.
struct ResumedTarget {
    QString kind; // a target kind name: "catalog", "album", ...
    QString id;
    bool manualCatalogCheck = false;
    bool operator==(const ResumedTarget&) const = default;
};
ResumedTarget resumedTarget(const LibrarySyncWorkTableData& work);

// Whether a targeted hydration may run now, given its work row: no row,
// queued or failed without a pending cool-down, awaiting confirmation, or
// completed 12 hours ago or more. Cancelled and running rows are not due.
bool isTargetedHydrationDue(const std::optional<LibrarySyncWorkTableData>& work, const QDateTime& now);

// A catalogue snapshot filed because the server's library scan changed.
bool isScanTriggeredSnapshot(const LibrarySyncWorkTableData& work);
// An automatic check leaves a scan-triggered snapshot alone for 24 hours
// after it failed.
bool automaticCheckMayResume(const LibrarySyncWorkTableData& work, const QDateTime& now);

} // namespace tarlo

namespace tarlo {

class Connection;
class Statement;

// What an enqueue files. Rows are created only this way.
struct WorkEnqueue {
    qint64 serverId = 0;
    LibrarySyncWorkKind kind{};
    qint64 priority = 0;
    QString entityId{};
    QString workClass = QString::fromLatin1(kWorkBackground);
    std::optional<QString> checkpointJson{};
    std::optional<QString> evidenceVersion{};
    std::optional<QDateTime> now{};
    bool reactivate = false;
    bool releaseCooldown = false;
};

// Which rows a status change applies to. Every given member must match; at
// least one must be given.
struct WorkFilter {
    std::optional<qint64> id{};
    std::optional<qint64> serverId{};
    QList<LibrarySyncWorkKind> kinds{};
    QList<LibrarySyncWorkStatus> statuses{};
};

// A status change: the status and updated_at always, each other column only
// when present (a present empty value writes NULL).
struct WorkUpdate {
    LibrarySyncWorkStatus status{};
    QDateTime now{};
    Value<qint64> attemptCount{};
    Value<std::optional<QString>> checkpointJson{};
    Value<std::optional<QString>> lastErrorType{};
    Value<std::optional<QDateTime>> notBefore{};
};

// The statements on library_sync_work. Belongs to the writer's thread.
// Operations that must be atomic open their own transaction unless the
// connection is already inside one.
class LibrarySyncWorkStore {
public:
    explicit LibrarySyncWorkStore(Connection& connection);

    // Reads, merges the evidence and writes in one transaction; returns the
    // row's id.
    qint64 upsertWork(const WorkEnqueue& work);

    std::optional<LibrarySyncWorkTableData> workByKey(qint64 serverId, LibrarySyncWorkKind kind,
                                                      const QString& entityId);
    std::optional<LibrarySyncWorkTableData> workById(qint64 id);

    // Queued or failed rows due at now: highest priority first, then oldest.
    QList<LibrarySyncWorkTableData> dueWork(qint64 serverId, const QDateTime& now, int limit = kDueWorkLimit);

    // Marks the row running when it is due; false otherwise.
    bool takeForRun(qint64 id, const QDateTime& now);

    // Writes the update into every row the filter matches; returns the rows
    // changed. The error type is redacted before it is stored.
    // std::invalid_argument for an empty filter.
    int updateWork(const WorkFilter& filter, const WorkUpdate& update);
    // The row fails with exactly the given cool-down: one more attempt, the
    // (redacted) error type. False when the row does not exist.
    bool failWork(qint64 id, const QString& lastErrorType, const std::optional<QDateTime>& notBefore,
                  const QDateTime& now);
    // Only the checkpoint (and updated_at) of the row; the status stays.
    int updateWorkCheckpoint(qint64 id, const std::optional<QString>& checkpointJson, const QDateTime& now);

    // The ends of a run; each leaves a row that became completed meanwhile
    // alone and returns whether it changed the row.
    bool completeWork(qint64 id, const QDateTime& now);
    bool endRunCancelled(qint64 id, const QDateTime& now);
    bool endRunRequeued(qint64 id, const std::optional<QDateTime>& retryAt, const QDateTime& now);
    bool endRunAwaitingConfirmation(qint64 id, const QDateTime& now);
    // Counts the failure and holds the row back (see workRetryAt). The word
    // is redacted before it is stored.
    bool recordFailure(qint64 id, const QString& errorWord, bool busyDatabase,
                       const std::optional<QDateTime>& retryAt, const QDateTime& now);

    // Interrupted work of the server goes back to the queue.
    int requeueRunning(qint64 serverId, const QDateTime& now);
    // Cancels queued work before its run; false when the row is not queued.
    bool cancelQueued(qint64 serverId, LibrarySyncWorkKind kind, const QString& entityId, const QDateTime& now);
    // The engine's promotion completes the running catalogue work.
    int completeRunningCatalogWork(qint64 serverId, const QDateTime& now);

    // ---- Deletions ----
    // Completed rows of every server last changed before the cutoff.
    int deleteCompletedBefore(const QDateTime& cutoff);
    // The same with the cutoff a retention period before the run's end.
    int pruneCompleted(const QDateTime& runCompletedAt);
    int deleteServerWork(qint64 serverId);
    int deleteAlbumPageMarks(qint64 serverId, qint64 generation);
    // The server's rows of the kind whose entity id is one of the given ones;
    // nothing (and no statement) for an empty list.
    int deleteWork(qint64 serverId, LibrarySyncWorkKind kind, const QStringList& entityIds);
    int deletePlaylistHydration(qint64 serverId, const QStringList& playlistIds);
    int discardFullRepairWork(qint64 serverId);
    // Sign-out: every row goes, and no candidate or deletion awaiting
    // confirmation is left behind in the sync state.
    void clearDurableSyncWork();

    // Rows queued, running or failed.
    qint64 pendingWorkCount(qint64 serverId);

    // ---- Resume marks of the catalogue scan ----
    // Files, marks and completes the page in one transaction.
    void recordAlbumPageMark(qint64 serverId, qint64 generation, qint64 offset, const AlbumPageMark& mark,
                             const QDateTime& now);
    // The mark of a completed page row, when valid.
    std::optional<AlbumPageMark> completedAlbumPageMark(qint64 serverId, qint64 generation, qint64 offset);
    // The completed page rows of the generation with the lowest and the
    // highest offset (an offset that is no number counts as 0); a single row
    // alone, none without rows.
    QList<LibrarySyncWorkTableData> completedAlbumPageBounds(qint64 serverId, qint64 generation);
    void recordNewestRanksMark(qint64 serverId, qint64 generation, const QDateTime& now);
    bool hasNewestRanksMark(qint64 serverId, qint64 generation);

private:
    std::optional<LibrarySyncWorkTableData> readOne(const QString& sql, const std::function<void(Statement&)>& bind);

    Connection& db_;
};

} // namespace tarlo
