#pragma once

#include "api/sync_request_scope.h"
#include "common/ordered_json.h"
#include "features/library/domain/library_sync_state.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

namespace tarlo {

// The running diagnostic record of one attempt of a sync run, written as
// JSON into the attempt's telemetry while the run goes and once more at its
// end. Writing is best effort: a failed write is counted and logged once.
// The request scope must outlive the recorder.
class SyncAttemptRecorder {
public:
    using TelemetryWriter = std::function<QCoro::Task<void>(OrderedJson)>;

    static constexpr int kMaxFinishedPhases = 31;
    static constexpr std::chrono::seconds kCheckpointInterval{5};

    SyncAttemptRecorder(qint64 requestId, qint64 attemptId, const SyncRequestScope* scope, TelemetryWriter writer,
                        std::chrono::milliseconds checkpointInterval = kCheckpointInterval);
    ~SyncAttemptRecorder();
    SyncAttemptRecorder(const SyncAttemptRecorder&) = delete;
    SyncAttemptRecorder& operator=(const SyncAttemptRecorder&) = delete;

    void observe(const LibrarySyncState& state);
    QCoro::Task<void> finish(LibrarySyncState finalState);
    QCoro::Task<void> markFailed();
    QCoro::Task<void> close();

    // The object a write stores now.
    OrderedJson attemptObject() const;
    int checkpointFailures() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace tarlo
