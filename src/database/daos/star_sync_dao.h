#pragma once

#include "database/rules/star_sync_queue_rules.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// Likes and ratings: the local value, the local mutation that keeps the
// next library sync from undoing it and the queued change for the server,
// each written together; and the annotation dispatcher's lease and its
// writes under that lease.
//
// The operations the library sync calls (unstarItems, clearExternalStars)
// take its scope and hand it to the database. Built over an open
// transaction (as the action of runWhileLeaseHeld gets it), every
// operation runs inside that transaction.
class StarSyncDao {
public:
    using Clock = std::function<QDateTime()>;
    using Row = StarSyncQueueTableData;
    // Runs inside the lease check's transaction, on a StarSyncDao over it.
    using LeasedAction = std::function<QCoro::Task<void>(StarSyncDao&)>;

    explicit StarSyncDao(TarloDatabase& database, Clock clock = {});
    StarSyncDao(TarloDatabase& database, DatabaseTransaction& transaction, Clock clock = {});

    // The database's definitions of the tables this object keeps, then of
    // the others it reads or writes.
    const StarSyncQueueTable& starSyncQueueTable() const;
    const AnnotationDispatchLeaseTable& annotationDispatchLeaseTable() const;
    const AlbumsTable& albumsTable() const;
    const ArtistsTable& artistsTable() const;
    const SongsTable& songsTable() const;

    // ---- Likes and ratings ----
    QCoro::Task<void> setStarred(QString itemId, AnnotatedItemType itemType, bool starred);
    // The new liked state; none (nothing written) for a song from outside
    // the catalogue.
    QCoro::Task<std::optional<bool>> toggleSongLike(QString songId);
    // Clamped to 0..5; 0 clears the local rating. Songs and albums only.
    QCoro::Task<void> setRating(QString itemId, AnnotatedItemType itemType, qint64 rating);
    // Likes the server no longer has: cleared locally, their queued stars
    // dropped (500 ids a statement); nothing is queued.
    QCoro::Task<void> unstarItems(QStringList itemIds, AnnotatedItemType itemType = AnnotatedItemType::song,
                                  ScopePtr scope = {});
    // The review of unavailable items: likes cleared on this device only,
    // the same write as unstarItems (nothing queued, queued stars dropped).
    QCoro::Task<void> clearLocalStars(QStringList itemIds, AnnotatedItemType itemType = AnnotatedItemType::song);
    // Songs whose like was cleared.
    QCoro::Task<int> clearExternalStars(bool sparePendingStars, ScopePtr scope = {});

    // ---- The queue ----
    QCoro::Task<void> enqueue(StarAction action, QString itemId, AnnotatedItemType itemType);
    QCoro::Task<QList<Row>> getQueuedOperations(std::optional<QString> operation = std::nullopt);
    std::unique_ptr<Watch<QList<Row>>> watchQueue();
    // Rows deleted.
    QCoro::Task<int> clearQueue();

    // ---- Dispatch ----
    // The due row with the lowest id (songs from outside the catalogue never).
    QCoro::Task<std::optional<Row>> getNextDue(QDateTime now);
    QCoro::Task<bool> isQueued(qint64 id);
    QCoro::Task<bool> tryAcquireDispatchLease(QString ownerToken, QDateTime now);
    QCoro::Task<bool> renewDispatchLease(QString ownerToken, QDateTime now);
    QCoro::Task<void> releaseDispatchLease(QString ownerToken);
    // False, with nothing run, when the token no longer holds an unexpired
    // lease; otherwise the action's writes commit with the check.
    QCoro::Task<bool> runWhileLeaseHeld(QString ownerToken, QDateTime now, LeasedAction action);
    // Deletes the row and records its local mutation again; 0 when it is gone.
    QCoro::Task<int> completeItem(qint64 id);
    // attempt_count = the row's + 1; the error type is stored redacted.
    QCoro::Task<void> markAttemptFailed(Row row, std::optional<QString> errorType, std::optional<QDateTime> notBefore);
    QCoro::Task<void> releaseAuthenticationHolds();

private:
    QDateTime now() const;

    TarloDatabase& database_;
    DatabaseTransaction* transaction_ = nullptr;
    Clock clock_;
};

} // namespace tarlo
