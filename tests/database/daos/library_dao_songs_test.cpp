/*
 * Runs LibraryDao's song queries against a seeded database and checks which songs come back, in
 * what order, and when a watch runs again. The tests seed rows through small helpers or plain SQL,
 * open a watch, read its first result, then write and wait for the next one. CountedWatch exposes
 * the number of runs, so a re-run with an unchanged result can be told from no re-run; for that,
 * the count has to be read before the write it is compared with. Further tests check that closed
 * watches are gone from the database and that a playlist save stores its songs and entries
 * together or not at all.
 */
#include "database/daos/library_dao_fixture.h"
#include "database/daos/library_dao_watch_support.h"
#include "database/daos/playlist_dao.h"

#include <cmath>

namespace tarlo {
namespace {

using test::CountedWatch;
using test::idsOf;
using test::runTask;
using test::waitUntil;

class LibraryDaoSongsTest : public test::LibraryDaoTest {
protected:
    // Seeds the album first when it has no row yet, so the song's album exists before the song; a
    // second song of the same album reuses the row. The albumId argument overrides one set in c.
    void song(const char* id, const char* albumId = nullptr, SongsTableCompanion c = {})
    {
        if (albumId && !album(QString::fromLatin1(albumId))) {
            seedAlbum(QString::fromLatin1(albumId));
        }
        if (albumId) {
            c.albumId = QString::fromLatin1(albumId);
        }
        seedSong(QString::fromLatin1(id), c);
    }
    // The path joins song id and type: cached("s1", "permanent") stores /c/s1permanent, so copies
    // of different types get different paths. Size and access time are fixed at 1, which leaves
    // type and status as what tells copies apart.
    void cached(const char* songId, const char* type, const char* status = "complete")
    {
        sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                           "cache_type, download_status) VALUES (?, ?, 1, 'mp3', 1, ?, ?)"),
            {QString::fromLatin1(songId), QStringLiteral("/c/") + QLatin1String(songId) + QLatin1String(type),
             QString::fromLatin1(type), QString::fromLatin1(status)});
    }
    // added_at is fixed at 1, so two rows of one song, such as the queued and the failed row of f1
    // below, differ in insertion order but not in time.
    void queued(const char* songId, const char* status, double progress = 0.0)
    {
        sql(QStringLiteral("INSERT INTO download_queue (song_id, status, progress, added_at) VALUES (?, ?, ?, 1)"),
            {QString::fromLatin1(songId), QString::fromLatin1(status), progress});
    }
    // Lets a test set just the fields it needs inside one expression; whatever the callback leaves
    // alone stays unset in the companion.
    static SongsTableCompanion with(std::function<void(SongsTableCompanion&)> set)
    {
        SongsTableCompanion c;
        set(c);
        return c;
    }
};

TEST_F(LibraryDaoSongsTest, AlbumSongsKeepDiscAndTrackOrderAndHideDeletedSongs)
{
    // t2 has no disc number and still sorts between t1 (disc 1, track 1) and external (no disc,
    // track 9), so a missing disc counts as disc 1. A missing track sorts behind the numbered ones
    // of its disc: none-a and none-b follow track 9 but precede d2 on disc 2. These two are seeded
    // in reverse, so their order can't come from insertion.
    song("t2", "al", with([](auto& c) { c.track = qint64(2); }));
    song("t1", "al", with([](auto& c) { c.track = qint64(1); c.discNumber = qint64(1); }));
    song("none-b", "al");
    song("none-a", "al");
    song("d2", "al", with([](auto& c) { c.track = qint64(1); c.discNumber = qint64(2); }));
    // A permanent copy does not bring a deleted song back into the album list, unlike in the
    // starred list tested next.
    song("gone", "al", with([this](auto& c) { c.track = qint64(3); c.serverDeletedAt = at(5); }));
    cached("gone", "permanent");
    // A provisional song is hidden unless it is external as well; the next song differs in that
    // flag and is listed.
    song("provisional", "al", with([](auto& c) { c.isProvisional = true; }));
    song("external", "al", with([](auto& c) { c.isProvisional = true; c.isExternal = true; c.track = qint64(9); }));
    song("elsewhere", "other");
    CountedWatch songs(dao_->watchAlbumSongs(QStringLiteral("al")));
    EXPECT_EQ(idsOf(songs.first()), (QStringList{"t1", "t2", "external", "none-a", "none-b", "d2"}));
}

