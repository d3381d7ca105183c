/*
 * Signs outgoing Subsonic requests, logs how they end and resends failed ones that qualify.
 * Signing and the start stamp happen in the onRequest hooks; onResponse and onError later read
 * that stamp to print a duration. The retry hook loops over the failure it was handed: it takes a
 * delay from the Retry-After header or the backoff, sleeps, runs the request's own hook and sends
 * a copy, replacing the failure in place when that copy fails too. An empty result from onError
 * leaves the caller with the failure as it then stands.
 */
#include "api/subsonic_interceptors.h"

#include "api/subsonic_endpoints.h"
#include "api/url_credentials.h"
#include "common/app_logger.h"
#include "common/exponential_backoff.h"
#include "common/task_timeout.h"

#include <QLocale>
#include <QPointer>
#include <QSet>
#include <QTimeZone>

#include <cmath>

namespace tarlo {

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 elapsedMs(const SubsonicRequest& request)
{
    // A request that was never stamped counts as 0 ms.
    return request.startMs ? nowMs() - *request.startMs : 0;
}

std::optional<QDateTime> parseHttpDate(const QString& input)
{
    // RFC 1123, RFC 850 and asctime, all in GMT. The weekday is dropped
    // first: Qt would check it against a two-digit year's century.
    QString text = input.simplified();
    // The comma tells the forms apart. "Sun, 06 Nov 1994 08:49:37 GMT" keeps everything after it
    // and tries the two day-first patterns; "Sun Nov 6 08:49:37 1994" has none, loses its first
    // word and must match the asctime pattern.
    const qsizetype comma = text.indexOf(QLatin1Char(','));
    QStringList formats;
    if (comma >= 0) {
        text = text.mid(comma + 1).trimmed();
        formats = {QStringLiteral("dd MMM yyyy HH:mm:ss 'GMT'"), QStringLiteral("dd-MMM-yy HH:mm:ss 'GMT'")};
    } else {
        text = text.section(QLatin1Char(' '), 1);
        formats = {QStringLiteral("MMM d HH:mm:ss yyyy")};
    }
    // The C locale keeps month names English whatever the user's locale is.
    const QLocale c = QLocale::c();
    for (const QString& format : formats) {
        QDateTime parsed = c.toDateTime(text, format);
        if (parsed.isValid()) {
            // The quoted 'GMT' is matched as plain text and sets no zone, so the same date and
            // clock reading are rebuilt here as UTC.
            parsed = QDateTime(parsed.date(), parsed.time(), QTimeZone::utc());
            // Qt reads "yy" as 19yy: 94 stays 1994, while 26 is read as 1926 and becomes 2026.
            if (format.contains(QLatin1String("-yy ")) && parsed.date().year() < 1970) {
                parsed = parsed.addYears(100);
            }
            return parsed;
        }
    }
    return std::nullopt;
}

// The request ended without a retry; it keeps no response, so it maps to
// the cancellation's own text and not to the status of the failed attempt.
SubsonicTransportFailure cancelledFailure(SubsonicRequest request, const QString& message)
{
    SubsonicTransportFailure failure;
    failure.kind = TransportFailureKind::cancel;
    failure.message = message;
    failure.causeMessage = message;
    failure.request = std::move(request);
    return failure;
}

} // namespace

SubsonicLogSink appLoggerSink()
{
    return [](SubsonicLogLevel level, const QString& text) {
        switch (level) {
        case SubsonicLogLevel::debug:
            AppLogger::debug(text);
            break;
        case SubsonicLogLevel::info:
            AppLogger::info(text);
            break;
        case SubsonicLogLevel::warning:
            AppLogger::warning(text);
            break;
        }
    };
}

std::optional<QDateTime> parseRetryAfter(const std::optional<QString>& value, const std::function<QDateTime()>& now)
{
    if (!value) {
        return std::nullopt;
    }
    const QString text = value->trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    // "120" gives the base time plus two minutes, and a negative count gives nothing. Text that is
    // no 64-bit whole number, such as "1.5", falls through to the date parser, which returns
    // nothing when no pattern fits.
    const qint64 seconds = text.toLongLong(&ok);
    if (ok) {
        if (seconds < 0) {
            return std::nullopt;
        }
        const QDateTime base = now ? now() : QDateTime::currentDateTimeUtc();
        return base.addSecs(seconds);
    }
    return parseHttpDate(text);
}

