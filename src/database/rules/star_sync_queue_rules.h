#pragma once

#include "common/error_description.h"
#include "database/tables/annotation_dispatch_lease_table.h"
#include "database/tables/star_sync_queue_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace tarlo {

class Connection;

// A star or rating change with a word outside its word set, or for an item
// type it does not apply to; nothing is written.
class StarSyncArgumentException : public std::invalid_argument, public NamedError {
public:
    explicit StarSyncArgumentException(const QString& message)
        : std::invalid_argument(message.toStdString())
        , message_(message)
    {
    }
    // Names the argument and its value: Invalid argument (<name>): "<value>".
    StarSyncArgumentException(const QString& argumentName, const QString& value)
        : StarSyncArgumentException(QStringLiteral("Invalid argument (%1): \"%2\"").arg(argumentName, value))
    {
        argumentName_ = argumentName;
        value_ = value;
    }
    const QString& message() const { return message_; }
    // Empty for a refused word of a change.
    const QString& argumentName() const { return argumentName_; }
    const QString& value() const { return value_; }
    const char* typeName() const override { return "StarSyncArgumentException"; }

private:
    QString message_;
    QString argumentName_;
    QString value_;
};

inline constexpr char kInvalidStarOperation[] = "Invalid star operation";
inline constexpr char kAuthenticationErrorType[] = "authentication";
inline constexpr qint64 kAnnotationLeaseSeconds = 60;
inline constexpr int kAnnotationRunBatch = 50;

// Whether a queued row may go to the server: song rows of songs from outside
// the catalogue ("ext-", "remote-", any letter case) never do.
bool isDeliverableStarSyncRow(const StoredName<AnnotatedItemType>& itemType, const QString& itemId);

// The wait after a failed delivery: a day after an authentication failure,
// else 15 s x 2^min(earlier attempts, 8), at most 3600 s.
qint64 annotationRetryDelaySeconds(qint64 earlierAttempts, bool authenticationFailure);
// The next not-before: now + the delay, or the server's retry time when later.
QDateTime annotationNotBefore(const QDateTime& now, qint64 earlierAttempts, bool authenticationFailure,
                              const std::optional<QDateTime>& serverRetryAt = std::nullopt);

// ---- Queue writes ----

// Replaces the row of (item, type, operation) with the newest intent, in one
// transaction. The action is the column's text: a StarAction's word for the
// "star" operation (anything else fails with StarSyncArgumentException), the
// rating's number for "rating".
qint64 queueStarSyncOperation(Connection& db, const QString& itemId, AnnotatedItemType itemType,
                              const QString& action, const QString& operation, const QDateTime& now);
// The local like (now or NULL) and the queued "star"/"unstar" together.
void setLike(Connection& db, AnnotatedItemType type, const QString& itemId, bool liked, const QDateTime& now);
// Songs and albums only; the rating is clamped to 0..5 and 0 clears the local
// rating. The local value and the queued "rating" row together.
void setRating(Connection& db, AnnotatedItemType type, const QString& itemId, qint64 rating, const QDateTime& now);

// Due rows in id order (not-before NULL or passed, deliverable), at most limit.
QList<StarSyncQueueTableData> dueStarSyncRows(Connection& db, const QDateTime& now, int limit = kAnnotationRunBatch);
std::optional<StarSyncQueueTableData> starSyncRow(Connection& db, qint64 id);
// When the next delivery run is due after a run: the earliest not-before of
// the deliverable rows (none counts as now), or 30 s on when that has
// already come; none with nothing left to deliver.
std::optional<QDateTime> nextAnnotationRunAt(Connection& db, const QDateTime& now);
// The credentials changed: rows held for authentication are due again.
int releaseAuthenticationHolds(Connection& db);
// Likes gone in bulk: every queued like or unlike of the items goes (ratings
// stay), 500 ids at a time.
int deleteQueuedStars(Connection& db, AnnotatedItemType type, const QStringList& itemIds);
void clearStarSyncQueue(Connection& db);

// ---- The dispatch lease (one row, id 1) ----

// A random version-4 UUID, new for every delivery run.
QString newAnnotationOwnerToken();
// Takes the lease when the table is empty or the row has expired.
bool takeAnnotationLease(Connection& db, const QString& token, const QDateTime& now);
bool renewAnnotationLease(Connection& db, const QString& token, const QDateTime& now);
void releaseAnnotationLease(Connection& db, const QString& token);
std::optional<AnnotationDispatchLeaseTableData> annotationLease(Connection& db);
// Runs write in one transaction behind the lease check; false (and nothing
// written) when the token no longer holds an unexpired lease.
bool writeUnderAnnotationLease(Connection& db, const QString& token, const QDateTime& now,
                               const std::function<void()>& write);

// A delivered row: deleted, if still there, with its local mutation recorded.
bool recordAnnotationDelivered(Connection& db, const QString& token, const QDateTime& now, qint64 rowId);
// A failed delivery: attempt count + 1, not-before, redacted error type.
bool recordAnnotationFailure(Connection& db, const QString& token, const QDateTime& now,
                             const StarSyncQueueTableData& row, const QString& errorType,
                             const std::optional<QDateTime>& serverRetryAt = std::nullopt);


// ---- Identity changes ----

// The item's id changed: its queued changes move to the new id, so they are
// delivered under the id the server knows. Where both ids have a change of
// the same operation, both rows stay and go out in id order, as they were
// made. When the remap carried the old item's like over, a "star" is queued
// for the new id unless a star or unstar is queued for it already. Returns
// the rows moved. One transaction.
int remapStarSyncItem(Connection& db, AnnotatedItemType type, const QString& oldId, const QString& newId,
                      bool likeCarriedOver, const QDateTime& now);
// Clears the likes of songs from outside the catalogue ("ext-", "remote-" or
// is_external) and deletes their queued song rows. With sparePendingStars a
// song with a queued "star" keeps its like and that row. Returns the songs
// whose like was cleared. One transaction.
int clearExternalStars(Connection& db, bool sparePendingStars);

} // namespace tarlo
