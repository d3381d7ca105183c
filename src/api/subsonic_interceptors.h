/*
 * Declares the hooks that sign, log and retry Subsonic requests, with the log sink and header
 * parser they use. The logging hook's request stamp is what its later lines measure from, and the
 * retry hook resends through the client it refers to. Both write through a sink that can be
 * replaced.
 */
#pragma once

#include "api/subsonic_auth.h"
#include "api/subsonic_http_client.h"

#include <QDateTime>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

enum class SubsonicLogLevel { debug, info, warning };
// Where the client's log lines go; AppLogger unless a caller (a test that
// inspects every line) passes its own.
using SubsonicLogSink = std::function<void(SubsonicLogLevel, const QString&)>;
SubsonicLogSink appLoggerSink();

// Whole seconds (added to `now`) or an HTTP date; nothing for anything else.
std::optional<QDateTime> parseRetryAfter(const std::optional<QString>& value,
                                         const std::function<QDateTime()>& now = {});

// The request URL as logged: user-info gone, credential values "REDACTED".
QString loggedRequestUrl(const SubsonicRequest& request);

// Works from the config given at construction; a changed login needs a new interceptor.
class SubsonicAuthInterceptor : public SubsonicInterceptor {
public:
    explicit SubsonicAuthInterceptor(SubsonicAuthConfig config)
        : authConfig_(std::move(config))
    {
    }
    void onRequest(SubsonicRequest& request) override;

private:
    SubsonicAuthConfig authConfig_;
};

class SubsonicLoggingInterceptor : public SubsonicInterceptor {
public:
    explicit SubsonicLoggingInterceptor(SubsonicLogSink sink = appLoggerSink())
        : sink_(std::move(sink))
    {
    }
    void onRequest(SubsonicRequest& request) override;
    void onResponse(const SubsonicRequest& request, const SubsonicHttpResponse& response) override;
    QCoro::Task<std::optional<SubsonicHttpResponse>> onError(SubsonicTransportFailure& failure) override;

private:
    SubsonicLogSink sink_;
};

class SubsonicRetryInterceptor : public SubsonicInterceptor {
public:
    using Backoff = std::function<std::chrono::milliseconds(int attempt)>;

    // `maxRetries` counts resends after the first send, and an empty `backoff` selects
    // defaultBackoff.
    SubsonicRetryInterceptor(SubsonicHttpClient& httpClient, int maxRetries = 1, Backoff backoff = {},
                             SubsonicLogSink sink = appLoggerSink());

    // Looks only at the failure; the retry count is checked in onError.
    static bool shouldRetry(const SubsonicTransportFailure& failure);
    std::chrono::milliseconds retryDelay(const SubsonicTransportFailure& failure, int attempt) const;
    static std::chrono::milliseconds defaultBackoff(int attempt);

    QCoro::Task<std::optional<SubsonicHttpResponse>> onError(SubsonicTransportFailure& failure) override;

    // An upper bound for waiting, applied to Retry-After and backoff delays alike.
    static constexpr std::chrono::milliseconds kMaxRetryDelay{10000};

private:
    // Not owned; onError watches it through a QPointer while suspended.
    SubsonicHttpClient& httpClient_;
    int maxRetries_;
    Backoff backoff_;
    SubsonicLogSink sink_;
};

} // namespace tarlo
