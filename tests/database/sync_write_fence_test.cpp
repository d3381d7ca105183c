/*
 * Tests the fence that ties database writes to a lease row, mostly by looking at the statements
 * the writer connection runs. The fixture stores a lease under a token, gives the same token to a
 * SyncWriteFence and records each statement through SQLite's trace hook. The tests then compare
 * the recorded order with the expected one, or change the lease row and expect
 * SyncLeaseLostException with no data kept. Two further tests stand apart from the fixture: one
 * for the form of the owner token, one for the guard that protects local stars and ratings from
 * snapshot values.
 */
#include <gtest/gtest.h>

#include "database/snapshot_write_guard.h"
#include "database/sync_write_fence.h"
#include "database/tables/column_codec.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <mutex>

#include <sqlite3.h>

namespace tarlo {
namespace {

using test::runTask;

// The statements the writer runs, as sqlite3_trace_v2 reports them.
struct Trace {
    // Guards the list between the callback, which runs on whatever thread steps the statement, and
    // take(), which the test calls.
    std::mutex mutex;
    QStringList statements;

    // SQLite wants a plain function pointer, so this is static and gets its Trace back through the
    // context argument. For SQLITE_TRACE_STMT the third argument is the prepared statement;
    // sqlite3_sql returns its text with the placeholders, so bound values do not show up in the
    // trace.
    static int callback(unsigned, void* context, void* statement, void*)
    {
        auto* self = static_cast<Trace*>(context);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        std::lock_guard lock(self->mutex);
        self->statements << QString::fromUtf8(sql ? sql : "");
        return 0;
    }

    // Swaps the list out under the lock, so a statement is handed out in one batch and the next
    // call starts empty.
    QStringList take()
    {
        std::lock_guard lock(mutex);
        QStringList taken;
        taken.swap(statements);
        return taken;
    }
};

// Cuts a statement to its first two words, for example "INSERT INTO items (name) ..." to "INSERT
// INTO". The two lease statements get names of their own, as they would otherwise look like
// ordinary updates and queries. They are recognised by their opening text, so rewording them in
// the fence means changing the prefixes here.
QString shortName(const QString& sql)
{
    if (sql.startsWith(QLatin1String("UPDATE library_sync_execution_lease"))) {
        return QStringLiteral("renew");
    }
    if (sql.startsWith(QLatin1String("SELECT 1 FROM library_sync_execution_lease"))) {
        return QStringLiteral("check");
    }
    return sql.section(QLatin1Char(' '), 0, 1);
}

constexpr char kInsertItem[] = "INSERT INTO items (name) VALUES (?)";
constexpr char kUpdateItems[] = "UPDATE items SET name = name || '!'";

class FenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite"));
        db_ = test::openDatabase(path_);
        token_ = newSyncLeaseOwnerToken();
        // The lease starts with expires_at 0, long past by the fixture's clock. Fenced writes
        // still succeed in the tests, so what lets them through is the matching owner token, not
        // the remaining time.
        runTask(db_->exclusive([token = token_](Connection& c) {
            c.execute(QStringLiteral("CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL)"));
            c.execute(QStringLiteral(
                "INSERT INTO server_config (id, url, username, api_version) VALUES (7, 'https://s.test', 'u', '1.16')"));
            executeStatement(c,
                             QStringLiteral("INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, "
                                            "started_at, heartbeat_at, expires_at) VALUES (7, ?, 'foreground', 0, 0, 0)"),
                             {token});
        }));
        runTask(db_->exclusive([trace = &trace_](Connection& c) {
            sqlite3_trace_v2(c.raw(), SQLITE_TRACE_STMT, &Trace::callback, trace);
        }));
        now_ = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
        // The clock reads now_ through this each time it is asked, so a fixed time makes the
        // expiry exact and the fence must not be used after the fixture is gone.
        fence_ = std::make_shared<SyncWriteFence>(7, token_, [this] { return now_; });
        // Drops whatever was recorded while the hook was being installed, so the first traced() of
        // a test starts with that test's own statements.
        trace_.take();
    }

