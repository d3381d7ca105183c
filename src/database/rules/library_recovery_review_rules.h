#pragma once

#include "database/tables/library_recovery_review_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/starred_absence_candidates_table.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr char kReviewPending[] = "pending";
inline constexpr char kReviewKeptForLater[] = "keptForLater";
inline constexpr char kReviewRemovedFromLiked[] = "removedFromLiked";
inline constexpr char kReviewRelinked[] = "relinked";
inline constexpr char kReasonMissingFromCatalog[] = "missingFromCatalog";
inline constexpr char kReasonAmbiguousMatch[] = "ambiguousMatch";
inline constexpr char kReasonConflictingMbid[] = "conflictingMbid";
inline constexpr int kReviewBatchSize = 500;

// Whether the review's old id names an item outside the server's catalogue;
// song is the local song row of that id, or nullptr.
bool isExternalItem(const LibraryRecoveryReviewTableData& review, const SongsTableData* song);

// The text entries of "candidateIds"; nothing for a text that is no JSON
// object or has no such list.
QStringList reviewCandidateIds(const std::optional<QString>& candidateJson);

// What one refresh of a review says.
struct RecoveryReviewInput {
    qint64 serverId = 0;
    IdentityKind entityType = IdentityKind::song;
    QString oldId;
    QString reason;
    std::optional<qint64> evidenceGeneration;
    std::optional<QString> candidateJson;
    std::optional<QString> savedTitle;
    std::optional<QString> savedSubtitle;
};

// Inserts a pending review, or refreshes the stored pending one (keeping its
// key and creation time). A review the user has decided is left alone.
// Reads and writes in one transaction. Returns whether a row was written.
bool upsertRecoveryReview(Connection& db, const RecoveryReviewInput& input, const QDateTime& now);

// One "missingFromCatalog" review per song, all stamped with the time the
// batch began; a song that has a review of any disposition is passed over.
struct MissingSong {
    QString id;
    QString title;
    std::optional<QString> artistName;
};
int insertMissingSongReviews(Connection& db, qint64 serverId, qint64 generation, const QList<MissingSong>& songs,
                             const QDateTime& batchStartedAt);

// The user's decision on one row. With onlyIfPending a decided row stays as
// it is (the relink re-checks). Returns whether the row changed.
bool setRecoveryReviewDisposition(Connection& db, qint64 id, const QString& disposition, const QDateTime& now,
                                  bool onlyIfPending = false);

// The user keeps every pending review of the server as it is. Returns the
// rows changed.
int keepAllPendingReviews(Connection& db, qint64 serverId, const QDateTime& now);

// What the automatic resolution knows of one pending review's old id.
struct ReviewEvidence {
    bool liveInAppliedCatalog = false;
    bool existsLocally = false;
    bool hasAlias = false;
    bool carriesUserData = false;
};
// Whether the automatic resolution deletes the pending review.
bool reviewResolves(const LibraryRecoveryReviewTableData& review, const ReviewEvidence& evidence);
// Deletes the given reviews that are still pending, in groups of 500.
int deletePendingReviews(Connection& db, const QList<qint64>& ids);

// The condition that a song row under the alias carries the user's data: a
// like, a rating or an entry in an own playlist (local, or editable, owned by
// nobody or by the user, and not auto-imported), and it is no outside item.
// Its one unnumbered parameter is the user name.
QString songRetentionPredicate(const QString& alias);

// The ids of the kind whose row carries the
// user's data: a like, a rating or an entry in an own playlist (local, or
// editable and owned by nobody or by userName, and not auto-imported); an
// album or artist also through such a song of its own. With ownStateOnly an
// album or artist counts only by its own like. 500 ids per statement.
QSet<QString> idsWithUserState(Connection& db, IdentityKind entityType, const QStringList& ids,
                               const std::optional<QString>& userName, bool ownStateOnly = false);
// What the automatic resolution knows of each old id of one kind, read for
// the server and the applied catalogue generation, 500 ids per statement.
QHash<QString, ReviewEvidence> readReviewEvidence(Connection& db, qint64 serverId, IdentityKind entityType,
                                                  qint64 appliedGeneration, const QStringList& oldIds,
                                                  const std::optional<QString>& userName);
// The automatic resolution after a catalogue generation was applied: the
// server's pending reviews, song, album and artist in turn, are weighed
// against their evidence and those it resolves are deleted. Returns their
// number. One transaction.
int pruneResolvedRecoveryReviews(Connection& db, qint64 serverId, qint64 appliedGeneration,
                                 const std::optional<QString>& userName);

// Recording an identity alias from oldId to newId: the pending reviews of the
// old id go (of every server), and its absence rows move to the new id
// unless the new id has one already. Run inside the alias's transaction.
void applyAliasToReviewsAndAbsences(Connection& db, IdentityKind entityType, const QString& oldId,
                                    const QString& newId);

// ---- Starred absence ----

// One more observation of each id's absence from the server's likes (the
// first one inserts the row). Returns the ids that had been observed before.
QSet<QString> recordStarredAbsences(Connection& db, qint64 serverId, const QString& entityType,
                                    const QStringList& ids, const QDateTime& observedAt);
// Forgets the observations of the ids, 500 per statement.
void clearStarredAbsences(Connection& db, qint64 serverId, const QString& entityType, const QStringList& ids);

// The id sets of one entity type at a reconciliation of likes.
struct LikeReconciliationInput {
    qint64 serverId = 0;
    QString entityType;
    QStringList availableLikes;
    QSet<QString> unavailableLikes;
    QSet<QString> serverLikes;
    QSet<QString> protectedIds;
};
// Clears the rows of ids the server likes, that are protected or
// unavailable; counts one more absence for every other available like.
// Returns the ids whose absence is now confirmed (seen twice): their local
// like is to be removed.
QStringList reconcileStarredAbsences(Connection& db, const LikeReconciliationInput& input, const QDateTime& now);

} // namespace tarlo
