#pragma once

#include "common/required_hook.h"
#include "features/integrations/data/recommendation_service.h"
#include "features/integrations/domain/same_vibes_ranking.h"
#include "features/mixes/data/mix_queue_port.h"
#include "features/mixes/data/recommendation_session_coordinator.h"

#include <QObject>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackClock;
class PlaybackTimer;

struct InstantMixInputs {
    RecommendationSessionCoordinator* coordinator = nullptr;
    MixQueuePort* queue = nullptr;
    PlaybackClock* clock = nullptr;
    RequiredHook<PlaybackSnapshot()> readSnapshot;
    // The recommendation service's server mix.
    RequiredHook<QCoro::Task<RecommendationBatch>(QString seedId, CancellationToken token, int count)> serverMix;
    // The server's song lookup; fails without a client.
    RequiredHook<QCoro::Task<Song>(QString songId, CancellationToken token)> loadSong;
    std::chrono::milliseconds refillTimeout{30000};
};

// The mix the server computes: started from a seed, it queues up to 50
// related songs and tops the queue up whenever four or fewer of its own
// songs are left after the current one, seeded by the song then playing.
class InstantMixNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kBatchSize = 50;
    static constexpr int kRefillThreshold = 4;
    static constexpr std::chrono::milliseconds kRefillHold{1200};
    static constexpr int kRetriesBeforeExhaustion = 5;

    explicit InstantMixNotifier(InstantMixInputs inputs, QObject* parent = nullptr);
    ~InstantMixNotifier() override;

    const InstantMixState& state() const { return state_; }

    QCoro::Task<void> start(QString seedSongId);
    void stop();
    void clearError();
    void clearSnackbar();

    // The listeners of the playback snapshot and the queue replacement epoch.
    void onSnapshotChanged(const PlaybackSnapshot& previous, const PlaybackSnapshot& next);
    void onQueueReplaced();

signals:
    void stateChanged();

private:
    struct Patch {
        std::optional<std::optional<QString>> seedSongId;
        std::optional<bool> refilling;
        std::optional<std::optional<QString>> pendingSnackbar;
        bool clearError = false;
        bool clearSnackbar = false;
    };

    void publish(InstantMixState next);
    void patch(const Patch& change);
    void publishStopped(std::optional<InstantMixError> error = std::nullopt);
    bool isStale(const std::shared_ptr<RecommendationSession>& session, int token) const;
    QCoro::Task<void> refill(QString seedId, bool isInitial = false);
    QCoro::Task<void> doRefill(QString seedId, std::shared_ptr<RecommendationSession> session, int token,
                               bool isInitial);
    QCoro::Task<std::optional<Song>> loadSeedSong(std::shared_ptr<RecommendationSession> session, QString seedId);
    QCoro::Task<int> queueSongs(QList<Song> songs, std::shared_ptr<RecommendationSession> session, int token);
    QCoro::Task<void> restorePrevious(PlaybackSnapshot previous, std::shared_ptr<RecommendationSession> session);
    void scheduleRetry(const QString& seedId, const QString& category);
    void markSeedSpent(const std::shared_ptr<RecommendationSession>& session, const QString& seedId);
    void failStart(const std::shared_ptr<RecommendationSession>& session, InstantMixError error,
                   const QString& category);
    bool beforeHold() const;
    void publishRunning(const QString& seed);
    void publishRefilling(const QString& seed);
    void publishRefillOver();
    void reportPrepared(const std::shared_ptr<RecommendationSession>& session, const RecommendationBatch& batch);
    void completeRefill(const std::shared_ptr<RecommendationSession>& session, int inserted, bool isInitial);
    static MixQueueRestore restoreOf(const PlaybackSnapshot& previous);

    InstantMixInputs inputs_;
    InstantMixState state_;
    std::shared_ptr<RecommendationSession> session_;
    std::shared_ptr<RecommendationSession> refillSession_;
    int refillToken_ = 0;
    std::optional<QSet<QString>> insertedIds_;
    std::optional<qint64> notBeforeMs_;
    int failureCount_ = 0;
    std::unique_ptr<PlaybackTimer> retryTimer_;
    std::optional<QString> spentSeedId_;
    bool starting_ = false;
    bool awaitingSeedSnapshot_ = false;
    // A spent seed asks for the snapshot reaction once its refill is over.
    bool reactAfterRefill_ = false;
};

} // namespace tarlo
