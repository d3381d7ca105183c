#pragma once

#include "common/ordered_json.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace tarlo {

// Watches positions and deck events for backward jumps and unexpected
// replays and prints a report with the recent history as
// "[PLAYBACK_ANOMALY]" console lines. Nothing here may disturb playback:
// every entry point swallows its own failures.
class PlaybackAnomalyRecorder {
public:
    using Micros = std::chrono::microseconds;
    using Clock = std::function<qint64()>; // milliseconds
    using LinePrinter = std::function<void(const QString&)>;
    using ContextProvider = std::function<QVariantMap()>;

    static constexpr int kMaxEventRows = 400;
    static constexpr qint64 kEventRowLifetimeMs = 30'000;
    static constexpr int kPositionRows = 3;
    static constexpr int kKeptReports = 5;
    static constexpr int kMaxReports = 20;

    // No printer: the lines go to the console one by one.
    PlaybackAnomalyRecorder(Clock nowMs, LinePrinter printLines = {}, ContextProvider context = {});

    void record(const QString& kind, const QVariantMap& details = {});
    // A record after which nothing is detected for 1.5 s: the engine itself
    // moved the position (transport, seek, loop, deck swap).
    void recordAndReset(const QString& kind, const QVariantMap& details = {});
    void noteIndex(std::optional<int> index);
    void notePlaybackEvent(bool keepTracking, bool playingAndReady, const std::function<QVariantMap()>& details,
                           std::optional<int> index, const QString& processingState, Micros updatePosition,
                           qint64 updateTimeMs);
    // entry: the identity of the queue entry that plays (compared, never
    // read).
    void notePosition(std::optional<Micros> duration, const void* entry, bool playing, Micros position,
                      bool replayExpected, bool seekPending, const std::optional<QString>& itemId);

    // The kept reports, oldest first, each with "eventCount" for its
    // "events" except the newest, which is whole.
    QVariantList reportsSummary() const;
    int reportCount() const { return reportCount_; }
    int eventRowCount() const { return int(events_.size()); }

    // Splits at line breaks and prints each line (redacted) to the console.
    static void debugPrintLines(const QString& text);

private:
    struct Row {
        qint64 at = 0;
        QString kind;
        OrderedJson details;
    };
    struct Sample {
        Micros position{0};
        const void* entry = nullptr;
        std::optional<QString> itemId;
    };
    struct Candidate {
        QString kind;
        Micros from{0};
        Micros to{0};
        qint64 detectedAt = 0;
        std::optional<QString> itemId;
        bool sameEntry = false;
    };
    struct NearEnd {
        qint64 at = 0;
        const void* entry = nullptr;
        std::optional<QString> itemId;
        Micros position{0};
    };
    struct PlayerEvent {
        bool playingAndReady = false;
        std::optional<int> index;
        Micros updatePosition{0};
        QString processingState;
        qint64 updateTimeMs = 0;
    };

    template <typename F>
    void runSafely(F&& f) noexcept;
    void append(const QString& kind, const QVariantMap& details);
    void trim(qint64 now);
    void notePositionUnsafe(std::optional<Micros> duration, const void* entry, bool playing, Micros position,
                            bool replayExpected, bool seekPending, const std::optional<QString>& itemId);
    void report(const Candidate& candidate, std::optional<Micros> duration);

    Clock nowMs_;
    LinePrinter print_;
    ContextProvider context_;
    QList<Row> events_;
    QList<Row> positions_;
    QList<OrderedJson> reports_;
    QHash<QString, QSet<QString>> reported_;
    int reportCount_ = 0;
    std::optional<Sample> lastSample_;
    std::optional<Candidate> candidate_;
    std::optional<NearEnd> nearEnd_;
    std::optional<qint64> lastResetAt_;
    std::optional<qint64> lastPositionRowAt_;
    std::optional<qint64> lastEventRowAt_;
    std::optional<int> lastIndex_;
    bool indexRecorded_ = false;
    std::optional<PlayerEvent> lastPlayerEvent_;
};

} // namespace tarlo
