/*
 * Runs the sidecar downloader against scripted HTTP answers and checks what ends up on disk, which
 * requests were sent and which callbacks fired. Most tests build a loopback server whose handler
 * shapes an answer (cut, stalled, mislabelled, endless), start one download into a temporary
 * folder and then look at the target and leftover part files. Bodies cut short without a reported
 * error come from a fake network manager instead, put in through the client factory. Tests that
 * act during a download keep the task in a local, spin the event loop until a condition holds, and
 * must see the task end before its captured locals go away.
 */
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"

#include "support/event_flush.h"
#include "support/loopback_http_server.h"
#include "support/task_runner.h"
#include "support/file_bytes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>

namespace tarlo::test {
namespace {

using Response = LoopbackHttpServer::Response;
using Request = LoopbackHttpServer::Request;

// Neighbouring bytes differ by 7, or by 8 where the index reaches a multiple of 251, so a resume
// spliced one byte off cannot match. The i / 251 term keeps the pattern from repeating every 256
// bytes: byte 0 is 0, while byte 256 is (1792 + 1) & 0xff = 1.
QByteArray audioBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (int i = 0; i < size; ++i) {
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    }
    return bytes;
}

// Builds a plain answer that the tests then alter. The header order is relied on: tests overwrite
// index 0 (Content-Type) and index 1 (ETag) in place, so further headers have to go behind these
// three, as `extra` does.
Response audio(const QByteArray& body, QList<QPair<QByteArray, QByteArray>> extra = {})
{
    Response response;
    response.body = body;
    response.headers = {{"Content-Type", "audio/flac"}, {"ETag", "\"v1\""}, {"Accept-Ranges", "bytes"}};
    response.headers.append(extra);
    return response;
}

// The range "bytes=N-" of a request, or -1.
qint64 rangeStart(const Request& request)
{
    // The key is looked up in lower case. A request without the header falls through to -1, which
    // keeps "no range" apart from a range that starts at 0.
    const QByteArray range = request.headers.value("range");
    if (!range.startsWith("bytes=")) {
        return -1;
    }
    // For "bytes=50000-" the dash sits at index 11, so five characters from index 6 are taken:
    // 50000.
    return range.mid(6, range.indexOf('-') - 6).toLongLong();
}

// The answer to a resume: the tail of the body from `from` on, with the same type and ETag as the
// first answer.
Response partial(const QByteArray& whole, qint64 from, QList<QPair<QByteArray, QByteArray>> extra = {})
{
    Response response = audio(whole.mid(from), extra);
    response.status = 206;
    response.reason = "Partial Content";
    // The last position in Content-Range is inclusive, hence size - 1. Resuming a 400000 byte body
    // at 150000 gives "bytes 150000-399999/400000" and a body of 250000 bytes.
    response.headers.append({"Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                                  QByteArray::number(whole.size() - 1) + "/" +
                                                  QByteArray::number(whole.size())});
    return response;
}

// A response that announces the whole length and stops after `cut` bytes.
Response cutAt(const QByteArray& whole, int cut)
{
    Response response = audio(whole.left(cut));
    response.announcedLength = whole.size();
    return response;
}

// A reply that declares a length, hands over fewer bytes and then finishes
// without an error, as the HTTP client may do for a body the server cut
// short. A range request gets the rest as a 206.
class CutShortReply : public QNetworkReply {
public:
    // Settles the whole answer up front: status, headers and body are in place before the caller
    // gets the pointer, and just the signals come later. No error is ever set, so the receiver can
    // notice the cut from the declared length alone.
    CutShortReply(const QNetworkRequest& request, const QByteArray& whole, int cut, QByteArray acceptRanges)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        // QIODevice refuses reads on a device that is not open, so this has to come before the
        // first read.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        const qint64 from = request.hasRawHeader("range") ? rangeFrom(request.rawHeader("range")) : -1;
        // A plain request gets the first `cut` bytes; a range request gets everything from its
        // start to the end, so a second request completes the body.
        body_ = from < 0 ? whole.left(cut) : whole.mid(from);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, from < 0 ? 200 : 206);
        setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("audio/flac"));
        // Here the two answers differ. With 200000 bytes cut at 50000 the plain one declares
        // 200000 and holds 50000, while the range answer from 50000 declares the 150000 it really
        // holds.
        setHeader(QNetworkRequest::ContentLengthHeader, from < 0 ? qint64(whole.size()) : qint64(body_.size()));
        setRawHeader("ETag", "\"v1\"");
        setRawHeader("Accept-Ranges", acceptRanges);
        if (from >= 0) {
            setRawHeader("Content-Range", "bytes " + QByteArray::number(from) + "-" +
                                              QByteArray::number(whole.size() - 1) + "/" +
                                              QByteArray::number(whole.size()));
        }
        // Signals sent from the constructor would reach nobody, as the caller has not connected
        // yet; the zero timer moves them to the next event loop turn. With `this` as context the
        // timer is dropped if the reply is deleted first. setFinished comes before finished() so
        // that handlers already see isFinished() as true.
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            emit readyRead();
            setFinished(true);
            emit finished();
        });
    }
    // QNetworkReply declares this pure virtual, so it must exist; there is no transfer behind the
    // reply to stop.
    void abort() override {}
    bool isSequential() const override { return true; }
    // The base class share has to be added, since QIODevice may hold bytes in its own buffer, for
    // instance after a peek.
    qint64 bytesAvailable() const override { return body_.size() - at_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        // Clamping to the unread rest keeps at_ within 0 to body_.size(); once everything is
        // handed over n is 0 and nothing is copied.
        const qint64 n = std::min<qint64>(max, body_.size() - at_);
        std::memcpy(data, body_.constData() + at_, size_t(n));
        at_ += n;
        return n;
    }

