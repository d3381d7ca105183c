/*
 * Keeps played tracks in a database queue and sends them to the signed-in Subsonic server and to
 * ListenBrainz. Queueing writes one row per provider in use and starts the flush timer. flushDue()
 * lets one flush run at a time; flushRows() claims a row, sendRow() sends it, and the outcome
 * decides whether the row is deleted, released or marked as failed. synchroniseTimer() then stops
 * the timer if the queue is empty. A change of server deletes the Subsonic rows and raises
 * serverGeneration_, so that a flush under way stops before its next row.
 */
#include "features/player/data/scrobble_service.h"

#include "api/listenbrainz_api_client.h"
#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/lifetime_guard.h"
#include "database/daos/scrobble_dao.h"
#include "features/player/data/playback_warnings.h"
#include "features/server/data/secure_credential_store.h"

namespace tarlo {

namespace {

// Lets an empty text count as a missing one.
std::optional<QString> nonEmpty(const QString& text)
{
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

} // namespace

std::optional<ScrobbleTrackPayload> ScrobbleTrackPayload::fromQueueItem(const std::optional<PlaybackQueueItem>& item)
{
    if (!item) {
        return std::nullopt;
    }
    return ScrobbleTrackPayload{nonEmpty(item->title), item->artist, item->album, item->duration};
}

MalformedScrobbleMetadataException::MalformedScrobbleMetadataException()
    : std::runtime_error("MalformedScrobbleMetadataException")
{
}

// The position must reach half the track or four minutes, whichever is less. Microseconds divided
// by 2000 give half the length in milliseconds: a 200 s track needs 100,000 ms, a 600 s track
// 240,000 ms instead of 300,000. An unknown, zero or negative duration never qualifies.
bool meetsScrobbleThreshold(OptMicros duration, Micros position)
{
    if (!duration || duration->count() <= 0) {
        return false;
    }
    const qint64 halfMs = duration->count() / 2000;
    const qint64 positionMs = position.count() / 1000;
    return positionMs >= std::min<qint64>(240'000, halfMs);
}

// The timers come from clock_, so it has to be initialised before them. serverKey_ starts with the
// server already signed in, so hearing of that same server later purges nothing.
DatabaseScrobbleService::DatabaseScrobbleService(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
    , clock_(inputs_.clock ? inputs_.clock : std::make_shared<SystemPlaybackClock>())
    , flushTimer_(clock_->createTimer())
    , retryTimer_(clock_->createTimer())
    , serverKey_(inputs_.signedInServer)
{
}

DatabaseScrobbleService::~DatabaseScrobbleService() = default;

QDateTime DatabaseScrobbleService::now() const
{
    // Stored as seconds since 1970, so the zone does not matter for the
    // rows; UTC keeps every comparison free of offset changes.
    return inputs_.options.now().toUTC();
}

bool DatabaseScrobbleService::serverScrobbling() const
{
    return inputs_.serverScrobblingEnabled();
}

// Tells three cases apart: credentials found, none stored, and not readable, where the result is
// empty and readFailed is set. The flag must stay valid until the task has finished. Other
// exceptions pass on to the caller.
QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> DatabaseScrobbleService::readCredentials(bool* readFailed)
{
    *readFailed = false;
    try {
        co_return co_await guardedAwait(this, inputs_.listenBrainzCredentials());
    } catch (const CredentialReadException&) {
        // The keyring could not answer: the token may well be there.
        *readFailed = true;
    }
    co_return std::nullopt;
}

QCoro::Task<void> DatabaseScrobbleService::queueNowPlaying(QString sessionKey, QString songId,
                                                           std::optional<ScrobbleTrackPayload> payload)
{
    co_await queueScrobble(kNowPlayingLifetimeSeconds, std::move(sessionKey), std::move(songId), false,
                           std::move(payload));
}

QCoro::Task<void> DatabaseScrobbleService::queueSubmission(QString sessionKey, QString songId,
                                                           std::optional<ScrobbleTrackPayload> payload)
{
    co_await queueScrobble(kSubmissionLifetimeSeconds, std::move(sessionKey), std::move(songId), true,
                           std::move(payload));
}

QCoro::Task<void> DatabaseScrobbleService::queueScrobble(qint64 lifetimeSeconds, QString sessionKey, QString songId,
                                                         bool submission,
                                                         std::optional<ScrobbleTrackPayload> payload)
{
    bool readFailed = false;
    const auto credentials = co_await readCredentials(&readFailed);
    QList<ScrobbleProvider> providers;
    if (serverScrobbling()) {
        providers << ScrobbleProvider::subsonic;
    }
    // When the keyring cannot be read the row is queued anyway; sendRow() reads the credentials
    // again and lets the row be dropped if there are none.
    if (credentials || readFailed) {
        providers << ScrobbleProvider::listenBrainz;
    }
    if (providers.isEmpty()) {
        co_return;
    }
    ScrobblePlay play{.songId = songId, .sessionKey = sessionKey};
    // Without a payload the row carries no texts. The Subsonic call needs only the song id, but
    // sendRow() rejects such a row for ListenBrainz.
    if (payload) {
        play.title = payload->title.value_or(QString());
        play.artist = payload->artist.value_or(QString());
        play.album = payload->album.value_or(QString());
        if (payload->duration) {
            play.durationMicroseconds = payload->duration->count();
        }
    }
    // Taken once, so that the rows of both providers carry the same time for the same play.
    const QDateTime at = now();
    for (const ScrobbleProvider provider : providers) {
        ScrobbleQueueTableCompanion row = newScrobbleRow(play, provider, submission, at);
        row.expiresAt = at.addSecs(lifetimeSeconds);
        co_await guardedAwait(this, inputs_.dao->enqueueScrobble(row));
    }
    startFlushTimer();
}

// Does nothing while the timer is wanted already, so a run of new plays cannot keep pushing the
// next flush back.
void DatabaseScrobbleService::startFlushTimer()
{
    if (flushTimerWanted_) {
        return;
    }
    flushTimerWanted_ = true;
    armFlushTimer();
}

void DatabaseScrobbleService::armFlushTimer()
{
    flushTimer_->start(kFlushInterval, [this] {
        if (!flushTimerWanted_) {
            return;
        }
        // Armed before the flush is launched: the flush may find the queue empty and cancel the
        // timer, and arming afterwards would bring it back.
        armFlushTimer();
        launchDetached(flushDue(), QStringLiteral("Scrobble flush"));
    });
}

QCoro::Task<void> DatabaseScrobbleService::flushDue(std::function<bool()> shouldStop, bool submissionsOnly)
{
    // A second caller returns at once; it does not wait for the flush that is running.
    if (flushing_) {
        co_return;
    }
    flushing_ = true;
    std::exception_ptr failure;
    try {
        co_await guardedAwait(this, flushRows(std::move(shouldStop), submissionsOnly));
    } catch (const ContextGoneException&) {
        // The service is gone at this point, so no member may be touched, not even flushing_.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        AppLogger::warning(playbackWarning(QStringLiteral("Scrobble dispatch failed: "), failure));
    }
    // Reached after a failure as well, since failures are logged and not thrown; otherwise one
    // failed flush would block the later ones.
    flushing_ = false;
    co_await synchroniseTimer();
}

QCoro::Task<void> DatabaseScrobbleService::flushRows(std::function<bool()> shouldStop, bool submissionsOnly)
{
    bool readFailed = false;
    const auto credentials = co_await readCredentials(&readFailed);
    // With no provider left the whole queue is dropped. A failed keyring read prevents this,
    // because the rows may still have a receiver.
    if (!serverScrobbling() && !credentials && !readFailed) {
        co_await guardedAwait(this, inputs_.dao->clearQueue());
        flushTimerWanted_ = false;
        flushTimer_->cancel();
        co_return;
    }
    // Offline, the rows stay unclaimed and no failure is recorded against them.
    if (!inputs_.networkAvailable()) {
        co_return;
    }
    // Rows of the server signed in before are gone before any row is read:
    // a flush started by the sign-in itself must not send them to the new one.
    while (serverPurge_ && !serverPurge_->isCompleted()) {
        // Copied because another change of server can replace serverPurge_ during the wait; the
        // loop then waits for the new purge too.
        const Completer<Unit> purge = *serverPurge_;
        co_await guardedAwait(this, purge.wait());
    }
    if (purgeOutstanding_) {
        // The purge of the change failed: nothing is sent until it is done.
        co_await guardedAwait(this, inputs_.dao->deleteProviderScrobbles(ScrobbleProvider::subsonic));
        purgeOutstanding_ = false;
    }
    // Client and generation are taken with no wait between them, so they belong to the same
    // server. The comparison in the loop relies on that.
    const std::shared_ptr<SubsonicApiClient> subsonic = inputs_.subsonicClient();
    const int serverGeneration = serverGeneration_;
    const QDateTime started = now();
    // Expired rows go first, so that they are not among the due ones read next. Both steps use the
    // same time.
    co_await guardedAwait(this, inputs_.dao->deleteExpiredScrobbles(started));
    const QList<ScrobbleQueueTableData> due =
        co_await guardedAwait(this, inputs_.dao->getDueScrobbles(started, submissionsOnly));
    if (!due.isEmpty()) {
        AppLogger::debug(QStringLiteral("Scrobble flush: %1 due event(s)").arg(due.size()));
    }
    for (const ScrobbleQueueTableData& row : due) {
        // Asked before the claim, so stopping here leaves no row claimed; the remaining ones wait
        // for another flush.
        if (shouldStop && shouldStop()) {
            break;
        }
        if (serverGeneration != serverGeneration_) {
            // The rows read belong to the server signed in before.
            break;
        }
        // The claim keeps a row from being sent twice; one that cannot be claimed is passed over.
        const bool claimed = co_await guardedAwait(this, inputs_.dao->claimScrobble(row.id, now()));
        if (!claimed) {
            continue;
        }
        std::exception_ptr failure;
        // True means the row is finished with and can be deleted, false that it was not sent and
        // stays for later.
        bool done = false;
        try {
            done = co_await guardedAwait(this, sendRow(row, subsonic));
        } catch (const ContextGoneException&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            if (done) {
                co_await guardedAwait(this, inputs_.dao->deleteScrobble(row.id));
            } else {
                co_await guardedAwait(this, inputs_.dao->releaseClaim(row));
            }
            continue;
        }
        // C++ forbids co_await inside a catch handler, so the handlers only pick an outcome and
        // the switch does the waiting. Exceptions of other types keep the preset backOff.
        enum class Outcome { rateLimited, invalidToken, malformed, mayHaveCounted, backOff } outcome = Outcome::backOff;
        try {
            std::rethrow_exception(failure);
        } catch (const SubsonicWriteOutcomeUnknownException&) {
            outcome = Outcome::mayHaveCounted;
        } catch (const ListenBrainzRateLimitedException& e) {
            rateLimitEnd_ = e.until();
            outcome = Outcome::rateLimited;
        } catch (const ListenBrainzInvalidTokenException&) {
            outcome = Outcome::invalidToken;
        } catch (const MalformedScrobbleMetadataException&) {
            outcome = Outcome::malformed;
        } catch (...) {
        }
        switch (outcome) {
        case Outcome::rateLimited:
            // The row is kept without a recorded failure. Later ListenBrainz rows of this flush
            // are released the same way, as sendRow() sees rateLimitEnd_.
            co_await guardedAwait(this, inputs_.dao->releaseClaim(row));
            break;
        case Outcome::invalidToken:
            co_await guardedAwait(this, inputs_.onInvalidToken());
            co_await guardedAwait(this, inputs_.dao->deleteScrobble(row.id));
            break;
        case Outcome::malformed:
            AppLogger::warning(QStringLiteral("Dropping %1 scrobble with incomplete metadata.").arg(row.provider));
            co_await guardedAwait(this, inputs_.dao->deleteScrobble(row.id));
            break;
        case Outcome::mayHaveCounted:
            // The server may have counted the play already; nothing tells,
            // and a play counted twice is worse than one left out.
            AppLogger::info(QStringLiteral("Scrobble answer lost; %1 event not sent again.").arg(row.provider));
            co_await guardedAwait(this, inputs_.dao->deleteScrobble(row.id));
            break;
        case Outcome::backOff:
            // The type name only: texts of send errors can carry addresses.
            co_await guardedAwait(this, inputs_.dao->recordSendFailure(row, typeNameOf(failure), now()));
            break;
        }
    }
}

// Returns true when the row can be deleted, which includes rows that nobody will take, and false
// to keep it. An exception leaves the choice to flushRows().
QCoro::Task<bool> DatabaseScrobbleService::sendRow(ScrobbleQueueTableData row,
                                                   std::shared_ptr<SubsonicApiClient> subsonic)
{
    switch (scrobbleProviderOfStoredWord(row.provider)) {
    case ScrobbleProvider::lastFm:
        // Nothing is sent for this provider; its rows are simply removed.
        co_return true;
    case ScrobbleProvider::subsonic:
        // Switched off or without a client, the row stays queued until it can be sent or expires.
        if (!serverScrobbling() || !subsonic) {
            co_return false;
        }
        co_await guardedAwait(this, subsonic->scrobble(row.songId, row.submission, row.createdAt));
        co_return true;
    case ScrobbleProvider::listenBrainz:
        break;
    }
    if (rateLimitEnd_ && now() < *rateLimitEnd_) {
        co_return false;
    }
    // Here a failed keyring read is a failed send.
    const std::optional<ListenBrainzScrobbleCredentials> credentials =
        co_await guardedAwait(this, inputs_.listenBrainzCredentials());
    ListenBrainzApiClient* client = inputs_.listenBrainzClient();
    // Without a token or client a ListenBrainz row is given up, unlike the Subsonic one above.
    if (!credentials || !client) {
        co_return true;
    }
    // Trimmed before the test, so a title or artist made of spaces counts as missing. A blank
    // album is left out without failing the row.
    const QString title = row.trackTitle.value_or(QString()).trimmed();
    const QString artist = row.artistName.value_or(QString()).trimmed();
    if (title.isEmpty() || artist.isEmpty()) {
        throw MalformedScrobbleMetadataException();
    }
    const QString albumText = row.albumName.value_or(QString()).trimmed();
    const std::optional<QString> album = nonEmpty(albumText);
    const std::optional<int> duration =
        row.durationSeconds ? std::optional<int>(int(*row.durationSeconds)) : std::nullopt;
    // Held back so that the client's rate limit is read after a failed send as well as after a
    // good one.
    std::exception_ptr failure;
    try {
        if (row.submission) {
            co_await guardedAwait(this, client->submitSingleListen(credentials->token, artist, title, album, duration,
                                                                   row.createdAt));
        } else {
            co_await guardedAwait(this, client->submitPlayingNow(credentials->token, artist, title, album, duration));
        }
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Here the end can only move later. A limit reported with a successful send already holds back
    // the next row.
    if (const auto until = client->rateLimitedUntil(); until && (!rateLimitEnd_ || *rateLimitEnd_ < *until)) {
        rateLimitEnd_ = *until;
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_return true;
}

// Brings the flush timer in line with the queue: running while there are rows, stopped when there
// are none.
QCoro::Task<void> DatabaseScrobbleService::synchroniseTimer()
{
    if (!started_) {
        co_return;
    }
    qint64 count = 0;
    std::exception_ptr failure;
    try {
        count = co_await guardedAwait(this, inputs_.dao->countScrobbles());
    } catch (const ContextGoneException&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // dispose() may have run during the count; going on would start a timer on a stopped service.
    if (!started_) {
        co_return;
    }
    if (failure) {
        // A locked database is expected to pass, so the count is tried again after kLockedRetry
        // and the flush timer is left as it is. Other failures go to the caller.
        if (!errorText(failure).toLower().contains(QLatin1String("database is locked"))) {
            std::rethrow_exception(failure);
        }
        AppLogger::warning(QStringLiteral("Scrobble timer sync deferred: database is locked during startup."));
        retryTimer_->start(kLockedRetry, [this] {
            launchDetached(synchroniseTimer(), QStringLiteral("Scrobble timer sync"));
        });
        co_return;
    }
    if (count == 0) {
        flushTimerWanted_ = false;
        flushTimer_->cancel();
        co_return;
    }
    retryTimer_->cancel();
    startFlushTimer();
}

QCoro::Task<void> DatabaseScrobbleService::start()
{
    if (started_) {
        co_return;
    }
    // Set before the wait, so a second start() in the meantime returns at once.
    started_ = true;
    AppLogger::info(QStringLiteral("Scrobble service started"));
    co_await synchroniseTimer();
}

QCoro::Task<void> DatabaseScrobbleService::restartForNextSession()
{
    // Clears started_, without which start() would return early. The rate limit of the last
    // session is dropped as well.
    dispose();
    rateLimitEnd_.reset();
    co_await start();
}

// Stops the timers but leaves the queued rows alone and does not interrupt a flush under way;
// start() can bring the service back.
void DatabaseScrobbleService::dispose()
{
    started_ = false;
    flushTimerWanted_ = false;
    flushTimer_->cancel();
    retryTimer_->cancel();
}

QCoro::Task<void> DatabaseScrobbleService::setSignedInServer(std::optional<QString> serverKey)
{
    // Signed out: the rows stay until the next server is known (sign-out
    // clears the queue on its own).
    if (!serverKey || serverKey == serverKey_) {
        co_return;
    }
    const bool hadServer = serverKey_.has_value();
    serverKey_ = serverKey;
    // The first server ever known has no predecessor whose rows would need to go.
    if (!hadServer) {
        co_return;
    }
    // Raised, and the purge announced, before the first wait: a running flush stops at its next
    // row and a new one waits for the purge.
    ++serverGeneration_;
    const Completer<Unit> purge;
    serverPurge_ = purge;
    purgeOutstanding_ = true;
    std::exception_ptr failure;
    try {
        co_await guardedAwait(this, inputs_.dao->deleteProviderScrobbles(ScrobbleProvider::subsonic));
        // Cleared only on success; after a failure the next flush that gets that far repeats the
        // deletion before it sends anything.
        purgeOutstanding_ = false;
    } catch (...) {
        // Catches the end of the service as well; after a failure only local values are used
        // before the exception is thrown on.
        failure = std::current_exception();
    }
    // A waiting flush goes on either way and retries a failed purge first.
    purge.complete();
    if (failure) {
        std::rethrow_exception(failure);
    }
    co_await synchroniseTimer();
}

} // namespace tarlo
