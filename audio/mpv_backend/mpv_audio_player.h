#pragma once

#include "audio/mpv_backend/src/audio_request_batch.h"
#include "audio/mpv_backend/src/deferred_seek.h"
#include "audio/mpv_backend/src/equalizer_chain.h"
#include "audio/mpv_backend/src/replay_gain_boost.h"
#include "audio/player_interface/audio_platform.h"
#include "common/completer.h"
#include "common/serial_lane.h"

#include <memory>
#include <optional>

namespace tarlo {

class LibmpvPlayer;
class IcyMetadataObserver;
struct MpvEntry;

// One back-end player on one mpv instance.
class MpvAudioPlayer : public AudioPlayerPlatform {
    Q_OBJECT
public:
    MpvAudioPlayer(QString id, std::optional<EqualizerConfigurationMessage> equalizer, QObject* parent = nullptr,
                   std::optional<QList<QPair<QString, QString>>> testOutput = std::nullopt);
    ~MpvAudioPlayer() override;

    // Completes once mpv is initialised and the limiter probe has run.
    QCoro::Task<void> ready();

    QCoro::Task<LoadResponse> load(LoadRequest request) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setSpeed(double speed) override;
    QCoro::Task<void> setPitch(double pitch) override;
    QCoro::Task<void> setLoopMode(LoopModeMessage mode) override;
    QCoro::Task<void> setShuffleMode(ShuffleModeMessage mode) override;
    QCoro::Task<void> seek(SeekRequest request) override;
    QCoro::Task<void> concatenatingInsertAll(ConcatenatingInsertAllRequest request) override;
    QCoro::Task<void> concatenatingRemoveRange(ConcatenatingRemoveRangeRequest request) override;
    QCoro::Task<void> concatenatingMove(ConcatenatingMoveRequest request) override;
    QCoro::Task<EqualizerStateMessage> setEqualizer(EqualizerConfigurationMessage configuration) override;
    QCoro::Task<EqualizerStateMessage> getEqualizerState() override;
    QCoro::Task<void> setReplayGainLevels(SetReplayGainLevelsRequest request) override;

    // Called by the back end; ends the mpv instance.
    QCoro::Task<void> release();

    // Synchronous write of the full `af` text for a ReplayGain level.
    bool writeAudioFilters(double levelDb);
    QString afText(const QString& chainText, double levelDb, bool limiterAllowed) const;
    // Writes one `af` text as it is; false when mpv rejects it.
    bool writeAudioFilterText(const QString& text);

    OrderedJson diagnosticsSnapshot() const;
    std::optional<OrderedJson> transportDiagnostics() const override { return diagnosticsSnapshot(); }

    bool limiterSupported() const override { return limiterSupported_; }
    bool boostBlocked() const { return boostBlocked_; }
    bool isDisposed() const { return disposed_; }
    ProcessingStateMessage processingState() const { return processingState_; }
    // The mpv wrapper, for tests and benchmarks that read properties.
    LibmpvPlayer* libmpv() const { return player_.get(); }

private:
    void subscribe();
    PlaybackEventMessage currentEvent() const;
    void publish();
    // The start of the file mpv plays now.
    void resetPosition();
    MpvEntry toEntry(const AudioSourceMessage& source, std::optional<QString>& levelId);
    QCoro::Task<void> observeSeeking();
    QCoro::Task<void> startIcyMetadata();
    QCoro::Task<void> runReady();
    QCoro::Task<void> confirmReadiness(quint64 generation);
    void confirmReadinessNow();
    QCoro::Task<void> confirmReadinessOrFailLoad(quint64 generation);
    // Applies a seek kept while the file could not take it.
    QCoro::Task<void> flushRetainedSeek(quint64 generation);
    // Rebuilds the audio filters with the current settings.
    QCoro::Task<void> reapplyAudio();
    // The equalizer state after a failed audio change: the reason, no chain.
    void recordAudioFailure(const QString& reason);
    QCoro::Task<void> applySeek(Micros position);
    void onSeeking(bool value);
    void onPendingStartHook();
    void onFilterHook();
    void onAudioFilterFailed();
    void onError(const QString& text);
    QCoro::Task<void> applyAudio(std::optional<double> rate, std::optional<double> pitch,
                                 std::optional<EqualizerConfigurationMessage> equalizer);
    QCoro::Task<void> enqueueAudio(std::function<QCoro::Task<void>()> task);
    QCoro::Task<void> checkAppliedChain(QString requested, double pitch);
    double clampLevel(double db) const;

    std::unique_ptr<LibmpvPlayer> player_;
    std::unique_ptr<IcyMetadataObserver> icyMetadata_;
    Completer<Unit> icyMetadataReady_;
    std::optional<Completer<Unit>> ready_;
    bool limiterSupported_ = false;
    bool boostBlocked_ = false;
    ProcessingStateMessage processingState_ = ProcessingStateMessage::idle;
    Micros bufferedPosition_{0};
    Micros position_{0};
    // The mpv playlist entry position_ was read in.
    qint64 positionEntryId_ = -1;
    OptMicros duration_;
    bool requestedPlaying_ = false;
    bool loaded_ = false;
    bool seeking_ = false;
    // Seeks sent to mpv that it has not yet played from.
    int seeksInFlight_ = 0;
    bool disposed_ = false;
    bool seekReady_ = false;
    ReplayGainLevels levels_;
    QList<std::optional<QString>> levelIds_;
    std::optional<std::pair<int, Micros>> pendingStart_;
    bool loadHooksAvailable_ = false;
    Completer<Unit> nativeSeekingReady_;
    std::optional<int> errorCode_;
    std::optional<QString> errorMessage_;
    std::optional<Completer<OptMicros>> loadCompleter_;
    quint64 loadGeneration_ = 0;
    int currentIndex_ = 0;
    bool skipPositionCheck_ = false;
    std::unique_ptr<DeferredSeek> deferredSeek_;
    std::optional<EqualizerConfigurationMessage> equalizer_;
    EqualizerStateMessage equalizerState_;
    // Audio filter changes run one at a time, in order.
    SerialLane audioLane_;
    double rate_ = 1.0;
    double pitch_ = 1.0;
    std::optional<double> sampleRate_;
    EqualizerChain chain_;
    // The last `af` text mpv built without complaint, restored when a later
    // text fails to build at run time.
    QString lastGoodAf_;
    QString lastWrittenAf_;
    bool editingPlaylist_ = false;
    std::unique_ptr<AudioRequestBatch<EqualizerConfigurationMessage>> audioRequests_;
    std::optional<IcyMetadataMessage> icy_;
};

} // namespace tarlo
