// The lyrics view's decisions on a list and timers the test drives: the
// active line, the modes, and when the list follows the active line.

#include "common_widgets/lyrics_display_state.h"
#include "features/server/fake_reachability_inputs.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

// Starts are given in milliseconds and std::nullopt makes an untimed line. The default text keeps
// a line from counting as blank, so a test that wants a line without words has to pass
// std::nullopt or spaces itself.
LyricLine line(std::optional<qint64> start, std::optional<QString> text = QStringLiteral("la"))
{
    return LyricLine{start, std::nullopt, std::move(text)};
}

// The second field stays true even when the lines carry no start. The untimed cases below still
// expect the unsynced mode, so the mode has to rest on the starts and not on this flag.
LyricsList synced(QList<LyricLine> lines)
{
    LyricsList lyrics;
    lyrics.structuredLyrics.append(StructuredLyrics{std::nullopt, true, std::move(lines)});
    return lyrics;
}

// Records what the state asks of the list; animations end when the test says.
class FakeList : public LyricsListControl {
public:
    // While this is false the state must put its scroll off to the next frame instead of calling
    // jumpTo or animateTo.
    bool ready = true;
    QList<LyricsVisibleItem> items;
    QList<QString> calls;
    // The end callback of the animation in progress, empty when nothing is animating. It stays
    // here until something stops the animation, so a test can look at the state in the middle of a
    // scroll.
    std::function<void()> pendingEnd;
    std::vector<std::function<void()>> frames;

    bool laidOut() const override { return ready; }
    void jumpTo(int index, double alignment) override
    {
        // A jump ends the running animation first, so that animation's callback has run before the
        // jump is recorded.
        stopAnimation();
        calls << QStringLiteral("jump %1 %2").arg(index).arg(alignment);
    }
    void animateTo(int index, double alignment, std::chrono::milliseconds duration,
                   std::function<void()> onEnd) override
    {
        // This has to come before the new callback is stored. Otherwise the assignment would
        // overwrite the old callback and the replaced animation would never report its end.
        stopAnimation();
        calls << QStringLiteral("animate %1 %2 %3").arg(index).arg(alignment).arg(duration.count());
        pendingEnd = std::move(onEnd);
    }
    void stopAnimation() override
    {
        // The member is emptied before the callback runs. A callback that stops the animation
        // again then finds nothing to end, and one that starts a new animation does not have its
        // callback wiped afterwards.
        if (auto end = std::exchange(pendingEnd, nullptr)) {
            end();
        }
    }
    QList<LyricsVisibleItem> visibleItems() const override { return items; }
    void afterNextFrame(std::function<void()> run) override { frames.push_back(std::move(run)); }
    void frame()
    {
        // The queue is swapped out before it runs, so a callback that asks for another frame waits
        // for the next call, and the loop does not walk a vector that is growing.
        auto now = std::exchange(frames, {});
        for (auto& run : now) {
            run();
        }
    }
};

class LyricsDisplayStateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // With the fake source the wait before following resumes passes through advance() and not
        // in real time.
        state_.setTimerSource(timers_);
        state_.setListControl(&list_);
    }

    // The position is in milliseconds here, while the active-line cases set microseconds directly.
    // The seek callback captures the fixture, so taps on a state fed from here land in seeks_.
    LyricsDisplayInputs inputs(LyricsList lyrics, qint64 positionMs)
    {
        return LyricsDisplayInputs{
            .lyrics = std::move(lyrics),
            .position = std::chrono::milliseconds(positionMs),
            .onSeek = [this](std::chrono::microseconds at) { seeks_.push_back(at); },
        };
    }
    // Shown on five lines a second apart, at the third.
    void showFiveLines()
    {
        // 2000 ms is exactly the start of the third line, so index 2 is active. Showing the view
        // logs a first jump, which is cleared so that the tests can compare the whole call list
        // with what their own steps caused.
        state_.update(inputs(fiveLines(), 2000));
        state_.show();
        list_.calls.clear();
    }
    static LyricsList fiveLines()
    {
        return synced({line(0), line(1000), line(2000), line(3000), line(4000)});
    }

    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    // Declared before state_, which holds a plain pointer to it. Members are destroyed in reverse
    // order, so the list outlives the state.
    FakeList list_;
    LyricsDisplayState state_;
    std::vector<std::chrono::microseconds> seeks_;
};

