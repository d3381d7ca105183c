#include "audio/player/proxy_http_server.h"

#include "common/app_logger.h"
#include "common/credential_redaction.h"
#include "common/uncaught_error_report.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorotimer.h>

namespace tarlo {

namespace {

constexpr qsizetype kMaxHeadBytes = 16 * 1024;
constexpr qint64 kPauseAbove = 512 * 1024;
constexpr qint64 kResumeBelow = 64 * 1024;

const QByteArray kInternalError = QByteArrayLiteral(
    "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");

struct ParsedHead {
    QByteArray method;
    QByteArray target;
    QByteArray range;
};

std::optional<ParsedHead> parseHead(const QByteArray& head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty()) {
        return std::nullopt;
    }
    const QList<QByteArray> parts = lines.first().trimmed().split(' ');
    if (parts.size() < 3 || !parts.at(2).startsWith("HTTP/1.")) {
        return std::nullopt;
    }
    ParsedHead parsed{parts.at(0), parts.at(1), {}};
    bool rangeSeen = false;
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0) {
            continue;
        }
        if (!rangeSeen && line.left(colon).trimmed().toLower() == "range") {
            parsed.range = line.mid(colon + 1).trimmed();
            rangeSeen = true;
        }
    }
    return parsed;
}

bool validContentType(const QString& type)
{
    for (QChar c : type) {
        const ushort u = c.unicode();
        if (!(u == 0x09 || (u >= 0x20 && u <= 0x7F))) {
            return false;
        }
    }
    return true;
}

class HandlerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

ProxyHttpServer::ProxyHttpServer(QObject* parent)
    : QObject(parent)
{
}

ProxyHttpServer::~ProxyHttpServer()
{
    const auto sockets = connections_;
    for (QTcpSocket* socket : sockets) {
        socket->abort();
    }
}

QString ProxyHttpServer::routeKey(const QUrl& url)
{
    return url.path(QUrl::FullyEncoded) + QLatin1Char('?') + url.query(QUrl::FullyEncoded);
}

QUrl ProxyHttpServer::registerStreamSource(const QString& id, StreamRequestHandler handler)
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(port_.value_or(0));
    url.setPath(QStringLiteral("/id/") + id);
    handlers_[routeKey(url)] = std::move(handler);
    return url;
}

QCoro::Task<void> ProxyHttpServer::ensureRunning()
{
    if (running_ && lastCheck_ && lastCheck_->elapsed() < 1000) {
        co_return;
    }
    if (pendingCheck_) {
        auto pending = *pendingCheck_;
        co_await pending.wait();
        co_return;
    }
    Completer<Unit> check;
    pendingCheck_ = check;
    std::exception_ptr failure;
    try {
        co_await runCheck();
    } catch (...) {
        failure = std::current_exception();
    }
    pendingCheck_.reset();
    if (failure) {
        check.completeError(failure);
        std::rethrow_exception(failure);
    }
    check.complete();
}

QCoro::Task<void> ProxyHttpServer::runCheck()
{
    if (running_) {
        const bool alive = port_ ? co_await probe(*port_) : false;
        if (!alive) {
            co_await restart();
        }
    } else {
        co_await restart();
    }
    lastCheck_.emplace();
    lastCheck_->start();
}

QCoro::Task<void> ProxyHttpServer::restart()
{
    if (port_ && server_) {
        disconnect(server_.get(), nullptr, this, nullptr);
        server_->close();
        server_.reset();
    }
    auto fresh = std::make_unique<QTcpServer>();
    bool bound = false;
    if (port_) {
        bound = fresh->listen(QHostAddress::LocalHost, *port_);
    }
    if (!bound && !fresh->listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("Proxy could not listen on 127.0.0.1: " + fresh->errorString().toStdString());
    }
    if (stopped_) {
        fresh->close();
        co_return;
    }
    server_ = std::move(fresh);
    port_ = server_->serverPort();
    listenOn(server_.get());
    running_ = true;
    co_return;
}

void ProxyHttpServer::listenOn(QTcpServer* server)
{
    connect(server, &QTcpServer::newConnection, this, [this, server] {
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            acceptConnection(socket);
        }
    });
    connect(server, &QTcpServer::acceptError, this, [this, server] {
        if (server_.get() == server) {
            running_ = false;
        }
    });
}

