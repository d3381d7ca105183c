/*
 * Tests the guard that stands in front of outgoing integration calls, together with the recorder
 * that counts and logs them. Most tests send through a client from the factory to a local server,
 * so that policy, guard, transport and recorder act in their real order; a few call the guard or
 * the recorder directly. A refused call fails before it reaches the network, while a call that is
 * sent is recorded once with its outcome, however many redirects it follows. Update calls have a
 * rule of their own: they and their redirects must stay on the configured update hosts.
 */
#include "features/integrations/data/integration_guard_interceptor.h"
#include "integration_test_support.h"
#include "support/loopback_https_server.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::IntegrationHarness;
using test::LoopbackHttpServer;
using test::runTask;

// The handler comes before the server that calls it, so it exists first and outlives it. A test
// may swap it between requests.
struct GuardFixture : ::testing::Test {
    GuardFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
    {
    }
    std::function<LoopbackHttpServer::Response(const LoopbackHttpServer::Request&)> handler =
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json("{}"); };
    IntegrationHarness harness;
    LoopbackHttpServer server;
};

TEST_F(GuardFixture, ClientsFromTheFactoryReportTheirBytesUnderTheirService)
{
    // The body is ten bytes long, which is the number each report must carry.
    handler = [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json("0123456789"); };
    QList<QPair<NetworkUsageCategory, qint64>> reports;
    harness.factory.setNetworkUsageReporter([&reports](NetworkUsageCategory category, qint64 bytes, const QString&) {
        reports.append({category, bytes});
    });
    struct Case {
        IntegrationService service;
        NetworkUsageCategory category;
    };
    const Case cases[] = {
        {IntegrationService::lrclib, NetworkUsageCategory::lyrics},
        {IntegrationService::listenBrainz, NetworkUsageCategory::recommendations},
        {IntegrationService::lastFm, NetworkUsageCategory::recommendations},
        {IntegrationService::deezer, NetworkUsageCategory::otherApi},
    };
    for (const Case& c : cases) {
        // Cleared in each round, so the comparison also shows that one request makes exactly one
        // report.
        reports.clear();
        runTask(harness.client(c.service, server.baseUrl())->send(ExternalRequest{.path = QStringLiteral("/x")}));
        EXPECT_EQ(reports, (QList<QPair<NetworkUsageCategory, qint64>>{{c.category, 10}}))
            << integrationServiceKey(c.service).toStdString();
    }
}

TEST_F(GuardFixture, DecisionTableOfUserInitiatedMasterAndService)
{
    struct Case {
        bool userInitiated;
        bool master;
        bool serviceOn;
        bool passes;
    };
    // The master switch overrules everything: with it off, not even a user's own action gets
    // through. With it on, a user's action passes although the service is off, while an automatic
    // call also needs the service to be on.
    const Case cases[] = {
        {true, true, false, true},  {true, true, true, true},   {true, false, true, false},
        {true, false, false, false}, {false, true, true, true}, {false, true, false, false},
        {false, false, true, false},
    };
    for (const auto& c : cases) {
        // The first argument is a JSON list of what is turned off, so "[]" leaves Last.fm on and
        // naming its key turns it off. The master switch is the fifth argument.
        harness.policy = IntegrationPolicy::fromSettings(c.serviceOn ? QStringLiteral("[]") : QStringLiteral(R"(["lastfm"])"),
                                                         true, true, true, c.master, true, true);
        auto client = harness.client(IntegrationService::lastFm, server.baseUrl());
        ExternalRequest request;
        request.path = QStringLiteral("/2.0");
        if (c.userInitiated) {
            request = userInitiatedOptions(request);
        }
        // All cases share one server, so each compares the growth of the request count and not the
        // total.
        const qsizetype before = server.requests().size();
        try {
            runTask(client->send(request));
            // Reached only if the call went through, so a case that should have been blocked fails
            // here and not in the catch branch.
            EXPECT_TRUE(c.passes) << c.userInitiated << c.master << c.serviceOn;
        } catch (const ExternalHttpException& error) {
            EXPECT_FALSE(c.passes) << c.userInitiated << c.master << c.serviceOn;
            // The blocked error travels inside the general HTTP exception, so callers that only
            // know the latter still work and others can unwrap the reason.
            const auto blocked = blockedErrorOf(error);
            ASSERT_TRUE(blocked);
            EXPECT_EQ(blocked->service(), IntegrationService::lastFm);
            EXPECT_EQ(error.message(), QStringLiteral("Last.fm is turned off"));
            EXPECT_EQ(blocked->toString(), QStringLiteral("IntegrationBlockedException: Last.fm is turned off"));
            EXPECT_TRUE(error.refusedBeforeSending());
        }
        // A refusal has to happen before sending: the server must not see a blocked request at
        // all.
        EXPECT_EQ(server.requests().size() - before, c.passes ? 1 : 0);
    }
}

