// The update check against a loopback HTTPS stub (test CA trusted,
// verification on), through the guarded "updates" client: the hourly
// quiet period, forced checks, the redirect walk and the source switch.

#include "common/app_logger.h"
#include "features/integrations/data/external_http_client_factory.h"
#include "features/settings/data/update_check_store.h"
#include "features/settings/data/update_repository.h"
#include "support/loopback_https_server.h"
#include "support/task_runner.h"
#include "support/update_signing.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpsServer;
using test::runTask;
using test::UpdateSigningKeys;
using Response = LoopbackHttpsServer::Response;

// No test here downloads the archive, so the digest only needs the right form: 64 hex digits.
const QString kDigest = QString(64, QLatin1Char('d'));

// The addresses contain the stub's origin and port, so the server has to exist before this is
// called.
UpdateEndpoints endpointsFor(const LoopbackHttpsServer& server)
{
    UpdateEndpoints endpoints;
    endpoints.updateHostPrefix = server.origin() + QStringLiteral("/tarlo/");
    endpoints.releaseDownloadPrefix = server.origin() + QStringLiteral("/Quillmarsh/Tarlo/releases/download/");
    endpoints.latestManifestUrl = server.origin() + QStringLiteral("/Quillmarsh/Tarlo/releases/latest/download/manifest.json");
    // The asset storage answers under the other name of the same stub.
    endpoints.releaseAssetHosts = {QStringLiteral("localhost")};
    // Redirects to the asset host go to the stub's own port and not to 443, so the port has to be
    // allowed explicitly.
    endpoints.releaseAssetPort = server.port();
    endpoints.releaseNotesHost = QStringLiteral("127.0.0.1");
    endpoints.defaultReleasePageUrl = server.origin() + QStringLiteral("/download");
    endpoints.updateSigningKey = UpdateSigningKeys::forRun().publicKeyBase64();
    return endpoints;
}

// The tag is "v" plus the version, which also meets the stricter rule of the github source, so one
// payload serves both. Build and notes are left out; the verifier accepts that.
QByteArray payloadFor(const UpdateEndpoints& endpoints, const QString& version = QStringLiteral("2.0.0"))
{
    return (R"({"schema":1,"channel":"stable","version":")" + version + R"(","tag":"v)" + version +
            R"(","assets":{"linuxPortable":{"url":")" + endpoints.updateHostPrefix + R"(files/tarlo.tar.gz","sha256":")" +
            kDigest + R"(","size":10}}})")
        .toUtf8();
}

// Sends what is asked of the name "localhost" to 127.0.0.1 only, as a hosts
// file naming no other address would: the code under test still asks for,
// names and verifies "localhost", and nothing goes to ::1.
class LocalhostAtLoopback : public QNetworkAccessManager {
protected:
    // QNetworkAccessManager sends its requests through this function, so overriding it reroutes
    // them without the code under test noticing. Requests to other hosts pass unchanged.
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& asked, QIODevice* body) override
    {
        QUrl url = asked.url();
        if (url.host() != QLatin1String("localhost")) {
            return QNetworkAccessManager::createRequest(operation, asked, body);
        }
        QNetworkRequest request = asked;
        QByteArray host = url.host().toLatin1();
        // QUrl gives -1 when the address names no port; the header then has none either. With port
        // 4433 it becomes localhost:4433.
        if (url.port() != -1) {
            host += ':' + QByteArray::number(url.port());
        }
        // Without this Qt would derive the header from the rewritten address, and the stub would
        // see 127.0.0.1.
        request.setRawHeader("Host", host);
        // The certificate is checked against this name instead of the address connected to. It is
        // read from the URL, so it must come before the host is replaced.
        request.setPeerVerifyName(url.host());
        url.setHost(QStringLiteral("127.0.0.1"));
        request.setUrl(url);
        return QNetworkAccessManager::createRequest(operation, request, body);
    }
};

