#pragma once

#include "audio/player_interface/player_messages.h"
#include "common/ordered_json.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

namespace tarlo {

// One back-end player. Requests are coroutines; state comes back through the
// two signals. Operations a back end does not offer fail with
// NotImplementedError carrying the text of their default.
class AudioPlayerPlatform : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayerPlatform(QString id, QObject* parent = nullptr);
    ~AudioPlayerPlatform() override;

    const QString& id() const { return id_; }

    virtual QCoro::Task<LoadResponse> load(LoadRequest request) = 0;
    virtual QCoro::Task<void> play() = 0;
    virtual QCoro::Task<void> pause() = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> setSpeed(double speed) = 0;
    virtual QCoro::Task<void> setPitch(double pitch) = 0;
    virtual QCoro::Task<void> setSkipSilence(bool enabled);
    virtual QCoro::Task<void> setLoopMode(LoopModeMessage mode) = 0;
    virtual QCoro::Task<void> setShuffleMode(ShuffleModeMessage mode) = 0;
    virtual QCoro::Task<void> seek(SeekRequest request) = 0;
    virtual QCoro::Task<void> setAndroidAudioAttributes(int contentType, int flags, int usage);
    virtual QCoro::Task<void> dispose();
    virtual QCoro::Task<void> concatenatingInsertAll(ConcatenatingInsertAllRequest request) = 0;
    virtual QCoro::Task<void> concatenatingRemoveRange(ConcatenatingRemoveRangeRequest request) = 0;
    virtual QCoro::Task<void> concatenatingMove(ConcatenatingMoveRequest request) = 0;
    virtual QCoro::Task<EqualizerStateMessage> setEqualizer(EqualizerConfigurationMessage configuration);
    virtual QCoro::Task<EqualizerStateMessage> getEqualizerState();
    virtual QCoro::Task<void> setReplayGainBoost(SetReplayGainBoostRequest request);
    virtual QCoro::Task<void> setReplayGainLevels(SetReplayGainLevelsRequest request) = 0;
    // Whether boosts can lean on a peak limiter in the filter chain.
    virtual bool limiterSupported() const { return false; }
    // What support reads about the transport of this player; none when it has nothing to say.
    virtual std::optional<OrderedJson> transportDiagnostics() const { return std::nullopt; }

signals:
    void playbackEvent(const tarlo::PlaybackEventMessage& event);
    void playerData(const tarlo::PlayerDataMessage& data);

private:
    QString id_;
};

// The process-wide audio platform: creates and disposes back-end players.
class AudioPlatform : public QObject {
    Q_OBJECT
public:
    ~AudioPlatform() override;

    // The registered platform, or null before start-up registered one.
    static AudioPlatform* instance();
    static void setInstance(std::shared_ptr<AudioPlatform> platform);

    // The player is owned by the platform until disposePlayer.
    virtual QCoro::Task<AudioPlayerPlatform*> init(InitRequest request) = 0;
    virtual QCoro::Task<void> disposePlayer(DisposePlayerRequest request) = 0;
    virtual QCoro::Task<void> disposeAllPlayers() = 0;

protected:
    AudioPlatform() = default;
};

} // namespace tarlo
