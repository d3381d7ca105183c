// The cover-art cache index over real files: sweep, limit, damage, crashes.

#include "common/ordered_json.h"
#include "features/cover_art/data/cover_art_cache_store.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace tarlo {
namespace {

using test::runTask;

// The leading bytes are what sniffedImageExtension() goes by; the filler after them is no picture
// data, so these bodies cannot be drawn.
const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000") + QByteArray(64, 'j');
const QByteArray kPng = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452") + QByteArray(64, 'p');

// Gives each test its own directories and a clock it can move. The index and the images live in
// separate directories, so a test can damage or list one without meeting the other.
class CoverArtCacheStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running against a directory that
        // does not exist.
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath(QStringLiteral("support"));
        QDir(dir_.path()).mkpath(QStringLiteral("images"));
    }

    // The options call back into the fixture, so a store must end before it does. Calling this
    // twice in one test gives two stores over the same directories, which is how a restart is
    // played through.
    std::unique_ptr<CoverArtCacheStore> makeStore(qint64 maxObjects = 999999)
    {
        CoverArtCacheStoreOptions options;
        options.name = QStringLiteral("tarlo_cover_art_cache_v2");
        options.indexDirectory = [this] { return supportDir(); };
        options.fileDirectory = [this] { return imageDir(); };
        options.maxObjects = maxObjects;
        // Reads the member at each call: changing now_ moves the clock of a store that is already
        // open.
        options.now = [this] { return now_; };
        return std::make_unique<CoverArtCacheStore>(std::move(options));
    }
    QString supportDir() const { return dir_.filePath(QStringLiteral("support")); }
    QString imageDir() const { return dir_.filePath(QStringLiteral("images")); }
    // Has to match the name given in makeStore(), because some tests write or parse this file
    // directly.
    QString indexPath() const { return QDir(supportDir()).filePath(QStringLiteral("tarlo_cover_art_cache_v2.json")); }
    QStringList imageFiles() const
    {
        // Hidden and System make the list complete: dot files and links whose target is gone show
        // up too, so a leftover of either sort is noticed.
        return QDir(imageDir()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                          QDir::Name);
    }
    QString put(CoverArtCacheStore& store, const QString& key, const QByteArray& bytes = kJpeg)
    {
        // The entry stays valid for 30 days from the present clock, and its address is derived
        // from the key, so entries differ in both.
        return runTask(store.put(key, QStringLiteral("http://127.0.0.1/rest/getCoverArt.view?id=") + key, bytes,
                                 now_.addDays(30), std::nullopt));
    }

    QTemporaryDir dir_;
    QDateTime now_ = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

TEST(SniffedImageExtensionTest, TheBytesNotTheContentTypeNameTheExtension)
{
    // Data with zero bytes is given with its length, as the constructor would otherwise stop at
    // the first zero: 4 + 4 + 8 = 16 for the WebP head. The AVIF literal is split after \x18
    // because the "f" that follows would be read as another hex digit. SVG is text without a
    // signature and yields no extension, like an empty body.
    const struct {
        QByteArray bytes;
        std::optional<QString> extension;
    } cases[] = {
        {kJpeg, QStringLiteral(".jpg")},
        {kPng, QStringLiteral(".png")},
        {QByteArray("GIF89a") + QByteArray(20, 0), QStringLiteral(".gif")},
        {QByteArray("RIFF\x10\x00\x00\x00WEBPVP8 ", 16), QStringLiteral(".webp")},
        {QByteArray("II*\x00", 4) + QByteArray(20, 0), QStringLiteral(".tiff")},
        {QByteArray("\x00\x00\x01\x00", 4) + QByteArray(20, 0), QStringLiteral(".ico")},
        {QByteArray("\x00\x00\x00\x18" "ftypavif\x00\x00\x00\x00" "avifmif1", 24), QStringLiteral(".avif")},
        {QByteArray("<svg xmlns='http://www.w3.org/2000/svg'/>"), std::nullopt},
        {QByteArray(), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sniffedImageExtension(c.bytes), c.extension) << c.bytes.toHex().left(24).constData();
    }
}

TEST_F(CoverArtCacheStoreTest, EntriesUnusedForThirtyDaysAreSweptOnAnInjectedClock)
{
    {
        auto store = makeStore();
        runTask(store->open());
        put(*store, QStringLiteral("old:0"));
        now_ = now_.addDays(2);
        put(*store, QStringLiteral("recent:0"));
        // Writes the index before the block ends the first store, so that the second one starts
        // from what is on disk.
        store->flush();
    }
    now_ = now_.addDays(29); // old: 31 days unused, recent: 29
    auto store = makeStore();
    runTask(store->open());
    EXPECT_FALSE(store->entry(QStringLiteral("old:0")));
    ASSERT_TRUE(store->entry(QStringLiteral("recent:0")));
    EXPECT_EQ(imageFiles().size(), 1) << "the swept entry's file went with it";
    EXPECT_TRUE(store->filePath(*store->entry(QStringLiteral("recent:0"))));
}

