#include "features/downloads/download_worker_test_fixture.h"

#include "api/subsonic_api_client.h"
#include "database/daos/app_settings_dao.h"
#include "database/daos/download_queue_dao.h"
#include "database/daos/library_dao.h"
#include "features/downloads/data/permanent_download_path_resolver.h"
#include "support/database_reader_blocker.h"
#include "support/event_flush.h"
#include "support/full_tmpfs.h"
#include "support/loopback_http_server.h"
#include "support/thread_pool_blocker.h"

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QTest>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include <unistd.h>

namespace tarlo::test {
namespace {

using Response = LoopbackHttpServer::Response;

QByteArray run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(60000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

QByteArray le32(quint32 v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

// The file's comment block with these raw entries in place.
QByteArray withRawComments(const QByteArray& flac, const QList<QByteArray>& entries)
{
    qint64 offset = 4;
    while (true) {
        const quint8 type = quint8(flac[offset]);
        const qint64 length = (qint64(quint8(flac[offset + 1])) << 16) | (qint64(quint8(flac[offset + 2])) << 8) | quint8(flac[offset + 3]);
        if ((type & 0x7f) == 4) {
            QByteArray body = le32(9) + "reference" + le32(quint32(entries.size()));
            for (const QByteArray& entry : entries) {
                body += le32(quint32(entry.size())) + entry;
            }
            QByteArray header(4, 0);
            header[0] = char(type);
            header[1] = char((body.size() >> 16) & 0xff);
            header[2] = char((body.size() >> 8) & 0xff);
            header[3] = char(body.size() & 0xff);
            return flac.left(offset) + header + body + flac.mid(offset + 4 + length);
        }
        offset += 4 + length;
    }
}

Response audio(const QByteArray& body, const QByteArray& type = "audio/flac")
{
    Response response;
    response.headers = {{"Content-Type", type}};
    response.body = body;
    return response;
}

// The first kilobyte of a 400 kB answer, then nothing, with the connection held.
Response stalledBody(const LoopbackHttpServer::Request&)
{
    Response r = audio(QByteArray(1000, 'x'));
    r.announcedLength = 400000;
    r.holdOpen = true;
    return r;
}

// The worker against a loopback server in place of the music server, on a
// real database and download folder.
class DownloadTransferWorkerTest : public DownloadWorkerTest {
protected:
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        stub_ = std::make_unique<LoopbackHttpServer>([this](const LoopbackHttpServer::Request& request) {
            return handler_ ? handler_(request) : audio("fLaC-body");
        });
        client_ = std::make_unique<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                      stub_->baseUrl().toString());
        DownloadServiceInputs inputs = baseInputs();
        inputs.apiClient = [this] {
            if (onClientAsked_) {
                onClientAsked_();
            }
            return client_;
        };
        inputs.networkAvailable = [this] { return online_; };
        inputs.customDownloadFolderEnabled = [this] { return customFolder_.has_value(); };
        inputs.customDownloadFolderPath = [this] { return customFolder_; };
        inputs.timings.transferConnectTimeout = transferTimeout_;
        inputs.timings.transferInactivityTimeout = transferTimeout_;
        inputs.timings.retryBackoff = retryBackoff_;
        inputs.timings.folderRecheck = std::chrono::milliseconds(200);
        inputs.options.freeBytes = [this](const QString&) { return freeBytes_; };
        inputs.options.renameFile = [this](const QString& from, const QString& to) {
            ++renames_;
            return renames_ > failedRenames_ && QFile::rename(from, to);
        };
        inputs.reportNetworkUsage = [this](qint64 bytes, NetworkUsageCategory category, QString songId) {
            if (category == NetworkUsageCategory::download) {
                downloadUsage_ << QStringLiteral("%1:%2").arg(songId).arg(bytes);
            }
        };
        // Runs on the writer's pool thread.
        inputs.options.syncPartFile = [this](int fd, const QString& path) {
            return syncPartFile_ ? syncPartFile_(fd, path) : ::fsync(fd);
        };
        createService(std::move(inputs));
    }

    void addFlacSong(const QString& id, const QString& suffix = QStringLiteral("flac"))
    {
        addSong(id);
        exec(QStringLiteral("UPDATE songs SET suffix = ?, bit_rate = 900, size = 9 WHERE id = ?"), {suffix, id});
    }
    void enqueue(const QString& id, std::optional<QString> format = std::nullopt)
    {
        DownloadQueueDao queue(*db_);
        const QList<DownloadRequest> requests{DownloadRequest{id, std::nullopt, format}};
        runTask(queue.enqueueDownloads(requests));
    }
    QString finalPathOf(const QString& id, const QString& extension)
    {
        LibraryDao library(*db_);
        const auto songs = runTask(library.getSongsByIds({id}));
        return PermanentDownloadPathResolver::pathForSong(extension, {}, &songs.first(), id, root());
    }
    QStringList partFiles() const
    {
        QStringList found;
        QDirIterator it(dir_.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (file.endsWith(QStringLiteral(".tarlo-part"))) {
                found << file;
            }
        }
        return found;
    }
    void start() { runTask(service_->ready()); }
    // Requests for the song's audio (not its cover or lyrics).
    int audioRequests() const
    {
        int found = 0;
        for (const auto& request : stub_->requests()) {
            found += request.path == u"/rest/download.view" || request.path == u"/rest/stream.view" ? 1 : 0;
        }
        return found;
    }
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // The warnings the application's log holds that contain `part`.
    static QStringList loggedWarnings(const QString& part)
    {
        QStringList found;
        for (const auto& entry : AppLogger::warningEntries()) {
            if (entry.text.contains(part)) {
                found << entry.text;
            }
        }
        return found;
    }

    std::function<Response(const LoopbackHttpServer::Request&)> handler_;
    // Short, so that a stalled answer ends soon.
    std::chrono::milliseconds transferTimeout_{1500};
    std::chrono::milliseconds retryBackoff_{200};
    bool online_ = true;
    // The custom download folder, when one is chosen.
    std::optional<QString> customFolder_;
    // None: the platform cannot tell, and every check passes.
    std::optional<qint64> freeBytes_;
    // "<song id>:<bytes>" for each download reported to the usage meter.
    QStringList downloadUsage_;
    // Moves of finished files asked for, and how many of the first ones fail.
    int renames_ = 0;
    int failedRenames_ = 0;
    std::unique_ptr<LoopbackHttpServer> stub_;
    std::shared_ptr<SubsonicApiClient> client_;
    // Set before the transfer starts; none for fsync.
    std::function<int(int, const QString&)> syncPartFile_;
    // Runs each time the service asks for its server client.
    std::function<void()> onClientAsked_;
};

TEST_F(DownloadTransferWorkerTest, FiveRowsAtLimitTwoAllCompleteWithNeverMoreThanTwoRunning)
{
    for (int i = 1; i <= 5; ++i) {
        addFlacSong(QStringLiteral("s%1").arg(i));
        enqueue(QStringLiteral("s%1").arg(i));
    }
    handler_ = [](const LoopbackHttpServer::Request&) {
        Response response = audio("fLaC-body");
        response.delayMs = 150;
        return response;
    };
    int most = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { most = std::max(most, service_->activeTransferCount()); });
    sampler.start(5);
    start();
    service_->setMaxConcurrent(2);
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("SELECT COUNT(*) FROM download_queue")) == 0; },
                          std::chrono::seconds(20)));
    EXPECT_LE(most, 2);
    EXPECT_LE(worker_->peak(), 2);
    EXPECT_EQ(worker_->peak(), 2);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE cache_type = 'permanent'")), 5);
    for (int i = 1; i <= 5; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        const QString path = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = ?"), {id}).value(0);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray("fLaC-body"));
        EXPECT_TRUE(path.startsWith(root()));
    }
    EXPECT_TRUE(partFiles().isEmpty());
    // One transfer per row (each completion also asks for the song's lyrics).
    int transfers = 0;
    for (const auto& request : stub_->requests()) {
        transfers += request.path == u"/rest/download.view" ? 1 : 0;
    }
    EXPECT_EQ(transfers, 5);
    EXPECT_EQ(stub_->requests().first().path, QStringLiteral("/rest/download.view"));
}

