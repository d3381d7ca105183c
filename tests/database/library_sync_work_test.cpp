/*
 * Checks the rules and the store that decide which library sync work runs, when it is retried and
 * what a later run can pick up. The first tests call free functions for target keys, back-off
 * times, evidence merging and resumed targets. The later ones drive a LibrarySyncWorkStore on a
 * database, often forcing a row into a state with raw SQL first. A row is found by server, kind
 * and entity id, so a second enqueue of that key merges into it. A run begins with takeForRun and
 * ends in one of the store's end calls, and most times are passed in as seconds, so no test waits
 * for a clock.
 */
#include "database/sync_tables_fixture.h"

#include "database/tables/library_sync_state_table.h"
#include "database/rules/library_sync_work_rules.h"
#include "database/tables/database_tables.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace tarlo {
namespace {

using test::SyncTablesTest;

// A key is the kind and the trimmed id joined by a colon, so "  al-1 " under album gives
// "album:al-1". When nothing is left after trimming, the kind alone is used behind an "@", which
// keeps "@album" apart from an album's own key. The catalog is the exception, with an empty key.
TEST(SyncWorkRulesTest, TargetKeys)
{
    struct Case {
        const char* kind;
        const char* id;
        const char* key;
    };
    const Case cases[] = {
        {"catalog", "", ""},
        {"album", "  al-1 ", "album:al-1"},
        {"artist", "ar", "artist:ar"},
        {"playlist", "p9", "playlist:p9"},
        {"starred", "", "@starred"},
        {"playlistHeaders", "", "@playlistHeaders"},
        {"album", "   ", "@album"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(syncTargetKey(QString::fromLatin1(c.kind), QString::fromLatin1(c.id)), QString::fromLatin1(c.key))
            << c.kind << " '" << c.id << "'";
    }
}

// Plain failures wait 15 minutes and double up to a ceiling of 360: the sixth would be 15 * 32 =
// 480 minutes and is cut to 360. The failure number starts at 1.
TEST(SyncWorkRulesTest, BackOffSchedules)
{
    const qint64 plainMinutes[] = {15, 30, 60, 120, 240, 360, 360, 360};
    for (qint64 n = 1; n <= 8; ++n) {
        EXPECT_EQ(workRetryDelaySeconds(n, false), plainMinutes[n - 1] * 60) << "failure " << n;
    }
    // A busy database gets two quick retries of 60 seconds. From the third failure on the plain
    // schedule applies at the same position, not from its start: 3600 seconds is the plain third
    // step of 60 minutes, and 7200 the fourth of 120.
    const qint64 busySeconds[] = {60, 60, 3600, 7200};
    for (qint64 n = 1; n <= 4; ++n) {
        EXPECT_EQ(workRetryDelaySeconds(n, true), busySeconds[n - 1]) << "busy failure " << n;
    }
    // Doubling 15 a thousand times would not fit in 64 bits, so the ceiling has to hold without
    // the full power being computed.
    EXPECT_EQ(workRetryDelaySeconds(1000, false), 360 * 60);

    const QDateTime now = QDateTime::fromSecsSinceEpoch(1000000, Qt::UTC);
    // The result is the later of the scheduled time and the given one. A first plain failure is
    // scheduled 900 seconds ahead, so 3600 replaces it and 60 does not.
    EXPECT_EQ(workRetryAt(now, 1, false, now.addSecs(3600)), now.addSecs(3600)) << "a later retry time wins";
    EXPECT_EQ(workRetryAt(now, 1, false, now.addSecs(60)), now.addSecs(900)) << "an earlier one is ignored";
    EXPECT_EQ(workRetryAt(now, 2, true), now.addSecs(60));
}

// SQLite keeps the primary result code in the low eight bits and extra detail above them. Both
// busy (5) and locked (6) count, and the extended forms 6 | 256 = 262 and 5 | 512 = 517 must be
// masked down before the comparison.
TEST(SyncWorkRulesTest, BusyDatabaseFailures)
{
    EXPECT_TRUE(isBusyDatabaseFailure(SqliteException(5, QStringLiteral("busy"))));
    EXPECT_TRUE(isBusyDatabaseFailure(SqliteException(6 | (1 << 8), QStringLiteral("locked shared cache"))));
    EXPECT_TRUE(isBusyDatabaseFailure(SqliteException(5 | (2 << 8), QStringLiteral("busy snapshot"))));
    EXPECT_FALSE(isBusyDatabaseFailure(SqliteException(11, QStringLiteral("corrupt"))));
    EXPECT_FALSE(isBusyDatabaseFailure(std::runtime_error("other")));
    // The SqliteException sits inside a runtime_error here, and a bare runtime_error is not busy.
    // The check therefore has to follow the nested exceptions, or a failure wrapped by a worker
    // would get the long plain delay.
    try {
        try {
            throw SqliteException(5, QStringLiteral("busy"));
        } catch (...) {
            std::throw_with_nested(std::runtime_error("worker failed"));
        }
    } catch (const std::exception& wrapped) {
        EXPECT_TRUE(isBusyDatabaseFailure(wrapped));
    }
}

// A mark is accepted only when its fields agree with each other, because an accepted mark lets a
// page be skipped. The version must be 3, count must lie between 0 and rawCount, and hasMore must
// be true exactly when rawCount is above zero. Types are strict as well: 1 is no boolean, 5.5 is
// no count, and a missing signature rejects the mark.
TEST(SyncWorkRulesTest, AlbumPageMarkValidity)
{
    struct Case {
        const char* json;
        bool valid;
    };
    const Case cases[] = {
        {R"({"version":3,"rawCount":500,"count":498,"hasMore":true,"signature":"ab"})", true},
        {R"({"version":3,"rawCount":0,"count":0,"hasMore":false,"signature":""})", true},
        {R"({"version":3,"rawCount":0,"count":0,"hasMore":true,"signature":"ab"})", false},
        {R"({"version":3,"rawCount":5,"count":5,"hasMore":false,"signature":"ab"})", false},
        {R"({"version":3,"rawCount":4,"count":5,"hasMore":true,"signature":"ab"})", false},
        {R"({"version":3,"rawCount":5,"count":-1,"hasMore":true,"signature":"ab"})", false},
        {R"({"version":2,"rawCount":5,"count":5,"hasMore":true,"signature":"ab"})", false},
        {R"({"version":3,"rawCount":5,"count":5,"hasMore":1,"signature":"ab"})", false},
        {R"({"version":3,"rawCount":5.5,"count":5,"hasMore":true,"signature":"ab"})", false},
        {R"({"version":3,"rawCount":5,"count":5,"hasMore":true})", false},
        {R"([3])", false},
        {"not json", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseAlbumPageMark(QString::fromUtf8(c.json)).has_value(), c.valid) << c.json;
    }
    // No stored checkpoint is treated like an unreadable one: there is no mark.
    EXPECT_FALSE(parseAlbumPageMark(std::nullopt));

    // Three raw entries of which two are counted. The signature still covers all three ids, and
    // the newline between them keeps lists such as "ab", "c" and "a", "bc" from hashing alike.
    const AlbumPageMark mark = albumPageMark(3, 2, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // SHA-1 of "a\nb\nc".
    EXPECT_EQ(mark.signature, QStringLiteral("2074e277e1b02db9a891a7242c9a4fe7054117a5"));
    EXPECT_TRUE(mark.hasMore);
    // Writing and parsing must be exact inverses, since completedAlbumPageMark hands back what was
    // stored as JSON text.
    EXPECT_EQ(parseAlbumPageMark(albumPageMarkJson(mark)), mark);
    EXPECT_FALSE(albumPageMark(0, 0, {}).hasMore);
}

// Merging works key by key on the top level of the checkpoint, and evidenceChanged depends on the
// evidence version alone. The expected texts are compared as strings, so the order of the keys is
// part of the result.
TEST(SyncWorkRulesTest, EvidenceMerge)
{
    const QString given = QStringLiteral(R"({"targetKind":"playlist","evidence":"e2"})");
    // A stored text that is no JSON counts as the empty object.
    auto merged = mergeEvidence(true, QStringLiteral("{oops"), QStringLiteral(R"({"targetKind":"album"})"),
                                QStringLiteral("v1"));
    EXPECT_EQ(merged.checkpointJson, QStringLiteral(R"({"targetKind":"album","evidenceVersion":"v1"})"));
    EXPECT_TRUE(merged.evidenceChanged) << "a missing version differs from every version";

    // The given "evidence" replaces "e1", the new "targetKind" goes to the end, and the stored
    // null "intent" survives because the given text does not mention it. The change from "e1" to
    // "e2" does not raise evidenceChanged, as the version is "v1" on both sides.
    merged = mergeEvidence(true, QStringLiteral(R"({"intent":null,"evidence":"e1","evidenceVersion":"v1"})"), given,
                           QStringLiteral("v1"));
    EXPECT_EQ(merged.checkpointJson,
              QStringLiteral(R"({"intent":null,"evidence":"e2","evidenceVersion":"v1","targetKind":"playlist"})"));
    EXPECT_FALSE(merged.evidenceChanged);

    EXPECT_TRUE(mergeEvidence(true, QStringLiteral(R"({"evidenceVersion":"v1"})"), std::nullopt, QStringLiteral("v2"))
                    .evidenceChanged);
    // With false as the first argument there is nothing to differ from, so even a new version is
    // no change.
    EXPECT_FALSE(mergeEvidence(false, std::nullopt, std::nullopt, QStringLiteral("v2")).evidenceChanged);
}

// These texts are stored and later read back by resumedTarget, so their keys and spelling must
// match what it looks for. A plain catalog request yields no checkpoint at all, which leaves a
// stored one as it is when the work is enqueued again. A scan snapshot without an update check
// writes its intent as an explicit null.
TEST(SyncWorkRulesTest, RequestCheckpoints)
{
    EXPECT_EQ(requestCheckpoint(QStringLiteral("catalog"), false), std::nullopt);
    EXPECT_EQ(requestCheckpoint(QStringLiteral("catalog"), true), QStringLiteral(R"({"intent":"checkForUpdates"})"));
    EXPECT_EQ(requestCheckpoint(QStringLiteral("album"), false), QStringLiteral(R"({"targetKind":"album"})"));
    EXPECT_EQ(scanSnapshotCheckpoint(false), QStringLiteral(R"({"intent":null})"));
    EXPECT_EQ(scanSnapshotCheckpoint(true), QStringLiteral(R"({"intent":"checkForUpdates"})"));
    EXPECT_EQ(playlistHydrationCheckpoint(QStringLiteral("ab")),
              QStringLiteral(R"({"targetKind":"playlist","evidence":"ab"})"));
}

// Rebuilds what a stored row was meant to sync from its kind, entity id and checkpoint. A damaged
// checkpoint must not lose the work: "a1" with an unknown target kind still resumes as album a1,
// and "album:a2" with text that is no JSON as album a2. Only the "checkForUpdates" intent sets the
// last member of the target.
TEST(SyncWorkRulesTest, ResumedTargets)
{
    struct Case {
        const char* kind;
        const char* entityId;
        std::optional<const char*> checkpoint;
        ResumedTarget target;
    };
    const Case cases[] = {
        {"targetedHydration", "album:a1", R"({"targetKind":"album"})", {QStringLiteral("album"), QStringLiteral("a1")}},
        {"targetedHydration", "playlist:p", R"({"targetKind":"playlist","evidence":"e"})",
         {QStringLiteral("playlist"), QStringLiteral("p")}},
        {"targetedHydration", "a1", R"({"targetKind":"nonsense"})", {QStringLiteral("album"), QStringLiteral("a1")}},
        {"targetedHydration", "album:a2", "not json", {QStringLiteral("album"), QStringLiteral("a2")}},
        {"probe", "@starred", R"({"targetKind":"starred"})", {QStringLiteral("starred"), QString()}},
        {"catalogSnapshot", "", R"({"intent":"checkForUpdates"})", {QStringLiteral("catalog"), QString(), true}},
        {"deltaReconcile", "", std::nullopt, {QStringLiteral("catalog"), QString()}},
    };
    for (const Case& c : cases) {
        LibrarySyncWorkTableData work;
        work.kind = StoredName<LibrarySyncWorkKind>::fromText(QString::fromLatin1(c.kind));
        work.entityId = QString::fromLatin1(c.entityId);
        // Without a value the checkpoint stays unset, which is a different case from text that
        // cannot be parsed.
        if (c.checkpoint) {
            work.checkpointJson = QString::fromLatin1(*c.checkpoint);
        }
        EXPECT_EQ(resumedTarget(work), c.target) << c.kind << " " << c.entityId;
    }
}

// A failed snapshot that a scan asked for is held for a full day after its last update, whatever
// its back-off says. At 23 hours the automatic check may not resume it, and at exactly 24 hours it
// may.
TEST(SyncWorkRulesTest, ScanTriggeredSnapshotsWaitADayAfterFailing)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(10 * 86400, Qt::UTC);
    LibrarySyncWorkTableData work;
    work.kind = LibrarySyncWorkKind::catalogSnapshot;
    work.status = LibrarySyncWorkStatus::failed;
    work.checkpointJson = QStringLiteral(R"({"intent":null,"evidenceVersion":"scan-3"})");
    work.updatedAt = now.addSecs(-23 * 3600);
    EXPECT_TRUE(isScanTriggeredSnapshot(work));
    EXPECT_FALSE(automaticCheckMayResume(work, now));
    EXPECT_TRUE(automaticCheckMayResume(work.copyWith({.updatedAt = now.addSecs(-24 * 3600)}), now));
    // The wait belongs to the failed status, so the same row resumes at once when it is queued.
    EXPECT_TRUE(automaticCheckMayResume(work.copyWith({.status = LibrarySyncWorkStatus::queued}), now));
    // This checkpoint has no intent key and a null version, so it does not count as
    // scan-triggered. The row is still failed and 23 hours old, yet the day's wait does not apply.
    const auto plain = work.copyWith({.checkpointJson = QStringLiteral(R"({"evidenceVersion":null})")});
    EXPECT_FALSE(isScanTriggeredSnapshot(plain));
    EXPECT_TRUE(automaticCheckMayResume(plain, now));
}

// Gives each test a store on the fixture's database, with helpers to build an enqueue, read a row
// back and force columns to chosen values.
class SyncWorkStoreTest : public SyncTablesTest {
protected:
    void SetUp() override
    {
        SyncTablesTest::SetUp();
        // The store is built on *db_, so the base SetUp has to run first. Holding it in an
        // optional allows that late construction.
        store_.emplace(*db_);
    }
    // Leaves the entity id, checkpoint, evidence version and both flags at their defaults. Two
    // calls with the same kind therefore address the same row.
    WorkEnqueue work(LibrarySyncWorkKind kind, qint64 priority, qint64 nowSeconds)
    {
        WorkEnqueue w;
        w.serverId = server_;
        w.kind = kind;
        w.priority = priority;
        w.now = at(nowSeconds);
        return w;
    }
    // Reads the database afresh on each call, so an earlier copy does not show later changes. A
    // missing row makes value() throw, which fails the test.
    LibrarySyncWorkTableData row(qint64 id) { return store_->workById(id).value(); }
    // Writes past the store's own rules, and updated_at keeps its value unless it is assigned
    // here. The assignments go into the SQL as they are: text needs its own quotes, and a leftover
    // place marker such as %1 would be filled with the id.
    void setRow(qint64 id, const QString& assignments)
    {
        db_->execute(QStringLiteral("UPDATE library_sync_work SET %1 WHERE id = %2").arg(assignments).arg(id));
    }

    std::optional<LibrarySyncWorkStore> store_;
};

// A first enqueue takes both timestamps from the caller's time and starts without attempts,
// cooldown, error or checkpoint. Work that names no class becomes "background".
TEST_F(SyncWorkStoreTest, NewKeyStartsQueued)
{
    const qint64 id = store_->upsertWork(work(LibrarySyncWorkKind::deltaReconcile, 50, 1000));
    const auto r = row(id);
    EXPECT_EQ(r.status, LibrarySyncWorkStatus::queued);
    EXPECT_EQ(r.attemptCount, 0);
    EXPECT_FALSE(r.notBefore);
    EXPECT_FALSE(r.lastErrorType);
    EXPECT_FALSE(r.checkpointJson);
    EXPECT_EQ(r.workClass, QStringLiteral("background"));
    EXPECT_EQ(r.entityId, QString());
    EXPECT_EQ(r.createdAt, r.updatedAt);
    EXPECT_EQ(r.createdAt, at(1000));
}

// Covers a second enqueue of a key that already has a row. Reactivating turns completed, cancelled
// and awaiting rows back to queued with zero attempts, but leaves failed and running rows alone,
// so a failed row keeps its place in the back-off schedule. The cooldown is a separate matter:
// only releaseCooldown clears it in these cases, even for a row that stays failed.
TEST_F(SyncWorkStoreTest, EnqueueOntoAStoredRow)
{
    struct Case {
        const char* name;
        const char* storedStatus;
        qint64 storedAttempts;
        bool reactivate;
        bool releaseCooldown;
        const char* status;
        qint64 attempts;
        bool notBeforeCleared;
    };
    const Case cases[] = {
        {"completed, no reactivate", "completed", 2, false, false, "completed", 2, false},
        {"completed, reactivate", "completed", 2, true, false, "queued", 0, false},
        {"cancelled, reactivate", "cancelled", 1, true, true, "queued", 0, true},
        {"awaiting, reactivate", "awaitingConfirmation", 1, true, false, "queued", 0, false},
        {"failed, reactivate", "failed", 3, true, false, "failed", 3, false},
        {"failed, reactivate and release", "failed", 3, true, true, "failed", 3, true},
        {"running, reactivate", "running", 1, true, false, "running", 1, false},
    };
    for (const Case& c : cases) {
        // All cases share one key, so without this the next case would merge into the previous
        // case's row and inherit its creation time.
        db_->execute(QStringLiteral("DELETE FROM library_sync_work"));
        const qint64 id = store_->upsertWork(work(LibrarySyncWorkKind::catalogSnapshot, 60, 1000));
        // A cooldown and an error word are planted so that it shows which of them the enqueue
        // clears.
        setRow(id, QStringLiteral("status = '%1', attempt_count = %2, not_before = 5000, last_error_type = 'sync'")
                       .arg(QString::fromLatin1(c.storedStatus))
                       .arg(c.storedAttempts));
        // Asks for less than the stored priority of 60 and at a later time, to show that the
        // higher priority and the first creation time stay while updated_at moves.
        auto again = work(LibrarySyncWorkKind::catalogSnapshot, 20, 2000);
        again.reactivate = c.reactivate;
        again.releaseCooldown = c.releaseCooldown;
        EXPECT_EQ(store_->upsertWork(again), id) << c.name;
        const auto r = row(id);
        EXPECT_EQ(r.status.text(), QString::fromLatin1(c.status)) << c.name;
        EXPECT_EQ(r.attemptCount, c.attempts) << c.name;
        EXPECT_EQ(!r.notBefore.has_value(), c.notBeforeCleared) << c.name;
        EXPECT_FALSE(r.lastErrorType) << c.name;
        EXPECT_EQ(r.priority, 60) << c.name << ": priority never drops";
        EXPECT_EQ(r.createdAt, at(1000)) << c.name;
        EXPECT_EQ(r.updatedAt, at(2000)) << c.name;
    }
}

// Enqueuing again can raise a row but not lower it. Otherwise background work for the same album
// would push back a request that was filed as interactive.
TEST_F(SyncWorkStoreTest, PriorityClassAndCheckpointOnlyRise)
{
    auto first = work(LibrarySyncWorkKind::targetedHydration, 60, 1000);
    first.entityId = QStringLiteral("album:a");
    first.workClass = QStringLiteral("interactive");
    first.checkpointJson = QStringLiteral(R"({"targetKind":"album"})");
    const qint64 id = store_->upsertWork(first);

    auto lower = first;
    lower.priority = 20;
    lower.workClass = QStringLiteral("background");
    lower.checkpointJson.reset();
    store_->upsertWork(lower);
    EXPECT_EQ(row(id).priority, 60);
    EXPECT_EQ(row(id).workClass, QStringLiteral("interactive"));
    EXPECT_EQ(row(id).checkpointJson, first.checkpointJson) << "no checkpoint keeps the stored one";

    auto higher = lower;
    higher.priority = 100;
    // A given checkpoint is merged over the stored one, so "artist" replaces "album" under the
    // same key and the result equals the given text.
    higher.checkpointJson = QStringLiteral(R"({"targetKind":"artist"})");
    store_->upsertWork(higher);
    EXPECT_EQ(row(id).priority, 100);
    EXPECT_EQ(row(id).checkpointJson, higher.checkpointJson);

    // A class the store does not know is filed as "background" rather than stored as given or
    // refused.
    auto odd = work(LibrarySyncWorkKind::probe, 10, 1000);
    odd.workClass = QStringLiteral("urgent");
    EXPECT_EQ(row(store_->upsertWork(odd)).workClass, QStringLiteral("background"));
}

// A new evidence version does the work of both enqueue flags by itself: the row is queued again,
// its attempts are reset and its cooldown is dropped. Neither flag is set anywhere in this test.
TEST_F(SyncWorkStoreTest, ChangedEvidenceReactivatesAndReleases)
{
    auto snapshot = work(LibrarySyncWorkKind::catalogSnapshot, 70, 1000);
    snapshot.checkpointJson = QStringLiteral(R"({"intent":null})");
    snapshot.evidenceVersion = QStringLiteral("scan-1");
    const qint64 id = store_->upsertWork(snapshot);
    EXPECT_EQ(row(id).checkpointJson, QStringLiteral(R"({"intent":null,"evidenceVersion":"scan-1"})"));

    // Finished work with a cooldown still on it makes any reset visible. Repeating "scan-1" must
    // leave it finished, or each sighting of the same scan would run the snapshot again.
    setRow(id, QStringLiteral("status = 'completed', attempt_count = 2, not_before = 9999"));
    store_->upsertWork(snapshot);
    EXPECT_EQ(row(id).status, LibrarySyncWorkStatus::completed) << "the same evidence changes no flags";
    EXPECT_TRUE(row(id).notBefore);

    snapshot.evidenceVersion = QStringLiteral("scan-2");
    store_->upsertWork(snapshot);
    const auto r = row(id);
    EXPECT_EQ(r.status, LibrarySyncWorkStatus::queued);
    EXPECT_EQ(r.attemptCount, 0);
    EXPECT_FALSE(r.notBefore);
    EXPECT_EQ(r.checkpointJson, QStringLiteral(R"({"intent":null,"evidenceVersion":"scan-2"})"));

    // Overwriting the checkpoint also loses the version inside it. "scan-2" then counts as changed
    // although the row had it a moment ago, and the merge starts from an empty object, so the old
    // "intent" is gone from the result.
    setRow(id, QStringLiteral("checkpoint_json = 'not json', not_before = 9999"));
    auto followUp = work(LibrarySyncWorkKind::catalogSnapshot, 40, 1000);
    followUp.checkpointJson = QStringLiteral(R"({"targetKind":"album"})");
    followUp.evidenceVersion = QStringLiteral("scan-2");
    store_->upsertWork(followUp);
    EXPECT_EQ(row(id).checkpointJson, QStringLiteral(R"({"targetKind":"album","evidenceVersion":"scan-2"})"));
    EXPECT_FALSE(row(id).notBefore) << "no stored version: the cooldown is released";
}

// Due rows come highest priority first and, at equal priority, oldest first: "old" from second 500
// precedes "5" from second 1005. The read stops at eight rows, so "2" and "1" with the lowest
// priorities fall off the end.
TEST_F(SyncWorkStoreTest, DueReadOrderAndLimit)
{
    // Nine due rows: priorities 10..90, two of them at 50 with different ages.
    for (int i = 1; i <= 8; ++i) {
        auto w = work(LibrarySyncWorkKind::probe, i * 10, 1000 + i);
        w.entityId = QString::number(i);
        store_->upsertWork(w);
    }
    auto older = work(LibrarySyncWorkKind::probe, 50, 500);
    older.entityId = QStringLiteral("old");
    const qint64 olderId = store_->upsertWork(older);
    // Both this row and the held one have priority 99 and would lead the list if running rows or
    // open cooldowns were not filtered out.
    auto running = work(LibrarySyncWorkKind::probe, 99, 100);
    running.entityId = QStringLiteral("running");
    setRow(store_->upsertWork(running), QStringLiteral("status = 'running'"));
    auto held = work(LibrarySyncWorkKind::probe, 99, 100);
    held.entityId = QStringLiteral("held");
    setRow(store_->upsertWork(held), QStringLiteral("status = 'failed', not_before = 5001"));
    // Sets the boundary: a cooldown ending at 5000 is over when the read happens at 5000, while
    // the held row's 5001 is not.
    auto dueNow = work(LibrarySyncWorkKind::probe, 95, 100);
    dueNow.entityId = QStringLiteral("dueNow");
    setRow(store_->upsertWork(dueNow), QStringLiteral("status = 'failed', not_before = 5000"));

    const auto due = store_->dueWork(server_, at(5000));
    QStringList keys;
    for (const auto& r : due) {
        keys.append(r.entityId);
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("dueNow"), QStringLiteral("8"), QStringLiteral("7"),
                                 QStringLiteral("6"), QStringLiteral("old"), QStringLiteral("5"), QStringLiteral("4"),
                                 QStringLiteral("3")}));
    EXPECT_EQ(due[4].id, olderId);
    // isWorkDue repeats in memory what the query decides in SQL, so the two have to agree on
    // status and cooldown.
    EXPECT_FALSE(isWorkDue(row(due[0].id).copyWith({.status = LibrarySyncWorkStatus::running}), at(5000)));
    EXPECT_TRUE(isWorkDue(row(due[0].id), at(5000)));
}

