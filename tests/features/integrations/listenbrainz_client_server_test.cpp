/*
 * Runs ListenBrainzApiClient against a loopback HTTP server and checks its requests, its handling
 * of bad answers and redirects, and the time window in which it holds back after a rate limit. The
 * window belongs to the client object, so tests that need a clean start replace the fixture's
 * client. A manual clock supplies wall and monotonic time, which makes window lengths exact and
 * lets tests move time by hand. Replies come from the handler a test assigns, and the requests the
 * server keeps show what was sent and what was held back.
 */
#include "api/listenbrainz_api_client.h"
#include "features/integrations/data/integration_guard_interceptor.h"
#include "integration_test_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using Response = LoopbackHttpServer::Response;

constexpr char kToken[] = "lb-secret-token-0123";

struct ListenBrainzFixture : ::testing::Test {
    // The client is made in the body, after all members exist, because makeClient needs the
    // server's address, the harness and the clock. As in any such lambda, handler is looked up at
    // each request and can be replaced later.
    ListenBrainzFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
    {
        client = makeClient();
    }
    // A client made here starts without a rate limit window, whatever the previous one had run
    // into.
    std::unique_ptr<ListenBrainzApiClient> makeClient()
    {
        const QUrl base = server.baseUrl().resolved(QUrl(QStringLiteral("/1")));
        return std::make_unique<ListenBrainzApiClient>(
            harness.factory.createExternalHttpClient(IntegrationService::listenBrainz,
                                                     ListenBrainzApiClient::baseOptions(base)),
            clock.clock());
    }
    // The shortest submission, without album or duration, for tests that care about the answer and
    // not the body. The task uses the client held at the time of the call, so it must finish
    // before that client is replaced.
    QCoro::Task<void> playingNow() { return client->submitPlayingNow(QString::fromLatin1(kToken), QStringLiteral("A"), QStringLiteral("T"), std::nullopt, std::nullopt); }
    // Seconds until the window ends, or none.
    std::optional<qint64> windowSeconds() const
    {
        if (!client->rateLimitedUntil() || !client->isRateLimited()) {
            return std::nullopt;
        }
        return clock.wall.secsTo(*client->rateLimitedUntil());
    }
    void TearDown() override
    {
        for (const QString& line : harness.logLines) {
            EXPECT_FALSE(line.contains(QLatin1String(kToken))) << line.toStdString();
        }
    }

    // Enough for a submission, but validateToken needs a boolean valid member, so tests of that
    // call set their own handler.
    std::function<Response(const LoopbackHttpServer::Request&)> handler = [](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"status":"ok"})");
    };
    test::IntegrationHarness harness;
    test::ManualClock clock;
    LoopbackHttpServer server;
    // Destroyed first as the last member, while the server and the clock it works with still
    // exist.
    std::unique_ptr<ListenBrainzApiClient> client;
};

// A successful answer opens a window too, if its headers say that no requests remain.
TEST_F(ListenBrainzFixture, RateLimitHeadersTable)
{
    struct Case {
        const char* remaining;
        const char* resetIn;
        std::optional<qint64> window;
    };
    // A window needs a remaining count of 0 and a positive reset time. The reset of 1000 is cut to
    // 300, -5 opens none, spaces around a number are ignored, and a count that is not a number is
    // treated as no limit.
    const Case cases[] = {
        {"1", "30", std::nullopt}, {"0", "30", 30}, {"0", "1000", 300}, {"0", "-5", std::nullopt},
        {" 0 ", "12", 12},         {"x", "30", std::nullopt},
    };
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) {
            return test::withHeader(test::withHeader(Response::json(R"({"status":"ok"})"), "X-RateLimit-Remaining",
                                                     c.remaining),
                                    "X-RateLimit-Reset-In", c.resetIn);
        };
        // Without a new client, the window opened by one case would make the client refuse the
        // next.
        client = makeClient();
        runTask(playingNow());
        EXPECT_EQ(windowSeconds(), c.window) << c.remaining << "/" << c.resetIn;
    }
}

