/*
 * Wraps a sqlite3 handle, its prepared statements, a statement cache and transactions, and reports
 * which tables were written. While SQL compiles, the authorizer collects the written tables, which
 * are then stored in the Statement. The first step() of a run notes the handle's change count;
 * endRun() compares it when the run ends and calls the write listener if it moved. Failures on an
 * open connection go through fail(), which calls the error hook and throws. Statements and cache
 * handles point back into their Connection, so they must be gone before it is.
 */
#include "database/sqlite/connection.h"

#include <sqlite3.h>

namespace tarlo {

namespace detail {

// The entry owns the key bytes that cacheIndex_ views, and it lives behind a unique_ptr, so
// neither those views nor a handle's entry pointer break when the list is reordered.
struct CachedStatementEntry {
    std::string key;
    std::optional<Statement> statement;
    bool inUse = false;
};

} // namespace detail

// ---- Statement ----

Statement::Statement(Connection* connection, sqlite3_stmt* stmt)
    : connection_(connection)
    , stmt_(stmt)
{
}

Statement::Statement(Statement&& other) noexcept
    : connection_(other.connection_)
    , stmt_(other.stmt_)
    , writes_(std::move(other.writes_))
    , changesAtStart_(other.changesAtStart_)
    , compiledAs_(other.compiledAs_)
    , columnIndexes_(std::move(other.columnIndexes_))
    , columnMaps_(std::move(other.columnMaps_))
    , boundTexts_(std::move(other.boundTexts_))
{
    // The emptied source then finalises nothing, as sqlite3_finalize accepts null, and does not
    // report the run a second time. Moving boundTexts_ leaves the text bytes where they are, so
    // SQLite's pointers to them stay valid.
    other.stmt_ = nullptr;
    other.changesAtStart_ = -1;
}

Statement& Statement::operator=(Statement&& other) noexcept
{
    if (this != &other) {
        // The old run must end while connection_ and writes_ still belong to it, and the old
        // statement must be finalised before boundTexts_ is replaced, because it may still point
        // at those bytes.
        endRun();
        sqlite3_finalize(stmt_);
        connection_ = other.connection_;
        stmt_ = other.stmt_;
        writes_ = std::move(other.writes_);
        changesAtStart_ = other.changesAtStart_;
        other.changesAtStart_ = -1;
        compiledAs_ = other.compiledAs_;
        columnIndexes_ = std::move(other.columnIndexes_);
        columnMaps_ = std::move(other.columnMaps_);
        boundTexts_ = std::move(other.boundTexts_);
        other.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement()
{
    // The write listener can be called from here, so it must not throw: an exception leaving a
    // destructor ends the program.
    endRun();
    sqlite3_finalize(stmt_);
}

void Statement::endRun()
{
    if (changesAtStart_ < 0) {
        return;
    }
    const qint64 before = changesAtStart_;
    // Cleared before the listener is called, so that ending the same run again does nothing.
    changesAtStart_ = -1;
    // The count takes in rows changed by triggers and foreign-key actions.
    if (sqlite3_total_changes64(connection_->raw()) == before || !connection_->writeListener_) {
        return;
    }
    // The count belongs to the whole handle, so a move from 10 to 12 reports all of writes_, even
    // a table whose own rows stayed the same.
    for (const std::string& table : writes_) {
        connection_->writeListener_(table.c_str());
    }
}

// The statement text is built only for a failure: binding is on the hot path.
#define TARLO_CHECK_BIND(call)                       \
    do {                                             \
        const int rc = (call);                       \
        if (rc != SQLITE_OK) {                       \
            connection_->fail(rc, sql());            \
        }                                            \
    } while (false)

void Statement::bindNull(int index)
{
    TARLO_CHECK_BIND(sqlite3_bind_null(stmt_, index));
}

void Statement::bindInt64(int index, qint64 value)
{
    TARLO_CHECK_BIND(sqlite3_bind_int64(stmt_, index, value));
}

// SQLite turns a NaN into NULL.
void Statement::bindDouble(int index, double value)
{
    TARLO_CHECK_BIND(sqlite3_bind_double(stmt_, index, value));
}

void Statement::bindText(int index, const QString& value)
{
    if (value.isNull()) {
        // A null QString is still an empty text, never SQL NULL.
        TARLO_CHECK_BIND(sqlite3_bind_text(stmt_, index, "", 0, SQLITE_STATIC));
        return;
    }
    QByteArray utf8 = value.toUtf8();
    // SQLite refuses an index below 1, such as the 0 that parameterIndex() gives for an unknown
    // name, with SQLITE_RANGE. It is handled apart because it could not be used as a subscript of
    // boundTexts_.
    if (index <= 0) {
        TARLO_CHECK_BIND(sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                             SQLITE_TRANSIENT, SQLITE_UTF8));
        return;
    }
    // SQLite keeps the pointer; the bytes stay in boundTexts_ until the
    // index is bound again or the statement goes.
    TARLO_CHECK_BIND(sqlite3_bind_text64(stmt_, index, utf8.constData(), static_cast<sqlite3_uint64>(utf8.size()),
                                         SQLITE_STATIC, SQLITE_UTF8));
    // Binding index 3 first grows the vector to 4 slots. Growing moves the QByteArray objects but
    // not the bytes they own, so texts bound earlier stay where SQLite expects them.
    if (boundTexts_.size() <= static_cast<std::size_t>(index)) {
        boundTexts_.resize(static_cast<std::size_t>(index) + 1);
    }
    // The previous text of this index is released here, after the bind above has made SQLite let
    // go of it.
    boundTexts_[static_cast<std::size_t>(index)] = std::move(utf8);
}

// SQLITE_TRANSIENT makes SQLite copy the bytes, so value need not outlive the call.
void Statement::bindBlob(int index, const QByteArray& value)
{
    TARLO_CHECK_BIND(sqlite3_bind_blob64(stmt_, index, value.constData(), static_cast<sqlite3_uint64>(value.size()),
                                         SQLITE_TRANSIENT));
}

#undef TARLO_CHECK_BIND

void Statement::bindOptional(int index, const std::optional<QString>& value)
{
    value ? bindText(index, *value) : bindNull(index);
}

void Statement::bindOptional(int index, const std::optional<qint64>& value)
{
    value ? bindInt64(index, *value) : bindNull(index);
}

void Statement::bindOptional(int index, const std::optional<double>& value)
{
    value ? bindDouble(index, *value) : bindNull(index);
}

// The name includes its prefix character, as in ":id". An unknown name gives 0, which the bind
// methods reject.
int Statement::parameterIndex(const char* name) const
{
    return sqlite3_bind_parameter_index(stmt_, name);
}

int Statement::parameterCount() const
{
    return sqlite3_bind_parameter_count(stmt_);
}

StepResult Statement::step()
{
    // The count is taken at the first step of a run and kept for the later ones: if it is 40 when
    // the first row comes back, the next step still compares against 40. Statements that write no
    // table skip this.
    if (changesAtStart_ < 0 && !writes_.empty()) {
        changesAtStart_ = sqlite3_total_changes64(connection_->raw());
    }
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) {
        return StepResult::Row;
    }
    // An error ends the run as well, since rows changed before it can remain, as with INSERT OR
    // FAIL.
    endRun();
    if (rc == SQLITE_DONE) {
        return StepResult::Done;
    }
    connection_->fail(sqlite3_extended_errcode(connection_->raw()), sql());
}

// Rows that come back, for example from a RETURNING clause, are discarded.
void Statement::run()
{
    while (step() == StepResult::Row) {
    }
}

void Statement::reset()
{
    endRun();
    // sqlite3_reset returns the error of the last step again; step() has already thrown it, so the
    // result is ignored. Bindings survive a reset.
    sqlite3_reset(stmt_);
}

void Statement::clearBindings()
{
    // Parameters become NULL, while boundTexts_ keeps its bytes until an index is bound again.
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(stmt_);
}

QString Statement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(stmt_, column));
}

