#pragma once

#include "common/completer.h"
#include "database/database_damage_monitor.h"
#include "database/database_errors.h"
#include "database/database_interceptor.h"
#include "database/disk_full_notifier.h"
#include "database/reopening_executor.h"
#include "database/sqlite/connection.h"
#include "database/daos/database_dao_list.h"
#include "database/sqlite/sql_value.h"
#include "database/tables/database_table_list.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <concepts>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>

namespace tarlo {

// Values are always bound, never put into SQL text.
using SqlParams = std::vector<SqlValue>;
using ScopePtr = std::shared_ptr<const OperationScope>;

// Binds params to ?1, ?2, ... in order.
void bindParams(Statement& statement, const SqlParams& params);

// Reads one row; look columns up by name (statement.columnIndex), never by
// position.
template <typename T>
using RowMapper = std::function<T(const Statement&)>;

// Runs sql with params and maps every row.
// The statement comes from the connection's cache: give constant SQL.
template <typename T>
std::vector<T> selectRows(Connection& connection, const QString& sql, const SqlParams& params,
                          const RowMapper<T>& mapper)
{
    CachedStatement statement = connection.cached(sql);
    bindParams(*statement, params);
    std::vector<T> rows;
    while (statement->step() == StepResult::Row) {
        rows.push_back(mapper(*statement));
    }
    return rows;
}

// Runs one statement with params; gives the number of changed rows.
int executeStatement(Connection& connection, const QString& sql, const SqlParams& params);

class TarloDatabase;
class DatabaseTransaction;

namespace detail {

class DatabaseCore;
struct TransactionState;

template <typename Fn, typename... Args>
using ResultOf = std::invoke_result_t<Fn&, Args...>;

template <typename R>
using Slot = std::shared_ptr<std::optional<std::conditional_t<std::is_void_v<R>, Unit, R>>>;

// Turns fn(Connection&) into a type-erased job that leaves its result in slot.
template <typename Fn, typename R = ResultOf<Fn, Connection&>>
std::function<void(Connection&)> makeJob(Fn fn, const Slot<R>& slot)
{
    return [fn = std::move(fn), slot](Connection& connection) mutable {
        if constexpr (std::is_void_v<R>) {
            fn(connection);
            slot->emplace();
        } else {
            slot->emplace(fn(connection));
        }
    };
}

template <typename R>
R takeSlot(const Slot<R>& slot)
{
    if constexpr (!std::is_void_v<R>) {
        return std::move(**slot);
    }
}

} // namespace detail

struct TableInfo;
class TableDefinition;

// A table a watch depends on: one of the declared tables (SongsTable::info(),
// or a table object), so that a misspelt name cannot compile. A table that
// no declaration names (one made by raw SQL) is named through undeclared();
// the watch's first run fails when no such table exists.
class WatchedTable {
public:
    WatchedTable(const TableInfo& table);
    WatchedTable(const TableDefinition& table);
    static WatchedTable undeclared(QString name);

    const QString& name() const { return name_; }
    bool isDeclared() const { return declared_; }

private:
    WatchedTable(QString name, bool declared);

    QString name_;
    bool declared_;
};

using WatchedTables = QList<WatchedTable>;

namespace detail {

// std::equality_comparable takes containers at their word; look inside.
template <typename T>
constexpr bool kComparable = std::equality_comparable<T>;
template <typename T>
constexpr bool kComparable<std::vector<T>> = kComparable<T>;
template <typename T>
constexpr bool kComparable<std::optional<T>> = kComparable<T>;
template <typename T>
constexpr bool kComparable<QList<T>> = kComparable<T>;

} // namespace detail

struct WatchOptions {
    // Emit updated() only when a run's value differs from the last one
    // delivered (or follows a failure). Needs a T with operator==.
    bool emitOnlyChanges = false;
};

// A query that runs again whenever a committed write touched one of its
// tables. Every result, the first one too, arrives through the event loop of
// the thread that created it, never inside watch() or refresh(): connecting
// right after watch() returns is enough. `updated()` after a successful run
// (read value()), `failed()` after a failed one. Destroying it stops it.
//
// `tablesTouched()` comes at once instead: inside the commit of a write of this
// process that changed one of the tables (or when every table is declared
// changed), before the writer goes on and before the run it brings. A holder
// of rows read earlier learns there that they are out of date, so that a
// read begun before the commit and answered after it can be told apart.
class WatchQuery : public QObject {
    Q_OBJECT

public:
    ~WatchQuery() override;

