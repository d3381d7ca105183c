/*
 * Checks the decisions made between a staged catalogue and the live one: which rows need writing,
 * how many rows to compare per page, and whether a server response is complete enough to use. The
 * comparison tests start from a staged and a live row that count as equal, then change one
 * property at a time. The validation tests distinguish a response that is wrong in structure from
 * one that is merely short, through the flag on the exception.
 */
#include <gtest/gtest.h>

#include "api/subsonic_exception.h"
#include "features/library/domain/catalog_diff.h"

namespace tarlo {
namespace {

using namespace std::chrono_literals;

TEST(CatalogDiff, AlbumComparison)
{
    AlbumsTableData live;
    live.id = QStringLiteral("al1");
    live.name = QStringLiteral("A");
    live.songsHydrated = true;
    // The live row has a star and a created time that the staged row lacks, so the first check
    // proves that neither triggers a write.
    live.starred = QDateTime::fromSecsSinceEpoch(5, Qt::UTC);
    live.serverCreatedAt = QDateTime::fromSecsSinceEpoch(9, Qt::UTC);
    LibrarySyncCandidateAlbumsTableData staged;
    staged.id = live.id;
    staged.name = live.name;
    staged.songsHydrated = true;
    EXPECT_FALSE(albumNeedsApply(staged, live)) << "stars and an absent created time do not count";
    EXPECT_TRUE(albumNeedsApply(staged, std::nullopt));
    AlbumsTableData provisional = live;
    // Every compared field still matches here; the provisional mark alone forces the write. The
    // availability case below works the same way.
    provisional.isProvisional = true;
    EXPECT_TRUE(albumNeedsApply(staged, provisional));
    AlbumsTableData unavailable = live;
    unavailable.catalogAvailability = QStringLiteral("confirmedMissing");
    EXPECT_TRUE(albumNeedsApply(staged, unavailable));
    LibrarySyncCandidateAlbumsTableData created = staged;
    // A created time counts once the staged row has one: 10 differs from the live 9, whereas an
    // unset value was ignored above.
    created.serverCreatedAt = QDateTime::fromSecsSinceEpoch(10, Qt::UTC);
    EXPECT_TRUE(albumNeedsApply(created, live));
    LibrarySyncCandidateAlbumsTableData artists = staged;
    artists.artists = {ArtistRef{QStringLiteral("ar"), QStringLiteral("n")}};
    EXPECT_TRUE(albumNeedsApply(artists, live));
}

TEST(CatalogDiff, SongAndArtistComparison)
{
    SongsTableData live;
    live.id = QStringLiteral("s1");
    live.title = QStringLiteral("T");
    live.genres = QStringList{QStringLiteral("Pop"), QStringLiteral("Rock")};
    live.userRating = 4;
    LibrarySyncCandidateSongsTableData staged;
    staged.id = live.id;
    staged.title = live.title;
    // The same genres in reverse order are no difference, and the rating that only the live row
    // has is ignored too.
    staged.genres = QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")};
    EXPECT_FALSE(songNeedsApply(staged, live));
    SongsTableData noGenres = live;
    // Unset genres are not the same as a list, so this row needs writing.
    noGenres.genres.reset();
    EXPECT_TRUE(songNeedsApply(staged, noGenres));
    SongsTableData deleted = live;
    // A live row marked as deleted needs writing although its other fields match the staged song.
    deleted.serverDeletedAt = QDateTime::fromSecsSinceEpoch(1, Qt::UTC);
    EXPECT_TRUE(songNeedsApply(staged, deleted));
    LibrarySyncCandidateSongsTableData gain = staged;
    gain.replayGainAlbumPeak = 0.9;
    EXPECT_TRUE(songNeedsApply(gain, live));

    ArtistsTableData artist;
    artist.id = QStringLiteral("ar1");
    artist.name = QStringLiteral("N");
    LibrarySyncCandidateArtistsTableData stagedArtist;
    stagedArtist.id = artist.id;
    stagedArtist.name = artist.name;
    EXPECT_FALSE(artistNeedsApply(stagedArtist, artist));
    stagedArtist.artistMbid = QStringLiteral("mb");
    EXPECT_TRUE(artistNeedsApply(stagedArtist, artist));
}

TEST(CatalogDiff, AdaptivePageLimit)
{
    // A slow page of 150 ms halves the limit: 384, 192, 96. The third call would give 48 but stops
    // at the floor of 96.
    int limit = 384;
    limit = nextDiffPageLimit(limit, 150ms, false);
    EXPECT_EQ(limit, 192);
    limit = nextDiffPageLimit(limit, 150ms, false);
    limit = nextDiffPageLimit(limit, 150ms, false);
    EXPECT_EQ(limit, 96);
    EXPECT_EQ(nextDiffPageLimit(96, 60ms, false), 96) << "between 40 and 100 ms without protected songs";
    // With the last argument true, 60 ms is fast enough to double the limit, whereas the same time
    // left it unchanged before. The next line shows the ceiling: 384 does not grow even at 1 ms.
    EXPECT_EQ(nextDiffPageLimit(96, 60ms, true), 192);
    EXPECT_EQ(nextDiffPageLimit(384, 1ms, true), 384);
}

// Leaving count unset means that the album states no total, so a case can test identity or
// membership without tripping the count check.
Album albumOf(const QString& id, QList<Song> songs, std::optional<qint64> count = std::nullopt)
{
    Album album;
    album.id = id;
    album.songs = std::move(songs);
    album.songCount = count;
    return album;
}

// The default album id equals the one requested in the tests, so a song belongs to the album
// unless a case says otherwise.
Song songIn(const QString& id, std::optional<QString> albumId = QStringLiteral("al1"),
            std::optional<bool> external = std::nullopt)
{
    Song song;
    song.id = id;
    song.albumId = albumId;
    song.isExternal = external;
    return song;
}

TEST(CatalogValidation, AlbumDetail)
{
    struct Case {
        const char* name;
        Album album;
        bool allowExternal;
        bool requireCanonical;
        const char* message; // nullptr: valid
        bool structural;
    };
    // "ext-1" has no external flag set, so its id alone makes it external. The last case lists one
    // song of 12: membership passes first, then the count fails, and it is the one failing case
    // with structural false.
    const Case cases[] = {
        {"valid", albumOf("al1", {songIn("s1"), songIn("s2")}, 2), false, false, nullptr, false},
        {"other identity", albumOf("al2", {}), false, false, "Album detail identity does not match the request.", true},
        {"canonical album with requireCanonical", albumOf("al1", {}), false, true, nullptr, false},
        {"duplicate song", albumOf("al1", {songIn("s1"), songIn("s1")}, 2), false, false,
         "Album detail has invalid track membership.", true},
        {"blank song id", albumOf("al1", {songIn("  ")}), false, false, "Album detail has invalid track membership.",
         true},
        {"song of another album", albumOf("al1", {songIn("s1", QStringLiteral("al7"))}), false, false,
         "Album detail has invalid track membership.", true},
        {"allowed external reference", albumOf("al1", {songIn("s1", QStringLiteral("al7"), true)}), true, false,
         nullptr, false},
        {"external track in canonical album", albumOf("al1", {songIn("ext-1")}), false, false,
         "External tracks cannot replace canonical album membership.", true},
        {"short count after membership passed", albumOf("al1", {songIn("s1")}, 12), false, false,
         "Album detail track count is incomplete.", false},
    };
    for (const Case& c : cases) {
        // A case that expects an error but returns normally fails on the message check, as its
        // message is not null. ASSERT_NE leaves the whole test at once, so later cases do not run
        // after an unexpected exception.
        try {
            validateAlbumDetail(c.album, QStringLiteral("al1"), c.allowExternal, c.requireCanonical);
            EXPECT_EQ(c.message, nullptr) << c.name;
        } catch (const SubsonicIncompleteResponseException& error) {
            ASSERT_NE(c.message, nullptr) << c.name << ": " << error.what();
            EXPECT_EQ(error.message(), QString::fromLatin1(c.message)) << c.name;
            EXPECT_EQ(error.invalidResponse(), c.structural) << c.name;
        }
    }
    // The ids agree and there are no songs, so only the demand for a canonical album can reject
    // this one.
    Album external = albumOf("ext-al", {});
    EXPECT_THROW(validateAlbumDetail(external, QStringLiteral("ext-al"), false, true),
                 SubsonicIncompleteResponseException);

    // The songs check drops the external s2 instead of throwing. Both listed songs count towards
    // the stated 2, and that total is kept although one song remains.
    const Album kept = validateAlbumSongs(albumOf("al1", {songIn("s1"), songIn("s2", QStringLiteral("al7"), true)}, 2),
                                          QStringLiteral("al1"));
    ASSERT_EQ(kept.songs.size(), 1);
    EXPECT_EQ(kept.songs.front().id, QStringLiteral("s1"));
    EXPECT_EQ(kept.songCount, 2);

    // A stated count below the listed songs: the album detail check holds
    // to the count, the songs check keeps every listed song.
    const Album understated = albumOf("al1", {songIn("s1"), songIn("s2"), songIn("s3")}, 1);
    EXPECT_THROW(validateAlbumDetail(understated, QStringLiteral("al1")), SubsonicIncompleteResponseException);
    EXPECT_EQ(validateAlbumSongs(understated, QStringLiteral("al1")).songs.size(), 3);
    // Fewer songs than stated is refused here as well: one listed against a count of two.
    EXPECT_THROW(validateAlbumSongs(albumOf("al1", {songIn("s1")}, 2), QStringLiteral("al1")),
                 SubsonicIncompleteResponseException);
}

TEST(CatalogValidation, PlaylistMembership)
{
    Playlist playlist;
    playlist.id = QStringLiteral("p1");
    // The count agrees with the single entry, so the blank song id is the only reason for the
    // first failure. Later steps restore the id, then change the requested playlist, then the
    // count, one reason at a time.
    playlist.songCount = 1;
    playlist.entries = {songIn("  ")};
    EXPECT_THROW(validatePlaylistMembership(playlist, QStringLiteral("p1")), SubsonicIncompleteResponseException);
    playlist.entries = {songIn("s1")};
    EXPECT_NO_THROW(validatePlaylistMembership(playlist, QStringLiteral("p1")));
    EXPECT_THROW(validatePlaylistMembership(playlist, QStringLiteral("p2")), SubsonicIncompleteResponseException);
    playlist.songCount = 2;
    EXPECT_THROW(validatePlaylistMembership(playlist, QStringLiteral("p1")), SubsonicIncompleteResponseException);
}

} // namespace
} // namespace tarlo
