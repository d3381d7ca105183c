#include "mpv_test_fixture.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tarlo {
namespace {

using namespace tarlo::test;

// A radio station on 127.0.0.1: MP3 bytes with an ICY metadata block after
// every `metaint` bytes, written in paced chunks.
class IcyStation : public QObject {
public:
    IcyStation(QByteArray mp3, int metaint)
        : mp3_(std::move(mp3))
        , metaint_(metaint)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                serve(socket);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/radio.mp3").arg(server_.serverPort()); }

private:
    static QByteArray block(const QString& title)
    {
        QByteArray text = QStringLiteral("StreamTitle='%1';").arg(title).toUtf8();
        const int units = (text.size() + 15) / 16;
        text.append(QByteArray(units * 16 - text.size(), '\0'));
        return char(units) + text;
    }

    QByteArray framed() const
    {
        QByteArray out;
        int blocks = 0;
        for (int at = 0; at < mp3_.size(); at += metaint_) {
            out += mp3_.mid(at, metaint_);
            if (at + metaint_ <= mp3_.size()) {
                out += block(blocks < 4 ? QStringLiteral("First Song") : QStringLiteral("Second Song"));
                ++blocks;
            }
        }
        return out;
    }

    void serve(QTcpSocket* socket)
    {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->property("answered").toBool() && socket->readAll().contains("\r\n\r\n")) {
                socket->setProperty("answered", true);
                socket->write(QByteArrayLiteral("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Loopback FM\r\n"
                                                "icy-metaint: ")
                              + QByteArray::number(metaint_) + "\r\n\r\n");
                auto body = std::make_shared<QByteArray>(framed());
                auto* timer = new QTimer(socket);
                connect(timer, &QTimer::timeout, socket, [socket, body, timer] {
                    if (body->isEmpty()) {
                        timer->stop();
                        socket->disconnectFromHost();
                        return;
                    }
                    socket->write(body->left(4096));
                    body->remove(0, 4096);
                });
                timer->start(20);
            }
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    QTcpServer server_;
    QByteArray mp3_;
    int metaint_;
};

TEST_F(MpvBackendTest, IcyTitleChangesAreAnnounced)
{
    const QString file = audio_.make(QStringLiteral("radio.mp3"), 8.0, {QStringLiteral("sine"), QStringLiteral("440")});
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    IcyStation station(f.readAll(), 8192);
    auto* player = create();
    QStringList titles;
    // The player outlives this body (the fixture releases it) and reports on.
    QObject listener;
    QObject::connect(player, &AudioPlayerPlatform::playbackEvent, &listener, [&](const PlaybackEventMessage& e) {
        const QString title = e.icyMetadata && e.icyMetadata->info ? e.icyMetadata->info->title.value_or(QString()) : QString();
        if (!title.isEmpty() && (titles.isEmpty() || titles.last() != title)) {
            titles << title;
        }
    });
    runTask(player->load(LoadRequest{playlistOf({progressive(station.url())}), std::nullopt, 0}), kLong);
    runTask(player->play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return titles.contains(QStringLiteral("Second Song")); }, kLong)) << titles.join(',').toStdString();
    EXPECT_EQ(titles.last(), QStringLiteral("Second Song"));
    const auto& last = events_.last();
    ASSERT_TRUE(last.icyMetadata && last.icyMetadata->headers);
    EXPECT_EQ(last.icyMetadata->headers->name, QStringLiteral("Loopback FM"));
}

} // namespace
} // namespace tarlo