    void TearDown() override
    {
        // The hook has to go before the members do: trace_ is declared last and so destroyed
        // first, and a statement run by db_ after that would call back into a dead object.
        runTask(db_->exclusive([](Connection& c) { sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr); }));
        runTask(db_->close());
    }

    // The statements since the last call, without the ones of the test's
    // own reads.
    QStringList traced()
    {
        QStringList names;
        for (const QString& sql : trace_.take()) {
            names << shortName(sql);
        }
        return names;
    }

    qint64 scalar(const QString& sql)
    {
        return runTask(db_->select<qint64>(sql, {}, test::firstInt)).at(0);
    }

    // Another holder takes the lease row over.
    void takeLeaseElsewhere()
    {
        // Uses a connection of its own, so the change is committed outside db_ and does not appear
        // in the trace, which belongs to one connection. The row stays and only its token changes.
        auto other = Connection::open(path_);
        other->execute(QStringLiteral("UPDATE library_sync_execution_lease SET owner_token = 'someone-else'"));
    }

    QTemporaryDir dir_;
    QString path_;
    std::unique_ptr<TarloDatabase> db_;
    QString token_;
    QDateTime now_;
    std::shared_ptr<SyncWriteFence> fence_;
    Trace trace_;
};

TEST_F(FenceTest, WritesInTheFenceAreBracketedByRenewalAndCheck)
{
    // The same insert without a fence, as the yardstick: a bare transaction with no lease
    // statements.
    runTask(db_->execute(QString::fromLatin1(kInsertItem), {QStringLiteral("unfenced")}));
    EXPECT_EQ(traced(), QStringList({QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("INSERT INTO"),
                                     QStringLiteral("COMMIT")}));

    runTask(db_->execute(QString::fromLatin1(kInsertItem), {QStringLiteral("fenced")}, fence_));
    EXPECT_EQ(traced(), QStringList({QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("renew"),
                                     QStringLiteral("INSERT INTO"), QStringLiteral("check"), QStringLiteral("COMMIT")}));
    // The renewal stored the fence's time plus 600 seconds, here 1,800,000,600, in place of the
    // initial 0.
    EXPECT_EQ(scalar(QStringLiteral("SELECT expires_at FROM library_sync_execution_lease")),
              now_.toSecsSinceEpoch() + 600);

    // Plain queries stay unfenced, whatever their spacing or case; other
    // row-returning statements are fenced.
    for (const char* query : {"SELECT count(*) FROM items", "   select count(*) FROM items"}) {
        SCOPED_TRACE(query);
        runTask(db_->select<qint64>(QString::fromLatin1(query), {}, test::firstInt, fence_));
        EXPECT_FALSE(traced().contains(QStringLiteral("renew")));
    }
    // A statement opening with WITH gets the whole bracket although this one only reads, since in
    // SQLite the same opening can also lead into an INSERT, UPDATE or DELETE.
    runTask(db_->select<qint64>(QStringLiteral("WITH n AS (SELECT count(*) AS c FROM items) SELECT c FROM n"), {},
                                test::firstInt, fence_));
    EXPECT_EQ(traced(), QStringList({QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("renew"),
                                     QStringLiteral("WITH n"), QStringLiteral("check"), QStringLiteral("COMMIT")}));
}

