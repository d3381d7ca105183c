// A server that closes a kept-alive connection without answering the next
// request on it: Qt would send that request again on a new connection by
// itself. Reads may be repeated; a write must reach the server once.

#include "api/subsonic_api_client.h"
#include "api/subsonic_exception.h"
#include "api/support/server_test_support.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// HTTP/1.1 with keep-alive: the first request of each connection is
// answered and the connection kept; the second one on it is dropped unanswered.
class KeepAliveDropServer : public QObject {
public:
    KeepAliveDropServer()
    {
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(this);
                auto* answered = new int(0);
                QObject::connect(socket, &QObject::destroyed, [answered] { delete answered; });
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, answered] {
                    buffers_[socket] += socket->readAll();
                    QByteArray& buffer = buffers_[socket];
                    qsizetype end;
                    while ((end = buffer.indexOf("\r\n\r\n")) >= 0) {
                        const QByteArray head = buffer.left(end);
                        buffer.remove(0, end + 4);
                        paths_.append(QString::fromLatin1(head.split(' ').value(1)).section(QLatin1Char('?'), 0, 0));
                        if (*answered == 0) {
                            ++*answered;
                            const QByteArray body = R"({"subsonic-response":{"status":"ok","version":"1.16.1"}})";
                            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                          + QByteArray::number(body.size()) + "\r\nConnection: keep-alive\r\n\r\n"
                                          + body);
                        } else {
                            socket->disconnectFromHost();
                            return;
                        }
                    }
                });
            }
        });
    }

    QUrl baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort())); }
    int count(const QString& path) const { return static_cast<int>(paths_.count(path)); }

private:
    QTcpServer server_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    QStringList paths_;
};

const SubsonicAuthConfig kAuth{QStringLiteral("u1"), QStringLiteral("pw"), QStringLiteral("1.16.1"),
                               SubsonicAuthType::token};

QCoro::Task<void> createPlaylist(SubsonicApiClient& client)
{
    const QStringList songs{QStringLiteral("s1")};
    co_await client.createPlaylist(QStringLiteral("Mix"), songs);
}

TEST(WriteOnceTest, AWriteOnADroppedKeptAliveConnectionIsNotRepeated)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(SubsonicApiClient&)> write;
        const char* path;
    };
    const std::vector<Case> cases{
        {"star", [](SubsonicApiClient& c) { return c.star(QStringLiteral("s1"), QStringLiteral("song")); },
         "/rest/star.view"},
        {"scrobble",
         [](SubsonicApiClient& c) { return c.scrobble(QStringLiteral("s1"), true, QDateTime::currentDateTimeUtc()); },
         "/rest/scrobble.view"},
        {"create playlist", createPlaylist, "/rest/createPlaylist.view"},
    };
    for (const Case& c : cases) {
        KeepAliveDropServer server;
        auto client = makeClient(server.baseUrl(), kAuth);
        runTask(client->ping());
        try {
            runTask(c.write(*client));
        } catch (const SubsonicException&) {
            // A lost or unreadable answer reaches the caller; what counts is
            // that the server saw the write once.
        }
        EXPECT_EQ(server.count(QLatin1String(c.path)), 1) << c.name;
    }
}

} // namespace
} // namespace tarlo::test
