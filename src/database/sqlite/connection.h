#pragma once

#include "database/sqlite/sqlite_error.h"

#include <QByteArray>
#include <QString>
#include <QThread>

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tarlo {

class Connection;
class DatabaseTables;

enum class StepResult { Row, Done, Error };

enum class ColumnType { Integer, Float, Text, Blob, Null };

// One prepared statement. Binding indexes start at 1, columns at 0, as in SQLite.
class Statement {
public:
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    void bindNull(int index);
    void bindInt64(int index, qint64 value);
    void bindInt(int index, qint64 value) = delete; // no silent narrowing
    void bindBool(int index, bool value) { bindInt64(index, value ? 1 : 0); }
    void bindDouble(int index, double value);
    void bindText(int index, const QString& value);
    void bindBlob(int index, const QByteArray& value);
    // A value or SQL NULL.
    void bindOptional(int index, const std::optional<QString>& value);
    void bindOptional(int index, const std::optional<qint64>& value);
    void bindOptional(int index, const std::optional<double>& value);
    int parameterIndex(const char* name) const;
    int parameterCount() const;

    // Steps once; errors reach the connection's error hook and then throw.
    StepResult step();
    // Steps until done, throwing on error.
    void run();
    void reset();
    void clearBindings();

    // The connection that prepared it.
    const Connection& connection() const { return *connection_; }

    int columnCount() const;
    QString columnName(int column) const;
    // Index of a result column by its name, or -1.
    int columnIndex(const QString& name) const;
    int columnIndex(const std::string& utf8Name) const;
    // Positions of result columns that a row reader worked out once for this
    // statement, under its own key (a table, say) and prefix; nullptr until
    // kept. Dropped when SQLite recompiles the statement, whose columns may
    // then differ.
    const std::vector<int>* columnMap(const void* key, const QString& prefix) const;
    const std::vector<int>& keepColumnMap(const void* key, const QString& prefix, std::vector<int> positions) const;
    ColumnType columnType(int column) const;
    bool columnIsNull(int column) const { return columnType(column) == ColumnType::Null; }
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;
    QByteArray columnBlob(int column) const;

    QString sql() const;
    // True when running it leaves the database as it was (a plain select).
    bool isReadOnly() const;
    sqlite3_stmt* raw() const { return stmt_; }

private:
    friend class Connection;
    Statement(Connection* connection, sqlite3_stmt* stmt);
    // Forgets what was worked out from the result columns once SQLite has
    // recompiled the statement.
    void dropStaleColumnCaches() const;

    struct ColumnMap {
        const void* key;
        QString prefix;
        std::vector<int> positions;
    };

    // Tells the connection's write listener the tables the statement writes
    // when the run that is ending changed rows.
    void endRun();

    Connection* connection_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    // The tables it writes, as the authorizer named them when it was
    // compiled, and the connection's count of changed rows when its current
    // run began (-1 between runs).
    std::vector<std::string> writes_;
    qint64 changesAtStart_ = -1;
    mutable int compiledAs_ = 0; // recompile count the caches below belong to
    mutable std::optional<std::unordered_map<std::string, int>> columnIndexes_;
    mutable std::vector<ColumnMap> columnMaps_;
    // The UTF-8 of bound texts, kept until rebound so that SQLite need not
    // copy them (index 0 unused).
    std::vector<QByteArray> boundTexts_;
};

namespace detail {
struct CachedStatementEntry;
}

// A statement handed out by Connection::cached(): reset, bindings cleared.
// Destroying the handle resets the statement (so it holds no lock) and
// leaves it in the cache for the next use.
class CachedStatement {
public:
    CachedStatement(CachedStatement&& other) noexcept;
    CachedStatement& operator=(CachedStatement&&) = delete;
    CachedStatement(const CachedStatement&) = delete;
    ~CachedStatement();

    Statement& operator*() { return statement(); }
    Statement* operator->() { return &statement(); }
    Statement& statement();

private:
    friend class Connection;
    explicit CachedStatement(detail::CachedStatementEntry* entry);
    explicit CachedStatement(Statement own);

    detail::CachedStatementEntry* entry_ = nullptr;
    std::optional<Statement> own_; // when the cached one was already in use
};

// Owns one sqlite3 handle. Belongs to the thread that opened it.
class Connection {
public:
    enum class OpenMode { ReadWriteCreate, ReadWrite, ReadOnly };

    // Called with every failing result code before the failure is thrown,
    // so damage detection can look at it in one place.
    using ErrorHook = std::function<void(int extendedCode, const QString& message, const QString& sql)>;

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    static std::unique_ptr<Connection> open(const QString& path, OpenMode mode = OpenMode::ReadWriteCreate);

    void setErrorHook(ErrorHook hook) { errorHook_ = std::move(hook); }

    // The table definitions of the database object this connection serves;
    // null for a connection opened outside one. Immutable, so any thread
    // may read them.
    void attachTables(std::shared_ptr<const DatabaseTables> tables) { tables_ = std::move(tables); }
    const DatabaseTables* attachedTables() const { return tables_.get(); }

    // Told the name of each table that a statement writes (insert, update,
    // delete; also those reached through triggers and foreign-key actions)
    // as SQLite named them when it compiled it, each time a run of the
    // statement ends having changed rows. A run that changed none (a delete
    // or an update that matched nothing) names no table, so that the watches
    // of those tables need not run again.
    using WriteListener = std::function<void(const char* table)>;
    void setWriteListener(WriteListener listener);

    // Prepares a statement for one use.
    Statement prepare(const QString& sql);

    // Statements kept prepared for SQL that does not change between uses
    // (the most recently used kCachedStatements of them). Never for text
    // with values in it: those are bound.
    static constexpr std::size_t kCachedStatements = 96;
    CachedStatement cached(const QString& sql);
    // For generated SQL: key names the text buildSql() gives, and begins with
    // kGeneratedKeyMark so that it never equals a statement's own text.
    static constexpr char kGeneratedKeyMark = '\x01';
    template <typename BuildSql>
    CachedStatement cached(std::string_view key, const BuildSql& buildSql)
    {
        Q_ASSERT(!key.empty() && key.front() == kGeneratedKeyMark);
        return lookUp(key, SqlBuilder{&buildSql, [](const void* build) {
                                          return (*static_cast<const BuildSql*>(build))();
                                      }});
    }
    std::size_t cachedStatementCount() const { return cacheIndex_.size(); }
    // Runs one or more statements that take no parameters.
    void execute(const QString& sql);
    // First column of the first row as an integer (or nullopt when no row).
    std::optional<qint64> queryInt64(const QString& sql);
    std::optional<QString> queryText(const QString& sql);

    qint64 lastInsertRowId() const;
    int changes() const;
    qint64 totalChanges() const;
    bool inTransaction() const;
    QString path() const { return path_; }
    sqlite3* raw() const { return db_; }

    // Fails with SqliteException unless the result code is OK/ROW/DONE.
    void check(int resultCode, const QString& sql = {}) const;
    [[noreturn]] void fail(int resultCode, const QString& sql) const;

    void assertThread() const;

private:
    friend class Statement;
    Connection(sqlite3* db, QString path);
    sqlite3_stmt* compile(const char* sql, int size, const char** tail, std::vector<std::string>& writes);
    static int authorize(void* self, int action, const char* first, const char*, const char*, const char*);
    // Called only on a miss; no std::function, whose allocation would show
    // on the hot path.
    struct SqlBuilder {
        const void* context;
        QString (*build)(const void* context);
        QString operator()() const { return build(context); }
    };
    CachedStatement lookUp(std::string_view key, SqlBuilder buildSql);

    sqlite3* db_;
    QString path_;
    QThread* thread_;
    ErrorHook errorHook_;
    WriteListener writeListener_;
    std::shared_ptr<const DatabaseTables> tables_;
    // The tables of the statement being compiled.
    std::vector<std::string>* compilingWrites_ = nullptr;
    // Most recently used first.
    std::list<std::unique_ptr<detail::CachedStatementEntry>> cache_;
    std::unordered_map<std::string_view, std::list<std::unique_ptr<detail::CachedStatementEntry>>::iterator> cacheIndex_;
};

// Rolls back in its destructor unless commit() ran.
class Transaction {
public:
    enum class Kind { Deferred, Immediate, Exclusive };

    explicit Transaction(Connection& connection, Kind kind = Kind::Immediate);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    void commit();
    void rollback();
    bool isActive() const { return active_; }

private:
    Connection& connection_;
    bool active_ = false;
};

// Joins the transaction already open on the connection, or opens its own;
// commit() ends only a transaction this object opened, so a group of
// statements commits together whether or not a caller wrapped it.
class JoinedTransaction {
public:
    explicit JoinedTransaction(Connection& connection, Transaction::Kind kind = Transaction::Kind::Immediate)
    {
        if (!connection.inTransaction()) {
            own_.emplace(connection, kind);
        }
    }

    void commit()
    {
        if (own_) {
            own_->commit();
        }
    }

private:
    std::optional<Transaction> own_;
};

} // namespace tarlo
