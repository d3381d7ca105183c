/*
 * Checks how search results are ordered and how a top result is tied to its artist, its album and
 * its companions. Small records built by hand go through rankedWith, the topArtist and topAlbum
 * lookups and relatedResultsFor, with catalogue hits pairing a Deezer record with the result item
 * made from it. The song records leave the external flag unset, so where the source matters it has
 * to follow from the id, as with "ext-1" against "b". Each test builds its own data and shares no
 * state with the others.
 */
#include "api/search_matching.h"
#include "api/search_result3.h"

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

// With `external` left out the flag stays empty, which is not the same as false: the code under
// test must then judge the source by the id.
Song song(const QString& id, const QString& title, std::optional<bool> external = std::nullopt)
{
    Song s;
    s.id = id;
    s.title = title;
    s.isExternal = external;
    return s;
}

Artist artist(const QString& id, const QString& name)
{
    Artist a;
    a.id = id;
    a.name = name;
    return a;
}

// Reduces a ranking to its ids, so that an expected order can be written as one short list.
QStringList ids(const QList<Song>& songs)
{
    QStringList out;
    for (const Song& s : songs) {
        out << s.id;
    }
    return out;
}

} // namespace

TEST(SearchRanking, TierThenPopularityThenSourceThenInputOrder)
{
    SearchResult3 result;
    result.songs = {song("ext-1", "Blue"), song("a", "Something Blue"), song("b", "Blue"), song("c", "Bluebird"),
                    song("d", "Deep Blue Sea")};
    // "Blue" matches exactly for ext-1 and b, and the server's b goes first although it came
    // later. "Bluebird" starts with the query and follows. The last two merely contain the word
    // and keep their input order, a before d.
    EXPECT_EQ(ids(result.rankedWith("blue").songs), (QStringList{"b", "ext-1", "c", "a", "d"}));

    SearchPopularity empty;
    // Popularity without entries must leave the order exactly as it is with none given.
    EXPECT_EQ(result.rankedWith("blue", empty), result.rankedWith("blue"));

    SearchPopularity popularity;
    popularity.songs.insert("ext-1", 0);
    // An entry lifts ext-1 over b, so popularity outweighs the source; it acts only among equal
    // matches, and the rest keep their places.
    EXPECT_EQ(ids(result.rankedWith("blue", popularity).songs), (QStringList{"ext-1", "b", "c", "a", "d"}));

    SearchResult3 tokens;
    tokens.songs = {song("x", "Sea of Blue Deep"), song("y", "Deep Blue")};
    // y is the query itself, while x has both words but apart and in the other order, so it drops
    // to the tokens tier despite coming first.
    EXPECT_EQ(ids(tokens.rankedWith("deep blue").songs), (QStringList{"y", "x"}));
    EXPECT_EQ(relevanceTierOf("Sea of Blue Deep", "deep blue"), SearchRelevanceTier::tokens);
    // A query of blanks has no words to match, so it must not count as matching everything.
    EXPECT_EQ(relevanceTierOf("anything", "  "), SearchRelevanceTier::other);
}

TEST(SearchMatching, TopArtistAndAlbumOfASong)
{
    SearchResult3 result;
    result.artists = {artist("ext-9", "Aurora"), artist("ar-1", "AURORA"), artist("ar-2", "Other")};
    Album album;
    album.id = "al-1";
    album.name = "Night Drive (Deluxe)";
    album.artist = QString("Aurora");
    result.albums = {album};

    Album onlyName;
    onlyName.id = "x";
    onlyName.name = "N";
    // The id matches none of the artists, which forces the lookup to go on to the name, compared
    // without regard to case.
    onlyName.artistId = QString("missing");
    onlyName.artist = QString("aurora");
    const auto top = topArtistForAlbum(result, onlyName);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->artist.id, "ar-1"); // the server artist, although the external one comes first

    Song s = song("s1", "Neon");
    s.artist = QString("Aurora");
    s.album = QString("Night Drive");
    EXPECT_EQ(topArtistForSong(result, s)->artist.id, "ar-1");
    ASSERT_TRUE(topAlbumForSong(result, s));
    // "Night Drive" finds "Night Drive (Deluxe)", as the bracketed edition does not count in the
    // title key.
    EXPECT_EQ(topAlbumForSong(result, s)->album.id, "al-1");

    Song noAlbumName = song("s2", "Neon");
    noAlbumName.albumId = QString("al-1");
    EXPECT_TRUE(topAlbumForSong(result, noAlbumName)); // by id only
    // With neither an album name nor an artist to fall back on, an unknown id finds nothing.
    noAlbumName.albumId = QString("al-9");
    EXPECT_FALSE(topAlbumForSong(result, noAlbumName));

    EXPECT_TRUE(namesMatch("Simon & Garfunkel", "simon and garfunkel", false));
    EXPECT_FALSE(namesMatch("The Band", "A Band"));
    // Two empty names do not match, otherwise records lacking a name would all be taken for each
    // other.
    EXPECT_FALSE(namesMatch("", ""));
    EXPECT_EQ(titleMatchKey("Song (Live) [feat. Guest]"), "song");
}

