/*
 * Runs the lyrics client over real HTTP against a loopback server, with a manual clock behind its
 * rate-limit window. Each test installs a handler that scripts the server's answers, drives the
 * client's coroutines to their end with runTask, then checks the lyrics returned, the requests
 * recorded or the rate-limit state. The handler is looked up on each request, so a test can swap
 * it between calls while client and server keep their state.
 */
#include "api/lrclib_client.h"
#include "integration_test_support.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

// Member order matters: members are built in declaration order, so handler exists before the
// server that calls it, and harness, clock and server exist before the client made from them.
// Destruction runs the other way, client first.
struct LrclibFixture : ::testing::Test {
    LrclibFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
        , client(harness.factory.createExternalHttpClient(IntegrationService::lrclib,
                                                          LrclibClient::baseOptions(server.baseUrl())),
                 clock.clock())
    {
    }
    // Time left on the manual clock in whole seconds, or nullopt when no window runs. The check
    // has to come first because rateLimitedUntil is dereferenced after it.
    std::optional<qint64> windowSeconds() const
    {
        if (!client.isRateLimited()) {
            return std::nullopt;
        }
        return clock.wall.secsTo(*client.rateLimitedUntil());
    }
    QCoro::Task<std::optional<LrclibLyrics>> get()
    {
        return client.getLyrics(QStringLiteral("Artist"), QStringLiteral("Track"), std::nullopt, std::nullopt);
    }

    std::function<Response(const LoopbackHttpServer::Request&)> handler = [](const LoopbackHttpServer::Request&) {
        return Response::json("{}");
    };
    test::IntegrationHarness harness;
    test::ManualClock clock;
    LoopbackHttpServer server;
    LrclibClient client;
};

TEST_F(LrclibFixture, BackOffGrowsWithConsecutiveAnswers)
{
    struct Step {
        int status;
        std::optional<QByteArray> retryAfter;
        qint64 window;
    };
    // Without Retry-After the window doubles from 60 s, and 429 and 503 count in one series. A
    // header takes the place of the doubled value: 30 stays 30, 3600 is cut to 600, and a date
    // long past still gives 1 second.
    const Step steps[] = {
        {429, std::nullopt, 60},  {503, std::nullopt, 120}, {429, std::nullopt, 240}, {429, std::nullopt, 480},
        {429, std::nullopt, 960}, {429, std::nullopt, 600}, // 16 minutes, cut to the 600 s cap
        {429, "30", 30},          {429, "3600", 600},
        {429, "Wed, 21 Oct 2015 07:28:00 GMT", 1},
    };
    // The cap of 600 s applies to the back-off too.
    for (const auto& step : steps) {
        handler = [&step](const LoopbackHttpServer::Request&) {
            auto response = Response::json("{}", step.status, "Slow down");
            return step.retryAfter ? test::withHeader(response, "Retry-After", *step.retryAfter) : response;
        };
        EXPECT_THROW(runTask(get()), LrclibRateLimitedException);
        EXPECT_EQ(windowSeconds(), std::min<qint64>(step.window, 600)) << step.status;
        // Refused at once while the window runs: no request leaves.
        const auto before = server.requests().size();
        EXPECT_THROW(runTask(get()), LrclibRateLimitedException);
        EXPECT_EQ(server.requests().size(), before);
        // Moves one second past the end, so the next step's request really leaves instead of being
        // refused by the old window.
        clock.advance(std::chrono::seconds(*windowSeconds() + 1));
    }
    // Two calls per step threw, 18 in all, but the count is 9: a refusal without a request is not
    // counted.
    EXPECT_EQ(client.consecutiveRateLimits(), 9);
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"trackName":"T"})"); };
    EXPECT_TRUE(runTask(get()));
    EXPECT_EQ(client.consecutiveRateLimits(), 0);
}

TEST_F(LrclibFixture, AnswersDuringARunningWindowDoNotEscalate)
{
    int call = 0;
    handler = [&call](const LoopbackHttpServer::Request&) {
        ++call;
        auto response = test::withHeader(Response::json("{}", 429, "Slow down"), "Retry-After", call == 1 ? "100" : "5");
        response.delayMs = call == 1 ? 0 : 200;
        return response;
    };
    // Both tasks are created before either is awaited, so both requests leave before the first 429
    // opens a window. The lambda has a name because a coroutine lambda reads its captures from the
    // closure object, which must live until runTask returns.
    auto both = [this]() -> QCoro::Task<int> {
        auto first = get();
        auto second = get();
        int refused = 0;
        for (auto* task : {&first, &second}) {
            try {
                co_await std::move(*task);
            } catch (const LrclibRateLimitedException&) {
                ++refused;
            }
        }
        co_return refused;
    };
    EXPECT_EQ(runTask(both()), 2);
    EXPECT_EQ(call, 2);
    // The second 429 arrives about 200 ms later, inside the window: it neither raises the count to
    // 2 nor replaces the 100 s with its own 5 s. The manual clock stands still, so the full 100 s
    // remain.
    EXPECT_EQ(client.consecutiveRateLimits(), 1);
    EXPECT_EQ(windowSeconds(), 100);
}

