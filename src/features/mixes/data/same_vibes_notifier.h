#pragma once

#include "api/lastfm_api_client.h"
#include "common/required_hook.h"
#include "features/integrations/data/same_vibes_deezer_pool.h"
#include "features/integrations/domain/integration_feature.h"
#include "features/integrations/domain/same_vibes_ranking.h"
#include "features/mixes/data/mix_queue_port.h"
#include "features/mixes/data/recommendation_session_coordinator.h"
#include "features/mixes/data/same_vibes_mapping.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

namespace tarlo {

class PlaybackClock;
class PlaybackTimer;
class SubsonicApiClient;

struct SameVibesInputs {
    RecommendationSessionCoordinator* coordinator = nullptr;
    MixQueuePort* queue = nullptr;
    PlaybackClock* clock = nullptr;
    // The published snapshot (playerStateProvider).
    RequiredHook<PlaybackSnapshot()> readSnapshot;
    // The engine's own queue ids; none without an engine.
    RequiredHook<std::optional<QStringList>()> readEngineQueueIds;
    RequiredHook<std::optional<PlaybackQueueItem>()> readCurrentItem;
    RequiredHook<std::shared_ptr<SubsonicApiClient>()> client;
    RequiredHook<PreferredMixMode()> readMode;
    RequiredHook<bool(IntegrationFeature)> allowsFeature;
    RequiredHook<LastFmApiClient*()> lastFm;
    // Whether the Last.fm key is the application's own.
    RequiredHook<bool()> lastFmBundledKey;
    // Song keys of library songs by id (sameVibesQueueSongKeyLookupProvider).
    RequiredHook<QCoro::Task<QSet<QString>>(QStringList ids)> queueSongKeys;
    // sameVibesAlbumSongCountLookupProvider.
    RequiredHook<QCoro::Task<QHash<QString, std::optional<qint64>>>(QStringList albumIds)> albumSongCounts;
    // The downloaded and rolling-cache song ids, or empty when they are not
    // to be had within a moment.
    RequiredHook<QCoro::Task<QSet<QString>>()> downloadedIds;
    RequiredHook<QCoro::Task<QSet<QString>>()> cachedIds;
    // A Deezer pool for one session, running its requests through `runner`;
    // the album names of the library artist feed the artist match.
    RequiredHook<std::unique_ptr<SameVibesDeezerPool>(SameVibesDeezerPool::LegRunner runner,
                                                       std::optional<QString> libraryArtistId)>
        makeDeezerPool;
    // A number in 0..bound-1 (retry jitter).
    RequiredHook<int(int bound)> random;
};

// Keeps the queue going with songs like a seed song: whenever four or fewer
// of its own songs are left after the current one, it asks Last.fm or the
// Deezer catalogue for similar songs, finds them on the server, falls back
// to the server's similar songs and appends the result.
class SameVibesNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefillThreshold = 4;
    static constexpr int kMappedTarget = 10;
    static constexpr int kRetriesBeforeParking = 5;
    static constexpr std::chrono::milliseconds kRefillHold{1200};
    static constexpr std::chrono::milliseconds kFailedStartHold{3000};
    static constexpr std::chrono::milliseconds kFirstLegDeadline{6000};
    static constexpr std::chrono::milliseconds kLaterLegDeadline{20000};
    static constexpr std::chrono::milliseconds kPoolTopUpWait{12000};

    explicit SameVibesNotifier(SameVibesInputs inputs, QObject* parent = nullptr);
    ~SameVibesNotifier() override;

    const SameVibesState& state() const { return state_; }
    const std::optional<SameVibesRefillRecord>& lastRefill() const { return lastRefill_; }
    const QStringList& likedSongIds() const { return likedSongIds_; }
    QString legSource() const { return legSource_; }

    QCoro::Task<void> start(QString seedSongId);
    void stop();
    void clearError();
    void clearSnackbar();

    // The listeners: the playback snapshot, the queue replacement epoch and
    // the playback position (followed only while the mix runs).
    void onSnapshotChanged(const std::optional<PlaybackSnapshot>& previous, const PlaybackSnapshot& next);
    void onQueueReplaced();
    void onPosition(std::chrono::microseconds position);

