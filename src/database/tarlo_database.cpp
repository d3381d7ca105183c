/*
 * Runs reads, writes and transactions on a pool of SQLite connections with one writer, passes them
 * through a chain of interceptors, and reruns watched queries once a commit has touched their
 * tables. Reads go to a reader inside a snapshot. Plain writes take the writer gate just long
 * enough to queue their job, while a transaction holds it from before BEGIN until its end is
 * queued. Jobs run on workers with copies of what they need; the gate, the watch list and the
 * transaction states stay on the awaiting side, without locks. A failed operation is told to the
 * interceptors, then rethrown.
 */
#include "database/tarlo_database.h"

#include "common/app_logger.h"
#include "common/error_description.h"
#include "database/database_damage_interceptor.h"
#include "database/database_errors.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/cache_system_state_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/eq_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/listenbrainz_feedback_dao.h"
#include "database/daos/local_radio_station_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/network_usage_dao.h"
#include "database/daos/play_queue_dao.h"
#include "database/daos/playlist_dao.h"
#include "database/daos/scrobble_dao.h"
#include "database/daos/server_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/sync_write_fence.h"
#include "database/table_change_tracker.h"
#include "database/tables/all_tables.h"
#include "database/tables/database_tables.h"
#include "database/tables/table_definition.h"

#include <QPointer>

#include <sqlite3.h>

#include <deque>

namespace tarlo {

using Chain = std::vector<std::shared_ptr<DatabaseInterceptor>>;
using ChainPtr = std::shared_ptr<const Chain>;

// ---- statements ----

void bindParams(Statement& statement, const SqlParams& params)
{
    // SQLite numbers parameters from 1, so the first value of the list goes to index 1 and the
    // second to index 2.
    int index = 1;
    for (const SqlValue& value : params) {
        bindSqlValue(statement, index++, value);
    }
}

int executeStatement(Connection& connection, const QString& sql, const SqlParams& params)
{
    CachedStatement statement = connection.cached(sql);
    bindParams(*statement, params);
    statement->run();
    // The count belongs to the connection and not to the statement, so it is read before anything
    // else runs there.
    return connection.changes();
}

namespace detail {

namespace {

// Runs body through the interceptors, outermost first.
void runChain(const ChainPtr& chain, std::size_t index, const OperationInfo& info, Connection& connection,
              const std::function<void(Connection&)>& body)
{
    // Each level hands the next one a callback for index + 1. With three interceptors, indexes 0,
    // 1 and 2 wrap one another and index 3 reaches the body. An interceptor that does not call its
    // callback keeps everything further in, the body included, from running. A null chain runs the
    // body directly.
    if (!chain || index >= chain->size()) {
        body(connection);
        return;
    }
    (*chain)[index]->intercept(info, connection, [&](Connection& c) { runChain(chain, index + 1, info, c, body); });
}

void requireTransaction(Connection& connection)
{
    // SQLite ends a transaction on its own after some errors; statements
    // run after that would each commit alone.
    if (!connection.inTransaction()) {
        throw DatabaseStateException(QStringLiteral("transaction is no longer open"));
    }
}

// Readers are opened read-only; say what went wrong rather than passing on
// SQLite's bare "attempt to write a readonly database".
void refuseReaderWrite(const SqliteException& error)
{
    // Only the plain code is translated; for the more specific read-only codes, and for other
    // errors, this returns and the caller rethrows the original.
    if (error.extendedCode() == SQLITE_READONLY) {
        throw DatabaseStateException(QStringLiteral("a read may not write; run it through write(): ") + error.message()
                                     + (error.sql().isEmpty() ? QString() : QStringLiteral(" (") + error.sql() + ')'));
    }
}

QString savepointName(quint64 id)
{
    // Transaction ids are handed out once per core, so nested savepoints cannot share a name: id 7
    // gives tarlo_sp_7.
    return QStringLiteral("tarlo_sp_%1").arg(id);
}

} // namespace

// FIFO ownership of the writer: a transaction holds it from begin to end;
// plain writes hold it only while they are handed to the writer thread.
class WriterGate {
public:
    Completion<Unit> acquire()
    {
        auto state = std::make_shared<CompletionState<Unit>>();
        // A free gate is taken at once, and the caller gets a completion that is already done.
        // Otherwise the caller joins the end of the queue and holds the gate when its completion
        // is set. Every acquire needs exactly one release.
        if (!held_) {
            held_ = true;
            state->setValue(Unit{});
        } else {
            waiting_.push_back(state);
        }
        return Completion<Unit>(state);
    }

    void release()
    {
        if (waiting_.empty()) {
            held_ = false;
            return;
        }
        // With A holding and B and C waiting, A's release takes B off the queue and completes it
        // while held_ stays true, so a newcomer cannot slip in ahead of C. B is removed first, so
        // a release made while B resumes finds C at the front.
        auto next = waiting_.front();
        waiting_.pop_front();
        next->setValue(Unit{}); // the gate stays held, now for the next one
    }

