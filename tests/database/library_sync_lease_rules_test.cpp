/*
 * Checks who may take, renew and release the execution lease of a server, and how the operation
 * ledger is trimmed, ordered and summarised. Tests put rows in place through the rules or by raw
 * SQL, call one rule, then compare the stored row or a count. Times are plain seconds handed in by
 * the test, so expiry is reached by passing a later number, not by waiting. A lease lasts 600
 * seconds from its last take or renewal, a sign-out block 900.
 */
#include "database/sync_run_tables_fixture.h"

#include "database/rules/library_sync_execution_lease_rules.h"
#include "database/rules/library_sync_run_rules.h"
#include "database/sync_lease_owner_lock.h"
#include "database/tables/database_tables.h"

#include <QFile>

#include <QRegularExpression>

namespace tarlo {
namespace {

using namespace library_sync_lease;

// Gives each test a server of its own, because leases, runs and ledger entries are all stored per
// server.
class LibrarySyncLeaseRulesTest : public test::SyncRunTablesTest {
protected:
    void SetUp() override
    {
        SyncRunTablesTest::SetUp();
        server_ = addServer();
    }

    bool take(qint64 now, SyncLeaseOwnerKind kind, const QString& token)
    {
        return acquireExecutionLease(*db_, at(now), kind, token, server_);
    }

    // Throws when the server has no lease row, so tests that expect none call getExecutionLease
    // and check the optional instead.
    LibrarySyncExecutionLeaseTableData lease() { return getExecutionLease(*db_, server_).value(); }

