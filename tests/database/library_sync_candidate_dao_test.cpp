/*
 * Tests the DAO that stages a server's catalogue as candidate rows, keyed by server and
 * generation, beside the stored library. The flow under test is to stage artists and albums, add
 * songs per album or carry them forward from the stored tables, classify each song as changed or
 * unchanged, page through the changed ones, and finally delete the generation. Each coroutine is
 * run to its end by runTask. An interceptor on the database records every write, so the tests can
 * check how work is sliced as well as what ends up in the tables; they clear it after seeding,
 * because seeding writes too.
 */
#include <gtest/gtest.h>

#include "database/daos/library_sync_candidate_dao.h"
#include "database/dao_test_fixture.h"
#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <atomic>
#include <mutex>

namespace tarlo {
namespace {

using test::runTask;
using Kind = CandidateStaging::Kind;

// Notes the rows each write changed and how often the UI-thread timer had
// ticked by then.
class WriteRecorder final : public DatabaseInterceptor {
public:
    explicit WriteRecorder(const std::atomic<int>& ticks)
        : ticks_(ticks)
    {
    }

    void intercept(const OperationInfo& operation, Connection& connection, const Next& next) override
    {
        // The statement has to run first: connection.changes() tells the row count of the latest
        // completed write, so asking earlier would give the count of the one before.
        next(connection);
        if (operation.kind == OperationKind::Write) {
            // Both lists are extended under one lock, so entry i of changes() and entry i of
            // ticksAt() belong to the same write.
            std::lock_guard lock(mutex_);
            changes_.append(connection.changes());
            ticks_at_.append(ticks_.load());
        }
    }

    void clear()
    {
        std::lock_guard lock(mutex_);
        changes_.clear();
        ticks_at_.clear();
    }
    QList<int> changes()
    {
        std::lock_guard lock(mutex_);
        // Returns a copy made under the lock, so a test can walk it while further writes are
        // recorded.
        return changes_;
    }
    QList<int> ticksAt()
    {
        std::lock_guard lock(mutex_);
        return ticks_at_;
    }

private:
    // Only a reference to the fixture's counter, so the counter has to outlive the writes that are
    // recorded.
    const std::atomic<int>& ticks_;
    std::mutex mutex_;
    QList<int> changes_;
    QList<int> ticks_at_;
};

// Gives each test one server, a DAO on the test database and a recorder that sees the writes made
// after SetUp has added it.
class LibrarySyncCandidateDaoTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        server_ = addServer();
        dao_ = std::make_unique<LibrarySyncCandidateDao>(*db_);
        recorder_ = std::make_shared<WriteRecorder>(ticks_);
        db_->addInterceptor(recorder_);
    }

    void TearDown() override
    {
        // The DAO was built on *db_, so it goes before the base fixture is torn down.
        dao_.reset();
        DaoTest::TearDown();
    }

    qint64 rows(const QString& table, const QString& where = QStringLiteral("1"))
    {
        // The default condition "1" is true for each row, so without a filter the whole table is
        // counted, over all servers and generations.
        return count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, where));
    }

    static AlbumsTableCompanion album(const QString& id, qint64 songCount = 1)
    {
        auto a = AlbumsTableCompanion::insert(id, QStringLiteral("Album ") + id);
        a.songCount = std::optional<qint64>(songCount);
        return a;
    }
    static SongsTableCompanion song(const QString& id, const QString& albumId)
    {
        auto s = SongsTableCompanion::insert(id, QStringLiteral("Song ") + id);
        s.albumId = std::optional<QString>(albumId);
        return s;
    }
    static QStringList idsOf(const auto& list)
    {
        QStringList ids;
        for (const auto& row : list) {
            ids.append(row.id);
        }
        return ids;
    }

    // Candidate songs of generation 4: "s0000".. with the given album.
    void seedCandidateSongs(int songs, const QString& albumId = QStringLiteral("al"))
    {
        // The recursion starts at 0 and stops before the bound, so 3 gives s00000 to s00002. The
        // zero padding makes text order equal to number order, which the paging tests rely on.
        // apply_state is not set, so the songs start out unclassified.
        exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                            "INSERT INTO library_sync_candidate_songs (server_id, generation, id, title, album_id) "
                            "SELECT ?, 4, printf('s%05d', i), 'Song', ? FROM n"),
             {qint64(songs), server_, albumId});
    }

    qint64 server_ = 0;
    // Atomic because the timer callback raises it while the recorder may read it during a write.
    std::atomic<int> ticks_{0};
    std::unique_ptr<LibrarySyncCandidateDao> dao_;
    std::shared_ptr<WriteRecorder> recorder_;
};

