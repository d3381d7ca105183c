/*
 * Fetches one URL into memory as a coroutine, under a size limit and two kinds of time-out.
 * boundedGet starts the request, waits for the status line against one fixed deadline, then
 * alternates between emptying the reply's buffer and sleeping until there is news. Both waits go
 * through waitForReplyNews, which turns Qt signals and a timer into a single awaitable. Failures
 * come back as fields of the result, and a partly read body stays in it.
 */
#include "api/bounded_http_fetch.h"

#include "api/http_safety.h"
#include "common/completer.h"
#include "common/credential_redaction.h"

#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <array>
#include <memory>

namespace tarlo {

namespace {

QString networkErrorName(QNetworkReply::NetworkError error)
{
    // A value without an enum key makes valueToKey return null, which becomes an empty string
    // here.
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(int(error)));
}

} // namespace

QCoro::Task<bool> waitForReplyNews(QNetworkReply* reply, std::chrono::milliseconds timeout, ReplyNews news)
{
    Completer<Unit> woke;
    // Timer and reply signals complete the same completer, so this flag is what tells a time-out
    // from news once the wait is over.
    auto timedOut = std::make_shared<bool>(false);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &timer, [woke, timedOut] {
        *timedOut = true;
        woke.complete();
    });
    const auto wake = [woke] { woke.complete(); };
    const std::array<QMetaObject::Connection, 3> connections{
        news == ReplyNews::requestSent ? QObject::connect(reply, &QNetworkReply::requestSent, reply, wake)
                                       : QObject::connect(reply, &QNetworkReply::readyRead, reply, wake),
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, wake),
        QObject::connect(reply, &QNetworkReply::finished, reply, wake),
    };
    timer.start(timeout);
    co_await woke.wait();
    // The reply outlives this call and boundedGet waits on it repeatedly; without this, handlers
    // from earlier waits would pile up on it.
    for (const auto& connection : connections) {
        QObject::disconnect(connection);
    }
    co_return !*timedOut;
}

QCoro::Task<BoundedFetchResult> boundedGet(QNetworkAccessManager& network, QUrl url, QByteArray userAgent,
                                           BoundedFetchLimits limits)
{
    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", userAgent);
    checkRedirects(request);
    // The deleter runs on each co_return, so leaving early for size or time also stops the
    // transfer. deleteLater lets signals still being delivered finish first.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(network.get(request), [](QNetworkReply* r) {
        r->abort();
        r->deleteLater();
    });
    // Makes Qt stop reading ahead at 64 KiB, so a large body is held back until the loop below
    // takes it.
    reply->setReadBufferSize(65536);
    followAllowedRedirects(reply.get());
    BoundedFetchResult result;
    // Set once, so wake-ups without a status do not extend it: with 15 s allowed and news after 6
    // s, the next wait gets 9 s.
    const auto headDeadline = std::chrono::steady_clock::now() + limits.connectTimeout;
    while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(headDeadline - std::chrono::steady_clock::now());
        bool news = false;
        if (left.count() > 0) {
            news = co_await waitForReplyNews(reply.get(), left);
        }
        if (!news) {
            result.error = QStringLiteral("No answer in time.");
            result.errorType = networkErrorName(QNetworkReply::TimeoutError);
            co_return result;
        }
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    while (true) {
        if (reply->bytesAvailable() > 0) {
            result.body += reply->read(65536);
            // A body of exactly maxBodyBytes passes. An oversized one is returned with the piece
            // that crossed the limit, at most 65,536 bytes over.
            if (result.body.size() > limits.maxBodyBytes) {
                result.tooLarge = true;
                co_return result;
            }
            // Buffered bytes are emptied before the finished check, since a reply can finish with
            // data still unread.
            continue;
        }
        if (reply->isFinished()) {
            break;
        }
        const bool news = co_await waitForReplyNews(reply.get(), limits.receiveTimeout);
        if (!news) {
            result.error = QStringLiteral("The answer stalled.");
            result.errorType = networkErrorName(QNetworkReply::TimeoutError);
            co_return result;
        }
    }
    const auto error = reply->error();
    // Errors that only restate the status line are not transport failures.
    const bool transport = static_cast<int>(error) < 200 || (static_cast<int>(error) >= 300 && static_cast<int>(error) < 400);
    // Qt numbers connection and proxy errors below 200, content errors 201 to 299, protocol errors
    // from 301 and server errors from 401. A 404 gives ContentNotFoundError (203): errorType is
    // set, but error stays empty because status and body tell the story.
    if (error != QNetworkReply::NoError && (transport || result.status == 0)) {
        result.error = redactCredentials(reply->errorString());
    }
    if (error != QNetworkReply::NoError) {
        result.errorType = networkErrorName(error);
    }
    co_return result;
}

} // namespace tarlo