// Follows rows through each way a run can end. takeForRun succeeds only for a due row and marks it
// running, which keeps a second caller from starting the same work.
TEST_F(SyncWorkStoreTest, RunEndsAndRecordedFailures)
{
    const qint64 id = store_->upsertWork(work(LibrarySyncWorkKind::catalogSnapshot, 60, 1000));
    ASSERT_TRUE(store_->takeForRun(id, at(1100)));
    EXPECT_FALSE(store_->takeForRun(id, at(1100))) << "a running row is not due";

    // Successive failures hold the row back by the schedule.
    qint64 now = 2000;
    // Each round fails a running row, tries it one second too early and then takes it exactly when
    // the cooldown ends. The row is therefore running again at the top of the next round and after
    // the last one.
    for (qint64 minutes : {15, 30, 60, 120, 240, 360, 360}) {
        ASSERT_TRUE(store_->recordFailure(id, QStringLiteral("sync"), false, std::nullopt, at(now)));
        const auto r = row(id);
        EXPECT_EQ(r.status, LibrarySyncWorkStatus::failed);
        EXPECT_EQ(*r.notBefore, at(now + minutes * 60)) << "after " << r.attemptCount << " failures";
        EXPECT_FALSE(store_->takeForRun(id, at(now + minutes * 60 - 1)));
        now += minutes * 60;
        ASSERT_TRUE(store_->takeForRun(id, at(now)));
    }
    // The row was taken eight times and failed seven times, so failures are counted and not
    // starts.
    EXPECT_EQ(row(id).attemptCount, 7);

    ASSERT_TRUE(store_->completeWork(id, at(now)));
    // A late result must not reopen finished work: failing or cancelling a completed row returns
    // false and changes nothing. An unknown id also returns false.
    EXPECT_FALSE(store_->recordFailure(id, QStringLiteral("sync"), false, std::nullopt, at(now)))
        << "a completed row stays completed";
    EXPECT_FALSE(store_->endRunCancelled(id, at(now)));
    EXPECT_EQ(row(id).status, LibrarySyncWorkStatus::completed);
    EXPECT_FALSE(store_->recordFailure(9999, QStringLiteral("sync"), false, std::nullopt, at(now)));

    const qint64 busy = store_->upsertWork(work(LibrarySyncWorkKind::probe, 1, 1000));
    // The busy flag reaches the stored cooldown, giving 60, 60 and 3600 seconds. Moving the time
    // on by the same amount makes the row due again for the next round.
    for (qint64 expected : {60, 60, 3600}) {
        store_->takeForRun(busy, at(now));
        store_->recordFailure(busy, QStringLiteral("SqliteException"), true, std::nullopt, at(now));
        EXPECT_EQ(*row(busy).notBefore, at(now + expected));
        now += expected;
    }

    const qint64 other = store_->upsertWork(work(LibrarySyncWorkKind::fullRepair, 1, 1000));
    store_->takeForRun(other, at(now));
    // A requeue carries its own earliest start, so the row is queued but cannot be taken before
    // now + 77.
    store_->endRunRequeued(other, at(now + 77), at(now));
    EXPECT_EQ(row(other).status, LibrarySyncWorkStatus::queued);
    EXPECT_EQ(row(other).notBefore, at(now + 77));
    store_->takeForRun(other, at(now + 77));
    store_->endRunAwaitingConfirmation(other, at(now));
    EXPECT_EQ(row(other).status, LibrarySyncWorkStatus::awaitingConfirmation);
    // Naming no entity id gives the key of the waiting repair, so this reactivates that row
    // instead of filing a second one.
    store_->upsertWork({.serverId = server_, .kind = LibrarySyncWorkKind::fullRepair, .now = at(now), .reactivate = true});
    store_->takeForRun(other, at(now));
    store_->endRunCancelled(other, at(now));
    EXPECT_EQ(row(other).lastErrorType, QStringLiteral("cancelled"));
}

