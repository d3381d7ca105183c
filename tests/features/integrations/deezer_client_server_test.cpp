/*
 * Tests the Deezer client on its own against a local server: how it reacts to quota errors, which
 * bodies it treats as errors, and how it reads items. Pauses are recorded instead of waited for,
 * and the manual clock decides whether a pause is still running. The quota tests therefore depend
 * on when a test advances the clock between calls.
 */
#include "api/deezer_api_client.h"
#include "integration_test_support.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// Sent with status 200, so the client can recognise the quota error only from the body.
constexpr char kQuota[] = R"({"error":{"type":"Exception","message":"Quota limit exceeded","code":4}})";

// The pause hook notes each pause in whole seconds and returns at once. The list it appends to is
// declared before the client.
struct DeezerFixture : ::testing::Test {
    DeezerFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
        , client(harness.factory.createExternalHttpClient(
                     IntegrationService::deezer, DeezerApiClient::baseOptions(server.baseUrl().resolved(QUrl(QStringLiteral("/"))))),
                 clock.clock(), [this](std::chrono::milliseconds pause) { pauses.append(pause.count() / 1000); })
    {
    }
    std::function<Response(const LoopbackHttpServer::Request&)> handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"data":[]})");
    };
    test::IntegrationHarness harness;
    test::ManualClock clock;
    QList<qint64> pauses;
    LoopbackHttpServer server;
    DeezerApiClient client;
};

TEST_F(DeezerFixture, QuotaPausesGrowToEightySeconds)
{
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(kQuota); };
    // Each round starts after the previous pause is over, so its first quota answer counts as a
    // new hit and doubles the pause: 5, 10, 20, 40, 80. The sixth stays at the ceiling of 80.
    for (int i = 0; i < 6; ++i) {
        EXPECT_THROW(runTask(client.chartTracks(false)), DeezerApiException);
        // The next request leaves after the pause has ended.
        clock.advance(std::chrono::seconds(pauses.isEmpty() ? 0 : pauses.last()));
    }
    // chartTracks retries quota errors: only the first answer of each call
    // raised the pause, the retries came back within it.
    EXPECT_EQ(pauses, (QList<qint64>{5, 10, 20, 40, 80, 80}));
    // Each call sends one request and three retries.
    EXPECT_EQ(server.requests().size(), 6 * 4);
}

TEST_F(DeezerFixture, QuotaRetriesPerLane)
{
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(kQuota); };
    try {
        runTask(client.searchTracks(QStringLiteral("x")));
        ADD_FAILURE();
    } catch (const DeezerApiException& error) {
        EXPECT_EQ(error.code(), 4);
        EXPECT_EQ(error.toString(), QStringLiteral("DeezerApiException(code: 4, type: Exception)"));
    }
    // An ordinary call sends 1 + 3 requests. The background call below adds 1 + 1, which makes 6,
    // and the call without quota retries adds 1, which makes 7.
    EXPECT_EQ(server.requests().size(), 4);
    EXPECT_THROW(runTask(client.searchTracks(QStringLiteral("x"), 100, {.background = true})), DeezerApiException);
    EXPECT_EQ(server.requests().size(), 6);
    EXPECT_THROW(runTask(client.searchTracks(QStringLiteral("x"), 100, {.retryQuota = false})), DeezerApiException);
    EXPECT_EQ(server.requests().size(), 7);
    // The clock never moves in this test, so all seven quota answers fall within the first pause
    // and raise it just once.
    EXPECT_EQ(pauses, QList<qint64>{5});
}

TEST_F(DeezerFixture, CleanAnswerInsideAPauseKeepsTheCount)
{
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(kQuota); };
    EXPECT_THROW(runTask(client.artistRadio(1, 10)), DeezerApiException);
    EXPECT_EQ(client.quotaHits(), 1);
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"data":[]})"); };
    runTask(client.artistRadio(1, 10));
    // The good answer came while the pause was still running, so it does not prove that the quota
    // has recovered and the count stays.
    EXPECT_EQ(client.quotaHits(), 1);
    // Once the 5 seconds are over, a good answer does reset the count, and the next quota error
    // would start from the shortest pause again.
    clock.advance(5s);
    runTask(client.artistRadio(1, 10));
    EXPECT_EQ(client.quotaHits(), 0);
}

