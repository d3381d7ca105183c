/*
 * Queues love feedback in the database and sends it to ListenBrainz when possible. Submitting
 * stores a row first and then starts a detached flush, so the caller never waits for the network.
 * A flush handles the due rows one at a time: it finds the recording MBID, sends the score, then
 * deletes the row or marks it for retry. A flag lets one flush run at a time.
 */
#include "features/player/data/listenbrainz_feedback_service.h"

#include "api/external_http_client.h"
#include "api/listenbrainz_api_client.h"
#include "common/app_logger.h"
#include "common/detached_task.h"
#include "common/lifetime_guard.h"
#include "database/daos/library_dao.h"
#include "database/daos/listenbrainz_feedback_dao.h"
#include "features/server/data/secure_credential_store.h"

namespace tarlo {

namespace {

enum class FeedbackFailure { invalidToken, transport, http, other };

// Rethrows the stored exception to sort it by type. The result decides how the flush goes on: a
// refused token or a transport failure ends the pass, while the other two affect one row.
FeedbackFailure classify(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ListenBrainzInvalidTokenException&) {
        return FeedbackFailure::invalidToken;
    } catch (const ExternalHttpException& e) {
        // Tested before the kind, so a 401 or 403 means a refused token whatever kind the
        // exception carries.
        if (e.statusCode() == 401 || e.statusCode() == 403) {
            return FeedbackFailure::invalidToken;
        }
        switch (e.kind()) {
        case ExternalHttpException::Kind::connectTimeout:
        case ExternalHttpException::Kind::sendTimeout:
        case ExternalHttpException::Kind::receiveTimeout:
        case ExternalHttpException::Kind::connectionError:
        case ExternalHttpException::Kind::unknown:
            return FeedbackFailure::transport;
        default:
            return FeedbackFailure::http;
        }
    } catch (...) {
        return FeedbackFailure::other;
    }
}

} // namespace

ListenBrainzFeedbackService::ListenBrainzFeedbackService(Inputs inputs, QObject* parent)
    : QObject(parent)
    , inputs_(std::move(inputs))
{
}

QDateTime ListenBrainzFeedbackService::now() const
{
    return inputs_.options.now().toUTC();
}

bool ListenBrainzFeedbackService::online() const
{
    return inputs_.online();
}

QCoro::Task<std::optional<ListenBrainzFeedbackCredentials>> ListenBrainzFeedbackService::readCredentials()
{
    try {
        // A failed credential read is treated like missing credentials; other exceptions pass
        // through to the caller.
        co_return co_await guardedAwait(this, inputs_.credentials());
    } catch (const CredentialReadException&) {
    }
    co_return std::nullopt;
}

QCoro::Task<void> ListenBrainzFeedbackService::submitFeedback(QString songId, bool loved)
{
    const auto credentials = co_await readCredentials();
    if (!credentials) {
        co_return;
    }
    const std::optional<SongsTableData> song = co_await guardedAwait(this, inputs_.library->getSongById(songId));
    // A missing song yields empty strings here, and a missing artist counts as empty. A title of
    // spaces only is trimmed to nothing and skipped as well.
    const QString title = song ? song->title.trimmed() : QString();
    const QString artist = song ? song->artistName.value_or(QString()).trimmed() : QString();
    if (!song || title.isEmpty() || artist.isEmpty()) {
        AppLogger::debug(QStringLiteral("ListenBrainz feedback skipped for %1: missing local metadata.").arg(songId));
        co_return;
    }
    ListenBrainzFeedbackSong queued{.songId = songId,
                                    .title = title,
                                    .artist = artist,
                                    .album = song->albumName,
                                    .recordingMbid = song->recordingMbid};
    co_await guardedAwait(this, inputs_.dao->enqueueFeedback(queued, loved));
    // Runs detached, so submitting ends once the row is stored. If the flush cannot send now, the
    // row stays queued.
    launchDetached(flushQueue(), QStringLiteral("ListenBrainz feedback flush"));
}