// Answers that end on their own: no time limit may decide them, however
// slow the machine.
class DownloadTransferAnswerTest : public DownloadTransferWorkerTest {
protected:
    DownloadTransferAnswerTest()
    {
        transferTimeout_ = std::chrono::minutes(2);
        // No retry runs while a case is read.
        retryBackoff_ = std::chrono::hours(1);
    }
};

struct AnswerCase {
    const char* name;
    std::function<Response()> answer;
    const char* status;
    const char* reason;
    const char* detail;
    qint64 retries;
};

TEST_F(DownloadTransferAnswerTest, AnswersAreClassifiedAndLeaveNoPartFile)
{
    const QList<AnswerCase> cases = {
        {"html page", [] { return audio("<html></html>", "text/html; charset=utf-8"); }, "failed", "notAudio",
         "Non-audio response", 0},
        {"empty body without length",
         [] {
             Response r = audio("");
             r.omitLength = true;
             return r;
         },
         "queued", "truncated", "Empty file", 1},
        {"server busy",
         [] {
             Response r;
             r.status = 503;
             r.reason = "Busy";
             return r;
         },
         "queued", "serverError", "HTTP 503", 1},
        // The peer closes before the declared length: the same reason
        // whichever of the transport and the length check sees it first.
        {"body cut short",
         [] {
             Response r = audio(QByteArray(300000, 'x'));
             r.announcedLength = 400000;
             return r;
         },
         "queued", "truncated", "300000 / 400000 bytes", 1},
        {"no answer at all",
         [] {
             Response r;
             r.dropConnection = true;
             return r;
         },
         "queued", "network", nullptr, 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("c%1").arg(index++);
        addFlacSong(id);
        handler_ = [&c](const LoopbackHttpServer::Request&) { return c.answer(); };
        enqueue(id);
        if (index == 1) {
            start();
        }
        ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), id) != QString(); },
                              std::chrono::seconds(60)));
        EXPECT_EQ(rowText(QStringLiteral("status"), id), QString::fromLatin1(c.status));
        EXPECT_EQ(rowText(QStringLiteral("failure_reason"), id), QString::fromLatin1(c.reason));
        if (c.detail) {
            EXPECT_EQ(rowText(QStringLiteral("failure_detail"), id), QString::fromLatin1(c.detail));
        }
        EXPECT_EQ(rowText(QStringLiteral("retry_count"), id), QString::number(c.retries));
        EXPECT_EQ(rowText(QStringLiteral("finish_journal"), id), QString());
        EXPECT_TRUE(partFiles().isEmpty());
        EXPECT_FALSE(service_->folderProblem().has_value());
        // Out of the way of the next case.
        exec(QStringLiteral("DELETE FROM download_queue WHERE song_id = ?"), {id});
    }
}

// A server whose TLS handshake fails (here: one that speaks plain HTTP on an
// https address) is no network outage: the row fails as unknown, with a
// retry like any unclassified error.
TEST_F(DownloadTransferAnswerTest, AFailedTlsHandshakeIsAnUnknownFailure)
{
    // Answers every connection with plain HTTP bytes, which no TLS
    // handshake accepts.
    QTcpServer plain;
    ASSERT_TRUE(plain.listen(QHostAddress::LocalHost));
    QObject::connect(&plain, &QTcpServer::newConnection, &plain, [&plain] {
        while (QTcpSocket* socket = plain.nextPendingConnection()) {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        }
    });
    QUrl https;
    https.setScheme(QStringLiteral("https"));
    https.setHost(QStringLiteral("127.0.0.1"));
    https.setPort(plain.serverPort());
    client_ = std::make_shared<SubsonicApiClient>(SubsonicAuthConfig{QStringLiteral("me"), QStringLiteral("pw")},
                                                  https.toString());
    addFlacSong(QStringLiteral("t"));
    enqueue(QStringLiteral("t"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("t")) != QString(); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("t")), QStringLiteral("unknown"));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("t")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("t")), QStringLiteral("1"));
    EXPECT_TRUE(partFiles().isEmpty());
}

// A transcode may end short of the length announced before it was made; a
// body the transport broke off is a failure whatever its length.
TEST_F(DownloadTransferAnswerTest, ATranscodeShortOfItsLengthIsKeptAndABrokenOneIsNot)
{
    addFlacSong(QStringLiteral("short"));
    handler_ = [](const LoopbackHttpServer::Request&) {
        Response r = audio(QByteArray(300000, 'x'), "audio/mpeg");
        r.announcedLength = 400000;
        return r;
    };
    enqueue(QStringLiteral("short"), QStringLiteral("mp3"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("short")) == u"<gone>"; },
                          std::chrono::seconds(60)));
    const QString path =
        texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'short'")).value(0);
    EXPECT_EQ(QFileInfo(path).size(), 300000);
    EXPECT_EQ(count(QStringLiteral("SELECT file_size FROM cached_tracks WHERE song_id = 'short'")), 300000);

    for (const auto& format : {std::optional<QString>(QStringLiteral("mp3")), std::optional<QString>()}) {
        const QString id = format ? QStringLiteral("broken-transcode") : QStringLiteral("broken-original");
        SCOPED_TRACE(id.toStdString());
        addFlacSong(id);
        // A chunk announced and never finished: the peer went mid-body.
        handler_ = [](const LoopbackHttpServer::Request&) {
            Response r = audio("10000\r\n" + QByteArray(1000, 'x'), "audio/mpeg");
            r.headers.append(qMakePair(QByteArray("Transfer-Encoding"), QByteArray("chunked")));
            r.omitLength = true;
            return r;
        };
        enqueue(id, format);
        ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), id) != QString(); },
                              std::chrono::seconds(60)));
        EXPECT_EQ(rowText(QStringLiteral("failure_reason"), id), QStringLiteral("network"));
        EXPECT_EQ(rowText(QStringLiteral("status"), id), QStringLiteral("queued"));
        EXPECT_FALSE(rowText(QStringLiteral("failure_detail"), id).isEmpty());
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = '%1'").arg(id)), 0);
        EXPECT_TRUE(partFiles().isEmpty());
        exec(QStringLiteral("DELETE FROM download_queue WHERE song_id = ?"), {id});
    }
}

// The body is on the disk before its name is published and registered: a
// power cut after the registration cannot leave an empty or cut file.
TEST_F(DownloadTransferWorkerTest, TheBodyReachesTheDiskBeforeItIsPublished)
{
    addFlacSong(QStringLiteral("s"), QStringLiteral("mp3"));
    const QByteArray body(70000, 'm');
    handler_ = [body](const LoopbackHttpServer::Request&) { return audio(body, "audio/mpeg"); };
    const QString finalPath = finalPathOf(QStringLiteral("s"), QStringLiteral("mp3"));
    struct Synced {
        QString path;
        qint64 size = 0;
        bool published = false;
    };
    std::mutex mutex;
    QList<Synced> synced;
    syncPartFile_ = [&](int fd, const QString& path) {
        std::lock_guard lock(mutex);
        synced.append({path, QFileInfo(path).size(), QFileInfo::exists(finalPath)});
        return ::fsync(fd);
    };
    enqueue(QStringLiteral("s"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("s")) == u"<gone>"; }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(synced.size(), 1);
    EXPECT_EQ(synced[0].path, finalPath + QStringLiteral(".tarlo-part"));
    EXPECT_EQ(synced[0].size, body.size()) << "every byte written first";
    EXPECT_FALSE(synced[0].published);
    EXPECT_EQ(QFileInfo(finalPath).size(), body.size());
}

