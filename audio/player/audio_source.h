#pragma once

#include "audio/player/stream_audio_response.h"
#include "common/completer.h"
#include "audio/player_interface/player_messages.h"
#include "common/serial_lane.h"

#include <QUrl>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <random>

namespace tarlo {

class AudioPlayer;
class IndexedAudioSource;

using IndexedSourceList = QList<std::shared_ptr<IndexedAudioSource>>;

// The play order of a playlist: every position exactly once.
class DefaultShuffleOrder {
public:
    DefaultShuffleOrder();
    explicit DefaultShuffleOrder(std::mt19937 random);

    QList<int> indices;

    void insert(int index, int count);
    void removeRange(int start, int end);
    void clear() { indices.clear(); }
    void shuffle(std::optional<int> initialIndex = std::nullopt);

private:
    std::mt19937 random_;
};

class AudioSource : public std::enable_shared_from_this<AudioSource> {
public:
    virtual ~AudioSource();

    QString id;
    AudioPlayer* player = nullptr;

    // Sets the player and registers the source with it.
    virtual void attach(AudioPlayer* owner);
    virtual QCoro::Task<void> setup();
    virtual IndexedSourceList sequence() = 0;
    virtual QList<int> shuffleIndices() = 0;
    virtual void shuffle(std::optional<int> initialIndex) {}
    virtual AudioSourceMessage toMessage() const = 0;
    // Called once when the deck is disposed.
    virtual void disposeSource() {}
    virtual bool isStream() const { return false; }
    virtual QString kindName() const = 0;

    // Picks DASH, HLS or progressive from the URI's path or fragment.
    static std::shared_ptr<IndexedAudioSource> uri(const QUrl& uri, std::optional<HeaderMap> headers = std::nullopt,
                                                   bool options = false, Micros positionOffset = Micros(0),
                                                   QVariant tag = {});

    static QString newId();

protected:
    AudioSource();
};

class IndexedAudioSource : public AudioSource {
public:
    Micros positionOffset{0};
    QVariant tag;
    OptMicros duration;
    std::optional<double> replayGainDb;

    IndexedSourceList sequence() override;
    QList<int> shuffleIndices() override { return {0}; }
};

class UriAudioSource : public IndexedAudioSource {
public:
    QUrl uriValue;
    std::optional<HeaderMap> headers;
    std::optional<QUrl> overrideUri;

    QCoro::Task<void> setup() override;
    // The source's headers plus the deck's user agent once attached.
    std::optional<HeaderMap> mergedHeaders() const;
    QString effectiveUri() const;

protected:
    AudioSourceMessage uriMessage(AudioSourceMessage::Kind kind) const;
};

class ProgressiveAudioSource : public UriAudioSource {
public:
    bool hasOptions = false;
    AudioSourceMessage toMessage() const override;
    QString kindName() const override { return QStringLiteral("ProgressiveAudioSource"); }
};

class DashAudioSource : public UriAudioSource {
public:
    AudioSourceMessage toMessage() const override { return uriMessage(AudioSourceMessage::Kind::dash); }
    QString kindName() const override { return QStringLiteral("DashAudioSource"); }
};

class HlsAudioSource : public UriAudioSource {
public:
    AudioSourceMessage toMessage() const override { return uriMessage(AudioSourceMessage::Kind::hls); }
    QString kindName() const override { return QStringLiteral("HlsAudioSource"); }
};

// A source whose bytes the application produces; served over the deck's
// loopback proxy.
class StreamAudioSource : public IndexedAudioSource {
public:
    std::optional<QUrl> proxyUri;

    QCoro::Task<void> setup() override;
    AudioSourceMessage toMessage() const override;
    bool isStream() const override { return true; }
    QString kindName() const override { return QStringLiteral("StreamAudioSource"); }

    // [start, end) with end exclusive; the cancellation completes when the
    // client goes away.
    virtual QCoro::Task<StreamAudioResponse> request(std::optional<qint64> start, std::optional<qint64> end,
                                                     Completer<Unit> proxyRequestCancellation) = 0;
    // Called when the source leaves the playlist.
    virtual void release() {}
    virtual bool isLockCaching() const { return false; }
    virtual bool isLockCacheFollower() const { return false; }
};

class ConcatenatingAudioSource : public AudioSource {
public:
    ConcatenatingAudioSource();

    QList<std::shared_ptr<AudioSource>> children;
    bool useLazyPreparation = true;
    DefaultShuffleOrder shuffleOrder;

    void attach(AudioPlayer* owner) override;
    QCoro::Task<void> setup() override;
    IndexedSourceList sequence() override;
    QList<int> shuffleIndices() override;
    void shuffle(std::optional<int> initialIndex) override;
    AudioSourceMessage toMessage() const override;
    QString kindName() const override { return QStringLiteral("ConcatenatingAudioSource"); }

    QCoro::Task<void> setChildren(QList<std::shared_ptr<AudioSource>> newChildren, DefaultShuffleOrder order);
    QCoro::Task<void> addChildren(QList<std::shared_ptr<AudioSource>> added);
    QCoro::Task<void> insertChildren(int index, QList<std::shared_ptr<AudioSource>> added);
    QCoro::Task<void> removeChildRange(int start, int end);
    QCoro::Task<void> removeChildAt(int index) { return removeChildRange(index, index + 1); }
    QCoro::Task<void> moveChild(int currentIndex, int newIndex);

    std::shared_ptr<AudioSource> operator[](int index) const { return children.at(index); }

private:
    QCoro::Task<void> insertLocked(int index, QList<std::shared_ptr<AudioSource>> added);
    void releaseRemoved(const QList<std::shared_ptr<AudioSource>>& removed);

    SerialLane editLock_;
};

} // namespace tarlo
