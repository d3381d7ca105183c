#pragma once

#include <QNetworkReply>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace tarlo {

struct DeleteLaterReply {
    void operator()(QNetworkReply* reply) const
    {
        if (reply) {
            reply->deleteLater();
        }
    }
};
// A reply is owned the moment it exists, so an early return cannot leak it.
using ReplyPtr = std::unique_ptr<QNetworkReply, DeleteLaterReply>;

// Resumes the awaiting coroutine directly from QNetworkReply::finished.
// Has a constructor on purpose: g++ 12 destroys the members of an
// aggregate-initialised awaiter temporary twice inside co_await.
struct ReplyFinished {
    explicit ReplyFinished(QNetworkReply* r)
        : reply(r)
    {
    }
    QNetworkReply* reply;

    bool await_ready() const noexcept { return reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> handle)
    {
        QObject::connect(
            reply, &QNetworkReply::finished, reply, [handle]() { handle.resume(); },
            Qt::ConnectionType(Qt::DirectConnection | Qt::SingleShotConnection));
    }
    void await_resume() const noexcept {}
};

// Whether a write that ended with `error` and no whole answer may have been
// carried out. Only a failure that comes before any connection (refused, no
// such host, connect time-out, TLS, proxy) says it was not; anything after
// the connection was made (a close, a reset, an idle answer) leaves the
// outcome open, whether or not Qt reported the request as sent.
bool writeMayHaveReachedServer(QNetworkReply::NetworkError error, bool requestSent);

// Qt 6.4 bounds only inactivity (setTransferTimeout). This bounds the
// connect phase, from the start (also through a wait for a free connection
// of Qt's per-host pool) until the TLS handshake is done, and the send phase
// from then until the request is written or an answer begins; without TLS
// the connect limit covers both. An expired phase aborts the reply.
//
// A request with an upload body (the writes) never gets `requestSent` from
// Qt 6.4, nor any other sign between the start and the answer's head on a
// plain connection. Bounding it there would take a slow answer for a slow
// connect and report a change the server may have made as never sent. So
// for `RequestSentSignal::absent` the connect phase ends with the TLS
// handshake, after which Qt writes the request at once; without TLS no phase
// is bounded here, and the inactivity limit ends a wait for the answer.
class ReplyPhaseDeadline {
public:
    enum class Phase { connect, send };
    enum class RequestSentSignal { reported, absent };

    ReplyPhaseDeadline(QNetworkReply* reply, std::chrono::milliseconds connect, std::chrono::milliseconds send,
                       RequestSentSignal sentSignal = RequestSentSignal::reported);
    ~ReplyPhaseDeadline();
    ReplyPhaseDeadline(const ReplyPhaseDeadline&) = delete;
    ReplyPhaseDeadline& operator=(const ReplyPhaseDeadline&) = delete;

    std::optional<Phase> expired() const { return expired_; }
    void stop();

private:
    QTimer timer_;
    Phase phase_ = Phase::connect;
    std::optional<Phase> expired_;
    std::chrono::milliseconds send_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace tarlo
