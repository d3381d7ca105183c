/*
 * Collects named stages of a song start with the milliseconds since construction. Stages enter the
 * list through mark, which enforces the limit; without a clock all times are 0.
 */
#include "features/player/domain/playback_startup_trace.h"

#include <QVariantList>

#include <algorithm>

namespace tarlo {

// The clock is moved into its member first, so the start time must be read through that member;
// this relies on the declaration order.
PlaybackStartupTrace::PlaybackStartupTrace(int attempt, QString songId, bool external,
                                           std::function<qint64()> nowMs)
    : attempt(attempt)
    , songId(std::move(songId))
    , external(external)
    , nowMs_(std::move(nowMs))
    , startedAtMs_(nowMs_ ? nowMs_() : 0)
{
}

qint64 PlaybackStartupTrace::elapsedMs() const
{
    return nowMs_ ? nowMs_() - startedAtMs_ : 0;
}

void PlaybackStartupTrace::mark(const QString& stage)
{
    if (events.size() < kMaxEvents) {
        events.append({stage, elapsedMs()});
    }
}

void PlaybackStartupTrace::markOnce(const QString& stage)
{
    // A stage dropped because the list was full doesn't count as present.
    if (!has(stage)) {
        mark(stage);
    }
}

void PlaybackStartupTrace::notePosition(std::chrono::microseconds position)
{
    if (positionAdvanced) {
        return;
    }
    const auto previous = lastPosition;
    lastPosition = position;
    // The first position only sets the reference, and a lower one replaces it: 5, 3, 4 marks at 4.
    if (previous && *previous < position) {
        positionAdvanced = true;
        mark(QStringLiteral("firstAdvancingPosition"));
    }
}

bool PlaybackStartupTrace::has(const QString& stage) const
{
    return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.stage == stage; });
}

QVariantMap PlaybackStartupTrace::toMap() const
{
    QVariantList list;
    for (const auto& e : events) {
        list << QVariantMap{{QStringLiteral("stage"), e.stage}, {QStringLiteral("elapsedMs"), e.elapsedMs}};
    }
    // An unset source kind is kept as an invalid value under its key.
    return QVariantMap{{QStringLiteral("attempt"), attempt},
                       {QStringLiteral("external"), external},
                       {QStringLiteral("sourceKind"), sourceKind ? QVariant(*sourceKind) : QVariant()},
                       {QStringLiteral("events"), list}};
}

} // namespace tarlo
