/*
 * Finds out whether an address answers as a Subsonic server, whether it is the expected one and
 * whether it accepts the given sign-in. A probe pings twice over its own network manager: first
 * without credentials, to take the server's fingerprint, then with them. The second ping goes out
 * only if the first was answered and the fingerprint does not contradict the expected one, so a
 * different server is not sent the credentials. Failures along the way end as a status, not as an
 * exception.
 */
#include "features/server/data/server_address_probe.h"

#include "api/network_reply_support.h"
#include "api/subsonic_api_client.h"
#include "common/app_constants.h"
#include "database/rules/server_config_rules.h"
#include "features/server/domain/server_config_model.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

namespace tarlo {

// Builds the qualified name from the enum's meta-object, for example
// "AddressProbeStatus.authFailed".
QString addressProbeStatusName(AddressProbeStatus status)
{
    return QStringLiteral("AddressProbeStatus.")
        + QString::fromLatin1(QMetaEnum::fromType<AddressProbeStatus>().valueToKey(static_cast<int>(status)));
}

// An empty string means that there is nothing to warn about; an unreachable address gives no
// warning either.
QString probeStatusWarning(AddressProbeStatus status)
{
    switch (status) {
    case AddressProbeStatus::authFailed:
        return QStringLiteral("This address did not accept your username and password.");
    case AddressProbeStatus::insecureLegacy:
        return QLatin1String(kInsecureLegacyAuthMessage);
    case AddressProbeStatus::differentServer:
        return QStringLiteral("This address answers as a different server.");
    case AddressProbeStatus::ok:
    case AddressProbeStatus::unreachable:
    case AddressProbeStatus::unverified:
        break;
    }
    return QString();
}

namespace {

// Returns the "subsonic-response" object whatever status it reports, or none if no such object
// came back. Judging the content is left to the caller.
QCoro::Task<std::optional<QJsonObject>> pingEnvelope(QNetworkAccessManager& network, QString address,
                                                     QueryParams query, AddressProbeTimeouts timeouts)
{
    QString base = address.trimmed();
    // Avoids a double slash: "host/" becomes "host/rest/ping.view".
    if (base.endsWith(QLatin1Char('/'))) {
        base.chop(1);
    }
    QNetworkRequest request(withQuery(QUrl(base + QStringLiteral("/rest/ping.view")), query));
    // Redirects are not followed, because the query may carry credentials that would go along to
    // the new target. A 3xx answer is treated below as no answer.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setHeader(QNetworkRequest::UserAgentHeader, AppConstants::userAgent());
    request.setRawHeader("Accept", "application/json");
    // Qt restarts this timer whenever data moves, so it cannot end a slow but steady answer; the
    // deadline below does.
    request.setTransferTimeout(static_cast<int>(timeouts.receive.count()));
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply* raw = reply.get();
    // The connection must stand within the connect limit and the request go
    // out within the receive limit; an answer that trickles in still ends
    // within both limits together.
    ReplyPhaseDeadline phases(raw, timeouts.connect, timeouts.receive);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw] { raw->abort(); });
    // With limits of 3 and 5 seconds, the reply is aborted after 8 seconds at the latest.
    deadline.start(timeouts.connect + timeouts.receive);
    co_await qCoro(raw).waitForFinished();
    phases.stop();
    deadline.stop();
    const int status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status / 100 == 3) {
        co_return std::nullopt;
    }
    // Status 0 means that no HTTP answer arrived. An error with a status, such as 401, goes on,
    // since its body may still hold an envelope.
    if (raw->error() != QNetworkReply::NoError && status == 0) {
        co_return std::nullopt;
    }
    const QJsonDocument body = QJsonDocument::fromJson(raw->readAll());
    const QJsonValue envelope = body.object().value(QLatin1String("subsonic-response"));
    // This also catches an answer aborted halfway, whose cut-off JSON does not parse.
    if (!body.isObject() || !envelope.isObject()) {
        co_return std::nullopt;
    }
    co_return envelope.toObject();
}

// Names only the API version, the client and the answer format, with no user or secret.
QueryParams identityQuery(const QString& apiVersion)
{
    return {{QStringLiteral("v"), apiVersion},
            {QStringLiteral("c"), QLatin1String(kSubsonicClientName)},
            {QStringLiteral("f"), QStringLiteral("json")}};
}

} // namespace

QCoro::Task<std::optional<QJsonObject>> identityPing(QString address, QString apiVersion, AddressProbeTimeouts timeouts)
{
    QNetworkAccessManager network;
    co_return co_await pingEnvelope(network, address, identityQuery(apiVersion), timeouts);
}

QCoro::Task<AddressProbeResult> probeAddressStatus(QString address, SubsonicAuthConfig auth,
                                                   AddressProbeTimeouts timeouts,
                                                   std::optional<ServerFingerprint> expected)
{
    // Decided before anything is sent, so the legacy password does not travel over an insecure
    // remote connection.
    if (auth.authType == SubsonicAuthType::legacyPassword && isInsecureRemoteHttp(address)) {
        co_return AddressProbeResult{std::nullopt, AddressProbeStatus::insecureLegacy};
    }
    // Its own manager: nothing of the shared client's connections or
    // settings, and everything still open goes with it.
    QNetworkAccessManager network;
    try {
        const std::optional<QJsonObject> identity =
            co_await pingEnvelope(network, address, identityQuery(auth.apiVersion), timeouts);
        if (!identity) {
            co_return AddressProbeResult{std::nullopt, AddressProbeStatus::unreachable};
        }
        // The envelope's status is not checked here: a server that rejects a ping without
        // credentials still identifies itself in the error answer.
        const ServerFingerprint fingerprint = serverFingerprintFromEnvelope(*identity);
        // Without an expected fingerprint, any server that answers is accepted.
        if (expected && *expected != fingerprint) {
            co_return AddressProbeResult{std::nullopt, AddressProbeStatus::differentServer};
        }
        const std::optional<QJsonObject> answer =
            co_await pingEnvelope(network, address, subsonicAuthParameters(auth), timeouts);
        if (!answer) {
            co_return AddressProbeResult{std::nullopt, AddressProbeStatus::unreachable};
        }
        if (answer->value(QLatin1String("status")).toString() == QLatin1String("ok")) {
            co_return AddressProbeResult{fingerprint, AddressProbeStatus::ok};
        }
        // The code as the client reads it: 40.0 and 40.7 are both 40.
        const int code = subsonicErrorCodeOf(*answer).value_or(-1);
        // Only these codes mean that the sign-in was refused. Any other code, or a missing one
        // read as -1, falls through to unreachable.
        if (code == 40 || code == 41 || code == 42 || code == 44) {
            co_return AddressProbeResult{std::nullopt, AddressProbeStatus::authFailed};
        }
    } catch (...) {
    }
    // Also reached when one of the steps above threw, as the handler swallows the exception.
    co_return AddressProbeResult{std::nullopt, AddressProbeStatus::unreachable};
}

// For callers that need only the fingerprint: every status except ok becomes none, and the reason
// is lost.
QCoro::Task<std::optional<ServerFingerprint>> probeServerAddress(QString address, SubsonicAuthConfig auth,
                                                                 AddressProbeTimeouts timeouts,
                                                                 std::optional<ServerFingerprint> expected)
{
    const AddressProbeResult result = co_await probeAddressStatus(address, auth, timeouts, expected);
    co_return result.status == AddressProbeStatus::ok ? result.fingerprint : std::nullopt;
}

} // namespace tarlo
