/*
 * Runs one download twice removed from the normal test run: the second test starts this same
 * binary again under unshare, with a 2 MiB tmpfs mounted on a temporary directory. The path
 * travels in TARLO_TMPFS_DIR, which SetUp reads into folder_, and that field decides which of the
 * two tests runs and which skips. The inner test sees a queued song held for lack of space,
 * enlarges the tmpfs and waits for the download to finish. The outer one judges it by exit code
 * and printed output.
 */
#include "features/downloads/download_worker_test_fixture.h"

#include "api/subsonic_api_client.h"
#include "api/support/server_test_support.h"
#include "database/daos/download_queue_dao.h"
#include "support/event_flush.h"
#include "support/loopback_http_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace tarlo::test {
namespace {

using Response = LoopbackHttpServer::Response;

// A download into a custom folder on a real 2 MiB tmpfs, inside a private
// mount namespace (started by DownloadsOntoASmallTmpfs below).
class SmallDiskDownloadTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        // Empty in a normal run, where the variable is not set; both tests branch on this.
        folder_ = QString::fromLocal8Bit(qgetenv("TARLO_TMPFS_DIR"));
        stub_ = std::make_unique<LoopbackHttpServer>([](const LoopbackHttpServer::Request&) {
            Response response;
            response.headers = {{"Content-Type", "audio/mpeg"}};
            response.body = QByteArray(600 * 1024, 'm');
            return response;
        });
        // Through the log capture, which this binary checks at its end.
        client_ = makeClient(stub_->baseUrl(), SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("small-disk-pw")});
        DownloadServiceInputs inputs = baseInputs();
        inputs.apiClient = [this] { return client_; };
        inputs.networkAvailable = [] { return true; };
        inputs.customDownloadFolderEnabled = [] { return true; };
        inputs.customDownloadFolderPath = [this] { return std::optional<QString>(folder_); };
        inputs.timings.folderRecheck = std::chrono::milliseconds(200);
        createService(std::move(inputs));
    }
    // Hidden files are listed too, because QDirIterator otherwise leaves out names that start with
    // a dot.
    QStringList temporaryFiles() const
    {
        QStringList found;
        for (QDirIterator it(folder_, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            if (file.endsWith(QStringLiteral(".tarlo-part")) || file.contains(QStringLiteral(".tarlo-write"))) {
                found << file;
            }
        }
        return found;
    }

    QString folder_;
    std::unique_ptr<LoopbackHttpServer> stub_;
    std::shared_ptr<SubsonicApiClient> client_;
};

TEST_F(SmallDiskDownloadTest, ChildTheRowWaitsUntilTheFileSystemHasRoom)
{
    if (folder_.isEmpty()) {
        GTEST_SKIP() << "runs inside the tmpfs helper only";
    }
    addSong(QStringLiteral("s"));
    // The size drives the space check: 600 KiB plus a tenth is 660 KiB, and with 16 MiB spare
    // 17044 KiB must be free. The 2048 KiB tmpfs fails that, though the file alone would fit; 64
    // MiB passes.
    exec(QStringLiteral("UPDATE songs SET suffix = 'mp3', size = ? WHERE id = 's'"), {qint64(600 * 1024)});
    DownloadQueueDao queue(*db_);
    const QList<DownloadRequest> requests{DownloadRequest{QStringLiteral("s"), std::nullopt, std::nullopt}};
    runTask(queue.enqueueDownloads(requests));
    runTask(service_->ready());

    // 2 MiB cannot hold the file with the 16 MiB the folder keeps free.
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("s")) == u"noSpace"; }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("s")), QStringLiteral("queued"));
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::noSpace);
    // No request at all shows the row was held before its transfer, not by a write that failed.
    EXPECT_TRUE(stub_->requests().isEmpty());
    EXPECT_TRUE(temporaryFiles().isEmpty());
    // A recheck (200 ms here) keeps the problem while the disk stays full.
    ASSERT_TRUE(waitPastTimersOf(std::chrono::milliseconds(200)));
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::noSpace);

    // Room made on the same file system: the next recheck lets it through.
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder_).constData(), nullptr, MS_REMOUNT, "size=64m"), 0)
        << std::strerror(errno);
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("s")) == u"<gone>"; },
                          std::chrono::seconds(10)));
    EXPECT_FALSE(service_->folderProblem().has_value());
    const QString path = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 's'")).value(0);
    EXPECT_TRUE(path.startsWith(folder_));
    EXPECT_EQ(QFileInfo(path).size(), 600 * 1024);
    EXPECT_TRUE(temporaryFiles().isEmpty());
}

TEST_F(SmallDiskDownloadTest, DownloadsOntoASmallTmpfs)
{
    if (!folder_.isEmpty()) {
        GTEST_SKIP() << "helper run";
    }
    QTemporaryDir mountPoint;
    ASSERT_TRUE(mountPoint.isValid());
    // Paths arrive as $1 and $2, so spaces in them survive; the extra "sh" argument fills $0. Exit
    // code 77 marks a refused mount, and exec makes the test binary's exit code the one the parent
    // reads.
    const QString script = QStringLiteral(
        "mount -t tmpfs -o size=2m tmpfs \"$1\" 2>/dev/null || exit 77; "
        "TARLO_TMPFS_DIR=\"$1\" exec \"$2\" --gtest_filter=SmallDiskDownloadTest.Child*");
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARLO_TEST_HELPER"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // Merged so that the "unshare:" message from stderr can be found in the output below.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                              QStringLiteral("sh"), mountPoint.path(),
                                              QCoreApplication::applicationFilePath()});
    ASSERT_TRUE(process.waitForFinished(120000));
    const QByteArray output = process.readAll();
    if (process.exitCode() == 77 || (process.exitCode() != 0 && output.contains("unshare:"))) {
        GTEST_SKIP() << "no private mount namespace here: " << output.toStdString();
    }
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    // Exit code 0 is not enough: GoogleTest also returns it when the filter matches nothing or the
    // test skips. This line must follow any renaming of the inner test.
    EXPECT_TRUE(output.contains("[       OK ] SmallDiskDownloadTest.ChildTheRowWaitsUntilTheFileSystemHasRoom"))
        << output.toStdString();
}

} // namespace
} // namespace tarlo::test