private:
    // Same cut as rangeStart, but without a check of the prefix: the constructor calls it when the
    // header is present.
    static qint64 rangeFrom(const QByteArray& range) { return range.mid(6, range.indexOf('-') - 6).toLongLong(); }

    QByteArray body_;
    // Index of the next unread byte, moved forward by readData.
    qint64 at_ = 0;
};

// Answers requests with CutShortReply and notes the range asked for, without opening a connection.
// The log lives outside, in the test, because the downloader owns the manager and the test reads
// the list after the download.
class CutShortNetwork : public QNetworkAccessManager {
public:
    CutShortNetwork(QByteArray whole, int cut, QByteArray acceptRanges, QStringList* ranges)
        : whole_(std::move(whole))
        , cut_(cut)
        , acceptRanges_(std::move(acceptRanges))
        , ranges_(ranges)
    {
    }

protected:
    // QNetworkAccessManager routes its get() and similar calls through this virtual, which is why
    // overriding it is enough to replace the network. As usual in Qt, the caller takes care of
    // deleting the reply.
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        // A request without a range adds an empty entry, so the list shows plain requests and
        // resumes in the order they were made.
        ranges_->append(QString::fromLatin1(request.rawHeader("range")));
        return new CutShortReply(request, whole_, cut_, acceptRanges_);
    }

private:
    QByteArray whole_;
    int cut_;
    QByteArray acceptRanges_;
    // Borrowed from the test and written on each request; it has to outlive the manager.
    QStringList* ranges_;
};

// Shared state for the downloader tests. GoogleTest makes a new fixture for each TEST_F, so
// counters start at zero there, but the cases looped over inside one test share it: those loops
// have to remove the target and reset the counters they check.
class SidecarTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a folder
        // that could not be made.
        ASSERT_TRUE(dir_.isValid());
        // The subfolders rolling/audio are not created here; a test that finds its file there also
        // shows that the downloader made them.
        target_ = dir_.filePath(QStringLiteral("rolling/audio/abc.flac"));
    }

    // Shortens the waits so that retries and time-outs pass within milliseconds. Tests that stay
    // connected without data for longer than 400 ms must raise inactivityTimeout themselves, or
    // the time-out ends their download first.
    RollingCacheSidecarDownloader::Options fastOptions() const
    {
        RollingCacheSidecarDownloader::Options options;
        options.retryUnit = std::chrono::milliseconds(10);
        options.inactivityTimeout = std::chrono::milliseconds(400);
        options.connectTimeout = std::chrono::milliseconds(2000);
        return options;
    }

    // Runs one download to its end, with a minute as upper bound, and records the callbacks in the
    // fixture. It blocks the test, so tests that pause, cancel or look at a running download build
    // their own request instead.
    void download(RollingCacheSidecarDownloader& downloader, const QUrl& uri, bool transcoded = false)
    {
        RollingCacheSidecarDownloader::StartRequest request;
        request.targetPath = target_;
        request.transcodingApplied = transcoded;
        request.songId = QStringLiteral("abc");
        request.streamUri = uri;
        request.onProgress = [this](double fraction) { progress_.append(fraction); };
        // The downloader expects a task from this callback, and the co_return is what makes the
        // lambda a coroutine that yields one.
        request.onComplete = [this](QString file) -> QCoro::Task<void> {
            completed_.append(file);
            co_return;
        };
        request.onFinished = [this] { ++finished_; };
        runTask(downloader.start(std::move(request)), std::chrono::seconds(60));
    }

    QByteArray targetBytes() const { return test::fileBytes(target_); }

    // The ranges asked for: the downloader's resumes. The HTTP client may
    // itself send a plain request again when the server closes early, so
    // the count of all requests is not the downloader's own.
    static QList<QByteArray> rangesAsked(const LoopbackHttpServer& server)
    {
        // Collected in the order the server saw the requests; an empty list means that no resume
        // was tried.
        QList<QByteArray> ranges;
        for (const Request& sent : server.requests()) {
            if (sent.headers.contains("range")) {
                ranges.append(sent.headers.value("range"));
            }
        }
        return ranges;
    }

    // No part file is left next to the target.
    bool noPartFiles() const
    {
        // Hidden is asked for because QDir otherwise leaves out dot files. A folder that was never
        // created lists nothing and so counts as having no part files.
        return QDir(dir_.filePath(QStringLiteral("rolling/audio")))
            .entryList({QStringLiteral("*.part.*")}, QDir::Files | QDir::Hidden)
            .isEmpty();
    }

    QTemporaryDir dir_;
    QString target_;
    QList<double> progress_;
    QStringList completed_;
    // Number of onFinished calls. Tests compare it with exactly 1, which catches a missing call as
    // well as a doubled one.
    int finished_ = 0;
};