int Statement::columnIndex(const QString& name) const
{
    return columnIndex(name.toStdString());
}

void Statement::dropStaleColumnCaches() const
{
    // The final 0 reads the counter without resetting it, so a difference from compiledAs_ means a
    // recompile since the last look. After a column is added, a "SELECT *" may have other
    // positions, and both caches are dropped.
    const int compiled = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (compiled != compiledAs_) {
        compiledAs_ = compiled;
        columnIndexes_.reset();
        columnMaps_.clear();
    }
}

const std::vector<int>* Statement::columnMap(const void* key, const QString& prefix) const
{
    dropStaleColumnCaches();
    for (const ColumnMap& map : columnMaps_) {
        if (map.key == key && map.prefix == prefix) {
            return &map.positions;
        }
    }
    return nullptr;
}

const std::vector<int>& Statement::keepColumnMap(const void* key, const QString& prefix,
                                                 std::vector<int> positions) const
{
    dropStaleColumnCaches();
    // push_back may move the stored maps, so a reference or pointer obtained earlier from here or
    // from columnMap() must not be used after this call. Duplicates are not checked for;
    // columnMap() returns the first match.
    columnMaps_.push_back({key, prefix, std::move(positions)});
    return columnMaps_.back().positions;
}

int Statement::columnIndex(const std::string& utf8Name) const
{
    dropStaleColumnCaches();
    if (!columnIndexes_) {
        columnIndexes_.emplace();
        const int count = columnCount();
        for (int i = 0; i < count; ++i) {
            // emplace keeps the first entry for a repeated name: with "id" at columns 0 and 4, the
            // lookup gives 0. Matching is case-sensitive.
            columnIndexes_->emplace(sqlite3_column_name(stmt_, i), i);
        }
    }
    const auto it = columnIndexes_->find(utf8Name);
    return it == columnIndexes_->end() ? -1 : it->second;
}

