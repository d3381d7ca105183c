/*
 * Checks the cover colour file format and how it survives damage. Fields are written and read
 * back, older or broken files are put together byte by byte, and a read is expected to return the
 * entries that are still whole. The last test starts this same program as a child that rewrites
 * the file over and over, kills it, and expects one complete write on disk. Entries carry a known
 * colour and revision, so a test can tell which write they came from.
 */
#include "features/home/data/cover_colour_store.h"

#include "support/task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

namespace tarlo {
namespace {

// Holds the path the child has to write. It is unset in an ordinary run, and the child test then
// skips itself.
constexpr char kWriterEnv[] = "TARLO_COVER_COLOUR_WRITER_FILE";
constexpr char kScope[] = "0123456789abcdef";

// Keys run from cover-0 upwards, and the index is also the low part of the colour, so entry 2 is
// 0xFF000002. All entries share one revision, which marks the write they belong to.
CoverColourEntries entries(int count, qint64 revision)
{
    CoverColourEntries out;
    for (int i = 0; i < count; ++i) {
        CoverColourField field = CoverColourField::solid(0xFF000000u | quint32(i));
        field.revision = revision;
        out.append({QStringLiteral("cover-%1").arg(i), field});
    }
    return out;
}

// The file stores its numbers with the highest byte first, whatever the machine's own order.
QByteArray bigEndian32(quint32 value)
{
    QByteArray out(4, '\0');
    qToBigEndian(value, out.data());
    return out;
}

class CoverColourStoreTest : public ::testing::Test {
protected:
    // The support folder does not exist at first, so writing the store has to create it.
    QString path() const { return coverColourFilePath(dir_.path() + QStringLiteral("/support")); }
    QByteArray write(const QByteArray& bytes) const
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return bytes;
    }
    QTemporaryDir dir_;
};

TEST_F(CoverColourStoreTest, WrittenFieldsReadBackOnlyUnderTheirScope)
{
    CoverColourEntries stored = entries(3, 7);
    // A key's length is stored in two bytes, so 65535 is the longest that fits. This key of 70000
    // is left out, and the three others must still be written.
    stored.append({QString(70000, QLatin1Char('k')), CoverColourField::solid(1)});
    writeCoverColourFile(path(), stored, QString::fromLatin1(kScope));
    stored.removeLast();
    const CoverColourEntries read = readCoverColourFile(path(), QString::fromLatin1(kScope));
    ASSERT_EQ(read.size(), 3);
    for (qsizetype i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i].first, stored[i].first);
        EXPECT_EQ(read[i].second.colours, stored[i].second.colours);
        EXPECT_EQ(read[i].second.revision, 7);
    }
    EXPECT_TRUE(readCoverColourFile(path(), QStringLiteral("fedcba9876543210")).isEmpty());
    // Empty: magic, version, scope length, scope, count.
    EXPECT_EQ(encodeCoverColourFile({}, QString::fromLatin1(kScope)).size(), 3 + 1 + 2 + 16 + 4);
}

TEST_F(CoverColourStoreTest, AVersionOneFileReadsWithRevisionZeroAndIsWrittenBackAsVersionTwo)
{
    // The length 2 is passed because the text starts with a zero byte and would otherwise end
    // there. 0x0010 is the 16 characters of the scope, and the last number is the count of
    // entries.
    QByteArray file = QByteArray("TCF1") + QByteArray("\x00\x10", 2) + kScope + bigEndian32(2);
    for (const char* key : {"a", "b"}) {
        file += QByteArray("\x00\x01", 2) + key;
        // Nine colours end a version one entry; no revision follows them.
        for (int i = 0; i < 9; ++i) {
            file += bigEndian32(0xFF112233u);
        }
    }
    write(file);
    const CoverColourEntries read = readCoverColourFile(path(), QString::fromLatin1(kScope));
    ASSERT_EQ(read.size(), 2);
    EXPECT_EQ(read[1].first, QStringLiteral("b"));
    EXPECT_EQ(read[1].second.revision, 0);
    const QByteArray again = encodeCoverColourFile(read, QString::fromLatin1(kScope));
    EXPECT_EQ(again.at(3), '2');
    // Version two adds a four-byte revision to each of the two entries, so 104 bytes become 112.
    EXPECT_EQ(again.size(), file.size() + 2 * 4);
}

