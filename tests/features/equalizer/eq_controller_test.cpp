/*
 * Drives the equalizer controller against a real database file and a fake engine. The fixture
 * stacks DAO, repository and controller on the open database; a test then changes the curve or the
 * presets and compares what the controller reports, what the tables hold and what the engine was
 * sent. Controller calls are coroutines: runTask finishes one before going on, while waitUntil
 * waits for work that the controller started by itself. Failures are provoked with SQL triggers
 * that abort writes and with switches on the fake engine.
 */
#include "database/dao_test_fixture.h"

#include "database/daos/eq_dao.h"
#include "database/schema/migration_context.h"
#include "database/schema/migration_steps.h"
#include "database/schema_test_helpers.h"
#include "features/equalizer/data/eq_controller.h"
#include "providers/fake_playback_handler.h"

#include <QUuid>

namespace tarlo {
namespace {

using test::DaoTest;
using test::runTask;
using test::waitUntil;

// An engine that supports the equalizer and records what it is sent.
class EqEngine : public test::FakePlaybackHandler {
public:
    QCoro::Task<void> applyEqualizer(EqConfiguration configuration) override
    {
        // Recorded before the hang and the failure below, so refused and stuck attempts count as
        // well.
        applied << configuration;
        if (hang) {
            // A copy of its own, so a test can reset `hang` for later calls while this call keeps
            // waiting.
            const Completer<Unit> never = hang.value();
            co_await never.wait();
        }
        if (failApply) {
            throw std::runtime_error("the deck refused it");
        }
        // Reached on success alone: after a refusal the report still names the configuration
        // applied before.
        report.configuration = configuration;
        co_return;
    }
    EqCapabilities equalizerCapabilities() const override { return {true, std::nullopt}; }
    QCoro::Task<void> refreshEqualizerState() override
    {
        ++refreshes;
        // Answers within the same call with whatever `report` holds, so a test picks the engine's
        // status by editing `report` beforehand.
        emit equalizerStateChanged(report);
        co_return;
    }
    EqApplicationState equalizerApplicationState() const override { return report; }

    QList<EqConfiguration> applied;
    bool failApply = false;
    // Empty lets applications through. When set, each new one waits until the completer is
    // completed.
    std::optional<Completer<Unit>> hang;
    int refreshes = 0;
    EqApplicationState report;
};

// Owns the chain from DAO to controller. The tests read `controller_` and `engine_` directly, so
// make() has to come before attach() and before the helpers that look at the state.
class EqControllerTest : public DaoTest {
protected:
    void SetUp() override
    {
        // The base goes first because the DAO is built on `db_`.
        DaoTest::SetUp();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
    }
    void TearDown() override
    {
        // The controller is absent if a test never made one. Flushing before dispose lets queued
        // writes finish before the base class tears down.
        if (controller_) {
            runTask(controller_->flush());
            controller_->dispose();
            controller_.reset();
        }
        DaoTest::TearDown();
    }

    // `tune` changes the timings of the inputs.
    EqController& make(const std::function<void(EqController::Inputs&)>& tune = {})
    {
        // The handler is a function that reads `engine_` on each call. An engine attached later is
        // therefore found without building a new controller, and until then the controller gets
        // null.
        EqController::Inputs inputs{.repository = repository_.get(), .handler = [this] { return engine_; }};
        if (tune) {
            tune(inputs);
        }
        // Replaces and destroys a controller made earlier, so a reference returned by a previous
        // make() must not be used afterwards.
        controller_ = std::make_unique<EqController>(inputs);
        // Runs to the end before returning, so tests start with the stored state already loaded.
        runTask(controller_->build());
        return *controller_;
    }

    void attach(std::shared_ptr<EqEngine> engine)
    {
        engine_ = std::move(engine);
        // Swapping the pointer alone tells the controller nothing; this call makes it fetch the
        // new engine. The application that follows is not awaited here, which is why tests wait
        // for the first refresh after attach().
        controller_->engineChanged();
    }

    EqConfiguration stored()
    {
        // Reads the row with plain SQL, so the check does not depend on what the controller holds
        // in memory.
        return EqConfiguration::fromJson(parseOrderedJson(texts(QStringLiteral("SELECT configuration_json FROM eq_state")).value(0)));
    }

    EqConfiguration withGain(double gain, EqConfiguration base = EqConfiguration::forMode())
    {
        // Needs a base with at least two filters. The default base is switched off, so tests that
        // care about the enabled flag pass the current configuration or add withEnabled(true).
        base.filters[1].gainDb = gain;
        return base;
    }

    EqPreset builtIn(const QString& id)
    {
        // Dereferences the lookup directly, so the id has to exist in the current state.
        return *controller_->state().presetById(id);
    }

    // A user preset made from the active curve, selected.
    EqPreset userPreset(const QString& name, std::optional<EqSource> source = std::nullopt)
    {
        std::optional<EqPreset> from;
        if (source) {
            // Carries just the active curve and the source. The empty id and name do not matter,
            // since the new preset gets its name from the argument and an id of its own.
            from = EqPreset{QString(), QString(), controller_->state().configuration, source, false};
        }
        const std::optional<EqPreset> made = runTask(controller_->createPreset(name, from));
        EXPECT_TRUE(made);
        // A failed creation is reported by the line above, and the test goes on with an empty
        // preset instead of reading an empty optional.
        return made.value_or(EqPreset{});
    }

    // Sorted by the normalized name, so the expected lists depend neither on the order of
    // insertion nor on letter case.
    QStringList storedNames() { return texts(QStringLiteral("SELECT name FROM eq_presets ORDER BY normalized_name")); }