// Ask for the type before reading the value as another type, because SQLite leaves it undefined
// after a conversion.
ColumnType Statement::columnType(int column) const
{
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
        return ColumnType::Integer;
    case SQLITE_FLOAT:
        return ColumnType::Float;
    case SQLITE_TEXT:
        return ColumnType::Text;
    case SQLITE_BLOB:
        return ColumnType::Blob;
    default:
        return ColumnType::Null;
    }
}

qint64 Statement::columnInt64(int column) const
{
    return sqlite3_column_int64(stmt_, column);
}

double Statement::columnDouble(int column) const
{
    return sqlite3_column_double(stmt_, column);
}

QString Statement::columnText(int column) const
{
    // The text must be fetched before its size: the call may convert the value to UTF-8, and the
    // byte count then refers to the converted form.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    return text ? QString::fromUtf8(text, size) : QString();
}

QByteArray Statement::columnBlob(int column) const
{
    const void* data = sqlite3_column_blob(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // SQLite returns a null pointer for a zero-length blob too, so both it and SQL NULL give an
    // empty array here; columnIsNull() tells them apart.
    return data ? QByteArray(static_cast<const char*>(data), size) : QByteArray();
}

QString Statement::sql() const
{
    return stmt_ ? QString::fromUtf8(sqlite3_sql(stmt_)) : QString();
}

bool Statement::isReadOnly() const
{
    return sqlite3_stmt_readonly(stmt_) != 0;
}

// ---- CachedStatement ----

CachedStatement::CachedStatement(detail::CachedStatementEntry* entry)
    : entry_(entry)
{
    entry_->inUse = true;
}

CachedStatement::CachedStatement(Statement own)
    : own_(std::move(own))
{
}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : entry_(other.entry_)
    , own_(std::move(other.own_))
{
    // Without this the source's destructor would reset the statement and mark it free while the
    // new handle still uses it. own_ needs its own reset because a moved-from optional still holds
    // a value.
    other.entry_ = nullptr;
    other.own_.reset();
}

CachedStatement::~CachedStatement()
{
    if (entry_) {
        // The reset can call the write listener. The entry is still marked in use at that point,
        // so a listener asking for the same SQL gets a separate statement.
        entry_->statement->reset();
        entry_->inUse = false;
    }
}

Statement& CachedStatement::statement()
{
    return entry_ ? *entry_->statement : *own_;
}

// ---- Connection ----

Connection::Connection(sqlite3* db, QString path)
    : db_(db)
    , path_(std::move(path))
    , thread_(QThread::currentThread())
{
}

Connection::~Connection()
{
    // The index goes first because its keys are views into the strings of the cache entries.
    cacheIndex_.clear();
    cache_.clear(); // finalised before the handle closes
    sqlite3_close_v2(db_);
}

// Observes and refuses nothing. SQLite calls it while compiling, not while rows are written, which
// is why the names are kept for endRun().
int Connection::authorize(void* self, int action, const char* first, const char*, const char*, const char*)
{
    switch (action) {
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
    case SQLITE_DELETE: {
        auto* connection = static_cast<Connection*>(self);
        if (!first) {
            break;
        }
        if (connection->compilingWrites_) {
            // SQLite asks once per updated column, so an UPDATE of two columns adds its table
            // twice and the listener must accept repeats.
            connection->compilingWrites_->emplace_back(first);
        } else if (connection->writeListener_) {
            // Compiled inside SQLite (a statement compiled again after a
            // schema change, or one of a virtual table's own): told at once.
            connection->writeListener_(first);
        }
        break;
    }
    default:
        break;
    }
    return SQLITE_OK;
}

void Connection::setWriteListener(WriteListener listener)
{
    // Table names are collected whether or not a listener is set, so statements prepared earlier
    // report to a new one too.
    writeListener_ = std::move(listener);
}

CachedStatement Connection::cached(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    // The lambda and the key view refer to locals, which is enough because lookUp() does not keep
    // either beyond the call.
    const auto build = [&sql] { return sql; };
    return lookUp(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                  SqlBuilder{&build, [](const void* context) { return (*static_cast<const decltype(build)*>(context))(); }});
}

CachedStatement Connection::lookUp(std::string_view key, SqlBuilder buildSql)
{
    const auto found = cacheIndex_.find(key);
    if (found != cacheIndex_.end()) {
        detail::CachedStatementEntry& entry = **found->second;
        if (entry.inUse) {
            // The same text nested inside its own use: a statement of its own.
            return CachedStatement(prepare(buildSql()));
        }
        // Splicing moves the list node itself, so the iterator stored in cacheIndex_ stays valid.
        cache_.splice(cache_.begin(), cache_, found->second);
        entry.statement->clearBindings();
        return CachedStatement(&entry);
    }

    auto entry = std::make_unique<detail::CachedStatementEntry>();
    entry->key.assign(key);
    // Preparing comes before eviction, so SQL that fails to compile throws with the cache
    // unchanged.
    entry->statement.emplace(prepare(buildSql()));

    // With 96 entries, one is dropped and the new one brings the count back to 96. If all 96 are
    // held, none can go and the cache grows to 97; a miss drops at most one entry, so it does not
    // shrink back afterwards.
    if (cache_.size() >= kCachedStatements) {
        // Drop the least recently used one that nobody holds.
        for (auto it = std::prev(cache_.end());; --it) {
            if (!(*it)->inUse) {
                // Erased from the index before the entry is destroyed, since the index key points
                // into it.
                cacheIndex_.erase(std::string_view((*it)->key));
                cache_.erase(it);
                break;
            }
            if (it == cache_.begin()) {
                break;
            }
        }
    }
    cache_.push_front(std::move(entry));
    detail::CachedStatementEntry* kept = cache_.front().get();
    // The index must view the entry's own copy of the key, because the caller's bytes may be gone
    // after the call.
    cacheIndex_.emplace(std::string_view(kept->key), cache_.begin());
    return CachedStatement(kept);
}

std::unique_ptr<Connection> Connection::open(const QString& path, OpenMode mode)
{
    // NOMUTEX leaves out SQLite's own locking of the handle, so it must not be used by two threads
    // at once. With URI set, a path that begins with "file:" is read as a URI.
    int flags = SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI;
    switch (mode) {
    case OpenMode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    case OpenMode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case OpenMode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    }
    sqlite3* db = nullptr;
    const QByteArray file = path.toUtf8();
    const int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open usually still yields a handle that holds the details, so they are read
        // before it is closed. It is null when SQLite could not allocate one, and closing null
        // does nothing.
        const int code = db ? sqlite3_extended_errcode(db) : rc;
        const QString message = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw SqliteException(code, message);
    }
    sqlite3_extended_result_codes(db, 1);
    std::unique_ptr<Connection> connection(new Connection(db, path));
    // Set before the connection is handed out, so that its later compilations are seen. SQLite
    // keeps the raw pointer, which holds because a Connection can be neither copied nor moved.
    sqlite3_set_authorizer(db, &Connection::authorize, connection.get());
    return connection;
}