// ---- Removal of a generation ----

TEST_F(LibrarySyncCandidateDaoTest, AGenerationGoesIn512RowStatementsWhileTheUiThreadTicks)
{
    seedCandidateSongs(1100);
    for (int i = 0; i < 10; ++i) {
        exec(QStringLiteral("INSERT INTO library_sync_candidate_albums (server_id, generation, id, name) "
                            "VALUES (?, 4, ?, 'A')"),
             {server_, QStringLiteral("al%1").arg(i)});
    }
    // The same artist id is put in generations 4 and 5, so a delete that matched by server or id
    // alone would show in the last check.
    exec(QStringLiteral("INSERT INTO library_sync_candidate_artists (server_id, generation, id, name) "
                        "VALUES (?, 4, 'ar', 'A'), (?, 5, 'ar', 'A')"),
         {server_, server_});
    // A zero interval fires on each pass of the event loop, so a higher count between two writes
    // proves that the loop got to run in between.
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [this] { ++ticks_; });
    ticker.start();
    recorder_->clear();

    runTask(dao_->deleteGeneration(server_, 4));
    ticker.stop();

    // 1,100 songs make 512 + 512 + 76. The short 76 does not end the loop; only a statement that
    // deletes nothing does, hence the 0 after each table's rows.
    EXPECT_EQ(recorder_->changes(), (QList<int>{512, 512, 76, 0, 10, 0, 1, 0}))
        << "songs, then albums, then artists, each until a statement deletes nothing";
    // After every statement that deleted rows the loop yields before the next.
    const QList<int> ticks = recorder_->ticksAt();
    const QList<int> deleted = recorder_->changes();
    for (qsizetype i = 1; i < ticks.size(); ++i) {
        // After a statement that deleted nothing, the next table may start at once, so no tick is
        // demanded there.
        if (deleted[i - 1] > 0) {
            EXPECT_GT(ticks[i], ticks[i - 1]) << "the event loop ran before statement " << i;
        }
    }
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_artists")), 1) << "generation 5 stays";
}

TEST_F(LibrarySyncCandidateDaoTest, GenerationsUpToOneAndEveryServerAtSignOut)
{
    for (qint64 generation : {6, 7, 8}) {
        exec(QStringLiteral("INSERT INTO library_sync_candidate_songs (server_id, generation, id, title) "
                            "VALUES (?, ?, 's', 'S')"),
             {server_, generation});
    }
    // The bound is inclusive: 6 and 7 go, 8 stays.
    runTask(dao_->deleteGenerationsUpTo(server_, 7));
    EXPECT_EQ(texts(QStringLiteral("SELECT generation FROM library_sync_candidate_songs")), QStringList{"8"});
    runTask(dao_->clearAllCandidates());
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs")), 0);
}

TEST_F(LibrarySyncCandidateDaoTest, DeletingInsideTheCallersTransactionJoinsIt)
{
    // 600 rows exceed one statement of 512, so the delete has to go on to further statements while
    // the caller's transaction is still open.
    seedCandidateSongs(600);
    // The captures of a coroutine lambda live in the lambda object, not in the coroutine frame.
    // Keeping it in a named local makes sure that `this` is still readable after the first
    // suspension.
    auto commitAfterDelete = [this](DatabaseTransaction& tx) -> QCoro::Task<void> {
        LibrarySyncCandidateDao inTransaction(*db_, tx);
        co_await inTransaction.deleteCandidateRows(server_, 4, CandidateGenerations::Equal, Kind::Songs);
    };
    // Deletes everything and then throws, to show that the DAO's statements belong to the
    // transaction it was given and are undone with it. It runs first, so the same 600 rows are
    // there for the committing case.
    auto failAfterDelete = [this](DatabaseTransaction& tx) -> QCoro::Task<void> {
        LibrarySyncCandidateDao inTransaction(*db_, tx);
        co_await inTransaction.deleteGeneration(server_, 4);
        throw std::runtime_error("promotion failed");
    };
    // A deadlock on the writer would run into the time-out.
    EXPECT_THROW(runTask(db_->transaction(failAfterDelete), std::chrono::seconds(10)), std::runtime_error);
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs")), 600) << "rolled back with the caller";
    runTask(db_->transaction(commitAfterDelete), std::chrono::seconds(10));
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs")), 0);
}

// ---- Staging ----