TEST(SearchMatching, CatalogueHitsOfTheRightTypeOnly)
{
    DeezerTrack track;
    track.title = "Hit";
    track.artist.name = "Aurora";
    DeezerAlbum deezerAlbum;
    deezerAlbum.title = "Record";
    deezerAlbum.artist = DeezerArtist{};
    deezerAlbum.artist->name = "Aurora";
    const SearchTopResult trackItem = TopSongResult{song("pl-deezer-1", "Hit")};
    Album albumRecord;
    albumRecord.id = "ext-al";
    albumRecord.name = "Record";
    const SearchTopResult albumItem = TopAlbumResult{albumRecord};
    // The last number of each record is what topResultOfType selects by: asking for 1 returns the
    // album, and asking for 0 finds nothing.
    const QList<CatalogueHitRecord> hits{{deezerAlbum, albumItem, 0, 1}, {track, trackItem, 1, 2}};

    const auto albumHit = topResultOfType(hits, 1, "aurora");
    ASSERT_TRUE(albumHit);
    EXPECT_TRUE(std::holds_alternative<TopAlbumResult>(*albumHit));
    EXPECT_FALSE(topResultOfType(hits, 0, "Aurora"));
    EXPECT_FALSE(topResultOfType(hits, 2, "Someone"));
    EXPECT_TRUE(isExternalTopResult(trackItem));
    EXPECT_FALSE(isExternalTopResult(TopSongResult{song("s", "x")}));
    // No hit is an artist, so the predicate fails for both and the first hit, the album, is
    // returned.
    EXPECT_TRUE(std::holds_alternative<TopAlbumResult>(
        firstMatchingOrFirst(hits, [](const SearchTopResult& r) { return std::holds_alternative<TopArtistResult>(r); })));

    SearchResult3 result;
    const auto related = result.relatedResultsFor(hits, TopArtistResult{artist("ar", "Aurora")});
    ASSERT_TRUE(related);
    ASSERT_EQ(related->size(), 2);
    // The song leads the related results although the album comes first among the hits.
    EXPECT_TRUE(std::holds_alternative<TopSongResult>(related->at(0)));
}

// An album's companion track is the first song record on that album by
// title key, its artist matched strictly; both sides need an artist.
TEST(SearchMatching, AnAlbumsCompanionTrackIsOnThatAlbumByItsArtist)
{
    const auto trackOn = [](const QString& id, const QString& albumTitle, const QString& artistName) {
        DeezerTrack track;
        track.title = id;
        track.artist.name = artistName;
        // The optional album has to be filled before its title is written through it on the next
        // line.
        track.album = DeezerAlbum{};
        track.album->title = albumTitle;
        return CatalogueHitRecord{track, TopSongResult{song(id, id)}, 0, 2};
    };
    struct Case {
        const char* name;
        std::optional<QString> albumArtist;
        QString trackAlbum;
        QString trackArtist;
        bool companion;
    };
    const Case cases[] = {
        {"same album and artist", QString("Aurora"), "Night Drive", "Aurora", true},
        {"an edition of the album", QString("Aurora"), "Night Drive (Deluxe)", "aurora", true},
        {"another artist", QString("Aurora"), "Night Drive", "Someone", false},
        {"the album names no artist", std::nullopt, "Night Drive", "Aurora", false},
        {"the track names no artist", QString("Aurora"), "Night Drive", "", false},
        {"another album", QString("Aurora"), "Night Ride", "Aurora", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Album album;
        album.id = "al-1";
        album.name = "Night Drive";
        album.artist = c.albumArtist;
        // The only hit is the track under test, and the result searched below is empty, so a song
        // among the related items can come from nowhere else.
        const QList<CatalogueHitRecord> hits{trackOn("t1", c.trackAlbum, c.trackArtist)};
        const auto related = SearchResult3{}.relatedResultsFor(hits, TopAlbumResult{album});
        // Holds for the rows without a companion too: a missing companion does not mean missing
        // related results.
        ASSERT_TRUE(related);
        const bool found = std::any_of(related->begin(), related->end(), [](const SearchTopResult& r) {
            return std::holds_alternative<TopSongResult>(r);
        });
        EXPECT_EQ(found, c.companion);
    }
}
