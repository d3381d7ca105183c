/*
 * Proves that sync writes are bound to the lease under which they were started. A table of named
 * cases calls one DAO method each, passing a fence that carries the server, the owner token and a
 * clock. The fixture takes the lease as a background worker and seeds rows for the cases to act
 * on. One test lets a foreground owner take over and expects each case to throw and leave the
 * watched tables as they were. The other runs the same cases under the held lease and expects no
 * exception, which shows that the failures come from the lost lease and not from bad arguments.
 */
#include <gtest/gtest.h>

#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/dao_test_fixture.h"
#include "database/sync_write_fence.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"

#include <functional>

namespace tarlo {
namespace {

using test::runTask;

// The DAO, the lease and the fence all use this fixed time, so the lease cannot run out through a
// slow test run.
constexpr qint64 kNow = 1'800'000'000;
// The SQL in SetUp writes this generation as a literal 3. Change both together, or the candidate
// cases will find no staged rows.
constexpr qint64 kGeneration = 3;

QDateTime at(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

// The tables compared by snapshot(). A case that writes to some other table needs that table added
// here, otherwise a write that slips past the fence goes unnoticed.
const char* const kTables[] = {
    "library_recovery_review",       "starred_absence_candidates",     "library_sync_local_mutations",
    "library_sync_work",             "library_sync_execution_lease",   "library_sync_candidate_artists",
    "library_sync_candidate_albums", "library_sync_candidate_songs",
};

// Holds references to the fixture's DAOs, so it must not outlive the test that made it.
struct Daos {
    LibrarySyncDao& sync;
    LibrarySyncCandidateDao& candidates;
    qint64 server;
};

using FencedWrite = std::function<QCoro::Task<void>(Daos, ScopePtr)>;

// The name is printed with a failure, which is the only way to tell which case of the loop went
// wrong.
struct FencedCase {
    const char* name;
    FencedWrite run;
};

AlbumsTableCompanion catalogAlbum(const QString& id)
{
    // The insert form takes just the id and the name, so the song count is set separately.
    auto album = AlbumsTableCompanion::insert(id, QStringLiteral("Album ") + id);
    album.songCount = std::optional<qint64>(1);
    return album;
}

// The old id differs from the seeded review of "gone", so a write that got through would show up
// as another row.
RecoveryReviewInput ambiguousReview(qint64 server)
{
    RecoveryReviewInput review;
    review.serverId = server;
    review.entityType = IdentityKind::song;
    review.oldId = QStringLiteral("s9");
    review.reason = QStringLiteral("ambiguousMatch");
    return review;
}

// The sync-path writes of the reviews, absences, mutations and candidates.
const std::vector<FencedCase>& fencedCases()
{
    // Built once and used by both tests. The lambdas are coroutines and capture nothing: their
    // parameters are copied into the coroutine frame, whereas a capture would be read from the
    // lambda object, which may be gone when the coroutine resumes. Arguments are kept in named
    // locals for a similar reason, as these live until the awaited call is done. The held-lease
    // test runs the cases in this order on the same data, so later ones see what earlier ones
    // deleted.
    static const std::vector<FencedCase> cases = {
        {"upsertRecoveryReview",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             const RecoveryReviewInput review = ambiguousReview(d.server);
             co_await d.sync.upsertRecoveryReview(review, f);
         }},
        {"recordMissingFromCatalogReviews",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // s8 is not among the seeded songs; the method is handed the song's data directly.
             SongsTableData song;
             song.id = QStringLiteral("s8");
             song.title = QStringLiteral("Gone");
             const QList<SongsTableData> songs{song};
             co_await d.sync.recordMissingFromCatalogReviews(d.server, kGeneration, songs, f);
         }},
        {"pruneResolvedRecoveryReviews",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             const std::optional<QString> user = QStringLiteral("me");
             co_await d.sync.pruneResolvedRecoveryReviews(d.server, kGeneration, user, f);
         }},
        {"recordStarredAbsence",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // s1 has no absence recorded yet, so this case would add a row.
             const QStringList ids{QStringLiteral("s1")};
             const QString kind = QStringLiteral("song");
             const QDateTime when = at(kNow);
             co_await d.sync.recordStarredAbsence(d.server, kind, ids, when, f);
         }},
        {"clearStarredAbsence",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // s0 is the seeded absence, so this case would remove a row.
             const QStringList ids{QStringLiteral("s0")};
             const QString kind = QStringLiteral("song");
             co_await d.sync.clearStarredAbsence(d.server, kind, ids, f);
         }},
        {"clearLocalMutations",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> { co_await d.sync.clearLocalMutations(f); }},
        {"completeRunningCatalogWork",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> { co_await d.sync.completeRunningCatalogWork(d.server, f); }},
        {"stageCandidateArtists",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // ar2 is new beside the staged ar1, so a write that got through would change the
             // snapshot.
             const QList<ArtistsTableCompanion> artists{
                 ArtistsTableCompanion::insert(QStringLiteral("ar2"), QStringLiteral("Two"))};
             co_await d.candidates.stageCandidateArtists(d.server, kGeneration, artists, f);
         }},
        {"stageCandidateAlbums",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             const QList<AlbumsTableCompanion> albums{catalogAlbum(QStringLiteral("al2"))};
             co_await d.candidates.stageCandidateAlbums(d.server, kGeneration, albums, f);
         }},
        {"upsertAlbumSongs",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // Adds c2 to al1, an album that SetUp has already staged.
             const QList<CatalogAlbumSongs> songs{
                 {QStringLiteral("al1"), {SongsTableCompanion::insert(QStringLiteral("c2"), QStringLiteral("New"))}}};
             co_await d.candidates.upsertAlbumSongs(d.server, kGeneration, songs, f);
         }},
        {"markCandidateAlbumsHydrated",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             const QStringList ids{QStringLiteral("al1")};
             co_await d.candidates.markCandidateAlbumsHydrated(d.server, kGeneration, ids, f);
         }},
        {"setCandidateRecentlyAddedRanks",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             const QList<std::pair<QString, qint64>> ranks{{QStringLiteral("al1"), 0}};
             co_await d.candidates.setCandidateRecentlyAddedRanks(d.server, kGeneration, ranks, f);
         }},
        {"deleteCandidateRows",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // Aims at the staged songs of this one generation; the cases further down delete more
             // broadly.
             co_await d.candidates.deleteCandidateRows(d.server, kGeneration, CandidateGenerations::Equal,
                                                       CandidateStaging::Kind::Songs, f);
         }},
        {"applyHydratedAlbumSongs",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             co_await d.candidates.applyHydratedAlbumSongs(d.server, kGeneration, true, f);
         }},
        {"deleteGeneration",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> { co_await d.candidates.deleteGeneration(d.server, kGeneration, f); }},
        {"deleteGenerationsUpTo",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             co_await d.candidates.deleteGenerationsUpTo(d.server, kGeneration, f);
         }},
        {"clearAllCandidates",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> { co_await d.candidates.clearAllCandidates(f); }},
        {"classifyArtists",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // The first list holds changed ids, the second unchanged ones. Artists and songs are
             // passed as changed.
             const QStringList changed{QStringLiteral("ar1")};
             co_await d.candidates.classifyArtists(d.server, kGeneration, changed, QStringList(), f);
         }},
        {"classifyAlbums",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             // Here the id goes into the second list, so that the unchanged side is used as well.
             const QStringList unchanged{QStringLiteral("al1")};
             co_await d.candidates.classifyAlbums(d.server, kGeneration, QStringList(), unchanged, f);
         }},
        {"classifySongs",
         [](Daos d, ScopePtr f) -> QCoro::Task<void> {
             const QStringList changed{QStringLiteral("c1")};
             co_await d.candidates.classifySongs(d.server, kGeneration, changed, QStringList(), f);
         }},
    };
    return cases;
}

