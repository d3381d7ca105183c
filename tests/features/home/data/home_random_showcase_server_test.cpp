/*
 * Checks where the albums of the home screen's random showcase come from and in what order they
 * stand. buildHomeRandomAlbumShowcase first tries albums of songs similar to the liked ones, then
 * the server's random albums, and offline it uses the local library; the source of an item tells
 * which of these it was. The fixture supplies a database and the callbacks for the inputs, and
 * SimilarStub plays a server that counts its requests. One test talks to a running supysonic and
 * is skipped without it.
 */
#include "features/home/data/home_random_showcase.h"

#include "api/support/server_test_support.h"
#include "database/dao_test_fixture.h"
#include "database/daos/library_dao.h"
#include "database/tables/albums_table.h"
#include "database/tables/database_tables.h"

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;
using Source = HomeRandomShowcaseSource;

class HomeShowcaseTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        // Built on the database that the base class has just set up, so the base call must come
        // first.
        library_ = std::make_shared<LibraryDao>(*db_);
    }
    void TearDown() override
    {
        // Let go before the base class takes the database down. The callbacks of inputs() hold
        // shares too, but those are locals of the tests and gone by now.
        library_.reset();
        DaoTest::TearDown();
    }
    void album(const QString& id, std::optional<qint64> songs = std::nullopt)
    {
        auto row = AlbumsTableCompanion::insert(id, QStringLiteral("Album ") + id);
        // Without a count the column is left unset, which the showcase treats as an album of
        // unknown length, not as a short one.
        if (songs) {
            row.songCount = songs;
        }
        auto write = [row](Connection& connection) { TableWriter(connection).insert(unattachedTables().albumsTable(), row); };
        runTask(db_->write(write));
    }
    SongsTableData liked(int i, const QString& albumId)
    {
        SongsTableData song;
        song.id = QStringLiteral("liked-%1").arg(i);
        song.title = song.id;
        song.albumId = albumId;
        return song;
    }
    HomeRandomShowcaseInputs inputs(std::shared_ptr<SubsonicApiClient> client = nullptr)
    {
        // The callbacks capture this local copy instead of the fixture, so they keep the DAO alive
        // on their own.
        std::shared_ptr<LibraryDao> library = library_;
        // The fixed seed makes two builds from the same rows come out in the same order.
        return HomeRandomShowcaseInputs{
            .seed = 1234,
            .client = client,
            .catalogAlbums = [library] { return library->getCatalogAlbums(); },
            .starredAlbums = [library] { return library->getLikedAlbums(); },
            .serverRandomAlbums = [client]() -> QCoro::Task<QList<Album>> {
                // The inner lambda captures nothing and takes the client as a parameter, which is
                // copied into the coroutine frame. The client thus survives the co_await even if
                // the closure is gone by then.
                return [](std::shared_ptr<SubsonicApiClient> c) -> QCoro::Task<QList<Album>> {
                    // Without a client the list is empty, not an error, so a build without a
                    // server can still finish.
                    if (!c) {
                        co_return QList<Album>();
                    }
                    co_return co_await c->getAlbumList2(QStringLiteral("random"), 20);
                }(client);
            },
        };
    }
    QStringList ids(const QList<HomeRandomShowcaseAlbum>& items)
    {
        QStringList out;
        for (const auto& item : items) {
            out.append(item.id);
        }
        return out;
    }
    std::shared_ptr<LibraryDao> library_;
};

TEST_F(HomeShowcaseTest, WithoutSimilarSongsTheServersRandomAlbumsAreShown)
{
    auto* server = test::SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    std::shared_ptr<SubsonicApiClient> api(test::makeClient(
        server->baseUrl(), SubsonicAuthConfig{server->username(), server->password(), QStringLiteral("1.10.2"),
                                              SubsonicAuthType::legacyPassword}));
    HomeRandomShowcaseInputs in = inputs(api);
    const QList<Song> songs = runTask(api->search3(QString(), 0, 0, 20)).songs;
    for (const Song& song : songs) {
        in.likedSongs.append(song.toTableData());
    }
    // Five liked songs are the least for which similar songs are asked, as the next test shows.
    // With fewer, the server's random albums would appear without the fallback having been tried.
    ASSERT_GE(in.likedSongs.size(), 5);
    const QList<HomeRandomShowcaseAlbum> items = runTask(buildHomeRandomAlbumShowcase(in), std::chrono::seconds(30));
    ASSERT_EQ(items.size(), 3);
    for (const auto& item : items) {
        EXPECT_EQ(item.source, Source::serverRandom);
    }
}

// A stub with similar songs on new albums and on one the user already
// likes; "stall" holds its answer open.
struct SimilarStub {
    int similar = 0;
    int random = 0;
    bool stall = false;
    // The handler refers to this object, so the stub must not be copied or moved. The server comes
    // after the counters and the flag because its handler uses them.
    LoopbackHttpServer server{[this](const LoopbackHttpServer::Request& r) {
        if (r.path.contains(QLatin1String("getSimilarSongs"))) {
            ++similar;
            if (stall) {
                Response held = Response::subsonicOk();
                // A short body with 100000 bytes announced and the connection left open: the
                // client goes on waiting for the rest.
                held.holdOpen = true;
                held.announcedLength = 100000;
                return held;
            }
            QByteArray list;
            // The seed's id goes into the song ids, so the songs differ from one seed to the next
            // while the albums repeat.
            const QString seed = r.queryValue(QStringLiteral("id"));
            // The liked album is sent first, so its last place in the result must be the work of
            // the showcase.
            for (const char* album : {"liked-album", "n1", "n2", "n3", "n4", "n5", "n6"}) {
                list += QByteArray(R"({"id":"s-)") + album + seed.toUtf8() + R"(","title":"T","albumId":")" + album +
                        R"(","album":"A )" + album + R"(","isDir":false},)";
            }
            // Takes off the comma after the last song, which JSON does not allow.
            list.chop(1);
            return Response::subsonicOk(R"("similarSongs2":{"song":[)" + list + "]}");
        }
        if (r.path.contains(QLatin1String("getAlbumList2"))) {
            ++random;
            return Response::subsonicOk(R"("albumList2":{"album":[{"id":"r1","name":"R1"}]})");
        }
        return Response::subsonicOk();
    }};
    std::shared_ptr<SubsonicApiClient> client()
    {
        return std::shared_ptr<SubsonicApiClient>(test::makeClient(
            server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                                                 SubsonicAuthType::token}));
    }
};

