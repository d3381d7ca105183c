#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

// The timing of one song start, from the selection to the first position
// that moves forward. It only grows; the engine keeps the newest ones.
struct PlaybackStartupTrace {
    static constexpr int kMaxEvents = 32;

    struct Event {
        QString stage;
        qint64 elapsedMs = 0;
        bool operator==(const Event&) const = default;
    };

    // nowMs: the clock the stopwatch reads (milliseconds); the trace starts
    // timing when it is created.
    PlaybackStartupTrace(int attempt, QString songId, bool external, std::function<qint64()> nowMs);
    PlaybackStartupTrace() = default;

    int attempt = 0;
    QString songId;
    bool external = false;
    std::optional<QString> sourceKind;
    QList<Event> events;
    bool positionAdvanced = false;
    std::optional<std::chrono::microseconds> lastPosition;
    // The engine's own flag: no queue load has taken the selection over yet.
    bool awaitingHandler = true;

    // Further stages past 32 are dropped.
    void mark(const QString& stage);
    void markOnce(const QString& stage);
    // Marks "firstAdvancingPosition" the first time a position is above the
    // one before it.
    void notePosition(std::chrono::microseconds position);
    bool has(const QString& stage) const;
    bool hasAppliedSource() const { return has(QStringLiteral("selectedSourceApplyComplete")); }
    qint64 elapsedMs() const;
    // {"attempt", "external", "sourceKind", "events"}.
    QVariantMap toMap() const;

private:
    std::function<qint64()> nowMs_;
    qint64 startedAtMs_ = 0;
};

} // namespace tarlo