TEST_F(FenceTest, ATransactionRenewsOnceAndChecksAtCommit)
{
    // The coroutine reaches its captures through the temporary closure, which lives until the end
    // of this full expression. That works because runTask finishes the task before it returns.
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction(fence_);
        const SqlParams a{QStringLiteral("a")};
        co_await tx.execute(QString::fromLatin1(kInsertItem), a);
        co_await tx.execute(QString::fromLatin1(kUpdateItems));
        DatabaseTransaction nested = co_await tx.begin();
        const SqlParams b{QStringLiteral("b")};
        co_await nested.execute(QString::fromLatin1(kInsertItem), b);
        co_await nested.commit();
        co_await tx.commit();
    }());
    // A nested transaction belongs to the same fence: renewed at its first
    // write, tested at its release and again at the outer commit.
    QStringList seen = traced();
    // Both statements carry a savepoint name as their second word; it is cut off so that the
    // expected list does not depend on it.
    for (QString& name : seen) {
        if (name.startsWith(QLatin1String("SAVEPOINT")) || name.startsWith(QLatin1String("RELEASE"))) {
            name = name.section(QLatin1Char(' '), 0, 0);
        }
    }
    // The UPDATE follows the first INSERT without another renewal: one renewal covers the later
    // writes at the same level.
    EXPECT_EQ(seen, QStringList({QStringLiteral("BEGIN IMMEDIATE"), QStringLiteral("renew"),
                                 QStringLiteral("INSERT INTO"), QStringLiteral("UPDATE items"),
                                 QStringLiteral("SAVEPOINT"), QStringLiteral("renew"), QStringLiteral("INSERT INTO"),
                                 QStringLiteral("check"), QStringLiteral("RELEASE"), QStringLiteral("check"),
                                 QStringLiteral("COMMIT")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items")), 2);
}

TEST_F(FenceTest, ALeaseTakenMidRunFailsTheNextWriteAndChangesNothing)
{
    runTask(db_->execute(QString::fromLatin1(kInsertItem), {QStringLiteral("before")}, fence_));
    takeLeaseElsewhere();
    // Without this the INSERT of the "before" row would still be in the trace, and the check that
    // no insert ran would fail.
    trace_.take();

    EXPECT_THROW(runTask(db_->execute(QString::fromLatin1(kInsertItem), {QStringLiteral("after")}, fence_)),
                 SyncLeaseLostException);
    EXPECT_FALSE(traced().contains(QStringLiteral("INSERT INTO"))); // the write never ran
    // Covers the other way in, a callback passed to write(). Had this update gone through,
    // "before" would have become "before!" and the count by name below would be 0.
    auto write = [](Connection& c) { executeStatement(c, QString::fromLatin1(kUpdateItems), {}); };
    EXPECT_THROW(runTask(db_->write(write, fence_)), SyncLeaseLostException);

    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items WHERE name = 'before'")), 1);
    // Work outside the fence goes on.
    runTask(db_->execute(QString::fromLatin1(kInsertItem), {QStringLiteral("playback")}));
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items")), 2);
}

TEST_F(FenceTest, ALeaseLostBeforeCommitKeepsNothingOfTheTransaction)
{
    bool lost = false;
    runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction(fence_);
        const SqlParams row{QStringLiteral("in transaction")};
        co_await tx.execute(QString::fromLatin1(kInsertItem), row);
        // The lease row goes away inside the holder's own transaction (as a
        // sign-out's clean-up would do through it).
        co_await tx.execute(QStringLiteral("DELETE FROM library_sync_execution_lease"));
        try {
            // The renewal came with the first insert, so the DELETE passes as a later write of the
            // same transaction, and the loss is noticed by the check made at commit.
            co_await tx.commit();
        } catch (const SyncLeaseLostException&) {
            lost = true;
        }
    }());
    EXPECT_TRUE(lost);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM items")), 0);
    // The rollback also undoes the DELETE, so the lease row is back along with the missing item.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM library_sync_execution_lease")), 1);
}

TEST(SyncLeaseOwnerToken, Is24LowerCaseHexDigitsAndFresh)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{24}$"));
    const QString first = newSyncLeaseOwnerToken();
    EXPECT_TRUE(hex.match(first).hasMatch()) << first.toStdString();
    EXPECT_NE(first, newSyncLeaseOwnerToken());
}

