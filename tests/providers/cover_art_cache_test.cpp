// The graph's cover-art cache end to end against a loopback server.

#include "api/subsonic_api_client.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"
#include "graph_test_support.h"
#include "providers/cover_art_cells.h"
#include "support/fresh_home.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::runTask;
using test::waitUntil;

// Begins as a PNG does and goes on with filler, which is enough for the extension check but is no
// picture to decode. The filler holds no equals sign, so the later searches for "p=" in stored
// files cannot hit it by chance.
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(200, 'p');
const QByteArray kFailedDocument =
    R"({"subsonic-response":{"status":"failed","version":"1.16.1","error":{"code":70,"message":"gone"}}})";

// Takes in hidden files and subfolders, so nothing written escapes the comparison. Absolute paths
// in a set let a test subtract an earlier snapshot.
QSet<QString> filesUnder(const QString& root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files.insert(QFileInfo(it.next()).absoluteFilePath());
    }
    return files;
}

// Signs a whole AppGraph in to a loopback server whose answer depends on the cover id. Tests fetch
// through the graph's cache, or through one of their own with an altered policy, and then look at
// the requests the server recorded and at the files on disk.
class CoverArtCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server comes first because its port is part of the address saved below.
        server_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            return answer(request);
        });
        graph_ = std::make_unique<AppGraph>(test::graphOverrides(connections_));
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("Loopback");
        model.url = QStringLiteral("http://127.0.0.1:%1").arg(server_->port());
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        // Covers are asked for only once the client exists and the host list is filled; both
        // follow the save with some delay.
        ASSERT_TRUE(waitUntil([&] { return graph_->subsonicApi() != nullptr && !graph_->serverHosts().value().isEmpty(); }));
    }
    // The graph is disposed while the server and the connections it uses are still alive. The
    // members then go in reverse order of declaration, graph_ before server_.
    void TearDown() override { runTask(graph_->dispose(), 30s); }

    LoopbackHttpServer::Response answer(const LoopbackHttpServer::Request& request)
    {
        if (request.path.endsWith(QStringLiteral("/getCoverArt.view"))) {
            const QString id = request.queryValue(QStringLiteral("id"));
            if (id == QStringLiteral("c-404")) {
                return LoopbackHttpServer::Response{.status = 404, .reason = "Not Found"};
            }
            if (id == QStringLiteral("c-doc")) {
                return LoopbackHttpServer::Response::json(kFailedDocument);
            }
            // Stale the moment it arrives, so each getFile() goes back to the server.
            if (id == QStringLiteral("c-stale")) {
                return LoopbackHttpServer::Response{.headers = {{"Content-Type", "image/png"},
                                                                {"Cache-Control", "max-age=0"}},
                                                    .body = kPng};
            }
            // A declared type that would lead out of the cache folder if it were pasted into a
            // file name.
            if (id == QStringLiteral("c-path")) {
                return LoopbackHttpServer::Response{.headers = {{"Content-Type", "image/../../x"}}, .body = kPng};
            }
            // For other ids the declared type contradicts the bytes, so a name ending in .png can
            // only have come from the bytes.
            LoopbackHttpServer::Response r;
            r.headers = {{"Content-Type", "image/svg+xml"}};
            r.body = kPng;
            return r;
        }
        return LoopbackHttpServer::Response::subsonicOk();
    }

    // Counts by endpoint and id, which keeps sign-in traffic and other covers out of the number.
    int requestsTo(const QString& endpoint, const QString& id) const
    {
        int count = 0;
        for (const auto& request : server_->requests()) {
            if (request.path.endsWith(endpoint) && request.queryValue(QStringLiteral("id")) == id) {
                ++count;
            }
        }
        return count;
    }

    // Returns a default request when no cover was asked for.
    LoopbackHttpServer::Request lastCoverRequest() const
    {
        LoopbackHttpServer::Request last;
        for (const auto& request : server_->requests()) {
            if (request.path.endsWith(QStringLiteral("/getCoverArt.view"))) {
                last = request;
            }
        }
        return last;
    }

    CoverArtCache& cache() { return graph_->coverArt().coverArtCacheManager(); }

    test::FreshHome home_;
    test::SwitchableConnections connections_;
    std::unique_ptr<LoopbackHttpServer> server_;
    std::unique_ptr<AppGraph> graph_;
};