// Holds one stub, one store and one guarded client per test. A test sets the handler, asks for a
// repository and moves the clock by changing now.
class UpdateRepositoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handler is looked up on each request, so a test can set it after SetUp() and replace
        // it between requests. Without one the stub gives a default response.
        server = std::make_unique<LoopbackHttpsServer>([this](const LoopbackHttpsServer::Request& request) {
            return handler ? handler(request) : Response{};
        });
        endpoints = endpointsFor(*server);
        UpdateCheckStore::Options storeOptions;
        storeOptions.stateFile = dir.filePath(QStringLiteral("update_check_state.json"));
        // Reads the member on each call. Moving now forward lets the quiet hour pass without
        // waiting.
        storeOptions.clock = [this] { return now; };
        store = std::make_unique<UpdateCheckStore>(storeOptions);
        factory = std::make_unique<ExternalHttpClientFactory>(
            &network, [] { return IntegrationPolicy{true, {}, false, false}; },
            recorder);
        factory->setUpdateEndpoints(endpoints);
        client = factory->createExternalHttpClient(IntegrationService::updates);
    }

    // The repository gets plain pointers to the fixture's client and store, so it must not outlive
    // the fixture; the tests keep it in a local variable. Running version 1.0.0 makes the
    // payload's 2.0.0 newer.
    std::unique_ptr<UpdateRepository> repository(UpdateSource source = UpdateSource::quillmarsh)
    {
        UpdateRepository::Options options;
        options.client = client.get();
        options.store = store.get();
        options.source = source;
        options.endpoints = endpoints;
        options.appVersion = QStringLiteral("1.0.0");
        // Has to name the asset that payloadFor() offers, or each check would end as
        // missing_asset.
        options.assetKey = []() -> QCoro::Task<QString> { co_return QStringLiteral("linuxPortable"); };
        return std::make_unique<UpdateRepository>(options);
    }

    QString manifestPath() const { return QStringLiteral("/tarlo/channels/stable/manifest.json"); }

    // Members are destroyed in reverse order: the client goes first, then the factory, and only
    // then the recorder and the network manager that the factory was given. Keep that order when
    // adding members.
    QTemporaryDir dir;
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    std::unique_ptr<LoopbackHttpsServer> server;
    std::function<Response(const LoopbackHttpsServer::Request&)> handler;
    UpdateEndpoints endpoints;
    std::unique_ptr<UpdateCheckStore> store;
    LocalhostAtLoopback network;
    IntegrationCallRecorder recorder;
    std::unique_ptr<ExternalHttpClientFactory> factory;
    std::unique_ptr<ExternalHttpClient> client;
};

TEST_F(UpdateRepositoryTest, QuietHourAnswersFromTheStoredEnvelopeAndForcedChecksFetch)
{
    const QByteArray envelope = UpdateSigningKeys::forRun().envelope(payloadFor(endpoints));
    handler = [&](const LoopbackHttpsServer::Request& request) {
        Response response;
        // Any other path gets an empty object, which is no valid envelope, so a request to a wrong
        // address cannot look like success.
        response.body = request.path == manifestPath() ? envelope : QByteArray("{}");
        return response;
    };
    auto updates = repository();
    const std::optional<UpdateInfo> first = runTask(updates->checkForUpdate(false));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->tag, QStringLiteral("v2.0.0"));
    EXPECT_EQ(server->requests().size(), 1);
    EXPECT_TRUE(store->readVerifiedManifest());

    // One second short of the hour: the answer comes from the stored envelope, and the request
    // count stays at 1.
    now = now.addSecs(3599);
    EXPECT_EQ(runTask(updates->checkForUpdate(false)), first);
    EXPECT_EQ(server->requests().size(), 1);

    // A forced check fetches although the quiet hour is still running.
    EXPECT_EQ(runTask(updates->checkForUpdate(true)), first);
    EXPECT_EQ(server->requests().size(), 2);
    // A full hour has now passed since both earlier fetches, so an unforced check goes out again.
    now = now.addSecs(3600);
    runTask(updates->checkForUpdate(false));
    EXPECT_EQ(server->requests().size(), 3);
}

TEST_F(UpdateRepositoryTest, ARejectedManifestIsLoggedAndKeepsTheHourQuiet)
{
    QByteArray payload = payloadFor(endpoints);
    // The change is made before signing, so the signature holds and the manifest fails on its
    // schema: 1.0 is not the integer 1.
    payload.replace("\"schema\":1", "\"schema\":1.0");
    handler = [&](const LoopbackHttpsServer::Request&) {
        Response response;
        response.body = UpdateSigningKeys::forRun().envelope(payload);
        return response;
    };
    auto updates = repository();
    EXPECT_FALSE(runTask(updates->checkForUpdate(false)));
    EXPECT_FALSE(store->readVerifiedManifest());
    // The time is kept although nothing was accepted. That is what keeps the second check below
    // from fetching again.
    EXPECT_TRUE(store->readLastCheckAt());
    bool logged = false;
    // The log is reached through a static call and may hold other warnings, so any matching entry
    // will do.
    for (const auto& entry : AppLogger::warningEntries()) {
        logged = logged || entry.text.contains(QStringLiteral("Update manifest rejected: unsupported_schema"));
    }
    EXPECT_TRUE(logged);
    // Within the hour and with no stored manifest the answer is simply empty; the stub still
    // counts one request.
    EXPECT_FALSE(runTask(updates->checkForUpdate(false)));
    EXPECT_EQ(server->requests().size(), 1);
}

