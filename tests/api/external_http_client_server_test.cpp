/*
 * Runs ExternalHttpClient against a loopback server and checks both sides: what the server
 * received and what the caller gets back. A test that needs a special answer replaces the handler,
 * builds a client with the options under test, and lets runTask drive the task to its result or
 * exception. Requests pile up in the server's list, so a test that counts them does so before
 * sending more.
 */
#include "api/external_http_client.h"
#include "api/support/loopback_only.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;

// Members are built in declaration order, so handler exists before the server that calls it and is
// destroyed after it. The server's callback looks handler up through this at each request, which
// lets a test swap it while the server runs.
struct ExternalClientFixture : ::testing::Test {
    ExternalClientFixture()
        : server([this](const LoopbackHttpServer::Request& request) { return handler(request); })
    {
    }
    std::unique_ptr<ExternalHttpClient> client(ExternalHttpOptions options = {})
    {
        // An absolute path replaces the base address's own, so a request for "/search" reaches the
        // server as "/1/search". A baseUrl set by the test is overwritten.
        options.baseUrl = server.baseUrl().resolved(QUrl(QStringLiteral("/1")));
        return std::make_unique<ExternalHttpClient>(&network, options);
    }
    std::function<LoopbackHttpServer::Response(const LoopbackHttpServer::Request&)> handler =
        [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json("{}"); };
    QNetworkAccessManager network;
    LoopbackHttpServer server;
};

TEST_F(ExternalClientFixture, QueryValuesArriveIntact)
{
    ExternalRequest request;
    request.path = QStringLiteral("/search");
    // These characters would change the query's meaning if sent bare: & and = split pairs, # ends
    // the query, and + is often read as a space. The check for C%2B%2B looks at the raw target,
    // where a lenient decoder cannot hide a bare plus.
    request.query = {{QStringLiteral("q"), QStringLiteral("C++ & Me = 100%")}, {QStringLiteral("x"), QStringLiteral("a/b?c#d")}};
    runTask(client()->send(request));
    ASSERT_EQ(server.requests().size(), 1);
    const auto& seen = server.requests()[0];
    EXPECT_EQ(seen.path, QStringLiteral("/1/search"));
    EXPECT_EQ(seen.queryValue(QStringLiteral("q")), QStringLiteral("C++ & Me = 100%"));
    EXPECT_EQ(seen.queryValue(QStringLiteral("x")), QStringLiteral("a/b?c#d"));
    EXPECT_TRUE(seen.target.contains("C%2B%2B")) << seen.target.toStdString();
    EXPECT_TRUE(seen.headers.value("user-agent").startsWith("Tarlo/"));
}

TEST_F(ExternalClientFixture, BodiesOverTheCapFail)
{
    // The cap must hold whether or not the answer states its length; without one, the excess shows
    // only as bytes arrive.
    for (const bool omitLength : {false, true}) {
        handler = [omitLength](const LoopbackHttpServer::Request&) {
            auto response = LoopbackHttpServer::Response::json(QByteArray(5000, 'x'));
            response.omitLength = omitLength;
            return response;
        };
        ExternalHttpOptions options;
        options.maxBodyBytes = 4096;
        try {
            runTask(client(options)->send(ExternalRequest{.path = QStringLiteral("/big")}));
            ADD_FAILURE() << "accepted a body over the cap";
        } catch (const ExternalHttpException& error) {
            EXPECT_EQ(error.kind(), ExternalHttpException::Kind::bodyTooLarge) << omitLength;
        }
    }
    // The cap is inclusive: exactly 4096 bytes pass, where 5000 failed.
    handler = [](const LoopbackHttpServer::Request&) { return LoopbackHttpServer::Response::json(QByteArray(4096, 'x')); };
    ExternalHttpOptions options;
    options.maxBodyBytes = 4096;
    EXPECT_EQ(runTask(client(options)->send(ExternalRequest{.path = QStringLiteral("/fits")})).body.size(), 4096);
}

TEST_F(ExternalClientFixture, SilenceEndsAtTheReceiveLimitAndErrorsHoldNoQuery)
{
    handler = [](const LoopbackHttpServer::Request&) {
        auto response = LoopbackHttpServer::Response::json("{}");
        response.delayMs = 1500;
        return response;
    };
    ExternalHttpOptions options;
    options.receiveTimeout = std::chrono::milliseconds(300);
    ExternalRequest request;
    request.path = QStringLiteral("/slow");
    request.query = {{QStringLiteral("api_key"), QStringLiteral("sekrit-key-value")}};
    try {
        runTask(client(options)->send(request));
        ADD_FAILURE();
    } catch (const ExternalHttpException& error) {
        // The key travels in the query, so no text an error offers may repeat the full address:
        // message, what() and url() are each searched for it.
        EXPECT_EQ(error.kind(), ExternalHttpException::Kind::receiveTimeout);
        EXPECT_FALSE(error.message().contains(QStringLiteral("sekrit"))) << error.message().toStdString();
        EXPECT_FALSE(QString::fromUtf8(error.what()).contains(QStringLiteral("sekrit")));
        EXPECT_FALSE(error.url().toString().contains(QStringLiteral("sekrit")));
    }
}