TEST_F(CoverColourStoreTest, DamageLosesOnlyWhatFollowsIt)
{
    const QByteArray whole = encodeCoverColourFile(entries(3, 1), QString::fromLatin1(kScope));
    // Key length, key, nine colours of four bytes and the revision: 49 bytes.
    const qsizetype entrySize = 2 + 7 + 36 + 4; // "cover-0" is seven bytes
    const qsizetype header = 3 + 1 + 2 + 16 + 4;
    QByteArray invalidKey = whole;
    // Skips the header, the first entry and the two length bytes of the second, which lands on the
    // first byte of its key, offset 77. Reading stops there, so the intact third entry is lost as
    // well.
    invalidKey[header + entrySize + 2] = char(0xFF); // not UTF-8
    QByteArray hugeCount = whole;
    // The count is the last four bytes of the header.
    hugeCount.replace(header - 4, 4, bigEndian32(0xFFFFFFFFu));
    const struct {
        const char* name;
        QByteArray bytes;
        qsizetype expected;
    } cases[] = {
        {"cut inside the third entry", whole.first(header + 2 * entrySize + 10), 2},
        {"cut inside the scope", whole.first(10), 0},
        {"invalid key text", invalidKey, 1},
        // The count promises four billion entries: only what is there reads,
        // and nothing is sized by it.
        {"count beyond the bytes", hugeCount, 3},
        {"wrong magic", QByteArray("TCX") + whole.mid(3), 0},
        {"unknown version", QByteArray("TCF3") + whole.mid(4), 0},
        {"empty", QByteArray(), 0},
    };
    for (const auto& c : cases) {
        write(c.bytes);
        EXPECT_EQ(readCoverColourFile(path(), QString::fromLatin1(kScope)).size(), c.expected) << c.name;
    }
}

TEST_F(CoverColourStoreTest, ALaterEntryOfTheSameKeyReplacesTheEarlierInPlace)
{
    CoverColourEntries twice = entries(2, 1);
    twice.append({QStringLiteral("cover-0"), CoverColourField::solid(0xFFABCDEFu)});
    write(encodeCoverColourFile(twice, QString::fromLatin1(kScope)));
    const CoverColourEntries read = readCoverColourFile(path(), QString::fromLatin1(kScope));
    ASSERT_EQ(read.size(), 2);
    // The repeated key keeps its first position but takes the later colour.
    EXPECT_EQ(read[0].first, QStringLiteral("cover-0"));
    EXPECT_EQ(read[0].second, CoverColourField::solid(0xFFABCDEFu));
}

// Run in a child process by the test below: writes the store until killed,
// one line per finished write.
TEST(CoverColourStoreChild, WritesUntilKilled)
{
    const QString target = qEnvironmentVariable(kWriterEnv);
    if (target.isEmpty()) {
        GTEST_SKIP() << "only as the writer child";
    }
    for (int i = 1; i <= 1000; ++i) {
        writeCoverColourFile(target, entries(40, i), QString::fromLatin1(kScope));
        std::printf("wrote %d\n", i);
        // Output to a pipe is buffered in blocks. Without the flush the parent would learn of
        // finished writes much later.
        std::fflush(stdout);
    }
}

TEST_F(CoverColourStoreTest, AWriterKilledMidWayLeavesAWholeFile)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kWriterEnv), path());
    child.setProcessEnvironment(environment);
    int written = 0;
    QByteArray pending;
    QObject::connect(&child, &QProcess::readyReadStandardOutput, [&] {
        pending += child.readAllStandardOutput();
        // A read may hold several lines or end in the middle of one, so the rest stays in pending
        // until its line break arrives. Other lines, such as those of the test framework, are
        // dropped.
        while (pending.contains('\n')) {
            const qsizetype end = pending.indexOf('\n');
            if (pending.startsWith("wrote ")) {
                written = pending.mid(6, end - 6).toInt();
            }
            pending.remove(0, end + 1);
        }
    });
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=CoverColourStoreChild.WritesUntilKilled")});
    ASSERT_TRUE(child.waitForStarted());
    // Also ends when the child stops early, so a child that fails does not cost the full two
    // minutes.
    ASSERT_TRUE(test::waitUntil([&] { return written >= 200 || child.state() == QProcess::NotRunning; },
                                std::chrono::seconds(120)));
    // Once it has ended its id is 0, and a kill of 0 would hit this whole
    // process group.
    ASSERT_EQ(child.state(), QProcess::Running) << "the writer ended after " << written << " writes";
    ::kill(pid_t(child.processId()), SIGKILL);
    ASSERT_TRUE(child.waitForFinished(30000));
    // Shows that the signal ended the child and that it did not finish by itself.
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
    const CoverColourEntries read = readCoverColourFile(path(), QString::fromLatin1(kScope));
    ASSERT_EQ(read.size(), 40);
    // One whole write: every entry of the same round, none of a half.
    const qint64 round = read.front().second.revision;
    // A line is printed after its write is complete, so the file can't be older than the last line
    // read. It may be newer: after "wrote 200" it can already hold round 201.
    EXPECT_GE(round, written);
    EXPECT_LE(round, 1000);
    for (const auto& [key, field] : read) {
        EXPECT_EQ(field.revision, round) << key.toStdString();
    }
}

} // namespace
} // namespace tarlo
