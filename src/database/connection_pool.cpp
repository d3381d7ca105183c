#include "database/connection_pool.h"

#include "common/app_logger.h"
#include "common/freed_memory_release.h"
#include "database/connection_setup.h"
#include "database/database_errors.h"
#include "database/schema/schema_driver.h"
#include "database/schema/schema_exceptions.h"
#include "database/sqlite/connection.h"
#include "database/table_change_tracker.h"

#include <sqlite3.h>

#include <vector>

namespace tarlo {

namespace {

std::unique_ptr<DatabaseWorker> startWorker(const QString& role, const QString& path)
{
    auto worker = std::make_unique<DatabaseWorker>(role, path);
    worker->start();
    return worker;
}

// The writer creates the file and tracks what it changes; readers open it
// read-only, so a write sent to a reader fails instead of committing behind
// the watches' back. The writer also folds the log into the main file:
// SQLite's automatic checkpoint runs after the commit that passes its
// threshold.
enum class WorkerRole { Writer, Reader };

auto openOn(DatabaseWorker& worker, const QString& path, std::chrono::milliseconds busyLimit, WorkerRole role,
            const std::shared_ptr<const DatabaseTables>& tables)
{
    return worker.submit([path, busyLimit, role, tables, name = worker.role()](WorkerConnection& slot) {
        const bool writer = role == WorkerRole::Writer;
        try {
            slot.connection = Connection::open(
                path, writer ? Connection::OpenMode::ReadWriteCreate : Connection::OpenMode::ReadOnly);
            slot.connection->attachTables(tables);
            // Refused before the set-up below: switching the journal mode
            // would already rewrite the header of a newer release's file.
            const qint64 stored = readUserVersion(*slot.connection);
            if (stored > kSchemaVersion) {
                throw SchemaFromNewerReleaseException(stored);
            }
            slot.busyWaiter = configureConnection(*slot.connection, busyLimit);
            if (writer) {
                slot.changes = std::make_unique<TableChangeTracker>(*slot.connection);
            }
        } catch (...) {
            auto cause = std::current_exception();
            slot.changes.reset();
            slot.connection.reset();
            slot.busyWaiter.reset();
            try {
                std::rethrow_exception(cause);
            } catch (const SchemaFromNewerReleaseException&) {
                throw; // as the schema check reports it
            } catch (...) {
            }
            throw DatabaseWorkerException(name, cause);
        }
    });
}

} // namespace

ConnectionPool::ConnectionPool(std::chrono::milliseconds busyLimit, std::shared_ptr<const DatabaseTables> tables)
    : busyLimit_(busyLimit)
    , tables_(std::move(tables))
{
}

ConnectionPool::~ConnectionPool() = default; // workers finish their queues and join, the writer first

namespace {

[[noreturn]] void notOpen()
{
    throw DatabaseStateException(QStringLiteral("database connection closed"));
}

} // namespace

DatabaseWorker& ConnectionPool::writer()
{
    if (!open_ || !writer_) {
        notOpen();
    }
    return *writer_;
}

DatabaseWorker& ConnectionPool::readerAt(int index)
{
    if (!open_ || !readers_.at(index)) {
        notOpen();
    }
    return *readers_.at(index);
}

DatabaseWorker& ConnectionPool::reader()
{
    if (!open_) {
        notOpen();
    }
    // Least loaded first, a running job counted (a long read holds up
    // whatever queues behind it), taking turns on a tie.
    int chosen = nextReader_;
    for (int i = 0; i < kReaderCount; ++i) {
        const int candidate = (nextReader_ + i) % kReaderCount;
        if (readers_[candidate]->pendingJobs() < readers_[chosen]->pendingJobs()) {
            chosen = candidate;
        }
    }
    nextReader_ = (chosen + 1) % kReaderCount;
    return *readers_[chosen];
}

QCoro::Task<void> ConnectionPool::open(QString path)
{
    if (open_) {
        co_return;
    }
    if (closed_) {
        throw DatabaseStateException(QStringLiteral("database closed"));
    }
    if (opening_) {
        auto shared = opening_;
        co_await detail::Completion<Unit, true>(shared);
        co_return;
    }
    auto state = std::make_shared<detail::CompletionState<Unit>>();
    opening_ = state;
    path_ = path;
    std::exception_ptr error;
    try {
        co_await openWorkers();
    } catch (...) {
        error = std::current_exception();
    }
    if (error) {
        co_await stopWorkers();
    } else {
        open_ = true;
        memorySource_ = FreedMemoryRelease::addSource([this] { return releaseCacheMemory(); });
    }
    opening_.reset();
    if (error) {
        state->setError(error);
        std::rethrow_exception(error);
    }
    state->setValue(Unit{});
}

QCoro::Task<void> ConnectionPool::openWorkers()
{
    writer_ = startWorker(QStringLiteral("worker"), path_);
    for (auto& reader : readers_) {
        reader = startWorker(QStringLiteral("reader"), path_);
    }
    co_await openOn(*writer_, path_, busyLimit_, WorkerRole::Writer, tables_);
    for (auto& reader : readers_) {
        co_await openOn(*reader, path_, busyLimit_, WorkerRole::Reader, tables_);
    }
    auto schema = writer_->submit([](WorkerConnection& slot) { ensureSchema(*slot.connection); });
    co_await std::move(schema);
}

QCoro::Task<void> ConnectionPool::stopWorkers()
{
    memorySource_.reset();
    // Readers end first. The last connection to close folds the WAL into the
    // main file and deletes it, which a read-only reader cannot do: with a
    // reader last, the -wal and -shm files stay behind.
    std::vector<std::unique_ptr<DatabaseWorker>> readers;
    for (auto& reader : readers_) {
        if (reader) {
            readers.push_back(std::move(reader));
        }
    }
    for (auto& reader : readers) {
        reader->finish();
    }
    for (auto& reader : readers) {
        auto ended = reader->whenFinished();
        co_await std::move(ended);
    }
    if (!writer_) {
        co_return;
    }
    std::unique_ptr<DatabaseWorker> writer = std::move(writer_);
    // After the queued writes; the close then finds an empty log to delete.
    auto checkpoint = writer->submit([](WorkerConnection& slot) {
        if (slot.connection) {
            slot.connection->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
    });
    writer->finish();
    try {
        co_await std::move(checkpoint);
    } catch (const std::exception& error) {
        AppLogger::warning(QStringLiteral("Database checkpoint at close failed: ") + QString::fromUtf8(error.what()));
    }
    auto ended = writer->whenFinished();
    co_await std::move(ended);
}

QCoro::Task<void> ConnectionPool::releaseCacheMemory()
{
    // All are asked before the first await: the pool is not touched after it.
    std::vector<detail::Completion<Unit>> released;
    const auto release = [&](DatabaseWorker* worker) {
        if (worker && worker->pendingJobs() == 0) {
            released.push_back(worker->submit([](WorkerConnection& slot) {
                if (slot.connection) {
                    sqlite3_db_release_memory(slot.connection->raw());
                }
            }));
        }
    };
    if (open_) {
        release(writer_.get());
        for (const auto& reader : readers_) {
            release(reader.get());
        }
    }
    for (detail::Completion<Unit>& done : released) {
        co_await std::move(done);
    }
}

QCoro::Task<void> ConnectionPool::close()
{
    if (closing_) {
        // A close under way: done only once its workers have ended and
        // their connections (and file locks) are gone.
        auto shared = closing_;
        co_await detail::Completion<Unit, true>(shared);
        co_return;
    }
    auto state = std::make_shared<detail::CompletionState<Unit>>();
    closing_ = state;
    closed_ = true;
    if (opening_) {
        auto shared = opening_;
        try {
            co_await detail::Completion<Unit, true>(shared);
        } catch (...) {
            // A failed open leaves nothing to close.
        }
    }
    open_ = false;
    co_await stopWorkers();
    state->setValue(Unit{});
}

} // namespace tarlo
