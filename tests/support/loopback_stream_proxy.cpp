/*
 * Relays bytes between each client and an upstream socket of its own, holding back first requests
 * and body bytes. Client bytes pass through takeClientBytes() into a relay's outgoing buffer, and
 * forward() decides when they leave. Upstream bytes collect in the relay, and pump() releases as
 * many as the allowance permits. The relays live in relays_ while the signal handlers keep plain
 * pointers to them, so drop() and the destructor cut the signals before a relay goes.
 */
#include "support/loopback_stream_proxy.h"

#include <QTcpSocket>

#include <algorithm>

namespace tarlo::test {

LoopbackStreamProxy::LoopbackStreamProxy(QUrl upstream, QObject* parent)
    : QObject(parent)
    , upstream_(std::move(upstream))
{
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackStreamProxy::onConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

LoopbackStreamProxy::~LoopbackStreamProxy()
{
    server_.close();
    for (const auto& relay : relays_) {
        // abort() can emit disconnected, which would run the handlers on a relay being torn down.
        relay->client->disconnect(this);
        relay->upstream->disconnect(this);
        relay->client->abort();
        relay->upstream->abort();
        delete relay->client;
        delete relay->upstream;
    }
}

QUrl LoopbackStreamProxy::relayed(QUrl url) const
{
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(server_.serverPort());
    return url;
}

// Lowering the allowance takes nothing back: pump() writes only when the new limit lies beyond
// what was already sent.
void LoopbackStreamProxy::setBodyAllowance(std::optional<qint64> bytes)
{
    allowance_ = bytes;
    for (const auto& relay : relays_) {
        pump(*relay);
    }
}

QByteArray LoopbackStreamProxy::takeClientBytes(Relay& relay, const QByteArray& bytes)
{
    // Clients here send requests without bodies: every line that looks like
    // "METHOD /target HTTP/1.x" starts a request.
    relay.clientLine += bytes;
    QByteArray out;
    qsizetype end = 0;
    // "GET /a HT" yields nothing and stays in clientLine; once "TP/1.1" and its line end arrive,
    // the whole line comes out.
    while ((end = relay.clientLine.indexOf("\r\n")) >= 0) {
        QByteArray line = relay.clientLine.left(end);
        relay.clientLine.remove(0, end + 2);
        const qsizetype space = line.indexOf(' ');
        if (space > 0 && line.mid(space + 1).startsWith('/') && line.contains(" HTTP/1.")) {
            requestLines_.append(line);
            if (rewrite_) {
                line = rewrite_(line);
            }
        }
        out += line + "\r\n";
    }
    return out;
}

void LoopbackStreamProxy::onConnection()
{
    while (QTcpSocket* client = server_.nextPendingConnection()) {
        ++accepted_;
        auto owned = std::make_unique<Relay>();
        Relay* relay = owned.get();
        relay->client = client;
        // Takes the socket away from server_, so that the relay's own cleanup is the one to delete
        // it.
        relay->client->setParent(nullptr);
        relay->upstream = new QTcpSocket();
        relays_.push_back(std::move(owned));
        maxOpen_ = std::max(maxOpen_, int(relays_.size()));
        connect(client, &QTcpSocket::readyRead, this, [this, relay] {
            relay->toUpstream += takeClientBytes(*relay, relay->client->readAll());
            forward();
        });
        // Queued because pump() can close a client while setBodyAllowance() walks relays_, and
        // drop() erases from that vector.
        connect(client, &QTcpSocket::disconnected, this, [this, relay] { drop(relay); }, Qt::QueuedConnection);
        connect(relay->upstream, &QTcpSocket::connected, this, [this] { forward(); });
        connect(relay->upstream, &QTcpSocket::readyRead, this, [this, relay] {
            relay->received += relay->upstream->readAll();
            pump(*relay);
        });
        connect(relay->upstream, &QTcpSocket::disconnected, this, [this, relay] {
            // Picks up the last bytes before the flag is set, since pump() closes the client once
            // the flag is set and everything was passed on.
            relay->received += relay->upstream->readAll();
            relay->upstreamDone = true;
            pump(*relay);
            QMetaObject::invokeMethod(this, [this] { forward(); }, Qt::QueuedConnection);
        });
        relay->upstream->connectToHost(upstream_.host(), quint16(upstream_.port()));
        // Bytes that came before readyRead was connected raise no signal of their own. They wait
        // in toUpstream until the upstream's connected signal calls forward().
        if (client->bytesAvailable() > 0) {
            relay->toUpstream += takeClientBytes(*relay, client->readAll());
        }
    }
}

void LoopbackStreamProxy::forward()
{
    const bool waiting = std::any_of(relays_.begin(), relays_.end(), [](const auto& r) {
        return r->requested && r->headEnd < 0 && !r->upstreamDone;
    });
    for (const auto& relay : relays_) {
        if (relay->toUpstream.isEmpty() || relay->upstream->state() != QAbstractSocket::ConnectedState) {
            continue;
        }
        if (!relay->requested) {
            if (waiting) {
                continue;
            }
            relay->requested = true;
            relay->upstream->write(std::exchange(relay->toUpstream, {}));
            // The value of waiting is now out of date, so the pass starts over. With A and B both
            // ready, A goes out, the new pass finds A waiting, and B stays until pump() sees A's
            // head.
            forward();
            return;
        }
        // Later bytes are not held, so a first request that arrives in pieces can be completed.
        relay->upstream->write(std::exchange(relay->toUpstream, {}));
    }
}

void LoopbackStreamProxy::pump(Relay& relay)
{
    if (relay.headEnd < 0) {
        const qint64 end = relay.received.indexOf("\r\n\r\n");
        if (end >= 0) {
            // The offset of the first body byte. "HTTP/1.1 200 OK" and its blank line end at 19,
            // so an allowance of 100 lets bytes through up to offset 119. received is never
            // trimmed, which keeps this offset and sent valid.
            relay.headEnd = end + 4;
            QMetaObject::invokeMethod(this, [this] { forward(); }, Qt::QueuedConnection);
            // "HTTP/1.1 500 ..."
            const QList<QByteArray> status = relay.received.left(relay.received.indexOf("\r\n")).split(' ');
            if (status.value(1).startsWith('5')) {
                ++serverErrors_;
            }
        }
    }
    qint64 limit = relay.received.size();
    if (relay.headEnd >= 0 && allowance_) {
        limit = std::min(limit, relay.headEnd + *allowance_);
    }
    if (limit > relay.sent) {
        relay.client->write(relay.received.mid(relay.sent, limit - relay.sent));
        relay.sent = limit;
    }
    // A stalled answer keeps its client open even after the upstream has finished; raising the
    // allowance comes back here and closes it.
    if (relay.upstreamDone && relay.sent == relay.received.size()) {
        relay.client->disconnectFromHost();
    }
}

void LoopbackStreamProxy::drop(Relay* relay)
{
    const auto it = std::find_if(relays_.begin(), relays_.end(), [relay](const auto& r) { return r.get() == relay; });
    if (it == relays_.end()) {
        return;
    }
    auto owned = std::move(*it);
    relays_.erase(it);
    owned->client->disconnect(this);
    owned->upstream->disconnect(this);
    owned->upstream->abort();
    owned->client->deleteLater();
    owned->upstream->deleteLater();
    // The dropped relay may have been the one the others were waiting for.
    forward();
}

} // namespace tarlo::test