    const QSet<QString>& tables() const { return tables_; }
    // Text of the last run's error; empty after a successful run.
    const QString& errorText() const { return errorText_; }
    // The last run's error as it was thrown, so a holder passing it on keeps
    // its type; none after a successful run.
    std::exception_ptr failure() const { return failure_; }
    // Runs again soon (also done on its own after a matching commit).
    void refresh();

Q_SIGNALS:
    void updated();
    void failed();
    void tablesTouched();

protected:
    WatchQuery(std::shared_ptr<detail::DatabaseCore> core, const WatchedTables& tables);
    // A job for one run, leaving its result where deliver() finds it.
    virtual std::function<void(Connection&)> makeRun() = 0;
    // Takes the run's result; false when it equals the last one and only
    // changes are to be told.
    virtual bool deliver() = 0;
    // Queues the first run; called by TarloDatabase once fully built.
    void start() { refresh(); }

private:
    friend class TarloDatabase;
    friend class detail::DatabaseCore;
    void runNow();
    QCoro::Task<void> runLoop();

    std::weak_ptr<detail::DatabaseCore> core_;
    QSet<QString> tables_;
    QStringList undeclared_; // still to be checked against the schema
    QString errorText_;
    std::exception_ptr failure_;
    bool scheduled_ = false;
    bool running_ = false;
    bool again_ = false;
    bool stopped_ = false;
    bool lastFailed_ = false;
};

template <typename T>
class Watch final : public WatchQuery {
public:
    // The last successful result; empty until the first run finished.
    const std::optional<T>& value() const { return value_; }

private:
    friend class TarloDatabase;
    Watch(std::shared_ptr<detail::DatabaseCore> core, const WatchedTables& tables, std::function<T(Connection&)> query,
          WatchOptions options)
        : WatchQuery(std::move(core), tables)
        , query_(std::move(query))
        , options_(options)
    {
        if constexpr (!detail::kComparable<T>) {
            if (options_.emitOnlyChanges) {
                throw std::invalid_argument("emitOnlyChanges needs a value type with operator==");
            }
        }
    }

    std::function<void(Connection&)> makeRun() override
    {
        pending_ = std::make_shared<std::optional<T>>();
        return [query = query_, slot = pending_](Connection& connection) { slot->emplace(query(connection)); };
    }

    bool deliver() override
    {
        bool changed = true;
        if (pending_ && *pending_) {
            if constexpr (detail::kComparable<T>) {
                changed = !options_.emitOnlyChanges || !value_ || !(*value_ == **pending_);
            }
            value_ = std::move(**pending_);
        }
        pending_.reset();
        return changed;
    }

    std::function<T(Connection&)> query_;
    WatchOptions options_;
    std::shared_ptr<std::optional<T>> pending_;
    std::optional<T> value_;
};

// An open transaction on the writer. While it is open no other write runs:
// writes through the database queue behind it, so code inside the
// transaction must run its statements through this handle (or a nested one
// from begin()), never through the database directly. It may be held across
// co_await. Commit or roll back explicitly; a handle dropped while open
// rolls back. Not copyable; moving keeps the one transaction.
class DatabaseTransaction {
public:
    DatabaseTransaction(DatabaseTransaction&&) noexcept;
    DatabaseTransaction& operator=(DatabaseTransaction&&) noexcept;
    ~DatabaseTransaction();

