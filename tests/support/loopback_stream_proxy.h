#pragma once

#include <QList>
#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace tarlo::test {

// A relay on 127.0.0.1 in front of an HTTP server (supysonic): each client
// connection gets an upstream connection of its own, and the body of each
// answer passes only as far as the test allows, which makes a slow or a
// stalled stream out of a real one. A connection's first request goes
// upstream only once every earlier first request has its answer's head:
// supysonic counts a play when a stream starts, and two starts of one song
// at once make it refuse one with a server error.
class LoopbackStreamProxy : public QObject {
public:
    explicit LoopbackStreamProxy(QUrl upstream, QObject* parent = nullptr);
    ~LoopbackStreamProxy() override;

    // The same URL through the relay.
    QUrl relayed(QUrl url) const;
    // How many body bytes of each answer may pass; none: all of them.
    // Raising it lets the connections already open go on.
    void setBodyAllowance(std::optional<qint64> bytes);
    // Connections accepted so far.
    int connectionCount() const { return accepted_; }
    // The most connections open at one time: a client opens another only
    // when all its open ones are busy, so this bounds its requests in flight.
    int maxOpenConnections() const { return maxOpen_; }
    // The request lines ("GET /rest/stream.view?... HTTP/1.1") clients sent,
    // every request of a kept-alive connection included.
    const QList<QByteArray>& requestLines() const { return requestLines_; }
    // Answers whose status was a server error (5xx), counted on the first
    // answer of each connection.
    int serverErrorCount() const { return serverErrors_; }
    // Changes each request line before it goes upstream (recorded as sent
    // by the client); none: passed as it is.
    void setRequestRewrite(std::function<QByteArray(QByteArray)> rewrite) { rewrite_ = std::move(rewrite); }

private:
    struct Relay {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
        QByteArray toUpstream;
        QByteArray clientLine;
        QByteArray received;
        qint64 headEnd = -1;
        qint64 sent = 0;
        bool upstreamDone = false;
        // The first request went upstream.
        bool requested = false;
    };
    void onConnection();
    void pump(Relay& relay);
    void drop(Relay* relay);
    // Sends what each connection has for upstream, a first request only
    // while no other waits for its answer's head.
    void forward();
    // The complete lines of the client's bytes, request lines rewritten; a
    // partial line waits for the rest.
    QByteArray takeClientBytes(Relay& relay, const QByteArray& bytes);

    QTcpServer server_;
    QUrl upstream_;
    std::optional<qint64> allowance_;
    std::vector<std::unique_ptr<Relay>> relays_;
    int accepted_ = 0;
    int maxOpen_ = 0;
    int serverErrors_ = 0;
    QList<QByteArray> requestLines_;
    std::function<QByteArray(QByteArray)> rewrite_;
};

} // namespace tarlo::test