TEST_F(GuardFixture, FeatureSwitchDoesNotStopTheService)
{
    // The key names one feature of the service. Only the bare key "deezer" would turn off the
    // service as a whole, so this call still passes.
    harness.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["deezer.trending"])"), true, true, true, true,
                                                     true, true);
    auto client = harness.client(IntegrationService::deezer, server.baseUrl());
    ExternalRequest request;
    request.path = QStringLiteral("/chart/0/tracks");
    EXPECT_EQ(runTask(client->send(request)).statusCode, 200);
}

TEST_F(GuardFixture, RepeatedBlockedCallIsRecordedOncePerPolicy)
{
    harness.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["deezer"])"), true, true, true, true, true, true);
    // The recorder is told the policy separately from the guard, because it remembers which
    // blocked calls it has already noted until the policy changes.
    harness.recorder.updatePolicy(harness.policy);
    auto client = harness.client(IntegrationService::deezer, server.baseUrl());
    ExternalRequest request;
    request.path = QStringLiteral("/search/track");
    request.query = {{QStringLiteral("q"), QStringLiteral("x")}};
    const auto sendBlocked = [&] {
        EXPECT_THROW(runTask(client->send(request)), ExternalHttpException);
    };
    for (int i = 0; i < 10; ++i) {
        sendBlocked();
    }
    // Ten refusals leave one record. Otherwise a feature that polls while its service is off would
    // push the real calls out of the limited history.
    EXPECT_EQ(harness.recorder.callCount(), 1);
    EXPECT_EQ(harness.recorder.counters(IntegrationService::deezer).blocked, 1);
    // A blocked call was never sent, so it counts under blocked and not under requests.
    EXPECT_EQ(harness.recorder.counters(IntegrationService::deezer).requests, 0);
    ASSERT_EQ(harness.logLines.size(), 1);
    EXPECT_EQ(harness.logLines[0], QStringLiteral("Integration call: deezer GET /search/track blocked 0ms"));

    // The same policy again changes nothing; a new one starts afresh.
    harness.recorder.updatePolicy(harness.policy);
    sendBlocked();
    EXPECT_EQ(harness.recorder.callCount(), 1);
    // Deezer stays blocked and only Last.fm is added, yet that makes it a different policy, so the
    // same refusal is recorded once more.
    harness.policy = IntegrationPolicy::fromSettings(QStringLiteral(R"(["deezer","lastfm"])"), true, true, true, true,
                                                     true, true);
    harness.recorder.updatePolicy(harness.policy);
    sendBlocked();
    EXPECT_EQ(harness.recorder.callCount(), 2);
    EXPECT_EQ(harness.logLines.size(), 2);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(GuardFixture, DeezerErrorBodiesAreServiceErrorsOnlyForDeezer)
{
    struct Case {
        IntegrationService service;
        QByteArray body;
        IntegrationCallOutcome outcome;
    };
    // Deezer reports errors with status 200, so the body decides. Code 800 only means "no data"
    // and counts as ok, while any other code, or none, is a service error. The same kind of body
    // from another service is not inspected.
    const Case cases[] = {
        {IntegrationService::deezer, R"({"error":{"code":800,"type":"DataException"}})", IntegrationCallOutcome::ok},
        {IntegrationService::deezer, R"({"error":{"code":4,"type":"Exception"}})", IntegrationCallOutcome::serviceError},
        {IntegrationService::deezer, R"({"error":{"type":"Exception"}})", IntegrationCallOutcome::serviceError},
        {IntegrationService::deezer, R"({"data":[]})", IntegrationCallOutcome::ok},
        {IntegrationService::lrclib, R"({"error":{"code":4}})", IntegrationCallOutcome::ok},
    };
    for (const auto& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json(c.body); };
        auto client = harness.client(c.service, server.baseUrl());
        ExternalRequest request;
        request.path = QStringLiteral("/x");
        // The call itself succeeds in each case. The service error shows up only in the record,
        // and reading the body as an error is left to the caller.
        runTask(client->send(request));
        ASSERT_FALSE(harness.recorder.recentCalls().isEmpty());
        EXPECT_EQ(harness.recorder.recentCalls().last().outcome, c.outcome) << c.body.toStdString();
        EXPECT_EQ(harness.recorder.recentCalls().last().statusCode, 200);
    }
    // The two errors are the one with code 4 and the one without a code. The lrclib call is
    // counted under its own service, which leaves four requests here.
    EXPECT_EQ(harness.recorder.counters(IntegrationService::deezer).errors, 2);
    EXPECT_EQ(harness.recorder.counters(IntegrationService::deezer).requests, 4);
}

