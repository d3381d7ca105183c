/*
 * Downloads a streamed song into a part file beside its cache path and renames it into place once
 * it is complete. start() ends any earlier download, sets the shared state and awaits run(), which
 * sends the request, writes chunks and resumes after dropped connections. A generation number ties
 * a run to that state: starting or cancelling raises it, and run() checks it after its waits, so
 * an outdated run only cleans up its own part file. pause() and resume() hold the chunk loop, and
 * a stopwatch counts only the time in which data flows.
 */
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"

#include "api/bounded_http_fetch.h"
#include "api/http_safety.h"
#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/uncaught_error_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <cstdio>
#include <limits>
#include <unistd.h>

namespace tarlo {

namespace {

// A transport failure of a request or of the body; retryable when it is a
// socket, TLS or protocol failure (or no bytes for too long).
class SidecarNetworkException : public std::runtime_error {
public:
    SidecarNetworkException(const QString& text, bool retryable)
        : std::runtime_error(text.toStdString())
        , retryable_(retryable)
    {
    }
    bool retryable() const { return retryable_; }

private:
    bool retryable_;
};

// abort() stops the transfer at once, while deleteLater() leaves the destruction to the event
// loop, as Qt asks for a reply that may still be delivering signals.
struct ReplyDeleter {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Qt numbers connection and TLS failures from 1 to 99 and protocol failures from 300 to 399.
// Cancelling falls in the first range but is deliberate, so it is sorted out beforehand. Proxy,
// content and server errors are not retried.
bool isRetryableNetworkError(QNetworkReply::NetworkError error)
{
    const int code = static_cast<int>(error);
    if (error == QNetworkReply::OperationCanceledError) {
        return false;
    }
    return (code >= 1 && code < 100) || (code >= 300 && code < 400);
}

// Keeps a missing header (none) apart from one that is present but empty, which the comparisons
// between first reply and continuation rely on.
std::optional<QString> headerValue(QNetworkReply* reply, const char* name)
{
    const QByteArray key(name);
    if (!reply->hasRawHeader(key)) {
        return std::nullopt;
    }
    return QString::fromLatin1(reply->rawHeader(key));
}

// Gives -1 when the length is missing or not a number, so callers test for at least 1 or at least
// 0.
qint64 contentLengthOf(QNetworkReply* reply)
{
    bool ok = false;
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
    return ok ? length : -1;
}

bool isCompressed(const std::optional<QString>& encoding)
{
    if (!encoding) {
        return false;
    }
    const QString value = encoding->trimmed().toLower();
    return !value.isEmpty() && value != QLatin1String("identity");
}

// The same finding is worded by its place: on the first reply it names the type received, on a
// continuation it means the server did not send the rest of the same file.
void throwIfNotAudio(QNetworkReply* reply, bool continuation)
{
    const QString type = reply->header(QNetworkRequest::ContentTypeHeader).toString();
    if (isAudioContentType(type)) {
        return;
    }
    if (continuation) {
        throw SidecarStateException("Sidecar cache continuation is not the original range.");
    }
    const QString mime = type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    throw SidecarHttpException(
        QStringLiteral("Sidecar cache download returned %1 instead of audio").arg(mime).toStdString());
}

} // namespace

// Refuses known text formats rather than demanding "audio/": a missing type and
// "application/octet-stream" pass, while "text/html; charset=utf-8" and "application/problem+json"
// do not.
bool isAudioContentType(const QString& contentType)
{
    const QString mime = contentType.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
    if (mime.isEmpty()) {
        return true;
    }
    const QString primary = mime.section(QLatin1Char('/'), 0, 0);
    const QString sub = mime.section(QLatin1Char('/'), 1);
    const bool textual = sub == QLatin1String("html") || sub == QLatin1String("json") || sub == QLatin1String("xml")
                         || sub.endsWith(QLatin1String("+json")) || sub.endsWith(QLatin1String("+xml"));
    return !(textual && (primary == QLatin1String("text") || primary == QLatin1String("application")));
}

RollingCacheSidecarDownloader::RollingCacheSidecarDownloader(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
{
    if (!options_.clientFactory) {
        options_.clientFactory = [] { return std::make_unique<QNetworkAccessManager>(); };
    }
}

RollingCacheSidecarDownloader::~RollingCacheSidecarDownloader()
{
    cancelActive();
}

// None until there is enough to judge by: either two seconds or 65536 bytes. 10,000 bytes in one
// second give none, while 65,536 bytes in half a second give 131,072 bytes per second.
std::optional<double> RollingCacheSidecarDownloader::throughputFor(std::optional<qint64> received, qint64 elapsedMicros)
{
    if (!received || *received < 0 || elapsedMicros <= 0 || (elapsedMicros < 2'000'000 && *received < 65536)) {
        return std::nullopt;
    }
    return static_cast<double>(*received) * 1'000'000.0 / static_cast<double>(elapsedMicros);
}

std::optional<double> RollingCacheSidecarDownloader::throughputBytesPerSecond() const
{
    if (!receivedBytes_) {
        return std::nullopt;
    }
    // The stopwatch covers only the stretch running now; earlier stretches are already summed in
    // elapsedBeforeMicros_.
    const qint64 running = stopwatch_.isValid() ? stopwatch_.nsecsElapsed() / 1000 : 0;
    return throughputFor(receivedBytes_, elapsedBeforeMicros_ + running);
}

void RollingCacheSidecarDownloader::startMeasuring()
{
    if (!activeSongId_) {
        return;
    }
    measuring_ = true;
    updateStopwatch();
}

void RollingCacheSidecarDownloader::stopMeasuring()
{
    measuring_ = false;
    updateStopwatch();
}

// Must be called after each change of receiving_ or hold_. An invalid stopwatch means stopped, so
// repeated calls change nothing; stopping adds the finished stretch to the sum before the
// stopwatch is cleared.
void RollingCacheSidecarDownloader::updateStopwatch()
{
    // Runs while data flows, whoever is looking: holds and retry waits are
    // no transfer time.
    const bool run = receiving_ && !hold_;
    if (run && !stopwatch_.isValid()) {
        stopwatch_.start();
    } else if (!run && stopwatch_.isValid()) {
        elapsedBeforeMicros_ += stopwatch_.nsecsElapsed() / 1000;
        stopwatch_.invalidate();
    }
}

QCoro::Task<void> RollingCacheSidecarDownloader::cancel()
{
    cancelActive();
    co_return;
}

void RollingCacheSidecarDownloader::cancelActive()
{
    // Raised first, so the run in progress counts as outdated before the abort below can wake it.
    // finish() is then given the new number, because it ignores any other.
    ++generation_;
    if (activeReply_) {
        activeReply_->abort();
    }
    if (client_) {
        client_.release()->deleteLater();
    }
    finish(generation_);
}

// Ends every wait and clears the state of the current download. A run that was superseded passes
// its old number and returns here, so it cannot wipe the state of the one that replaced it.
void RollingCacheSidecarDownloader::finish(quint64 generation)
{
    if (!isCurrent(generation)) {
        return;
    }
    // Releases a run that is waiting in a hold; otherwise it would stay suspended after a cancel.
    resume();
    if (done_) {
        done_->complete();
        done_.reset();
    }
    // Ends a retry wait early instead of leaving it to its timer.
    if (backoffWake_) {
        backoffWake_->complete();
        backoffWake_.reset();
    }
    receiving_ = false;
    measuring_ = false;
    updateStopwatch();
    if (client_) {
        client_.release()->deleteLater();
    }
    activeSongId_.reset();
    targetPath_.reset();
    receivedBytes_.reset();
    partPath_.reset();
    expectedBytes_.reset();
    // Taken out of the member and called last, so it runs at most once and may start another
    // download without that one's state being cleared afterwards.
    if (auto callback = std::exchange(onFinished_, {})) {
        callback();
    }
}

// Only marks the hold; the chunk loop notices it before its next read. The reply's bounded read
// buffer then fills up, which slows the server without closing the connection.
void RollingCacheSidecarDownloader::pause()
{
    if (!activeSongId_ || hold_) {
        return;
    }
    hold_.emplace();
    updateStopwatch();
}

void RollingCacheSidecarDownloader::resume()
{
    // The hold is taken out before it is completed, so whoever wakes finds none unless a new pause
    // came.
    if (auto hold = std::exchange(hold_, std::nullopt)) {
        hold->complete();
    }
    updateStopwatch();
}

QCoro::Task<void> RollingCacheSidecarDownloader::waitWhileHeld(quint64 generation)
{
    // Loops because a new pause may follow before the waiter runs again. The completer is copied,
    // since resume() empties the member while this wait is still using it.
    while (isCurrent(generation) && hold_) {
        const Completer<Unit> hold = *hold_;
        co_await hold.wait();
    }
}

// Returns at once when the same song and path are already active, or when the target already holds
// data; onFinished of that request is then not called. Otherwise it lasts until the download has
// ended. Failures of the download are logged by run() and not thrown.
QCoro::Task<void> RollingCacheSidecarDownloader::start(StartRequest request)
{
    if (activeSongId_ == request.songId && targetPath_ == request.targetPath) {
        co_return;
    }
    const QFileInfo target(request.targetPath);
    // An empty file counts as absent and is downloaded again. If the target is there while the
    // same song is being fetched to another path, that download is stopped.
    if (target.exists() && target.size() >= 1) {
        if (activeSongId_ == request.songId) {
            cancelActive();
        }
        co_return;
    }
    // Comes before any field is set, because finish() resets those fields and calls the earlier
    // download's onFinished.
    cancelActive();
    const quint64 generation = ++generation_;
    activeSongId_ = request.songId;
    targetPath_ = request.targetPath;
    receivedBytes_ = 0;
    receiving_ = false;
    measuring_ = false;
    elapsedBeforeMicros_ = 0;
    stopwatch_.invalidate();
    onFinished_ = std::move(request.onFinished);
    done_.emplace();
    client_ = options_.clientFactory();
    // Process id and generation keep two processes, or an outdated run and its successor, from
    // writing the same part file. Generation 7 in process 4242 gives "x.mp3.part.4242.7", the form
    // the orphan sweep recognises.
    partPath_ = request.targetPath + QStringLiteral(".part.") + QString::number(::getpid()) + QLatin1Char('.')
                + QString::number(generation);
    co_await run(std::move(request), generation);
}

QCoro::Task<void> RollingCacheSidecarDownloader::run(StartRequest request, quint64 generation)
{
    // The object may be destroyed while this coroutine is suspended, so members are touched only
    // after current() or self has been checked.
    QPointer<RollingCacheSidecarDownloader> self(this);
    const QString partPath = *partPath_;
    QFile part(partPath);
    ReplyPtr reply;
    auto current = [&] { return self && self->isCurrent(generation); };
    // Sends one request and returns once a status has arrived, whatever its value. It also returns
    // quietly when the download was superseded, so callers must check current() before they use
    // the reply.
    auto send = [&](QNetworkRequest networkRequest) -> QCoro::Task<void> {
        if (!current() || !client_) {
            co_return;
        }
        checkRedirects(networkRequest);
        reply.reset(client_->get(networkRequest));
        // The network manager is a reply's parent and would delete it along with itself; without a
        // parent, the reply belongs to ReplyPtr alone.
        reply->setParent(nullptr);
        reply->setReadBufferSize(kChunkBytes);
        followAllowedRedirects(reply.get());
        activeReply_ = reply.get();
        // Fixed once for the whole wait, so signals that arrive before the status do not extend
        // it.
        const auto deadline = std::chrono::steady_clock::now() + options_.connectTimeout;
        while (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() && !reply->isFinished()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            bool news = false;
            if (left.count() > 0) {
                news = co_await waitForReplyNews(reply.get(), left);
            }
            if (!current()) {
                co_return;
            }
            if (!news) {
                throw SidecarNetworkException(QStringLiteral("No answer from the stream server in time."), true);
            }
        }
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
            throw SidecarNetworkException(redactCredentials(reply->errorString()),
                                          isRetryableNetworkError(reply->error()));
        }
    };

    try {
        if (!QDir().mkpath(QFileInfo(partPath).absolutePath())) {
            throw SidecarStateException("Could not create the rolling cache directory.");
        }
        if (!current()) {
            // Serves as a jump to the cleanup at the end: the handler logs nothing for a run that
            // is no longer current.
            throw std::logic_error("superseded");
        }
        QNetworkRequest first(request.streamUri);
        co_await send(first);
        if (!current()) {
            throw std::logic_error("superseded");
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status < 200 || status > 299) {
            throw SidecarHttpException(QStringLiteral("Sidecar cache download failed with HTTP %1").arg(status).toStdString());
        }
        throwIfNotAudio(reply.get(), false);
        const qint64 length = contentLengthOf(reply.get());
        const auto etag = headerValue(reply.get(), "ETag");
        const auto lastModified = headerValue(reply.get(), "Last-Modified");
        const auto encoding = headerValue(reply.get(), "Content-Encoding");
        // If-Range needs a strong validator, so a weak ETag (starting with "W/") is passed over in
        // favour of Last-Modified.
        const bool validatorIsEtag = etag && !etag->startsWith(QLatin1String("W/"));
        const std::optional<QString> validator = validatorIsEtag ? etag : lastModified;
        const auto acceptRanges = headerValue(reply.get(), "Accept-Ranges");
        // Resuming needs a known length in the same bytes that are written. A transcoded stream,
        // an encoded body or a server that declares no ranges rules it out; a missing
        // Accept-Ranges does not, since the answer to the range request decides.
        const bool resumable = !request.transcodingApplied && length >= 1
                               && (!acceptRanges || acceptRanges->trimmed().toLower() != QLatin1String("none"))
                               && !isCompressed(encoding);
        expectedBytes_ = length >= 1 ? std::optional<qint64>(length) : std::nullopt;
        // Without a declared length nothing else ends a stream that never stops.
        const qint64 byteLimit = length >= 1 ? std::numeric_limits<qint64>::max()
                                 : options_.maxUndeclaredBytes ? options_.maxUndeclaredBytes()
                                                               : kDefaultMaxUndeclaredBytes;

        if (!part.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw SidecarStateException("Could not open the rolling cache part file.");
        }
        qint64 received = 0;
        // Counts the failures since the last checkpoint, the byte position from which renewed
        // progress is measured.
        int retries = 0;
        qint64 checkpoint = 0;
        bool left = false;
        bool retryNow = false;
        while (!left && current()) {
            try {
                // The first pass reads the reply already at hand; a later pass follows a failure
                // and must first ask for the rest. With 1,000 of 4,000 bytes received it sends
                // "bytes=1000-" and accepts only "bytes 1000-3999/4000".
                if (retries >= 1) {
                    co_await waitWhileHeld(generation);
                    if (!current()) {
                        break;
                    }
                    QNetworkRequest next(request.streamUri);
                    next.setRawHeader("range", QStringLiteral("bytes=%1-").arg(received).toLatin1());
                    // If the file has changed, the server answers with the whole new file and
                    // status 200, which the check for 206 rejects. Without this, bytes of two
                    // versions could be joined.
                    if (validator) {
                        next.setRawHeader("if-range", validator->toLatin1());
                    }
                    co_await send(next);
                    if (!current()) {
                        break;
                    }
                    const auto notOriginal = [] {
                        throw SidecarStateException("Sidecar cache continuation is not the original range.");
                    };
                    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 206) {
                        notOriginal();
                    }
                    if (headerValue(reply.get(), "Content-Range")
                        != QStringLiteral("bytes %1-%2/%3").arg(received).arg(length - 1).arg(length)) {
                        notOriginal();
                    }
                    const qint64 partLength = contentLengthOf(reply.get());
                    if (partLength >= 0 && partLength + received != length) {
                        notOriginal();
                    }
                    if (headerValue(reply.get(), "Content-Encoding") != encoding) {
                        notOriginal();
                    }
                    const auto nextEtag = headerValue(reply.get(), "ETag");
                    const auto nextModified = headerValue(reply.get(), "Last-Modified");
                    // The validator that was sent must come back unchanged. The other header is
                    // compared below only when both replies carry it.
                    if (validator && (validatorIsEtag ? nextEtag : nextModified) != validator) {
                        notOriginal();
                    }
                    if ((etag && nextEtag && etag != nextEtag) || (lastModified && nextModified && lastModified != nextModified)) {
                        notOriginal();
                    }
                    throwIfNotAudio(reply.get(), true);
                }
                // The chunk loop: one chunk is written before the next is read.
                while (true) {
                    co_await waitWhileHeld(generation);
                    if (!current()) {
                        left = true;
                        break;
                    }
                    // Buffered bytes are used up before the end or an error is looked at, so data
                    // that arrived ahead of a dropped connection is kept and need not be requested
                    // again.
                    if (reply->bytesAvailable() == 0) {
                        if (reply->isFinished()) {
                            if (reply->error() != QNetworkReply::NoError) {
                                throw SidecarNetworkException(redactCredentials(reply->errorString()),
                                                              isRetryableNetworkError(reply->error()));
                            }
                            // The client may end a body cut short by the server
                            // without an error; an uncompressed body shorter
                            // than its declared length is a dropped connection.
                            if (length >= 1 && !isCompressed(encoding) && received < length) {
                                throw SidecarNetworkException(
                                    QStringLiteral("The stream ended before its declared length."), true);
                            }
                            left = true;
                            break;
                        }
                        const bool news = co_await waitForReplyNews(reply.get(), options_.inactivityTimeout);
                        if (!current()) {
                            left = true;
                            break;
                        }
                        // Silence during a hold is expected, as nothing is being read, and does
                        // not count as a stall.
                        if (!news && !hold_) {
                            throw SidecarNetworkException(QStringLiteral("The stream stalled."), true);
                        }
                        continue;
                    }
                    const QByteArray chunk = reply->read(kChunkBytes);
                    receiving_ = true;
                    updateStopwatch();
                    // Both limits are checked before the write, so the part file does not grow
                    // past them.
                    if (resumable && received + chunk.size() > length) {
                        throw SidecarStateException("Sidecar cache continuation exceeds the original length.");
                    }
                    if (received + chunk.size() > byteLimit) {
                        throw SidecarStateException("Sidecar cache download exceeds the size limit.");
                    }
                    // Flushing each chunk brings a full disk to light here, before the bytes are
                    // counted as received.
                    if (part.write(chunk) != chunk.size() || !part.flush()) {
                        throw SidecarStateException("Could not write the rolling cache part file.");
                    }
                    if (!current()) {
                        left = true;
                        break;
                    }
                    received += chunk.size();
                    receivedBytes_ = received;
                    // Enough progress since the failure renews the retry allowance, so a long
                    // download is limited by failures close together and not by their total.
                    if (retries >= 1 && received - checkpoint >= kCheckpointBytes) {
                        retries = 0;
                        checkpoint = received;
                    }
                    if (request.onProgress) {
                        // Stays at 0 while the length is unknown. The clamp matters for encoded
                        // bodies, whose written bytes can exceed the declared length.
                        request.onProgress(length >= 1 ? std::clamp(double(received) / double(length), 0.0, 1.0) : 0.0);
                    }
                }
            } catch (const SidecarNetworkException& error) {
                if (!(current() && resumable && received < length && retries < kMaxRetries && error.retryable())) {
                    throw;
                }
                // Carries the decision out of the handler, because C++ does not allow co_await
                // inside a catch block.
                retryNow = true;
            }
            if (retryNow) {
                retryNow = false;
                receiving_ = false;
                updateStopwatch();
                // Set only by the first failure of a series, so progress made across several short
                // continuations adds up.
                if (retries == 0) {
                    checkpoint = received;
                }
                part.flush();
                reply.reset();
                Completer<Unit> wake;
                // Shared with the member so that finish() can end this wait when the download is
                // cancelled.
                backoffWake_ = wake;
                QTimer timer;
                timer.setSingleShot(true);
                QObject::connect(&timer, &QTimer::timeout, &timer, [wake] { wake.complete(); });
                // Doubles with each failure: one unit, then two, then four.
                timer.start(options_.retryUnit * (1 << retries));
                co_await wake.wait();
                timer.stop();
                if (!current()) {
                    break;
                }
                backoffWake_.reset();
                co_await waitWhileHeld(generation);
                ++retries;
            }
        }
        // The data is forced to disk before the rename, so the final name does not appear ahead of
        // its content. From the check below up to the rename nothing is awaited.
        part.flush();
        ::fsync(part.handle());
        part.close();
        if (!current()) {
            throw std::logic_error("superseded");
        }
        // start() would take an empty target for a missing one, so an empty file is not put in
        // place.
        if (received == 0) {
            throw SidecarStateException("Sidecar cache download produced an empty file.");
        }
        if (resumable && received != length) {
            throw SidecarStateException("Sidecar cache download is incomplete.");
        }
        // rename() replaces the target in one step: a reader sees the old or the new file.
        if (std::rename(QFile::encodeName(partPath).constData(), QFile::encodeName(request.targetPath).constData()) != 0) {
            throw SidecarStateException("Could not move the rolling cache file into place.");
        }
        if (request.onProgress) {
            request.onProgress(1.0);
        }
        // Awaited before finish(), so the download still counts as active while the caller handles
        // the file. An exception from it is logged below, and the finished file stays.
        if (request.onComplete) {
            co_await request.onComplete(request.targetPath);
        }
    } catch (const std::exception& error) {
        if (current()) {
            AppLogger::debug(QStringLiteral("Sidecar rolling-cache download failed for song=") + request.songId + QStringLiteral(": ")
                             + redactCredentials(withStackTrace(QString::fromUtf8(error.what()))));
        }
    }
    // Reached after success, failure and cancelling alike. After a successful rename the part path
    // no longer exists, so nothing is removed.
    if (part.isOpen()) {
        part.close();
    }
    reply.reset();
    if (QFileInfo::exists(partPath)) {
        QFile::remove(partPath);
    }
    if (self) {
        if (self->isCurrent(generation) && self->client_) {
            self->client_.release()->deleteLater();
        }
        self->finish(generation);
    }
}

} // namespace tarlo
