/*
 * Checks the start-up trace, the message of the load timeout exception and the anomaly recorder,
 * which watches position samples for jumps the listener did not cause. A suspicious sample only
 * makes a candidate; a later sample confirms or clears it, and a confirmed one is printed with the
 * recent history. Time comes from a number the tests move by hand, so each sample's result depends
 * on the clock, the samples before it and the resets recorded in between. The clock therefore has
 * to be moved before the call it applies to.
 */
#include "features/player/domain/playback_anomaly_recorder.h"
#include "features/player/domain/playback_startup_trace.h"
#include "features/player/domain/playback_types.h"

#include "common/ordered_json.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using Micros = std::chrono::microseconds;

// ---- start-up trace

TEST(PlaybackStartupTraceTest, MarksAreBoundedOnceMarksAreUniqueAndTheFirstAdvanceIsMarkedOnce)
{
    // The trace reads this variable through the lambda, so raising it moves the trace's clock:
    // created at 1,000 and marked at 1,040 gives an elapsed time of 40 ms.
    qint64 now = 1'000;
    PlaybackStartupTrace trace(3, QStringLiteral("s1"), true, [&now] { return now; });
    now += 40;
    trace.mark(QStringLiteral("selection"));
    ASSERT_EQ(trace.events.size(), 1);
    EXPECT_EQ(trace.events[0].elapsedMs, 40);
    trace.markOnce(QStringLiteral("selection"));
    EXPECT_EQ(trace.events.size(), 1) << "markOnce of an existing stage adds nothing";

    // 0 s, 0 s, 0.5 s: only the third position advances.
    trace.notePosition(0s);
    trace.notePosition(0s);
    EXPECT_FALSE(trace.positionAdvanced);
    trace.notePosition(500ms);
    EXPECT_TRUE(trace.positionAdvanced);
    // Going back to 100 ms and forward again to 900 ms is a second advance, which must not add a
    // second mark.
    trace.notePosition(100ms);
    trace.notePosition(900ms);
    int advancing = 0;
    for (const auto& e : trace.events) {
        // The comparison yields 0 or 1, so the sum is the number of events with that stage.
        advancing += e.stage == QLatin1String("firstAdvancingPosition");
    }
    EXPECT_EQ(advancing, 1);

    // Forty marks are more than the trace can hold whatever it already contains, so the limit is
    // certain to be reached.
    for (int i = 0; i < 40; ++i) {
        trace.mark(QStringLiteral("player:op%1:start").arg(i));
    }
    EXPECT_EQ(trace.events.size(), PlaybackStartupTrace::kMaxEvents) << "the 33rd mark is ignored";
    EXPECT_FALSE(trace.hasAppliedSource());

    trace.sourceKind = QStringLiteral("directStream");
    const QVariantMap exported = trace.toMap();
    // A QVariantMap returns its keys sorted, hence the alphabetical list. Comparing the whole list
    // also fails when an additional key is exported.
    EXPECT_EQ(exported.keys(), (QStringList{QStringLiteral("attempt"), QStringLiteral("events"),
                                            QStringLiteral("external"), QStringLiteral("sourceKind")}));
    EXPECT_EQ(exported.value(QStringLiteral("attempt")).toInt(), 3);
    EXPECT_TRUE(exported.value(QStringLiteral("external")).toBool());
    EXPECT_EQ(exported.value(QStringLiteral("events")).toList().size(), 32);
}

TEST(PlaybackLoadTimeoutExceptionTest, TheMessageNamesTheOperationAndTheSongWhenGiven)
{
    // Without a song the bracketed part is left out entirely. The timeout itself, 12 s here, does
    // not appear in the text and is available only through timeoutDuration().
    EXPECT_EQ(PlaybackLoadTimeoutException(QStringLiteral("active queue apply"), std::nullopt, 12s).message(),
              QStringLiteral("Playback operation timed out: active queue apply"));
    const PlaybackLoadTimeoutException withSong(QStringLiteral("seek"), QStringLiteral("s9"), 4s);
    EXPECT_EQ(withSong.message(), QStringLiteral("Playback operation timed out: seek (song=s9)"));
    EXPECT_EQ(withSong.operation(), QStringLiteral("seek"));
    EXPECT_EQ(withSong.timeoutDuration(), 4s);
}

// ---- anomaly recorder

