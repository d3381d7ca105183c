/*
 * Tests HistoryDao on recently played songs and albums, on recent searches and on the two ways of
 * clearing them. Plays are written by plain SQL where their order must be fixed, and through
 * recordPlay where a running watch has to notice them. Watches are polled with waitUntil, because
 * their first value and later updates arrive asynchronously.
 */
#include "dao_test_fixture.h"

#include "database/daos/history_dao.h"

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class HistoryDaoTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first: the next line dereferences db_, which this class does
        // not create itself.
        DaoTest::SetUp();
        dao_ = std::make_unique<HistoryDao>(*db_);
    }
    // Plays given newest first; each a second older than the one before.
    void play(const QStringList& newestFirst)
    {
        // Counting down gives distinct times without ties: {"a", "b"} is stored as a at 100000 and
        // b at 99999. Each call starts from the same number, so a test that plays twice empties
        // the table in between.
        qint64 at = 100000;
        for (const QString& id : newestFirst) {
            exec(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES (?, ?)"), {id, at--});
        }
    }
    QStringList recentSongs(int limit)
    {
        const auto songs = runTask(db_->read([limit](Connection& c) { return HistoryDao::recentlyPlayedSongs(c, limit); }));
        QStringList ids;
        for (const auto& song : songs) {
            ids.append(song.id);
        }
        return ids;
    }

    std::unique_ptr<HistoryDao> dao_;
};

TEST_F(HistoryDaoTest, RecentlyPlayedSongsAreFoundAmongFiveTimesTheLimit)
{
    for (const char* id : {"a", "b", "c"}) {
        addSong(QLatin1String(id));
    }
    play({"a", "a", "a", "b"});
    struct Case {
        int limit;
        QStringList expected;
    };
    // The limit counts distinct songs, not plays: with limit 2, b is still found behind three
    // plays of a. Limit 0 gives an empty list.
    for (const Case& c : {Case{1, {"a"}}, Case{2, {"a", "b"}}, Case{0, {}}}) {
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(recentSongs(c.limit), c.expected);
    }
    exec(QStringLiteral("DELETE FROM play_history"));
    QStringList plays;
    // Fifteen plays of a put c in sixteenth place. Limit 2 looks at 5 * 2 = 10 plays, which are
    // all a, so the result is shorter than the limit.
    for (int i = 0; i < 15; ++i) {
        plays.append(QStringLiteral("a"));
    }
    plays.append(QStringLiteral("c"));
    play(plays);
    EXPECT_EQ(recentSongs(2), QStringList{"a"});
}

TEST_F(HistoryDaoTest, RecentlyPlayedAlbumsFollowTheWatchAndTheWholeHistoryWithoutALimit)
{
    addSong(QStringLiteral("a1"), QStringLiteral("A"));
    addSong(QStringLiteral("b1"), QStringLiteral("B"));
    addSong(QStringLiteral("loose"));
    QStringList plays;
    // Twelve plays of A and one song without an album come before B. Limit 2 does not reach that
    // far back, while the watch without a limit does.
    for (int i = 0; i < 12; ++i) {
        plays.append(QStringLiteral("a1"));
    }
    plays.append(QStringLiteral("loose"));
    plays.append(QStringLiteral("b1"));
    play(plays);

    auto limited = dao_->watchRecentlyPlayedAlbums(2);
    auto all = dao_->watchRecentlyPlayedAlbums(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return limited->value() && all->value(); }));
    EXPECT_EQ(limited->value()->size(), 1);
    ASSERT_EQ(all->value()->size(), 2);
    EXPECT_EQ(all->value()->at(1).id, QStringLiteral("B"));

    // The running watch must pick this up without being called again, and the new play puts B
    // ahead of A.
    runTask(dao_->recordPlay(QStringLiteral("b1")));
    ASSERT_TRUE(waitUntil([&] { return limited->value()->size() == 2; }));
    EXPECT_EQ(limited->value()->front().id, QStringLiteral("B"));
}

TEST_F(HistoryDaoTest, ClearingRecentSearchesKeepsThePlayHistory)
{
    addSong(QStringLiteral("a"));
    runTask(dao_->recordPlay(QStringLiteral("a")));
    runTask(dao_->addRecentSearch(QStringLiteral("  beatles ")));
    runTask(dao_->addRecentSearch(QStringLiteral("   ")));
    EXPECT_EQ(texts(QStringLiteral("SELECT query FROM recent_searches")), QStringList{"beatles"});

    runTask(dao_->clearRecentSearches());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM recent_searches")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM play_history")), 1);

    // The table was emptied above, so without a new search the first count below would be zero
    // whatever clearHistory did.
    runTask(dao_->addRecentSearch(QStringLiteral("x")));
    runTask(dao_->clearHistory());
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM recent_searches")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM play_history")), 0);
}

TEST_F(HistoryDaoTest, RecentSearchesShowTheTwentyNewest)
{
    // Stores q0 to q20 at times 1000 to 1020. The watch shows twenty, so the oldest, q0, drops out
    // and the list runs from q20 to q1.
    for (int i = 0; i < 21; ++i) {
        exec(QStringLiteral("INSERT INTO recent_searches (query, searched_at) VALUES (?, ?)"),
             {QStringLiteral("q%1").arg(i), qint64(1000 + i)});
    }
    auto searches = dao_->watchRecentSearches();
    ASSERT_TRUE(waitUntil([&] { return searches->value().has_value(); }));
    ASSERT_EQ(searches->value()->size(), 20);
    EXPECT_EQ(searches->value()->front().query, QStringLiteral("q20"));
    EXPECT_EQ(searches->value()->back().query, QStringLiteral("q1"));

    // The same text again moves to the top; the oldest stays in the table.
    runTask(dao_->addRecentSearch(QStringLiteral("q3")));
    ASSERT_TRUE(waitUntil([&] { return searches->value()->front().query == QStringLiteral("q3"); }));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM recent_searches")), 21);
}

} // namespace
} // namespace tarlo