void ProxyHttpServer::acceptConnection(QTcpSocket* socket)
{
    // Owned here, not by the server, so a restart keeps live clients.
    socket->setParent(this);
    if (connections_.size() >= limits_.maxConnections && !makeRoom()) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    connections_.insert(socket);
    waitingHeads_[socket] = WaitingHead{++accepted_, false};
    connect(socket, &QObject::destroyed, this, [this, socket] {
        connections_.remove(socket);
        waitingHeads_.erase(socket);
    });
    readHead(socket);
}

bool ProxyHttpServer::makeRoom()
{
    // The oldest silent client goes first, then the oldest unfinished head:
    // a client that is served keeps its place.
    QTcpSocket* victim = nullptr;
    WaitingHead chosen;
    for (const auto& [socket, waiting] : waitingHeads_) {
        const bool better = !victim || (chosen.anyByte && !waiting.anyByte)
            || (chosen.anyByte == waiting.anyByte && waiting.order < chosen.order);
        if (better) {
            victim = socket;
            chosen = waiting;
        }
    }
    if (!victim) {
        return false;
    }
    waitingHeads_.erase(victim);
    connections_.remove(victim);
    victim->abort();
    victim->deleteLater();
    return true;
}

void ProxyHttpServer::readHead(QTcpSocket* socket)
{
    struct HeadState {
        QByteArray bytes;
        std::chrono::steady_clock::time_point deadline;
        QPointer<QTimer> timer;
        QList<QMetaObject::Connection> links;
        bool finished = false;
    };
    // Held by the socket's connections below; the timer dies with the socket.
    auto state = std::make_shared<HeadState>();
    const Clock clock = limits_.clock;
    state->deadline = clock() + limits_.headDeadline;
    state->timer = new QTimer(socket);
    state->timer->setSingleShot(true);

    auto finish = [this, socket, state] {
        state->finished = true;
        waitingHeads_.erase(socket);
        if (state->timer) {
            state->timer->stop();
            state->timer->deleteLater();
        }
        for (const auto& link : std::as_const(state->links)) {
            QObject::disconnect(link);
        }
        state->links.clear();
    };
    auto drop = [socket, finish] {
        finish();
        socket->abort();
        socket->deleteLater();
    };
    // One deadline for the whole head, however the bytes trickle in.
    auto withinDeadline = [state, clock, drop] {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(state->deadline - clock());
        if (left.count() <= 0) {
            drop();
            return false;
        }
        if (state->timer) {
            state->timer->start(left);
        }
        return true;
    };
    auto onBytes = [this, socket, state, finish, drop, withinDeadline] {
        if (state->finished) {
            return;
        }
        state->bytes += socket->readAll();
        if (!state->bytes.isEmpty()) {
            if (const auto it = waitingHeads_.find(socket); it != waitingHeads_.end()) {
                it->second.anyByte = true;
            }
        }
        if (!withinDeadline()) {
            return;
        }
        const qsizetype end = state->bytes.indexOf("\r\n\r\n");
        if (end < 0) {
            if (state->bytes.size() > kMaxHeadBytes) {
                drop();
            }
            return;
        }
        finish();
        dispatch(socket, state->bytes.left(end));
    };
    auto onGone = [state, drop] {
        if (!state->finished) {
            drop();
        }
    };
    state->links << connect(socket, &QIODevice::readyRead, this, onBytes)
                 << connect(socket, &QIODevice::readChannelFinished, this, onGone)
                 << connect(socket, &QAbstractSocket::disconnected, this, onGone)
                 << connect(socket, &QAbstractSocket::errorOccurred, this, onGone)
                 << connect(state->timer.data(), &QTimer::timeout, socket, [state, withinDeadline] {
                        if (!state->finished) {
                            withinDeadline();
                        }
                    });
    if (!withinDeadline()) {
        return;
    }
    if (socket->bytesAvailable() > 0) {
        onBytes();
    } else if (socket->state() != QAbstractSocket::ConnectedState) {
        drop();
    }
}

void ProxyHttpServer::answerAndClose(QTcpSocket* socket, const QByteArray& answer)
{
    // Whatever the client sends now is not looked at.
    connect(socket, &QIODevice::readyRead, socket, [socket] { socket->readAll(); });
    connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    // A client that never takes the answer does not keep the socket.
    QTimer::singleShot(limits_.headDeadline, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->write(answer);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        socket->deleteLater();
    }
}