QString loggedRequestUrl(const SubsonicRequest& request)
{
    return loggableUrl(request.fullUrl());
}

void SubsonicAuthInterceptor::onRequest(SubsonicRequest& request)
{
    QueryParams query = request.query;
    for (const auto& [key, value] : subsonicAuthParameters(authConfig_)) {
        setQueryValue(query, key, value);
    }
    // Keys of the other scheme may already be in the query, and setting the new values does not
    // clear them, so they are removed to keep the two schemes from going out together.
    if (authConfig_.authType == SubsonicAuthType::legacyPassword) {
        removeQueryKey(query, QStringLiteral("t"));
        removeQueryKey(query, QStringLiteral("s"));
    } else {
        removeQueryKey(query, QStringLiteral("p"));
    }
    request.query = std::move(query);
}

void SubsonicLoggingInterceptor::onRequest(SubsonicRequest& request)
{
    // Overwrites an earlier stamp, so a request that passes here again is timed from its latest
    // pass.
    request.startMs = nowMs();
}

void SubsonicLoggingInterceptor::onResponse(const SubsonicRequest& request, const SubsonicHttpResponse& response)
{
    // One pass over the pattern: a URL's own percent-escapes ("%2F") must
    // not be read as placeholders.
    sink_(SubsonicLogLevel::info, QStringLiteral("%1 %2 -> %3 (%4ms)")
                        .arg(request.method.toUpper(), loggedRequestUrl(request),
                             QString::number(response.statusCode), QString::number(elapsedMs(request))));
}

// Only writes a line; the failure stays unchanged. Warnings are kept for first attempts, while
// cancellations and failed retries go to debug.
QCoro::Task<std::optional<SubsonicHttpResponse>> SubsonicLoggingInterceptor::onError(
    SubsonicTransportFailure& failure)
{
    const SubsonicRequest& request = failure.request;
    // The URL is joined with + and never passes through arg(), so an escape such as "%2F" stays
    // intact.
    const QString head = request.method.toUpper() + QLatin1Char(' ') + loggedRequestUrl(request) + QStringLiteral(" -> ");
    const QString tail = QStringLiteral(" (%1ms)").arg(elapsedMs(request));
    if (failure.kind == TransportFailureKind::cancel) {
        sink_(SubsonicLogLevel::debug, head + QStringLiteral("canceled") + tail);
    } else if (request.retryAttempt < 1) {
        const QString status =
            failure.response ? QString::number(failure.response->statusCode) : QStringLiteral("error");
        sink_(SubsonicLogLevel::warning, head + status + tail);
    } else {
        sink_(SubsonicLogLevel::debug, head + QStringLiteral("retry-attempt-failed(%1)").arg(request.retryAttempt) + tail);
    }
    co_return std::nullopt;
}

// An empty `backoff` is replaced here, so retryDelay can call backoff_ without checking it.
SubsonicRetryInterceptor::SubsonicRetryInterceptor(SubsonicHttpClient& httpClient, int maxRetries, Backoff backoff,
                                                   SubsonicLogSink sink)
    : httpClient_(httpClient)
    , maxRetries_(maxRetries)
    , backoff_(backoff ? std::move(backoff) : Backoff(&SubsonicRetryInterceptor::defaultBackoff))
    , sink_(std::move(sink))
{
}

// The vetoes come first: method, endpoint, the request's own opt-out and cancellation. After them,
// one matching kind, cause or status is enough for a retry.
bool SubsonicRetryInterceptor::shouldRetry(const SubsonicTransportFailure& failure)
{
    const SubsonicRequest& request = failure.request;
    if (request.method.toUpper() != QLatin1String("GET")) {
        return false;
    }
    // The lookup uses the last path segment, so "/rest/getAlbum.view" is searched as
    // "getAlbum.view". An unknown endpoint is not retried.
    const SubsonicEndpointInfo* endpoint = subsonicEndpointBySegment(request.url.path().section(QLatin1Char('/'), -1));
    if (!endpoint || !endpoint->retry) {
        return false;
    }
    if (request.disableRetry || failure.kind == TransportFailureKind::cancel) {
        return false;
    }
    switch (failure.kind) {
    case TransportFailureKind::connectTimeout:
    case TransportFailureKind::receiveTimeout:
    case TransportFailureKind::sendTimeout:
    case TransportFailureKind::connectionError:
        return true;
    // Other kinds are not refused yet; their cause or status can still qualify them.
    default:
        break;
    }
    if (failure.cause == TransportCause::socket || failure.cause == TransportCause::timeout) {
        return true;
    }
    if (failure.cause == TransportCause::httpProtocol &&
        failure.causeMessage.toLower().contains(QLatin1String("connection closed"))) {
        return true;
    }
    if (failure.response) {
        const int status = failure.response->statusCode;
        return status == 429 || status == 502 || status == 503 || status == 504 || status == 530;
    }
    return false;
}

