// The derived-index refreshes belong to the database: every LibraryDao on it
// shares the running one, and one started on a transaction ends before the
// transaction does.

#include "library_dao_fixture.h"
#include "support/database_reader_blocker.h"

#include "common/completer.h"

#include <functional>

namespace tarlo::test {
namespace {

struct RefreshKind {
    const char* name;
    std::function<QCoro::Task<int>(LibraryDao&)> refresh;
    // The statement each run issues once for this table.
    QString batchSelect;
    QString countSql;
};

const RefreshKind kRefreshes[] = {
    {"song search text", [](LibraryDao& dao) { return dao.refreshSongSearchIndex(); },
     QStringLiteral("SELECT songs.id AS id, songs.title AS title"), QStringLiteral("SELECT count(*) FROM song_search_text")},
    {"album artist index", [](LibraryDao& dao) { return dao.refreshAlbumArtistIndex(); },
     QStringLiteral("SELECT a.id AS id"), QStringLiteral("SELECT count(*) FROM album_artist_index")},
    {"genre index", [](LibraryDao& dao) { return dao.refreshSongGenreIndex(); },
     QStringLiteral("SELECT s.id AS id, s.genres AS genres"),
     QStringLiteral("SELECT count(DISTINCT song_id) FROM song_genre_index")},
};

class SharedRefreshTest : public LibraryDaoTest {
protected:
    void SetUp() override
    {
        LibraryDaoTest::SetUp();
        sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 300) "
                           "INSERT INTO songs (id, title, artist_name, album_name, genres) "
                           "SELECT 'song-' || i, 'Track ' || i, 'Band ' || (i % 7), 'Record ' || (i % 9), "
                           "'[\"Ambient\"]' FROM n"));
        sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 300) "
                           "INSERT INTO albums (id, name, artist_name) SELECT 'album-' || i, 'Album ' || i, "
                           "'Artist ' || i FROM n"));
        recorder_->clear();
    }
};

TEST_F(SharedRefreshTest, TwoDaosOnOneDatabaseShareOneRun)
{
    for (const RefreshKind& kind : kRefreshes) {
        SCOPED_TRACE(kind.name);
        LibraryDao first(*db_);
        LibraryDao second(*db_);
        recorder_->clear();
        Completer<int> a = share(kind.refresh(first));
        Completer<int> b = share(kind.refresh(second));
        EXPECT_EQ(runTask(a.wait()), 300);
        EXPECT_EQ(runTask(b.wait()), 300);
        EXPECT_EQ(recorder_->count(kind.batchSelect), 1);
        EXPECT_EQ(number(kind.countSql), 300);
    }
}

TEST_F(SharedRefreshTest, ARefreshOnATransactionEndsBeforeTheTransaction)
{
    struct Case {
        const char* what;
        bool databaseRefreshRunning;
    };
    // With the database's own refresh in flight, the one on the transaction
    // must not wait for it: that one writes only after the transaction.
    const Case cases[] = {{"alone", false}, {"while the database refreshes", true}};
    for (const Case& c : cases) {
        for (const RefreshKind& kind : kRefreshes) {
            SCOPED_TRACE(std::string(c.what) + ", " + kind.name);
            sql(QStringLiteral("DELETE FROM song_search_text"));
            sql(QStringLiteral("DELETE FROM album_artist_index"));
            sql(QStringLiteral("DELETE FROM song_genre_index"));
            LibraryDao outside(*db_);
            std::optional<Completer<int>> running;
            // The database's refresh stays in its first read until the
            // transaction has committed: it is surely still running.
            std::optional<DatabaseReaderBlocker> readers;
            if (c.databaseRefreshRunning) {
                readers.emplace(*db_);
                running = share(kind.refresh(outside));
            }
            DatabaseTransaction tx = runTask(db_->beginTransaction());
            LibraryDao inside(*db_, tx);
            // Not awaited: the commit has to wait for it.
            Completer<int> started = share(kind.refresh(inside));
            runTask(tx.commit());
            EXPECT_TRUE(started.isCompleted());
            if (running) {
                EXPECT_FALSE(running->isCompleted());
                readers->release();
            }
            EXPECT_EQ(runTask(started.wait()), 300);
            EXPECT_EQ(number(kind.countSql), 300);
            if (running) {
                runTask(running->wait());
            }
        }
    }
}

} // namespace
} // namespace tarlo::test