QCoro::Task<void> ListenBrainzFeedbackService::flushQueue()
{
    // Nothing suspends between this test and setting the flag, so two flushes on one event loop
    // cannot both get past it. A request made during a running flush returns without doing
    // anything.
    if (flushing_ || !online()) {
        co_return;
    }
    flushing_ = true;
    std::exception_ptr failure;
    try {
        co_await guardedAwait(this, flushRows());
    } catch (const ContextGoneException&) {
        // Leaves without resetting the flag, because this object may no longer exist and its
        // members must not be touched.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    // Reset before the failure is passed on; otherwise one failed pass would block all later ones.
    flushing_ = false;
    if (failure) {
        std::rethrow_exception(failure);
    }
}

QCoro::Task<void> ListenBrainzFeedbackService::flushRows()
{
    const auto credentials = co_await readCredentials();
    if (!credentials) {
        co_return;
    }
    const QDateTime at = now();
    const auto due = co_await guardedAwait(this, inputs_.dao->getDueFeedback(at));
    if (!currentClient()) {
        co_return;
    }
    for (const auto& row : due) {
        // Checked for each row, since the connection can drop during a long pass. The rows left
        // over stay queued.
        if (!online()) {
            co_return;
        }
        std::exception_ptr failure;
        try {
            // The client is read again before each request: it is gone at
            // shutdown, and the row then waits for the next flush.
            ListenBrainzApiClient* lookupClient = currentClient();
            if (!lookupClient) {
                co_return;
            }
            const std::optional<QString> mbid =
                co_await guardedAwait(this, resolveRecordingMbid(lookupClient, row.id, row.songId, row.recordingMbid,
                                                                 row.title, row.artist, row.album, credentials->token));
            ListenBrainzApiClient* client = currentClient();
            if (!client) {
                co_return;
            }
            // A lookup without a result is not a failure: the row falls through to the deletion
            // below and is not tried again.
            if (!mbid) {
                AppLogger::debug(QStringLiteral(
                                     "ListenBrainz feedback dropped for %1: metadata lookup returned no recording MBID.")
                                     .arg(row.songId));
            } else {
                co_await guardedAwait(this, client->sendRecordingFeedback(*mbid, int(row.score), credentials->token));
            }
        } catch (const ContextGoneException&) {
            throw;
        } catch (...) {
            // Only kept here and dealt with after the block, because C++ does not allow co_await
            // inside a catch handler.
            failure = std::current_exception();
        }
        if (!failure) {
            co_await guardedAwait(this, inputs_.dao->deleteFeedback(row.id));
            continue;
        }
        const FeedbackFailure kind = classify(failure);
        if (kind == FeedbackFailure::invalidToken) {
            // Awaited before the deletion, so the row survives if this step throws. Later rows are
            // not tried with the refused token and stay queued.
            co_await guardedAwait(this, inputs_.onInvalidToken());
            co_await guardedAwait(this, inputs_.dao->deleteFeedback(row.id));
            co_return;
        }
        // Stored redacted by the queue.
        co_await guardedAwait(this, inputs_.dao->markFeedbackRetry(row.id, errorText(failure)));
        // A transport failure would probably hit the next row too, so the pass stops. With three
        // due rows, an HTTP failure on the first marks it for retry, the second is sent and
        // deleted, and a timeout on the third marks it and ends the pass.
        if (kind == FeedbackFailure::transport) {
            co_return;
        }
    }
}

ListenBrainzApiClient* ListenBrainzFeedbackService::currentClient() const
{
    return inputs_.listenBrainzClient();
}

QCoro::Task<std::optional<QString>> ListenBrainzFeedbackService::resolveRecordingMbid(
    ListenBrainzApiClient* client, qint64 rowId, QString songId, std::optional<QString> recordingMbid, QString title,
    QString artist, std::optional<QString> album, QString token)
{
    // A stored MBID saves the lookup request; a blank one counts as missing.
    if (recordingMbid && !recordingMbid->trimmed().isEmpty()) {
        co_return recordingMbid->trimmed();
    }
    const std::optional<QString> found =
        co_await guardedAwait(this, client->lookupRecordingMbid(album, artist, title, token));
    if (!found || found->trimmed().isEmpty()) {
        co_return std::nullopt;
    }
    // Saved before it is returned, so a retry after a failed send can find it in the row and skip
    // the lookup.
    const QString mbid = found->trimmed();
    // The song row and the queued row together.
    co_await guardedAwait(this, inputs_.dao->setRecordingMbid(rowId, songId, mbid));
    co_return mbid;
}

} // namespace tarlo