    // The stored state with only a Custom draft, before the controller loads it.
    void storeCustomDraft(const EqConfiguration& configuration)
    {
        // Names no preset, so a controller built on this row starts without a selection and with
        // the title "Custom*". It has to run before make(), which reads the row once.
        runTask(repository_->saveState(configuration, std::nullopt, std::nullopt,
                                       {{kEqCustomWorkspaceKey, EqWorkspace::fromConfiguration(configuration)}}));
    }

    // Declared in order of dependence. Members are destroyed in reverse, so the controller goes
    // before the repository it points to, and the repository before the DAO.
    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::shared_ptr<EqEngine> engine_;
    std::unique_ptr<EqController> controller_;
};

TEST_F(EqControllerTest, WithoutAnEngineChangesAreStoredAndWaitForAudio)
{
    EqController& eq = make();
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Bypassed"));
    EXPECT_EQ(eq.state().title(), QStringLiteral("Flat"));
    // Without an engine, storing the change is enough for success.
    EXPECT_TRUE(runTask(eq.setEnabled(true)));
    EXPECT_FALSE(eq.state().pending);
    EXPECT_TRUE(eq.state().draftPersisted);
    EXPECT_TRUE(stored().enabled);
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Waiting for audio"));

    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    // The refresh comes after the application, so once it is counted `applied` can be checked
    // without a further wait.
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    ASSERT_FALSE(engine->applied.isEmpty());
    EXPECT_TRUE(engine->applied.last().enabled);
    engine->report.sampleRate = 48000;
    // The controller handles the signal during the emit, so the status can be read on the next
    // line.
    emit engine->equalizerStateChanged(engine->report);
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Applied"));
    EXPECT_EQ(eq.state().summary(), QStringLiteral("Flat · Applied"));
}

TEST_F(EqControllerTest, OnlyTheNewestOfQuickChangesReachesTheEngine)
{
    EqController& eq = make();
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    // Drops the application caused by attach(), so the list compared at the end holds this test's
    // changes alone.
    engine->applied.clear();
    // The first change is held at the engine while two more arrive: the
    // middle one is stored but never sent.
    const Completer<Unit> release;
    engine->hang = release;
    auto first = eq.updateConfiguration(withGain(3));
    // The first change must already be inside the engine. Otherwise it could be skipped as
    // outdated, like the middle one.
    ASSERT_TRUE(waitUntil([&] { return engine->applied.size() == 1; }));
    // Affects later applications only; the first still waits on its own copy of the completer.
    engine->hang.reset();
    auto second = eq.updateConfiguration(withGain(4));
    auto third = eq.updateConfiguration(withGain(5));
    // The state shows the newest curve at once, although the engine is still busy with the first
    // and `pending` is set.
    EXPECT_EQ(eq.state().configuration, withGain(5));
    EXPECT_TRUE(eq.state().pending);
    release.complete();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_TRUE(runTask(std::move(third)));
    // Gains 3 and 5 arrive. When the queue reaches 4, a newer change already exists, so it is
    // passed over.
    EXPECT_EQ(engine->applied, (QList<EqConfiguration>{withGain(3), withGain(5)}));
    EXPECT_EQ(stored(), withGain(5));
    EXPECT_FALSE(eq.state().pending);
    // The asterisk marks a draft that differs from the selected preset, here Flat.
    EXPECT_EQ(eq.state().title(), QStringLiteral("Flat*"));
}

TEST_F(EqControllerTest, FailuresKeepTheChangeAndSayWhatWasLost)
{
    EqController& eq = make();
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));

    engine->failApply = true;
    // The result is false because the engine refused, yet the draft is stored: the two outcomes
    // are tracked separately.
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(2))));
    EXPECT_TRUE(eq.state().draftPersisted);
    EXPECT_EQ(eq.state().failure, QString::fromLatin1(kEqAppliedNotFailure));
    // Counted after the refusal, so the check below proves that retry() sends the curve exactly
    // once more.
    const qsizetype tries = engine->applied.size();
    engine->failApply = false;
    EXPECT_TRUE(runTask(eq.retry()));
    EXPECT_EQ(engine->applied.size(), tries + 1);
    EXPECT_FALSE(eq.state().failure);

    // Aborts updates of the state row, while reads still work, so stored() can show what survived.
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON eq_state BEGIN SELECT RAISE(ABORT, 'no'); END"));
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(4))));
    EXPECT_EQ(eq.state().configuration, withGain(4));
    EXPECT_FALSE(eq.state().draftPersisted);
    EXPECT_EQ(eq.state().failure, QString::fromLatin1(kEqStoreFailure));
    // Memory holds gain 4 and the row still holds 2, the last change that could be written.
    EXPECT_EQ(stored(), withGain(2));
}

TEST_F(EqControllerTest, AnEngineThatNeverAnswersDoesNotHoldTheQueue)
{
    // A short limit, so that giving up on the stuck engine takes a fraction of a second for each
    // attempt.
    EqController& eq = make([](EqController::Inputs& inputs) { inputs.applyLimit = std::chrono::milliseconds(200); });
    auto engine = std::make_shared<EqEngine>();
    // Set before attach(), so even the application started by attaching gets stuck.
    engine->hang = Completer<Unit>();
    attach(engine);
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(6))));
    EXPECT_FALSE(runTask(eq.updateConfiguration(withGain(7))));
    // Both calls failed at the engine, but the second one still got its turn and was stored.
    EXPECT_EQ(stored(), withGain(7));
    EXPECT_EQ(eq.state().failure, QString::fromLatin1(kEqAppliedNotFailure));
    // Lets the applications still waiting on this completer run to their end.
    engine->hang->complete();
}