// Attempts count from 1, so the first retry asks the helper for step 0.
std::chrono::milliseconds SubsonicRetryInterceptor::defaultBackoff(int attempt)
{
    return std::chrono::milliseconds(exponentialBackoff(1000, attempt - 1));
}

std::chrono::milliseconds SubsonicRetryInterceptor::retryDelay(const SubsonicTransportFailure& failure,
                                                               int attempt) const
{
    // One clock reading serves both the parsing and the comparison, so "5" gives exactly 5000 ms
    // and "0" gives 0 ms. A date already past falls back to backoff_.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::optional<QString> header;
    if (failure.response) {
        if (auto value = failure.response->header("retry-after")) {
            header = QString::fromLatin1(*value);
        }
    }
    const auto at = parseRetryAfter(header, [now] { return now; });
    if (at && *at >= now) {
        return std::chrono::milliseconds(now.msecsTo(*at));
    }
    return backoff_(attempt);
}

QCoro::Task<std::optional<SubsonicHttpResponse>> SubsonicRetryInterceptor::onError(SubsonicTransportFailure& failure)
{
    // The interceptor belongs to the client: after a wait, `this` is only
    // touched while the client still exists.
    const QPointer<SubsonicHttpClient> client(&httpClient_);
    const int maxRetries = maxRetries_;
    // Starts from the count the request carries, so a resent copy that fails does not get a fresh
    // allowance. With a maximum of 1, a request at 0 is resent once and one at 1 is not.
    int attempt = failure.request.retryAttempt;
    while (shouldRetry(failure) && attempt < maxRetries) {
        attempt += 1;
        sink_(SubsonicLogLevel::debug, QStringLiteral("Retrying %1 (attempt %2/%3)")
                             .arg(failure.request.url.path(), QString::number(attempt),
                                  QString::number(maxRetries)));
        SubsonicRequest copy = failure.request;
        copy.retryAttempt = attempt;
        const auto delay = retryDelay(failure, attempt);
        // A longer wait ends the retries with the current failure instead of being shortened: 10
        // seconds is still waited for, 60 is not.
        if (delay > kMaxRetryDelay) {
            break;
        }
        if (delay.count() > 0) {
            const bool waited = co_await sleepUnlessCancelled(delay, copy.cancelToken);
            // Checked before the sleep's result, because the client may have gone during the wait
            // whichever way it ended.
            if (!client) {
                failure = cancelledFailure(std::move(copy), QStringLiteral("Client is closed."));
                co_return std::nullopt;
            }
            if (!waited) {
                // Read before `copy`, which holds the token, is moved into the new failure.
                const QString reason = copy.cancelToken->reason();
                failure = cancelledFailure(std::move(copy),
                                           reason.isEmpty() ? QStringLiteral("Request cancelled.") : reason);
                co_return std::nullopt;
            }
        }
        // The hook runs after the wait and just before the send. If it throws, nothing is sent,
        // and the exception is kept in `thrown` for the caller.
        if (copy.beforeSyncRetry) {
            const qint64 failedBytes = failure.response ? failure.response->body.size() : 0;
            try {
                copy.beforeSyncRetry(failedBytes);
            } catch (...) {
                SubsonicTransportFailure wrapped;
                wrapped.kind = TransportFailureKind::unknown;
                wrapped.cause = TransportCause::thrown;
                wrapped.thrown = std::current_exception();
                wrapped.request = copy;
                failure = std::move(wrapped);
                co_return std::nullopt;
            }
        }
        try {
            co_return co_await client->send(std::move(copy));
        } catch (const SubsonicTransportError& error) {
            // The next round judges this new failure and copies its request. Exceptions of other
            // types leave the coroutine.
            failure = error.failure();
        }
        // The send suspends too, and the next round would use sink_ and backoff_, so a vanished
        // client ends the loop here.
        if (!client) {
            co_return std::nullopt;
        }
    }
    co_return std::nullopt;
}

} // namespace tarlo
