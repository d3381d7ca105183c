/*
 * Checks how the DAO gathers an artist's albums and songs: the split into own and featured albums,
 * the live watch over that split, and the snapshot used for playback. Rows are written with plain
 * SQL through two helpers, so a test can set the artists JSON, the song times and the deletion
 * mark directly. An artist is linked to an album by id, by name, by an entry in the artists list
 * or by a song, and the tests vary these links one at a time. The last test checks that a large
 * library is read in several statements.
 */
#include "database/daos/artist_album_buckets_watch.h"
#include "database/daos/library_dao_fixture.h"
#include "database/daos/library_dao_watch_support.h"

namespace tarlo {
namespace {

using test::idsOf;
using test::runTask;
using test::waitUntil;

class LibraryDaoArtistPlaybackTest : public test::LibraryDaoTest {
protected:
    // Inserts one album row. A null pointer or an empty year is stored as SQL NULL, not as an
    // empty string or zero, because an album without an artist id is matched by name. The artists
    // argument is raw JSON and defaults to an empty list.
    void album(const char* id, const char* name, std::optional<qint64> year, const char* artistId,
               const char* artistName, const char* artists = "[]", bool provisional = false)
    {
        sql(QStringLiteral("INSERT INTO albums (id, name, year, artist_id, artist_name, artists, is_provisional) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {QString::fromLatin1(id), QString::fromLatin1(name), year ? SqlValue(*year) : SqlValue(),
             artistId ? SqlValue(QString::fromLatin1(artistId)) : SqlValue(),
             artistName ? SqlValue(QString::fromLatin1(artistName)) : SqlValue(), QString::fromLatin1(artists),
             qint64(provisional ? 1 : 0)});
    }
    // Inserts one song row. The creation time matters when albums of the same year are ordered by
    // their newest song, and deleted only stamps server_deleted_at, so the row itself remains.
    void song(const char* id, const char* title, const char* albumId, const char* artistId,
              std::optional<qint64> disc = std::nullopt, std::optional<qint64> track = std::nullopt,
              qint64 createdAt = 1, bool deleted = false)
    {
        sql(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_id, disc_number, track, created_at, "
                           "server_deleted_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {QString::fromLatin1(id), QString::fromLatin1(title),
             albumId ? SqlValue(QString::fromLatin1(albumId)) : SqlValue(),
             artistId ? SqlValue(QString::fromLatin1(artistId)) : SqlValue(), disc ? SqlValue(*disc) : SqlValue(),
             track ? SqlValue(*track) : SqlValue(), createdAt, deleted ? SqlValue(qint64(5)) : SqlValue()});
    }
    void seedArtists()
    {
        seedArtist(QStringLiteral("ar"), artistChange(QStringLiteral("ar"), QStringLiteral("The Artist")));
        seedArtist(QStringLiteral("other"), artistChange(QStringLiteral("other"), QStringLiteral("Other")));
    }
};

TEST_F(LibraryDaoArtistPlaybackTest, AlbumBucketsComeFromTheIndexAndTheArtistsSongs)
{
    seedArtists();
    album("own-old", "Own Old", 2000, "ar", "The Artist");
    album("own-new", "Own New", 2000, "ar", "The Artist");
    // There is no artist id, and the name differs from "The Artist" only in case, so this album
    // can be credited through its name alone.
    album("by-name", "By Name", 1990, nullptr, "THE ARTIST");
    // The id "ar" stands only in the JSON list here, and the listed name "x" matches nothing, so
    // the link has to come from the id.
    album("listed", "Listed", 2005, "other", "Other", R"([{"id":"ar","name":"x"}])");
    album("song-only", "Song Only", 2001, "other", "Other");
    album("deleted-song-only", "Deleted", 2001, "other", "Other");
    album("provisional", "Provisional", 2001, "ar", "The Artist", "[]", true);
    album("unrelated", "Unrelated", 2001, "other", "Other");
    // The same year: the album with the newer song comes first.
    song("s-old", "A", "own-old", "ar", std::nullopt, std::nullopt, 100);
    song("s-new", "B", "own-new", "ar", std::nullopt, std::nullopt, 200);
    song("s-guest", "C", "song-only", "ar");
    // The only song of "ar" on this album is deleted, and a deleted song must not make the album a
    // featured one.
    song("s-gone", "D", "deleted-song-only", "ar", std::nullopt, std::nullopt, 1, true);
    song("s-other", "E", "unrelated", "other");

    const ArtistAlbumBuckets buckets =
        runTask(dao_->loadArtistAlbumBuckets(QStringLiteral("ar"), QStringLiteral("The Artist")));
    // Own albums run by year, newest first. In 2000 the song times decide: 200 puts "own-new"
    // ahead of "own-old" with 100, although its name sorts first and it was inserted later than
    // the other. The provisional album appears in neither bucket.
    EXPECT_EQ(idsOf(buckets.albums), (QStringList{"own-new", "own-old", "by-name"}));
    EXPECT_EQ(idsOf(buckets.featuredIn), (QStringList{"listed", "song-only"}));
    // The lookup refreshed the index first.
    EXPECT_EQ(number(QStringLiteral("SELECT count(*) FROM album_artist_index")), 8);

    // Without a name nothing is found by name.
    const ArtistAlbumBuckets nameless = runTask(dao_->loadArtistAlbumBuckets(QStringLiteral("ar"), std::nullopt));
    // "by-name" drops out, while the two albums that carry the artist id stay.
    EXPECT_EQ(idsOf(nameless.albums), (QStringList{"own-new", "own-old"}));
    // An id with no songs and no albums finds nothing, even with an empty name.
    EXPECT_EQ(runTask(dao_->loadArtistAlbumBuckets(QStringLiteral("nobody"), QString())), ArtistAlbumBuckets::empty());
}

// Follows one watch through its first load, a write that adds a featured album, the loss of the
// DAO that made it, and its own destruction.
TEST_F(LibraryDaoArtistPlaybackTest, BucketWatchLoadsWithTheArtistsName)
{
    seedArtists();
    album("own", "Own", 2000, "ar", nullptr);
    album("by-name", "By Name", 1990, nullptr, "the artist");
    auto watch = dao_->watchArtistAlbumBuckets(QStringLiteral("ar"));
    int updates = 0;
    // Connected right after the watch is made and before the first wait, so the initial load is
    // counted as update 1.
    QObject::connect(watch.get(), &ArtistAlbumBucketsWatch::updated, [&] { ++updates; });
    ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
    EXPECT_EQ(idsOf(watch->value()->albums), (QStringList{"own", "by-name"}));

    // A guest song on another album brings that album in.
    album("guest", "Guest", 2010, "other", "Other");
    // The album alone credits only "other"; this song is what links it to "ar". Both inserts come
    // before the wait, and the test looks for the count to reach 2.
    song("s-guest", "Guest Song", "guest", "ar");
    ASSERT_TRUE(waitUntil([&] { return updates == 2; }));
    EXPECT_EQ(idsOf(watch->value()->featuredIn), QStringList{QStringLiteral("guest")});

    // The loader is a copy: the watch outlives the object it was made on.
    dao_.reset();
    album("late", "Late", 2020, "ar", nullptr);
    ASSERT_TRUE(waitUntil([&] { return updates == 3; }));
    // The year 2020 puts "late" ahead of "own" from 2000, so the front row shows that the reload
    // took in the new album.
    EXPECT_EQ(watch->value()->albums.front().id, QStringLiteral("late"));
    const qsizetype open = db_->watchCount();
    // Destroying the watch must release what it holds in the database. It accounts for two of the
    // open database watches, so the count has to fall by exactly two.
    watch.reset();
    EXPECT_EQ(db_->watchCount(), open - 2);
}

TEST_F(LibraryDaoArtistPlaybackTest, PlaybackSnapshotOrdersAlbumsByYearThenSongsByDiscAndTrack)
{
    seedArtists();
    // A missing year and year 0 are treated alike: both albums come after the dated ones and are
    // then ordered by name, "Undated" before "Year Zero".
    album("undated", "Undated", std::nullopt, "ar", nullptr);
    album("year-zero", "Year Zero", 0, "ar", nullptr);
    album("late-b", "b late", 2001, "ar", nullptr);
    album("late-a", "A late", 2001, "ar", nullptr);
    album("early", "Early", 1999, "other", "Other", R"([{"id":"ar","name":"The Artist"}])");
    album("someone-else", "Someone Else", 1980, "other", "Other");
    album("provisional", "Provisional", 1970, "ar", nullptr, "[]", true);

    struct Song {
        const char* id;
        const char* title;
        const char* albumId;
        const char* artistId;
        std::optional<qint64> disc;
        std::optional<qint64> track;
        bool deleted;
        bool copy;
    };
    // On "late-a" the order is "a-no-disc", "a-no-track", "a-disc2": a missing disc number sorts
    // ahead of disc 2, and a missing track sorts after track 1. "b-gone" and "b-gone-kept" are
    // both deleted and differ in the local copy, which alone keeps the second one playable.
    const Song songs[] = {
        {"early-2", "x", "early", "other", 1, 2, false, false},
        {"early-1", "x", "early", "other", 1, 1, false, false},
        {"a-no-track", "x", "late-a", "ar", std::nullopt, std::nullopt, false, false},
        {"a-disc2", "x", "late-a", "ar", 2, 1, false, false},
        {"a-no-disc", "x", "late-a", "ar", std::nullopt, 1, false, false},
        {"b-1", "x", "late-b", "ar", 1, 1, false, false},
        {"b-gone", "x", "late-b", "ar", 1, 2, true, false},
        {"b-gone-kept", "x", "late-b", "ar", 1, 3, true, true},
        {"zero-1", "x", "year-zero", "ar", 1, 1, false, false},
        {"undated-1", "x", "undated", "ar", 1, 1, false, false},
        // The artist's songs on no album of theirs: last, by title.
        {"loose-z", "zulu", nullptr, "ar", 1, 1, false, false},
        {"on-provisional", "Alpha", "provisional", "ar", 1, 1, false, false},
        {"guest", "mike", "someone-else", "ar", 1, 1, false, false},
        {"unrelated", "x", "someone-else", "other", 1, 2, false, false},
    };
    for (const Song& s : songs) {
        song(s.id, s.title, s.albumId, s.artistId, s.disc, s.track, 1, s.deleted);
        // The copy is seeded after its song, because it belongs to a row that has to exist.
        if (s.copy) {
            seedCompleteCopy(QString::fromLatin1(s.id));
        }
    }

    const ArtistPlaybackSnapshot snapshot = runTask(dao_->loadArtistPlaybackSnapshot(QStringLiteral("ar")));
    // Stops the test here if no artist was found, since the next line dereferences it.
    ASSERT_TRUE(snapshot.artist.has_value());
    EXPECT_EQ(snapshot.artist->name, QStringLiteral("The Artist"));
    // "someone-else" holds a song of the artist, so it is a credit and plays
    // in its year; the provisional album is not the artist's.
    EXPECT_EQ(idsOf(snapshot.albums),
              (QStringList{"someone-else", "early", "late-a", "late-b", "undated", "year-zero"}));
    // Songs follow the album order, oldest year first, and an album is played whole: "unrelated"
    // is by another artist but comes along because it shares "someone-else" with "guest".
    // "on-provisional" and "loose-z" have no credited album, so they close the list as "Alpha",
    // then "zulu".
    EXPECT_EQ(idsOf(snapshot.songs),
              (QStringList{"guest", "unrelated", "early-1", "early-2", "a-no-disc", "a-no-track", "a-disc2", "b-1",
                           "b-gone-kept", "undated-1", "zero-1", "on-provisional", "loose-z"}));

    // The same through a caller's transaction.
    auto body = [this](DatabaseTransaction& tx) -> QCoro::Task<ArtistPlaybackSnapshot> {
        // This DAO is bound to the open transaction, so its reads go through that transaction and
        // not through the fixture's DAO.
        LibraryDao library(*db_, tx);
        co_return co_await library.loadArtistPlaybackSnapshot(QStringLiteral("ar"));
    };
    const ArtistPlaybackSnapshot inTransaction = runTask(db_->transaction(body));
    // The artist is compared as a whole row, the albums and songs by id and order.
    EXPECT_EQ(inTransaction.artist, snapshot.artist);
    EXPECT_EQ(idsOf(inTransaction.albums), idsOf(snapshot.albums));
    EXPECT_EQ(idsOf(inTransaction.songs), idsOf(snapshot.songs));

    // An unknown id gives an empty snapshot, not a failure.
    const ArtistPlaybackSnapshot unknown = runTask(dao_->loadArtistPlaybackSnapshot(QStringLiteral("nobody")));
    EXPECT_FALSE(unknown.artist.has_value());
    EXPECT_TRUE(unknown.albums.isEmpty());
    EXPECT_TRUE(unknown.songs.isEmpty());
}

TEST_F(LibraryDaoArtistPlaybackTest, PlaybackSnapshotReadsManyAlbumsInSlices)
{
    seedArtists();
    // 1,201 albums, one song each, years in reverse order of their ids.
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1201) "
                       "INSERT INTO albums (id, name, year, artist_id) "
                       "SELECT printf('al%04d', i), 'Album', 3000 - i, 'ar' FROM n"));
    sql(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_id) SELECT 's' || id, 'T', id, 'ar' FROM albums"));
    // Forgets the statements recorded while seeding, so the count at the end covers the snapshot
    // alone.
    recorder_->clear();
    const ArtistPlaybackSnapshot snapshot = runTask(dao_->loadArtistPlaybackSnapshot(QStringLiteral("ar")));
    // The sizes are asserted before front and back are used, which need a list that is not empty.
    ASSERT_EQ(snapshot.albums.size(), 1201);
    ASSERT_EQ(snapshot.songs.size(), 1201);
    // al1201 has the year 3000 - 1201 = 1799 and al0001 has 2999, so oldest first turns the ids
    // around. That order must hold across slices, not just inside each one.
    EXPECT_EQ(snapshot.albums.front().id, QStringLiteral("al1201"));
    EXPECT_EQ(snapshot.songs.front().id, QStringLiteral("sal1201"));
    EXPECT_EQ(snapshot.songs.back().id, QStringLiteral("sal0001"));
    // Three statements for 1,201 albums means the ids are neither bound all at once nor queried
    // one by one. With full slices of equal size, that fits 401 to 600 ids in each; changing the
    // slice size beyond that range changes this count.
    EXPECT_EQ(recorder_->count(QStringLiteral("SELECT * FROM songs WHERE album_id IN")), 3);
}

} // namespace
} // namespace tarlo