// When two answers arrive one after the other, the later one must not shorten the window set by
// the earlier one.
TEST_F(ListenBrainzFixture, ConcurrentAnswersOnlyLengthenTheWindow)
{
    // Plain path through the guarded request: headers set by the stub per call order.
    int call = 0;
    handler = [&call](const LoopbackHttpServer::Request&) {
        ++call;
        auto response = test::withHeader(Response::json(R"({"valid":true})"), "X-RateLimit-Remaining", "0");
        // The first request gets 100 seconds at once, the second 10 seconds after a delay of 150
        // ms, so the shorter value arrives last. An unexpected third request would get 200 and
        // break the final check.
        response = test::withHeader(response, "X-RateLimit-Reset-In", call == 1 ? "100" : (call == 2 ? "10" : "200"));
        response.delayMs = call == 1 ? 0 : 150;
        return response;
    };
    // QCoro tasks start running when they are created, so both requests are under way before the
    // first co_await. The lambda is kept in a variable because its coroutine reads this from the
    // closure, which must live until the task is done.
    auto both = [this]() -> QCoro::Task<void> {
        auto first = client->validateToken(QString::fromLatin1(kToken));
        auto second = client->validateToken(QString::fromLatin1(kToken));
        co_await first;
        co_await second;
    };
    runTask(both());
    // Still the 100 of the first answer: the 10 that came later is ignored.
    EXPECT_EQ(windowSeconds(), 100);
}

// With status 429 the client throws and opens a window in every case, even when Retry-After is
// missing or unreadable.
TEST_F(ListenBrainzFixture, TooManyRequestsTable)
{
    struct Case {
        std::optional<QByteArray> retryAfter;
        qint64 window;
    };
    // Missing or unreadable values give 60 seconds. Readable ones are held between 1 and 300, so
    // "0" becomes 1 and "9999" becomes 300, and " 42 " is read as 42.
    const Case cases[] = {{std::nullopt, 60}, {"0", 1}, {"9999", 300}, {"soon", 60}, {" 42 ", 42}};
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) {
            auto response = Response::json("{}", 429, "Too Many Requests");
            if (c.retryAfter) {
                response = test::withHeader(response, "Retry-After", *c.retryAfter);
            }
            return response;
        };
        client = makeClient();
        // A try block instead of EXPECT_THROW, because the end time inside the exception is
        // checked as well. ADD_FAILURE catches the case where nothing is thrown.
        try {
            runTask(playingNow());
            ADD_FAILURE();
        } catch (const ListenBrainzRateLimitedException& error) {
            EXPECT_EQ(clock.wall.secsTo(error.until()), c.window);
        }
        EXPECT_EQ(windowSeconds(), c.window);
        // A running window refuses without a request.
        const auto before = server.requests().size();
        EXPECT_THROW(runTask(playingNow()), ListenBrainzRateLimitedException);
        EXPECT_EQ(server.requests().size(), before);
    }
}

TEST_F(ListenBrainzFixture, WindowCountsOnTheMonotonicClock)
{
    handler = [](const LoopbackHttpServer::Request&) {
        return test::withHeader(Response::json("{}", 429, "Too Many Requests"), "Retry-After", "300");
    };
    EXPECT_THROW(runTask(playingNow()), ListenBrainzRateLimitedException);
    // The wall clock jumps back a day: the window still ends 300 s after it began.
    clock.wall = clock.wall.addDays(-1);
    // At 299 of 300 seconds the window must still hold, and at 301 it must be over. Judged by the
    // wall clock, now a day behind, it would last a day longer.
    clock.monotonic += 299s;
    EXPECT_TRUE(client->isRateLimited());
    clock.monotonic += 2s;
    EXPECT_FALSE(client->isRateLimited());
}