// The error word is kept in the database, so values in a URL's query must be removed before it is
// written. The loop looks for the values themselves, wherever they might end up in the stored
// text.
TEST_F(SyncWorkStoreTest, StoredErrorWordsAreRedacted)
{
    const qint64 id = store_->upsertWork(work(LibrarySyncWorkKind::probe, 1, 1000));
    store_->takeForRun(id, at(1000));
    store_->recordFailure(id, QStringLiteral("failed https://music.example/rest/ping?u=me&t=abcdef&s=salt1&p=secret"),
                          false, std::nullopt, at(1000));
    const QString stored = row(id).lastErrorType.value();
    for (const char* secret : {"abcdef", "salt1", "secret"}) {
        EXPECT_FALSE(stored.contains(QString::fromLatin1(secret))) << stored.toStdString();
    }
}

// Contrasts the bulk changes of running and queued rows, which differ in what they do to the
// checkpoint, the error word and the attempts.
TEST_F(SyncWorkStoreTest, RequeueCancelAndPromotion)
{
    const qint64 snapshot = store_->upsertWork(work(LibrarySyncWorkKind::catalogSnapshot, 70, 1000));
    const qint64 repair = store_->upsertWork(work(LibrarySyncWorkKind::fullRepair, 80, 1000));
    const qint64 probe = store_->upsertWork(work(LibrarySyncWorkKind::probe, 10, 1000));
    setRow(snapshot, QStringLiteral("status = 'running', checkpoint_json = '{}', last_error_type = 'x'"));
    setRow(repair, QStringLiteral("status = 'running', checkpoint_json = '{}'"));

    // Counts the running snapshot and the running repair. The checkpoint and error are cleared
    // with the status, so a later run of the same key starts without old resume data.
    EXPECT_EQ(store_->completeRunningCatalogWork(server_, at(2000)), 2);
    EXPECT_EQ(row(snapshot).status, LibrarySyncWorkStatus::completed);
    EXPECT_FALSE(row(snapshot).checkpointJson);
    EXPECT_FALSE(row(snapshot).lastErrorType);

    setRow(probe, QStringLiteral("status = 'running', last_error_type = 'sync', attempt_count = 2"));
    // Putting interrupted work back in the queue is no failure, so the attempt count stays at 2.
    // Only the probe is still running at this point, hence the count of 1.
    EXPECT_EQ(store_->requeueRunning(server_, at(3000)), 1);
    EXPECT_EQ(row(probe).status, LibrarySyncWorkStatus::queued);
    EXPECT_EQ(row(probe).lastErrorType, QStringLiteral("sync")) << "requeue leaves the error word";
    EXPECT_EQ(row(probe).attemptCount, 2);

    // Works only on a queued row, so the second call finds nothing to cancel. Unlike
    // endRunCancelled, it leaves the earlier error word in place.
    EXPECT_TRUE(store_->cancelQueued(server_, LibrarySyncWorkKind::probe, QString(), at(3100)));
    EXPECT_FALSE(store_->cancelQueued(server_, LibrarySyncWorkKind::probe, QString(), at(3100)));
    EXPECT_EQ(row(probe).status, LibrarySyncWorkStatus::cancelled);
    EXPECT_EQ(row(probe).lastErrorType, QStringLiteral("sync"));
    EXPECT_EQ(store_->pendingWorkCount(server_), 0);
}