// The plain case: a complete answer gives an identical file, one onComplete with the target path,
// one onFinished and a last progress of 1.0, and no song stays active afterwards.
TEST_F(SidecarTest, CopiesTheWholeStream)
{
    const QByteArray whole = audioBytes(300000);
    LoopbackHttpServer server([&](const Request&) { return audio(whole); });
    RollingCacheSidecarDownloader downloader(fastOptions());
    download(downloader, server.baseUrl().resolved(QUrl(QStringLiteral("/rest/stream.view?id=abc"))));
    EXPECT_EQ(targetBytes(), whole);
    EXPECT_EQ(completed_, QStringList{target_});
    EXPECT_EQ(finished_, 1);
    // Fatal on purpose: last() on an empty list is not allowed.
    ASSERT_FALSE(progress_.isEmpty());
    EXPECT_DOUBLE_EQ(progress_.last(), 1.0);
    EXPECT_TRUE(noPartFiles());
    EXPECT_FALSE(downloader.activeSongId());
}

TEST_F(SidecarTest, ResumesADropWithARangeRequest)
{
    const QByteArray whole = audioBytes(400000);
    // The tail is built from the range actually asked for, not from the cut at 150000, since the
    // downloader may have taken fewer bytes than that before the close.
    LoopbackHttpServer server([&](const Request& request) {
        const qint64 from = rangeStart(request);
        if (from < 0) {
            return cutAt(whole, 150000);
        }
        // The resume must carry the ETag of the first answer in If-Range; by HTTP rules a server
        // then sends the range only while the file is unchanged, and otherwise the whole of it.
        EXPECT_EQ(request.headers.value("if-range"), QByteArray("\"v1\""));
        return partial(whole, from);
    });
    RollingCacheSidecarDownloader downloader(fastOptions());
    download(downloader, server.baseUrl());
    EXPECT_EQ(targetBytes(), whole);
    // Resumed once, where the bytes taken ended: the client may drop what
    // it still buffered when the server closed.
    EXPECT_EQ(rangesAsked(server).size(), 1);
    EXPECT_TRUE(noPartFiles());
}

