/*
 * Runs credential reads, writes and removals one at a time against a keyed secret storage and
 * limits how long each caller waits. A public call wraps its work in a job holding the shared
 * state, queues it in the lane and waits under the caller time-out; when its turn comes, the job
 * calls the backend. The keychain backend turns that call into a QtKeychain job and awaits it,
 * while the in-memory one answers from a hash. The set of cleared keys, shared by the queued jobs,
 * hides entries that could not be removed.
 */
#include "features/server/data/secure_credential_store.h"

#include "common/completer.h"
#include "common/operation_cancelled_exception.h"
#include "common/task_timeout.h"

#include <QTimer>
#include <qt6keychain/keychain.h>

namespace tarlo {

CredentialBackendException::CredentialBackendException(Kind kind, const QString& detail)
    : CredentialStorageException(detail.toStdString())
    , kind_(kind)
{
}

const char* CredentialBackendException::typeName() const
{
    switch (kind_) {
    case Kind::unavailable: return "CredentialStorageUnavailableException";
    case Kind::accessDenied: return "CredentialAccessDeniedException";
    case Kind::other: break;
    }
    return "CredentialBackendException";
}

CredentialTimeoutException::CredentialTimeoutException()
    : CredentialStorageException("Secure storage did not answer in time")
{
}

CredentialReadException::CredentialReadException()
    : CredentialStorageException("Secure credentials are temporarily unavailable.")
{
}

SecureCredentialStore::SecureCredentialStore(std::unique_ptr<CredentialBackend> backend,
                                             std::chrono::milliseconds callerTimeout)
    : state_(std::make_shared<State>(State{std::move(backend), {}}))
    , callerTimeout_(callerTimeout)
{
}

SecureCredentialStore::~SecureCredentialStore() = default;

// The limit covers queueing as well as the call: if two reads are queued together and the first
// takes 4 of the 5 seconds, the second has about 1 second left. Only the time-out is translated;
// backend errors reach the caller unchanged.
template <typename T>
QCoro::Task<T> SecureCredentialStore::withinCallerTimeout(QCoro::Task<T> queued)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await withTimeout(std::move(queued), callerTimeout_);
        } else {
            co_return co_await withTimeout(std::move(queued), callerTimeout_);
        }
    } catch (const TimeoutException&) {
        throw CredentialTimeoutException();
    }
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::read(QString key)
{
    // A call whose caller stopped waiting stays in the lane and is still
    // made: a password save queued behind a slow keyring must reach it.
    // Named first: g++ 12 destroys the captures of a lambda written inside
    // co_await twice.
    auto job = [state = state_, key] { return readNow(state, key); };
    auto queued = lane_.run(job);
    co_return co_await withinCallerTimeout(std::move(queued));
}

// A CredentialTimeoutException from here does not mean that the value was not stored, because the
// queued write may still succeed later. The job therefore holds its own copies of key and value.
QCoro::Task<void> SecureCredentialStore::write(QString key, QString value)
{
    auto job = [state = state_, key, value] { return writeNow(state, key, value); };
    auto queued = lane_.run(job);
    co_await withinCallerTimeout(std::move(queued));
}

QCoro::Task<void> SecureCredentialStore::remove(QString key)
{
    auto job = [state = state_, key] { return removeNow(state, key); };
    auto queued = lane_.run(job);
    co_await withinCallerTimeout(std::move(queued));
}

// Goes straight to the backend and not through the lane, where it would have to wait behind the
// very calls it is meant to end.
void SecureCredentialStore::cancelPending()
{
    state_->backend->cancelPending();
}

QCoro::Task<std::optional<QString>> SecureCredentialStore::readNow(std::shared_ptr<State> state, QString key)
{
    // Checked when the job runs, not when it is queued, so a read sees the outcome of a removal
    // requested before it.
    if (state->clearedKeys.contains(key)) {
        co_return std::nullopt;
    }
    auto value = co_await state->backend->readEntry(key);
    // An empty text is what removeNow leaves behind when it cannot delete, so it has to read as no
    // entry.
    if (value && value->isEmpty()) {
        co_return std::nullopt;
    }
    co_return value;
}

QCoro::Task<void> SecureCredentialStore::writeNow(std::shared_ptr<State> state, QString key, QString value)
{
    co_await state->backend->writeEntry(key, value);
    // Lifted only after the write succeeded. If the write throws, a key held as cleared stays so.
    state->clearedKeys.remove(key);
}

// Tries three steps in turn: delete the entry, overwrite it with an empty text, mark the key as
// cleared. The first two count as success and return normally. With the keychain backend's default
// limit, two time-outs can hold the lane for about 5 + 5 = 10 seconds.
QCoro::Task<void> SecureCredentialStore::removeNow(std::shared_ptr<State> state, QString key)
{
    std::exception_ptr deleteError;
    try {
        co_await state->backend->deleteEntry(key);
        state->clearedKeys.remove(key);
        co_return;
    } catch (...) {
        // Kept for later because a coroutine cannot co_await inside a catch handler, so the
        // fallback write has to follow outside it.
        deleteError = std::current_exception();
    }
    try {
        co_await state->backend->writeEntry(key, QString());
        state->clearedKeys.remove(key);
        co_return;
    } catch (...) {
    }
    // Neither worked: never hand out the old value again in this run.
    state->clearedKeys.insert(key);
    // The caller gets the error of the delete; that of the fallback write is dropped.
    std::rethrow_exception(deleteError);
}