// Each deletion is set beside near misses that must survive it: other statuses, similar keys and
// other servers. The counts build on each other, so the order of the blocks matters.
TEST_F(SyncWorkStoreTest, Deletions)
{
    const qint64 day = 86400;
    const qint64 end = 100 * day;
    const qint64 other = addServer(QStringLiteral("https://other.example"));
    auto filed = [&](LibrarySyncWorkKind kind, const QString& entity, qint64 server) {
        auto w = work(kind, 1, 1000);
        w.serverId = server;
        w.entityId = entity;
        return store_->upsertWork(w);
    };
    const qint64 oldDone = filed(LibrarySyncWorkKind::probe, QStringLiteral("a"), other);
    const qint64 recentDone = filed(LibrarySyncWorkKind::probe, QStringLiteral("b"), server_);
    const qint64 oldFailed = filed(LibrarySyncWorkKind::probe, QStringLiteral("c"), server_);
    // Completed rows are pruned by age and for all servers: eight days is old enough, six is not.
    // The failed row is far older and stays, because its status still calls for a retry.
    setRow(oldDone, QStringLiteral("status = 'completed', updated_at = %1").arg(end - 8 * day));
    setRow(recentDone, QStringLiteral("status = 'completed', updated_at = %1").arg(end - 6 * day));
    setRow(oldFailed, QStringLiteral("status = 'failed', updated_at = 0"));
    EXPECT_EQ(store_->pruneCompleted(at(end)), 1);
    EXPECT_FALSE(store_->workById(oldDone));

    filed(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("4:0"), server_);
    filed(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("4:500"), server_);
    // "41:0" also begins with a 4, so the match has to include the colon. The same page under the
    // other server must stay too.
    filed(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("41:0"), server_);
    filed(LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("4:0"), other);
    EXPECT_EQ(store_->deleteAlbumPageMarks(server_, 4), 2);

    filed(LibrarySyncWorkKind::targetedHydration, QStringLiteral("playlist:p1"), server_);
    filed(LibrarySyncWorkKind::targetedHydration, QStringLiteral("playlist:p2"), server_);
    // An empty list deletes nothing; it does not mean every playlist.
    EXPECT_EQ(store_->deletePlaylistHydration(server_, {}), 0);
    EXPECT_EQ(store_->deletePlaylistHydration(server_, {QStringLiteral("p1")}), 1);

    const qint64 awaiting = filed(LibrarySyncWorkKind::fullRepair, QString(), server_);
    setRow(awaiting, QStringLiteral("status = 'awaitingConfirmation'"));
    const qint64 runningRepair = filed(LibrarySyncWorkKind::fullRepair, QStringLiteral("x"), server_);
    setRow(runningRepair, QStringLiteral("status = 'running'"));
    // Removes the repair awaiting confirmation but not the running one, whose run still needs its
    // row to record how it ended.
    EXPECT_EQ(store_->discardFullRepairWork(server_), 1);
    EXPECT_TRUE(store_->workById(runningRepair));

    // The other server has one row left, its "4:0" page, since its completed probe was pruned
    // above. That explains the difference of 1.
    const qint64 before = count(QStringLiteral("library_sync_work"));
    deleteServer(other);
    EXPECT_EQ(count(QStringLiteral("library_sync_work")), before - 1) << "the server's rows cascade away";
    EXPECT_GT(store_->deleteServerWork(server_), 0);
    EXPECT_EQ(count(QStringLiteral("library_sync_work")), 0);
}

