#pragma once

#include "database/tables/listenbrainz_feedback_queue_table.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace tarlo {

class Connection;

inline constexpr int kListenBrainzFeedbackBatch = 25;

// 2^attempts minutes for the first five failures (1, 2, 4, 8, 16), then 60.
qint64 listenBrainzFeedbackRetryDelaySeconds(qint64 earlierAttempts);

// What a like change knows of its song.
struct ListenBrainzFeedbackSong {
    QString songId = {};
    QString title = {};
    QString artist = {};
    std::optional<QString> album = {};
    std::optional<QString> recordingMbid = {};
    bool operator==(const ListenBrainzFeedbackSong&) const = default;
};

// The insert change set: score 1 for a like, 0 when it was taken back; title
// and artist trimmed; attempts 0 and no error given explicitly. None when
// the title or the artist is empty after trimming.
std::optional<ListenBrainzFeedbackQueueTableCompanion> newListenBrainzFeedbackRow(const ListenBrainzFeedbackSong& song,
                                                                                  bool liked, const QDateTime& now);

// A row whose recording id must be looked up before it can be sent.
bool needsRecordingLookup(const ListenBrainzFeedbackQueueTableData& row);

// ---- Statements ----

// Deletes the song's row and inserts the new one, in one transaction; the
// new row id, or none when the song's metadata cannot be sent.
std::optional<qint64> queueListenBrainzFeedback(Connection& db, const ListenBrainzFeedbackSong& song, bool liked,
                                                const QDateTime& now);
// At most 25 rows due at now, earliest next attempt first.
QList<ListenBrainzFeedbackQueueTableData> dueListenBrainzFeedback(Connection& db, const QDateTime& now);
// attempts + 1, the next attempt after the back-off, the failure's text
// with credentials redacted.
bool recordListenBrainzFeedbackFailure(Connection& db, qint64 id, const QString& errorText, const QDateTime& now);
// A found recording id goes to the row and to the song.
void storeFoundRecordingMbid(Connection& db, qint64 id, const QString& songId, const QString& recordingMbid);
void deleteListenBrainzFeedback(Connection& db, qint64 id);
void clearListenBrainzFeedbackQueue(Connection& db);
// Rows whose queued_at is before the cutoff; the rows deleted.
int deleteListenBrainzFeedbackQueuedBefore(Connection& db, const QDateTime& cutoff);


// Song id remapped: the old id's row moves to the new id. When the new id has
// a row of its own, that row stays and the old one goes, whichever was queued
// later: the new song's state is what the listener sees from now on. Returns
// whether the old row moved. One transaction.
bool remapListenBrainzFeedbackSong(Connection& db, const QString& oldId, const QString& newId);

} // namespace tarlo