TEST_F(EqControllerTest, UndoRecordsPerPresetAndMode)
{
    EqController& eq = make();
    runTask(eq.setEnabled(true));
    // Switching the equalizer on is not an undo step.
    EXPECT_FALSE(eq.canUndo());
    for (int i = 1; i <= 51; ++i) {
        // i % 24 keeps the gain between 0 and 23 while neighbours always differ: 23 is followed by
        // 0, and the last change, 51, gives 3. Each pass is therefore a real edit.
        runTask(eq.updateConfiguration(withGain(i % 24, eq.state().configuration)));
    }
    int undone = 0;
    while (eq.canUndo()) {
        ASSERT_TRUE(runTask(eq.undo()));
        ++undone;
    }
    // 51 edits were made but 50 steps are kept, so undo ends at the curve of the first edit, gain
    // 1, and not at the starting curve.
    EXPECT_EQ(undone, 50);
    // Undo restores the curve and leaves the equalizer switched on.
    EXPECT_TRUE(eq.state().configuration.enabled);
    EXPECT_TRUE(eq.canRedo());
    runTask(eq.updateConfiguration(withGain(-5, eq.state().configuration)));
    // A new edit after undo drops the steps that could have been redone.
    EXPECT_FALSE(eq.canRedo());

    // Another mode keeps its own history and its own draft; switching is no edit.
    runTask(eq.setMode(EqMode::tenBand));
    EXPECT_FALSE(eq.canUndo());
    EqConfiguration ten = eq.state().configuration;
    EXPECT_EQ(ten.mode, EqMode::tenBand);
    ten.filters[0].gainDb = 3;
    runTask(eq.updateConfiguration(ten));
    runTask(eq.setMode(EqMode::simple));
    // The draft left behind in simple mode comes back with its last gain, and its history comes
    // back with it.
    EXPECT_EQ(eq.state().configuration.filters[1].gainDb, -5);
    EXPECT_TRUE(eq.canUndo());
    runTask(eq.setMode(EqMode::tenBand));
    EXPECT_EQ(eq.state().configuration, ten);
}

TEST_F(EqControllerTest, ADragIsOneUndoStepAndOneCommit)
{
    EqController& eq = make();
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    const EqConfiguration start = eq.state().configuration;
    const int session = eq.beginGraphEdit();
    for (int i = 1; i <= 10; ++i) {
        // Updates show in the state at once, but none of them becomes an undo step.
        eq.updateGraphEdit(session, withGain(i));
    }
    EXPECT_EQ(eq.state().configuration, withGain(10));
    EXPECT_TRUE(eq.state().pending);
    EXPECT_TRUE(runTask(eq.endGraphEdit(session)));
    EXPECT_EQ(stored(), withGain(10));
    EXPECT_FALSE(eq.isGraphEditCurrent(session));
    // A single undo goes from gain 10 straight back to the start, not to 9.
    EXPECT_TRUE(runTask(eq.undo()));
    EXPECT_EQ(eq.state().configuration, start);
    EXPECT_FALSE(eq.canUndo());

    const int cancelled = eq.beginGraphEdit();
    eq.updateGraphEdit(cancelled, withGain(8));
    // With true the drag is cancelled: the curve from before it returns and no undo step is left.
    EXPECT_TRUE(runTask(eq.endGraphEdit(cancelled, true)));
    EXPECT_EQ(eq.state().configuration, start);
    EXPECT_FALSE(eq.canUndo());

    // A stale session previews nothing.
    const qsizetype sent = engine->applied.size();
    // The id belongs to the drag that was just cancelled, so the call is refused before anything
    // reaches the engine.
    EXPECT_FALSE(runTask(eq.previewConfiguration(withGain(9), cancelled)));
    EXPECT_EQ(engine->applied.size(), sent);
    const int fresh = eq.newEditSession();
    EXPECT_TRUE(runTask(eq.previewConfiguration(withGain(9), fresh)));
    EXPECT_EQ(engine->applied.last(), withGain(9));
    // A preview is heard but not adopted: the engine got gain 9, and the state keeps its curve.
    EXPECT_EQ(eq.state().configuration, start);
}

TEST_F(EqControllerTest, AReplacedEngineGetsTheConfigurationAndTheOldOneIsIgnored)
{
    EqController& eq = make();
    // Made while no engine is attached, so the curve has to be kept for whichever engine comes
    // later.
    runTask(eq.updateConfiguration(withGain(3)));
    auto old = std::make_shared<EqEngine>();
    attach(old);
    ASSERT_TRUE(waitUntil([&] { return old->refreshes >= 1; }));
    auto replacement = std::make_shared<EqEngine>();
    attach(replacement);
    ASSERT_TRUE(waitUntil([&] { return replacement->refreshes >= 1; }));
    // Index 0 matters: the current curve is the very first thing the new engine receives. value()
    // returns a default curve for an empty list, so a miss fails the comparison instead of
    // crashing.
    EXPECT_EQ(replacement->applied.value(0), withGain(3));
    EqApplicationState stale;
    stale.sampleRate = 44100;
    stale.headroomDb = -9;
    // The replaced engine is still alive here and can send signals. Its headroom of -9 is a marker
    // that must not turn up in the state.
    emit old->equalizerStateChanged(stale);
    ASSERT_TRUE(eq.state().application);
    EXPECT_NE(eq.state().application->headroomDb, -9);
}

