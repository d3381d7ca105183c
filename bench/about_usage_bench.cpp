// The About page open over 100,000 network-usage rows while ten usage
// events a second are recorded: the usage results the page receives per
// second (each a re-run query) and the UI thread's CPU time per second, next
// to the same ten writes with one bare aggregate query after each. Figures
// are per second of wall time; lower UI time is better.
#include "bench_ratio.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/network_usage_dao.h"
#include "database/tarlo_database.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/presentation/about_view_model.h"
#include "providers/app_graph.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <ctime>

namespace tarlo {
namespace {

constexpr int kRows = 100000;
constexpr int kWritesPerSecond = 10;
constexpr int kRuns = 5;

class Ethernet : public NetworkConnectionReader {
public:
    // A fixed answer keeps the figures independent of the network the machine happens to be on.
    ConnectionList connections() const override { return QList<ConnectionKind>{ConnectionKind::ethernet}; }
};

// Drives a task to its end from ordinary code by spinning a nested event loop, so timers and
// queued signals, including the page's updates, keep running meanwhile.
template <typename T>
T run(QCoro::Task<T> task)
{
    QEventLoop loop;
    std::optional<T> result;
    // Kept in a named variable because the captures live in the closure object, which has to
    // outlast the suspended coroutine.
    auto wrapper = [&]() -> QCoro::Task<void> {
        result.emplace(co_await std::move(task));
        loop.quit();
    };
    auto running = wrapper();
    // QCoro tasks start at once, so one that never suspends has already filled the result here.
    // Its quit() came before exec() and had no effect, and entering the loop now would wait
    // forever.
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

void run(QCoro::Task<void> task)
{
    // Void gives the optional nothing to hold, so the task is wrapped to return a bool. It is
    // passed as a parameter, which places it in the coroutine's own frame.
    auto wrapped = [](QCoro::Task<void> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    run<bool>(wrapped(std::move(task)));
}

// Waits in an event loop rather than sleeping, since a blocked thread could not deliver the page's
// query results.
void spinFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One second of ten writes; `afterWrite` runs after each write lands.
double secondOfWrites(TarloDatabase& db, const std::function<void()>& afterWrite)
{
    NetworkUsageDao dao(db);
    const double start = tarlo::bench::threadCpuSeconds() * 1000.0;
    for (int i = 0; i < kWritesPerSecond; ++i) {
        QElapsedTimer step;
        step.start();
        run(dao.insertEvent(700 + i, QStringLiteral("cover_art"), QStringLiteral("wifi"),
                            QDateTime::currentDateTimeUtc(), std::nullopt, 1));
        afterWrite();
        // Each write owns a slot of 1000 / 10 = 100 ms. If the write and afterWrite took 30 ms,
        // this waits 70; if they took 120, the wait is clamped to 0 and the run lasts longer than
        // a second.
        spinFor(std::max<int>(0, 1000 / kWritesPerSecond - int(step.elapsed())));
    }
    return tarlo::bench::threadCpuSeconds() * 1000.0 - start;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    using namespace tarlo;
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    // Has to precede the graph, so that folders looked up through these variables fall inside the
    // temporary directory.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        qputenv(name, home.filePath(QString::fromLatin1(name)).toUtf8());
    }
    // Declared before the graph, which is given its address: locals are destroyed in reverse
    // order, so this one outlives it.
    Ethernet connections;
    AppGraphOverrides overrides;
    overrides.credentialBackend = [] { return std::make_unique<InMemoryCredentialBackend>(); };
    overrides.connectivity = &connections;
    auto graph = std::make_unique<AppGraph>(overrides);
    TarloDatabase& db = graph->database();
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The recursion stops at i = 99,999, which with row 0 makes 100,000 rows. They lie 26 seconds
    // apart going back from now, about 30 days in all, so roughly 23,000 fall within the last
    // seven days.
    run(db.execute(QStringLiteral(
                       "INSERT INTO network_usage_events (category, network_type, bytes, request_count, occurred_at) "
                       "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "SELECT CASE i % 6 WHEN 0 THEN 'audio_stream' WHEN 1 THEN 'cover_art' WHEN 2 THEN 'lyrics' "
                       "WHEN 3 THEN 'library_sync' WHEN 4 THEN 'download' ELSE 'other_api' END, "
                       "CASE i % 3 WHEN 0 THEN 'wifi' WHEN 1 THEN 'cellular' ELSE 'ethernet' END, "
                       "1000 + i % 5000, 1, ? - (i * 26) FROM n"),
                   {qint64(kRows - 1), now}));

    bench::RatioLine uiTime;
    std::vector<double> updatesPerSecond;
    {
        // The block ends the page's life before the comparison runs below, whose CPU time would
        // otherwise include its updates.
        AboutViewModel page(aboutDepsOf(*graph));
        int updates = 0;
        QObject::connect(&page, &AboutViewModel::changed, [&] {
            ++updates;
            // What the page's bindings read on each change.
            (void)page.usageRows();
            (void)page.featureRows();
            (void)page.updateSubtitle();
        });
        // Lets the page's opening queries settle. Updates counted here are dropped by the reset at
        // the start of each run.
        spinFor(1000);
        for (int runIndex = 0; runIndex < kRuns; ++runIndex) {
            updates = 0;
            const double cpu = secondOfWrites(db, [] {});
            // The queries the last write started still land in this second's share.
            spinFor(50);
            uiTime.addFigure(cpu);
            updatesPerSecond.push_back(updates);
        }
    }
    for (int runIndex = 0; runIndex < kRuns; ++runIndex) {
        // The query is awaited inside the write's slot, so its duration shortens the wait that
        // follows instead of lengthening the second.
        const double cpu = secondOfWrites(db, [&db] {
            const QDateTime since = QDateTime::currentDateTimeUtc().addDays(-7);
            const SqlParams params{since.toSecsSinceEpoch()};
            (void)run(db.select<qint64>(
                QStringLiteral("SELECT ifnull(sum(bytes), 0) FROM network_usage_events WHERE occurred_at >= ?"), params,
                [](const Statement& row) { return row.columnInt64(0); }));
        });
        uiTime.addFloor(cpu);
    }
    std::printf("About usage results: %.1f updates/s (median of %d runs)\n", bench::median(updatesPerSecond), kRuns);
    uiTime.print("About UI-thread time at 10 writes/s over 100k rows", "ms/s");
    // Disposal is itself a task, so it is run to completion while the application and the
    // temporary folder still exist.
    run(graph->dispose());
    return 0;
}
