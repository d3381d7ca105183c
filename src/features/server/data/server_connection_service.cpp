/*
 * Tests an address with a user's credentials and reports the API version, the kind of
 * authentication and the server's capabilities. testConnection() tries tokens first and turns to
 * the legacy password only when the refusal shows that the server cannot handle tokens. Both
 * attempts run through probeServer(), which pings and then asks for the extensions.
 */
#include "features/server/data/server_connection_service.h"

#include "api/subsonic_exception.h"
#include "common/app_logger.h"
#include "database/rules/server_config_rules.h"
#include "features/server/data/server_address_probe.h"
#include "features/server/domain/server_config_model.h"


namespace tarlo {

namespace {

constexpr int kMissingParameterCode = 10;

} // namespace

// Compares numbers, not text, and looks at the first two parts only. For 1.13, "1.10.2" gives 10 <
// 13 and true, "1" counts as 1.0 and is true, "2.0" is false. A part that is not a number, as in
// "1.x", gives false.
bool apiVersionBelow(const QString& version, int major, int minor)
{
    const QStringList parts = version.trimmed().split(QLatin1Char('.'));
    bool majorOk = false;
    bool minorOk = false;
    const int givenMajor = parts.value(0).toInt(&majorOk);
    const int givenMinor = parts.size() > 1 ? parts.at(1).toInt(&minorOk) : 0;
    if (!majorOk || (parts.size() > 1 && !minorOk)) {
        return false;
    }
    return givenMajor < major || (givenMajor == major && givenMinor < minor);
}

SubsonicServerConnectionService::SubsonicServerConnectionService(SubsonicApiClientOptions clientOptions)
    : clientOptions_(std::move(clientOptions))
{
}

// Asks without credentials. No usable answer or no readable version means false, so legacy
// authentication is never chosen on a guess.
QCoro::Task<bool> SubsonicServerConnectionService::isClassicServerWithoutTokens(QString url) const
{
    const std::optional<QJsonObject> envelope =
        co_await identityPing(url, QLatin1String(kDefaultSubsonicApiVersion), kOutsideProbeTimeouts);
    if (!envelope) {
        co_return false;
    }
    co_return apiVersionBelow(envelope->value(QLatin1String("version")).toString(), 1, 13);
}

QCoro::Task<ServerConnectionProbeResult> SubsonicServerConnectionService::testConnection(QString url,
                                                                                       QString username,
                                                                                       QString password) const
{
    AppLogger::registerSessionHosts({url});
    std::exception_ptr tokenFailure;
    std::optional<int> refusedCode;
    bool legacyNeeded = false;
    try {
        co_return co_await probeServer(SubsonicAuthType::token, url, username, password);
    } catch (const SubsonicApiException& error) {
        // Only API errors are considered for the fallback; other exceptions pass straight to the
        // caller. The details are copied out because error ends with the handler and the next
        // question needs a co_await.
        tokenFailure = std::current_exception();
        refusedCode = error.code();
        legacyNeeded = dynamic_cast<const SubsonicTokenAuthUnsupportedException*>(&error) != nullptr;
    }
    // A classic server does not know the token parameters: it reports the
    // password parameter as missing (error 10) instead of error 41.
    if (!legacyNeeded && refusedCode == kMissingParameterCode) {
        legacyNeeded = co_await isClassicServerWithoutTokens(url);
    }
    if (!legacyNeeded) {
        // The caller gets the first failure, such as a wrong password, unchanged.
        std::rethrow_exception(tokenFailure);
    }
    // Has to stand before the second probe, which would already send the password. The address is
    // trimmed as in probeServer(), so both judge the same text.
    if (isInsecureRemoteHttp(trimServerUrlInput(url))) {
        throw SubsonicInsecureLegacyAuthException(QLatin1String(kInsecureLegacyAuthMessage), kInsecureLegacyAuthCode);
    }
    ServerConnectionProbeResult result =
        co_await probeServer(SubsonicAuthType::legacyPassword, url, username, password);
    co_return result;
}

QCoro::Task<ServerConnectionProbeResult> SubsonicServerConnectionService::probeServer(SubsonicAuthType authType,
                                                                                    QString url, QString username,
                                                                                    QString password) const
{
    const QString base = trimServerUrlInput(url);
    // The first client speaks the default version just to learn the server's own; the second is
    // built with the version that ping() returned. It lives in this frame, so the reference given
    // to fetchCapabilities() stays valid during the await.
    SubsonicApiClient first(SubsonicAuthConfig{username, password, QLatin1String(kDefaultSubsonicApiVersion), authType},
                            base, clientOptions_);
    const QString apiVersion = co_await first.ping();
    SubsonicApiClient second(SubsonicAuthConfig{username, password, apiVersion, authType}, base, clientOptions_);
    ServerCapabilities capabilities = co_await fetchCapabilities(second);
    co_return ServerConnectionProbeResult{apiVersion, authType == SubsonicAuthType::legacyPassword,
                                          std::move(capabilities)};
}

// Extensions are optional: not found, 404 or 501 means a server without this call and gives empty
// capabilities. Any other error is passed on and fails the whole test.
QCoro::Task<ServerCapabilities> SubsonicServerConnectionService::fetchCapabilities(SubsonicApiClient& client)
{
    try {
        co_return co_await client.getOpenSubsonicExtensions();
    } catch (const SubsonicNotFoundException&) {
    } catch (const SubsonicGenericException& error) {
        if (error.code() != 404 && error.code() != 501) {
            throw;
        }
    }
    co_return ServerCapabilities{};
}

} // namespace tarlo