// Clearing the work has to reset the candidate in the sync state as well, or the state would still
// wait for a confirmation with no work row behind it. Generation, status and start time become
// null and the carried-forward count goes to 0.
TEST_F(SyncWorkStoreTest, ClearingDurableWorkLeavesNoCandidateAwaitingConfirmation)
{
    writer_->insert(unattachedTables().librarySyncStateTable(), LibrarySyncStateTableCompanion::insert(server_));
    db_->execute(QStringLiteral(
        "UPDATE library_sync_state SET candidate_generation = 5, candidate_status = 'awaitingDeletionConfirmation', "
        "candidate_started_at = 100, candidate_carried_forward_count = 3, current_generation = 4, "
        "deletion_candidate_fingerprint = 'f00d', deletion_candidate_count = 12"));
    store_->upsertWork(work(LibrarySyncWorkKind::fullRepair, 80, 1000));

    store_->clearDurableSyncWork();
    EXPECT_EQ(count(QStringLiteral("library_sync_work")), 0);
    const auto state = readOne(unattachedTables().librarySyncStateTable(), QStringLiteral("server_id = %1").arg(server_)).value();
    EXPECT_FALSE(state.candidateGeneration);
    EXPECT_FALSE(state.candidateStatus);
    EXPECT_FALSE(state.candidateStartedAt);
    EXPECT_EQ(state.candidateCarriedForwardCount, 0);
    EXPECT_EQ(state.deletionCandidateFingerprint, QStringLiteral("f00d")) << "only the candidate columns change";
    EXPECT_EQ(state.deletionCandidateCount, 12);
    EXPECT_EQ(state.currentGeneration, 4) << "the published catalogue stays";
}

