/*
 * Runs IntegrationJsonCache against a temporary directory, with the root, the clock and the debug
 * log supplied as callbacks from the fixture. A write is answered from memory at once and reaches
 * the disk later on the cache's own thread, so tests that look at files call waitForFileWork()
 * first. The cases check when entries expire, which file contents count as a miss, how namespaces
 * are refused and cleared, and what first use cleans up. The last two cover ordering: one holds
 * the file thread still, the other lets two processes write the same key.
 */
#include "features/integrations/data/integration_json_cache.h"
#include "support/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <utility>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

// Member order matters here. root is taken from home, and cache comes last so that it is built
// after the members its callbacks read and destroyed before them.
struct JsonCacheFixture : ::testing::Test {
    IntegrationJsonCache makeCache()
    {
        // The callbacks read root and now at call time, so a test ages entries by moving now
        // instead of sleeping.
        return IntegrationJsonCache([this] { return root; }, [this] { return now; },
                                    [this](const QString& line) { debugLines.append(line); });
    }
    void writeFile(const QString& relative, const QByteArray& bytes)
    {
        const QString path = QDir(home.path()).filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed assertion here returns from the helper only, and the calling test goes on.
        // WriteOnly truncates, so writing the same path again replaces its content.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // Works out the expected file name independently of the cache: the first 24 hex digits of the
    // SHA-256 of the UTF-8 key. Keys are therefore not readable from file names, which is why an
    // entry also stores its key.
    static QString fileName(const QString& key)
    {
        return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(24)) +
               QStringLiteral(".json");
    }

    QTemporaryDir home;
    QString root = home.path();
    QDateTime now = QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC);
    QStringList debugLines;
    IntegrationJsonCache cache = makeCache();
};

TEST_F(JsonCacheFixture, EntriesLiveUntilTheirInstant)
{
    cache.write(QStringLiteral("deezer.chart"), QStringLiteral("chart"), OrderedJson::array({1, 2.0, "x"}), 60s);
    // The write is only queued at this point. Without the wait the file might not exist when it is
    // opened below.
    cache.waitForFileWork();
    const QString path = cache.fileFor(QStringLiteral("deezer.chart"), QStringLiteral("chart"));
    EXPECT_EQ(path, QDir(root).filePath(QStringLiteral("integration_cache/deezer.chart/") + fileName(QStringLiteral("chart"))));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The comparison is byte for byte, so it fixes the field order, the millisecond UTC times and
    // the number format: 2.0 must not turn into 2. Sixty seconds from 12:00:00 gives an expiresAt
    // of 12:01:00.
    EXPECT_EQ(file.readAll(), QByteArray(R"({"key":"chart","storedAt":"2026-05-01T12:00:00.000Z",)"
                                         R"("expiresAt":"2026-05-01T12:01:00.000Z","value":[1,2.0,"x"]})"));

    // At 12:00:59 the entry is still a hit. One second later now equals expiresAt exactly, and
    // that is already a miss, so the end of the lifetime is exclusive.
    now = now.addSecs(59);
    const auto hit = cache.read(QStringLiteral("deezer.chart"), QStringLiteral("chart"));
    ASSERT_TRUE(hit);
    EXPECT_EQ(dumpOrderedJson(hit->value), QStringLiteral(R"([1,2.0,"x"])"));
    now = now.addSecs(1);
    EXPECT_FALSE(cache.read(QStringLiteral("deezer.chart"), QStringLiteral("chart")));

    // A lifetime of zero makes expiresAt equal to now, so by the same rule the entry is never
    // readable.
    cache.write(QStringLiteral("deezer.chart"), QStringLiteral("zero"), OrderedJson(1), 0s);
    EXPECT_FALSE(cache.read(QStringLiteral("deezer.chart"), QStringLiteral("zero")));
    // A stored null is a hit whose value is null. Callers have to test the optional itself to tell
    // it from a miss.
    cache.write(QStringLiteral("deezer.chart"), QStringLiteral("null"), OrderedJson(nullptr), 1h);
    const auto nullHit = cache.read(QStringLiteral("deezer.chart"), QStringLiteral("null"));
    ASSERT_TRUE(nullHit);
    EXPECT_TRUE(nullHit->value.is_null());
}

