/*
 * Fetches an audio stream over HTTP before the player asks for it and hands it over once, early
 * bytes first. SeekPreviewRequest sends its GET on construction; the answer's head completes
 * response_, on which openResponse waits before it makes a SeekPreviewConsumer. Until that
 * consumer listens, body bytes collect in buffer_; from then on readBody passes them straight
 * through. Success, failure and cancellation all go through finish(), which takes effect once.
 * SeekPreviewAudioSource gives out the prefetched request at the first open and makes a new
 * request for each later one.
 */
#include "features/player/data/seek_preview_request.h"

#include "common/detached_task.h"
#include "common/lifetime_guard.h"

#include <QMetaEnum>
#include <QMimeDatabase>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>

namespace tarlo {

namespace {
const QString kCancelled = QStringLiteral("Seek preview cancelled");
} // namespace

// The player's end of a request. The player may keep the stream longer than the request lives, so
// the link back is a QPointer, and calls made after the request has gone do nothing.
class SeekPreviewConsumer : public AudioByteStream {
public:
    explicit SeekPreviewConsumer(SeekPreviewRequest* request)
        : request_(request)
    {
    }
    void listen() override
    {
        if (listened_) {
            return;
        }
        // Set before the call below: readBody and armInactivity ask listened() whether bytes go to
        // the consumer or to the buffer.
        listened_ = true;
        if (request_) {
            request_->onConsumerListen();
        }
    }
    void pause() override
    {
        if (request_) {
            request_->setConsumerPaused(true);
        }
    }
    void resume() override
    {
        if (request_) {
            request_->setConsumerPaused(false);
        }
    }
    void cancel() override
    {
        if (request_) {
            request_->cancel();
        }
    }
    // closed_ is set before the signal, so a slot that answers done() with cancel() does not cause
    // a second done().
    void close() { closed_ = true, emit done(); }
    void error(const QString& message) { emit failed(message); }
    bool closed() const { return closed_; }

private:
    QPointer<SeekPreviewRequest> request_;
    bool closed_ = false;
};

SeekPreviewRequest::SeekPreviewRequest(QUrl url, SeekPreviewTimeouts timeouts, std::shared_ptr<PlaybackClock> clock,
                                       QObject* parent)
    : QObject(parent)
    , url_(std::move(url))
    , timeouts_(timeouts)
    , clock_(clock ? std::move(clock) : std::make_shared<SystemPlaybackClock>())
    , inactivity_(clock_->createTimer())
    , network_(std::make_unique<QNetworkAccessManager>())
{
    QNetworkRequest request(url_);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tarlo Desktop"));
    // No transfer timeout of the reply's own: it would also count the time
    // the body is held back while the buffer is full (armInactivity).
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    reply_ = network_->get(request);
    // The reply stops reading from the socket while its own buffer is full.
    reply_->setReadBufferSize(64 * 1024);
    // Under the user-verified policy a redirect is followed only once redirectAllowed is emitted.
    // A move from http to https passes; an https address sent to http, another scheme or an empty
    // host ends the request.
    connect(reply_, &QNetworkReply::redirected, this, [this](const QUrl& to) {
        const QString scheme = to.scheme().toLower();
        const bool downgrade = url_.scheme().toLower() == QLatin1String("https") && scheme == QLatin1String("http");
        if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !to.host().isEmpty() && !downgrade) {
            emit reply_->redirectAllowed();
        } else {
            fail(QStringLiteral("Seek preview redirect refused"));
        }
    });
    connect(reply_, &QNetworkReply::metaDataChanged, this, [this] {
        if (headReceived_ || !reply_) {
            return;
        }
        const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The head of a redirect is not the answer. The connect timer keeps running here, so its
        // limit covers all hops together.
        if (!status.isValid() || reply_->attribute(QNetworkRequest::RedirectionTargetAttribute).isValid()) {
            return;
        }
        headReceived_ = true;
        connectTimer_.stop();
        // Only a plain 200 counts, since the whole body from its first byte is wanted; even a 206
        // fails. response_ is still open here, so the failure reaches openResponse.
        if (status.toInt() != 200) {
            fail(QStringLiteral("Seek preview HTTP %1").arg(status.toInt()));
            return;
        }
        const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid()) {
            contentLength_ = length.toLongLong();
        }
        contentType_ = reply_->header(QNetworkRequest::ContentTypeHeader).toString();
        armInactivity();
        response_.complete();
    });
    connect(reply_, &QNetworkReply::readyRead, this, [this] { readBody(); });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        if (finished_ || !reply_) {
            return;
        }
        // Our own aborts come after finish().
        if (reply_->error() == QNetworkReply::OperationCanceledError || reply_->error() == QNetworkReply::TimeoutError) {
            fail(QStringLiteral("Seek preview timed out"));
            return;
        }
        if (reply_->error() != QNetworkReply::NoError) {
            // errorString() names the URL: only the error's kind is kept.
            const char* kind = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply_->error());
            fail(QStringLiteral("Seek preview failed: %1").arg(QString::fromLatin1(kind ? kind : "UnknownError")));
            return;
        }
        readBody();
        // With the buffer full and nobody listening, the rest of the body still sits in the reply.
        // The request then stays unfinished, and onConsumerListen reads the rest and finishes it.
        if (!readPaused_ || reply_->bytesAvailable() == 0) {
            finish();
            if (consumer_ && consumer_->listened()) {
                consumer_->close();
            }
        }
    });
    connectTimer_.setSingleShot(true);
    connect(&connectTimer_, &QTimer::timeout, this, [this] { fail(QStringLiteral("Seek preview connect timed out")); });
    connectTimer_.start(int(timeouts_.connect.count()));
}