TEST_F(HomeShowcaseTest, LikedDiscoveryShowsNewAlbumsBeforeLikedOnes)
{
    // Puts n3 into the local library under the name "Album n3", while the stub calls it "A n3";
    // the names at the end tell the two apart.
    album(QStringLiteral("n3"), 10);
    SimilarStub stub;
    HomeRandomShowcaseInputs in = inputs(stub.client());
    // Four liked songs are not enough to ask anyone.
    for (int i = 0; i < 4; ++i) {
        in.likedSongs.append(liked(i, QStringLiteral("liked-album")));
    }
    EXPECT_EQ(runTask(buildHomeRandomAlbumShowcase(in)).front().source, Source::serverRandom);
    EXPECT_EQ(stub.similar, 0);

    // The fifth liked song reaches the threshold. All five are from one album, yet three seeds are
    // still drawn from them.
    in.likedSongs.append(liked(4, QStringLiteral("liked-album")));
    const QList<HomeRandomShowcaseAlbum> items = runTask(buildHomeRandomAlbumShowcase(in));
    // Three seeds, each its own request.
    EXPECT_EQ(stub.similar, 3);
    // The three answers name the same seven albums, and each is shown once.
    EXPECT_EQ(ids(items), (QStringList{"n1", "n2", "n3", "n4", "n5", "n6", "liked-album"}));
    for (const auto& item : items) {
        EXPECT_EQ(item.source, Source::likedDiscovery);
    }
    // The library's own row where it has one.
    EXPECT_EQ(items[2].name, QStringLiteral("Album n3"));
    EXPECT_EQ(items[0].name, QStringLiteral("A n1"));
}

TEST_F(HomeShowcaseTest, AStalledSeedIsGivenUpAndTheServersRandomAlbumsFollow)
{
    SimilarStub stub;
    stub.stall = true;
    HomeRandomShowcaseInputs in = inputs(stub.client());
    // Six songs on six albums are enough for the discovery, so what leads to the fallback is the
    // stall and not a lack of seeds.
    for (int i = 0; i < 6; ++i) {
        in.likedSongs.append(liked(i, QStringLiteral("a%1").arg(i)));
    }
    const QList<HomeRandomShowcaseAlbum> items = runTask(buildHomeRandomAlbumShowcase(in), std::chrono::seconds(30));
    // A stalled answer does not stop the other seeds from being asked, and the random list is
    // fetched once for all of them.
    EXPECT_EQ(stub.similar, 3);
    EXPECT_EQ(stub.random, 1);
    EXPECT_EQ(ids(items), QStringList{"r1"});
}

TEST_F(HomeShowcaseTest, LocalAlbumsKeepTheirOrderForOneSeedAndShortOnesGoLast)
{
    for (int i = 0; i < 20; ++i) {
        // Twenty albums, l00 to l19. Only l03 has a song count, and with two songs it is a short
        // one; the other nineteen are of unknown length.
        album(QStringLiteral("l%1").arg(i, 2, 10, QLatin1Char('0')), i == 3 ? std::optional<qint64>(2) : std::nullopt);
    }
    HomeRandomShowcaseInputs in = inputs();
    in.offline = true;
    const QList<HomeRandomShowcaseAlbum> first = runTask(buildHomeRandomAlbumShowcase(in));
    // Twelve of the twenty are shown. The nineteen albums that are not short fill these places, so
    // l03 is left out for any seed.
    ASSERT_EQ(first.size(), 12);
    EXPECT_EQ(runTask(buildHomeRandomAlbumShowcase(in)), first);
    for (const auto& item : first) {
        EXPECT_EQ(item.source, Source::localFallback);
        EXPECT_NE(item.id, QStringLiteral("l03")) << "a two-song EP among the first twelve";
    }
    in.seed = 99;
    EXPECT_NE(ids(runTask(buildHomeRandomAlbumShowcase(in))), ids(first));
    // The EP comes after every album of unknown length.
    const QList<HomeRandomShowcaseAlbum> all = finishHomeShowcase(
        [&] {
            QList<HomeRandomShowcaseAlbum> items;
            // The last value is the song count: two for "ep", unknown for "lp". They go in the
            // wrong way round, so the result proves a reordering.
            items.append(HomeRandomShowcaseAlbum{QStringLiteral("ep"), {}, {}, {}, 0, {}, 2});
            items.append(HomeRandomShowcaseAlbum{QStringLiteral("lp"), {}, {}, {}, 0, {}, std::nullopt});
            return items;
        }());
    EXPECT_EQ(ids(all), (QStringList{"lp", "ep"}));
    // Another filter, another order of the same albums.
    in.seed = 1234;
    // Rows and seed are the same on both sides and just the last flag differs, so the flag must
    // have a part in the shuffle.
    EXPECT_NE(shuffledShowcaseAlbums(runTask(library_->getCatalogAlbums()), 1234, false, false),
              shuffledShowcaseAlbums(runTask(library_->getCatalogAlbums()), 1234, false, true));
}

} // namespace
} // namespace tarlo
