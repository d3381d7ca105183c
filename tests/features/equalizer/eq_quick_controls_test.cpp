// The quick equalizer controls over a real controller on a real database
// file: the preset menu's entries and selection, choices that always leave
// the equalizer on, the thumbnail's opacity, the settings tile's texts, a
// failed load with its retry, and an engine without the equalizer.

#include "database/dao_test_fixture.h"

#include "common/detached_task.h"
#include "database/daos/eq_dao.h"
#include "features/equalizer/domain/eq_presets.h"
#include "features/equalizer/presentation/eq_quick_controls.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "providers/fake_playback_handler.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::DaoTest;
using test::runTask;
using test::waitUntil;

// Runs the model, controller, repository and DAO as one chain over the fixture's database. SetUp
// builds only the storage end; a test calls make() for the model, and the controller follows when
// the model first asks for it. That leaves a test free to store a state or damage a table before
// anything is loaded.
class EqQuickControlsTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
    }
    void TearDown() override
    {
        // The model goes first because it reaches the controller through its callback. The
        // controller is then flushed and disposed while the database is still open, since its
        // writes go through the repository to that database; the base class is torn down last.
        model_.reset();
        // Tests that never cause a controller to be made have nothing to flush.
        if (controller_) {
            runTask(controller_->flush());
            controller_->dispose();
            controller_.reset();
        }
        DaoTest::TearDown();
    }

    // The controller made on first use, as the graph makes it.
    EqQuickControlsModel& make(bool supported = true)
    {
        model_ = std::make_unique<EqQuickControlsModel>(EqQuickControlsModel::Inputs{
            .controller = [this]() -> EqController& {
                // Counts each request for the controller, not each construction, so a count of
                // zero proves that the model never even asked.
                ++controllersMade_;
                if (!controller_) {
                    // The handler callback yields a null pointer: the controller works here with
                    // no playback behind it.
                    EqController::Inputs in{.repository = repository_.get(),
                                            .handler = [] { return std::shared_ptr<TarloPlaybackHandler>(); }};
                    controller_ = std::make_unique<EqController>(in);
                    // The load runs detached, so the model can be seen in its loading state first.
                    // Tests have to wait, with ready() or for the failed status, before they rely
                    // on loaded values.
                    launchDetached(controller_->build(), QStringLiteral("Loading the equalizer"));
                }
                return *controller_;
            },
            .capabilities = [supported] { return EqCapabilities{supported, std::nullopt}; },
            .openEqualizer = [this] { ++opens_; },
        });
        return *model_;
    }
    // Only the ready status ends this wait with success; a failed load does not count, so tests of
    // failure wait for that status themselves.
    bool ready() { return waitUntil([&] { return model_->status() == EqQuickControlsModel::Status::ready; }); }

    QStringList labels() const
    {
        QStringList out;
        for (const EqQuickPresetEntry& entry : model_->entries()) {
            out << entry.label;
        }
        return out;
    }

    // Each member uses the one above it. Members are destroyed in reverse order, so keep this
    // order when adding to them.
    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::unique_ptr<EqController> controller_;
    std::unique_ptr<EqQuickControlsModel> model_;
    int controllersMade_ = 0;
    int opens_ = 0;
};