    // fn(Connection&) on the writer, inside this transaction.
    template <typename Fn>
    QCoro::Task<detail::ResultOf<Fn, Connection&>> read(Fn fn)
    {
        return run<Fn>(OperationKind::Read, std::move(fn), {});
    }
    template <typename Fn>
    QCoro::Task<detail::ResultOf<Fn, Connection&>> write(Fn fn)
    {
        return run<Fn>(OperationKind::Write, std::move(fn), {});
    }

    template <typename T>
    QCoro::Task<std::vector<T>> select(QString sql, SqlParams params, RowMapper<T> mapper)
    {
        auto job = [sql, params = std::move(params), mapper = std::move(mapper)](Connection& connection) {
            return selectRows<T>(connection, sql, params, mapper);
        };
        return run<decltype(job)>(OperationKind::Read, std::move(job), sql);
    }
    QCoro::Task<int> execute(QString sql, SqlParams params = {});

    // A nested transaction (a savepoint); its commit is kept only when this
    // one commits too.
    QCoro::Task<DatabaseTransaction> begin();
    // Runs fn(nested) in a nested transaction: committed when fn returns,
    // rolled back when it throws.
    template <typename Fn>
    auto transaction(Fn fn) -> detail::ResultOf<Fn, DatabaseTransaction&>;

    QCoro::Task<void> commit();
    QCoro::Task<void> rollback();

    // Inside TarloDatabase::yieldingTransaction: when another operation
    // waits for the writer and this attempt may still give way, throws
    // TransactionYieldedException, so the attempt is rolled back, the
    // waiting operations run and the body starts again. Call it only at
    // the outermost level, between steps whose every effect lives in this
    // transaction. Anywhere else it does nothing.
    void yieldToWaitingWrites() const;

    // Work running on this handle that its caller may not wait for (an
    // index refresh started inside the transaction): commit and rollback
    // wait until it has ended, so it never outlives the transaction.
    void holdOpenFor(Completer<Unit> work);

    bool isOpen() const;
    quint64 id() const;
    int depth() const;
    const ScopePtr& scope() const;

private:
    friend class TarloDatabase;
    friend class detail::DatabaseCore;
    explicit DatabaseTransaction(std::shared_ptr<detail::TransactionState> state);
    void allowYield(bool allowed);

    template <typename Fn, typename R = detail::ResultOf<Fn, Connection&>>
    QCoro::Task<R> run(OperationKind kind, Fn fn, QString sql)
    {
        auto slot = std::make_shared<typename detail::Slot<R>::element_type>();
        auto job = detail::makeJob<Fn, R>(std::move(fn), slot);
        co_await runJob(kind, std::move(job), std::move(sql));
        co_return detail::takeSlot<R>(slot);
    }
    QCoro::Task<void> runJob(OperationKind kind, std::function<void(Connection&)> job, QString sql);

    std::shared_ptr<detail::TransactionState> state_;
};

// The one database object of the process.
//
// All calls come from the UI thread (or another thread with an event loop)
// and resume there. Statements run on worker threads: one writer and two
// readers, each with its own connection to the one file (WAL). Nothing
// touches the file before the first operation; that one finds the file,
// opens the pool and sets up the schema (retrying a locked or damaged open).
//
//   auto songs = co_await db.read([](Connection& c) { ... });      // a reader
//   co_await db.write([](Connection& c) { ... });                  // writer, own transaction
//   const SqlParams params{id};
//   auto rows = co_await db.select<Song>(kSql, params, mapSong);   // reader, or writer when it writes
//   co_await db.transaction([&](DatabaseTransaction& tx) -> QCoro::Task<> {
//       co_await tx.write(...);  co_await someAwait();  co_await tx.write(...);
//   });
//   auto watch = db.watch<int>({SongsTable::info()}, [](Connection& c) { ... });
//
// A library-sync run that holds the execution lease passes its
// SyncWriteFence (sync_write_fence.h) as the scope of every call, and its
// transactions hand it on: each of its writes then renews and checks the
// lease in the write's own transaction.
//
// The functions given to read/write run on a worker thread: they must only
// use their arguments and what they captured by value.
//
// g++ 12 destroys a capturing lambda or an aggregate-initialised temporary
// written inside a co_await expression twice (and refuses braced lists
// there). Name such values before awaiting:
//   auto insert = [id](Connection& c) { ... };
//   co_await db.write(insert);
class TarloDatabase {
public:
    static constexpr int kSchemaVersion = 122;

