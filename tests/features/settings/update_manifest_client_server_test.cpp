// One hop of the manifest fetch against a loopback stub: redirects come
// back to the caller, refused statuses fail, the user marker rides along.

#include "api/external_http_client.h"
#include "features/settings/data/update_manifest_client.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QNetworkAccessManager>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;

// The four fetches run in a fixed order through one client: 307, 200, 304, 404. The request count
// and the marker list checked below depend on that order, so a fetch added in between changes
// both.
TEST(UpdateManifestClient, OneHopWithRedirectsHandedBack)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request& request) {
        if (request.path == QLatin1String("/moved")) {
            LoopbackHttpServer::Response moved;
            moved.status = 307;
            moved.reason = "Temporary Redirect";
            moved.headers.append(qMakePair(QByteArray("Location"), QByteArray("/manifest.json")));
            return moved;
        }
        if (request.path == QLatin1String("/manifest.json")) {
            return LoopbackHttpServer::Response::json(R"({"payload":"cA==","signature":"cw=="})");
        }
        if (request.path == QLatin1String("/unchanged")) {
            LoopbackHttpServer::Response unchanged;
            unchanged.status = 304;
            unchanged.reason = "Not Modified";
            return unchanged;
        }
        return LoopbackHttpServer::Response::json("{}", 404, "Not Found");
    });
    QNetworkAccessManager network;
    ExternalHttpOptions options;
    options.baseUrl = server.baseUrl();
    ExternalHttpClient http(&network, options);
    // The recorder only points at this list, and http takes over the recorder, so the list has to
    // stay alive for as long as requests are sent.
    QStringList marked;
    struct Recorder : ExternalHttpInterceptor {
        QStringList* marked;
        void onRequest(ExternalRequest& request) override
        {
            marked->append(request.isUserInitiated() ? QStringLiteral("user") : QStringLiteral("auto"));
        }
    };
    auto recorder = std::make_unique<Recorder>();
    // Set before the move; afterwards the local pointer is empty.
    recorder->marked = &marked;
    http.addInterceptor(std::move(recorder));
    UpdateManifestClient client(http);

    const ExternalResponse moved = runTask(client.fetchManifestOnce(server.baseUrl().resolved(QUrl(QStringLiteral("/moved"))), true));
    EXPECT_EQ(moved.statusCode, 307);
    EXPECT_EQ(moved.header("location"), std::optional<QByteArray>("/manifest.json"));
    // A client that followed the Location itself would have asked for /manifest.json too, and the
    // count would be 2.
    EXPECT_EQ(server.requests().size(), 1);

    const ExternalResponse manifest =
        runTask(client.fetchManifestOnce(server.baseUrl().resolved(QUrl(QStringLiteral("/manifest.json"))), false));
    EXPECT_EQ(manifest.statusCode, 200);
    EXPECT_TRUE(manifest.body.contains("payload"));

    // 304 fails although it is below 400 and the 307 above was handed back, so a plain "below 400"
    // rule would not pass here.
    for (const char* path : {"/unchanged", "/missing"}) {
        EXPECT_THROW(runTask(client.fetchManifestOnce(server.baseUrl().resolved(QUrl(QString::fromLatin1(path))), false)),
                     ExternalHttpException)
            << path;
    }
    // The two refused fetches are listed as well, because the interceptor sees a request before
    // its status is known.
    EXPECT_EQ(marked, (QStringList{QStringLiteral("user"), QStringLiteral("auto"), QStringLiteral("auto"),
                                   QStringLiteral("auto")}));
}

} // namespace
} // namespace tarlo
