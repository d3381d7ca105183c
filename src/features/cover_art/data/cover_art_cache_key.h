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

} // namespace tarlo
