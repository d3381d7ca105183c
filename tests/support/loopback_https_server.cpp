/*
 * Makes a throwaway certificate authority with the openssl command line and serves HTTPS on
 * loopback with a certificate it signed. Building a server creates the authority on first use,
 * adds it to the process's default TLS configuration and listens. From then on signals drive
 * everything: a connection gathers bytes until a request head is whole, the request is recorded,
 * the handler gives a response, and a pump writes the body piece by piece as the socket drains.
 * The request, byte count and cut-short lists grow together, so one index names the same request
 * in all three.
 */
#include "support/loopback_https_server.h"

#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>

#include <stdexcept>

namespace tarlo::test {

namespace {

// Runs in dir, so the arguments can name files without a path. A program that cannot start also
// makes waitForFinished() return false, so a missing openssl throws here too.
void runOpenssl(const QString& dir, const QStringList& arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.start(QStringLiteral("openssl"), arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        throw std::runtime_error("openssl failed: " + process.readAllStandardError().toStdString());
    }
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("cannot read " + path.toStdString());
    }
    return file.readAll();
}

QByteArray reasonFor(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 404:
        return "Not Found";
    default:
        return "Status";
    }
}

} // namespace

// The steps depend on each other's files: the CA's key and certificate, then the server's key and
// signing request, then the signature that joins them. The results are loaded into memory, and any
// failure throws.
TestCertificateAuthority::TestCertificateAuthority()
{
    const QString dir = dir_.path();
    runOpenssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=Tarlo Test CA", "-addext",
                     "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    runOpenssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                     "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"});
    QFile ext(dir + QStringLiteral("/server.ext"));
    ext.open(QIODevice::WriteOnly);
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\nkeyUsage=digitalSignature\n");
    // Closing flushes the text to disk before openssl reads it in the next step.
    ext.close();
    runOpenssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
    caCertificate = QSslCertificate(readFile(dir + QStringLiteral("/ca.pem")));
    serverCertificate = QSslCertificate(readFile(dir + QStringLiteral("/server.pem")));
    serverKey = QSslKey(readFile(dir + QStringLiteral("/server.key")), QSsl::Ec);
    // The Qt constructors report unreadable PEM by giving a null object, not by throwing.
    if (caCertificate.isNull() || serverCertificate.isNull() || serverKey.isNull()) {
        throw std::runtime_error("test certificates did not load");
    }
}

// Made once per process, at the first call, since key generation starts several processes. If the
// constructor throws, the next call tries again.
const TestCertificateAuthority& TestCertificateAuthority::instance()
{
    static const TestCertificateAuthority authority;
    return authority;
}

// Connections set up before this call keep the configuration they had, so it has to run before the
// client connects. The contains() check keeps further servers from adding the CA again.
void TestCertificateAuthority::trustForProcess() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    if (!config.caCertificates().contains(caCertificate)) {
        config.addCaCertificate(caCertificate);
        QSslConfiguration::setDefaultConfiguration(config);
    }
}

LoopbackHttpsServer::Response LoopbackHttpsServer::Response::redirect(int status, const QByteArray& location)
{
    Response response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Location"), location));
    return response;
}

