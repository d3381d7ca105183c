// The playback settings page's working copy, its saves and its reset, over
// the graph's real settings database, with the page's save timer on a test
// clock.

#include "common/app_logger.h"
#include "app/wiring/settings_screens.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/equalizer/data/eq_controller.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/settings/data/settings_repository.h"
#include "providers/setup_highlights_provider.h"
#include "features/settings/presentation/playback_settings_view_model.h"
#include "providers/session_gate_cells.h"
#include "providers/app_graph.h"
#include "providers/playback_engine_assembly.h"
#include "features/player/data/audio_bootstrap.h"
#include "../../providers/fake_playback_handler.h"
#include "../../providers/graph_test_support.h"
#include "../server/fake_reachability_inputs.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

// A handler whose ReplayGain abilities the test chooses, and which counts
// its settings reloads.
class LevellingHandler : public test::FakePlaybackHandler {
public:
    LevellingHandler(bool boost, bool limiter)
        : boost_(boost)
        , limiter_(limiter)
    {
    }
    bool supportsReplayGainBoost() const override { return boost_; }
    bool supportsLimiter() const override { return limiter_; }
    QCoro::Task<void> reloadPlaybackSettings() override
    {
        // Counted before the wait on the gate, so reloads > 0 tells a test that a reload has begun
        // even while it is held.
        ++reloads;
        if (onReload) {
            onReload();
        }
        if (gate) {
            // The test empties the gate while this coroutine is suspended, so the wait uses its
            // own copy and not a reference into the optional. Completing any copy releases the
            // wait.
            const Completer<Unit> held = *gate;
            co_await held.wait();
        }
    }
    int reloads = 0;
    // Runs at the start of a reload, before the gate can hold it, so it sees the settings as they
    // are at that moment.
    std::function<void()> onReload;
    // While set, reloads wait for it: a save stays in flight.
    std::optional<Completer<Unit>> gate;

private:
    bool boost_;
    bool limiter_;
};

// Each test has its own graph over a fresh home. The page is not opened in SetUp, because many
// tests must first store odd rows, attach a player or install a trigger.
struct PlaybackPageFixture : ::testing::Test {
    void SetUp() override
    {
        // The fixture's fake timers are not passed to the graph, only to the page, so
        // pendingCount() on them speaks of the page alone.
        graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
        ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
        dao = std::make_unique<AppSettingsDao>(graph->database());
        runTask(graph->settingsRepository().saveAll(AppSettingsModel::defaults()));
        settle();
    }
    void TearDown() override
    {
        // Destroying the page can start a last save, so it goes before dispose(), which waits for
        // such work.
        page.reset();
        runTask(graph->dispose());
    }

    // Waits until the settings stream shows what was written last.
    void settle()
    {
        int reads = 0;
        // Connected before refresh(), so that the change it causes cannot be missed.
        const auto counting = QObject::connect(&graph->appSettings(), &StateCell::changed, [&reads] { ++reads; });
        graph->appSettings().refresh();
        EXPECT_TRUE(waitUntil([&] { return reads > 0; }));
        // The lambda writes to a local of this function, so the connection must not outlive the
        // call.
        QObject::disconnect(counting);
    }
    // Goes straight to the DAO, as a writer other than the page would, and returns once the stream
    // has had its refresh. Fields left unset in the change keep their stored values.
    void write(AppSettingsDao::Change change)
    {
        runTask(dao->updateSettingsRow(std::move(change)));
        settle();
    }
    void open(bool focus = false)
    {
        PlaybackSettingsViewModel::Inputs inputs;
        inputs.timers = timers;
        inputs.focusReplayGain = focus;
        page = std::make_unique<PlaybackSettingsViewModel>(playbackSettingsDepsOf(*graph), inputs);
        // The page must be loaded as soon as it is constructed, so the settings stream needs its
        // value before open() is called. A failed ASSERT here leaves only open(), not the test
        // that called it.
        ASSERT_TRUE(page->loaded());
        // A new spy for each visit, so its count starts again at zero.
        notices = std::make_unique<QSignalSpy>(page.get(), &PlaybackSettingsViewModel::noticeRequested);
    }
    // Waits only for work that has begun. A save still on its 420 ms delay is not included, so
    // tests advance the timers first.
    void waitForWrites() { runTask(graph->settingsWrites().waitForAll()); }
    void makeSettingsReadOnly(bool readOnly)
    {
        // The trigger refuses updates but not reads, so stored() keeps working while it is in
        // place. Pass false only after true, since dropping a trigger that does not exist is an
        // error in SQLite.
        runTask(graph->database().execute(
            readOnly ? QStringLiteral("CREATE TRIGGER settings_read_only BEFORE UPDATE ON app_settings "
                                      "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END")
                     : QStringLiteral("DROP TRIGGER settings_read_only")));
    }
    AppSettingsModel stored() { return runTask(graph->settingsRepository().loadSettings()); }
    std::optional<AppSettingsTableData> row() { return runTask(dao->getSettings()); }

