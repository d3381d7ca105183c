// The live progress line: its value table, and its state over the graph's
// playback cells, which speaks only when the line changes.

#include "app/wiring/shell_wiring.h"
#include "routing/live_playback_progress.h"
#include "shell_graph_fixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::waitUntil;

// Builds a snapshot from microseconds, so 2'500'000 is 2.5 seconds. All other fields, the queue
// among them, keep their defaults.
PlaybackSnapshot song(qint64 positionUs, qint64 durationUs, ProcessingState state = ProcessingState::ready)
{
    PlaybackSnapshot snapshot;
    snapshot.position = Micros(positionUs);
    snapshot.duration = Micros(durationUs);
    snapshot.processingState = state;
    return snapshot;
}

TEST(LiveProgressLineTest, ValuesOfTheLine)
{
    struct Case {
        const char* name;
        PlaybackSnapshot snapshot;
        // The position from the stream; with nullopt the position in the snapshot counts.
        std::optional<Micros> streamed;
        bool live;
        LiveProgressLine expected;
    };
    // Position and duration are cut to whole milliseconds before they are divided. So 1'000'999
    // over 4'000'900 becomes 1000 / 4000, exactly 0.25, and a duration of 999 becomes 0 and gives
    // an empty line instead of a division. 12 seconds of 10 would be 1.2 and stops at 1.0.
    const Case cases[] = {
        {"live while buffering moves", song(0, 0, ProcessingState::buffering), std::nullopt, true, {true, 0.0}},
        {"live while loading moves", song(0, 0, ProcessingState::loading), std::nullopt, true, {true, 0.0}},
        {"live while playing is empty", song(9'000'000, 0, ProcessingState::ready), std::nullopt, true, {false, 0.0}},
        {"live ignores a duration", song(5'000'000, 10'000'000), std::nullopt, true, {false, 0.0}},
        {"a song of duration 0 is empty", song(3'000'000, 0), std::nullopt, false, {false, 0.0}},
        {"under a millisecond counts as 0", song(500, 999), std::nullopt, false, {false, 0.0}},
        {"a quarter from the snapshot", song(2'500'000, 10'000'000), std::nullopt, false, {false, 0.25}},
        {"the stream wins over the snapshot", song(2'500'000, 10'000'000), Micros(5'000'000), false, {false, 0.5}},
        {"whole milliseconds", song(0, 4'000'900), Micros(1'000'999), false, {false, 0.25}},
        {"beyond the duration is full", song(12'000'000, 10'000'000), std::nullopt, false, {false, 1.0}},
        {"a song buffering still shows its place", song(5'000'000, 10'000'000, ProcessingState::buffering),
         std::nullopt, false, {false, 0.5}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(liveProgressLineFor(c.snapshot, c.streamed, c.live), c.expected) << c.name;
    }
}

class LivePlaybackProgressTest : public test::ShellGraphTest {};

TEST_F(LivePlaybackProgressTest, FollowsThePositionStreamAndSpeaksOnlyOnAChange)
{
    LivePlaybackProgress progress(livePlaybackProgressDepsOf(*graph_));
    QSignalSpy changes(&progress, &LivePlaybackProgress::changed);
    PlaybackSnapshot snapshot = song(1'000'000, 10'000'000);
    snapshot.queueSongIds = {QStringLiteral("s1")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    handler_->publish(snapshot);
    // One second of ten. The wait lets the published snapshot reach the line before the stream
    // takes over.
    ASSERT_TRUE(waitUntil([&] { return progress.value() == 0.1; }));

    emit handler_->positionChanged(Micros(4'000'000));
    ASSERT_TRUE(waitUntil([&] { return progress.value() == 0.4; }));
    // Counted after the wait, so the changes made by the snapshot and by the first streamed
    // position are left out.
    const qsizetype seen = changes.size();
    // The same millisecond again is no change of the line.
    emit handler_->positionChanged(Micros(4'000'400));
    // 4'000'400 and 4'000'000 are both 4000 ms, so the line stays at 0.4 for the two of them.
    emit handler_->positionChanged(Micros(4'000'000));
    emit handler_->positionChanged(Micros(6'000'000));
    // The new value also marks the end of the sequence: once 0.6 is there, the two repeats before
    // it have been dealt with, and the count can be compared. Only the step from 0.4 to 0.6 may
    // have added to it.
    ASSERT_TRUE(waitUntil([&] { return progress.value() == 0.6; }));
    EXPECT_EQ(changes.size(), seen + 1);

    // A station: moving while it buffers, empty while it plays.
    progress.setLive(true);
    // Read without a wait: setLive works on the line at once. The snapshot still has a duration of
    // ten seconds, which no longer counts.
    EXPECT_FALSE(progress.indeterminate());
    EXPECT_EQ(progress.value(), 0.0);
    snapshot.processingState = ProcessingState::buffering;
    handler_->publish(snapshot);
    ASSERT_TRUE(waitUntil([&] { return progress.indeterminate(); }));
    snapshot.processingState = ProcessingState::ready;
    handler_->publish(snapshot);
    EXPECT_TRUE(waitUntil([&] { return !progress.indeterminate(); }));
}

} // namespace
} // namespace tarlo
