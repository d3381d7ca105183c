#include "features/settings/data/external_scrobble_credentials.h"

#include "common/app_logger.h"
#include "features/settings/data/secure_credential_store.h"

namespace tarlo {

namespace {

// Only the type of a storage error is logged: its text may name the entry
// or carry platform detail.
QString errorTypeName(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CredentialStorageException& storageError) {
        return storageError.typeName();
    } catch (...) {
        return QStringLiteral("UnknownError");
    }
}

} // namespace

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
    AppLogger::warning(QStringLiteral("External credential read failed: ") + errorTypeName(failure));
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
    AppLogger::warning(QStringLiteral("External credential save failed: ") + errorTypeName(failure));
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
    AppLogger::warning(QStringLiteral("External credential clear failed: ") + errorTypeName(failure));
    std::rethrow_exception(failure);
}

} // namespace tarlo