    // Declared before the graph and so destroyed after it, as the graph's files live in this
    // directory.
    test::FreshHome home;
    // The release whose highlights the tag tests read.
    test::VersionScope version{QStringLiteral("1.5.4")};
    test::SwitchableConnections connections;
    std::shared_ptr<test::FakeTimerSource> timers = std::make_shared<test::FakeTimerSource>();
    std::unique_ptr<AppGraph> graph;
    std::unique_ptr<AppSettingsDao> dao;
    std::unique_ptr<PlaybackSettingsViewModel> page;
    std::unique_ptr<QSignalSpy> notices;
};

TEST_F(PlaybackPageFixture, ARunOfEditsGivesOneSaveAfterTheLast)
{
    open();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::scrobbleEnabled, false));
    timers->advance(100ms);
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::crossfade, true));
    timers->advance(100ms);
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::crossfadeSeconds, 9));
    // The edits come at 0, 100 and 200 ms and each starts the delay again. At 619 ms nothing is
    // written yet; the next millisecond makes it 420 after the last edit.
    timers->advance(419ms);
    EXPECT_EQ(graph->settingsWrites().count(), 0);
    EXPECT_TRUE(page->savePending());
    EXPECT_TRUE(stored().scrobbleEnabled());

    timers->advance(1ms);
    // Pending means that the timer is set. It turns false when the timer fires, before the write
    // is known to have ended, hence the wait that follows.
    EXPECT_FALSE(page->savePending());
    waitForWrites();
    const AppSettingsModel saved = stored();
    EXPECT_FALSE(saved.scrobbleEnabled());
    EXPECT_TRUE(saved.crossfadeEnabled());
    EXPECT_EQ(saved.crossfadeDurationSeconds(), 9);
    EXPECT_EQ(page->statusText(), QStringLiteral("Changes save automatically"));
    // Nothing else is scheduled: the saved copy is what is stored.
    settle();
    // The saved row has now come back through the stream. Had the page taken it for an edit, it
    // would have set its timer again and saved in a loop.
    EXPECT_FALSE(page->savePending());
    EXPECT_EQ(notices->count(), 0);
}

TEST_F(PlaybackPageFixture, LeavingSavesAtOnceWithoutANoticeAndAnUnchangedPageWritesNothing)
{
    open();
    page.reset();
    // The page compares before it saves, so a visit without edits starts no write at all.
    EXPECT_EQ(graph->settingsWrites().count(), 0);

    open();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::matchFlow, true));
    // Well short of the 420 ms delay, so the timer has not fired and the destructor has to make
    // the save.
    timers->advance(100ms);
    // The writer held, so the save cannot have ended when it is counted.
    DatabaseTransaction held = runTask(graph->database().beginTransaction());
    page.reset();
    // The save runs in the graph's tracked work, beyond the page.
    EXPECT_EQ(graph->settingsWrites().count(), 1);
    // Nothing was written in this transaction. Ending it only lets the waiting save have the
    // writer.
    runTask(held.rollback());
    waitForWrites();
    EXPECT_TRUE(stored().matchFlowEnabled());
    // The timer had 320 ms left when the page went. It must be cancelled, or it would fire for a
    // page that no longer exists.
    EXPECT_EQ(timers->pendingCount(), 0);
}

TEST_F(PlaybackPageFixture, TheExitAwaitsASaveStartedAsThePageWent)
{
    auto handler = std::make_shared<LevellingHandler>(true, true);
    runTask(graph->audioHandlerState().attach(handler));
    open();
    // Set only after the player is attached and the page is open, so a reload caused by either of
    // those is not held; only the save's own reload is.
    handler->gate = Completer<Unit>();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::fastSeeking, false));
    page.reset();
    ASSERT_EQ(graph->settingsWrites().count(), 1);
    bool disposed = false;
    // The coroutine uses its captures through the lambda object, so the lambda is a named local
    // that lives until the task has ended. A temporary would be gone at the first suspension.
    auto exit = [this, &disposed]() -> QCoro::Task<void> {
        co_await graph->dispose();
        disposed = true;
    };
    auto exiting = exit();
    // The save is held at the player's reload: the exit waits for it.
    ASSERT_TRUE(waitUntil([&] { return handler->reloads > 0; }));
    // dispose() has been called and the save has reached the player, so a true value here would
    // mean that the exit did not wait for the save.
    EXPECT_FALSE(disposed);
    // Copied before the gate is emptied, since the reset destroys the optional's own value. With
    // the gate empty, later reloads pass straight through.
    const Completer<Unit> release = *handler->gate;
    handler->gate.reset();
    release.complete();
    runTask(std::move(exiting));
    EXPECT_TRUE(disposed);
    // The old graph is gone before another opens the same home. TearDown then disposes the new
    // one, so no graph is disposed twice.
    graph.reset();

    // A new graph over the same home reads what the page saved.
    graph = std::make_unique<AppGraph>(test::graphOverrides(connections));
    ASSERT_TRUE(waitUntil([&] { return graph->appSettings().hasModel(); }));
    // Read with stored(), which goes through the new graph. The fixture's dao was built on the
    // first graph's database and is not to be used from here on.
    EXPECT_FALSE(stored().fastSeekingEnabled());
}