TEST(SnapshotWriteGuard, KeepsLocalStarsAndRatings)
{
    QTemporaryDir dir;
    auto db = test::openDatabase(dir.filePath(QStringLiteral("tarlo.sqlite.sqlite")));
    const QDateTime start = QDateTime::fromSecsSinceEpoch(1'000'000, Qt::UTC);
    runTask(db->exclusive([](Connection& c) {
        // The times lie around the start of 1,000,000: "a" is exactly on it and counts as a local
        // change, "old" is one second earlier and does not, "r" is one second later.
        c.execute(QStringLiteral(
            "INSERT INTO library_sync_local_mutations (entity_type, entity_id, operation, created_at) VALUES "
            "('album', 'a', 'star', 1000000), ('song', 'old', 'star', 999999), ('song', 'r', 'rating', 1000001)"));
        // The operation column says whether a star or a rating is waiting, and action gives the
        // direction of a star. Hence "s" is a pending unstar although its operation reads "star".
        c.execute(QStringLiteral(
            "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES "
            "('s', 'song', 'unstar', 'star', 5), ('t', 'song', 'star', 'star', 1234), ('q', 'song', 'x', 'rating', 6)"));
    }));
    const SnapshotWriteGuard guard =
        runTask(db->read([start](Connection& c) { return loadSnapshotWriteGuard(c, start); }));
    runTask(db->close());

    const QDateTime serverStarred = QDateTime::fromSecsSinceEpoch(42, Qt::UTC);
    // Builds what a server snapshot would write, a star time of 42 and a rating of 5, and returns
    // it as the guard lets it through.
    auto song = [&](const char* id) {
        SongsTableCompanion change;
        change.id = QString::fromLatin1(id);
        change.starred = std::optional(serverStarred);
        change.userRating = std::optional<qint64>(5);
        return guard.guardSong(change);
    };
    struct Case {
        const char* id;
        SnapshotWriteGuard::Starred starred;
        bool ratingKept;
    };
    // A pending star replaces the server's time with its own queue time, 1234 instead of 42. A
    // pending or recent rating only removes the rating from the change, and the server's star
    // still goes through.
    const Case cases[] = {
        {"s", std::optional<QDateTime>(), true},                           // pending unstar
        {"t", std::optional(QDateTime::fromSecsSinceEpoch(1234, Qt::UTC)), true}, // pending star
        {"old", std::optional(serverStarred), true},                       // before the snapshot began
        {"r", std::optional(serverStarred), false},                        // local rating change
        {"q", std::optional(serverStarred), false},                        // rating waiting to be sent
        {"other", std::optional(serverStarred), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const SongsTableCompanion guarded = song(c.id);
        EXPECT_EQ(guarded.starred, c.starred);
        EXPECT_EQ(guarded.userRating.isPresent(), c.ratingKept);
        EXPECT_EQ(guarded.id.value(), QLatin1String(c.id));
    }

    AlbumsTableCompanion album;
    album.id = QStringLiteral("a");
    album.starred = std::optional(serverStarred);
    EXPECT_TRUE(guard.guardAlbum(album).starred.isAbsent()); // the stored value stays

    const SnapshotWriteGuard withoutStart =
        [&] {
            QTemporaryDir again;
            auto other = test::openDatabase(again.filePath(QStringLiteral("tarlo.sqlite.sqlite")));
            runTask(other->exclusive([](Connection& c) {
                c.execute(QStringLiteral("INSERT INTO library_sync_local_mutations (entity_type, entity_id, operation, "
                                         "created_at) VALUES ('album', 'a', 'star', 1000000)"));
            }));
            // The same album mutation as above, but loaded without a start time: it is then not
            // collected as a local star at all.
            auto result = runTask(other->read([](Connection& c) { return loadSnapshotWriteGuard(c, std::nullopt); }));
            runTask(other->close());
            return result;
        }();
    EXPECT_TRUE(withoutStart.localStarKeys.isEmpty());
}

} // namespace
} // namespace tarlo