TEST_F(LibraryDaoSongsTest, StarredSongsFollowTheirCachedCopies)
{
    // The star times 30, 20 and 10 fix the expected order, newest star first, for whenever a
    // hidden song becomes available.
    song("deleted", nullptr, with([this](auto& c) { c.starred = at(30); c.serverDeletedAt = at(1); }));
    song("missing", nullptr, with([this](auto& c) {
             c.starred = at(20);
             c.catalogAvailability = QStringLiteral("confirmedMissing");
         }));
    song("plain", nullptr, with([this](auto& c) { c.starred = at(10); }));
    song("unstarred");
    CountedWatch starred(dao_->watchStarredSongs());
    EXPECT_EQ(idsOf(starred.first()), QStringList{QStringLiteral("plain")});

    // A finished copy makes the deleted and the missing song available; the
    // watch re-runs on the cached_tracks write alone.
    int before = starred.runs();
    // The wait is for run before + 1, counted from a value read ahead of the write, so an earlier
    // run can't satisfy it.
    cached("deleted", "rolling");
    EXPECT_EQ(idsOf(starred.after(before + 1)), (QStringList{"deleted", "plain"}));
    before = starred.runs();
    // An unfinished copy re-runs the watch but leaves the list as it was. That is why the step
    // waits for a run and not for a changed value.
    cached("missing", "permanent", "downloading");
    EXPECT_EQ(idsOf(starred.after(before + 1)), (QStringList{"deleted", "plain"}));
    before = starred.runs();
    // Finishing the copy lets the song in at its star time: 20 falls between deleted (30) and
    // plain (10).
    sql(QStringLiteral("UPDATE cached_tracks SET download_status = 'complete' WHERE song_id = 'missing'"));
    EXPECT_EQ(idsOf(starred.after(before + 1)), (QStringList{"deleted", "missing", "plain"}));
    before = starred.runs();
    // Availability is lost again with the copy: the deleted song drops out, while missing stays
    // because its own copy is complete.
    sql(QStringLiteral("DELETE FROM cached_tracks WHERE song_id = 'deleted'"));
    EXPECT_EQ(idsOf(starred.after(before + 1)), (QStringList{"missing", "plain"}));
    // The one-shot read must agree with what the watch delivered last.
    EXPECT_EQ(idsOf(runTask(dao_->getStarredSongs())), (QStringList{"missing", "plain"}));

    // The home list ignores copies, shows missing songs the server still has
    // and stops at five.
    for (int i = 0; i < 5; ++i) {
        // The temporary byte array lives until the end of the whole expression, and song() turns
        // the pointer into a QString before that. Star times run from 100 to 104, so more4 is the
        // newest.
        song(QStringLiteral("more%1").arg(i).toLatin1().constData(), nullptr,
             with([this, i](auto& c) { c.starred = at(100 + i); }));
    }
    // Seven songs qualify here, the five new ones plus missing and plain, so the cut at five is
    // what hides the last two.
    CountedWatch home(dao_->watchHomeLikedSongs());
    EXPECT_EQ(idsOf(home.first()), (QStringList{"more4", "more3", "more2", "more1", "more0"}));
    // With four stars cleared three songs remain. The deleted song, starred at 30, would come
    // second if this list let it in.
    sql(QStringLiteral("UPDATE songs SET starred = NULL WHERE id IN ('more0', 'more1', 'more2', 'more3')"));
    EXPECT_TRUE(waitUntil([&] { return home.value() && home.value()->size() == 3; }));
    EXPECT_EQ(idsOf(*home.value()), (QStringList{"more4", "missing", "plain"}));
}

