/*
 * Feeds request timings and failures into SyncRunMetrics and checks what comes out: the rounded
 * average, the counters copied into a published LibrarySyncState, the summary line and the failure
 * list. withMetrics has to run before runSummaryLine in the full check, because the line is built
 * from both the metrics and the published state. The expected strings are compared literally, so a
 * changed field order or number format shows up here.
 */
#include <gtest/gtest.h>

#include "api/subsonic_exception.h"
#include "features/library/domain/sync_run_metrics.h"

namespace tarlo {
namespace {

using namespace std::chrono_literals;

TEST(SyncRunMetrics, LatencyAndSummaryLine)
{
    SyncRunMetrics metrics;
    LibrarySyncState state;
    state.status = LibrarySyncStatus::succeeded;
    state.stage = LibrarySyncStage::completed;
    // Without requests there is no average to divide out, so the state leaves it empty while the
    // summary line prints 0.
    EXPECT_FALSE(withMetrics(state, metrics).averageLatencyMs.has_value());
    EXPECT_TRUE(runSummaryLine(metrics, state).contains(QStringLiteral(" avgLatencyMs=0 ")));

    metrics.recordRequest(10ms, QStringLiteral("getIndexes"));
    // The 21.9 ms are counted as 21, since whole milliseconds are summed.
    metrics.recordRequest(21ms + 900us, QStringLiteral("getAlbum"));
    metrics.recordRequest(0ms, QStringLiteral("getAlbum"));
    metrics.recordRequest(0ms, QStringLiteral("getAlbum"));
    // (10 + 21 + 0 + 0) / 4 = 7.75
    EXPECT_EQ(metrics.averageLatencyMs(), 8);
    SyncRunMetrics two;
    // 31 / 2 = 15.5 becomes 16, so a half rounds up where integer division would give 15. An empty
    // endpoint name counts towards the latency but gets no entry per endpoint.
    two.recordRequest(10ms, QString());
    two.recordRequest(21ms, QString());
    EXPECT_EQ(two.averageLatencyMs(), 16);
    EXPECT_TRUE(two.endpointRequests.isEmpty());

    state.mode = LibrarySyncMode::incremental;
    // The two times give the duration in the line: 3500 - 1000 = 2500 ms.
    state.startedAt = QDateTime::fromMSecsSinceEpoch(1000);
    state.completedAt = QDateTime::fromMSecsSinceEpoch(3500);
    metrics.hydrationAlbumsPerSecond = 2.5;
    metrics.skippedReason = QStringLiteral("verificationContinuation");
    const LibrarySyncState published = withMetrics(state, metrics);
    EXPECT_EQ(published.apiRequests, 4);
    EXPECT_EQ(published.hydrationThroughputAlbumsPerSecond, 2.5);
    EXPECT_EQ(runSummaryLine(metrics, published),
              QStringLiteral("Library sync summary: status=succeeded mode=incremental stage=completed requests=4 "
                             "failures=0 endpointRequests={getAlbum:3,getIndexes:1} metadataChanged=false "
                             "skippedReason=verificationContinuation hardAlbumFailures=0 "
                             "freshness=verificationPending remainingVerification=0 canonicalizedSongs=0 "
                             "ambiguousMatches=0 avgLatencyMs=8 dbWriteBatches=0 hydrationAlbumsPerSecond=2.50 "
                             "durationMs=2500"));
}

TEST(SyncRunMetrics, FailureDiagnosticsAreBoundedAndReplaced)
{
    SyncRunMetrics metrics;
    const auto error = std::make_exception_ptr(SubsonicConnectionException(QStringLiteral("x")));
    // Thirteen failures with ids 0 to 12 meet a limit of 12, so the oldest, id 0, drops out and id
    // 1 moves to the front.
    for (int i = 0; i < 13; ++i) {
        metrics.recordFailure(QStringLiteral("getAlbum"), QString::number(i), error, QStringLiteral("fetchingAlbums"));
    }
    ASSERT_EQ(metrics.failureDiagnostics.size(), 12);
    EXPECT_EQ(metrics.failureDiagnostics.front().entityId, QStringLiteral("1"));
    // A new failure for the same endpoint and id takes the place of the old one: id 1 leaves the
    // front and returns at the back with its new stage and error type. The count stays 12 and id 2
    // is now first.
    metrics.recordFailure(QStringLiteral("getAlbum"), QStringLiteral("1"),
                          std::make_exception_ptr(SubsonicNotFoundException(QStringLiteral("gone"))),
                          QStringLiteral("fetchingSongs"));
    ASSERT_EQ(metrics.failureDiagnostics.size(), 12);
    EXPECT_EQ(metrics.failureDiagnostics.back(),
              (SyncFailureDiagnostic{QStringLiteral("fetchingSongs"), QStringLiteral("getAlbum"), QStringLiteral("1"),
                                     QStringLiteral("SubsonicNotFoundException")}));
    EXPECT_EQ(metrics.failureDiagnostics.front().entityId, QStringLiteral("2"));
    // Pins the key order of the first object. It holds the type of the error but not its message.
    EXPECT_TRUE(metrics.failureDiagnosticsJson().startsWith(
        QStringLiteral("[{\"stage\":\"fetchingAlbums\",\"endpoint\":\"getAlbum\",\"entityId\":\"2\",\"errorType\":"
                       "\"SubsonicConnectionException\"}")));
}

} // namespace
} // namespace tarlo