    qint64 server_ = 0;
};

TEST_F(LibrarySyncLeaseRulesTest, OwnerTokensHaveTheirForms)
{
    // A run's token is 24 lowercase hex digits and nothing else, which also makes it fit to be
    // part of a lock file's name.
    const QRegularExpression runToken(QStringLiteral("^[0-9a-f]{24}$"));
    const QString a = newLeaseOwnerToken();
    EXPECT_TRUE(runToken.match(a).hasMatch()) << a.toStdString();
    EXPECT_NE(a, newLeaseOwnerToken());
    const QString signOut = newSignOutLeaseToken();
    ASSERT_TRUE(signOut.startsWith(QStringLiteral("signout:")));
    bool ok = false;
    // The prefix is eight characters long. An empty rest or a letter in it would leave ok false.
    const qulonglong number = signOut.mid(8).toULongLong(&ok);
    EXPECT_TRUE(ok);
    // The bound is 2^32 - 1, the largest unsigned 32-bit number.
    EXPECT_LE(number, 4294967295ULL);
}

// Who may take a lease held by whom, at the time of the taking.
TEST_F(LibrarySyncLeaseRulesTest, TakingRules)
{
    struct Case {
        SyncLeaseOwnerKind holderKind;
        bool sameToken;
        // With the expiry at 10600, -1 means 10599, the last second of the lease, 0 means the
        // expiry itself, and -599 means 10001, one second after the start.
        qint64 takenAtOffset; // relative to the holder's expiry
        SyncLeaseOwnerKind takerKind;
        bool taken;
    };
    // A lease is free from the second of its expiry on. Before that, its own token may take it
    // again and the foreground may push out an androidWorker, but not the other way round. A live
    // sign-out block yields to neither kind.
    const Case cases[] = {
        {SyncLeaseOwnerKind::foreground, false, -1, SyncLeaseOwnerKind::foreground, false},
        {SyncLeaseOwnerKind::foreground, false, 0, SyncLeaseOwnerKind::foreground, true},
        {SyncLeaseOwnerKind::foreground, false, -1, SyncLeaseOwnerKind::androidWorker, false},
        {SyncLeaseOwnerKind::androidWorker, false, -599, SyncLeaseOwnerKind::foreground, true},
        {SyncLeaseOwnerKind::androidWorker, false, -1, SyncLeaseOwnerKind::androidWorker, false},
        {SyncLeaseOwnerKind::foreground, true, -599, SyncLeaseOwnerKind::foreground, true},
        {SyncLeaseOwnerKind::signout, false, -1, SyncLeaseOwnerKind::foreground, false},
        {SyncLeaseOwnerKind::signout, false, 0, SyncLeaseOwnerKind::androidWorker, true},
    };
    for (const Case& c : cases) {
        // The row left by the case before would otherwise decide this one.
        db_->execute(QStringLiteral("DELETE FROM library_sync_execution_lease"));
        const qint64 start = 10'000;
        const qint64 expiry = start + 600;
        // The values go in by column position: server, token, kind, start, heartbeat, expiry. %3
        // stands twice because a lease that was never renewed has its heartbeat at its start.
        db_->execute(QStringLiteral("INSERT INTO library_sync_execution_lease VALUES (%1, 'holder', '%2', %3, %3, %4)")
                         .arg(server_)
                         .arg(storedWordOf(c.holderKind))
                         .arg(start)
                         .arg(expiry));
        // Kept for the refused cases, where a failed take must not change any field of the row.
        const LibrarySyncExecutionLeaseTableData before = lease();
        const QString token = c.sameToken ? QStringLiteral("holder") : QStringLiteral("taker");
        const qint64 now = expiry + c.takenAtOffset;
        const std::string label = std::string(storedWordOf(c.holderKind).data()) + " / " + storedWordOf(c.takerKind).data() + " at "
                                  + std::to_string(c.takenAtOffset);
        EXPECT_EQ(take(now, c.takerKind, token), c.taken) << label;
        if (c.taken) {
            // Taking again with the same token keeps the start, while a new holder starts at its
            // own time. In the same-token case now is 10001, so the row reads start 10000,
            // heartbeat 10001, expiry 10601.
            const LibrarySyncExecutionLeaseTableData expected{server_, token, c.takerKind,
                                                              at(c.sameToken ? start : now), at(now), at(now + 600)};
            EXPECT_EQ(lease(), expected) << label;
        } else {
            EXPECT_EQ(lease(), before) << label;
        }
    }
}

TEST_F(LibrarySyncLeaseRulesTest, TakingFromAnotherHolderRequeuesItsRuns)
{
    const qint64 request = enqueueRunRequest(*db_, at(100), {}, LibrarySyncPlanKind::deltaReconcile, server_);
    // Beginning the attempt moves the request to status 1, the value the checks below watch.
    const qint64 attempt = beginRunAttempt(*db_, true, at(100), request)->id;
    // Both times are 100, so an updated_at of 200 later shows that the take-over wrote this row.
    db_->execute(QStringLiteral("INSERT INTO library_sync_work (server_id, kind, status, created_at, updated_at) "
                                "VALUES (%1, 'deltaReconcile', 'running', 100, 100)")
                     .arg(server_));
    // No lease row exists yet, so this take displaces nobody and must not requeue the run.
    ASSERT_TRUE(take(100, SyncLeaseOwnerKind::androidWorker, QStringLiteral("worker")));
    EXPECT_EQ(integer(QStringLiteral("SELECT status FROM library_sync_run_request")), 1) << "no other holder yet";

    // The same holder again leaves its run alone.
    ASSERT_TRUE(take(150, SyncLeaseOwnerKind::androidWorker, QStringLiteral("worker")));
    EXPECT_EQ(integer(QStringLiteral("SELECT status FROM library_sync_run_request")), 1);

    // The worker's take at 150 moved its expiry to 750, so at 200 its lease is still live and this
    // is a pre-emption. The request goes back to status 0 and the work to queued, both ready for
    // the new holder.
    ASSERT_TRUE(take(200, SyncLeaseOwnerKind::foreground, QStringLiteral("app")));
    EXPECT_EQ(integer(QStringLiteral("SELECT status FROM library_sync_run_request")), 0);
    EXPECT_EQ(integer(QStringLiteral("SELECT status FROM library_sync_run_attempt WHERE id = %1").arg(attempt)), 1);
    EXPECT_EQ(count(QStringLiteral("library_sync_work"), QStringLiteral("status = 'queued' AND updated_at = 200")), 1);

    // The pre-empted worker can neither renew nor release the new lease.
    EXPECT_FALSE(renewExecutionLease(*db_, at(210), QStringLiteral("worker"), server_));
    releaseExecutionLease(*db_, QStringLiteral("worker"), server_);
    EXPECT_EQ(lease().ownerToken, QStringLiteral("app"));
    // Still 200 and not 210: the refused renewal left the heartbeat alone.
    EXPECT_EQ(lease().heartbeatAt, at(200));
}

// A live row of another token is free at once only when its holder's owner
// lock file is there and nobody holds the lock: the holder's process is gone.
TEST_F(LibrarySyncLeaseRulesTest, ALiveRowIsFreeAtOnceOnlyWhenItsHoldersLockIsOrphaned)
{
    // The three states a lock can be in when someone else asks: held by a live owner, a file left
    // without a lock, or no file at all. A missing file proves nothing about the holder, so the
    // lease then stands until it expires.
    enum class Holder { locked, orphanedFile, noFile };
    struct Case {
        const char* token;
        Holder holder;
        bool taken;
    };
    const Case cases[] = {
        {"00aa11bb22cc33dd44ee55ff", Holder::locked, false},
        {"00aa11bb22cc33dd44ee55ff", Holder::orphanedFile, true},
        {"00aa11bb22cc33dd44ee55ff", Holder::noFile, false},
        // Never a file name: a sign-out block, text that would leave the directory.
        {"signout:12345", Holder::noFile, false},
        {"../../00aa", Holder::noFile, false},
    };
    const QString file = db_->path();
    for (const Case& c : cases) {
        const QString holder = QString::fromLatin1(c.token);
        const std::string label = std::string(c.token) + " " + std::to_string(int(c.holder));
        db_->execute(QStringLiteral("DELETE FROM library_sync_execution_lease"));
        // The lease runs to 700 and the take comes at 200, so expiry cannot be what frees it.
        db_->execute(QStringLiteral("INSERT INTO library_sync_execution_lease VALUES (%1, '%2', 'foreground', 100, "
                                    "100, 700)")
                         .arg(server_)
                         .arg(holder));
        // Lives outside the branch below so that the lock is still held when the take is tried. It
        // is let go at the end of the case, before the next one reuses the token.
        std::unique_ptr<SyncLeaseOwnerLock> live;
        // What a killed holder leaves: its file, with no lock on it.
        const QString orphan = c.holder == Holder::orphanedFile
                                   ? file + QStringLiteral("-sync-lease-") + holder + QStringLiteral(".lock")
                                   : QString();
        if (c.holder == Holder::locked) {
            live = SyncLeaseOwnerLock::hold(file, holder);
            ASSERT_TRUE(live) << label;
        } else if (!orphan.isEmpty()) {
            // The file is closed at the end of this block and no lock is taken on it, which leaves
            // just the orphan the case needs.
            QFile made(orphan);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly)) << label;
        }
        EXPECT_EQ(take(200, SyncLeaseOwnerKind::foreground, QStringLiteral("taker")), c.taken) << label;
        EXPECT_EQ(lease().ownerToken, c.taken ? QStringLiteral("taker") : holder) << label;
        if (c.taken) {
            EXPECT_FALSE(QFile::exists(orphan)) << "the dead holder's file goes with it";
        }
        // Clears up if the take did not remove the file. Removing one that is already gone merely
        // returns false.
        if (!orphan.isEmpty()) {
            QFile::remove(orphan);
        }
    }
    // An empty path means there is no lock file to look at: the token is unfit for a file name, or
    // the database is in memory and has no file to put one beside.
    EXPECT_TRUE(SyncLeaseOwnerLock::lockPath(file, QStringLiteral("../../00aa")).isEmpty());
    EXPECT_TRUE(SyncLeaseOwnerLock::lockPath(file, QStringLiteral("signout:12345")).isEmpty());
    EXPECT_TRUE(SyncLeaseOwnerLock::lockPath(QStringLiteral(":memory:"), QStringLiteral("00aa")).isEmpty());
}