namespace {

// Callers deal with NoError first, and with EntryNotFound where a missing entry is acceptable;
// what is left ends up here.
[[noreturn]] void throwKeychainError(QKeychain::Error error, const QString& detail)
{
    using Kind = CredentialBackendException::Kind;
    switch (error) {
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        throw CredentialBackendException(Kind::unavailable, detail);
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
        throw CredentialBackendException(Kind::accessDenied, detail);
    default:
        throw CredentialBackendException(Kind::other, detail);
    }
}

struct JobOutcome {
    QKeychain::Error error = QKeychain::NoError;
    QString errorString;
    QString text;
};

// Starts the job and waits for it to finish, the time-out to pass or the
// cancellation, whichever comes first. The job deletes itself once it ends,
// also after we stopped waiting, so its results are copied out when it
// finishes, and nothing of this wait is left for it to call into later.
template <typename JobType>
QCoro::Task<JobOutcome> runJob(JobType* job, std::chrono::milliseconds timeout, CancellationToken cancelled)
{
    job->setAutoDelete(true);
    // Without a usable keyring the job must fail; with the fallback on, QtKeychain could store the
    // secret as plain text.
    job->setInsecureFallback(false);
    enum class End { finished, timedOut, cancelled };
    Completer<End> ended;
    // Shared with the finished handler, since the job object may already be gone when the waiting
    // coroutine resumes.
    auto outcome = std::make_shared<JobOutcome>();
    const auto context = std::make_unique<QObject>();
    QObject::connect(static_cast<QKeychain::Job*>(job), &QKeychain::Job::finished, context.get(),
                     [job, ended, outcome] {
                         outcome->error = job->error();
                         outcome->errorString = job->errorString();
                         // Only a read job has a text to fetch; for writes and deletes the text
                         // stays empty.
                         if constexpr (std::is_same_v<JobType, QKeychain::ReadPasswordJob>) {
                             outcome->text = job->textData();
                         }
                         ended.complete(End::finished);
                     });
    QTimer::singleShot(timeout, context.get(), [ended] { ended.complete(End::timedOut); });
    cancelled.onCancelled(context.get(), [ended] { ended.complete(End::cancelled); });
    // Must be checked before start(): a started job deletes itself, and deleting it here as well
    // would free it twice.
    if (ended.isCompleted()) {
        // Cancelled before it began: never started, so it is ours to free.
        delete job;
    } else {
        job->start();
    }
    const End end = co_await ended.wait();
    if (end == End::cancelled) {
        throw OperationCancelledException(QStringLiteral("Secure storage"));
    }
    // Giving up does not stop the job, so the keyring may still carry out a write or delete that
    // is reported as timed out.
    if (end == End::timedOut) {
        throw CredentialTimeoutException();
    }
    co_return *outcome;
}

} // namespace

QtKeychainCredentialBackend::QtKeychainCredentialBackend(QString service, std::chrono::milliseconds timeout)
    : service_(std::move(service))
    , timeout_(timeout)
{
}

void QtKeychainCredentialBackend::cancelPending()
{
    // The token stays cancelled and is passed to every job of this backend, which is why later
    // calls end as well.
    cancelled_.cancel(QStringLiteral("exit"));
}

QCoro::Task<std::optional<QString>> QtKeychainCredentialBackend::readEntry(QString key)
{
    auto* job = new QKeychain::ReadPasswordJob(service_); // deletes itself when finished
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, timeout_, cancelled_);
    // A missing entry is a normal result here, not a failure.
    if (outcome.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (outcome.error != QKeychain::NoError) {
        throwKeychainError(outcome.error, outcome.errorString);
    }
    co_return outcome.text;
}

QCoro::Task<void> QtKeychainCredentialBackend::writeEntry(QString key, QString value)
{
    auto* job = new QKeychain::WritePasswordJob(service_); // deletes itself when finished
    job->setKey(key);
    job->setTextData(value);
    const JobOutcome outcome = co_await runJob(job, timeout_, cancelled_);
    if (outcome.error != QKeychain::NoError) {
        throwKeychainError(outcome.error, outcome.errorString);
    }
}

QCoro::Task<void> QtKeychainCredentialBackend::deleteEntry(QString key)
{
    auto* job = new QKeychain::DeletePasswordJob(service_); // deletes itself when finished
    job->setKey(key);
    const JobOutcome outcome = co_await runJob(job, timeout_, cancelled_);
    // A missing entry counts as deleted. Otherwise removeNow would take it for a failure and write
    // an empty entry in its place.
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        throwKeychainError(outcome.error, outcome.errorString);
    }
}

// Runs before the entries are touched, so a failed operation changes nothing but still counts as a
// call. After failNext(Operation::read, 2) the first two reads throw, the third succeeds, and
// calls_ has grown by 3.
void InMemoryCredentialBackend::maybeFail(Operation operation)
{
    ++calls_;
    auto it = failures_.find(operation);
    if (it != failures_.end() && *it > 0) {
        --*it;
        throw CredentialBackendException(CredentialBackendException::Kind::unavailable,
                                         QStringLiteral("in-memory failure"));
    }
}

QCoro::Task<std::optional<QString>> InMemoryCredentialBackend::readEntry(QString key)
{
    maybeFail(Operation::read);
    if (!entries_.contains(key)) {
        co_return std::nullopt;
    }
    co_return entries_.value(key);
}

QCoro::Task<void> InMemoryCredentialBackend::writeEntry(QString key, QString value)
{
    maybeFail(Operation::write);
    entries_.insert(key, value);
    co_return;
}

QCoro::Task<void> InMemoryCredentialBackend::deleteEntry(QString key)
{
    maybeFail(Operation::remove);
    entries_.remove(key);
    co_return;
}

} // namespace tarlo
