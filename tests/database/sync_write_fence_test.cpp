#include "database/sync_run_tables_fixture.h"

#include "database/tables/library_sync_lease_rules.h"
#include "database/tables/sync_write_fence.h"

namespace tarlo {
namespace {

class SyncWriteFenceTest : public test::SyncRunTablesTest {
protected:
    void SetUp() override
    {
        SyncRunTablesTest::SetUp();
        server_ = addServer();
        ASSERT_TRUE(acquireExecutionLease(*db_, at(1000), QStringLiteral("foreground"), QStringLiteral("run"), server_));
    }

    void writeMark(const QString& value)
    {
        db_->execute(QStringLiteral("INSERT INTO recent_searches (query, searched_at) VALUES ('%1', 1)").arg(value));
    }

    qint64 marks() { return count(QStringLiteral("recent_searches")); }

    qint64 server_ = 0;
};

TEST_F(SyncWriteFenceTest, GuardedWriteExtendsTheLease)
{
    const SyncWriteFence fence(server_, QStringLiteral("run"));
    fence.write(*db_, at(1300), [&] { writeMark(QStringLiteral("a")); });
    EXPECT_EQ(marks(), 1);
    const auto lease = getExecutionLease(*db_, server_);
    EXPECT_EQ(lease->expiresAt, at(1900));
    EXPECT_EQ(lease->heartbeatAt, at(1000)) << "only the expiry moves";
    EXPECT_EQ(lease->ownerToken, QStringLiteral("run"));
}

TEST_F(SyncWriteFenceTest, WriteOfARunThatLostItsLeaseIsRolledBack)
{
    struct Case {
        const char* what;
        // Runs inside the guarded write, after the extension.
        std::function<void()> during;
        std::function<void()> before;
    };
    const Case cases[] = {
        {"taken over before", [] {},
         [&] { acquireExecutionLease(*db_, at(5000), QStringLiteral("foreground"), QStringLiteral("other"), server_); }},
        {"released before", [] {}, [&] { releaseExecutionLease(*db_, QStringLiteral("run"), server_); }},
        {"signed out before", [] {}, [&] { writeSignOutLeases(*db_, at(1100)); }},
        {"lease row gone during the write",
         [&] { db_->execute(QStringLiteral("DELETE FROM library_sync_execution_lease")); }, [] {}},
    };
    for (const Case& c : cases) {
        db_->execute(QStringLiteral("DELETE FROM library_sync_execution_lease; DELETE FROM recent_searches"));
        ASSERT_TRUE(acquireExecutionLease(*db_, at(1000), QStringLiteral("foreground"), QStringLiteral("run"), server_));
        c.before();
        const auto leaseBefore = getExecutionLease(*db_, server_);
        const SyncWriteFence fence(server_, QStringLiteral("run"));
        EXPECT_THROW(fence.write(*db_, at(1200),
                                 [&] {
                                     writeMark(QStringLiteral("x"));
                                     c.during();
                                 }),
                     SyncLeaseLostException)
            << c.what;
        EXPECT_EQ(marks(), 0) << c.what;
        EXPECT_FALSE(db_->inTransaction()) << c.what;
        if (std::string(c.what) != "lease row gone during the write") {
            EXPECT_EQ(getExecutionLease(*db_, server_), leaseBefore) << c.what;
        }
    }
}

TEST_F(SyncWriteFenceTest, TransactionBindsToOneFence)
{
    const SyncWriteFence fence(server_, QStringLiteral("run"));
    Transaction transaction(*db_);
    SyncFenceBinding binding;
    binding.guard(*db_, fence, at(1100));
    writeMark(QStringLiteral("a"));
    // A second guarded write does not extend again.
    binding.guard(*db_, fence, at(1400));
    writeMark(QStringLiteral("b"));
    EXPECT_EQ(getExecutionLease(*db_, server_)->expiresAt, at(1700));
    EXPECT_THROW(binding.guard(*db_, SyncWriteFence(server_, QStringLiteral("another")), at(1400)),
                 SyncLeaseLostException);
    EXPECT_THROW(fence.write(*db_, at(1400), [] {}), std::logic_error);
    transaction.commit();
    EXPECT_EQ(marks(), 2);
}

} // namespace
} // namespace tarlo