SeekPreviewRequest::~SeekPreviewRequest()
{
    if (reply_) {
        // abort() emits finished at once, so the handlers are cut off first; otherwise they would
        // run on an object being destroyed.
        reply_->disconnect(this);
        reply_->abort();
    }
}

// The first failure wins. Before the head has arrived it is thrown from openResponse; later a
// listening consumer gets failed and then done. With no listener yet, storedError_ keeps the
// message until onConsumerListen.
void SeekPreviewRequest::fail(const QString& message)
{
    if (finished_) {
        return;
    }
    storedError_ = message;
    const bool before = !response_.isCompleted();
    finish();
    if (before && !cancelled_) {
        response_.completeError(std::make_exception_ptr(SeekPreviewException(message)));
    } else if (consumer_ && consumer_->listened()) {
        consumer_->error(message);
        consumer_->close();
    }
}

// Stops both timers and the reply's signals, and completes done_. It leaves response_ alone: fail
// and cancel settle that with their own errors.
void SeekPreviewRequest::finish()
{
    if (finished_) {
        return;
    }
    finished_ = true;
    connectTimer_.stop();
    inactivity_->cancel();
    if (reply_) {
        reply_->disconnect(this);
        // Keep the unread bytes: a consumer attached later still gets them.
        if (!reply_->isFinished()) {
            reply_->abort();
        }
    }
    done_.complete();
}

void SeekPreviewRequest::readBody()
{
    if (!reply_ || cancelled_) {
        return;
    }
    const bool consuming = consumer_ && consumer_->listened();
    if (consuming) {
        // The bytes stay in the reply, whose 64 KiB read buffer fills up and then holds back the
        // socket.
        if (consumerPaused_) {
            return;
        }
        const QByteArray chunk = reply_->readAll();
        // Armed before the signal, so that nothing of this object is used after the slots have
        // run; one of them may pause or cancel the stream.
        armInactivity();
        if (!chunk.isEmpty()) {
            emit consumer_->data(chunk);
        }
        return;
    }
    while (reply_->bytesAvailable() > 0 && bufferedBytes_ < kSeekPreviewBufferLimit) {
        // Reading no more than the room left keeps the buffer within its limit. With 520,000 bytes
        // held and 65,536 waiting, 4,288 are taken, the buffer stands at 524,288, readPaused_
        // becomes true and 61,248 stay in the reply.
        const qint64 room = std::max<qint64>(1, kSeekPreviewBufferLimit - bufferedBytes_);
        const QByteArray slice = reply_->read(room);
        if (slice.isEmpty()) {
            break;
        }
        buffer_ << slice;
        bufferedBytes_ += slice.size();
    }
    readPaused_ = bufferedBytes_ >= kSeekPreviewBufferLimit;
    armInactivity();
}

void SeekPreviewRequest::armInactivity()
{
    // Until the head has arrived the connect timer keeps watch instead.
    if (finished_ || !headReceived_) {
        return;
    }
    const bool consuming = consumer_ && consumer_->listened();
    // Which pause counts depends on who takes the bytes: the player's once it listens, the full
    // buffer's before that. A preview with a full buffer can therefore wait for its player without
    // timing out.
    const bool heldBack = consuming ? consumerPaused_ : readPaused_;
    if (heldBack) {
        // Nothing is read now, so silence says nothing about the server.
        inactivity_->cancel();
        return;
    }
    const QPointer<SeekPreviewRequest> self(this);
    inactivity_->start(timeouts_.inactivity, [self] {
        if (self) {
            self->fail(QStringLiteral("Seek preview timed out"));
        }
    });
}

void SeekPreviewRequest::onConsumerListen()
{
    // The buffered bytes came first and must go out before those still in the reply, or the audio
    // would be out of order.
    for (const QByteArray& chunk : std::as_const(buffer_)) {
        emit consumer_->data(chunk);
    }
    buffer_.clear();
    bufferedBytes_ = 0;
    readPaused_ = false;
    if (storedError_) {
        consumer_->error(*storedError_);
    }
    // Bytes already waiting in the reply may bring no further readyRead, so they are fetched here.
    if (reply_ && reply_->bytesAvailable() > 0) {
        readBody();
    } else {
        armInactivity();
    }
    // The download may have ended while the buffer was full; the finished handler left the request
    // open then, and it ends here once the reply is drained.
    if (reply_ && reply_->isFinished() && reply_->bytesAvailable() == 0) {
        finish();
    }
    if (finished_ && consumer_) {
        consumer_->close();
    }
}

