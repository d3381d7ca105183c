/*
 * Gives coroutine access to the queue of ListenBrainz likes. The queue methods copy their
 * arguments into a lambda and run it through database_.write or database_.read, so each call
 * stands alone and two calls share no transaction. Enqueue and retry take their time from the
 * injected clock, while the due query and the cutoff deletion use times from the caller.
 */
#include "database/daos/listenbrainz_feedback_dao.h"

namespace tarlo {

ListenBrainzFeedbackDao::ListenBrainzFeedbackDao(TarloDatabase& database, Clock clock)
    : database_(database)
    , clock_(std::move(clock))
{
}

QDateTime ListenBrainzFeedbackDao::now() const
{
    // Calling an empty std::function throws, so a DAO built without a clock falls back to the
    // system time in UTC.
    return clock_ ? clock_() : QDateTime::currentDateTimeUtc();
}

QCoro::Task<std::optional<qint64>> ListenBrainzFeedbackDao::enqueueFeedback(ListenBrainzFeedbackSong song, bool liked)
{
    auto queue = [song, liked, at = now()](Connection& c) { return queueListenBrainzFeedback(c, song, liked, at); };
    co_return co_await database_.write(queue);
}

QCoro::Task<QList<ListenBrainzFeedbackDao::Row>> ListenBrainzFeedbackDao::getDueFeedback(QDateTime now)
{
    // The parameter hides the now() method. A caller with its own clock should pass a time from
    // that same clock, since retries are stamped with it.
    auto select = [now](Connection& c) { return dueListenBrainzFeedback(c, now); };
    co_return co_await database_.read(select);
}

QCoro::Task<bool> ListenBrainzFeedbackDao::markFeedbackRetry(qint64 id, QString errorText)
{
    // The failure time is fixed before the write is handed over, so waiting for the database does
    // not shift it.
    auto record = [id, errorText, at = now()](Connection& c) {
        return recordListenBrainzFeedbackFailure(c, id, errorText, at);
    };
    co_return co_await database_.write(record);
}

QCoro::Task<void> ListenBrainzFeedbackDao::setRecordingMbid(qint64 id, QString songId, QString recordingMbid)
{
    // One lambda receives both the row id and the song id, which keeps the two updates within a
    // single write.
    auto store = [id, songId, recordingMbid](Connection& c) { storeFoundRecordingMbid(c, id, songId, recordingMbid); };
    co_await database_.write(store);
}

QCoro::Task<void> ListenBrainzFeedbackDao::deleteFeedback(qint64 id)
{
    auto remove = [id](Connection& c) { deleteListenBrainzFeedback(c, id); };
    co_await database_.write(remove);
}

QCoro::Task<int> ListenBrainzFeedbackDao::deleteFeedbackQueuedBefore(QDateTime cutoff)
{
    auto remove = [cutoff](Connection& c) { return deleteListenBrainzFeedbackQueuedBefore(c, cutoff); };
    co_return co_await database_.write(remove);
}

QCoro::Task<void> ListenBrainzFeedbackDao::clearQueue()
{
    auto clear = [](Connection& c) { clearListenBrainzFeedbackQueue(c); };
    co_await database_.write(clear);
}

const ListenBrainzFeedbackQueueTable& ListenBrainzFeedbackDao::listenBrainzFeedbackQueueTable() const
{
    return database_.listenBrainzFeedbackQueueTable();
}

} // namespace tarlo