TEST_F(PlaybackPageFixture, ASaveKeepsWhatOthersWroteWhileThePageWasOpen)
{
    open();
    // Written elsewhere after the page read the settings: the speed from the
    // adjustment panel, a highlight marked seen, a listening switch.
    runTask(graph->settingsRepository().savePlaybackAdjustments(PlaybackAdjustments{1.25, 0.0, false}, std::nullopt,
                                                                 std::nullopt));
    runTask(dao->markSetupHighlightSeen(QStringLiteral("loudnessPresets")));
    AppSettingsDao::Change elsewhere;
    // The change names this one column, so it leaves the speed and the highlight written just
    // above in place.
    elsewhere.albumQueueEnabled = false;
    // Written without settle(), since the page is meant to go on with what it read when it opened.
    runTask(dao->updateSettingsRow(elsewhere));

    // The only edit made in the page. The save has to carry it without touching the three values
    // that others stored in the meantime.
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::gapless, false));
    timers->advance(420ms);
    waitForWrites();

    const AppSettingsModel saved = stored();
    EXPECT_FALSE(saved.gaplessEnabled());
    EXPECT_DOUBLE_EQ(saved.playbackSpeed(), 1.25);
    EXPECT_TRUE(saved.setupHighlightsSeen().contains(QStringLiteral("loudnessPresets")));
    EXPECT_FALSE(saved.albumQueueEnabled());
    // The page's own copy still says on; it did not write it back.
    EXPECT_TRUE(page->workingCopy().albumQueue);
}

TEST_F(PlaybackPageFixture, StoredValuesAreNormalisedWhenLoadedAndByTheNextSave)
{
    AppSettingsDao::Change odd;
    // Cross-fade without gapless is a pair the page does not allow, and the two levels lie outside
    // its ranges. Loading turns gapless on, takes 10.0 down to 8.0 and brings -20.04 up to -15.0.
    odd.gaplessEnabled = false;
    odd.crossfadeEnabled = true;
    odd.replayGainPreamp = 10.0;
    odd.replayGainLoudness = QStringLiteral("loud");
    odd.replayGainUntaggedDb = std::optional<double>(-20.04);
    write(odd);
    open();
    EXPECT_TRUE(page->workingCopy().gapless);
    EXPECT_DOUBLE_EQ(page->workingCopy().customLoudnessDb, 8.0);
    EXPECT_EQ(page->workingCopy().untaggedDb, std::optional<double>(-15.0));
    page.reset();
    // The copy now differs from the row, but only through normalising. That does not count as an
    // edit, so opening and leaving the page writes nothing.
    EXPECT_EQ(graph->settingsWrites().count(), 0);

    AppSettingsDao::Change rounding;
    // In range but too fine: -8.46 loads as -8.5. The row still holds the gapless switch and the
    // preamp of 10.0 from the first write.
    rounding.replayGainUntaggedDb = std::optional<double>(-8.46);
    write(rounding);
    open();
    EXPECT_EQ(page->workingCopy().untaggedDb, std::optional<double>(-8.5));

    // Formats: spaces only is none, capitals with spaces are trimmed and
    // lower-cased.
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::wifiFormat, QStringLiteral("   ")));
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::cellularFormat, QStringLiteral(" MP3 ")));
    // An empty variant is a real choice here and means no limit, while for fields such as the
    // ReplayGain mode it is refused.
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::wifiMaxBitRate, QVariant()));
    timers->advance(420ms);
    waitForWrites();
    const AppSettingsModel saved = stored();
    // Neither this switch nor the preamp was edited. Their normalised values go out with the first
    // save that a real edit causes.
    EXPECT_TRUE(saved.gaplessEnabled());
    EXPECT_DOUBLE_EQ(saved.replayGainPreamp(), 8.0);
    EXPECT_EQ(saved.replayGainUntaggedDb(), std::optional<double>(-8.5));
    EXPECT_EQ(saved.wifiFormat(), std::nullopt);
    EXPECT_EQ(saved.cellularFormat(), std::optional<QString>(QStringLiteral("mp3")));
    EXPECT_EQ(saved.wifiMaxBitRate(), std::nullopt);
}

TEST_F(PlaybackPageFixture, GaplessAndCrossFadeHoldEachOther)
{
    open();
    // Cross-fade depends on gapless: with it on, gapless must be on, and turning gapless off takes
    // cross-fade with it. The latest edit wins and the other switch follows.
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::crossfade, true));
    EXPECT_TRUE(page->workingCopy().gapless);
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::gapless, false));
    EXPECT_FALSE(page->workingCopy().crossfade);
    // Unknown fields and values of no choice are refused.
    EXPECT_FALSE(page->setValue(PlaybackSettingsField(99), true));
    EXPECT_FALSE(page->setValue(PlaybackSettingsField::replayGainMode, QVariant()));
    EXPECT_FALSE(page->setValue(PlaybackSettingsField::crossfadeType, QStringLiteral("fancy")));
    EXPECT_FALSE(page->setValue(PlaybackSettingsField::queueEndStartAgain, QVariant()));
}