TEST_F(LibrarySyncLeaseRulesTest, RenewalAndRelease)
{
    ASSERT_TRUE(take(1000, SyncLeaseOwnerKind::foreground, QStringLiteral("a")));
    EXPECT_TRUE(renewExecutionLease(*db_, at(1060), QStringLiteral("a"), server_));
    // Renewal moves the heartbeat to 1060 and the expiry to 1060 + 600 = 1660, and leaves the
    // start at 1000.
    EXPECT_EQ(lease(), (LibrarySyncExecutionLeaseTableData{server_, QStringLiteral("a"), SyncLeaseOwnerKind::foreground,
                                                           at(1000), at(1060), at(1660)}));
    EXPECT_FALSE(renewExecutionLease(*db_, at(1060), QStringLiteral("a"), addServer())) << "no row for that server";
    releaseExecutionLease(*db_, QStringLiteral("a"), server_);
    // Release deletes the row, and the renewal after it must fail rather than bring the lease
    // back.
    EXPECT_FALSE(getExecutionLease(*db_, server_));
    EXPECT_FALSE(renewExecutionLease(*db_, at(1100), QStringLiteral("a"), server_));
}

TEST_F(LibrarySyncLeaseRulesTest, SignOutBlocksRunsUntilItExpiresOrIsCleared)
{
    // A second server without a lease shows that signing out writes a block for it too, not just
    // for servers with a row to replace.
    const qint64 second = addServer();
    ASSERT_TRUE(take(1000, SyncLeaseOwnerKind::foreground, QStringLiteral("a")));
    // Overwrites the live lease of token a. Both servers get the same sign-out token, hence two
    // rows but one distinct token.
    writeSignOutLeases(*db_, at(1100));
    EXPECT_EQ(count(QStringLiteral("library_sync_execution_lease"), QStringLiteral("owner_kind = 'signout'")), 2);
    EXPECT_EQ(integer(QStringLiteral("SELECT count(DISTINCT owner_token) FROM library_sync_execution_lease")), 1);
    const LibrarySyncExecutionLeaseTableData block = lease();
    EXPECT_EQ(block.startedAt, at(1100));
    // 1100 + 900 = 2000. The lease is valid up to 1999 and no longer at 2000, the same edge that
    // taking uses.
    EXPECT_EQ(block.expiresAt, at(2000));
    EXPECT_TRUE(isLeaseValid(block, at(1999)));
    EXPECT_FALSE(isLeaseValid(block, at(2000)));

    EXPECT_FALSE(take(1999, SyncLeaseOwnerKind::foreground, QStringLiteral("b")));
    EXPECT_FALSE(take(1999, SyncLeaseOwnerKind::androidWorker, QStringLiteral("b")));
    // The block replaced the token, so the run that held the lease before finds out at its next
    // renewal.
    EXPECT_FALSE(renewExecutionLease(*db_, at(1200), QStringLiteral("a"), server_));
    EXPECT_TRUE(take(2000, SyncLeaseOwnerKind::foreground, QStringLiteral("b")));

    // Signing in again lifts only a sign-out block.
    clearSignoutLease(*db_, server_);
    // By now this row belongs to token b in the foreground, so clearing must leave it.
    EXPECT_TRUE(getExecutionLease(*db_, server_));
    clearSignoutLease(*db_, second);
    EXPECT_FALSE(getExecutionLease(*db_, second));
    // At 1200 the block would still have had 800 seconds to go, so this take succeeds only because
    // the block was cleared.
    EXPECT_TRUE(acquireExecutionLease(*db_, at(1200), SyncLeaseOwnerKind::foreground, QStringLiteral("c"), second));
}