    TarloDatabase();
    explicit TarloDatabase(std::unique_ptr<ReopeningExecutor> executor,
                           DatabaseDamageMonitor::Options damageOptions = {});
    ~TarloDatabase();
    TarloDatabase(const TarloDatabase&) = delete;
    TarloDatabase& operator=(const TarloDatabase&) = delete;

    // fn(Connection&) on a reader, inside a read transaction (one snapshot).
    template <typename Fn>
    QCoro::Task<detail::ResultOf<Fn, Connection&>> read(Fn fn, ScopePtr scope = {})
    {
        return run<Fn>(OperationKind::Read, false, std::move(fn), {}, std::move(scope));
    }
    // fn(Connection&) on the writer, in a transaction of its own: all of it
    // is committed or none. Watches of the touched tables run after commit.
    template <typename Fn>
    QCoro::Task<detail::ResultOf<Fn, Connection&>> write(Fn fn, ScopePtr scope = {})
    {
        return run<Fn>(OperationKind::Write, true, std::move(fn), {}, std::move(scope));
    }
    // fn(Connection&) on the writer outside any transaction (pragmas, data
    // version). Queues behind an open transaction like any write.
    template <typename Fn>
    QCoro::Task<detail::ResultOf<Fn, Connection&>> exclusive(Fn fn, ScopePtr scope = {})
    {
        return run<Fn>(OperationKind::Exclusive, true, std::move(fn), {}, std::move(scope));
    }

    // On a reader, unless the statement writes (INSERT ... RETURNING, say)
    // or the scope sends it to the writer: SQLite tells which when it
    // compiles the statement, and the answer is remembered for the text.
    template <typename T>
    QCoro::Task<std::vector<T>> select(QString sql, SqlParams params, RowMapper<T> mapper, ScopePtr scope = {})
    {
        auto rows = std::make_shared<std::optional<std::vector<T>>>();
        auto job = [sql, params = std::move(params), mapper = std::move(mapper), rows](Connection& connection) {
            rows->emplace(selectRows<T>(connection, sql, params, mapper));
        };
        co_await runSelect(std::move(sql), std::move(job), std::move(scope));
        co_return std::move(**rows);
    }
    // One write statement; gives the number of changed rows.
    QCoro::Task<int> execute(QString sql, SqlParams params = {}, ScopePtr scope = {});

    // Opens a transaction once the writer is free.
    QCoro::Task<DatabaseTransaction> beginTransaction(ScopePtr scope = {});
    // Runs fn(tx) -> QCoro::Task<R>: commits when it returns, rolls back
    // when it throws (and passes the error on).
    template <typename Fn>
    auto transaction(Fn fn, ScopePtr scope = {}) -> detail::ResultOf<Fn, DatabaseTransaction&>;
    // transaction(fn) for a long write that lets short ones go first:
    // where fn calls tx.yieldToWaitingWrites() and an operation waits for
    // the writer, the attempt is rolled back and fn runs again from the
    // start in a new transaction, at most maxYields times; the last attempt
    // holds the writer to its end. Readers only ever see the one commit.
    // fn must leave nothing behind outside the transaction before its last
    // yield point, since a yielded attempt leaves no trace.
    template <typename Fn>
    auto yieldingTransaction(Fn fn, int maxYields, ScopePtr scope = {}) -> detail::ResultOf<Fn, DatabaseTransaction&>;