// The menu of a given state: "Custom" first when no preset is selected or
// it holds a draft, then the user presets, then the built-in ones.
TEST(EqQuickPresetEntries, CustomComesFirstWhenUnselectedOrDraftedThenUserThenBuiltInPresets)
{
    const EqConfiguration flat = EqConfiguration::forMode();
    EqConfiguration boosted = flat;
    // Both user presets hold the flat configuration, so a workspace with a -3 dB preamp differs
    // from them and counts as a draft, shown by the star.
    boosted.preampDb = -3;
    EqSource source;
    // The kept source text is what sets the imported preset apart from the hand-made one, and it
    // decides the icon checked below.
    source.originalText = QStringLiteral("Filter 1: ON PK Fc 100 Hz Gain 2 dB Q 1");
    const EqPreset imported{QStringLiteral("u1"), QStringLiteral("Imported"), flat, source, false};
    const EqPreset mine{QStringLiteral("u2"), QStringLiteral("Mine"), flat, std::nullopt, false};
    QStringList builtIns;
    for (const EqPreset& preset : builtInEqPresets()) {
        builtIns << preset.name;
    }
    // The head lists the labels expected before the built-in presets, and selectedIndex counts
    // over the whole menu. With u2 selected, "Mine" is at 1 when Custom is not listed and at 2
    // when a Custom draft puts an entry in front of it.
    const struct {
        const char* name;
        std::optional<QString> selected;
        EqWorkspaceMap workspaces;
        QStringList head;
        int selectedIndex;
    } cases[] = {
        {"nothing selected, no drafts", std::nullopt, {}, {"Custom", "Imported", "Mine"}, 0},
        {"a preset selected, no Custom drafts", QStringLiteral("u2"), {}, {"Imported", "Mine"}, 1},
        {"a preset selected, Custom drafted", QStringLiteral("u2"),
         {{kEqCustomWorkspaceKey, EqWorkspace::fromConfiguration(boosted)}}, {"Custom*", "Imported", "Mine"}, 2},
        {"the selected preset drafted", QStringLiteral("u2"),
         {{QStringLiteral("u2"), EqWorkspace::fromConfiguration(boosted)}}, {"Imported", "Mine*"}, 1},
        {"a built-in preset selected", builtInEqPresets().front().id, {}, {"Imported", "Mine"}, 2},
    };
    for (const auto& c : cases) {
        EqState state;
        state.presets = {imported, mine};
        state.selectedPresetId = c.selected;
        state.workspaces = c.workspaces;
        const QList<EqQuickPresetEntry> entries = eqQuickPresetEntries(state);
        QStringList labels;
        for (const EqQuickPresetEntry& entry : entries) {
            labels << entry.label;
        }
        EXPECT_EQ(labels, c.head + builtIns) << c.name;
        EXPECT_EQ(eqQuickSelectedEntry(entries, state), c.selectedIndex) << c.name;
        // Index of the first user preset. The head ends with the two user presets, so a head of
        // three gives 1, after Custom, and a head of two gives 0.
        const int user = c.head.size() - 2;
        EXPECT_EQ(entries[user].icon, QStringLiteral("headphones")) << c.name;
        EXPECT_EQ(entries[user + 1].icon, QStringLiteral("tune")) << c.name;
        EXPECT_EQ(entries.back().icon, QStringLiteral("graphic_eq")) << c.name;
        // An index of 1 means that Custom is listed, and only then is the front entry the one with
        // the edit icon.
        if (user == 1) {
            EXPECT_EQ(entries.front().icon, QStringLiteral("edit")) << c.name;
        }
    }
    // A selected id that no entry carries selects nothing.
    EqState gone;
    gone.selectedPresetId = QStringLiteral("deleted");
    EXPECT_EQ(eqQuickSelectedEntry(eqQuickPresetEntries(gone), gone), -1);
}