void SeekPreviewRequest::setConsumerPaused(bool paused)
{
    consumerPaused_ = paused;
    if (paused) {
        armInactivity();
    } else {
        // Reads at once what piled up during the pause, which also starts the inactivity watch
        // again.
        readBody();
    }
}

void SeekPreviewRequest::cancel()
{
    if (cancelled_) {
        return;
    }
    // Goes on even when the download has already finished, so that a complete but unused preview
    // gives up its buffer too.
    cancelled_ = true;
    finish();
    buffer_.clear();
    bufferedBytes_ = 0;
    if (!response_.isCompleted()) {
        response_.completeError(std::make_exception_ptr(SeekPreviewException(kCancelled)));
    }
    // A cancelled stream ends with done alone, without failed.
    if (consumer_ && consumer_->listened() && !consumer_->closed()) {
        consumer_->close();
    }
}

QCoro::Task<StreamAudioResponse> SeekPreviewRequest::openResponse(std::optional<Completer<Unit>> proxyRequestCancellation)
{
    const QPointer<SeekPreviewRequest> self(this);
    if (proxyRequestCancellation) {
        // The lambda captures nothing: a coroutine's parameters are kept in its frame, while
        // captures would go with the lambda object before the wait ends.
        auto follow = [](Completer<Unit> gone, QPointer<SeekPreviewRequest> self) -> QCoro::Task<void> {
            try {
                co_await gone.wait();
            } catch (...) {
            }
            // Any end of the wait, an error included, cancels the request.
            if (self) {
                self->cancel();
            }
        };
        launchDetached(follow(*proxyRequestCancellation, self), QStringLiteral("Seek preview cancellation watch"));
    }
    auto response = response_;
    co_await response.wait();
    // The request may have been destroyed or cancelled during the wait, so no member is touched
    // before self is checked.
    if (!self || cancelled_) {
        throw SeekPreviewException(kCancelled);
    }
    // Checked after the wait: of two callers waiting together, the first to resume gets the stream
    // and the other fails.
    if (consumed_) {
        throw SeekPreviewException(QStringLiteral("Seek preview already consumed"));
    }
    consumed_ = true;
    auto stream = std::make_shared<SeekPreviewConsumer>(this);
    // The answer's shared pointer owns the consumer. Once the player drops the stream, consumer_
    // turns null by itself, but consumed_ stays true.
    consumer_ = stream.get();
    StreamAudioResponse answer;
    answer.rangeRequestsSupported = false;
    answer.contentLength = contentLength_;
    answer.sourceLength = contentLength_;
    // "audio/mpeg; charset=x" becomes "audio/mpeg"; a missing type becomes the generic binary one.
    const QString mime = contentType_.section(QLatin1Char(';'), 0, 0).trimmed();
    answer.contentType = mime.isEmpty() ? QStringLiteral("application/octet-stream") : mime;
    answer.stream = stream;
    co_return answer;
}

// ---------------------------------------------------------------- source

SeekPreviewAudioSource::SeekPreviewAudioSource(std::shared_ptr<SeekPreviewRequest> request, Micros offset, QVariant tagValue,
                                               SeekPreviewTimeouts timeouts)
    : url_(request->url())
    , timeouts_(timeouts)
    , clock_(request->clock())
    , first_(std::move(request))
{
    positionOffset = offset;
    tag = std::move(tagValue);
}

SeekPreviewAudioSource::~SeekPreviewAudioSource() { dispose(); }

// The byte range asked for is ignored: every open yields the whole stream from its start, as
// rangeRequestsSupported = false tells the player.
QCoro::Task<StreamAudioResponse> SeekPreviewAudioSource::request(std::optional<qint64>, std::optional<qint64>,
                                                                 Completer<Unit> proxyRequestCancellation)
{
    if (disposed_) {
        throw SeekPreviewException(QStringLiteral("Seek preview source disposed"));
    }
    if (!handedOut_ && first_) {
        handedOut_ = true;
        // The local copy keeps the request alive during the wait, since dispose() may reset first_
        // meanwhile.
        auto first = first_;
        co_return co_await first->openResponse(proxyRequestCancellation);
    }
    auto again = std::make_shared<SeekPreviewRequest>(url_, timeouts_, clock_);
    restarts_.push_back(again);
    std::erase_if(restarts_, [&](const auto& r) { return r != again && r->finished(); });
    co_return co_await again->openResponse(proxyRequestCancellation);
}

// Also cancels requests already handed out, which closes streams still being played. A second
// call, such as the destructor's, finds nothing left to cancel.
void SeekPreviewAudioSource::dispose()
{
    disposed_ = true;
    if (first_) {
        first_->cancel();
        first_.reset();
    }
    for (auto& r : restarts_) {
        r->cancel();
    }
    restarts_.clear();
}

} // namespace tarlo
