/*
 * Checks the artist side of the DAO and its derived views. The first group calls static functions
 * on rows built in memory, which split albums into buckets, pick a title match and test credits,
 * and then turns to the artist lists in the database. The second group seeds the database and
 * reads rankings, ReplayGain statistics, album playback data and the lookups by song metadata.
 * Many cases differ in one field only, so a failure points at the rule that broke.
 */
#include "database/daos/library_dao_fixture.h"
#include "database/daos/library_dao_watch_support.h"
#include "utils/title_match_key.h"

namespace tarlo {
namespace {

using test::CountedWatch;
using test::idsOf;
using test::runTask;

// Builds an album row in memory without touching the database, for the static functions that take
// rows. Null pointers become empty optionals, so a missing artist id stays distinct from an empty
// one. Creation times are made in UTC, like the times the splitting test passes in beside the
// rows.
AlbumsTableData albumRow(const char* id, const char* name, std::optional<qint64> year = std::nullopt,
                         const char* artistId = nullptr, const char* artistName = nullptr,
                         QList<ArtistRef> artists = {}, std::optional<qint64> createdAt = std::nullopt)
{
    AlbumsTableData row;
    row.id = QString::fromLatin1(id);
    row.name = QString::fromLatin1(name);
    row.year = year;
    row.artistId = artistId ? std::optional(QString::fromLatin1(artistId)) : std::nullopt;
    row.artistName = artistName ? std::optional(QString::fromLatin1(artistName)) : std::nullopt;
    row.artists = std::move(artists);
    row.serverCreatedAt = createdAt ? std::optional(QDateTime::fromSecsSinceEpoch(*createdAt, Qt::UTC)) : std::nullopt;
    return row;
}

class LibraryDaoArtistsTest : public test::LibraryDaoTest {};

// Feeds the split directly with rows, song albums and added times, so each way of crediting an
// album can be seen without the index or the database.
TEST_F(LibraryDaoArtistsTest, SplittingCreditsOwnAlbumsAndCollectsFeaturedOnes)
{
    // " ar " still counts as the id "ar", so blanks around an album's artist id are ignored here.
    // "by-name" has no id and matches through its name, whatever the case. The last row repeats
    // the id "own" with another name and year, to show which of two duplicates is kept.
    const QList<AlbumsTableData> albums{
        albumRow("own", "Own", 2000, " ar "),
        albumRow("by-name", "By Name", 2000, nullptr, "THE Artist", {}, 50),
        albumRow("other-id-same-name", "Other", 2001, "other", "The Artist"),
        albumRow("listed", "Listed", 1999, "other", "Other", {{QStringLiteral("ar"), QStringLiteral("x")}}),
        albumRow("listed-by-name", "Listed2", 1999, "other", "Other", {{QStringLiteral("z"), QStringLiteral("the artist")}}),
        albumRow("song-only", "Songs", std::nullopt, "other", "Other"),
        albumRow("unrelated", "Unrelated", 2010, "other", "Other"),
        albumRow("own", "Own again", 1900, "ar"),
    };
    // "own" is both an own album and one that holds a song of the artist. It must land in the own
    // bucket only, while "song-only" has no link but its song.
    const QSet<QString> songAlbums{QStringLiteral("song-only"), QStringLiteral("own")};
    // The time from this map is set against the row's own creation time: 100 for "own" beats 50
    // for "by-name".
    const QHash<QString, QDateTime> added{{QStringLiteral("own"), QDateTime::fromSecsSinceEpoch(100, Qt::UTC)}};
    const ArtistAlbumBuckets buckets = LibraryDao::splitArtistAlbums(
        albums, QStringLiteral("ar"), QStringLiteral("The Artist"), songAlbums, added);
    // "own" was added later (its newest song) than "by-name" in the same year.
    EXPECT_EQ(idsOf(buckets.albums), (QStringList{"own", "by-name"}));
    // The first row of a repeated id wins; "Own again" from 1900 is dropped.
    EXPECT_EQ(buckets.albums.front().name, QStringLiteral("Own"));
    // Another artist id never falls back to the name.
    EXPECT_EQ(idsOf(buckets.featuredIn), (QStringList{"listed", "listed-by-name", "song-only"}));

    // Without a name key nothing is credited by name.
    const ArtistAlbumBuckets nameless =
        LibraryDao::splitArtistAlbums(albums, QStringLiteral("ar"), std::nullopt, {}, {});
    // Only links by id are left, so "by-name" and "listed-by-name" disappear. "song-only" goes
    // too, because this call passes no song albums.
    EXPECT_EQ(idsOf(nameless.albums), QStringList{QStringLiteral("own")});
    EXPECT_EQ(idsOf(nameless.featuredIn), QStringList{QStringLiteral("listed")});
    EXPECT_TRUE(ArtistAlbumBuckets::empty().albums.isEmpty());
    EXPECT_TRUE(ArtistAlbumBuckets::empty().featuredIn.isEmpty());
}

TEST_F(LibraryDaoArtistsTest, UniqueTitleMatchAllowsTiesOnlyWhenAsked)
{
    // The picker works on any row type and gets at the title and the tie-breaking key through
    // these two functions.
    const auto nameOf = [](const AlbumsTableData& a) { return a.name; };
    const auto idOf = [](const AlbumsTableData& a) { return a.id; };
    struct Case {
        const char* what;
        QList<AlbumsTableData> candidates;
        const char* title;
        bool allowTies;
        const char* expected;
    };
    // A single candidate is taken even if its title differs. With several, only those with the
    // same title key count: "wanted" and "Wanted" share one, so they tie. If ties are allowed, the
    // exact spelling wins first, giving "2"; with no exact spelling, the smallest id wins, giving
    // "a" over "b". Allowing ties does not help when no candidate has the key.
    const Case cases[] = {
        {"one candidate whatever its title", {albumRow("1", "Else")}, "Wanted", false, "1"},
        {"none", {}, "Wanted", false, nullptr},
        {"one of the key", {albumRow("1", "Else"), albumRow("2", "Wanted")}, "Wanted", false, "2"},
        {"tie not allowed", {albumRow("1", "wanted"), albumRow("2", "Wanted")}, "Wanted", false, nullptr},
        {"tie: exact title", {albumRow("1", "wanted"), albumRow("2", "Wanted")}, "Wanted", true, "2"},
        {"tie: smallest key", {albumRow("b", "wanted"), albumRow("a", "WANTED")}, "Wanted", true, "a"},
        {"no key matches", {albumRow("1", "Else"), albumRow("2", "Other")}, "Wanted", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto picked =
            LibraryDao::pickUniqueTitleMatch(c.candidates, QString::fromLatin1(c.title), nameOf, idOf, c.allowTies);
        // A null expectation means that no candidate may be picked.
        if (c.expected) {
            ASSERT_TRUE(picked.has_value());
            EXPECT_EQ(picked->id, QLatin1String(c.expected));
        } else {
            EXPECT_FALSE(picked.has_value());
        }
    }
}

TEST_F(LibraryDaoArtistsTest, AlbumCreditFilterComparesIdsExactlyAndNamesByKey)
{
    // The main artist has an id and a name on the album, and the guest has both in the artists
    // list, so each can be found by either key.
    const AlbumsTableData album =
        albumRow("a", "A", std::nullopt, "ar", "Main", {{QStringLiteral("guest"), QStringLiteral("Guest Star")}});
    EXPECT_TRUE(LibraryDao::albumCreditsArtist(album, QStringLiteral("ar"), {}));
    EXPECT_TRUE(LibraryDao::albumCreditsArtist(album, QStringLiteral("guest"), {}));
    // The id is compared as it stands, so a leading blank prevents the match. The split above is
    // more lenient with the album's id.
    EXPECT_FALSE(LibraryDao::albumCreditsArtist(album, QStringLiteral(" ar"), {}));
    EXPECT_TRUE(LibraryDao::albumCreditsArtist(album, std::nullopt, titleMatchKey(QStringLiteral("guest star"))));
    // A wrong id does not rule out a match by name here, whereas the split refuses the name once
    // the album has another artist id.
    EXPECT_TRUE(LibraryDao::albumCreditsArtist(album, QStringLiteral("x"), titleMatchKey(QStringLiteral("MAIN"))));
    // An empty id and an empty name key match nothing; otherwise a blank filter would credit
    // albums that merely lack a value.
    EXPECT_FALSE(LibraryDao::albumCreditsArtist(album, QString(), QString()));
}

TEST_F(LibraryDaoArtistsTest, ArtistListsAndLikedArtistsByNewestStar)
{
    const auto artistWith = [this](const char* id, const char* name, std::optional<qint64> starred,
                                   bool provisional = false) {
        ArtistsTableCompanion c;
        c.name = QString::fromLatin1(name);
        c.starred = starred ? std::optional(at(*starred)) : std::nullopt;
        c.isProvisional = provisional;
        seedArtist(QString::fromLatin1(id), c);
    };
    artistWith("b", "beta", 10);
    artistWith("a", "Alpha", std::nullopt);
    artistWith("c", "gamma", std::nullopt);
    artistWith("p", "Prov", std::nullopt, true);
    // The artist "a" has no star of its own; a star on one of its songs is enough to make it
    // liked. The album below does the same for "c".
    SongsTableCompanion starredSong;
    starredSong.artistId = QStringLiteral("a");
    starredSong.starred = at(30);
    seedSong(QStringLiteral("s"), starredSong);
    AlbumsTableCompanion starredAlbum;
    starredAlbum.artistId = QStringLiteral("c");
    starredAlbum.starred = at(20);
    seedAlbum(QStringLiteral("al"), starredAlbum);

    CountedWatch all(dao_->watchArtists());
    EXPECT_EQ(idsOf(all.first()), (QStringList{"a", "b", "c"}));
    QStringList catalogue = idsOf(runTask(dao_->getAllArtists()));
    catalogue.sort();
    EXPECT_EQ(catalogue, (QStringList{"a", "b", "c"}));
    CountedWatch liked(dao_->watchLikedArtists());
    // The newest star within reach decides: 30 from the song for "a", 20 from the album for "c",
    // 10 from the artist row for "b".
    EXPECT_EQ(idsOf(liked.first()), (QStringList{"a", "c", "b"}));

    CountedWatch one(dao_->watchArtistById(QStringLiteral("b")));
    EXPECT_EQ(one.first().value().name, QStringLiteral("beta"));
    // Taken before the row is deleted, so the check below waits for the rerun and does not see the
    // old value again.
    const int before = one.runs();
    sql(QStringLiteral("DELETE FROM artists WHERE id = 'b'"));
    EXPECT_FALSE(one.after(before + 1).has_value());
}

class LibraryDaoViewsTest : public test::LibraryDaoTest {};

// Plays alone do not earn a place in the ranking: placeholder names and excluded ids stay out even
// when their songs were played.
TEST_F(LibraryDaoViewsTest, RankedLibraryArtistsSkipPlaceholdersAndExcludedIds)
{
    EXPECT_TRUE(runTask(dao_->getRankedLibraryArtists({}, 0)).isEmpty());
    // The placeholder names carry extra blanks and mixed case, so they have to be recognised after
    // trimming and without regard to case.
    for (const auto& [id, name] : {std::pair{"u", "  [Unknown Artist] "}, {"v", "VARIOUS artists"}, {"x", "Excluded"},
                                   {"few", "Few"}, {"many", "Many"}, {"liked", "Liked"}, {"silent", "Silent"}}) {
        seedArtist(QString::fromLatin1(id), artistChange(QString::fromLatin1(id), QString::fromLatin1(name)));
    }
    int n = 0;
    // Play counts grow with n, which is read before the id line raises it: "u" gets 1, "v" 2, "x"
    // 3, "few" 4, and "many" gets 5 + 6 = 11. The most played list at the end therefore starts
    // with "many", "few", "x", excluding nobody.
    for (const char* artist : {"u", "v", "x", "few", "many", "many"}) {
        SongsTableCompanion c;
        c.artistId = QString::fromLatin1(artist);
        c.playCount = qint64(n + 1);
        seedSong(QStringLiteral("s%1").arg(n++), c);
    }
    AlbumsTableCompanion likedAlbum;
    likedAlbum.artistId = QStringLiteral("liked");
    likedAlbum.starred = at(1);
    seedAlbum(QStringLiteral("al"), likedAlbum);
    // "liked" leads with no plays at all, because its starred album outranks them. "silent" has
    // neither stars nor plays and is missing although the limit of 10 leaves room.
    EXPECT_EQ(idsOf(runTask(dao_->getRankedLibraryArtists({QStringLiteral("x")}, 10))),
              (QStringList{"liked", "many", "few"}));
    EXPECT_EQ(idsOf(runTask(dao_->getRankedLibraryArtists({}, 2))), (QStringList{"liked", "many"}));
    // The catalogue count has no such filter: all seven artists count, placeholders and "silent"
    // included.
    EXPECT_EQ(runTask(dao_->countCatalogArtists()), 7);
    // Most played: by plays, the starred ones without plays after.
    EXPECT_EQ(idsOf(runTask(dao_->getMostPlayedArtists())).mid(0, 3), (QStringList{"many", "few", "x"}));
}

TEST_F(LibraryDaoViewsTest, ReplayGainStatisticsIgnoreGainsBeyondTheLimit)
{
    // The gain of 30 lies beyond the limit, so four values remain. Sorted they are -3, -1, 1, 5,
    // and with an even number the median is the mean of the middle two.
    const std::optional<double> gains[] = {-3.0, 1.0, -1.0, 5.0, 30.0, std::nullopt};
    int n = 0;
    for (const auto& gain : gains) {
        SongsTableCompanion c;
        c.replayGainTrackGain = gain;
        seedSong(QStringLiteral("g%1").arg(n++), c);
    }
    // An album gain does not stand in for a missing track gain in the median; with 2.0 among the
    // values the count would be 5.
    SongsTableCompanion albumOnly;
    albumOnly.replayGainAlbumGain = 2.0;
    seedSong(QStringLiteral("album-only"), albumOnly);
    SongsTableCompanion deleted;
    // If this deleted song were counted, 0.5 would sit in the middle of five values and become the
    // median.
    deleted.replayGainTrackGain = 0.5;
    deleted.serverDeletedAt = at(1);
    seedSong(QStringLiteral("deleted"), deleted);
    const ReplayGainLibraryStats stats = runTask(dao_->getReplayGainLibraryStats());
    EXPECT_EQ(stats.count, 4);
    ASSERT_TRUE(stats.median.has_value());
    EXPECT_DOUBLE_EQ(*stats.median, 0.0); // (-1 + 1) / 2
    // Six songs from the loop plus "album-only"; the deleted one is not part of the total.
    EXPECT_EQ(stats.total, 7);
    EXPECT_EQ(stats.withData, 5);

    // With no songs the median is absent, not 0, which would be a valid gain.
    sql(QStringLiteral("DELETE FROM songs"));
    const ReplayGainLibraryStats none = runTask(dao_->getReplayGainLibraryStats());
    EXPECT_EQ(none, (ReplayGainLibraryStats{0, std::nullopt, 0, 0}));
}

TEST_F(LibraryDaoViewsTest, AlbumPlaybackDataComparesListColumnsByValue)
{
    AlbumsTableCompanion album;
    album.artists = QList<ArtistRef>{ArtistRef{QStringLiteral("ar"), QStringLiteral("Night Echo")}};
    seedAlbum(QStringLiteral("al"), album);
    SongsTableCompanion song;
    song.albumId = QStringLiteral("al");
    song.genres = QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")};
    seedSong(QStringLiteral("s1"), song);

    const AlbumPlaybackData first = runTask(dao_->getAlbumPlaybackData(QStringLiteral("al")));
    const AlbumPlaybackData second = runTask(dao_->getAlbumPlaybackData(QStringLiteral("al")));
    // Without this check two empty song lists would compare equal and prove nothing about the
    // columns.
    ASSERT_EQ(first.songs.size(), 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(AlbumPlaybackData{}, AlbumPlaybackData{});

    // Keeps the stored text exactly as it was written, so that it can be put back below and the
    // credits changed on their own.
    const QString storedGenres = texts(QStringLiteral("SELECT genres FROM songs WHERE id = 's1'")).value(0);
    sql(QStringLiteral("UPDATE songs SET genres = '[\"Rock\"]' WHERE id = 's1'"));
    EXPECT_FALSE(runTask(dao_->getAlbumPlaybackData(QStringLiteral("al"))) == first);
    // Genres as they were; only the album's credits differ now.
    sql(QStringLiteral("UPDATE songs SET genres = ? WHERE id = 's1'"), {storedGenres});
    EXPECT_EQ(runTask(dao_->getAlbumPlaybackData(QStringLiteral("al"))), first);
    // Empties the album's credits while the songs are back to their first state, so an inequality
    // can come only from the album.
    sql(QStringLiteral("UPDATE albums SET artists = '[]' WHERE id = 'al'"));
    EXPECT_FALSE(runTask(dao_->getAlbumPlaybackData(QStringLiteral("al"))) == first);
    EXPECT_FALSE(AlbumPlaybackData{} == first);
}

TEST_F(LibraryDaoViewsTest, AlbumPlaybackDataSortsPlayableSongsByDiscAndTrack)
{
    seedAlbum(QStringLiteral("al"));
    struct Seed {
        const char* id;
        std::optional<qint64> disc;
        std::optional<qint64> track;
        bool deleted;
        bool copy;
    };
    // A missing disc number counts as disc 1, so "t2" and "no-track" sort among the songs of that
    // disc. A missing track goes to the end of its disc, after track 4 but before disc 2. The two
    // deleted songs differ in the local copy that lets one of them stay in the list.
    const Seed seeds[] = {
        {"no-track", std::nullopt, std::nullopt, false, false},
        {"d2", 2, 1, false, false},
        {"t2", std::nullopt, 2, false, false},
        {"t1", 1, 1, false, false},
        {"deleted", 1, 3, true, false},
        {"deleted-kept", 1, 4, true, true},
    };
    for (const Seed& s : seeds) {
        SongsTableCompanion c;
        c.albumId = QStringLiteral("al");
        c.discNumber = s.disc;
        c.track = s.track;
        if (s.deleted) {
            c.serverDeletedAt = at(1);
        }
        seedSong(QString::fromLatin1(s.id), c);
        if (s.copy) {
            seedCompleteCopy(QString::fromLatin1(s.id));
        }
    }
    const AlbumPlaybackData data = runTask(dao_->getAlbumPlaybackData(QStringLiteral("al")));
    ASSERT_TRUE(data.album.has_value());
    EXPECT_EQ(idsOf(data.songs), (QStringList{"t1", "t2", "deleted-kept", "no-track", "d2"}));
    // An unknown album id gives data without an album, not an error.
    EXPECT_FALSE(runTask(dao_->getAlbumPlaybackData(QStringLiteral("none"))).album.has_value());

    // A deleted song counts as not existing here, the same answer as for an id that was never
    // stored.
    EXPECT_TRUE(runTask(dao_->songExists(QStringLiteral("t1"))));
    EXPECT_FALSE(runTask(dao_->songExists(QStringLiteral("deleted"))));
    EXPECT_FALSE(runTask(dao_->songExists(QStringLiteral("nothing"))));
    // The four songs that are not deleted. "deleted-kept" is playable within its album through its
    // copy, but it is no longer a catalogue song.
    EXPECT_EQ(runTask(dao_->getCatalogSongs()).size(), 4);
}

TEST_F(LibraryDaoViewsTest, NowPlayingLookupsNarrowByAlbumAndArtist)
{
    seedArtist(QStringLiteral("ar"));
    seedAlbum(QStringLiteral("al"));
    seedAlbum(QStringLiteral("al2"));
    // Seeds a song with the album and artist both as id and as name, each of which may be left
    // out, because the lookups narrow by either kind.
    const auto songWith = [this](const char* id, const char* title, const char* albumId, const char* albumName,
                                 const char* artistId, const char* artistName) {
        SongsTableCompanion c;
        c.title = QString::fromLatin1(title);
        c.albumId = albumId ? std::optional(QString::fromLatin1(albumId)) : std::nullopt;
        c.albumName = albumName ? std::optional(QString::fromLatin1(albumName)) : std::nullopt;
        c.artistId = artistId ? std::optional(QString::fromLatin1(artistId)) : std::nullopt;
        c.artistName = artistName ? std::optional(QString::fromLatin1(artistName)) : std::nullopt;
        seedSong(QString::fromLatin1(id), c);
    };
    // Two copies on the same album by the same artist id.
    songWith("b-copy", "song", "al", "Album", "ar", "Artist");
    songWith("a-copy", "Song", "al", "Album", "ar", "Artist");
    songWith("elsewhere", "Song", "al2", "Other", nullptr, "Someone");
    // Runs the lookup and returns the id found, or "-" for no match, so that each case below fits
    // on one line.
    const auto find = [this](const char* title, const char* album, const char* artistId, const char* artistName) {
        const auto opt = [](const char* text) {
            return text ? std::optional(QString::fromLatin1(text)) : std::nullopt;
        };
        const auto found = runTask(dao_->findSongForMetadata(QString::fromLatin1(title), opt(album), opt(artistId),
                                                             opt(artistName)));
        return found ? found->id : QStringLiteral("-");
    };
    // Both copies have the same album and artist id, so a tie between them is allowed, and the
    // exact spelling of the title decides: "Song" finds "a-copy" and "song" finds "b-copy".
    EXPECT_EQ(find("Song", "Album", "ar", nullptr), QStringLiteral("a-copy"));
    EXPECT_EQ(find("song", "Album", "ar", nullptr), QStringLiteral("b-copy"));
    // The album name alone leaves one candidate, so no artist is needed.
    EXPECT_EQ(find("Song", "Other", nullptr, nullptr), QStringLiteral("elsewhere"));
    // No narrowing applies: three of the same key, ties not allowed.
    EXPECT_EQ(find("Song", nullptr, nullptr, nullptr), QStringLiteral("-"));
    EXPECT_EQ(find("!!!", nullptr, nullptr, nullptr), QStringLiteral("-"));

    // Both albums now have the same name and only "al" has an artist id, so the title cannot
    // settle the choice and the artist has to.
    sql(QStringLiteral("UPDATE albums SET name = 'Album', artist_id = 'ar' WHERE id = 'al'"));
    sql(QStringLiteral("UPDATE albums SET name = 'Album' WHERE id = 'al2'"));
    const auto album = [this](const char* artistId) {
        const auto found = runTask(dao_->findAlbumForMetadata(
            QStringLiteral("Album"), artistId ? std::optional(QString::fromLatin1(artistId)) : std::nullopt,
            std::nullopt));
        return found ? found->id : QStringLiteral("-");
    };
    EXPECT_EQ(album("ar"), QStringLiteral("al"));
    // Without an artist, or with an id that fits neither album, two albums of the same name
    // remain. The lookup then returns nothing and does not guess.
    EXPECT_EQ(album(nullptr), QStringLiteral("-"));
    EXPECT_EQ(album("nobody"), QStringLiteral("-"));
}

} // namespace
} // namespace tarlo