TEST_F(EqControllerTest, StatusPollsAreBoundedForEachWait)
{
    // Twenty polls at 1 ms each keep the test quick.
    EqController& eq = make([](EqController::Inputs& inputs) { inputs.statusPollDelay = std::chrono::milliseconds(1); });
    auto engine = std::make_shared<EqEngine>();
    // Set before attaching, so every answer says "still pending" and the controller keeps polling
    // until its limit.
    engine->report.pending = true;
    attach(engine);
    // One refresh on attach, then twenty polls, each answered by a pending report.
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 21; }));
    runTask(eq.flush());
    // Exactly 1 + 20. The wait above stops at 21 or more, so this line is what proves the upper
    // bound.
    EXPECT_EQ(engine->refreshes, 21);
    auto next = std::make_shared<EqEngine>();
    // The limit belongs to a wait, not to the controller: the second engine gets its own twenty
    // polls.
    next->report.pending = true;
    attach(next);
    ASSERT_TRUE(waitUntil([&] { return next->refreshes >= 21; }));
    runTask(eq.flush());
    ASSERT_TRUE(waitUntil([&] { return eq.state().application && eq.state().application->pending; }));

    // A new application after the limit was reached is polled afresh.
    const int before = next->refreshes;
    // Switched on as well, because a disabled equalizer reads "Bypassed" and never "Waiting for
    // audio".
    ASSERT_TRUE(runTask(eq.updateConfiguration(withGain(2).withEnabled(true))));
    ASSERT_TRUE(waitUntil([&] { return next->refreshes >= before + 20; }));
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Waiting for audio"));

    // A settled engine that waits again (a new track) gets its polls too,
    // and the report that settles it reads "Applied".
    runTask(eq.flush());
    // A changed copy. The engine's own report stays pending, so any later poll is again answered
    // with "pending".
    EqApplicationState settledReport = next->report;
    settledReport.pending = false;
    settledReport.sampleRate = 48000;
    emit next->equalizerStateChanged(settledReport);
    EXPECT_EQ(eq.state().applicationStatus(), QStringLiteral("Applied"));
    // Going from settled back to pending starts a new wait with a full set of polls.
    emit next->equalizerStateChanged(next->report);
    const int settled = next->refreshes;
    ASSERT_TRUE(waitUntil([&] { return next->refreshes >= settled + 20; }));
}

TEST_F(EqControllerTest, PresetNamesAreCheckedWithoutLetterCase)
{
    EqController& eq = make();
    const EqPreset mine = userPreset(QStringLiteral("Road trip"));
    struct Case {
        // An empty result means the name must be new. An id leaves that preset out of the
        // comparison, so it may keep its own name in other letters.
        QString name;
        std::optional<QString> except;
        bool valid;
    };
    // Names are trimmed first, so blanks alone count as empty. 120 characters pass and 121 do not,
    // and built-in names are taken just like those of the user.
    const QList<Case> cases = {
        {QStringLiteral("  Night  "), std::nullopt, true},
        {QStringLiteral("   "), std::nullopt, false},
        {QString(120, QLatin1Char('x')), std::nullopt, true},
        {QString(121, QLatin1Char('x')), std::nullopt, false},
        {QStringLiteral("fLaT"), std::nullopt, false},
        {QStringLiteral("ROAD TRIP"), std::nullopt, false},
        {QStringLiteral("ROAD TRIP"), mine.id, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(eq.isValidPresetName(c.name, c.except), c.valid) << c.name.toStdString();
    }

    // The trimmed name keeps its own letter case even though it collides with "Flat" without
    // regard to case.
    EXPECT_EQ(eq.uniquePresetName(QStringLiteral(" flat ")), QStringLiteral("flat (2)"));
    EXPECT_EQ(eq.uniquePresetName(QString()), QStringLiteral("My preset"));
    userPreset(QStringLiteral("My preset"));
    EXPECT_EQ(eq.uniquePresetName(QString()), QStringLiteral("My preset (2)"));
    userPreset(QStringLiteral("my preset (2)"));
    // "my preset (2)" blocks the number 2 despite its lower case, so the next free one is 3.
    EXPECT_EQ(eq.uniquePresetName(QString()), QStringLiteral("My preset (3)"));

    // Refused names change nothing but the failure.
    const EqState before = eq.state();
    EXPECT_FALSE(runTask(eq.createPreset(QStringLiteral("road TRIP"))));
    EXPECT_EQ(eq.state().failure, QString::fromUtf8(kEqPresetNameFailure));
    // Compared field by field, because the failure text makes the whole state differ.
    EXPECT_EQ(eq.state().presets, before.presets);
    EXPECT_EQ(eq.state().selectedPresetId, before.selectedPresetId);
    // A built-in preset cannot be renamed, even to a free name.
    EXPECT_FALSE(runTask(eq.renamePreset(builtIn(kEqFlatPresetId), QStringLiteral("Level"))));
    EXPECT_EQ(eq.state().failure, QString::fromUtf8(kEqPresetNameFailure));
    EXPECT_FALSE(runTask(eq.renamePreset(mine, QStringLiteral("Vocal Clarity"))));
    // The name differs from its own old one in letter case alone, which is no collision.
    EXPECT_TRUE(runTask(eq.renamePreset(mine, QStringLiteral("ROAD TRIP"))));
    EXPECT_EQ(eq.state().presetById(mine.id)->name, QStringLiteral("ROAD TRIP"));
    EXPECT_EQ(storedNames(), (QStringList{QStringLiteral("My preset"), QStringLiteral("my preset (2)"),
                                          QStringLiteral("ROAD TRIP")}));
}

TEST_F(EqControllerTest, SavingTheCustomDraftAsAPresetSelectsAndAppliesIt)
{
    storeCustomDraft(withGain(4).withEnabled(true));
    EqController& eq = make();
    ASSERT_FALSE(eq.state().selectedPresetId);
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    // Clears the application from attach(), so the list below can prove that saving sends the
    // curve exactly once.
    engine->applied.clear();

    const std::optional<EqPreset> made = runTask(eq.createPreset(QStringLiteral(" Warm ")));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name, QStringLiteral("Warm"));
    EXPECT_FALSE(made->builtIn);
    EXPECT_FALSE(QUuid::fromString(made->id).isNull());
    EXPECT_EQ(eq.state().selectedPresetId, made->id);
    EXPECT_EQ(eq.state().originPresetId, made->id);
    EXPECT_EQ(eq.state().configuration, withGain(4).withEnabled(true));
    // The draft has moved into the preset; left in place, it would still be listed as unsaved
    // work.
    EXPECT_FALSE(eqWorkspaceFor(eq.state().workspaces, kEqCustomWorkspaceKey));
    EXPECT_EQ(eq.state().title(), QStringLiteral("Warm"));
    EXPECT_EQ(engine->applied, QList<EqConfiguration>{withGain(4).withEnabled(true)});
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Warm")});
    EXPECT_EQ(texts(QStringLiteral("SELECT selected_preset_id FROM eq_state")), QStringList{made->id});

    // A new controller on the same file finds it selected.
    controller_->dispose();
    EqController& again = make();
    EXPECT_EQ(again.state().selectedPresetId, made->id);
    EXPECT_EQ(again.state().configuration, withGain(4).withEnabled(true));
}

