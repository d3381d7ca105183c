// Discarding a held repair candidate: all of it goes in one transaction,
// or nothing does.

#include <gtest/gtest.h>

#include "database/daos/library_sync_dao.h"
#include "database/dao_test_fixture.h"

namespace tarlo {
namespace {

using test::runTask;

// Gives two servers identical held candidates at generation 4, so a discard on one can be checked
// against the other.
class RepairCandidateDiscardTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = addServer(QStringLiteral("https://music.example"));
        other_ = addServer(QStringLiteral("https://other.example"));
        // The clock is frozen at kNow, which lets the tests place a lease just before or after the
        // present.
        dao_ = std::make_unique<LibrarySyncDao>(*db_, [] { return QDateTime::fromSecsSinceEpoch(kNow, Qt::UTC); });
        for (const qint64 server : {server_, other_}) {
            // The UPDATE below needs a state row to change; on a server without one it would
            // quietly do nothing.
            runTask(dao_->ensureSyncState(server));
            exec(QStringLiteral("UPDATE library_sync_state SET candidate_generation = 4, "
                                "candidate_status = 'awaitingDeletionConfirmation', candidate_started_at = 10, "
                                "deletion_candidate_fingerprint = 'fp', candidate_carried_forward_count = 2, "
                                "deletion_candidate_count = 3 WHERE server_id = ?"),
                 {server});
            // Generation 3 lies beside the held generation 4 to show that a discard removes rows
            // of the named generation only.
            for (const qint64 generation : {qint64(3), qint64(4)}) {
                exec(QStringLiteral("INSERT INTO library_sync_candidate_songs (server_id, generation, id, title) "
                                    "VALUES (?, ?, 's', 'S')"),
                     {server, generation});
            }
            qint64 n = 0;
            // One repair job in each status. A discard takes the first three and leaves the
            // running and completed ones. The counter gives each job its own entity id.
            for (const char* status : {"awaitingConfirmation", "queued", "failed", "running", "completed"}) {
                exec(QStringLiteral("INSERT INTO library_sync_work (server_id, kind, entity_id, status, priority, "
                                    "attempt_count, created_at, updated_at) VALUES (?, 'fullRepair', ?, ?, 50, 0, 1, 1)"),
                     {server, QString::number(n++), QString::fromLatin1(status)});
            }
            // Queued like one of the repair jobs but of another kind, so it survives only if the
            // delete filters on kind as well as status.
            exec(QStringLiteral("INSERT INTO library_sync_work (server_id, kind, entity_id, status, priority, "
                                "attempt_count, created_at, updated_at) VALUES (?, 'catalogSnapshot', 'x', 'queued', 50, 0, 1, 1)"),
                 {server});
        }
    }
    void TearDown() override
    {
        // The data-access object was built on the fixture's database, so it is released before the
        // base class tears down.
        dao_.reset();
        DaoTest::TearDown();
    }
    // Flattens the candidate columns into one string. A NULL is spelled out, so a cleared column
    // can't be mistaken for a zero or an empty text.
    QString stateOf(qint64 server)
    {
        return texts(QStringLiteral("SELECT printf('%s|%s|%s|%s|%d|%d', ifnull(candidate_generation, 'NULL'), "
                                    "ifnull(candidate_status, 'NULL'), ifnull(candidate_started_at, 'NULL'), "
                                    "ifnull(deletion_candidate_fingerprint, 'NULL'), candidate_carried_forward_count, "
                                    "deletion_candidate_count) FROM library_sync_state WHERE server_id = ?"),
                     {server})
            .value(0);
    }
    QStringList workOf(qint64 server)
    {
        return texts(QStringLiteral("SELECT kind || ':' || status FROM library_sync_work WHERE server_id = ? ORDER BY id"),
                     {server});
    }
    QStringList candidatesOf(qint64 server)
    {
        return texts(QStringLiteral("SELECT generation FROM library_sync_candidate_songs WHERE server_id = ? "
                                    "ORDER BY generation"),
                     {server});
    }
    // Six jobs are the five repair jobs and the one snapshot job from SetUp.
    void expectUntouched(qint64 server)
    {
        EXPECT_EQ(stateOf(server), QStringLiteral("4|awaitingDeletionConfirmation|10|fp|2|3"));
        EXPECT_EQ(workOf(server).size(), 6);
        EXPECT_EQ(candidatesOf(server), (QStringList{"3", "4"}));
    }

    // Seconds since the epoch. Being static, it can be read by the clock lambda, which captures
    // nothing.
    static constexpr qint64 kNow = 5000;
    qint64 server_ = 0;
    qint64 other_ = 0;
    std::unique_ptr<LibrarySyncDao> dao_;
};

// The expired lease must not block the discard: it ended at 4999, one second before the clock's
// 5000.
TEST_F(RepairCandidateDiscardTest, ClearsTheCandidateItsWaitingWorkAndTheStateTogether)
{
    // An expired lease is no run.
    exec(QStringLiteral("INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, started_at, "
                        "heartbeat_at, expires_at) VALUES (?, 'w', 'foreground', 1, 1, ?)"),
         {server_, kNow - 1});
    EXPECT_TRUE(runTask(dao_->discardRepairCandidate(server_, 4)));
    EXPECT_EQ(stateOf(server_), QStringLiteral("NULL|NULL|NULL|NULL|0|0"));
    EXPECT_EQ(workOf(server_), (QStringList{"fullRepair:running", "fullRepair:completed", "catalogSnapshot:queued"}));
    EXPECT_EQ(candidatesOf(server_), QStringList{"3"});
    expectUntouched(other_);
    // Nothing is held any more: a second discard is refused.
    EXPECT_FALSE(runTask(dao_->discardRepairCandidate(server_, 4)));
}

// The refusals can follow one another on the same rows because a refused discard changes nothing.
// Each step leaves one cause in place: a wrong generation, then a lease that runs until 5060, then
// a status other than awaitingDeletionConfirmation.
TEST_F(RepairCandidateDiscardTest, RefusedForAnotherGenerationAStatusOrALiveLease)
{
    EXPECT_FALSE(runTask(dao_->discardRepairCandidate(server_, 5)));
    expectUntouched(server_);

    exec(QStringLiteral("INSERT INTO library_sync_execution_lease (server_id, owner_token, owner_kind, started_at, "
                        "heartbeat_at, expires_at) VALUES (?, 'w', 'foreground', 1, 1, ?)"),
         {server_, kNow + 60});
    EXPECT_FALSE(runTask(dao_->discardRepairCandidate(server_, 4)));
    expectUntouched(server_);

    // The live lease goes first; otherwise it could account for the refusal that the status is
    // meant to cause.
    exec(QStringLiteral("DELETE FROM library_sync_execution_lease"));
    exec(QStringLiteral("UPDATE library_sync_state SET candidate_status = 'staging' WHERE server_id = ?"), {server_});
    EXPECT_FALSE(runTask(dao_->discardRepairCandidate(server_, 4)));
    // expectUntouched would fail here, since the test itself has just changed the status, so jobs
    // and candidates are checked directly.
    EXPECT_EQ(workOf(server_).size(), 6);
    EXPECT_EQ(candidatesOf(server_), (QStringList{"3", "4"}));
}

} // namespace
} // namespace tarlo