    bool hasWaiters() const { return !waiting_.empty(); }

private:
    bool held_ = false;
    std::deque<std::shared_ptr<CompletionState<Unit>>> waiting_;
};

// What a transaction handle, its nested transactions and its running coroutines share. The parent
// pointer keeps the outer state alive while an inner one exists. Once open turns false it stays
// so, and that is what refuses further statements and a second end.
struct TransactionState {
    std::shared_ptr<DatabaseCore> core;
    // Fixed at begin and inherited by nested transactions, so later statements and the end reach
    // the writer connection that ran BEGIN, even if the executor has opened another pool since.
    std::shared_ptr<ConnectionPool> pool;
    std::shared_ptr<TransactionState> parent;
    quint64 id = 0;
    // Zero is the outermost transaction, which owns the gate and uses BEGIN and COMMIT; anything
    // above zero is a savepoint inside it.
    int depth = 0;
    ScopePtr scope;
    bool open = true;
    int openChildren = 0;
    // Set by yieldingTransaction for an attempt that may still give way.
    bool mayYield = false;
    // Work the end of this transaction waits for (holdOpenFor).
    std::vector<Completer<Unit>> heldFor;
};

// The state behind a database, held by shared pointer so that running operations can outlive the
// database object. The worker jobs capture the chain, the operation's details and the caller's
// job, but not the core. Its fields have no lock, so the code around those jobs must stay on one
// thread.
class DatabaseCore : public std::enable_shared_from_this<DatabaseCore> {
public:
    // The parameter named executor is empty once moved from, so the code after that goes through
    // this->executor. The member is declared before damage and is therefore built before damage
    // takes a reference to it.
    DatabaseCore(std::unique_ptr<ReopeningExecutor> executor, DatabaseDamageMonitor::Options damageOptions)
        : executor(std::move(executor))
        , damage(std::make_shared<DatabaseDamageMonitor>(*this->executor, std::move(damageOptions)))
        , chain(std::make_shared<const Chain>())
    {
        this->executor->setOpenGuard(damage);
    }

    ~DatabaseCore() { damage->detach(); }

    // The pool to use now, opening it first when needed. Taken only once the
    // executor is ready, so a pool replaced during an await is never used.
    QCoro::Task<std::shared_ptr<ConnectionPool>> openPool()
    {
        // A loop rather than a single test, because the executor may have been closed again by the
        // time this coroutine resumes. A failure to open leaves the loop as an exception.
        while (!executor->isReady()) {
            co_await executor->ensureOpen();
        }
        co_return executor->delegate();
    }

    void reportFailure(const ChainPtr& links, const OperationInfo& info, const std::exception_ptr& error)
    {
        for (const auto& link : *links) {
            try {
                link->operationFailed(info, error);
            } catch (...) {
                // An observer's failure must not replace the operation's error.
            }
        }
    }

    // With onlyIfReadOnly, info.sql is compiled first, and when it would
    // write nothing runs and the result is false.
    QCoro::Task<bool> runRead(OperationInfo info, std::function<void(Connection&)> job, bool onlyIfReadOnly = false)
    {
        // Keeps the core alive across the awaits, even when the database object is destroyed
        // meanwhile.
        auto self = shared_from_this();
        const auto pool = co_await openPool();
        // The chain is taken once, so the interceptors that wrapped the operation are also the
        // ones told of its failure, even if another is added in between.
        const ChainPtr links = chain;
        std::exception_ptr error;
        bool ran = true;
        try {
            auto read = [links, info, job, onlyIfReadOnly](WorkerConnection& worker) {
                Connection& connection = *worker.connection;
                bool ran = true;
                // The check runs inside the chain, so the interceptors see a
                // failure to compile (damage, say) like any other.
                auto body = [&](Connection& c) {
                    // Compiling is enough to tell whether the text writes, so nothing has been
                    // stepped when this turns the job down. The caller's job is then untouched and
                    // can run on the writer instead.
                    if (onlyIfReadOnly && !c.cached(info.sql)->isReadOnly()) {
                        ran = false;
                        return;
                    }
                    job(c);
                };
                // The deferred transaction gives all statements of the job one snapshot; without
                // it, a commit landing between two of them could show the job two states of the
                // data.
                Transaction snapshot(connection, Transaction::Kind::Deferred);
                try {
                    runChain(links, 0, info, connection, body);
                } catch (const SqliteException& e) {
                    refuseReaderWrite(e);
                    throw;
                }
                snapshot.commit();
                return ran;
            };
            auto done = pool->reader().submit(std::move(read));
            ran = co_await std::move(done);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            reportFailure(links, info, error);
            std::rethrow_exception(error);
        }
        co_return ran;
    }