TEST_F(EqControllerTest, SavingAsNewTakesOnlyTheActiveModesDraft)
{
    EqController& eq = make();
    runTask(eq.setMode(EqMode::tenBand));
    EqConfiguration ten = eq.state().configuration;
    ten.filters[2].gainDb = -3;
    runTask(eq.updateConfiguration(ten));
    runTask(eq.setMode(EqMode::simple));
    // Flat now has a draft in each of two modes, and simple is the active one.
    runTask(eq.updateConfiguration(withGain(2)));

    const std::optional<EqPreset> made = runTask(eq.createPreset(QStringLiteral("Simple one")));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->configuration, withGain(2));
    const std::optional<EqWorkspace> left = eqWorkspaceFor(eq.state().workspaces, kEqFlatPresetId);
    // The ten-band draft stays with Flat, as the one remaining curve of that workspace.
    ASSERT_TRUE(left);
    EXPECT_EQ(left->mode(), EqMode::tenBand);
    ASSERT_EQ(left->curves().size(), 1);
    EXPECT_EQ(left->current(), ten);
    // The new preset starts with a workspace that holds its own curve and nothing of the other
    // mode.
    EXPECT_EQ(eqWorkspaceFor(eq.state().workspaces, made->id), EqWorkspace::fromConfiguration(withGain(2)));
}

TEST_F(EqControllerTest, DuplicatingKeepsTheSelectionAndCarriesTheSelectedSource)
{
    EqController& eq = make();
    EqSource source;
    source.originalText = QStringLiteral("Preamp: -3 dB");
    source.measurementSource = QStringLiteral("oratory1990");
    // Created and selected in one step, so its source is the selected one when Bass boost is
    // copied below.
    const EqPreset imported = userPreset(QStringLiteral("Imported"), source);
    EXPECT_EQ(imported.source, source);
    const EqState before = eq.state();

    const EqPreset bass = builtIn(QStringLiteral("builtin:bass"));
    // The last argument, false, keeps the current selection.
    const std::optional<EqPreset> copy = runTask(eq.createPreset(QStringLiteral("Bass copy"), bass, false));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->configuration, bass.configuration);
    // The source comes from the selected preset, not from the one being copied. The second copy,
    // made with Bass boost selected, ends up without one.
    EXPECT_EQ(copy->source, source);
    EXPECT_EQ(eq.state().selectedPresetId, before.selectedPresetId);
    EXPECT_EQ(eq.state().configuration, before.configuration);
    EXPECT_EQ(eq.state().workspaces, before.workspaces);

    // Without a selected source the copy has none.
    ASSERT_TRUE(runTask(eq.selectPreset(bass)));
    const std::optional<EqPreset> plain = runTask(eq.createPreset(QStringLiteral("Bass plain"), bass, false));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->source);
}

TEST_F(EqControllerTest, SelectingAPresetActivatesItsDraft)
{
    EqController& eq = make();
    // userPreset() leaves the new preset selected, so the edits below become drafts of "Mine".
    const EqPreset mine = userPreset(QStringLiteral("Mine"));
    runTask(eq.setMode(EqMode::advanced));
    EqConfiguration advanced = eq.state().configuration;
    ASSERT_EQ(advanced.mode, EqMode::advanced);
    advanced.preampDb = -2;
    runTask(eq.updateConfiguration(advanced));

    const EqPreset bass = builtIn(QStringLiteral("builtin:bass"));
    ASSERT_TRUE(runTask(eq.selectPreset(bass)));
    // Bass boost has no draft, so its saved curve becomes active. The draft of "Mine" is set
    // aside, not lost.
    EXPECT_EQ(eq.state().configuration, bass.configuration);
    EXPECT_EQ(eq.state().title(), QStringLiteral("Bass boost"));
    // The second argument switches the equalizer on while selecting, hence withEnabled(true) in
    // the checks.
    ASSERT_TRUE(runTask(eq.selectPreset(mine, true)));
    EXPECT_EQ(eq.state().configuration, advanced.withEnabled(true));
    EXPECT_EQ(eq.state().title(), QStringLiteral("Mine*"));
    EXPECT_EQ(stored(), advanced.withEnabled(true));
    // No preset has this id, so selecting fails.
    EXPECT_FALSE(runTask(eq.selectPreset(EqPreset{QStringLiteral("gone"), QStringLiteral("Gone")})));
    // There is no Custom draft to return to.
    EXPECT_FALSE(runTask(eq.selectCustom()));
}