TEST_F(DownloadTransferWorkerTest, AFlushThatFailsRegistersNothing)
{
    addFlacSong(QStringLiteral("s"), QStringLiteral("mp3"));
    handler_ = [](const LoopbackHttpServer::Request&) { return audio("mp3 body", "audio/mpeg"); };
    const QString finalPath = finalPathOf(QStringLiteral("s"), QStringLiteral("mp3"));
    syncPartFile_ = [](int, const QString&) {
        errno = EIO;
        return -1;
    };
    enqueue(QStringLiteral("s"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("s")) != QString(); }));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("s")), QStringLiteral("unknown"));
    EXPECT_TRUE(rowText(QStringLiteral("failure_detail"), QStringLiteral("s")).startsWith(QStringLiteral("File write failed")));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
    EXPECT_FALSE(QFileInfo::exists(finalPath));
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(DownloadTransferWorkerTest, StalledBodyTimesOutAndLeavesNoPartFile)
{
    addFlacSong(QStringLiteral("s"));
    handler_ = stalledBody;
    enqueue(QStringLiteral("s"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("s")) != QString(); },
                          std::chrono::seconds(60)));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("s")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("s")), QStringLiteral("timeout"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("s")), QStringLiteral("1"));
    EXPECT_EQ(rowText(QStringLiteral("finish_journal"), QStringLiteral("s")), QString());
    EXPECT_TRUE(partFiles().isEmpty());
}

// Three retries at the doubling back-off, each started by the wake timer
// alone; the fourth answer fails the row for good.
TEST_F(DownloadTransferWorkerTest, BusyServerIsRetriedThreeTimesWithDoublingWaitsThenFails)
{
    addFlacSong(QStringLiteral("b"));
    QList<qint64> at;
    QElapsedTimer clock;
    clock.start();
    handler_ = [&](const LoopbackHttpServer::Request&) {
        at.append(clock.elapsed());
        Response r;
        r.status = 503;
        r.reason = "Service Unavailable";
        return r;
    };
    enqueue(QStringLiteral("b"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("b")) == u"failed"; },
                          std::chrono::seconds(20)));
    ASSERT_EQ(at.size(), 4);
    // 200, 400 and 800 ms here (5, 10 and 20 s by default).
    EXPECT_GE(at[1] - at[0], 200);
    EXPECT_GE(at[2] - at[1], 400);
    EXPECT_GE(at[3] - at[2], 800);
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("b")), QStringLiteral("serverError"));
    EXPECT_EQ(rowText(QStringLiteral("failure_detail"), QStringLiteral("b")), QStringLiteral("HTTP 503"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("b")), QStringLiteral("3"));
    // Past the wait a fourth retry would have had: none came.
    ASSERT_TRUE(waitPastTimersOf(8 * retryBackoff_));
    EXPECT_EQ(stub_->requests().size(), 4);
}

// A connection lost while the network is reported down waits for the
// network: queued, no retry counted.
TEST_F(DownloadTransferWorkerTest, ConnectionErrorWhileOfflineWaitsWithoutCountingARetry)
{
    addFlacSong(QStringLiteral("o"));
    handler_ = [this](const LoopbackHttpServer::Request&) {
        online_ = false;
        Response r;
        r.dropConnection = true;
        return r;
    };
    enqueue(QStringLiteral("o"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("o")) != QString(); }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("o")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("o")), QStringLiteral("network"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("o")), QStringLiteral("0"));
    EXPECT_TRUE(partFiles().isEmpty());

    // Back online: the row runs again.
    online_ = true;
    handler_ = {};
    runTask(worker_->pumpQueue());
    EXPECT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("o")) == u"<gone>"; }));
}

// The claim finds the disk short: the row waits with "noSpace" and nothing is
// requested; rechecks keep the problem until the space is there.
TEST_F(DownloadTransferWorkerTest, ShortDiskHoldsRowsUntilTheRecheckFindsTheSpace)
{
    constexpr qint64 kMiB = 1024 * 1024;
    addFlacSong(QStringLiteral("big"));
    exec(QStringLiteral("UPDATE songs SET size = ? WHERE id = 'big'"), {qint64(20 * kMiB)});
    freeBytes_ = 30 * kMiB;
    enqueue(QStringLiteral("big"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("big")) == u"noSpace"; }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("big")), QStringLiteral("queued"));
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::noSpace);
    // 20 MiB, a tenth more and 16 MiB to spare.
    EXPECT_EQ(service_->requiredFreeBytes(), 22 * kMiB + 16 * kMiB);
    EXPECT_TRUE(partFiles().isEmpty());

    // Rechecks every 200 ms: still short.
    freeBytes_ = 37 * kMiB;
    ASSERT_TRUE(waitPastTimersOf(std::chrono::milliseconds(200)));
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::noSpace);
    EXPECT_TRUE(stub_->requests().isEmpty());

    // Unreadable free space: a recheck keeps the problem, a repair clears it.
    freeBytes_.reset();
    ASSERT_TRUE(waitPastTimersOf(std::chrono::milliseconds(200)));
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::noSpace);
    runTask(worker_->repairCustomFolder());
    EXPECT_FALSE(service_->folderProblem().has_value());
    EXPECT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("big")) == u"<gone>"; }));

    // Freed space clears it on the next recheck alone.
    addFlacSong(QStringLiteral("big2"));
    exec(QStringLiteral("UPDATE songs SET size = ? WHERE id = 'big2'"), {qint64(20 * kMiB)});
    freeBytes_ = 30 * kMiB;
    enqueue(QStringLiteral("big2"));
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("big2")) == u"noSpace"; }));
    freeBytes_ = 40 * kMiB;
    EXPECT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("big2")) == u"<gone>"; }));
}

// A finished file whose move under its final name fails is moved again,
// twice at most; the third failure fails the transfer, which leaves no file
// and is retried like any unknown failure until the retries are spent.
TEST_F(DownloadTransferWorkerTest, AFailedMoveUnderTheFinalNameIsTriedTwiceMore)
{
    struct Case {
        int failures;
        int moves;
        const char* status;
    };
    constexpr int kAlways = 1000;
    for (const Case& c : {Case{1, 2, "<gone>"}, Case{2, 3, "<gone>"}, Case{kAlways, 4 * 3, "failed"}}) {
        SCOPED_TRACE(c.failures);
        const QString id = c.failures == kAlways ? QStringLiteral("never") : QStringLiteral("m%1").arg(c.failures);
        addFlacSong(id);
        renames_ = 0;
        failedRenames_ = c.failures;
        enqueue(id);
        start();
        runTask(worker_->pumpQueue());
        ASSERT_TRUE(waitUntil([&] {
            const QString status = rowText(QStringLiteral("status"), id);
            return status == u"<gone>" || status == u"failed";
        }));
        EXPECT_EQ(rowText(QStringLiteral("status"), id), QString::fromLatin1(c.status));
        EXPECT_EQ(renames_, c.moves);
        const qint64 registered = count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = ?"), {id});
        EXPECT_EQ(registered, c.failures == kAlways ? 0 : 1);
        // Moved within its own transfer: no failure was recorded on the way.
        EXPECT_EQ(loggedWarnings(QStringLiteral("download of %1 failed").arg(id)).isEmpty(), c.failures != kAlways);
        EXPECT_TRUE(partFiles().isEmpty());
    }
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("never")), QStringLiteral("unknown"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("never")), QStringLiteral("3"));
    EXPECT_TRUE(rowText(QStringLiteral("failure_detail"), QStringLiteral("never")).startsWith(u"File write failed: "));
    EXPECT_FALSE(QFileInfo::exists(finalPathOf(QStringLiteral("never"), QStringLiteral("flac"))));
}

