/*
 * Turns bytes on a socket into a Request, asks the handler for a Response and writes that back,
 * all on Qt events. onConnection() does the work: it gathers input per connection, records the
 * request, calls the handler, then sends at once, after a delay or when the test calls the
 * deferred sender. Answers with holdOpen leave their socket in a list that sendOnHeldConnections()
 * writes to later. The port is chosen once, so the address stays the same while listening is
 * stopped and resumed.
 */
#include "support/loopback_http_server.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tarlo::test {

// The first match wins when a key is repeated. A missing key and one sent without a value both
// give an empty string; hasQueryKey() tells them apart.
QString LoopbackHttpServer::Request::queryValue(const QString& key) const
{
    for (const auto& [k, v] : query) {
        if (k == key) {
            return v;
        }
    }
    return {};
}

bool LoopbackHttpServer::Request::hasQueryKey(const QString& key) const
{
    for (const auto& entry : query) {
        if (entry.first == key) {
            return true;
        }
    }
    return false;
}

LoopbackHttpServer::Response LoopbackHttpServer::Response::json(const QByteArray& body, int status,
                                                                const QByteArray& reason)
{
    Response response;
    response.status = status;
    response.reason = reason;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    response.body = body;
    return response;
}

// The payload is bare JSON members without outer braces: "ping":{} lands after the version, inside
// the subsonic-response object.
LoopbackHttpServer::Response LoopbackHttpServer::Response::subsonicOk(const QByteArray& payloadMembers)
{
    QByteArray body = R"({"subsonic-response":{"status":"ok","version":"1.16.1")";
    if (!payloadMembers.isEmpty()) {
        body += ',' + payloadMembers;
    }
    body += "}}";
    return json(body);
}

// The failure is only in the body; the HTTP status stays 200. The message is inserted as it is, so
// it must already be escaped for a JSON string.
LoopbackHttpServer::Response LoopbackHttpServer::Response::subsonicError(int code, const QByteArray& message)
{
    return json(R"({"subsonic-response":{"status":"failed","version":"1.16.1","error":{"code":)" +
                QByteArray::number(code) + R"(,"message":")" + message + R"("}}})");
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler))
{
    connect(&server_, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
    server_.listen(QHostAddress::LocalHost, 0);
    // Kept because serverPort() gives 0 once the server stops listening, while baseUrl() and
    // acceptConnections() still need the number.
    port_ = server_.serverPort();
}

LoopbackHttpServer::~LoopbackHttpServer() = default;

QUrl LoopbackHttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port_));
}

QList<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const
{
    return requests_;
}

void LoopbackHttpServer::refuseConnections()
{
    // Only the listener closes; sockets already taken over by onConnection() carry on.
    server_.close();
}

bool LoopbackHttpServer::acceptConnections()
{
    return server_.isListening() || server_.listen(QHostAddress::LocalHost, port_);
}

quint16 LoopbackHttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void LoopbackHttpServer::sendOnHeldConnections(const QByteArray& bytes)
{
    for (const auto& socket : held_) {
        // The pointer turns null once a disconnected socket is deleted, so closed connections are
        // skipped.
        if (socket) {
            socket->write(bytes);
        }
    }
}

void LoopbackHttpServer::onConnection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        // Shared by all reads of this connection, since a request may arrive in several pieces.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0 || buffer->isEmpty()) {
                return;
            }
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            // A request body (Content-Length only) is waited for in full.
            qsizetype bodyLength = 0;
            for (const QByteArray& line : lines) {
                if (line.trimmed().toLower().startsWith("content-length:")) {
                    bodyLength = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
                }
            }
            // The 4 is the blank line's own bytes: a head ending at 100 with a 20-byte body needs
            // 124 bytes in the buffer.
            if (buffer->size() < end + 4 + bodyLength) {
                return;
            }
            Request request;
            request.body = buffer->mid(end + 4, bodyLength);
            // Emptied before the handler runs, so bytes arriving while an answer is pending are
            // not parsed together with this request again.
            buffer->clear();
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = QString::fromLatin1(first.value(0));
            request.target = first.value(1);
            const QUrl url(QString::fromLatin1("http://127.0.0.1") + QString::fromLatin1(request.target));
            request.path = url.path();
            const QByteArray rawQuery = request.target.contains('?') ? request.target.mid(request.target.indexOf('?') + 1)
                                                                     : QByteArray();
            // Split before decoding, so an encoded separator stays in its value: q=a%26b+c gives
            // the key q and the value "a&b c".
            for (const QByteArray& pair : rawQuery.split('&')) {
                if (pair.isEmpty()) {
                    continue;
                }
                const qsizetype eq = pair.indexOf('=');
                QByteArray key = eq < 0 ? pair : pair.left(eq);
                QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
                // Form decoding, as servers do: "+" is a space.
                key.replace('+', ' ');
                value.replace('+', ' ');
                // Percent decoding comes after the plus signs are replaced, so %2B remains a real
                // plus.
                request.query.append({QUrl::fromPercentEncoding(key), QUrl::fromPercentEncoding(value)});
            }
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                const qsizetype colon = line.indexOf(':');
                if (colon > 0) {
                    // Names are lowered for lookup, and a repeated header keeps its last value.
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
                }
            }
            // Recorded before the handler runs, so requests() also lists those whose answer is
            // dropped or never sent.
            requests_.append(request);
            const Response response = handler_(request);
            // The client may be gone by the time a delayed or deferred answer is sent; the sender
            // then does nothing.
            QPointer<QTcpSocket> guard(socket);
            auto send = [this, guard, response] {
                if (!guard) {
                    return;
                }
                if (response.dropConnection) {
                    guard->abort();
                    return;
                }
                QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
                for (const auto& [name, value] : response.headers) {
                    head += name + ": " + value + "\r\n";
                }
                if (!response.omitLength) {
                    // An announced length of 100 with a 10-byte body leaves the client 90 bytes
                    // short when the connection closes.
                    head += "Content-Length: " +
                            QByteArray::number(response.announcedLength.value_or(response.body.size())) + "\r\n";
                }
                head += "Connection: close\r\n\r\n";
                guard->write(head + response.body);
                if (response.holdOpen) {
                    held_.append(guard);
                    connect(guard, &QTcpSocket::disconnected, this, &LoopbackHttpServer::heldConnectionClosed);
                } else {
                    // Closes only after the pending bytes are written, unlike abort() above, which
                    // discards them.
                    guard->disconnectFromHost();
                }
            };
            // A deferred answer takes precedence over delayMs, which is then ignored.
            if (response.defer) {
                response.defer(send);
            } else if (response.delayMs > 0) {
                // With the socket as context, the timer is dropped if the socket is deleted first.
                QTimer::singleShot(response.delayMs, socket, send);
            } else {
                send();
            }
        });
    }
}

} // namespace tarlo::test