struct Recorder {
    // Milliseconds, the unit of all steps below; position samples are in microseconds instead.
    qint64 now = 100'000;
    QStringList printed;
    QVariantMap context{{QStringLiteral("platform"), QStringLiteral("linux")}};
    bool contextThrows = false;
    // The lambdas read the members above, which is why those are declared first: they are
    // constructed before the recorder and destroyed after it. The lambdas also hold this, so a
    // Recorder must not be copied or moved, or they would keep using the old object.
    PlaybackAnomalyRecorder recorder{[this] { return now; }, [this](const QString& t) { printed << t; },
                                     [this] {
                                         if (contextThrows) {
                                             throw std::runtime_error("context");
                                         }
                                         return context;
                                     }};
    // Only the addresses of these two are used, as the identity of a queue entry. Two entries can
    // thus carry the same item name and still be told apart.
    int entryA = 0;
    int entryB = 0;
};

// One position sample; `after` moves the clock first.
struct Sample {
    // Added to the clock before the sample is noted, so the times in a case are gaps, not points
    // in time: 0, 200, 300 means samples at 0, 200 and 500 ms.
    qint64 afterMs;
    Micros position;
    const char* item = "A";
    bool entryB = false;
    bool replayExpected = false;
    bool seekPending = false;
    bool playing = true;
    std::optional<Micros> duration = Micros(180s);
    const char* recordAndReset = nullptr; // a transition recorded before the sample
};

struct DetectionCase {
    const char* name;
    std::vector<Sample> samples;
    int reports;
    // kind, fromMs and toMs are compared only when one report is expected, so quiet cases leave
    // them at their defaults.
    const char* kind = nullptr;
    qint64 fromMs = 0;
    qint64 toMs = 0;
};

