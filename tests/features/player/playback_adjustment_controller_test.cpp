// The speed and pitch controller over the settings repository and an
// engine that records what reaches it.

#include "adjustment_test_support.h"
#include "features/player/presentation/playback_quick_buttons.h"
#include "features/settings/domain/app_settings.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::AdjustmentFixture;
using test::runTask;
using Failure = PlaybackAdjustmentFailure;

// Speed 1.0, no shift in semitones, lock off. The table below expects these values wherever the
// stored speed is zero, negative or NaN, so a bad stored speed falls back to normal playback.
const PlaybackAdjustments kNeutral{1.0, 0.0, false};

// Each row stores its columns first and builds the controller afterwards, so every expectation is
// about what start-up alone derives from the saved row.
TEST(PlaybackAdjustmentControllerTest, StoredValuesStartTheCell)
{
    // selected is the preset whose values apply now, origin the one they were derived from. A
    // speed of 0.9 stored with p1 gives no selected preset but keeps p1 as origin, while an empty
    // selected together with an empty origin stands for free values.
    struct Case {
        const char* name;
        SettingsColumnValues stored;
        bool pitchSupport;
        PlaybackAdjustments values;
        std::optional<Failure> failure;
        std::optional<QString> selected;
        std::optional<QString> origin;
    };
    // NaN compares unequal to every number, itself included, so the row that stores it can only
    // match kNeutral if the controller replaced the value instead of passing it on.
    const QVariant nan = std::nan("");
    const Case cases[] = {
        {"speed 0", {{QStringLiteral("playback_speed"), 0.0}}, true, kNeutral, {}, QStringLiteral("none"), {}},
        {"negative speed", {{QStringLiteral("playback_speed"), -1.5}}, true, kNeutral, {}, QStringLiteral("none"), {}},
        {"speed NaN", {{QStringLiteral("playback_speed"), nan}}, true, kNeutral, {}, QStringLiteral("none"), {}},
        {"no pitch support, lock on",
         {{QStringLiteral("playback_speed"), 1.5}, {QStringLiteral("lock_pitch_to_speed"), true},
          {QStringLiteral("selected_playback_preset_id"), QStringLiteral("p2")}},
         false, {1.5, 0.0, false}, Failure::unsupported, {}, {}},
        {"no pitch support, plain speed", {{QStringLiteral("playback_speed"), 1.5}}, false, {1.5, 0.0, false}, {}, {}, {}},
        {"selection none, neutral", {{QStringLiteral("selected_playback_preset_id"), QStringLiteral("none")}}, true,
         kNeutral, {}, QStringLiteral("none"), {}},
        {"selection none, other values",
         {{QStringLiteral("playback_speed"), 1.2}, {QStringLiteral("selected_playback_preset_id"), QStringLiteral("none")}},
         true, {1.2, 0.0, false}, {}, {}, {}},
        {"preset that matches",
         {{QStringLiteral("playback_speed"), 0.8}, {QStringLiteral("selected_playback_preset_id"), QStringLiteral("p1")}},
         true, {0.8, 0.0, false}, {}, QStringLiteral("p1"), QStringLiteral("p1")},
        {"preset that no longer matches",
         {{QStringLiteral("playback_speed"), 0.9}, {QStringLiteral("selected_playback_preset_id"), QStringLiteral("p1")}},
         true, {0.9, 0.0, false}, {}, {}, QStringLiteral("p1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AdjustmentFixture f;
        // Both presets exist in every row, so an id such as p1 can be resolved. The case's own
        // columns go in with a second store, and neither call counts in f.writes, which is still 0
        // at the end.
        f.store({{QStringLiteral("playback_presets"), test::kTwoPresets}});
        f.store(c.stored);
        // Set before make(), because the unsupported failure of the locked row has to be present
        // directly after construction, with no further call.
        f.backend = PlaybackAdjustmentCapabilities::forBackend(c.pitchSupport);
        f.make();
        EXPECT_TRUE(f.state().values == c.values) << f.state().values.speed << " " << f.state().values.pitchSemitones;
        EXPECT_EQ(f.state().failure, c.failure);
        EXPECT_EQ(f.state().selectedPresetId, c.selected);
        EXPECT_EQ(f.state().originPresetId, c.origin);
        EXPECT_EQ(f.state().presets.size(), 2);
        // One second is well past the 250 ms write delay, so a write scheduled by start-up would
        // have come due here.
        f.timers->advance(1s);
        EXPECT_EQ(f.writes, 0) << "nothing is written until the next change";
    }
}

// While one application is running, only the newest waiting one is kept: 1.1 is held in the
// engine, 1.2 is replaced by 1.3, and the engine receives 1.1 and then 1.3.
TEST(PlaybackAdjustmentControllerTest, QuickAppliesReachTheEngineFirstAndLastAndWriteOnce)
{
    AdjustmentFixture f;
    f.handler = std::make_shared<test::AdjustableHandler>();
    PlaybackAdjustmentController& c = f.make();
    // Holds the engine's answer open, so that the second and third calls arrive while the first is
    // still running.
    f.handler->gate = Completer<Unit>();
    // A QCoro task starts running when it is called, not when it is awaited, so these three lines
    // already issue the requests in order.
    QCoro::Task<bool> first = c.applyAdjustments({1.1, 0.0, false});
    QCoro::Task<bool> second = c.applyAdjustments({1.2, 0.0, false});
    QCoro::Task<bool> third = c.applyAdjustments({1.3, 0.0, false});
    EXPECT_TRUE(f.state().pending);
    EXPECT_DOUBLE_EQ(f.state().values.speed, 1.3) << "the newest values show at once";
    // The copy completes the same wait as the stored gate. The stored one is removed before
    // complete(), so the application of 1.3 that follows finds no gate to wait on.
    const Completer<Unit> gate = *f.handler->gate;
    f.handler->gate.reset();
    gate.complete();
    // False means overtaken as well as refused: 1.1 did reach the engine, but it was no longer the
    // wanted value when it finished.
    EXPECT_FALSE(runTask(std::move(first)));
    EXPECT_FALSE(runTask(std::move(second)));
    EXPECT_TRUE(runTask(std::move(third)));
    ASSERT_EQ(f.handler->received.size(), 2);
    EXPECT_DOUBLE_EQ(f.handler->received[0].speed, 1.1);
    EXPECT_DOUBLE_EQ(f.handler->received[1].speed, 1.3);
    EXPECT_FALSE(f.state().pending);
    EXPECT_DOUBLE_EQ(f.state().values.speed, 1.3);

    // The timers move only by hand, which pins the delay to exactly 250 ms: nothing at 249, due at
    // 250. The write itself finishes asynchronously, hence the polling below.
    f.timers->advance(249ms);
    EXPECT_EQ(f.writes, 0);
    f.timers->advance(1ms);
    EXPECT_TRUE(test::waitUntil([&] { return f.writes == 1; }));
    EXPECT_DOUBLE_EQ(f.stored().playbackSpeed(), 1.3);
}

// Follows one origin through leaving it, returning to it, switching to another preset and going
// back to Normal.
TEST(PlaybackAdjustmentControllerTest, SelectionFollowsThePresetTheValuesCameFrom)
{
    AdjustmentFixture f;
    f.store({{QStringLiteral("playback_presets"), test::kTwoPresets},
             {QStringLiteral("playback_speed"), 0.8},
             {QStringLiteral("selected_playback_preset_id"), QStringLiteral("p1")}});
    PlaybackAdjustmentController& c = f.make();

    // Leaving the preset's speed clears the selection but not the origin. Without the origin the
    // controller could not select p1 again in the next step.
    EXPECT_TRUE(runTask(c.applyAdjustments({0.9, 0.0, false})));
    EXPECT_EQ(f.state().selectedPresetId, std::nullopt);
    EXPECT_EQ(f.state().originPresetId, QStringLiteral("p1"));
    EXPECT_TRUE(runTask(c.applyAdjustments({0.8 + 1e-10, 0.0, false})));
    EXPECT_EQ(f.state().selectedPresetId, QStringLiteral("p1")) << "back within 1e-9 of the origin";

    // No timer is advanced in this test, so the pitch of 2.0 read from storage below cannot come
    // from the delayed write that plain adjustments use.
    EXPECT_TRUE(runTask(c.applyPreset(QStringLiteral("p2"))));
    EXPECT_EQ(f.state().selectedPresetId, QStringLiteral("p2"));
    EXPECT_DOUBLE_EQ(f.stored().playbackPitchSemitones(), 2.0) << "a chosen preset is written at once";
    EXPECT_FALSE(runTask(c.applyPreset(QStringLiteral("gone"))));

    // "none" is accepted like a preset id although no such preset is in the list. It selects
    // Normal and drops the origin, so later values are not tied to p2.
    EXPECT_TRUE(runTask(c.applyPreset(QStringLiteral("none"))));
    EXPECT_EQ(f.state().selectedPresetId, QStringLiteral("none"));
    EXPECT_EQ(f.state().originPresetId, std::nullopt);
    EXPECT_EQ(f.stored().selectedPlaybackPresetId(), QStringLiteral("none"));
}

// With the lock on, pitch follows speed, so 1.5 sounds 12 * log2(1.5) = 7.0196 semitones higher.
// Unlocking has to turn that into an explicit pitch, or the sound would jump back to the original
// key.
TEST(PlaybackAdjustmentControllerTest, PitchLockKeepsThePitchThatWasHeard)
{
    AdjustmentFixture f;
    f.store({{QStringLiteral("playback_speed"), 1.5}, {QStringLiteral("lock_pitch_to_speed"), true}});
    PlaybackAdjustmentController& c = f.make();
    EXPECT_TRUE(runTask(c.setPitchLockedToSpeed(false)));
    EXPECT_FALSE(f.state().values.lockPitchToSpeed);
    EXPECT_NEAR(f.state().values.pitchSemitones, 7.0196, 1e-4);
    EXPECT_NEAR(f.stored().playbackPitchSemitones(), 7.0196, 1e-4);

    // Locked at a speed no pitch ratio reaches: refused before the engine.
    f.handler = std::make_shared<test::AdjustableHandler>();
    // The new handler is given the values already shown, so that the engine and the controller
    // agree before the refusals are tested.
    f.handler->current = f.state().values;
    // The lock at speed 1.5 needs a pitch ratio of 1.5, which is above this limit of 1.2.
    f.handler->caps.maxPitchRatio = 1.2;
    EXPECT_FALSE(runTask(c.setPitchLockedToSpeed(true)));
    EXPECT_EQ(f.state().failure, Failure::lockUnsupported);
    EXPECT_TRUE(f.handler->received.isEmpty());
    // A speed out of range is refused rather than clamped, and it reports unsupported, not the
    // lockUnsupported left by the call before.
    EXPECT_FALSE(runTask(c.applyAdjustments({0.001, 0.0, false})));
    EXPECT_EQ(f.state().failure, Failure::unsupported);
}

// At speed 1.0 the lock shifts nothing, since 12 * log2(1) = 0, yet it still counts as a
// deviation: the stored selection "none" is not shown and the button offers a reset.
TEST(PlaybackAdjustmentControllerTest, APitchLockAtNormalSpeedIsAChangeResetTurnsOff)
{
    AdjustmentFixture f;
    f.store({{QStringLiteral("playback_speed"), 1.0},
             {QStringLiteral("lock_pitch_to_speed"), true},
             {QStringLiteral("selected_playback_preset_id"), QStringLiteral("none")}});
    f.handler = std::make_shared<test::AdjustableHandler>();
    PlaybackAdjustmentController& c = f.make();
    EXPECT_TRUE(f.state().values.lockPitchToSpeed);
    EXPECT_EQ(f.state().selectedPresetId, std::nullopt) << "Normal is not the chosen preset while locked";

    // The model works on the controller by reference. It is declared after the fixture and
    // therefore destroyed before it.
    PlaybackSpeedQuickButtonModel button({.adjustments = c});
    button.setInteractive(true);
    EXPECT_TRUE(button.primary());
    EXPECT_TRUE(button.resetEnabled());
    button.reset();
    // reset() returns no task to wait for. Checking the lock alone would not be enough, because
    // the state shows new values before the engine has taken them; pending turns false once that
    // is done.
    EXPECT_TRUE(test::waitUntil([&] { return !f.state().pending && !f.state().values.lockPitchToSpeed; }));
    EXPECT_EQ(f.state().selectedPresetId, QStringLiteral("none"));
    EXPECT_FALSE(f.handler->current.lockPitchToSpeed);
    EXPECT_FALSE(button.resetEnabled());
    EXPECT_FALSE(button.primary());
    EXPECT_TRUE(test::waitUntil([&] { return !f.stored().lockPitchToSpeed(); }));
}

TEST(PlaybackAdjustmentControllerTest, ARefusedApplicationShowsWhatTheEngineKept)
{
    AdjustmentFixture f;
    f.handler = std::make_shared<test::AdjustableHandler>();
    PlaybackAdjustmentController& c = f.make();
    // Gives the engine a known accepted value, 1.25, which the refused call must fall back to.
    ASSERT_TRUE(runTask(c.applyAdjustments({1.25, 0.0, false})));
    f.handler->reject = true;
    int capabilityReads = 0;
    // Connected after the first application, so the count covers only what the refusal causes.
    QObject::connect(&c, &PlaybackAdjustmentController::capabilitiesChanged, [&] { ++capabilityReads; });
    EXPECT_FALSE(runTask(c.applyAdjustments({1.75, 0.0, false})));
    EXPECT_DOUBLE_EQ(f.state().values.speed, 1.25);
    EXPECT_EQ(f.state().failure, Failure::application);
    EXPECT_FALSE(f.state().pending);
    // A refusal announces the capabilities once, so that listeners read again what the engine can
    // do.
    EXPECT_EQ(capabilityReads, 1);

    f.handler->reject = false;
    // A change that starts in the engine replaces the shown values and also clears the failure
    // left by the refusal.
    f.handler->publish({0.5, 0.0, false});
    EXPECT_DOUBLE_EQ(f.state().values.speed, 0.5) << "the engine's own change is followed";
    EXPECT_EQ(f.state().failure, std::nullopt);
}

TEST(PlaybackAdjustmentControllerTest, AFailedWriteIsShownAndRetriedWithThePresets)
{
    AdjustmentFixture f;
    PlaybackAdjustmentController& c = f.make();
    f.failWrites(true);
    // The result reports the write, not the edit: it is false although the preset is in the list.
    EXPECT_FALSE(runTask(c.savePreset(QStringLiteral("Mine"))));
    EXPECT_EQ(f.state().failure, Failure::persistence);
    EXPECT_EQ(f.state().presets.size(), 1) << "the preset stays as shown";

    f.failWrites(false);
    // flush() writes the waiting presets without another edit, and success clears the persistence
    // failure.
    runTask(c.flush());
    EXPECT_EQ(f.state().failure, std::nullopt);
    const AppSettingsModel stored = f.stored();
    ASSERT_EQ(stored.playbackPresets().size(), 1);
    EXPECT_EQ(stored.playbackPresets()[0].name, QStringLiteral("Mine"));
    // Saving also selects the new preset, so the list and the selected id must reach storage
    // together; otherwise the id would point at nothing.
    EXPECT_EQ(stored.selectedPlaybackPresetId(), stored.playbackPresets()[0].id);
}

TEST(PlaybackAdjustmentControllerTest, PresetNamesAreCheckedAndEditsKeepTheirPlace)
{
    AdjustmentFixture f;
    f.store({{QStringLiteral("playback_presets"), test::kTwoPresets}});
    PlaybackAdjustmentController& c = f.make();
    struct Case {
        QString name;
        bool saved;
    };
    // Names are trimmed and compared without regard to case. That is why padded "Normal" and
    // upper-case "NONE" hit the reserved names, and why a name of blanks counts as empty.
    const Case cases[] = {
        {QStringLiteral("  Normal "), false}, {QStringLiteral("NONE"), false}, {QStringLiteral("   "), false},
        {QStringLiteral("fast"), false},      {QStringLiteral(" Night "), true},
    };
    for (const Case& n : cases) {
        SCOPED_TRACE(n.name.toStdString());
        EXPECT_EQ(runTask(c.savePreset(n.name)), n.saved);
        // The explicit std::optional gives both branches a common type. The last row also shows
        // that a successful save clears the name failure of the row before.
        EXPECT_EQ(f.state().failure, n.saved ? std::nullopt : std::optional(Failure::name));
    }
    ASSERT_EQ(f.state().presets.size(), 3);
    EXPECT_EQ(f.state().presets[2].name, QStringLiteral("Night")) << "stored trimmed";

    // Changes the current values first, because saving over an existing preset stores whatever is
    // current, here 1.1.
    ASSERT_TRUE(runTask(c.applyAdjustments({1.1, 0.0, false})));
    // With an id given, the preset is overwritten in place: it keeps its id and its index 0, and
    // it is left out of the duplicate check.
    EXPECT_TRUE(runTask(c.savePreset(QStringLiteral("Slow"), QStringLiteral("p1")))) << "its own name passes";
    EXPECT_EQ(f.state().presets[0].id, QStringLiteral("p1"));
    EXPECT_DOUBLE_EQ(f.state().presets[0].adjustments.speed, 1.1);
    EXPECT_FALSE(runTask(c.savePreset(QStringLiteral("Gone"), QStringLiteral("missing"))));
    EXPECT_EQ(f.state().failure, std::nullopt) << "a vanished preset to update sets no failure";
    // "slow" differs from the name p1 was just saved under only in case, so it counts as taken.
    EXPECT_FALSE(runTask(c.renamePreset(QStringLiteral("p2"), QStringLiteral("slow"))));
    EXPECT_EQ(f.state().failure, Failure::name);
    EXPECT_TRUE(runTask(c.renamePreset(QStringLiteral("p2"), QStringLiteral("Faster"))));
    EXPECT_EQ(f.state().presets[1].name, QStringLiteral("Faster"));

    // Saving over p1 made it the selected preset, which is the precondition for the deletion
    // below: removing it must clear both selection and origin.
    EXPECT_EQ(f.state().selectedPresetId, QStringLiteral("p1"));
    EXPECT_TRUE(runTask(c.deletePreset(QStringLiteral("p1"))));
    EXPECT_EQ(f.state().selectedPresetId, std::nullopt);
    EXPECT_EQ(f.state().originPresetId, std::nullopt);
    // Normal can be applied but not deleted, and unlike the update of a missing id this attempt
    // does set a failure.
    EXPECT_FALSE(runTask(c.deletePreset(QStringLiteral("none"))));
    EXPECT_EQ(f.state().failure, Failure::presetMissing);
    // Two presets to begin with, plus "Night", minus p1.
    EXPECT_EQ(f.stored().playbackPresets().size(), 2);
}

TEST(PlaybackAdjustmentControllerTest, PresetsChangedElsewhereReplaceTheListUnlessOwnChangesWait)
{
    AdjustmentFixture f;
    f.store({{QStringLiteral("playback_presets"), test::kTwoPresets},
             {QStringLiteral("playback_speed"), 0.8},
             {QStringLiteral("selected_playback_preset_id"), QStringLiteral("p1")}});
    PlaybackAdjustmentController& c = f.make();
    // Written to the row without the controller, which learns of it only through
    // settingsChanged(). With p1 gone from the list, selection and origin must go too.
    f.store({{QStringLiteral("playback_presets"), QStringLiteral("[]")}});
    c.settingsChanged(f.stored().savedPlaybackAdjustments());
    EXPECT_TRUE(f.state().presets.isEmpty());
    EXPECT_EQ(f.state().selectedPresetId, std::nullopt);
    EXPECT_EQ(f.state().originPresetId, std::nullopt);

    f.failWrites(true);
    EXPECT_FALSE(runTask(c.savePreset(QStringLiteral("Kept"))));
    // Storage accepts writes again, but nothing was retried, so the row still holds the empty
    // list. Taking it over now would lose "Kept".
    f.store_.failOnColumn.clear();
    c.settingsChanged(f.stored().savedPlaybackAdjustments());
    EXPECT_EQ(f.state().presets.size(), 1) << "unwritten preset changes are not replaced";

    // Deleting every preset through the given storage action.
    const SettingsColumnValues emptied{{QStringLiteral("playback_presets"), QStringLiteral("[]")}};
    // A coroutine lambda keeps its captures in the closure, not in the coroutine frame. The named
    // std::function therefore has to live until runTask() returns.
    std::function<QCoro::Task<void>()> deletion = [&f, emptied]() -> QCoro::Task<void> {
        co_await f.store_.updateSettingsColumns(emptied);
    };
    runTask(c.removeAllPresets(deletion));
    EXPECT_TRUE(f.state().presets.isEmpty());
    // The unreachable co_return makes this lambda a coroutine. Without it the exception would be
    // thrown by the call itself instead of being carried by the task.
    std::function<QCoro::Task<void>()> failing = []() -> QCoro::Task<void> {
        throw std::runtime_error("disk full");
        co_return;
    };
    // The storage action's exception reaches the caller unchanged instead of becoming a failure in
    // the state.
    EXPECT_THROW(runTask(c.removeAllPresets(failing)), std::runtime_error);
}

TEST(PlaybackAdjustmentControllerTest, ANewListenersNeutralValuesStayNormalWhenOtherSettingsChange)
{
    AdjustmentFixture f;
    PlaybackAdjustmentController& c = f.make();
    // "none" is derived from the neutral values here, since the row has no stored selection.
    ASSERT_EQ(f.state().selectedPresetId, QStringLiteral("none"));
    // Some other setting is written: the row still has no stored selection.
    f.store({{QStringLiteral("playback_presets"), QStringLiteral("[]")}});
    ASSERT_EQ(f.stored().savedPlaybackAdjustments().selectedPresetId, std::nullopt);
    // The missing selection in the row must not be read as "no preset matches", which would clear
    // Normal although the values are still neutral.
    c.settingsChanged(f.stored().savedPlaybackAdjustments());
    EXPECT_EQ(f.state().selectedPresetId, QStringLiteral("none"));
}

TEST(PlaybackAdjustmentControllerTest, ANewEngineGetsTheCurrentValuesBeforeItIsFollowed)
{
    AdjustmentFixture f;
    PlaybackAdjustmentController& c = f.make();
    // Succeeds before an engine handler is set; the values are kept for the one that comes later.
    ASSERT_TRUE(runTask(c.applyAdjustments({1.4, 1.0, false})));
    f.handler = std::make_shared<test::AdjustableHandler>();
    // The new engine starts with values of its own. The controller sends 1.4 and 1.0 first, so
    // those defaults do not replace the listener's settings.
    c.engineChanged();
    ASSERT_TRUE(test::waitUntil([&] { return !f.handler->received.isEmpty(); }));
    EXPECT_TRUE(f.handler->received.first() == (PlaybackAdjustments{1.4, 1.0, false}));
    // The engine's own changes are followed only after this first application is done, so
    // publishing earlier would test something else.
    EXPECT_TRUE(test::waitUntil([&] { return !f.state().pending; }));
    f.handler->publish({0.7, 0.0, false});
    EXPECT_DOUBLE_EQ(f.state().values.speed, 0.7) << "followed once attached";
}

TEST(PlaybackAdjustmentControllerTest, AScheduledWriteIsNotDroppedAtExit)
{
    AdjustmentFixture f;
    PlaybackAdjustmentController& c = f.make();
    // Leaves a write waiting for its 250 ms. The timers are not advanced in this test, so only
    // flushScheduled() can carry it out.
    ASSERT_TRUE(runTask(c.applyAdjustments({1.6, 0.0, false})));
    EXPECT_TRUE(c.hasScheduledWrite());
    runTask(c.flushScheduled());
    EXPECT_EQ(f.writes, 1);
    EXPECT_DOUBLE_EQ(f.stored().playbackSpeed(), 1.6);
    runTask(c.flushScheduled());
    EXPECT_EQ(f.writes, 1) << "nothing scheduled, nothing written";
}

} // namespace
} // namespace tarlo
