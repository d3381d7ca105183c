/*
 * Runs LibrarySyncDao against the test database to check recovery reviews, starred absences, the
 * operation ledger, and the completion of work and clearing of local mutations. The data-access
 * object asks the fixture's clock for the time, so a test sets now_ before a call and then finds
 * that second in the stored rows. Starting states that the object would not produce by itself are
 * written with plain SQL, and results are mostly read back as joined text. Single calls go through
 * runTask, while watches are polled until their latest result fits.
 */
#include <gtest/gtest.h>

#include "database/daos/library_sync_dao.h"
#include "database/dao_test_fixture.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"

namespace tarlo {
namespace {

using test::runTask;

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// Two configured servers and a data-access object on a clock the test moves.
class LibrarySyncReviewsTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = addServer(QStringLiteral("https://music.example"));
        other_ = addServer(QStringLiteral("https://other.example"));
        // The lambda captures the fixture and reads now_ on each call, so assigning now_ takes
        // effect without rebuilding the object.
        dao_ = std::make_unique<LibrarySyncDao>(*db_, [this] { return now_; });
    }
    void TearDown() override
    {
        // Released before the base class tears down, because it was built on the fixture's
        // database.
        dao_.reset();
        DaoTest::TearDown();
    }

    QString review(const QString& oldId)
    {
        const QStringList rows = texts(
            QStringLiteral("SELECT printf('%s|%s|%s|%s|%d|%d', disposition, reason, ifnull(saved_title, 'NULL'), "
                           "ifnull(candidate_json, 'NULL'), created_at, updated_at) FROM library_recovery_review "
                           "WHERE old_id = ?"),
            {oldId});
        return rows.value(0, QStringLiteral("<none>"));
    }

    // Spins until the watch's latest result passes the check.
    template <typename T, typename Check>
    bool settles(Watch<T>& watch, Check check)
    {
        // A watch may hold no result yet, so that is tested before the value is dereferenced.
        // Earlier results that fail the check are passed over, which lets a test wait for the
        // final state without counting updates.
        return test::waitUntil([&] { return watch.value() && check(*watch.value()); });
    }

    qint64 server_ = 0;
    qint64 other_ = 0;
    QDateTime now_ = at(1000);
    std::unique_ptr<LibrarySyncDao> dao_;
};

// Reason, evidence generation and candidates are fixed, so reviews made here differ only in
// server, old id and title unless a test changes the result.
RecoveryReviewInput input(qint64 server, const char* oldId, std::optional<QString> title = std::nullopt)
{
    return RecoveryReviewInput{.serverId = server,
                               .entityType = IdentityKind::song,
                               .oldId = QString::fromLatin1(oldId),
                               .reason = QStringLiteral("ambiguousMatch"),
                               .evidenceGeneration = 3,
                               .candidateJson = QStringLiteral("{\"candidateIds\":[\"n1\"],\"matchReason\":\"t\"}"),
                               .savedTitle = title};
}

// Follows one review through three upserts: created at 1000, refreshed while pending at 2000, and
// left alone at 3000 once it has been decided.
TEST_F(LibrarySyncReviewsTest, UpsertRefreshesOnlyPendingReviews)
{
    runTask(dao_->upsertRecoveryReview(input(server_, "s1", QStringLiteral("Title"))));
    EXPECT_EQ(review(QStringLiteral("s1")),
              QStringLiteral("pending|ambiguousMatch|Title|{\"candidateIds\":[\"n1\"],\"matchReason\":\"t\"}|1000|1000"));
    now_ = at(2000);
    auto refresh = input(server_, "s1");
    // With neither candidates nor title, the refresh shows that missing values overwrite the
    // stored ones with NULL.
    refresh.candidateJson.reset();
    runTask(dao_->upsertRecoveryReview(refresh));
    EXPECT_EQ(review(QStringLiteral("s1")), QStringLiteral("pending|ambiguousMatch|NULL|NULL|1000|2000"))
        << "created_at kept; a refresh without a title clears it";

    // The SQL changes the disposition but leaves updated_at at 2000. If the next upsert wrote
    // anything, the row would show 3000 or the title "Again".
    exec(QStringLiteral("UPDATE library_recovery_review SET disposition = 'relinked' WHERE old_id = 's1'"));
    now_ = at(3000);
    runTask(dao_->upsertRecoveryReview(input(server_, "s1", QStringLiteral("Again"))));
    EXPECT_EQ(review(QStringLiteral("s1")), QStringLiteral("relinked|ambiguousMatch|NULL|NULL|1000|2000"));
}

