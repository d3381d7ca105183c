/*
 * Renders one crossfade record as a single line of space-separated name=value pairs. describe()
 * lists the fields in declaration order. Optional fields pass through the small text and number
 * helpers, and the phase is translated by crossfadeMetricPhaseName(). The code keeps no state, so
 * equal records give equal lines.
 */
#include "features/player/domain/crossfade_transition_metric.h"

#include <QStringList>

namespace tarlo {

namespace {
QString text(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
// One template serves both the int and the qint64 optionals. A stored zero prints "0", which keeps
// a measured zero apart from a missing value.
template <typename N>
QString number(const std::optional<N>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}
} // namespace

QString crossfadeMetricPhaseName(CrossfadeMetricPhase phase)
{
    // There is no default label, so a compiler with switch warnings enabled can point out a new
    // enumerator that has no name yet.
    switch (phase) {
    case CrossfadeMetricPhase::completed:
        return QStringLiteral("completed");
    case CrossfadeMetricPhase::timeout:
        return QStringLiteral("timeout");
    case CrossfadeMetricPhase::canceled:
        return QStringLiteral("canceled");
    case CrossfadeMetricPhase::tooLate:
        return QStringLiteral("too_late");
    case CrossfadeMetricPhase::prewarmFailed:
        return QStringLiteral("prewarm_failed");
    case CrossfadeMetricPhase::missingIncomingPlayer:
        return QStringLiteral("missing_incoming_player");
    case CrossfadeMetricPhase::deckMismatch:
        return QStringLiteral("deck_mismatch");
    case CrossfadeMetricPhase::completionFailed:
        return QStringLiteral("completion_failed");
    case CrossfadeMetricPhase::incomingPlayFailed:
        return QStringLiteral("incoming_play_failed");
    case CrossfadeMetricPhase::incomingStalled:
        return QStringLiteral("incoming_stalled");
    case CrossfadeMetricPhase::fadeFailed:
        return QStringLiteral("fade_failed");
    case CrossfadeMetricPhase::incomingNotReady:
        return QStringLiteral("incoming_not_ready");
    case CrossfadeMetricPhase::handoffQueueFailed:
        return QStringLiteral("handoff_queue_failed");
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return QStringLiteral("completed");
}

QString CrossfadeTransitionMetric::describe() const
{
    // A default-constructed record starts "transitionId=0 targetIndex=null phase=completed
    // platform=linux backend=libmpv". Names are part of the text, so renaming one changes what a
    // reader of the line has to look for.
    const QStringList pairs{
        QStringLiteral("transitionId=") + QString::number(transitionId),
        QStringLiteral("targetIndex=") + number(targetIndex),
        QStringLiteral("phase=") + crossfadeMetricPhaseName(phase),
        QStringLiteral("platform=") + platform,
        QStringLiteral("backend=") + backend,
        QStringLiteral("sourceKind=") + text(sourceKind),
        QStringLiteral("format=") + text(format),
        QStringLiteral("sampleRate=") + number(sampleRate),
        QStringLiteral("prewarmLatencyMs=") + number(prewarmLatencyMs),
        QStringLiteral("fadeDurationMs=") + QString::number(fadeDurationMs),
        QStringLiteral("fadeElapsedMs=") + number(fadeElapsedMs),
        QStringLiteral("swapLatencyMs=") + number(swapLatencyMs),
        QStringLiteral("fallbackReason=") + text(fallbackReason),
        QStringLiteral("canceledReason=") + text(canceledReason),
    };
    return pairs.join(QLatin1Char(' '));
}

} // namespace tarlo
