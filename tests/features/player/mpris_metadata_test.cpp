/*
 * Pins down what the player tells the desktop over MPRIS about a queue item: the track path made
 * from its id, the art address and the metadata dictionary. The functions are called directly on
 * hand-built values, so no bus connection is needed. An address that the credential test marks as
 * carrying a login is one the art test expects to stay unpublished.
 */
#include "features/player/data/linux_mpris_bridge.h"

#include <QDBusObjectPath>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

TEST(MprisMetadataTest, TrackIdsKeepOnlyWordCharacters)
{
    EXPECT_EQ(mprisTrackIdFor(QStringLiteral("ab-12.x")), QStringLiteral("/org/mpris/MediaPlayer2/Track/ab_12_x"));
    // An object path may not end in an empty element, so an empty id needs a fixed word.
    EXPECT_EQ(mprisTrackIdFor(QString()), QStringLiteral("/org/mpris/MediaPlayer2/Track/unknown"));
    // Each refused character gets its own underscore; a run is not folded into one.
    EXPECT_EQ(mprisTrackIdFor(QStringLiteral("-.!")), QStringLiteral("/org/mpris/MediaPlayer2/Track/___"));
    EXPECT_EQ(mprisTrackIdFor(QStringLiteral("é")), QStringLiteral("/org/mpris/MediaPlayer2/Track/_"));
}

TEST(MprisMetadataTest, AddressesThatCarryALoginNeverReachTheDesktop)
{
    struct Case {
        const char* uri;
        bool carries;
    };
    // Query names match in any case, and a user name before the host counts even without a
    // password. A parameter called "user" does not count.
    const Case cases[] = {
        {"https://music.example/rest/getCoverArt?id=1&u=me&t=abc&s=salt", true},
        {"https://music.example/rest/getCoverArt?id=1&P=secret", true},
        {"https://music.example/x?APIKEY=k", true},
        {"https://music.example/x?Api_Key=k", true},
        {"https://me:pw@music.example/cover.jpg", true},
        {"https://me@music.example/cover.jpg", true},
        {"https://cdn.example/cover.jpg?size=512&user=x", false},
        {"https://cdn.example/cover.jpg", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(uriCarriesCredentials(QUrl(QString::fromLatin1(c.uri))), c.carries) << c.uri;
    }
}

TEST(MprisMetadataTest, TheArtUrlIsTheCachedFileFirstThenACleanAddress)
{
    PlaybackQueueItem item;
    item.id = QStringLiteral("s1");
    item.title = QStringLiteral("T");
    item.artUri = QUrl(QStringLiteral("https://music.example/rest/getCoverArt?id=1&u=me&t=abc&s=salt"));
    EXPECT_EQ(mprisArtUrlFor(item), std::nullopt);
    // An empty path counts as no cached file, so the result stays empty.
    item.extras.set(QStringLiteral("artCacheFile"), QString());
    EXPECT_EQ(mprisArtUrlFor(item), std::nullopt);
    // The cached file wins although artUri still holds the login. The value is a URL, so the space
    // becomes %20.
    item.extras.set(QStringLiteral("artCacheFile"), QStringLiteral("/tmp/cache dir/tarlo_art_v2_ab.jpg"));
    EXPECT_EQ(mprisArtUrlFor(item), QStringLiteral("file:///tmp/cache%20dir/tarlo_art_v2_ab.jpg"));
    PlaybackQueueItem plain = item;
    plain.extras = {};
    plain.artUri = QUrl(QStringLiteral("https://cdn.example/cover.jpg"));
    EXPECT_EQ(mprisArtUrlFor(plain), QStringLiteral("https://cdn.example/cover.jpg"));
}

TEST(MprisMetadataTest, MetadataKeepsItsOrderTypesAndLeavesOutUnknowns)
{
    PlaybackQueueItem item;
    item.id = QStringLiteral("s1");
    item.title = QStringLiteral("Title");
    // A zero duration counts as unknown and leaves out mpris:length.
    item.duration = Micros(0);
    const MprisDictionary bare = mprisMetadataFor(item);
    EXPECT_EQ(bare.keys(), (QStringList{QStringLiteral("mpris:trackid"), QStringLiteral("xesam:title")}));

    item.artist = QStringLiteral("Artist");
    item.album = QStringLiteral("Album");
    item.duration = Micros(2'500'000);
    item.artUri = QUrl(QStringLiteral("https://cdn.example/a.jpg"));
    const MprisDictionary full = mprisMetadataFor(item);
    EXPECT_EQ(full.keys(), (QStringList{QStringLiteral("mpris:trackid"), QStringLiteral("xesam:title"),
                                        QStringLiteral("xesam:artist"), QStringLiteral("xesam:album"),
                                        QStringLiteral("mpris:artUrl"), QStringLiteral("mpris:length")}));
    // The variant's type decides the D-Bus signature, so a plain string here would reach clients
    // as the wrong type.
    EXPECT_EQ(full.value(QStringLiteral("mpris:trackid")).metaType(), QMetaType::fromType<QDBusObjectPath>());
    EXPECT_EQ(full.value(QStringLiteral("xesam:artist")).metaType(), QMetaType::fromType<QStringList>());
    EXPECT_EQ(full.value(QStringLiteral("mpris:length")).metaType(), QMetaType::fromType<qint64>());
    EXPECT_EQ(full.value(QStringLiteral("mpris:length")).toLongLong(), 2'500'000);
}

} // namespace
} // namespace tarlo
