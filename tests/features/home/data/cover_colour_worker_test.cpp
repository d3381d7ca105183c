/*
 * Tests the background worker that averages pixels, computes tints and keeps the stored cover
 * colours. Calls become messages of an id, a command and a payload, and the id leads each reply
 * back to its caller. Malformed messages must come back as errors while the worker goes on
 * serving. The store tests open a file under a scope, add fields, and read the file back after a
 * flush or dispose. The last test drives the worker's core directly, to count its writes.
 */
#include "features/home/data/cover_colour_worker.h"

#include "features/home/data/cover_colour_store.h"
#include "support/task_runner.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;

constexpr char kScope[] = "00112233aabbccdd";

CoverColourField fieldOf(quint32 colour, qint64 revision = 1)
{
    CoverColourField field = CoverColourField::solid(colour);
    field.revision = revision;
    return field;
}

class CoverColourWorkerTest : public ::testing::Test {
protected:
    QString path() const { return coverColourFilePath(dir_.path()); }
    QTemporaryDir dir_;
    BackgroundCoverColourWorker worker_;
    // Also runs after the test that has already disposed the worker, so a second dispose must do
    // no harm. The worker has ended before the temporary folder is removed.
    void TearDown() override { runTask(worker_.dispose()); }
};

TEST_F(CoverColourWorkerTest, RequestsBeforeTheStartShareItAndAreMatchedById)
{
    // Making the object starts nothing; the first request does.
    EXPECT_FALSE(worker_.isStarted());
    QByteArray red;
    for (int i = 0; i < 9; ++i) {
        // One pixel in the order red, green, blue, alpha. The results are alpha first, so FF 00 00
        // FF comes back as 0xFFFF0000.
        red.append("\xff\x00\x00\xff", 4);
    }
    // Neither task is awaited yet. Both calls send their request at once, and the second must not
    // start another worker.
    QCoro::Task<std::array<quint32, 9>> first = worker_.average(red, 3, 3);
    QCoro::Task<std::optional<CoverColourField>> second = worker_.lookup(QStringLiteral("nothing"));
    EXPECT_TRUE(worker_.isStarted());
    // Two ids have been given out. The replies are then awaited in reverse order, which works only
    // if they are matched by id.
    EXPECT_EQ(worker_.nextId(), 2);
    // An unknown key is no error.
    EXPECT_FALSE(runTask(std::move(second)));
    const std::array<quint32, 9> colours = runTask(std::move(first));
    for (const quint32 colour : colours) {
        EXPECT_EQ(colour, 0xFFFF0000u);
    }
}

TEST_F(CoverColourWorkerTest, BadMessagesGetAnErrorAndTheWorkerServesOn)
{
    // 24 x 24 pixels of four bytes are 2304 bytes. The case of 25 x 24 would need 2400, and -24 x
    // -24 gives the right product, so the sign has to be checked by itself.
    const QByteArray pixels(24 * 24 * 4, char(0x40));
    const struct {
        const char* name;
        QVariantList message;
    } cases[] = {
        {"command not text", QVariantList{qint64(900), 42, QVariantList{}}},
        {"payload not a list", QVariantList{qint64(901), QStringLiteral("average"), QStringLiteral("x")}},
        {"pixels beyond the bytes", QVariantList{qint64(902), QStringLiteral("average"), QVariantList{pixels, 25, 24}}},
        {"negative size", QVariantList{qint64(903), QStringLiteral("average"), QVariantList{pixels, -24, -24}}},
        // The 32-bit product of these is 0.
        {"overflowing size", QVariantList{qint64(904), QStringLiteral("average"), QVariantList{pixels, 65536, 65536}}},
        {"size beyond int", QVariantList{qint64(905), QStringLiteral("average"),
                                         QVariantList{pixels, qint64(1) << 40, 1}}},
        {"add without values", QVariantList{qint64(906), QStringLiteral("add"), QVariantList{QStringLiteral("k")}}},
        {"open without limit", QVariantList{qint64(907), QStringLiteral("open"), QVariantList{path()}}},
    };
    // The ids from 900 up are far from the few the worker gives out itself, so no reply can be
    // taken for another's.
    for (const auto& c : cases) {
        EXPECT_ANY_THROW(runTask(worker_.request(c.message))) << c.name;
    }
    // Without an id nothing can answer: dropped, and the worker goes on.
    runTask(worker_.request(QVariantList{QStringLiteral("no id")}));
    // The alpha of the input is 0x40 like the other bytes, yet the averaged colour is opaque.
    EXPECT_EQ(runTask(worker_.average(pixels, 24, 24))[4], 0xFF404040u);
}