// After a cut at 80000 the second answer does not fit the first one: wrong status, wrong ETag,
// wrong start or wrong type. Joining it to the bytes already taken would give a broken file, so
// the download has to end without a target.
TEST_F(SidecarTest, ContinuationsThatAreNotTheOriginalEndTheDownload)
{
    const QByteArray whole = audioBytes(200000);
    struct Case {
        const char* name;
        std::function<Response(qint64)> continuation;
    };
    // In "other range" the answer begins one byte late: asked for 80000, the server would send
    // "bytes 80001-199999/200000", which is consistent in itself but leaves a gap of one byte.
    const Case cases[] = {
        {"200 with the whole file", [&](qint64) { return audio(whole); }},
        {"changed ETag", [&](qint64 from) {
             Response response = partial(whole, from);
             // Index 1 is the ETag in the order set by audio().
             response.headers[1].second = "\"v2\"";
             return response;
         }},
        {"other range", [&](qint64 from) { return partial(whole, from + 1); }},
        {"not audio", [&](qint64 from) {
             Response response = partial(whole, from);
             response.headers[0].second = "text/html";
             return response;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A target left from an earlier case would make the next start do nothing, because a file
        // that is present counts as done.
        QFile::remove(target_);
        LoopbackHttpServer server([&](const Request& request) {
            const qint64 from = rangeStart(request);
            return from < 0 ? cutAt(whole, 80000) : c.continuation(from);
        });
        RollingCacheSidecarDownloader downloader(fastOptions());
        // The fixture lives on across the cases, so the count has to start again for the check
        // against 1 below.
        finished_ = 0;
        download(downloader, server.baseUrl());
        EXPECT_FALSE(QFile::exists(target_));
        EXPECT_EQ(rangesAsked(server).size(), 1) << "one continuation, no retry after it";
        EXPECT_EQ(finished_, 1);
        EXPECT_TRUE(noPartFiles());
    }
}

// A resume needs a server that takes ranges and bytes whose offsets mean the same in both answers.
// Here either is missing, by header or by the transcoded flag of the request, so a drop after
// 50000 bytes ends the download with no range request and no file.
TEST_F(SidecarTest, StreamsThatCannotResumeEndAtTheFirstDrop)
{
    const QByteArray whole = audioBytes(200000);
    struct Case {
        const char* name;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool transcoded;
    };
    const Case cases[] = {
        {"ranges refused", {{"Accept-Ranges", "none"}}, false},
        {"compressed", {{"Content-Encoding", "br"}}, false},
        {"gzip", {{"Content-Encoding", "gzip"}}, false},
        {"transcoded", {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target_);
        LoopbackHttpServer server([&](const Request&) {
            Response response = cutAt(whole, 50000);
            for (const auto& header : c.headers) {
                // The header of the same name goes first, so that "none" replaces the "bytes" set
                // by audio() instead of being sent next to it.
                response.headers.removeIf([&](const auto& pair) { return pair.first == header.first; });
                response.headers.append(header);
            }
            return response;
        });
        RollingCacheSidecarDownloader downloader(fastOptions());
        download(downloader, server.baseUrl(), c.transcoded);
        EXPECT_FALSE(QFile::exists(target_));
        // Without this the check below would also pass if no request had reached the server.
        ASSERT_FALSE(server.requests().isEmpty());
        EXPECT_TRUE(rangesAsked(server).isEmpty()) << "no resume";
        EXPECT_TRUE(noPartFiles());
    }
}

// A body shorter than its declared length is a drop even when the client
// reports none: resumed with a range where it can be, else not kept.
TEST_F(SidecarTest, ABodyCutShortWithoutAnErrorIsADrop)
{
    const QByteArray whole = audioBytes(200000);
    struct Case {
        const char* name;
        QByteArray acceptRanges;
        QStringList ranges;
        bool kept;
    };
    // The fake reply hands over all of its 50000 bytes, so the resume offset is exact here: a
    // plain request, then "bytes=50000-". With ranges refused the plain request stays the only one
    // and the part is thrown away.
    const Case cases[] = {
        {"resumable", "bytes", {"", "bytes=50000-"}, true},
        {"ranges refused", "none", {""}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target_);
        QStringList ranges;
        RollingCacheSidecarDownloader::Options options = fastOptions();
        // The lambda refers to the case, the body and the list; all three are declared before the
        // downloader and so outlive it.
        options.clientFactory = [&] { return std::make_unique<CutShortNetwork>(whole, 50000, c.acceptRanges, &ranges); };
        RollingCacheSidecarDownloader downloader(options);
        // Nothing connects to this address, because CutShortNetwork answers before a socket is
        // involved.
        download(downloader, QUrl(QStringLiteral("http://127.0.0.1:1/rest/stream.view")));
        // The full list can be compared here, plain requests included, as there is no real HTTP
        // client that might repeat one on its own.
        EXPECT_EQ(ranges, c.ranges);
        if (c.kept) {
            EXPECT_EQ(targetBytes(), whole);
        } else {
            EXPECT_FALSE(QFile::exists(target_));
        }
        EXPECT_TRUE(noPartFiles());
    }
}

// With no declared length there is nothing to compare the body with, so the close of the
// connection counts as its regular end and not as a drop.
TEST_F(SidecarTest, ABodyWithoutLengthIsTakenAsItCame)
{
    const QByteArray whole = audioBytes(120000);
    LoopbackHttpServer server([&](const Request&) {
        Response response = audio(whole);
        response.omitLength = true;
        return response;
    });
    RollingCacheSidecarDownloader downloader(fastOptions());
    download(downloader, server.baseUrl());
    EXPECT_EQ(targetBytes(), whole);
    EXPECT_FALSE(downloader.expectedBytes());
}

// A stream without a declared length ends at the size limit, even one the
// server never closes; a declared length is its own limit.
TEST_F(SidecarTest, AStreamWithoutLengthEndsAtTheSizeLimit)
{
    struct Case {
        const char* name;
        qint64 limit;
        int size;
        bool declared;
        bool keptOpen;
        bool taken;
    };
    // The limit is inclusive: 120000 bytes pass a limit of 120000, while 150000 undeclared bytes
    // fail one of 100000 whether or not the server closes. The same 150000 bytes pass when their
    // length is declared.
    const QList<Case> cases = {
        {"endless stream past the limit", 100000, 150000, false, true, false},
        {"closed stream past the limit", 100000, 150000, false, false, false},
        {"stream at the limit", 120000, 120000, false, false, true},
        {"declared length above the limit", 100000, 150000, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(target_);
        // Both records are checked per case below, so what the previous case left must go.
        completed_.clear();
        finished_ = 0;
        const QByteArray whole = audioBytes(c.size);
        LoopbackHttpServer server([&](const Request&) {
            Response response = audio(whole);
            response.omitLength = !c.declared;
            response.holdOpen = c.keptOpen;
            return response;
        });
        RollingCacheSidecarDownloader::Options options = fastOptions();
        // Only the limit may end the endless stream.
        options.inactivityTimeout = std::chrono::minutes(5);
        // The limit is handed over as a function; the value is copied into it, so it does not
        // depend on the loop variable.
        options.maxUndeclaredBytes = [limit = c.limit] { return limit; };
        RollingCacheSidecarDownloader downloader(options);
        download(downloader, server.baseUrl());
        // onFinished comes once for refused streams too, whereas onComplete is expected for the
        // kept ones alone.
        EXPECT_EQ(finished_, 1);
        EXPECT_EQ(targetBytes(), c.taken ? whole : QByteArray());
        EXPECT_EQ(completed_.size(), c.taken ? 1 : 0);
        EXPECT_TRUE(noPartFiles());
    }
}

// Answers that are complete but useless: a web page, a server error and an audio answer with no
// bytes. None of them is a drop, so one request is all that may be made.
TEST_F(SidecarTest, FailedAnswersLeaveNoFile)
{
    struct Case {
        const char* name;
        Response response;
    };
    Response html = audio("<html></html>");
    // The charset parameter is part of the case: the type has to be recognised with something
    // behind it.
    html.headers[0].second = "text/html; charset=utf-8";
    Response error = audio("nope");
    error.status = 500;
    error.reason = "Server Error";
    Response empty = audio({});
    const Case cases[] = {{"html", html}, {"500", error}, {"empty", empty}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackHttpServer server([&](const Request&) { return c.response; });
        RollingCacheSidecarDownloader downloader(fastOptions());
        download(downloader, server.baseUrl());
        EXPECT_FALSE(QFile::exists(target_));
        EXPECT_EQ(server.requests().size(), 1);
        EXPECT_TRUE(noPartFiles());
    }
}

// The server goes silent without closing, so each attempt ends by the 400 ms inactivity time-out.
// Every resume brings 10 more bytes, and the fixed total of requests shows that such small
// progress does not win further retries.
TEST_F(SidecarTest, AStalledServerTimesOutAfterThreeRetries)
{
    const QByteArray whole = audioBytes(200000);
    LoopbackHttpServer server([&](const Request& request) {
        const qint64 from = rangeStart(request);
        Response response = from < 0 ? cutAt(whole, 1000) : partial(whole, from);
        if (from >= 0) {
            response.body = response.body.left(10);
        }
        // A resume announces the whole remainder: from 1000 on that is 199000 bytes, of which 10
        // arrive. The answer is therefore unfinished and the downloader has reason to keep
        // waiting.
        response.announcedLength = from < 0 ? whole.size() : whole.size() - from;
        // The open connection is what makes this a stall; a close would be seen as a drop at once.
        response.holdOpen = true;
        return response;
    });
    RollingCacheSidecarDownloader downloader(fastOptions());
    download(downloader, server.baseUrl());
    EXPECT_FALSE(QFile::exists(target_));
    EXPECT_EQ(server.requests().size(), 1 + RollingCacheSidecarDownloader::kMaxRetries);
    EXPECT_EQ(finished_, 1);
    EXPECT_TRUE(noPartFiles());
}

TEST_F(SidecarTest, HeldDownloadsDoNotTimeOutAndCancelEndsTheWait)
{
    const QByteArray whole = audioBytes(300000);
    LoopbackHttpServer server([&](const Request&) { return audio(whole); });
    RollingCacheSidecarDownloader downloader(fastOptions());
    RollingCacheSidecarDownloader::StartRequest request;
    request.targetPath = target_;
    request.songId = QStringLiteral("abc");
    request.streamUri = server.baseUrl();
    request.onFinished = [this] { ++finished_; };
    bool paused = false;
    // The first progress report pauses the download from inside the callback, so the hold falls in
    // the middle of the transfer. The flag limits this to one pause; otherwise the report after
    // resume() would hold it again.
    request.onProgress = [&](double) {
        if (!paused) {
            paused = true;
            downloader.pause();
        }
    };
    bool ended = false;
    // Wraps start() to make its end visible in `ended`. The captures live in the lambda object and
    // not in the coroutine, so `body` has to stay alive until the coroutine is done. The request
    // is passed as a copy, as it is used again below.
    auto body = [&]() -> QCoro::Task<void> {
        co_await downloader.start(request);
        ended = true;
    };
    auto running = body();
    ASSERT_TRUE(waitUntil([&] { return downloader.isPaused(); }));
    // Held for longer than the inactivity time-out: still running.
    ASSERT_TRUE(waitPastTimersOf(2 * fastOptions().inactivityTimeout));
    EXPECT_FALSE(ended);
    downloader.resume();
    ASSERT_TRUE(waitUntil([&] { return ended; }, std::chrono::seconds(20)));
    EXPECT_EQ(targetBytes(), whole);

    // Start again for the same song with the file present: nothing happens.
    const int requests = server.requests().size();
    runTask(downloader.start(request));
    EXPECT_EQ(server.requests().size(), requests);
}

// A cancel must cut the wait between two attempts short, not just a running transfer.
TEST_F(SidecarTest, CancelDuringBackOffEndsAtOnce)
{
    const QByteArray whole = audioBytes(200000);
    LoopbackHttpServer server([&](const Request&) { return cutAt(whole, 70000); });
    auto options = fastOptions();
    // With a unit of 30 s the back-off cannot run out within the 5 s allowed below, so an end in
    // that time comes from the cancel.
    options.retryUnit = std::chrono::seconds(30);
    RollingCacheSidecarDownloader downloader(options);
    RollingCacheSidecarDownloader::StartRequest request;
    request.targetPath = target_;
    request.songId = QStringLiteral("abc");
    request.streamUri = server.baseUrl();
    request.onFinished = [this] { ++finished_; };
    bool ended = false;
    auto body = [&]() -> QCoro::Task<void> {
        co_await downloader.start(request);
        ended = true;
    };
    auto running = body();
    // The server sends 70000 bytes and closes; 65536 are asked for rather than all, as the last
    // ones may be lost with the close.
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1 && downloader.receivedBytes().value_or(0) >= 65536; }))
        << downloader.receivedBytes().value_or(-1);
    // Gives the drop time to be noticed, so that the cancel meets the back-off and not the
    // transfer.
    QTest::qWait(200);
    downloader.cancelActive();
    // Checked before the event loop runs again: onFinished has to come from within cancelActive().
    // The second check, after the task ended, makes sure it is not called once more.
    EXPECT_EQ(finished_, 1);
    ASSERT_TRUE(waitUntil([&] { return ended; }, std::chrono::seconds(5)));
    EXPECT_EQ(finished_, 1);
    EXPECT_TRUE(noPartFiles());
    EXPECT_FALSE(QFile::exists(target_));
}

// The rate is every byte received over the time data was flowing: from the
// first byte on, held time left out, whatever the engine marks as measured.
// The script drives a held-open answer, the engine's marks and the hold,
// and keeps bounds of the flowing time from its own clock around each switch.
TEST_F(SidecarTest, ThroughputCountsAllBytesOverTheFlowingTime)
{
    enum class Do { push, measure, unmeasure, hold, release, wait };
    struct Step {
        Do what;
        int amount = 0; // bytes for push, ms for wait
    };
    struct Case {
        const char* name;
        QList<Step> steps;
    };
    // In the held case 81000 bytes arrive over roughly 300 ms of flowing time, so about 270000
    // bytes/s; counting the 700 ms hold as well would give about 81000.
    const Case cases[] = {
        {"one batch", {{Do::push, 200000}, {Do::wait, 300}}},
        {"never marked as measured", {{Do::push, 1000}, {Do::push, 100000}, {Do::wait, 300}}},
        {"bytes before the engine's mark count",
         {{Do::push, 200000}, {Do::wait, 200}, {Do::measure}, {Do::push, 70000}, {Do::wait, 300}}},
        {"the end of the mark changes nothing",
         {{Do::push, 1000}, {Do::measure}, {Do::push, 80000}, {Do::wait, 200}, {Do::unmeasure},
          {Do::push, 200000}, {Do::wait, 400}}},
        {"held time is no transfer time",
         {{Do::push, 1000}, {Do::push, 80000}, {Do::wait, 200}, {Do::hold}, {Do::wait, 700}, {Do::release},
          {Do::wait, 100}}},
        {"under 64 KiB and 2 s the rate is unknown", {{Do::push, 1000}, {Do::push, 30000}, {Do::wait, 300}}},
        {"2 s make a small count known", {{Do::push, 1000}, {Do::push, 30000}, {Do::wait, 2200}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qint64 total = 0;
        for (const auto& step : c.steps) {
            total += step.what == Do::push ? step.amount : 0;
        }
        // The body is 1000 bytes longer than all pushes together, so the download never completes
        // and is still active when the rate is read.
        const QByteArray whole = audioBytes(int(total) + 1000);
        LoopbackHttpServer server([&](const Request&) {
            Response response = audio({});
            response.announcedLength = whole.size();
            response.holdOpen = true;
            return response;
        });
        auto options = fastOptions();
        // The longest wait is 2200 ms without data, which the usual 400 ms time-out would not
        // survive.
        options.inactivityTimeout = std::chrono::seconds(30);
        RollingCacheSidecarDownloader downloader(options);
        RollingCacheSidecarDownloader::StartRequest request;
        request.targetPath = target_;
        request.songId = QStringLiteral("abc");
        request.streamUri = server.baseUrl();
        bool ended = false;
        auto body = [&]() -> QCoro::Task<void> {
            co_await downloader.start(request);
            ended = true;
        };
        auto running = body();
        // Pushes go to held connections, so the request has to be there before the script starts.
        ASSERT_TRUE(waitUntil([&] { return server.requests().size() == 1; }));

        // What the downloader should have measured: bytes, and the time
        // bounded from below and above.
        QElapsedTimer clock;
        clock.start();
        const auto micros = [&clock] { return clock.nsecsElapsed() / 1000; };
        qint64 sent = 0;
        bool flowing = false;
        bool measuring = false;
        bool held = false;
        qint64 lowerUs = 0;
        qint64 upperUs = 0;
        qint64 onAfter = 0;
        qint64 onBefore = 0;
        // Runs a call that may start or stop the flowing time. The real switch lies somewhere
        // between the clock readings before and after it, so both are kept. Started within 10 to
        // 14 and stopped within 300 to 305, the time is at least 300 - 14 = 286 and at most 305 -
        // 10 = 295. A call that changes nothing, such as a second push, adds nothing.
        auto switchTo = [&](const std::function<void()>& call) {
            const bool was = flowing && !held;
            const qint64 before = micros();
            call();
            const qint64 after = micros();
            const bool now = flowing && !held;
            if (!was && now) {
                onBefore = before;
                onAfter = after;
            } else if (was && !now) {
                lowerUs += before - onAfter;
                upperUs += after - onBefore;
            }
        };
        for (const auto& step : c.steps) {
            switch (step.what) {
            case Do::push:
                // The first bytes start the flowing time.
                switchTo([&] {
                    flowing = true;
                    sent += step.amount;
                    // Sends the next slice, so the pushes together form a prefix of the body:
                    // after 1000 bytes, a push of 100000 covers offsets 1000 to 100999.
                    server.sendOnHeldConnections(whole.mid(int(sent - step.amount), step.amount));
                    // The rate is compared with `sent`, so every byte must have been counted
                    // before the script goes on.
                    ASSERT_TRUE(waitUntil([&] { return downloader.receivedBytes().value_or(0) == sent; }))
                        << downloader.receivedBytes().value_or(-1);
                });
                break;
            case Do::measure:
                // Not run through switchTo, because the mark must not affect the flowing time.
                measuring = true;
                downloader.startMeasuring();
                break;
            case Do::unmeasure:
                measuring = false;
                downloader.stopMeasuring();
                break;
            case Do::hold:
                switchTo([&] {
                    held = true;
                    downloader.pause();
                });
                break;
            case Do::release:
                switchTo([&] {
                    held = false;
                    downloader.resume();
                });
                break;
            case Do::wait:
                QTest::qWait(step.amount);
                break;
            }
        }
        // Work on copies, to which the stretch still running is added; it has no closing switch,
        // so the clock readings around the rate call serve as its end.
        qint64 lower = lowerUs;
        qint64 upper = upperUs;
        const qint64 before = micros();
        const auto rate = downloader.throughputBytesPerSecond();
        const qint64 after = micros();
        if (flowing && !held) {
            lower += before - onAfter;
            upper += after - onBefore;
        }
        EXPECT_EQ(downloader.isMeasuring(), measuring);
        // Below both thresholds the rate must stay unknown: 31000 bytes after some 300 ms are
        // under 65536 and under 2 s. The upper bound is used, so the time is certainly too short.
        if (sent == 0 || (sent < 65536 && upper < 2'000'000)) {
            EXPECT_FALSE(rate) << *rate;
        } else {
            if (sent < 65536) {
                ASSERT_GE(lower, 2'000'000) << "the case sits too close to the 2 s edge";
            }
            ASSERT_TRUE(rate);
            // The downloader keeps whole microseconds: allow one on each side.
            EXPECT_LE(*rate, double(sent) * 1e6 / double(std::max<qint64>(lower - 2, 1)));
            EXPECT_GE(*rate, double(sent) * 1e6 / double(upper + 2));
        }
        // The answer is held open, so the download would not end by itself; it has to be over
        // before the locals its coroutine refers to leave the scope.
        downloader.cancelActive();
        ASSERT_TRUE(waitUntil([&] { return ended; }, std::chrono::seconds(5)));
    }
}

// The engine measures one download at a time: its end, a cancel or the
// next start leave the downloader unmeasured.
TEST_F(SidecarTest, ACancelOrANewStartEndsTheMeasurement)
{
    const QByteArray whole = audioBytes(300000);
    LoopbackHttpServer server([&](const Request&) {
        Response response = audio(whole.left(100000));
        // A third of the announced length, then silence: the download stays active until it is
        // cancelled or replaced.
        response.announcedLength = whole.size();
        response.holdOpen = true;
        return response;
    });
    auto options = fastOptions();
    options.inactivityTimeout = std::chrono::seconds(30);
    RollingCacheSidecarDownloader downloader(options);
    downloader.startMeasuring();
    EXPECT_FALSE(downloader.isMeasuring()) << "nothing to measure while idle";

    RollingCacheSidecarDownloader::StartRequest request;
    request.targetPath = target_;
    request.songId = QStringLiteral("abc");
    request.streamUri = server.baseUrl();
    // Counts ended start() calls over the whole test: the repeated start makes it 1, the cancelled
    // download 2, the one replaced by another song 3 and the last cancel 4.
    int ended = 0;
    // The request is a by-value parameter and so is copied into the coroutine; changing the song
    // and path further down does not reach calls already running.
    auto body = [&](RollingCacheSidecarDownloader::StartRequest r) -> QCoro::Task<void> {
        co_await downloader.start(std::move(r));
        ++ended;
    };
    auto first = body(request);
    ASSERT_TRUE(waitUntil([&] { return downloader.receivedBytes().value_or(0) == 100000; }));
    downloader.startMeasuring();
    EXPECT_TRUE(downloader.isMeasuring());
    auto again = body(request);
    EXPECT_TRUE(downloader.isMeasuring()) << "the same song into the same path goes on as it was";
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));

    runTask(downloader.cancel());
    EXPECT_FALSE(downloader.isMeasuring());
    EXPECT_FALSE(downloader.throughputBytesPerSecond());
    ASSERT_TRUE(waitUntil([&] { return ended == 2; }, std::chrono::seconds(5)));

    auto second = body(request);
    ASSERT_TRUE(waitUntil([&] { return downloader.receivedBytes().value_or(0) == 100000; }));
    downloader.startMeasuring();
    request.songId = QStringLiteral("def");
    request.targetPath = dir_.filePath(QStringLiteral("rolling/audio/def.flac"));
    auto third = body(request);
    // No event loop turn lies between the start and this check, so start() has to switch to the
    // new song before it first suspends.
    EXPECT_EQ(downloader.activeSongId(), QStringLiteral("def"));
    EXPECT_FALSE(downloader.isMeasuring()) << "another song starts unmeasured";
    ASSERT_TRUE(waitUntil([&] { return ended == 3; }, std::chrono::seconds(5)));
    downloader.cancelActive();
    ASSERT_TRUE(waitUntil([&] { return ended == 4; }, std::chrono::seconds(5)));
}

// A rate is given from 65536 bytes or from 2 s on: 10000 bytes in 1 s meet neither, 70000 bytes in
// 1 s meet the first, 100 bytes in 2 s the second and give 50. An unknown count or a time of zero
// yields no rate, which differs from the real rate of 0.0 for silence over 5 s.
TEST(SidecarThroughputTest, WithheldUntilEnoughWasMeasured)
{
    EXPECT_EQ(RollingCacheSidecarDownloader::throughputFor(10000, 1'000'000), std::nullopt);
    EXPECT_EQ(RollingCacheSidecarDownloader::throughputFor(70000, 1'000'000), 70000.0);
    EXPECT_EQ(RollingCacheSidecarDownloader::throughputFor(100, 2'000'000), 50.0);
    EXPECT_EQ(RollingCacheSidecarDownloader::throughputFor(std::nullopt, 5'000'000), std::nullopt);
    EXPECT_EQ(RollingCacheSidecarDownloader::throughputFor(70000, 0), std::nullopt);
    EXPECT_EQ(RollingCacheSidecarDownloader::throughputFor(0, 1'000'000), std::nullopt) << "too early to tell";
    EXPECT_EQ(RollingCacheSidecarDownloader::throughputFor(0, 5'000'000), 0.0) << "answered, but no byte came in 5 s";
    // The type check turns down known text formats rather than demanding audio, so generic types
    // such as application/octet-stream pass.
    for (const char* type : {"text/plain", "application/octet-stream", "audio/mpeg", ""}) {
        EXPECT_TRUE(isAudioContentType(QString::fromLatin1(type))) << type;
    }
    // Variants count as well: a +json suffix and a charset parameter must not hide the format.
    for (const char* type : {"text/html", "application/json", "application/xml", "application/problem+json",
                             "text/xml; charset=utf-8"}) {
        EXPECT_FALSE(isAudioContentType(QString::fromLatin1(type))) << type;
    }
}

} // namespace
} // namespace tarlo::test