// Goes through the redirect cases one by one with the same client: method, number of hops, origin,
// an ambiguous target and a repeated body.
TEST_F(ListenBrainzFixture, RedirectRules)
{
    // A POST answered 302 is not followed.
    handler = [](const LoopbackHttpServer::Request&) { return test::redirectTo("/1/submit-listens"); };
    try {
        runTask(playingNow());
        ADD_FAILURE();
    } catch (const ListenBrainzUnavailableException& error) {
        EXPECT_EQ(error.statusCode(), 302);
        EXPECT_STREQ(error.what(), "ListenBrainzUnavailableException (HTTP 302)");
    }

    // A GET follows five same-origin hops, and fails on the sixth.
    for (const int hops : {5, 6}) {
        // The first request has no n and counts as 0, and each redirect raises it by one. With
        // hops at 5 the sixth request gets the real answer; with 6 it gets a further redirect,
        // which is no longer followed.
        handler = [hops](const LoopbackHttpServer::Request& request) {
            const int n = request.queryValue(QStringLiteral("n")).toInt();
            if (n < hops) {
                return test::redirectTo("/1/validate-token?n=" + QByteArray::number(n + 1));
            }
            return Response::json(R"({"valid":true,"user_name":"ann"})");
        };
        const auto before = server.requests().size();
        if (hops == 5) {
            EXPECT_EQ(runTask(client->validateToken(QString::fromLatin1(kToken))),
                      (ListenBrainzTokenDetails{true, QStringLiteral("ann")}));
        } else {
            EXPECT_THROW(runTask(client->validateToken(QString::fromLatin1(kToken))), ListenBrainzUnavailableException);
        }
        // Six in both rounds, the first request and five hops: the failing round stops before a
        // seventh.
        EXPECT_EQ(server.requests().size() - before, 6);
        // The token must still be there on the last hop, since all hops stay on the same origin.
        EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Token ") + kToken);
    }

    // Another origin (here another port) is refused: its server, which would
    // accept the token, is never asked.
    LoopbackHttpServer elsewhere([](const LoopbackHttpServer::Request&) {
        return Response::json(R"({"valid":true,"user_name":"ann"})");
    });
    const QByteArray away = elsewhere.baseUrl().toEncoded() + "/1/validate-token";
    handler = [away](const LoopbackHttpServer::Request&) { return test::redirectTo(away, 301); };
    EXPECT_THROW(runTask(client->validateToken(QString::fromLatin1(kToken))), ListenBrainzUnavailableException);
    EXPECT_TRUE(elsewhere.requests().isEmpty());

    // A location of two values (Qt keeps only the last of repeated lines, so
    // a list is how they arrive): the read of the header fails as such, and
    // neither is followed.
    handler = [](const LoopbackHttpServer::Request& request) {
        if (request.path != QLatin1String("/1/validate-token")) {
            return Response::json(R"({"valid":true,"user_name":"ann"})");
        }
        return test::redirectTo("/1/a, /1/b");
    };
    const auto beforeTwo = server.requests().size();
    try {
        runTask(client->validateToken(QString::fromLatin1(kToken)));
        ADD_FAILURE() << "no error";
    } catch (const ExternalHttpException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("More than one value for header location"));
        EXPECT_EQ(error.statusCode(), 302);
    } catch (const std::exception& error) {
        ADD_FAILURE() << error.what();
    }
    // The request that was redirected and no second one.
    EXPECT_EQ(server.requests().size() - beforeTwo, 1);

    // A 307 repeats a POST with its body.
    handler = [](const LoopbackHttpServer::Request& request) {
        if (request.path == QLatin1String("/1/submit-listens")) {
            return test::redirectTo("/1/submit-listens-again", 307);
        }
        return Response::json(R"({"status":"ok"})");
    };
    const auto before = server.requests().size();
    runTask(playingNow());
    // Keeps just the requests of this step, so index 0 is the original POST and index 1 its
    // repetition.
    const auto requests = server.requests().mid(before);
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1].method, QStringLiteral("POST"));
    EXPECT_EQ(requests[1].path, QStringLiteral("/1/submit-listens-again"));
    EXPECT_FALSE(requests[1].body.isEmpty());
    EXPECT_EQ(requests[1].body, requests[0].body);
}