TEST_F(LrclibFixture, RequestSentBeforeARateLimitDoesNotResetTheCount)
{
    handler = [](const LoopbackHttpServer::Request& request) {
        if (request.queryValue(QStringLiteral("track_name")) == QLatin1String("slow")) {
            auto response = Response::json(R"({"trackName":"slow"})");
            response.delayMs = 300;
            return response;
        }
        return Response::json("{}", 429, "Slow down");
    };
    auto both = [this]() -> QCoro::Task<void> {
        // Sent first but answered 300 ms late, so its success comes back after the 429. That
        // success says nothing about the time after the limit, hence the count stays at 1.
        auto slow = client.getLyrics(QStringLiteral("A"), QStringLiteral("slow"), std::nullopt, std::nullopt);
        auto limited = get();
        try {
            co_await std::move(limited);
        } catch (const LrclibRateLimitedException&) {
        }
        co_await std::move(slow);
    };
    runTask(both());
    EXPECT_EQ(client.consecutiveRateLimits(), 1);
}

TEST_F(LrclibFixture, LookupQueryAndAnswers)
{
    handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"artistName":" A ","trackName":"T","albumName":null,"duration":215.9,)"
                              R"("syncedLyrics":"[00:01.00] hi","plainLyrics":" hi ","instrumental":false})");
    };
    // A blank album and a duration of 0 count as not given, so neither key is sent.
    const auto lyrics = runTask(client.getLyrics(QStringLiteral("A & B+C"), QStringLiteral("T"), QStringLiteral("  "), 0));
    ASSERT_TRUE(lyrics);
    EXPECT_EQ(lyrics->artistName, QStringLiteral("A"));
    EXPECT_EQ(lyrics->duration, 215);
    EXPECT_EQ(lyrics->plainLyrics, QStringLiteral("hi"));
    EXPECT_TRUE(lyrics->hasPlainLyrics());
    EXPECT_FALSE(lyrics->albumName);
    const auto& request = server.requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/api/get"));
    // Both & and + have a meaning of their own in a query string; the name only comes back whole
    // if the client escaped them.
    EXPECT_EQ(request.queryValue(QStringLiteral("artist_name")), QStringLiteral("A & B+C"));
    EXPECT_FALSE(request.hasQueryKey(QStringLiteral("album_name")));
    EXPECT_FALSE(request.hasQueryKey(QStringLiteral("duration")));

    runTask(client.getLyrics(QStringLiteral("A"), QStringLiteral("T"), QStringLiteral(" Al "), 200));
    // Only a blank album is dropped; other text is sent with its spaces, unlike the answer's
    // fields, which are trimmed.
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("album_name")), QStringLiteral(" Al "));
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("duration")), QStringLiteral("200"));

    struct Case {
        Response response;
        bool found;
    };
    // An empty object, an empty body and a 404 all mean no lyrics, not an error.
    const Case cases[] = {{Response::json("{}"), false}, {Response::json(""), false},
                          {Response::json("{}", 404, "Not Found"), false}};
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) { return c.response; };
        EXPECT_EQ(runTask(get()).has_value(), c.found);
    }
    // A field of the wrong type is an error, whereas a missing one is accepted.
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"artistName":5})"); };
    EXPECT_THROW(runTask(get()), LrclibFormatException);
    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 500, "Oops"); };
    EXPECT_THROW(runTask(get()), ExternalHttpException);
}

TEST_F(LrclibFixture, SearchKeepsObjectsInOrder)
{
    handler = [](const LoopbackHttpServer::Request&) {
        // The number and the string are skipped without failing the whole list, so two of four
        // entries remain.
        return Response::json(R"([1,{"trackName":"one"},"x",{"trackName":"two","instrumental":true}])");
    };
    const auto found = runTask(client.searchLyrics(QStringLiteral("A"), QStringLiteral("T"), /*background=*/true));
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(found[0].trackName, QStringLiteral("one"));
    EXPECT_TRUE(found[1].instrumental);
    EXPECT_EQ(server.requests().last().path, QStringLiteral("/api/search"));
    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 404, "Not Found"); };
    EXPECT_TRUE(runTask(client.searchLyrics(QStringLiteral("A"), QStringLiteral("T"))).isEmpty());
}

} // namespace
} // namespace tarlo
