/*
 * Runs PermanentArtworkStore against temporary folders and small HTTP servers, checking both the
 * result of a call and the files it leaves behind. An image goes from a server answer or given
 * bytes through a check of its leading bytes and size into a file named after the cleaned id, and
 * from there into an index in memory. Asynchronous calls are driven to their end with runTask,
 * while cachedFileSync reads the index directly, so the order of loading, storing and looking up
 * matters. Tests that expect a warning note the newest log sequence number first and look just at
 * entries after it, because the log outlives a single test.
 */
#include "features/downloads/data/permanent_artwork_store.h"

#include "api/support/server_test_support.h"
#include "common/app_logger.h"
#include "support/thread_pool_blocker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <fcntl.h>
#include <unistd.h>

namespace tarlo::test {
namespace {

// A PNG signature followed by filler, 108 bytes in all. Nothing here can be decoded as a picture;
// the store goes by the leading bytes, so the signature is enough to be accepted.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'j');

class ArtworkStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    // The callbacks capture this, so a store made here must not outlive the fixture. Placeholder
    // learning is off by default because it costs an extra request, which would upset the tests
    // that count requests.
    std::unique_ptr<PermanentArtworkStore> makeStore(bool learnPlaceholder = false)
    {
        PermanentArtworkStoreOptions options;
        options.learnServerPlaceholder = learnPlaceholder;
        options.supportDirectory = [this] { return dir_.path(); };
        options.reportNetworkUsage = [this](qint64 bytes, NetworkUsageCategory category, QString) {
            EXPECT_EQ(category, NetworkUsageCategory::coverArt);
            reported_ += bytes;
        };
        // Well above the 300 ms delay of the slowest answer used below, so a delayed answer is not
        // taken for a timeout.
        options.receiveTimeout = std::chrono::milliseconds(2000);
        return std::make_unique<PermanentArtworkStore>(options);
    }
    // Spells out the folder the store makes below its support directory. The tests that put files
    // there before a store exists depend on the two agreeing.
    QString artworkDir() const { return dir_.filePath(QStringLiteral("permanent/artwork")); }
    // Hidden files are included so that dot-named leftovers would show up too, and sorting by name
    // lets the result be compared with a literal list. A link to an existing file is listed like a
    // file.
    QStringList files() const { return QDir(artworkDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    QTemporaryDir dir_;
    // Sum of the bytes reported by the stores of one test; the callback in makeStore adds to it.
    qint64 reported_ = 0;
};

TEST_F(ArtworkStoreTest, SupysonicCoversAreStoredAndMissingOnesAreServerMissing)
{
    // Without a running server the test is skipped, not failed.
    SupysonicServer* server = SupysonicServer::shared();
    if (!server) {
        GTEST_SKIP() << "supysonic is not running";
    }
    auto api = makeClient(server->baseUrl(), SubsonicAuthConfig{server->username(), server->password(), QStringLiteral("1.16.1"),
                                                                SubsonicAuthType::legacyPassword});
    std::optional<QString> cover;
    // A song may come without a cover, so the first one that names a cover supplies the id.
    for (const Song& song : runTask(api->search3(QString(), 0, 0, 50)).songs) {
        if (song.coverArt) {
            cover = song.coverArt;
            break;
        }
    }
    ASSERT_TRUE(cover);
    auto store = makeStore();
    EXPECT_EQ(runTask(store->ensureArtwork(*cover, api.get())), ArtworkEnsureResult::stored);
    const auto file = runTask(store->fileFor(*cover));
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->endsWith(QStringLiteral(".png")) || file->endsWith(QStringLiteral(".jpg")));
    EXPECT_GT(reported_, 0);
    // The same id again: the file from the first call answers it, which shows that ensureArtwork
    // looks at what is stored before it fetches.
    EXPECT_EQ(runTask(store->ensureArtwork(*cover, api.get())), ArtworkEnsureResult::alreadyPresent);

    // The listing is taken before asking for an unknown id, so the comparison shows that a missing
    // cover leaves neither an image nor a partial file.
    const QStringList before = files();
    EXPECT_EQ(runTask(store->ensureArtwork(QStringLiteral("00000000-0000-4000-8000-000000000000"), api.get())), ArtworkEnsureResult::serverMissing);
    EXPECT_EQ(files(), before);
}

TEST_F(ArtworkStoreTest, AnswersOfAStubServer)
{
    struct Case {
        const char* name;
        LoopbackHttpServer::Response response;
        ArtworkEnsureResult result;
        // The warning that names the failure, when there is one.
        const char* warning = nullptr;
    };
    LoopbackHttpServer::Response png;
    png.body = kPng;
    png.headers = {{"Content-Type", "image/png"}};
    LoopbackHttpServer::Response notFound;
    notFound.status = 404;
    notFound.reason = "Not Found";
    // A copy of the 404 answer with another status; the reason text stays "Not Found", so the
    // status number is what tells the two apart.
    LoopbackHttpServer::Response gone = notFound;
    gone.status = 410;
    LoopbackHttpServer::Response text;
    text.body = "not an image";
    LoopbackHttpServer::Response huge;
    // One byte over the limit. The JPEG signature put over the first four bytes keeps the length
    // and makes the size, not an unknown format, the cause of the refusal.
    huge.body = QByteArray(PermanentArtworkStore::kMaxImageBytes + 1, 'x');
    huge.body.replace(0, 4, "\xFF\xD8\xFF\xE0");
    // Keeps the valid PNG body, so the status alone has to make the fetch fail.
    LoopbackHttpServer::Response error500 = png;
    error500.status = 500;
    // Status 404, status 410 and Subsonic error 70 mean that the server lacks the cover; other
    // errors are failures. Error 700 guards against matching the code by its first digits.
    const Case cases[] = {
        {"image", png, ArtworkEnsureResult::stored},
        {"404", notFound, ArtworkEnsureResult::serverMissing},
        {"410", gone, ArtworkEnsureResult::serverMissing},
        {"error 70", LoopbackHttpServer::Response::subsonicError(70, "Cover art not found"), ArtworkEnsureResult::serverMissing},
        {"error 10", LoopbackHttpServer::Response::subsonicError(10, "Missing parameter"), ArtworkEnsureResult::failed},
        {"error 700", LoopbackHttpServer::Response::subsonicError(700, "Other"), ArtworkEnsureResult::failed},
        {"not an image", text, ArtworkEnsureResult::failed},
        {"over 20 MiB", huge, ArtworkEnsureResult::failed},
        {"500", error500, ArtworkEnsureResult::failed,
         "PermanentArtworkStore: cover al-1 not fetched: InternalServerError"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one temporary directory. Without this, the file stored by the first case
        // would answer the later ones as alreadyPresent, and no request would reach their servers.
        QDir(artworkDir()).removeRecursively();
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return c.response; });
        auto api = makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")});
        auto store = makeStore();
        const QList<LogEntry> before = AppLogger::warningEntries();
        // With an empty log, -1 lets an entry with sequence number 0 count as new.
        const qint64 since = before.isEmpty() ? -1 : before.last().seq;
        EXPECT_EQ(runTask(store->ensureArtwork(QStringLiteral("al-1"), api.get())), c.result);
        if (c.warning) {
            QStringList warnings;
            for (const LogEntry& entry : AppLogger::warningEntries()) {
                if (entry.seq > since) {
                    warnings << entry.text;
                }
            }
            EXPECT_TRUE(warnings.contains(QString::fromLatin1(c.warning))) << warnings.join(u'\n').toStdString();
        }
        // Counts files of whatever name, so a partial file left by a refused answer fails the case
        // as well.
        EXPECT_EQ(files().size(), c.result == ArtworkEnsureResult::stored ? 1 : 0) << files().join(u',').toStdString();
        // Exactly one request also shows that a failed answer is not retried. It is an ASSERT
        // because front() below needs a list that is not empty.
        ASSERT_EQ(server.requests().size(), 1);
        EXPECT_EQ(server.requests().front().queryValue(QStringLiteral("size")), QStringLiteral("768"));
        EXPECT_TRUE(server.requests().front().headers.value("user-agent").startsWith("Tarlo"))
            << server.requests().front().headers.value("user-agent").toStdString();
    }
}

// A server that answers a missing cover with a stand-in image: the store
// asks once for a cover no server has, and an image equal to that answer is
// the server lacking the cover, not artwork.
TEST_F(ArtworkStoreTest, TheServersPlaceholderImageIsNotStored)
{
    // sameAsMissing is the result expected for the cover whose image equals what the server may
    // send for covers it lacks.
    struct Case {
        const char* name;
        bool placeholderForMissing;
        ArtworkEnsureResult sameAsMissing;
    };
    const QList<Case> cases = {
        {"placeholder for missing covers", true, ArtworkEnsureResult::serverMissing},
        {"not found for missing covers", false, ArtworkEnsureResult::stored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(artworkDir()).removeRecursively();
        LoopbackHttpServer server([&](const LoopbackHttpServer::Request& request) {
            const QString id = request.queryValue(QStringLiteral("id"));
            LoopbackHttpServer::Response image;
            image.headers = {{"Content-Type", "image/png"}};
            if (id == u"own") {
                image.body = kJpeg;
                return image;
            }
            if (id == u"stand-in" || c.placeholderForMissing) {
                image.body = kPng;
                return image;
            }
            return LoopbackHttpServer::Response::subsonicError(70, "Cover art not found");
        });
        auto api = makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")});
        auto store = makeStore(true);
        // In the first case the probe returns kPng, equal to this cover, so the cover counts as
        // missing. In the second the probe gets an error, there is nothing to compare with, and
        // the same bytes are stored.
        EXPECT_EQ(runTask(store->ensureArtwork(QStringLiteral("stand-in"), api.get())), c.sameAsMissing);
        // The JPEG differs from the learned placeholder, so a server that sends placeholders still
        // has its real covers stored.
        EXPECT_EQ(runTask(store->ensureArtwork(QStringLiteral("own"), api.get())), ArtworkEnsureResult::stored);
        EXPECT_EQ(runTask(store->fileFor(QStringLiteral("stand-in"))).has_value(),
                  c.sameAsMissing == ArtworkEnsureResult::stored);
        int probes = 0;
        for (const auto& request : server.requests()) {
            probes += request.queryValue(QStringLiteral("id")) == QLatin1String(PermanentArtworkStore::kPlaceholderProbeId) ? 1 : 0;
        }
        // Two covers were asked for but one probe was sent: the store keeps the learned answer for
        // its later calls.
        EXPECT_EQ(probes, 1);
    }
}

TEST_F(ArtworkStoreTest, OneFetchPerKeyAndRemovalSparesRunningKeys)
{
    LoopbackHttpServer::Response slow;
    slow.body = kJpeg;
    // Long enough for the second call and the removal to arrive while the first fetch is still
    // running.
    slow.delayMs = 300;
    LoopbackHttpServer server([&](const LoopbackHttpServer::Request&) { return slow; });
    auto api = makeClient(server.baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")});
    auto store = makeStore();
    // A blank id cannot name a cover, so it is answered as missing without a request.
    EXPECT_EQ(runTask(store->ensureArtwork(QStringLiteral("   "), api.get())), ArtworkEnsureResult::serverMissing);
    EXPECT_TRUE(server.requests().isEmpty());

    std::optional<ArtworkEnsureResult> first;
    std::optional<ArtworkEnsureResult> second;
    // The lambda is kept in a variable because a coroutine lambda reads its captures through the
    // closure object, which has to live until the task ends.
    auto a = [&]() -> QCoro::Task<void> { first = co_await store->ensureArtwork(QStringLiteral("al-1/2"), api.get()); };
    auto b = [&]() -> QCoro::Task<void> { second = co_await store->ensureArtwork(QStringLiteral("al-1_2"), api.get()); };
    // QCoro tasks start at once, so both calls are under way before the event loop runs. Both ids
    // clean up to the key al-1_2, and the second call joins the fetch of the first: two results,
    // one request.
    auto ta = a();
    auto tb = b();
    // While it runs, removal leaves the key alone.
    runTask(store->removeArtwork({QStringLiteral("al-1_2")}));
    ASSERT_TRUE(waitUntil([&] { return first && second; }));
    EXPECT_EQ(*first, ArtworkEnsureResult::stored);
    EXPECT_EQ(*second, ArtworkEnsureResult::stored);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_EQ(files(), QStringList{QStringLiteral("al-1_2.jpg")});
    EXPECT_EQ(runTask(store->ensureArtwork(QStringLiteral("al-1_2"), api.get())), ArtworkEnsureResult::alreadyPresent);
    EXPECT_EQ(server.requests().size(), 1);
    EXPECT_TRUE(runTask(store->hasArtwork(QStringLiteral("al-1/2"))));

    // Removal cleans its ids the same way, so the id with the slash deletes al-1_2.jpg. With no
    // fetch running, the key is no longer spared.
    runTask(store->removeArtwork({QStringLiteral("al-1/2")}));
    EXPECT_TRUE(files().isEmpty());
    EXPECT_FALSE(runTask(store->hasArtwork(QStringLiteral("al-1_2"))));
}

// With the pool held, storing returns to the loop and nothing is on disk;
// once it runs, the file holds the bytes as given and is indexed.
TEST_F(ArtworkStoreTest, ImagesAreWrittenOffTheCallingThread)
{
    auto store = makeStore();
    // Loaded before the pool is held, so that the empty lookup below means the image is not
    // written yet, not that the index was never loaded.
    runTask(store->loadIndex());
    ThreadPoolBlocker blocker;
    auto stored = store->storeImageBytes(QStringLiteral("k"), kPng);
    QCoreApplication::processEvents();
    EXPECT_TRUE(files().isEmpty());
    EXPECT_EQ(store->cachedFileSync(QStringLiteral("k")), std::nullopt);

    // Has to come before waiting on the task: with the pool still held, the write could not run
    // and the wait would not end.
    blocker.release();
    EXPECT_TRUE(runTask(std::move(stored)));
    EXPECT_EQ(files(), QStringList{QStringLiteral("k.png")});
    QFile file(artworkDir() + QStringLiteral("/k.png"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kPng);
    EXPECT_EQ(store->cachedFileSync(QStringLiteral("k")), artworkDir() + QStringLiteral("/k.png"));
}

TEST_F(ArtworkStoreTest, IndexSkipsPartFilesAndLinksAndDropsStaleEntries)
{
    QDir().mkpath(artworkDir());
    // An ASSERT inside a lambda leaves just the lambda, so a failed open is recorded while the
    // test itself goes on.
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    write(artworkDir() + QStringLiteral("/a.png"), kPng);
    // The bytes are a valid JPEG start, so the file has to be skipped for its name. The link below
    // likewise leads to a valid PNG and has to be skipped for being a link.
    write(artworkDir() + QStringLiteral("/b.jpg.tarlo-part"), kJpeg);
    QTemporaryDir outside;
    write(outside.filePath(QStringLiteral("secret.png")), kPng);
    ASSERT_TRUE(QFile::link(outside.filePath(QStringLiteral("secret.png")), artworkDir() + QStringLiteral("/c.png")));

    auto store = makeStore();
    // Before loadIndex the direct lookup knows nothing, even with a.png on disk.
    EXPECT_EQ(store->cachedFileSync(QStringLiteral("a")), std::nullopt);
    const auto index = runTask(store->loadIndex());
    EXPECT_EQ(index.keys(), QStringList{QStringLiteral("a")});
    EXPECT_EQ(store->cachedFileSync(QStringLiteral("a")), artworkDir() + QStringLiteral("/a.png"));
    // The file goes away behind the store's back. fileFor looks at the disk and drops the stale
    // entry, and the direct lookup then follows, so the order of the two checks matters.
    QFile::remove(artworkDir() + QStringLiteral("/a.png"));
    EXPECT_EQ(runTask(store->fileFor(QStringLiteral("a"))), std::nullopt);
    EXPECT_EQ(store->cachedFileSync(QStringLiteral("a")), std::nullopt);

    // Given bytes: stored once, then already there; no image, no file.
    EXPECT_TRUE(runTask(store->storeImageBytes(QStringLiteral("d e"), kJpeg)));
    EXPECT_TRUE(QFileInfo::exists(artworkDir() + QStringLiteral("/d_e.jpg")));
    // True means that the cover is present, not that these bytes were written: the JPEG stays and
    // no d_e.png appears beside it.
    EXPECT_TRUE(runTask(store->storeImageBytes(QStringLiteral("d e"), kPng)));
    EXPECT_FALSE(QFileInfo::exists(artworkDir() + QStringLiteral("/d_e.png")));
    EXPECT_FALSE(runTask(store->storeImageBytes(QStringLiteral("x"), QByteArray("plain text"))));
    EXPECT_FALSE(runTask(store->storeImageBytes(QStringLiteral(" "), kPng)));
    // The limit itself is allowed: the 108 bytes of kPng plus zeros up to kMaxImageBytes. The next
    // line is 108 bytes over and is refused.
    EXPECT_TRUE(runTask(store->storeBytes(QStringLiteral("max"), kPng + QByteArray(PermanentArtworkStore::kMaxImageBytes - kPng.size(), 0))));
    EXPECT_FALSE(runTask(store->storeBytes(QStringLiteral("over"), kPng + QByteArray(PermanentArtworkStore::kMaxImageBytes, 0))));

    // Ids are cleaned here too, so "d e" keeps d_e.jpg while the image stored for "max" goes. The
    // part file and the link are left alone, as is the file the link leads to.
    runTask(store->retainOnly({QStringLiteral("d e")}));
    EXPECT_EQ(files(), (QStringList{QStringLiteral("b.jpg.tarlo-part"), QStringLiteral("c.png"), QStringLiteral("d_e.jpg")}));
    EXPECT_TRUE(QFileInfo::exists(outside.filePath(QStringLiteral("secret.png"))));
}

// An entry that cannot be looked at (here: its path is longer than the
// system takes) ends the index listing with a warning.
TEST_F(ArtworkStoreTest, AnEntryThatCannotBeCheckedEndsTheIndexListingWithAWarning)
{
    // A folder whose own path fits, and whose entries' paths do not.
    QString deep = dir_.path();
    // Adds 201 characters a round and stops with at most PATH_MAX - 100, which leaves room for the
    // store's own subfolders. Each folder name stays at 200 characters, below the usual limit of
    // 255 for one name.
    while (deep.size() < PATH_MAX - 300) {
        deep += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    }
    PermanentArtworkStoreOptions options;
    options.supportDirectory = [deep] { return deep; };
    PermanentArtworkStore store(options);
    const QString folder = store.directory();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_LT(folder.size(), PATH_MAX);
    // openat takes the name relative to this descriptor, so the file can be created although its
    // full path would be too long to open.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dirFd, 0);
    const QByteArray name = QByteArray(240, 'a') + ".png";
    const int fd = ::openat(dirFd, name.constData(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // The temporary folder cannot remove a file with such a path itself.
    const auto removeFile = qScopeGuard([dirFd, name] {
        ::unlinkat(dirFd, name.constData(), 0);
        ::close(dirFd);
    });
    ASSERT_EQ(::write(fd, kPng.constData(), size_t(kPng.size())), kPng.size());
    ::close(fd);
    const QList<LogEntry> before = AppLogger::warningEntries();
    const qint64 since = before.isEmpty() ? -1 : before.last().seq;
    // The failure gives an empty index and does not reach the caller as an exception.
    EXPECT_TRUE(runTask(store.loadIndex()).isEmpty());
    QStringList warnings;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > since) {
            warnings << entry.text;
        }
    }
    EXPECT_EQ(warnings.filter(QStringLiteral("PermanentArtworkStore: index load failed: ")).size(), 1)
        << warnings.join(QLatin1Char('\n')).toStdString();
}

// A file that cannot be checked now is not a missing file: its entry
// stays, and the file is found again once the folder can be read.
TEST_F(ArtworkStoreTest, AFailedFileCheckKeepsTheIndexEntry)
{
    QDir().mkpath(artworkDir());
    {
        // The inner scope closes the file, and so flushes it, before a store reads the folder.
        QFile file(artworkDir() + QStringLiteral("/a.png"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kPng);
    }
    auto store = makeStore();
    runTask(store->loadIndex());
    // The folder turns into a link to itself: every check of a file in it
    // fails with a loop, as an unreadable or dead mount fails with its error.
    const QString aside = dir_.filePath(QStringLiteral("permanent/aside"));
    ASSERT_TRUE(QDir().rename(artworkDir(), aside));
    // The target is relative to the folder holding the link, so "artwork" resolves to the link
    // itself.
    ASSERT_TRUE(QFile::link(QStringLiteral("artwork"), artworkDir()));
    const QList<LogEntry> before = AppLogger::warningEntries();
    const qint64 since = before.isEmpty() ? -1 : before.last().seq;
    EXPECT_EQ(runTask(store->fileFor(QStringLiteral("a"))), std::nullopt);
    QStringList warnings;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        if (entry.seq > since) {
            warnings << entry.text;
        }
    }
    EXPECT_EQ(warnings.filter(QStringLiteral("PermanentArtworkStore: file check failed: FileSystemException")).size(), 1)
        << warnings.join(QLatin1Char('\n')).toStdString();
    // The direct lookup still gives the path although the file cannot be reached: it trusts the
    // index and does not look at the disk.
    EXPECT_EQ(store->cachedFileSync(QStringLiteral("a")), artworkDir() + QStringLiteral("/a.png"));

    // Removes the link itself; the real folder is waiting under its other name.
    ASSERT_TRUE(QFile::remove(artworkDir()));
    ASSERT_TRUE(QDir().rename(aside, artworkDir()));
    // Found without the test loading the index again, since the entry was never dropped.
    EXPECT_EQ(runTask(store->fileFor(QStringLiteral("a"))), artworkDir() + QStringLiteral("/a.png"));
    EXPECT_TRUE(runTask(store->hasArtwork(QStringLiteral("a"))));
}

TEST(ArtworkSignatureTest, ExtensionsAndKeys)
{
    EXPECT_EQ(artworkExtensionForBytes(kPng), QStringLiteral(".png"));
    EXPECT_EQ(artworkExtensionForBytes(QByteArray("GIF89a")), QStringLiteral(".gif"));
    // The explicit length keeps the zero bytes; without it the array would end at the first one,
    // after "RIFF".
    EXPECT_EQ(artworkExtensionForBytes(QByteArray("RIFF\0\0\0\0WEBPVP8 ", 16)), QStringLiteral(".webp"));
    // RIFF is a container for other formats too, so the type at offset 8 decides: WEBP is an
    // image, WAVE is not.
    EXPECT_EQ(artworkExtensionForBytes(QByteArray("RIFF\0\0\0\0WAVE", 12)), std::nullopt);
    EXPECT_EQ(artworkExtensionForBytes(QByteArray("BM..")), QStringLiteral(".bmp"));
    // Outer spaces are trimmed first, then the inner space, the slash and the backslash each
    // become an underscore. Different ids can therefore share one key and one file.
    EXPECT_EQ(sanitizeArtworkId(QStringLiteral(" al 1/2\\x ")), QStringLiteral("al_1_2_x"));
}

} // namespace
} // namespace tarlo::test