void ProxyHttpServer::dispatch(QTcpSocket* socket, const QByteArray& head)
{
    const auto parsed = parseHead(head);
    if (!parsed) {
        answerAndClose(socket, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    if (parsed->method != "GET") {
        answerAndClose(socket,
                       "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    const QUrl url(QString::fromLatin1(parsed->target));
    auto it = handlers_.find(routeKey(url));
    if (it == handlers_.end()) {
        answerAndClose(socket, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    serveStream(QPointer<QTcpSocket>(socket), it->second, parsed->range);
}

QCoro::Task<void> ProxyHttpServer::stop()
{
    stopped_ = true;
    if (!running_) {
        co_return;
    }
    running_ = false;
    const auto sockets = connections_;
    for (QTcpSocket* socket : sockets) {
        socket->abort();
    }
    if (server_) {
        server_->close();
    }
}

QCoro::Task<bool> ProxyHttpServer::probe(quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!co_await qCoro(socket.get()).waitForConnected(1000)) {
        co_return false;
    }
    socket->write("GET /__tarlo_probe HTTP/1.0\r\n\r\n");
    if (!co_await qCoro(socket.get()).waitForReadyRead(1000)) {
        socket->abort();
        co_return false;
    }
    const QByteArray reply = socket->readAll();
    socket->abort();
    const QString text = QString::fromUtf8(reply);
    co_return text.startsWith(QLatin1String("HTTP/1.")) && text.contains(QLatin1String(" 404"));
}

QCoro::Task<void> ProxyHttpServer::serveStream(QPointer<QTcpSocket> socket, StreamRequestHandler handler,
                                               QByteArray rangeHeader)
{
    std::optional<qint64> start;
    std::optional<qint64> end;
    static const QRegularExpression kRange(QStringLiteral("^bytes=(\\d+)(-(\\d+)?)?"));
    if (!rangeHeader.isEmpty()) {
        const auto m = kRange.match(QString::fromLatin1(rangeHeader));
        if (m.hasMatch()) {
            start = m.captured(1).toLongLong();
            if (!m.captured(3).isEmpty()) {
                end = m.captured(3).toLongLong();
            }
        }
    }
    if (!running_) {
        socket->abort();
        socket->deleteLater();
        co_return;
    }
    // The proxy may be destroyed while this waits for the source or the body;
    // its sockets go with it, and nothing of it is touched after that.
    const QPointer<ProxyHttpServer> self(this);
    QTcpSocket* raw = socket.data();
    openSockets_.insert(raw);

    Completer<Unit> cancellation;
    Completer<Unit> bodyDone;
    std::shared_ptr<AudioByteStream> stream;
    bool headSent = false;
    auto cancel = [&cancellation, &bodyDone, &stream, socket] {
        if (cancellation.isCompleted()) {
            return;
        }
        cancellation.complete();
        if (stream) {
            stream->cancel();
        }
        bodyDone.complete();
        if (socket) {
            socket->abort();
        }
    };
    QMetaObject::Connection onGone = connect(raw, &QTcpSocket::disconnected, this, cancel);
    QMetaObject::Connection onError = connect(raw, &QAbstractSocket::errorOccurred, this, cancel);
    QMetaObject::Connection onRead = connect(raw, &QTcpSocket::readyRead, this, [socket] {
        if (socket) {
            socket->readAll();
        }
    });
    QMetaObject::Connection onDestroyed = connect(raw, &QObject::destroyed, this, cancel);

    std::optional<QString> failure;
    try {
        StreamAudioResponse response = co_await handler(start, end ? std::optional<qint64>(*end + 1) : std::nullopt, cancellation);
        stream = response.stream;
        if (self && !cancellation.isCompleted() && socket) {
            const bool rangeAnswer = start.has_value() && response.offset.has_value();
            if (rangeAnswer && !response.contentLength) {
                throw HandlerFailure("Cannot serve a byte range with an unknown length");
            }
            const bool chunked = !response.contentLength;
            if (!validContentType(response.contentType)) {
                throw HandlerFailure("Invalid Content-Type header value");
            }
            QString h = rangeAnswer ? QStringLiteral("HTTP/1.1 206 Partial Content\r\n") : QStringLiteral("HTTP/1.1 200 OK\r\n");
            h += QStringLiteral("content-type: ") + response.contentType + QStringLiteral("\r\n");
            h += QStringLiteral("connection: close\r\n");
            if (response.rangeRequestsSupported) {
                h += QStringLiteral("accept-ranges: bytes\r\n");
            }
            if (rangeAnswer) {
                const qint64 first = *response.offset;
                const qint64 last = first + *response.contentLength - 1;
                h += QStringLiteral("content-range: bytes %1-%2/%3\r\n")
                         .arg(first)
                         .arg(last)
                         .arg(response.sourceLength ? QString::number(*response.sourceLength) : QStringLiteral("*"));
            }
            if (chunked) {
                h += QStringLiteral("transfer-encoding: chunked\r\n");
            } else {
                h += QStringLiteral("content-length: %1\r\n").arg(*response.contentLength);
            }
            h += QStringLiteral("\r\n");
            socket->write(h.toLatin1());
            headSent = true;

            qint64 delivered = 0;
            std::optional<QString> bodyFailure;
            const std::optional<qint64> contentLength = response.contentLength;
            if (stream) {
                connect(stream.get(), &AudioByteStream::data, this, [&, socket](const QByteArray& chunk) {
                    if (cancellation.isCompleted() || bodyDone.isCompleted() || !socket) {
                        return;
                    }
                    delivered += chunk.size();
                    if (contentLength && delivered > *contentLength) {
                        bodyFailure = QStringLiteral("Source exceeded Content-Length");
                        stream->cancel();
                        bodyDone.complete();
                        return;
                    }
                    if (chunk.isEmpty()) {
                        return;
                    }
                    if (chunked) {
                        socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
                    } else {
                        socket->write(chunk);
                    }
                    if (socket->bytesToWrite() > kPauseAbove) {
                        stream->pause();
                    }
                });
                connect(stream.get(), &AudioByteStream::done, this, [&] {
                    if (contentLength && delivered != *contentLength) {
                        bodyFailure = QStringLiteral("Source ended before Content-Length");
                    }
                    bodyDone.complete();
                });
                connect(stream.get(), &AudioByteStream::failed, this, [&](const QString& error) {
                    bodyFailure = error;
                    bodyDone.complete();
                });
                connect(raw, &QTcpSocket::bytesWritten, stream.get(), [socket, s = stream.get()] {
                    if (socket && socket->bytesToWrite() < kResumeBelow) {
                        s->resume();
                    }
                });
                stream->listen();
            } else {
                bodyDone.complete();
            }
            co_await bodyDone.wait();
            if (stream && self) {
                disconnect(stream.get(), nullptr, this, nullptr);
            }
            if (bodyFailure) {
                throw HandlerFailure(bodyFailure->toStdString());
            }
            if (!cancellation.isCompleted() && socket) {
                if (chunked) {
                    socket->write("0\r\n\r\n");
                }
                socket->flush();
                socket->disconnectFromHost();
            }
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure) {
        if (!headSent && !cancellation.isCompleted() && socket) {
            AppLogger::warning(redactCredentials(QStringLiteral("Proxy request failed: ") + withStackTrace(*failure)));
            socket->write(kInternalError);
            socket->flush();
            socket->disconnectFromHost();
        } else if (socket && !cancellation.isCompleted()) {
            // What fitted is still delivered; then the body ends early.
            socket->flush();
            socket->disconnectFromHost();
        }
    }
    // Clean-up, whatever happened.
    disconnect(onGone);
    disconnect(onError);
    disconnect(onRead);
    disconnect(onDestroyed);
    if (!cancellation.isCompleted()) {
        cancellation.complete();
    }
    if (stream && !stream->listened()) {
        stream->listen();
        stream->cancel();
    }
    if (!self) {
        co_return;
    }
    openSockets_.remove(raw);
    if (socket) {
        connect(socket.data(), &QTcpSocket::disconnected, socket.data(), &QObject::deleteLater);
        if (socket->state() == QAbstractSocket::UnconnectedState) {
            socket->deleteLater();
        }
    }
}

} // namespace tarlo