TEST_F(LibrarySyncReviewsTest, MissingSongsGetAReviewOnlyWhenTheyHaveNone)
{
    // An empty list of songs must add no row.
    runTask(dao_->recordMissingFromCatalogReviews(server_, 5, {}));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM library_recovery_review")), 0);
    // This review has already been decided and carries the time 1. The call below runs at 1000, so
    // any write to it would show in the times, the title or the disposition.
    exec(QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, disposition, "
                        "created_at, updated_at) VALUES (?, 'song', 'kept', 'missingFromCatalog', 'keptForLater', 1, 1)"),
         {server_});
    SongsTableData kept;
    kept.id = QStringLiteral("kept");
    kept.title = QStringLiteral("Kept");
    SongsTableData gone;
    gone.id = QStringLiteral("gone");
    gone.title = QStringLiteral("Gone");
    gone.artistName = QStringLiteral("Band");
    runTask(dao_->recordMissingFromCatalogReviews(server_, 5, {kept, gone}));
    EXPECT_EQ(review(QStringLiteral("kept")), QStringLiteral("keptForLater|missingFromCatalog|NULL|NULL|1|1"));
    EXPECT_EQ(review(QStringLiteral("gone")), QStringLiteral("pending|missingFromCatalog|Gone|NULL|1000|1000"));
    // The artist name becomes the saved subtitle and the generation argument becomes the evidence
    // generation. Joined without a separator, "Band" and 5 read "Band5".
    EXPECT_EQ(texts(QStringLiteral("SELECT saved_subtitle || evidence_generation FROM library_recovery_review "
                                   "WHERE old_id = 'gone'")),
              QStringList{"Band5"});
}

// With generation 7 promoted, a review stays only for a song that is still absent from it and that
// the user has starred. Of the four, "back" carries generation 7, "unliked" has no star and
// "no-row" has no song, so three go and "liked" stays.
TEST_F(LibrarySyncReviewsTest, ThePromotionPrunesInsideItsTransaction)
{
    exec(QStringLiteral("INSERT INTO songs (id, title, starred, catalog_generation) VALUES "
                        "('liked', 'L', 5, 2), ('back', 'B', 5, 7), ('unliked', 'U', NULL, 2)"));
    for (const char* id : {"liked", "back", "unliked", "no-row"}) {
        exec(QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, "
                            "created_at, updated_at) VALUES (?, 'song', ?, 'missingFromCatalog', 1, 1)"),
             {server_, QString::fromLatin1(id)});
    }
    // The lambda is a coroutine whose captured this lives in the closure and not in the coroutine
    // frame, so the closure is a named local that outlasts the runTask call.
    auto promote = [this](DatabaseTransaction& tx) -> QCoro::Task<int> {
        // Built on the open transaction, so the query and the prune run inside it and not beside
        // it.
        LibrarySyncDao inTransaction(*db_, tx);
        const QStringList ids{QStringLiteral("liked"), QStringLiteral("unliked")};
        const IdentityKind kind = IdentityKind::song;
        const QString user = QStringLiteral("me");
        const QSet<QString> withState = co_await inTransaction.getIdsWithUserState(kind, ids, user);
        // EXPECT and not ASSERT: a failed ASSERT uses a plain return, which a coroutine may not
        // contain.
        EXPECT_EQ(withState, QSet<QString>{QStringLiteral("liked")});
        co_return co_await inTransaction.pruneResolvedRecoveryReviews(server_, 7, user);
    };
    EXPECT_EQ(runTask(db_->transaction(promote)), 3);
    EXPECT_EQ(texts(QStringLiteral("SELECT old_id FROM library_recovery_review")), QStringList{"liked"});
    // No ids and no user is a valid question with an empty answer.
    EXPECT_TRUE(runTask(dao_->getIdsWithUserState(IdentityKind::album, {}, std::nullopt)).isEmpty());
    // The one-id question the identity reconciler asks before a remap.
    EXPECT_TRUE(runTask(dao_->hasUserState(IdentityKind::song, QStringLiteral("liked"), QStringLiteral("me"))));
    // A song row without a star and a missing song row both count as no user state.
    EXPECT_FALSE(runTask(dao_->hasUserState(IdentityKind::song, QStringLiteral("unliked"), QStringLiteral("me"))));
    EXPECT_FALSE(runTask(dao_->hasUserState(IdentityKind::song, QStringLiteral("no-row"), std::nullopt)));
}