TEST_F(LyricsDisplayStateTest, TheActiveLineIsTheLastOneStartedInListOrder)
{
    struct Case {
        const char* name;
        QList<LyricLine> lines;
        qint64 positionUs;
        std::optional<int> active;
    };
    // Lines are walked in list order until one starts after the position. With starts 0, 5000 and
    // 1000 at 2000 ms the walk stops at 5000 and row 0 stays active, although the line at 1000 has
    // started too. The position is cut to whole milliseconds, so 999'999 µs counts as 999 ms and
    // row 1 is not reached. A position of -1 µs must still count as negative: cutting it toward
    // zero would give 0 ms and light row 0.
    const Case cases[] = {
        {"before the first start", {line(500), line(1000)}, 499'999, std::nullopt},
        {"negative position", {line(0), line(1000)}, -1000, std::nullopt},
        {"negative by less than a millisecond", {line(0), line(1000)}, -1, std::nullopt},
        {"exactly at a start", {line(0), line(1000), line(2000)}, 1'000'000, 1},
        {"truncated to whole milliseconds", {line(0), line(1000)}, 999'999, 0},
        {"same starts: the last of them", {line(0), line(1000), line(1000), line(1000), line(3000)}, 1'500'000, 3},
        {"an untimed line counts as 0", {line(0), line(std::nullopt), line(2000)}, 1'000'000, 1},
        {"an untimed line first", {line(std::nullopt), line(2000)}, 0, 0},
        {"out of order: stops at the first later line", {line(0), line(5000), line(1000)}, 2'000'000, 0},
        {"after the last line", {line(0), line(1000)}, 90'000'000, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyricsDisplayState state;
        FakeList list;
        state.setListControl(&list);
        LyricsDisplayInputs in{.onSeek = [](std::chrono::microseconds) {}};
        in.lyrics = synced(c.lines);
        in.position = std::chrono::microseconds(c.positionUs);
        state.update(in);
        state.show();
        EXPECT_EQ(state.activeLineIndex(), c.active);
        // No active line scrolls nowhere; the first one jumps without animation.
        EXPECT_EQ(list.calls, c.active ? QList<QString>{QStringLiteral("jump %1 0.4").arg(*c.active)}
                                       : QList<QString>{});
    }
}

TEST_F(LyricsDisplayStateTest, ModesFollowTheFirstSetAndThePlainText)
{
    struct Case {
        const char* name;
        LyricsList lyrics;
        bool instrumental;
        LyricsDisplayMode mode;
        QString emptyText;
    };
    LyricsList plainOnly;
    plainOnly.value = QStringLiteral("words");
    LyricsList untimedWithPlain = synced({line(std::nullopt, QStringLiteral("a"))});
    // One line holds spaces and the other has no text at all. Neither counts as words, so the mode
    // is none and not unsynced.
    LyricsList untimedBlank = synced({line(std::nullopt, QStringLiteral("  ")), line(std::nullopt, std::nullopt)});
    // The first set has neither a start nor a text, and the second has both. The mode must not
    // become synced, and the "la" checked at the end can only come from the second set: the plain
    // text looks past the first set, while the rows do not.
    LyricsList secondSetTimed = synced({line(std::nullopt, std::nullopt)});
    secondSetTimed.structuredLyrics.append(StructuredLyrics{std::nullopt, true, {line(0)}});
    LyricsList blankPlain;
    blankPlain.value = QStringLiteral(" \n ");
    const Case cases[] = {
        {"timed lines", fiveLines(), false, LyricsDisplayMode::synced, QStringLiteral("No Lyrics Available")},
        {"plain value", plainOnly, false, LyricsDisplayMode::unsynced, QStringLiteral("No Lyrics Available")},
        {"untimed first set with text", untimedWithPlain, false, LyricsDisplayMode::unsynced, {}},
        {"neither", untimedBlank, false, LyricsDisplayMode::none, QStringLiteral("No Lyrics Available")},
        {"neither, instrumental", LyricsList{}, true, LyricsDisplayMode::none, QStringLiteral("Instrumental")},
        {"blank plain value", blankPlain, false, LyricsDisplayMode::none, QStringLiteral("No Lyrics Available")},
        // Only the first set counts, even when a later one is timed.
        {"timed second set", secondSetTimed, false, LyricsDisplayMode::unsynced, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyricsDisplayState state;
        LyricsDisplayInputs in{.onSeek = [](std::chrono::microseconds) {}};
        in.lyrics = c.lyrics;
        in.instrumental = c.instrumental;
        state.update(in);
        EXPECT_EQ(state.mode(), c.mode);
        // An empty expectation means that the case makes no statement about the text, not that the
        // text must be empty.
        if (!c.emptyText.isEmpty()) {
            EXPECT_EQ(state.emptyText(), c.emptyText);
        }
    }
    LyricsDisplayState state;
    state.update(inputs(secondSetTimed, 0));
    EXPECT_EQ(state.lines()->rowCount(), 1) << "the first set's lines only";
    EXPECT_EQ(state.plainText(), QStringLiteral("la"));
}

TEST_F(LyricsDisplayStateTest, BaseFontSizeByWidth)
{
    // The steps lie at 1500, 1200, 980, 760 and 560, and a width equal to a step takes the larger
    // size. 1499.5 gives 27, so the width is compared as it is: rounded to 1500 it would give 30.
    const std::pair<double, int> cases[] = {{2000, 30}, {1500, 30}, {1499.5, 27}, {1200, 27}, {980, 24}, {979, 21},
                                            {760, 21},  {560, 18},  {559, 16},    {0, 16}};
    for (const auto& [width, size] : cases) {
        EXPECT_EQ(LyricsDisplayState::baseFontSize(width), size) << width;
    }
}

TEST_F(LyricsDisplayStateTest, TheFooterIsTheLastRowAndNeverActiveOrTappable)
{
    // At 90 s the timed lines have started, and the untimed one counts as starting at 0, so row 2
    // is the active line both before and after the footer joins the list as row 3.
    LyricsDisplayInputs in = inputs(synced({line(0), line(1000), line(std::nullopt)}), 90'000);
    in.sourceLabel = QStringLiteral("  ");
    state_.update(in);
    EXPECT_FALSE(state_.hasFooter()) << "blank after trimming";
    EXPECT_EQ(state_.lines()->rowCount(), 3);
    // The attribution alone is enough for a footer. The blank source label stays empty and adds no
    // row of its own.
    in.attribution = QStringLiteral("Lyrics by LRCLIB");
    state_.update(in);
    state_.show();
    ASSERT_TRUE(state_.hasFooter());
    EXPECT_EQ(state_.sourceLabel(), QString());
    EXPECT_EQ(state_.lines()->rowCount(), 4);
    const QModelIndex footer = state_.lines()->index(3);
    EXPECT_TRUE(footer.data(LyricsLineModel::FooterRole).toBool());
    EXPECT_FALSE(footer.data(LyricsLineModel::SeekableRole).toBool());
    EXPECT_EQ(state_.activeLineIndex(), 2) << "the untimed last line, not the footer";

    // Row 3 is the footer, row 2 has no start to seek to, and -1 and 7 lie outside the list. A tap
    // on them has to be ignored, not clamped to a neighbouring row.
    for (int row : {3, 2, -1, 7}) {
        state_.lineTapped(row);
    }
    EXPECT_TRUE(seeks_.empty()) << "footer and untimed lines do not seek";
    state_.lineTapped(1);
    EXPECT_EQ(seeks_, std::vector<std::chrono::microseconds>{1000ms});
}

TEST_F(LyricsDisplayStateTest, UserInputPausesFollowingUntilTheResumeTimerFires)
{
    // Each sequence ends 2.5 s after its last step; `resumes` tells whether
    // following came back then.
    enum Step { drag, scrollEnd, wheel, trackStart, trackUpdate, trackEnd, wait1s };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool resumes;
    };
    const Case cases[] = {
        {"a drag that ends", {drag, scrollEnd}, true},
        {"a drag still held", {drag}, false},
        {"a wheel event", {wheel}, true},
        {"a wheel event during a drag does not schedule", {drag, wheel}, false},
        {"a trackpad gesture that ends", {trackStart, trackUpdate, trackEnd}, true},
        {"a trackpad gesture still held", {trackStart, trackUpdate}, false},
        {"a scroll end during the trackpad gesture", {trackStart, scrollEnd}, false},
        {"a new drag a second after the end", {drag, scrollEnd, wait1s, drag}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own timers and state, so a pause or a pending resume from one
        // sequence cannot leak into the next.
        auto timers = std::make_shared<test::FakeTimerSource>();
        LyricsDisplayState state;
        FakeList list;
        state.setTimerSource(timers);
        state.setListControl(&list);
        state.update(inputs(fiveLines(), 2000));
        state.show();
        for (Step step : c.steps) {
            switch (step) {
            case drag: state.userScrollStarted(); break;
            case scrollEnd: state.scrollEnded(); break;
            case wheel: state.wheelScrolled(); break;
            case trackStart: state.wheelEvent(Qt::ScrollBegin); break;
            case trackUpdate: state.wheelEvent(Qt::ScrollUpdate); break;
            case trackEnd: state.wheelEvent(Qt::ScrollEnd); break;
            case wait1s: timers->advance(1s); break;
            }
            // Following is off from the first step on and stays off during the one-second wait,
            // which is shorter than the 2.5 s needed to resume.
            EXPECT_FALSE(state.autoFollow());
        }
        list.calls.clear();
        // 2499 ms and then 1 ms pin the wait to exactly 2500 ms. In the last case 3.5 s have
        // passed since the scroll end by then, so following stays off only if the second drag
        // cancelled the timer that the end had started.
        timers->advance(2499ms);
        EXPECT_FALSE(state.autoFollow());
        timers->advance(1ms);
        EXPECT_EQ(state.autoFollow(), c.resumes);
        // Resuming scrolls back to the active line at once, with an animation of 300 ms, and does
        // not wait for the next position update.
        EXPECT_EQ(list.calls, c.resumes ? QList<QString>{QStringLiteral("animate 2 0.4 300")} : QList<QString>{});
    }
}

TEST_F(LyricsDisplayStateTest, EachWheelEventRestartsTheWait)
{
    showFiveLines();
    state_.wheelScrolled();
    timers_->advance(2000ms);
    state_.wheelScrolled();
    timers_->advance(2000ms);
    // A timer counting from the first event would have fired at 2.5 s. The second event came at 2
    // s, so the wait now ends at 4.5 s, which the last 500 ms reach.
    EXPECT_FALSE(state_.autoFollow()) << "4 s after the first, 2 s after the second";
    timers_->advance(500ms);
    EXPECT_TRUE(state_.autoFollow());
}

TEST_F(LyricsDisplayStateTest, TheRecentreButtonFollowsAtOnce)
{
    showFiveLines();
    state_.wheelScrolled();
    // Makes sure that a timer is really waiting, so that the later check shows recentre()
    // cancelling it and does not pass for want of one.
    ASSERT_TRUE(state_.resumePending());
    state_.recentre();
    EXPECT_TRUE(state_.autoFollow());
    EXPECT_FALSE(state_.resumePending());
    EXPECT_EQ(list_.calls, QList<QString>{QStringLiteral("animate 2 0.4 300")});
}

TEST_F(LyricsDisplayStateTest, PositionsFollowWhileFollowingAndOnlyHighlightWhilePaused)
{
    showFiveLines();
    state_.update(inputs(fiveLines(), 3000));
    EXPECT_EQ(state_.activeLineIndex(), 3);
    EXPECT_TRUE(state_.programmaticScroll());
    // Runs the end callback of the animation, which is what clears the programmatic mark. The
    // wheel event that follows then finds no scroll to stop and adds no jump to the log.
    list_.stopAnimation();
    EXPECT_FALSE(state_.programmaticScroll());
    state_.update(inputs(fiveLines(), 3000)); // nothing changed
    state_.wheelScrolled();
    state_.update(inputs(fiveLines(), 4000));
    EXPECT_EQ(state_.activeLineIndex(), 4);
    // A single entry covers three updates: the repeated position asks for nothing, and the move to
    // row 4 while paused changes the highlight without scrolling.
    EXPECT_EQ(list_.calls, QList<QString>{QStringLiteral("animate 3 0.4 300")});
}

TEST_F(LyricsDisplayStateTest, ASupersededAnimationLeavesTheNewerOneMarked)
{
    showFiveLines();
    state_.update(inputs(fiveLines(), 3000));
    // Taking the callback out of the list keeps the next animateTo from running it, so it can
    // arrive after the second animation has begun. The state must then tell whose end it is
    // hearing: if any end cleared the mark, the scroll to row 4 would look like the user's own.
    auto first = std::exchange(list_.pendingEnd, nullptr);
    state_.update(inputs(fiveLines(), 4000));
    ASSERT_TRUE(state_.programmaticScroll());
    first(); // the old animation's late end
    EXPECT_TRUE(state_.programmaticScroll());
}

TEST_F(LyricsDisplayStateTest, PausingDuringTheAnimationStopsItAtTheFirstVisibleRow)
{
    showFiveLines();
    state_.update(inputs(fiveLines(), 4000));
    // Pairs of row and position in the view, where 0 is the top edge. Row 1 at -0.05 is cut off by
    // the edge, so row 2 at 0.12 is the first whole one. Jumping to it at 0.12 puts it where it
    // already stands, which ends the animation without a visible move.
    list_.items = {{0, -0.3}, {1, -0.05}, {2, 0.12}, {3, 0.5}, {4, 1.0}};
    list_.calls.clear();
    state_.wheelScrolled();
    EXPECT_EQ(list_.calls, QList<QString>{QStringLiteral("jump 2 0.12")});
    EXPECT_FALSE(state_.programmaticScroll());

    // A drag leaves the list where the drag takes it.
    state_.recentre();
    list_.calls.clear();
    state_.userScrollStarted();
    EXPECT_EQ(list_.calls, QList<QString>{});
    EXPECT_FALSE(state_.programmaticScroll());
}

TEST_F(LyricsDisplayStateTest, NewLyricsFollowAgainAndClearTheHighlightFirst)
{
    showFiveLines();
    state_.userScrollStarted();
    ASSERT_FALSE(state_.autoFollow());
    std::vector<int> seen;
    // Connected after the first lyrics are shown, so the list holds just the changes that the new
    // lyrics cause.
    QObject::connect(&state_, &LyricsDisplayState::activeLineIndexChanged,
                     [&] { seen.push_back(state_.activeLineIndexValue()); });
    state_.update(inputs(synced({line(0), line(500), line(900)}), 2000));
    // Row 2 was active before and is active again, since 2000 ms lies past the start at 900.
    // Without the step through -1 the index would not change, and a listener would not learn that
    // the row now belongs to other lyrics.
    EXPECT_EQ(seen, (std::vector<int>{-1, 2}));
    EXPECT_TRUE(state_.autoFollow());
    EXPECT_FALSE(state_.userScrolling());
    EXPECT_EQ(list_.calls, QList<QString>{QStringLiteral("animate 2 0.4 300")});

    // The same lyrics again at the same position: nothing happens.
    list_.calls.clear();
    // The list is built anew with equal content, so the state has to compare what the lyrics
    // contain. Otherwise an equal copy would count as new lyrics, clear the highlight and scroll
    // again.
    state_.update(inputs(synced({line(0), line(500), line(900)}), 2000));
    EXPECT_EQ(list_.calls, QList<QString>{});
}

TEST_F(LyricsDisplayStateTest, AScrollBeforeTheListIsLaidOutIsRetriedOnceAfterTheFrame)
{
    struct Case {
        const char* name;
        std::function<void(LyricsDisplayState&)> meanwhile;
        bool laidOutAtFrame;
        QList<QString> calls;
    };
    const Case cases[] = {
        {"retried without animation", [](auto&) {}, true, {QStringLiteral("jump 2 0.4")}},
        {"still not laid out: dropped", [](auto&) {}, false, {}},
        {"following paused meanwhile", [](LyricsDisplayState& s) { s.userScrollStarted(); }, true, {}},
        {"view removed meanwhile", [](LyricsDisplayState& s) { s.remove(); }, true, {}},
        {"another line meanwhile",
         [](LyricsDisplayState& s) {
             // A copy of the current inputs with another position, so the lyrics count as
             // unchanged. At 3 s row 3 is active, and the single jump goes there: the retry uses
             // the line that is active when the frame comes, not the one that asked for it.
             LyricsDisplayInputs in = s.inputs();
             in.position = 3s;
             s.update(in);
         },
         true,
         {QStringLiteral("jump 3 0.4")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LyricsDisplayState state;
        FakeList list;
        // Set before show(), so the first scroll meets a list without a layout and is queued for
        // the next frame.
        list.ready = false;
        state.setListControl(&list);
        state.update(inputs(fiveLines(), 2000));
        state.show();
        ASSERT_EQ(list.frames.size(), 1u);
        c.meanwhile(state);
        // The layout changes after the interim step and before the frame, so the retry is what
        // meets the new answer. If the list is still not ready, the scroll is given up and not
        // queued again, which the second frame confirms.
        list.ready = c.laidOutAtFrame;
        list.frame();
        list.frame(); // nothing is tried twice
        EXPECT_EQ(list.calls, c.calls);
    }
}

} // namespace
} // namespace tarlo
