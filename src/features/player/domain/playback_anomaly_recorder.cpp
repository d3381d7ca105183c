/*
 * Watches position samples for playback that unexpectedly jumps back or restarts near its end, and
 * reports it with the recent history. Events and samples go into bounded row lists. A suspicious
 * sample only creates a candidate, which a later sample must confirm before report() prints and
 * keeps it. The last sample, the last near-end position and the candidate are shared between
 * calls, and recordAndReset() clears them together. The recording methods run inside runSafely(),
 * so their exceptions do not reach the player.
 */
#include "features/player/domain/playback_anomaly_recorder.h"

#include "common/credential_redaction.h"

#include <QJsonValue>

#include <algorithm>
#include <cstdlib>

namespace tarlo {

namespace {
using Micros = std::chrono::microseconds;
constexpr Micros kJump{2'000'000};
constexpr Micros kEndWindow{10'000'000};
constexpr Micros kReplayStart{3'000'000};
constexpr qint64 kConfirmDelayMs = 300;
constexpr qint64 kResetQuietMs = 1'500;
constexpr qint64 kRowSpacingMs = 1'000;
constexpr qint64 kNearEndAgeMs = 10'000;
constexpr qint64 kEventToleranceMs = 250;

// Division drops the fraction: 1999 microseconds become 1 ms.
qint64 ms(Micros value) { return value.count() / 1000; }

OrderedJson toJson(const QVariantMap& map)
{
    return orderedJsonFromQJson(QJsonValue::fromVariant(map));
}

// Near the end for the expected-replay test; without a duration any
// position counts.
bool nearTheEnd(Micros position, std::optional<Micros> duration)
{
    if (!duration) {
        return true;
    }
    // From 20 s on, the last 10 s count as the end. Shorter items use the last 40 percent, because
    // a fixed 10 s could cover all of them: a 15 s item counts from 9 s.
    if (*duration >= Micros(20'000'000)) {
        return position >= *duration - kEndWindow;
    }
    return double(ms(position)) >= 0.6 * double(ms(*duration));
}
} // namespace

PlaybackAnomalyRecorder::PlaybackAnomalyRecorder(Clock nowMs, LinePrinter printLines, ContextProvider context)
    : nowMs_(std::move(nowMs))
    , print_(printLines ? std::move(printLines) : LinePrinter(&PlaybackAnomalyRecorder::debugPrintLines))
    , context_(std::move(context))
{
}

template <typename F>
void PlaybackAnomalyRecorder::runSafely(F&& f) noexcept
{
    // Changes made before the exception stay in place; only the rest of the work is skipped.
    try {
        f();
    } catch (...) {
        // Diagnostics never fail playback.
    }
}

void PlaybackAnomalyRecorder::debugPrintLines(const QString& text)
{
    // A report arrives as one text with many lines, and each is printed separately.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        consolePrint(line);
    }
}

void PlaybackAnomalyRecorder::append(const QString& kind, const QVariantMap& details)
{
    const qint64 now = nowMs_();
    events_.append({now, kind, toJson(details)});
    trim(now);
}

void PlaybackAnomalyRecorder::trim(qint64 now)
{
    // Rows leave from the front, by count or by age, so the list has to stay in time order.
    while (!events_.isEmpty()
           && (events_.size() > kMaxEventRows || now - events_.first().at > kEventRowLifetimeMs)) {
        events_.removeFirst();
    }
}

void PlaybackAnomalyRecorder::record(const QString& kind, const QVariantMap& details)
{
    runSafely([&] { append(kind, details); });
}

void PlaybackAnomalyRecorder::recordAndReset(const QString& kind, const QVariantMap& details)
{
    runSafely([&] {
        append(kind, details);
        // The reset time starts a quiet period of 1.5 s in which notePositionUnsafe() starts no
        // new candidate. The recorded rows are kept, so a later report still shows what led up to
        // the reset.
        lastResetAt_ = nowMs_();
        nearEnd_.reset();
        candidate_.reset();
        lastSample_.reset();
    });
}

void PlaybackAnomalyRecorder::noteIndex(std::optional<int> index)
{
    runSafely([&] {
        // The flag separates "nothing noted yet" from "noted as no index", so a first call without
        // an index still gets a row.
        if (indexRecorded_ && lastIndex_ == index) {
            return;
        }
        indexRecorded_ = true;
        lastIndex_ = index;
        append(QStringLiteral("index"), {{QStringLiteral("index"), index ? QVariant(*index) : QVariant()}});
    });
}