// Both watches are opened once and must follow later writes by themselves. The review of the other
// server stays out of every count and is still pending at the end.
TEST_F(LibrarySyncReviewsTest, TheScreenFollowsPendingReviewsAndKeepsThemAll)
{
    runTask(dao_->upsertRecoveryReview(input(server_, "s1")));
    runTask(dao_->upsertRecoveryReview(input(server_, "s2")));
    runTask(dao_->upsertRecoveryReview(input(other_, "s3")));
    auto pending = dao_->watchPendingReviews(server_);
    auto pendingCount = dao_->watchPendingReviewCount(server_);
    EXPECT_TRUE(settles(*pending, [](const auto& rows) { return rows.size() == 2; }));
    EXPECT_TRUE(settles(*pendingCount, [](qint64 n) { return n == 2; }));

    // The disposition is set by the review's row id, not by the song's old id, so the row id is
    // looked up first.
    const qint64 first = count(QStringLiteral("SELECT id FROM library_recovery_review WHERE old_id = 's1'"));
    now_ = at(4000);
    runTask(dao_->setRecoveryReviewDisposition(first, QStringLiteral("removedFromLiked")));
    EXPECT_TRUE(settles(*pendingCount, [](qint64 n) { return n == 1; }));
    // One row and not two: s1 was decided just before, and keeping all touches pending reviews
    // only, so its "removedFromLiked" survives.
    EXPECT_EQ(runTask(dao_->keepAllPendingReviews(server_)), 1);
    EXPECT_TRUE(settles(*pendingCount, [](qint64 n) { return n == 0; }));
    EXPECT_TRUE(settles(*pending, [](const auto& rows) { return rows.isEmpty(); }));
    // Disposition and time are joined without a separator. The last entry, "pending1000", is the
    // other server's review with its first time unchanged.
    EXPECT_EQ(texts(QStringLiteral("SELECT disposition || updated_at FROM library_recovery_review ORDER BY old_id")),
              (QStringList{"removedFromLiked4000", "keptForLater4000", "pending1000"}));
}