TEST_F(JsonCacheFixture, ForeignMalformedAndOtherKeysAreMisses)
{
    const QString ns = QStringLiteral("lastfm.similar-tracks");
    const QString dir = QStringLiteral("integration_cache/") + ns + QLatin1Char('/');
    // The lifetime runs from 11:00 to 13:00 around the fixture's noon, so time cannot be the cause
    // of a miss in this test.
    const QByteArray valid = R"({"key":"a","storedAt":"2026-05-01T11:00:00.000Z","expiresAt":"2026-05-01T13:00:00.000Z","value":1})";
    // Another key in the file named by "a" (a clash of the 24 digits) is a miss.
    writeFile(dir + fileName(QStringLiteral("a")), QByteArray(valid).replace(R"("key":"a")", R"("key":"b")"));
    EXPECT_FALSE(cache.read(ns, QStringLiteral("a")));
    // This hit shows that the directory and file name are right, so the misses around it come from
    // the content alone.
    writeFile(dir + fileName(QStringLiteral("a")), valid);
    EXPECT_TRUE(cache.read(ns, QStringLiteral("a")));

    // In order: broken JSON, an array instead of an object, an entry without storedAt, one with an
    // unreadable storedAt and no value, and bytes that are not UTF-8. The length of 10 is given
    // because the QByteArray constructor would otherwise stop at the embedded zero byte.
    for (const QByteArray& bytes : {QByteArray("{not json"), QByteArray("[1,2]"),
                                    QByteArray(R"({"key":"a","expiresAt":"2026-05-01T13:00:00.000Z","value":1})"),
                                    QByteArray(R"({"key":"a","storedAt":"yesterday","expiresAt":"2026-05-01T13:00:00.000Z"})"),
                                    QByteArray("\xff\xfe\x00garbage", 10)}) {
        writeFile(dir + fileName(QStringLiteral("a")), bytes);
        EXPECT_FALSE(cache.read(ns, QStringLiteral("a"))) << bytes.toStdString();
    }
    // Writing the key replaces whatever was there.
    cache.write(ns, QStringLiteral("a"), OrderedJson(2), 1h);
    EXPECT_EQ(cache.read(ns, QStringLiteral("a"))->value, OrderedJson(2));
}

TEST_F(JsonCacheFixture, OversizedEntryIsAMiss)
{
    const QString ns = QStringLiteral("deezer.artist-id");
    // The root is prepared and swept first, so the sweep does not take the file.
    EXPECT_FALSE(cache.read(ns, QStringLiteral("k")));
    cache.waitForFileWork();
    // The entry is valid JSON with the right key and an open lifetime. Its value alone has
    // kMaxEntryBytes characters, so the surrounding fields push the file over the limit and size
    // is the only reason left for a miss.
    QByteArray big = R"({"key":"k","storedAt":"2026-05-01T11:00:00.000Z","expiresAt":"2026-05-01T13:00:00.000Z","value":")";
    big += QByteArray(IntegrationJsonCache::kMaxEntryBytes, 'x');
    big += "\"}";
    writeFile(QStringLiteral("integration_cache/deezer.artist-id/") + fileName(QStringLiteral("k")), big);
    EXPECT_FALSE(cache.read(ns, QStringLiteral("k")));
    ASSERT_FALSE(debugLines.isEmpty());
    EXPECT_TRUE(debugLines.last().startsWith(QStringLiteral("IntegrationJsonCache: read failed in deezer.artist-id: ")));
}

