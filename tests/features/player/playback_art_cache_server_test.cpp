// The playback artwork cache against a loopback cover-art stub.
#include "features/player/data/playback_art_cache.h"

#include "features/player/data/linux_mpris_bridge.h"
#include "playback_engine_fixture.h"

#include "common/app_logger.h"
#include "common/private_cache_directory.h"
#include "features/cover_art/data/cover_art_http_file_service.h"
#include "support/loopback_http_server.h"
#include "support/paths.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::LoopbackHttpServer;
using test::runTask;

const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(200, 'p');
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(100, 'j');

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// The media controls' artwork fetch over a policy that admits every
// address the service itself would fetch.
std::shared_ptr<CoverArtHttpFileService> artworkService(CoverArtHttpPolicy policy = {})
{
    if (!policy.allowAddress) {
        policy.allowAddress = [](const QUrl&) { return true; };
    }
    policy.connectionTimeout = std::chrono::seconds(10);
    policy.responseTimeout = std::chrono::seconds(15);
    policy.bodyReadTimeout = std::chrono::seconds(30);
    return std::make_shared<CoverArtHttpFileService>(std::move(policy));
}

class PlaybackArtCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& r) {
            ++hits_;
            return answer_(r);
        });
        answer_ = [](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.headers = {{"Content-Type", "image/png"}};
            response.body = kPng;
            response.delayMs = 100;
            return response;
        };
        cacheDir_ = root_.path() + QStringLiteral("/cache");
        keyDir_ = root_.path() + QStringLiteral("/support");
        QDir().mkpath(cacheDir_);
    }

    std::unique_ptr<PlaybackArtCache> makeCache(PlaybackArtCacheOptions options = {})
    {
        if (!options.cacheDirectory) {
            options.cacheDirectory = [dir = cacheDir_] { return dir; };
        }
        if (!options.keyDirectory) {
            options.keyDirectory = [dir = keyDir_] { return dir; };
        }
        if (!options.fileService) {
            options.fileService = artworkService();
        }
        return std::make_unique<PlaybackArtCache>(std::move(options));
    }

    QUrl coverUrl(const QString& id) const
    {
        QUrl url = server_->baseUrl();
        url.setPath(QStringLiteral("/rest/getCoverArt"));
        url.setQuery(QStringLiteral("id=") + id + QStringLiteral("&u=me&t=token&s=salt"));
        return url;
    }

    QStringList cacheFiles() const { return QDir(cacheDir_).entryList(QDir::Files | QDir::Hidden); }

    QTemporaryDir root_;
    QString cacheDir_;
    QString keyDir_;
    std::unique_ptr<LoopbackHttpServer> server_;
    std::function<LoopbackHttpServer::Response(const LoopbackHttpServer::Request&)> answer_;
    int hits_ = 0;
};