TEST_F(ExternalClientFixture, PostCarriesItsBodyAndCancelStopsTheRequest)
{
    ExternalRequest post;
    post.method = "post";
    post.path = QStringLiteral("/submit");
    post.body = R"({"a":1})";
    post.setHeader("Content-Type", "application/json");
    runTask(client()->send(post));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, QStringLiteral("POST"));

    handler = [](const LoopbackHttpServer::Request&) {
        auto response = LoopbackHttpServer::Response::json("{}");
        response.delayMs = 2000;
        return response;
    };
    CancellationToken token;
    ExternalRequest request;
    request.path = QStringLiteral("/slow");
    request.cancelToken = token;
    // Fires 100 ms into a 2000 ms wait. The lambda cancels its own copy of the token, which
    // reaches the request only if copies share their state.
    QTimer::singleShot(100, [token] { token.cancel(QStringLiteral("gone")); });
    try {
        runTask(client()->send(request));
        ADD_FAILURE();
    } catch (const ExternalHttpException& error) {
        EXPECT_EQ(error.kind(), ExternalHttpException::Kind::cancel);
    }
}

TEST_F(ExternalClientFixture, EveryTransferIsReportedToTheUsageMeter)
{
    // The defaulted comparison lets a whole list of reports be checked at once, so a missing or
    // doubled report fails too.
    struct Report {
        NetworkUsageCategory category;
        qint64 bytes;
        QString operation;
        bool operator==(const Report&) const = default;
    };
    struct Case {
        const char* name;
        ExternalRequest request;
        int status;
        QByteArray answer;
        std::optional<Report> expected;
    };
    ExternalRequest post{.method = "POST", .path = QStringLiteral("/submit"), .body = "12345"};
    post.usageCategory = NetworkUsageCategory::scrobble;
    // Bytes are the body sent plus the body received: the post sends 5 and gets 2 back, hence 7,
    // and the 404 counts the 7 bytes of "missing". Headers are left out. When no body bytes move,
    // no report is expected at all, rather than one of 0.
    const std::vector<Case> cases{
        {"answer under the client's category", ExternalRequest{.path = QStringLiteral("/get")}, 200, "0123456789",
         Report{NetworkUsageCategory::lyrics, 10, QStringLiteral("/1/get")}},
        {"body sent and answer under the request's category", post, 200, "{}",
         Report{NetworkUsageCategory::scrobble, 7, QStringLiteral("/1/submit")}},
        {"a failed answer still counts", ExternalRequest{.path = QStringLiteral("/gone")}, 404, "missing",
         Report{NetworkUsageCategory::lyrics, 7, QStringLiteral("/1/gone")}},
        {"nothing moved", ExternalRequest{.path = QStringLiteral("/empty")}, 204, "", std::nullopt},
    };
    for (const Case& c : cases) {
        handler = [&c](const LoopbackHttpServer::Request&) {
            return LoopbackHttpServer::Response::json(c.answer, c.status, "S");
        };
        QList<Report> reports;
        ExternalHttpOptions options;
        options.usageCategory = NetworkUsageCategory::lyrics;
        options.reportNetworkUsage = [&reports](NetworkUsageCategory category, qint64 bytes, const QString& operation) {
            reports.append(Report{category, bytes, operation});
        };
        // An exception over a refused status is dropped, because only the reports are compared.
        try {
            runTask(client(options)->send(c.request));
        } catch (const ExternalHttpException&) {
        }
        EXPECT_EQ(reports, c.expected ? QList<Report>{*c.expected} : QList<Report>{}) << c.name;
    }
}

TEST_F(ExternalClientFixture, ManualRedirectsComeBackWhenAccepted)
{
    handler = [](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response response;
        response.status = 302;
        response.reason = "Found";
        response.headers.append(qMakePair(QByteArray("Location"), QByteArray("/elsewhere")));
        return response;
    };
    ExternalRequest request;
    request.path = QStringLiteral("/a");
    // The first setting keeps the client from going on to /elsewhere; the second makes 302 a
    // status to return rather than an error.
    request.followRedirects = false;
    request.acceptStatus = [](int status) { return status == 302; };
    const auto response = runTask(client()->send(request));
    EXPECT_EQ(response.statusCode, 302);
    EXPECT_EQ(response.header("location"), QByteArray("/elsewhere"));
    EXPECT_EQ(server.requests().size(), 1);
}

} // namespace
} // namespace tarlo