// Resume marks are kept as work rows that are completed from the start, with the two numbers
// joined as the entity id, here "4:0", and the mark as the checkpoint. Being completed is what
// keeps dueWork from handing them out.
TEST_F(SyncWorkStoreTest, ResumeMarks)
{
    EXPECT_FALSE(store_->completedAlbumPageMark(server_, 4, 0));
    const AlbumPageMark mark = albumPageMark(2, 2, {QStringLiteral("x"), QStringLiteral("y")});
    store_->recordAlbumPageMark(server_, 4, 0, mark, at(1000));
    EXPECT_EQ(store_->completedAlbumPageMark(server_, 4, 0), mark);
    const auto r = store_->workByKey(server_, LibrarySyncWorkKind::catalogAlbumPage, QStringLiteral("4:0")).value();
    EXPECT_EQ(r.priority, 40);
    EXPECT_EQ(r.status, LibrarySyncWorkStatus::completed);

    // A mark whose row is no longer completed, or that is invalid, is fetched again.
    setRow(r.id, QStringLiteral("status = 'queued'"));
    EXPECT_FALSE(store_->completedAlbumPageMark(server_, 4, 0));
    // The version alone is right, but the other fields are missing, so the parser rejects the mark
    // and the page counts as not done.
    setRow(r.id, QStringLiteral("status = 'completed', checkpoint_json = '{\"version\":3}'"));
    EXPECT_FALSE(store_->completedAlbumPageMark(server_, 4, 0));

    EXPECT_FALSE(store_->hasNewestRanksMark(server_, 4));
    store_->recordNewestRanksMark(server_, 4, at(1000));
    EXPECT_TRUE(store_->hasNewestRanksMark(server_, 4));
    // The mark holds for its own number only; 5 has to record one itself.
    EXPECT_FALSE(store_->hasNewestRanksMark(server_, 5));
    EXPECT_TRUE(store_->dueWork(server_, at(2000)).isEmpty()) << "resume marks are never due";
}

