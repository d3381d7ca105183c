// The cells of one settings-row value over a real database file.

#include "common/completer.h"
#include "database/daos/app_settings_dao.h"
#include "database/tables/app_settings_table.h"
#include "database/tarlo_database.h"
#include "providers/settings_row_cell.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Holds the reads it is asked to, after the row has been read.
struct Gate {
    bool holding = false;
    std::vector<Completer<Unit>> held;
    int heldLanded = 0;
};

QCoro::Task<std::optional<AppSettingsTableData>> readThenHold(TarloDatabase* database, Gate* gate)
{
    AppSettingsDao dao(*database);
    std::optional<AppSettingsTableData> row = co_await dao.getSettings();
    if (gate->holding) {
        const Completer<Unit> hold;
        gate->held.push_back(hold);
        co_await hold.wait();
        ++gate->heldLanded;
    }
    co_return row;
}

// A read that got the row before a write and lands inside that write's
// commit is dropped: the cell never publishes the older value after the
// write, and shows the written one next. Both ways a write commits: on its
// own, and in a transaction.
TEST(SettingsRowCellTest, AReadHeldAcrossAWriteNeverPublishesTheOlderValue)
{
    using Write = std::function<QCoro::Task<void>(AppSettingsDao&, qint64)>;
    const struct {
        const char* name;
        Write write;
        qint64 before, heldRead, after;
    } cases[] = {
        {"one statement", [](AppSettingsDao& dao, qint64 v) { return dao.setMaxConcurrentDownloads(v); }, 1, 2, 3},
        {"a transaction",
         [](AppSettingsDao& dao, qint64 v) {
             return dao.transaction([v](AppSettingsDao& inner) { return inner.setMaxConcurrentDownloads(v); });
         },
         4, 1, 2},
    };

    test::FreshHome home;
    TarloDatabase database;
    AppSettingsDao dao(database);
    runTask(dao.setMaxConcurrentDownloads(3));

    Gate gate;
    std::unique_ptr<StreamCell<qint64>> cell = settingsRowCell<qint64>(
        QStringLiteral("maxConcurrentDownloadsProvider"), database,
        [](const std::optional<AppSettingsTableData>& row) { return row ? row->maxConcurrentDownloads : qint64(0); },
        [db = &database, g = &gate] { return readThenHold(db, g); });
    auto shows = [&](qint64 value) { return cell->state().value == value; };
    ASSERT_TRUE(waitUntil([&] { return shows(3); }));

    // Told inside each commit, as the cell is.
    std::function<int(Connection&)> query = [](Connection&) { return 0; };
    std::unique_ptr<Watch<int>> commits = database.watch<int>(WatchedTables{AppSettingsTable::info()}, query);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runTask(c.write(dao, c.before));
        ASSERT_TRUE(waitUntil([&] { return shows(c.before); }));

        gate.holding = true;
        gate.heldLanded = 0;
        runTask(c.write(dao, c.heldRead));
        ASSERT_TRUE(waitUntil([&] { return gate.held.size() == 1; }));
        gate.holding = false;

        bool committed = false;
        std::vector<qint64> published;
        const auto releasing = QObject::connect(commits.get(), &WatchQuery::tablesTouched, [&] {
            committed = true;
            for (const Completer<Unit>& hold : std::exchange(gate.held, {})) {
                hold.complete();
            }
        });
        const auto following = QObject::connect(cell.get(), &StateCell::changed, [&] {
            if (committed && cell->state().value) {
                published.push_back(*cell->state().value);
            }
        });
        runTask(c.write(dao, c.after));
        ASSERT_TRUE(waitUntil([&] { return gate.heldLanded == 1 && shows(c.after); }));
        QObject::disconnect(releasing);
        QObject::disconnect(following);
        EXPECT_EQ(published, std::vector<qint64>{c.after});
    }
    commits.reset();
    cell->dispose();
    runTask(database.close());
}

} // namespace
} // namespace tarlo