// Sorts failed submissions into two exceptions: one for a refused token, one for a service that
// gave no usable answer.
TEST_F(ListenBrainzFixture, UnusableAnswers)
{
    struct Case {
        Response response;
        // The status the exception must carry; not checked when invalidToken is set.
        std::optional<int> status;
        bool invalidToken;
    };
    // Status 200 is not enough: HTML, plain text and a JSON array are unusable and are reported
    // with their 200. An object with valid set to false means a refused token, just like status
    // 401.
    const Case cases[] = {
        {Response::json("<!DOCTYPE html><html></html>"), 200, false},
        {Response::json("  \n<html>"), 200, false},
        {Response::json("not json"), 200, false},
        {Response::json("[1]"), 200, false},
        {Response::json(R"({"valid":false})"), std::nullopt, true},
        {Response::json("{}", 401, "Unauthorized"), std::nullopt, true},
        {Response::json("{}", 500, "Oops"), 500, false},
    };
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) { return c.response; };
        // Either exception may arrive, and the flag in the case says which one was due. A call
        // that throws nothing is a failure as well.
        try {
            runTask(playingNow());
            ADD_FAILURE() << c.response.body.toStdString();
        } catch (const ListenBrainzUnavailableException& error) {
            EXPECT_FALSE(c.invalidToken);
            EXPECT_EQ(error.statusCode(), c.status);
        } catch (const ListenBrainzInvalidTokenException&) {
            EXPECT_TRUE(c.invalidToken) << c.response.body.toStdString();
        }
    }
    // A closed port: no status at all.
    client = std::make_unique<ListenBrainzApiClient>(
        harness.factory.createExternalHttpClient(
            IntegrationService::listenBrainz,
            ListenBrainzApiClient::baseOptions(QUrl(QStringLiteral("http://127.0.0.1:%1/1").arg(LoopbackHttpServer::closedPort())))),
        clock.clock());
    try {
        runTask(playingNow());
        ADD_FAILURE();
    } catch (const ListenBrainzUnavailableException& error) {
        EXPECT_EQ(error.statusCode(), std::nullopt);
        // Without an answer the text says null where the status would stand.
        EXPECT_STREQ(error.what(), "ListenBrainzUnavailableException (HTTP null)");
    }
}

// Compares the bodies byte for byte, so the order of the members and the absence of optional ones
// are part of the check.
TEST_F(ListenBrainzFixture, SubmitBodies)
{
    // The blank album and the duration of 0 must be left out, while the artist is sent with its
    // spaces. There is no listened_at, since this kind of listen has no time.
    runTask(client->submitPlayingNow(QString::fromLatin1(kToken), QStringLiteral(" Artist "), QStringLiteral("Track"),
                                     QStringLiteral("   "), 0));
    // Here the album is sent without its outer spaces, and the time as whole seconds since the
    // epoch.
    runTask(client->submitSingleListen(QString::fromLatin1(kToken), QStringLiteral("Artist"), QStringLiteral("Track"),
                                       QStringLiteral(" Album "), 215,
                                       QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC)));
    ASSERT_EQ(server.requests().size(), 2);
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.method, QStringLiteral("POST"));
        EXPECT_EQ(request.path, QStringLiteral("/1/submit-listens"));
        EXPECT_EQ(request.headers.value("authorization"), QByteArray("Token ") + kToken);
        EXPECT_EQ(request.headers.value("content-type"), QByteArray("application/json"));
    }
    EXPECT_EQ(server.requests()[0].body,
              QByteArray(R"({"listen_type":"playing_now","payload":[{"track_metadata":{"artist_name":" Artist ","track_name":"Track"}}]})"));
    EXPECT_EQ(server.requests()[1].body,
              QByteArray(R"({"listen_type":"single","payload":[{"listened_at":1700000000,"track_metadata":)"
                         R"({"artist_name":"Artist","track_name":"Track","release_name":"Album","duration":215}}]})"));
}

