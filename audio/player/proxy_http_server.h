#pragma once

#include "audio/player/stream_audio_response.h"
#include "common/completer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace tarlo {

// The answer of a stream source for [start, end) (end exclusive). The
// cancellation completes when the client connection goes away.
using StreamRequestHandler = std::function<QCoro::Task<StreamAudioResponse>(
    std::optional<qint64> start, std::optional<qint64> end, Completer<Unit> proxyRequestCancellation)>;

// A small HTTP/1.1 server on 127.0.0.1 that serves each registered stream
// source at "/id/<source id>" from its byte-range answers.
class ProxyHttpServer : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Bounds on clients: a client gets one deadline for its whole request
    // head. At the cap a new client takes the place of the oldest one still
    // sending its head (one that sent nothing first), so idle connections
    // never keep the player out; when every place serves a stream it is
    // closed at once.
    struct Limits {
        int maxConnections = 32;
        std::chrono::milliseconds headDeadline{10000};
        // Read whenever head bytes arrive or the deadline timer fires.
        Clock clock = [] { return std::chrono::steady_clock::now(); };
    };

    explicit ProxyHttpServer(QObject* parent = nullptr);
    ~ProxyHttpServer() override;

    // Starts the server, or probes it and restarts it when it does not
    // answer; at most one check per second while it runs.
    QCoro::Task<void> ensureRunning();
    // Needs a known port: call after ensureRunning.
    QUrl registerStreamSource(const QString& id, StreamRequestHandler handler);
    QCoro::Task<void> stop();

    std::optional<quint16> port() const { return port_; }
    bool isRunning() const { return running_; }
    bool isStopped() const { return stopped_; }

    // Probes 127.0.0.1:port: alive when it answers the probe path with 404.
    static QCoro::Task<bool> probe(quint16 port);

    static QString routeKey(const QUrl& url);

    // Applies to connections accepted afterwards.
    void setLimits(Limits limits) { limits_ = std::move(limits); }
    // Client connections not yet destroyed, whatever their stage.
    int connectionCount() const { return int(connections_.size()); }

private:
    QCoro::Task<void> runCheck();
    QCoro::Task<void> restart();
    void listenOn(QTcpServer* server);
    void acceptConnection(QTcpSocket* socket);
    void readHead(QTcpSocket* socket);
    void dispatch(QTcpSocket* socket, const QByteArray& head);
    void answerAndClose(QTcpSocket* socket, const QByteArray& answer);
    QCoro::Task<void> serveStream(QPointer<QTcpSocket> socket, StreamRequestHandler handler, QByteArray rangeHeader);

    std::unique_ptr<QTcpServer> server_;
    bool running_ = false;
    std::optional<quint16> port_;
    Limits limits_;
    // Every accepted client until its socket object is destroyed.
    QSet<QTcpSocket*> connections_;
    // Clients whose head has not arrived yet, by order of arrival, and
    // whether they have sent a byte.
    struct WaitingHead {
        quint64 order = 0;
        bool anyByte = false;
    };
    std::map<QTcpSocket*, WaitingHead> waitingHeads_;
    quint64 accepted_ = 0;
    bool makeRoom();
    QSet<QTcpSocket*> openSockets_;
    std::map<QString, StreamRequestHandler> handlers_;
    std::optional<Completer<Unit>> pendingCheck_;
    bool stopped_ = false;
    std::optional<QElapsedTimer> lastCheck_;
};

} // namespace tarlo
