/*
 * Checks that a database hands out one lasting data-access object per accessor, that these objects
 * share the database's table definitions, and that they work on its file. Identity is tested by
 * comparing addresses, also when several threads ask for the same object at once. The last test
 * closes and destroys the database while one of its objects has a watch open, so the order of
 * teardown is part of what is tested.
 */
#include "dao_test_fixture.h"

#include "database/daos/app_settings_dao.h"
#include "database/daos/cache_dao.h"
#include "database/daos/cache_system_state_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/eq_dao.h"
#include "database/daos/history_dao.h"
#include "database/daos/library_artist_name_index_cache.h"
#include "database/daos/library_dao.h"
#include "database/daos/library_sync_candidate_dao.h"
#include "database/daos/library_sync_dao.h"
#include "database/daos/listenbrainz_feedback_dao.h"
#include "database/daos/local_radio_station_dao.h"
#include "database/daos/match_flow_dao.h"
#include "database/daos/network_usage_dao.h"
#include "database/daos/play_queue_dao.h"
#include "database/daos/playlist_dao.h"
#include "database/daos/scrobble_dao.h"
#include "database/daos/server_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/tables/all_tables.h"

#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace tarlo {
namespace {

using test::runTask;

using DatabaseDaosTest = test::DaoTest;

// The address of each of the database's data-access objects, read once.
std::vector<const void*> daoAddresses(TarloDatabase& database)
{
    std::vector<const void*> addresses;
// TARLO_DATABASE_DAOS applies the macro to each type and accessor in its list, so an object added
// to that list is covered here without further work. The order is that of the list, which lets two
// databases be compared by position.
#define TARLO_READ_DAO(Type, accessor) addresses.push_back(&database.accessor());
    TARLO_DATABASE_DAOS(TARLO_READ_DAO)
#undef TARLO_READ_DAO
    return addresses;
}

TEST_F(DatabaseDaosTest, EachDataAccessObjectIsMadeOnceAndKeptPerDatabase)
{
    const std::vector<const void*> first = daoAddresses(*db_);
    // A second round through the accessors must give the same addresses, so callers may keep a
    // reference while the database lives.
    EXPECT_EQ(daoAddresses(*db_), first);

    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    // Both databases are alive during the comparison. If the first were gone, its memory could be
    // used again and equal addresses would prove nothing.
    auto other = test::openDatabase(otherDir.filePath(QStringLiteral("other.sqlite")));
    const std::vector<const void*> theirs = daoAddresses(*other);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_NE(theirs[i], first[i]) << "data-access object " << i;
    }
    runTask(other->close());
}

TEST_F(DatabaseDaosTest, ThreadsReadingAnObjectFirstAtOnceShareOne)
{
    constexpr int kThreads = 8;
    // Sized in advance, so each thread writes an element of its own and no lock is needed.
    std::vector<const void*> seen(kThreads);
    // The latch opens when all 8 threads have arrived, which brings their first calls close
    // together. Its count must equal the number of threads: with fewer arrivals they would wait
    // forever.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, because i changes while the threads start.
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            seen[i] = &db_->librarySyncDao();
        });
    }
    // Joining first makes the writes to seen visible here, and no thread can still use the
    // database when the test ends.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const void* address : seen) {
        EXPECT_EQ(address, &db_->librarySyncDao());
    }
}