TEST_F(LibrarySyncCandidateDaoTest, AlbumsGoIn384RowSlicesAndRestagingKeepsTheMarks)
{
    QList<AlbumsTableCompanion> albums;
    for (int i = 0; i < 800; ++i) {
        albums.append(album(QStringLiteral("al%1").arg(i, 3, 10, QLatin1Char('0'))));
    }
    recorder_->clear();
    runTask(dao_->stageCandidateAlbums(server_, 4, albums));
    EXPECT_EQ(recorder_->changes().size(), 3) << "384, 384, 32";
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_albums")), 800);

    // Gives al000 values that a fresh staging would not have, so the check below can tell what is
    // kept from what is overwritten.
    exec(QStringLiteral("UPDATE library_sync_candidate_albums SET songs_hydrated = 1, carried_forward = 1, "
                        "apply_state = 0, server_created_at = 77 WHERE id = 'al000'"));
    auto again = album(QStringLiteral("al000"), 9);
    // An explicit null for the creation time. It must not erase the stored 77.
    again.serverCreatedAt = std::optional<QDateTime>();
    runTask(dao_->stageCandidateAlbums(server_, 4, {again}));
    // Restaging takes the new song count 9, keeps both marks and the creation time, and resets
    // apply_state from 0 to NULL, because an earlier classification need not hold for the new
    // data.
    EXPECT_EQ(texts(QStringLiteral("SELECT printf('%d %d %d %s %d', song_count, songs_hydrated, carried_forward, "
                                   "quote(apply_state), server_created_at) FROM library_sync_candidate_albums "
                                   "WHERE id = 'al000'")),
              QStringList{"9 1 1 NULL 77"});
}

TEST_F(LibrarySyncCandidateDaoTest, OutsideItemsAreDroppedByTheirOwnFlagFirst)
{
    // Without a value isExternal stays unset, which differs from an explicit false: only then does
    // the id decide.
    auto artist = [](const char* id, std::optional<bool> external) {
        auto a = ArtistsTableCompanion::insert(QString::fromLatin1(id), QStringLiteral("A"));
        if (external) {
            a.isExternal = *external;
        }
        return a;
    };
    runTask(dao_->stageCandidateArtists(server_, 4, {artist("old", std::nullopt)}));
    // ext-1 stays because its explicit false outranks the prefix, and a2 goes because of its
    // explicit true. remote-3 has no flag and is dropped by its id, while a4 has neither flag nor
    // prefix and stays.
    runTask(dao_->stageCandidateArtists(
        server_, 4, {artist("ext-1", false), artist("a2", true), artist("remote-3", std::nullopt), artist("a4", {})}));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM library_sync_candidate_artists ORDER BY id")),
              (QStringList{"a4", "ext-1"}))
        << "the second staging replaced the first";
    // For artists an empty list is still a full replacement, so it empties the generation.
    runTask(dao_->stageCandidateArtists(server_, 4, {}));
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_artists")), 0);

    // One album is dropped by its flag and the other by its id prefix. Unlike the empty artist
    // list, an album list with nothing left causes no write at all.
    auto outside = album(QStringLiteral("al1"));
    outside.isExternal = true;
    recorder_->clear();
    runTask(dao_->stageCandidateAlbums(server_, 4, {outside, album(QStringLiteral("ext-2"))}));
    EXPECT_TRUE(recorder_->changes().isEmpty()) << "nothing left, nothing written";
}

TEST_F(LibrarySyncCandidateDaoTest, AlbumSongsAreReplacedPerAlbumInChunks)
{
    // Builds albums named by prefix and index, with song ids such as "al0-2" for the third song of
    // the first album, so ids from different prefixes never collide.
    auto albumsOf = [](int albums, int songsEach, const QString& prefix) {
        QList<CatalogAlbumSongs> list;
        for (int a = 0; a < albums; ++a) {
            CatalogAlbumSongs entry{prefix + QString::number(a), {}};
            for (int t = 0; t < songsEach; ++t) {
                entry.songs.append(song(entry.albumId + QLatin1Char('-') + QString::number(t), entry.albumId));
            }
            list.append(entry);
        }
        return list;
    };
    struct Case {
        const char* name;
        QList<CatalogAlbumSongs> albums;
        int writes;
    };
    // writes counts recorded write operations, not albums or rows: 30 albums with 150 songs need
    // just 2, and the 500-song album raises three albums to 3 writes.
    const Case cases[] = {
        {"30 albums of 5", albumsOf(30, 5, QStringLiteral("a")), 2},
        {"an album of 500 between small ones",
         albumsOf(1, 5, QStringLiteral("x")) + albumsOf(1, 500, QStringLiteral("big")) + albumsOf(1, 5, QStringLiteral("y")),
         3},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder_->clear();
        runTask(dao_->upsertAlbumSongs(server_, 4, c.albums));
        EXPECT_EQ(recorder_->changes().size(), c.writes);
    }
    runTask(dao_->clearAllCandidates());

    QList<CatalogAlbumSongs> first = albumsOf(2, 3, QStringLiteral("al"));
    // This outside song sits in al0's list but is dropped by its id, which leaves 2 albums of 3
    // songs, so 6 rows.
    first[0].songs.append(SongsTableCompanion::insert(QStringLiteral("ext-9"), QStringLiteral("Outside")));
    runTask(dao_->upsertAlbumSongs(server_, 4, first));
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs")), 6);
    // Replacement works per listed album: al0 shrinks from three songs to one, and al1, listed
    // with no songs, loses all of its own. Leaving old rows behind would keep songs the server no
    // longer reports.
    QList<CatalogAlbumSongs> shorter{{QStringLiteral("al0"), {song(QStringLiteral("al0-0"), QStringLiteral("al0"))}},
                                     {QStringLiteral("al1"), {}}};
    runTask(dao_->upsertAlbumSongs(server_, 4, shorter));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM library_sync_candidate_songs")), QStringList{"al0-0"});
}