// A background run in the middle of a catalogue promotion: a pending review,
// absences, local mutations, running snapshot work and a staged candidate
// whose album can be carried forward.
class ReviewCandidateFenceTest : public test::DaoTest {
protected:
    // The lease is taken before any rows are seeded, and the fence is made with the same server
    // and token. The rows are inserted by plain SQL, so seeding does not depend on the fenced
    // methods being tested.
    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = addServer();
        sync_ = std::make_unique<LibrarySyncDao>(*db_, [] { return at(kNow); });
        candidates_ = std::make_unique<LibrarySyncCandidateDao>(*db_);
        // The owner is a background worker because a foreground owner may take the lease from it
        // before it runs out. The take-over test depends on that.
        ASSERT_TRUE(runTask(sync_->acquireExecutionLease(server_, token_, SyncLeaseOwnerKind::androidWorker, at(kNow))));
        fence_ = std::make_shared<const SyncWriteFence>(server_, token_, [] { return at(kNow); });

        const QString s = QString::number(server_);
        exec(QStringLiteral("INSERT INTO library_recovery_review (server_id, entity_type, old_id, reason, created_at, "
                            "updated_at) VALUES (%1, 'song', 'gone', 'missingFromCatalog', 1, 1)")
                 .arg(s));
        exec(QStringLiteral("INSERT INTO starred_absence_candidates (server_id, entity_type, entity_id, "
                            "first_observed_at, last_observed_at) VALUES (%1, 'song', 's0', 1, 1)")
                 .arg(s));
        // This table has no server column, which is why clearLocalMutations is given only the
        // fence.
        exec(QStringLiteral("INSERT INTO library_sync_local_mutations (entity_type, entity_id, operation, created_at) "
                            "VALUES ('song', 's0', 'star', 1)"));
        exec(QStringLiteral("INSERT INTO library_sync_work (server_id, kind, entity_id, status, priority, "
                            "attempt_count, created_at, updated_at) VALUES (%1, 'catalogSnapshot', '', 'running', 50, "
                            "0, 1, 1)")
                 .arg(s));
        // The catalogue album and its song match the staged rows below in id, name and song count,
        // and the album is already marked as hydrated. That makes it a candidate whose songs can
        // be carried forward.
        exec(QStringLiteral("INSERT INTO albums (id, name, song_count, songs_hydrated) VALUES ('al1', 'Album al1', 1, 1)"));
        exec(QStringLiteral("INSERT INTO songs (id, title, album_id, genres) VALUES ('c1', 'Song', 'al1', '[\"Rock\"]')"));
        exec(QStringLiteral("INSERT INTO library_sync_candidate_artists (server_id, generation, id, name) "
                            "VALUES (%1, 3, 'ar1', 'One')")
                 .arg(s));
        exec(QStringLiteral("INSERT INTO library_sync_candidate_albums (server_id, generation, id, name, song_count) "
                            "VALUES (%1, 3, 'al1', 'Album al1', 1)")
                 .arg(s));
        exec(QStringLiteral("INSERT INTO library_sync_candidate_songs (server_id, generation, id, title, album_id) "
                            "VALUES (%1, 3, 'c1', 'Song', 'al1')")
                 .arg(s));
    }

    // Both DAOs were built on *db_, so they are released before the base class takes the fixture
    // down.
    void TearDown() override
    {
        sync_.reset();
        candidates_.reset();
        DaoTest::TearDown();
    }

    // Turns every row of the watched tables into text. A row of table t with the cells 3 and null
    // becomes "t:3,NULL", which keeps null apart from empty text.
    QStringList snapshot()
    {
        auto read = [](Connection& c) {
            QStringList rows;
            for (const char* table : kTables) {
                Statement select = c.prepare(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(table)));
                while (select.step() == StepResult::Row) {
                    QStringList cells;
                    for (int i = 0; i < select.columnCount(); ++i) {
                        cells << (select.columnIsNull(i) ? QStringLiteral("NULL") : select.columnText(i));
                    }
                    rows << QLatin1String(table) + QLatin1Char(':') + cells.join(QLatin1Char(','));
                }
            }
            // A SELECT without ORDER BY promises no order, so the rows are sorted to make two
            // snapshots comparable.
            rows.sort();
            return rows;
        };
        return runTask(db_->read(read));
    }

    Daos daos() { return Daos{*sync_, *candidates_, server_}; }

    qint64 server_ = 0;
    // GoogleTest creates a new fixture object for each test, so each test gets its own token.
    QString token_ = newLeaseOwnerToken();
    std::unique_ptr<LibrarySyncDao> sync_;
    std::unique_ptr<LibrarySyncCandidateDao> candidates_;
    // Keeps the original token for the whole test. After a take-over it no longer matches the
    // owner of the lease, and that mismatch is what the writes must detect.
    std::shared_ptr<const SyncWriteFence> fence_;
};