TEST_F(GuardFixture, FailedCallIsAnErrorWithItsStatus)
{
    handler = [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json("{}", 503, "Busy"); };
    auto client = harness.client(IntegrationService::lrclib, server.baseUrl());
    ExternalRequest request;
    request.path = QStringLiteral("/api/get");
    try {
        runTask(client->send(request));
        ADD_FAILURE();
    } catch (const ExternalHttpException& error) {
        EXPECT_EQ(error.statusCode(), 503);
        EXPECT_EQ(error.kind(), ExternalHttpException::Kind::badResponse);
    }
    // A bad status reaches the caller as an exception, but the record still keeps the 503, so the
    // history shows what the server said.
    const auto call = harness.recorder.recentCalls().last();
    EXPECT_EQ(call.outcome, IntegrationCallOutcome::error);
    EXPECT_EQ(call.statusCode, 503);
    EXPECT_EQ(harness.recorder.counters(IntegrationService::lrclib).errors, 1);
}

TEST_F(GuardFixture, ARedirectedCallIsCheckedHopByHopAndRecordedOnce)
{
    // Serves three situations: /start leads to an ordinary page, /file leads to a local file
    // address, and any other path is a final answer.
    handler = [](const LoopbackHttpServer::Request& request) {
        if (request.path == QLatin1String("/start")) {
            return test::redirectTo("/next");
        }
        if (request.path == QLatin1String("/file")) {
            return test::redirectTo("file:///etc/passwd");
        }
        return LoopbackHttpServer::Response::json(R"({"ok":true})");
    };
    auto client = harness.client(IntegrationService::lrclib, server.baseUrl());
    ExternalRequest request;
    request.path = QStringLiteral("/start");
    const ExternalResponse response = runTask(client->send(request));
    EXPECT_EQ(response.body, QByteArray(R"({"ok":true})"));
    // The response carries the address where the redirects ended, while the record below keeps the
    // path that was first asked for.
    EXPECT_EQ(response.url.path(), QStringLiteral("/next"));
    auto calls = harness.recorder.recentCalls();
    ASSERT_EQ(calls.size(), 1) << "the hop is part of the call";
    EXPECT_EQ(calls[0].path, QStringLiteral("/start"));
    EXPECT_EQ(calls[0].statusCode, 200);
    EXPECT_EQ(calls[0].outcome, IntegrationCallOutcome::ok);
    EXPECT_EQ(harness.recorder.counters(IntegrationService::lrclib).requests, 1);
    EXPECT_EQ(harness.logLines.size(), 1);

    request.path = QStringLiteral("/file");
    try {
        runTask(client->send(request));
        ADD_FAILURE() << "a hop to file: was followed";
    } catch (const ExternalHttpException& error) {
        // The refused hop has to look like a failure. A cancel would suggest that the caller had
        // given up on its own.
        EXPECT_NE(error.kind(), ExternalHttpException::Kind::cancel);
    }
    calls = harness.recorder.recentCalls();
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].path, QStringLiteral("/file"));
    // The first request did go out, so the call is recorded as an error even though its redirect
    // was not followed.
    EXPECT_EQ(calls[1].outcome, IntegrationCallOutcome::error);
}