TEST_F(CoverArtCacheTest, ReSignedUrlsShareOneEntryNamedByItsBytesWithNoCredentialsStored)
{
    const auto client = graph_->subsonicApi();
    const QString key = coverArtImageCacheKey(QStringLiteral("al-1"), 300);
    const QString first = runTask(cache().getFile(client->coverArtUrl(QStringLiteral("al-1"), 300).toString(), key));
    const QString second = runTask(cache().getFile(client->coverArtUrl(QStringLiteral("al-1"), 300).toString(), key));
    EXPECT_EQ(first, second);
    // Two addresses, one request: the second call was answered from the cache.
    EXPECT_EQ(requestsTo(QStringLiteral("/getCoverArt.view"), QStringLiteral("al-1")), 1);
    EXPECT_TRUE(first.endsWith(QStringLiteral(".png"))) << "the bytes are a PNG, whatever the type said";
    EXPECT_TRUE(first.startsWith(cache().directory()));
    EXPECT_EQ(test::fileBytes(first), kPng);
    // The login did go out with the request, so its absence from the index below means something.
    EXPECT_TRUE(lastCoverRequest().hasQueryKey(QStringLiteral("u")));

    cache().store().flush();
    const QByteArray index = test::fileBytes(cache().store().indexPath());
    ASSERT_FALSE(index.isEmpty());
    EXPECT_TRUE(index.contains("al-1:300"));
    // The last two are the password and user name saved in SetUp, so the values are looked for as
    // well as the parameter names.
    for (const char* parameter : {"u=", "t=", "s=", "p=", "secret", "ann"}) {
        EXPECT_FALSE(index.contains(parameter)) << parameter;
    }
}

TEST_F(CoverArtCacheTest, WhatIsStoredHoldsNoCredentialAndStaysInTheCacheFolder)
{
    const auto client = graph_->subsonicApi();
    // Taken after sign-in, so that only what the fetches below write is judged.
    const QSet<QString> before = filesUnder(home_.dir.path());
    // Three signings of one cover, each fetched again (its answer is stale
    // at once), with no key of the caller's: the address is the key.
    QStringList signatures;
    for (int i = 0; i < 3; ++i) {
        runTask(cache().getFile(client->coverArtUrl(QStringLiteral("c-stale"), 300).toString()));
        for (const char* key : {"t", "s"}) {
            signatures << lastCoverRequest().queryValue(QString::fromLatin1(key));
        }
    }
    EXPECT_EQ(requestsTo(QStringLiteral("/getCoverArt.view"), QStringLiteral("c-stale")), 3);
    // Three fetches with a token and a salt each make six values; a repeated one would shrink the
    // set.
    EXPECT_EQ(QSet<QString>(signatures.begin(), signatures.end()).size(), 6) << "each fetch was signed afresh";
    // The addresses differ in their signatures yet share one entry, so the key made from an
    // address must leave the signature out.
    EXPECT_EQ(cache().store().entries().size(), 1);

    const QString odd = runTask(cache().getFile(client->coverArtUrl(QStringLiteral("c-path"), 300).toString()));
    // The file lies directly in the cache folder: the dots and slashes of the declared type
    // reached neither its path nor its suffix.
    EXPECT_EQ(QFileInfo(odd).absolutePath(), QFileInfo(cache().directory()).absoluteFilePath());
    EXPECT_TRUE(odd.endsWith(QStringLiteral(".png"))) << odd.toStdString();
    cache().store().flush();

    const QString folder = QFileInfo(cache().directory()).absoluteFilePath() + QLatin1Char('/');
    const QString index = QFileInfo(cache().store().indexPath()).absoluteFilePath();
    for (const QString& file : filesUnder(home_.dir.path()) - before) {
        // The graph's database may change meanwhile and is not the cache's, so it is exempt from
        // the location check.
        const bool database = file.contains(QLatin1String(".sqlite")) || file.contains(QLatin1String(".db"));
        EXPECT_TRUE(file.startsWith(folder) || file == index || database) << "written outside: " << file.toStdString();
    }
    QStringList stored{index};
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden)) {
        stored << folder + name;
    }
    // The index, one file for c-stale and one for c-path. Fetching c-stale three times left no
    // older copies behind.
    ASSERT_EQ(stored.size(), 3);
    for (const QString& file : stored) {
        const QByteArray bytes = test::fileBytes(file);
        for (const char* parameter : {"u=", "t=", "s=", "p=", "secret", "ann"}) {
            EXPECT_FALSE(bytes.contains(parameter)) << parameter << " in " << file.toStdString();
        }
        // The signature values themselves are looked for too, since one could be stored without
        // its parameter name.
        for (const QString& signature : signatures) {
            EXPECT_FALSE(bytes.contains(signature.toUtf8())) << file.toStdString();
        }
    }
}