void PlaybackAnomalyRecorder::notePlaybackEvent(bool keepTracking, bool playingAndReady,
                                                const std::function<QVariantMap()>& details,
                                                std::optional<int> index, const QString& processingState,
                                                Micros updatePosition, qint64 updateTimeMs)
{
    runSafely([&] {
        if (!keepTracking) {
            candidate_.reset();
            lastSample_.reset();
        }
        const auto previous = lastPlayerEvent_;
        // Stored before the early return below, so each event is compared with the one just before
        // it, not with the last one written as a row.
        lastPlayerEvent_ = PlayerEvent{playingAndReady, index, updatePosition, processingState, updateTimeMs};
        const qint64 now = nowMs_();
        if (previous && previous->processingState == processingState && previous->index == index) {
            // An event that only says the clock ran on as expected is noise.
            const qint64 elapsed = previous->playingAndReady ? updateTimeMs - previous->updateTimeMs : 0;
            // While playing, the position should advance as much as the clock. From 10000 ms, an
            // event 2000 ms later at 12100 ms deviates by 100 ms and is skipped if a row was
            // written less than a second ago. If the previous event was not playing, no advance is
            // expected.
            const qint64 deviation = ms(updatePosition) - ms(previous->updatePosition) - elapsed;
            if (std::llabs(deviation) <= kEventToleranceMs && lastEventRowAt_ && now - *lastEventRowAt_ < kRowSpacingMs) {
                return;
            }
        }
        lastEventRowAt_ = now;
        // The details callback runs only for events that get a row.
        append(QStringLiteral("pb"), details ? details() : QVariantMap{});
    });
}

void PlaybackAnomalyRecorder::notePosition(std::optional<Micros> duration, const void* entry, bool playing,
                                           Micros position, bool replayExpected, bool seekPending,
                                           const std::optional<QString>& itemId)
{
    runSafely([&] { notePositionUnsafe(duration, entry, playing, position, replayExpected, seekPending, itemId); });
}

void PlaybackAnomalyRecorder::notePositionUnsafe(std::optional<Micros> duration, const void* entry, bool playing,
                                                 Micros position, bool replayExpected, bool seekPending,
                                                 const std::optional<QString>& itemId)
{
    const qint64 now = nowMs_();
    const Row row{now, QStringLiteral("pos"), OrderedJson{{"ms", ms(position)}}};
    // Each sample goes into the short dense list, but at most one a second into the shared event
    // list, so that positions don't push out other events. report() merges the two.
    positions_.append(row);
    while (positions_.size() > kPositionRows) {
        positions_.removeFirst();
    }
    if (!lastPositionRowAt_ || now - *lastPositionRowAt_ >= kRowSpacingMs) {
        lastPositionRowAt_ = now;
        events_.append(row);
    }
    trim(now);

    // A pending seek or stopped playback can explain the position, so such a sample neither
    // confirms a candidate nor starts one.
    if (seekPending || !playing) {
        candidate_.reset();
        return;
    }
    const auto previous = lastSample_;
    lastSample_ = Sample{position, entry, itemId};

    if (candidate_) {
        // Samples within 300 ms of detection don't decide anything, though they still become the
        // last sample.
        if (now - candidate_->detectedAt < kConfirmDelayMs) {
            return;
        }
        const Candidate c = *candidate_;
        candidate_.reset();
        // Confirmed only if the same item is still before the point it jumped from. After a jump
        // from 60 s to 20 s, a later 20.3 s confirms it, while 60.3 s shows a brief glitch and
        // drops it. A replay must also still be within the first 10 s. An unconfirmed sample goes
        // on through the normal checks.
        if (itemId == c.itemId && position < c.from
            && (c.kind != QLatin1String("replayNearEnd") || position < kEndWindow)) {
            // Forgets the end position so that it can't produce a second replay candidate.
            nearEnd_.reset();
            report(c, duration);
            return;
        }
    }
    if (lastResetAt_ && now - *lastResetAt_ < kResetQuietMs) {
        // With no last sample, the first one after the quiet period is not compared with a
        // position from before or during it.
        lastSample_.reset();
        return;
    }
    // Copied before the update below, which may overwrite it with this very sample. For an 8 s
    // item each position lies in the end window, so a restart at 0 would otherwise replace the 7.9
    // s it must be compared with.
    const auto end = nearEnd_;
    if (duration && position >= *duration - kEndWindow) {
        nearEnd_ = NearEnd{now, entry, itemId, position};
    }
    bool sameEntry = previous && previous->entry == entry;
    Micros from = previous ? previous->position : position;

    std::optional<QString> kind;
    // A replay means the same item was near its end at most 10 s ago and is now under 3 s, more
    // than 2 s further back. It is tested first and doesn't need a previous sample: 178 s of 180 s
    // followed by 1 s qualifies even if samples in between were dropped.
    if (end && !replayExpected && itemId == end->itemId && position < kReplayStart && now - end->at <= kNearEndAgeMs
        && end->position - position > kJump) {
        kind = QStringLiteral("replayNearEnd");
        from = end->position;
        sameEntry = entry == end->entry;
    } else if (!previous || itemId != previous->itemId) {
        // Positions of different items can't be compared, so a change of item is not a jump.
        kind.reset();
    } else if (replayExpected && position < kEndWindow && nearTheEnd(previous->position, duration)) {
        // An expected replay excuses only a move from near the end to the first 10 s; a jump back
        // from the middle is still caught below.
        kind.reset();
    } else if (previous->position - position > kJump) {
        // The limit is exclusive: going back exactly 2 s is not a jump.
        kind = QStringLiteral("backwardJump");
    }
    if (kind) {
        candidate_ = Candidate{*kind, from, position, now, itemId, sameEntry};
    }
}