TEST_F(DownloadTransferWorkerTest, NotFoundFailsTheRowAndMarksTheSong)
{
    addFlacSong(QStringLiteral("n"));
    handler_ = [](const LoopbackHttpServer::Request&) {
        Response r;
        r.status = 404;
        r.reason = "Not Found";
        return r;
    };
    enqueue(QStringLiteral("n"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("n")) != QString(); }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("n")), QStringLiteral("failed"));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("n")), QStringLiteral("notFound"));
    EXPECT_EQ(texts(QStringLiteral("SELECT catalog_availability FROM songs WHERE id = 'n'")),
              QStringList{QStringLiteral("suspectedMissing")});
}

// A permanent download in a folder that is not there now (a drive not
// mounted) is not gone: asking for it again keeps its row, also when the
// new copy cannot be fetched.
TEST_F(DownloadTransferWorkerTest, AQueuedSongsDownloadInAFolderThatIsNotThereKeepsItsRow)
{
    addFlacSong(QStringLiteral("u"));
    const QString away = dir_.filePath(QStringLiteral("unmounted/Artist/u.flac"));
    exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                        "download_status) VALUES ('u', ?, 12, 'flac', 1, 'permanent', 'complete')"),
         {away});
    handler_ = [](const LoopbackHttpServer::Request&) {
        Response r;
        r.status = 404;
        r.reason = "Not Found";
        return r;
    };
    start();
    enqueue(QStringLiteral("u"));
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("u")) == u"failed"; }));
    EXPECT_EQ(texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'u' AND cache_type = 'permanent'")),
              QStringList{away});
}

// A refused account holds the whole queue as a folder the app cannot
// write to: the hold banner says so, and only a repair (resuming, another
// folder) sends requests again, never a timer.
TEST_F(DownloadTransferWorkerTest, RefusalHoldsTheQueueAsAnInaccessibleFolderUntilARepair)
{
    // The service reads its limit from the settings when it starts.
    runTask(AppSettingsDao(*db_).setMaxConcurrentDownloads(1));
    bool started = false;
    for (const int refusal : {401, 403}) {
        SCOPED_TRACE(refusal);
        const QString first = QStringLiteral("a%1").arg(refusal);
        const QString second = QStringLiteral("b%1").arg(refusal);
        addFlacSong(first);
        addFlacSong(second);
        handler_ = [refusal](const LoopbackHttpServer::Request&) {
            Response r;
            r.status = refusal;
            r.reason = "Refused";
            return r;
        };
        const int before = audioRequests();
        enqueue(first);
        enqueue(second);
        if (!started) {
            start();
            started = true;
        } else {
            // Another folder, or a resume: the check runs again and so does
            // the queue.
            runTask(worker_->repairCustomFolder());
        }
        ASSERT_TRUE(waitUntil([&] {
            return service_->folderProblem() == DownloadFolderProblem::inaccessible
                   && rowText(QStringLiteral("failure_reason"), first) == u"permission"
                   && rowText(QStringLiteral("failure_reason"), second) == u"permission";
        }));
        EXPECT_EQ(rowText(QStringLiteral("status"), first), QStringLiteral("queued"));
        EXPECT_EQ(rowText(QStringLiteral("status"), second), QStringLiteral("queued"));
        // The refused row keeps what the server said.
        EXPECT_EQ(texts(QStringLiteral("SELECT failure_detail FROM download_queue WHERE failure_detail IS NOT NULL")),
                  QStringList{QStringLiteral("HTTP %1").arg(refusal)});
        // The refused transfer leaves no finish journal behind.
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE finish_journal IS NOT NULL")), 0);
        // A pass while held sends nothing.
        runTask(worker_->pumpQueue());
        EXPECT_EQ(audioRequests() - before, 1);
    }

    // A repair once the server accepts again: the held rows run.
    handler_ = {};
    runTask(worker_->repairCustomFolder());
    EXPECT_TRUE(waitUntil([&] { return count(QStringLiteral("SELECT COUNT(*) FROM download_queue")) == 0; }));
    EXPECT_FALSE(service_->folderProblem().has_value());
}

TEST_F(DownloadTransferWorkerTest, FinishedFlacCarriesTheIdentityCommentsAndItsManifestRow)
{
    const QString source = dir_.filePath(QStringLiteral("source.flac"));
    run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                                QStringLiteral("1"), source, QStringLiteral("synth"), QStringLiteral("1"),
                                QStringLiteral("sine"), QStringLiteral("440")});
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QList<QByteArray> comments = {"ARTIST=One", "ARTIST=Two", "no equals sign", "TITLE=\xff\xfe not utf-8"};
    const QByteArray body = withRawComments(sourceFile.readAll(), comments);
    addFlacSong(QStringLiteral("f"));
    handler_ = [body](const LoopbackHttpServer::Request&) { return audio(body); };
    enqueue(QStringLiteral("f"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("f")) == u"<gone>"; }));

    const QString path = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'f'")).value(0);
    QFile published(path);
    ASSERT_TRUE(published.open(QIODevice::ReadOnly));
    const QByteArray bytes = published.readAll();
    // Every comment the server sent, byte for byte and in order, then ours.
    QByteArray expected;
    for (const QByteArray& comment : comments) {
        expected += le32(quint32(comment.size())) + comment;
    }
    const QString fingerprint = service_->importService().currentProfileFingerprint();
    const QByteArray songId = "TARLO_SONG_ID=f";
    const QByteArray profile = "TARLO_PROFILE_FINGERPRINT=" + fingerprint.toUtf8();
    expected += le32(quint32(songId.size())) + songId + le32(quint32(profile.size())) + profile;
    EXPECT_TRUE(bytes.contains(le32(6) + expected)) << "comments rewritten";
    EXPECT_EQ(count(QStringLiteral("SELECT file_size FROM cached_tracks WHERE song_id = 'f'")), bytes.size());
    // The usage meter is told the size of the file as published, tags and all.
    EXPECT_EQ(downloadUsage_, QStringList{QStringLiteral("f:%1").arg(bytes.size())});

    // The manifest row is written off the event loop after the registration;
    // waiting for the transfers waits for it too.
    runTask(service_->waitForTransfersToStop());
    const QString manifest = QDir(root()).filePath(QStringLiteral(".tarlo-downloads.sqlite"));
    const QString row = QString::fromUtf8(
        run(QStringLiteral("sqlite3"), {manifest, QStringLiteral("SELECT relative_path, song_id, file_size, format FROM download_records")}))
                            .trimmed();
    EXPECT_EQ(row, QStringLiteral("%1|f|%2|flac").arg(QDir(root()).relativeFilePath(path)).arg(bytes.size()));
}

