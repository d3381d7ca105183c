#pragma once

#include "database/rules/library_recovery_review_rules.h"
#include "database/tables/library_recovery_review_table.h"
#include "database/tables/songs_table.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace tarlo {

class TarloDatabase;

using ReviewRow = LibraryRecoveryReviewTableData;

namespace unavailable_review_enums {
Q_NAMESPACE
// What one entry of the review list is.
enum class ReviewEntryKind { introduction, heading, card };
Q_ENUM_NS(ReviewEntryKind)
} // namespace unavailable_review_enums
using unavailable_review_enums::ReviewEntryKind;

QString reviewReasonText(const QString& reason);

struct UnavailableReviewData {
    QList<ReviewRow> items;
    QHash<QString, SongsTableData> songsById;
    // "album:<id>" and "artist:<id>" of liked local rows.
    QSet<QString> likedKeys;
};
QCoro::Task<UnavailableReviewData> loadUnavailableReviewData(TarloDatabase& database, QList<ReviewRow> rows);
bool isLikedReviewItem(const UnavailableReviewData& data, const ReviewRow& row);

// One entry of the review list, top to bottom.
struct ReviewEntry {
    using Kind = ReviewEntryKind;
    Kind kind = Kind::card;
    QString title;
    QString subtitle;
    // Cards only.
    std::optional<ReviewRow> row;
    QString reason;
    bool liked = false;
    bool hasCandidates = false;
    // The introduction only.
    bool offersRemoveAll = false;
};
QList<ReviewEntry> buildReviewEntries(const UnavailableReviewData& data);

// The confirmation of "Remove from Liked" for the items that would change:
// it names what goes (songs, albums, artists or items of mixed kinds). None
// when nothing would change.
std::optional<QString> removeFromLikedMessage(const UnavailableReviewData& data, const QList<ReviewRow>& chosen);
// The chosen items that a removal changes: outside-catalogue songs and
// items that are not liked are left out.
QList<ReviewRow> removableReviewItems(const UnavailableReviewData& data, const QList<ReviewRow>& chosen);

// Clears the likes of the items and marks them "removedFromLiked", all in
// one transaction: a failure changes nothing and propagates. Returns the
// number of rows decided.
QCoro::Task<int> removeReviewItemsFromLiked(TarloDatabase& database, QList<ReviewRow> items);

struct ReviewReferenceSummary {
    qint64 cachedCopies = 0;
    qint64 playlistEntries = 0;
    qint64 playHistoryEntries = 0;
    qint64 queueEntries = 0;
    qint64 pendingAnnotations = 0;
    qint64 followingItems = 0;
    QStringList lines() const;
};
QCoro::Task<ReviewReferenceSummary> countReviewReferences(TarloDatabase& database, ReviewRow row);

// unchanged: the chosen item is the unavailable one itself.
enum class RelinkOutcome { relinked, unchanged, alreadyResolved, selectionGone, failed };
// What the listener is told; none after a relink.
std::optional<QString> relinkOutcomeNotice(RelinkOutcome outcome);
// Moves the old item's references to newId. The row is read again inside
// the relink's own transaction, so a decision taken meanwhile elsewhere
// wins. Cached files the old song gives up are deleted after the commit,
// and only those whose real path lies inside one of cacheRoots.
QCoro::Task<RelinkOutcome> relinkReviewItem(TarloDatabase& database, ReviewRow row, QString newId,
                                            QStringList cacheRoots = {});

} // namespace tarlo