TEST_F(CoverArtCacheTest, AMissingCoverIsRecoveredOncePerIdThroughTheDatabase)
{
    // The rows tie each cover id to its album, which lets recovery get from c-404 to al-404.
    runTask(graph_->database().execute(QStringLiteral(
        "INSERT INTO albums (id, name, cover_art) VALUES ('al-404', 'A', 'c-404'), ('al-doc', 'B', 'c-doc')")));
    // The album or artist found in the database is handed to the sync; the
    // sync itself is the library's (tested there).
    QList<LibrarySyncTarget> synced;
    graph_->coverArt().setSyncTarget([&synced](LibrarySyncTarget target) -> QCoro::Task<void> {
        synced << target;
        co_return;
    });
    const auto client = graph_->subsonicApi();
    // Two rounds over two ids make four failed loads, but only two syncs may follow. The 404
    // status and the failure told in the document have to end in the same category.
    for (int round = 0; round < 2; ++round) {
        for (const QString& id : {QStringLiteral("c-404"), QStringLiteral("c-doc")}) {
            try {
                runTask(cache().getFile(client->coverArtUrl(id, 300).toString(), coverArtImageCacheKey(id, 300)));
                ADD_FAILURE() << id.toStdString() << " was stored";
            } catch (const CoverArtFetchException& error) {
                EXPECT_EQ(error.category(), CoverArtFailureCategory::missingCoverReference);
            }
        }
    }
    EXPECT_TRUE(waitUntil([&] { return synced.size() == 2; }, 15s));
    // `synced` is a local that the sync callback writes to, so recovery must have come to rest
    // before it is read and goes out of scope.
    EXPECT_TRUE(waitUntil([&] { return graph_->coverArt().coverArtRecovery().inFlightCount() == 0; }, 15s));
    QStringList albums;
    for (const LibrarySyncTarget& target : synced) {
        EXPECT_EQ(target.kind, LibrarySyncTargetKind::album);
        albums << target.id.value_or(QString());
    }
    // The two recoveries may finish in either order.
    albums.sort();
    EXPECT_EQ(albums, (QStringList{QStringLiteral("al-404"), QStringLiteral("al-doc")})) << "once per id";
    EXPECT_TRUE(cache().store().entries().isEmpty());
}

TEST_F(CoverArtCacheTest, AStaleEntryIsRevalidatedAndANotModifiedAnswerKeepsItsFile)
{
    QDateTime now = QDateTime(QDate(2026, 2, 1), QTime(8, 0), Qt::UTC);
    // A copy of the graph's policy keeps its rules for addresses and signing and changes only the
    // clock. The lambda refers to `now`, so moving that variable ages the entry without waiting.
    CoverArtHttpPolicy policy = cache().policy();
    policy.now = [&now] { return now; };
    // A cache under its own name, so the graph's cache is left alone.
    CoverArtCache own(QStringLiteral("tarlo_cover_art_cache_v2_probe"), {}, 0, policy,
                      std::make_shared<CoverArtLoadCoordinator>());
    server_->setHandler([&](const LoopbackHttpServer::Request& request) {
        LoopbackHttpServer::Response r;
        if (!request.path.endsWith(QStringLiteral("/getCoverArt.view"))) {
            return LoopbackHttpServer::Response::subsonicOk();
        }
        // A request that names the known tag gets a 304 with neither body nor headers of its own.
        if (request.headers.value("if-none-match") == "\"v1\"") {
            r.status = 304;
            r.reason = "Not Modified";
            return r;
        }
        r.headers = {{"Content-Type", "image/png"}, {"ETag", "\"v1\""}, {"Cache-Control", "max-age=60"}};
        r.body = kPng;
        return r;
    });
    const QString url = graph_->subsonicApi()->coverArtUrl(QStringLiteral("al-2"), 64).toString();
    const QString key = coverArtImageCacheKey(QStringLiteral("al-2"), 64);
    const QString first = runTask(own.getFile(url, key));
    // The answer holds for 60 s. At 30 s it is still fresh and no request goes out; the next step
    // brings the clock to 90 s, where the tag is sent and the 304 leaves the same file in use.
    now = now.addSecs(30);
    EXPECT_EQ(runTask(own.getFile(url, key)), first);
    EXPECT_EQ(requestsTo(QStringLiteral("/getCoverArt.view"), QStringLiteral("al-2")), 1) << "fresh for 60 s";
    now = now.addSecs(60);
    EXPECT_EQ(runTask(own.getFile(url, key)), first);
    EXPECT_EQ(requestsTo(QStringLiteral("/getCoverArt.view"), QStringLiteral("al-2")), 2);
    EXPECT_EQ(lastCoverRequest().headers.value("if-none-match"), "\"v1\"");
    // The 304 must also renew the entry, or each later call would ask the server again.
    EXPECT_GT(own.store().entry(key)->validTill, now);
    own.close(true);
}