TEST_F(ReviewCandidateFenceTest, EveryWriteAfterATakeOverFailsAndChangesNothing)
{
    ASSERT_TRUE(runTask(
        sync_->acquireExecutionLease(server_, newLeaseOwnerToken(), SyncLeaseOwnerKind::foreground, at(kNow + 5))));
    // Taken after the take-over, because that step itself changes the lease row and puts running
    // work back in the queue. An earlier snapshot would differ before any case had run.
    const QStringList before = snapshot();
    for (const FencedCase& operation : fencedCases()) {
        SCOPED_TRACE(operation.name);
        EXPECT_THROW(runTask(operation.run(daos(), fence_)), SyncLeaseLostException);
        // Compared after every case and not once at the end, so the trace names the case that
        // wrote. All comparisons use the same snapshot, so after one stray write the following
        // cases may fail too; look at the first failure.
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(ReviewCandidateFenceTest, UnderTheHeldLeaseTheSameWritesGoThrough)
{
    for (const FencedCase& operation : fencedCases()) {
        SCOPED_TRACE(operation.name);
        EXPECT_NO_THROW(runTask(operation.run(daos(), fence_)));
    }
    // The cases delete a good deal, but the lease has to survive them with its owner unchanged.
    EXPECT_EQ(texts(QStringLiteral("SELECT owner_token FROM library_sync_execution_lease")), QStringList{token_});
}

} // namespace
} // namespace tarlo
