#pragma once

#include "audio/player/audio_source.h"
#include "audio/player/stream_audio_response.h"
#include "common/completer.h"
#include "common/error_description.h"
#include "features/player/data/playback_clock.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>
#include <set>

class QNetworkReply;

namespace tarlo {

// What a seek preview fails with. The text never holds the URL: stream
// addresses carry the server credentials.
class SeekPreviewException : public std::runtime_error, public NamedError {
public:
    explicit SeekPreviewException(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromStdString(what()); }
    const char* typeName() const override { return "SeekPreviewException"; }
};

struct SeekPreviewTimeouts {
    // Until the answer's head has arrived.
    std::chrono::milliseconds connect{10'000};
    // Without a byte arriving while the body is read; a body held back on
    // purpose (the buffer is full, the player pauses) does not count.
    std::chrono::milliseconds inactivity{15'000};
};

inline constexpr qint64 kSeekPreviewBufferLimit = 524'288;

class SeekPreviewConsumer;

// A stream fetched ahead while the user drags the seek bar: up to 512 KiB
// are held until the player asks for the stream.
class SeekPreviewRequest : public QObject {
    Q_OBJECT
public:
    // Without a clock the system's.
    explicit SeekPreviewRequest(QUrl url, SeekPreviewTimeouts timeouts = {}, std::shared_ptr<PlaybackClock> clock = nullptr,
                                QObject* parent = nullptr);
    ~SeekPreviewRequest() override;

    const QUrl& url() const { return url_; }
    const std::shared_ptr<PlaybackClock>& clock() const { return clock_; }
    // One consumer only; `proxyRequestCancellation` cancels the request.
    QCoro::Task<StreamAudioResponse> openResponse(std::optional<Completer<Unit>> proxyRequestCancellation = std::nullopt);
    void cancel();
    bool cancelled() const { return cancelled_; }
    bool finished() const { return finished_; }
    bool failed() const { return storedError_.has_value(); }
    qint64 bufferedBytes() const { return bufferedBytes_; }
    bool readPaused() const { return readPaused_; }
    Completer<Unit> done() const { return done_; }

private:
    friend class SeekPreviewConsumer;
    void fail(const QString& message);
    void finish();
    void readBody();
    void onConsumerListen();
    void setConsumerPaused(bool paused);
    void armInactivity();

    QUrl url_;
    SeekPreviewTimeouts timeouts_;
    std::shared_ptr<PlaybackClock> clock_;
    std::unique_ptr<PlaybackTimer> inactivity_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QPointer<QNetworkReply> reply_;
    QTimer connectTimer_;
    Completer<Unit> response_;
    Completer<Unit> done_;
    std::optional<qint64> contentLength_;
    QString contentType_;
    QList<QByteArray> buffer_;
    qint64 bufferedBytes_ = 0;
    bool readPaused_ = false;
    bool consumerPaused_ = false;
    bool headReceived_ = false;
    QPointer<SeekPreviewConsumer> consumer_;
    bool consumed_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    std::optional<QString> storedError_;
};

// The player source that plays a prefetched preview instead of opening a
// new connection; later opens fetch the same URL anew.
class SeekPreviewAudioSource : public StreamAudioSource {
public:
    SeekPreviewAudioSource(std::shared_ptr<SeekPreviewRequest> request, Micros positionOffset, QVariant tag,
                           SeekPreviewTimeouts timeouts = {});
    ~SeekPreviewAudioSource() override;

    QCoro::Task<StreamAudioResponse> request(std::optional<qint64> start, std::optional<qint64> end,
                                             Completer<Unit> proxyRequestCancellation) override;
    void dispose();
    QString kindName() const override { return QStringLiteral("SeekPreviewAudioSource"); }

private:
    QUrl url_;
    SeekPreviewTimeouts timeouts_;
    std::shared_ptr<PlaybackClock> clock_;
    std::shared_ptr<SeekPreviewRequest> first_;
    bool handedOut_ = false;
    bool disposed_ = false;
    std::vector<std::shared_ptr<SeekPreviewRequest>> restarts_;
};

} // namespace tarlo