TEST_F(LibrarySyncCandidateDaoTest, HydrationMarksAndRecentlyAddedRanks)
{
    runTask(dao_->stageCandidateAlbums(server_, 4, {album(QStringLiteral("al1")), album(QStringLiteral("al2"))}));
    // Marks both albums as carried forward and classified, so that al2 can show what hydrating al1
    // leaves alone.
    exec(QStringLiteral("UPDATE library_sync_candidate_albums SET carried_forward = 1, apply_state = 1"));
    recorder_->clear();
    runTask(dao_->markCandidateAlbumsHydrated(server_, 4, {}));
    EXPECT_TRUE(recorder_->changes().isEmpty());
    // Naming an id twice is harmless. Hydrating al1 also clears its carried_forward and
    // apply_state, since its songs now count as fetched rather than copied from the stored
    // library.
    runTask(dao_->markCandidateAlbumsHydrated(server_, 4, {QStringLiteral("al1"), QStringLiteral("al1")}));
    EXPECT_EQ(texts(QStringLiteral("SELECT printf('%s %d %d %s', id, songs_hydrated, carried_forward, "
                                   "quote(apply_state)) FROM library_sync_candidate_albums ORDER BY id")),
              (QStringList{"al1 1 0 NULL", "al2 0 1 1"}));

    // Ids are trimmed, so " al1 " matches al1 with rank 0, the lowest rank that is kept. The
    // negative rank and the blank id are skipped.
    const QList<std::pair<QString, qint64>> ranks{
        {QStringLiteral(" al1 "), 0}, {QStringLiteral("al2"), -1}, {QStringLiteral("  "), 3}};
    runTask(dao_->setCandidateRecentlyAddedRanks(server_, 4, ranks));
    EXPECT_EQ(runTask(dao_->getCandidateRecentlyAddedRanks(server_, 4)),
              (QHash<QString, qint64>{{QStringLiteral("al1"), 0}}));
    // Setting an empty list removes the ranks set before instead of leaving them.
    runTask(dao_->setCandidateRecentlyAddedRanks(server_, 4, {}));
    EXPECT_TRUE(runTask(dao_->getCandidateRecentlyAddedRanks(server_, 4)).isEmpty());
}

// ---- Reads and classification ----

