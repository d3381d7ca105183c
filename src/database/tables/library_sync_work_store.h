#pragma once

#include "database/tables/library_sync_work_rules.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tarlo {

class Connection;
class Statement;

// What an enqueue files. Rows are created only this way.
struct WorkEnqueue {
    qint64 serverId = 0;
    QString kind{};
    qint64 priority = 0;
    QString entityId{};
    QString workClass = QString::fromLatin1(kWorkBackground);
    std::optional<QString> checkpointJson{};
    std::optional<QString> evidenceVersion{};
    std::optional<QDateTime> now{};
    bool reactivate = false;
    bool releaseCooldown = false;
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

    std::optional<LibrarySyncWorkTableData> workByKey(qint64 serverId, const QString& kind,
                                                      const QString& entityId);
    std::optional<LibrarySyncWorkTableData> workById(qint64 id);

    // Queued or failed rows due at now: highest priority first, then oldest.
    QList<LibrarySyncWorkTableData> dueWork(qint64 serverId, const QDateTime& now, int limit = kDueWorkLimit);

    // Marks the row running when it is due; false otherwise.
    bool takeForRun(qint64 id, const QDateTime& now);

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
    bool cancelQueued(qint64 serverId, const QString& kind, const QString& entityId, const QDateTime& now);
    // The engine's promotion completes the running catalogue work.
    int completeRunningCatalogWork(qint64 serverId, const QDateTime& now);

    // ---- Deletions ----
    int pruneCompleted(const QDateTime& runCompletedAt);
    int deleteServerWork(qint64 serverId);
    int deleteAlbumPageMarks(qint64 serverId, qint64 generation);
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
    void recordNewestRanksMark(qint64 serverId, qint64 generation, const QDateTime& now);
    bool hasNewestRanksMark(qint64 serverId, qint64 generation);

private:
    std::optional<LibrarySyncWorkTableData> readOne(const QString& sql, const std::function<void(Statement&)>& bind);

    Connection& db_;
};

} // namespace tarlo