sqlite3_stmt* Connection::compile(const char* sql, int size, const char** tail, std::vector<std::string>& writes)
{
    sqlite3_stmt* stmt = nullptr;
    compilingWrites_ = &writes;
    const int rc = sqlite3_prepare_v3(db_, sql, size, 0, &stmt, tail);
    // Cleared before fail() can throw; otherwise the pointer would outlive the caller's vector,
    // and a later recompile would write through it instead of telling the listener.
    compilingWrites_ = nullptr;
    if (rc != SQLITE_OK) {
        fail(sqlite3_extended_errcode(db_), QString::fromUtf8(sql, size));
    }
    return stmt;
}

Statement Connection::prepare(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    std::vector<std::string> writes;
    // No tail is requested, so text after the first statement is ignored; several statements
    // belong in execute().
    Statement statement(this, compile(text.constData(), static_cast<int>(text.size()), nullptr, writes));
    statement.writes_ = std::move(writes);
    return statement;
}

void Connection::execute(const QString& sql)
{
    const QByteArray text = sql.toUtf8();
    const char* tail = text.constData();
    const char* end = tail + text.size();
    while (tail && tail < end) {
        const char* next = nullptr;
        std::vector<std::string> writes;
        // Each statement is compiled after the one before it has run, so "CREATE TABLE t(a);
        // INSERT INTO t VALUES(1)" works. If one fails, the earlier ones stay in effect unless a
        // surrounding transaction is rolled back.
        sqlite3_stmt* raw = compile(tail, static_cast<int>(end - tail), &next, writes);
        tail = next;
        if (!raw) {
            continue; // white space or a comment
        }
        Statement statement(this, raw);
        statement.writes_ = std::move(writes);
        statement.run();
    }
}

