#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// The cancellation flag of one piece of lane work; checked by the work at
// its own checkpoints, never enforced by force.
using OperationToken = CancellationToken;

namespace playback_lane_enums {
Q_NAMESPACE
enum class TarloLaneWorkKind { idle, edit, fill, navigate, supersede };
Q_ENUM_NS(TarloLaneWorkKind)
} // namespace playback_lane_enums
using playback_lane_enums::TarloLaneWorkKind;

QString laneWorkKindName(TarloLaneWorkKind kind);

// The caller's view of one lane work: completes when the work finished,
// failed (with its error) or was cancelled (normally).
using LaneFuture = Completer<Unit>;
using LaneAction = std::function<QCoro::Task<void>(OperationToken)>;

// A FIFO of work run one at a time where newer work cancels the older work
// it makes pointless (see the enqueue operations).
class TarloSupersedingLane {
public:
    using Clock = std::function<qint64()>; // milliseconds, monotonic

    explicit TarloSupersedingLane(Clock clock = {});
    ~TarloSupersedingLane();
    TarloSupersedingLane(const TarloSupersedingLane&) = delete;
    TarloSupersedingLane& operator=(const TarloSupersedingLane&) = delete;

    // Cancels idle work first.
    LaneFuture enqueueEdit(LaneAction action);
    // Cancels everything but edits first.
    LaneFuture enqueueNavigate(LaneAction action);
    // Cancels everything first (kind supersede).
    LaneFuture enqueueNavigation(LaneAction action);
    // Cancels nothing.
    LaneFuture enqueueFill(LaneAction action);
    // Added only when the lane is idle.
    std::optional<LaneFuture> tryEnqueueIdle(LaneAction action);

    void cancelAll();
    void cancelForNavigate();
    // Completes once no work runs: a cancelled work's caller is told at
    // once, but the work itself still runs to its next checkpoint.
    Completer<Unit> whenDrained();

    bool isIdle() const { return !current_ && waiting_.empty(); }
    bool isBusy() const { return !isIdle(); }
    int pendingMutationCount() const;
    // Waiting works that are not idle.
    int waitingCount() const { return int(waiting_.size()); }
    std::optional<TarloLaneWorkKind> currentKind() const;
    QVariantMap diagnostics() const;

    // Called each time the drain loop finds the lane empty.
    void setOnDrained(std::function<void()> listener) { onDrained_ = std::move(listener); }

private:
    struct Work {
        LaneAction action;
        TarloLaneWorkKind kind;
        OperationToken token;
        LaneFuture completer;
        void cancel();
    };

    LaneFuture submit(TarloLaneWorkKind kind, LaneAction action);
    QCoro::Task<void> drain();
    qint64 now() const;

    std::shared_ptr<Work> current_;
    std::deque<std::shared_ptr<Work>> waiting_;
    bool draining_ = false;
    std::optional<qint64> currentStartedAt_;
    std::function<void()> onDrained_;
    std::optional<Completer<Unit>> drained_;
    Clock clock_;
    // Set by the destructor so a drain loop still waiting on an action
    // does not touch the lane afterwards.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace tarlo
