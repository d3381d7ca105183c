#include "database/connection_setup.h"

#include "database/sqlite/connection.h"
#include "utils/search_text.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <thread>

namespace tarlo {

namespace {

constexpr std::chrono::milliseconds kBusyRetryInterval{10};

void tarloFoldFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 1 || sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_null(context);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int size = sqlite3_value_bytes(argv[0]);
    const QByteArray folded = tarloFold(QString::fromUtf8(text, size)).toUtf8();
    sqlite3_result_text64(context, folded.constData(), static_cast<sqlite3_uint64>(folded.size()), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
}

int busyCallback(void* waiter, int priorCalls)
{
    return static_cast<BusyWaiter*>(waiter)->shouldRetry(priorCalls) ? 1 : 0;
}

} // namespace

struct BusyWaiter::Impl {
    QElapsedTimer stopwatch;
};

BusyWaiter::BusyWaiter(std::chrono::milliseconds limit)
    : impl_(std::make_unique<Impl>())
    , limit_(limit)
{
}

BusyWaiter::~BusyWaiter() = default;

bool BusyWaiter::shouldRetry(int priorCalls)
{
    // A new wait for a lock starts the clock again; the calls of one wait
    // share it.
    if (priorCalls == 0 || !impl_->stopwatch.isValid()) {
        impl_->stopwatch.start();
    }
    if (std::chrono::milliseconds(impl_->stopwatch.elapsed()) >= limit_) {
        return false;
    }
    std::this_thread::sleep_for(kBusyRetryInterval);
    return true;
}

QString tarloFold(const QString& text)
{
    return foldSearchText(text.toLower());
}

void registerTarloFold(Connection& connection)
{
    const int rc = sqlite3_create_function_v2(connection.raw(), "tarlo_fold", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                              &tarloFoldFunction, nullptr, nullptr, nullptr);
    connection.check(rc, QStringLiteral("tarlo_fold"));
}

std::unique_ptr<BusyWaiter> configureConnection(Connection& connection, std::chrono::milliseconds busyLimit)
{
    registerTarloFold(connection);
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    auto waiter = std::make_unique<BusyWaiter>(busyLimit);
    connection.check(sqlite3_busy_handler(connection.raw(), &busyCallback, waiter.get()));
    connection.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    connection.execute(QStringLiteral("PRAGMA cache_size = -8192"));
    connection.execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
    connection.execute(QStringLiteral("PRAGMA journal_size_limit = 67108864"));
    return waiter;
}

} // namespace tarlo