// Downloads that finish close together share manifest writes: none of
// their rows is lost.
TEST_F(DownloadTransferWorkerTest, EveryFinishedDownloadGetsItsManifestRow)
{
    QStringList ids;
    for (int i = 0; i < 6; ++i) {
        ids << QStringLiteral("m%1").arg(i);
        addFlacSong(ids.last());
    }
    handler_ = [](const LoopbackHttpServer::Request&) { return audio("bytes"); };
    for (const QString& id : ids) {
        enqueue(id);
    }
    start();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("SELECT COUNT(*) FROM download_queue")) == 0; }));
    runTask(service_->waitForTransfersToStop());
    const QString manifest = QDir(root()).filePath(QStringLiteral(".tarlo-downloads.sqlite"));
    const QString rows = QString::fromUtf8(
        run(QStringLiteral("sqlite3"), {manifest, QStringLiteral("SELECT group_concat(song_id) FROM "
                                                                 "(SELECT song_id FROM download_records ORDER BY song_id)")}));
    EXPECT_EQ(rows.trimmed(), ids.join(QLatin1Char(',')));
}

// The file was published, then its registration failed: no file is left
// that no row names.
TEST_F(DownloadTransferWorkerTest, PublishedFileGoesAgainWhenItsRegistrationFails)
{
    addFlacSong(QStringLiteral("r"));
    exec(QStringLiteral("CREATE TRIGGER refuse_completion BEFORE DELETE ON download_queue "
                        "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    enqueue(QStringLiteral("r"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("r")) != QString(); }));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("r")), QStringLiteral("unknown"));
    EXPECT_FALSE(QFileInfo::exists(finalPathOf(QStringLiteral("r"), QStringLiteral("flac"))));
    EXPECT_TRUE(partFiles().isEmpty());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
}

// The verified record could not be written: the temporary file goes with
// the failure, so the next attempt is not refused by its own leftover.
TEST_F(DownloadTransferWorkerTest, AFinishThatFailsBeforePublishingFreesTheTemporaryName)
{
    addFlacSong(QStringLiteral("j"));
    exec(QStringLiteral("CREATE TRIGGER refuse_verified BEFORE UPDATE OF finish_journal ON download_queue "
                        "WHEN NEW.finish_journal LIKE '%\"verified\"%' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    // Offline by the time it fails: the row waits instead of being retried.
    handler_ = [this](const LoopbackHttpServer::Request&) {
        online_ = false;
        return audio("fLaC-body");
    };
    enqueue(QStringLiteral("j"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("j")) != QString(); }));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("j")), QStringLiteral("unknown"));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("j")), QStringLiteral("queued"));
    EXPECT_TRUE(partFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(finalPathOf(QStringLiteral("j"), QStringLiteral("flac"))));

    exec(QStringLiteral("DROP TRIGGER refuse_verified"));
    online_ = true;
    handler_ = {};
    runTask(worker_->pumpQueue());
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("j")) == u"<gone>"; }));
    const QStringList stored = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'j'"));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_TRUE(QFileInfo::exists(stored.first()));
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(DownloadTransferWorkerTest, CompletionStoresTheSongsArtwork)
{
    addSong(QStringLiteral("c"), std::nullopt, 0, QStringLiteral("al-1"));
    exec(QStringLiteral("UPDATE songs SET suffix = 'flac' WHERE id = 'c'"));
    const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452000000010000000108060000001f15c489"
                                               "0000000d49444154789c63000100000500010d0a2db40000000049454e44ae426082");
    handler_ = [png](const LoopbackHttpServer::Request& request) {
        if (request.path == u"/rest/getCoverArt.view") {
            return audio(png, "image/png");
        }
        return audio("fLaC-body");
    };
    enqueue(QStringLiteral("c"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("c")) == u"<gone>"; }));
    ASSERT_TRUE(waitUntil([&] { return runTask(service_->artworkStore().hasArtwork(QStringLiteral("al-1"))); }));
    const auto stored = runTask(service_->artworkStore().fileFor(QStringLiteral("al-1")));
    ASSERT_TRUE(stored.has_value());
    QFile file(*stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), png);
}

TEST_F(DownloadTransferWorkerTest, CompletionAndPromotionFetchTheSongsLyrics)
{
    handler_ = [](const LoopbackHttpServer::Request& request) {
        if (request.path.startsWith(u"/rest/getLyricsBySongId")) {
            Response lyrics;
            lyrics.headers = {{"Content-Type", "application/json"}};
            lyrics.body = R"({"subsonic-response":{"status":"ok","version":"1.16.1","lyricsList":{"structuredLyrics":)"
                          R"([{"lang":"xxx","synced":true,"line":[{"start":1000,"value":"la )"
                          + request.queryValue(QStringLiteral("id")).toUtf8() + R"("}]}]}}})";
            return lyrics;
        }
        return audio("fLaC-body");
    };
    addFlacSong(QStringLiteral("c"));
    enqueue(QStringLiteral("c"));
    addSong(QStringLiteral("r"));
    exec(QStringLiteral("UPDATE songs SET suffix = 'mp3', bit_rate = 320 WHERE id = 'r'"));
    const QString rolling = dir_.filePath(QStringLiteral("r.mp3"));
    QFile file(rolling);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    file.close();
    exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, bit_rate, last_accessed_at, "
                        "cache_type, download_status) VALUES ('r', ?, 5, 'mp3', 320, 1, 'rolling', 'complete')"),
         {rolling});
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("c")) == u"<gone>"; }));
    runTask(worker_->downloadSong(QStringLiteral("r"), std::nullopt, std::nullopt));
    ASSERT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE cache_type = 'permanent'")), 2);
    for (const char* id : {"c", "r"}) {
        SCOPED_TRACE(id);
        const QString song = QString::fromLatin1(id);
        const QString query = QStringLiteral("SELECT synced_lyrics FROM external_lyrics_cache WHERE song_id = ?");
        ASSERT_TRUE(waitUntil([&] { return !texts(query, {song}).isEmpty(); }));
        EXPECT_TRUE(texts(query, {song}).value(0).contains(QStringLiteral("la ") + song));
    }
}

TEST_F(DownloadTransferWorkerTest, OccupiedPartNameIsKeptAndBlocksTheRow)
{
    addFlacSong(QStringLiteral("a"));
    // After start-up, whose recovery clears stale part files of its own folder.
    start();
    const QString part = finalPathOf(QStringLiteral("a"), QStringLiteral("flac")) + QStringLiteral(".tarlo-part");
    QDir().mkpath(QFileInfo(part).absolutePath());
    QFile occupant(part);
    ASSERT_TRUE(occupant.open(QIODevice::WriteOnly));
    occupant.write("someone else's");
    occupant.close();
    enqueue(QStringLiteral("a"));
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("a")) != QString(); }));
    EXPECT_TRUE(rowText(QStringLiteral("failure_detail"), QStringLiteral("a")).contains(u"temporary download name is occupied"));
    QFile kept(part);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("someone else's"));
    EXPECT_TRUE(stub_->requests().isEmpty());
}

// The pump reads the queue a page at a time: rows it passes over fill more
// than a page, and the song behind them still starts.
TEST_F(DownloadTransferWorkerTest, ASongBehindMoreThanAPageOfSkippedRowsStarts)
{
    for (int i = 0; i < 70; ++i) {
        exec(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at, priority) VALUES ('', 'queued', ?, 5)"),
             {i});
    }
    addFlacSong(QStringLiteral("z"));
    handler_ = [](const LoopbackHttpServer::Request&) { return audio("bytes"); };
    enqueue(QStringLiteral("z"));
    start();
    ASSERT_TRUE(waitUntil([&] { return count(QStringLiteral("SELECT COUNT(*) FROM download_queue")) == 0; }));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = 'z'")), 1);
}