// Update traffic through the guarded client against an HTTPS stub standing in
// for the update host: a hop that stays is part of one recorded call; a hop
// that leaves fails the call with the guard's error and is not recorded.
TEST(IntegrationGuardTest, AnUpdateCallRedirectedOffTheUpdateHostsFailsUnrecorded)
{
    test::LoopbackHttpsServer server([](const test::LoopbackHttpsServer::Request& request) {
        using Response = test::LoopbackHttpsServer::Response;
        if (request.path == QLatin1String("/tarlo/stays")) {
            return Response::redirect(302, "/tarlo/manifest.json");
        }
        // This target is on the same origin but outside the allowed paths, so the test shows that
        // the path counts as well as the host.
        if (request.path == QLatin1String("/tarlo/leaves")) {
            return Response::redirect(302, "/elsewhere/manifest.json");
        }
        Response response;
        response.body = "{}";
        return response;
    });
    IntegrationHarness harness;
    UpdateEndpoints endpoints;
    // The prefix ends in a slash, so it covers what lies below /tarlo/ but not a path that merely
    // starts with the same letters.
    endpoints.updateHostPrefix = server.origin() + QStringLiteral("/tarlo/");
    endpoints.releaseDownloadPrefix = server.origin() + QStringLiteral("/releases/download/");
    endpoints.latestManifestUrl = server.origin() + QStringLiteral("/releases/latest/manifest.json");
    // The local server takes the place of the update hosts. The endpoints are set before the
    // client is created, so that its guard works with them.
    harness.factory.setUpdateEndpoints(endpoints);
    auto client = harness.factory.createExternalHttpClient(IntegrationService::updates);

    ExternalRequest request;
    request.url = QUrl(server.origin() + QStringLiteral("/tarlo/stays"));
    EXPECT_EQ(runTask(client->send(request)).statusCode, 200);
    ASSERT_EQ(harness.recorder.callCount(), 1);
    EXPECT_EQ(harness.recorder.recentCalls().last().path, QStringLiteral("/tarlo/stays"));

    request.url = QUrl(server.origin() + QStringLiteral("/tarlo/leaves"));
    try {
        runTask(client->send(request));
        ADD_FAILURE() << "the hop off the update hosts was followed";
    } catch (const ExternalHttpException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Update request is outside the update hosts"));
        // The cause is an ordinary logic error and not a blocked error, so it cannot be mistaken
        // for a service that the user has turned off.
        const auto inner = innerErrorAs<std::logic_error>(error);
        ASSERT_TRUE(inner) << "a state error underneath";
        EXPECT_STREQ(inner->what(), "Update request is outside the update hosts");
        EXPECT_FALSE(blockedErrorOf(error));
    }
    EXPECT_EQ(harness.recorder.callCount(), 1) << "the refused call is not recorded";
    // The refused call appears in neither the history nor the error counter. The single log line
    // belongs to the earlier call that stayed.
    EXPECT_EQ(harness.recorder.counters(IntegrationService::updates).errors, 0);
    EXPECT_EQ(harness.logLines.size(), 1);
    // The server's own list shows that the hop was stopped before a request went out, not after
    // its answer had arrived.
    for (const auto& asked : server.requests()) {
        EXPECT_NE(asked.path, QStringLiteral("/elsewhere/manifest.json"));
    }
}