TEST_F(PlaybackPageFixture, AnEditDuringASaveIsSavedRightAfterIt)
{
    auto handler = std::make_shared<LevellingHandler>(true, true);
    runTask(graph->audioHandlerState().attach(handler));
    open();
    handler->gate = Completer<Unit>();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::fastSeeking, false));
    // Fires the first save, which writes the row and then stops at the gate in the player's
    // reload.
    timers->advance(420ms);
    // Written, and held at the player's reload: the save is still running.
    ASSERT_TRUE(waitUntil([&] { return !stored().fastSeekingEnabled(); }));
    // The row already shows the new value, yet the save counts as running until the reload
    // returns. An edit made now falls between the two.
    ASSERT_TRUE(page->saving());
    EXPECT_EQ(page->statusText(), QStringLiteral("Saving changes…"));
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::cachedPlaybackFirst, true));
    // Its timer fires while the first save runs: the call is only noted.
    timers->advance(420ms);
    // Still one: saves do not overlap, and the second is remembered until the first has ended.
    EXPECT_EQ(graph->settingsWrites().count(), 1);
    EXPECT_FALSE(stored().cachedPlaybackFirst());
    const Completer<Unit> release = *handler->gate;
    handler->gate.reset();
    release.complete();
    waitForWrites();
    // Served when the first save ended.
    ASSERT_TRUE(page->savePending());
    timers->advance(420ms);
    waitForWrites();
    EXPECT_FALSE(stored().fastSeekingEnabled());
    EXPECT_TRUE(stored().cachedPlaybackFirst());
    EXPECT_FALSE(page->savePending());
}

TEST_F(PlaybackPageFixture, ResetDuringASaveWaitsForItThenWritesTheDefaults)
{
    // Speed, pitch and preset are set outside the page. A save leaves them alone, but the reset
    // has to bring them back too.
    runTask(graph->settingsRepository().savePlaybackAdjustments(PlaybackAdjustments{1.5, 2.0, false}, std::nullopt,
                                                                 QStringLiteral("preset-1")));
    EqController& equalizer = graph->equalizer();
    EqConfiguration shaped = EqConfiguration::forMode();
    shaped.enabled = true;
    shaped.preampDb = -3;
    ASSERT_TRUE(runTask(equalizer.updateConfiguration(shaped)));
    auto handler = std::make_shared<LevellingHandler>(true, true);
    runTask(graph->audioHandlerState().attach(handler));
    // The adjustments went in through the repository, so the stream is brought up to date before
    // the page reads from it.
    settle();
    open();
    handler->gate = Completer<Unit>();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::replayGainMode, QVariant::fromValue(ReplayGainMode::album)));
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::scrobbleEnabled, false));
    timers->advance(420ms);
    // Written, and held at the player's reload: the save is still running.
    ASSERT_TRUE(waitUntil([&] { return stored().replayGainMode() == ReplayGainMode::album; }));
    ASSERT_TRUE(page->saving());
    page->resetDefaults();
    // Set as soon as the reset is asked for, although its writing has to wait, so no edit can slip
    // in between.
    EXPECT_TRUE(page->resetting());
    // Controls ignore the user while it runs.
    EXPECT_FALSE(page->setValue(PlaybackSettingsField::matchFlow, true));
    // The reset waits for the save to end before it writes.
    EXPECT_EQ(stored().replayGainMode(), ReplayGainMode::album);
    const Completer<Unit> release = *handler->gate;
    handler->gate.reset();
    release.complete();
    // Covers the held save and the reset behind it, as both are tracked in the graph.
    waitForWrites();
    EXPECT_FALSE(page->resetting());

    const AppSettingsModel saved = stored();
    EXPECT_EQ(saved.replayGainMode(), ReplayGainMode::smart);
    EXPECT_TRUE(saved.scrobbleEnabled());
    EXPECT_DOUBLE_EQ(saved.playbackSpeed(), 1.0);
    EXPECT_DOUBLE_EQ(saved.playbackPitchSemitones(), 0.0);
    // The reset stores the id "none" and does not clear the column, so an empty value would be
    // wrong here.
    EXPECT_EQ(saved.selectedPlaybackPresetId(), std::optional<QString>(QStringLiteral("none")));
    EXPECT_EQ(equalizer.state().configuration, EqConfiguration::forMode());
    EXPECT_FALSE(equalizer.state().configuration.enabled);
    // Compares the whole copy at once, so a field that the reset forgets in the page shows up even
    // if no line above names it.
    EXPECT_EQ(page->workingCopy(), PlaybackWorkingCopy::fromSettings(AppSettingsModel::defaults()));
    // Other notices may come before it; what counts is that the last one tells of the reset.
    ASSERT_GE(notices->count(), 1);
    EXPECT_EQ(notices->last().at(0).toString(), QStringLiteral("Playback settings reset to defaults."));
    // No save follows the reset.
    timers->advance(1000ms);
    EXPECT_EQ(graph->settingsWrites().count(), 0);
    EXPECT_FALSE(page->savePending());
}