TEST_F(CoverArtCacheStoreTest, TheObjectLimitEvictsTheLeastRecentlyUsed)
{
    // The clock stands still in this test, so the order of use has to come from the sequence of
    // calls, not from the time stamps. After a, b, c the touch makes it b, c, a; adding d exceeds
    // the limit of 3 and pushes out b, leaving c, a, d.
    auto store = makeStore(3);
    runTask(store->open());
    put(*store, QStringLiteral("a:0"));
    put(*store, QStringLiteral("b:0"));
    put(*store, QStringLiteral("c:0"));
    store->touch(QStringLiteral("a:0"));
    put(*store, QStringLiteral("d:0"));
    QStringList keys;
    for (const auto& entry : store->entries()) {
        keys << entry.key;
    }
    EXPECT_EQ(keys, (QStringList{QStringLiteral("c:0"), QStringLiteral("a:0"), QStringLiteral("d:0")}));
    EXPECT_EQ(imageFiles().size(), 3);

    // The order survives a restart, and a smaller limit trims at once.
    store->flush();
    // The old store has to be gone before another opens the same directories.
    store.reset();
    auto reopened = makeStore(3);
    runTask(reopened->open());
    reopened->setMaxObjects(1);
    ASSERT_EQ(reopened->entries().size(), 1);
    EXPECT_EQ(reopened->entries().first().key, QStringLiteral("d:0"));
    EXPECT_EQ(imageFiles().size(), 1);
}

TEST_F(CoverArtCacheStoreTest, ADamagedIndexCountsAsEmptyAndItsFilesAreSwept)
{
    {
        auto store = makeStore();
        runTask(store->open());
        put(*store, QStringLiteral("a:0"));
        put(*store, QStringLiteral("b:0"));
    }
    QFile index(indexPath());
    ASSERT_TRUE(index.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The document breaks off inside the first entry. The first store ended with its block, so it
    // cannot write over the damage.
    index.write("{\"version\":1,\"entries\":[{\"key\":\"a:0\",");
    index.close();
    auto store = makeStore();
    runTask(store->open());
    EXPECT_TRUE(store->entries().isEmpty());
    // With no readable index, no entry names the two files any more, and opening removes them.
    EXPECT_TRUE(imageFiles().isEmpty());
}

TEST_F(CoverArtCacheStoreTest, EntriesNamingAPathOrALinkAreIgnoredAndNothingOutsideIsTouched)
{
    const QString outside = dir_.filePath(QStringLiteral("x"));
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kJpeg);
    }
    // Has the look of an ordinary image name, so that only its being a link can rule it out.
    const QString linkName = QStringLiteral("0123456789abcdef0123456789abcdef.jpg");
    ASSERT_TRUE(QFile::link(outside, QDir(imageDir()).filePath(linkName)));
    OrderedJson entries = OrderedJson::array();
    for (const QString& name : {QStringLiteral("../x"), linkName, QStringLiteral("/etc/passwd")}) {
        OrderedJson item = OrderedJson::object();
        item["key"] = ("k-" + name).toStdString();
        item["url"] = "http://127.0.0.1/x";
        item["file"] = name.toStdString();
        // Still valid and used just now: neither age nor lack of use can be the reason these
        // entries are dropped, which leaves their file names.
        item["validTill"] = now_.addDays(1).toMSecsSinceEpoch();
        item["touched"] = now_.toMSecsSinceEpoch();
        entries.push_back(item);
    }
    OrderedJson document = OrderedJson::object();
    document["version"] = 1;
    document["entries"] = entries;
    QFile index(indexPath());
    ASSERT_TRUE(index.open(QIODevice::WriteOnly));
    index.write(QByteArray::fromStdString(dumpOrderedJsonUtf8(document)));
    index.close();

    auto store = makeStore();
    runTask(store->open());
    EXPECT_TRUE(store->entries().isEmpty());
    EXPECT_TRUE(QFile::exists(outside)) << "the link is removed, its target left alone";
    const QStringList left = imageFiles();
    EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(',')).toStdString();
    // Clearing is a second chance to follow a bad name out of the directory, so the outside file
    // is checked again.
    store->clear();
    EXPECT_TRUE(QFile::exists(outside));
}

TEST_F(CoverArtCacheStoreTest, AKillMidWriteLeavesAnIndexThatParses)
{
    auto store = makeStore();
    runTask(store->open());
    for (int i = 0; i < 200; ++i) {
        put(*store, QStringLiteral("cover-%1:600").arg(i));
    }
    // A complete index of 200 entries is on disk before the child starts to rewrite it.
    store->flush();
    // Through this pipe the child reports that it is under way; the parent waits for the byte
    // instead of guessing a delay.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Rewrites the index without end; the parent kills it mid-way.
        close(ready[0]);
        for (int i = 0;; ++i) {
            // Touching changes the order of the entries but not their number, so 200 are expected
            // wherever the kill falls.
            store->touch(QStringLiteral("cover-%1:600").arg(i % 200));
            store->flush();
            if (i == 20) {
                const char byte = 1;
                (void)!write(ready[1], &byte, 1);
            }
        }
    }
    // With its own copy of the write end closed, the parent's read returns 0 if the child dies
    // early; kept open, it would wait without end.
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    // SIGKILL cannot be caught, so the child gets no chance to finish a write or tidy up.
    kill(child, SIGKILL);
    int status = 0;
    // Waits until the child is really gone, so nothing writes to the index while it is read.
    waitpid(child, &status, 0);
    close(ready[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    QFile index(indexPath());
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    // The file is parsed directly first, because a store takes a damaged index for an empty one
    // and would not report it.
    EXPECT_NO_THROW(parseOrderedJsonUtf8(index.readAll().toStdString()));
    store.reset();
    auto reopened = makeStore();
    runTask(reopened->open());
    EXPECT_EQ(reopened->entries().size(), 200);
}

} // namespace
} // namespace tarlo
