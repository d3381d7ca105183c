/*
 * Checks how LibraryDao finds library songs that may match tracks given as artist and title pairs.
 * One test feeds the artist filter plain lists without a database; the others seed songs, build
 * the search index and load candidates through it. The index can lag behind the songs table, so
 * the tests also change songs after a refresh, once with the writer free and once with it held by
 * a transaction.
 */
#include "database/daos/library_dao_fixture.h"
#include "database/daos/library_dao_watch_support.h"

namespace tarlo {
namespace {

using test::idsOf;
using test::runTask;

class LibraryDaoTrackMatchTest : public test::LibraryDaoTest {
protected:
    // The flags choose the two kinds of song that must not become candidates, a server-deleted one
    // and a provisional one.
    void song(const char* id, const char* title, const char* artist, bool deleted = false, bool provisional = false)
    {
        SongsTableCompanion c;
        c.title = QString::fromLatin1(title);
        c.artistName = std::optional(QString::fromLatin1(artist));
        if (deleted) {
            c.serverDeletedAt = at(1);
        }
        c.isProvisional = provisional;
        seedSong(QString::fromLatin1(id), c);
    }
};

TEST_F(LibraryDaoTrackMatchTest, ArtistFilterKeepsEqualContainedAndWordMatches)
{
    // keys are whole artist names and tokens single words. kept is a list, so the order is
    // compared as well.
    struct Case {
        const char* what;
        QStringList library;
        QSet<QString> keys;
        QSet<QString> tokens;
        QStringList kept;
    };
    // Containment works both ways, but a single letter takes no part in it: library artist "a"
    // isn't kept for "abba", while "x" is kept because it equals a key. The token "simon" matches
    // as a word in two names that the key "zz" doesn't touch. With no keys and no tokens nothing
    // is kept.
    const Case cases[] = {
        {"equal key", {"abba", "queen"}, {"queen"}, {}, {"queen"}},
        {"library key inside an artist key", {"queen", "u2"}, {"queen and bowie"}, {}, {"queen"}},
        {"artist key inside a library key", {"the beatles"}, {"beatles"}, {}, {"the beatles"}},
        {"one letter never contains", {"a", "x"}, {"abba", "x"}, {}, {"x"}},
        {"one letter key is not inside", {"abba"}, {"a"}, {}, {}},
        {"a shared word", {"simon garfunkel", "paul simon", "art"}, {"zz"}, {"simon"}, {"simon garfunkel", "paul simon"}},
        {"input order kept", {"c", "b", "a"}, {"a", "b", "c"}, {}, {"c", "b", "a"}},
        {"nothing to match", {"abba"}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runTask(LibraryDao::filterMatchingArtists(c.library, c.keys, c.tokens)), c.kept) << c.what;
    }
}

TEST_F(LibraryDaoTrackMatchTest, CandidatesByTitleOrMatchingArtistOnceTheIndexIsUp)
{
    song("by-title", "Yesterday", "Someone");
    song("by-artist", "Other Song", "The Beatles");
    song("by-word", "Third", "Simon Garfunkel");
    song("unrelated", "Nothing", "Nobody");
    // This song and the provisional one share the title that is searched for, so only their state
    // can keep them out.
    song("deleted", "Yesterday", "Someone", true);
    song("provisional", "Yesterday", "Someone", false, true);
    runTask(dao_->refreshSongSearchIndex());

    // The first track finds by-title despite the "(Remastered)" suffix, and by-artist because
    // "beatles" lies inside "the beatles". The second has no title and finds by-word through the
    // shared word "simon". The third is blank on both sides and must add nothing, rather than
    // match everything.
    const QList<std::pair<QString, QString>> tracks{{QStringLiteral("Beatles"), QStringLiteral("Yesterday (Remastered)")},
                                                    {QStringLiteral("Paul Simon"), QStringLiteral("")},
                                                    {QString(), QStringLiteral("  ")}};
    QStringList ids = idsOf(runTask(dao_->loadTrackMatchCandidates(tracks)));
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"by-artist", "by-title", "by-word"}));

    // A song not indexed yet is found: the load brings the index up first.
    song("new", "Fresh Title", "Nobody");
    // Now two songs are out of step with the index. The load is for the new one alone, found
    // regardless of case, and the renamed one must not come along as a stale row.
    sql(QStringLiteral("UPDATE songs SET title = 'Renamed' WHERE id = 'unrelated'"));
    EXPECT_EQ(idsOf(runTask(dao_->loadTrackMatchCandidates({{QString(), QStringLiteral("fresh title")}}))),
              QStringList{QStringLiteral("new")});
    // The load brought both songs up to date, so the rename is found by its new title next.
    EXPECT_FALSE(runTask(dao_->hasStaleSongSearchRows()));
    EXPECT_EQ(idsOf(runTask(dao_->loadTrackMatchCandidates({{QString(), QStringLiteral("Renamed")}}))),
              QStringList{QStringLiteral("unrelated")});
}

TEST_F(LibraryDaoTrackMatchTest, AStaleIndexRowIsACandidateAndStartsARefresh)
{
    song("renamed", "Old", "Nobody");
    runTask(dao_->refreshSongSearchIndex());
    sql(QStringLiteral("UPDATE songs SET title = 'New' WHERE id = 'renamed'"));
    // While the writer is held the refresh cannot finish: the load stops
    // waiting for it and reads the index as it is.
    DatabaseTransaction held = runTask(db_->beginTransaction());
    // Neither artist nor title fits this song. It is returned because its index row is out of date
    // and can't rule it out.
    EXPECT_EQ(idsOf(runTask(dao_->loadTrackMatchCandidates({{QStringLiteral("Else"), QStringLiteral("Unrelated")}}))),
              QStringList{QStringLiteral("renamed")});
    // Frees the writer, so the refresh started by the load can finish in the background; the wait
    // below polls for that.
    runTask(held.rollback());
    EXPECT_TRUE(test::waitUntil([&] { return !runTask(dao_->hasStaleSongSearchRows()); }));
    // The same search now comes back empty: the row is up to date and really doesn't match.
    EXPECT_TRUE(runTask(dao_->loadTrackMatchCandidates({{QStringLiteral("Else"), QStringLiteral("Unrelated")}})).isEmpty());
}

} // namespace
} // namespace tarlo
