/*
 * Checks that a download survives the sudden death of its process. The test binary starts itself
 * again as a helper, which queues and downloads one song until the parent kills it; a second
 * helper then finishes the work from what is on disk. Parent and helpers share a temporary folder
 * with the database and the support files, the environment variables that name folder, mode and
 * server, and the loopback server, which lives in the parent. Once the second helper has ended,
 * the parent opens the database itself and checks the registered track, its tags and the files
 * left in the folder.
 */
#include "features/downloads/download_worker_test_fixture.h"

#include "features/downloads/data/permanent_download_media_identity.h"

#include "api/subsonic_api_client.h"
#include "database/daos/download_queue_dao.h"
#include "database/database_test_support.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

namespace tarlo::test {
namespace {

using Response = LoopbackHttpServer::Response;

// 256 KiB of filler, so that the body can be cut in half well behind the FLAC head.
constexpr qint64 kFrameBytes = 256 * 1024;

// Copies the number's bytes as they lie in memory: on a little-endian machine 5 becomes 05 00 00
// 00, the order FLAC comments use.
QByteArray le32(quint32 value)
{
    return QByteArray(reinterpret_cast<const char*>(&value), 4);
}

// A FLAC head (STREAMINFO, a comment block) and frames: enough for the
// identity tags to be written into the part file.
QByteArray flacBody()
{
    QByteArray body("fLaC");
    // The length 4 is given because the text starts with zero bytes and would otherwise be taken
    // as empty. These bytes are the block's header: type 0 and a length of 0x22 = 34, matching the
    // zeros that follow.
    body += QByteArray("\x00\x00\x00\x22", 4) + QByteArray(34, '\0');
    // Vendor length and name, the number of comments, then length and text of the one comment: 4 +
    // 5 + 4 + 4 + 11 = 28 bytes. "crash" has 5 characters and "TITLE=Crash" has 11, so a changed
    // text needs its number changed as well.
    const QByteArray comments = le32(5) + "crash" + le32(1) + le32(11) + "TITLE=Crash";
    // Type 4, a comment block, with the top bit set to mark it as the last block before the
    // frames.
    body += char(0x84);
    // The block length takes three bytes, highest first, unlike the numbers inside the block: 28
    // gives 00 00 1C.
    body += char((comments.size() >> 16) & 0xff);
    body += char((comments.size() >> 8) & 0xff);
    body += char(comments.size() & 0xff);
    return body + comments + QByteArray(kFrameBytes, '\x5a');
}

// Empty in an ordinary test run. That is how the two tests in this binary tell which of them is
// meant to work and which has to skip.
QString childDir()
{
    return QString::fromLocal8Bit(qgetenv("TARLO_CRASH_DIR"));
}

// One run of the download service in a helper process, on the folder and
// database the parent names; "start" enqueues the song and runs until it is
// killed, "recover" starts the service again and ends once the queue is empty.
TEST(DownloadCrashChild, Run)
{
    const QString dir = childDir();
    if (dir.isEmpty()) {
        GTEST_SKIP() << "runs in the crash helper only";
    }
    const QString mode = QString::fromLocal8Bit(qgetenv("TARLO_CRASH_MODE"));
    const QString databaseFile = QDir(dir).filePath(QStringLiteral("tarlo.sqlite"));
    auto db = openDatabase(databaseFile);
    const auto client = std::make_shared<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                            QString::fromLocal8Bit(qgetenv("TARLO_CRASH_SERVER")));
    DownloadServiceInputs inputs = offlineDownloadInputs(databaseFile, QDir(dir).filePath(QStringLiteral("support")));
    inputs.apiClient = [client] { return client; };
    inputs.networkAvailable = [] { return true; };
    // A short wait before a retry, so that a download that has to be tried again still fits into
    // the 20 seconds allowed below.
    inputs.timings.retryBackoff = std::chrono::milliseconds(100);
    DownloadService service(*db, inputs);
    DownloadTransferWorker worker(service);
    // Service and worker need each other, so the worker is handed over once both exist, and before
    // ready() is awaited.
    service.setWorker(&worker);
    if (mode == QStringLiteral("start")) {
        // Done in "start" mode only. The recovering helper adds neither song nor queue row and has
        // to manage with what the killed one left in the database.
        runTask(db->execute(QStringLiteral("INSERT INTO songs (id, title, artist_name, suffix, size) "
                                           "VALUES ('s', 'Song', 'Artist', 'flac', ?)"),
                            {qint64(flacBody().size())}));
        DownloadQueueDao queue(*db);
        const QList<DownloadRequest> requests{DownloadRequest{QStringLiteral("s"), std::nullopt, std::nullopt}};
        runTask(queue.enqueueDownloads(requests));
        runTask(service.ready());
        // Until the parent kills this process.
        QTest::qWait(60000);
        ADD_FAILURE() << "not killed";
        return;
    }
    runTask(service.ready());
    auto queued = [&] {
        return runTask(db->select<qint64>(QStringLiteral("SELECT COUNT(*) FROM download_queue"), {}, firstInt)).front();
    };
    // An empty queue is the sign that the download was finished and its row removed. If that does
    // not happen in time, the helper exits with an error, which the parent sees.
    EXPECT_TRUE(waitUntil([&] { return queued() == 0; }, std::chrono::seconds(20)));
    runTask(service.dispose());
    runTask(db->close());
}

// A download killed with SIGKILL at points through its transfer and finish,
// then started again: one registered file, no conflict, nothing left over.
class DownloadCrashTest : public ::testing::Test {
protected:
    // The caller owns the returned process. It runs this same binary with a filter for the helper
    // test alone, so the parent test does not start itself again. Both output channels are merged,
    // so one read gives the parent the whole log for its failure messages.
    QProcess* startChild(const QString& dir, const QString& mode)
    {
        auto* process = new QProcess();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("TARLO_TEST_HELPER"), QStringLiteral("1"));
        environment.insert(QStringLiteral("TARLO_CRASH_DIR"), dir);
        environment.insert(QStringLiteral("TARLO_CRASH_MODE"), mode);
        environment.insert(QStringLiteral("TARLO_CRASH_SERVER"), stub_->baseUrl().toString());
        process->setProcessEnvironment(environment);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=DownloadCrashChild.Run")});
        return process;
    }