// A sign-out may own a lease row but cannot execute a run, so the check rejects that kind. The
// exception is caught by hand to compare its text as well as its type.
TEST_F(LibrarySyncLeaseRulesTest, OwnerKindOfARunIsChecked)
{
    EXPECT_NO_THROW(checkExecutionOwnerKind(SyncLeaseOwnerKind::foreground));
    EXPECT_NO_THROW(checkExecutionOwnerKind(SyncLeaseOwnerKind::androidWorker));
    try {
        checkExecutionOwnerKind(SyncLeaseOwnerKind::signout);
        // Reached only if nothing was thrown.
        ADD_FAILURE() << "signout";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "executionOwnerKind: must be foreground or androidWorker");
    }
}

TEST_F(LibrarySyncLeaseRulesTest, LedgerKeepsTheNewestFiftyPerServer)
{
    // This server's single entry is older than the others, so it would be the first to go if the
    // limit counted across servers.
    const qint64 other = addServer();
    appendLedgerEntry(*db_, at(10), OrderedJson::object(), QStringLiteral("catalogPromotion"),
                      QStringLiteral("validatedFullCandidate"), other);
    // All at one second: the order falls to the id.
    QList<qint64> ids;
    // One entry more than the limit, numbered 0 to 50. The entry with n = 0 is dropped, which
    // leaves ids[1] as the oldest and n = 50 as the newest.
    for (int i = 0; i < 51; ++i) {
        OrderedJson details = OrderedJson::object();
        details["n"] = i;
        ids.append(appendLedgerEntry(*db_, at(20), details, QStringLiteral("albumReconciliation"),
                                     QStringLiteral("validatedDetail"), server_));
    }
    const QList<LibrarySyncOperationLedgerTableData> entries = readOperationLedger(*db_, server_);
    ASSERT_EQ(entries.size(), 50);
    EXPECT_EQ(entries.first().id, ids.last());
    EXPECT_EQ(entries.last().id, ids[1]) << "the oldest entry went";
    EXPECT_EQ(entries.first().detailsJson, QStringLiteral("{\"n\":50}"));
    EXPECT_EQ(readOperationLedger(*db_, other).size(), 1);

    // A later time sorts first even with a smaller id.
    db_->execute(QStringLiteral("UPDATE library_sync_operation_ledger SET occurred_at = 30 WHERE id = %1").arg(ids[1]));
    EXPECT_EQ(readOperationLedger(*db_, server_).first().id, ids[1]);

    // Ledger entries go with their server, so the one row left is the other server's.
    deleteServer(server_);
    EXPECT_EQ(count(QStringLiteral("library_sync_operation_ledger")), 1);
}