    // Select texts that turned out to write; they go straight to the writer.
    bool knownToWrite(const QString& sql) const { return writingSelects.contains(sql); }
    void rememberWrites(const QString& sql)
    {
        // With 256 texts held, the next call empties the set and keeps just its own. Forgetting a
        // text costs one more compile on a reader, after which runSelect remembers it again.
        if (writingSelects.size() >= kWritingSelectsKept) {
            writingSelects.clear(); // texts built at run time must not grow it without end
        }
        writingSelects.insert(sql);
    }

    QCoro::Task<void> runWrite(OperationInfo info, std::function<void(Connection&)> job)
    {
        auto self = shared_from_this();
        // Opening before the gate is taken means that a failure here leaves nothing to release,
        // and that other writes are not held up by the first open.
        co_await openPool();
        // An open transaction holds this gate, so code that awaits a plain write before ending its
        // own transaction waits for itself and never goes on. Such a write has to go through the
        // transaction.
        co_await gate.acquire();
        std::exception_ptr error;
        QSet<QString> touched;
        const ChainPtr links = chain;
        bool released = false;
        try {
            // Waiting for the gate may have outlived the pool; open again.
            const auto pool = co_await openPool();
            auto done = pool->writer().submit([links, info, job](WorkerConnection& worker) {
                Connection& connection = *worker.connection;
                // Names left behind by an earlier job that failed must not count as touched by
                // this one.
                worker.changes->clear();
                if (info.kind == OperationKind::Exclusive) {
                    // Raw use must not leave the writer inside a transaction,
                    // or every later write would join it.
                    try {
                        runChain(links, 0, info, connection, job);
                    } catch (...) {
                        if (connection.inTransaction()) {
                            connection.execute(QStringLiteral("ROLLBACK"));
                        }
                        throw;
                    }
                    if (connection.inTransaction()) {
                        connection.execute(QStringLiteral("ROLLBACK"));
                        throw DatabaseStateException(QStringLiteral("exclusive use left a transaction open"));
                    }
                } else {
                    // Immediate takes SQLite's write lock at the start, so a lock held by another
                    // process shows up before the job has run and not halfway through it.
                    Transaction transaction(connection, Transaction::Kind::Immediate);
                    runChain(links, 0, info, connection, job);
                    transaction.commit();
                }
                // Reached after a successful commit only; a job that throws hands over no touched
                // tables, and no watch is rerun for it.
                return worker.changes->take();
            });
            gate.release(); // the writer runs jobs in order; the next may queue now
            released = true;
            touched = co_await std::move(done);
        } catch (...) {
            error = std::current_exception();
        }
        // Still unreleased means that reopening the pool or queuing the job threw. Without this
        // release, every later write would wait forever.
        if (!released) {
            gate.release();
        }
        if (error) {
            reportFailure(links, info, error);
            std::rethrow_exception(error);
        }
        notify(touched);
    }

    // On success the gate stays held after this coroutine has returned; postEnd gives it back.
    // Until then plain writes and other outermost transactions queue behind this one, while its
    // own statements go to the writer without asking the gate.
    QCoro::Task<DatabaseTransaction> begin(ScopePtr scope)
    {
        auto self = shared_from_this();
        co_await openPool();
        co_await gate.acquire();
        auto state = std::make_shared<TransactionState>();
        state->core = self;
        state->id = nextTransactionId++;
        state->scope = std::move(scope);
        const ChainPtr links = chain;
        const OperationInfo info{OperationKind::Begin, true, state->id, 0, {}, state->scope};
        std::exception_ptr error;
        try {
            state->pool = co_await openPool();
            auto beginJob = [links, info](WorkerConnection& worker) {
                // Starts the transaction's collection of touched tables. The later steps do not
                // clear it, so names add up until the commit takes them all.
                worker.changes->clear();
                runChain(links, 0, info, *worker.connection,
                         [](Connection& c) { c.execute(QStringLiteral("BEGIN IMMEDIATE")); });
            };
            auto done = state->pool->writer().submit(std::move(beginJob));
            co_await std::move(done);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            // No handle exists after a failed BEGIN, so nobody else could return the gate.
            gate.release();
            reportFailure(links, info, error);
            std::rethrow_exception(error);
        }
        co_return DatabaseTransaction(state);
    }

    static QCoro::Task<DatabaseTransaction> beginNested(std::shared_ptr<TransactionState> parent)
    {
        if (!parent || !parent->open) {
            throw DatabaseStateException(QStringLiteral("transaction is not open"));
        }
        auto core = parent->core;
        auto state = std::make_shared<TransactionState>();
        state->core = core;
        state->pool = parent->pool;
        state->parent = parent;
        state->id = core->nextTransactionId++;
        state->depth = parent->depth + 1;
        state->scope = parent->scope;
        // Counted before the first await, so that a commit of the parent requested while the
        // savepoint is still being made is refused. A failure below takes the count back.
        ++parent->openChildren;
        const ChainPtr links = core->chain;
        const OperationInfo info{OperationKind::Begin, true, state->id, state->depth, {}, state->scope};
        std::exception_ptr error;
        try {
            auto savepointJob = [links, info](WorkerConnection& worker) {
                runChain(links, 0, info, *worker.connection, [&info](Connection& c) {
                    // SQLite accepts SAVEPOINT outside a transaction and would then start one of
                    // its own, so a transaction that has already ended must be noticed here.
                    requireTransaction(c);
                    c.execute(QStringLiteral("SAVEPOINT ") + savepointName(info.transactionId));
                });
            };
            auto done = state->pool->writer().submit(std::move(savepointJob));
            co_await std::move(done);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            --parent->openChildren;
            core->reportFailure(links, info, error);
            std::rethrow_exception(error);
        }
        co_return DatabaseTransaction(state);
    }