TEST_F(LibrarySyncCandidateDaoTest, ClassificationAndTheKeysetPages)
{
    seedCandidateSongs(100);
    recorder_->clear();
    runTask(dao_->classifySongs(server_, 4, {}, {}));
    EXPECT_TRUE(recorder_->changes().isEmpty());

    QStringList changed;
    QStringList unchanged;
    // Even numbers go to the changed list and odd ones to the unchanged list, 50 each.
    for (int i = 0; i < 100; ++i) {
        (i % 2 ? unchanged : changed).append(QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0')));
    }
    changed.append(QStringLiteral("s00001")); // also unchanged: ends 0
    // The limit caps the page at 60 of the 100 unclassified songs; after classification the same
    // query must return nothing.
    const auto firstPage = runTask(dao_->getUnclassifiedSongs(server_, 4, 60));
    EXPECT_EQ(firstPage.size(), 60);
    runTask(dao_->classifySongs(server_, 4, changed, unchanged));
    EXPECT_TRUE(runTask(dao_->getUnclassifiedSongs(server_, 4, 60)).isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT apply_state FROM library_sync_candidate_songs WHERE id = 's00001'")), 0);

    QStringList walked;
    // The empty string sorts before every id, so the walk starts at the first song. Each round
    // continues after the last id of the page before, and an empty page ends it.
    std::optional<QString> after = QString();
    while (true) {
        const auto page = runTask(dao_->getCandidateSongsPage(server_, 4, after));
        if (page.isEmpty()) {
            break;
        }
        EXPECT_LE(page.size(), LibrarySyncCandidateDao::kPageSize);
        walked += idsOf(page);
        after = page.last().id;
    }
    // Only songs with apply_state 1 are walked. mid(0, 50) cuts off s00001, which was added to the
    // changed list last but ended up unchanged.
    EXPECT_EQ(walked, changed.mid(0, 50));
    // This page does not filter by classification: s00096 to s00099 come back, two changed and two
    // unchanged.
    EXPECT_EQ(runTask(dao_->getCandidatePage(server_, 4, QStringLiteral("s00095"))).size(), 4)
        << "every staged song after the id";
    // Without a cursor a page is still limited: 48 rows here, while the walk above collected 50.
    EXPECT_EQ(runTask(dao_->getCandidateSongsPage(server_, 4, std::nullopt)).size(), 48);
}

TEST_F(LibrarySyncCandidateDaoTest, ClassificationOfMoreIdsThanOneStatementTakes)
{
    // 1,201 ids go in statements of 500, 500 and 201; the unchanged ids sit
    // on both sides of each slice boundary and are also named changed.
    seedCandidateSongs(1201);
    QStringList changed;
    for (int i = 0; i < 1201; ++i) {
        changed.append(QStringLiteral("s%1").arg(i, 5, 10, QLatin1Char('0')));
    }
    // If the changed ids were written over the unchanged ones in any slice, at least one of these
    // six would end as 1 instead of 0.
    const QStringList unchanged{QStringLiteral("s00000"), QStringLiteral("s00499"), QStringLiteral("s00500"),
                                QStringLiteral("s00999"), QStringLiteral("s01000"), QStringLiteral("s01200")};
    runTask(dao_->classifySongs(server_, 4, changed, unchanged));
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs"), QStringLiteral("apply_state IS NULL")), 0);
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM library_sync_candidate_songs WHERE apply_state = 0 ORDER BY id")),
              unchanged);
    // 1,201 less the 6 unchanged leaves 1,195 changed; with no NULL left, each song was classified
    // exactly once in effect.
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs"), QStringLiteral("apply_state = 1")),
              1201 - unchanged.size());
}

TEST_F(LibrarySyncCandidateDaoTest, PendingAlbumsCountsAndSongCounts)
{
    // No song count is set on al3, so that a missing count can be told from a missing album
    // further down.
    auto noCount = AlbumsTableCompanion::insert(QStringLiteral("al3"), QStringLiteral("Three"));
    runTask(dao_->stageCandidateAlbums(server_, 4, {album(QStringLiteral("al1")), album(QStringLiteral("al2")), noCount}));
    runTask(dao_->markCandidateAlbumsHydrated(server_, 4, {QStringLiteral("al2")}));

    EXPECT_EQ(runTask(dao_->getPendingCandidateAlbumIds(server_, 4, {.preferredIds = {QStringLiteral("al2")}})),
              (QStringList{"al1", "al3"}))
        << "no preferred album is pending: every pending one, by id";
    // As soon as a preferred album is pending, only the pending preferred ones are returned: al2
    // is already hydrated, so just al3 comes back and al1 has to wait.
    EXPECT_EQ(runTask(dao_->getPendingCandidateAlbumIds(
                  server_, 4, {.preferredIds = {QStringLiteral("al3"), QStringLiteral("al2")}})),
              QStringList{"al3"});
    EXPECT_EQ(runTask(dao_->getPendingCandidateAlbumIds(server_, 4, {.limit = 1})), QStringList{"al1"});
    EXPECT_EQ(runTask(dao_->countCandidateAlbums(server_, 4)), 3);
    EXPECT_EQ(runTask(dao_->countUnhydratedCandidateAlbums(server_, 4)), 2);
    // Generation 9 has no rows, and the count is then 0 rather than an error.
    EXPECT_EQ(runTask(dao_->countUnhydratedCandidateAlbums(server_, 9)), 0);
    const auto counts = runTask(dao_->getCandidateAlbumSongCounts(
        {QStringLiteral("al1"), QStringLiteral("al3"), QStringLiteral("nope")}, server_, 4));
    // An album that was never staged has no entry, while al3 has an entry without a value. Callers
    // have to keep these two apart.
    EXPECT_EQ(counts, (QHash<QString, std::optional<qint64>>{{QStringLiteral("al1"), 1}, {QStringLiteral("al3"), std::nullopt}}));
    EXPECT_TRUE(runTask(dao_->getCandidateAlbumSongCounts({}, server_, 4)).isEmpty());
    EXPECT_EQ(runTask(dao_->getCandidateAlbumIds(server_, 4)).size(), 3);
    EXPECT_EQ(runTask(dao_->getCandidateAlbums(server_, 4)).size(), 3);
}