TEST_F(EqQuickControlsTest, ChoicesLeaveTheEqualizerOnAndTheSelectedEntryOnlyTurnsItOn)
{
    EqQuickControlsModel& model = make();
    ASSERT_TRUE(ready());
    ASSERT_FALSE(model.configEnabled());
    const std::optional<QString> first = controller_->state().selectedPresetId;
    // The index is used to look up an entry next, so -1 for no selection has to stop the test
    // here.
    ASSERT_GE(model.selectedIndex(), 0);
    EXPECT_EQ(model.menuIdentity(), QStringLiteral("eq-quick-preset-") + model.entries()[model.selectedIndex()].label);
    EXPECT_DOUBLE_EQ(model.graphOpacity(), 0.4) << "a disabled equalizer dims the thumbnail";

    // The entry already selected only turns it on.
    model.choose(model.entries()[model.selectedIndex()].value);
    // Waiting for pending to clear as well as for the switch means the choice has finished before
    // the state is compared.
    ASSERT_TRUE(waitUntil([&] { return model.configEnabled() && !model.pending(); }));
    EXPECT_EQ(controller_->state().selectedPresetId, first);
    EXPECT_DOUBLE_EQ(model.graphOpacity(), 1.0);

    // Another preset, chosen while the equalizer is off, is selected on.
    runTask(controller_->setEnabled(false));
    const EqPreset other = builtInEqPresets().back();
    // If the last built-in preset were already selected, choosing it would only repeat the case
    // above.
    ASSERT_NE(std::optional(other.id), first);
    model.choose(other.id);
    ASSERT_TRUE(waitUntil([&] {
        return controller_->state().selectedPresetId == other.id && model.configEnabled() && !model.pending();
    }));
    EXPECT_EQ(model.entries()[model.selectedIndex()].value, other.id);

    // An empty or unknown choice changes nothing.
    QSignalSpy changes(controller_.get(), &StateCell::changed);
    // The spy is attached after the earlier choices have settled, so it counts only what these two
    // calls cause.
    model.choose(QString());
    model.choose(QStringLiteral("no-such-preset"));
    // Flushing before the count includes any change signalled up to the end of the flush.
    runTask(controller_->flush());
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(controller_->state().selectedPresetId, other.id);
}

TEST_F(EqQuickControlsTest, ChoosingTheStarredCustomDraftRestoresItAndTurnsTheEqualizerOn)
{
    // A stored draft under Custom, while a built-in preset is selected.
    EqConfiguration draft = EqConfiguration::forMode();
    draft.preampDb = -4.5;
    const EqPreset builtIn = builtInEqPresets().back();
    // Stored before make(), because the controller reads the state when it is first built. The
    // active configuration is the built-in's own, and the -4.5 dB preamp exists only in the Custom
    // workspace.
    runTask(repository_->saveState(builtIn.configuration, builtIn.id, builtIn.id,
                                   {{kEqCustomWorkspaceKey, EqWorkspace::fromConfiguration(draft)}}));
    EqQuickControlsModel& model = make();
    ASSERT_TRUE(ready());
    ASSERT_EQ(controller_->state().selectedPresetId, builtIn.id);
    EXPECT_EQ(labels().value(0), QStringLiteral("Custom*")) << "the draft keeps Custom listed";
    ASSERT_FALSE(model.configEnabled());

    model.choose(QStringLiteral("custom"));
    // Custom has no preset id, so choosing it shows as an empty selection rather than as the id
    // "custom".
    ASSERT_TRUE(waitUntil([&] {
        return !controller_->state().selectedPresetId && model.configEnabled() && !model.pending();
    }));
    // The preamp can only have come from the stored draft, as the active configuration was the
    // built-in preset's until now.
    EXPECT_DOUBLE_EQ(controller_->state().configuration.preampDb, -4.5);
    EXPECT_EQ(model.menuIdentity(), QStringLiteral("eq-quick-preset-Custom*"));
}

TEST_F(EqQuickControlsTest, TheSwitchAndSummaryFollowTheStateAndTheThumbnailOpensTheEqualizer)
{
    EqQuickControlsModel& model = make();
    // Asking for the summary comes before any wait, so these first checks see the model while the
    // load is still under way.
    EXPECT_EQ(model.summary(), QStringLiteral("\u2026")) << "while it loads";
    EXPECT_FALSE(model.switchEnabled());
    EXPECT_EQ(model.entrySubtitle(), QStringLiteral("Shape your sound and save headphone profiles"));
    ASSERT_TRUE(ready());
    EXPECT_TRUE(model.switchEnabled());
    EXPECT_EQ(model.summary(), controller_->state().summary());
    EXPECT_EQ(model.entrySubtitle(), controller_->state().title());
    EXPECT_EQ(model.configuration().value<EqConfiguration>(), controller_->state().configuration);
    EXPECT_EQ(model.sampleRate(), 48000) << "no engine report";

    model.setEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return controller_->state().configuration.enabled && !model.pending(); }));
    // An enabled equalizer's summary may carry more parts after a separator, so only the part
    // before the first one is compared with the title.
    EXPECT_EQ(model.summary().section(QStringLiteral(" · "), 0, 0), controller_->state().title());
    model.openEqualizer();
    EXPECT_EQ(opens_, 1);
}

