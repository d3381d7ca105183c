/*
 * Drives EqGraphEditorModel with pointer, wheel and key calls and checks what it reports, with no
 * widget involved. Host closes the loop a screen would: the model announces an edit through
 * callbacks, Host stores the new configuration and pushes it back through setInputs, and the next
 * handle position is computed from that. Most checks compare Host's log, so the order of select,
 * start, update and end or cancel is part of what is tested. Wheel edits and the output
 * calculation finish on their own later, so those tests wait with waitUntil.
 */
#include <gtest/gtest.h>

#include "features/equalizer/presentation/eq_graph_editor_model.h"
#include "support/task_runner.h"

#include <cmath>

namespace tarlo {
namespace {

using T = EqFilterType;
using test::waitUntil;

// The screen's side of the edit contract: it records what the graph says,
// takes every update as the shown configuration, and restores the start on
// a cancel.
class Host {
public:
    // The callbacks capture this, so a Host has to stay at the address where it was built.
    explicit Host(EqConfiguration configuration, EqGraphEditorModel::Options options = {})
        : configuration_(std::move(configuration))
    {
        EqGraphEditorModel::Callbacks callbacks;
        // The push is what tells the model that the selection took effect; the model learns the
        // selected band through setInputs.
        callbacks.select = [this](int band) {
            log << QStringLiteral("select %1").arg(band);
            selected_ = band;
            push();
        };
        // Takes the snapshot that a cancel returns to. Nothing has changed yet, so there is
        // nothing to push.
        callbacks.editStart = [this] {
            log << QStringLiteral("start");
            start_ = configuration_;
        };
        callbacks.editUpdate = [this](const EqConfiguration& next) {
            log << QStringLiteral("update");
            configuration_ = next;
            push();
        };
        callbacks.editEnd = [this] { log << QStringLiteral("end"); };
        callbacks.editCancel = [this] {
            log << QStringLiteral("cancel");
            configuration_ = start_;
            push();
        };
        callbacks.haptic = [this](EqGraphHaptic haptic) { haptics << haptic; };
        // Keeps the continuation and does not answer at once, so a test can change the
        // configuration between the question and the answer.
        callbacks.chooseBand = [this](const QList<int>& candidates, std::function<void(std::optional<int>)> done) {
            chooser = candidates;
            answer = std::move(done);
        };
        callbacks.changed = [this] { ++changes; };
        model = std::make_unique<EqGraphEditorModel>(options, callbacks);
        // At this size the plot is 300 high, and the default range of -24 to +24 dB spans 48 dB,
        // so 1 dB is 6.25 pixels. The pixel sums in the tests rest on this.
        model->setGraphSize({642, 332});
        push();
    }
    // The last argument is the sample rate in Hz.
    void push() { model->setInputs(configuration_, selected_, 48000); }
    // Selects from the screen's side, past the callback, so it leaves no entry in the log. A
    // "select" there came from the model.
    void select(std::optional<int> band)
    {
        selected_ = band;
        push();
    }
    const EqConfiguration& shown() const { return configuration_; }
    // Reads the current configuration, so the point moves after each update. Tests that need a
    // fixed origin save it first. The band must be a valid index.
    QPointF handle(int band) const { return model->geometry().handleOffset(configuration_.filters[band]); }
    // One whole gesture with a single movement, hence one "update" in the log. The press comes
    // before the drag start, as it would from a real pointer.
    void drag(QPointF from, QPointF to, bool shift = false)
    {
        model->pointerDown(from);
        model->dragStart(from);
        model->dragUpdate(to, shift);
        model->dragEnd();
    }

