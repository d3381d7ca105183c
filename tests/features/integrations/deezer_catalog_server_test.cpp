/*
 * Checks how the catalog saves requests: lists and details go to a JSON cache on disk, and
 * searches are remembered for some minutes. The server's request count is the main evidence, since
 * a call answered from storage leaves it unchanged. Time moves only when a test advances the
 * manual clock, which serves the cache, the client and the catalog alike.
 */
#include "features/integrations/data/deezer_catalog.h"
#include "features/integrations/data/integration_json_cache.h"
#include "integration_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

struct CatalogFixture : ::testing::Test {
    CatalogFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
        , client(harness.factory.createExternalHttpClient(
                     IntegrationService::deezer, DeezerApiClient::baseOptions(server.baseUrl().resolved(QUrl(QStringLiteral("/"))))),
                 clock.clock(), [](std::chrono::milliseconds) {})
    {
    }
    // A new catalog over the same cache directory stands for a restart of the program: whatever it
    // still knows must have come from disk.
    std::unique_ptr<DeezerCatalog> makeCatalog()
    {
        return std::make_unique<DeezerCatalog>(client, cache, clock.clock(), [this](const QString& l) { debugLines.append(l); });
    }
    // The default answer holds a single track, so a list of size 1 shows that the answer was
    // parsed and not replaced by an empty one.
    std::function<Response(const LoopbackHttpServer::Request&)> handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"data":[{"id":1,"title":"One","artist":{"id":5,"name":"Five"}}]})");
    };
    test::IntegrationHarness harness;
    test::ManualClock clock;
    QTemporaryDir home;
    IntegrationJsonCache cache{[this] { return home.path(); }, [this] { return clock.wall; }, [](const QString&) {}};
    QStringList debugLines;
    LoopbackHttpServer server;
    DeezerApiClient client;
};

TEST_F(CatalogFixture, ChartIsCachedAcrossRestartsForSixHours)
{
    const auto first = runTask(makeCatalog()->chart());
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(runTask(makeCatalog()->chart()), first);
    EXPECT_EQ(server.requests().size(), 1);
    // The limit is exclusive: at exactly six hours the chart is already stale and is requested
    // again.
    clock.advance(6h);
    runTask(makeCatalog()->chart());
    EXPECT_EQ(server.requests().size(), 2);
}

TEST_F(CatalogFixture, UnknownArtistIsRememberedAsNull)
{
    handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"error":{"type":"DataException","message":"no data","code":800}})");
    };
    auto catalog = makeCatalog();
    // The "no data" error is an answer and not a failure. It is stored as null, so the second call
    // needs no request.
    EXPECT_FALSE(runTask(catalog->artistDetails(77)));
    EXPECT_FALSE(runTask(catalog->artistDetails(77)));
    EXPECT_EQ(server.requests().size(), 1);
    // The top list is stored separately from the details, so it costs one request of its own, and
    // its empty result is remembered as well.
    EXPECT_TRUE(runTask(catalog->artistTop5(77)).isEmpty());
    EXPECT_TRUE(runTask(catalog->artistTop5(77)).isEmpty());
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("limit")), QStringLiteral("5"));
}

TEST_F(CatalogFixture, WrongShapeReadsEmptyWithoutARequest)
{
    // Seeds entries of the wrong JSON type, a text where a list belongs and an array where an
    // object belongs. They still count as hits: the reader gets an empty result and no request
    // goes out.
    cache.write(QStringLiteral("deezer.artist-related"), QStringLiteral("9"), jsonString(QStringLiteral("text")), 1h);
    cache.write(QStringLiteral("deezer.track"), QStringLiteral("9"), OrderedJson::array(), 1h);
    auto catalog = makeCatalog();
    EXPECT_TRUE(runTask(catalog->relatedArtists(9)).isEmpty());
    EXPECT_FALSE(runTask(catalog->track(9)));
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CatalogFixture, FailuresStoreNothing)
{
    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 500, "Oops"); };
    auto catalog = makeCatalog();
    EXPECT_THROW(runTask(catalog->artistAlbums(3)), ExternalHttpException);
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"data":[{"id":4,"title":"A"}]})"); };
    // The failed call left no entry, so this one has to ask again. The total of 2 also shows that
    // the 500 was not retried.
    EXPECT_EQ(runTask(catalog->artistAlbums(3)).size(), 1);
    EXPECT_EQ(server.requests().size(), 2);
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("limit")), QStringLiteral("100"));
}

TEST_F(CatalogFixture, SearchMemo)
{
    auto catalog = makeCatalog();
    runTask(catalog->searchTracks(QStringLiteral("Daft  Punk")));
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("limit")), QStringLiteral("25"));
    clock.advance(9min);
    // Case and runs of spaces do not matter, so this finds the answer stored for "Daft  Punk" nine
    // minutes earlier.
    runTask(catalog->searchTracks(QStringLiteral(" daft punk ")));
    EXPECT_EQ(server.requests().size(), 1);
    // The kind of search belongs to the key, so the same words for albums are a new request.
    runTask(catalog->searchAlbums(QStringLiteral("daft punk")));
    EXPECT_EQ(server.requests().size(), 2);
    // Eleven minutes have now passed since the first search. The hit at nine minutes did not
    // extend the entry's life.
    clock.advance(2min);
    runTask(catalog->searchTracks(QStringLiteral("Daft Punk")));
    EXPECT_EQ(server.requests().size(), 3);

    // A failed search leaves the memo as it was.
    handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"error":{"type":"Exception","code":4}})");
    };
    EXPECT_THROW(runTask(catalog->searchArtists(QStringLiteral("x"), std::nullopt)), DeezerApiException);
    const auto afterFailure = server.requests().size();
    EXPECT_THROW(runTask(catalog->searchArtists(QStringLiteral("x"))), DeezerApiException);
    // Only growth is checked, because a quota error can be retried within one call and so adds
    // more than one request.
    EXPECT_GT(server.requests().size(), afterFailure);
    // The server now answers everything with an error, so this one track can only come from the
    // memo.
    EXPECT_EQ(runTask(catalog->searchTracks(QStringLiteral("daft punk"))).size(), 1);
    // The parts are the kind, the default limit of 25 and the normalised text: "  A \t B " is
    // trimmed, its inner blanks become one space, and it is lowercased.
    EXPECT_EQ(DeezerCatalog::memoKey(QStringLiteral("track"), QStringLiteral("  A \t B ")), QStringLiteral("track:25:a b"));
}

} // namespace
} // namespace tarlo
