#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "common/file_system_exception.h"
#include "common/startup_timeline.h"
#include "support/task_runner.h"
#include "support/thread_pool_blocker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace tarlo {
namespace {

using test::runTask;

const QDateTime kBase(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

QString atText(int offsetMs)
{
    return kBase.addMSecs(offsetMs).toString(Qt::ISODateWithMs);
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(content);
}

QStringList fileLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray data = file.readAll();
    EXPECT_TRUE(data.isEmpty() || data.endsWith('\n'));
    QStringList lines = QString::fromUtf8(data).split(u'\n');
    lines.removeLast();
    return lines;
}

int fileMode(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return -1;
    }
    return static_cast<int>(info.st_mode & 07777);
}

class StartupTimelineTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    std::unique_ptr<StartupTimeline> makeTimeline()
    {
        return std::make_unique<StartupTimeline>([this] { return directory_.isNull() ? dir_.path() : directory_; },
                                                 [this] { return kBase.addMSecs(tick_++); });
    }
    QString path() const { return dir_.filePath(QStringLiteral("startup-timeline.jsonl")); }
    QString workerPath() const { return dir_.filePath(QStringLiteral("startup-worker.jsonl")); }

    QTemporaryDir dir_;
    QString directory_; // when set, overrides the temporary directory
    int tick_ = 0;
};

TEST_F(StartupTimelineTest, NewEventIsClampedPrivateAndRewrittenInReadBackOrder)
{
    auto timeline = makeTimeline();
    runTask(timeline->record(StartupEvent::bootstrapFailure, {.attempt = 5'000'000,
                                                              .elapsedMs = -5,
                                                              .failureType = StartupFailure::timeout,
                                                              .outcome = StartupOutcome::failure}));
    const QString first = QStringLiteral(R"({"at":"%1","event":"bootstrapFailure","attempt":1000000,"elapsedMs":0,)")
                              .arg(atText(0));
    EXPECT_EQ(fileLines(path()), QStringList{first + QStringLiteral(R"("outcome":"failure","failureType":"timeout"})")});
    EXPECT_EQ(fileMode(path()), 0600);

    runTask(timeline->record(StartupEvent::processStart, {.outcome = StartupOutcome::cold}));
    EXPECT_EQ(fileLines(path()),
              (QStringList{first + QStringLiteral(R"("failureType":"timeout","outcome":"failure"})"),
                           QStringLiteral(R"({"at":"%1","event":"processStart","outcome":"cold"})").arg(atText(1))}));
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(StartupTimelineTest, ExistingFileIsMadePrivate)
{
    writeFile(path(), QByteArray());
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0644), 0);
    auto timeline = makeTimeline();
    runTask(timeline->record(StartupEvent::lifecycle, {.outcome = StartupOutcome::resumed}));
    EXPECT_EQ(fileMode(path()), 0600);
    EXPECT_EQ(fileLines(path()).size(), 1);
}

struct ReadCase {
    const char* name;
    QByteArray line;
    bool workerFile;
    QString expected; // re-encoded entry, or empty when the line is skipped
};

