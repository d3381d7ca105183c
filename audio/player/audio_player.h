#pragma once

#include "audio/player/audio_player_types.h"
#include "audio/player/audio_session.h"
#include "audio/player/proxy_http_server.h"
#include "audio/player_interface/audio_errors.h"
#include "audio/player_interface/audio_platform.h"
#include "common/completer.h"
#include "common/serial_lane.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <memory>
#include <optional>

namespace tarlo {

class IdleAudioPlayer;

// The pending load of one setAudioSources call.
struct PluginLoadRequest {
    std::optional<int> initialIndex;
    OptMicros initialPosition;
    DefaultShuffleOrder shuffleOrder;
    bool cancelled = false;
};

// A periodic position stream whose tick follows the duration.
class PositionStream : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void position(tarlo::Micros position);
};

// One player deck: publishes its state from the back end's messages and
// drives the back end from the engine's commands.
class AudioPlayer : public QObject {
    Q_OBJECT
public:
    explicit AudioPlayer(std::optional<EqualizerConfigurationMessage> equalizer = std::nullopt,
                         AudioPlatform* platform = nullptr, AudioSession* session = nullptr, QObject* parent = nullptr);
    ~AudioPlayer() override;

    // Synchronous reads.
    const PlayerEvent& playerEvent() const { return playerEvent_; }
    const PlaybackEvent& playbackEvent() const { return playerEvent_.playbackEvent; }
    bool playing() const { return playerEvent_.playing; }
    ProcessingState processingState() const { return playbackEvent().processingState; }
    Micros position() const { return positionOf(playbackEvent()); }
    Micros positionOf(const PlaybackEvent& event) const;
    OptMicros duration() const { return playbackEvent().duration; }
    Micros bufferedPosition() const { return playbackEvent().bufferedPosition; }
    const std::optional<IcyMetadata>& icyMetadata() const { return playbackEvent().icyMetadata; }
    std::optional<int> currentIndex() const { return sequenceState_.clampedCurrentIndex(); }
    const IndexedSourceList& sequence() const { return sequenceState_.sequence; }
    const SequenceState& sequenceState() const { return sequenceState_; }
    double volume() const { return volume_; }
    double speed() const { return speed_; }
    double pitch() const { return pitch_; }
    LoopMode loopMode() const { return sequenceState_.loopMode; }
    bool shuffleModeEnabled() const { return sequenceState_.shuffleModeEnabled; }
    Micros offsetAt(std::optional<int> index) const;
    QList<int> effectiveIndices() const;
    std::optional<int> nextIndex() const;
    bool isActive() const { return active_; }
    bool isDisposed() const { return disposed_; }
    const QString& userAgent() const { return userAgent_; }
    std::map<QString, int> sourceCensus() const;
    AudioPlayerPlatform* currentPlatform() const { return currentPlatform_; }

    // Loading and playlist edits.
    // With `start`, output begins as the file opens, as with a play()
    // issued once the sources are set, when the session lets it play.
    QCoro::Task<OptMicros> setAudioSources(QList<std::shared_ptr<AudioSource>> sources,
                                           std::optional<int> initialIndex = std::nullopt,
                                           OptMicros initialPosition = std::nullopt, bool preload = true,
                                           bool start = false);
    QCoro::Task<OptMicros> setAudioSource(std::shared_ptr<AudioSource> source);
    QCoro::Task<OptMicros> load();
    QCoro::Task<void> addAudioSources(QList<std::shared_ptr<AudioSource>> sources);
    QCoro::Task<void> insertAudioSources(int index, QList<std::shared_ptr<AudioSource>> sources);
    QCoro::Task<void> removeAudioSourceAt(int index);
    QCoro::Task<void> removeAudioSourceRange(int start, int end);
    QCoro::Task<void> moveAudioSource(int from, int to);

    // Transport and processing.
    QCoro::Task<void> play();
    QCoro::Task<void> pause();
    QCoro::Task<void> stop();
    QCoro::Task<void> seek(OptMicros position, std::optional<int> index = std::nullopt);
    QCoro::Task<void> setVolume(double volume);
    QCoro::Task<void> setSpeed(double speed);
    QCoro::Task<void> setPitch(double pitch);
    QCoro::Task<void> setLoopMode(LoopMode mode);
    QCoro::Task<void> disableShuffleMode();
    QCoro::Task<EqualizerStateMessage> setEqualizer(EqualizerConfigurationMessage configuration);
    QCoro::Task<EqualizerStateMessage> equalizerState();
    QCoro::Task<void> setReplayGainBoost(std::map<std::shared_ptr<IndexedAudioSource>, double> dbBySource,
                                         std::map<std::shared_ptr<IndexedAudioSource>, qint64> durationMsBySource,
                                         double currentDb);
    QCoro::Task<void> setReplayGainLevels(std::map<std::shared_ptr<IndexedAudioSource>, double> dbBySource, bool live);
    QCoro::Task<void> dispose();
    // Starts making the back-end player the next load takes up, so that it
    // comes up while the caller still reads what to load. Nothing while one
    // is up or already being made.
    void preparePlatform();