TEST_F(UpdateRepositoryTest, ASourceSwitchDuringTheFetchWritesNothing)
{
    std::function<void()> release;
    handler = [&](const LoopbackHttpsServer::Request&) {
        Response response;
        response.body = UpdateSigningKeys::forRun().envelope(payloadFor(endpoints));
        // The stub hands over the function that sends the answer. The response waits until the
        // test calls it, which leaves time to change the source.
        response.defer = [&release](std::function<void()> send) { release = std::move(send); };
        return response;
    };
    auto updates = repository();
    QCoro::Task<std::optional<UpdateInfo>> check = updates->checkForUpdate(true);
    // Runs the event loop until the request has arrived at the stub. Only then is the fetch really
    // under way, and only then may release be called, since an empty std::function throws.
    ASSERT_TRUE(QTest::qWaitFor([&] { return static_cast<bool>(release); }, 30000));
    runTask(store->setSourceIdentity(QStringLiteral("stable/github")));
    release();
    // The caller still gets the update it asked for; only the writes are dropped. The new source
    // thus starts with neither a check time nor a manifest from the old one.
    EXPECT_TRUE(runTask(std::move(check)));
    EXPECT_EQ(store->readSourceIdentity(), std::optional<QString>(QStringLiteral("stable/github")));
    EXPECT_FALSE(store->readLastCheckAt());
    EXPECT_FALSE(store->readVerifiedManifest());
}

TEST_F(UpdateRepositoryTest, RedirectWalk)
{
    const QByteArray envelope = UpdateSigningKeys::forRun().envelope(payloadFor(endpoints));
    // /tarlo/hop/<n> redirects n more times, then the manifest answers.
    handler = [&](const LoopbackHttpsServer::Request& request) {
        if (request.path.startsWith(QStringLiteral("/tarlo/hop/"))) {
            // Split at "/", the path /tarlo/hop/4 gives an empty part, "tarlo", "hop" and "4", so
            // the number has index 3. The answer for 4 points to /tarlo/hop/3.
            const int left = request.path.section(QLatin1Char('/'), 3, 3).toInt();
            return Response::redirect(302, left == 0 ? QByteArray("/tarlo/final.json")
                                                     : "/tarlo/hop/" + QByteArray::number(left - 1));
        }
        Response response;
        response.body = envelope;
        return response;
    };
    // Calls the redirect walk directly, without repository or store, so a failure here comes from
    // the walk or from the client.
    const auto walk = [&](const QString& first) {
        UpdateFetchOne one = [this](QUrl url) -> QCoro::Task<ExternalResponse> {
            ExternalRequest request;
            request.url = url;
            // The client must hand each redirect back, because the walk has to check the target
            // before anything is sent to it.
            request.followRedirects = false;
            // Statuses in the 300s have to count as accepted, or the client would throw before the
            // walk could read the Location.
            request.acceptStatus = [](int status) { return status < 400; };
            co_return co_await client->send(std::move(request));
        };
        return runTask(fetchFollowingRedirects(UpdateSource::quillmarsh, QUrl(first), one, endpoints));
    };
    // hop/4 → hop/3 → ... → hop/0 → final: five redirects.
    EXPECT_EQ(walk(endpoints.updateHostPrefix + QStringLiteral("hop/4")).statusCode, 200);
    // The message is compared as well, since the same exception type also reports other failed
    // requests.
    const auto failsWith = [&](const QString& first, const QString& message) {
        try {
            walk(first);
            // Reached only when the walk ended without an exception.
            ADD_FAILURE() << first.toStdString();
        } catch (const ExternalHttpException& error) {
            EXPECT_EQ(error.message(), message) << first.toStdString();
        }
    };
    // One more than allowed: 5, 4, 3, 2, 1, 0 and then the final file make six redirects.
    failsWith(endpoints.updateHostPrefix + QStringLiteral("hop/5"), QStringLiteral("Invalid or excessive update redirects"));

    struct Location {
        const char* name;
        QByteArray location;
        const char* message;
    };
    const QByteArray port = QByteArray::number(server->port());
    // The port formula always gives a valid port other than the stub's: 50000 becomes 50001, and
    // 65000 becomes 5001. localhost is an allowed asset host for the github source, but not for
    // this one. %2e%2e would lead out of /tarlo/ once decoded.
    const std::vector<Location> refused = {
        {"missing", {}, "Invalid or excessive update redirects"},
        {"outside the prefix", "/elsewhere/manifest.json", "Update redirect is outside the selected source"},
        {"other port", "https://127.0.0.1:" + QByteArray::number(server->port() % 60000 + 1) + "/tarlo/x",
         "Update redirect is outside the selected source"},
        {"other host", "https://localhost:" + port + "/tarlo/x", "Update redirect is outside the selected source"},
        {"http", "http://127.0.0.1:" + port + "/tarlo/x", "Update redirect is outside the selected source"},
        {"user info", "https://me@127.0.0.1:" + port + "/tarlo/x", "Update redirect is outside the selected source"},
        {"fragment", "/tarlo/x#top", "Update redirect is outside the selected source"},
        {"dot segments", "/tarlo/%2e%2e/secret", "Update redirect is outside the selected source"},
    };
    for (const Location& c : refused) {
        handler = [&](const LoopbackHttpsServer::Request& request) {
            if (request.path == QStringLiteral("/tarlo/start")) {
                Response moved;
                moved.status = 307;
                // An empty entry stands for a redirect without any Location header.
                if (!c.location.isEmpty()) {
                    moved.headers.append(qMakePair(QByteArray("Location"), c.location));
                }
                return moved;
            }
            return Response{};
        };
        // The stub keeps counting across walks, so the difference is what matters. One more
        // request means that the start was asked for and the refused target was not.
        const qsizetype before = server->requests().size();
        failsWith(endpoints.updateHostPrefix + QStringLiteral("start"), QString::fromLatin1(c.message));
        EXPECT_EQ(server->requests().size(), before + 1) << c.name;
    }
}

