#pragma once

#include "common/completer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;

namespace tarlo {

// A failed answer of the stream server (status or content type).
class SidecarHttpException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// A continuation or a result that cannot be the original file.
class SidecarStateException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct SidecarDownloaderOptions {
    using ClientFactory = std::function<std::unique_ptr<QNetworkAccessManager>()>;
    ClientFactory clientFactory;
    // Waiting for an answer head, and for the next bytes while not held.
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds inactivityTimeout{30000};
    // The back-off before retry n (0-based) is retryUnit * 2^n.
    std::chrono::milliseconds retryUnit{1000};
    // The most bytes a stream without a declared length may write (one with
    // a length ends there); unset: kDefaultMaxUndeclaredBytes.
    std::function<qint64()> maxUndeclaredBytes;
};

// Copies the stream of the song that plays into its rolling-cache file, one
// download at a time, over its own connection: written to a part file beside
// the target and renamed over it only when complete. Resumes with byte
// ranges when the first answer allows it, and can be held by the engine.
class RollingCacheSidecarDownloader : public QObject {
    Q_OBJECT
public:
    using ClientFactory = SidecarDownloaderOptions::ClientFactory;
    using Options = SidecarDownloaderOptions;
    struct StartRequest {
        QString targetPath;
        bool transcodingApplied = false;
        std::function<QCoro::Task<void>(QString)> onComplete;
        std::function<void(double)> onProgress;
        std::function<void()> onFinished;
        QString songId;
        QUrl streamUri;
    };

    static constexpr qint64 kCheckpointBytes = 262144;
    static constexpr int kMaxRetries = 3;
    static constexpr qint64 kChunkBytes = 65536;
    // The rolling cache's default budget: a longer file could never stay.
    static constexpr qint64 kDefaultMaxUndeclaredBytes = qint64(2048) * 1024 * 1024;

    explicit RollingCacheSidecarDownloader(Options options = {}, QObject* parent = nullptr);
    ~RollingCacheSidecarDownloader() override;

    // Virtual so that the engine's tests can stand in for the network.
    virtual QCoro::Task<void> start(StartRequest request);
    virtual QCoro::Task<void> cancel();
    void cancelActive();
    void pause();
    void resume();

    bool isPaused() const { return hold_.has_value(); }
    virtual std::optional<QString> activeSongId() const { return activeSongId_; }
    virtual std::optional<QString> targetPath() const { return targetPath_; }
    virtual std::optional<qint64> receivedBytes() const { return receivedBytes_; }
    virtual std::optional<qint64> expectedBytes() const { return expectedBytes_; }
    virtual std::optional<QString> partPath() const { return partPath_; }
    // All bytes received, over the time data was flowing (holds and retry
    // waits left out); none before a byte, and while under 2 s and under
    // 64 KiB.
    virtual std::optional<double> throughputBytesPerSecond() const;
    // The engine marks the stretches in which the rate matters to it; a
    // start or a cancel ends the mark. The figure does not depend on it.
    virtual void startMeasuring();
    virtual void stopMeasuring();
    bool isMeasuring() const { return measuring_; }

    // For tests of the throughput rule: the figure for these measurements.
    static std::optional<double> throughputFor(std::optional<qint64> received, qint64 elapsedMicros);

private:
    struct Transfer;
    void finish(quint64 generation);
    bool isCurrent(quint64 generation) const { return generation == generation_; }
    QCoro::Task<void> waitWhileHeld(quint64 generation);
    QCoro::Task<void> run(StartRequest request, quint64 generation);
    // Runs the transfer-time stopwatch exactly while receiving and not held.
    void updateStopwatch();

    Options options_;
    std::unique_ptr<QNetworkAccessManager> client_;
    std::optional<Completer<Unit>> done_;
    std::optional<Completer<Unit>> backoffWake_;
    bool receiving_ = false;
    bool measuring_ = false;
    quint64 generation_ = 0;
    std::optional<Completer<Unit>> hold_;
    QElapsedTimer stopwatch_;
    qint64 elapsedBeforeMicros_ = 0;
    std::optional<QString> activeSongId_;
    std::optional<QString> targetPath_;
    std::optional<qint64> receivedBytes_;
    std::optional<QString> partPath_;
    std::optional<qint64> expectedBytes_;
    std::function<void()> onFinished_;
    QPointer<QNetworkReply> activeReply_;
};

// False only for html, json or xml (and +json, +xml) under text/ or
// application/; a missing type passes.
bool isAudioContentType(const QString& contentType);

} // namespace tarlo
