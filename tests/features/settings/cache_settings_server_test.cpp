// The storage page's album-art pre-cache against a real supysonic (legacy
// auth): every distinct cover of the catalogue lands in the cover-art cache;
// and, against a stub serving any cover, an id stored with blanks around it
// is kept under the key its trimmed id gives.

#include "api/subsonic_api_client.h"
#include "app/wiring/settings_screens.h"
#include "database/tarlo_database.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "features/server/data/server_config_notifier.h"
#include "features/settings/presentation/cache_settings_view_model.h"
#include "providers/app_graph.h"
#include "providers/cover_art_cells.h"
#include "../../providers/graph_test_support.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/supysonic_server.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// The steps depend on their order: the server answers first, then the graph loads its stored
// configuration, then the new server is saved, and only then does the client exist to list albums.
TEST(CacheSettingsServerTest, PreCachingFetchesEveryDistinctCoverOnce)
{
    // Declared first and so destroyed last: the graph, its connections and the page all go away
    // before the home they work in.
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
    // The host set is awaited on its own, because a client that is already there does not show
    // that the hosts have arrived too.
    ASSERT_TRUE(waitUntil([&] { return !graph.serverHosts().value().isEmpty(); }));

    // The catalogue: the server's albums, one sharing another's cover, one
    // with an empty id and one whose cover the server does not have.
    QStringList covers;
    // Numbers the inserted rows a0, a1 and so on, which cannot collide with the ids dup, blank and
    // gone added below.
    int n = 0;
    for (const Album& album : runTask(client->getAlbumList2(QStringLiteral("alphabeticalByName"), 20))) {
        // An album without a cover adds neither a row nor a list entry, so covers and the inserted
        // rows stay in step. The list is not deduplicated: the totals below hold while the
        // server's albums have different cover ids.
        if (album.coverArt && !album.coverArt->isEmpty()) {
            covers << *album.coverArt;
            runTask(graph.database().execute(QStringLiteral("INSERT INTO albums (id, name, cover_art) VALUES (?, ?, ?)"),
                                             {QStringLiteral("a%1").arg(n++), album.name, *album.coverArt}));
        }
    }
    // Without this check an empty catalogue would reach covers.first() below, which needs at least
    // one element.
    ASSERT_FALSE(covers.isEmpty());
    // Of these three rows only 'gone' raises the expected total: 'dup' repeats an id already
    // counted and 'blank' has no cover to ask for.
    runTask(graph.database().execute(QStringLiteral("INSERT INTO albums (id, name, cover_art) VALUES "
                                                    "('dup', 'Dup', ?), ('blank', 'Blank', ''), "
                                                    "('gone', 'Gone', 'no-such-cover')"),
                                     {covers.first()}));

    CacheSettingsViewModel page(cacheSettingsDepsOf(graph));
    runTask(page.loaded());
    // Connected before the run starts, so a notice cannot slip past the count awaited below.
    QSignalSpy notices(&page, &CacheSettingsViewModel::noticeRequested);
    QList<QString> progress;
    QObject::connect(&page, &CacheSettingsViewModel::changed, [&] {
        // The changed signal may repeat a text, so equal neighbours are stored once, and states
        // outside the run are left out.
        if (page.preCaching() && (progress.isEmpty() || progress.last() != page.preCacheText())) {
            progress << page.preCacheText();
        }
    });
    page.preCacheAllCoverArt();
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 60s));
    // With three server covers the total is 3 + 1 = 4: the missing cover is counted as work, and
    // so appears in the progress and in the closing notice, though the store ends with three
    // entries.
    const qint64 total = covers.size() + 1;
    EXPECT_EQ(notices.first().first().toString(),
              QStringLiteral("Done \u2014 cached %1 album art images.").arg(total));
    EXPECT_EQ(progress.first(), QStringLiteral("Caching 0 of %1...").arg(total));
    EXPECT_EQ(progress.last(), QStringLiteral("Caching %1 of %1...").arg(total));
    EXPECT_FALSE(page.preCaching());
    // Each served cover once; the missing one is skipped.
    EXPECT_EQ(graph.coverArt().coverArtCacheManager().store().entries().size(), covers.size());
    // Pending settings writes are let finish before the graph they belong to is disposed.
    runTask(graph.settingsWrites().waitForAll());
    runTask(graph.dispose());
}

TEST(CacheSettingsServerTest, APaddedCoverIdIsKeptUnderItsTrimmedId)
{
    // Filled through the buffer in the block below, whose end closes the buffer before the bytes
    // are copied into the stub.
    QByteArray png;
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
    }
    // The handler holds its own copy of the image bytes. The stub is declared before the graph, so
    // it outlives the client that calls it.
    test::LoopbackHttpServer stub([png](const test::LoopbackHttpServer::Request& request) {
        // Both spellings of the endpoint are matched, with and without the .view suffix. The id
        // asked for is not looked at, so a padded id would get an image as well and only the
        // stored key can show the trimming.
        if (request.path.endsWith(QLatin1String("getCoverArt")) || request.path.endsWith(QLatin1String("getCoverArt.view"))) {
            test::LoopbackHttpServer::Response image;
            image.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("image/png")));
            image.body = png;
            return image;
        }
        return test::LoopbackHttpServer::Response::subsonicOk();
    });
    test::FreshHome home;
    test::SwitchableConnections connections;
    AppGraph graph(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph.serverConfigState().isLoaded(); }));
    ServerConfigModel model;
    model.name = QStringLiteral("stub");
    model.url = stub.baseUrl().toString();
    model.username = QStringLiteral("bob");
    model.password = QStringLiteral("pw");
    model.apiVersion = QStringLiteral("1.16.1");
    runTask(graph.serverConfigState().saveServer(model));
    ASSERT_NE(graph.subsonicApi(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !graph.serverHosts().value().isEmpty(); }));
    runTask(graph.database().execute(
        QStringLiteral("INSERT INTO albums (id, name, cover_art) VALUES ('a', 'Padded', ' cover-1 ')")));

    CacheSettingsViewModel page(cacheSettingsDepsOf(graph));
    runTask(page.loaded());
    QSignalSpy notices(&page, &CacheSettingsViewModel::noticeRequested);
    page.preCacheAllCoverArt();
    ASSERT_TRUE(waitUntil([&] { return notices.count() == 1; }, 60s));
    QStringList keys;
    // The keys of the whole store are collected, so the comparison below also fails if a second
    // entry was kept under the padded id.
    for (const CoverArtCacheEntry& entry : graph.coverArt().coverArtCacheManager().store().entries()) {
        keys << entry.key;
    }
    EXPECT_EQ(keys, QStringList{coverArtImageCacheKey(QStringLiteral("cover-1"), 300)});
    runTask(graph.settingsWrites().waitForAll());
    runTask(graph.dispose());
}

} // namespace
} // namespace tarlo