TEST_F(EqControllerTest, DiscardingWithoutASelectionReturnsToFlat)
{
    storeCustomDraft(withGain(5).withEnabled(true));
    EqController& eq = make();
    EXPECT_EQ(eq.state().title(), QStringLiteral("Custom*"));
    // The stored draft gives no history; this edit does, so undo becomes possible.
    runTask(eq.updateConfiguration(withGain(6).withEnabled(true)));
    ASSERT_TRUE(eq.canUndo());

    EXPECT_TRUE(runTask(eq.discard()));
    EXPECT_EQ(eq.state().selectedPresetId, kEqFlatPresetId);
    // Discarding drops the curve but keeps the equalizer switched on.
    EXPECT_EQ(eq.state().configuration, builtIn(kEqFlatPresetId).configuration.withEnabled(true));
    EXPECT_FALSE(eqWorkspaceFor(eq.state().workspaces, kEqCustomWorkspaceKey));
    EXPECT_FALSE(eq.state().hasDrafts(kEqFlatPresetId));
    EXPECT_FALSE(runTask(eq.selectCustom()));
    // The Custom history went with its drafts.
    runTask(eq.selectPreset(builtIn(kEqFlatPresetId)));
    EXPECT_EQ(eq.state().title(), QStringLiteral("Flat"));
}

TEST_F(EqControllerTest, DeletingGuardsUnsavedDrafts)
{
    EqController& eq = make();
    runTask(eq.setEnabled(true));
    const EqPreset mine = userPreset(QStringLiteral("Mine"));

    // The selected preset without drafts: its curve becomes the Custom draft.
    EXPECT_TRUE(runTask(eq.deletePreset(mine, false)));
    EXPECT_FALSE(eq.state().selectedPresetId);
    EXPECT_FALSE(eq.state().originPresetId);
    EXPECT_EQ(eq.state().title(), QStringLiteral("Custom*"));
    EXPECT_TRUE(eq.state().configuration.enabled);
    EXPECT_TRUE(storedNames().isEmpty());

    // Drafts must be saved or discarded first.
    ASSERT_TRUE(runTask(eq.selectPreset(builtIn(QStringLiteral("builtin:bass")))));
    // Copies the active curve of Bass boost and selects the copy. The Custom draft left by "Mine"
    // still exists, which matters for the second refusal below.
    const EqPreset other = userPreset(QStringLiteral("Other"));
    runTask(eq.updateConfiguration(withGain(3, eq.state().configuration)));
    ASSERT_TRUE(eq.state().hasDrafts(other.id));
    const EqState before = eq.state();
    // Refused because of the edit to gain 3, which would be lost.
    EXPECT_FALSE(runTask(eq.deletePreset(other, false)));
    EXPECT_EQ(eq.state().failure, QString::fromUtf8(kEqDeleteDraftsFailure));
    EXPECT_EQ(eq.state().presets, before.presets);
    EXPECT_EQ(eq.state().workspaces, before.workspaces);

    // A different Custom draft is never overwritten, discard or not.
    ASSERT_TRUE(eqWorkspaceFor(eq.state().workspaces, kEqCustomWorkspaceKey));
    // Deleting the selected preset turns its curve into the Custom draft, and that place is taken
    // by the curve of "Mine". Agreeing to discard the drafts of "Other" does not cover it.
    EXPECT_FALSE(runTask(eq.deletePreset(other, true)));
    EXPECT_EQ(eq.state().failure, QString::fromUtf8(kEqDeleteCustomDraftFailure));
    EXPECT_EQ(eq.state().workspaces, before.workspaces);
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Other")});

    // Not selected: deleting with its drafts discarded leaves the selection.
    ASSERT_TRUE(runTask(eq.selectPreset(builtIn(QStringLiteral("builtin:vocal")))));
    // Now another preset is selected, so nothing has to move into the Custom draft and the same
    // call succeeds.
    EXPECT_TRUE(runTask(eq.deletePreset(other, true)));
    EXPECT_EQ(eq.state().selectedPresetId, QStringLiteral("builtin:vocal"));
    EXPECT_FALSE(eqWorkspaceFor(eq.state().workspaces, other.id));
    EXPECT_FALSE(runTask(eq.deletePreset(builtIn(QStringLiteral("builtin:bass")), true)));
}

