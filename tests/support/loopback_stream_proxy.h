#pragma once

#include <QObject>
#include <QTcpServer>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QTcpSocket;

namespace tarlo::test {

// A relay on 127.0.0.1 in front of an HTTP server (supysonic): each client
// connection gets an upstream connection of its own, and the body of each
// answer passes only as far as the test allows, which makes a slow or a
// stalled stream out of a real one.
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

private:
    struct Relay {
        QTcpSocket* client = nullptr;
        QTcpSocket* upstream = nullptr;
        QByteArray toUpstream;
        QByteArray received;
        qint64 headEnd = -1;
        qint64 sent = 0;
        bool upstreamDone = false;
    };
    void onConnection();
    void pump(Relay& relay);
    void drop(Relay* relay);

    QTcpServer server_;
    QUrl upstream_;
    std::optional<qint64> allowance_;
    std::vector<std::unique_ptr<Relay>> relays_;
    int accepted_ = 0;
    int maxOpen_ = 0;
};

} // namespace tarlo::test