TEST_F(UpdateRepositoryTest, GithubLatestToTagToAssetHost)
{
    const QByteArray port = QByteArray::number(server->port());
    QByteArray payload = payloadFor(endpoints);
    handler = [&](const LoopbackHttpsServer::Request& request) {
        if (request.path == QStringLiteral("/Quillmarsh/Tarlo/releases/latest/download/manifest.json")) {
            return Response::redirect(302, "/Quillmarsh/Tarlo/releases/download/v2.0.0/manifest.json");
        }
        if (request.path == QStringLiteral("/Quillmarsh/Tarlo/releases/download/v2.0.0/manifest.json")) {
            // Leaves the release prefix for the asset host. This is accepted as a redirect target
            // because host and port match the endpoints.
            return Response::redirect(302, "https://localhost:" + port + "/storage/manifest.json");
        }
        Response response;
        response.body = UpdateSigningKeys::forRun().envelope(payload);
        return response;
    };
    auto updates = repository(UpdateSource::github);
    const std::optional<UpdateInfo> found = runTask(updates->checkForUpdate(true));
    ASSERT_TRUE(found);
    // The payload names files/tarlo.tar.gz on the update host; for this source the file is taken
    // from the release of tag v2.0.0 instead.
    EXPECT_EQ(found->assetUrl, endpoints.releaseDownloadPrefix + QStringLiteral("v2.0.0/tarlo.tar.gz"));
    // Must stop the test on failure, as the next line reads the third entry.
    ASSERT_EQ(server->requests().size(), 3);
    EXPECT_EQ(server->requests().at(2).headers.value("host"), "localhost:" + port);

    // The asset host is no place to start from.
    UpdateFetchOne never = [](QUrl) -> QCoro::Task<ExternalResponse> { co_return ExternalResponse{}; };
    // The fetcher contacts nobody and returns a default response, so the exception cannot come
    // from the network.
    EXPECT_THROW(runTask(fetchFollowingRedirects(UpdateSource::github,
                                                 QUrl(QStringLiteral("https://localhost:") + port + "/storage/x"),
                                                 never, endpoints)),
                 ExternalHttpException);
}

TEST_F(UpdateRepositoryTest, AnOversizedManifestFails)
{
    handler = [&](const LoopbackHttpsServer::Request&) {
        Response response;
        // 2 MiB of blanks, 2097152 bytes. If the body were let through it would be no valid
        // envelope, and the check would return empty as for a rejected manifest instead of
        // throwing.
        response.body = QByteArray(2 * 1024 * 1024, ' ');
        return response;
    };
    auto updates = repository();
    EXPECT_THROW(runTask(updates->checkForUpdate(true)), ExternalHttpException);
    // Unlike a rejected manifest, a failed fetch leaves no check time, so it does not start a
    // quiet hour.
    EXPECT_FALSE(store->readLastCheckAt());
}

} // namespace
} // namespace tarlo