    static QCoro::Task<void> runInTransaction(std::shared_ptr<TransactionState> state, OperationKind kind,
                                              std::function<void(Connection&)> job, QString sql)
    {
        // The handle may have been moved from, which leaves a null state, or already ended; both
        // are refused before anything reaches the writer.
        if (!state || !state->open) {
            throw DatabaseStateException(QStringLiteral("transaction is not open"));
        }
        auto core = state->core;
        const ChainPtr links = core->chain;
        const OperationInfo info{kind, true, state->id, state->depth, std::move(sql), state->scope};
        std::exception_ptr error;
        try {
            auto step = [links, info, job](WorkerConnection& worker) {
                requireTransaction(*worker.connection);
                runChain(links, 0, info, *worker.connection, job);
            };
            // The gate is not asked for, because the outermost transaction already holds it. Steps
            // run in the order in which they were submitted.
            auto done = state->pool->writer().submit(std::move(step));
            co_await std::move(done);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            core->reportFailure(links, info, error);
            std::rethrow_exception(error);
        }
    }

    // Posts the end of the transaction to the writer. Gives the awaitable
    // of the touched tables (empty for a rollback or a savepoint).
    static Completion<QSet<QString>> postEnd(const std::shared_ptr<TransactionState>& state, bool commit)
    {
        auto core = state->core;
        // Closed before the job is queued, so no statement can be submitted behind the COMMIT or
        // ROLLBACK. It stays closed even if the end fails, which also keeps the handle's
        // destructor from ending it twice.
        state->open = false;
        if (state->parent) {
            --state->parent->openChildren;
        }
        const ChainPtr links = core->chain;
        const OperationInfo info{commit ? OperationKind::Commit : OperationKind::Rollback, true, state->id,
                                 state->depth, {}, state->scope};
        const bool nested = state->depth > 0;
        auto end = [links, info, commit, nested](WorkerConnection& worker) {
            Connection& connection = *worker.connection;
            const QString savepoint = savepointName(info.transactionId);
            if (nested) {
                runChain(links, 0, info, connection, [&](Connection& c) {
                    requireTransaction(c);
                    // ROLLBACK TO undoes the work but leaves the savepoint in place, so RELEASE
                    // follows in both cases. Tables touched inside stay in the worker's
                    // collection, and the outermost commit reports them.
                    if (!commit) {
                        c.execute(QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint);
                    }
                    c.execute(QStringLiteral("RELEASE SAVEPOINT ") + savepoint);
                });
                return QSet<QString>();
            }
            if (!commit) {
                worker.changes->clear();
                runChain(links, 0, info, connection, [](Connection& c) {
                    // SQLite may already have rolled back by itself after an error, and a second
                    // ROLLBACK would fail.
                    if (c.inTransaction()) {
                        c.execute(QStringLiteral("ROLLBACK"));
                    }
                });
                return QSet<QString>();
            }
            try {
                runChain(links, 0, info, connection, [](Connection& c) { c.execute(QStringLiteral("COMMIT")); });
            } catch (...) {
                // A refused or failed commit keeps nothing, and frees the
                // writer for the writes queued behind.
                worker.changes->clear();
                if (connection.inTransaction()) {
                    // A failure of this rollback is swallowed so that the throw below passes on
                    // the commit's error, which is the one the caller needs.
                    try {
                        connection.execute(QStringLiteral("ROLLBACK"));
                    } catch (...) {
                    }
                }
                throw;
            }
            return worker.changes->take();
        };
        std::optional<Completion<QSet<QString>>> done;
        std::exception_ptr error;
        try {
            done.emplace(state->pool->writer().submit(std::move(end)));
        } catch (...) {
            error = std::current_exception();
        }
        // Released whether or not queuing worked, since the state is already closed and no later
        // call would do it. When it did work, the next owner's jobs line up behind this end on the
        // writer. A savepoint never took the gate, so it has none to return.
        if (!nested) {
            core->gate.release();
        }
        if (error) {
            std::rethrow_exception(error);
        }
        return std::move(*done);
    }