    QStringList log;
    QList<EqGraphHaptic> haptics;
    QList<int> chooser;
    // Empty until the model has asked for a band; calling it before that throws
    // std::bad_function_call.
    std::function<void(std::optional<int>)> answer;
    int changes = 0;
    std::unique_ptr<EqGraphEditorModel> model;

private:
    EqConfiguration configuration_;
    EqConfiguration start_;
    std::optional<int> selected_;
};

// Replaces the filters and leaves the rest as forMode gives it, including automatic headroom,
// which the output test relies on.
EqConfiguration advanced(QList<EqFilter> filters)
{
    return EqConfiguration::forMode(EqMode::advanced).copyWith({.filters = std::move(filters)});
}

TEST(EqGraphEditor, DraggingABand)
{
    Host ten(EqConfiguration::forMode(EqMode::tenBand).withEnabled(true));
    const EqConfiguration before = ten.shown();
    const QPointF at = ten.handle(4);
    // The 83.7 sideways must be ignored, since ten-band frequencies are fixed. Screen y grows
    // downwards, so -40.3 raises the gain by 40.3 × 48 / 300 = 6.448 dB.
    ten.drag(at, at + QPointF(83.7, -40.3));
    EXPECT_EQ(ten.log, (QStringList{"select 4", "start", "update", "end"}));
    for (int i = 0; i < before.filters.size(); ++i) {
        EXPECT_EQ(ten.shown().filters[i].frequencyHz, before.filters[i].frequencyHz) << "bit for bit, band " << i;
    }
    EXPECT_NEAR(ten.shown().filters[4].gainDb, 40.3 * 48 / 300, 1e-9);
    EXPECT_EQ(ten.haptics.front(), EqGraphHaptic::contextClick);

    // Shift: a movement of 100 moves the handle by 10.
    Host fine(advanced({{T::peaking, 1000, 0, 1, true}}));
    fine.select(0);
    const QPointF start = fine.handle(0);
    // With Shift the 100 pixels up count as 10, which is 1.6 dB. That passes 1 dB once, hence the
    // single tick expected below.
    fine.drag(start, start + QPointF(100, -100), true);
    EXPECT_NEAR(fine.handle(0).x(), start.x() + 10, 1e-6);
    EXPECT_NEAR(fine.handle(0).y(), start.y() - 10, 1e-6);
    EXPECT_EQ(fine.haptics, QList<EqGraphHaptic>{EqGraphHaptic::tick}) << "no click for the band already selected";

    // A low pass moves only sideways, and only in Advanced.
    Host pass(advanced({{T::lowPass, 1000, 0, 0.7, true}}));
    const QPointF handle = pass.handle(0);
    // The 80 pixels up would be 12.8 dB on a peaking band; here they must leave the gain at
    // exactly 0.
    pass.drag(handle, handle + QPointF(50, -80));
    EXPECT_EQ(pass.shown().filters[0].gainDb, 0);
    EXPECT_GT(pass.shown().filters[0].frequencyHz, 1000);

    // Escape mid-drag cancels; the release that follows says nothing.
    Host escape(advanced({{T::peaking, 1000, 2, 1, true}}));
    escape.select(0);
    const EqConfiguration kept = escape.shown();
    escape.model->pointerDown(escape.handle(0));
    escape.model->dragStart(escape.handle(0));
    escape.model->dragUpdate(escape.handle(0) + QPointF(0, -60), false);
    EXPECT_TRUE(escape.model->dragging());
    // True means the model used the key. The start configuration is back before the pointer is
    // released.
    EXPECT_TRUE(escape.model->key(EqGraphEditorModel::Key::escape, false));
    escape.model->dragEnd();
    // The drag reports the selection again although band 0 was already selected; only the haptic
    // click is left out in that case.
    EXPECT_EQ(escape.log, (QStringList{"select 0", "start", "update", "cancel"}));
    EXPECT_EQ(escape.shown(), kept);
    EXPECT_FALSE(escape.model->key(EqGraphEditorModel::Key::escape, false)) << "no drag: Escape passes on";
}

TEST(EqGraphEditor, OverlappingHandlesAskWhichBand)
{
    // Half a decibel is about 3 pixels, so the two handles cover each other. The second band is
    // off and is still offered as a candidate.
    Host host(advanced({{T::peaking, 1000, 0, 1, true}, {T::peaking, 1010, 0.5, 2, false}}));
    const QPointF between = (host.handle(0) + host.handle(1)) / 2;
    host.model->pointerDown(between);
    host.model->dragStart(between);
    EXPECT_EQ(host.chooser, (QList<int>{0, 1}));
    EXPECT_FALSE(host.model->dragging());
    // Nothing is selected or edited while the question is open.
    EXPECT_TRUE(host.log.isEmpty());
    EXPECT_EQ(host.model->chooserTitle(1), QStringLiteral("Band 2 · 1010 Hz"));
    // The answer selects the band and does not resume the drag that raised the question.
    host.answer(1);
    EXPECT_EQ(host.log, QStringList{"select 1"});

    // With the selected band under the pointer a drag moves it, even if the other is nearer.
    host.log.clear();
    host.chooser.clear();
    // Band 1 is still selected from the answer above, so pressing exactly on the handle of band 0
    // drags band 1.
    host.model->pointerDown(host.handle(0));
    host.model->dragStart(host.handle(0));
    EXPECT_TRUE(host.chooser.isEmpty());
    EXPECT_EQ(host.log, (QStringList{"select 1", "start"}));
    host.model->dragEnd();

    // A choice made after the configuration changed is dropped, as is a dismissal.
    host.log.clear();
    host.model->tap(between);
    ASSERT_EQ(host.chooser.size(), 2);
    // Changes the configuration while the chooser is open, which makes the pending answer out of
    // date.
    host.model->nudge(0, 1, 0);
    // Drops the entries made by the nudge, so the empty log at the end speaks for the two answers
    // alone.
    host.log.clear();
    host.answer(0);
    host.model->tap(between);
    host.answer(std::nullopt);
    EXPECT_TRUE(host.log.isEmpty());
}

TEST(EqGraphEditor, ScrollingOverABandChangesItsQInOneEdit)
{
    Host host(advanced({{T::peaking, 1000, 3, 1, true}}));
    const QPointF over = host.handle(0);
    // The steps follow each other quickly enough to join one edit, so select and start are logged
    // once and update three times.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(host.model->wheel(over, -120, false));
    }
    EXPECT_EQ(host.log, (QStringList{"select 0", "start", "update", "update", "update"}));
    EXPECT_GT(host.shown().filters[0].q, 1) << "scrolling up narrows the band";
    // No call ends the edit: the model closes it itself after a pause, which adds the sixth entry.
    ASSERT_TRUE(waitUntil([&] { return host.log.size() == 6; }));
    EXPECT_EQ(host.log.last(), QStringLiteral("end"));
    EXPECT_FALSE(host.model->wheelEditing());