std::optional<qint64> Connection::queryInt64(const QString& sql)
{
    Statement statement = prepare(sql);
    // A NULL first column gives nullopt just as a missing row does, as with MAX() over an empty
    // table.
    if (statement.step() != StepResult::Row || statement.columnIsNull(0)) {
        return std::nullopt;
    }
    return statement.columnInt64(0);
}

std::optional<QString> Connection::queryText(const QString& sql)
{
    Statement statement = prepare(sql);
    if (statement.step() != StepResult::Row || statement.columnIsNull(0)) {
        return std::nullopt;
    }
    return statement.columnText(0);
}

qint64 Connection::lastInsertRowId() const
{
    return sqlite3_last_insert_rowid(db_);
}

// Counts rows changed directly by the latest insert, update or delete. Unlike totalChanges(), it
// leaves out triggers and foreign-key actions.
int Connection::changes() const
{
    return sqlite3_changes(db_);
}

qint64 Connection::totalChanges() const
{
    return sqlite3_total_changes64(db_);
}

bool Connection::inTransaction() const
{
    // SQLite switches autocommit off at BEGIN and on again at COMMIT or ROLLBACK, including a
    // rollback it makes itself.
    return sqlite3_get_autocommit(db_) == 0;
}

void Connection::check(int resultCode, const QString& sql) const
{
    if (resultCode == SQLITE_OK || resultCode == SQLITE_ROW || resultCode == SQLITE_DONE) {
        return;
    }
    fail(resultCode, sql);
}

void Connection::fail(int resultCode, const QString& sql) const
{
    const int extended = sqlite3_extended_errcode(db_);
    // The handle's code can be stale when a bind call failed on its own.
    const int code = (extended & 0xFF) == (resultCode & 0xFF) ? extended : resultCode;
    QString message = QString::fromUtf8(sqlite3_errmsg(db_));
    // "not an error" is SQLite's text for a handle without a recorded failure, so the text of the
    // code itself is used.
    if (message.isEmpty() || message == QLatin1String("not an error")) {
        message = QString::fromUtf8(sqlite3_errstr(code));
    }
    if (errorHook_) {
        errorHook_(code, message, sql);
    }
    throw SqliteException(code, message, sql);
}

void Connection::assertThread() const
{
    // Q_ASSERT_X compiles to nothing when QT_NO_DEBUG is defined, so release builds usually do not
    // check this.
    Q_ASSERT_X(QThread::currentThread() == thread_, "Connection", "used from a thread it does not belong to");
}

// ---- Transaction ----

Transaction::Transaction(Connection& connection, Kind kind)
    : connection_(connection)
{
    // SQLite rejects BEGIN inside an open transaction, so this throws there; JoinedTransaction
    // covers that case.
    switch (kind) {
    case Kind::Deferred:
        connection_.execute(QStringLiteral("BEGIN DEFERRED"));
        break;
    case Kind::Immediate:
        // Takes the write lock at once, so a competing writer shows up here and not at a later
        // write. DEFERRED waits until the first statement needs a lock.
        connection_.execute(QStringLiteral("BEGIN IMMEDIATE"));
        break;
    case Kind::Exclusive:
        connection_.execute(QStringLiteral("BEGIN EXCLUSIVE"));
        break;
    }
    active_ = true;
}

Transaction::~Transaction()
{
    if (active_) {
        try {
            rollback();
        } catch (...) {
            // The connection may already have rolled back on its own (for
            // example after SQLITE_FULL); nothing more to undo.
        }
    }
}

void Transaction::commit()
{
    // If COMMIT throws, active_ stays true and the destructor rolls back.
    connection_.execute(QStringLiteral("COMMIT"));
    active_ = false;
}

void Transaction::rollback()
{
    // Cleared first so that a ROLLBACK that throws is not tried again by the destructor.
    active_ = false;
    if (connection_.inTransaction()) {
        connection_.execute(QStringLiteral("ROLLBACK"));
    }
}

} // namespace tarlo
