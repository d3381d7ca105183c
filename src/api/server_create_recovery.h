/*
 * Runs the creation of a server item so that a repeated or simultaneous call with the same key
 * does not create it twice while its state is kept. run lets callers share one attempt through
 * inFlight_, and recover does the work: list, create, then list again if no id came back. What
 * recover learns stays in pending_ after a success or an unclear outcome, so a later run continues
 * from there until forget is called. Both maps are used after suspension points, so the object
 * must outlive every run.
 */
#pragma once

#include "api/subsonic_exception.h"
#include "common/error_description.h"
#include "common/timeout_exception.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarlo {

// The created server item could not be told apart; the device copy stays.
class ServerCreateStateException : public std::runtime_error, public NamedError {
public:
    using std::runtime_error::runtime_error;
    const char* typeName() const override { return "ServerCreateStateException"; }
};

inline constexpr char kCreateUnidentifiedMessage[] =
    "Could not identify the created server item. The device copy was kept.";

struct ServerListedItem {
    QString id;
    QString name;
    bool operator==(const ServerListedItem&) const = default;
};

// Makes the creation of a server item from a device copy safe to repeat: a
// lost or id-less answer is resolved by listing, never by creating again.
template <typename Snapshot>
class ServerCreateRecovery {
public:
    struct Result {
        QString id;
        Snapshot snapshot;
    };
    using CreateFn = std::function<QCoro::Task<std::optional<QString>>()>;
    using ListFn = std::function<QCoro::Task<QList<ServerListedItem>>()>;

