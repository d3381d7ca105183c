#include "database/connection_setup.h"

#include "database/sqlite/connection.h"
#include "utils/search_text.h"

#include <QElapsedTimer>

#include <sqlite3.h>

#include <algorithm>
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
    // Plain ASCII only lower-cases: most names are, and searches fold every
    // row they look at.
    const QByteArrayView bytes(text, size);
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        auto* lowered = static_cast<char*>(sqlite3_malloc64(static_cast<sqlite3_uint64>(size) + 1));
        if (!lowered) {
            sqlite3_result_error_nomem(context);
            return;
        }
        for (int i = 0; i < size; ++i) {
            const char c = text[i];
            lowered[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        lowered[size] = '\0';
        sqlite3_result_text64(context, lowered, static_cast<sqlite3_uint64>(size), sqlite3_free, SQLITE_UTF8);
        return;
    }
    const QByteArray folded = tarloFold(QString::fromUtf8(text, size)).toUtf8();
    sqlite3_result_text64(context, folded.constData(), static_cast<sqlite3_uint64>(folded.size()), SQLITE_TRANSIENT,
                          SQLITE_UTF8);
}

QByteArrayView textOf(sqlite3_value* value)
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(value));
    return bytes ? QByteArrayView(bytes, sqlite3_value_bytes(value)) : QByteArrayView();
}

// tarlo_search_source_usable(source, title, artist, album): whether a stored
// song search source was built from these three fields, as source == fields
// or source beginning with fields and a unit separator (any version). Byte
// comparisons, no string built: the song search runs it on every row.
void searchSourceUsableFunction(sqlite3_context* context, int argc, sqlite3_value** argv)
{
    if (argc != 4 || sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_int(context, 0);
        return;
    }
    QByteArrayView rest = textOf(argv[0]);
    const auto take = [&rest](QByteArrayView part) {
        if (!rest.startsWith(part)) {
            return false;
        }
        rest = rest.sliced(part.size());
        return true;
    };
    const auto separator = [&rest] {
        if (rest.isEmpty() || rest.front() != '\x1F') {
            return false;
        }
        rest = rest.sliced(1);
        return true;
    };
    // A NULL artist or album counts as empty text.
    const bool usable = take(textOf(argv[1])) && separator() && take(textOf(argv[2])) && separator()
        && take(textOf(argv[3])) && (rest.isEmpty() || rest.front() == '\x1F');
    sqlite3_result_int(context, usable ? 1 : 0);
}

// tarlo_first_match(fts): the token offset of the first place the row
// matches the query's first phrase (for the trigram tokenizer, the
// character offset), NULL when it has none. Read from the full-text index
// alone: the song search runs it on every row the query matches.
void firstMatchFunction(const Fts5ExtensionApi* api, Fts5Context* fts, sqlite3_context* context, int, sqlite3_value**)
{
    Fts5PhraseIter iterator;
    int column = -1;
    int offset = -1;
    const int rc = api->xPhraseFirst(fts, 0, &iterator, &column, &offset);
    if (rc != SQLITE_OK) {
        sqlite3_result_error_code(context, rc);
    } else if (column < 0) {
        sqlite3_result_null(context);
    } else {
        sqlite3_result_int(context, offset);
    }
}

void registerFirstMatch(Connection& connection)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* select = nullptr;
    int rc = sqlite3_prepare_v2(connection.raw(), "SELECT fts5(?1)", -1, &select, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_pointer(select, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(select);
        rc = sqlite3_finalize(select);
    }
    connection.check(rc, QStringLiteral("fts5 interface"));
    // Version 2 is the first with xPhraseFirst at this place.
    if (!api || api->iVersion < 2) {
        connection.check(SQLITE_ERROR, QStringLiteral("fts5 interface"));
        return;
    }
    connection.check(api->xCreateFunction(api, "tarlo_first_match", nullptr, &firstMatchFunction, nullptr),
                     QStringLiteral("tarlo_first_match"));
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
    const int usable = sqlite3_create_function_v2(connection.raw(), "tarlo_search_source_usable", 4,
                                                  SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                                  &searchSourceUsableFunction, nullptr, nullptr, nullptr);
    connection.check(usable, QStringLiteral("tarlo_search_source_usable"));
    registerFirstMatch(connection);
}

std::unique_ptr<BusyWaiter> configureConnection(Connection& connection, std::chrono::milliseconds busyLimit)
{
    registerTarloFold(connection);
    connection.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    connection.execute(QStringLiteral("PRAGMA journal_mode = WAL"));
    auto waiter = std::make_unique<BusyWaiter>(busyLimit);
    connection.check(sqlite3_busy_handler(connection.raw(), &busyCallback, waiter.get()));
    connection.execute(QStringLiteral("PRAGMA synchronous = NORMAL"));
    connection.execute(QStringLiteral("PRAGMA cache_size = -%1").arg(kPageCacheKiB));
    connection.execute(QStringLiteral("PRAGMA temp_store = MEMORY"));
    // Temporary tables live in memory, where a dropped or emptied table's
    // pages would stay held for the connection's life unless the temporary
    // database shrinks as they go; set before any temporary table exists.
    connection.execute(QStringLiteral("PRAGMA temp.auto_vacuum = FULL"));
    connection.execute(QStringLiteral("PRAGMA journal_size_limit = 67108864"));
    return waiter;
}

} // namespace tarlo