void PrintTo(const ReadCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartupTimelineRead : public StartupTimelineTest, public testing::WithParamInterface<ReadCase> {};

TEST_P(StartupTimelineRead, AcceptsOnlyValidMembers)
{
    const ReadCase& c = GetParam();
    writeFile(c.workerFile ? workerPath() : path(), c.line + "\n");
    const QList<StartupTimelineEntry> entries = StartupTimeline::readEntries(c.workerFile ? workerPath() : path(), 10, c.workerFile);
    if (c.expected.isEmpty()) {
        EXPECT_TRUE(entries.isEmpty());
        return;
    }
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(encodeStartupEntry(entries.first(), StartupEntryOrder::ReadBack), c.expected);
}

const QByteArray kAt = QByteArrayLiteral(R"("at":"2026-03-01T08:00:00.000Z")");
QByteArray line(const char* members)
{
    return "{" + kAt + members + "}";
}
QString expectedLine(const char* members)
{
    return QString::fromUtf8(line(members));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupTimelineRead,
    testing::Values(
        ReadCase{"Valid", line(R"(,"event":"databaseOpen","attempt":2,"elapsedMs":15,"failureType":"storage","outcome":"failure")"),
                 false, expectedLine(R"(,"event":"databaseOpen","attempt":2,"elapsedMs":15,"failureType":"storage","outcome":"failure")")},
        ReadCase{"MemberOrderDoesNotMatter", R"({"outcome":"cold","event":"processStart","at":"2026-03-01T08:00:00.000Z"})", false,
                 expectedLine(R"(,"event":"processStart","outcome":"cold")")},
        ReadCase{"NegativeAttemptDropped", line(R"(,"event":"databaseOpen","attempt":-1)"), false,
                 expectedLine(R"(,"event":"databaseOpen")")},
        ReadCase{"FractionalAndTooLargeNumbersDropped",
                 line(R"(,"event":"databaseOpen","attempt":1.5,"elapsedMs":1000000001)"), false,
                 expectedLine(R"(,"event":"databaseOpen")")},
        ReadCase{"LargestValuesKept", line(R"(,"event":"databaseOpen","attempt":1000000,"elapsedMs":1000000000)"), false,
                 expectedLine(R"(,"event":"databaseOpen","attempt":1000000,"elapsedMs":1000000000)")},
        ReadCase{"UnknownNamesAndExtraMembersDropped",
                 line(R"(,"event":"queueRestoreEnd","outcome":"great","failureType":"oops","extra":1)"), false,
                 expectedLine(R"(,"event":"queueRestoreEnd")")},
        ReadCase{"WrongTypedOptionalMembersDropped", line(R"(,"event":"queueRestoreEnd","attempt":"3","outcome":7)"), false,
                 expectedLine(R"(,"event":"queueRestoreEnd")")},
        ReadCase{"UnknownEventSkipped", line(R"(,"event":"coldStart")"), false, {}},
        ReadCase{"MissingEventSkipped", line(""), false, {}},
        ReadCase{"AtOf32CharactersKept", R"({"at":"2026-03-01T08:00:00.000000+00:00","event":"restart"})", false,
                 QStringLiteral(R"({"at":"2026-03-01T08:00:00.000000+00:00","event":"restart"})")},
        ReadCase{"AtOf33CharactersSkipped", R"({"at":"2026-03-01T08:00:00.0000000+00:00","event":"restart"})", false, {}},
        ReadCase{"AtNotADateSkipped", R"({"at":"yesterday","event":"restart"})", false, {}},
        ReadCase{"AtNotATextSkipped", R"({"at":1700000000,"event":"restart"})", false, {}},
        ReadCase{"NotJsonSkipped", R"({"at":"2026-03-01T08:00:00.000Z","event":"restart")", false, {}},
        ReadCase{"NotAnObjectSkipped", R"(["2026-03-01T08:00:00.000Z","restart"])", false, {}},
        ReadCase{"InvalidUtf8Skipped", "{\"at\":\"2026-03-01T08:00:00.000Z\",\"event\":\"restart\",\"x\":\"\xff\"}", false, {}},
        ReadCase{"WorkerEventSkippedInMainFile", line(R"(,"event":"workerExit","outcome":"leaseHeld")"), false, {}},
        ReadCase{"WorkerLineAccepted", line(R"(,"event":"workerExit","outcome":"leaseHeld")"), true,
                 expectedLine(R"(,"event":"workerExit","outcome":"leaseHeld")")},
        ReadCase{"MainEventSkippedInWorkerFile", line(R"(,"event":"processStart","outcome":"cold")"), true, {}},
        ReadCase{"NonWorkerOutcomeDroppedOnWorkerLine", line(R"(,"event":"workerEntry","outcome":"cold")"), true,
                 expectedLine(R"(,"event":"workerEntry")")}));

TEST_F(StartupTimelineTest, KeepsTheNewest200Lines)
{
    auto timeline = makeTimeline();
    for (int i = 0; i < 201; ++i) {
        [[maybe_unused]] auto write = timeline->record(StartupEvent::streamRecovery, {.attempt = i});
    }
    runTask(timeline->waitUntilIdle());
    const QList<StartupTimelineEntry> entries = StartupTimeline::readEntries(path(), 1000);
    ASSERT_EQ(entries.size(), 200);
    EXPECT_EQ(entries.first().attempt, 1);
    EXPECT_EQ(entries.last().attempt, 200);
    EXPECT_EQ(entries.last().at, atText(200));
}

// The disk work of a write runs off the calling thread: with the pool held,
// recording returns and the loop runs on without the file changing; once the
// pool runs, the queued events land in the order they were recorded.
TEST_F(StartupTimelineTest, WritesLeaveTheCallingThreadAndKeepTheirOrder)
{
    auto timeline = makeTimeline();
    runTask(timeline->record(StartupEvent::processStart, {.outcome = StartupOutcome::cold}));
    const QStringList before = fileLines(path());
    ASSERT_EQ(before.size(), 1);

    test::ThreadPoolBlocker blocker;
    std::vector<QCoro::Task<void>> writes;
    for (int i = 0; i < 3; ++i) {
        writes.push_back(timeline->record(StartupEvent::streamRecovery, {.attempt = i}));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(fileLines(path()), before);
    EXPECT_FALSE(timeline->isIdle());

    blocker.release();
    for (auto& write : writes) {
        runTask(std::move(write));
    }
    QStringList expected = before;
    for (int i = 0; i < 3; ++i) {
        expected << QStringLiteral(R"({"at":"%1","event":"streamRecovery","attempt":%2})").arg(atText(i + 1)).arg(i);
    }
    EXPECT_EQ(fileLines(path()), expected);
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(StartupTimelineTest, OversizedFileIsIgnoredAndReplaced)
{
    QByteArray big;
    while (big.size() < 40'000) {
        big += line(R"(,"event":"restart")") + '\n';
    }
    writeFile(path(), big);
    EXPECT_TRUE(StartupTimeline::readEntries(path(), 200).isEmpty());
    auto timeline = makeTimeline();
    runTask(timeline->record(StartupEvent::processStart, {.outcome = StartupOutcome::cold}));
    EXPECT_EQ(fileLines(path()), QStringList{QStringLiteral(R"({"at":"%1","event":"processStart","outcome":"cold"})").arg(atText(0))});
}

TEST_F(StartupTimelineTest, MalformedLinesAreDroppedAtTheNextWrite)
{
    const QByteArray valid = R"({"at":"2026-03-01T07:00:00.000Z","event":"restart"})";
    writeFile(path(), valid + "\n" + R"({"at":"2026-03-01T07:00:00.000Z","event":"explode"})" + "\n"
                          + R"({"at":"2026-03-01T07:00:00.0000000+00:00","event":"restart"})" + "\nnot json\n");
    auto timeline = makeTimeline();
    runTask(timeline->record(StartupEvent::processStart, {.outcome = StartupOutcome::cold}));
    EXPECT_EQ(fileLines(path()),
              (QStringList{QString::fromUtf8(valid),
                           QStringLiteral(R"({"at":"%1","event":"processStart","outcome":"cold"})").arg(atText(0))}));
}

TEST_F(StartupTimelineTest, SizeLimitDropsOldestButKeepsASingleHugeLine)
{
    QByteArray existing;
    for (int i = 0; i < 3; ++i) {
        existing += line(R"(,"event":"restart")") + '\n';
    }
    writeFile(path(), existing);
    auto timeline = makeTimeline();

    // The longest lines a program can record: 200 of them exceed the byte limit.
    const StartupEventDetails widest{.attempt = 1'000'000,
                                     .elapsedMs = 1'000'000'000,
                                     .failureType = StartupFailure::credentials,
                                     .outcome = StartupOutcome::credentialUnavailable};
    for (int i = 0; i < 200; ++i) {
        [[maybe_unused]] auto write = timeline->record(StartupEvent::mediaServiceRecovery, widest);
    }
    runTask(timeline->waitUntilIdle());
    const QStringList lines = fileLines(path());
    ASSERT_FALSE(lines.isEmpty());
    const qsizetype lineSize = lines.first().toUtf8().size() + 1;
    ASSERT_GT(200 * lineSize, 32'768);
    EXPECT_EQ(lines.size(), 32'768 / lineSize);
    EXPECT_LE(QFileInfo(path()).size(), 32'768);
    EXPECT_EQ(StartupTimeline::readEntries(path(), 1000).last().at, atText(199));

    StartupTimelineEntry huge{.at = QString(40'000, u'2'), .event = StartupEvent::restart};
    runTask(timeline->writeEntry(huge));
    EXPECT_EQ(fileLines(path()), QStringList{encodeStartupEntry(huge, StartupEntryOrder::Recorded)});

    runTask(timeline->record(StartupEvent::processStart));
    EXPECT_EQ(fileLines(path()).size(), 1);
}

TEST_F(StartupTimelineTest, FailedWriteDoesNotBlockLaterOnes)
{
    writeFile(dir_.filePath(QStringLiteral("plain-file")), "x");
    auto timeline = makeTimeline();
    auto first = timeline->record(StartupEvent::bootstrapStart);
    directory_ = dir_.filePath(QStringLiteral("plain-file/sub"));
    auto second = timeline->record(StartupEvent::bootstrapReady);
    runTask(std::move(first));
    directory_.clear();
    auto third = timeline->record(StartupEvent::bootstrapTimeout);
    EXPECT_THROW(runTask(std::move(second)), FileSystemException);
    runTask(std::move(third));
    const QList<StartupTimelineEntry> entries = StartupTimeline::readEntries(path(), 10);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].event, StartupEvent::bootstrapStart);
    EXPECT_EQ(entries[1].event, StartupEvent::bootstrapTimeout);
}

TEST_F(StartupTimelineTest, ChmodMissingOrFailingFailsUntilItWorks)
{
    QTemporaryDir emptyBin;
    QTemporaryDir failingBin;
    const QString fake = failingBin.filePath(QStringLiteral("chmod"));
    writeFile(fake, "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(::chmod(QFile::encodeName(fake).constData(), 0755), 0);

    const QByteArray savedPath = qgetenv("PATH");
    auto timeline = makeTimeline();
    for (const QString& bin : {emptyBin.path(), failingBin.path()}) {
        qputenv("PATH", QFile::encodeName(bin));
        try {
            runTask(timeline->record(StartupEvent::processStart));
            ADD_FAILURE() << "the write succeeded without chmod in " << bin.toStdString();
        } catch (const FileSystemException& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Private startup storage unavailable"));
        }
        EXPECT_TRUE(fileLines(path()).isEmpty());
    }
    qputenv("PATH", savedPath);
    runTask(timeline->record(StartupEvent::lifecycle, {.outcome = StartupOutcome::warm}));
    EXPECT_EQ(fileLines(path()).size(), 1);
    EXPECT_EQ(fileMode(path()), 0600);
}

// /proc/self is a directory nobody can create files in, root included.
TEST_F(StartupTimelineTest, ReadOnlyDirectoryFailsThenRecovers)
{
    QTemporaryDir readOnly;
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly.path()).constData(), 0555), 0);
    const QStringList unwritable{QStringLiteral("/proc/self"), ::geteuid() == 0 ? QString() : readOnly.path()};
    auto timeline = makeTimeline();
    for (const QString& directory : unwritable) {
        if (directory.isEmpty()) {
            continue;
        }
        directory_ = directory;
        EXPECT_THROW(runTask(timeline->record(StartupEvent::resumeDatabase)), FileSystemException) << directory.toStdString();
    }
    directory_.clear();
    runTask(timeline->record(StartupEvent::resumeDatabase, {.outcome = StartupOutcome::unchanged}));
    EXPECT_EQ(fileLines(path()).size(), 1);
    ::chmod(QFile::encodeName(readOnly.path()).constData(), 0755);
}

TEST_F(StartupTimelineTest, UnreadableTimelineFile)
{
    // A directory where the file should be: nothing to read, nothing to replace.
    ASSERT_TRUE(QDir().mkpath(path()));
    EXPECT_TRUE(StartupTimeline::readEntries(path(), 200).isEmpty());
    auto timeline = makeTimeline();
    EXPECT_THROW(runTask(timeline->record(StartupEvent::radioRecovery)), FileSystemException);
    ASSERT_TRUE(QDir(path()).removeRecursively());

    // A file without read permission (root can read it anyway).
    writeFile(path(), line(R"(,"event":"restart")") + '\n');
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 0), 0);
    runTask(timeline->record(StartupEvent::radioRecovery, {.outcome = StartupOutcome::success}));
    const QStringList lines = fileLines(path());
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().contains(QStringLiteral(R"("event":"radioRecovery","outcome":"success")")));
    EXPECT_EQ(fileMode(path()), 0600);
}

TEST_F(StartupTimelineTest, ExportMergesBothFilesByTime)
{
    auto timeline = makeTimeline();
    EXPECT_EQ(runTask(timeline->exportText()), QString());

    writeFile(path(), R"({"at":"2026-03-01T08:00:00.000Z","event":"processStart","outcome":"cold"})"
                      "\n"
                      R"({"at":"2026-03-01T08:00:02.000Z","event":"databaseOpen","attempt":1,"outcome":"success"})"
                      "\n");
    writeFile(workerPath(), R"({"at":"2026-03-01T08:00:01.000Z","event":"workerExit","outcome":"noWorkDue"})"
                            "\n"
                            R"({"at":"2026-03-01T08:00:01.500Z","event":"processStart"})"
                            "\n");
    EXPECT_EQ(runTask(timeline->exportText()),
              QStringLiteral(R"({"at":"2026-03-01T08:00:00.000Z","event":"processStart","outcome":"cold"})"
                             "\n"
                             R"({"at":"2026-03-01T08:00:01.000Z","event":"workerExit","outcome":"noWorkDue"})"
                             "\n"
                             R"({"at":"2026-03-01T08:00:02.000Z","event":"databaseOpen","attempt":1,"outcome":"success"})"));
}

TEST_F(StartupTimelineTest, ExportWaitsForQueuedWrites)
{
    auto timeline = makeTimeline();
    for (int i = 0; i < 5; ++i) {
        [[maybe_unused]] auto write = timeline->record(StartupEvent::queueRestoreStart, {.attempt = i});
    }
    EXPECT_EQ(runTask(timeline->exportText()).split(u'\n').size(), 5);
}

// The shared timeline of the logger writes to the support directory, which
// the test points at through XDG_DATA_HOME.
TEST(AppLoggerStartupEvent, FailedWriteIsOnlyAWarning)
{
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", "/proc/self/no-such-dir");
    AppLogger::startupEvent(StartupEvent::credentialRecovery,
                            {.failureType = StartupFailure::credentials, .outcome = StartupOutcome::credentialUnavailable});
    runTask(AppLogger::startupTimeline().waitUntilIdle());
    EXPECT_EQ(AppLogger::warningEntries().last().text, QStringLiteral("Startup details write failed: FileSystemException"));

    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    AppLogger::startupEvent(StartupEvent::processStart, {.outcome = StartupOutcome::cold});
    const QString text = runTask(AppLogger::startupDetailsText());
    EXPECT_TRUE(text.endsWith(QStringLiteral(R"("event":"processStart","outcome":"cold"})"))) << text.toStdString();
    EXPECT_EQ(fileMode(AppLogger::startupTimeline().timelinePath()), 0600);
    if (saved.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
}

// Database workers may report from their own threads; the write still runs
// on the timeline's event loop.
TEST(AppLoggerStartupEvent, FromAnotherThread)
{
    QTemporaryDir data;
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    std::thread worker([] {
        for (int attempt = 1; attempt <= 3; ++attempt) {
            AppLogger::startupEvent(StartupEvent::databaseOpen, {.attempt = attempt, .outcome = StartupOutcome::success});
        }
    });
    worker.join();
    const QString path = AppLogger::startupTimeline().timelinePath();
    EXPECT_TRUE(test::waitUntil([&] { return StartupTimeline::readEntries(path, 10).size() == 3; }));
    const QList<StartupTimelineEntry> entries = StartupTimeline::readEntries(path, 10);
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.last().attempt, 3);
    EXPECT_LE(entries.first().at, entries.last().at);
    if (saved.isNull()) {
        qunsetenv("XDG_DATA_HOME");
    } else {
        qputenv("XDG_DATA_HOME", saved);
    }
}

} // namespace
} // namespace tarlo