TEST_F(EqControllerTest, SavingChangesWritesTheDraftIntoItsPreset)
{
    EqController& eq = make();
    runTask(eq.updateConfiguration(withGain(1)));
    // The selected preset is Flat, which is built in and cannot be overwritten.
    EXPECT_FALSE(runTask(eq.saveChanges()));

    const EqPreset mine = userPreset(QStringLiteral("Mine"));
    runTask(eq.updateConfiguration(withGain(7).withEnabled(true)));
    EXPECT_EQ(eq.state().title(), QStringLiteral("Mine*"));
    auto engine = std::make_shared<EqEngine>();
    attach(engine);
    ASSERT_TRUE(waitUntil([&] { return engine->refreshes >= 1; }));
    engine->applied.clear();
    EXPECT_TRUE(runTask(eq.saveChanges()));
    EXPECT_EQ(eq.state().presetById(mine.id)->configuration, withGain(7).withEnabled(true));
    EXPECT_EQ(eq.state().title(), QStringLiteral("Mine"));
    // The saved curve is the one already playing, so the engine gets nothing new.
    EXPECT_TRUE(engine->applied.isEmpty());
    const QString json = texts(QStringLiteral("SELECT preset_json FROM eq_presets")).value(0);
    EXPECT_EQ(EqPreset::fromJson(parseOrderedJson(json)).configuration, withGain(7).withEnabled(true));

    // Saving the drafts of a preset under a new name takes them all along.
    runTask(eq.setMode(EqMode::tenBand));
    // "Mine" now has a workspace that has moved on to ten bands, and that active mode decides the
    // configuration of the new preset.
    const std::optional<EqPreset> kept = runTask(eq.saveDraftsAsPreset(*eq.state().presetById(mine.id),
                                                                       QStringLiteral("Kept")));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->configuration.mode, EqMode::tenBand);
    EXPECT_EQ(eq.state().selectedPresetId, kept->id);
    // Both workspaces are equal afterwards: the drafts are copied, and "Mine" keeps its own.
    EXPECT_EQ(eqWorkspaceFor(eq.state().workspaces, kept->id), eqWorkspaceFor(eq.state().workspaces, mine.id));
    // Fails for a preset that has no drafts to save.
    EXPECT_FALSE(runTask(eq.saveDraftsAsPreset(builtIn(QStringLiteral("builtin:bass")), QStringLiteral("None"))));
}

TEST_F(EqControllerTest, RestoringFailsWhenItsNameWasTaken)
{
    EqController& eq = make();
    const EqPreset mine = userPreset(QStringLiteral("Mine"));
    // Selecting Flat first keeps the deletion from turning the curve of "Mine" into a Custom
    // draft.
    runTask(eq.selectPreset(builtIn(kEqFlatPresetId)));
    ASSERT_TRUE(runTask(eq.deletePreset(mine, true)));
    EXPECT_TRUE(runTask(eq.restorePreset(mine)));
    // The preset is back already, so a second restore is refused and adds no second row.
    EXPECT_FALSE(runTask(eq.restorePreset(mine)));
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Mine")});

    ASSERT_TRUE(runTask(eq.deletePreset(mine, true)));
    // Takes the name in other letters, which counts as the same name.
    userPreset(QStringLiteral("MINE"));
    EXPECT_FALSE(runTask(eq.restorePreset(mine)));
    EXPECT_EQ(eq.state().failure, QString::fromUtf8(kEqRestorePresetFailure));
    EXPECT_FALSE(eq.state().presetById(mine.id));
}

