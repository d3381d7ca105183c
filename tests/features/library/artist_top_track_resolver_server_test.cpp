/*
 * Runs the resolver that turns top-track seeds into playable songs, against a test database, a
 * match store on a temporary directory and, where a test needs one, a Subsonic server. The resolve
 * helper builds a new resolver for each call and collects the lists it reports, the last of which
 * is the settled result. The database and the store live on between calls within a test, so a
 * second call shows what the first one remembered. Passing a null client leaves only the library
 * and the remembered matches to answer.
 */
#include "database/dao_test_fixture.h"

#include "api/support/server_test_support.h"
#include "database/daos/library_dao.h"
#include "features/integrations/data/integration_json_cache.h"
#include "features/library/data/artist_top_track_resolver.h"

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

ArtistTopTrackSeed seed(qint64 rank, const QString& title, const QString& artist)
{
    ArtistTopTrackSeed s;
    s.rank = rank;
    s.title = title;
    s.artist = artist;
    s.source = ArtistTopTrackSource::lastFm;
    return s;
}

class ArtistTopTrackResolverTest : public test::DaoTest {
protected:
    // The base fixture goes first because the DAO is built on its *db_.
    void SetUp() override
    {
        DaoTest::SetUp();
        library_ = std::make_unique<LibraryDao>(*db_);
        store_ = std::make_unique<ArtistTopTrackMatchStore>(QStringLiteral("acct"), cache_);
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the DAO refers to the database, so it is released before the
        // base fixture tears down.
        store_.reset();
        library_.reset();
        DaoTest::TearDown();
    }

    // Returns the reported lists in order, so callers can check both how many came and how a row
    // changed between them. The artist id is fixed, which is why the tests look up "artist-1" in
    // the store.
    QList<QList<ResolvedArtistTopTrack>> resolve(SubsonicApiClient* api, const QList<ArtistTopTrackSeed>& seeds,
                                                 ArtistTopTrackResolveOptions options = {})
    {
        ArtistTopTrackResolver resolver(api, *library_, nullptr, *store_);
        QList<QList<ResolvedArtistTopTrack>> lists;
        auto onList = [&lists](const QList<ResolvedArtistTopTrack>& rows) {
            lists.append(rows);
            return true;
        };
        // The callback writes to a local list, which is sound because runTask returns only when
        // the resolve has ended. The wait after it has a condition that is never true, so it lasts
        // its full 50 ms; without it a test could read the store before the save has landed.
        runTask(resolver.resolve(QStringLiteral("artist-1"), CancellationToken(), seeds, onList, options));
        // The save is handed off; let it run.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(50));
        return lists;
    }

    QTemporaryDir home_;
    IntegrationJsonCache cache_{[this] { return home_.path(); }};
    std::unique_ptr<LibraryDao> library_;
    std::unique_ptr<ArtistTopTrackMatchStore> store_;
};

TEST_F(ArtistTopTrackResolverTest, NoSeedsGiveOneEmptyList)
{
    const auto lists = resolve(nullptr, {});
    // A caller waiting for rows still gets its one callback, so it can tell "nothing to show" from
    // "not finished".
    ASSERT_EQ(lists.size(), 1);
    EXPECT_TRUE(lists.front().isEmpty());
}

TEST_F(ArtistTopTrackResolverTest, LibrarySongsMatchLocallyAndAreRemembered)
{
    exec(QStringLiteral("INSERT INTO songs (id, title, artist_name, duration) VALUES ('lib1', 'Song One', 'Band', 200)"));
    // The song was inserted with plain SQL, so the search index is refreshed by hand before the
    // resolver looks for its title.
    runTask(library_->refreshSongSearchIndex());
    const auto first = resolve(nullptr, {seed(1, "Song One", "Band"), seed(2, "Unknown", "Band")});
    ASSERT_EQ(first.size(), 1);
    ASSERT_TRUE(first.last().at(0).song);
    EXPECT_EQ(first.last().at(0).song->id, QStringLiteral("lib1"));
    EXPECT_FALSE(first.last().at(1).song);
    // Two seeds but one entry: without a client no search could confirm that "Unknown" is missing,
    // so that miss is not remembered and a later call with a server can still look for it.
    EXPECT_EQ(store_->load(QStringLiteral("artist-1")).size(), 1);

    // Renamed in the library: the remembered id still finds it.
    exec(QStringLiteral("UPDATE songs SET title = 'Renamed' WHERE id = 'lib1'"));
    const auto second = resolve(nullptr, {seed(1, "Song One", "Band")});
    ASSERT_TRUE(second.last().at(0).song);
    // The new title shows that the song is read from the library again; the store supplies the id,
    // not a copy of the row.
    EXPECT_EQ(second.last().at(0).song->title, QStringLiteral("Renamed"));
}