// The query returns stored songs that have no candidate row, which makes them the ones to treat as
// gone from the server. Songs that are deleted already, provisional or outside, or whose album is
// still pending, must not be among them.
TEST_F(LibrarySyncCandidateDaoTest, StoredSongsMissingFromTheCandidate)
{
    exec(QStringLiteral("INSERT INTO albums (id, name) VALUES ('al', 'A'), ('pending', 'P')"));
    struct Case {
        const char* id;
        const char* columns;
        bool returned;
    };
    // The letter prefixes make id order equal to table order, which the paging checks need. In
    // f-rebuild the pendingRebuild state outweighs both the missing album and the provisional
    // flag; in g-outside-rebuild the external flag still wins.
    const Case cases[] = {
        {"a-settled", "album_id = 'al'", true},
        {"b-staged", "album_id = 'al'", false},
        {"c-deleted", "album_id = 'al', server_deleted_at = 5", false},
        {"d-provisional", "album_id = 'al', is_provisional = 1", false},
        {"e-no-album-or-artist", "album_id = NULL", false},
        {"f-rebuild", "album_id = NULL, is_provisional = 1, catalog_availability = 'pendingRebuild'", true},
        {"g-outside-rebuild", "album_id = NULL, is_external = 1, catalog_availability = 'pendingRebuild'", false},
        {"h-on-pending-album", "album_id = 'pending'", false},
    };
    for (const Case& c : cases) {
        exec(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, 'S')"), {QString::fromLatin1(c.id)});
        // The column text comes from the fixed table above and is placed in the statement
        // directly, since a bound parameter can only stand for a value.
        exec(QStringLiteral("UPDATE songs SET %1 WHERE id = ?").arg(QLatin1String(c.columns)),
             {QString::fromLatin1(c.id)});
    }
    exec(QStringLiteral("INSERT INTO library_sync_candidate_songs (server_id, generation, id, title) "
                        "VALUES (?, 4, 'b-staged', 'S')"),
         {server_});
    // Staged but not hydrated, so this album's songs are not known yet and h-on-pending-album
    // cannot be called missing.
    runTask(dao_->stageCandidateAlbums(server_, 4, {album(QStringLiteral("pending"))}));

    QStringList expected;
    for (const Case& c : cases) {
        if (c.returned) {
            expected.append(QString::fromLatin1(c.id));
        }
    }
    EXPECT_EQ(idsOf(runTask(dao_->getSongsWithCandidates(server_, 4, QString(), 500))), expected);
    EXPECT_EQ(idsOf(runTask(dao_->getSongsWithCandidates(server_, 4, QString(), 1))), QStringList{"a-settled"});
    // The cursor is exclusive: after a-settled the next match is f-rebuild, skipping the four rows
    // between them that do not qualify.
    EXPECT_EQ(idsOf(runTask(dao_->getSongsWithCandidates(server_, 4, QStringLiteral("a-settled"), 48))),
              QStringList{"f-rebuild"});
}