    struct SeedMetadata {
        QString artist;
        QString title;
        std::optional<Song> song;
        std::optional<QString> artistId;
        std::optional<QString> serverSongId;
    };
    struct DeezerLegReport {
        SameVibesDeezerPool* pool = nullptr;
        bool poolCreated = false;
        int poolSize = 0;
        int featuresUsed = 0;
        int likedSignals = 0;
        bool primary = false;
        std::optional<OrderedJson> diagnostics;
    };
    struct Refill;

signals:
    void stateChanged();

private:
    void publish(SameVibesState next);
    void patch(std::optional<bool> refilling, bool clearError = false,
               std::optional<QString> pendingSnackbar = std::nullopt);
    bool isCurrentSession(const std::shared_ptr<RecommendationSession>& session) const;
    void reportFailure(const std::shared_ptr<RecommendationSession>& session, SameVibesError error);
    void resetTracker();
    void updateTracker(const PlaybackSnapshot& snapshot);
    void scheduleRetry(const QString& reason, const QString& seedId);
    void armBackoff();
    void cancelTimers();
    void turnOff(SameVibesError error);
    QStringList engineQueueIds() const;

    QCoro::Task<void> refill(bool isInitial = false);
    QCoro::Task<void> runRefill(std::shared_ptr<Refill> work);
    QCoro::Task<std::optional<SeedMetadata>> resolveSeedMetadata(std::shared_ptr<SubsonicApiClient> client,
                                                                 QString seedId,
                                                                 std::shared_ptr<RecommendationSession> session);
    QCoro::Task<LastFmTrackFetchResult> fetchRecommendations(std::shared_ptr<Refill> work,
                                                              std::optional<SeedMetadata> anchor);
    QCoro::Task<LastFmTrackFetchResult> deezerLeg(std::shared_ptr<Refill> work, std::optional<SeedMetadata> anchor);
    QCoro::Task<LastFmTrackFetchResult> buildDeezerRecommendations(std::shared_ptr<Refill> work, SeedMetadata anchor);
    QCoro::Task<void> runPoolRequest(SameVibesDeezerPool::LegBody body, bool leg);
    QCoro::Task<bool> flush(std::shared_ptr<Refill> work, QList<Song> songs);
    QCoro::Task<bool> fillFrom(std::shared_ptr<Refill> work, QString serverSongId, std::optional<QString> seedTitle);
    void failUnloadableSeed(const std::shared_ptr<Refill>& work);
    QCoro::Task<void> restorePreviousQueue(std::shared_ptr<Refill> work);
    void finishRecord(const std::shared_ptr<Refill>& work, bool parked);

    SameVibesInputs inputs_;
    SameVibesState state_;
    std::shared_ptr<RecommendationSession> session_;
    std::unique_ptr<PlaybackTimer> retryTimer_;
    std::unique_ptr<PlaybackTimer> backoffTimer_;
    bool evaluatingAfterBackoff_ = false;
    bool followingPosition_ = false;
    std::optional<qint64> notBeforeMs_;
    int failures_ = 0;
    std::optional<QString> parkedSeedId_;
    std::optional<QSet<QString>> insertedIds_;
    std::optional<QSet<QString>> insertedKeys_;
    std::optional<QString> sessionSeedId_;
    std::optional<SeedMetadata> sessionSeedMetadata_;
    QStringList likedSongIds_;
    QHash<QString, QString> artistBySongId_;
    std::optional<QString> trackedSongId_;
    std::chrono::microseconds trackedDuration_{0};
    std::chrono::microseconds listenedTime_{0};
    std::chrono::microseconds lastPosition_{0};
    QString legSource_ = QStringLiteral("lastFm");
    std::shared_ptr<SameVibesDeezerPool> deezerPool_;
    QList<qint64> lastRankedTopIds_;
    std::optional<CancellationToken> deezerLegToken_;
    std::optional<SameVibesRefillRecord> lastRefill_;
    bool starting_ = false;
    bool awaitingSeedSnapshot_ = false;
};

} // namespace tarlo