TEST_F(DatabaseDaosTest, TableAccessorsGiveTheDatabasesOwnDefinitions)
{
    TarloDatabase& db = *db_;
    // Holds addresses and not contents: an equal copy of a table definition would fail. Tables
    // reached through several objects, such as songsTable, must lead to the same definition.
    const struct {
        const char* name;
        const void* throughDao;
        const void* own;
    } cases[] = {
        {"appSettingsTable", &db.appSettingsDao().appSettingsTable(), &db.appSettingsTable()},
        {"eqPresetsTable", &db.eqDao().eqPresetsTable(), &db.eqPresetsTable()},
        {"eqStateTable", &db.eqDao().eqStateTable(), &db.eqStateTable()},
        {"serverConfigTable", &db.serverDao().serverConfigTable(), &db.serverConfigTable()},
        {"songsTable", &db.libraryDao().songsTable(), &db.songsTable()},
        {"albumArtistIndexTable", &db.libraryDao().albumArtistIndexTable(), &db.albumArtistIndexTable()},
        {"playlistsTable", &db.playlistDao().playlistsTable(), &db.playlistsTable()},
        {"playlistSongsTable", &db.playlistDao().playlistSongsTable(), &db.playlistSongsTable()},
        {"songsTable of playlists", &db.playlistDao().songsTable(), &db.songsTable()},
        {"artistsTable of stars", &db.starSyncDao().artistsTable(), &db.artistsTable()},
        {"playHistoryTable of identities", &db.songIdentityDao().playHistoryTable(), &db.playHistoryTable()},
        {"localRadioStationsTable", &db.localRadioStationDao().localRadioStationsTable(),
         &db.localRadioStationsTable()},
        {"cachedTracksTable", &db.cacheDao().cachedTracksTable(), &db.cachedTracksTable()},
        {"cacheSystemStateTable", &db.cacheSystemStateDao().cacheSystemStateTable(), &db.cacheSystemStateTable()},
        {"downloadQueueTable", &db.downloadQueueDao().downloadQueueTable(), &db.downloadQueueTable()},
        {"recentSearchesTable", &db.historyDao().recentSearchesTable(), &db.recentSearchesTable()},
        {"playQueueItemsTable", &db.playQueueDao().playQueueItemsTable(), &db.playQueueItemsTable()},
        {"matchFlowSongsTable", &db.matchFlowDao().matchFlowSongsTable(), &db.matchFlowSongsTable()},
        {"scrobbleQueueTable", &db.scrobbleDao().scrobbleQueueTable(), &db.scrobbleQueueTable()},
        {"starSyncQueueTable", &db.starSyncDao().starSyncQueueTable(), &db.starSyncQueueTable()},
        {"listenBrainzFeedbackQueueTable", &db.listenBrainzFeedbackDao().listenBrainzFeedbackQueueTable(),
         &db.listenBrainzFeedbackQueueTable()},
        {"networkUsageTable", &db.networkUsageDao().networkUsageTable(), &db.networkUsageTable()},
        {"entityIdentityAliasTable", &db.songIdentityDao().entityIdentityAliasTable(),
         &db.entityIdentityAliasTable()},
        {"librarySyncExecutionLeaseTable", &db.librarySyncDao().librarySyncExecutionLeaseTable(),
         &db.librarySyncExecutionLeaseTable()},
        {"librarySyncCandidateSongsTable", &db.librarySyncCandidateDao().librarySyncCandidateSongsTable(),
         &db.librarySyncCandidateSongsTable()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.throughDao, c.own) << c.name;
    }
    // The definition also points back to the database it came from.
    EXPECT_EQ(db.libraryDao().songsTable().attachedDatabase(), &db);
}

TEST_F(DatabaseDaosTest, TheDatabasesObjectsWorkOnItsFile)
{
    // Written through the object and read with plain SQL, then read through the object. The SQL in
    // between shows that the value is in the file's table and not just remembered by the object.
    runTask(db_->cacheSystemStateDao().setCacheSystemVersion(7));
    EXPECT_EQ(count(QStringLiteral("SELECT cache_system_version FROM cache_system_state")), 7);
    EXPECT_EQ(runTask(db_->cacheSystemStateDao().getCacheSystemVersion()), 7);
}

// The library object keeps a watch for its artist index; it must go with
// the database, while the database still stands.
TEST_F(DatabaseDaosTest, ALibraryObjectHoldingAnArtistIndexGoesWithItsDatabase)
{
    exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Ada')"));
    // Taken before the index is first read, so the rise below comes from the watch that the index
    // opens.
    const qsizetype before = db_->watchCount();
    const ArtistNameIndexPtr index = runTask(db_->libraryDao().artistNameIndex().current());
    ASSERT_TRUE(index);
    EXPECT_GT(db_->watchCount(), before);
    // Closes first and destroys after, with the index pointer still held by the test. The reset
    // happens here so that the teardown runs inside the test body.
    runTask(db_->close());
    db_.reset();
}

} // namespace
} // namespace tarlo