TEST_F(PlaybackArtCacheTest, TwoRequestsAtOnceShareOneFetchAndOnePrivateFile)
{
    auto cache = makeCache();
    auto first = cache->resolve(QStringLiteral("al-1"), coverUrl(QStringLiteral("al-1")));
    auto second = cache->resolve(QStringLiteral("al-1"), coverUrl(QStringLiteral("al-1")));
    const auto a = runTask(std::move(first));
    const auto b = runTask(std::move(second));
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a, b);
    EXPECT_EQ(hits_, 1);
    EXPECT_EQ(test::fileBytes(*a), kPng);
    EXPECT_TRUE(QFileInfo(*a).fileName().startsWith(QStringLiteral("tarlo_art_v2_")));
    EXPECT_TRUE(QFileInfo(*a).fileName().endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(QFileInfo(*a).fileName().size(), int(sizeof("tarlo_art_v2_") - 1 + 64 + 4));
    EXPECT_EQ(QFileInfo(*a).absolutePath(), QFileInfo(cacheDir_).absoluteFilePath());
    EXPECT_EQ(QFileInfo(*a).permissions() & 0x0077, 0) << "only the owner reads the copy";
    EXPECT_EQ(cacheFiles(), QStringList{QFileInfo(*a).fileName()}) << "no part file is left";

    // The key file: 32 bytes, the owner's only.
    const QString keyPath = keyDir_ + QStringLiteral("/tarlo_art_key");
    EXPECT_EQ(QFileInfo(keyPath).size(), 32);
    EXPECT_EQ(QFileInfo(keyPath).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // Remembered: no second fetch; a deleted file is fetched again.
    EXPECT_EQ(runTask(cache->resolve(QStringLiteral("al-1"), coverUrl(QStringLiteral("al-1")))), a);
    EXPECT_EQ(hits_, 1);
    QFile::remove(*a);
    EXPECT_EQ(runTask(cache->resolve(QStringLiteral("al-1"), coverUrl(QStringLiteral("al-1")))), a);
    EXPECT_EQ(hits_, 2);
}

TEST_F(PlaybackArtCacheTest, AnswersThatAreNoImageLeaveNoFile)
{
    struct Case {
        const char* name;
        int status;
        QByteArray body;
        bool omitLength;
        // The cache's warning; empty: none.
        QString warning;
    };
    // Ids of this run alone, so that the warnings found are this run's.
    const QString run = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8);
    const QString failed = QStringLiteral("PlaybackArtCache: failed to fetch art for bad-%1-") + run + QStringLiteral(": ");
    const Case cases[] = {
        // Answers other than 200 are no art and no warning.
        {"404", 404, "not found", false, {}},
        {"500 with an image body", 500, kPng, false, {}},
        {"an error page with 200", 200, "<html><body>error</body></html>", false, failed.arg(3)},
        {"a Subsonic error answer", 200, R"({"subsonic-response":{"status":"failed","error":{"code":70}}})", false,
         failed.arg(4)},
        {"an empty body", 200, "", false, QStringLiteral("PlaybackArtCache: zero bytes written for bad-5-") + run},
        {"over 20 MiB without a length", 200, kPng + QByteArray(20 * 1024 * 1024, 'x'), true, failed.arg(6)},
        {"401", 401, "", false, {}},
        {"410 with an image body", 410, kPng, false, {}},
    };
    const auto warningsAbout = [](const QString& id) {
        QStringList found;
        for (const auto& entry : AppLogger::warningEntries()) {
            if (entry.text.startsWith(QStringLiteral("PlaybackArtCache")) && entry.text.contains(id)) {
                found << entry.text;
            }
        }
        return found;
    };
    int n = 0;
    for (const auto& c : cases) {
        answer_ = [&c](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response response;
            response.status = c.status;
            response.body = c.body;
            response.omitLength = c.omitLength;
            return response;
        };
        auto cache = makeCache();
        const QString id = QStringLiteral("bad-%1-").arg(++n) + run;
        EXPECT_EQ(runTask(cache->resolve(id, coverUrl(id))), std::nullopt) << c.name;
        EXPECT_TRUE(cacheFiles().isEmpty()) << c.name << ": " << cacheFiles().join(u' ').toStdString();
        const QStringList added = warningsAbout(id);
        if (c.warning.isEmpty()) {
            EXPECT_TRUE(added.isEmpty()) << c.name << ": " << added.join(u'|').toStdString();
        } else if (c.warning.endsWith(u' ')) {
            ASSERT_EQ(added.size(), 1) << c.name;
            EXPECT_TRUE(added.first().startsWith(c.warning)) << added.first().toStdString();
        } else {
            EXPECT_EQ(added, QStringList{c.warning}) << c.name;
        }
    }
    // The stub was asked each time: nothing was remembered.
    EXPECT_EQ(hits_, n);
}