TEST_F(LibrarySyncCandidateDaoTest, CarryForwardWithoutTheHydrationMarkOffersTheAlbumAgain)
{
    recorder_->clear();
    EXPECT_TRUE(runTask(dao_->applyHydratedAlbumSongs(server_, 4)).isEmpty());
    EXPECT_TRUE(recorder_->changes().isEmpty()) << "no pending album, nothing written";

    // Both stored albums are marked hydrated and their counts fit their songs, so the missing
    // genres of b1 are what sets "bare" apart.
    exec(QStringLiteral("INSERT INTO albums (id, name, song_count, songs_hydrated) VALUES ('al', 'Album al', 2, 1), "
                        "('bare', 'Album bare', 1, 1)"));
    exec(QStringLiteral("INSERT INTO songs (id, title, album_id, genres) VALUES ('s1', 'One', 'al', '[\"Pop\"]'), "
                        "('s2', 'Two', 'al', '[\"Pop\"]'), ('b1', 'Bare', 'bare', NULL)"));
    runTask(dao_->stageCandidateAlbums(server_, 4, {album(QStringLiteral("al"), 2), album(QStringLiteral("bare"))}));
    // The second pass must give the same result as the first: the album is offered again because
    // it is still not hydrated, and its two songs are not doubled.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(runTask(dao_->applyHydratedAlbumSongs(server_, 4)), QStringList{"al"})
            << "a stored song without genres keeps its album pending";
        EXPECT_EQ(texts(QStringLiteral("SELECT id FROM library_sync_candidate_songs ORDER BY id")),
                  (QStringList{"s1", "s2"}));
        // Carrying songs forward does not settle the album here: without the extra argument
        // songs_hydrated stays 0, so al is still pending along with bare.
        EXPECT_EQ(runTask(dao_->getPendingCandidateAlbumIds(server_, 4)), (QStringList{"al", "bare"}));
    }
    EXPECT_EQ(texts(QStringLiteral("SELECT carried_forward FROM library_sync_candidate_albums WHERE id = 'al'")),
              QStringList{"1"});
}

// ---- A whole catalogue ----