TEST_F(DownloadTransferWorkerTest, TranscodeIsStoredUnderTheExtensionTheServerAnswered)
{
    const QList<std::tuple<QByteArray, QString>> cases = {{"audio/ogg", QStringLiteral("opus")},
                                                          {"audio/mpeg", QStringLiteral("mp3")}};
    int index = 0;
    for (const auto& [type, extension] : cases) {
        SCOPED_TRACE(type.toStdString());
        const QString id = QStringLiteral("t%1").arg(index++);
        addFlacSong(id);
        handler_ = [type](const LoopbackHttpServer::Request&) { return audio("transcoded", type); };
        enqueue(id, QStringLiteral("opus"));
        if (index == 1) {
            start();
        }
        ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), id) == u"<gone>"; }));
        const QString path = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = ?"), {id}).value(0);
        EXPECT_EQ(QFileInfo(path).suffix(), extension);
        EXPECT_TRUE(QFileInfo::exists(path));
    }
    EXPECT_EQ(stub_->requests().first().path, QStringLiteral("/rest/stream.view"));
    EXPECT_EQ(stub_->requests().first().queryValue(QStringLiteral("format")), QStringLiteral("opus"));
    EXPECT_EQ(count(QStringLiteral("SELECT bit_rate FROM cached_tracks WHERE song_id = 't1'")), 900);
}

// MPEG-1 layer III frames at 44.1 kHz, one per rate index (7 = 96 kb/s,
// 9 = 128 kb/s), silent; `tag` goes where an encoder writes Xing or Info.
QByteArray mpegFrames(const QList<int>& rateIndexes, const QByteArray& tag = {})
{
    static const QHash<int, int> kbps{{7, 96}, {9, 128}};
    QByteArray out;
    for (const int index : rateIndexes) {
        QByteArray frame(144 * kbps.value(index) * 1000 / 44100, '\0');
        frame[0] = char(0xFF);
        frame[1] = char(0xFB);
        frame[2] = char(index << 4);
        frame[3] = char(0x04);
        if (out.isEmpty() && !tag.isEmpty()) {
            frame.replace(36, tag.size(), tag);
        }
        out += frame;
    }
    return out;
}

// A lower quality asked of a 128 kb/s MP3: the copy records the rate of
// the bytes that came, whether the server transcoded them or not.
TEST_F(DownloadTransferWorkerTest, ADownloadRecordsTheBitRateOfTheFileItGot)
{
    const QByteArray original = mpegFrames({9, 9, 9, 9}, "Xing");
    const struct {
        const char* name;
        QByteArray body;
        std::optional<qint64> bitRate;
    } cases[] = {
        {"the original sent unchanged", original, 128},
        {"the original with tags other than those listed", QByteArray("ID3\x03\0\0\0\0\0\x02xx", 12) + mpegFrames({9, 9, 9}),
         128},
        {"a constant-rate transcode", mpegFrames({7, 7, 7, 7}), 96},
        {"an Info-tagged constant rate", mpegFrames({9, 9}, "Info"), 128},
        {"a variable-rate transcode keeps the rate asked for", mpegFrames({7, 9, 7}, "Xing"), 96},
        {"frames of mixed rates without a tag", mpegFrames({7, 9, 7}), 96},
        {"a header that cannot be read", QByteArray(600, 'x'), 96},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("m%1").arg(index++);
        addSong(id);
        exec(QStringLiteral("UPDATE songs SET suffix = 'mp3', bit_rate = 128, size = ? WHERE id = ?"),
             {qint64(original.size()), id});
        handler_ = [body = c.body](const LoopbackHttpServer::Request&) { return audio(body, "audio/mpeg"); };
        DownloadQueueDao queue(*db_);
        const QList<DownloadRequest> requests{DownloadRequest{id, QStringLiteral("96"), QStringLiteral("mp3")}};
        runTask(queue.enqueueDownloads(requests));
        if (index == 1) {
            start();
        }
        ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), id) == u"<gone>"; }));
        const QStringList stored = texts(QStringLiteral("SELECT COALESCE(bit_rate, '') FROM cached_tracks WHERE song_id = ?"), {id});
        ASSERT_EQ(stored.size(), 1);
        EXPECT_EQ(stored.first(), c.bitRate ? QString::number(*c.bitRate) : QString());
    }
}

TEST_F(DownloadTransferWorkerTest, ARedownloadInAnotherQualityReplacesTheOldCopyOnlyOnceComplete)
{
    addFlacSong(QStringLiteral("q1"));
    handler_ = [](const LoopbackHttpServer::Request&) { return audio("original", "audio/flac"); };
    enqueue(QStringLiteral("q1"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("q1")) == u"<gone>"; }));
    const QString original = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'q1'")).value(0);
    ASSERT_TRUE(QFileInfo::exists(original));

    // A refused re-download keeps the copy the listener has.
    handler_ = [](const LoopbackHttpServer::Request&) {
        return LoopbackHttpServer::Response::json("{}", 404, "Not Found");
    };
    runTask(worker_->downloadSong(QStringLiteral("q1"), QStringLiteral("mp3"), QStringLiteral("128"), std::nullopt, true));
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("q1")) == u"failed"; }));
    EXPECT_TRUE(QFileInfo::exists(original));
    EXPECT_EQ(texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'q1'")).value(0), original);

    // A complete one takes its place, and the old file goes.
    handler_ = [](const LoopbackHttpServer::Request&) { return audio("transcoded", "audio/mpeg"); };
    runTask(worker_->downloadSong(QStringLiteral("q1"), QStringLiteral("mp3"), QStringLiteral("128"), std::nullopt, true));
    // The old file goes right after the new row is registered.
    ASSERT_TRUE(waitUntil([&] { return !QFileInfo::exists(original); }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("q1")), u"<gone>");
    const QString replaced = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'q1'")).value(0);
    EXPECT_EQ(QFileInfo(replaced).suffix(), QStringLiteral("mp3"));
    EXPECT_TRUE(QFileInfo::exists(replaced));
}

TEST_F(DownloadTransferWorkerTest, PausingPutsARunningTransferBackToQueued)
{
    addFlacSong(QStringLiteral("a"));
    handler_ = stalledBody;
    enqueue(QStringLiteral("a"));
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("a")) == u"downloading"; }));
    ASSERT_TRUE(waitUntil([&] { return !stub_->requests().isEmpty(); }));
    runTask(worker_->setPaused(true));
    ASSERT_TRUE(waitUntil([&] { return service_->activeTransferCount() == 0; }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("a")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("a")), QStringLiteral("0"));
    EXPECT_TRUE(partFiles().isEmpty());
}

// A download folder that fills up while a transfer runs holds the row with
// the folder's reason, and the log says why.
TEST_F(DownloadTransferWorkerTest, AFolderThatFillsDuringATransferHoldsItsRow)
{
    test::FullTmpfs drive;
    if (!drive.mount()) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    customFolder_ = drive.directory();
    addFlacSong(QStringLiteral("g"));
    std::function<void()> send;
    handler_ = [&send](const LoopbackHttpServer::Request&) {
        Response r = audio(QByteArray(256 * 1024, 'x'));
        r.defer = [&send](std::function<void()> sender) { send = std::move(sender); };
        return r;
    };
    enqueue(QStringLiteral("g"));
    start();
    ASSERT_TRUE(waitUntil([&] { return bool(send); }));
    ASSERT_TRUE(drive.fill());
    send();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("g")) != QString(); }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("g")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("g")), QStringLiteral("noSpace"));
    EXPECT_EQ(rowText(QStringLiteral("finish_journal"), QStringLiteral("g")), QString());
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::noSpace);
    const QStringList held = loggedWarnings(QStringLiteral("DownloadService: download of g held"));
    ASSERT_EQ(held.size(), 1);
    EXPECT_TRUE(held.first().startsWith(QStringLiteral("DownloadService: download of g held (noSpace): ")))
        << held.first().toStdString();
}