// A server error whose body keeps coming fails the load at once: its body
// drains on its own, and the next load is not held behind it either.
TEST_F(CoverArtCacheTest, AServerErrorFailsTheLoadWhileItsBodyIsStillComing)
{
    CoverArtHttpPolicy policy = cache().policy();
    // Beyond any wait of the test: a load that waited for the body would hang.
    policy.bodyReadTimeout = 10min;
    CoverArtCache own(QStringLiteral("tarlo_cover_art_cache_v2_probe"), {}, 0, policy,
                      std::make_shared<CoverArtLoadCoordinator>());
    server_->setHandler([](const LoopbackHttpServer::Request& request) {
        if (!request.path.endsWith(QStringLiteral("/getCoverArt.view"))) {
            return LoopbackHttpServer::Response::subsonicOk();
        }
        if (request.queryValue(QStringLiteral("id")) == QStringLiteral("al-ok")) {
            return LoopbackHttpServer::Response{.headers = {{"Content-Type", "image/png"}}, .body = kPng};
        }
        LoopbackHttpServer::Response r;
        r.status = 503;
        r.reason = "Service Unavailable";
        // Ten bytes of an announced 4096 on a connection held open: this body does not come to its
        // end by itself.
        r.body = QByteArray(10, 'e');
        r.announcedLength = 4096;
        r.holdOpen = true;
        return r;
    });
    // Both loads take this one path and differ only in the id, which selects the server's answer.
    const auto load = [&](const char* id) {
        const QString cover = QString::fromLatin1(id);
        return own.getFile(graph_->subsonicApi()->coverArtUrl(cover, 64).toString(), coverArtImageCacheKey(cover, 64));
    };
    try {
        runTask(load("al-busy"));
        ADD_FAILURE() << "a server error was stored";
    } catch (const CoverArtFetchException& error) {
        EXPECT_EQ(error.category(), CoverArtFailureCategory::transport);
        EXPECT_EQ(error.statusCode(), 503);
    }
    // The failed load has given back its place in the coordinator, though its body is still
    // outstanding.
    EXPECT_EQ(own.loadCoordinator().activeCount(), 0);
    EXPECT_FALSE(runTask(load("al-ok")).isEmpty());
    // Only al-ok is stored; the error body left no entry.
    EXPECT_EQ(own.store().entries().size(), 1);
    own.close(true);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// A cache closed and destroyed while a load waits for the server: the load
// resumes later and must fail instead of touching what went with the cache.
TEST(CoverArtCacheLifetimeTest, ALoadThatOutlivesItsCacheFailsQuietly)
{
    LoopbackHttpServer server([](const LoopbackHttpServer::Request&) {
        LoopbackHttpServer::Response r;
        r.headers = {{"Content-Type", "image/png"}};
        r.body = kPng;
        // The delay opens the gap the test needs: the request has arrived, but its answer comes
        // only after the cache is gone.
        r.delayMs = 200;
        return r;
    });
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    CoverArtHttpPolicy policy;
    policy.allowAddress = [](const QUrl&) { return true; };
    policy.isServerAddress = [](const QUrl&) { return true; };
    const QString root = dir.path();
    // Both folders point into the temporary directory, so the test touches no real cache.
    CoverArtCache::Options options{.root = [root] { return root; }, .supportDirectory = [root] { return root; }};
    auto cache = std::make_unique<CoverArtCache>(QStringLiteral("lifetime_cache"), options, 0, policy,
                                                 std::make_shared<CoverArtLoadCoordinator>());
    bool failed = false;
    bool finished = false;
    // The lambda captures nothing, because its closure is a temporary that is gone once the call
    // returns. Parameters are kept in the coroutine frame instead, and the two flags refer to
    // locals that outlive the load.
    auto load = [](CoverArtCache* cache, QString url, bool& failed, bool& finished) -> QCoro::Task<void> {
        try {
            co_await cache->getFile(url, QStringLiteral("al-1:0"));
        } catch (...) {
            failed = true;
        }
        // Set on success and on failure alike, so a load that is not resumed shows up as a
        // timed-out wait and not as a missing error.
        finished = true;
    }(cache.get(), server.baseUrl().toString() + QStringLiteral("/rest/getCoverArt?id=al-1"), failed, finished);
    // Once the request is seen, the load is surely suspended on the network, and destroying the
    // cache hits it in the middle.
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    cache.reset();
    EXPECT_TRUE(waitUntil([&] { return finished; }, 10s));
    EXPECT_TRUE(failed);
}

} // namespace
} // namespace tarlo
