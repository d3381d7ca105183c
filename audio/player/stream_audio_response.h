#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace tarlo {

// The bytes of one answer, delivered once: listen() starts the flow, which
// pause()/resume() throttle and cancel() ends.
class AudioByteStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void listen() = 0;
    virtual void pause() {}
    virtual void resume() {}
    virtual void cancel() = 0;
    bool listened() const { return listened_; }

signals:
    void data(const QByteArray& chunk);
    void done();
    void failed(const QString& error);

protected:
    bool listened_ = false;
};

// A stream of chunks kept in memory, handed out from the event loop.
class BufferedByteStream : public AudioByteStream {
    Q_OBJECT
public:
    explicit BufferedByteStream(QList<QByteArray> chunks, std::optional<QString> failAtEnd = std::nullopt);
    void listen() override;
    void pause() override;
    void resume() override;
    void cancel() override;
    bool cancelled() const { return cancelled_; }

private:
    void pump();

    QList<QByteArray> chunks_;
    std::optional<QString> failAtEnd_;
    bool paused_ = false;
    bool cancelled_ = false;
    bool scheduled_ = false;
};

// What a stream source answers for one byte range.
struct StreamAudioResponse {
    bool rangeRequestsSupported = false;
    std::optional<qint64> sourceLength;
    std::optional<qint64> contentLength;
    std::optional<qint64> offset;
    QString contentType = QStringLiteral("application/octet-stream");
    std::shared_ptr<AudioByteStream> stream;
};

} // namespace tarlo