TEST_F(PlaybackPageFixture, SavesReloadTheAttachedPlayer)
{
    auto handler = std::make_shared<LevellingHandler>(true, true);
    runTask(graph->audioHandlerState().attach(handler));
    open();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::replayGainMode, QVariant::fromValue(ReplayGainMode::track)));
    // Taken after attaching and opening, either of which may reload the player.
    const int before = handler->reloads;
    timers->advance(420ms);
    waitForWrites();
    // Awaited by the save itself, before it ends.
    EXPECT_GT(handler->reloads, before);
}

// The player reads the settings stream when it reloads, and the stream reads
// the row again only after a write: the save and the reset reload it once
// the stream holds what they wrote, so the player never takes the settings
// from before them.
TEST_F(PlaybackPageFixture, ThePlayerReloadsWhatTheSaveAndTheResetWrote)
{
    using Applied = std::pair<bool, int>;
    // Each recorded pair holds whether cross-fade was on and its length in seconds, as the player
    // would have read them.
    auto handler = std::make_shared<LevellingHandler>(true, true);
    std::vector<Applied> applied;
    PlaybackEngineAssembly& engine = graph->engineAssembly();
    handler->onReload = [&] {
        // Read during the reload itself. If the stream were behind the database, the old pair
        // would be recorded here.
        const PlaybackRuntimeSettings settings = engine.runtimeSettings();
        applied.emplace_back(settings.crossfadeEnabled, settings.crossfadeDurationSeconds);
    };
    runTask(graph->audioHandlerState().attach(handler));
    open();
    // The level for untagged songs comes from the library once, with its own reload.
    ASSERT_TRUE(waitUntil([&] { return engine.replayGainAutoUntaggedDb().value().has_value(); }));
    // Emptied after that reload, which still saw the old settings and would spoil the comparison
    // below.
    applied.clear();
    const PlaybackRuntimeSettings before = engine.runtimeSettings();
    // Shows that the starting pair is (false, 5), so a later (true, 9) can only come from the
    // save.
    ASSERT_EQ(Applied(before.crossfadeEnabled, before.crossfadeDurationSeconds), Applied(false, 5));

    ASSERT_TRUE(page->setValue(PlaybackSettingsField::crossfade, true));
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::crossfadeSeconds, 9));
    timers->advance(420ms);
    waitForWrites();
    // Needed because an empty list would equal the empty list built on the next line and the test
    // would pass without a reload.
    ASSERT_FALSE(applied.empty());
    // Every reload must have seen the new pair, however many there were. One that came too early
    // would give (false, 5), then (true, 9), and fail against two of (true, 9).
    EXPECT_EQ(applied, std::vector<Applied>(applied.size(), Applied(true, 9)));

    applied.clear();
    page->resetDefaults();
    waitForWrites();
    ASSERT_FALSE(page->resetting());
    ASSERT_FALSE(applied.empty());
    // The same check the other way round: a reset that reloaded too soon would record (true, 9).
    EXPECT_EQ(applied, std::vector<Applied>(applied.size(), Applied(false, 5)));
}

TEST_F(PlaybackPageFixture, TurningPrefetchOffAsksFirst)
{
    open();
    QSignalSpy asked(page.get(), &PlaybackSettingsViewModel::prefetchOffConfirmationRequested);
    // Only raises the question; the copy keeps prefetching on until confirmPrefetchOff() is
    // called. The signal carries the title first and the text of the confirming button third.
    page->requestPrefetch(false);
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked.first().at(0).toString(), QStringLiteral("Turn off prefetching?"));
    EXPECT_EQ(asked.first().at(2).toString(), QStringLiteral("Turn off"));
    EXPECT_TRUE(page->workingCopy().prefetchNextOnMobileData);
    page->confirmPrefetchOff();
    EXPECT_FALSE(page->workingCopy().prefetchNextOnMobileData);
    // Turning it on again needs no question, so the count stays at one and the copy changes at
    // once.
    page->requestPrefetch(true);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(page->workingCopy().prefetchNextOnMobileData);
}

