/*
 * Runs the repair controller on a real database file that carries a damage marker, with scripted
 * verdicts for the file checks and a fake session that records its calls. open() uses up the first
 * verdict with a failing query, and each repair() then takes the next, which decides whether it
 * repairs, merely clears the damage or stops. The tests compare the controller's status, the order
 * of session calls and the files left beside the database.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "database/database_damage.h"
#include "database/database_repair_controller.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"

#include <QFile>
#include <QTemporaryDir>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Records calls in order. The two switches can be changed while a repair runs, because the test
// and the controller share the object.
class FakeSession final : public DatabaseRepairSession {
public:
    QCoro::Task<void> signOut(bool clearServerScopedData) override
    {
        // Recorded before the wait and before the throw, so a test can see that sign-out has begun
        // while it still hangs.
        calls << QStringLiteral("signOut(%1)").arg(clearServerScopedData ? "true" : "false");
        // Sleeping in short steps keeps the event loop running. The loop ends only when the test
        // clears holdSignOut; left set, the repair never finishes.
        while (holdSignOut) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
        if (failSignOut) {
            throw std::runtime_error("keyring gone");
        }
    }
    QCoro::Task<void> reloadServerConfig() override
    {
        calls << QStringLiteral("reload");
        co_return;
    }
    void restartAudioBootstrapIfCreated() override { calls << QStringLiteral("restartAudio"); }

    QStringList calls;
    bool failSignOut = false;
    bool holdSignOut = false;
};

QString lastWarning()
{
    const auto warnings = AppLogger::warningEntries();
    return warnings.isEmpty() ? QString() : warnings.last().text;
}

class RepairControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
        {
            auto c = Connection::open(path_);
            // Creating a table makes SQLite write a real database file before the marker is placed
            // beside it.
            c->execute(QStringLiteral("CREATE TABLE kept (v TEXT)"));
        }
        DatabaseDamage damage;
        damage.code = 11;
        damage.stage = QStringLiteral("query");
        damage.at = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
        // The marker must be on disk before open() builds the TarloDatabase on this path.
        writeDatabaseDamageMarker(path_, damage);
        session_ = std::make_shared<FakeSession>();
    }

    // A database whose file checks give the verdicts in turn.
    std::unique_ptr<TarloDatabase> open(std::vector<DamageVerdict> verdicts)
    {
        DamageMonitorOptions options;
        // Shared, because copies of the checkFile function must draw from one list. With {damaged,
        // clean} the first check gets damaged, the second clean and later ones unknown.
        auto queue = std::make_shared<std::vector<DamageVerdict>>(std::move(verdicts));
        options.checkFile = [queue](QString) -> QCoro::Task<DamageVerdict> {
            const DamageVerdict next = queue->empty() ? DamageVerdict::unknown : queue->front();
            if (!queue->empty()) {
                queue->erase(queue->begin());
            }
            co_return next;
        };
        auto db = std::make_unique<TarloDatabase>(
            std::make_unique<ReopeningExecutor>(test::executorOptions(path_)), options);
        // This query consumes the first verdict and leaves the database marked as damaged. A
        // test's list therefore starts with the verdict for this step, followed by one for each
        // repair.
        EXPECT_THROW(runTask(db->select<qint64>(QStringLiteral("SELECT 1"), {}, test::firstInt)),
                     DatabaseDamagedException);
        return db;
    }

    QTemporaryDir dir_;
    QString path_;
    std::shared_ptr<FakeSession> session_;
};

TEST_F(RepairControllerTest, ADamagedFileIsRepairedAfterSigningOut)
{
    auto db = open({DamageVerdict::damaged, DamageVerdict::damaged});
    DatabaseDamageNotifier damage(db.get());
    EXPECT_TRUE(damage.value().has_value());
    DatabaseRepairController controller(*db, session_);
    session_->failSignOut = true;

    runTask(controller.repair());
    EXPECT_EQ(controller.status(), DatabaseRepairStatus::idle);
    // Sign-out comes first and leaves server-scoped data uncleared; the configuration reload and
    // audio restart follow even though the sign-out threw.
    EXPECT_EQ(session_->calls, QStringList({QStringLiteral("signOut(false)"), QStringLiteral("reload"),
                                            QStringLiteral("restartAudio")}));
    // The failed sign-out is logged and the repair goes on.
    const auto warnings = AppLogger::warningEntries();
    // Searches all warnings, since the repair may log more after this one. The line carries the
    // exception's type, not its text.
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const LogEntry& e) {
        return e.text == QLatin1String("Repair sign-out failed: std::runtime_error.");
    }));
    // The damaged file is kept under a new name, not deleted.
    EXPECT_TRUE(QFile::exists(path_ + QStringLiteral(".corrupt")));
    EXPECT_FALSE(damage.value().has_value());
    runTask(db->close());
}

TEST_F(RepairControllerTest, ACleanRecheckOnlyClearsTheDamage)
{
    auto db = open({DamageVerdict::damaged, DamageVerdict::clean});
    DatabaseRepairController controller(*db, session_);
    runTask(controller.repair());
    EXPECT_EQ(controller.status(), DatabaseRepairStatus::idle);
    // The second verdict clears the file, so the user stays signed in and only audio is started
    // again. The marker goes and no .corrupt copy appears.
    EXPECT_EQ(session_->calls, QStringList({QStringLiteral("restartAudio")}));
    EXPECT_FALSE(QFile::exists(path_ + QStringLiteral(".corrupt")));
    EXPECT_FALSE(QFile::exists(path_ + QStringLiteral(".damage")));
    runTask(db->close());
}

TEST_F(RepairControllerTest, AnUndecidedCheckFailsAndRepairCanBePressedAgain)
{
    // In turn: damaged for open(), unknown for the first repair, damaged for the second.
    auto db = open({DamageVerdict::damaged, DamageVerdict::unknown, DamageVerdict::damaged});
    DatabaseRepairController controller(*db, session_);
    runTask(controller.repair());
    EXPECT_EQ(controller.status(), DatabaseRepairStatus::failed);
    EXPECT_EQ(lastWarning(), QLatin1String("Database repair stopped: the file check failed."));
    // The check comes before any session call, so an undecided one signs nobody out.
    EXPECT_TRUE(session_->calls.isEmpty());

    session_->holdSignOut = true;
    // A QCoro task starts at once and runs to its first suspension. It is kept in a variable and
    // not awaited, so the second press can come while it hangs in sign-out.
    auto first = controller.repair();
    ASSERT_TRUE(waitUntil([&] { return !session_->calls.isEmpty(); }));
    EXPECT_EQ(controller.status(), DatabaseRepairStatus::repairing);
    runTask(controller.repair()); // pressed again while repairing: nothing
    // Still the one sign-out call: the second press returned without starting another repair.
    EXPECT_EQ(session_->calls.size(), 1);
    session_->holdSignOut = false;
    ASSERT_TRUE(waitUntil([&] { return controller.status() == DatabaseRepairStatus::idle; }));
    EXPECT_EQ(session_->calls.count(QStringLiteral("signOut(false)")), 1);
    runTask(db->close());
}

} // namespace
} // namespace tarlo
