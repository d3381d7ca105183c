#pragma once

#include "common/cancellation_token.h"
#include "common/completer.h"
#include "common/required_hook.h"
#include "common/serial_lane.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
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

// The engine's lanes: the main lane that loads, edits and navigations run
// on, the seek lane, and the serial lane of the queue-order changes; and a
// queue edit's run on the main lane, in the order the edits were asked for.
class PlaybackLanes : public QObject {
public:
    struct Deps {
        TarloSupersedingLane::Clock clock;
        RequiredHook<QCoro::Task<void>()> awaitReady;
        // A queue restored as metadata still waits for its sources; an edit
        // that needs them loads them first, on the main lane with its token.
        RequiredHook<bool()> restoredQueuePending;
        RequiredHook<QCoro::Task<void>(OperationToken token)> prepareRestoredQueue;
        // A load is placing its songs: an edit waits for it, once.
        RequiredHook<bool()> loadPlacing;
        // The deck index moves an edit causes are not the player's own.
        RequiredHook<void()> resetIndexEventRecord;
    };

    explicit PlaybackLanes(Deps deps);

    TarloSupersedingLane& main() { return main_; }
    const TarloSupersedingLane& main() const { return main_; }
    TarloSupersedingLane& seek() { return seek_; }
    SerialLane& serialization() { return serialization_; }

    // Runs `action` as an edit on the main lane once every older edit has
    // run; cancelled when the lane cancelled it.
    QCoro::Task<void> runQueueEdit(LaneAction action, bool prepareSources = true);

private:
    Deps deps_;
    TarloSupersedingLane main_;
    TarloSupersedingLane seek_;
    SerialLane serialization_;
    QSet<int> deferredEditIds_;
    int editCounter_ = 0;
};

} // namespace tarlo
