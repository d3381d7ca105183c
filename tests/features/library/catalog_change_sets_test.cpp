/*
 * Checks how albums and songs received from the server become column changes for the database, and
 * how placeholder rows are made for parents that they refer to. The assertions separate a column
 * that is absent from the change set from one that is present and holds NULL. Ids with extra
 * spaces and unknown artists are included because the conversion treats them differently from
 * column to column.
 */
#include <gtest/gtest.h>

#include "features/library/domain/catalog_change_sets.h"

namespace tarlo {
namespace {

Song songOf(const QString& id, std::optional<QString> albumId = std::nullopt,
            std::optional<QString> artistId = std::nullopt)
{
    Song song;
    song.id = id;
    song.title = QStringLiteral("Title ") + id;
    song.albumId = albumId;
    song.artistId = artistId;
    return song;
}

TEST(CatalogChangeSets, AlbumColumns)
{
    // The two albums differ only in id, so differences between their changes come from the pending
    // ids and the ranks passed alongside.
    Album album;
    album.id = QStringLiteral("al1");
    album.name = QStringLiteral("Album");
    album.artistId = QStringLiteral(" ar1 ");
    album.songCount = 3;
    Album other = album;
    other.id = QStringLiteral("al2");
    const QList<AlbumsTableCompanion> changes =
        toAlbumCompanions({album, other}, {QStringLiteral("al1")},
                          {.catalogGeneration = 4, .newestRanks = {{QStringLiteral("al2"), 7}}});
    ASSERT_EQ(changes.size(), 2);
    EXPECT_EQ(changes[0].songsHydrated.value(), false) << "pending songs";
    EXPECT_EQ(changes[1].songsHydrated.value(), true);
    EXPECT_EQ(changes[0].artistId.value(), QStringLiteral(" ar1 ")) << "as received";
    EXPECT_TRUE(changes[0].recentlyAddedRank.isAbsent());
    EXPECT_EQ(changes[1].recentlyAddedRank.value(), 7);
    EXPECT_EQ(changes[0].catalogGeneration.value(), 4);
    EXPECT_TRUE(changes[0].isProvisional.isAbsent());
    EXPECT_TRUE(changes[0].syncedAt.isAbsent());
    EXPECT_TRUE(changes[0].coverArtRevision.isAbsent());
    // With no options given, the generation column is left out as well.
    EXPECT_TRUE(toAlbumCompanions({album}, {}).front().catalogGeneration.isAbsent());
}

TEST(CatalogChangeSets, SongColumns)
{
    Song blank = songOf(QStringLiteral("s1"), QStringLiteral("al1"), QStringLiteral("   "));
    blank.artist = QStringLiteral("Someone");
    blank.genres = {QStringLiteral("Rock"), QStringLiteral(" rock "), QStringLiteral("Pop")};
    Song unknown = songOf(QStringLiteral("s2"), QStringLiteral("al1"), QStringLiteral("ar9"));
    unknown.artist = QStringLiteral("Nobody");
    Song known = songOf(QStringLiteral("s3"), std::nullopt, QStringLiteral(" ar1 "));
    // The second argument holds the artist ids that may be referenced. "ar9" is not among them, so
    // its id becomes NULL while the artist name survives. " ar1 " matches after trimming and is
    // written trimmed, unlike the album's artist id above.
    const QList<SongsTableCompanion> changes =
        toSongCompanions({blank, unknown, known}, {QStringLiteral("ar1")}, {.catalogGeneration = 2});
    EXPECT_EQ(changes[0].artistId.value(), std::nullopt);
    EXPECT_EQ(changes[1].artistId.value(), std::nullopt);
    EXPECT_EQ(changes[1].artistName.value(), QStringLiteral("Nobody"));
    EXPECT_EQ(changes[2].artistId.value(), QStringLiteral("ar1"));
    EXPECT_EQ(changes[2].albumId.value(), std::nullopt) << "set even when absent";
    // Genres are compared trimmed and without regard to case, and the first spelling is kept.
    EXPECT_EQ(changes[0].genres.value(), (QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")}));
    // No ReplayGain record writes NULL into all four columns.
    EXPECT_EQ(changes[0].replayGainTrackGain.value(), std::nullopt);
    EXPECT_EQ(changes[0].replayGainAlbumPeak.value(), std::nullopt);
    EXPECT_TRUE(changes[0].serverDeletedAt.isAbsent());
    EXPECT_TRUE(changes[0].isProvisional.isAbsent());
    EXPECT_EQ(changes[0].catalogGeneration.value(), 2);

    // This song has no album id of its own, so the default fills the gap.
    const QList<SongsTableCompanion> defaulted =
        toSongCompanions({known}, {}, {.defaultAlbumId = QStringLiteral("al5")});
    EXPECT_EQ(defaulted[0].albumId.value(), QStringLiteral("al5"));
}

TEST(CatalogChangeSets, ExternalFlag)
{
    Song missing = songOf(QStringLiteral("s1"));
    Song explicitFalse = songOf(QStringLiteral("s2"));
    explicitFalse.isExternal = false;
    Song prefixed = songOf(QStringLiteral(" EXT-7"));
    // The option affects only songs whose flag is unset: s1 becomes external, while the explicit
    // false on s2 stands. " EXT-7" shows that the id prefix is recognised despite the space and
    // the capitals.
    const auto inherited =
        toSongCompanions({missing, explicitFalse, prefixed}, {}, {.inheritExternalWhenMissing = true});
    EXPECT_TRUE(inherited[0].isExternal.value());
    EXPECT_FALSE(inherited[1].isExternal.value());
    EXPECT_TRUE(inherited[2].isExternal.value());
    // Without the option an unset flag means false, but the prefix alone still marks a song as
    // external.
    const auto plain = toSongCompanions({missing, prefixed}, {});
    EXPECT_FALSE(plain[0].isExternal.value());
    EXPECT_TRUE(plain[1].isExternal.value());
}

TEST(CatalogChangeSets, PlaceholderParents)
{
    // " al9 " and "al9" must fall together as one album once trimmed, or two placeholders would
    // appear.
    Song first = songOf(QStringLiteral("s1"), QStringLiteral(" al9 "), QStringLiteral("ar2"));
    first.album = QStringLiteral("First Name");
    first.artist = QStringLiteral("Song Artist");
    Song second = songOf(QStringLiteral("s2"), QStringLiteral("al9"), QStringLiteral("ar3"));
    second.album = QStringLiteral("Second Name");
    Song noAlbum = songOf(QStringLiteral("s3"), QStringLiteral("  "), std::nullopt);
    Album album;
    album.id = QStringLiteral("al1");
    album.artistId = QStringLiteral("ar2");
    album.artist = QStringLiteral("Album Artist");
    // ar2 is named by both the first song and the album, and ar3 only by the second song, which
    // has no artist name and so falls back to "Unknown Artist". The blank album id yields nothing,
    // and al1 needs no placeholder because it is passed in itself.
    const ReferencedParents parents = referencedParentPlaceholders({first, second, noAlbum}, {album});
    ASSERT_EQ(parents.artists.size(), 2);
    EXPECT_EQ(parents.artists[0].id.value(), QStringLiteral("ar2"));
    EXPECT_EQ(parents.artists[0].name.value(), QStringLiteral("Album Artist")) << "the album's entry wins";
    EXPECT_EQ(parents.artists[1].name.value(), QStringLiteral("Unknown Artist"));
    ASSERT_EQ(parents.albums.size(), 1) << "one placeholder per album, named after the first song";
    EXPECT_EQ(parents.albums[0].id.value(), QStringLiteral("al9"));
    EXPECT_EQ(parents.albums[0].name.value(), QStringLiteral("First Name"));
    // The placeholder takes its artist from the first song too, so ar2 is used and not ar3. It is
    // marked not hydrated, as only some of its songs may be known.
    EXPECT_EQ(parents.albums[0].artistId.value(), QStringLiteral("ar2"));
    EXPECT_EQ(parents.albums[0].songsHydrated.value(), false);
}

} // namespace
} // namespace tarlo