// In the first case the position falls from 120 s to 30 s, more than 2 s, and becomes a candidate.
// 300 ms later it is at 31 s, still below 120 s, so the jump is reported. toMs is the 30 s where
// the candidate landed, not the 31 s that confirmed it.
TEST(PlaybackAnomalyRecorderTest, DetectsBackwardJumpsAndReplaysNearTheEndByTheRules)
{
    // Neighbouring cases sit on either side of a limit. For the short track 60 % of 15 s is 9 s:
    // an expected replay from 10 s is quiet, one from 8 s is reported. For the near-end replay, a
    // sample of 178 s that is 10.5 s old no longer counts as the end of the track, so the same
    // move is reported as a plain backward jump.
    const DetectionCase cases[] = {
        {"a jump back from 120 s to 30 s, confirmed 0.3 s later",
         {{0, 120s}, {200, 30s}, {300, 31s}}, 1, "backwardJump", 120'000, 30'000},
        {"a candidate waits: the confirmation sooner than 0.3 s does nothing", {{0, 120s}, {200, 30s}, {100, 30s}}, 0},
        {"the position came back above the jump's start: no report",
         {{0, 120s}, {200, 30s}, {300, 125s}}, 0},
        {"another item meanwhile: no report", {{0, 120s}, {200, 30s}, {300, 31s, "B"}}, 0},
        {"exactly 2 s back is no candidate", {{0, 60s}, {200, 58s}, {300, 58'500ms}}, 0},
        {"2.1 s back is one", {{0, 60s}, {200, 57'900ms}, {300, 58s}}, 1, "backwardJump", 60'000, 57'900},
        {"a seek pending clears the candidate", {{0, 120s}, {200, 30s}, {300, 31s, "A", false, false, true}}, 0},
        {"not playing: nothing is detected", {{0, 120s, "A", false, false, false, false}, {200, 30s}, {300, 31s}}, 0},
        {"within 1.5 s of a seek nothing is detected",
         {{0, 120s}, {200, 30s, "A", false, false, false, true, Micros(180s), "seek"}, {300, 31s}, {400, 32s}}, 0},
        {"within 1.5 s of a transport change nothing is detected",
         {{0, 120s, "A", false, false, false, true, Micros(180s), "transport"}, {200, 30s}, {400, 31s}}, 0},
        {"1.5 s after a reset detection is back",
         {{0, 120s, "A", false, false, false, true, Micros(180s), "transport"}, {1'600, 121s}, {200, 30s}, {300, 31s}},
         1, "backwardJump", 121'000, 30'000},
        {"item B replays from 1 s after 178 s of 180 s",
         {{0, 178s, "B"}, {2'000, 1s, "B", true}, {300, 1'300ms, "B", true}}, 1, "replayNearEnd", 178'000, 1'000},
        {"the replay is expected (repeat one, one-item repeat all, a queue load)",
         {{0, 178s, "B"}, {2'000, 1s, "B", false, true}, {300, 1'300ms, "B", false, true}}, 0},
        {"the near-end sample is older than 10 s",
         {{0, 178s, "B"}, {10'500, 1s, "B"}, {300, 1'300ms, "B"}}, 1, "backwardJump", 178'000, 1'000},
        {"a replay confirmed at 10 s or later is not reported",
         {{0, 178s, "B"}, {2'000, 1s, "B"}, {300, 12s, "B"}}, 0},
        {"a short track: an expected replay from 60 % of its length is quiet",
         {{0, 10s, "A", false, true, false, true, Micros(15s)}, {200, 0s, "A", false, true, false, true, Micros(15s)},
          {300, 300ms, "A", false, true, false, true, Micros(15s)}},
         0},
        {"a short track: an expected replay from before 60 % is a jump",
         {{0, 8s, "A", false, true, false, true, Micros(15s)}, {200, 0s, "A", false, true, false, true, Micros(15s)},
          {300, 300ms, "A", false, true, false, true, Micros(15s)}},
         1, "backwardJump", 8'000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        for (const auto& s : c.samples) {
            // The clock moves first and the transition is recorded next, so the quiet period of
            // 1.5 s starts at this sample's time and the sample already falls into it.
            r.now += s.afterMs;
            if (s.recordAndReset) {
                r.recorder.recordAndReset(QString::fromLatin1(s.recordAndReset));
            }
            r.recorder.notePosition(s.duration, s.entryB ? &r.entryB : &r.entryA, s.playing, s.position,
                                    s.replayExpected, s.seekPending, QString::fromLatin1(s.item));
        }
        // These two stop the case on a mismatch, because printed[0] is read below. Each report
        // prints exactly one text.
        ASSERT_EQ(r.recorder.reportCount(), c.reports);
        ASSERT_EQ(r.printed.size(), c.reports);
        if (c.reports == 1) {
            // The first line of the text holds the details as JSON; the lines after it are the
            // history.
            const QString first = r.printed[0].split(QLatin1Char('\n')).first();
            ASSERT_TRUE(first.startsWith(QStringLiteral("[PLAYBACK_ANOMALY] {")));
            // The tag with its brackets has 18 characters and a space follows, so the JSON starts
            // at index 19.
            const auto details = parseOrderedJson(first.mid(19));
            EXPECT_EQ(details["kind"], c.kind);
            EXPECT_EQ(details["fromMs"], c.fromMs);
            EXPECT_EQ(details["toMs"], c.toMs);
        }
    }
}

TEST(PlaybackAnomalyRecorderTest, AReportCarriesItsDetailsContextAndHistoryOnceAndTheSummaryKeepsFive)
{
    Recorder r;
    // Recorded before any sample, so it must come out as the oldest row of the history.
    r.recorder.record(QStringLiteral("stall"), {{QStringLiteral("songId"), QStringLiteral("A")}});
    // Plays one confirmed jump from 120 s to 30 s. entryB selects only the entry of the first
    // sample; the landing is on entry A both times, so true produces a jump between two entries of
    // one item.
    const auto jump = [&r](const QString& item, bool entryB) {
        r.now += 1'000;
        r.recorder.notePosition(Micros(180s), entryB ? &r.entryB : &r.entryA, true, 120s, false, false, item);
        r.now += 200;
        r.recorder.notePosition(Micros(180s), &r.entryA, true, 30s, false, false, item);
        r.now += 300;
        r.recorder.notePosition(Micros(180s), &r.entryA, true, 31s, false, false, item);
    };
    jump(QStringLiteral("A"), true);
    ASSERT_EQ(r.printed.size(), 1);
    const QStringList lines = r.printed[0].split(QLatin1Char('\n'));
    const auto details = parseOrderedJson(lines[0].mid(19));
    // The fixed keys in their order, then the context.
    QStringList keys;
    // The ordered JSON type iterates in the order of the text, so this checks the order of the
    // keys and not just their presence.
    for (auto it = details.begin(); it != details.end(); ++it) {
        keys << QString::fromStdString(it.key());
    }
    EXPECT_EQ(keys, (QStringList{"kind", "fromMs", "toMs", "durationMs", "sameEntry", "platform"}));
    EXPECT_EQ(details["durationMs"], 180'000);
    EXPECT_EQ(details["sameEntry"], false) << "the jump went to another entry of the same song";
    ASSERT_GE(lines.size(), 3);
    for (int i = 1; i < lines.size(); ++i) {
        // The number after the tag is the report's id. With one digit the JSON starts at index 21;
        // an id of two digits would move it.
        ASSERT_TRUE(lines[i].startsWith(QStringLiteral("[PLAYBACK_ANOMALY] 1 {"))) << lines[i].toStdString();
        const auto event = parseOrderedJson(lines[i].mid(21));
        // Times in the history are relative to the report, so earlier rows are negative and none
        // lies after it.
        EXPECT_LE(event["t"].get<qint64>(), 0);
    }
    EXPECT_EQ(parseOrderedJson(lines[1].mid(21))["e"], "stall");
    // Every position sample is in the history: the rows spaced 1 s apart
    // in the ring plus the newer ones from the position ring.
    int positions = 0;
    for (int i = 1; i < lines.size(); ++i) {
        positions += parseOrderedJson(lines[i].mid(21))["e"] == "pos";
    }
    // Exactly the three samples of the jump: a row held by both rings must not be printed twice.
    EXPECT_EQ(positions, 3);

    jump(QStringLiteral("A"), false);
    EXPECT_EQ(r.recorder.reportCount(), 1) << "the same item is reported once per kind";

    // A failing context adds nothing and stops nothing.
    r.contextThrows = true;
    for (int i = 0; i < 6; ++i) {
        // Six new item names, so the rule of one report per item and kind does not apply and each
        // jump is reported.
        jump(QStringLiteral("item%1").arg(i), false);
    }
    EXPECT_EQ(r.recorder.reportCount(), 7);
    const QVariantList summary = r.recorder.reportsSummary();
    // Of the reports 1 to 7 the last five remain, so the oldest one in the summary is number 3.
    ASSERT_EQ(summary.size(), 5);
    EXPECT_EQ(summary.first().toMap().value(QStringLiteral("id")).toInt(), 3);
    // Older reports are reduced to the number of their events; only the newest keeps the full
    // list, which bounds the size of the summary.
    EXPECT_FALSE(summary.first().toMap().contains(QStringLiteral("events")));
    EXPECT_GT(summary.first().toMap().value(QStringLiteral("eventCount")).toInt(), 0);
    // Report 3 was made while the context function threw, so it has its own details but no
    // platform.
    EXPECT_FALSE(summary.first().toMap().contains(QStringLiteral("platform")));
    EXPECT_TRUE(summary.last().toMap().contains(QStringLiteral("events")));
    EXPECT_FALSE(summary.last().toMap().contains(QStringLiteral("eventCount")));
}

TEST(PlaybackAnomalyRecorderTest, ReportsStopAfterTwentyWhileRowsAreStillKept)
{
    Recorder r;
    // Each round uses a new item, so the once per item rule never holds a report back and the
    // limit of 20 is the only thing that stops the last five.
    for (int i = 0; i < 25; ++i) {
        const QString item = QStringLiteral("i%1").arg(i);
        r.now += 2'000;
        r.recorder.notePosition(Micros(180s), &r.entryA, true, 120s, false, false, item);
        r.now += 200;
        r.recorder.notePosition(Micros(180s), &r.entryA, true, 30s, false, false, item);
        r.now += 300;
        r.recorder.notePosition(Micros(180s), &r.entryA, true, 31s, false, false, item);
    }
    EXPECT_EQ(r.recorder.reportCount(), 20);
    EXPECT_EQ(r.printed.size(), 20);
    // The clock stands still between the two counts, so no row can expire and the difference is
    // the new row alone.
    const int before = r.recorder.eventRowCount();
    r.recorder.record(QStringLiteral("reload"));
    EXPECT_EQ(r.recorder.eventRowCount(), before + 1);
}

TEST(PlaybackAnomalyRecorderTest, TheEventRingDropsRowsOlderThanThirtySecondsAndBeyondFourHundred)
{
    Recorder r;
    // All at the same instant, so age plays no part and 50 rows are dropped by number alone.
    for (int i = 0; i < 450; ++i) {
        r.recorder.record(QStringLiteral("disc"));
    }
    EXPECT_EQ(r.recorder.eventRowCount(), 400);
    // The old rows are now exactly 30,000 ms old and still kept. The new row takes the place of
    // one of them, which leaves 400.
    r.now += 30'000;
    r.recorder.record(QStringLiteral("disc"));
    EXPECT_EQ(r.recorder.eventRowCount(), 400) << "rows exactly 30 s old stay";
    // One millisecond more and the 399 old rows are past the limit. What stays is the row recorded
    // 1 ms ago and the one added now.
    r.now += 1;
    r.recorder.record(QStringLiteral("disc"));
    EXPECT_EQ(r.recorder.eventRowCount(), 2);
}

TEST(PlaybackAnomalyRecorderTest, PlaybackEventsThatOnlyShowTheClockRunningAreThinnedOut)
{
    struct Case {
        const char* name;
        qint64 secondPositionMs;
        const char* secondState;
        int rows;
    };
    // The first event has position 0 at update time 10,000 and the second comes at 10,500, so 500
    // ms is expected. A position of 800 is off by 300 and kept; 750 is off by exactly 250 and is
    // not.
    const Case cases[] = {
        {"moved by the elapsed time, 0.5 s later: only the first", 500, "ready", 1},
        {"a deviation of 300 ms: both", 800, "ready", 2},
        {"a deviation of exactly 250 ms: only the first", 750, "ready", 1},
        {"another processing state: both", 500, "buffering", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder r;
        // Counts calls of the details function. It must run only for kept rows, since these events
        // arrive often and building the map for each would be wasted work.
        int detailCalls = 0;
        const auto details = [&detailCalls] {
            ++detailCalls;
            return QVariantMap{{QStringLiteral("state"), QStringLiteral("ready")}};
        };
        // The last argument is the time the position was valid at. It is independent of the
        // recorder's own clock, which decides how long ago the last row was written.
        r.recorder.notePlaybackEvent(true, true, details, 0, QStringLiteral("ready"), 0ms, 10'000);
        r.now += 500;
        r.recorder.notePlaybackEvent(true, true, details, 0, QString::fromLatin1(c.secondState),
                                     std::chrono::milliseconds(c.secondPositionMs), 10'500);
        EXPECT_EQ(r.recorder.eventRowCount(), c.rows);
        EXPECT_EQ(detailCalls, c.rows) << "the details are built only for rows that are kept";
    }

    // The same event again more than 1 s after the last row is kept.
    Recorder r;
    r.recorder.notePlaybackEvent(true, true, {}, 0, QStringLiteral("ready"), 0ms, 10'000);
    // A gap of exactly 1,000 ms is enough. The position moved by the same 1,000 ms, so it is the
    // time since the last row, not a deviation, that keeps this event.
    r.now += 1'000;
    r.recorder.notePlaybackEvent(true, true, {}, 0, QStringLiteral("ready"), 1'000ms, 11'000);
    EXPECT_EQ(r.recorder.eventRowCount(), 2);
    // After a paused event no elapsed time is counted: a position that
    // stood still 0.8 s is no deviation.
    r.now += 100;
    r.recorder.notePlaybackEvent(true, false, {}, 0, QStringLiteral("ready"), 1'100ms, 11'100);
    r.now += 100;
    // Counting the elapsed 800 ms would expect 1,900 and find a deviation of 800, well over 250.
    // The clock has moved only 200 ms since the last kept row, so the one-second rule does not add
    // a row either.
    r.recorder.notePlaybackEvent(true, false, {}, 0, QStringLiteral("ready"), 1'100ms, 11'900);
    EXPECT_EQ(r.recorder.eventRowCount(), 2);
}

// The first nullopt counts as a change, because "no index" differs from "nothing noted yet". The
// rows are therefore nullopt, 2 and 3, and each repeat adds none.
TEST(PlaybackAnomalyRecorderTest, IndexChangesAreRecordedOnlyWhenTheyChange)
{
    Recorder r;
    r.recorder.noteIndex(std::nullopt);
    r.recorder.noteIndex(std::nullopt);
    r.recorder.noteIndex(2);
    r.recorder.noteIndex(2);
    r.recorder.noteIndex(3);
    EXPECT_EQ(r.recorder.eventRowCount(), 3);
}

} // namespace
} // namespace tarlo