    // A new periodic position stream, owned by the caller.
    std::unique_ptr<PositionStream> createPositionStream(Micros maximumPeriod, Micros minimumPeriod);
    // Its tick: duration / 800, raised to the minimum and lowered to the maximum.
    static Micros positionStreamStep(OptMicros duration, Micros maximumPeriod, Micros minimumPeriod);

    // Retires a deck: volume 0 and pause without waiting, then stop and
    // dispose, each within 4 s; never fails.
    static QCoro::Task<void> stopAndDisposePlayer(AudioPlayer* deck);


    // Used by the sources and their playlist.
    void registerSource(const std::shared_ptr<AudioSource>& source);
    QCoro::Task<void> republishSequence();
    void beginEdit() { ++editsInFlight_; }
    void endEdit() { --editsInFlight_; }
    QCoro::Task<AudioPlayerPlatform*> platform();
    ProxyHttpServer& proxy() { return *proxy_; }
    const std::shared_ptr<ConcatenatingAudioSource>& playlist() const { return playlist_; }

    // Resets the process-wide "first player" marker (tests only).
    static void resetFirstPlayerMarkerForTests();

signals:
    void playerEventChanged(const tarlo::PlayerEvent& event);
    void playbackEventChanged(const tarlo::PlaybackEvent& event);
    void playingChanged(bool playing);
    void processingStateChanged(tarlo::ProcessingState state);
    void durationChanged(tarlo::OptMicros duration);
    void bufferedPositionChanged(tarlo::Micros position);
    void icyMetadataChanged(const std::optional<tarlo::IcyMetadata>& metadata);
    void errorOccurred(const tarlo::PlayerException& error);
    void playerStateChanged(const tarlo::PlayerState& state);
    void positionDiscontinuity(const tarlo::PositionDiscontinuity& discontinuity);
    void sequenceStateChanged(const tarlo::SequenceState& state);
    void currentIndexChanged(std::optional<int> index);
    void loopModeChanged(tarlo::LoopMode mode);
    void shuffleModeEnabledChanged(bool enabled);
    void volumeChanged(double volume);
    void speedChanged(double speed);
    void pitchChanged(double pitch);
    void disposed();

private:
    struct Activation;
    QCoro::Task<OptMicros> setPlatformActive(bool active, bool force = false,
                                             std::optional<Completer<Unit>> playCompleter = std::nullopt,
                                             bool lockHeld = false);
    QCoro::Task<AudioPlayerPlatform*> setPlatform(std::shared_ptr<Activation> context);
    QCoro::Task<AudioPlayerPlatform*> switchPlatform(std::shared_ptr<Activation> context);
    // A back-end player made ahead of the activation that takes it up.
    struct PreparedPlatform {
        QString id;
        std::optional<EqualizerConfigurationMessage> equalizer;
        Completer<AudioPlayerPlatform*> platform;
    };
    QCoro::Task<AudioPlayerPlatform*> createNativePlatform(QString id,
                                                           std::optional<EqualizerConfigurationMessage> equalizer);
    static QCoro::Task<void> releasePrepared(AudioPlatform* registry, PreparedPlatform prepared);
    QCoro::Task<OptMicros> loadIntoPlatform(AudioPlayerPlatform* platform, std::optional<int> initialIndex,
                                            OptMicros initialPosition);
    QCoro::Task<void> disposePlatform(AudioPlayerPlatform* platform);
    QCoro::Task<void> sendPlayRequest(AudioPlayerPlatform* platform, std::optional<Completer<Unit>> completer);
    QCoro::Task<void> stopLocked(bool lockHeld);
    void subscribeToEvents(AudioPlayerPlatform* platform);
    void unsubscribe();
    void handlePlaybackEventMessage(const PlaybackEventMessage& message);
    void handlePlayerDataMessage(const PlayerDataMessage& message);
    void publishPlayerEvent(const PlayerEvent& event);
    // `source`: the item the event was made for, paired with it for the
    // auto-advance detection.
    void publishPlayerEvent(const PlayerEvent& event, const std::shared_ptr<IndexedAudioSource>& source);
    void publishSequenceState(const SequenceState& state);
    void detectAutoAdvance(const PlaybackEvent& previous, const std::shared_ptr<IndexedAudioSource>& previousSource,
                           const PlaybackEvent& current, const std::shared_ptr<IndexedAudioSource>& currentSource);
    std::shared_ptr<IndexedAudioSource> sourceAt(std::optional<int> index) const;
    PlaybackEvent rebased() const;
    static void deleteOldAssetCache();