LoopbackHttpsServer::LoopbackHttpsServer(Handler handler, QObject* parent)
    : QObject(parent)
    , handler_(std::move(handler))
{
    const TestCertificateAuthority& authority = TestCertificateAuthority::instance();
    authority.trustForProcess();
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setLocalCertificate(authority.serverCertificate);
    config.setPrivateKey(authority.serverKey);
    // Concerns client certificates only: the server asks for none. The client still verifies the
    // server.
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    server_.setSslConfiguration(config);
    connect(&server_, &QSslServer::pendingConnectionAvailable, this, &LoopbackHttpsServer::onConnection);
    // Port 0 lets the system pick a free one, which port() then reports.
    if (!server_.listen(QHostAddress::LocalHost, 0)) {
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
}

LoopbackHttpsServer::~LoopbackHttpsServer()
{
    // Connections still open go first: their handlers use the lists below,
    // which are gone before the listening server is.
    server_.close();
    for (QSslSocket* socket : server_.findChildren<QSslSocket*>()) {
        // Cuts the signals first, so that a disconnect raised by the deletion cannot reach the
        // lambda that writes cutShort_.
        socket->disconnect();
        delete socket;
    }
}

QString LoopbackHttpsServer::origin(const QString& host) const
{
    return QStringLiteral("https://") + host + QLatin1Char(':') + QString::number(port());
}

void LoopbackHttpsServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (server_.hasPendingConnections()) {
        QPointer<QSslSocket> socket = static_cast<QSslSocket*>(server_.nextPendingConnection());
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            if (!socket) {
                return;
            }
            buffer->append(socket->readAll());
            // The whole buffer is searched each time, so a blank line split between two reads is
            // still found.
            const qsizetype headEnd = buffer->indexOf("\r\n\r\n");
            if (headEnd < 0 || buffer->isEmpty()) {
                return;
            }
            const QList<QByteArray> lines = buffer->left(headEnd).split('\n');
            buffer->clear();
            Request request;
            // "GET /a?b=1 HTTP/1.1" gives the target "/a?b=1" and the path "/a". value() gives an
            // empty target when the line has no second word.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.target = first.value(1);
            request.path = QUrl::fromEncoded(request.target).path();
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines[i].trimmed();
                // Splits at the first colon only: "Host: localhost:8443" becomes "host" and
                // "localhost:8443". A repeated name keeps its last value.
                const qsizetype colon = line.indexOf(':');
                if (colon > 0) {
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
                }
            }
            // Taken before the lists grow, and kept by the lambdas below to find their entries.
            // The handler runs after the appends, so it already finds its own request in
            // requests().
            const qsizetype index = requests_.size();
            requests_.append(request);
            bytesSent_.append(0);
            cutShort_.append(false);
            Response response = handler_(request);
            auto send = [this, socket, index, response]() {
                // A deferred sender may run after the client has gone, or after the server's
                // destructor has deleted the socket, so this test comes before any use of this.
                if (!socket) {
                    return;
                }
                QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) +
                                  "\r\nConnection: close\r\n";
                for (const auto& [name, value] : response.headers) {
                    head += name + ": " + value + "\r\n";
                }
                // Without a length, the closing of the connection is what marks the end of the
                // body.
                if (!response.omitLength) {
                    // An announced length changes this header alone: with 100 bytes to send and
                    // 1000 announced, the client sees the connection close 900 bytes early.
                    head += "Content-Length: " +
                            QByteArray::number(response.announcedLength.value_or(
                                response.body.size() + response.trailingBytes)) +
                            "\r\n";
                }
                head += "\r\n";
                socket->write(head);
                const qint64 total = response.body.size() + response.trailingBytes;
                auto remaining = std::make_shared<qint64>(total);
                auto pending = std::make_shared<QByteArray>(response.body);
                auto pump = std::make_shared<std::function<void()>>();
                QPointer<QSslSocket> guard = socket;
                *pump = [this, guard, index, remaining, pending, total]() {
                    // Once disconnectFromHost() has run, the state is no longer connected and
                    // later write signals stop here.
                    if (!guard || guard->state() != QAbstractSocket::ConnectedState) {
                        return;
                    }
                    // Keep a little in flight: what the client took is what
                    // left the socket's buffer.
                    if (guard->encryptedBytesToWrite() + guard->bytesToWrite() > 16 * 1024) {
                        return;
                    }
                    if (*remaining == 0) {
                        // Closes only when both buffers are empty; until then the next write
                        // signal comes back here.
                        if (guard->bytesToWrite() == 0 && guard->encryptedBytesToWrite() == 0) {
                            guard->disconnectFromHost();
                        }
                        return;
                    }
                    // One chunk per call, the body first and then filler. A body of 20000 with
                    // 30000 trailing bytes goes out as 16384, 3616, 16384 and 13616.
                    QByteArray chunk = pending->isEmpty() ? QByteArray(int(std::min<qint64>(*remaining, 16 * 1024)), 'x')
                                                          : pending->left(16 * 1024);
                    if (!pending->isEmpty()) {
                        pending->remove(0, chunk.size());
                    }
                    *remaining -= chunk.size();
                    guard->write(chunk);
                    // Counts what was handed to the socket, filler included, so it can run ahead
                    // of the network by what the limit above lets wait.
                    bytesSent_[index] = total - *remaining;
                };
                // The connection holds the pump, and the pump does not hold itself, so it is freed
                // along with the socket.
                connect(socket, &QSslSocket::encryptedBytesWritten, socket, [pump](qint64) { (*pump)(); });
                connect(socket, &QSslSocket::disconnected, this, [this, index, remaining] {
                    if (*remaining > 0) {
                        cutShort_[index] = true;
                    }
                });
                (*pump)();
            };
            if (response.defer) {
                response.defer(send);
            } else {
                send();
            }
        });
    }
}

} // namespace tarlo::test
