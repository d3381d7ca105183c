#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

namespace tarlo {

class SecureCredentialStore;

inline const QString kServerUserInfoKey = QStringLiteral("tarlo.auth.active_server.user_info");
inline const QString kServerPasswordKey = QStringLiteral("tarlo.auth.active_server.password");

// The signed-in server's two secrets over the serialised secure storage. A
// write that fails three times is kept in memory for the rest of the run, so
// a broken keyring costs no sign-in; saves and clears never fail.
class ServerCredentialStore {
public:
    explicit ServerCredentialStore(SecureCredentialStore& storage,
                                   std::chrono::milliseconds retryDelay = std::chrono::milliseconds(200));

    // Fail with CredentialReadException only when no in-memory value stands in.
    QCoro::Task<std::optional<QString>> readUserInfo();
    QCoro::Task<std::optional<QString>> readPassword();
    QCoro::Task<void> saveUserInfo(QString value);
    QCoro::Task<void> savePassword(QString value);
    QCoro::Task<void> clearUserInfo();
    QCoro::Task<void> clearPassword();

    // True while a value lives only in memory because the keyring refused it.
    bool passwordInSessionOnly() const { return sessionPassword_.has_value(); }

private:
    QCoro::Task<void> writeWithFallback(QString key, std::optional<QString>* fallback, QString value);
    QCoro::Task<void> clear(QString key, std::optional<QString>* fallback);
    void reportReadFailure(std::exception_ptr failure);

    SecureCredentialStore& storage_;
    std::chrono::milliseconds retryDelay_;
    std::optional<QString> sessionUserInfo_;
    std::optional<QString> sessionPassword_;
    bool readFailureReported_ = false;
    bool saveFailureReported_ = false;
    bool clearFailureReported_ = false;
};

} // namespace tarlo