// Both threads start without a row, so they race on the first insert as well as on the later
// merges.
TEST_F(SyncWorkStoreTest, ConcurrentEnqueuesOfOneKeyKeepEveryMerge)
{
    // Two connections on the same file merge evidence into one row at once;
    // the read and the write of each enqueue must not interleave.
    constexpr int kPerThread = 40;
    const QString path = db_->path();
    std::atomic<int> failures{0};
    auto enqueueMany = [&](char tag) {
        try {
            // Each thread opens its own connection, so the two are kept apart by the database's
            // locks and not by sharing one handle.
            auto db = Connection::open(path);
            // Lets a blocked writer wait up to ten seconds for the other instead of failing at
            // once as busy.
            db->execute(QStringLiteral("PRAGMA busy_timeout = 10000"));
            LibrarySyncWorkStore store(*db);
            for (int i = 0; i < kPerThread; ++i) {
                WorkEnqueue w;
                w.serverId = server_;
                w.kind = LibrarySyncWorkKind::deltaReconcile;
                w.priority = 50;
                // Every enqueue adds a key of its own, a0 to a39 and b0 to b39, so a lost merge
                // shows up as a missing key.
                w.checkpointJson = QStringLiteral("{\"%1%2\":true}").arg(QLatin1Char(tag)).arg(i);
                w.evidenceVersion = QStringLiteral("v");
                store.upsertWork(w);
            }
        } catch (...) {
            ++failures;
        }
    };
    std::thread first(enqueueMany, 'a');
    std::thread second(enqueueMany, 'b');
    first.join();
    second.join();
    ASSERT_EQ(failures.load(), 0);
    const auto row = store_->workByKey(server_, LibrarySyncWorkKind::deltaReconcile, QString()).value();
    const auto merged = nlohmann::json::parse(row.checkpointJson.value().toStdString());
    // Two times 40 keys plus "evidenceVersion" make 81. If one enqueue read the row before the
    // other had written it, the later write would drop a key and the size would be smaller.
    EXPECT_EQ(merged.size(), std::size_t(2 * kPerThread + 1));
    EXPECT_EQ(count(QStringLiteral("library_sync_work")), 1);
}

} // namespace
} // namespace tarlo