TEST_F(DeezerFixture, NoDataAndBadBodies)
{
    handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"error":{"type":"DataException","message":"no data","code":800}})");
    };
    // Code 800 means there is nothing to return, so lists come back empty and single items absent,
    // without an exception.
    EXPECT_TRUE(runTask(client.relatedArtists(7)).isEmpty());
    EXPECT_FALSE(runTask(client.artist(7)));
    EXPECT_FALSE(runTask(client.track(7)));

    struct Case {
        QByteArray body;
        std::optional<qint64> code;
        std::optional<QString> type;
    };
    // A body that is no JSON object is reported as a FormatException without a code. Codes are
    // read leniently: the text "300" becomes 300 and 12.7 is cut to 12. A missing type stays
    // empty.
    const Case cases[] = {
        {"[1,2]", std::nullopt, QStringLiteral("FormatException")},
        {"not json", std::nullopt, QStringLiteral("FormatException")},
        {R"({"error":{"type":"OAuthException","code":"300"}})", 300, QStringLiteral("OAuthException")},
        {R"({"error":{"code":12.7}})", 12, std::nullopt},
    };
    for (const auto& c : cases) {
        // The handler refers to the loop variable, which works because the request ends within the
        // same round and the handler is replaced after the loop.
        handler = [&c](const LoopbackHttpServer::Request&) { return Response::json(c.body); };
        try {
            runTask(client.searchArtists(QStringLiteral("x")));
            ADD_FAILURE() << c.body.toStdString();
        } catch (const DeezerApiException& error) {
            EXPECT_EQ(error.code(), c.code);
            EXPECT_EQ(error.type(), c.type);
        }
    }
    // A failed HTTP status keeps the transport's exception type, so callers can tell it from an
    // error that Deezer describes in its body.
    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 500, "Oops"); };
    EXPECT_THROW(runTask(client.chartTracks()), ExternalHttpException);
}

TEST_F(DeezerFixture, QueriesArriveIntactAndItemsWithoutIdsAreDropped)
{
    // Of the five entries only "42" and 7 have a usable id. Id 0, the id "abc" and the bare number
    // 5 are dropped without failing the whole list.
    handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"data":[{"id":0,"title":"zero"},{"id":"abc","title":"text"},)"
                              R"({"id":"42","title":"  Forty Two  ","title_short":"","artist":{"id":3,"name":"A"}},)"
                              R"({"id":7,"title":"Seven"},5]})");
    };
    const auto tracks = runTask(client.searchTracks(QStringLiteral("  C++ & Me  "), 50));
    ASSERT_EQ(tracks.size(), 2);
    EXPECT_EQ(tracks[0].id, 42);
    EXPECT_EQ(tracks[0].title, QStringLiteral("Forty Two"));
    // An empty short title reads as absent, so callers need not handle an empty text separately.
    EXPECT_FALSE(tracks[0].titleShort);
    const auto& request = server.requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/search/track"));
    // The plus signs and the ampersand would change the query if they were sent unescaped. The
    // outer spaces are trimmed before sending.
    EXPECT_EQ(request.queryValue(QStringLiteral("q")), QStringLiteral("C++ & Me"));
    EXPECT_EQ(request.queryValue(QStringLiteral("limit")), QStringLiteral("50"));

    const auto before = server.requests().size();
    // Blank searches and id 0 cannot match anything, so they are answered without a request.
    EXPECT_TRUE(runTask(client.searchTracks(QStringLiteral("   "))).isEmpty());
    EXPECT_TRUE(runTask(client.searchAlbums(QString())).isEmpty());
    EXPECT_FALSE(runTask(client.track(0)));
    EXPECT_EQ(server.requests().size(), before);

    handler = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"id":9,"name":"Nine","nb_fan":"12"})"); };
    const auto artist = runTask(client.artist(9));
    ASSERT_TRUE(artist);
    EXPECT_EQ(artist->fanCount, 12);
    EXPECT_EQ(server.requests().last().path, QStringLiteral("/artist/9"));
}

} // namespace
} // namespace tarlo