// A custom folder that goes away after the queue's folder check, as the
// transfer starts (a drive unmounted just then), holds the row with the
// folder's reason, says so in the log and fetches nothing.
TEST_F(DownloadTransferWorkerTest, AFolderThatGoesAwayAsTheTransferStartsHoldsItsRow)
{
    const QString folder = dir_.filePath(QStringLiteral("drive"));
    ASSERT_TRUE(QDir().mkpath(folder));
    customFolder_ = folder;
    addFlacSong(QStringLiteral("m"));
    start();
    // A transfer asks for its client after the queue's check and before it
    // resolves the folder it writes into.
    onClientAsked_ = [this, folder] {
        if (service_->activeTransferCount() > 0 && QFileInfo(folder).isDir()) {
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }
    };
    enqueue(QStringLiteral("m"));
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("failure_reason"), QStringLiteral("m")) != QString(); }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("m")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("m")), QStringLiteral("folderUnavailable"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("m")), QStringLiteral("0"));
    EXPECT_EQ(service_->folderProblem(), DownloadFolderProblem::missing);
    EXPECT_EQ(audioRequests(), 0);
    const QString detail = rowText(QStringLiteral("failure_detail"), QStringLiteral("m"));
    EXPECT_FALSE(detail.isEmpty());
    const QStringList held = loggedWarnings(QStringLiteral("DownloadService: download of m held"));
    ASSERT_FALSE(held.isEmpty());
    EXPECT_EQ(held.first(), QStringLiteral("DownloadService: download of m held (folderUnavailable): ") + detail);
    EXPECT_TRUE(loggedWarnings(QStringLiteral("DownloadService: download of m failed")).isEmpty());
}

// A re-evaluation returns once the transfers it started have ended, so its
// caller sees the queue settled.
TEST_F(DownloadTransferWorkerTest, AReevaluationEndsWithTheTransfersItStarted)
{
    online_ = false;
    addFlacSong(QStringLiteral("r"));
    enqueue(QStringLiteral("r"));
    start();
    std::function<void()> send;
    handler_ = [&send](const LoopbackHttpServer::Request& request) {
        Response r = audio("fLaC-body");
        // The song's audio waits for the test; its lyrics come at once.
        if (request.path == u"/rest/download.view") {
            r.defer = [&send](std::function<void()> sender) { send = std::move(sender); };
        }
        return r;
    };
    online_ = true;
    auto reevaluation = share(worker_->reevaluate());
    ASSERT_TRUE(waitUntil([&] { return bool(send); }));
    EXPECT_FALSE(reevaluation.isCompleted()) << "the transfer still runs";
    send();
    runTask(reevaluation.wait());
    EXPECT_EQ(service_->activeTransferCount(), 0);
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("r")), QStringLiteral("<gone>"));
}

// Stopping waits for a pump pass that is reading the queue: once the stop
// has returned, no pass is left that could start a transfer.
TEST_F(DownloadTransferWorkerTest, StoppingWaitsForARunningPumpPass)
{
    start();
    ASSERT_TRUE(waitUntil([&] { return !worker_->isPumping(); }));
    addFlacSong(QStringLiteral("p"));
    std::optional<test::DatabaseReaderBlocker> readers;
    readers.emplace(*db_);
    auto pass = share(worker_->pumpQueue());
    ASSERT_TRUE(worker_->isPumping());
    auto stop = share(service_->stopAndWait());
    readers.reset();
    runTask(stop.wait());
    EXPECT_TRUE(pass.isCompleted());
    EXPECT_FALSE(worker_->isPumping());
    EXPECT_EQ(service_->activeTransferCount(), 0);
}

// A folder problem stops the running transfer: its row waits with the
// problem's reason like the rows that had not started, and without the
// transfer's journal, so the next start-up's recovery leaves it alone.
TEST_F(DownloadTransferWorkerTest, ATransferStoppedByAFolderProblemKeepsTheProblemsReason)
{
    addFlacSong(QStringLiteral("a"));
    handler_ = stalledBody;
    enqueue(QStringLiteral("a"));
    start();
    ASSERT_TRUE(waitUntil([&] { return !rowText(QStringLiteral("finish_journal"), QStringLiteral("a")).isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return !stub_->requests().isEmpty(); }));
    exec(QStringLiteral("UPDATE download_queue SET retry_count = 2 WHERE song_id = 'a'"));
    service_->setFolderProblem(DownloadFolderProblem::missing, true, false);
    ASSERT_TRUE(waitUntil([&] { return service_->activeTransferCount() == 0; }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("a")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("a")), QStringLiteral("folderUnavailable"));
    EXPECT_EQ(rowText(QStringLiteral("finish_journal"), QStringLiteral("a")), QString());
    EXPECT_TRUE(partFiles().isEmpty());

    // The next start-up, offline so nothing is fetched.
    runTask(service_->dispose());
    worker_.reset();
    service_.reset();
    createService(baseInputs());
    start();
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("a")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("failure_reason"), QStringLiteral("a")), QStringLiteral("folderUnavailable"));
    EXPECT_EQ(rowText(QStringLiteral("retry_count"), QStringLiteral("a")), QStringLiteral("2"));
}

// A song already on disk in a fitting quality is not fetched again: a
// permanent copy ends the row, a rolling one is promoted into the download
// folder. A cache row whose file is gone is dropped and the song fetched.
TEST_F(DownloadTransferWorkerTest, QueuedSongsAlreadyOnDiskAreNotFetchedAgain)
{
    struct Case {
        const char* name;
        const char* cacheType;
        bool fileOnDisk;
        int audioRequests;
    };
    const QList<Case> cases = {
        {"rolling copy", "rolling", true, 0},
        {"permanent copy", "permanent", true, 0},
        {"permanent row without its file", "permanent", false, 1},
    };
    start();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("d%1").arg(index++);
        addSong(id);
        exec(QStringLiteral("UPDATE songs SET suffix = 'mp3', bit_rate = 320 WHERE id = ?"), {id});
        const QString copy = dir_.filePath(QStringLiteral("elsewhere/%1.mp3").arg(id));
        if (c.fileOnDisk) {
            writeFile(copy, "cached audio");
        }
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, bit_rate, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, 12, 'mp3', 320, 1, ?, 'complete')"),
             {id, copy, QString::fromLatin1(c.cacheType)});
        handler_ = [](const LoopbackHttpServer::Request&) { return audio("fetched audio", "audio/mpeg"); };
        const int before = audioRequests();
        enqueue(id);
        ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), id) == u"<gone>"; }));
        EXPECT_EQ(audioRequests() - before, c.audioRequests);
        const QString path = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = ? "
                                                  "AND cache_type = 'permanent'"),
                                   {id})
                                 .value(0);
        ASSERT_FALSE(path.isEmpty());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        EXPECT_EQ(file.readAll(), QByteArray(c.audioRequests ? "fetched audio" : "cached audio"));
        if (QString::fromLatin1(c.cacheType) == u"rolling") {
            EXPECT_TRUE(path.startsWith(root())) << path.toStdString();
            EXPECT_FALSE(QFileInfo::exists(copy));
        }
        EXPECT_TRUE(partFiles().isEmpty());
    }
}