TEST_F(PlaybackPageFixture, TheVolumeSectionDescribesThePlayer)
{
    struct Case {
        const char* name;
        // The pair is boost, then limiter. Without a value no player is attached at all, which the
        // page has to describe just like a player without boost.
        std::optional<std::pair<bool, bool>> handler;
        QString descriptionStart;
        QString loudSubtitle;
        bool note;
    };
    // The page writes loudness levels with the real minus sign, U+2212, so a plain hyphen in the
    // expected text would not match.
    const QString minus(QChar(0x2212));
    const Case cases[] = {
        {"no handler", std::nullopt, QStringLiteral("ReplayGain turns loud songs down"), minus + QStringLiteral("11 LUFS"),
         true},
        {"no boost", std::pair{false, false}, QStringLiteral("ReplayGain turns loud songs down"),
         minus + QStringLiteral("11 LUFS"), true},
        {"boost", std::pair{true, false}, QStringLiteral("ReplayGain plays every song"),
         minus + QStringLiteral("11 LUFS · Raises songs as far as their peaks allow"), false},
        {"boost and limiter", std::pair{true, true}, QStringLiteral("ReplayGain plays every song"),
         minus + QStringLiteral("11 LUFS · A limiter keeps peaks from clipping"), false},
    };
    for (const Case& c : cases) {
        if (c.handler) {
            // Attached before the page opens, so each page describes the player of its own case.
            runTask(graph->audioHandlerState().attach(std::make_shared<LevellingHandler>(c.handler->first,
                                                                                         c.handler->second)));
        } else {
            runTask(graph->audioHandlerState().detach());
        }
        open();
        EXPECT_TRUE(page->volumeDescription().startsWith(c.descriptionStart)) << c.name;
        // The limiter is mentioned only when the player has both abilities. The test for a handler
        // comes first, so the empty optional is not read.
        EXPECT_EQ(page->volumeDescription().contains(QStringLiteral("limiter")),
                  c.handler && c.handler->first && c.handler->second)
            << c.name;
        const QList<PlaybackLoudnessRow> rows = page->loudnessRows();
        ASSERT_EQ(rows.size(), 4);
        // Rows are checked by position: loud is the third and custom the fourth. Loud lies 7 dB
        // above the reference of -18 LUFS, which gives -11.
        EXPECT_EQ(rows.at(2).subtitle, c.loudSubtitle) << c.name;
        EXPECT_EQ(rows.at(2).key, QStringLiteral("loudness-loud"));
        // The note appears exactly when songs cannot be raised, so the two cases with boost must
        // have none.
        EXPECT_EQ(!page->loudnessNote().isEmpty(), c.note) << c.name;
        page.reset();
    }
}

TEST_F(PlaybackPageFixture, LoudnessAndUntaggedLevelEdits)
{
    open();
    page->chooseLoudness(ReplayGainLoudness::loud);
    page->chooseLoudness(ReplayGainLoudness::custom);
    // Custom starts from the level of the choice before it. Coming from loud that is +7.0 dB, so
    // the volume does not jump when the slider appears.
    EXPECT_DOUBLE_EQ(page->workingCopy().customLoudnessDb, 7.0);
    EXPECT_EQ(page->customSliderText(), QStringLiteral("+7.0 dB"));
    const QString minus(QChar(0x2212));
    EXPECT_EQ(page->loudnessRows().at(3).subtitle,
              minus + QStringLiteral("11.0 LUFS · +7.0 dB from the ReplayGain reference"));
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::customLoudnessDb, 0.0));
    // At 0.0 the level is the reference itself, -18.0 LUFS, and zero is still written with its
    // plus sign.
    EXPECT_EQ(page->loudnessRows().at(3).subtitle,
              minus + QStringLiteral("18.0 LUFS · +0.0 dB from the ReplayGain reference"));

    // Before the library statistics, automatic shows -8 and cannot be
    // turned off... unless a level is known; the test library has none.
    EXPECT_EQ(page->automaticTitle(), QStringLiteral("Automatic (-8 dB)"));
    EXPECT_TRUE(page->automaticOn());
    EXPECT_FALSE(page->untaggedControlsEnabled());
    // With automatic on there is no fixed level to step from, so the step is refused and the
    // result says so.
    EXPECT_FALSE(page->stepUntagged(-1));

    // With a fixed level the ruler moves only the pending level; the end of
    // the drag commits it.
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::untaggedDb, -10.0));
    timers->advance(420ms);
    waitForWrites();
    // The ruler's value is not in dB: -0.55 stands for -5.5 dB. Moving it changes the text but
    // starts no save, so a drag does not write at every position.
    page->moveUntaggedRuler(-0.55);
    EXPECT_EQ(page->untaggedShownText(), QStringLiteral("-5.5 dB"));
    EXPECT_FALSE(page->savePending());
    page->commitUntagged();
    // The commit moves the pending level into the working copy, and that is the edit which starts
    // the save delay.
    EXPECT_EQ(page->workingCopy().untaggedDb, std::optional<double>(-5.5));
    EXPECT_TRUE(page->savePending());

    struct Step {
        double from;
        int direction;
        // Empty when the step is refused, in which case no pending level may appear either.
        std::optional<double> to;
    };
    // One step is 1 dB within -15 to 0. From -15.0 down there is no room; -0.4 up would be 0.6 and
    // stops at 0.0; from 0.0 up nothing would change; -8.0 down gives -9.0.
    const Step steps[] = {{-15.0, -1, std::nullopt}, {-0.4, 1, 0.0}, {0.0, 1, std::nullopt}, {-8.0, -1, -9.0}};
    for (const Step& step : steps) {
        ASSERT_TRUE(page->setValue(PlaybackSettingsField::untaggedDb, step.from));
        EXPECT_EQ(page->stepUntagged(step.direction), step.to.has_value()) << step.from;
        EXPECT_EQ(page->pendingUntaggedDb(), step.to) << step.from;
        // Takes up the pending level so that the next case starts without one, which the refused
        // steps rely on. After a refused step there is nothing to commit.
        page->commitUntagged();
    }

    // Mode off hides the blocks and drops a pending level; the stored
    // levels stay.
    page->moveUntaggedRuler(-0.3);
    // The ruler was moved just before this without a commit, so there is a pending level for the
    // mode change to drop.
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::replayGainMode, QVariant::fromValue(ReplayGainMode::off)));
    EXPECT_FALSE(page->levellingBlocksVisible());
    EXPECT_EQ(page->pendingUntaggedDb(), std::nullopt);
    EXPECT_EQ(page->modeExplanation(), QStringLiteral("No volume normalization applied."));
}

