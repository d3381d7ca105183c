/*
 * Exercises the review queue for library items whose identity became doubtful, together with the
 * counting of likes that the server no longer reports. The first three tests call pure rules with
 * hand-made values; the rest run against a database with a server row from the fixture. A review
 * starts as pending, may be refreshed while pending, and is frozen once a disposition is set, so
 * automatic steps such as refreshing, resolving, aliasing and pruning touch pending rows alone.
 * Times are passed in, which lets the tests tell a creation from a later update.
 */
#include "database/sync_tables_fixture.h"

#include "database/rules/library_recovery_review_rules.h"
#include "database/tables/database_tables.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace tarlo {
namespace {

using test::SyncTablesTest;

// An id can mark an item as external by itself, and otherwise the song row decides, if there is
// one.
TEST(RecoveryReviewRulesTest, IsExternalItem)
{
    struct Case {
        const char* oldId;
        std::optional<bool> songIsExternal; // nullopt: no song row
        bool external;
    };
    // Surrounding spaces and upper case do not hide the "EXT-" prefix, and a blank id counts as
    // external. "remote-9" stays external even with a local song row, whereas for "pl-deezer-7" a
    // local row wins and the id matters only without one.
    const Case cases[] = {
        {"  EXT-123", std::nullopt, true},
        {"remote-9", false, true},
        {"   ", std::nullopt, true},
        {"s-42", false, false},
        {"s-42", true, true},
        {"s-42", std::nullopt, false},
        {"pl-deezer-7", std::nullopt, true},
        {"pl-deezer-7", false, false},
    };
    for (const Case& c : cases) {
        LibraryRecoveryReviewTableData review;
        review.oldId = QString::fromLatin1(c.oldId);
        // A song is built for each case, but its address is passed only when the case has a row;
        // the null pointer stands for "no song row".
        SongsTableData song;
        song.id = review.oldId;
        song.isExternal = c.songIsExternal.value_or(false);
        EXPECT_EQ(isExternalItem(review, c.songIsExternal ? &song : nullptr), c.external)
            << "'" << c.oldId << "' song " << (c.songIsExternal ? (*c.songIsExternal ? "external" : "local") : "none");
    }
}

// Reading candidate ids never fails: text that does not parse, a root that is not an object, or a
// member that is not an array all give an empty list.
TEST(RecoveryReviewRulesTest, CandidateIds)
{
    struct Case {
        std::optional<QString> json;
        QStringList ids;
    };
    // Elements that are not strings are skipped one by one, so ["a",3,null,"c"] still gives a and
    // c. This is more lenient than the genres and artists columns, where one bad element fails the
    // read.
    const Case cases[] = {
        {QStringLiteral(R"({"candidateIds":["a","b"],"matchReason":"membership"})"),
         {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral(R"({"candidateIds":["a",3,null,"c"]})"), {QStringLiteral("a"), QStringLiteral("c")}},
        {QStringLiteral(R"({"candidateIds":[1,2]})"), {}},
        {QStringLiteral(R"({"candidateIds":"a"})"), {}},
        {QStringLiteral(R"({"matchReason":"sameId"})"), {}},
        {QStringLiteral(R"(["a"])"), {}},
        {QString(), {}},
        {QStringLiteral("{"), {}},
        {std::nullopt, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(reviewCandidateIds(c.json), c.ids) << c.json.value_or(QStringLiteral("<null>")).toStdString();
    }
}

// Decides from the evidence alone whether a pending review can be closed without asking the user.
TEST(RecoveryReviewRulesTest, AutomaticResolution)
{
    struct Case {
        IdentityKind type;
        const char* reason;
        ReviewEvidence evidence;
        bool resolves;
    };
    // The flags are positional, so their order matters. Compared with keptWithData, each of the
    // other four flips exactly one: liveWithData the first, goneLocally the second, aliased the
    // third and keptWithoutData the fourth.
    const ReviewEvidence liveWithData{true, true, false, true};
    const ReviewEvidence goneLocally{false, false, false, true};
    const ReviewEvidence aliased{false, true, true, true};
    const ReviewEvidence keptWithData{false, true, false, true};
    const ReviewEvidence keptWithoutData{false, true, false, false};
    // The same evidence can give different answers by reason: keptWithoutData closes a
    // missingFromCatalog review but leaves an ambiguousMatch open, since having nothing to lose
    // does not settle which match is right.
    const Case cases[] = {
        {IdentityKind::album, "ambiguousMatch", liveWithData, true},
        {IdentityKind::artist, "conflictingMbid", liveWithData, true},
        {IdentityKind::song, "missingFromCatalog", liveWithData, true},
        {IdentityKind::song, "ambiguousMatch", liveWithData, true},
        {IdentityKind::song, "ambiguousMatch", aliased, true},
        {IdentityKind::album, "ambiguousMatch", goneLocally, true},
        {IdentityKind::song, "missingFromCatalog", keptWithData, false},
        {IdentityKind::song, "missingFromCatalog", keptWithoutData, true},
        {IdentityKind::album, "ambiguousMatch", keptWithoutData, false},
    };
    for (const Case& c : cases) {
        LibraryRecoveryReviewTableData review;
        review.entityType = c.type;
        review.reason = QString::fromLatin1(c.reason);
        EXPECT_EQ(reviewResolves(review, c.evidence), c.resolves) << storedWordOf(c.type).data() << " " << c.reason;
    }
}

// Adds a ready-made review input and a lookup by old id to the table fixture.
class RecoveryReviewTest : public SyncTablesTest {
protected:
    // Fills every optional text, so that a test which clears them can see whether a refresh really
    // removes the old values. The entity type is album unless the caller changes it.
    RecoveryReviewInput input(const char* oldId, const char* reason = "ambiguousMatch")
    {
        RecoveryReviewInput in;
        in.serverId = server_;
        in.entityType = IdentityKind::album;
        in.oldId = QString::fromLatin1(oldId);
        in.reason = QString::fromLatin1(reason);
        in.evidenceGeneration = 7;
        in.candidateJson = QStringLiteral(R"({"candidateIds":["n1"],"matchReason":"foldedName"})");
        in.savedTitle = QStringLiteral("Album &amp; more");
        in.savedSubtitle = QStringLiteral("Artist");
        return in;
    }
    // Filters by old id alone, not by server or entity type. Tests that store one id for two
    // servers count rows with SQL instead.
    std::optional<LibraryRecoveryReviewTableData> review(const char* oldId)
    {
        return readOne(unattachedTables().libraryRecoveryReviewTable(), QStringLiteral("old_id = '%1'").arg(QString::fromLatin1(oldId)));
    }
};

TEST_F(RecoveryReviewTest, NewReviewIsPendingAndRoundTrips)
{
    ASSERT_TRUE(upsertRecoveryReview(*db_, input("al1"), at(1000)));
    const auto r = review("al1").value();
    EXPECT_EQ(r.disposition, QStringLiteral("pending"));
    EXPECT_EQ(r.createdAt, r.updatedAt);
    EXPECT_EQ(r.savedTitle, QStringLiteral("Album &amp; more")) << "a plain text column is kept as given";
    EXPECT_EQ(r.evidenceGeneration, 7);
    // The time at(1000) lies 1000 seconds after the epoch, and JSON gives milliseconds, hence
    // 1000000.
    EXPECT_EQ(r.toJson()["createdAt"], 1000000);
    // Taking the id out leaves eleven columns. Every optional text is filled here, so none of them
    // is dropped as empty.
    EXPECT_EQ(r.toCompanion().copyWith({.id = absent}).toColumns().size(), 11u);
}

TEST_F(RecoveryReviewTest, RefreshOfAPendingReviewReplacesItsTextsAndKeepsCreation)
{
    upsertRecoveryReview(*db_, input("al1"), at(1000));
    // Remembered to prove that the refresh updates the row in place; deleting and inserting again
    // could give a new id and would lose the creation time.
    const qint64 id = review("al1")->id;
    auto refreshed = input("al1", "conflictingMbid");
    // Empty values in the input must overwrite the stored ones. Keeping the old text would pair
    // the new reason with evidence that belonged to the previous one.
    refreshed.savedTitle.reset();
    refreshed.savedSubtitle.reset();
    refreshed.candidateJson.reset();
    refreshed.evidenceGeneration = 8;
    ASSERT_TRUE(upsertRecoveryReview(*db_, refreshed, at(2000)));
    const auto r = review("al1").value();
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.reason, QStringLiteral("conflictingMbid"));
    EXPECT_FALSE(r.savedTitle);
    EXPECT_FALSE(r.savedSubtitle);
    EXPECT_FALSE(r.candidateJson);
    EXPECT_EQ(r.evidenceGeneration, 8);
    EXPECT_EQ(r.createdAt, at(1000));
    EXPECT_EQ(r.updatedAt, at(2000));
    EXPECT_EQ(r.disposition, QStringLiteral("pending"));
}

// Once a disposition is set, the row is a user decision: a later refresh reports false and leaves
// each field as it was, including the update time.
TEST_F(RecoveryReviewTest, DecidedReviewsAreNeverRewritten)
{
    for (const char* disposition : {"keptForLater", "removedFromLiked", "relinked"}) {
        // Each round needs a fresh pending row, because the one decided in the previous round
        // would refuse the upsert.
        db_->execute(QStringLiteral("DELETE FROM library_recovery_review"));
        upsertRecoveryReview(*db_, input("al1"), at(1000));
        const qint64 id = review("al1")->id;
        ASSERT_TRUE(setRecoveryReviewDisposition(*db_, id, QString::fromLatin1(disposition), at(1500)));
        // Keeps the whole record, so the comparison below catches a change in any field and not
        // just in the disposition.
        const auto decided = review("al1").value();
        EXPECT_FALSE(upsertRecoveryReview(*db_, input("al1", "conflictingMbid"), at(2000))) << disposition;
        EXPECT_EQ(review("al1"), decided) << disposition;
        // The last argument asks for the change only if the row is still pending. It is not, so
        // the call returns false and the earlier disposition stays.
        EXPECT_FALSE(setRecoveryReviewDisposition(*db_, id, QStringLiteral("relinked"), at(3000), true))
            << "a relink re-checks that the row is pending";
        EXPECT_EQ(review("al1")->disposition, QString::fromLatin1(disposition));
    }
    // An id without a row is reported as false rather than as an error.
    EXPECT_FALSE(setRecoveryReviewDisposition(*db_, 9999, QStringLiteral("keptForLater"), at(3000)));
}

TEST_F(RecoveryReviewTest, RefreshJoinsTheCallersTransaction)
{
    // Inside a transaction of the caller's the refresh rolls back with it.
    {
        Transaction outer(*db_);
        upsertRecoveryReview(*db_, input("al1"), at(1000));
        outer.rollback();
    }
    // Had the refresh committed on its own, the row would still be here after the outer rollback.
    EXPECT_FALSE(review("al1"));
}

TEST_F(RecoveryReviewTest, MissingSongBatchPassesOverExistingKeys)
{
    // The input helper makes album reviews, so the lambda switches the type to song. Otherwise the
    // key would differ from the one the batch uses, and s1 would be inserted as a second review.
    upsertRecoveryReview(*db_, [&] {
        auto in = input("s1", "ambiguousMatch");
        in.entityType = IdentityKind::song;
        return in;
    }(), at(500));
    setRecoveryReviewDisposition(*db_, review("s1")->id, QStringLiteral("removedFromLiked"), at(600));
    // s1 already has a review, so the batch passes over it and counts one insertion. It must not
    // reopen it, because the user has already decided that one.
    const int inserted = insertMissingSongReviews(
        *db_, server_, 9,
        {{QStringLiteral("s1"), QStringLiteral("One"), QStringLiteral("A")},
         {QStringLiteral("s2"), QStringLiteral("Two"), std::nullopt}},
        at(1000));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(review("s1")->disposition, QStringLiteral("removedFromLiked"));
    const auto s2 = review("s2").value();
    EXPECT_EQ(s2.reason, QStringLiteral("missingFromCatalog"));
    EXPECT_EQ(s2.entityType, IdentityKind::song);
    EXPECT_EQ(s2.savedTitle, QStringLiteral("Two"));
    EXPECT_FALSE(s2.savedSubtitle);
    EXPECT_FALSE(s2.candidateJson);
    EXPECT_EQ(s2.evidenceGeneration, 9);
    EXPECT_EQ(s2.createdAt, at(1000));
}

// Deletion takes a list of ids but checks the state of each row, so a decision made after the list
// was gathered is still respected.
TEST_F(RecoveryReviewTest, ResolutionDeletesOnlyPendingRows)
{
    upsertRecoveryReview(*db_, input("a"), at(1000));
    upsertRecoveryReview(*db_, input("b"), at(1000));
    const qint64 a = review("a")->id;
    const qint64 b = review("b")->id;
    setRecoveryReviewDisposition(*db_, b, QStringLiteral("keptForLater"), at(1000));
    // Both ids are passed, yet b is no longer pending, so one row goes.
    EXPECT_EQ(deletePendingReviews(*db_, {a, b}), 1);
    EXPECT_TRUE(review("b"));

    QList<qint64> many;
    Transaction transaction(*db_);
    for (int i = 0; i < 1200; ++i) {
        // The temporary byte array lives until the end of the full expression, so its pointer
        // stays valid for the whole call but must not be stored for later.
        upsertRecoveryReview(*db_, input(QByteArray::number(i).constData()), at(1000));
        many.append(review(QByteArray::number(i).constData())->id);
    }
    // With groups of 500, the 1200 ids go in batches of 500, 500 and 200. The result has to be the
    // sum; the count of the last batch alone would be 200.
    EXPECT_EQ(deletePendingReviews(*db_, many), 1200) << "in groups of 500";
    transaction.commit();
}

// When an old id is known to have become a new one, pending reviews of the old id are settled and
// its absence rows move to the new id, for all servers at once.
TEST_F(RecoveryReviewTest, AliasDeletesPendingReviewsAndMovesAbsences)
{
    const qint64 other = addServer(QStringLiteral("https://other.example"));
    upsertRecoveryReview(*db_, input("old"), at(1000));
    auto elsewhere = input("old");
    elsewhere.serverId = other;
    upsertRecoveryReview(*db_, elsewhere, at(1000));
    auto kept = input("kept");
    upsertRecoveryReview(*db_, kept, at(1000));
    setRecoveryReviewDisposition(*db_, review("kept")->id, QStringLiteral("keptForLater"), at(1000));

    // Inserts an album absence row with a chosen observation count, which later tells whose row
    // survived.
    auto absence = [&](qint64 server, const char* id, qint64 countValue) {
        auto row = StarredAbsenceCandidatesTableCompanion::insert(server, QStringLiteral("album"),
                                                                  QString::fromLatin1(id), at(100), at(200));
        row.observationCount = countValue;
        writer_->insert(unattachedTables().starredAbsenceCandidatesTable(), row);
    };
    // The two servers cover both outcomes: the first has a row for the old id only, which can be
    // renamed, while the second already has one for the new id, so renaming would give it two rows
    // for one item.
    absence(server_, "old", 1);
    absence(other, "old", 1);
    absence(other, "new", 5);

    Transaction transaction(*db_);
    applyAliasToReviewsAndAbsences(*db_, IdentityKind::album, QStringLiteral("old"), QStringLiteral("new"));
    applyAliasToReviewsAndAbsences(*db_, IdentityKind::album, QStringLiteral("kept"), QStringLiteral("k2"));
    transaction.commit();

    EXPECT_EQ(count(QStringLiteral("library_recovery_review WHERE old_id = 'old'")), 0) << "of every server";
    // The kept id was aliased to k2 as well, but its review had been decided, so it remains under
    // the old id.
    EXPECT_EQ(review("kept")->disposition, QStringLiteral("keptForLater"));
    EXPECT_EQ(count(QStringLiteral("starred_absence_candidates WHERE entity_id = 'old'")), 0);
    EXPECT_EQ(count(QStringLiteral("starred_absence_candidates WHERE entity_id = 'new' AND server_id = %1").arg(server_)),
              1);
    // The second server had counts of 1 for the old id and 5 for the new one. The answer is 5, so
    // the old row was dropped and the counts were neither added nor replaced.
    EXPECT_EQ(db_->queryInt64(QStringLiteral(
                  "SELECT observation_count FROM starred_absence_candidates WHERE server_id = %1").arg(other)),
              5)
        << "the new id's own row stays";
}

// One absence may be a passing gap in the server's answer, so a like is given up only when a
// second run finds it absent again. The stored row carries the count from one run to the next.
TEST_F(RecoveryReviewTest, LikeIsRemovedOnlyAtTheSecondAbsence)
{
    LikeReconciliationInput in;
    in.serverId = server_;
    in.entityType = QStringLiteral("song");
    in.availableLikes = {QStringLiteral("s1"), QStringLiteral("s2")};
    in.protectedIds = {QStringLiteral("s2")};

    // The first run only records the absence of s1 and returns nothing to remove. s2 is just as
    // absent from the server, but being protected it gets no row.
    EXPECT_TRUE(reconcileStarredAbsences(*db_, in, at(1000)).isEmpty());
    auto row = readOne(unattachedTables().starredAbsenceCandidatesTable(), QStringLiteral("entity_id = 's1'")).value();
    EXPECT_EQ(row.observationCount, 1);
    EXPECT_EQ(row.firstObservedAt, row.lastObservedAt);
    EXPECT_FALSE(readOne(unattachedTables().starredAbsenceCandidatesTable(), QStringLiteral("entity_id = 's2'"))) << "protected";

    // The second run in a row returns s1. The first observation time stays at 1000 while the last
    // one moves to 2000.
    EXPECT_EQ(reconcileStarredAbsences(*db_, in, at(2000)), QStringList{QStringLiteral("s1")});
    row = readOne(unattachedTables().starredAbsenceCandidatesTable(), QStringLiteral("entity_id = 's1'")).value();
    EXPECT_EQ(row.observationCount, 2);
    EXPECT_EQ(row.firstObservedAt, at(1000));
    EXPECT_EQ(row.lastObservedAt, at(2000));

    // The server reports the like again: the count starts over.
    in.serverLikes = {QStringLiteral("s1")};
    reconcileStarredAbsences(*db_, in, at(3000));
    EXPECT_EQ(count(QStringLiteral("starred_absence_candidates")), 0);
    // The like disappears once more. Since its row was deleted in between, this counts as a first
    // absence: nothing is returned and the count is 1, not 3.
    in.serverLikes.clear();
    EXPECT_TRUE(reconcileStarredAbsences(*db_, in, at(4000)).isEmpty());
    EXPECT_EQ(readOne(unattachedTables().starredAbsenceCandidatesTable(), QStringLiteral("entity_id = 's1'"))->observationCount, 1);

    // A protected or unavailable like loses its row too.
    in.availableLikes = {};
    // s1 moves from the available to the unavailable likes. Its pending count of 1 is dropped
    // instead of growing to 2, so the like is not returned for removal.
    in.unavailableLikes = {QStringLiteral("s1")};
    reconcileStarredAbsences(*db_, in, at(5000));
    EXPECT_EQ(count(QStringLiteral("starred_absence_candidates")), 0);
}

TEST_F(RecoveryReviewTest, DeletingTheServerDeletesItsRows)
{
    upsertRecoveryReview(*db_, input("al1"), at(1000));
    writer_->insert(unattachedTables().starredAbsenceCandidatesTable(),
                    StarredAbsenceCandidatesTableCompanion::insert(server_, QStringLiteral("song"), QStringLiteral("s"),
                                                                   at(1), at(2)));
    // The test deletes only the server; the review and the absence row have to go along with it.
    deleteServer(server_);
    EXPECT_EQ(count(QStringLiteral("library_recovery_review")), 0);
    EXPECT_EQ(count(QStringLiteral("starred_absence_candidates")), 0);
}

// Runs refreshes on a second connection while the main thread decides the same review. Checking
// the state and then updating in separate steps would leave a gap in which a refresh could
// overwrite the decision.
TEST_F(RecoveryReviewTest, ADecisionMadeDuringRefreshesIsNeverOverwritten)
{
    upsertRecoveryReview(*db_, input("al1"), at(1000));
    const qint64 id = review("al1")->id;
    const QString path = db_->path();
    std::atomic<int> refreshes{0};
    std::atomic<bool> failed{false};
    // An exception that leaves a thread function ends the whole program, so it is caught and
    // passed on as a flag. The thread opens its own connection to the same file and does not share
    // db_.
    std::thread refresher([&] {
        try {
            auto db = Connection::open(path);
            // Both connections write to one database. With the timeout a writer waits up to ten
            // seconds for the lock instead of failing at once as busy.
            db->execute(QStringLiteral("PRAGMA busy_timeout = 10000"));
            for (int i = 0; i < 150; ++i) {
                upsertRecoveryReview(*db, input("al1", "conflictingMbid"), at(2000 + i));
                ++refreshes;
            }
        } catch (...) {
            failed = true;
        }
    });
    db_->execute(QStringLiteral("PRAGMA busy_timeout = 10000"));
    // Waits until the refresher is well under way, so that the decision falls between refreshes
    // and not before the first. The check of failed ends the loop if the thread stops early;
    // without it this would spin forever.
    while (refreshes.load() < 20 && !failed) {
        std::this_thread::yield();
    }
    // The time 999999 lies far from the refresh times 2000 to 2149, so a later rewrite would show
    // in updatedAt.
    setRecoveryReviewDisposition(*db_, id, QStringLiteral("keptForLater"), at(999999));
    // Joining comes before the assertion, because a failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the program.
    refresher.join();
    ASSERT_FALSE(failed.load());
    const auto decided = review("al1").value();
    EXPECT_EQ(decided.disposition, QStringLiteral("keptForLater"));
    EXPECT_EQ(decided.updatedAt, at(999999)) << "a refresh rewrote the decided review";
}

// Seeds one library item per situation, adds a pending review for each, and prunes once with
// catalog generation 7 and user "me". Rows of generation 7 are in the current catalog; those of
// generation 6 were left behind by it.
TEST_F(RecoveryReviewTest, PruneWeighsEachPendingReviewAgainstTheStoredEvidence)
{
    const qint64 other = addServer(QStringLiteral("https://other.example"));
    db_->execute(QStringLiteral(
        "INSERT INTO songs (id, title, is_provisional, catalog_generation, starred, user_rating, server_deleted_at) "
        "VALUES ('back', 'T', 0, 7, 1, NULL, NULL), ('deleted-live', 'T', 0, 7, 1, NULL, 5), "
        "('liked', 'T', 0, 6, 1, NULL, NULL), ('rated', 'T', 0, 6, NULL, 3, NULL), "
        "('local-pl', 'T', 0, 6, NULL, NULL, NULL), ('auto-pl', 'T', 0, 6, NULL, NULL, NULL), "
        "('others-pl', 'T', 0, 6, NULL, NULL, NULL), ('mine-pl', 'T', 0, 6, NULL, NULL, NULL), "
        "('ext-liked', 'T', 0, 6, 1, NULL, NULL), ('ambig-live', 'T', 0, 7, NULL, NULL, NULL), "
        "('ambig-aliased', 'T', 0, 6, NULL, NULL, NULL), ('ambig-alias-elsewhere', 'T', 0, 6, NULL, NULL, NULL);"
        "INSERT INTO albums (id, name, is_provisional, catalog_generation) VALUES ('al-live', 'A', 0, 7), "
        "('al-prov', 'A', 1, 7), ('al-song', 'A', 0, 6), ('al-nodata', 'A', 0, 6);"
        "INSERT INTO artists (id, name, catalog_generation) VALUES ('ar-kept', 'R', 6);"
        "INSERT INTO songs (id, title, album_id, starred) VALUES ('on-al-song', 'T', 'al-song', 1);"
        "INSERT INTO playlists (id, name, is_local, read_only, owner, comment) VALUES "
        "('p-local', 'P', 1, 1, 'someone', NULL), ('p-auto', 'P', 0, 0, NULL, 'Auto-imported from ''x'''), "
        "('p-others', 'P', 0, 1, 'someone', NULL), ('p-mine', 'P', 0, 0, 'ME', NULL);"
        "INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('p-local', 'local-pl', 0), "
        "('p-auto', 'auto-pl', 0), ('p-others', 'others-pl', 0), ('p-mine', 'mine-pl', 0);"
        "INSERT INTO entity_identity_aliases (server_id, entity_type, old_id, new_id, match_reason, matched_at) "
        "VALUES (NULL, 'song', 'ambig-aliased', 'x', 'sameId', 1), "
        "(%1, 'song', 'ambig-alias-elsewhere', 'x', 'sameId', 1);")
                     .arg(other));
    // One review and its expected fate; kept is true if the review has to survive the prune.
    struct Case {
        IdentityKind type;
        const char* oldId;
        const char* reason;
        bool kept;
    };
    // deleted-live has the current generation but is marked deleted, so it does not count as back.
    // Likes, ratings and playlists keep a review, except playlists that were auto-imported or are
    // someone else's read-only ones; owner 'ME' matches "me" regardless of case. ext-liked goes
    // despite its like, since its id is external. An alias counts without a server or for this
    // server, not for another. al-prov is provisional and therefore not live, and al-song is kept
    // through its liked song.
    const Case cases[] = {
        {IdentityKind::song, "back", kReasonMissingFromCatalog, false},
        {IdentityKind::song, "deleted-live", kReasonMissingFromCatalog, true},
        {IdentityKind::song, "liked", kReasonMissingFromCatalog, true},
        {IdentityKind::song, "rated", kReasonMissingFromCatalog, true},
        {IdentityKind::song, "local-pl", kReasonMissingFromCatalog, true},
        {IdentityKind::song, "auto-pl", kReasonMissingFromCatalog, false},
        {IdentityKind::song, "others-pl", kReasonMissingFromCatalog, false},
        {IdentityKind::song, "mine-pl", kReasonMissingFromCatalog, true},
        {IdentityKind::song, "ext-liked", kReasonMissingFromCatalog, false},
        {IdentityKind::song, "gone", kReasonMissingFromCatalog, false},
        {IdentityKind::song, "ambig-live", kReasonAmbiguousMatch, false},
        {IdentityKind::song, "ambig-aliased", kReasonAmbiguousMatch, false},
        {IdentityKind::song, "ambig-alias-elsewhere", kReasonAmbiguousMatch, true},
        {IdentityKind::album, "al-live", kReasonAmbiguousMatch, false},
        {IdentityKind::album, "al-prov", kReasonAmbiguousMatch, true},
        {IdentityKind::album, "al-song", kReasonMissingFromCatalog, true},
        {IdentityKind::album, "al-nodata", kReasonMissingFromCatalog, false},
        {IdentityKind::artist, "ar-kept", kReasonConflictingMbid, true},
        {IdentityKind::artist, "ar-gone", kReasonConflictingMbid, false},
    };
    int resolved = 0;
    for (const Case& c : cases) {
        RecoveryReviewInput in = input(c.oldId, c.reason);
        in.entityType = c.type;
        ASSERT_TRUE(upsertRecoveryReview(*db_, in, at(1000)));
        // The expected total comes from the table itself, ten of the nineteen cases, so a new case
        // needs no second change.
        resolved += c.kept ? 0 : 1;
    }
    // Decided reviews are never pruned, and other servers' are not weighed.
    db_->execute(QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, "
                                "disposition, created_at, updated_at) VALUES (%1, 'song', 'gone-decided', "
                                "'missingFromCatalog', 'keptForLater', 1, 1), (%2, 'song', 'gone', "
                                "'missingFromCatalog', 'pending', 1, 1)")
                     .arg(server_)
                     .arg(other));

    // The other server's pending review of 'gone' would resolve if it were weighed, so a prune
    // that ignored the server would return one more than expected.
    EXPECT_EQ(pruneResolvedRecoveryReviews(*db_, server_, 7, QStringLiteral("me")), resolved);
    for (const Case& c : cases) {
        // The server is part of the filter because 'gone' also has a review under the other
        // server, which stays.
        EXPECT_EQ(count(QStringLiteral("library_recovery_review WHERE server_id = %1 AND old_id = '%2'")
                            .arg(server_)
                            .arg(QString::fromLatin1(c.oldId))),
                  c.kept ? 1 : 0)
            << storedWordOf(c.type).data() << " " << c.oldId;
    }
    EXPECT_EQ(count(QStringLiteral("library_recovery_review WHERE old_id = 'gone-decided'")), 1);
    EXPECT_EQ(count(QStringLiteral("library_recovery_review WHERE server_id = %1").arg(other)), 1);
}

// By default an album has user state through its own like or through a liked song on it. The
// stricter form accepts only its own like.
TEST_F(RecoveryReviewTest, UserStateOfAlbumsThroughTheirSongsOrOnlyTheirOwnLike)
{
    db_->execute(QStringLiteral(
        "INSERT INTO albums (id, name, starred, is_external) VALUES ('a-song', 'A', NULL, 0), ('a-liked', 'A', 1, 0), "
        "('a-ext', 'A', 1, 1);"
        "INSERT INTO songs (id, title, album_id, starred) VALUES ('s', 'T', 'a-song', 1)"));
    const QStringList ids{QStringLiteral("a-song"), QStringLiteral("a-liked"), QStringLiteral("a-ext"),
                          QStringLiteral("none")};
    EXPECT_EQ(idsWithUserState(*db_, IdentityKind::album, ids, std::nullopt),
              QSet<QString>({QStringLiteral("a-song"), QStringLiteral("a-liked"), QStringLiteral("a-ext")}));
    // With the last argument true, a-song drops out because only its song is liked, and a-ext
    // drops out although it is liked itself, because it is external.
    EXPECT_EQ(idsWithUserState(*db_, IdentityKind::album, ids, std::nullopt, true),
              QSet<QString>({QStringLiteral("a-liked")}));
    // An empty id list gives an empty set, not the state of every album.
    EXPECT_TRUE(idsWithUserState(*db_, IdentityKind::album, {}, std::nullopt).isEmpty());
}

} // namespace
} // namespace tarlo
