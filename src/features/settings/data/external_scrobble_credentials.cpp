#include "features/settings/data/external_scrobble_credentials.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/server/data/secure_credential_store.h"

namespace tarlo {

SecureExternalScrobbleCredentialStore::SecureExternalScrobbleCredentialStore(SecureCredentialStore& storage)
    : storage_(storage)
{
}

QCoro::Task<std::optional<QString>> SecureExternalScrobbleCredentialStore::readListenBrainzToken() const
{
    std::exception_ptr failure;
    try {
        co_return co_await storage_.read(kListenBrainzTokenKey);
    } catch (...) {
        failure = std::current_exception();
    }
    AppLogger::warning(QStringLiteral("External credential read failed: ") + typeNameOf(failure));
    throw CredentialReadException();
}

QCoro::Task<void> SecureExternalScrobbleCredentialStore::saveListenBrainzToken(QString token) const
{
    std::exception_ptr failure;
    try {
        co_await storage_.write(kListenBrainzTokenKey, token);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    AppLogger::warning(QStringLiteral("External credential save failed: ") + typeNameOf(failure));
    std::rethrow_exception(failure);
}

QCoro::Task<void> SecureExternalScrobbleCredentialStore::clearListenBrainzToken() const
{
    std::exception_ptr failure;
    try {
        co_await storage_.remove(kListenBrainzTokenKey);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    AppLogger::warning(QStringLiteral("External credential clear failed: ") + typeNameOf(failure));
    std::rethrow_exception(failure);
}

} // namespace tarlo
