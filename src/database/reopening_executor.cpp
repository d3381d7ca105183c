/*
 * Opens the connection pool in passes that concurrent callers share: ensureOpen() starts a pass or
 * joins the one in inFlight_, and runOpenPass() finds the file, asks the guard and tries the pool,
 * with a new pool after a lock or corruption error. The path is shared through file_ in the same
 * way, but a successful path stays there, while inFlight_ is cleared after each pass. No mutex
 * covers these members, so what is assigned before and after each co_await matters.
 */
#include "database/reopening_executor.h"

#include "database/database_errors.h"
#include "database/database_file_location.h"
#include "database/database_startup_events.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

ReopeningExecutor::Options withDefaults(ReopeningExecutor::Options options)
{
    if (!options.resolveFile) {
        options.resolveFile = [] { return resolveDatabaseFile(); };
    }
    if (!options.recordOpenEvent) {
        options.recordOpenEvent = recordDatabaseOpenEvent;
    }
    return options;
}

void recordQuietly(const ReopeningExecutor::Options& options, int attempt, bool success)
{
    try {
        options.recordOpenEvent(attempt, success);
    } catch (...) {
        // Start-up events never decide an open.
    }
}

// QCoro's sleep uses a coarse timer, which may end a second early.
QCoro::Task<void> sleepFor(std::chrono::milliseconds delay)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(delay);
    co_await qCoro(timer).waitForTimeout();
}

} // namespace

ReopeningExecutor::ReopeningExecutor()
    : ReopeningExecutor(Options{})
{
}

// newPool() reads options_ and tables_, so both must stay declared before delegate_ in the class.
ReopeningExecutor::ReopeningExecutor(Options options)
    : options_(withDefaults(std::move(options)))
    , delegate_(newPool())
{
}

std::shared_ptr<ConnectionPool> ReopeningExecutor::newPool() const
{
    return std::make_shared<ConnectionPool>(options_.busyLimit, tables_);
}

void ReopeningExecutor::attachTables(std::shared_ptr<const DatabaseTables> tables)
{
    tables_ = std::move(tables);
    delegate_->attachTables(tables_);
}

ReopeningExecutor::~ReopeningExecutor() = default;

bool ReopeningExecutor::isReady() const
{
    return !closed_ && delegate_->isOpen() && !(guard_ && guard_->blocksOpen());
}

QCoro::Task<bool> ReopeningExecutor::ensureOpen()
{
    if (closed_) {
        throw DatabaseStateException(QStringLiteral("database closed"));
    }
    auto state = inFlight_;
    if (!state) {
        state = std::make_shared<detail::CompletionState<bool>>();
        // Stored before openPass() is called, because a QCoro task runs at once up to its first
        // suspension; openPass() must find its own state here to clear it.
        inFlight_ = state;
        openPass(state); // runs on by itself and completes the shared state
    }
    co_return co_await detail::Completion<bool, true>(state);
}

QCoro::Task<void> ReopeningExecutor::openPass(std::shared_ptr<detail::CompletionState<bool>> state)
{
    // ensureOpen() drops the task of this coroutine, so an exception leaving it would reach no
    // caller. It is caught and handed over through the state instead.
    std::exception_ptr error;
    bool result = false;
    try {
        result = co_await runOpenPass();
    } catch (...) {
        error = std::current_exception();
    }
    // Cleared before the state completes, so a caller that comes after the result starts a new
    // pass instead of reading the old outcome.
    if (inFlight_ == state) {
        inFlight_.reset();
    }
    if (error) {
        state->setError(error);
    } else {
        state->setValue(result);
    }
}

QCoro::Task<bool> ReopeningExecutor::runOpenPass()
{
    const QString file = co_await databaseFile();
    if (guard_) {
        co_await guard_->beforeOpen(file, openedOnce_);
    }
    for (int attempt = 1;; ++attempt) {
        // Held locally because replaceDelegate() may change delegate_ while the open is awaited.
        const std::shared_ptr<ConnectionPool> pool = delegate_;
        std::exception_ptr error;
        try {
            co_await pool->open(file);
        } catch (...) {
            error = std::current_exception();
        }
        if (!error) {
            openedOnce_ = true;
            // A success at the first try records nothing. A lock on attempt 1 and a success on
            // attempt 2 record (1, false) and (2, true).
            if (attempt > 1) {
                recordQuietly(options_, attempt, true);
            }
            co_return true;
        }

        const int code = sqlitePrimaryCode(error);
        const bool corrupt = code == kSqliteCorrupt || code == kSqliteNotADatabase;
        const bool locked = code == kSqliteBusy || code == kSqliteLocked;
        if (!corrupt && !locked) {
            std::rethrow_exception(error); // the pool stays; the next pass asks it again
        }
        // Swapped only if replaceDelegate() has not done so during the open; a second swap would
        // drop its fresh pool unclosed. The swap comes before the close so that operations
        // starting meanwhile get the new pool.
        if (delegate_ == pool) {
            delegate_ = newPool();
        }
        recordQuietly(options_, attempt, false);
        try {
            co_await pool->close();
        } catch (...) {
            // Closing a pool that failed to open is best effort.
        }
        // Corruption gets a second try on a new pool, then ends the pass. The attempt number
        // counts locks too, so a lock on attempt 1 and corruption on attempt 2 also end here. What
        // the guard throws takes the place of the open error.
        if (corrupt && attempt >= 2) {
            if (guard_) {
                co_await guard_->afterCorruptOpen(error);
            }
            std::rethrow_exception(error);
        }
        if (attempt >= kMaxOpenAttempts) {
            std::rethrow_exception(error);
        }
        co_await sleepFor(std::chrono::seconds(attempt)); // 1 s after the first, 2 s after the second
        // close() may have run during the sleep, and another attempt would open the pool again.
        if (closed_) {
            std::rethrow_exception(error);
        }
    }
}

QCoro::Task<QString> ReopeningExecutor::databaseFile()
{
    auto state = file_;
    if (!state) {
        state = std::make_shared<detail::CompletionState<QString>>();
        file_ = state;
        resolve(state);
    }
    try {
        co_return co_await detail::Completion<QString, true>(state);
    } catch (...) {
        // Forget the failure so that the next call resolves again.
        if (file_ == state) {
            // Several callers can resume with the same failure. The first clears file_, and the
            // comparison keeps the later ones from dropping a new resolution started in between.
            file_.reset();
        }
        throw;
    }
}

QCoro::Task<void> ReopeningExecutor::resolve(std::shared_ptr<detail::CompletionState<QString>> state)
{
    try {
        state->setValue(co_await options_.resolveFile());
    } catch (...) {
        state->setError(std::current_exception());
    }
}

QCoro::Task<void> ReopeningExecutor::replaceDelegate()
{
    const std::shared_ptr<ConnectionPool> old = delegate_;
    // Replaced before the await, so delegate() gives the new pool while the old one is still
    // closing.
    delegate_ = newPool();
    try {
        co_await old->close();
    } catch (...) {
        // The old pool is gone either way.
    }
}

QCoro::Task<void> ReopeningExecutor::close()
{
    // Set before the await, so isReady() and ensureOpen() refuse while the pool is closing.
    closed_ = true;
    const std::shared_ptr<ConnectionPool> pool = delegate_;
    co_await pool->close();
}

} // namespace tarlo