TEST_F(PlaybackPageFixture, TheLoudnessTagIsReportedOnceHalfVisibleAndStaysForTheVisit)
{
    // Highlights are pending once setup is done.
    runTask(dao->setOnboardingVersion());
    settle();
    // The pending set follows the stored row with a delay, and the page decides about its tag from
    // it, so the page opens only once the highlight is there.
    ASSERT_TRUE(waitUntil([&] {
        return graph->setupHighlights().pending().value().contains(SetupHighlight::loudnessPresets);
    }));
    open();
    ASSERT_TRUE(page->loudnessNew());
    // A third is below the half that counts as seen, so nothing may be stored.
    page->reportLoudnessVisibility(1.0 / 3.0);
    waitForWrites();
    EXPECT_TRUE(stored().setupHighlightsSeen().isEmpty());
    // Exactly half is enough. The second report, at 0.9, must not add another entry, which the
    // comparison with a list of one name checks.
    page->reportLoudnessVisibility(0.5);
    page->reportLoudnessVisibility(0.9);
    waitForWrites();
    // Brings the seen highlight back through the stream, so the tag has had its chance to vanish
    // before the test checks that it stays.
    settle();
    EXPECT_EQ(stored().setupHighlightsSeen(), QStringList{QStringLiteral("loudnessPresets")});
    // Still new for this visit, not for the next.
    EXPECT_TRUE(page->loudnessNew());
    page->reportLoudnessVisibility(1.0);
    // Counted straight after the report, without waiting, so even a write that had only just
    // started would show.
    EXPECT_EQ(graph->settingsWrites().count(), 0);
    page.reset();
    open();
    EXPECT_FALSE(page->loudnessNew());
}

TEST_F(PlaybackPageFixture, NoTagWhileTheHighlightIsNotPendingForThisVersion)
{
    // Setup still owed: the graph's pending set is empty, whatever the
    // stored seen list says, and the page shows no tag and writes nothing.
    runTask(graph->database().execute(QStringLiteral("UPDATE app_settings SET onboarding_version = 0"), {}));
    settle();
    // The gate follows the row with a delay. Opening before it has turned would test the state
    // from before the change.
    ASSERT_TRUE(waitUntil([&] { return graph->sessionGates().onboardingRequired().value() == true; }));
    ASSERT_TRUE(graph->setupHighlights().pending().value().isEmpty());
    open();
    EXPECT_FALSE(page->loudnessNew());
    // Full visibility would store the highlight if it were pending; here the report has to be
    // ignored.
    page->reportLoudnessVisibility(1.0);
    EXPECT_EQ(graph->settingsWrites().count(), 0);
    EXPECT_TRUE(stored().setupHighlightsSeen().isEmpty());
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// The settings row made read-only (SQLite refuses every update of it): a
// save fails once with one notice and is not retried on a timer; the next
// change tries again.
TEST_F(PlaybackPageFixture, AFailedSaveSaysSoOnceAndTheNextChangeTriesAgain)
{
    makeSettingsReadOnly(true);
    open();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::scrobbleEnabled, false));
    timers->advance(420ms);
    waitForWrites();
    ASSERT_EQ(notices->count(), 1);
    EXPECT_EQ(notices->at(0).at(0).toString(), QStringLiteral("Could not save playback settings. Try again."));
    // A failure must end the save like a success does, or later changes would wait for it for
    // ever. The status line goes back to its usual text and only the notice tells of the failure.
    EXPECT_FALSE(page->saving());
    EXPECT_EQ(page->statusText(), QStringLiteral("Changes save automatically"));
    EXPECT_FALSE(page->copy().scrobbleEnabled) << "the edit is kept";
    // False although the copy differs from the row: it tells whether the timer is set, not whether
    // something is unsaved.
    EXPECT_FALSE(page->savePending());
    // Five rounds of the page's own delay, 2100 ms in all. A retry on the timer would fire within
    // them and add a notice each time.
    for (int i = 0; i < 5; ++i) {
        timers->advance(420ms);
        waitForWrites();
    }
    EXPECT_EQ(notices->count(), 1) << "each attempt would say so again";
    EXPECT_EQ(timers->pendingCount(), 0) << "no save without a change";

    makeSettingsReadOnly(false);
    // Another field than the one that failed, so the save has to carry both: the page still counts
    // the first edit as unsaved.
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::crossfade, true));
    timers->advance(420ms);
    waitForWrites();
    const AppSettingsModel saved = stored();
    EXPECT_FALSE(saved.scrobbleEnabled()) << "the failed edit goes with the next one";
    EXPECT_TRUE(saved.crossfadeEnabled());
    // Still the one from the failure; a save that works gives no notice.
    EXPECT_EQ(notices->count(), 1);
    EXPECT_FALSE(page->savePending());
}

