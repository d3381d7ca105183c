/*
 * Fetches cover images over http(s) and hands back a response whose body the caller reads or
 * discards. fetch() checks the address, waits for a load lease and a host connection, then follows
 * redirects itself, checking each hop again. A usable answer moves the reply, client and lease
 * into the response, which gives them up through readImage(), discard() or its destructor.
 * Requests share one network client, which is replaced whole when a connection may be left
 * half-read. The service can be destroyed during a wait, so coroutines reach it through a QPointer
 * and keep shared copies of what must outlive it.
 */
#include "features/cover_art/data/cover_art_http_file_service.h"

#include "api/bounded_http_fetch.h"
#include "api/network_reply_support.h"
#include "common/app_constants.h"
#include "common/app_logger.h"
#include "common/completer.h"
#include "common/credential_redaction.h"
#include "common/detached_task.h"
#include "common/error_description.h"
#include "common/task_timeout.h"
#include "common/timeout_exception.h"
#include "common/uncaught_error_report.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/integrations/domain/integration_policy.h"
#include "utils/image_signatures.h"
#include "utils/subsonic_error_payload.h"

#include <QLocale>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrlQuery>

#include <deque>
#include <limits>

namespace tarlo {

namespace {

// Enough bytes for every signature the sniffer knows.
constexpr qsizetype kSignatureBytes = 32;
// Beyond a century a validity means nothing; the bound only keeps the date
// arithmetic from overflowing on a huge max-age or a far Expires.
constexpr qint64 kMaxValiditySeconds = 100LL * 365 * 24 * 3600;

QString categoryName(CoverArtFailureCategory category)
{
    return QString::fromLatin1(QMetaEnum::fromType<CoverArtFailureCategory>().valueToKey(int(category)));
}

// The port is written out even when the address omits it, so https without a port and https with
// port 443 give the same text, ending in ":443". Scheme and host are lowered for the same reason.
QString originOf(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return scheme + QStringLiteral("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port);
}

// A missing and an empty "id" both count as none. Percent escapes are decoded, so the id comes out
// in its plain form.
std::optional<QString> idOf(const QUrl& url)
{
    const QString id = QUrlQuery(url).queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    return id.isEmpty() ? std::nullopt : std::optional<QString>(id);
}

// An HTTP date in any of its three forms ("Sun, 06 Nov 1994 08:49:37 GMT",
// "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994"), read in
// the C locale whatever the user's language; invalid when it is none.
QDateTime httpDate(const QString& text)
{
    // The third form pads a one-digit day with a second space; simplified() folds it so that "MMM
    // d" can match.
    const QString trimmed = text.trimmed().simplified();
    // The weekday says nothing the date does not; a two-digit year would
    // not match it anyway.
    const qsizetype comma = trimmed.indexOf(QLatin1Char(','));
    // Without a comma the first word is cut off instead: "Sun Nov 6 08:49:37 1994" becomes "Nov 6
    // 08:49:37 1994".
    const QString rest = comma >= 0 ? trimmed.mid(comma + 1).trimmed() : trimmed.section(QLatin1Char(' '), 1);
    const QLocale c = QLocale::c();
    for (const char* format : {"dd MMM yyyy HH:mm:ss 'GMT'", "dd-MMM-yy HH:mm:ss 'GMT'", "MMM d HH:mm:ss yyyy"}) {
        QDateTime date = c.toDateTime(rest, QString::fromLatin1(format));
        if (date.isValid()) {
            // Two-digit years of the old form lie within the last century.
            if (date.date().year() < 1970) {
                // Qt reads a two-digit year as 19xx, so "30" arrives as 1930 and becomes 2030,
                // while "94" stays 1994.
                date = date.addYears(100);
            }
            // The text was parsed as local time. This relabels the same clock reading as UTC and
            // does not convert it.
            date.setTimeSpec(Qt::UTC);
            return date;
        }
    }
    return QDateTime::fromString(trimmed, Qt::RFC2822Date);
}

using AbortingReply = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>;

// The deleter for replies held by smart pointers. It uses deleteLater() because the last owner may
// let go while one of the reply's own signals is being handled, where deleting it directly is not
// allowed.
void abortAndDelete(QNetworkReply* reply)
{
    if (reply) {
        reply->abort();
        reply->deleteLater();
    }
}

// Gives 0 when there is no status yet; hasHead() is the test for that.
int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// The status attribute becomes valid with the head of the answer. A reply that finishes without it
// failed before the server answered.
bool hasHead(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// Reads what is there; false when the reply ended (no more bytes to come).
// Throws TimeoutException when nothing arrives for `pause`.
// A reply deleted meanwhile counts as ended (a drain that lost its race).
QCoro::Task<bool> readChunk(QPointer<QNetworkReply> reply, std::chrono::milliseconds pause, QByteArray& into,
                            qint64& total, const std::function<void()>& overLimit)
{
    // Buffered bytes are handed out even when the reply has already finished. Testing isFinished()
    // first would cut off the end of the body.
    while (!reply || reply->bytesAvailable() <= 0) {
        if (!reply || reply->isFinished()) {
            co_return false;
        }
        // Each wait gets the full pause again, so the limit is on silence and not on the length of
        // the whole transfer.
        if (!co_await waitForReplyNews(reply, pause)) {
            throw TimeoutException(pause, QStringLiteral("cover art body"));
        }
    }
    const QByteArray chunk = reply->read(65536);
    total += chunk.size();
    // The total runs over all chunks of one body, so callers pass the same variable each time. A
    // body of exactly the limit passes. The callback runs before the throw because the rest of the
    // body is still on the connection.
    if (total > kArtworkByteLimit) {
        overLimit();
        throw CoverArtInvalidResponseException(QStringLiteral("streamed body exceeds artwork byte limit"));
    }
    // The chunk replaces what the caller's buffer held; collecting is up to the caller. The buffer
    // and the total are references, so the call has to be awaited while both are alive.
    into = chunk;
    co_return true;
}

// Reads a body to its end without keeping it, each pause at most `pause`.
QCoro::Task<void> drainBody(QPointer<QNetworkReply> reply, std::chrono::milliseconds pause,
                            std::function<void()> overLimit)
{
    // Thrown-away bytes count too, so a body without end is stopped at the artwork limit.
    qint64 total = 0;
    QByteArray chunk;
    while (co_await readChunk(reply, pause, chunk, total, overLimit)) {
    }
}

// Reads the rest of a body nobody wants while its request has long
// completed; the reply and its client live until it has ended. A stall
// resets the client, so the half-read connection is never reused.
QCoro::Task<void> drainInBackground(std::shared_ptr<QNetworkReply> reply, std::shared_ptr<QNetworkAccessManager> client,
                                    QPointer<CoverArtHttpFileService> service, std::chrono::milliseconds pause,
                                    QString logUrl, std::function<void(bool)> finishCall)
{
    // The drain may outlast the service; the pointer is then null and there is no client left to
    // reset.
    const auto reset = [service] {
        if (service) {
            service->resetClientAfterAbortedResponse();
        }
    };
    const int status = statusOf(reply.get());
    try {
        co_await drainBody(reply.get(), pause, reset);
        // Reaching the end of the body is not enough for a success: a drained 304 reports true, a
        // drained 500 false.
        finishCall(status < 400);
    } catch (const TimeoutException&) {
        AppLogger::warning(QStringLiteral("Timed out discarding cover art response body from ") + logUrl);
        reset();
        finishCall(false);
    } catch (...) {
        AppLogger::warning(QStringLiteral("Cover art response discard failed for ") + logUrl + QStringLiteral(": ")
                           + errorTextWithStackTrace(std::current_exception()));
        finishCall(false);
    }
    client.reset();
}

} // namespace

// The client's connections per host (scheme, host and port): a request
// waits for one of the host's four before it is sent, and gives it back
// when its answer has ended or was dropped.
struct ArtworkHostConnections {
    // Connections in use per origin, with waiting requests counted only once they are let through.
    // The entry is removed when the count falls to 0.
    QHash<QString, int> busy;
    // Waiting requests per origin, first come first served.
    QHash<QString, std::deque<Completer<Unit>>> waiting;

    int waitingCount() const
    {
        int count = 0;
        for (const auto& queue : waiting) {
            count += int(queue.size());
        }
        return count;
    }

    QCoro::Task<void> take(QString origin)
    {
        // The count is raised here only when a connection is free. A request that has to wait
        // finds itself already counted when it resumes.
        if (busy.value(origin) < kArtworkConnectionsPerHost) {
            busy[origin] += 1;
            co_return;
        }
        // The copy in the queue and the one awaited here share one completion. give() passes a
        // connection on without lowering the count, so four busy connections and one waiter stay
        // at four when one of them ends.
        Completer<Unit> turn;
        waiting[origin].push_back(turn);
        co_await turn.wait();
    }

    // Hands the connection to the next request waiting for the host.
    void give(const QString& origin)
    {
        const auto queue = waiting.find(origin);
        if (queue != waiting.end() && !queue->empty()) {
            // The waiter is copied out and the queue tidied before complete(), so the maps are
            // already consistent when the next request runs.
            const Completer<Unit> next = queue->front();
            queue->pop_front();
            if (queue->empty()) {
                waiting.erase(queue);
            }
            next.complete();
            return;
        }
        // Nobody is waiting, so the count really falls. Origins at 0 are removed, which keeps the
        // map from growing with each host ever used.
        if ((busy[origin] -= 1) <= 0) {
            busy.remove(origin);
        }
    }

    // Lets every waiting request go on (to find the service closed).
    void releaseWaiting()
    {
        // The waiters are moved out of the member first, so a request that resumes and touches the
        // map does not disturb this loop.
        const auto all = std::exchange(waiting, {});
        for (auto it = all.begin(); it != all.end(); ++it) {
            for (const Completer<Unit>& turn : it.value()) {
                // Each released request will give a connection back through its
                // HostConnectionHold, so it has to be counted here, even if that takes the host
                // over its limit for the moment.
                busy[it.key()] += 1;
                turn.complete();
            }
        }
    }
};

namespace {

// One request's hold on a host connection, given back once.
class HostConnectionHold {
public:
    HostConnectionHold(std::shared_ptr<ArtworkHostConnections> connections, QString origin)
        : connections_(std::move(connections))
        , origin_(std::move(origin))
    {
    }
    ~HostConnectionHold() { release(); }
    HostConnectionHold(const HostConnectionHold&) = delete;
    HostConnectionHold& operator=(const HostConnectionHold&) = delete;

    // The pointer is emptied before the connection is given back. The reply's finished signal and
    // the destructor can therefore both call this, and only the first has an effect.
    void release()
    {
        if (const auto connections = std::exchange(connections_, nullptr)) {
            connections->give(origin_);
        }
    }

private:
    // Null once the connection was given back. Shared, because a hold can outlive the service.
    std::shared_ptr<ArtworkHostConnections> connections_;
    QString origin_;
};

} // namespace

// The whole query is dropped, not just the login parameters, so log lines carry scheme, host and
// path only.
QString artworkLogUrl(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

// ---- exceptions ----

CoverArtBlockedException::CoverArtBlockedException(const QString& host)
    : std::runtime_error(QStringLiteral("Cover art load blocked by integration policy: %1").arg(host).toStdString())
    , host_(host)
{
}

// The reason is not only a content type: fixed texts such as "non-image payload bytes" arrive
// through the same parameter and appear in the same place of the message.
CoverArtInvalidResponseException::CoverArtInvalidResponseException(const QString& reason)
    : std::runtime_error(
          QStringLiteral("Cover art response was not an image (content-type: %1)").arg(reason).toStdString())
    , reason_(reason)
{
}

// For missingCoverReference and 404 the text reads "Cover art fetch failed (missingCoverReference,
// status 404)".
CoverArtFetchException::CoverArtFetchException(CoverArtFailureCategory category, int statusCode)
    : std::runtime_error(QStringLiteral("Cover art fetch failed (%1, status %2)")
                             .arg(categoryName(category))
                             .arg(statusCode)
                             .toStdString())
    , category_(category)
    , statusCode_(statusCode)
{
}

// The message is used as it is, so text that comes from a network error has to be redacted by the
// caller first.
CoverArtHttpException::CoverArtHttpException(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

// ---- call records ----

ArtworkCallRecorder::ArtworkCallRecorder(std::function<bool(const QUrl&)> isServerUri,
                                         std::function<IntegrationCallRecorder*()> callRecorder)
    : isServerUri_(std::move(isServerUri))
    , callRecorder_(std::move(callRecorder))
{
}

// Records only calls to web addresses other than the server's own. Without a function that
// recognises the server, each web address with a host counts as foreign.
void ArtworkCallRecorder::recordCall(const QUrl& url, IntegrationCallOutcome outcome, std::chrono::microseconds duration,
                                     std::optional<int> statusCode) const
{
    if (!isWebUrlWithHost(url) || (isServerUri_ && isServerUri_(url)) || !callRecorder_) {
        return;
    }
    // The recorder is asked for anew on each call and may be null, in which case the call goes
    // unrecorded.
    if (IntegrationCallRecorder* recorder = callRecorder_()) {
        recorder->recordCall(duration, QStringLiteral("GET"), outcome, IntegrationService::serverLinkedArtwork,
                             redactCredentialParameters(url), statusCode);
    }
}

// Hands the verdict back unchanged, so a check can return it directly. Only a refusal is recorded
// here; an allowed request is recorded when its outcome is known.
bool ArtworkCallRecorder::recordIfBlocked(const QUrl& url, bool allowed) const
{
    if (!allowed) {
        recordCall(url, IntegrationCallOutcome::blocked);
    }
    return allowed;
}

// ---- response ----

CoverArtHttpFileServiceResponse::~CoverArtHttpFileServiceResponse()
{
    // finish() and discard() both set the flag, so this concerns only a response dropped before
    // either. After discard() the background drain holds its own references to reply and client,
    // and the resets below do not end it.
    if (!finished_ && reply_ && !reply_->isFinished() && service_) {
        // Abandoned half-read: the connection must not be reused.
        service_->resetClientAfterAbortedResponse();
    }
    reply_.reset();
    client_.reset();
}

// "max-age" wins over "expires", and both win over the defaults. A "max-age=600" received at 12:00
// gives 12:10.
QDateTime CoverArtHttpFileServiceResponse::validUntil() const
{
    const QDateTime now = now_ ? now_() : QDateTime::currentDateTimeUtc();
    const QString cacheControl = QString::fromLatin1(reply_->rawHeader("cache-control"));
    static const QRegularExpression maxAge(QStringLiteral("max-age=(\\d+)"));
    const auto match = maxAge.match(cacheControl);
    if (match.hasMatch()) {
        // A huge number must not overflow the date arithmetic.
        bool ok = false;
        // Eighteen digits always fit a qint64, so a longer number is cut before it is converted.
        // Twenty nines become eighteen, still far above the bound, and end up as the maximum
        // validity.
        qint64 seconds = match.captured(1).left(18).toLongLong(&ok);
        if (!ok || seconds > kMaxValiditySeconds) {
            seconds = kMaxValiditySeconds;
        }
        return now.addSecs(seconds);
    }
    const QByteArray expires = reply_->rawHeader("expires");
    if (!expires.isEmpty()) {
        const QDateTime date = httpDate(QString::fromLatin1(expires));
        if (date.isValid()) {
            // Only the far end is bounded: a date in the past is returned as it is, which makes
            // the image expired from the start.
            return std::min(date, now.addSecs(kMaxValiditySeconds));
        }
    }
    // Without usable headers an id starting with "pl-" is valid for two minutes, any other image
    // for 2592000 seconds, which is 30 days.
    if (coverArtId_ && coverArtId_->startsWith(QLatin1String("pl-"))) {
        return now.addSecs(120);
    }
    return now.addSecs(2592000);
}

// The tag is kept as it was sent, with its quotes and a "W/" prefix if there is one.
std::optional<QString> CoverArtHttpFileServiceResponse::entityTag() const
{
    const QByteArray tag = reply_->rawHeader("etag");
    return tag.isEmpty() ? std::nullopt : std::optional<QString>(QString::fromLatin1(tag));
}

// Derived from the declared type alone: "image/svg+xml; charset=utf-8" gives ".svg+xml". A missing
// or malformed type gives an empty string.
QString CoverArtHttpFileServiceResponse::fileExtension() const
{
    const QString type = reply_->header(QNetworkRequest::ContentTypeHeader).toString();
    if (type.isEmpty()) {
        return {};
    }
    const QString subtype = type.section(QLatin1Char(';'), 0, 0).section(QLatin1Char('/'), 1).trimmed().toLower();
    // "image/../../x" and the like name no extension.
    static const QRegularExpression token(QStringLiteral("^[a-z0-9]+(?:[.+-][a-z0-9]+)*$"));
    return token.match(subtype).hasMatch() ? QStringLiteral(".") + subtype : QString();
}

void CoverArtHttpFileServiceResponse::releaseLease()
{
    lease_.release();
}

// Takes everything as arguments because the background drain calls it when the response may no
// longer exist. The duration runs from the start of the last hop to the end of the body, and the
// outcome is ok only for a completely read body with a status below 400.
void CoverArtHttpFileServiceResponse::recordFinalCall(const QPointer<CoverArtHttpFileService>& service,
                                                      const QUrl& url, int status,
                                                      std::chrono::steady_clock::time_point started, bool success)
{
    if (!service) {
        return;
    }
    const auto duration =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    service->recorder().recordCall(
        url, success && status < 400 ? IntegrationCallOutcome::ok : IntegrationCallOutcome::error, duration, status);
}

void CoverArtHttpFileServiceResponse::finish(bool success)
{
    // Only the first ending counts, so the lease is released and the call recorded once, whichever
    // path gets here.
    if (finished_) {
        return;
    }
    finished_ = true;
    releaseLease();
    recordFinalCall(service_, finalUrl_, status_, started_, success);
}

// Collects at least 32 bytes, or the whole body if it is shorter, and judges the signature on
// them. An image is then read to its end; anything else is read out and ends in an exception.
// Members are used after each wait, so the response has to stay alive until the task is done.
QCoro::Task<QByteArray> CoverArtHttpFileServiceResponse::readImage()
{
    QPointer<CoverArtHttpFileService> service = service_;
    QNetworkReply* reply = reply_.get();
    const auto overLimit = [service] {
        if (service) {
            service->resetClientAfterAbortedResponse();
        }
    };
    QByteArray body;
    qint64 total = 0;
    bool ended = false;
    try {
        QByteArray chunk;
        // The signature is tested on the first bytes, however they were cut
        // into chunks.
        while (body.size() < kSignatureBytes) {
            if (!co_await readChunk(reply, bodyReadTimeout_, chunk, total, overLimit)) {
                ended = true;
                break;
            }
            body += chunk;
        }
        if (body.isEmpty()) {
            throw CoverArtInvalidResponseException(CoverArtInvalidResponseException::emptyBodyReason());
        }
        if (!isImageSignature(body)) {
            // Decided on the bytes at hand, before the rest is read. The remaining body is still
            // read to its end before the exception, under the same byte limit.
            const bool errorDocument = isSubsonicErrorPayload(body.left(256));
            QByteArray document = body;
            if (!ended) {
                QByteArray chunk;
                while (co_await readChunk(reply, bodyReadTimeout_, chunk, total, overLimit)) {
                    if (document.size() < kErrorDocumentReadLimit) {
                        document += chunk.left(kErrorDocumentReadLimit - document.size());
                    }
                }
            }
            ended = true;
            if (errorDocument) {
                // The callback is set by fetch() only when the final address is the server's, so
                // an error document from another host marks no cover as missing.
                if (onMissingCover_ && coverArtId_) {
                    onMissingCover_(*coverArtId_);
                }
                AppLogger::info(
                    QStringLiteral("Cover art missingCoverReference reported through an error document for ")
                    + logUrl_);
                throw CoverArtFetchException(CoverArtFailureCategory::missingCoverReference, status_);
            }
            throw CoverArtInvalidResponseException(QStringLiteral("non-image payload bytes"));
        }
        while (!ended) {
            if (!co_await readChunk(reply, bodyReadTimeout_, chunk, total, overLimit)) {
                break;
            }
            body += chunk;
        }
        // A connection that breaks in the middle of the body also ends the reading loop, as a
        // finished reply. This error is what tells a cut-off image from a complete one.
        if (reply->error() != QNetworkReply::NoError) {
            throw CoverArtHttpException(redactCredentials(reply->errorString()));
        }
    } catch (const TimeoutException& timeout) {
        AppLogger::warning(QStringLiteral("Timed out reading cover art response body from ") + logUrl_);
        // A stalled body is half-read just like one over the limit, so the client is replaced here
        // too.
        overLimit();
        // The bytes that did arrive used the network and are reported although the read failed.
        if (total > 0 && service && service->policy().reportUsage) {
            service->policy().reportUsage(total, NetworkUsageCategory::coverArt, std::nullopt);
        }
        finish(false);
        // Thrown anew so that the text names the address; the exception from readChunk() does not
        // know it.
        throw TimeoutException(timeout.limit(),
                               QStringLiteral("Timed out reading cover art response body from ") + logUrl_);
    } catch (...) {
        if (total > 0 && service && service->policy().reportUsage) {
            service->policy().reportUsage(total, NetworkUsageCategory::coverArt, std::nullopt);
        }
        // The lease is given back and the call recorded as an error before the exception reaches
        // the caller.
        finish(false);
        throw;
    }
    if (total > 0 && service && service->policy().reportUsage) {
        service->policy().reportUsage(total, NetworkUsageCategory::coverArt, std::nullopt);
    }
    finish(true);
    co_return body;
}

void CoverArtHttpFileServiceResponse::discard()
{
    if (finished_) {
        return;
    }
    // From here the drain finishes the call; the response may go first.
    finished_ = true;
    releaseLease();
    QPointer<CoverArtHttpFileService> service = service_;
    // The closure holds copies and not the response, which may be destroyed as soon as discard()
    // returns. The lease is already free by now, while the host connection stays taken until the
    // reply has finished.
    std::function<void(bool)> finishCall = [service, url = finalUrl_, status = status_,
                                            started = started_](bool success) {
        recordFinalCall(service, url, status, started, success);
    };
    launchDetached(drainInBackground(reply_, client_, service, bodyReadTimeout_, logUrl_, std::move(finishCall)),
                   QStringLiteral("Discarding a cover art response body"));
}

// ---- service ----

CoverArtHttpFileService::CoverArtHttpFileService(CoverArtHttpPolicy policy,
                                                 std::shared_ptr<CoverArtLoadCoordinator> loadCoordinator,
                                                 QObject* parent)
    : QObject(parent)
    , policy_(std::move(policy))
    , coordinator_(loadCoordinator ? std::move(loadCoordinator) : std::make_shared<CoverArtLoadCoordinator>())
    , connections_(std::make_shared<ArtworkHostConnections>())
{
}

int CoverArtHttpFileService::requestsWaitingForAConnection() const
{
    return connections_->waitingCount();
}

CoverArtHttpFileService::~CoverArtHttpFileService()
{
    // A forced close aborts the open replies and wakes the requests queued for a connection, so
    // none of them waits on a service that is gone.
    close(true);
}

const ArtworkCallRecorder& CoverArtHttpFileService::recorder()
{
    if (!recorder_) {
        recorder_.emplace(policy_.isServerAddress, policy_.callRecorder);
    }
    return *recorder_;
}

// Made on demand, so a reset only has to drop the pointer and the next request starts with fresh
// connections. Redirects stay manual because fetch() checks each hop, and replies are not deleted
// by Qt because abortAndDelete() does that.
std::shared_ptr<QNetworkAccessManager> CoverArtHttpFileService::client()
{
    if (!client_) {
        client_ = std::shared_ptr<QNetworkAccessManager>(new QNetworkAccessManager(),
                                                         [](QNetworkAccessManager* m) { m->deleteLater(); });
        client_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        client_->setAutoDeleteReplies(false);
    }
    return client_;
}

// Other requests running on the same client are aborted as well, since they share its connections.
// Later requests get a new client.
void CoverArtHttpFileService::resetClientAfterAbortedResponse()
{
    if (disposed_) {
        return;
    }
    if (const std::shared_ptr<QNetworkAccessManager> old = std::exchange(client_, nullptr)) {
        // Aborting wakes their readers through the event loop, never here.
        const auto open = open_;
        for (const QPointer<QNetworkReply>& reply : open) {
            // The list can also hold replies of clients replaced earlier that are still ending;
            // only those of the client being dropped now are aborted.
            if (reply && reply->manager() == old.get() && !reply->isFinished()) {
                reply->abort();
            }
        }
    }
    clientResets_ += 1;
}

void CoverArtHttpFileService::close(bool force)
{
    // Set first, so that requests woken below, and any new one, are refused by allowed().
    disposed_ = true;
    if (force) {
        const auto open = std::exchange(open_, {});
        for (const QPointer<QNetworkReply>& reply : open) {
            if (reply) {
                reply->abort();
            }
        }
    }
    // Running requests and responses share the client, so without force they can still finish on
    // it; only the service lets go of it here.
    client_.reset();
    connections_->releaseWaiting();
}

void CoverArtHttpFileService::track(QNetworkReply* reply)
{
    // Replies already deleted show up as null pointers. Clearing them on each request keeps the
    // list from growing.
    open_.removeAll(QPointer<QNetworkReply>());
    open_.append(reply);
}

// Asked again after each wait in fetch(), because the policy's answer can change or the service be
// closed meanwhile. A policy without an address check allows nothing.
bool CoverArtHttpFileService::allowed(const QUrl& url, const std::optional<QString>& featureKey)
{
    // Qt would fetch file: and data: URLs too: only http(s) with a host.
    bool ok = !disposed_ && isWebUrlWithHost(url) && policy_.allowAddress && policy_.allowAddress(url);
    if (ok && featureKey) {
        // Without a judge of features, or without its verdict, the address
        // check above decides alone.
        ok = !policy_.allowFeatureUri || policy_.allowFeatureUri(url, *featureKey).value_or(true);
    }
    return recorder().recordIfBlocked(url, ok);
}

// Each round of the loop is one hop with its own checks, connection, timing and call record. The
// lease is taken once, under the key of the original address, and is kept across redirects until
// an error status or document releases it or the response takes it over.
QCoro::Task<std::unique_ptr<CoverArtHttpFileServiceResponse>>
CoverArtHttpFileService::fetch(QString url, QList<QPair<QByteArray, QByteArray>> headers)
{
    QPointer<CoverArtHttpFileService> self(this);
    // A copy: the service may be gone when this resumes.
    const CoverArtHttpPolicy policy = policy_;
    std::optional<QString> featureKey;
    for (auto it = headers.begin(); it != headers.end();) {
        // This header is a message to the service itself. It is taken out here, whatever its
        // letter case, and so is not sent to any host.
        if (it->first.toLower() == kArtworkFeatureHeader) {
            featureKey = QString::fromUtf8(it->second).trimmed();
            it = headers.erase(it);
        } else {
            ++it;
        }
    }
    const QUrl original(url);
    // Refused before the lease is requested, so a blocked address does not take a turn from the
    // others.
    if (!allowed(original, featureKey)) {
        throw CoverArtBlockedException(original.host());
    }
    const std::shared_ptr<CoverArtLoadCoordinator> coordinator = coordinator_;
    const std::shared_ptr<ArtworkHostConnections> connections = connections_;
    // Outside the try block below: a wait that fails or is canceled here is neither logged nor
    // recorded as a call, as nothing was sent.
    CoverArtLoadLease lease = co_await coordinator->acquire(coverArtLoadKey(original));

    QUrl current = original;
    QString logUrl = artworkLogUrl(current);
    const std::chrono::milliseconds bodyTimeout = policy.bodyReadTimeout;
    int redirects = 0;
    auto started = std::chrono::steady_clock::now();
    std::optional<int> attemptStatus;
    // A hop is recorded once: a redirect accepted as ok and then refused
    // (a downgrade) stays ok.
    bool hopRecorded = false;
    // Captures by reference, so it reports the address, start time and status of the hop that is
    // current when it is called.
    const auto recordAttempt = [&](IntegrationCallOutcome outcome) {
        if (std::exchange(hopRecorded, true)) {
            return;
        }
        if (self) {
            self->recorder().recordCall(
                current, outcome,
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started),
                attemptStatus);
        }
    };
    try {
        while (true) {
            if (!self || !self->allowed(current, featureKey)) {
                throw CoverArtBlockedException(current.host());
            }
            // Time, status and record flag start afresh for each hop, so a redirect and its target
            // are recorded as separate calls.
            started = std::chrono::steady_clock::now();
            attemptStatus.reset();
            hopRecorded = false;
            current = policy.rewriteRequest ? policy.rewriteRequest(current) : current;
            logUrl = artworkLogUrl(current);
            // The rewritten address can differ from the one just checked, so it has to pass the
            // policy too.
            if (!self->allowed(current, featureKey)) {
                throw CoverArtBlockedException(current.host());
            }
            QNetworkRequest request(current);
            request.setRawHeader("User-Agent", AppConstants::userAgent().toUtf8());
            request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
            // A backstop only: the limits below end every stall first.
            request.setTransferTimeout(int(policy.connectionTimeout.count() + policy.responseTimeout.count()
                                           + policy.bodyReadTimeout.count()));
            // Validators and other headers go only to the origin asked for.
            if (originOf(current) == originOf(original)) {
                for (const auto& [name, value] : headers) {
                    request.setRawHeader(name, value);
                }
            }
            // One of the host's connections, held until this answer has
            // ended or is dropped.
            const QString origin = originOf(current);
            co_await connections->take(origin);
            // Follows the wait directly, so from here on the connection is given back on any way
            // out, including the exceptions just below.
            auto hold = std::make_shared<HostConnectionHold>(connections, origin);
            // The wait for a connection has no time limit of its own. The service may have been
            // destroyed or closed, which is also how released waiters are turned away.
            if (!self || !self->allowed(current, featureKey)) {
                throw CoverArtBlockedException(current.host());
            }
            // A reference of its own keeps the client alive if the service replaces or drops it
            // during this request.
            std::shared_ptr<QNetworkAccessManager> network = self->client();
            AbortingReply reply(network->get(request), abortAndDelete);
            // The handler owns the hold. A finished reply gives the connection back at once, and a
            // reply deleted without finishing destroys the handler and so gives it back as well.
            QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(),
                             [hold = std::move(hold)] { hold->release(); });
            self->track(reply.get());
            // Bounds what Qt buffers while nobody reads. The rest of a larger body waits on the
            // connection, so the reply cannot finish until someone reads or drains it.
            reply->setReadBufferSize(65536);
            // Each stage has its own limit: connecting (with the TLS
            // handshake) the connection's, then sending and the answer head
            // the response's. The phase deadline aborts a stalled connect or
            // send; the head's clock starts once the request is out.
            auto sentAt = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
            QObject::connect(reply.get(), &QNetworkReply::requestSent, reply.get(), [sentAt] {
                if (!*sentAt) {
                    *sentAt = std::chrono::steady_clock::now();
                }
            });
            ReplyPhaseDeadline phases(reply.get(), policy.connectionTimeout, policy.responseTimeout);
            const auto sendBackstop = policy.connectionTimeout + policy.responseTimeout;
            // A failed connection finishes without ever sending, and a head may be seen before the
            // signal, so any of the three conditions ends the wait.
            while (!*sentAt && !hasHead(reply.get()) && !reply->isFinished()) {
                if (!co_await waitForReplyNews(reply.get(), sendBackstop, ReplyNews::requestSent)) {
                    throw TimeoutException(policy.connectionTimeout, QStringLiteral("cover art connection"));
                }
            }
            // An expired phase aborts the reply, which then looks like any finished one. Asking
            // here turns that into a timeout instead of a plain network error further down.
            if (const std::optional<ReplyPhaseDeadline::Phase> expired = phases.expired()) {
                if (*expired == ReplyPhaseDeadline::Phase::connect) {
                    throw TimeoutException(policy.connectionTimeout, QStringLiteral("cover art connection"));
                }
                throw TimeoutException(policy.responseTimeout, QStringLiteral("cover art response"));
            }
            // The deadline would otherwise go on running and could abort the reply while its head
            // or body is read.
            phases.stop();
            // Counted from the moment of sending and not from now: with a limit of 10 seconds and
            // a request sent 2 seconds ago, 8 are left.
            const auto headDeadline = sentAt->value_or(std::chrono::steady_clock::now()) + policy.responseTimeout;
            while (!hasHead(reply.get()) && !reply->isFinished()) {
                // Worked out anew each round, so news that brings no head does not extend the
                // deadline.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    headDeadline - std::chrono::steady_clock::now());
                if (left.count() <= 0 || !co_await waitForReplyNews(reply.get(), left)) {
                    throw TimeoutException(policy.responseTimeout, QStringLiteral("cover art response"));
                }
            }
            if (!self || !self->allowed(current, featureKey)) {
                throw CoverArtBlockedException(current.host());
            }
            // Finished without a status, so no answer came. The error text can quote the address
            // and is redacted for that.
            if (!hasHead(reply.get())) {
                throw CoverArtHttpException(redactCredentials(reply->errorString()));
            }
            const int status = statusOf(reply.get());
            attemptStatus = status;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            // Refuses an oversized body before reading any of it, and replaces the client because
            // that body stays on the connection. A missing length passes; readChunk() then counts
            // the bytes.
            if (length.isValid() && length.toLongLong() > kArtworkByteLimit) {
                if (self) {
                    self->resetClientAfterAbortedResponse();
                }
                throw CoverArtInvalidResponseException(QStringLiteral("declared body exceeds artwork byte limit"));
            }
            const auto resetOnOverflow = [self] {
                if (self) {
                    self->resetClientAfterAbortedResponse();
                }
            };

            if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
                // Qt joins repeated headers with a comma and a space, so duplicates are looked for
                // both as separate pairs and inside the joined value.
                int locations = 0;
                for (const auto& pair : reply->rawHeaderPairs()) {
                    if (pair.first.toLower() == "location") {
                        locations += 1;
                    }
                }
                const QByteArray location = reply->rawHeader("location");
                if (locations > 1 || location.contains(", ")) {
                    throw CoverArtHttpException(QStringLiteral("More than one value for header location"));
                }
                // The pause in drainBody() restarts with each chunk, the outer limit does not. A
                // redirect body that trickles in can therefore hold up the request for no longer
                // than one body timeout.
                co_await withTimeout(drainBody(reply.get(), bodyTimeout, resetOnOverflow), bodyTimeout,
                                     QStringLiteral("cover art redirect body"));
                // The counter holds the redirects already followed, so exactly
                // kMaxArtworkRedirects of them are allowed and the next is refused.
                if (location.isEmpty() || redirects >= kMaxArtworkRedirects) {
                    throw CoverArtHttpException(QStringLiteral("Cover art redirect refused"));
                }
                recordAttempt(IntegrationCallOutcome::ok);
                // A relative target is completed from the current hop: "/art?id=7" keeps its
                // scheme, host and port.
                QUrl next = current.resolved(QUrl::fromEncoded(location));
                if (current.scheme().toLower() == QLatin1String("https")
                    && next.scheme().toLower() == QLatin1String("http")) {
                    throw CoverArtHttpException(QStringLiteral("Cover art HTTPS downgrade refused"));
                }
                // Credentials the previous hop carried never travel on to
                // another origin; the server's are added again per attempt.
                if (originOf(next) != originOf(current)) {
                    next = redactCredentialParameters(next);
                }
                current = next;
                redirects += 1;
                continue;
            }

            if (status == 401 || status == 403 || status == 404 || status == 410) {
                // Released before the body is drained, so the next load need not wait for an error
                // page to arrive.
                lease.release();
                const CoverArtFailureCategory category = (status == 401 || status == 403)
                                                             ? CoverArtFailureCategory::authRejection
                                                             : CoverArtFailureCategory::missingCoverReference;
                AppLogger::info(QStringLiteral("Cover art CoverArtFailureCategory.%1 for %2 (status %3)")
                                    .arg(categoryName(category), logUrl, QString::number(status)));
                const bool server = policy.isServerAddress && policy.isServerAddress(current);
                // A cover is reported missing only on a 404 or 410 from the server itself; a
                // refused login says nothing about the cover.
                if ((status == 404 || status == 410) && server && policy.onMissingCover) {
                    if (const auto id = idOf(current)) {
                        policy.onMissingCover(*id);
                    }
                }
                try {
                    // The status has already decided the result, so a timeout or network error
                    // while draining is swallowed. Only a body over the byte limit replaces the
                    // exception below.
                    co_await withTimeout(drainBody(reply.get(), bodyTimeout, resetOnOverflow), bodyTimeout,
                                         QStringLiteral("cover art error body"));
                } catch (const CoverArtInvalidResponseException&) {
                    throw;
                } catch (...) {
                }
                throw CoverArtFetchException(category, status);
            }

            const QString contentType = reply->header(QNetworkRequest::ContentTypeHeader).toString();
            // An answer without a content type is let through, since readImage() judges the bytes
            // themselves.
            if ((status == 200 || status == 202) && !contentType.isEmpty()
                && !contentType.trimmed().toLower().startsWith(QLatin1String("image/"))) {
                lease.release();
                QByteArray kept;
                try {
                    qint64 total = 0;
                    QByteArray chunk;
                    while (co_await readChunk(reply.get(), bodyTimeout, chunk, total, resetOnOverflow)) {
                        // The body is read to its end but only its beginning is kept, enough to
                        // recognise an error document.
                        if (kept.size() < kErrorDocumentReadLimit) {
                            kept += chunk.left(kErrorDocumentReadLimit - kept.size());
                        }
                    }
                } catch (const CoverArtInvalidResponseException&) {
                    throw;
                } catch (...) {
                }
                // If reading broke off, the decision rests on whatever had arrived by then.
                if (isSubsonicErrorPayload(kept.left(256))) {
                    const bool server = policy.isServerAddress && policy.isServerAddress(current);
                    if (server && policy.onMissingCover) {
                        if (const auto id = idOf(current)) {
                            policy.onMissingCover(*id);
                        }
                    }
                    AppLogger::info(
                        QStringLiteral("Cover art missingCoverReference reported through an error document for ")
                        + logUrl);
                    throw CoverArtFetchException(CoverArtFailureCategory::missingCoverReference, status);
                }
                throw CoverArtInvalidResponseException(contentType);
            }

            // From here the response takes over what this coroutine held, and ending the response
            // is what frees it.
            std::unique_ptr<CoverArtHttpFileServiceResponse> response(new CoverArtHttpFileServiceResponse());
            response->status_ = status;
            if (length.isValid()) {
                response->declaredLength_ = length.toLongLong();
            }
            // Taken from the address that answered, after rewriting and redirects, which may carry
            // another id than the original or none.
            response->coverArtId_ = idOf(current);
            response->logUrl_ = logUrl;
            response->finalUrl_ = current;
            response->bodyReadTimeout_ = bodyTimeout;
            response->now_ = policy.now;
            if (policy.isServerAddress && policy.isServerAddress(current)) {
                response->onMissingCover_ = policy.onMissingCover;
            }
            response->started_ = started;
            response->service_ = self;
            response->lease_ = std::move(lease);
            response->client_ = std::move(network);
            // release() hands the reply over without running the local deleter, which would abort
            // it.
            response->reply_ = std::shared_ptr<QNetworkReply>(reply.release(), abortAndDelete);
            // Statuses such as 500 come this way too: they are returned already discarded and not
            // thrown, so the caller has to look at the status.
            if (status != 200 && status != 202) {
                // 304 and the like: the slot is free at once and the body
                // drains meanwhile; nobody waits for it.
                response->discard();
            }
            co_return response;
        }
    } catch (const TimeoutException& timeout) {
        AppLogger::warning(QStringLiteral("Cover art request timed out for ") + logUrl + QStringLiteral(": ")
                           + QString::fromUtf8(timeout.what()));
        recordAttempt(IntegrationCallOutcome::error);
        if (self) {
            // The reply that timed out may be stuck or half-read, so its client is not used again.
            self->resetClientAfterAbortedResponse();
        }
        throw;
    } catch (const CoverArtLoadCanceledException&) {
        throw;
    } catch (const CoverArtBlockedException&) {
        // A refusal by allowed() has already been recorded there as blocked, so it is not counted
        // as an error as well.
        throw;
    } catch (...) {
        // A 404 thrown above is recorded here, with its status. A hop already recorded as an
        // accepted redirect gets no second record.
        recordAttempt(IntegrationCallOutcome::error);
        AppLogger::warning(QStringLiteral("Cover art request failed for ") + logUrl + QStringLiteral(": ")
                           + redactCredentials(errorTextWithStackTrace(std::current_exception())));
        throw;
    }
}

} // namespace tarlo
