#pragma once

#include <QString>

#include <optional>

namespace tarlo {

// One recorded phase of a crossfade transition.
// Where a cross-fade ended: done, given up, or fallen back to gapless.
enum class CrossfadeMetricPhase {
    completed,
    timeout,
    canceled,
    tooLate,
    prewarmFailed,
    missingIncomingPlayer,
    deckMismatch,
    completionFailed,
    // The fallbacks to gapless playback.
    incomingPlayFailed,
    incomingStalled,
    fadeFailed,
    incomingNotReady,
    handoffQueueFailed,
};
// The phase as the metric line and the diagnostics write it ("too_late").
QString crossfadeMetricPhaseName(CrossfadeMetricPhase phase);

struct CrossfadeTransitionMetric {
    int transitionId = 0;
    std::optional<int> targetIndex;
    CrossfadeMetricPhase phase = CrossfadeMetricPhase::completed;
    QString platform = QStringLiteral("linux");
    QString backend = QStringLiteral("libmpv");
    std::optional<QString> sourceKind;
    std::optional<QString> format;
    std::optional<int> sampleRate;
    std::optional<qint64> prewarmLatencyMs;
    qint64 fadeDurationMs = 0;
    std::optional<qint64> fadeElapsedMs;
    std::optional<qint64> swapLatencyMs;
    std::optional<QString> fallbackReason;
    std::optional<QString> canceledReason;

    bool operator==(const CrossfadeTransitionMetric&) const = default;

    // "name=value" pairs in field order, "null" for a missing value.
    QString describe() const;
};

} // namespace tarlo