TEST_F(EqControllerTest, PresetWritesThatFailKeepTheState)
{
    EqController& eq = make();
    const EqPreset mine = userPreset(QStringLiteral("Mine"));
    // Gives "Mine" a draft, so that saving changes and saving drafts both have something to write.
    runTask(eq.updateConfiguration(withGain(2)));
    // The three triggers refuse each kind of write to the presets but leave eq_state writable.
    // State written ahead of a failed preset write would therefore show up in the last check.
    exec(QStringLiteral("CREATE TRIGGER refuse_presets BEFORE INSERT ON eq_presets BEGIN SELECT RAISE(ABORT, 'no'); END"));
    exec(QStringLiteral("CREATE TRIGGER refuse_changes BEFORE UPDATE ON eq_presets BEGIN SELECT RAISE(ABORT, 'no'); END"));
    exec(QStringLiteral("CREATE TRIGGER refuse_deletes BEFORE DELETE ON eq_presets BEGIN SELECT RAISE(ABORT, 'no'); END"));
    const EqState before = eq.state();
    // Joins both columns into one string, so a change in either is noticed.
    const QStringList storedState = texts(QStringLiteral("SELECT configuration_json || workspaces_json FROM eq_state"));

    struct Case {
        const char* failure;
        // One signature for all calls; the two that return an optional preset are wrapped to give
        // a bool.
        std::function<QCoro::Task<bool>()> run;
    };
    // The wrapping lambdas are coroutines that read their captures from the closure. The list
    // keeps the closures alive until each run has ended.
    const QList<Case> cases = {
        {kEqCreatePresetFailure,
         [&]() -> QCoro::Task<bool> { co_return (co_await eq.createPreset(QStringLiteral("New"))).has_value(); }},
        {kEqUpdatePresetFailure, [&] { return eq.saveChanges(); }},
        {kEqRenamePresetFailure, [&] { return eq.renamePreset(mine, QStringLiteral("Renamed")); }},
        {kEqDeletePresetFailure, [&] { return eq.deletePreset(mine, true); }},
        {kEqSaveDraftsFailure,
         [&]() -> QCoro::Task<bool> {
             co_return (co_await eq.saveDraftsAsPreset(mine, QStringLiteral("Drafts"))).has_value();
         }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(runTask(c.run())) << c.failure;
        // Starts from the same snapshot each time: only the failure text may change, and it
        // replaces that of the case before.
        EqState expected = before;
        expected.failure = QString::fromUtf8(c.failure);
        EXPECT_EQ(eq.state(), expected) << c.failure;
    }
    EXPECT_EQ(storedNames(), QStringList{QStringLiteral("Mine")});
    EXPECT_EQ(texts(QStringLiteral("SELECT configuration_json || workspaces_json FROM eq_state")), storedState);
}


// The draft of an open drag goes to storage in snapshots; one that cannot be
// written says so while the drag stays open, and the drag's end stores it.
TEST_F(EqControllerTest, ADragSnapshotThatCannotBeStoredSaysSo)
{
    // A short delay, so a snapshot is tried while the drag is still open.
    EqController& eq = make([](EqController::Inputs& inputs) { inputs.dragStoreDelay = std::chrono::milliseconds(1); });
    // Comes before the trigger, so the row already holds a known curve when writes begin to fail.
    runTask(eq.setEnabled(true));
    exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON eq_state BEGIN SELECT RAISE(ABORT, 'no'); END"));
    const int session = eq.beginGraphEdit();
    eq.updateGraphEdit(session, withGain(6, eq.state().configuration));
    // `pending` clears although the drag goes on: the snapshot was tried and has failed.
    ASSERT_TRUE(waitUntil([&] { return !eq.state().pending; }));
    EXPECT_EQ(eq.state().failure, QStringLiteral("Your draft could not be saved. Retry before closing the app."));
    EXPECT_FALSE(eq.state().draftPersisted);
    EXPECT_EQ(eq.state().configuration, withGain(6).withEnabled(true));
    EXPECT_TRUE(eq.isGraphEditCurrent(session));
    // The row still holds the flat curve from before the drag.
    EXPECT_EQ(stored(), EqConfiguration::forMode().withEnabled(true));

    exec(QStringLiteral("DROP TRIGGER refuse"));
    // Ending the drag writes the curve again, which clears the failure without a separate retry.
    EXPECT_TRUE(runTask(eq.endGraphEdit(session)));
    EXPECT_FALSE(eq.state().failure);
    EXPECT_TRUE(eq.state().draftPersisted);
    EXPECT_EQ(stored(), withGain(6).withEnabled(true));
}

// A file of the release before the equalizer tables: an old equalizer in
// use leaves the reset notice, and once dismissed it never comes back.
TEST_F(EqControllerTest, AVersion83FileShowsTheResetNoticeUntilDismissed)
{
    struct Case {
        const char* name;
        // The assignments of an SQL UPDATE, placed into the statement below as they stand.
        const char* oldSettings;
        bool notice;
    };
    const Case cases[] = {
        {"the old equalizer on", "equalizer_enabled = 1", true},
        {"old band gains", "equalizer_band_gains = '1.5,0,-2'", true},
        {"loudness on", "loudness_enabled = 1", true},
        {"nothing in use", "equalizer_enabled = 0, loudness_enabled = 0, equalizer_band_gains = NULL", false},
    };
    // Closes everything from the controller down to the database and opens the same file again,
    // like a restart of the app. The order follows the dependencies, and references to the old
    // controller end here.
    const auto reopen = [&] {
        if (controller_) {
            runTask(controller_->flush());
            controller_->dispose();
            controller_.reset();
        }
        repository_.reset();
        dao_.reset();
        runTask(db_->close());
        db_ = test::openDatabase(databasePath());
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case leaves its controller and database open; both have to go before the
        // file is deleted.
        if (controller_) {
            runTask(controller_->flush());
            controller_->dispose();
            controller_.reset();
        }
        repository_.reset();
        dao_.reset();
        runTask(db_->close());
        // SQLite keeps its write-ahead log and shared memory in these side files. Left behind,
        // they would sit next to a new database they do not belong to.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile::remove(databasePath() + suffix);
        }
        {
            test::buildFromFixture(databasePath(), QStringLiteral("schema_v66.sql"));
            // Lives in this block alone, so the connection is closed before the file is opened
            // again below.
            auto connection = test::openConfigured(databasePath());
            MigrationContext context(*connection);
            // Brings the fixture from schema 66 up to 83, so that the old settings can be filled
            // in at that version.
            runMigrationSteps(context, 66, 83);
            connection->execute(QStringLiteral("UPDATE app_settings SET %1 WHERE id = 1").arg(QString::fromLatin1(c.oldSettings)));
            // Records the version in the file, so that opening it below continues the migration
            // from 83.
            connection->execute(QStringLiteral("PRAGMA user_version = 83"));
        }
        // Opening runs the remaining migration steps, which have to read the old settings to
        // decide on the notice.
        db_ = test::openDatabase(databasePath());
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);

        EqController& eq = make();
        EXPECT_EQ(eq.state().legacyResetNotice, c.notice);
        // The old settings are not carried over: Flat, switched off.
        EXPECT_EQ(eq.state().configuration, EqConfiguration::forMode());
        EXPECT_EQ(eq.state().title(), QStringLiteral("Flat"));
        if (!c.notice) {
            // Without a notice there is nothing to dismiss.
            continue;
        }
        runTask(eq.setEnabled(true));
        EXPECT_TRUE(eq.state().legacyResetNotice) << "a change does not dismiss it";
        reopen();
        // The notice is stored, not just held in memory: it is still there after a restart.
        EXPECT_TRUE(make().state().legacyResetNotice);
        runTask(controller_->dismissLegacyResetNotice());
        EXPECT_FALSE(controller_->state().legacyResetNotice);
        // Writes the state once more after the dismissal, to show that a later save does not bring
        // the notice back.
        runTask(controller_->updateConfiguration(withGain(3).withEnabled(true)));
        reopen();
        EqController& again = make();
        EXPECT_FALSE(again.state().legacyResetNotice);
        EXPECT_EQ(again.state().configuration, withGain(3).withEnabled(true));
    }
}

} // namespace
} // namespace tarlo
