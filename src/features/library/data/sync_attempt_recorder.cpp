/*
 * Keeps the record of one sync attempt and writes it as JSON snapshots through the given writer.
 * observe() splits the attempt into phases; the timer and each phase change ask for a snapshot,
 * and closing asks for the last one and waits for it. Requests are merged, so a single write loop
 * runs at a time and goes round again while new ones came in. The state sits in a shared Impl,
 * which a running write keeps alive even after the recorder is gone.
 */
#include "features/library/data/sync_attempt_recorder.h"

#include "common/app_logger.h"
#include "common/completer.h"
#include "common/detached_task.h"
#include "common/error_description.h"

#include <QElapsedTimer>
#include <QTimer>

#include <deque>
#include <optional>

namespace tarlo {

namespace {

std::string isoUtc(const QDateTime& time)
{
    return time.toUTC().toString(Qt::ISODateWithMs).toStdString();
}

// Lets only the listed words through: an absent status becomes null and any other text becomes
// "unknown".
OrderedJson candidateStatusJson(const std::optional<QString>& status)
{
    if (!status) {
        return nullptr;
    }
    static const QStringList known{QStringLiteral("collecting"), QStringLiteral("validating"), QStringLiteral("ready"),
                                   QStringLiteral("applying"), QStringLiteral("awaitingDeletionConfirmation")};
    return known.contains(*status) ? jsonString(*status) : OrderedJson("unknown");
}

// A stopwatch that can be stopped and then keeps its reading.
struct Stopwatch {
    QElapsedTimer timer;
    std::optional<qint64> stoppedMicros;
    void restart()
    {
        timer.start();
        stoppedMicros.reset();
    }
    void stop()
    {
        // Only the first stop counts; later ones keep its reading until restart(). The division
        // drops the remainder, so 1,999 ns reads as 1 microsecond.
        if (!stoppedMicros) {
            stoppedMicros = timer.nsecsElapsed() / 1000;
        }
    }
    qint64 micros() const { return stoppedMicros ? *stoppedMicros : timer.nsecsElapsed() / 1000; }
};

} // namespace

struct SyncAttemptRecorder::Impl {
    qint64 requestId = 0;
    qint64 attemptId = 0;
    // Not owned, and read again for each snapshot, so it must stay valid until the last one has
    // been built.
    const SyncRequestScope* scope = nullptr;
    TelemetryWriter writer;
    QDateTime startTime;
    Stopwatch attemptWatch;
    QDateTime phaseStart;
    Stopwatch phaseWatch;
    std::deque<OrderedJson> finishedPhases;
    // Counts the current phase and those already dropped from finishedPhases, hence the start at
    // 1.
    qint64 phaseCount = 1;
    LibrarySyncState current;
    int checkpointFailures = 0;
    bool dirty = false;
    // Present from just before a write loop is launched until that loop ends; close() waits on it.
    std::optional<Completer<>> pendingFlush;
    bool closed = false;
    bool captureComplete = false;
    std::unique_ptr<QTimer> timer;

    OrderedJson phaseObject() const
    {
        OrderedJson phase = OrderedJson::object();
        phase["stage"] = syncEnumName(current.stage).toStdString();
        phase["candidateStatus"] = candidateStatusJson(current.candidateStatus);
        phase["startedAt"] = isoUtc(phaseStart);
        phase["elapsedMicros"] = phaseWatch.micros();
        return phase;
    }

    OrderedJson attemptObject() const
    {
        OrderedJson json = OrderedJson::object();
        json["version"] = 1;
        json["requestId"] = requestId;
        json["attemptId"] = attemptId;
        json["startedAt"] = isoUtc(startTime);
        json["capturedAt"] = isoUtc(QDateTime::currentDateTimeUtc());
        json["elapsedMicros"] = attemptWatch.micros();
        json["captureComplete"] = captureComplete;
        json["status"] = syncEnumName(current.status).toStdString();
        json["checkpointFailures"] = checkpointFailures;
        // Phases dropped from the front: all phases, less those kept, less the current one. With
        // 12 phases seen and 8 kept, 12 - 8 - 1 gives 3.
        json["omittedPhases"] = phaseCount - static_cast<qint64>(finishedPhases.size()) - 1;
        OrderedJson phases = OrderedJson::array();
        for (const OrderedJson& phase : finishedPhases) {
            phases.push_back(phase);
        }
        // The current phase comes last, and its elapsed time keeps growing from snapshot to
        // snapshot until the watch is stopped.
        phases.push_back(phaseObject());
        json["phases"] = std::move(phases);
        json["transport"] = scope ? scope->toJson() : OrderedJson::object();
        OrderedJson logical = OrderedJson::object();
        if (scope) {
            for (auto it = scope->endpointRequests().cbegin(); it != scope->endpointRequests().cend(); ++it) {
                logical[it.key().toStdString()] = it.value();
            }
        }
        json["logicalEndpointRequests"] = std::move(logical);
        OrderedJson pending = OrderedJson::object();
        pending["workRows"] = current.pendingWorkCount;
        pending["albumHydration"] =
            current.pendingHydrationCount ? OrderedJson(*current.pendingHydrationCount) : OrderedJson(nullptr);
        pending["artistVerification"] = current.remainingVerificationCount;
        json["pending"] = std::move(pending);
        return json;
    }