    static QCoro::Task<void> end(std::shared_ptr<TransactionState> state, bool commit)
    {
        if (!state || !state->open) {
            throw DatabaseStateException(QStringLiteral("transaction is not open"));
        }
        // Held work still runs statements on this transaction; its own
        // failure is its caller's business.
        while (!state->heldFor.empty()) {
            Completer<Unit> work = std::move(state->heldFor.back());
            state->heldFor.pop_back();
            try {
                co_await work.wait();
            } catch (...) {
            }
        }
        // Checked again because another commit or rollback of the same transaction may have
        // finished during the waits above.
        if (!state->open) {
            throw DatabaseStateException(QStringLiteral("transaction is not open"));
        }
        // Refused before postEnd changes anything, so the transaction remains open and can be
        // ended once the inner one is done.
        if (state->openChildren > 0) {
            throw DatabaseStateException(QStringLiteral("a nested transaction is still open"));
        }
        auto core = state->core;
        const OperationInfo info{commit ? OperationKind::Commit : OperationKind::Rollback, true, state->id,
                                 state->depth, {}, state->scope};
        auto done = postEnd(state, commit);
        std::exception_ptr error;
        QSet<QString> touched;
        try {
            touched = co_await std::move(done);
        } catch (...) {
            error = std::current_exception();
        }
        if (error) {
            core->reportFailure(core->chain, info, error);
            std::rethrow_exception(error);
        }
        core->notify(touched);
    }

    // A handle dropped while open: roll back without waiting.
    static void abandon(const std::shared_ptr<TransactionState>& state)
    {
        // Ended and moved-from handles stop here, so the warning is only logged for a transaction
        // that nobody committed or rolled back.
        if (!state || !state->open) {
            return;
        }
        AppLogger::warning(QStringLiteral("Database transaction dropped while open; rolled back"));
        try {
            auto done = postEnd(state, false);
            // Nothing awaits the result, as this is called from a destructor; the rollback is
            // already queued and runs without it.
            Q_UNUSED(done);
        } catch (...) {
            // The pool is gone, and the transaction with it.
        }
    }

    void notify(const QSet<QString>& touched)
    {
        if (touched.isEmpty()) {
            return;
        }
        // A copy, because slots called from this loop may create or destroy watches and so change
        // the list. The guarded pointers turn null for a watch destroyed meanwhile, hence the
        // second test after the signal.
        const QList<QPointer<WatchQuery>> current(watches.begin(), watches.end());
        for (const QPointer<WatchQuery>& watch : current) {
            if (!watch || !watch->tables().intersects(touched)) {
                continue;
            }
            if (!watch->stopped_) {
                emit watch->tablesTouched();
            }
            if (watch) {
                watch->refresh();
            }
        }
    }