    QCoro::Task<Result> run(QString key, CreateFn create, ListFn list, QString name, Snapshot snapshot);
    // Until this is called, a finished key keeps returning the same id and snapshot without
    // contacting the server. Calling it while recover is suspended makes that attempt fail with
    // ServerCreateStateException.
    void forget(const QString& key) { pending_.remove(key); }
    // Stays true after a successful run too, not only while the outcome is open.
    bool hasPending(const QString& key) const { return pending_.contains(key); }

private:
    struct PendingCreate {
        // Snapshot and name come from the attempt that made the entry. A later run with the same
        // key gets this snapshot back, and its own arguments for both are ignored.
        Snapshot snapshot;
        QString name;
        // Ids listed before the create, so that an older item with the same name is not taken for
        // the new one.
        QSet<QString> existingIds;
        std::optional<QString> createdId;
    };
    // Held by shared_ptr because waiters still read it after it has left inFlight_. Once done is
    // true, either result or error is set.
    struct SharedRun {
        bool done = false;
        std::optional<Result> result;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct RunAwaiter {
        explicit RunAwaiter(std::shared_ptr<SharedRun> r)
            : run(std::move(r))
        {
        }
        std::shared_ptr<SharedRun> run;
        bool await_ready() const noexcept { return run->done; }
        void await_suspend(std::coroutine_handle<> handle) { run->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<Result> recover(QString key, CreateFn create, ListFn list, QString name, Snapshot snapshot);
    static bool isUnknownOutcome(std::exception_ptr error);

    QHash<QString, PendingCreate> pending_;
    QHash<QString, std::shared_ptr<SharedRun>> inFlight_;
};

template <typename Snapshot>
bool ServerCreateRecovery<Snapshot>::isUnknownOutcome(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const SubsonicWriteOutcomeUnknownException&) {
        return true;
    } catch (const SubsonicConnectionException&) {
        // The transport reports a create that may have reached the server
        // as an unknown outcome; any other connection failure came before
        // it (refused, no such host), and the next try must create again.
        return false;
    } catch (const TimeoutException&) {
        return true;
    } catch (...) {
        return false;
    }
}

template <typename Snapshot>
QCoro::Task<typename ServerCreateRecovery<Snapshot>::Result> ServerCreateRecovery<Snapshot>::run(
    QString key, CreateFn create, ListFn list, QString name, Snapshot snapshot)
{
    // A caller that joins a running attempt gets its result or exception; its own create and list
    // functions are never called.
    if (auto running = inFlight_.value(key)) {
        co_await RunAwaiter(running);
        if (running->error) {
            std::rethrow_exception(running->error);
        }
        // A copy: returning the shared value itself would move it away from
        // the other callers.
        Result copy = *running->result;
        co_return copy;
    }
    auto shared = std::make_shared<SharedRun>();
    // Registered before the first suspension, so a second call arriving while recover waits finds
    // this attempt.
    inFlight_.insert(key, shared);
    try {
        shared->result = co_await recover(key, std::move(create), std::move(list), std::move(name),
                                          std::move(snapshot));
    } catch (...) {
        shared->error = std::current_exception();
    }
    // The order matters: done is set and the key removed before any waiter resumes, so a waiter
    // that calls run again starts a fresh attempt and does not join the finished one.
    shared->done = true;
    if (inFlight_.value(key) == shared) {
        inFlight_.remove(key);
    }
    // The list is moved out first, so code run by a resumed waiter cannot disturb the loop.
    for (auto handle : std::exchange(shared->waiters, {})) {
        handle.resume();
    }
    if (shared->error) {
        std::rethrow_exception(shared->error);
    }
    Result copy = *shared->result;
    co_return copy;
}

template <typename Snapshot>
QCoro::Task<typename ServerCreateRecovery<Snapshot>::Result> ServerCreateRecovery<Snapshot>::recover(
    QString key, CreateFn create, ListFn list, QString name, Snapshot snapshot)
{
    // An existing entry means a create was already sent, so a retry skips both the first listing
    // and the create.
    if (!pending_.contains(key)) {
        const QList<ServerListedItem> before = co_await list();
        PendingCreate entry{snapshot, name, {}, std::nullopt};
        for (const ServerListedItem& item : before) {
            entry.existingIds.insert(item.id);
        }
        // Stored before the create is sent, so the ids survive a lost answer. If the listing above
        // throws, nothing is stored and the next run starts over.
        pending_.insert(key, entry);
        std::exception_ptr failure;
        try {
            const std::optional<QString> id = co_await create();
            // forget may have run during the wait, and indexing with [] would silently bring the
            // entry back.
            if (pending_.contains(key)) {
                pending_[key].createdId = id && !id->isEmpty() ? id : std::nullopt;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // A definite failure drops the entry so that the next run creates again. An unknown
        // outcome keeps it and goes on to the listing below.
        if (failure && !isUnknownOutcome(failure)) {
            pending_.remove(key);
            std::rethrow_exception(failure);
        }
    }
    if (!pending_.contains(key)) {
        throw ServerCreateStateException(kCreateUnidentifiedMessage);
    }
    if (!pending_[key].createdId) {
        const QList<ServerListedItem> after = co_await list();
        if (!pending_.contains(key)) {
            throw ServerCreateStateException(kCreateUnidentifiedMessage);
        }
        // The reference stays valid because nothing suspends or removes the entry before this
        // block ends.
        const PendingCreate& entry = pending_[key];
        QList<ServerListedItem> fresh;
        for (const ServerListedItem& item : after) {
            if (!entry.existingIds.contains(item.id) && item.name == entry.name) {
                fresh.append(item);
            }
        }
        // Exactly one new item of that name must appear. With ids 1 and 2 listed before, a single
        // new 3 is accepted, but 3 and 4 together are ambiguous and throw. The entry stays, so the
        // next run lists again without creating.
        if (fresh.size() != 1 || fresh.first().id.isEmpty()) {
            throw ServerCreateStateException(kCreateUnidentifiedMessage);
        }
        pending_[key].createdId = fresh.first().id;
    }
    const PendingCreate& done = pending_[key];
    co_return Result{*done.createdId, done.snapshot};
}

} // namespace tarlo
