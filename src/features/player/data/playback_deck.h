#pragma once

#include "audio/player/audio_player.h"
#include "audio/player/audio_player_types.h"

#include <QObject>
#include <QVariant>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace tarlo {

// One player deck as the engine drives it. The engine's decks are the audio
// player of the libmpv bridge (AudioPlayerDeck); tests drive a fake that can
// hang or fail any call.
class PlaybackDeck : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~PlaybackDeck() override;

    virtual const PlaybackEvent& playbackEvent() const = 0;
    virtual bool playing() const = 0;
    ProcessingState processingState() const { return playbackEvent().processingState; }
    virtual Micros position() const = 0;
    OptMicros duration() const { return playbackEvent().duration; }
    virtual std::optional<Micros> bufferedPosition() const = 0;
    virtual std::optional<int> currentIndex() const = 0;
    virtual IndexedSourceList sequence() const = 0;
    virtual LoopMode loopMode() const = 0;
    virtual bool shuffleModeEnabled() const = 0;
    virtual QList<int> effectiveIndices() const = 0;
    virtual double volume() const = 0;
    virtual double speed() const = 0;
    // The pitch factor the deck applies (1 = unchanged).
    virtual double pitch() const = 0;

    virtual QCoro::Task<void> setAudioSources(IndexedSourceList sources, std::optional<int> initialIndex,
                                              OptMicros initialPosition, bool preload) = 0;
    // Loads like setAudioSources(..., true) and lets output start with the
    // file instead of after it opened paused, when playback may start now;
    // play() still follows. By default a plain load.
    // Starts making ready what the next load needs, ahead of it. By default
    // nothing.
    virtual void prepare() {}
    virtual QCoro::Task<void> setAudioSourcesStarting(IndexedSourceList sources, std::optional<int> initialIndex)
    {
        co_await setAudioSources(std::move(sources), initialIndex, std::nullopt, true);
    }
    virtual QCoro::Task<void> addAudioSources(IndexedSourceList sources) = 0;
    virtual QCoro::Task<void> insertAudioSources(int index, IndexedSourceList sources) = 0;
    virtual QCoro::Task<void> moveAudioSource(int from, int to) = 0;
    virtual QCoro::Task<void> removeAudioSourceAt(int index) = 0;
    virtual QCoro::Task<void> removeAudioSourceRange(int start, int end) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> seek(OptMicros position, std::optional<int> index) = 0;
    virtual QCoro::Task<void> setLoopMode(LoopMode mode) = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> dispose() = 0;
    // Per-source ReplayGain levels in dB; a live update changes what plays now.
    virtual QCoro::Task<void> setReplayGainLevels(std::map<std::shared_ptr<IndexedAudioSource>, double> dbBySource,
                                                  bool live) = 0;
    // Whether the deck's filter chain has a working peak limiter.
    virtual bool limiterSupported() const = 0;
    // For the diagnostics: the back end's transport map (none without one),
    // and the port of the deck's loopback caching proxy while it runs.
    virtual QVariant transportDiagnostics() const { return {}; }
    virtual std::optional<quint16> proxyPort() const { return std::nullopt; }
    virtual QCoro::Task<void> setSpeed(double speed) = 0;
    virtual QCoro::Task<void> setPitch(double pitchRatio) = 0;
    virtual QCoro::Task<EqualizerStateMessage> setEqualizer(EqualizerConfigurationMessage configuration) = 0;
    virtual QCoro::Task<EqualizerStateMessage> equalizerState() = 0;
    // A periodic position stream, owned by the caller.
    virtual std::unique_ptr<PositionStream> createPositionStream(Micros maximumPeriod, Micros minimumPeriod) = 0;

signals:
    void playbackEventChanged(const tarlo::PlaybackEvent& event);
    void positionDiscontinuity(const tarlo::PositionDiscontinuity& discontinuity);
    void currentIndexChanged(std::optional<int> index);
    void loopModeChanged(tarlo::LoopMode mode);
    void shuffleModeEnabledChanged(bool enabled);
    void bufferedPositionChanged(tarlo::Micros position);
    void errorOccurred(const tarlo::PlayerException& error);
};