TEST(IntegrationGuardTest, UpdateHopsStayOnTheUpdateHosts)
{
    IntegrationHarness harness;
    // The guard is called directly here, so the real host names can be used without any network
    // traffic.
    IntegrationGuardInterceptor guard(IntegrationService::updates, [] { return IntegrationHarness::openPolicy(); },
                                      harness.recorder);
    ExternalRequest request;
    request.url = QUrl(QStringLiteral("https://github.com/Quillmarsh/Tarlo/releases/download/v1/tarlo.tar.gz"));
    EXPECT_NO_THROW(guard.onRequest(request));
    // The guard stamps the request with its starting time, from which the duration of the call can
    // be worked out when it ends.
    EXPECT_TRUE(request.extras.contains(kCallStartedAtExtra));
    // Release downloads redirect to a separate storage host, so a hop there has to be allowed or
    // no update could be fetched.
    EXPECT_TRUE(guard.onRedirect(request, 302,
                                 QUrl(QStringLiteral("https://objects.githubusercontent.com/github-production/x"))));
    EXPECT_THROW(guard.onRedirect(request, 302, QUrl(QStringLiteral("https://evil.example/x"))), ExternalHttpException);
    // The host is the permitted one, but the hop drops from HTTPS to plain HTTP, which is refused
    // too.
    EXPECT_THROW(guard.onRedirect(request, 302, QUrl(QStringLiteral("http://objects.githubusercontent.com/x"))),
                 ExternalHttpException);
    EXPECT_EQ(harness.recorder.callCount(), 0) << "hops are not calls of their own";

    ExternalRequest outside;
    outside.url = QUrl(QStringLiteral("https://evil.example/tarlo/x"));
    try {
        guard.onRequest(outside);
        ADD_FAILURE();
    } catch (const ExternalHttpException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Update request is outside the update hosts"));
        EXPECT_FALSE(blockedErrorOf(error));
    }
    // Another service's hops are not confined.
    IntegrationGuardInterceptor deezer(IntegrationService::deezer, [] { return IntegrationHarness::openPolicy(); },
                                       harness.recorder);
    // The same request object is reused, but now a guard for another service judges the hop, and a
    // foreign host is accepted.
    EXPECT_TRUE(deezer.onRedirect(request, 301, QUrl(QStringLiteral("https://cdn.example/x"))));
}

TEST(IntegrationGuardTest, UnstampedFailureIsRecordedWithZeroMs)
{
    IntegrationHarness harness;
    IntegrationGuardInterceptor guard(IntegrationService::lrclib, [] { return IntegrationHarness::openPolicy(); },
                                      harness.recorder);
    ExternalRequest request;
    request.url = QUrl(QStringLiteral("http://127.0.0.1/api/get"));
    // onRequest() was never called, so the request has no starting time. The failure must still be
    // recorded, with 0 as its duration.
    guard.onError(request, ExternalHttpException(ExternalHttpException::Kind::connectionError, QStringLiteral("x"),
                                                 "GET", request.url));
    EXPECT_EQ(harness.recorder.recentCalls().last().durationMs, 0);
}

