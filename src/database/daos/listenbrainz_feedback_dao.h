#pragma once

#include "database/rules/listenbrainz_feedback_queue_rules.h"
#include "database/tarlo_database.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarlo {

// Likes on their way to ListenBrainz: one pending feedback per song, due
// rows in due order, a growing back-off per row.
class ListenBrainzFeedbackDao {
public:
    using Clock = std::function<QDateTime()>;
    using Row = ListenBrainzFeedbackQueueTableData;

    explicit ListenBrainzFeedbackDao(TarloDatabase& database, Clock clock = {});

    // The database's definitions of the tables this object keeps.
    const ListenBrainzFeedbackQueueTable& listenBrainzFeedbackQueueTable() const;

    // Replaces the song's pending feedback; none when its title or artist is
    // empty (nothing is queued then).
    QCoro::Task<std::optional<qint64>> enqueueFeedback(ListenBrainzFeedbackSong song, bool liked);
    QCoro::Task<QList<Row>> getDueFeedback(QDateTime now);
    // attempts + 1, due after the back-off; the error text is stored redacted.
    QCoro::Task<bool> markFeedbackRetry(qint64 id, QString errorText);
    // The found recording id goes to the row and to the song together.
    QCoro::Task<void> setRecordingMbid(qint64 id, QString songId, QString recordingMbid);
    QCoro::Task<void> deleteFeedback(qint64 id);
    // Rows queued before `cutoff`; the rows deleted.
    QCoro::Task<int> deleteFeedbackQueuedBefore(QDateTime cutoff);
    QCoro::Task<void> clearQueue();

private:
    QDateTime now() const;

    TarloDatabase& database_;
    Clock clock_;
};

} // namespace tarlo
