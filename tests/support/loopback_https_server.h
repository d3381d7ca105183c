#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace tarlo::test {

// A certificate authority made for one test run (openssl), with a server
// certificate for 127.0.0.1 and localhost. trustForProcess() adds the CA to
// the default TLS configuration: verification stays on.
class TestCertificateAuthority {
public:
    static const TestCertificateAuthority& instance();
    QSslCertificate serverCertificate;
    QSslKey serverKey;
    QSslCertificate caCertificate;
    void trustForProcess() const;

private:
    TestCertificateAuthority();
    QTemporaryDir dir_;
};

// A small HTTPS/1.1 server on 127.0.0.1 (TLS with the test CA). Each request
// is answered by the handler; the connection closes afterwards. It counts
// requests and the body bytes it got out before the client cut it off.
class LoopbackHttpsServer : public QObject {
public:
    struct Request {
        QString path;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // lower-case names
    };
    struct Response {
        int status = 200;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        std::optional<qint64> announcedLength;
        bool omitLength = false;
        // After the body, this many more bytes of filler in 64 KiB writes
        // (a server that will not stop).
        qint64 trailingBytes = 0;
        // Handed the answer's sender: the test sends it when it chooses.
        std::function<void(std::function<void()>)> defer;

        static Response redirect(int status, const QByteArray& location);
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpsServer(Handler handler, QObject* parent = nullptr);
    ~LoopbackHttpsServer() override;

    quint16 port() const { return server_.serverPort(); }
    // "https://127.0.0.1:<port>" or with "localhost".
    QString origin(const QString& host = QStringLiteral("127.0.0.1")) const;
    QList<Request> requests() const { return requests_; }
    // Per request: the body bytes the client took before it closed, and
    // whether it closed before the whole answer went out.
    QList<qint64> bytesSent() const { return bytesSent_; }
    QList<bool> cutShort() const { return cutShort_; }
    void setHandler(Handler handler) { handler_ = std::move(handler); }

private:
    void onConnection();

    QSslServer server_;
    Handler handler_;
    QList<Request> requests_;
    QList<qint64> bytesSent_;
    QList<bool> cutShort_;
};

} // namespace tarlo::test