TEST_F(LibrarySyncLeaseRulesTest, RemovalSummaryOfTheLedger)
{
    struct Entry {
        const char* operation;
        const char* details;
    };
    struct Case {
        std::vector<Entry> newestFirst;
        std::optional<qint64> artists; // of the summary, none when there is none
    };
    // The newest entry that qualifies wins, so 5 is found before 9. Entries are passed over when
    // their details are not a JSON object, lack one of the three counts or have all of them at
    // zero, or when the operation is not one that reports removals. Zero artists with three songs
    // still counts.
    const Case cases[] = {
        {{{"catalogPromotion", "{\"removed\":{\"artists\":2,\"albums\":1,\"songs\":0}}"}}, 2},
        {{{"starredReconciliation", "{\"removed\":{\"albums\":0,\"artists\":0,\"songs\":3}}"}}, 0},
        {{{"catalogPromotion", "not json"}, {"catalogPromotion", "{\"removed\":{\"artists\":7,\"albums\":0,\"songs\":0}}"}},
         7},
        {{{"catalogPromotion", "[1]"}, {"catalogPromotion", "{\"before\":{}}"}}, std::nullopt},
        {{{"catalogPromotion", "{\"removed\":{\"artists\":0,\"albums\":0,\"songs\":0}}"}}, std::nullopt},
        {{{"catalogPromotion", "{\"removed\":{\"artists\":1,\"albums\":1}}"}}, std::nullopt},
        {{{"albumReconciliation", "{\"removed\":{\"artists\":1,\"albums\":1,\"songs\":1}}"}}, std::nullopt},
        {{{"executionLeaseLost", "{\"holder\":null}"},
          {"starredReconciliation", "{\"removed\":{\"artists\":5,\"albums\":0,\"songs\":0}}"},
          {"catalogPromotion", "{\"removed\":{\"artists\":9,\"albums\":0,\"songs\":0}}"}},
         5},
    };
    for (const Case& c : cases) {
        QList<LibrarySyncOperationLedgerTableData> entries;
        qint64 id = 100;
        for (const Entry& e : c.newestFirst) {
            // Braced values are evaluated from left to right, so at(id) sees the lowered id: the
            // first entry has id 100 and time 99. Ids and times both fall along the list, as
            // newest first demands.
            entries.append({id--, server_, QString::fromLatin1(e.operation), QStringLiteral("r"),
                            QString::fromLatin1(e.details), at(id)});
        }
        const std::optional<LedgerRemovalSummary> summary = latestLedgerRemoval(entries);
        // Whether there is a summary is checked apart from its number, so a missing one is not
        // mistaken for zero artists.
        EXPECT_EQ(summary.has_value(), c.artists.has_value()) << c.newestFirst.front().details;
        if (summary && c.artists) {
            EXPECT_EQ(summary->artists, *c.artists);
        }
    }
}