// For this call a refused token is a result and not an error: 401 and 403 give details with valid
// set to false, where a submission throws. An answer without a boolean valid, such as the string
// "yes" or an empty body, counts as unavailable.
TEST_F(ListenBrainzFixture, TokenCheck)
{
    struct Case {
        Response response;
        std::optional<ListenBrainzTokenDetails> details; // none: unavailable
    };
    const Case cases[] = {
        {Response::json(R"({"valid":true,"user_name":"ann"})"), ListenBrainzTokenDetails{true, QStringLiteral("ann")}},
        {Response::json(R"({"valid":false})"), ListenBrainzTokenDetails{false, std::nullopt}},
        {Response::json("{}", 401, "Unauthorized"), ListenBrainzTokenDetails{false, std::nullopt}},
        {Response::json("{}", 403, "Forbidden"), ListenBrainzTokenDetails{false, std::nullopt}},
        {Response::json(R"({"valid":"yes"})"), std::nullopt},
        {Response::json(""), std::nullopt},
    };
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) { return c.response; };
        if (c.details) {
            EXPECT_EQ(runTask(client->validateToken(QString::fromLatin1(kToken))), *c.details);
        } else {
            EXPECT_THROW(runTask(client->validateToken(QString::fromLatin1(kToken))), ListenBrainzUnavailableException);
        }
    }
}

TEST_F(ListenBrainzFixture, GuardRefusalPassesUnchangedButUserStartedCheckNeedsOnlyMaster)
{
    // Set after the fixture built its client and still effective, so the policy is consulted at
    // the time of the request.
    harness.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["listenbrainz"])"), true, true, true, true,
                                                     true, true);
    try {
        runTask(playingNow());
        ADD_FAILURE();
    } catch (const ExternalHttpException& error) {
        // The refusal keeps its own type and can be recognised by the caller; it is not turned
        // into an unavailable service.
        EXPECT_TRUE(blockedErrorOf(error));
    }
    handler = [](const LoopbackHttpServer::Request&) { return Response::json(R"({"valid":true})"); };
    // The same service is still turned off, but a check started by the user goes through.
    EXPECT_TRUE(runTask(client->validateToken(QString::fromLatin1(kToken), std::nullopt, /*userInitiated=*/true)).valid);
    // The one request is the token check; the refused submission did not reach the server.
    EXPECT_EQ(server.requests().size(), 1);
}

