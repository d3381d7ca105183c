/*
 * Runs the scrobble queue rules as database jobs: a method captures its arguments by value, hands
 * the job to the database's read or write, and passes the result back. The rule functions hold the
 * logic, except for the UPDATE in updateClaim. A row is listed as due, claimed, and then deleted,
 * released or recorded as failed; the last two need the row as it was before the claim.
 */
#include "database/daos/scrobble_dao.h"

#include "common/credential_redaction.h"
#include "database/rules/rule_support.h"

namespace tarlo {

ScrobbleDao::ScrobbleDao(TarloDatabase& database)
    : database_(database)
{
}

QCoro::Task<std::optional<qint64>> ScrobbleDao::enqueueScrobble(ScrobbleQueueTableCompanion row)
{
    auto insert = [row](Connection& c) { return queueScrobble(c, row); };
    co_return co_await database_.write(insert);
}

QCoro::Task<int> ScrobbleDao::deleteExpiredScrobbles(QDateTime now)
{
    // The tarlo:: prefix is needed because the plain name would find the member function first,
    // which hides the free function of the same name.
    auto remove = [now](Connection& c) { return tarlo::deleteExpiredScrobbles(c, now); };
    co_return co_await database_.write(remove);
}

// Claims nothing, so another flush may take a listed row before the caller reaches it; the result
// of claimScrobble decides.
QCoro::Task<QList<ScrobbleDao::Row>> ScrobbleDao::getDueScrobbles(QDateTime now, bool submissionsOnly)
{
    auto select = [now, submissionsOnly](Connection& c) { return dueScrobbles(c, now, submissionsOnly); };
    co_return co_await database_.read(select);
}

QCoro::Task<bool> ScrobbleDao::claimScrobble(qint64 id, QDateTime now)
{
    auto claim = [id, now](Connection& c) { return tarlo::claimScrobble(c, id, now); };
    co_return co_await database_.write(claim);
}

QCoro::Task<int> ScrobbleDao::updateClaim(qint64 id, qint64 attempts, QDateTime nextAttemptAt,
                                          std::optional<QString> lastError)
{
    // Matches on the id alone, so 0 means no such row. attempts is stored as given, not added to,
    // and a missing lastError overwrites an earlier text with NULL.
    auto update = [id, attempts, nextAttemptAt, lastError](Connection& c) {
        return executeStatement(
            c, QStringLiteral("UPDATE scrobble_queue SET next_attempt_at = ?, attempts = ?, last_error = ? WHERE id = ?"),
            {dateTimeToSeconds(nextAttemptAt), attempts,
             lastError ? SqlValue(redactCredentials(*lastError)) : SqlValue(), id});
    };
    co_return co_await database_.write(update);
}

QCoro::Task<void> ScrobbleDao::releaseClaim(Row readBeforeClaim)
{
    // A fresh read of the row would not do: it would carry the next attempt time that the claim
    // has already moved.
    auto release = [readBeforeClaim](Connection& c) { handBackScrobble(c, readBeforeClaim); };
    co_await database_.write(release);
}

QCoro::Task<bool> ScrobbleDao::recordSendFailure(Row readBeforeClaim, QString errorTypeName, QDateTime now)
{
    auto record = [readBeforeClaim, errorTypeName, now](Connection& c) {
        return recordScrobbleFailure(c, readBeforeClaim, errorTypeName, now);
    };
    co_return co_await database_.write(record);
}

QCoro::Task<void> ScrobbleDao::deleteScrobble(qint64 id)
{
    auto remove = [id](Connection& c) { tarlo::deleteScrobble(c, id); };
    co_await database_.write(remove);
}

QCoro::Task<qint64> ScrobbleDao::countScrobbles()
{
    auto select = [](Connection& c) { return tarlo::countScrobbles(c); };
    co_return co_await database_.read(select);
}

QCoro::Task<int> ScrobbleDao::deleteProviderScrobbles(ScrobbleProvider provider)
{
    auto remove = [provider](Connection& c) { return deleteScrobblesOfProvider(c, provider); };
    co_return co_await database_.write(remove);
}

QCoro::Task<void> ScrobbleDao::clearQueue()
{
    auto clear = [](Connection& c) { clearScrobbleQueue(c); };
    co_await database_.write(clear);
}

const ScrobbleQueueTable& ScrobbleDao::scrobbleQueueTable() const
{
    return database_.scrobbleQueueTable();
}

} // namespace tarlo