    std::unique_ptr<ReopeningExecutor> executor;
    std::shared_ptr<DatabaseDamageMonitor> damage;
    // Replaced as a whole and never changed in place, so an operation under way keeps the chain it
    // started with.
    ChainPtr chain;
    WriterGate gate;
    QList<WatchQuery*> watches;
    static constexpr qsizetype kWritingSelectsKept = 256;
    QSet<QString> writingSelects;
    // Starts at 1, which leaves 0 to mean outside any transaction.
    quint64 nextTransactionId = 1;
    bool pathRebaseFailed = false;
    bool closed = false;
};

} // namespace detail

// ---- WatchedTable ----

WatchedTable::WatchedTable(QString name, bool declared)
    : name_(std::move(name))
    , declared_(declared)
{
}

WatchedTable::WatchedTable(const TableInfo& table)
    : WatchedTable(QString::fromLatin1(table.sqlName), true)
{
}

WatchedTable::WatchedTable(const TableDefinition& table)
    : WatchedTable(table.tableInfo())
{
}

// For a name the program's table list does not vouch for; a watch looks it up in the database
// until one of its runs has succeeded.
WatchedTable WatchedTable::undeclared(QString name)
{
    return WatchedTable(std::move(name), false);
}

// ---- WatchQuery ----

namespace {

// A watch on a table that does not exist would never run again.
void requireTables(Connection& connection, const QStringList& names)
{
    CachedStatement exists =
        connection.cached(QStringLiteral("SELECT count(*) AS found FROM pragma_table_list WHERE name = ?"));
    for (const QString& name : names) {
        // The one statement serves all names, so it is rewound before each new binding. The count
        // query gives a row even for an unknown name, with the value 0.
        exists->reset();
        exists->bindText(1, name);
        if (exists->step() != StepResult::Row || exists->columnInt64(0) == 0) {
            throw DatabaseStateException(QStringLiteral("watched table does not exist: ") + name);
        }
    }
}

} // namespace

WatchQuery::WatchQuery(std::shared_ptr<detail::DatabaseCore> core, const WatchedTables& tables)
    : core_(core)
{
    for (const WatchedTable& table : tables) {
        tables_.insert(table.name());
        if (!table.isDeclared()) {
            undeclared_.append(table.name());
        }
    }
    // The core keeps a plain pointer, which the destructor has to take out again. In return the
    // watch holds the core weakly, so an open watch does not keep a closed database alive.
    core->watches.append(this);
}

WatchQuery::~WatchQuery()
{
    if (auto core = core_.lock()) {
        core->watches.removeAll(this);
    }
}

void WatchQuery::refresh()
{
    if (stopped_) {
        return;
    }
    if (running_) {
        again_ = true; // one more run after the current one, however many asked
        return;
    }
    // The queued run has not read anything yet, so it will see whatever prompted this request too.
    if (scheduled_) {
        return;
    }
    // Through the event loop, so that no result is told inside the caller's
    // call (watch() included), before it could connect.
    scheduled_ = true;
    // Qt drops a queued call when its receiver is destroyed first, so runNow is not reached on a
    // dead watch.
    QMetaObject::invokeMethod(this, &WatchQuery::runNow, Qt::QueuedConnection);
}

void WatchQuery::runNow()
{
    scheduled_ = false;
    if (stopped_ || running_) {
        return;
    }
    running_ = true;
    // The returned task is dropped on purpose: a QCoro coroutine keeps running without it, and
    // running_ marks it as busy until the loop ends.
    runLoop();
}

QCoro::Task<void> WatchQuery::runLoop()
{
    // The watch can be destroyed during an await or by a slot of its own signals. Members may be
    // touched after those points only once self has been tested.
    QPointer<WatchQuery> self(this);
    do {
        // Reset before the query is read, so a write that lands during the run sets it again and
        // causes one more pass. Reset afterwards, that write would be missed.
        again_ = false;
        auto core = core_.lock();
        if (!core || stopped_) {
            break;
        }
        auto job = makeRun();
        if (!undeclared_.isEmpty()) {
            // The check runs in the same snapshot as the query. The names are copied because the
            // job runs on a worker while the watch stays where it is.
            job = [names = undeclared_, run = std::move(job)](Connection& connection) {
                requireTables(connection, names);
                run(connection);
            };
        }
        std::exception_ptr error;
        try {
            OperationInfo info;
            info.kind = OperationKind::Read;
            auto run = core->runRead(std::move(info), std::move(job));
            co_await std::move(run);
        } catch (...) {
            error = std::current_exception();
        }
        if (!self) {
            co_return;
        }
        if (error) {
            errorText_ = tarlo::errorText(error);
            failure_ = error;
            lastFailed_ = true;
            AppLogger::warning(QStringLiteral("Watched query failed: ") + typeNameOf(error));
            if (!stopped_) {
                Q_EMIT failed();
            }
        } else {
            // A successful run has proved that the tables exist, so later runs skip the lookup.
            undeclared_.clear();
            errorText_.clear();
            failure_ = nullptr;
            // The order matters: deliver() must run on every success. If a run fails and the next
            // one brings the same result as before, deliver() gives false but lastFailed_ is still
            // true, so updated() is emitted and listeners can leave the error behind.
            const bool changed = deliver() || lastFailed_;
            lastFailed_ = false;
            if (!stopped_ && changed) {
                Q_EMIT updated();
            }
        }
        if (!self) {
            co_return;
        }
    } while (again_ && !stopped_);
    running_ = false;
}

// ---- DatabaseTransaction ----

DatabaseTransaction::DatabaseTransaction(std::shared_ptr<detail::TransactionState> state)
    : state_(std::move(state))
{
}

// The source is left with a null state, so its destructor rolls nothing back.
DatabaseTransaction::DatabaseTransaction(DatabaseTransaction&& other) noexcept = default;

DatabaseTransaction& DatabaseTransaction::operator=(DatabaseTransaction&& other) noexcept
{
    if (this != &other) {
        // The transaction this handle held is rolled back if it is still open, before the other is
        // taken over. Without the test above, assigning a handle to itself would roll back its own
        // transaction.
        detail::DatabaseCore::abandon(state_);
        state_ = std::move(other.state_);
    }
    return *this;
}

DatabaseTransaction::~DatabaseTransaction()
{
    detail::DatabaseCore::abandon(state_);
}

QCoro::Task<void> DatabaseTransaction::runJob(OperationKind kind, std::function<void(Connection&)> job, QString sql)
{
    return detail::DatabaseCore::runInTransaction(state_, kind, std::move(job), std::move(sql));
}

QCoro::Task<int> DatabaseTransaction::execute(QString sql, SqlParams params)
{
    // The text is copied, as it is passed on again below for the interceptors to see.
    auto job = [sql, params = std::move(params)](Connection& connection) {
        return executeStatement(connection, sql, params);
    };
    return run<decltype(job)>(OperationKind::Write, std::move(job), sql);
}

QCoro::Task<DatabaseTransaction> DatabaseTransaction::begin()
{
    return detail::DatabaseCore::beginNested(state_);
}

QCoro::Task<void> DatabaseTransaction::commit()
{
    return detail::DatabaseCore::end(state_, true);
}

QCoro::Task<void> DatabaseTransaction::rollback()
{
    return detail::DatabaseCore::end(state_, false);
}

void DatabaseTransaction::allowYield(bool allowed)
{
    if (state_) {
        state_->mayYield = allowed;
    }
}

void DatabaseTransaction::yieldToWaitingWrites() const
{
    // Only an outermost transaction that has been allowed to yield, and has no nested one open,
    // may give way; any other call does nothing.
    if (!state_ || !state_->open || !state_->mayYield || state_->depth != 0 || state_->openChildren > 0) {
        return;
    }
    if (state_->core->gate.hasWaiters()) {
        // Throwing does not end the transaction. The waiting write gets its turn when the
        // exception has led to a rollback or to the handle being dropped, which releases the gate.
        throw TransactionYieldedException();
    }
}

void DatabaseTransaction::holdOpenFor(Completer<Unit> work)
{
    // Work added after the transaction has ended is ignored, since nothing would wait for it.
    if (state_ && state_->open) {
        state_->heldFor.push_back(std::move(work));
    }
}

bool DatabaseTransaction::isOpen() const
{
    return state_ && state_->open;
}

quint64 DatabaseTransaction::id() const
{
    return state_ ? state_->id : 0;
}

int DatabaseTransaction::depth() const
{
    return state_ ? state_->depth : 0;
}

const ScopePtr& DatabaseTransaction::scope() const
{
    // A reference is returned, so a handle without a state needs an empty scope that outlives the
    // call.
    static const ScopePtr none;
    return state_ ? state_->scope : none;
}

// ---- TarloDatabase ----

TarloDatabase::TarloDatabase()
    : TarloDatabase(std::make_unique<ReopeningExecutor>())
{
}

TarloDatabase::TarloDatabase(std::unique_ptr<ReopeningExecutor> executor,
                             DatabaseDamageMonitor::Options damageOptions)
    : tables_(std::make_shared<const DatabaseTables>(this))
    , core_(std::make_shared<detail::DatabaseCore>(
          executor ? std::move(executor) : std::make_unique<ReopeningExecutor>(), std::move(damageOptions)))
{
    // Done in the constructor, before any operation can open the database through this executor.
    core_->executor->attachTables(tables_);
    // Outermost last: the fence wraps the damage watch, so the fence's own
    // lease statements are watched but not fenced again.
    addInterceptor(std::make_shared<DatabaseDamageInterceptor>(core_->damage));
    addInterceptor(std::make_shared<SyncWriteFenceInterceptor>());
    addInterceptor(std::make_shared<DiskFullInterceptor>(diskFull_));
}

// Expands to one accessor for each entry of the table list, passing on to the method of the same
// name in tables_.
#define TARLO_DATABASE_TABLE_ACCESSOR(Type, accessor) \
    const Type& TarloDatabase::accessor() const { return tables_->accessor(); }
TARLO_DATABASE_TABLES(TARLO_DATABASE_TABLE_ACCESSOR)
#undef TARLO_DATABASE_TABLE_ACCESSOR

template <typename T>
T& TarloDatabase::lazyDao(LazyDao<T>& slot)
{
    // The object is made on first use and only once, even if several threads ask together. If its
    // constructor throws, the flag stays unset and the next call tries again.
    std::call_once(slot.once, [this, &slot] { slot.object = std::make_unique<T>(*this); });
    return *slot.object;
}

// The slot is the accessor's name with an underscore appended, so each entry of the list needs a
// member named that way.
#define TARLO_DATABASE_DAO_ACCESSOR(Type, accessor) \
    Type& TarloDatabase::accessor() { return lazyDao(accessor##_); }
TARLO_DATABASE_DAOS(TARLO_DATABASE_DAO_ACCESSOR)
#undef TARLO_DATABASE_DAO_ACCESSOR

TarloDatabase::~TarloDatabase()
{
    // Watches may outlive the database, and a running operation may keep the core alive; stopped,
    // they neither start another run nor emit further signals.
    for (WatchQuery* watch : core_->watches) {
        watch->stopped_ = true;
    }
}

QCoro::Task<void> TarloDatabase::runJob(OperationKind kind, bool onWriter, std::function<void(Connection&)> job,
                                        QString sql, ScopePtr scope)
{
    // A copy of the pointer, as the database object may be gone when the coroutine resumes.
    auto core = core_;
    OperationInfo info{kind, onWriter, 0, 0, std::move(sql), std::move(scope)};
    if (onWriter) {
        auto write = core->runWrite(std::move(info), std::move(job));
        co_await std::move(write);
    } else {
        auto read = core->runRead(std::move(info), std::move(job));
        co_await std::move(read);
    }
}

QCoro::Task<void> TarloDatabase::runSelect(QString sql, std::function<void(Connection&)> job, ScopePtr scope)
{
    auto core = core_;
    // An INSERT with RETURNING shows the path: the first time, a reader compiles it, sees that it
    // writes and runs nothing; the text is remembered and the job goes to the writer. The second
    // time it goes there directly. A scope can also demand the writer from the start.
    if (!(scope && scope->routesToWriter(sql)) && !core->knownToWrite(sql)) {
        OperationInfo info{OperationKind::Read, false, 0, 0, sql, scope};
        // The job is copied and not moved, because the writer needs it when the reader turns the
        // text down.
        auto read = core->runRead(std::move(info), job, true);
        if (co_await std::move(read)) {
            co_return;
        }
        core->rememberWrites(sql);
    }
    OperationInfo info{OperationKind::Write, true, 0, 0, std::move(sql), std::move(scope)};
    auto write = core->runWrite(std::move(info), std::move(job));
    co_await std::move(write);
}

QCoro::Task<int> TarloDatabase::execute(QString sql, SqlParams params, ScopePtr scope)
{
    auto job = [sql, params = std::move(params)](Connection& connection) {
        return executeStatement(connection, sql, params);
    };
    return run<decltype(job)>(OperationKind::Write, true, std::move(job), sql, std::move(scope));
}

QCoro::Task<DatabaseTransaction> TarloDatabase::beginTransaction(ScopePtr scope)
{
    return core_->begin(std::move(scope));
}

void TarloDatabase::addInterceptor(std::shared_ptr<DatabaseInterceptor> interceptor)
{
    // The newcomer goes to the front. Adding damage, fence and disk-full in that order gives
    // disk-full, fence, damage, and runChain starts with disk-full. A new vector is built because
    // running operations still hold the old one.
    auto chain = std::make_shared<Chain>();
    chain->push_back(std::move(interceptor));
    chain->insert(chain->end(), core_->chain->begin(), core_->chain->end());
    core_->chain = std::move(chain);
}

QCoro::Task<QString> TarloDatabase::databaseFile()
{
    return core_->executor->databaseFile();
}

QCoro::Task<bool> TarloDatabase::ensureOpenedForCleanup()
{
    auto core = core_;
    // The query's value is not used; running it makes openPool open the file, so the flag is read
    // only after an open has succeeded.
    auto opened = select<qint64>(QStringLiteral("SELECT 1"), {}, [](const Statement& s) { return s.columnInt64(0); });
    co_await std::move(opened);
    co_return core->pathRebaseFailed;
}

QCoro::Task<qint64> TarloDatabase::readDataVersion()
{
    return exclusive([](Connection& connection) {
        // SQLite changes this number when another connection commits, not for this connection's
        // own commits. Two readings can be compared only if they come from the same connection.
        Statement statement = connection.prepare(QStringLiteral("PRAGMA main.data_version"));
        if (statement.step() != StepResult::Row) {
            throw DatabaseStateException(QStringLiteral("no data_version row"));
        }
        return statement.columnInt64(statement.columnIndex(QStringLiteral("data_version")));
    });
}

QCoro::Task<void> TarloDatabase::close()
{
    auto core = core_;
    // Stopped before the executor closes, since a watch that ran again afterwards would go through
    // openPool and open the file anew.
    for (WatchQuery* watch : core->watches) {
        watch->stopped_ = true;
    }
    core->closed = true;
    co_await core->executor->close();
}

bool TarloDatabase::pathRebaseFailed() const
{
    return core_->pathRebaseFailed;
}

void TarloDatabase::setPathRebaseFailed(bool failed)
{
    core_->pathRebaseFailed = failed;
}

ReopeningExecutor& TarloDatabase::executor()
{
    return *core_->executor;
}

DatabaseDamageMonitor& TarloDatabase::damageMonitor()
{
    return *core_->damage;
}

DamageNotifier& TarloDatabase::damageListenable()
{
    return core_->damage->notifier();
}

QCoro::Task<DamageVerdict> TarloDatabase::verifyDamage(std::exception_ptr error)
{
    return core_->damage->verifyDamage(std::move(error));
}

QCoro::Task<DamageVerdict> TarloDatabase::recheckDamage()
{
    return core_->damage->recheckMarkedFile();
}

void TarloDatabase::notifyAllTablesUpdated()
{
    // Treats every declared table as touched, for changes that did not pass through the writer's
    // own tracking.
    QSet<QString> tables;
    for (const TableInfo* table : allTables()) {
        tables.insert(QString::fromLatin1(table->sqlName));
    }
    core_->notify(tables);
}

qsizetype TarloDatabase::watchCount() const
{
    return core_->watches.size();
}

QCoro::Task<void> repairDatabaseFile(TarloDatabase& database)
{
    // Any query will do here, as its only purpose is to have the pool opened again. The lambda
    // refers to the database, which must therefore outlive this task.
    auto reopen = [&database]() -> QCoro::Task<void> {
        auto opened = database.select<qint64>(QStringLiteral("SELECT 1"), {},
                                              [](const Statement& s) { return s.columnInt64(0); });
        co_await std::move(opened);
    };
    auto repair = database.damageMonitor().repair(reopen);
    co_await std::move(repair);
    // The repaired file may hold other rows than the watches last saw, so they are rerun. A repair
    // that throws does not get this far.
    database.notifyAllTablesUpdated();
}

} // namespace tarlo