    // At Q 0.1 scrolling down changes nothing: the edit ends as a cancel.
    Host widest(advanced({{T::peaking, 1000, 3, 0.1, true}}));
    widest.select(0);
    // The wheel is still used up at the limit, so the page does not start scrolling under the
    // pointer. An update is logged though Q stays 0.1.
    EXPECT_TRUE(widest.model->wheel(widest.handle(0), 240, false));
    EXPECT_EQ(widest.shown().filters[0].q, 0.1);
    // Ends the edit at once without waiting for the pause. As Q equals its starting value, the
    // result is a cancel and not an end.
    widest.model->endWheel();
    EXPECT_EQ(widest.log, (QStringList{"start", "update", "cancel"}));

    // Simple mode, or empty plot: the page scrolls.
    Host simple(EqConfiguration::forMode(EqMode::simple));
    // False leaves the wheel event to the page.
    EXPECT_FALSE(simple.model->wheel(simple.handle(2), -120, false));
    EXPECT_FALSE(host.model->wheel(QPointF(40, 20), -120, false));
    EXPECT_TRUE(simple.log.isEmpty());

    // The result is held between 0.1 and 20, however large the step.
    EXPECT_NEAR(EqGraphEditorModel::qForWheel(1, -2000, false), 20, 1e-9);
    EXPECT_NEAR(EqGraphEditorModel::qForWheel(1, 2000, false), 0.1, 1e-9);
    // The fine step adds 0.01 × ln 200, about 0.053, to ln Q, so Q goes from 1 to about 1.054.
    EXPECT_NEAR(std::log(EqGraphEditorModel::qForWheel(1, -200, true)), std::log(1.0) + 0.01 * std::log(200.0), 1e-9);
}

TEST(EqGraphEditor, HapticsOfADrag)
{
    struct Case {
        double last;
        double next;
        std::optional<EqGraphHaptic> haptic;
    };
    // Reaching or crossing 0 dB is firm and wins over a tick: -0.4 to 1.2 passes both 0 and 1 and
    // gives firm. Reaching or passing another whole decibel gives one tick, even when 3.2 to 5.7
    // passes two. Leaving a whole value is silent, so 1.0 to 0.9 and 0.0 to 0.5 give nothing. A
    // start within 1e-12 of 1 counts as already there, which keeps rounding noise from ticking.
    const Case cases[] = {
        {-0.4, 1.2, EqGraphHaptic::firm},  {0.2, 0.9, std::nullopt},      {0.9, 1.0, EqGraphHaptic::tick},
        {1.0, 0.9, std::nullopt},          {0.5, -0.5, EqGraphHaptic::firm}, {2.5, 0.0, EqGraphHaptic::firm},
        {0.0, 0.5, std::nullopt},          {3.2, 5.7, EqGraphHaptic::tick}, {-1.5, -2.0, EqGraphHaptic::tick},
        {1.0, 1.0, std::nullopt},          {1.0 - 1e-12, 1.0, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqGraphEditorModel::dragHaptic(c.last, c.next), c.haptic) << c.last << " -> " << c.next;
    }
    // Through a drag: from -0.5 dB up past 0 dB, then on past 1 dB.
    Host host(advanced({{T::peaking, 1000, -0.5, 1, true}}));
    // Selected beforehand so that no click precedes the drag's own haptics.
    host.select(0);
    const double perDb = 300.0 / 48;
    const QPointF start = host.handle(0);
    host.model->pointerDown(start);
    host.model->dragStart(start);
    // Offsets count from the start of the drag, at -0.5 dB. The three updates land on 0.3, 1.2 and
    // 1.3 dB: the first crosses 0 and is firm, the second passes 1 and ticks, the third stays
    // silent.
    host.model->dragUpdate(start - QPointF(0, 0.8 * perDb), false);
    host.model->dragUpdate(start - QPointF(0, 1.7 * perDb), false);
    host.model->dragUpdate(start - QPointF(0, 1.8 * perDb), false);
    host.model->dragEnd();
    EXPECT_EQ(host.haptics, (QList<EqGraphHaptic>{EqGraphHaptic::firm, EqGraphHaptic::tick}));
}

TEST(EqGraphEditor, KeysNudgeTheSelectedBand)
{
    // Band 0 starts at the upper gain limit of 24 dB.
    Host host(advanced({{T::peaking, 1000, 24, 1, true}, {T::notch, 500, 0, 4, true}}));
    EXPECT_FALSE(host.model->key(EqGraphEditorModel::Key::up, false)) << "no band selected";
    host.select(0);
    EXPECT_TRUE(host.model->key(EqGraphEditorModel::Key::up, false));
    // A key press at the limit still makes a complete edit that closes with end, unlike the wheel,
    // which cancels an edit that changed nothing.
    EXPECT_EQ(host.log, (QStringList{"start", "update", "end"}));
    EXPECT_EQ(host.shown().filters[0].gainDb, 24);
    EXPECT_TRUE(host.model->key(EqGraphEditorModel::Key::down, true));
    // With the second argument set, a step is 0.01 dB.
    EXPECT_NEAR(host.shown().filters[0].gainDb, 23.99, 1e-9);
    EXPECT_TRUE(host.model->key(EqGraphEditorModel::Key::right, false));
    // A sideways step is a hundredth of an octave, so 1000 Hz becomes about 1006.96 Hz.
    EXPECT_NEAR(host.shown().filters[0].frequencyHz, 1000 * std::pow(2.0, 0.01), 1e-9);
    host.select(1);
    EXPECT_TRUE(host.model->key(EqGraphEditorModel::Key::up, false));
    EXPECT_EQ(host.shown().filters[1].gainDb, 0) << "a notch has no gain";

    Host ten(EqConfiguration::forMode(EqMode::tenBand));
    ten.select(3);
    const double frequency = ten.shown().filters[3].frequencyHz;
    // The key is used up although the band's frequency is fixed and stays as it was.
    EXPECT_TRUE(ten.model->key(EqGraphEditorModel::Key::left, true));
    EXPECT_EQ(ten.shown().filters[3].frequencyHz, frequency);
}

TEST(EqGraphEditor, FitOutputAndTheToolbar)
{
    struct Width {
        double width;
        double scale;
        bool wide;
    };
    // The rows sit on the edge of the limit: 620 at normal scale and 730 at 1.5. A smaller scale
    // does not make 620 too narrow, and a larger one demands more room, with 686 enough at 1.3 and
    // 670 not.
    for (const Width& w : {Width{670, 1.3, false}, Width{686, 1.3, true}, Width{730, 1.5, true}, Width{729, 1.5, false},
                           Width{620, 0.8, true}, Width{619, 1, false}}) {
        EXPECT_EQ(EqGraphEditorModel::toolbarWide(w.width, w.scale), w.wide) << w.width << " at " << w.scale;
    }

    // A 20 dB peak lies within the default 24 dB range, so there is nothing to fit.
    Host twenty(advanced({{T::peaking, 1000, 20, 1, true}}));
    EXPECT_FALSE(twenty.model->fitEnabled());
    // Two peaks at the same frequency add up in decibels, 20 + 11 = 31, which exceeds 24 and needs
    // the 36 dB range. Calling fit again goes back to 24.
    Host loud(advanced({{T::peaking, 1000, 20, 1, true}, {T::peaking, 1000, 11, 1, true}}));
    EXPECT_NEAR(loud.model->samples().peakMagnitudeDb, 31, 0.01);
    ASSERT_TRUE(loud.model->fitEnabled());
    loud.model->fit();
    EXPECT_EQ(loud.model->rangeDb(), 36);
    loud.model->fit();
    EXPECT_EQ(loud.model->rangeDb(), 24);
    loud.model->pointerDown(loud.handle(0));
    loud.model->dragStart(loud.handle(0));
    EXPECT_FALSE(loud.model->fitEnabled()) << "not during a band drag";
    loud.model->dragEnd();

    // Headroom on, a 6 dB peak: 6.5 dB of attenuation, once calculated.
    Host host(advanced({{T::peaking, 1000, 6, 1, true}}));
    EXPECT_FALSE(host.model->readoutShown(300));
    host.model->toggleOutput();
    EXPECT_TRUE(host.model->readoutShown(300));
    EXPECT_FALSE(host.model->readoutShown(119));
    // The offset stays empty while the calculation runs, so callers must check it before reading
    // it.
    EXPECT_FALSE(host.model->outputOffsetDb());
    EXPECT_EQ(host.model->readoutText(), QStringLiteral("Output Response: Calculating output response…"));
    ASSERT_TRUE(waitUntil([&] { return !host.model->calculating(); }));
    ASSERT_TRUE(host.model->outputOffsetDb());
    // The attenuation covers the 6 dB peak plus half a decibel of margin.
    EXPECT_NEAR(*host.model->outputOffsetDb(), -6.5, 0.01);
    EXPECT_EQ(host.model->readoutText(),
              QStringLiteral("Output Response: Automatic Attenuation: -6.5 dB · Effective Output Gain: -6.5 dB"));

    // Any change hides the stale result until the new one arrives.
    host.model->nudgePreamp(-10);
    EXPECT_FALSE(host.model->outputOffsetDb());
    ASSERT_TRUE(waitUntil([&] { return !host.model->calculating(); }));
    EXPECT_EQ(host.model->readoutText(),
              QStringLiteral("Output Response: Automatic Attenuation: 0 dB · Effective Output Gain: -10 dB"));
    EqConfiguration off = advanced({{T::peaking, 1000, 6, 1, true}});
    off.autoHeadroom = false;
    EXPECT_EQ(EqGraphEditorModel::calculateOutputGain(off, 48000), 0);
    // At 32000 Hz the highest frequency that exists is 16000 Hz, so a band at 20000 Hz adds
    // nothing and needs no attenuation.
    EXPECT_EQ(EqGraphEditorModel::calculateOutputGain(advanced({{T::peaking, 20000, 6, 1, true}}), 32000), 0);
}

TEST(EqGraphEditor, ThePreampControl)
{
    EqConfiguration start = advanced({{T::peaking, 1000, 0, 1, true}});
    start.preampDb = 2;
    Host host(start);
    EXPECT_EQ(host.model->preampText(), QStringLiteral("Preamp +2 dB"));
    host.model->preampDragStart();
    EXPECT_TRUE(host.model->outputShown()) << "a preamp edit shows the output";
    // Moving up by 40 adds 6 dB to the starting 2 dB. The next update goes far past the upper
    // limit and stops at 24.
    host.model->preampDragUpdate(-40);
    EXPECT_EQ(host.shown().preampDb, 8);
    host.model->preampDragUpdate(-400);
    EXPECT_EQ(host.shown().preampDb, 24);
    host.model->preampDragEnd();
    EXPECT_EQ(host.log, (QStringList{"start", "update", "update", "end"}));

    host.log.clear();
    host.model->preampSlideStart();
    host.model->preampSlideChange(-70);
    // Returns to 24 dB, the value when this slide began, and not to the 2 dB from before the
    // earlier drag.
    host.model->preampSlideCancel();
    EXPECT_EQ(host.log, (QStringList{"start", "update", "cancel"}));
    EXPECT_EQ(host.shown().preampDb, 24);
}

TEST(EqGraphEditor, APreviewOnlyShows)
{
    EqGraphEditorModel::Options options;
    options.preview = true;
    options.interactive = false;
    // A floor for the range: the 3 dB peak below keeps 12, while 13 dB does not fit and raises it
    // to 18.
    options.minimumRangeDb = 12;
    Host small(advanced({{T::peaking, 1000, 3, 1, true}}), options);
    EXPECT_EQ(small.model->rangeDb(), 12);
    Host thirteen(advanced({{T::peaking, 1000, 13, 1, true}}), options);
    EXPECT_EQ(thirteen.model->rangeDb(), 18);
    const QPointF at = thirteen.handle(0);
    // Tap, drag, wheel and key are each tried on the handle itself, where an interactive graph
    // would react. The log must stay empty.
    thirteen.model->tap(at);
    thirteen.drag(at, at + QPointF(0, -30));
    EXPECT_FALSE(thirteen.model->wheel(at, -120, false));
    EXPECT_FALSE(thirteen.model->key(EqGraphEditorModel::Key::up, false));
    EXPECT_TRUE(thirteen.log.isEmpty());
    EXPECT_FALSE(thirteen.model->toolbarShown(400));
}

TEST(EqGraphEditor, BandsForAssistiveTechnology)
{
    Host host(advanced({{T::peaking, 1000, 3, 1.41, true}, {T::lowPass, 80.5, 0, 0.7071, false}}));
    // Labels count bands from one while the methods take an index from zero.
    EXPECT_EQ(host.model->bandAccessibleLabel(0), QStringLiteral("Band 1, 1000 Hz"));
    EXPECT_EQ(host.model->bandAccessibleValue(0), QStringLiteral("3 dB, Q 1.41"));
    // The second argument is added to the gain for the text alone, 3 + 0.1 = 3.1, so a coming step
    // can be described without an edit.
    EXPECT_EQ(host.model->bandAccessibleValue(0, 0.1), QStringLiteral("3.1 dB, Q 1.41"));
    EXPECT_EQ(host.model->bandAccessibleLabel(1), QStringLiteral("Band 2, 80.5 Hz"));
    // A low pass has no gain to read out, so the text starts with Q, rounded to three decimals,
    // and says that the band is off.
    EXPECT_EQ(host.model->bandAccessibleValue(1), QStringLiteral("Q 0.707, Band Off"));
}

} // namespace
} // namespace tarlo