TEST_F(JsonCacheFixture, BadNamespacesAreRefusedEverywhere)
{
    // Uppercase letters, spaces, slashes and a leading dot, underscore or dash are all refused.
    // The valid name at the end of the test shows that a digit may come first and that the three
    // punctuation marks are fine after it.
    for (const char* ns : {"Deezer", ".hidden", "_x", "-x", "a/b", "..", "", "a b"}) {
        debugLines.clear();
        const QString name = QString::fromLatin1(ns);
        // Only directoryFor throws. read, write and clear swallow the bad name and log one line
        // each, which makes the three lines counted below.
        EXPECT_THROW(cache.directoryFor(name), std::invalid_argument) << ns;
        EXPECT_FALSE(cache.read(name, QStringLiteral("k")));
        cache.write(name, QStringLiteral("k"), OrderedJson(1), 1h);
        cache.clear(name);
        EXPECT_EQ(debugLines.size(), 3) << ns;
    }
    // Even the refused writes must not create the cache directory.
    EXPECT_FALSE(QDir(root).exists(QStringLiteral("integration_cache")));
    EXPECT_TRUE(IntegrationJsonCache::isValidNamespace(QStringLiteral("0a._-z")));
}

TEST_F(JsonCacheFixture, ClearRemovesOneNamespace)
{
    cache.write(QStringLiteral("a.one"), QStringLiteral("k"), OrderedJson(1), 1h);
    cache.write(QStringLiteral("a.two"), QStringLiteral("k"), OrderedJson(2), 1h);
    // Both namespaces hold the same key, so a clear that matched by key rather than by namespace
    // would also lose the second entry.
    cache.clear(QStringLiteral("a.one"));
    EXPECT_FALSE(cache.read(QStringLiteral("a.one"), QStringLiteral("k")));
    EXPECT_TRUE(cache.read(QStringLiteral("a.two"), QStringLiteral("k")));
    // Clearing a namespace that has no directory is not an error and logs nothing.
    cache.clear(QStringLiteral("never.written"));
    EXPECT_TRUE(debugLines.isEmpty());
}

TEST_F(JsonCacheFixture, FirstUseRemovesLegacyFilesAndSweepsExpiredAndStaleOnes)
{
    // Only a file with exactly 16 lowercase hex digits after the prefix is removed. The others
    // stay: one has 15 digits, one has uppercase digits, and one matches by name but is a
    // directory.
    writeFile(QStringLiteral("lastfm_top_0123456789abcdef.json"), "{}");
    writeFile(QStringLiteral("lastfm_top_0123456789abcde.json"), "{}");
    writeFile(QStringLiteral("lastfm_top_0123456789ABCDEF.json"), "{}");
    QDir(root).mkpath(QStringLiteral("lastfm_top_fedcba9876543210.json"));
    const QByteArray expired = R"({"key":"old","storedAt":"2026-04-01T11:00:00.000Z","expiresAt":"2026-04-02T13:00:00.000Z","value":1})";
    const QByteArray fresh = R"({"key":"new","storedAt":"2026-05-01T11:00:00.000Z","expiresAt":"2099-05-02T13:00:00.000Z","value":1})";
    writeFile(QStringLiteral("integration_cache/n.s/") + fileName(QStringLiteral("old")), expired);
    writeFile(QStringLiteral("integration_cache/n.s/") + fileName(QStringLiteral("new")), fresh);
    writeFile(QStringLiteral("integration_cache/n.s/old.json.1_0.tmp"), "{");
    writeFile(QStringLiteral("integration_cache/n.s/running.json.2_0.tmp"), "{");
    // A temporary file of a write that died long ago, and one being written now.
    const QString oldTemporary = QDir(root).filePath(QStringLiteral("integration_cache/n.s/old.json.1_0.tmp"));
    QFile oldFile(oldTemporary);
    // setFileTime works only on an open file. The other temporary file keeps the modification time
    // it has just been given.
    ASSERT_TRUE(oldFile.open(QIODevice::ReadWrite));
    ASSERT_TRUE(oldFile.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    oldFile.close();
    // File times come from the real clock, so the cache has to use it too. With the fixture's
    // fixed date the ages of the temporary files would be meaningless.
    now = QDateTime::currentDateTime();
    IntegrationJsonCache fresh_cache = makeCache();

    // A read that finds nothing is enough to start the cleanup, which runs as file work and so has
    // to be waited for.
    EXPECT_FALSE(fresh_cache.read(QStringLiteral("n.s"), QStringLiteral("missing")));
    fresh_cache.waitForFileWork();
    const QDir dir(root);
    EXPECT_FALSE(dir.exists(QStringLiteral("lastfm_top_0123456789abcdef.json")));
    EXPECT_TRUE(dir.exists(QStringLiteral("lastfm_top_0123456789abcde.json")));
    EXPECT_TRUE(dir.exists(QStringLiteral("lastfm_top_0123456789ABCDEF.json")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("lastfm_top_fedcba9876543210.json"))).isDir());
    EXPECT_FALSE(dir.exists(QStringLiteral("integration_cache/n.s/") + fileName(QStringLiteral("old"))));
    EXPECT_TRUE(dir.exists(QStringLiteral("integration_cache/n.s/") + fileName(QStringLiteral("new"))));
    EXPECT_FALSE(QFile::exists(oldTemporary));
    EXPECT_TRUE(dir.exists(QStringLiteral("integration_cache/n.s/running.json.2_0.tmp")));
}