TEST_F(LibrarySyncLeaseRulesTest, LeaseLostDetailsAndRoundTrips)
{
    EXPECT_EQ(dumpOrderedJson(leaseLostDetails(std::nullopt)), QStringLiteral("{\"holder\":null}"));
    ASSERT_TRUE(take(1700000000, SyncLeaseOwnerKind::foreground, newLeaseOwnerToken()));
    const LibrarySyncExecutionLeaseTableData row = lease();
    // The details describe the holder by kind and times but leave out its token. The expiry is ten
    // minutes after the start, the 600 seconds of a lease.
    EXPECT_EQ(dumpOrderedJson(leaseLostDetails(row)),
              QStringLiteral("{\"holder\":{\"ownerKind\":\"foreground\",\"startedAt\":\"2023-11-14T22:13:20Z\","
                             "\"heartbeatAt\":\"2023-11-14T22:13:20Z\",\"expiresAt\":\"2023-11-14T22:23:20Z\"}}"));
    // %3 serves for both start and heartbeat, which are equal right after a take.
    EXPECT_EQ(row.toString(),
              QStringLiteral("LibrarySyncExecutionLeaseTableData(serverId: %1, ownerToken: %2, ownerKind: foreground, "
                             "startedAt: %3, heartbeatAt: %3, expiresAt: %4)")
                  .arg(server_)
                  .arg(row.ownerToken, row.startedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                       row.expiresAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))));

    // The id 0 is a placeholder, replaced in the expected row below. The time of -1 checks that a
    // moment before the epoch survives storage.
    const LibrarySyncOperationLedgerTableData entry{0, server_, QStringLiteral("sourceEvidenceRepair"),
                                                    QStringLiteral("explicitExternalResponse"),
                                                    QStringLiteral("{\"artists\":1,\"albums\":0,\"songs\":0}"),
                                                    at(-1)};
    LibrarySyncOperationLedgerTableCompanion change = entry.toCompanion();
    // With the id absent the database assigns one, and insert returns it. Otherwise the
    // placeholder 0 would be written.
    change.id = absent;
    TableWriter writer(*db_);
    const qint64 id = writer.insert(unattachedTables().librarySyncOperationLedgerTable(), change).value();
    LibrarySyncOperationLedgerTableData expected = entry;
    expected.id = id;
    // On an empty list value(0) gives a default row, so the comparison fails instead of reading
    // out of bounds.
    EXPECT_EQ(readOperationLedger(*db_, server_).value(0), expected);

    // The lease row must go with its server, as the ledger entries do.
    deleteServer(server_);
    EXPECT_EQ(count(QStringLiteral("library_sync_execution_lease")), 0);
}

} // namespace
} // namespace tarlo