TEST_F(LibraryDaoSongsTest, MostPlayedSongsBreakTiesByTheLastPlay)
{
    // Three songs tie at five plays. Their titles would give b, a, c and their ids a, b, c; the
    // expected c, a, b can come from neither, only from the last play.
    song("a", nullptr, with([](auto& c) { c.playCount = qint64(5); c.title = QStringLiteral("b"); }));
    song("b", nullptr, with([](auto& c) { c.playCount = qint64(5); c.title = QStringLiteral("a"); }));
    song("c", nullptr, with([](auto& c) { c.playCount = qint64(5); c.title = QStringLiteral("c"); }));
    song("top", nullptr, with([](auto& c) { c.playCount = qint64(9); }));
    // A song with zero plays is left out, and so is a provisional one, even though its 50 plays
    // would put it first.
    song("never", nullptr, with([](auto& c) { c.playCount = qint64(0); }));
    song("provisional", nullptr, with([](auto& c) { c.playCount = qint64(50); c.isProvisional = true; }));
    // Last plays are 30 for c and 20 for a. b has no history row at all and comes last among the
    // tied songs, but is still listed.
    for (const auto& [id, playedAt] : {std::pair{"a", 10}, {"a", 20}, {"c", 30}}) {
        sql(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES (?, ?)"),
            {QString::fromLatin1(id), qint64(playedAt)});
    }
    CountedWatch all(dao_->watchMostPlayedSongs());
    EXPECT_EQ(idsOf(all.first()), (QStringList{"top", "c", "a", "b"}));
    CountedWatch limited(dao_->watchMostPlayedSongs(2));
    EXPECT_EQ(idsOf(limited.first()), (QStringList{"top", "c"}));

    const int before = limited.runs();
    // The play count of a stays at 5; only its last play moves, from 20 to 40. That passes c at
    // 30, and with a limit of two c falls off the list.
    sql(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('a', 40)"));
    EXPECT_EQ(idsOf(limited.after(before + 1)), (QStringList{"top", "a"}));
}

TEST_F(LibraryDaoSongsTest, LikedAlbumSongsComeByStarringTimeThenDiscAndTrack)
{
    // new is starred after old and its songs come first, although old is seeded first. Within new
    // the track number decides, so n1 precedes n2 despite being seeded later.
    seedAlbum(QStringLiteral("old"), [this] {
        AlbumsTableCompanion c;
        c.starred = at(1);
        return c;
    }());
    seedAlbum(QStringLiteral("new"), [this] {
        AlbumsTableCompanion c;
        c.starred = at(2);
        return c;
    }());
    song("o1", "old", with([](auto& c) { c.track = qint64(1); }));
    song("n2", "new", with([](auto& c) { c.track = qint64(2); }));
    song("n1", "new", with([](auto& c) { c.track = qint64(1); }));
    // A liked album does not bring in its deleted songs. The album of u is seeded by song()
    // without a star, so u stays out too.
    song("nd", "new", with([this](auto& c) { c.track = qint64(3); c.serverDeletedAt = at(1); }));
    song("u", "plain-album");
    CountedWatch songs(dao_->watchLikedAlbumSongs());
    EXPECT_EQ(idsOf(songs.first()), (QStringList{"n1", "n2", "o1"}));
}

TEST_F(LibraryDaoSongsTest, DownloadSummariesCountCopiesProgressAndTheNewestQueueRow)
{
    // Album al covers the mixed case: s1 has a permanent copy, s2 is downloading at 0.4, s3 has
    // only a rolling copy, and hidden is provisional. The expected summary is total 3, downloaded
    // 1 and inFlight 0.4, so the rolling copy doesn't count as a download and the provisional song
    // isn't counted at all.
    song("s1", "al");
    song("s2", "al");
    song("s3", "al");
    song("hidden", "al", with([](auto& c) { c.isProvisional = true; }));
    cached("s1", "permanent");
    queued("s2", "downloading", 0.4);
    cached("s3", "rolling");
    song("f1", "failing");
    // The album is still expected to read as queued, with nothing in flight, after a failed row
    // has followed the queued one.
    queued("f1", "queued");
    queued("f1", "failed");
    song("o1", "over");
    // A progress above 1 is capped: 1.7 counts as 1.0 in flight, so one song can't contribute more
    // than itself.
    queued("o1", "downloading", 1.7);
    // An album without downloads or queue rows gets no summary, which is why three are expected
    // for four albums.
    song("quiet", "quiet-album");

    CountedWatch summaries(dao_->watchAlbumDownloadSummaries());
    const QList<AlbumDownloadSummary> got = summaries.first();
    // Stops the test on a wrong size, since the lines below index the list.
    ASSERT_EQ(got.size(), 3);
    EXPECT_EQ(got[0].albumId, QStringLiteral("al"));
    EXPECT_EQ(got[0].total, 3);
    EXPECT_EQ(got[0].downloaded, 1);
    EXPECT_NEAR(got[0].inFlight, 0.4, 1e-9);
    EXPECT_TRUE(got[0].queued);
    EXPECT_EQ(got[1], (AlbumDownloadSummary{QStringLiteral("failing"), 1, 0, 0.0, true}));
    EXPECT_EQ(got[2], (AlbumDownloadSummary{QStringLiteral("over"), 1, 0, 1.0, true}));

    // s3 is missing here because a rolling copy alone doesn't relate a song to downloads. The keys
    // are sorted first, so their order in the map plays no part.
    CountedWatch related(dao_->watchDownloadRelatedSongs());
    QStringList relatedIds = related.first().keys();
    relatedIds.sort();
    EXPECT_EQ(relatedIds, (QStringList{"f1", "o1", "s1", "s2"}));

    // Only al holds a finished permanent copy; failing and over have queue rows and no copy, so
    // they aren't downloaded content yet.
    CountedWatch content(dao_->watchDownloadedContentIds());
    EXPECT_EQ(content.first().albumIds, QSet<QString>{QStringLiteral("al")});
    EXPECT_TRUE(content.first().artistIds.isEmpty());
}

TEST_F(LibraryDaoSongsTest, RadioAvailabilityFollowsItsFlags)
{
    struct Case {
        bool downloadedOnly;
        bool likedOnly;
        bool before;
        bool afterStarredPermanentCopy;
    };
    // Each song fails some flag at first. The only starred song is deleted and has no copy, the
    // only copy belongs to an external song, and plain has neither star nor copy. So just the case
    // without flags starts out true, thanks to plain.
    song("deleted", nullptr, with([this](auto& c) { c.serverDeletedAt = at(1); c.starred = at(1); }));
    song("external", nullptr, with([](auto& c) { c.isExternal = true; c.isProvisional = true; }));
    cached("external", "permanent");
    song("plain");
    const Case cases[] = {
        {false, false, true, true},
        {false, true, false, true},
        {true, false, false, true},
        {true, true, false, true},
    };
    // Holding the watches by pointer keeps each at its address while the vector grows, and all
    // four stay open for the one write that follows.
    std::vector<std::unique_ptr<CountedWatch<bool>>> watches;
    for (const Case& c : cases) {
        watches.push_back(std::make_unique<CountedWatch<bool>>(dao_->watchHomeRadioAvailable(c.downloadedOnly, c.likedOnly)));
        EXPECT_EQ(watches.back()->first(), c.before) << c.downloadedOnly << c.likedOnly;
    }
    // A permanent copy counts here while it is still downloading, whereas the starred list needs a
    // complete one. Being starred as well, this song then meets both flags, so all four watches
    // must end up true.
    cached("deleted", "permanent", "downloading");
    // Watches were added in the order of cases, so one index serves both.
    for (size_t i = 0; i < watches.size(); ++i) {
        EXPECT_TRUE(watches[i]->becomes(cases[i].afterStarredPermanentCopy)) << i;
    }
}

TEST_F(LibraryDaoSongsTest, LikedSongsForDownloadSkipSongsAlreadyWaitingInTheQueue)
{
    seedAlbum(QStringLiteral("liked"), [this] {
        AlbumsTableCompanion c;
        c.starred = at(1);
        return c;
    }());
    // Liked through its album and not by a star of its own; either way is enough.
    song("in-liked-album", "liked");
    song("failed-before", nullptr, with([this](auto& c) { c.starred = at(1); }));
    // A failed download leaves the song eligible for another try.
    queued("failed-before", "failed");
    song("waiting", nullptr, with([this](auto& c) { c.starred = at(1); }));
    // The failed row doesn't make this song eligible while a queued one exists next to it. busy
    // shows the same for a running download, even in a liked album.
    queued("waiting", "failed");
    queued("waiting", "queued");
    song("busy", "liked");
    queued("busy", "downloading");
    song("not-liked");
    QStringList ids = idsOf(runTask(dao_->getLikedSongsForDownload()));
    ids.sort();
    EXPECT_EQ(ids, (QStringList{"failed-before", "in-liked-album"}));
}

TEST_F(LibraryDaoSongsTest, BrowsableSongsAreListedByTitleInByteOrder)
{
    // In byte order 'Z' (0x5A) precedes 'b' (0x62), so both Zed titles come before beta; ignoring
    // case would put beta first. Equal titles follow the id, 2 before 3. The provisional alpha is
    // left out.
    song("1", nullptr, with([](auto& c) { c.title = QStringLiteral("beta"); }));
    song("2", nullptr, with([](auto& c) { c.title = QStringLiteral("Zed"); }));
    song("3", nullptr, with([](auto& c) { c.title = QStringLiteral("Zed"); }));
    song("4", nullptr, with([](auto& c) { c.title = QStringLiteral("alpha"); c.isProvisional = true; }));
    EXPECT_EQ(idsOf(runTask(dao_->selectBrowsableSongs(80))), (QStringList{"2", "3", "1"}));
    EXPECT_EQ(idsOf(runTask(dao_->selectBrowsableSongs(1))), QStringList{QStringLiteral("2")});
}

TEST_F(LibraryDaoSongsTest, PerSongWatchesGiveTheRowRatingAndStar)
{
    // The watches open before the song exists. They must still deliver a first result: no row, no
    // rating, and plain false for the star, which has no empty state.
    CountedWatch row(dao_->watchSongById(QStringLiteral("s")));
    CountedWatch rating(dao_->watchSongRating(QStringLiteral("s")));
    CountedWatch starred(dao_->watchSongStarred(QStringLiteral("s")));
    EXPECT_FALSE(row.first().has_value());
    EXPECT_FALSE(rating.first().has_value());
    EXPECT_FALSE(starred.first());
    song("s", nullptr, with([this](auto& c) { c.starred = at(3); c.userRating = qint64(2); }));
    EXPECT_TRUE(starred.becomes(true));
    EXPECT_TRUE(rating.becomes(std::optional<qint64>(2)));
    // Run 1 saw no row, so the inserted song can appear from run 2 on.
    EXPECT_TRUE(waitUntil([&] { return row.runs() >= 2; }));
    EXPECT_EQ(row.after(2).value().id, QStringLiteral("s"));
}

// A commit re-runs the watches whose tables it touched, and only those.
TEST_F(LibraryDaoSongsTest, ACommitReRunsOnlyTheWatchesOfItsTables)
{
    // The later statements need this row: two UPDATEs rename the song and its album, and the
    // inserts refer to 's'.
    song("s", "al", with([](auto& c) { c.playCount = qint64(1); c.starred = QDateTime::fromSecsSinceEpoch(1, Qt::UTC); }));
    CountedWatch albumCount(dao_->watchAlbumCount());                 // albums
    CountedWatch albumSongs(dao_->watchAlbumSongs(QStringLiteral("al"))); // songs
    CountedWatch starred(dao_->watchStarredSongs());                  // songs, cached_tracks
    CountedWatch mostPlayed(dao_->watchMostPlayedSongs());            // songs, play_history
    CountedWatch summaries(dao_->watchAlbumDownloadSummaries());      // songs, cached_tracks, download_queue
    CountedWatch liked(dao_->watchLikedAlbums());                     // albums, library_recovery_review
    CountedWatch artists(dao_->watchArtists());                       // artists
    // The positions here match those in Case::reRuns; a watch added to one must be added to the
    // other at the same place.
    const auto runs = [&] {
        return std::vector<int>{albumCount.runs(), albumSongs.runs(), starred.runs(), mostPlayed.runs(),
                                summaries.runs(),  liked.runs(),      artists.runs()};
    };
    // The first runs have to be over before any baseline is taken, or a late one would be counted
    // as a re-run.
    ASSERT_TRUE(waitUntil([&] {
        const auto r = runs();
        return std::all_of(r.begin(), r.end(), [](int n) { return n >= 1; });
    }));
    struct Case {
        const char* what;
        QString sql;
        std::vector<int> reRuns;
    };
    // Waking goes by table, not by result: renaming an album re-runs the album count even though
    // the count stays the same. The songs update wakes four watches, because each of them reads
    // that table.
    const Case cases[] = {
        {"play_history", QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('s', 5)"),
         {0, 0, 0, 1, 0, 0, 0}},
        {"cached_tracks",
         QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                        "cache_type, download_status) VALUES ('s', '/x', 1, 'mp3', 1, 'rolling', 'complete')"),
         {0, 0, 1, 0, 1, 0, 0}},
        {"download_queue",
         QStringLiteral("INSERT INTO download_queue (song_id, status, added_at) VALUES ('s', 'queued', 1)"),
         {0, 0, 0, 0, 1, 0, 0}},
        {"albums", QStringLiteral("UPDATE albums SET name = 'renamed'"), {1, 0, 0, 0, 0, 1, 0}},
        {"songs", QStringLiteral("UPDATE songs SET title = 'renamed'"), {0, 1, 1, 1, 1, 0, 0}},
        {"artists", QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar', 'A')"), {0, 0, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Taken anew for each case, since the counts keep growing from one case to the next.
        const std::vector<int> before = runs();
        sql(c.sql);
        std::vector<int> expected = before;
        for (size_t i = 0; i < expected.size(); ++i) {
            expected[i] += c.reRuns[i];
        }
        // Asks for at least the expected runs, so one run too many doesn't keep it waiting; the
        // exact comparison below catches that.
        const auto reached = [&] {
            const auto now = runs();
            for (size_t i = 0; i < now.size(); ++i) {
                if (now[i] < expected[i]) {
                    return false;
                }
            }
            return true;
        };
        EXPECT_TRUE(waitUntil(reached));
        // Give a wrongly woken watch the time to show itself.
        waitUntil([] { return false; }, std::chrono::milliseconds(150));
        EXPECT_EQ(runs(), expected);
    }
}

TEST_F(LibraryDaoSongsTest, AThousandAlbumPagesOpenedAndClosedLeaveNoWatchBehind)
{
    song("s", "al");
    // The count with no page open is the baseline that every round has to return to.
    const qsizetype idle = db_->watchCount();
    for (int round = 0; round < 1000; ++round) {
        // Ids cycle through al0 to al6, so the same page is opened again and again. None of these
        // albums is seeded; has_value() below therefore tells that a result has arrived, not that
        // an album was found.
        const QString id = QStringLiteral("al%1").arg(round % 7);
        auto album = dao_->watchAlbumById(id);
        auto songs = dao_->watchAlbumSongs(id);
        auto rating = dao_->watchAlbumRating(id);
        if (round % 100 == 0) {
            // Some pages live until their first result, most close at once.
            ASSERT_TRUE(waitUntil([&] { return songs->value().has_value() && album->value().has_value(); }));
        }
        // The three watches count from the moment they are opened, and those of the round before
        // are already gone, as the locals close at the end of the loop body.
        EXPECT_EQ(db_->watchCount(), idle + 3);
    }
    EXPECT_EQ(db_->watchCount(), idle);
    // Nothing left behind runs on the next commit.
    sql(QStringLiteral("UPDATE songs SET title = 'again'"));
    // Gives results still waiting in the event loop their chance to be delivered before the last
    // count.
    QCoreApplication::processEvents();
    EXPECT_EQ(db_->watchCount(), idle);
}

TEST_F(LibraryDaoSongsTest, PlaylistSongsAreStoredThroughTheLibraryInsideThePlaylistTransaction)
{
    PlaylistDao playlists(*db_);
    PlaylistsTableCompanion playlist = PlaylistsTableCompanion::insert(QStringLiteral("p"), QStringLiteral("P"));
    SongsTableCompanion server = SongsTableCompanion::insert(QStringLiteral("n1"), QStringLiteral("N1"));
    const QList<PlaylistSongsTableCompanion> entries{
        PlaylistSongsTableCompanion::insert(QStringLiteral("p"), QStringLiteral("n1"), 0)};
    // The song is not in the library yet; the save has to store it along with the playlist for the
    // entry to find it.
    runTask(playlists.savePlaylistWithSongs(playlist, {server}, entries));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = 'p'")),
              QStringList{QStringLiteral("n1")});
    // A catalogue row, written by the library's catalogue rules.
    EXPECT_EQ(number(QStringLiteral("SELECT is_provisional FROM songs WHERE id = 'n1'")), 0);

    // An entry for a song that was not stored fails the save whole.
    const QList<PlaylistSongsTableCompanion> bad{
        PlaylistSongsTableCompanion::insert(QStringLiteral("q"), QStringLiteral("n2"), 0),
        PlaylistSongsTableCompanion::insert(QStringLiteral("q"), QStringLiteral("absent"), 1)};
    // n2 is valid and is passed along with the playlist, so its absence afterwards shows that the
    // song write was rolled back too, not just the entry that failed.
    EXPECT_ANY_THROW(runTask(playlists.savePlaylistWithSongs(
        PlaylistsTableCompanion::insert(QStringLiteral("q"), QStringLiteral("Q")),
        {SongsTableCompanion::insert(QStringLiteral("n2"), QStringLiteral("N2"))}, bad)));
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'n2'")), 0);
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM playlists WHERE id = 'q'")), 0);
}

} // namespace
} // namespace tarlo