    std::unique_ptr<LoopbackHttpServer> stub_;
    // Shared between the test body and the server's handler, hence atomic, like the request
    // counter below.
    std::atomic<bool> holdBody_{false};
    std::atomic<int> requests_{0};
    QStringList landed_;
};

TEST_F(DownloadCrashTest, KilledAtAnyPointTheDownloadEndsRegisteredOnce)
{
    if (!childDir().isEmpty()) {
        GTEST_SKIP() << "helper run";
    }
    stub_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request&) {
        ++requests_;
        Response response;
        response.headers = {{"Content-Type", "audio/flac"}};
        response.body = flacBody();
        if (holdBody_) {
            // Half the body, then nothing: the transfer is under way when killed.
            response.announcedLength = response.body.size();
            // Cut after the full length was announced: the client is told 262218 bytes, gets
            // 131109 and goes on waiting for the rest on an open connection.
            response.body.truncate(response.body.size() / 2);
            response.holdOpen = true;
        }
        return response;
    });
    // -1: during the body; otherwise milliseconds after the request came,
    // which lands in the finish steps (journal, publish, registration).
    for (const int delay : {-1, 0, 10, 15, 20, 25, 40}) {
        SCOPED_TRACE(delay);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        holdBody_ = delay < 0;
        requests_ = 0;
        std::unique_ptr<QProcess> child(startChild(dir.path(), QStringLiteral("start")));
        // Also ends when the helper dies early, so that a helper that fails to start is reported
        // at once with its output and not after 30 seconds.
        ASSERT_TRUE(waitUntil([&] { return requests_ > 0 || child->state() == QProcess::NotRunning; },
                              std::chrono::seconds(30)));
        ASSERT_GT(requests_, 0) << child->readAll().toStdString();
        // With the body held back the transfer cannot finish, so this wait just gives the first
        // half time to arrive. In the other rounds the wait itself decides how far the finish
        // steps have come.
        if (delay < 0) {
            QTest::qWait(100);
        } else if (delay > 0) {
            QTest::qWait(delay);
        }
        child->kill();
        // The helper must be gone before its database is opened here and by the next helper.
        ASSERT_TRUE(child->waitForFinished(10000));

        {
            // Where the kill landed, for the test's record.
            auto seen = openDatabase(dir.filePath(QStringLiteral("tarlo.sqlite")));
            // One entry per queue row, its journal phase or else its status, and one "registered"
            // per track row. It is recorded but not checked, since where a kill lands depends on
            // the machine's speed.
            const auto rows = runTask(seen->select<QString>(
                QStringLiteral("SELECT COALESCE(json_extract(finish_journal, '$.phase'), status) FROM download_queue "
                               "UNION ALL SELECT 'registered' FROM cached_tracks"),
                {}, [](const Statement& s) { return s.columnText(0); }));
            landed_ << QStringList(rows.begin(), rows.end()).join(QLatin1Char('+'));
            runTask(seen->close());
        }
        // Must be lifted before the second helper starts, or its download would hang at half the
        // body as well.
        holdBody_ = false;
        std::unique_ptr<QProcess> again(startChild(dir.path(), QStringLiteral("recover")));
        ASSERT_TRUE(waitUntil([&] { return again->state() == QProcess::NotRunning; }, std::chrono::seconds(60)));
        const QByteArray output = again->readAll();
        EXPECT_EQ(again->exitCode(), 0) << output.toStdString();
        // The exit code alone is not enough: a run that skipped the test or matched none would
        // also end with 0.
        EXPECT_TRUE(output.contains("[       OK ] DownloadCrashChild.Run")) << output.toStdString();

        auto db = openDatabase(dir.filePath(QStringLiteral("tarlo.sqlite")));
        const auto texts = [&](const QString& sql) {
            const auto rows = runTask(db->select<QString>(sql, {}, [](const Statement& s) { return s.columnText(0); }));
            return QStringList(rows.begin(), rows.end());
        };
        const QStringList paths = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 's' "
                                                       "AND cache_type = 'permanent'"));
        ASSERT_EQ(paths.size(), 1);
        // Tagged once: the song's identity, the other comment kept.
        const QHash<QString, QString> comments = readFlacComments(paths.first());
        EXPECT_EQ(comments.value(QStringLiteral("TARLO_SONG_ID")), QStringLiteral("s"));
        EXPECT_EQ(comments.value(QStringLiteral("TITLE")), QStringLiteral("Crash"));
        // Larger than what the server sent, because the identity tags were written into the file.
        EXPECT_GT(QFileInfo(paths.first()).size(), flacBody().size());
        // COALESCE turns a missing journal into an empty text, so a queue row left behind shows up
        // with or without one.
        EXPECT_TRUE(texts(QStringLiteral("SELECT COALESCE(finish_journal, '') FROM download_queue")).isEmpty());
        QStringList audio;
        QStringList leftovers;
        const QString root = dir.filePath(QStringLiteral("support/permanent/audio"));
        // Hidden files are included, as leftovers may have names starting with a dot. Files whose
        // names begin with .tarlo-downloads.sqlite are expected there and passed over; anything
        // else without the .flac ending counts as left over.
        for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            if (QFileInfo(file).fileName().startsWith(QStringLiteral(".tarlo-downloads.sqlite"))) {
                continue;
            }
            (file.endsWith(QStringLiteral(".flac")) ? audio : leftovers) << QDir(root).relativeFilePath(file);
        }
        // Exactly one audio file, and the one the database names: a second copy under another name
        // would fail here.
        EXPECT_EQ(audio, QStringList{QDir(root).relativeFilePath(paths.first())});
        EXPECT_TRUE(leftovers.isEmpty()) << leftovers.join(QLatin1Char(' ')).toStdString();
        runTask(db->close());
    }
    // Goes into the test report, so a reader can see which stages the kills of this run really
    // hit.
    RecordProperty("killed_at", landed_.join(QLatin1Char(',')).toStdString());
}

} // namespace
} // namespace tarlo::test
