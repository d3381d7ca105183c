/*
 * Builds clients whose log lines and credentials both end up in the one shared CapturedLog, where
 * the lines can be searched for the secrets. makeClient registers the configured credentials
 * before the client exists, so that its first line is already covered. Values that a stub received
 * have to be added afterwards, from its recorded requests.
 */
#pragma once

#include "api/subsonic_api_client.h"
#include "support/loopback_http_server.h"
#include "api/support/log_capture.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QCryptographicHash>

#include <memory>

namespace tarlo::test {

inline SubsonicApiClientOptions capturedOptions(SubsonicApiClientOptions options = {})
{
    // Replaces any sink or identity secret the caller set, so a test cannot bypass the capture
    // through its options.
    options.logSink = CapturedLog::instance().sink();
    options.identitySecret = QByteArray("test-install-secret");
    return options;
}

inline std::unique_ptr<SubsonicApiClient> makeClient(const QUrl& base, SubsonicAuthConfig config,
                                                     SubsonicApiClientOptions options = {})
{
    CapturedLog::instance().addSecret(config.password);
    CapturedLog::instance().addSecret(QStringLiteral("enc:") + QString::fromLatin1(config.password.toUtf8().toHex()));
    CapturedLog::instance().addSecret(QStringLiteral("u=") + config.username);
    return std::make_unique<SubsonicApiClient>(config, base.toString(), capturedOptions(std::move(options)));
}

// Records the credential values of every request a stub saw.
inline void rememberStubSecrets(const LoopbackHttpServer& server)
{
    for (const auto& request : server.requests()) {
        for (const char* key : {"t", "s", "p"}) {
            CapturedLog::instance().addSecret(request.queryValue(QLatin1String(key)));
        }
    }
}

inline bool tokenMatches(const LoopbackHttpServer::Request& request, const QString& password)
{
    const QString salt = request.queryValue(QStringLiteral("s"));
    const QByteArray expected =
        QCryptographicHash::hash(password.toUtf8() + salt.toUtf8(), QCryptographicHash::Md5).toHex();
    // The token is the lowercase hex MD5 of password followed by salt; a request without a salt is
    // refused whatever its token.
    return !salt.isEmpty() && request.queryValue(QStringLiteral("t")) == QString::fromLatin1(expected);
}

} // namespace tarlo::test
