// Artist header image choice, top-track records and the missing-albums list.

#include "features/library/domain/artist_outside_catalog.h"
#include "features/library/data/artist_top_track_match_store.h"
#include "features/library/domain/artist_top_tracks.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The JSON keeps its members in the order they were added, so comparing the text checks the order
// as well as the values.
QString jsonText(const OrderedJson& json) { return QString::fromStdString(dumpOrderedJsonUtf8(json)); }

TEST(ArtistTopTrackRecordsTest, OptionalMembersAreLeftOutOfTheJson)
{
    ArtistTopTrackSeed seed;
    seed.rank = 3;
    seed.title = QStringLiteral("Song");
    seed.artist = QStringLiteral("Band");
    seed.source = ArtistTopTrackSource::lastFm;
    // Members that are not set are missing altogether, not written as null.
    EXPECT_EQ(jsonText(seed.toJson()),
              QStringLiteral("{\"rank\":3,\"title\":\"Song\",\"artist\":\"Band\",\"source\":\"lastFm\"}"));
    // Once set, the optional members follow the fixed four, so records without them keep the same
    // beginning.
    seed.popularity = 90;
    seed.deezerTrackId = 12;
    EXPECT_EQ(jsonText(seed.toJson()), QStringLiteral("{\"rank\":3,\"title\":\"Song\",\"artist\":\"Band\",\"source\":"
                                                      "\"lastFm\",\"popularity\":90,\"deezerTrackId\":12}"));
    EXPECT_EQ(artistTopTrackSourceText(ArtistTopTrackSource::deezer), QStringLiteral("ArtistTopTrackSource.deezer"));

    // An entry without a song id is a remembered miss; the time of the check is all it holds. The
    // time is written in UTC with milliseconds, even when they are zero.
    ArtistTopTrackMatchEntry entry;
    entry.checkedAt = QDateTime::fromString(QStringLiteral("2026-03-04T05:06:07Z"), Qt::ISODate);
    EXPECT_EQ(jsonText(entry.toJson()), QStringLiteral("{\"checkedAt\":\"2026-03-04T05:06:07.000Z\"}"));
    entry.songId = QStringLiteral("s1");
    EXPECT_TRUE(jsonText(entry.toJson()).startsWith(QStringLiteral("{\"songId\":\"s1\",\"checkedAt\"")));

    ArtistTopTrackSeed other = seed;
    // Outer spaces and letter case must not matter, or the same song spelled differently by two
    // services would get two keys.
    other.title = QStringLiteral("  SONG ");
    EXPECT_EQ(ArtistTopTrackMatchStore::seedKey(other), ArtistTopTrackMatchStore::seedKey(seed));
    EXPECT_TRUE(ArtistTopTrackMatchStore::seedKey(seed).contains(QChar(0x1F)));
}

// The fallback is the first argument but the last candidate: the result lists the usable pictures
// in order and then the fallback. An address has to be http or https with a host, and one that
// occurs twice is listed once.
TEST(ArtistHeaderImageTest, PlaceholdersAndUnusableAddressesAreSkipped)
{
    // Differs from picture only in the path part after "artist/", and that part is what gets it
    // skipped.
    const QString placeholder =
        QStringLiteral("https://cdn.example.org/images/artist/d41d8cd98f00b204e9800998ecf8427e/500x500.jpg");
    const QString picture = QStringLiteral("https://cdn.example.org/images/artist/abc/500x500.jpg");
    const QString fallback = QStringLiteral("https://music.example.org/rest/getCoverArt?id=ar-1");
    struct Case {
        const char* name;
        std::optional<QString> fallback;
        std::optional<QString> first;
        std::optional<QString> second;
        QStringList expected;
    };
    // The rows cover one reason each. "same address" gives one entry, not two; the file and ftp
    // rows do have a host and fail on the scheme; in "only placeholders" both pictures drop out
    // and the fallback is left alone.
    const QList<Case> cases = {
        {"placeholder first", fallback, placeholder, picture, {picture, fallback}},
        {"blank fallback", QStringLiteral("  "), picture, std::nullopt, {picture}},
        {"fallback without host", QStringLiteral("/rest/getCoverArt?id=1"), std::nullopt, std::nullopt, {}},
        {"image path without id", QStringLiteral("https://cdn.example.org/images/artist//1.jpg"), std::nullopt,
         std::nullopt, {}},
        {"same address", picture, picture, std::nullopt, {picture}},
        {"only placeholders", fallback, placeholder, placeholder, {fallback}},
        {"file scheme with a host", fallback, QStringLiteral("file://host/etc/passwd"), picture, {picture, fallback}},
        {"ftp fallback", QStringLiteral("ftp://cdn.example.org/a.jpg"), picture, std::nullopt, {picture}},
    };
    for (const Case& c : cases) {
        // The loop goes on after a mismatch, so the name tells which row failed.
        EXPECT_EQ(artistHeaderImageCandidates(c.fallback, c.first, c.second), c.expected) << c.name;
    }
}

