#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace tarlo {

// The image cache key of a cover at a size: "<id>:<size>", or with a
// revision above 0 "<id>:r<revision>:<size>". Carries no credentials.
QString coverArtImageCacheKey(const QString& coverArtId, int size, std::optional<qint64> revision = std::nullopt);

// The key a request URL is admitted under: the image cache key of its "id"
// and "size" (0 when absent or not a number); the whole URL without
// credentials when it has no id.
QString coverArtLoadKey(const QUrl& url);

// The address as the cache may keep it: no user-info and none of the query
// parameters that carry a login ("u", "t", "s", "p", "apiKey", "api_key").
QString credentialFreeCoverArtUrl(const QUrl& url);

// The key an image is stored under: the credential-free address without a
// caller key; a caller key that is an http(s) address with a host loses its
// credentials the same way; any other key passes redaction (an image cache
// key comes out unchanged).
QString credentialFreeCoverArtCacheKey(const QUrl& url, const QString& key);

// The tag one cover flies under from a card or row into the album screen:
// "cover_art_<scope>_<id>", the id being the trimmed entity id when not
// empty, else the trimmed cover-art id when one is given (blank or not),
// else "unknown".
QString coverArtHeroTag(const QString& scope, const std::optional<QString>& coverArtId,
                        const std::optional<QString>& entityId = std::nullopt);

} // namespace tarlo
