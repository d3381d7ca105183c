#pragma once

#include "common/cancellation_token.h"
#include "common/error_description.h"
#include "common/serial_lane.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tarlo {

// Failures of the secure credential storage. The message may carry the
// platform's error text; logs name only typeName().
class CredentialStorageException : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    const char* typeName() const override { return "CredentialStorageException"; }
};

// The platform storage refused or could not run an operation.
class CredentialBackendException : public CredentialStorageException {
public:
    enum class Kind { unavailable, accessDenied, other };
    CredentialBackendException(Kind kind, const QString& detail);
    const char* typeName() const override;
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

class CredentialTimeoutException : public CredentialStorageException {
public:
    CredentialTimeoutException();
    const char* typeName() const override { return "CredentialTimeoutException"; }
};

// A read of a credential failed; carries nothing else.
class CredentialReadException : public CredentialStorageException {
public:
    CredentialReadException();
    const char* typeName() const override { return "CredentialReadException"; }
};

// The platform's keyed secret storage: one text entry per key.
class CredentialBackend {
public:
    virtual ~CredentialBackend() = default;
    // None when no entry exists.
    virtual QCoro::Task<std::optional<QString>> readEntry(QString key) = 0;
    virtual QCoro::Task<void> writeEntry(QString key, QString value) = 0;
    // Deleting an entry that does not exist succeeds.
    virtual QCoro::Task<void> deleteEntry(QString key) = 0;
    // Ends every call still waiting, and every later one, at once with
    // OperationCancelledException: at exit, so that nothing waits for a
    // keyring that does not answer. Calls that cannot wait need nothing.
    virtual void cancelPending() {}
};

// The application's one secure credential storage. Runs the platform calls
// strictly one after another in request order; a delete that fails falls
// back to writing an empty text, and failing that the key reads as cleared
// for the rest of the run. Each caller waits at most the caller time-out,
// its time in the queue included, and then fails with
// CredentialTimeoutException; the call itself stays in the queue and is
// still made, and the calls behind it wait for it.
class SecureCredentialStore {
public:
    static constexpr std::chrono::milliseconds kCallerTimeout{5000};

    explicit SecureCredentialStore(std::unique_ptr<CredentialBackend> backend,
                                   std::chrono::milliseconds callerTimeout = kCallerTimeout);
    ~SecureCredentialStore();
    SecureCredentialStore(const SecureCredentialStore&) = delete;
    SecureCredentialStore& operator=(const SecureCredentialStore&) = delete;

    // None when nothing (or an empty text) is stored, or the key is held as cleared.
    QCoro::Task<std::optional<QString>> read(QString key);
    QCoro::Task<void> write(QString key, QString value);
    QCoro::Task<void> remove(QString key);
    // See CredentialBackend::cancelPending; queued calls end the same way.
    void cancelPending();

private:
    // What a call needs when its turn comes. Shared with the queued calls,
    // which are still made after the store itself has gone.
    struct State {
        std::unique_ptr<CredentialBackend> backend;
        QSet<QString> clearedKeys;
    };
    static QCoro::Task<std::optional<QString>> readNow(std::shared_ptr<State> state, QString key);
    static QCoro::Task<void> writeNow(std::shared_ptr<State> state, QString key, QString value);
    static QCoro::Task<void> removeNow(std::shared_ptr<State> state, QString key);
    template <typename T>
    QCoro::Task<T> withinCallerTimeout(QCoro::Task<T> queued);

    std::shared_ptr<State> state_;
    std::chrono::milliseconds callerTimeout_;
    SerialLane lane_;
};

// The Secret Service of the desktop through QtKeychain. Each call fails
// with CredentialTimeoutException when it takes longer than the time-out.
class QtKeychainCredentialBackend : public CredentialBackend {
public:
    explicit QtKeychainCredentialBackend(QString service = QStringLiteral("tarlo"),
                                         std::chrono::milliseconds timeout = std::chrono::seconds(5));
    QCoro::Task<std::optional<QString>> readEntry(QString key) override;
    QCoro::Task<void> writeEntry(QString key, QString value) override;
    QCoro::Task<void> deleteEntry(QString key) override;
    void cancelPending() override;

private:
    QString service_;
    std::chrono::milliseconds timeout_;
    CancellationToken cancelled_;
};

// Entries in memory, for tests and for runs without a desktop keyring.
// Failures can be armed per operation to exercise the error paths.
class InMemoryCredentialBackend : public CredentialBackend {
public:
    enum class Operation { read, write, remove };

    QCoro::Task<std::optional<QString>> readEntry(QString key) override;
    QCoro::Task<void> writeEntry(QString key, QString value) override;
    QCoro::Task<void> deleteEntry(QString key) override;

    void failNext(Operation operation, int times = 1) { failures_[operation] += times; }
    const QHash<QString, QString>& entries() const { return entries_; }
    int calls() const { return calls_; }

private:
    void maybeFail(Operation operation);

    QHash<QString, QString> entries_;
    QHash<Operation, int> failures_;
    int calls_ = 0;
};

} // namespace tarlo
