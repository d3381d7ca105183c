// The graph's cover-art cache signed in to a real supysonic (legacy auth).

#include "api/subsonic_api_client.h"
#include "features/server/data/server_config_notifier.h"
#include "graph_test_support.h"
#include "features/player/data/linux_mpris_bridge.h"
#include "features/player/data/playback_art_cache.h"
#include "providers/cover_art_cells.h"
#include "providers/playback_engine_assembly.h"
#include "support/fresh_home.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

TEST(CoverArtCacheServerTest, CoversLoadAndReSignedUrlsShareOneCredentialFreeEntry)
{
    test::FreshHome home;
    test::SupysonicServer server;
    QString error;
    ASSERT_TRUE(server.start(&error)) << error.toStdString();

    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    // Three things become ready in turn: the configuration has to be loaded before a server is
    // saved, and the client and the host list must be there before covers are fetched.
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    runTask(graph.serverConfigState().saveServer(test::supysonicModel(server)));
    const std::shared_ptr<SubsonicApiClient> client = graph.subsonicApi();
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !graph.serverHosts().value().isEmpty(); }));

    QString coverId;
    for (const Album& album : runTask(client->getAlbumList2(QStringLiteral("alphabeticalByName"), 20))) {
        if (album.coverArt && !album.coverArt->isEmpty()) {
            coverId = *album.coverArt;
            break;
        }
    }
    ASSERT_FALSE(coverId.isEmpty()) << "the generated library has a cover";

    CoverArtCache& cache = graph.coverArt().coverArtCacheManager();
    // The key is built from the cover id and the size, not from the address. That is how two
    // separately made addresses meet in one entry.
    const QString key = coverArtImageCacheKey(coverId, 120);
    const QUrl firstUrl = client->coverArtUrl(coverId, 120);
    const QUrl secondUrl = client->coverArtUrl(coverId, 120);
    const QString first = runTask(cache.getFile(firstUrl.toString(), key), 30s);
    const QString second = runTask(cache.getFile(secondUrl.toString(), key), 30s);
    EXPECT_EQ(first, second);
    const QByteArray bytes = test::fileBytes(first);
    EXPECT_TRUE(sniffedImageExtension(bytes).has_value());
    // The suffix follows from the bytes of the stored file, so it is checked against those and not
    // against a fixed type.
    EXPECT_TRUE(first.endsWith(*sniffedImageExtension(bytes)));
    ASSERT_EQ(cache.store().entries().size(), 1);

    // The index is read from disk below, so pending changes must be written first.
    cache.store().flush();
    const QByteArray index = test::fileBytes(cache.store().indexPath());
    // An empty index would pass each of the absence checks that follow.
    ASSERT_FALSE(index.isEmpty());
    // The login parameters of a Subsonic address: user, token, salt and password, with the prefix
    // of a hex-encoded password.
    for (const char* parameter : {"u=", "t=", "s=", "p=", "enc:"}) {
        EXPECT_FALSE(index.contains(parameter)) << parameter;
    }
    EXPECT_FALSE(index.contains(server.username().toUtf8()));
    EXPECT_FALSE(index.contains(server.password().toUtf8()));

    // The media controls' copy: the address handed in carries no login, the
    // graph's policy signs it for the server, and the desktop is given a file.
    const std::shared_ptr<void> live = std::make_shared<int>(0);
    QTemporaryDir root;
    PlaybackArtCache art({.fileService = std::make_shared<CoverArtHttpFileService>(playbackArtworkPolicyOf(graph, live)),
                          .cacheDirectory = [dir = root.path()] { return dir; },
                          .keyDirectory = [dir = root.path()] { return dir; }});
    const QUrl unsigned_(credentialFreeCoverArtUrl(client->coverArtUrl(coverId, 120)));
    ASSERT_FALSE(unsigned_.query().contains(QLatin1String("p=")));
    const std::optional<QString> copy = runTask(art.resolve(coverId, unsigned_), 30s);
    ASSERT_TRUE(copy.has_value());
    // The same bytes as the signed download show that the server accepted the request, although
    // the address passed in had no password parameter.
    EXPECT_EQ(test::fileBytes(*copy), bytes);
    PlaybackQueueItem item;
    // The item carries the signed address as well as the local copy. The copy has to win, because
    // this string is given to the desktop and the address holds a login.
    item.artUri = client->coverArtUrl(coverId, 120);
    item.extras.set(QStringLiteral("artCacheFile"), *copy);
    EXPECT_EQ(mprisArtUrlFor(item), QUrl::fromLocalFile(*copy).toString(QUrl::FullyEncoded));
    // The art cache goes first, as its file service works with a policy taken from the graph.
    art.dispose();
    runTask(graph.dispose(), 30s);
}

} // namespace
} // namespace tarlo