    static QCoro::Task<void> writeLoop(std::shared_ptr<Impl> self)
    {
        while (self->dirty) {
            // Cleared before the snapshot is taken, not after the write: a request that arrives
            // while the writer is suspended sets it again and gets another round.
            self->dirty = false;
            try {
                co_await self->writer(self->attemptObject());
            } catch (...) {
                // A failed write does not end the loop or bring a retry of its own; the raised
                // count shows up in the next snapshot. Only the first failure is logged.
                self->checkpointFailures += 1;
                if (self->checkpointFailures == 1) {
                    AppLogger::warning(QStringLiteral("Sync attempt telemetry checkpoint failed (%1).")
                                           .arg(typeNameOf(std::current_exception())));
                }
            }
        }
        // Taken out and cleared before completing, so that a waiter resumed by complete() can
        // schedule a new loop.
        Completer<> done = *self->pendingFlush;
        self->pendingFlush.reset();
        done.complete();
    }

    static void scheduleFlush(const std::shared_ptr<Impl>& self)
    {
        self->dirty = true;
        // The running loop checks the dirty flag after its current write, so a second loop is not
        // needed.
        if (self->pendingFlush) {
            return;
        }
        // Must be set before the launch, since the loop may reach its end at once and reads the
        // completer there.
        self->pendingFlush = Completer<>();
        launchDetached(writeLoop(self), QStringLiteral("Sync attempt telemetry"));
    }
};

SyncAttemptRecorder::SyncAttemptRecorder(qint64 requestId, qint64 attemptId, const SyncRequestScope* scope,
                                         TelemetryWriter writer, std::chrono::milliseconds checkpointInterval)
    : impl_(std::make_shared<Impl>())
{
    impl_->requestId = requestId;
    impl_->attemptId = attemptId;
    impl_->scope = scope;
    impl_->writer = std::move(writer);
    impl_->startTime = QDateTime::currentDateTimeUtc();
    impl_->phaseStart = impl_->startTime;
    impl_->attemptWatch.restart();
    impl_->phaseWatch.restart();
    impl_->current.status = LibrarySyncStatus::running;
    impl_->current.stage = LibrarySyncStage::preparing;
    impl_->timer = std::make_unique<QTimer>();
    impl_->timer->setInterval(checkpointInterval);
    // Impl owns the timer, so a strong reference in the timer's handler would be a cycle that
    // keeps both alive.
    std::weak_ptr<Impl> weak = impl_;
    QObject::connect(impl_->timer.get(), &QTimer::timeout, [weak] {
        if (auto self = weak.lock()) {
            Impl::scheduleFlush(self);
        }
    });
    impl_->timer->start();
    Impl::scheduleFlush(impl_);
}

SyncAttemptRecorder::~SyncAttemptRecorder()
{
    // Ends the periodic snapshots without asking for a final one; that takes close() or finish().
    if (impl_->timer) {
        impl_->timer->stop();
    }
}

void SyncAttemptRecorder::observe(const LibrarySyncState& state)
{
    Impl& d = *impl_;
    if (d.closed) {
        return;
    }
    const bool phaseChanged = state.stage != d.current.stage || state.candidateStatus != d.current.candidateStatus;
    if (phaseChanged) {
        // phaseObject() reads the current state and the phase clock, so the ending phase has to be
        // stored before either is replaced below.
        d.finishedPhases.push_back(d.phaseObject());
        if (d.finishedPhases.size() > static_cast<size_t>(kMaxFinishedPhases)) {
            d.finishedPhases.pop_front();
        }
        d.phaseCount += 1;
        d.phaseStart = QDateTime::currentDateTimeUtc();
        d.phaseWatch.restart();
    }
    // Changes within a phase, such as new pending counts, are only kept here and wait for the next
    // snapshot.
    d.current = state;
    if (phaseChanged) {
        Impl::scheduleFlush(impl_);
    }
}

QCoro::Task<void> SyncAttemptRecorder::finish(LibrarySyncState finalState)
{
    observe(finalState);
    // Set between observe(), which a closed recorder ignores, and close(), whose last snapshot
    // should carry it. A bare close() leaves it false.
    impl_->captureComplete = true;
    co_await close();
}

QCoro::Task<void> SyncAttemptRecorder::markFailed()
{
    // Starting from the last observed state keeps its pending counts and candidate status in the
    // failed record.
    LibrarySyncState failed = impl_->current;
    failed.status = LibrarySyncStatus::failed;
    failed.stage = LibrarySyncStage::completed;
    co_await finish(failed);
}

QCoro::Task<void> SyncAttemptRecorder::close()
{
    // Holds the state across the wait below, even if the recorder is destroyed meanwhile.
    std::shared_ptr<Impl> self = impl_;
    if (self->closed) {
        co_return;
    }
    self->closed = true;
    self->timer->stop();
    // Both watches stop before the last snapshot is requested, so time spent waiting behind an
    // earlier write is not counted.
    self->attemptWatch.stop();
    self->phaseWatch.stop();
    Impl::scheduleFlush(self);
    // Already empty when the loop finished within scheduleFlush().
    if (self->pendingFlush) {
        co_await self->pendingFlush->wait();
    }
}

OrderedJson SyncAttemptRecorder::attemptObject() const
{
    return impl_->attemptObject();
}

int SyncAttemptRecorder::checkpointFailures() const
{
    return impl_->checkpointFailures;
}

} // namespace tarlo