void PlaybackAnomalyRecorder::report(const Candidate& c, std::optional<Micros> duration)
{
    const qint64 now = nowMs_();
    const QString key = c.itemId.value_or(QString());
    // Each kind is reported once per item, up to an overall limit. Items without an id share one
    // key.
    if (reportCount_ >= kMaxReports || reported_.value(c.kind).contains(key)) {
        return;
    }
    const int number = reportCount_ + 1;
    OrderedJson details = OrderedJson::object();
    details["kind"] = c.kind.toStdString();
    details["fromMs"] = ms(c.from);
    details["toMs"] = ms(c.to);
    details["durationMs"] = duration ? OrderedJson(ms(*duration)) : OrderedJson(nullptr);
    details["sameEntry"] = c.sameEntry;
    if (context_) {
        // Has its own catch because runSafely() would otherwise abandon the whole report. Context
        // keys are merged in afterwards and replace details of the same name.
        try {
            const OrderedJson extra = toJson(context_());
            for (auto it = extra.begin(); it != extra.end(); ++it) {
                details[it.key()] = it.value();
            }
        } catch (...) {
            // A failing context adds nothing.
        }
    }

    QList<Row> rows = events_;
    for (const Row& p : positions_) {
        // Only samples newer than the last position row in the event list are added, since that
        // row is already there and would appear twice.
        if (!lastPositionRowAt_ || p.at > *lastPositionRowAt_) {
            rows.append(p);
        }
    }
    // Stable, so rows from the same millisecond keep their order. The cut afterwards drops the
    // oldest rows.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.at < b.at; });
    if (rows.size() > kMaxEventRows) {
        rows = rows.mid(rows.size() - kMaxEventRows);
    }
    OrderedJson events = OrderedJson::array();
    QStringList lines{QStringLiteral("[PLAYBACK_ANOMALY] ") + dumpOrderedJson(details)};
    for (const Row& r : rows) {
        OrderedJson e = OrderedJson::object();
        // Times are relative to the report: a row from 1.5 s earlier gets -1500.
        e["t"] = r.at - now;
        e["e"] = r.kind.toStdString();
        if (r.details.is_object()) {
            for (auto it = r.details.begin(); it != r.details.end(); ++it) {
                e[it.key()] = it.value();
            }
        }
        lines << QStringLiteral("[PLAYBACK_ANOMALY] ") + QString::number(number) + QLatin1Char(' ') + dumpOrderedJson(e);
        events.push_back(std::move(e));
    }
    // Counted and stored before printing, so a printer that throws neither loses the report nor
    // lets the same one be made again.
    reportCount_ = number;
    reported_[c.kind].insert(key);

    OrderedJson kept = OrderedJson::object();
    kept["id"] = number;
    for (auto it = details.begin(); it != details.end(); ++it) {
        kept[it.key()] = it.value();
    }
    kept["events"] = std::move(events);
    reports_.append(std::move(kept));
    while (reports_.size() > kKeptReports) {
        reports_.removeFirst();
    }
    print_(lines.join(QLatin1Char('\n')));
}

QVariantList PlaybackAnomalyRecorder::reportsSummary() const
{
    QVariantList out;
    for (int i = 0; i < reports_.size(); ++i) {
        OrderedJson r = reports_[i];
        // Only the newest report keeps its rows; older ones give just their number. This edits a
        // copy, so the stored reports stay complete.
        if (i + 1 < reports_.size()) {
            const auto count = r["events"].size();
            r.erase("events");
            r["eventCount"] = count;
        }
        out << qJsonFromOrderedJson(r).toVariant();
    }
    return out;
}

} // namespace tarlo
