/*
 * Collects the figures of one library sync run and turns them into what is kept of it: fields of a
 * published state, a JSON text of recent failures and a summary line. Requests and failures are
 * added while the run goes on. The average, the JSON and the summary are computed from the raw
 * figures only when asked for, so they can be read at any point of the run. Nothing here takes a
 * lock, so calls on one metrics object must not overlap between threads.
 */
#include "features/library/domain/sync_run_metrics.h"

#include "common/error_description.h"

#include <cmath>

namespace tarlo {

OrderedJson SyncFailureDiagnostic::toJson() const
{
    OrderedJson json = OrderedJson::object();
    json["stage"] = stage.toStdString();
    json["endpoint"] = endpoint.toStdString();
    json["entityId"] = entityId.toStdString();
    json["errorType"] = errorType.toStdString();
    return json;
}

void SyncRunMetrics::recordRequest(std::chrono::nanoseconds elapsed, const QString& label)
{
    // A request without a label counts in the total but under no endpoint, so the endpoint counts
    // can add up to less than apiRequests.
    apiRequests += 1;
    if (!label.isEmpty()) {
        endpointRequests[label] += 1;
    }
    // Each sample is cut to whole milliseconds before it is added: 1.9 ms adds 1, and 0.9 ms adds
    // 0 but still counts as a sample.
    latencyTotalMs += std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    latencySamples += 1;
}

std::optional<qint64> SyncRunMetrics::averageLatencyMs() const
{
    // No value, rather than 0, tells "nothing measured" from "answered within a millisecond", and
    // keeps the division below from a zero divisor.
    if (latencySamples == 0) {
        return std::nullopt;
    }
    // Halves round up: 5 ms over 2 samples is 2.5 and gives 3.
    return static_cast<qint64>(std::llround(static_cast<double>(latencyTotalMs) / static_cast<double>(latencySamples)));
}

void SyncRunMetrics::recordFailure(const QString& endpoint, const QString& entityId, const std::exception_ptr& error,
                                   const QString& stage)
{
    // An earlier failure of the same endpoint and entity goes first, so the pair is held once,
    // with its latest stage and error type, at the newest end of the list.
    failureDiagnostics.removeIf([&](const SyncFailureDiagnostic& d) {
        return d.endpoint == endpoint && d.entityId == entityId;
    });
    failureDiagnostics.append({stage, endpoint, entityId, typeNameOf(error)});
    // The oldest entries make room: with 12 held, a new pair drops the first one. As the repeat
    // was removed above, a pair that fails again pushes out no other.
    while (failureDiagnostics.size() > kMaxFailureDiagnostics) {
        failureDiagnostics.removeFirst();
    }
}

QString SyncRunMetrics::failureDiagnosticsJson() const
{
    OrderedJson list = OrderedJson::array();
    for (const SyncFailureDiagnostic& diagnostic : failureDiagnostics) {
        list.push_back(diagnostic.toJson());
    }
    return dumpOrderedJson(list);
}

LibrarySyncState withMetrics(const LibrarySyncState& state, const SyncRunMetrics& metrics)
{
    LibrarySyncState result = state;
    result.apiRequests = metrics.apiRequests;
    result.apiFailures = metrics.apiFailures;
    result.dbWriteBatches = metrics.dbWriteBatches;
    result.canonicalizedSongCount = metrics.canonicalizedSongCount;
    result.ambiguousMatchCount = metrics.ambiguousMatchCount;
    result.starredSynchronized = metrics.starredSynchronized;
    result.playlistHeadersSynchronized = metrics.playlistHeadersSynchronized;
    result.endpointRequests = metrics.endpointRequests;
    // Without a measured request the state keeps the average it came with.
    if (const std::optional<qint64> latency = metrics.averageLatencyMs()) {
        result.averageLatencyMs = latency;
    }
    // Here the state wins: the run's throughput only fills a gap.
    if (!result.hydrationThroughputAlbumsPerSecond) {
        result.hydrationThroughputAlbumsPerSecond = metrics.hydrationAlbumsPerSecond;
    }
    return result;
}

QString runSummaryLine(const SyncRunMetrics& metrics, const LibrarySyncState& state)
{
    QStringList entries;
    for (auto it = metrics.endpointRequests.cbegin(); it != metrics.endpointRequests.cend(); ++it) {
        entries.append(it.key() + QLatin1Char(':') + QString::number(it.value()));
    }
    const QString map = QLatin1Char('{') + entries.join(QLatin1Char(',')) + QLatin1Char('}');
    // The duration stays 0 until both the start and the end are known.
    qint64 durationMs = 0;
    if (state.startedAt && state.completedAt) {
        durationMs = state.startedAt->msecsTo(*state.completedAt);
    }
    auto flag = [](bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); };
    // Each arg call fills the lowest place numbers left, so the calls must follow the order of the
    // numbers. The two halves are filled separately and each counts from 1. The canonicalized and
    // ambiguous counts are read from the state, so they are this run's only when the state went
    // through withMetrics first.
    return QStringLiteral("Library sync summary: status=%1 mode=%2 stage=%3 requests=%4 failures=%5 "
                          "endpointRequests=%6 metadataChanged=%7 skippedReason=%8 hardAlbumFailures=%9 ")
               .arg(syncEnumName(state.status), state.mode ? syncEnumName(*state.mode) : QStringLiteral("unknown"),
                    syncEnumName(state.stage))
               .arg(metrics.apiRequests)
               .arg(metrics.apiFailures)
               .arg(map, flag(metrics.metadataChanged), metrics.skippedReason.value_or(QStringLiteral("none")))
               .arg(metrics.hardAlbumFailures) +
           QStringLiteral("freshness=%1 remainingVerification=%2 canonicalizedSongs=%3 ambiguousMatches=%4 "
                          "avgLatencyMs=%5 dbWriteBatches=%6 hydrationAlbumsPerSecond=%7 durationMs=%8")
               .arg(syncEnumName(state.freshness))
               .arg(state.remainingVerificationCount)
               .arg(state.canonicalizedSongCount)
               .arg(state.ambiguousMatchCount)
               .arg(metrics.averageLatencyMs().value_or(0))
               .arg(metrics.dbWriteBatches)
               .arg(QString::number(metrics.hydrationAlbumsPerSecond.value_or(0.0), 'f', 2))
               .arg(durationMs);
}

} // namespace tarlo
