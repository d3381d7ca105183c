#pragma once

// A radio station on 127.0.0.1: MP3 bytes with an ICY title block after
// every `kMetaint` bytes, written in paced chunks so the stream stays live
// while a test watches it.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

namespace tarlo::test {

class IcyStation : public QObject {
public:
    IcyStation(QByteArray mp3, QString title)
        : mp3_(std::move(mp3))
        , title_(std::move(title))
    {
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
    QByteArray framed() const
    {
        QByteArray text = QStringLiteral("StreamTitle='%1';").arg(title_).toUtf8();
        const int units = (text.size() + 15) / 16;
        text.append(QByteArray(units * 16 - text.size(), '\0'));
        const QByteArray block = char(units) + text;
        QByteArray out;
        for (int at = 0; at < mp3_.size(); at += kMetaint) {
            out += mp3_.mid(at, kMetaint);
            if (at + kMetaint <= mp3_.size()) {
                out += block;
            }
        }
        return out;
    }
    void serve(QTcpSocket* socket)
    {
        ++connections_;
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            if (!socket->property("answered").toBool() && socket->readAll().contains("\r\n\r\n")) {
                socket->setProperty("answered", true);
                socket->write(QByteArrayLiteral("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-name: Loopback FM\r\n"
                                                "icy-metaint: ")
                              + QByteArray::number(kMetaint) + "\r\n\r\n");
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
    QString title_;
    int connections_ = 0;
};

} // namespace tarlo::test