// Passing no date makes an undated album, which the list below has to place last.
DeezerAlbum outsideAlbum(qint64 id, const QString& title, std::optional<QString> date, const QString& type)
{
    DeezerAlbum album;
    album.id = id;
    album.title = title;
    album.releaseDate = date;
    album.recordType = type;
    return album;
}

TEST(ArtistMissingAlbumsTest, KindsOrderAndLibraryMatches)
{
    // The kind is compared without regard to case: "Single" is refused like "single" and "EP"
    // accepted like "ep".
    EXPECT_FALSE(isMissingAlbumKind(outsideAlbum(1, QStringLiteral("x"), std::nullopt, QStringLiteral("Single"))));
    EXPECT_TRUE(isMissingAlbumKind(outsideAlbum(1, QStringLiteral("x"), std::nullopt, QStringLiteral("EP"))));

    // The input is out of date order on purpose. 3 is a single and drops out. 5, 6 and 9 are in
    // the library, matched by id, by title and by edition. 7 repeats the title of 2, and the newer
    // of the pair stays.
    const QList<DeezerAlbum> outside = {
        outsideAlbum(1, QStringLiteral("Undated"), std::nullopt, QStringLiteral("album")),
        outsideAlbum(2, QStringLiteral("Second"), QStringLiteral("2020-01-01"), QStringLiteral("album")),
        outsideAlbum(3, QStringLiteral("Single"), QStringLiteral("2024-01-01"), QStringLiteral("single")),
        outsideAlbum(4, QStringLiteral("First"), QStringLiteral("2020-01-01"), QStringLiteral("ep")),
        outsideAlbum(5, QStringLiteral("Owned By Id"), QStringLiteral("2022-01-01"), QStringLiteral("album")),
        outsideAlbum(6, QStringLiteral("owned by title"), QStringLiteral("2021-01-01"), QStringLiteral("album")),
        outsideAlbum(7, QStringLiteral("Second"), QStringLiteral("2019-01-01"), QStringLiteral("album")),
        outsideAlbum(8, QString(), QStringLiteral("2018-01-01"), QStringLiteral("album")),
        outsideAlbum(9, QStringLiteral("Record"), QStringLiteral("2017-01-01"), QStringLiteral("album")),
    };
    // The first id has outer spaces and capitals and must still match album 5, although its title
    // is a different one.
    const QList<LibraryAlbumTitle> library = {{QStringLiteral(" EXT-deezer-album-5 "), QStringLiteral("Other")},
                                              {QStringLiteral("al-1"), QStringLiteral("Owned by Title")},
                                              {QStringLiteral("al-2"), QStringLiteral("Record (Deluxe Edition)")}};
    QList<qint64> ids;
    for (const DeezerAlbum& album : missingArtistAlbums(outside, library)) {
        ids.append(album.id);
    }
    // Same date: the order the catalogue listed them; a repeated title once;
    // the library's deluxe edition counts as the plain album.
    EXPECT_EQ(ids, (QList<qint64>{2, 4, 8, 1}));
    EXPECT_TRUE(deezerAlbumIdPattern().match(QStringLiteral("ext-deezer-album-42")).hasMatch());
    // The pattern itself is case-sensitive. An id such as the capitalised one in the library list
    // has to be brought to lower case before it is matched here.
    EXPECT_FALSE(deezerAlbumIdPattern().match(QStringLiteral("EXT-deezer-album-42")).hasMatch());
}

} // namespace
} // namespace tarlo