    // query(Connection&) on a reader now and after every commit that
    // touched one of the tables; see WatchQuery.
    template <typename T>
    std::unique_ptr<Watch<T>> watch(const WatchedTables& tables, std::function<T(Connection&)> query,
                                    WatchOptions options = {})
    {
        std::unique_ptr<Watch<T>> watch(new Watch<T>(core_, tables, std::move(query), options));
        watch->start();
        return watch;
    }
    template <typename T>
    std::unique_ptr<Watch<std::vector<T>>> watch(QString sql, SqlParams params, const WatchedTables& tables,
                                                 RowMapper<T> mapper, WatchOptions options = {})
    {
        return watch<std::vector<T>>(
            tables,
            [sql, params = std::move(params), mapper = std::move(mapper)](Connection& c) {
                return selectRows<T>(c, sql, params, mapper);
            },
            options);
    }

    // Adds a link to the executor chain; the link added last is outermost.
    void addInterceptor(std::shared_ptr<DatabaseInterceptor> interceptor);

    QCoro::Task<QString> databaseFile();
    // Opens (creating or upgrading as needed), then tells whether the
    // stored-path rebase failed, in which case file sweeps must be skipped.
    QCoro::Task<bool> ensureOpenedForCleanup();
    QCoro::Task<qint64> readDataVersion();
    // Stops the watches, then closes the pool. Later calls fail with
    // "database closed".
    QCoro::Task<void> close();

    bool pathRebaseFailed() const;
    void setPathRebaseFailed(bool failed);
    ReopeningExecutor& executor();

    // The damage state: what the repair screen watches and what the repair
    // works on.
    DatabaseDamageMonitor& damageMonitor();
    // Tells of every write refused because the disk is full.
    DiskFullNotifier& diskFullNotifier() { return *diskFull_; }
    DamageNotifier& damageListenable();
    // Confirms a suspected damage after a failure seen elsewhere.
    QCoro::Task<DamageVerdict> verifyDamage(std::exception_ptr error);
    QCoro::Task<DamageVerdict> recheckDamage();
    // Every watch query runs again, as after a write to every table.
    void notifyAllTablesUpdated();
    // Watch queries alive on this database.
    qsizetype watchCount() const;

    // The database's one definition of each table, made with it.
#define TARLO_DATABASE_TABLE_ACCESSOR(Type, accessor) const Type& accessor() const;
    TARLO_DATABASE_TABLES(TARLO_DATABASE_TABLE_ACCESSOR)
#undef TARLO_DATABASE_TABLE_ACCESSOR
    const DatabaseTables& tables() const { return *tables_; }

    // The database's one object of each data-access kind, made the first
    // time it is asked for and kept until the database goes. Objects made
    // over a transaction, a scope or a clock of their own are made by the
    // caller instead.
#define TARLO_DATABASE_DAO_ACCESSOR(Type, accessor) Type& accessor();
    TARLO_DATABASE_DAOS(TARLO_DATABASE_DAO_ACCESSOR)
#undef TARLO_DATABASE_DAO_ACCESSOR

    // One T per database object, made on first use and shared by every
    // data-access object on it (the single-flight index refreshes, say).
    // UI thread only.
    template <typename T>
    std::shared_ptr<T> sharedState()
    {
        std::shared_ptr<void>& slot = sharedStates_[std::type_index(typeid(T))];
        if (!slot) {
            slot = std::make_shared<T>();
        }
        return std::static_pointer_cast<T>(slot);
    }

private:
    template <typename Fn, typename R = detail::ResultOf<Fn, Connection&>>
    QCoro::Task<R> run(OperationKind kind, bool onWriter, Fn fn, QString sql, ScopePtr scope)
    {
        auto slot = std::make_shared<typename detail::Slot<R>::element_type>();
        auto job = detail::makeJob<Fn, R>(std::move(fn), slot);
        co_await runJob(kind, onWriter, std::move(job), std::move(sql), std::move(scope));
        co_return detail::takeSlot<R>(slot);
    }
    QCoro::Task<void> runJob(OperationKind kind, bool onWriter, std::function<void(Connection&)> job, QString sql,
                             ScopePtr scope);
    QCoro::Task<void> runSelect(QString sql, std::function<void(Connection&)> job, ScopePtr scope);

