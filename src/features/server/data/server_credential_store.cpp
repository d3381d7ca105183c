#include "features/server/data/server_credential_store.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "features/server/data/secure_credential_store.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

QCoro::Task<void> waitFor(std::chrono::milliseconds delay)
{
    // The timer lives in the coroutine frame, so it outlasts the suspension below.
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await qCoro(timer).waitForTimeout();
}

// g++ 12 moves from a member named in co_return; the fallbacks must stay.
std::optional<QString> copyOf(const std::optional<QString>& value)
{
    return value;
}

void recordCredentialRecovery()
{
    AppLogger::startupEvent(StartupEvent::credentialRecovery,
                            StartupEventDetails{.failureType = StartupFailure::credentials,
                                                .outcome = StartupOutcome::credentialUnavailable});
}

} // namespace

ServerCredentialStore::ServerCredentialStore(SecureCredentialStore& storage, std::chrono::milliseconds retryDelay)
    : storage_(storage)
    , retryDelay_(retryDelay)
{
}

void ServerCredentialStore::reportReadFailure(std::exception_ptr failure)
{
    // Both readers share this flag: after a failed user info read, a failed password read is no
    // longer logged.
    if (readFailureReported_) {
        return;
    }
    readFailureReported_ = true;
    AppLogger::warning(QStringLiteral("Secure credential read failed: %1.").arg(typeNameOf(failure)));
    recordCredentialRecovery();
}

QCoro::Task<std::optional<QString>> ServerCredentialStore::readUserInfo()
{
    // A value is held here only after a save ran out of attempts, so it is newer than what the
    // storage has and wins without a storage read.
    if (sessionUserInfo_) {
        co_return copyOf(sessionUserInfo_);
    }
    std::exception_ptr failure;
    try {
        co_return co_await storage_.read(kServerUserInfoKey);
    } catch (...) {
        failure = std::current_exception();
    }
    reportReadFailure(failure);
    // Checked again because a save may have run while the read was suspended. A held password also
    // counts: with only that in memory the result is an empty optional, not an exception.
    if (!sessionUserInfo_ && !sessionPassword_) {
        throw CredentialReadException();
    }
    co_return copyOf(sessionUserInfo_);
}

QCoro::Task<std::optional<QString>> ServerCredentialStore::readPassword()
{
    if (sessionPassword_) {
        co_return copyOf(sessionPassword_);
    }
    std::exception_ptr failure;
    try {
        co_return co_await storage_.read(kServerPasswordKey);
    } catch (...) {
        failure = std::current_exception();
    }
    reportReadFailure(failure);
    throw CredentialReadException();
}

QCoro::Task<void> ServerCredentialStore::saveUserInfo(QString value)
{
    co_await writeWithFallback(kServerUserInfoKey, &sessionUserInfo_, value);
}

QCoro::Task<void> ServerCredentialStore::savePassword(QString value)
{
    co_await writeWithFallback(kServerPasswordKey, &sessionPassword_, value);
}

QCoro::Task<void> ServerCredentialStore::writeWithFallback(QString key, std::optional<QString>* fallback, QString value)
{
    std::exception_ptr failure;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            co_await storage_.write(key, value);
            *fallback = std::nullopt;
            co_return;
        } catch (...) {
            // C++ does not allow co_await inside a catch block, so the exception is kept and the
            // wait follows after it.
            failure = std::current_exception();
        }
        if (attempt < 3) {
            // The wait doubles: with the default of 200 ms it is 200 ms after the first attempt
            // and 400 ms after the second. The third is followed by none.
            co_await waitFor(retryDelay_ * (1 << (attempt - 1)));
        }
    }
    *fallback = value;
    if (!saveFailureReported_) {
        saveFailureReported_ = true;
        AppLogger::warning(
            QStringLiteral("Secure credential save failed; using session fallback: %1.").arg(typeNameOf(failure)));
        recordCredentialRecovery();
    }
}

QCoro::Task<void> ServerCredentialStore::clearUserInfo()
{
    co_await clear(kServerUserInfoKey, &sessionUserInfo_);
}

QCoro::Task<void> ServerCredentialStore::clearPassword()
{
    co_await clear(kServerPasswordKey, &sessionPassword_);
}

QCoro::Task<void> ServerCredentialStore::clear(QString key, std::optional<QString>* fallback)
{
    *fallback = std::nullopt;
    std::exception_ptr failure;
    try {
        co_await storage_.remove(key);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!clearFailureReported_) {
        clearFailureReported_ = true;
        AppLogger::warning(QStringLiteral("Secure credential clear failed: %1.").arg(typeNameOf(failure)));
    }
}

} // namespace tarlo