// A row past its transfer waits while the stored paths are not rebased: its
// file may exist under a path that cannot be checked yet.
TEST_F(DownloadTransferWorkerTest, RowsPastTheirTransferWaitWhileStoredPathsAreUnverified)
{
    addFlacSong(QStringLiteral("journal"));
    addFlacSong(QStringLiteral("plain"));
    enqueue(QStringLiteral("journal"));
    enqueue(QStringLiteral("plain"));
    const QString journal = QStringLiteral(R"({"phase":"verified","path":"/elsewhere/a.flac"})");
    exec(QStringLiteral("UPDATE download_queue SET finish_journal = ? WHERE song_id = 'journal'"), {journal});
    db_->setPathRebaseFailed(true);
    start();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("plain")) == u"<gone>"; }));
    ASSERT_TRUE(waitUntil([&] { return service_->activeTransferCount() == 0; }));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("journal")), QStringLiteral("queued"));
    EXPECT_EQ(rowText(QStringLiteral("finish_journal"), QStringLiteral("journal")), journal);
    EXPECT_EQ(audioRequests(), 1);
}

// The tag rewrite and the hash of a large FLAC wait for the thread pool,
// not the event loop: with every pool thread held, the loop keeps ticking
// and the file stays as received; once the pool is free it is published
// with its tags.
// The digest in the journal is taken from the bytes as they arrive; a body
// that comes in pieces of odd sizes (each its own read) must still give the
// digest of the file that is published, before and after the tags.
TEST_F(DownloadTransferWorkerTest, JournalDigestIsThatOfThePublishedFileWhenTheBodyArrivesInOddPieces)
{
    const QString source = dir_.filePath(QStringLiteral("source.flac"));
    run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                                QStringLiteral("1"), source, QStringLiteral("synth"), QStringLiteral("1"),
                                QStringLiteral("sine"), QStringLiteral("440")});
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    const QByteArray flac = withRawComments(sourceFile.readAll(), {"TITLE=Odd"});
    const QString fingerprint = service_->importService().currentProfileFingerprint();
    const QByteArray tagged =
        withRawComments(flac, {"TITLE=Odd", "TARLO_SONG_ID=t", "TARLO_PROFILE_FINGERPRINT=" + fingerprint.toUtf8()});
    QByteArray mp3("ID3");
    for (int i = 0; mp3.size() < 300000; ++i) {
        mp3 += char(i * 7 + 3);
    }
    struct Case {
        const char* id;
        const char* suffix;
        QByteArray body;
        // False when the tags change the bytes after they arrived.
        bool publishedAsReceived;
    };
    const Case cases[] = {
        {"u", "flac", flac, false},
        {"t", "flac", tagged, true},
        {"m", "mp3", mp3, true},
    };
    exec(QStringLiteral("CREATE TABLE journal_log (song_id TEXT, journal TEXT)"));
    exec(QStringLiteral("CREATE TRIGGER log_journal AFTER UPDATE OF finish_journal ON download_queue "
                        "BEGIN INSERT INTO journal_log VALUES (NEW.song_id, NEW.finish_journal); END"));
    start();
    const int pieces[] = {1, 7, 4093, 65537, 3, 100003, 11};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const QString id = QString::fromLatin1(c.id);
        addFlacSong(id, QString::fromLatin1(c.suffix));
        const QByteArray body = c.body;
        qint64 sent = std::min<qint64>(pieces[0], body.size());
        handler_ = [body, sent, type = QByteArray(c.suffix) == "mp3" ? QByteArray("audio/mpeg") : QByteArray("audio/flac")](
                       const LoopbackHttpServer::Request& request) {
            // The lyrics lookup after each download gets a server's short answer.
            if (request.path != u"/rest/download.view") {
                return Response::subsonicOk();
            }
            Response r = audio(body.left(sent), type);
            // Not reused for the next case's request, which this connection would not answer.
            r.headers.append(qMakePair(QByteArray("Connection"), QByteArray("close")));
            r.announcedLength = body.size();
            r.holdOpen = true;
            return r;
        };
        const QString part = finalPathOf(id, QString::fromLatin1(c.suffix)) + QStringLiteral(".tarlo-part");
        enqueue(id);
        // Each piece once the one before is in the file: the client reads it on its own.
        for (int i = 1; sent < body.size(); ++i) {
            ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() == sent; })) << "piece " << i;
            const qint64 size = i < int(std::size(pieces)) ? pieces[i] : body.size() - sent;
            stub_->sendOnHeldConnections(body.mid(sent, size));
            sent += std::min<qint64>(size, body.size() - sent);
        }
        ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), id) == u"<gone>"; }));

        const QString path = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = ?"), {id}).value(0);
        QFile published(path);
        ASSERT_TRUE(published.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = published.readAll();
        const QString reference = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
        EXPECT_EQ(bytes == body, c.publishedAsReceived);
        const QStringList journals =
            texts(QStringLiteral("SELECT journal FROM journal_log WHERE song_id = ? AND journal LIKE '%\"verified\"%'"), {id});
        ASSERT_EQ(journals.size(), 1);
        const auto verified = DownloadFinishJournal::parse(journals.first());
        ASSERT_TRUE(verified);
        EXPECT_EQ(verified->sha256.toStdString(), reference.toStdString());
        EXPECT_EQ(verified->size, bytes.size());
        EXPECT_EQ(fileSha256(path).value_or(QString()).toStdString(), reference.toStdString());
    }
}

TEST_F(DownloadTransferWorkerTest, LargeFlacIsTaggedAndHashedOffTheEventLoop)
{
    const QString source = dir_.filePath(QStringLiteral("source.flac"));
    run(QStringLiteral("sox"), {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("22050"), QStringLiteral("-c"),
                                QStringLiteral("1"), source, QStringLiteral("synth"), QStringLiteral("1"),
                                QStringLiteral("sine"), QStringLiteral("440")});
    QFile sourceFile(source);
    ASSERT_TRUE(sourceFile.open(QIODevice::ReadOnly));
    // Audio frames are copied as they are: padding them makes a file large
    // enough that rewriting and hashing it on the loop stalls it for long.
    QByteArray body = withRawComments(sourceFile.readAll(), {"TITLE=Big"});
    body.append(QByteArray(64 * 1024 * 1024, '\0'));
    addFlacSong(QStringLiteral("big"));
    handler_ = [body](const LoopbackHttpServer::Request&) { return audio(body); };
    // Start-up first: its recovery may use the pool.
    start();
    const QString part = finalPathOf(QStringLiteral("big"), QStringLiteral("flac")) + QStringLiteral(".tarlo-part");

    ThreadPoolBlocker blocker;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(16);
    enqueue(QStringLiteral("big"));
    ASSERT_TRUE(waitUntil([&] { return QFileInfo(part).size() == body.size(); }, std::chrono::minutes(2)));
    const int received = ticks;
    ASSERT_TRUE(waitUntil([&] { return ticks >= received + 5; }, std::chrono::minutes(2)));
    EXPECT_EQ(QFileInfo(part).size(), body.size());
    EXPECT_FALSE(QFileInfo::exists(part + QStringLiteral(".tarlo-writing")));
    EXPECT_EQ(rowText(QStringLiteral("status"), QStringLiteral("big")), QStringLiteral("downloading"));
    EXPECT_TRUE(rowText(QStringLiteral("finish_journal"), QStringLiteral("big")).contains(u"transferring"));

    blocker.release();
    ASSERT_TRUE(waitUntil([&] { return rowText(QStringLiteral("status"), QStringLiteral("big")) == u"<gone>"; },
                          std::chrono::minutes(2)));
    const QString path = texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'big'")).value(0);
    QFile published(path);
    ASSERT_TRUE(published.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray head = published.read(64 * 1024);
    EXPECT_TRUE(head.contains("TARLO_SONG_ID=big"));
    EXPECT_TRUE(head.contains("TITLE=Big"));
    EXPECT_EQ(count(QStringLiteral("SELECT file_size FROM cached_tracks WHERE song_id = 'big'")), published.size());
    EXPECT_TRUE(partFiles().isEmpty());
}

} // namespace
} // namespace tarlo::test