    AudioPlatform* registry_;
    AudioSession* session_;
    SerialLane platformLock_;
    QString userAgent_ = QStringLiteral("Tarlo Desktop");
    std::optional<EqualizerConfigurationMessage> equalizerConfiguration_;
    bool active_ = false;
    std::optional<Completer<AudioPlayerPlatform*>> platform_;
    AudioPlayerPlatform* currentPlatform_ = nullptr;
    std::optional<Completer<AudioPlayerPlatform*>> nativePlatformFuture_;
    std::optional<PreparedPlatform> prepared_;
    std::unique_ptr<IdleAudioPlayer> idlePlatform_;
    std::vector<std::unique_ptr<IdleAudioPlayer>> retiredIdle_;
    QList<QMetaObject::Connection> subscriptions_;
    std::optional<QString> playerId_;
    std::unique_ptr<ProxyHttpServer> proxy_;
    std::shared_ptr<ConcatenatingAudioSource> playlist_;
    std::map<QString, std::shared_ptr<AudioSource>> registeredSources_;
    bool disposed_ = false;
    // Set as dispose ends the deck's streams: nothing is published after it.
    bool streamsEnded_ = false;
    std::shared_ptr<PluginLoadRequest> loadRequest_;
    int editsInFlight_ = 0;
    // The duration of the loaded item, as the last load or report gave it.
    OptMicros loadedDuration_;
    std::shared_ptr<IndexedAudioSource> lastEventSource_;
    std::optional<int> lastEventIndex_;
    std::optional<int> capturedIndex_;
    QList<int> inverseShuffleIndices_;
    PlayerEvent playerEvent_;
    SequenceState sequenceState_;
    // The source the last published playback event was paired with.
    std::shared_ptr<IndexedAudioSource> lastPairSource_;
    double volume_ = 1.0;
    double speed_ = 1.0;
    double pitch_ = 1.0;
    bool skipSilence_ = false;
    bool seeking_ = false;
    bool platformLoading_ = false;
    int activationCount_ = 0;
    int transportSerial_ = 0;
    // Guarded: a freed player's address may be reused by the next one.
    QPointer<AudioPlayerPlatform> lastBoostPlatform_;
    std::optional<SetReplayGainBoostRequest> lastBoostRequest_;
    QPointer<AudioPlayerPlatform> lastLevelsPlatform_;
    std::optional<SetReplayGainLevelsRequest> lastLevelsRequest_;
};

// Platform errors become the engine's player exceptions.
std::exception_ptr translatePlatformError(const PlatformException& error);

// Stands in while no back-end player is active: keeps an index and a
// position and reports idle.
class IdleAudioPlayer : public AudioPlayerPlatform {
    Q_OBJECT
public:
    IdleAudioPlayer(QString id, AudioPlayer* deck, std::optional<int> errorCode, std::optional<QString> errorMessage);
    ~IdleAudioPlayer() override;

    const std::optional<PlaybackEventMessage>& latest() const { return latest_; }
    OptMicros durationAt(std::optional<int> index) const;

    QCoro::Task<LoadResponse> load(LoadRequest request) override;
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> setSpeed(double) override { co_return; }
    QCoro::Task<void> setPitch(double) override { co_return; }
    QCoro::Task<void> setSkipSilence(bool) override { co_return; }
    QCoro::Task<void> setLoopMode(LoopModeMessage) override { co_return; }
    QCoro::Task<void> setShuffleMode(ShuffleModeMessage) override { co_return; }
    QCoro::Task<void> setAndroidAudioAttributes(int, int, int) override { co_return; }
    QCoro::Task<void> seek(SeekRequest request) override;
    QCoro::Task<void> dispose() override;
    QCoro::Task<void> concatenatingInsertAll(ConcatenatingInsertAllRequest request) override;
    QCoro::Task<void> concatenatingRemoveRange(ConcatenatingRemoveRangeRequest request) override;
    QCoro::Task<void> concatenatingMove(ConcatenatingMoveRequest request) override;
    QCoro::Task<void> setReplayGainLevels(SetReplayGainLevelsRequest) override { co_return; }

    void broadcast();
    std::optional<int> index() const { return index_; }
    Micros position() const { return position_; }

private:
    std::optional<PlaybackEventMessage> latest_;
    Micros position_{0};
    std::optional<int> index_;
    IndexedSourceList sequence_;
    std::optional<int> errorCode_;
    std::optional<QString> errorMessage_;
    QMetaObject::Connection sequenceSubscription_;
};

} // namespace tarlo
