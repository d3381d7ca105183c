#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <optional>

namespace tarlo::test {

// A small HTTP/1.1 server on 127.0.0.1 for tests: each request is answered
// by the handler and the connection is closed afterwards.
class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QString method;
        QString path;
        QByteArray target; // path and raw query as sent
        QList<QPair<QString, QString>> query; // decoded, in order
        QHash<QByteArray, QByteArray> headers; // lower-case names
        QByteArray body;

        QString queryValue(const QString& key) const;
        bool hasQueryKey(const QString& key) const;
    };
    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Sent as Content-Length instead of the body's size.
        std::optional<qint64> announcedLength;
        // Without Content-Length: the body ends when the connection closes.
        bool omitLength = false;
        // Send the head and the body, then keep the connection open.
        bool holdOpen = false;
        // Close the connection without any answer.
        bool dropConnection = false;
        int delayMs = 0;
        // Handed the answer's sender instead of sending it: the test sends
        // it when it chooses (or never).
        std::function<void(std::function<void()>)> defer;

        static Response json(const QByteArray& body, int status = 200, const QByteArray& reason = "OK");
        static Response subsonicOk(const QByteArray& payloadMembers = {});
        static Response subsonicError(int code, const QByteArray& message);
    };
    using Handler = std::function<Response(const Request&)>;

    explicit LoopbackHttpServer(Handler handler, QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    QUrl baseUrl() const;
    quint16 port() const { return port_; }
    QList<Request> requests() const;
    void setHandler(Handler handler) { handler_ = std::move(handler); }
    // Writes more body bytes on every connection a holdOpen answer left open.
    void sendOnHeldConnections(const QByteArray& bytes);

    // A port on 127.0.0.1 with nothing listening.
    static quint16 closedPort();

    // Stops listening, so that connections to the port are refused, and
    // listens on the same port again (false when it is taken meanwhile).
    void refuseConnections();
    bool acceptConnections();

signals:
    // The client closed a connection a holdOpen answer left open.
    void heldConnectionClosed();

private:
    void onConnection();

    QTcpServer server_;
    quint16 port_ = 0;
    Handler handler_;
    QList<Request> requests_;
    QList<QPointer<QTcpSocket>> held_;
};

} // namespace tarlo::test
