// Following what plays to the library, over a real database file.

#include "database/daos/library_dao_fixture.h"
#include "features/player/presentation/normal_playback_metadata_navigator.h"

#include <QMetaEnum>
#include <QPointer>
#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using Type = NormalPlaybackMetadataDestinationType;
using Destination = NormalPlaybackMetadataDestination;

class MetadataNavigatorTest : public test::LibraryDaoTest {
protected:
    void SetUp() override
    {
        test::LibraryDaoTest::SetUp();
        artist("known", "Known Artist");
        artist("twin-1", "Twins");
        artist("twin-2", "Twins");
        seedAlbum(QStringLiteral("al"), albumNamed("Blue Album", "known", "Known Artist"));
        SongsTableCompanion song;
        song.title = QStringLiteral("Blue Song");
        song.albumId = QStringLiteral("al");
        song.albumName = QStringLiteral("Blue Album");
        song.artistId = QStringLiteral("known");
        song.artistName = QStringLiteral("Known Artist");
        seedSong(QStringLiteral("s1"), song);
    }
    void artist(const char* id, const char* name)
    {
        ArtistsTableCompanion c;
        c.name = QString::fromLatin1(name);
        seedArtist(QString::fromLatin1(id), c);
    }
    static AlbumsTableCompanion albumNamed(const char* name, const char* artistId, const char* artistName)
    {
        AlbumsTableCompanion c;
        c.name = QString::fromLatin1(name);
        c.artistId = QString::fromLatin1(artistId);
        c.artistName = QString::fromLatin1(artistName);
        return c;
    }
    std::optional<Destination> resolve(const char* target, NormalPlaybackMetadataContext context)
    {
        NormalPlaybackMetadataNavigationResolver resolver(*dao_);
        const QString t = QString::fromLatin1(target);
        if (t == QLatin1String("artist")) {
            return runTask(resolver.resolveArtist(context));
        }
        if (t == QLatin1String("album")) {
            return runTask(resolver.resolveAlbum(context));
        }
        return runTask(resolver.resolveTitle(context));
    }
};

PlaybackQueueItem itemWith(const char* artistId)
{
    PlaybackQueueItem item;
    item.id = QStringLiteral("q1");
    item.title = QStringLiteral("Queued");
    item.extras.set(QStringLiteral("artistId"), QString::fromLatin1(artistId));
    return item;
}

TEST_F(MetadataNavigatorTest, WhatIsKnownLeadsToOnePlace)
{
    const auto text = [](const char* s) { return std::optional(QString::fromUtf8(s)); };
    SongsTableData row;
    row.id = QStringLiteral("s1");
    row.title = QStringLiteral("Blue Song");
    row.artistId = QStringLiteral("known");
    row.albumId = QStringLiteral("al");
    SongsTableData noAlbum = row;
    noAlbum.albumId = QStringLiteral("");
    noAlbum.albumName = QStringLiteral("Missing Record");
    const struct {
        const char* name;
        const char* target;
        NormalPlaybackMetadataContext context;
        std::optional<Destination> expected;
    } cases[] = {
        {"a known artist id", "artist", {.song = row}, Destination{.type = Type::artist, .id = "known"}},
        {"the queue item's artist id", "artist", {.queueItem = itemWith("known")},
         Destination{.type = Type::artist, .id = "known"}},
        {"an unknown id, a unique name", "artist", {.artistName = text("  Known Artist "), .artistId = text("gone")},
         Destination{.type = Type::artist, .id = "known"}},
        {"a name of two artists", "artist", {.artistName = text("Twins")},
         Destination{.type = Type::filteredSearch, .query = "Twins", .filter = SearchResultType::artists}},
        {"a name nobody has, trimmed", "artist", {.artistName = text("  Nobody  ")},
         Destination{.type = Type::filteredSearch, .query = "Nobody", .filter = SearchResultType::artists}},
        {"the album by id", "album", {.song = row}, Destination{.type = Type::album, .id = "al"}},
        {"an empty album id and an unknown name", "album", {.song = noAlbum},
         Destination{.type = Type::filteredSearch, .query = "Missing Record", .filter = SearchResultType::albums}},
        {"the album by name and artist", "album", {.artistName = text("Known Artist"), .albumName = text("Blue Album")},
         Destination{.type = Type::album, .id = "al"}},
        {"the title's album by names only", "title",
         {.title = text("Blue Song"), .artistName = text("Known Artist"), .albumName = text("Blue Album")},
         Destination{.type = Type::album, .id = "al"}},
        {"an unknown title", "title", {.title = text(" Red Song ")},
         Destination{.type = Type::filteredSearch, .query = "Red Song", .filter = SearchResultType::songs}},
        {"everything empty", "artist", {.artistName = text("   ")}, std::nullopt},
        {"nothing at all", "title", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(resolve(c.target, c.context), c.expected) << c.name;
    }
}

TEST_F(MetadataNavigatorTest, TheNavigatorOpensOnlyWhileItsHostIsThere)
{
    QStringList opened;
    PlaybackQueueItem item;
    item.id = QStringLiteral("q");
    item.title = QStringLiteral("Blue Song");
    item.artist = QStringLiteral("Known Artist");
    NormalPlaybackMetadataNavigator navigator({
        .currentQueueItem = [item] { return std::optional(item); },
        .libraryDao = [this]() -> LibraryDao& { return *dao_; },
        .openArtist = [&](const QString& id) { opened << "artist:" + id; },
        .openAlbum = [&](const QString& id) { opened << "album:" + id; },
        .openSearch = [&](const QString& q, SearchResultType f) {
            opened << QString::fromLatin1(QMetaEnum::fromType<SearchResultType>().valueToKey(int(f))) + ":" + q;
        },
    });
    auto host = std::make_unique<QObject>();
    // The queue item alone is enough for the artist and the title.
    runTask(navigator.openArtist(host.get(), {}));
    runTask(navigator.openTitle(host.get(), {}));
    EXPECT_EQ(opened, (QStringList{"artist:known", "album:al"}));
    // The lookup may end before the caller's next step when the database
    // answers at once, so the view goes first: it is checked after the lookup.
    QPointer<QObject> gone = host.get();
    host.reset();
    runTask(navigator.openAlbum(gone, {.albumName = QStringLiteral("Blue Album")}));
    EXPECT_EQ(opened.size(), 2) << "a view that went away gets no navigation";
}

} // namespace
} // namespace tarlo