// "tint" hands its checked arguments to the computation on the worker's
// thread; a bad argument or a failing computation is an error reply.
TEST(CoverColourWorkerTint, ArgumentsAreCheckedAndFailuresAnswerAsErrors)
{
    struct Seen {
        quint32 colour = 0;
        int style = -1;
        bool dark = false;
        int first = 0;
        int second = 0;
    };
    // Shared because the computation writes it on the worker's thread. The test reads it after the
    // reply has arrived, when the write is done.
    auto seen = std::make_shared<Seen>();
    BackgroundCoverColourWorker worker([seen](quint32 colour, int style, bool dark, int first, int second) {
        // One colour is set aside to make the computation fail; the last case below uses it.
        if (colour == 0xFF000001u) {
            throw std::runtime_error("no tint for this one");
        }
        *seen = Seen{colour, style, dark, first, second};
        std::array<double, 12> numbers{};
        numbers.fill(0.5);
        return numbers;
    });
    // The style's tint arguments: index, dark, vividness, surface depth;
    // the adjustments are limited to -5..5.
    const QList<double> numbers = runTask(worker.tint(0xFF336699u, QList<double>{2, 1, 9, -7}));
    ASSERT_EQ(numbers.size(), 12);
    EXPECT_EQ(numbers.front(), 0.5);
    EXPECT_EQ(seen->colour, 0xFF336699u);
    EXPECT_EQ(seen->style, 2);
    EXPECT_TRUE(seen->dark);
    // 9 is cut to 5 and -7 to -5 before the computation sees them. The same check rejects values
    // that are no finite number, as the cases below show.
    EXPECT_EQ(seen->first, 5);
    EXPECT_EQ(seen->second, -5);

    // Sent as raw messages, since the typed call could not express several of these payloads.
    const struct {
        const char* name;
        QVariantList payload;
    } bad[] = {
        {"style index 4", QVariantList{qint64(0xFF336699u), 4, false, 0.0, 0.0}},
        {"style index -1", QVariantList{qint64(0xFF336699u), -1, false, 0.0, 0.0}},
        {"colour beyond 32 bits", QVariantList{qint64(1) << 33, 0, false, 0.0, 0.0}},
        {"adjustment not a number", QVariantList{qint64(0xFF336699u), 0, false, QStringLiteral("x"), 0.0}},
        {"adjustment not finite", QVariantList{qint64(0xFF336699u), 0, false, std::nan(""), 0.0}},
        {"too few arguments", QVariantList{qint64(0xFF336699u), 0}},
        {"computation fails", QVariantList{qint64(0xFF000001u), 0, false, 0.0, 0.0}},
    };
    qint64 id = 500;
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_ANY_THROW(runTask(worker.request(QVariantList{id++, QStringLiteral("tint"), c.payload})));
    }
    // Still serving.
    EXPECT_EQ(runTask(worker.tint(0xFF112233u, QList<double>{0, 0, 0, 0})).size(), 12);
    // The last good call left style 2 here, so 0 proves that the computation ran again after the
    // errors.
    EXPECT_EQ(seen->style, 0);
    runTask(worker.dispose());

    // Without a computation "tint" is an error, not a crash.
    BackgroundCoverColourWorker bare;
    EXPECT_ANY_THROW(runTask(bare.tint(0xFF336699u, QList<double>{0, 0, 0, 0})));
    runTask(bare.dispose());
}

TEST_F(CoverColourWorkerTest, AddsMoveKeysToTheNewestPlaceAndTheFileKeepsTheNewest5000)
{
    runTask(worker_.open(path(), QString::fromLatin1(kScope), 10));
    // Adds c0 to c5000, one more than the file keeps, so the oldest has to go.
    for (int i = 0; i < 5001; ++i) {
        worker_.add(QStringLiteral("c%1").arg(i), fieldOf(0xFF000000u | quint32(i)));
    }
    worker_.add(QStringLiteral("c1"), fieldOf(0xFFFFFFFFu, 9));
    runTask(worker_.flush());
    const CoverColourEntries stored = readCoverColourFile(path(), QString::fromLatin1(kScope));
    // c2 to c5000 are 4999 entries, and c1, added again, is the last of the 5000.
    ASSERT_EQ(stored.size(), 5000);
    // c0 was the oldest; c1 became the newest.
    EXPECT_EQ(stored.front().first, QStringLiteral("c2"));
    EXPECT_EQ(stored.back().first, QStringLiteral("c1"));
    EXPECT_EQ(stored.back().second.revision, 9);
    const std::optional<CoverColourField> looked = runTask(worker_.lookup(QStringLiteral("c1")));
    ASSERT_TRUE(looked);
    // The stored field has revision 9 and the one compared with it was given none, yet they are
    // equal: the comparison covers the colours, which is why revisions are checked separately.
    EXPECT_EQ(*looked, CoverColourField::solid(0xFFFFFFFFu));
}

