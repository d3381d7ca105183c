// A download enqueued through the graph, signed in to a real supysonic.

#include "api/subsonic_api_client.h"
#include "database/tarlo_database.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "features/downloads/data/download_service.h"
#include "features/downloads/data/download_transfer_worker.h"
#include "features/server/data/server_config_notifier.h"
#include "graph_test_support.h"
#include "providers/cover_art_cells.h"
#include "providers/download_cells.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

TEST(DownloadCellsServerTest, ASongEnqueuedThroughTheGraphReachesTheDownloadedSongs)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    ASSERT_NE(client, nullptr);

    // One song of the server in the library mirror, as a sync leaves it.
    const QList<Album> albums = runTask(client->getAlbumList2(QStringLiteral("alphabeticalByName"), 1));
    ASSERT_FALSE(albums.isEmpty());
    const Album album = runTask(client->getAlbum(albums.first().id));
    ASSERT_FALSE(album.songs.isEmpty());
    const Song song = album.songs.first();
    TarloDatabase& db = graph.database();
    runTask(db.execute(QStringLiteral("INSERT INTO albums (id, name) VALUES (?, ?)"), {album.id, album.name}));
    ASSERT_TRUE(song.coverArt.has_value()) << "the generated tracks carry a cover";
    runTask(db.execute(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_name, suffix, size, cover_art) "
                                      "VALUES (?, ?, ?, ?, ?, ?, ?)"),
                       {song.id, song.title, album.id, song.artist.value_or(QStringLiteral("Artist")),
                        song.suffix.value_or(QStringLiteral("mp3")), song.size.value_or(0), *song.coverArt}));

    DownloadCells& downloads = graph.downloads();
    graph.startBackgroundServices();
    runTask(downloads.ready());
    ASSERT_TRUE(waitUntil([&] { return downloads.downloadedSongIds().state().hasValue(); }));
    EXPECT_FALSE(downloads.downloadedSongIds().state().value->contains(song.id));

    EXPECT_EQ(runTask(downloads.worker().downloadSongs({song.id}, std::nullopt, std::nullopt)), 1);
    ASSERT_TRUE(waitUntil([&] { return downloads.downloadedSongIds().state().value->contains(song.id); }, 30s))
        << "the queue row became a permanent copy";
    ASSERT_TRUE(waitUntil([&] {
        return downloads.permanentCacheStats().state().hasValue() && downloads.permanentCacheStats().state().value->count == 1;
    }));
    const QList<CachedTracksTableData> tracks = *downloads.permanentCachedTracks().state().value;
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_TRUE(QFileInfo(tracks.first().filePath).size() > 0);
    EXPECT_TRUE(waitUntil([&] { return downloads.downloadQueue().state().value->isEmpty(); }));
    // Its cover waits in the image cache at the size the views ask for, and
    // as the permanent copy that serves it offline.
    CoverArtCacheStore& images = graph.coverArt().coverArtCacheManager().store();
    if (!images.isOpen()) {
        runTask(images.open());
    }
    EXPECT_TRUE(waitUntil([&] { return images.entry(coverArtImageCacheKey(*song.coverArt, 600)).has_value(); }));
    EXPECT_TRUE(waitUntil([&] { return runTask(graph.coverArt().permanentArtworkStore().hasArtwork(*song.coverArt)); }));

    runTask(graph.dispose());
    EXPECT_TRUE(downloads.downloadService().isDisposed());
}

} // namespace
} // namespace tarlo