TEST_F(EqQuickControlsTest, AFailedLoadShowsTheUnavailableTextAndRetryLoadsAgain)
{
    // The stored presets cannot be read.
    exec(QStringLiteral("ALTER TABLE eq_presets RENAME TO eq_presets_away"));
    EqQuickControlsModel& model = make();
    // The missing table makes the detached load fail, and the model has to turn that into a status
    // instead of staying in loading.
    ASSERT_TRUE(waitUntil([&] { return model.status() == EqQuickControlsModel::Status::failed; }));
    EXPECT_EQ(model.unavailableText(), QStringLiteral("Equalizer is unavailable with this audio engine."));
    EXPECT_TRUE(model.entries().isEmpty()) << "no menu";
    EXPECT_FALSE(model.configuration().isValid()) << "no thumbnail";
    EXPECT_FALSE(model.switchEnabled());

    // The table must be back under its own name before the reload, or the second read would fail
    // like the first.
    exec(QStringLiteral("ALTER TABLE eq_presets_away RENAME TO eq_presets"));
    // A read that is done before its wait begins ends the reload at once, so
    // the states are taken as they are shown.
    QList<EqQuickControlsModel::Status> shown;
    QObject::connect(&model, &EqQuickControlsModel::changed, [&] {
        // Repeated signals with an unchanged status are folded together: loading, loading, ready
        // is kept as loading, ready. The connection is made after the failure, so that status is
        // not in the list.
        if (shown.isEmpty() || shown.last() != model.status()) {
            shown << model.status();
        }
    });
    model.reload();
    ASSERT_TRUE(ready());
    EXPECT_EQ(shown, (QList{EqQuickControlsModel::Status::loading, EqQuickControlsModel::Status::ready}));
    EXPECT_FALSE(model.entries().isEmpty());
}

TEST_F(EqQuickControlsTest, AnEngineWithoutTheEqualizerLeavesTheControllerUnmade)
{
    EqQuickControlsModel& model = make(false);
    EXPECT_FALSE(model.supported());
    EXPECT_EQ(model.entrySubtitle(), QStringLiteral("Equalizer is unavailable with this audio engine."));
    // Both calls must return before they ask for the controller, since asking is what would create
    // it and start a load.
    model.choose(QStringLiteral("custom"));
    model.setEnabled(true);
    EXPECT_EQ(controllersMade_, 0);
}

// The page after a failed load: "Retry" reads the stored state again.
TEST_F(EqQuickControlsTest, TheEqualizerPageOffersRetryAfterAFailedLoad)
{
    exec(QStringLiteral("ALTER TABLE eq_presets RENAME TO eq_presets_away"));
    EqQuickControlsModel& quick = make();
    ASSERT_TRUE(waitUntil([&] { return quick.status() == EqQuickControlsModel::Status::failed; }));
    // The page takes the controller as a plain pointer, which is valid because the quick model can
    // only have reached the failed status through a controller made by then. The page is a local,
    // so it is gone before TearDown releases the controller.
    EqualizerScreenModel page(EqualizerScreenModel::Inputs{
        .controller = controller_.get(), .close = [] {}, .showErrorNotice = [](const QString&) {}});
    EXPECT_TRUE(page.loadFailed());
    EXPECT_FALSE(page.loaded());

    exec(QStringLiteral("ALTER TABLE eq_presets_away RENAME TO eq_presets"));
    page.reload();
    // Starting the reload clears the failure at once, so this is checked before any waiting.
    EXPECT_FALSE(page.loadFailed()) << "while it loads";
    ASSERT_TRUE(waitUntil([&] { return page.loaded(); }));
    EXPECT_FALSE(page.loadFailed());
    // Nothing was ever stored, so a successful load falls back to the Flat preset.
    EXPECT_EQ(page.title(), QStringLiteral("Flat"));
}

} // namespace
} // namespace tarlo
