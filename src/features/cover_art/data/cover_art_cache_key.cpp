#include "features/cover_art/data/cover_art_cache_key.h"

#include "common/credential_redaction.h"
#include "features/integrations/domain/integration_policy.h"

#include <QUrlQuery>

namespace tarlo {

QString coverArtImageCacheKey(const QString& coverArtId, int size, std::optional<qint64> revision)
{
    if (!revision || *revision == 0) {
        return coverArtId + QLatin1Char(':') + QString::number(size);
    }
    return coverArtId + QStringLiteral(":r") + QString::number(*revision) + QLatin1Char(':') + QString::number(size);
}

QString coverArtHeroTag(const QString& scope, const std::optional<QString>& coverArtId,
                        const std::optional<QString>& entityId)
{
    QString id = entityId ? entityId->trimmed() : QString();
    if (id.isEmpty()) {
        // A cover-art id that is given names the cover even when blank, so
        // both screens of a flight build the same tag from the same row.
        id = coverArtId ? coverArtId->trimmed() : QStringLiteral("unknown");
    }
    return QStringLiteral("cover_art_") + scope + QLatin1Char('_') + id;
}

QString coverArtLoadKey(const QUrl& url)
{
    const QUrlQuery query(url);
    const QString id = query.queryItemValue(QStringLiteral("id"), QUrl::FullyDecoded);
    if (!id.isEmpty()) {
        bool ok = false;
        const int size = query.queryItemValue(QStringLiteral("size"), QUrl::FullyDecoded).toInt(&ok);
        return coverArtImageCacheKey(id, ok ? size : 0, 0);
    }
    // The coordinator's keys show up in logs and exception texts.
    return redactCredentialParameters(url).toString();
}

QString credentialFreeCoverArtUrl(const QUrl& url)
{
    return redactCredentialParameters(url).toString();
}

QString credentialFreeCoverArtCacheKey(const QUrl& url, const QString& key)
{
    if (key.isEmpty()) {
        return credentialFreeCoverArtUrl(url);
    }
    const QUrl asUrl(key);
    if (isWebUrlWithHost(asUrl)) {
        return credentialFreeCoverArtUrl(asUrl);
    }
    return redactCredentials(key);
}

} // namespace tarlo
