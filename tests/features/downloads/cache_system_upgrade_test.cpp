/*
 * Checks when a changed cache epoch calls for a rebuild of the library cache, and how the epoch is
 * derived from a version text. The service gets the epoch from a function passed in, compares it
 * with the number stored in the database and asks for a reset only if the library has been synced.
 * The tests share one database, so the order of steps matters.
 */
#include "features/downloads/data/cache_system_upgrade_service.h"

#include "database/daos/cache_system_state_dao.h"
#include "database/dao_test_fixture.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

class CacheUpgradeTest : public DaoTest {
protected:
    // Stands in for the version lookup by returning a fixed epoch.
    std::function<QCoro::Task<std::optional<int>>()> epoch(std::optional<int> value)
    {
        return [value]() -> QCoro::Task<std::optional<int>> { co_return value; };
    }
    std::optional<qint64> stored()
    {
        CacheSystemStateDao dao(*db_);
        return runTask(dao.getCacheSystemVersion());
    }
};

TEST_F(CacheUpgradeTest, NewEpochRebuildsOnlyAPopulatedLibrary)
{
    const qint64 server = addServer();
    // Without a sync time the library counts as not populated.
    exec(QStringLiteral("UPDATE server_config SET last_synced = NULL WHERE id = ?"), {server});
    // Never synced: the epoch is stored and nothing is rebuilt.
    CacheSystemUpgradeService fresh(*db_, server, epoch(2014));
    EXPECT_FALSE(runTask(fresh.libraryIsPopulated()));
    EXPECT_FALSE(runTask(fresh.isLibraryCacheResetNeeded()));
    EXPECT_EQ(stored(), 2014);

    exec(QStringLiteral("UPDATE server_config SET last_synced = 5 WHERE id = ?"), {server});
    CacheSystemUpgradeService synced(*db_, server, epoch(2015));
    EXPECT_TRUE(runTask(synced.isLibraryCacheResetNeeded()));
    // Reporting that a reset is needed does not store the new epoch, so the old 2014 still matches
    // in the next check.
    EXPECT_EQ(stored(), 2014);
    CacheSystemUpgradeService same(*db_, server, epoch(2014));
    EXPECT_FALSE(runTask(same.isLibraryCacheResetNeeded()));
    CacheSystemUpgradeService unknown(*db_, server, epoch(std::nullopt));
    EXPECT_FALSE(runTask(unknown.isLibraryCacheResetNeeded()));
    CacheSystemUpgradeService signedOut(*db_, std::nullopt, epoch(2015));
    EXPECT_FALSE(runTask(signedOut.libraryIsPopulated()));
}

TEST(LibraryCacheEpochTest, VersionWithinTheTimeLimit)
{
    auto finished = std::make_shared<int>(0);
    auto version = [finished](QString text, int delayMs) {
        return [text, delayMs, finished]() -> QCoro::Task<QString> {
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await qCoro(timer).waitForTimeout();
            ++*finished;
            co_return text;
        };
    };
    // Major times 1000 plus minor: 2 * 1000 + 14 = 2014. A text with only two parts gives no
    // epoch.
    EXPECT_EQ(runTask(libraryCacheEpochWithin(version(QStringLiteral("2.14.3+77"), 1))), 2014);
    EXPECT_EQ(runTask(libraryCacheEpochWithin(version(QStringLiteral("1.0"), 1))), std::nullopt);
    EXPECT_EQ(runTask(libraryCacheEpochWithin(version(QStringLiteral("1.2.3"), 200), std::chrono::milliseconds(20))),
              std::nullopt);
    // The late version task ends after the time-out with its captures intact.
    EXPECT_TRUE(waitUntil([&] { return *finished == 3; }));
}

} // namespace
} // namespace tarlo::test
