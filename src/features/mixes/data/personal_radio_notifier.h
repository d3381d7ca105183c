#pragma once

#include "common/required_hook.h"
#include "features/integrations/data/recommendation_service.h"
#include "features/mixes/data/mix_queue_port.h"
#include "features/mixes/data/recommendation_session_coordinator.h"

#include <QDateTime>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

namespace tarlo {

class PlaybackClock;
class PlaybackTimer;

struct PersonalRadioState {
    bool enabled = false;
    bool busy = false;
    RecommendationIssue issue = RecommendationIssue::none;
    std::optional<RecommendationSource> source;
    int lastInsertedCount = 0;
    int failureCount = 0;
    bool operator==(const PersonalRadioState&) const = default;
};

struct RadioStartResult {
    int insertedCount = 0;
    RecommendationIssue issue = RecommendationIssue::none;
    RecommendationIssue secondaryIssue = RecommendationIssue::none;
    bool operator==(const RadioStartResult&) const = default;
};

struct PersonalRadioInputs {
    RecommendationSessionCoordinator* coordinator = nullptr;
    MixQueuePort* queue = nullptr;
    PlaybackClock* clock = nullptr;
    // The published snapshot (playerStateProvider).
    RequiredHook<PlaybackSnapshot()> readSnapshot;
    // The engine's own, newer snapshot; none without an engine.
    RequiredHook<std::optional<PlaybackSnapshot>()> readEngineSnapshot;
    // RecommendationService.personalRadioBatch.
    RequiredHook<QCoro::Task<RecommendationBatch>(RadioFilters filters, CancellationToken token, QSet<QString> excluded)>
        personalRadioBatch;
    // How long a refill waits for its batch; a start waits as long as it
    // takes, the listener sees it busy and may stop it.
    std::chrono::milliseconds requestTimeout{30000};
};

// The radio drawn from the listener's own library: a batch replaces the
// queue, and a new one is appended whenever four or fewer songs are left
// after the current one.
class PersonalRadioNotifier : public QObject {
    Q_OBJECT
public:
    static constexpr int kRefillThreshold = 4;
    static constexpr int kRetriesBeforeExhaustion = 5;
    static constexpr int kRecentLimit = 200;

    explicit PersonalRadioNotifier(PersonalRadioInputs inputs, QObject* parent = nullptr);
    ~PersonalRadioNotifier() override;

    const PersonalRadioState& state() const { return state_; }
    const QStringList& recentIds() const { return recentIds_; }
    const RadioFilters& filters() const { return filters_; }

    QCoro::Task<RadioStartResult> start(RadioFilters filters = {}, bool autoPlay = true,
                                        std::function<bool()> isCurrent = {});
    // Starts again with the filters of the last start.
    QCoro::Task<RadioStartResult> retry();
    void stop();
    // The engine's report that playback rests on the last song of the queue.
    void noteQueueEnd(int index, const QString& songId);
    void clearQueueEnd();

    // The listeners: the playback snapshot, the queue replacement epoch and
    // the server's reachability (each new check result).
    void onSnapshot(const PlaybackSnapshot& previous, const PlaybackSnapshot& next);
    void onQueueReplaced();
    void onReachability(bool online, const std::optional<QDateTime>& lastCheckedAt);

signals:
    void stateChanged();

private:
    void publish(PersonalRadioState next);
    void reset();
    bool isCurrent(const std::shared_ptr<RecommendationSession>& session) const;
    PlaybackSnapshot engineSnapshot() const;
    QSet<QString> exclusionsFrom(const PlaybackSnapshot& snapshot) const;
    void remember(const QStringList& ids);
    QCoro::Task<RecommendationBatch> fetchBatch(std::shared_ptr<RecommendationSession> session, QSet<QString> excluded,
                                                bool limited);
    QCoro::Task<void> restorePrevious(PlaybackSnapshot previous, std::shared_ptr<RecommendationSession> session);
    QCoro::Task<void> refill();
    void scheduleRetry(const std::shared_ptr<RecommendationSession>& session, RecommendationIssue issue);
    void maybeResumeAfterQueueEnd(const std::shared_ptr<RecommendationSession>& session,
                                  const std::optional<std::pair<int, QString>>& marker, int oldLength,
                                  const std::optional<QString>& oldLast, const QString& firstInserted);

    PersonalRadioInputs inputs_;
    PersonalRadioState state_;
    std::shared_ptr<RecommendationSession> session_;
    RadioFilters filters_;
    QStringList recentIds_;
    bool starting_ = false;
    bool refilling_ = false;
    std::optional<std::pair<int, QString>> queueEndMarker_;
    std::optional<qint64> nextRetryAtMs_;
    int failureCount_ = 0;
    std::unique_ptr<PlaybackTimer> retryTimer_;
    std::optional<QDateTime> lastCheckedAt_;
};

} // namespace tarlo