// The deck over the libmpv bridge's audio player.
class AudioPlayerDeck : public PlaybackDeck {
    Q_OBJECT
public:
    explicit AudioPlayerDeck(std::unique_ptr<AudioPlayer> player);
    ~AudioPlayerDeck() override;

    AudioPlayer& player() { return *player_; }

    const PlaybackEvent& playbackEvent() const override { return player_->playbackEvent(); }
    bool playing() const override { return player_->playing(); }
    Micros position() const override { return player_->position(); }
    std::optional<Micros> bufferedPosition() const override { return player_->bufferedPosition(); }
    std::optional<int> currentIndex() const override { return player_->currentIndex(); }
    IndexedSourceList sequence() const override { return player_->sequence(); }
    LoopMode loopMode() const override { return player_->loopMode(); }
    bool shuffleModeEnabled() const override { return player_->shuffleModeEnabled(); }
    QList<int> effectiveIndices() const override { return player_->effectiveIndices(); }
    double volume() const override { return player_->volume(); }
    double speed() const override { return player_->speed(); }
    double pitch() const override { return player_->pitch(); }

    QCoro::Task<void> setAudioSources(IndexedSourceList sources, std::optional<int> initialIndex,
                                      OptMicros initialPosition, bool preload) override;
    QCoro::Task<void> setAudioSourcesStarting(IndexedSourceList sources, std::optional<int> initialIndex) override;
    void prepare() override { player_->preparePlatform(); }
    QCoro::Task<void> addAudioSources(IndexedSourceList sources) override;
    QCoro::Task<void> insertAudioSources(int index, IndexedSourceList sources) override;
    QCoro::Task<void> moveAudioSource(int from, int to) override { return player_->moveAudioSource(from, to); }
    QCoro::Task<void> removeAudioSourceAt(int index) override { return player_->removeAudioSourceAt(index); }
    QCoro::Task<void> removeAudioSourceRange(int start, int end) override
    {
        return player_->removeAudioSourceRange(start, end);
    }
    QCoro::Task<void> play() override { return player_->play(); }
    QCoro::Task<void> pause() override { return player_->pause(); }
    QCoro::Task<void> stop() override { return player_->stop(); }
    QCoro::Task<void> seek(OptMicros position, std::optional<int> index) override
    {
        return player_->seek(position, index);
    }
    QCoro::Task<void> setLoopMode(LoopMode mode) override { return player_->setLoopMode(mode); }
    QCoro::Task<void> setVolume(double volume) override { return player_->setVolume(volume); }
    QCoro::Task<void> dispose() override { return player_->dispose(); }
    QCoro::Task<void> setReplayGainLevels(std::map<std::shared_ptr<IndexedAudioSource>, double> dbBySource,
                                          bool live) override
    {
        return player_->setReplayGainLevels(std::move(dbBySource), live);
    }
    bool limiterSupported() const override;
    QVariant transportDiagnostics() const override;
    std::optional<quint16> proxyPort() const override
    {
        return player_->proxy().isRunning() ? player_->proxy().port() : std::nullopt;
    }
    QCoro::Task<void> setSpeed(double speed) override { return player_->setSpeed(speed); }
    QCoro::Task<void> setPitch(double pitchRatio) override { return player_->setPitch(pitchRatio); }
    QCoro::Task<EqualizerStateMessage> setEqualizer(EqualizerConfigurationMessage configuration) override
    {
        return player_->setEqualizer(std::move(configuration));
    }
    QCoro::Task<EqualizerStateMessage> equalizerState() override { return player_->equalizerState(); }
    std::unique_ptr<PositionStream> createPositionStream(Micros maximumPeriod, Micros minimumPeriod) override
    {
        return player_->createPositionStream(maximumPeriod, minimumPeriod);
    }

private:
    std::unique_ptr<AudioPlayer> player_;
};

// Makes one deck; the equalizer set-up is passed only on the libmpv back end.
using PlaybackDeckFactory =
    std::function<std::unique_ptr<PlaybackDeck>(std::optional<EqualizerConfigurationMessage> equalizer)>;

// Decks over the registered audio platform (or the one given).
PlaybackDeckFactory audioPlayerDeckFactory(AudioPlatform* platform = nullptr);

} // namespace tarlo