// 50,000 songs on 2,000 albums of 25: the stored catalogue holds them all;
// 100 albums changed on the server and come with their songs (one title
// changed each), the other 1,900 are carried forward.
TEST_F(LibrarySyncCandidateDaoTest, AFiftyThousandSongCatalogueIsStagedClassifiedAndCarriedForward)
{
    constexpr int kAlbums = 2000;
    constexpr int kSongsEach = 25;
    constexpr int kChangedAlbums = 100;
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                        "INSERT INTO albums (id, name, song_count, songs_hydrated, year) "
                        "SELECT printf('al%04d', i), printf('Album %d', i), ?, 1, 2000 FROM n"),
         {qint64(kAlbums), qint64(kSongsEach)});
    // Integer division gives the album and the remainder gives the track: song 30 belongs to
    // al0001 (30 / 25) as track 5 (30 % 25).
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                        "INSERT INTO songs (id, title, album_id, track, genres) "
                        "SELECT printf('so%06d', i), printf('Song %d', i), printf('al%04d', i / ?), i % ?, "
                        "'[\"Rock\"]' FROM n"),
         {qint64(kAlbums * kSongsEach), qint64(kSongsEach), qint64(kSongsEach)});
    // Looks up stored songs by id for the comparison below. The ids travel as one JSON array, so a
    // single bound parameter serves a page of any size.
    auto stored = [this](const QStringList& ids) {
        QHash<QString, SongsTableData> byId;
        const auto rows = runTask(db_->select<SongsTableData>(
            QStringLiteral("SELECT * FROM songs WHERE id IN (SELECT value FROM json_each(?))"),
            {QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact))},
            [](const Statement& s) { return unattachedTables().songsTable().map(s); }));
        for (const SongsTableData& row : rows) {
            byId.insert(row.id, row);
        }
        return byId;
    };

    QList<ArtistsTableCompanion> artists;
    for (int i = 0; i < 200; ++i) {
        artists.append(ArtistsTableCompanion::insert(QStringLiteral("ar%1").arg(i), QStringLiteral("Artist")));
    }
    runTask(dao_->stageCandidateArtists(server_, 4, artists));
    QList<AlbumsTableCompanion> albums;
    QList<CatalogAlbumSongs> fetched;
    for (int a = 0; a < kAlbums; ++a) {
        const QString id = QStringLiteral("al%1").arg(a, 4, 10, QLatin1Char('0'));
        auto change = AlbumsTableCompanion::insert(id, QStringLiteral("Album %1").arg(a));
        change.songCount = std::optional<qint64>(kSongsEach);
        // The first 100 albums differ from the stored year 2000; the others match their stored
        // row.
        change.year = std::optional<qint64>(a < kChangedAlbums ? 2001 : 2000);
        albums.append(change);
        if (a < kChangedAlbums) {
            CatalogAlbumSongs entry{id, {}};
            for (int t = 0; t < kSongsEach; ++t) {
                // Repeats the numbering of the stored songs, so album 1, track 0 is song 25 and
                // meets the stored so000025.
                const int n = a * kSongsEach + t;
                auto s = song(QStringLiteral("so%1").arg(n, 6, 10, QLatin1Char('0')), id);
                // Only track 0 gets a new title. The other 24 songs repeat the stored title, track
                // and genres, so the comparison has to find exactly one change per fetched album.
                s.title = t == 0 ? QStringLiteral("Renamed %1").arg(n) : QStringLiteral("Song %1").arg(n);
                s.track = std::optional<qint64>(t);
                s.genres = std::optional<QStringList>(QStringList{QStringLiteral("Rock")});
                entry.songs.append(s);
            }
            fetched.append(entry);
        }
    }
    runTask(dao_->stageCandidateAlbums(server_, 4, albums));
    EXPECT_EQ(runTask(dao_->countUnhydratedCandidateAlbums(server_, 4)), kAlbums);
    runTask(dao_->upsertAlbumSongs(server_, 4, fetched));
    QStringList fetchedIds;
    for (const CatalogAlbumSongs& entry : fetched) {
        fetchedIds.append(entry.albumId);
    }
    // Marking the fetched albums takes them out of the pending set. Otherwise the carry-forward
    // would also consider them, although their songs came from the server.
    runTask(dao_->markCandidateAlbumsHydrated(server_, 4, fetchedIds));

    recorder_->clear();
    // The third argument also sets the hydration mark, so unlike in the test before, no album
    // remains pending afterwards.
    const QStringList carried = runTask(dao_->applyHydratedAlbumSongs(server_, 4, true), std::chrono::seconds(120));
    EXPECT_EQ(carried.size(), kAlbums - kChangedAlbums);
    // Albums go in groups of at most 384 songs (15 of these), one write each.
    EXPECT_EQ(recorder_->changes().size(), (kAlbums - kChangedAlbums + 14) / 15);
    EXPECT_EQ(runTask(dao_->countUnhydratedCandidateAlbums(server_, 4)), 0);
    // 2,500 fetched songs and 47,500 carried forward make up the full 50,000.
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs")), kAlbums * kSongsEach);
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_albums"), QStringLiteral("carried_forward = 1")),
              kAlbums - kChangedAlbums);

    // The diff analyser's loop: pages between 96 and 384 rows, each row
    // named in one of the two lists.
    int pageSize = 384;
    int pages = 0;
    QList<int> sizes;
    while (true) {
        const auto page = runTask(dao_->getUnclassifiedSongs(server_, 4, pageSize));
        if (page.isEmpty()) {
            break;
        }
        ASSERT_LE(page.size(), pageSize);
        const auto byId = stored(idsOf(page));
        QStringList changed;
        QStringList unchanged;
        for (const auto& row : page) {
            // A song with no stored counterpart is passed as a null pointer. The other pointers
            // lead into byId, which is not modified while they are in use.
            const auto it = byId.constFind(row.id);
            (candidateSongNeedsApply(row, it == byId.cend() ? nullptr : &*it) ? changed : unchanged).append(row.id);
        }
        // Classified songs drop out of the next unclassified page. This is what moves the loop on,
        // as it keeps no cursor.
        runTask(dao_->classifySongs(server_, 4, changed, unchanged));
        sizes.append(pageSize);
        // A page with a changed song halves the next size, 384 to 192 to 96 and no lower; a page
        // without one doubles it, up to 384 again.
        pageSize = changed.isEmpty() ? std::min(384, pageSize * 2) : std::max(96, pageSize / 2);
        ++pages;
        // Even full pages of 96 rows would take only 521 rounds for 50,000 songs, so reaching
        // 1,000 means that classified rows keep coming back.
        ASSERT_LT(pages, 1000);
    }
    EXPECT_TRUE(sizes.contains(96) && sizes.contains(384));

    QStringList renamed;
    std::optional<QString> after = QString();
    for (auto page = runTask(dao_->getCandidateSongsPage(server_, 4, after)); !page.isEmpty();
         page = runTask(dao_->getCandidateSongsPage(server_, 4, after))) {
        renamed += idsOf(page);
        after = page.last().id;
    }
    EXPECT_EQ(renamed.size(), kChangedAlbums);
    // The pages come in id order, so the second renamed song is the first track of album 1: 1 * 25
    // gives so000025.
    EXPECT_EQ(renamed.value(1), QStringLiteral("so000025"));
    EXPECT_TRUE(runTask(dao_->getSongsWithCandidates(server_, 4, QString(), 48)).isEmpty())
        << "every stored song is in the candidate";

    // The songs alone need 98 deleting statements of up to 512 rows, with a yield after each,
    // hence the longer time-out.
    runTask(dao_->deleteGeneration(server_, 4), std::chrono::seconds(120));
    EXPECT_EQ(rows(QStringLiteral("library_sync_candidate_songs")) + rows(QStringLiteral("library_sync_candidate_albums"))
                  + rows(QStringLiteral("library_sync_candidate_artists")),
              0);
}

} // namespace
} // namespace tarlo