TEST_F(PlaybackArtCacheTest, ABrokenCacheFileIsReplacedAndAPermanentCoverIsCopied)
{
    auto cache = makeCache();
    const QByteArray key = runTask(loadArtworkKey(keyDir_));
    for (const QByteArray& broken : {QByteArray(), QByteArray("{\"subsonic-response\":")}) {
        const QString path = cacheDir_ + u'/' + playbackArtFileName(key, QStringLiteral("al-2"));
        writeFile(path, broken);
        auto fresh = makeCache();
        EXPECT_EQ(runTask(fresh->resolve(QStringLiteral("al-2"), coverUrl(QStringLiteral("al-2")))), path);
        EXPECT_EQ(test::fileBytes(path), kPng);
        QFile::remove(path);
    }
    EXPECT_EQ(hits_, 2);

    // A downloaded cover is copied, not fetched; a stored non-image falls back to the network.
    const QString stored = root_.path() + QStringLiteral("/stored.jpg");
    writeFile(stored, kJpeg);
    const QString notImage = root_.path() + QStringLiteral("/stored.txt");
    writeFile(notImage, "text");
    auto withStore = makeCache({.permanentArtwork = [stored, notImage](QString id) -> QCoro::Task<std::optional<QString>> {
        if (id == QStringLiteral("kept")) {
            co_return stored;
        }
        if (id == QStringLiteral("junk")) {
            co_return notImage;
        }
        co_return std::nullopt;
    }});
    const auto copied = runTask(withStore->resolve(QStringLiteral("kept"), coverUrl(QStringLiteral("kept"))));
    ASSERT_TRUE(copied.has_value());
    EXPECT_EQ(test::fileBytes(*copied), kJpeg);
    EXPECT_EQ(hits_, 2);
    const auto fetched = runTask(withStore->resolve(QStringLiteral("junk"), coverUrl(QStringLiteral("junk"))));
    ASSERT_TRUE(fetched.has_value());
    EXPECT_EQ(test::fileBytes(*fetched), kPng);
    EXPECT_EQ(hits_, 3);
}

