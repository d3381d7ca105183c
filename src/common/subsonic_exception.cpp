/*
 * Constructors for a family of exceptions based on std::runtime_error, in which each subclass
 * hands its message to the common base and stores only its own details.
 */
#include "common/subsonic_exception.h"

namespace tarlo {

// The message is held twice: as UTF-8 for what(), and as the original QString, so that it need not
// be converted back.
SubsonicException::SubsonicException(const QString& message)
    : std::runtime_error(message.toStdString())
    , message_(message)
{
}

SubsonicApiException::SubsonicApiException(const QString& message, std::optional<int> code,
                                           std::optional<QDateTime> retryAfter, std::optional<int> httpStatus)
    : SubsonicException(message)
    , code_(code)
    , retryAfter_(std::move(retryAfter))
    , httpStatus_(httpStatus)
{
}

SubsonicIncompleteResponseException::SubsonicIncompleteResponseException(const QString& message,
                                                                         bool invalidResponse)
    : SubsonicException(message)
    , invalidResponse_(invalidResponse)
{
}

SubsonicSyncLimitException::SubsonicSyncLimitException(const QString& message, const QString& limitKind)
    : SubsonicException(message)
    , limitKind_(limitKind)
{
}

} // namespace tarlo
