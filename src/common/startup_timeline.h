#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaEnum>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tarlo {

// Own meta-namespace so that other headers can declare Q_NAMESPACE enums in
// tarlo without clashing over one staticMetaObject.
namespace startup_timeline_enums {
Q_NAMESPACE

enum class StartupEvent {
    processStart,
    lifecycle,
    bootstrapStart,
    bootstrapReady,
    bootstrapTimeout,
    bootstrapFailure,
    queueRestoreStart,
    queueRestoreEnd,
    resumeConnectivity,
    resumeReachability,
    resumeDatabase,
    databaseOpen,
    workerEntry,
    workerExit,
    restart,
    mediaServiceRecovery,
    audioFocusRecovery,
    streamRecovery,
    radioRecovery,
    radioRefillRecovery,
    credentialRecovery,
};
Q_ENUM_NS(StartupEvent)

enum class StartupOutcome {
    cold,
    warm,
    resumed,
    inactive,
    paused,
    hidden,
    detached,
    online,
    offline,
    changed,
    unchanged,
    success,
    failure,
    timeout,
    unavailable,
    deferredPlayback,
    noWorkDue,
    deferredPolicy,
    credentialUnavailable,
    deferredSetup,
    deferredUpgrade,
    leaseHeld,
    permanentFailure,
    transientFailure,
    stoppedBySystem,
    deferredScanChanged,
};
Q_ENUM_NS(StartupOutcome)

enum class StartupFailure {
    timeout,
    credentials,
    storage,
    platform,
    other,
};
Q_ENUM_NS(StartupFailure)
} // namespace startup_timeline_enums

using startup_timeline_enums::StartupEvent;
using startup_timeline_enums::StartupFailure;
using startup_timeline_enums::StartupOutcome;

// The stored value name ("processStart") and the text form ("StartupEvent.processStart").
template <typename E>
QString startupValueName(E value)
{
    return QString::fromLatin1(QMetaEnum::fromType<E>().valueToKey(static_cast<int>(value)));
}
template <typename E>
QString startupValueText(E value)
{
    const QMetaEnum meta = QMetaEnum::fromType<E>();
    return QString::fromLatin1(meta.enumName()) + u'.' + QString::fromLatin1(meta.valueToKey(static_cast<int>(value)));
}

// The optional details of an event, for designated initialisers:
// startupEvent(StartupEvent::processStart, {.outcome = StartupOutcome::cold}).
struct StartupEventDetails {
    std::optional<qint64> attempt = std::nullopt;
    std::optional<qint64> elapsedMs = std::nullopt;
    std::optional<StartupFailure> failureType = std::nullopt;
    std::optional<StartupOutcome> outcome = std::nullopt;

    bool operator==(const StartupEventDetails&) const = default;
};

// One line of the timeline file.
struct StartupTimelineEntry {
    QString at; // ISO 8601, UTC, fractional seconds, suffix Z
    StartupEvent event = StartupEvent::processStart;
    std::optional<qint64> attempt;
    std::optional<qint64> elapsedMs;
    std::optional<StartupOutcome> outcome;
    std::optional<StartupFailure> failureType;

    bool operator==(const StartupTimelineEntry&) const = default;
};

// Member order of an encoded line: a newly recorded event lists the outcome
// before the failure type; an entry read back and rewritten lists them the
// other way round.
enum class StartupEntryOrder { Recorded, ReadBack };
QString encodeStartupEntry(const StartupTimelineEntry& entry, StartupEntryOrder order);

inline constexpr qint64 kStartupMaxAttempt = 1'000'000;
inline constexpr qint64 kStartupMaxElapsedMs = 1'000'000'000;
inline constexpr int kStartupTimelineMaxLines = 200;
inline constexpr qint64 kStartupTimelineMaxBytes = 32'768;
inline constexpr char kStartupTimelineFileName[] = "startup-timeline.jsonl";
inline constexpr char kStartupWorkerFileName[] = "startup-worker.jsonl";

// The private, bounded diary of start-up and recovery events. Writes are
// queued and run strictly one after another, their file work on a pool
// thread; a failed write never blocks the ones after it.
class StartupTimeline : public QObject {
    Q_OBJECT

public:
    using DirectoryProvider = std::function<QString()>;
    using Clock = std::function<QDateTime()>;

    explicit StartupTimeline(DirectoryProvider directoryProvider = {}, Clock clock = {}, QObject* parent = nullptr);
    ~StartupTimeline() override;

    // Builds the entry now and queues its write. The returned task completes
    // when this write has finished and rethrows its failure; it may be dropped.
    QCoro::Task<void> record(StartupEvent event, StartupEventDetails details = {});
    // The two halves of record: the entry as of now, and queueing its write.
    StartupTimelineEntry buildEntry(StartupEvent event, const StartupEventDetails& details) const;
    QCoro::Task<void> recordEntry(StartupTimelineEntry entry);

    // The valid entries of a timeline file, oldest first, at most the newest
    // maxEntries. Never throws.
    static QList<StartupTimelineEntry> readEntries(const QString& path, int maxEntries, bool workerFile = false);

    // One write step: read, append, trim, make private, replace the file.
    QCoro::Task<void> writeEntry(StartupTimelineEntry entry);

    // Recent events of this program and of the background worker, sorted by
    // time, one compact JSON object per line (no final newline).
    QCoro::Task<QString> exportText();

    // Completes once no write is queued or running.
    QCoro::Task<void> waitUntilIdle();
    bool isIdle() const;

    QString directory() const;
    QString timelinePath() const;

private:
    struct PendingWrite;

    QCoro::Task<void> drainQueue();
    DirectoryProvider directoryProvider_;
    Clock clock_;
    std::deque<std::shared_ptr<PendingWrite>> queue_;
    std::vector<std::coroutine_handle<>> idleWaiters_;
    bool draining_ = false;
    bool modeSet_ = false;
};

} // namespace tarlo