TEST_F(PlaybackArtCacheTest, OnlyHostedWebAddressesAreFetchedAndEveryHopIsChecked)
{
    // A real image on disk: a file: address to it must not become a copy.
    const QString localImage = root_.path() + QStringLiteral("/local.png");
    writeFile(localImage, kPng);
    int outsideHits = 0;
    LoopbackHttpServer outside([&outsideHits](const LoopbackHttpServer::Request&) {
        ++outsideHits;
        return LoopbackHttpServer::Response{.headers = {{"Content-Type", "image/png"}}, .body = kPng};
    });
    const QByteArray toFile = QUrl::fromLocalFile(localImage).toEncoded();
    const QByteArray toOutside = outside.baseUrl().toEncoded() + "/art.png";
    answer_ = [toFile, toOutside](const LoopbackHttpServer::Request& r) {
        LoopbackHttpServer::Response response{.status = 302, .reason = "Found"};
        response.headers = {{"Location", r.path.endsWith(QStringLiteral("to-file")) ? toFile : toOutside}};
        return response;
    };
    // The policy admits the server only; the service itself admits nothing
    // but http(s) with a host.
    CoverArtHttpPolicy policy;
    policy.allowAddress = [port = server_->port()](const QUrl& url) { return url.port() == port; };
    QUrl redirectToFile = coverUrl(QStringLiteral("r1"));
    redirectToFile.setPath(QStringLiteral("/to-file"));
    QUrl redirectOutside = coverUrl(QStringLiteral("r2"));
    redirectOutside.setPath(QStringLiteral("/to-outside"));
    const struct {
        const char* name;
        QUrl url;
        int serverHits;
    } cases[] = {
        {"file:", QUrl::fromLocalFile(localImage), 0},
        {"data:", QUrl(QStringLiteral("data:image/png;base64,") + QString::fromLatin1(kPng.toBase64())), 0},
        {"qrc:", QUrl(QStringLiteral("qrc:/art/cover.png")), 0},
        {"no host", QUrl(QStringLiteral("http:///rest/getCoverArt?id=x&u=me&t=token&s=salt")), 0},
        {"a redirect to file:", redirectToFile, 1},
        {"a redirect to a host the policy refuses", redirectOutside, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        hits_ = 0;
        auto cache = makeCache({.fileService = artworkService(policy)});
        const QString id = QStringLiteral("refused-%1").arg(++n);
        EXPECT_EQ(runTask(cache->resolve(id, c.url)), std::nullopt) << c.name;
        EXPECT_EQ(hits_, c.serverHits) << c.name;
        EXPECT_TRUE(cacheFiles().isEmpty()) << c.name << ": " << cacheFiles().join(u' ').toStdString();
    }
    EXPECT_EQ(outsideHits, 0);
}

TEST_F(PlaybackArtCacheTest, DisposingClosesTheFetchSoNothingNewGoesOut)
{
    const auto service = artworkService();
    auto cache = makeCache({.fileService = service});
    ASSERT_TRUE(runTask(cache->resolve(QStringLiteral("al-1"), coverUrl(QStringLiteral("al-1")))).has_value());
    cache->dispose();
    EXPECT_TRUE(service->isDisposed());
    EXPECT_EQ(runTask(cache->resolve(QStringLiteral("al-2"), coverUrl(QStringLiteral("al-2")))), std::nullopt);
    // Another cache on the closed service is refused before any request.
    auto late = makeCache({.fileService = service});
    EXPECT_EQ(runTask(late->resolve(QStringLiteral("al-3"), coverUrl(QStringLiteral("al-3")))), std::nullopt);
    EXPECT_EQ(hits_, 1);
}

TEST_F(PlaybackArtCacheTest, KeysOfTheWrongLengthAreReplacedAndNamesFollowTheKey)
{
    QDir().mkpath(keyDir_);
    const QString keyPath = keyDir_ + QStringLiteral("/tarlo_art_key");
    for (int length : {31, 33}) {
        const QString dir = root_.path() + QStringLiteral("/keys%1").arg(length);
        QDir().mkpath(dir);
        const QByteArray old(length, 'k');
        writeFile(dir + QStringLiteral("/tarlo_art_key"), old);
        const QByteArray key = runTask(loadArtworkKey(dir));
        EXPECT_EQ(key.size(), 32) << length;
        EXPECT_EQ(test::fileBytes(dir + QStringLiteral("/tarlo_art_key")), key) << length;
        EXPECT_NE(key, old.left(32)) << length;
    }
    const QByteArray exact = QByteArray::fromHex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    writeFile(keyPath, exact);
    EXPECT_EQ(runTask(loadArtworkKey(keyDir_)), exact);
    EXPECT_EQ(playbackArtFileName(exact, QStringLiteral("al-1")), playbackArtFileName(exact, QStringLiteral("al-1")));
    const QByteArray otherKey(32, 'z');
    EXPECT_NE(playbackArtFileName(exact, QStringLiteral("al-1")), playbackArtFileName(otherKey, QStringLiteral("al-1")));
    // RFC 4231 case 2 shape: HMAC-SHA-256 written as 64 lowercase digits.
    EXPECT_EQ(artworkFileKey(exact, QStringLiteral("al-1")).size(), 64);
    EXPECT_EQ(artworkFileKey(exact, QStringLiteral("al-1")), artworkFileKey(exact, QStringLiteral("al-1")).toLower());
    EXPECT_THROW(artworkFileKey(QByteArray(), QStringLiteral("x")), std::logic_error);
}

TEST_F(PlaybackArtCacheTest, TwoProcessesStartedTogetherShareOneKey)
{
    const QString probe = test::binaryDir() + QStringLiteral("/tests/art_key_probe");
    for (int round = 0; round < 5; ++round) {
        const QString dir = root_.path() + QStringLiteral("/race%1").arg(round);
        QProcess first;
        QProcess second;
        first.start(probe, {dir});
        second.start(probe, {dir});
        ASSERT_TRUE(first.waitForFinished(20000));
        ASSERT_TRUE(second.waitForFinished(20000));
        ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
        ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
        const QByteArray a = first.readAllStandardOutput().trimmed();
        const QByteArray b = second.readAllStandardOutput().trimmed();
        EXPECT_EQ(a.size(), 64);
        EXPECT_EQ(a, b) << "round " << round;
        EXPECT_EQ(test::fileBytes(dir + QStringLiteral("/tarlo_art_key")).toHex(), a);
    }
}

TEST_F(PlaybackArtCacheTest, ByDefaultTheFilesGoToThePrivateCacheDirectory)
{
    const QByteArray previous = qgetenv("XDG_CACHE_HOME");
    qputenv("XDG_CACHE_HOME", (root_.path() + QStringLiteral("/xdg")).toUtf8());
    PlaybackArtCache defaults({.fileService = artworkService(), .keyDirectory = [dir = keyDir_] { return dir; }});
    const auto path = runTask(defaults.resolve(QStringLiteral("al-9"), coverUrl(QStringLiteral("al-9"))));
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(QFileInfo(*path).absolutePath(), QFileInfo(privateCacheDirectory()).absoluteFilePath());
    EXPECT_TRUE(path->startsWith(root_.path() + QStringLiteral("/xdg/")));
    EXPECT_EQ(QFileInfo(privateCacheDirectory()).permissions() & 0x0077, 0);
    qputenv("XDG_CACHE_HOME", previous);
}

TEST(ArtCacheFileNeedsUpdateTest, OnlyAnotherReadableImageKeepsTheItemsFile)
{
    QTemporaryDir dir;
    const QString image = dir.path() + QStringLiteral("/a.jpg");
    const QString text = dir.path() + QStringLiteral("/b.jpg");
    writeFile(image, kJpeg);
    writeFile(text, "nope");
    auto item = [](const QVariant& value) {
        PlaybackQueueItem i;
        if (value.isValid()) {
            i.extras.set(QStringLiteral("artCacheFile"), value);
        }
        return i;
    };
    EXPECT_TRUE(artCacheFileNeedsUpdate(item({}), std::nullopt));
    EXPECT_FALSE(artCacheFileNeedsUpdate(item(image), std::nullopt));
    EXPECT_FALSE(artCacheFileNeedsUpdate(item(image), QStringLiteral("/elsewhere.jpg")));
    EXPECT_TRUE(artCacheFileNeedsUpdate(item(image), image));
    EXPECT_TRUE(artCacheFileNeedsUpdate(item(text), std::nullopt));
    EXPECT_TRUE(artCacheFileNeedsUpdate(item(dir.path() + QStringLiteral("/missing.jpg")), std::nullopt));
    EXPECT_TRUE(artCacheFileNeedsUpdate(item(42), std::nullopt));
}

// The engine asks the cache for each new current item and stores the path
// where the desktop controls read it; the signed address never gets there.
class EngineArtTest : public test::PlaybackEngineTest {};

TEST_F(EngineArtTest, TheCurrentItemGetsALocalCoverFileInPlaceOfTheSignedAddress)
{
    int hits = 0;
    LoopbackHttpServer server([&hits](const LoopbackHttpServer::Request&) {
        ++hits;
        LoopbackHttpServer::Response response;
        response.body = kPng;
        return response;
    });
    QTemporaryDir root;
    PlaybackArtCache cache({.fileService = artworkService(),
                            .cacheDirectory = [dir = root.path()] { return dir; },
                            .keyDirectory = [dir = root.path()] { return dir; }});
    resolver_.artFor = [&server](const SongsTableData& row) -> std::optional<QUrl> {
        QUrl url = server.baseUrl();
        url.setPath(QStringLiteral("/rest/getCoverArt"));
        url.setQuery(QStringLiteral("id=") + row.coverArt.value_or(QString()) + QStringLiteral("&u=me&t=tok&s=salt"));
        return url;
    };
    runTask(db_->write([](Connection& c) {
        for (const char* id : {"a0", "a1"}) {
            executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration, cover_art) VALUES (?, ?, 180, ?)"),
                             {QString::fromLatin1(id), QString::fromLatin1(id), QStringLiteral("cover-") + QString::fromLatin1(id)});
        }
        return 0;
    }));
    auto in = inputs();
    in.artCache = &cache;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready());
    ASSERT_FALSE(mprisArtUrlFor(PlaybackQueueItem{.artUri = resolver_.artFor(SongsTableData{})}).has_value());

    drive(handler_->replaceQueue({QStringLiteral("a0"), QStringLiteral("a1")}, {}));
    ASSERT_TRUE(test::waitUntil([&] {
        const auto item = handler_->currentQueueItem();
        return item && item->extras.contains(QStringLiteral("artCacheFile"));
    }));
    const auto item = *handler_->currentQueueItem();
    const QString path = item.extras.value(QStringLiteral("artCacheFile")).toString();
    EXPECT_EQ(test::fileBytes(path), kPng);
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(*handler_).window()[0].extras.value(QStringLiteral("artCacheFile")).toString(), path);
    EXPECT_EQ(mprisArtUrlFor(item), QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    EXPECT_EQ(hits, 1);
    // The next song gets its own cover; the first keeps its file.
    drive(handler_->skipToNext());
    ASSERT_TRUE(test::waitUntil([&] {
        const auto next = handler_->currentQueueItem();
        return next && next->id == QStringLiteral("a1") && next->extras.contains(QStringLiteral("artCacheFile"));
    }));
    EXPECT_NE(handler_->currentQueueItem()->extras.value(QStringLiteral("artCacheFile")).toString(), path);
    EXPECT_EQ(hits, 2);
    // The cache goes before the fixture's tear-down.
    runTask(handler_->dispose());
    handler_.reset();
}

} // namespace
} // namespace tarlo