TEST_F(ArtistTopTrackResolverTest, RememberedMissesSkipTheSearchForADay)
{
    int searches = 0;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) {
        // Only search3 requests count, so another endpoint the client may call does not disturb
        // the numbers below.
        searches += r.path.endsWith(QLatin1String("search3.view")) ? 1 : 0;
        return Response::subsonicOk(R"("searchResult3":{})");
    });
    auto api = test::makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw"),
                                                                     QStringLiteral("1.16.1"), SubsonicAuthType::token});
    const QList<ArtistTopTrackSeed> seeds{seed(1, "Nowhere", "Band")};
    ArtistTopTrackResolveOptions pending;
    pending.yieldPendingRows = true;
    const auto first = resolve(api.get(), seeds, pending);
    // With pending rows asked for, the first list arrives before the search has settled, its row
    // marked as matching. The second is the result, with the mark cleared although no song was
    // found.
    ASSERT_EQ(first.size(), 2);
    EXPECT_TRUE(first.front().at(0).matching);
    EXPECT_FALSE(first.last().at(0).matching);
    EXPECT_EQ(searches, 1);

    // The miss from the first call is still fresh, so the count stays at 1.
    resolve(api.get(), seeds);
    EXPECT_EQ(searches, 1);
    ArtistTopTrackResolveOptions again;
    // Overrides a remembered miss: the seed is searched again and the count goes from 1 to 2.
    again.researchUnmatched = true;
    resolve(api.get(), seeds, again);
    EXPECT_EQ(searches, 2);
}

TEST_F(ArtistTopTrackResolverTest, AServerMatchIsKeptAsAProvisionalCopyAndRemembered)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& r) {
        // The expected query is the title and the artist joined by a space. Any other query, such
        // as the one for "Lost", gets an empty result and ends as a miss.
        if (r.queryValue(QStringLiteral("query")) == QLatin1String("Found Band")) {
            return Response::subsonicOk(R"("searchResult3":{"song":[)"
                                        R"({"id":"ext-x1","title":"Found","artist":"Band","isDir":false},)"
                                        R"({"id":"srv1","title":"Found","artist":"Band","isDir":false,"duration":200}]})");
        }
        return Response::subsonicOk(R"("searchResult3":{})");
    });
    auto api = test::makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw"),
                                                                     QStringLiteral("1.16.1"), SubsonicAuthType::token});
    ArtistTopTrackResolveOptions progress;
    // Asks for a progress list after each settled seed, so the number of lists is not checked
    // here, only the last one.
    progress.progressEvery = 1;
    const auto lists = resolve(api.get(), {seed(1, "Found", "Band"), seed(2, "Lost", "Band")}, progress);
    const QList<ResolvedArtistTopTrack>& last = lists.last();
    ASSERT_TRUE(last.at(0).song);
    // The server's own copy wins over the outside one.
    EXPECT_EQ(last.at(0).song->id, QStringLiteral("srv1"));
    EXPECT_FALSE(last.at(1).song);
    EXPECT_FALSE(last.at(0).matching || last.at(1).matching);
    // The server's song is not in the library yet, so a provisional row is written for it. Only
    // the chosen copy gets one, not ext-x1. That row is what lets the call below answer with a
    // null client.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE is_provisional = 1")), QStringList{"srv1"});

    // Answered from memory without the server.
    const auto remembered = resolve(nullptr, {seed(1, "Found", "Band")});
    ASSERT_TRUE(remembered.last().at(0).song);
    EXPECT_EQ(remembered.last().at(0).song->id, QStringLiteral("srv1"));
}

TEST_F(ArtistTopTrackResolverTest, Search3OnSupysonicSettlesEverySeed)
{
    test::SupysonicServer* supysonic = test::SupysonicServer::shared();
    // This test needs a real server and is skipped, not failed, where none is running.
    if (!supysonic) {
        GTEST_SKIP() << "supysonic is not running";
    }
    auto api = test::makeClient(supysonic->baseUrl(), SubsonicAuthConfig{supysonic->username(), supysonic->password(),
                                                                         QStringLiteral("1.10.2"),
                                                                         SubsonicAuthType::legacyPassword});
    const test::SupysonicServer::TrackSpec& track = test::SupysonicServer::library().front();
    const auto lists = resolve(api.get(), {seed(1, track.title, track.artist), seed(2, "No Such Song", track.artist)});
    const QList<ResolvedArtistTopTrack>& last = lists.last();
    ASSERT_EQ(last.size(), 2);
    EXPECT_FALSE(last.at(1).song);
    // Whether the server's search finds the track is left open; if it does, it has to be the right
    // one. The invented title must stay without a song either way.
    if (last.at(0).song) {
        EXPECT_EQ(last.at(0).song->title, track.title);
    }
    // Both searches ran to their end: each seed is remembered.
    EXPECT_EQ(store_->load(QStringLiteral("artist-1")).size(), 2);
}

} // namespace
} // namespace tarlo