    // Before core_: the connections hold them too.
    std::shared_ptr<const DatabaseTables> tables_;
    std::shared_ptr<detail::DatabaseCore> core_;
    std::shared_ptr<DiskFullNotifier> diskFull_ = std::make_shared<DiskFullNotifier>();
    // After core_: goes first, while the database still stands.
    std::unordered_map<std::type_index, std::shared_ptr<void>> sharedStates_;

    // Made on any thread that asks first; a data-access object may ask for
    // another one while it is being made.
    template <typename T>
    struct LazyDao {
        std::once_flag once;
        std::unique_ptr<T> object;
    };
    template <typename T>
    T& lazyDao(LazyDao<T>& slot);
    // Last: they go first, while everything they use still stands.
#define TARLO_DATABASE_DAO_MEMBER(Type, accessor) LazyDao<Type> accessor##_;
    TARLO_DATABASE_DAOS(TARLO_DATABASE_DAO_MEMBER)
#undef TARLO_DATABASE_DAO_MEMBER
};

namespace detail {

// The shared part of transaction() for the database and for handles:
// begin, run the body, commit or roll back.
template <typename Begin, typename Fn>
auto runTransactionBody(Begin begin, Fn fn) -> ResultOf<Fn, DatabaseTransaction&>
{
    using Task = ResultOf<Fn, DatabaseTransaction&>;
    using R = typename Task::value_type;
    DatabaseTransaction tx = co_await begin();
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<R>, Unit, R>> result;
    try {
        if constexpr (std::is_void_v<R>) {
            co_await fn(tx);
            result.emplace();
        } else {
            result.emplace(co_await fn(tx));
        }
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        if (tx.isOpen()) {
            try {
                co_await tx.rollback();
            } catch (...) {
                // The body's error is the one to report.
            }
        }
        std::rethrow_exception(error);
    }
    if (tx.isOpen()) {
        co_await tx.commit();
    }
    if constexpr (!std::is_void_v<R>) {
        co_return std::move(*result);
    }
}

} // namespace detail

// Sets the damaged file aside and opens a fresh database in its place; then
// every watch query runs again. Throws when the database is not marked
// damaged or a step fails (the next call resumes where this one stopped).
QCoro::Task<void> repairDatabaseFile(TarloDatabase& database);

template <typename Fn>
auto TarloDatabase::transaction(Fn fn, ScopePtr scope) -> detail::ResultOf<Fn, DatabaseTransaction&>
{
    return detail::runTransactionBody([this, scope] { return beginTransaction(scope); }, std::move(fn));
}

template <typename Fn>
auto TarloDatabase::yieldingTransaction(Fn fn, int maxYields, ScopePtr scope)
    -> detail::ResultOf<Fn, DatabaseTransaction&>
{
    using R = typename detail::ResultOf<Fn, DatabaseTransaction&>::value_type;
    for (int attempt = 0;; ++attempt) {
        const bool mayYield = attempt < maxYields;
        auto body = [&fn, mayYield](DatabaseTransaction& tx) {
            tx.allowYield(mayYield);
            return fn(tx);
        };
        std::optional<std::conditional_t<std::is_void_v<R>, Unit, R>> result;
        try {
            if constexpr (std::is_void_v<R>) {
                auto run = transaction(body, scope);
                co_await std::move(run);
                result.emplace();
            } else {
                auto run = transaction(body, scope);
                result.emplace(co_await std::move(run));
            }
        } catch (const TransactionYieldedException&) {
            if (!mayYield) {
                throw;
            }
        }
        if (result) {
            if constexpr (std::is_void_v<R>) {
                co_return;
            } else {
                co_return std::move(*result);
            }
        }
    }
}

template <typename Fn>
auto DatabaseTransaction::transaction(Fn fn) -> detail::ResultOf<Fn, DatabaseTransaction&>
{
    return detail::runTransactionBody([this] { return begin(); }, std::move(fn));
}

} // namespace tarlo