TEST_F(PlaybackPageFixture, LeavingAfterAFailedSaveTriesAgain)
{
    makeSettingsReadOnly(true);
    open();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::scrobbleEnabled, false));
    timers->advance(420ms);
    waitForWrites();
    ASSERT_EQ(notices->count(), 1);
    makeSettingsReadOnly(false);
    // No timer is set after the failed save, so the page must find the unsaved edit by comparing
    // its copy and not by asking whether a save is pending.
    page.reset();
    waitForWrites();
    EXPECT_FALSE(stored().scrobbleEnabled());
}

TEST_F(PlaybackPageFixture, ASaveFailingAfterThePageWentIsLoggedByItsTypeOnly)
{
    // Refuses only an update that turns scrobbling off. The words in its message are a marker to
    // look for in the log.
    runTask(graph->database().execute(QStringLiteral(
        "CREATE TRIGGER refuse_save BEFORE UPDATE OF scrobble_enabled ON app_settings "
        "WHEN NEW.scrobble_enabled = 0 BEGIN SELECT RAISE(ABORT, 'refused secret'); END")));
    open();
    ASSERT_TRUE(page->setValue(PlaybackSettingsField::scrobbleEnabled, false));
    // By sequence number: the ring is bounded, so once it is full its size
    // no longer grows.
    const QList<LogEntry> earlier = AppLogger::warningEntries();
    // With no entry yet, -1 lies below every sequence number from zero up, so the first one logged
    // counts as new.
    const qint64 before = earlier.isEmpty() ? -1 : earlier.last().seq;
    page.reset();
    // The page is gone when the save fails, so no notice can be shown and the log is the only
    // place left to tell of it.
    waitForWrites();
    QStringList failures;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        // Needs both the later number and the text, so other warnings from the same time do not
        // upset the count of one.
        if (entry.seq > before &&
            entry.text.contains(QStringLiteral("Playback settings save after leaving the page failed: "))) {
            failures << entry.text;
        }
    }
    ASSERT_EQ(failures.size(), 1) << failures.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(failures.at(0).endsWith(QLatin1Char('.')));
    // The database's message could hold a user's data, so the log entry must not repeat it.
    EXPECT_FALSE(failures.at(0).contains(QStringLiteral("refused secret")));
    // Left pages do not retry on their own.
    EXPECT_EQ(timers->pendingCount(), 0);
    EXPECT_TRUE(stored().scrobbleEnabled());
}

TEST_F(PlaybackPageFixture, AFailedResetLeavesEverySettingAsItWas)
{
    runTask(graph->settingsRepository().savePlaybackAdjustments(PlaybackAdjustments{1.5, 0.0, false}, std::nullopt,
                                                                 QStringLiteral("preset-1")));
    AppSettingsDao::Change off;
    // Stored as off so that the reset has to turn it on. That is the value the trigger refuses;
    // the update of speed and preset does not set it off.
    off.gaplessEnabled = false;
    write(off);
    // The second of the reset's two updates fails.
    runTask(graph->database().execute(QStringLiteral(
        "CREATE TRIGGER refuse_reset BEFORE UPDATE OF gapless_enabled ON app_settings "
        "WHEN NEW.gapless_enabled = 1 BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    open();
    page->resetDefaults();
    waitForWrites();
    // A failed reset must clear this as well, or the page would go on refusing every edit.
    EXPECT_FALSE(page->resetting());
    ASSERT_GE(notices->count(), 1);
    EXPECT_EQ(notices->last().at(0).toString(), QStringLiteral("Could not reset playback settings. Try again."));
    // The first update went back with the second.
    const AppSettingsModel saved = stored();
    // Both updates belong to one transaction. Otherwise the speed would be back at 1.0 and the
    // preset at "none" while gapless stayed off.
    EXPECT_DOUBLE_EQ(saved.playbackSpeed(), 1.5);
    EXPECT_EQ(saved.selectedPlaybackPresetId(), std::optional<QString>(QStringLiteral("preset-1")));
    EXPECT_FALSE(saved.gaplessEnabled());
}

} // namespace
} // namespace tarlo