TEST_F(CoverColourWorkerTest, OpenLoadsTheFileForItsScopeOnly)
{
    CoverColourEntries file;
    file.append({QStringLiteral("a"), fieldOf(1)});
    file.append({QStringLiteral("b"), fieldOf(2)});
    writeCoverColourFile(path(), file, QString::fromLatin1(kScope));
    // Added before the file is read: kept, with the newer value.
    worker_.add(QStringLiteral("b"), fieldOf(22));
    worker_.add(QStringLiteral("z"), fieldOf(26));
    // A limit of 0 returns no entries but still loads them, as the later lookup of a shows.
    EXPECT_TRUE(runTask(worker_.open(path(), QString::fromLatin1(kScope), 0)).isEmpty());
    // Opening again under the same scope keeps what is in memory. Of a, b and z the newest two
    // come back, the older of them first; b counts as newer than a because it was added here.
    const CoverColourEntries newest = runTask(worker_.open(path(), QString::fromLatin1(kScope), 2));
    ASSERT_EQ(newest.size(), 2);
    EXPECT_EQ(newest[0].first, QStringLiteral("b"));
    EXPECT_EQ(newest[0].second, fieldOf(22));
    EXPECT_EQ(newest[1].first, QStringLiteral("z"));
    // The limit cuts what open returns, not what the worker holds.
    EXPECT_TRUE(runTask(worker_.lookup(QStringLiteral("a"))));

    // Another account: everything goes, unsaved entries too, and its file
    // is written afresh.
    worker_.add(QStringLiteral("unsaved"), fieldOf(3));
    EXPECT_TRUE(runTask(worker_.open(path(), QStringLiteral("ffffffffffffffff"), 10)).isEmpty());
    EXPECT_FALSE(runTask(worker_.lookup(QStringLiteral("unsaved"))));
    EXPECT_FALSE(runTask(worker_.lookup(QStringLiteral("a"))));
    worker_.add(QStringLiteral("theirs"), fieldOf(4));
    runTask(worker_.flush());
    // The flush wrote the file under the new scope, so the earlier account's entries can no longer
    // be read from it.
    EXPECT_TRUE(readCoverColourFile(path(), QString::fromLatin1(kScope)).isEmpty());
    EXPECT_EQ(readCoverColourFile(path(), QStringLiteral("ffffffffffffffff")).size(), 1);
}

TEST_F(CoverColourWorkerTest, AfterDisposeRequestsFailAndAddsAreDropped)
{
    // A path is needed before dispose, or the last change would have no file to go to.
    runTask(worker_.open(path(), QString::fromLatin1(kScope), 1));
    worker_.add(QStringLiteral("kept"), fieldOf(5));
    runTask(worker_.dispose());
    // The last change was written on the way out.
    EXPECT_EQ(readCoverColourFile(path(), QString::fromLatin1(kScope)).size(), 1);
    try {
        runTask(worker_.lookup(QStringLiteral("kept")));
        // Reached only when the lookup returns normally, which would otherwise pass unnoticed.
        ADD_FAILURE() << "served after dispose";
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "worker disposed");
    }
    worker_.add(QStringLiteral("late"), fieldOf(6));
    // A late add must not start the worker again, as a first add on a fresh one may.
    EXPECT_FALSE(worker_.isStarted());
}

TEST(CoverColourWorkerCoreTest, ChangesWithinTwoSecondsMakeOneWrite)
{
    QTemporaryDir dir;
    const QString path = coverColourFilePath(dir.path() + QStringLiteral("/new/folder"));
    // Used without the background thread, so the count of writes can be read directly.
    CoverColourWorkerCore core;
    // No path yet: kept dirty and written by the first flush after open.
    core.add(QStringLiteral("early"), fieldOf(1));
    core.flush();
    // A flush with no path writes nothing and must not mark the entry as saved, or it would be
    // missing from the file later.
    EXPECT_EQ(core.writes(), 0);
    core.open(path, QString::fromLatin1(kScope), 0);
    for (const char* key : {"a", "b", "c"}) {
        core.add(QString::fromLatin1(key), fieldOf(2));
    }
    // The adds come right after each other, and the write is still waiting for its delay.
    EXPECT_EQ(core.writes(), 0);
    // No flush is called here; the write has to come from the delay by itself. The 20 seconds
    // leave room for a slow machine.
    ASSERT_TRUE(test::waitUntil([&] { return core.writes() > 0; }, std::chrono::seconds(20)));
    EXPECT_EQ(core.writes(), 1);
    // The one write holds a, b and c, and also the entry added before there was a path.
    EXPECT_EQ(readCoverColourFile(path, QString::fromLatin1(kScope)).size(), 4);
    // Nothing changed since: a flush writes nothing.
    core.flush();
    EXPECT_EQ(core.writes(), 1);
}

} // namespace
} // namespace tarlo