TEST_F(JsonCacheFixture, UnknownRootMissesAndIsAskedAgain)
{
    int asked = 0;
    QString answer;
    IntegrationJsonCache lazy([&] { ++asked; return answer; }, [this] { return now; },
                              [this](const QString& line) { debugLines.append(line); });
    EXPECT_FALSE(lazy.read(QStringLiteral("a.b"), QStringLiteral("k")));
    lazy.write(QStringLiteral("a.b"), QStringLiteral("k"), OrderedJson(1), 1h);
    // While the root is empty, read and write each ask for it and each log one line. Once it is
    // known, the next write asks a third time and the read after it reuses the answer, so the
    // count stops at 3.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(debugLines.size(), 2);
    answer = root;
    lazy.write(QStringLiteral("a.b"), QStringLiteral("k"), OrderedJson(1), 1h);
    EXPECT_TRUE(lazy.read(QStringLiteral("a.b"), QStringLiteral("k")));
    EXPECT_EQ(asked, 3);
}

// File work waits on the cache's own thread while reads answer from what is
// queued; once it runs, writes and clears reach the disk in their order.
TEST_F(JsonCacheFixture, QueuedWritesAnswerReadsAndLandInOrder)
{
    // The gate and the flag are declared before the cache, because its log callback uses them by
    // reference on another thread.
    QSemaphore gate;
    const QThread* caller = QThread::currentThread();
    bool held = false;
    IntegrationJsonCache gated([this] { return root; }, [this] { return now; }, [&](const QString& line) {
        // The first failure on the cache's thread holds it until the gate opens.
        if (QThread::currentThread() != caller && !std::exchange(held, true)) {
            gate.acquire();
        }
        debugLines.append(line);
    });
    // Creating a directory over this file fails, so the first queued write logs from the cache's
    // thread and stops there. Everything queued after it stays in memory until the gate opens.
    writeFile(QStringLiteral("integration_cache/blocked"), "a file where a namespace directory would go");
    gated.write(QStringLiteral("blocked"), QStringLiteral("k"), OrderedJson(0), 1h);

    const QString one = QStringLiteral("order.one");
    const QString two = QStringLiteral("order.two");
    gated.write(one, QStringLiteral("k"), OrderedJson(1), 1h);
    gated.write(one, QStringLiteral("k"), OrderedJson(2), 1h);
    gated.write(two, QStringLiteral("gone"), OrderedJson(3), 1h);
    gated.clear(two);
    gated.write(two, QStringLiteral("kept"), OrderedJson(4), 1h);
    // The newer of two writes to one key wins. The clear hides the entry queued before it but not
    // the one queued after it.
    EXPECT_EQ(gated.read(one, QStringLiteral("k"))->value, OrderedJson(2));
    EXPECT_FALSE(gated.read(two, QStringLiteral("gone")));
    EXPECT_EQ(gated.read(two, QStringLiteral("kept"))->value, OrderedJson(4));
    // No directory yet means that nothing has been written, so the reads above were answered from
    // the queue.
    EXPECT_FALSE(QDir(root).exists(QStringLiteral("integration_cache/order.one")));

    // The release must come before the wait, which would otherwise never return because the file
    // thread is held.
    gate.release();
    gated.waitForFileWork();
    // Only the blocked write may fail. The list is read after the wait, when the file thread no
    // longer appends to it.
    EXPECT_EQ(debugLines.size(), 1);
    QFile file(gated.fileFor(one, QStringLiteral("k")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray(R"({"key":"k","storedAt":"2026-05-01T12:00:00.000Z",)"
                                         R"("expiresAt":"2026-05-01T13:00:00.000Z","value":2})"));
    EXPECT_EQ(QDir(gated.directoryFor(two)).entryList(QDir::Files), QStringList{fileName(QStringLiteral("kept"))});
    EXPECT_FALSE(gated.read(two, QStringLiteral("gone")));
    EXPECT_EQ(gated.read(two, QStringLiteral("kept"))->value, OrderedJson(4));
}

TEST_F(JsonCacheFixture, TwoProcessesWritingOneKeyNeverShowAPartialEntry)
{
    const QString probe = test::binaryDir() + QStringLiteral("/tests/json_cache_probe");
    QProcess first;
    QProcess second;
    first.start(probe, {root, QStringLiteral("first"), QStringLiteral("1000")});
    second.start(probe, {root, QStringLiteral("second"), QStringLiteral("1000")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(second.waitForStarted());
    // The probes run in their own processes and cannot see the fixture's clock, so now moves to
    // the real time.
    now = QDateTime::currentDateTime();
    const QString path = cache.fileFor(QStringLiteral("race.test"), QStringLiteral("one-key"));
    int reads = 0;
    int hits = 0;
    while (first.state() != QProcess::NotRunning || second.state() != QProcess::NotRunning) {
        // The file is read directly as well as through the cache, because the cache would turn a
        // partial entry into an ordinary miss and hide it.
        QFile file(path);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray bytes = file.readAll();
            ++reads;
            const auto parsed = tryParseOrderedJson(QString::fromUtf8(bytes));
            ASSERT_TRUE(parsed && parsed->is_object()) << "partial entry of " << bytes.size() << " bytes";
            EXPECT_EQ((*parsed)["value"]["pad"].get<std::string>().size(), 20000u);
        }
        if (const auto hit = cache.read(QStringLiteral("race.test"), QStringLiteral("one-key"))) {
            ++hits;
            EXPECT_TRUE(hit->value["tag"] == "first" || hit->value["tag"] == "second");
        }
        // With no event loop running, these zero-length waits are what let QProcess notice an
        // exit. Without them state() would not change and the loop would not end.
        first.waitForFinished(0);
        second.waitForFinished(0);
    }
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(second.exitCode(), 0);
    // Guards against a run in which the loop never saw an entry and so checked nothing.
    EXPECT_GT(reads, 0);
    EXPECT_GT(hits, 0);
    // Every temporary file was moved into place.
    const QStringList left = QDir(QFileInfo(path).path()).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{QFileInfo(path).fileName()});
    // Either process may have written last, so the index is checked and the tag is not.
    EXPECT_EQ(cache.read(QStringLiteral("race.test"), QStringLiteral("one-key"))->value["i"], 999);
}

} // namespace
} // namespace tarlo