// One missed observation confirms nothing; from the second on, the id is returned as confirmed.
// Counts are kept per entity type, so the same id seen as an album starts again at one.
TEST_F(LibrarySyncReviewsTest, AbsencesCountFromTheSecondObservation)
{
    const QString song = QStringLiteral("song");
    const QStringList ids{QStringLiteral("s1")};
    // One call, the ids it must confirm, and the whole table afterwards as
    // "type:count:first:last". The steps build on the rows left by those before them, so their
    // order matters.
    struct Step {
        const char* name;
        std::function<QCoro::Task<QSet<QString>>(LibrarySyncDao&)> run;
        QSet<QString> confirmed;
        const char* stored;
    };
    // The lambdas capture the locals by reference and run in the loop below, while those locals
    // are still alive. From the first to the third step the row goes from "song:1:10:10" to
    // "song:3:10:30": the count and last time move, and the first time stays.
    const std::vector<Step> steps = {
        {"nothing to record", [&](LibrarySyncDao& d) { return d.recordStarredAbsence(server_, song, {}, at(10)); }, {},
         ""},
        {"first", [&](LibrarySyncDao& d) { return d.recordStarredAbsence(server_, song, ids, at(10)); }, {},
         "song:1:10:10"},
        {"second", [&](LibrarySyncDao& d) { return d.recordStarredAbsence(server_, song, ids, at(20)); },
         {QStringLiteral("s1")}, "song:2:10:20"},
        {"third", [&](LibrarySyncDao& d) { return d.recordStarredAbsence(server_, song, ids, at(30)); },
         {QStringLiteral("s1")}, "song:3:10:30"},
        {"as an album: its own count",
         [&](LibrarySyncDao& d) { return d.recordStarredAbsence(server_, QStringLiteral("album"), ids, at(40)); }, {},
         "album:1:40:40,song:3:10:30"},
        {"cleared, then first again",
         [&](LibrarySyncDao& d) -> QCoro::Task<QSet<QString>> {
             // The clear is awaited before the new observation is recorded. The count then
             // restarts at 1 with 50 as both first and last time, and the album row is left alone.
             co_await d.clearStarredAbsence(server_, song, ids);
             const QDateTime when = at(50);
             co_return co_await d.recordStarredAbsence(server_, song, ids, when);
         },
         {}, "album:1:40:40,song:1:50:50"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        EXPECT_EQ(runTask(step.run(*dao_)), step.confirmed);
        // The inner query sorts by type so that the album entry is expected ahead of the song
        // entry.
        EXPECT_EQ(texts(QStringLiteral("SELECT group_concat(entity_type || ':' || observation_count || ':' || "
                                       "first_observed_at || ':' || last_observed_at, ',') FROM (SELECT * FROM "
                                       "starred_absence_candidates ORDER BY entity_type)"))
                      .value(0),
                  QString::fromLatin1(step.stored));
    }
}

// Appends 51 entries, numbered 0 to 50, to a ledger that keeps 50 for a server. Entry 0 drops out,
// which leaves 50 as the newest and 1 as the oldest.
TEST_F(LibrarySyncReviewsTest, TheLedgerKeepsFiftyNewestAndRedactsItsDetails)
{
    auto ledger = dao_->watchOperationLedger(server_);
    EXPECT_TRUE(settles(*ledger, [](const auto& rows) { return rows.isEmpty(); }));
    // Written before all the others, this entry would be the first to go if the limit were counted
    // across servers. The count at the end shows that it stays.
    runTask(dao_->appendLedgerEntry(other_, QStringLiteral("catalogPromotion"), QStringLiteral("x"),
                                    OrderedJson::object()));
    for (int i = 0; i < 51; ++i) {
        OrderedJson details = OrderedJson::object();
        details["n"] = i;
        // Only the newest entry carries the URL, so it is found at the front of the list. The
        // number is inserted first and the JSON object keeps insertion order, so the text still
        // starts with it.
        if (i == 50) {
            details["error"] = "GET https://music.example/rest/ping.view?u=me&p=secret&t=abc&s=salt failed";
        }
        runTask(dao_->appendLedgerEntry(server_, QStringLiteral("catalogPromotion"),
                                        QStringLiteral("validatedFullCandidate"), details));
    }
    // The watch can pass through earlier states while entries are added, so the test waits for
    // entry 50 before it reads the list.
    EXPECT_TRUE(settles(*ledger, [](const auto& rows) {
        return !rows.isEmpty() && rows.first().detailsJson.startsWith(QLatin1String("{\"n\":50"));
    }));
    const QList<LibrarySyncOperationLedgerTableData> entries = ledger->value().value();
    // Stops the test on a wrong size, because first and last may not be called on an empty list.
    ASSERT_EQ(entries.size(), 50);
    EXPECT_TRUE(entries.first().detailsJson.startsWith(QLatin1String("{\"n\":50")));
    // The clock never moves in this test, so all entries share one time and the id decides the
    // order. The closing brace in the expected text keeps 1 from matching 10 to 19.
    EXPECT_TRUE(entries.last().detailsJson.startsWith(QLatin1String("{\"n\":1}"))) << "equal times: higher id first";
    // The password and token values from the URL must not reach the stored details.
    EXPECT_FALSE(entries.first().detailsJson.contains(QLatin1String("secret")));
    EXPECT_FALSE(entries.first().detailsJson.contains(QLatin1String("t=abc")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM library_sync_operation_ledger WHERE server_id = ?"), {other_}),
              1);
}

TEST_F(LibrarySyncReviewsTest, PromotionCompletesRunningCatalogueWorkAndSignOutClearsMutations)
{
    // A job's kind, its status before the call and its status after it.
    struct Work {
        const char* kind;
        const char* status;
        const char* after;
    };
    // Both the kind and the status must fit: a queued snapshot and a running hydration stay as
    // they are, so two of the four jobs are completed.
    const Work work[] = {{"fullRepair", "running", "completed"},
                         {"catalogSnapshot", "running", "completed"},
                         {"catalogSnapshot", "queued", "queued"},
                         {"targetedHydration", "running", "running"}};
    int n = 0;
    for (const Work& w : work) {
        // Checkpoint, error and an old time are filled in so that the check below can tell that
        // completion clears the first two and stamps the third with 1000. The entity ids are
        // texts, so sorting by them matches the table's order only while they have a single digit.
        exec(QStringLiteral("INSERT INTO library_sync_work (server_id, kind, entity_id, status, priority, "
                            "attempt_count, checkpoint_json, last_error_type, created_at, updated_at) "
                            "VALUES (?, ?, ?, ?, 50, 0, '{}', 'e', 1, 1)"),
             {server_, QString::fromLatin1(w.kind), QString::number(n++), QString::fromLatin1(w.status)});
    }
    EXPECT_EQ(runTask(dao_->completeRunningCatalogWork(server_)), 2);
    QStringList expected;
    for (const Work& w : work) {
        expected.append(QLatin1String(w.after));
    }
    EXPECT_EQ(texts(QStringLiteral("SELECT status FROM library_sync_work ORDER BY entity_id")), expected);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM library_sync_work WHERE status = 'completed' AND "
                                   "checkpoint_json IS NULL AND last_error_type IS NULL AND updated_at = 1000")),
              2);

    // Asked for "star" from time 5 on, "a" is too early, "d" is a rating and "q" is a playlist.
    // That leaves "b", exactly at the limit, and "c".
    exec(QStringLiteral("INSERT INTO library_sync_local_mutations (entity_type, entity_id, operation, created_at) "
                        "VALUES ('song', 'a', 'star', 1), ('playlist', 'p', 'upsert', 1), ('song', 'b', 'star', 5), "
                        "('album', 'c', 'star', 9), ('song', 'd', 'rating', 9), ('playlist', 'q', 'star', 9)"));
    // Changes at or after the time, of the one operation, by kind; every
    // kind is in the map, a playlist never.
    const QHash<QString, QSet<QString>> starred =
        runTask(dao_->getLocalMutationIds(test::utcSeconds(5), QStringLiteral("star")));
    EXPECT_EQ(starred, (QHash<QString, QSet<QString>>{{QStringLiteral("artist"), {}},
                                                      {QStringLiteral("album"), {QStringLiteral("c")}},
                                                      {QStringLiteral("song"), {QStringLiteral("b")}}}));
    // Clearing ignores type, operation and time, so it returns all six rows, including those the
    // query above left out.
    EXPECT_EQ(runTask(dao_->clearLocalMutations()), 6);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM library_sync_local_mutations")), 0);
}

} // namespace
} // namespace tarlo
