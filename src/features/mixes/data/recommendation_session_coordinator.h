#pragma once

#include "common/cancellation_token.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarlo {

struct PlaybackSnapshot;

namespace recommendation_session_enums {
Q_NAMESPACE
// The mix that owns a session.
enum class RecommendationMode { personalRadio, sameVibes, serverMix };
Q_ENUM_NS(RecommendationMode)
// Where the session's mix stands; its name is the diagnostics' stage.
enum class RecommendationPhase { idle, preparing, prepared, active, refilling, failed, retryPending, retryExhausted };
Q_ENUM_NS(RecommendationPhase)
} // namespace recommendation_session_enums
using recommendation_session_enums::RecommendationMode;
using recommendation_session_enums::RecommendationPhase;

// "RecommendationMode.sameVibes".
QString recommendationModeText(RecommendationMode mode);

// What the screens and the diagnostics see of the running mix.
struct RecommendationSessionStatus {
    qint64 generation = 0;
    std::optional<RecommendationMode> mode;
    std::optional<QString> seedId;
    RecommendationPhase phase = RecommendationPhase::idle;
    std::optional<QString> source;
    int candidateCount = 0;
    int insertedCount = 0;
    std::optional<QString> errorCategory;
    int retryCount = 0;
    bool operator==(const RecommendationSessionStatus&) const = default;
};

// The fields a report gives; absent ones keep their value.
struct RecommendationReport {
    std::optional<int> candidateCount = std::nullopt;
    std::optional<QString> errorCategory = std::nullopt;
    std::optional<int> insertedCount = std::nullopt;
    std::optional<int> retryCount = std::nullopt;
    std::optional<QString> source = std::nullopt;
};

// One session of one mix. The mix keeps the handle and compares it by
// identity; every outside request of its refills runs through run(), so an
// ended session cancels them in flight.
class RecommendationSession : public std::enable_shared_from_this<RecommendationSession> {
public:
    RecommendationSession(qint64 generation, RecommendationMode mode)
        : generation_(generation)
        , mode_(mode)
    {
    }

    qint64 generation() const { return generation_; }
    RecommendationMode mode() const { return mode_; }
    const std::optional<QString>& cancelReason() const { return cancelReason_; }
    std::size_t requestsInFlight() const { return tokens_.size(); }

    // The first reason is kept; every request in flight is cancelled with it.
    void cancel(const QString& reason);

    // Runs work with a token of this session (cancelled from the start when
    // the session already is), passing on its result or failure. The session
    // must be held by a shared pointer; the run keeps it alive.
    template <typename T>
    QCoro::Task<T> run(std::function<QCoro::Task<T>(CancellationToken)> work)
    {
        const std::shared_ptr<RecommendationSession> self = shared_from_this();
        const CancellationToken token = enlist();
        std::exception_ptr failure;
        std::optional<T> result;
        try {
            result.emplace(co_await work(token));
        } catch (...) {
            failure = std::current_exception();
        }
        self->release(token);
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return std::move(*result);
    }

private:
    CancellationToken enlist();
    void release(const CancellationToken& token);

    qint64 generation_;
    RecommendationMode mode_;
    std::vector<CancellationToken> tokens_;
    std::optional<QString> cancelReason_;
};

// Owns the current recommendation session: at most one mix works at a time.
// It also ends the session by itself when the queue is replaced, runs empty,
// an internet radio stream plays, or the server connection changes.
class RecommendationSessionCoordinator : public QObject {
    Q_OBJECT
public:
    explicit RecommendationSessionCoordinator(QObject* parent = nullptr);
    ~RecommendationSessionCoordinator() override;

    const RecommendationSessionStatus& status() const { return status_; }
    const std::shared_ptr<RecommendationSession>& current() const { return current_; }

    std::shared_ptr<RecommendationSession> begin(RecommendationMode mode, std::optional<QString> seedId = std::nullopt);
    // Without a session: ends whatever runs, and always publishes a new
    // generation. With one: only when that session is still current.
    void stop(const std::shared_ptr<RecommendationSession>& session = nullptr);
    void report(const std::shared_ptr<RecommendationSession>& session, RecommendationPhase phase,
                const RecommendationReport& fields = {});
    bool isCurrent(const std::shared_ptr<RecommendationSession>& session) const;

    // The inputs of the automatic ends.
    void observeQueueReplacementEpoch(qint64 epoch);
    void observePlayback(const PlaybackSnapshot& snapshot);
    // The active client's identity key; none while there is no client.
    void observeClientIdentity(const std::optional<QString>& identityKey);

signals:
    void statusChanged();

private:
    void publish(RecommendationSessionStatus status);

    RecommendationSessionStatus status_;
    std::shared_ptr<RecommendationSession> current_;
    std::optional<qint64> queueEpoch_;
    std::optional<bool> queueWasEmpty_;
    std::optional<std::optional<QString>> clientIdentity_;
};

} // namespace tarlo