TEST(IntegrationCallRecorderTest, PathReduction)
{
    struct Case {
        const char* url;
        const char* path;
    };
    // The segment after "user" or "users" is replaced whatever its case, because it holds a user
    // name. In "/api/user" nothing follows, so nothing changes. The query is dropped entirely, as
    // it may hold keys or tokens.
    const Case cases[] = {
        {"https://h/1/user/alice/playlists/recommendations?token=secret", "/1/user/*/playlists/recommendations"},
        {"https://h/USERS/bob", "/USERS/*"},
        {"https://h/api/user", "/api/user"},
        {"https://h/a/b?api_key=k", "/a/b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reducedIntegrationPath(QUrl(QString::fromLatin1(c.url))), QString::fromLatin1(c.path)) << c.url;
    }
    // The path is 300 characters long with its slash, and the reduced form keeps the first 200.
    const QString longPath = QStringLiteral("/") + QString(299, QLatin1Char('a'));
    EXPECT_EQ(reducedIntegrationPath(QUrl(QStringLiteral("https://h") + longPath)), longPath.left(200));
}

TEST(IntegrationCallRecorderTest, RingsAndJsonForm)
{
    IntegrationHarness harness;
    auto& recorder = harness.recorder;
    // More calls than the history can hold, each lasting 1.999 ms, so that both the size limit and
    // the rounding can be seen.
    for (int i = 0; i < 250; ++i) {
        recorder.recordCall(std::chrono::microseconds(1999), QStringLiteral("get"), IntegrationCallOutcome::ok,
                            IntegrationService::lrclib, QUrl(QStringLiteral("https://lrclib.net/api/get?x=%1").arg(i)),
                            200);
    }
    for (int i = 0; i < 120; ++i) {
        recorder.record(QStringLiteral("home.trending"), {{QStringLiteral("b"), 2}, {QStringLiteral("a"), 1}},
                        std::chrono::milliseconds(5));
    }
    // The histories keep the latest 200 calls and 100 spans. Without an argument, the recent lists
    // return at most half of that, 100 and 50.
    EXPECT_EQ(recorder.callCount(), 200);
    EXPECT_EQ(recorder.spanCount(), 100);
    EXPECT_EQ(recorder.recentCalls().size(), 100);
    EXPECT_EQ(recorder.recentSpans().size(), 50);
    // Each duration is cut to 1 ms before it is added, which gives 250. Adding the exact times
    // first would have given 499. The counters also cover the 50 calls that have left the history.
    EXPECT_EQ(recorder.counters(IntegrationService::lrclib).totalMs, 250);

    const OrderedJson json = recorder.toJson(1, 0);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"counters", "calls", "spans"}));
    std::vector<std::string> services;
    for (const auto& [key, value] : json["counters"].items()) {
        services.push_back(key);
    }
    // Every service is listed in a fixed order, including those without a call, so a reader of the
    // JSON need not handle missing entries.
    EXPECT_EQ(services, (std::vector<std::string>{"deezer", "lastfm", "listenbrainz", "lrclib", "updates", "autoeq",
                                                  "radio", "artwork"}));
    EXPECT_EQ(dumpOrderedJson(json["counters"]["lrclib"]),
              QStringLiteral(R"({"requests":250,"blocked":0,"errors":0,"totalMs":250})"));
    ASSERT_EQ(json["calls"].size(), 1u);
    // The method was passed as "get" and is stored in upper case, the query is gone from the path,
    // and the time comes from the harness's clock.
    EXPECT_EQ(dumpOrderedJson(json["calls"][0]),
              QStringLiteral(R"({"service":"lrclib","method":"GET","path":"/api/get","status":200,"ms":1,)"
                             R"("outcome":"ok","blocked":false,"at":"2026-05-01T12:00:00.000Z"})"));
    // A limit of 0 gives an empty list, and the key is still there.
    EXPECT_TRUE(json["spans"].empty());
    // A limit above the number held returns what there is: 200 calls for a limit of 1000.
    EXPECT_EQ(recorder.toJson(1000, 1000)["calls"].size(), 200u);
    // The counts were passed as b, then a, and come out sorted by name, so the text does not
    // depend on the order the caller used.
    EXPECT_EQ(dumpOrderedJson(recorder.toJson(0, 1)["spans"][0]),
              QStringLiteral(R"({"name":"home.trending","counts":{"a":1,"b":2},"ms":5,"at":"2026-05-01T12:00:00.000Z"})"));
}

} // namespace
} // namespace tarlo
