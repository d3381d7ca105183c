#include "api/url_credentials.h"

#include "api/subsonic_auth.h"
#include "common/credential_redaction.h"

namespace tarlo {

bool isCredentialQueryKey(const QString& key)
{
    static const QStringList keys{QStringLiteral("u"), QStringLiteral("t"), QStringLiteral("s"),
                                  QStringLiteral("p"), QStringLiteral("apikey"), QStringLiteral("api_key")};
    return keys.contains(key.toLower());
}

QUrl stripUrlCredentials(const QUrl& url)
{
    QUrl out = url.adjusted(QUrl::RemoveUserInfo);
    if (!url.hasQuery()) {
        return out;
    }
    QueryParams params = queryParamsOf(url);
    params.removeIf([](const auto& entry) { return isCredentialQueryKey(entry.first); });
    return withQuery(out, params);
}

QUrl redactUrlCredentials(const QUrl& url)
{
    QUrl out = url.adjusted(QUrl::RemoveUserInfo);
    if (!url.hasQuery()) {
        return out;
    }
    QueryParams params = queryParamsOf(url);
    for (auto& [key, value] : params) {
        // Case as the Subsonic keys are written; apiKey/api_key as sent.
        if (key == QLatin1String("u") || key == QLatin1String("t") || key == QLatin1String("s") ||
            key == QLatin1String("p") || key == QLatin1String("apiKey") || key == QLatin1String("api_key")) {
            value = QStringLiteral("REDACTED");
        }
    }
    return withQuery(out, params);
}

QString loggableUrl(const QUrl& url)
{
    return redactCredentials(redactCredentialQuery(redactUrlCredentials(url)).toString(QUrl::FullyEncoded));
}

} // namespace tarlo