// Checks that names and ids stay within their own path segment, and that a token is sent only if
// it holds more than spaces.
TEST_F(ListenBrainzFixture, PlaylistPathsAndTokens)
{
    handler = [](const LoopbackHttpServer::Request& request) {
        if (request.path.startsWith(QLatin1String("/1/user/"))) {
            return Response::json(
                R"({"playlists":[{"playlist":{"identifier":"https://listenbrainz.org/playlist/0a2b3c4d-0000-4000-8000-000000000001","title":"Weekly"}}]})");
        }
        // Fetching a single playlist gets an empty body, which is enough here because just the
        // request is inspected.
        return Response::json("");
    };
    for (const char* token : {"", "   "}) {
        const auto playlists = runTask(client->fetchRecommendationPlaylists(QStringLiteral("a b/c"), QString::fromLatin1(token)));
        ASSERT_EQ(playlists.size(), 1);
        EXPECT_EQ(playlists[0].title, QStringLiteral("Weekly"));
        EXPECT_FALSE(server.requests().last().headers.contains("authorization"));
    }
    // The raw target is compared, since decoding would hide the point: the slash must arrive as
    // %2F, or the name would split into two segments.
    EXPECT_EQ(server.requests().last().target, QByteArray("/1/user/a%20b%2Fc/playlists/recommendations"));
    runTask(client->fetchRecommendationPlaylists(QStringLiteral("ann"), QString::fromLatin1(kToken)));
    EXPECT_EQ(server.requests().last().headers.value("authorization"), QByteArray("Token ") + kToken);

    runTask(client->fetchPlaylist(QStringLiteral("id?x=1"), QString::fromLatin1(kToken)));
    // Encoded, the question mark stays part of the id. Left as it is, it would start the query
    // before fetch_metadata.
    EXPECT_EQ(server.requests().last().target, QByteArray("/1/playlist/id%3Fx%3D1?fetch_metadata=true"));
    const auto before = server.requests().size();
    // Encoding leaves dots unchanged, and a segment of one or two dots can be resolved away, so
    // "../validate-token" could lead to another endpoint. Such ids, those with a slash and the
    // empty one are refused before a request is made.
    for (const char* id : {"../validate-token", "a/b", "..", ".", ""}) {
        EXPECT_THROW(runTask(client->fetchPlaylist(QString::fromLatin1(id), QString::fromLatin1(kToken))),
                     std::invalid_argument)
            << id;
    }
    EXPECT_EQ(server.requests().size(), before);
}

// Feedback needs an id that is not blank and sends it trimmed; the lookup searches several answer
// shapes for one.
TEST_F(ListenBrainzFixture, FeedbackAndMbidLookup)
{
    EXPECT_THROW(runTask(client->sendRecordingFeedback(QStringLiteral("  "), 1, QString::fromLatin1(kToken))),
                 std::invalid_argument);
    // The body must hold the id without its spaces, and the score as a number.
    runTask(client->sendRecordingFeedback(QStringLiteral(" mbid-1 "), 1, QString::fromLatin1(kToken)));
    EXPECT_EQ(server.requests().last().path, QStringLiteral("/1/feedback/recording-feedback"));
    EXPECT_EQ(server.requests().last().body, QByteArray(R"({"recording_mbid":"mbid-1","score":1})"));
    // Status 403 is read as a refused token, whereas the 500 further down ends in an
    // ExternalHttpException.
    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 403, "Forbidden"); };
    EXPECT_THROW(runTask(client->sendRecordingFeedback(QStringLiteral("mbid-1"), -1, QString::fromLatin1(kToken))),
                 ListenBrainzInvalidTokenException);
    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{}", 500, "Oops"); };
    EXPECT_THROW(runTask(client->sendRecordingFeedback(QStringLiteral("mbid-1"), 0, QString::fromLatin1(kToken))),
                 ExternalHttpException);

    struct Case {
        QByteArray body;
        std::optional<QString> mbid;
    };
    // The id may stand at the top, under metadata, or in an entry of recordings or payload, as
    // recording_mbid or mbid. Blank values are skipped and the search goes on, so " " followed by
    // "m3" gives m3. Finding nothing, even in an empty body, is no error and gives no value.
    const Case cases[] = {
        {R"({"recording_mbid":" m1 "})", QStringLiteral("m1")},
        {R"({"recording_mbid":"","metadata":{"recording_mbid":"m2"}})", QStringLiteral("m2")},
        {R"({"recordings":[{"mbid":" "},{"mbid":"m3"}]})", QStringLiteral("m3")},
        {R"({"payload":[{"recording_mbid":"m4"}]})", QStringLiteral("m4")},
        // A list of one sent as the object itself.
        {R"({"recordings":{"recording_mbid":" m5 "}})", QStringLiteral("m5")},
        {R"({"payload":{"mbid":"m6"}})", QStringLiteral("m6")},
        {"", std::nullopt},
        {R"({"recordings":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) { return Response::json(c.body); };
        // The album comes first in this call; being blank, it must not appear in the query at all.
        EXPECT_EQ(runTask(client->lookupRecordingMbid(QStringLiteral(" "), QStringLiteral("A+B"), QStringLiteral("T"),
                                                      QString::fromLatin1(kToken))),
                  c.mbid)
            << c.body.toStdString();
    }
    const auto& last = server.requests().last();
    // A plus sign left bare in a query can be read as a space, so the name must come back with its
    // plus.
    EXPECT_EQ(last.queryValue(QStringLiteral("artist_name")), QStringLiteral("A+B"));
    EXPECT_FALSE(last.hasQueryKey(QStringLiteral("release_name")));

    handler = [](const LoopbackHttpServer::Request&) { return Response::json("{}"); };
    // An album with text is sent, trimmed of its outer spaces.
    runTask(client->lookupRecordingMbid(QStringLiteral("  Album  "), QStringLiteral("A"), QStringLiteral("T"),
                                        QString::fromLatin1(kToken)));
    EXPECT_EQ(server.requests().last().queryValue(QStringLiteral("release_name")), QStringLiteral("Album"));
}

} // namespace
} // namespace tarlo
