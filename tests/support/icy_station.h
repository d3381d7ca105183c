/*
 * Each connection goes to serve(), which answers a read holding the blank line that ends a request
 * head, then lets a timer hand out the body that framed() built from audio and title blocks. Every
 * listener gets its own copy from the first byte and first title, and is disconnected when the
 * bytes run out. All of it runs on Qt events, so the event loop must be running.
 */
#pragma once

// A radio station on 127.0.0.1: MP3 bytes with an ICY title block after
// every `kMetaint` bytes, written in paced chunks so the stream stays live
// while a test watches it. Given several titles, each holds for
// `blocksPerTitle` blocks and the last one stays.

#include <QByteArray>
#include <QHostAddress>
#include <QStringList>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace tarlo::test {

class IcyStation : public QObject {
public:
    IcyStation(QByteArray mp3, QString title)
        : IcyStation(std::move(mp3), QStringList{std::move(title)}, 1)
    {
    }
    IcyStation(QByteArray mp3, QStringList titles, int blocksPerTitle)
        : mp3_(std::move(mp3))
        , titles_(std::move(titles))
        , blocksPerTitle_(blocksPerTitle)
    {
        // Port 0 lets the system pick a free port, which url() reads back.
        server_.listen(QHostAddress::LocalHost, 0);
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                serve(socket);
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/radio.mp3").arg(server_.serverPort()); }
    int connections() const { return connections_; }

private:
    static constexpr int kMetaint = 8192;
    // One length byte counting units of 16 bytes, then the text padded with zeros to that length.
    // The title "Song A" makes 21 bytes of text, so 2 units, 11 zeros and a block of 33 bytes.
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
        // Only a full stretch of audio is followed by a title: 20000 bytes give two blocks, and
        // the last 3616 bytes go out without one.
        for (int at = 0; at < mp3_.size(); at += kMetaint) {
            out += mp3_.mid(at, kMetaint);
            if (at + kMetaint <= mp3_.size()) {
                // Needs at least one title and a nonzero blocksPerTitle. With two titles and 3
                // blocks each, blocks 0 to 2 carry the first title and the rest the second.
                out += block(titles_.at(std::min<qsizetype>(blocks / blocksPerTitle_, titles_.size() - 1)));
                ++blocks;
            }
        }
        return out;
    }
    void serve(QTcpSocket* socket)
    {
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            // The property keeps later reads on this socket from starting a second body.
            if (!socket->property("answered").toBool() && socket->readAll().contains("\r\n\r\n")) {
                socket->setProperty("answered", true);
                socket->write(QByteArrayLiteral("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Loopback FM\r\n"
                                                "icy-metaint: ")
                              + QByteArray::number(kMetaint) + "\r\n\r\n");
                auto body = std::make_shared<QByteArray>(framed());
                // A child of the socket, so the pacing ends with the connection.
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
    QStringList titles_;
    int blocksPerTitle_;
    int connections_ = 0;
};

} // namespace tarlo::test
