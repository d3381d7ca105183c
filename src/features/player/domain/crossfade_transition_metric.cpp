#include "features/player/domain/crossfade_transition_metric.h"

#include <QStringList>

namespace tarlo {

namespace {
QString text(const std::optional<QString>& v) { return v ? *v : QStringLiteral("null"); }
template <typename N>
QString number(const std::optional<N>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}
} // namespace

QString CrossfadeTransitionMetric::describe() const
{
    const QStringList pairs{
        QStringLiteral("transitionId=") + QString::number(transitionId),
        QStringLiteral("targetIndex=") + number(targetIndex),
        QStringLiteral("phase=") + phase,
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
