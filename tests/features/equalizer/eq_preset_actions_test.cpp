/*
 * Runs the preset flows, from import and export to naming, deleting, editing in Advanced and
 * discarding, against a real controller and database. Scripted files and dialogs stand in for the
 * user. A test sets the answers first, runs an action to its end, then looks at what the dialogs
 * were asked, which presets the controller holds and which notices were raised. An empty answer
 * means the user cancelled, and a cancelled flow returns false without a notice.
 */
#include "database/dao_test_fixture.h"

#include "database/daos/eq_dao.h"
#include "features/equalizer/data/eq_preset_files.h"
#include "features/equalizer/eq_scripted_files.h"
#include "features/equalizer/presentation/eq_preset_actions.h"

#include <QFile>

#include <sys/stat.h>

namespace tarlo {
namespace {

using test::DaoTest;
using test::runTask;
using test::ScriptedFiles;

// Each dialog answers at once from a field the test has set, so no flow waits for input. Unset
// answers mean cancel or, for the discard question, no. Answers are copied out and not used up:
// the same one is given again until the test changes it. The counters and recorded arguments let a
// test check that a dialog was opened, or was not.
class ScriptedDialogs : public EqPresetDialogs {
public:
    QCoro::Task<std::optional<QString>> askName(QString initialName) override
    {
        askedNames << initialName;
        co_return std::optional<QString>(name);
    }
    QCoro::Task<std::optional<PreviewAnswer>> previewImport(EqPreset preset, QString suggestedName,
                                                            QList<EqImportWarning> warnings) override
    {
        previewed = preset;
        previewName = suggestedName;
        previewWarnings = warnings;
        // Sampled here because the flag is meant to be true only while the import runs; by the
        // time the test gets control back it has dropped again. The first test of busy covers
        // dialogs that have no probe set.
        busyWhilePreviewing = busy && busy();
        co_return std::optional<PreviewAnswer>(preview);
    }
    QCoro::Task<std::optional<EqImportResult>> paste() override { co_return std::optional<EqImportResult>(pasted); }
    QCoro::Task<std::optional<EqPreset>> findHeadphones() override { co_return std::optional<EqPreset>(catalogue); }
    QCoro::Task<std::optional<DeleteChoice>> deleteWithDrafts() override
    {
        ++deleteAsked;
        co_return std::optional<DeleteChoice>(deleteChoice);
    }

    QCoro::Task<std::optional<AdvancedChoice>> editInAdvanced() override
    {
        ++advancedAsked;
        co_return std::optional<AdvancedChoice>(advancedChoice);
    }
    QCoro::Task<bool> confirmDiscard() override
    {
        ++discardAsked;
        co_return bool(discardConfirmed);
    }

    std::optional<QString> name;
    std::optional<AdvancedChoice> advancedChoice;
    bool discardConfirmed = false;
    int advancedAsked = 0;
    int discardAsked = 0;
    std::optional<PreviewAnswer> preview;
    std::optional<EqImportResult> pasted;
    std::optional<EqPreset> catalogue;
    std::optional<DeleteChoice> deleteChoice;
    std::function<bool()> busy;
    QStringList askedNames;
    std::optional<EqPreset> previewed;
    QString previewName;
    QList<EqImportWarning> previewWarnings;
    bool busyWhilePreviewing = false;
    int deleteAsked = 0;
};

// Keeps the whole chain under the actions real, from the controller down to the database, and
// replaces just the engine, the file chooser and the dialogs. Notices are collected in order in
// notices_, so a test can check both their text and that there were none.
class EqPresetActionsTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
        EqController::Inputs inputs{.repository = repository_.get(), .handler = [] { return std::shared_ptr<EqualizerEngine>(); }};
        controller_ = std::make_unique<EqController>(inputs);
        runTask(controller_->build());
        actions_ = std::make_unique<EqPresetActions>(*controller_, files_, dialogs_,
                                                     [this](QString message) { notices_ << message; });
        // Set after actions_ exists, because actions_ itself needs dialogs_ to be constructed. The
        // lambda looks up actions_ when it is called, during an import.
        dialogs_.busy = [this] { return actions_->importBusy(); };
    }
    void TearDown() override
    {
        // The actions refer to the controller and so are destroyed before it. flush() has to
        // finish before dispose(), while the database is still open.
        actions_.reset();
        runTask(controller_->flush());
        controller_->dispose();
        controller_.reset();
        DaoTest::TearDown();
    }
    // Writes the bytes under the test's directory and returns the path. The QFile closes as it
    // leaves scope, which flushes its buffer, so the content is complete before an import reads
    // it. A name used twice is overwritten.
    QString file(const QString& name, const QByteArray& bytes)
    {
        QFile out(dir_.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        return out.fileName();
    }
    // Built-in presets do not show up here: Flat can be found through presetById(), yet after one
    // import this list holds one name.
    QStringList userPresetNames() const
    {
        QStringList names;
        for (const EqPreset& p : controller_->state().presets) {
            names << p.name;
        }
        return names;
    }

    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::unique_ptr<EqController> controller_;
    ScriptedFiles files_;
    ScriptedDialogs dialogs_;
    std::unique_ptr<EqPresetActions> actions_;
    QStringList notices_;
};

// Four lines that give two usable bands: the BP filter is dropped with a warning, while LSC and PK
// are kept. The preamp line is present, so it adds no warning about a missing one.
const QByteArray kParametric = "Preamp: -6.2 dB\n"
                               "Filter 1: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.70\n"
                               "Filter 2: ON PK Fc 190 Hz Gain -2.4 dB Q 0.82\n"
                               "Filter 3: ON BP Fc 500 Hz Q 2\n";

TEST_F(EqPresetActionsTest, AFileIsPreviewedThenSavedAndEnabled)
{
    // The upper-case extension must be recognised and removed as well, which leaves "HD 600
    // ParametricEQ" as the suggested name.
    files_.toOpen = file(QStringLiteral("HD 600 ParametricEQ.TXT"), kParametric);
    // The true in the answer asks to enable the preset as well as save it, so the import must
    // select it and turn the equalizer on. With false, further down, the preset is added and the
    // selection stays.
    dialogs_.preview = EqPresetDialogs::PreviewAnswer{QStringLiteral("HD 600"), true};
    ASSERT_TRUE(runTask(actions_->import(EqImportKind::file)));
    EXPECT_EQ(files_.openedWith, (QStringList{"txt", "json"}));
    ASSERT_TRUE(dialogs_.previewed);
    EXPECT_EQ(dialogs_.previewName, QStringLiteral("HD 600 ParametricEQ"));
    ASSERT_EQ(dialogs_.previewWarnings.size(), 1);
    EXPECT_EQ(dialogs_.previewWarnings[0].code, EqImportWarningCode::filterDropped);
    EXPECT_TRUE(dialogs_.busyWhilePreviewing);
    EXPECT_FALSE(actions_->importBusy());

    const EqState& state = controller_->state();
    EXPECT_EQ(userPresetNames(), QStringList{QStringLiteral("HD 600")});
    ASSERT_TRUE(state.selectedPresetId);
    EXPECT_EQ(state.presetById(*state.selectedPresetId)->name, QStringLiteral("HD 600"));
    EXPECT_TRUE(state.configuration.enabled);
    EXPECT_EQ(state.configuration.filters.size(), 2);
    EXPECT_TRUE(notices_.isEmpty());

    // "Save" only adds it, with a name made unique.
    dialogs_.preview = EqPresetDialogs::PreviewAnswer{QStringLiteral("HD 600 (2)"), false};
    files_.toOpen = file(QStringLiteral("HD 600.txt"), kParametric);
    ASSERT_TRUE(runTask(actions_->import(EqImportKind::file)));
    // The file name would suggest "HD 600", but the first import has taken it, so the suggestion
    // gets a number.
    EXPECT_EQ(dialogs_.previewName, QStringLiteral("HD 600 (2)"));
    EXPECT_EQ(controller_->state().presetById(*controller_->state().selectedPresetId)->name, QStringLiteral("HD 600"));
    EXPECT_EQ(userPresetNames().size(), 2);

    // Cancelling the chooser or the preview ends the flow quietly.
    files_.toOpen.reset();
    EXPECT_FALSE(runTask(actions_->import(EqImportKind::file)));
    files_.toOpen = file(QStringLiteral("x.txt"), kParametric);
    // Here the file is chosen and read, and the cancel comes one step later, in the preview. The
    // preset count must not change.
    dialogs_.preview.reset();
    EXPECT_FALSE(runTask(actions_->import(EqImportKind::file)));
    EXPECT_EQ(userPresetNames().size(), 2);
    EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(EqPresetActionsTest, FailedImportsSayWhy)
{
    // Pads a valid profile with blanks to exactly kEqImportByteLimit bytes. The limit itself is
    // allowed, and the next row adds one blank to go over it, so the two rows differ by a single
    // byte.
    const QByteArray exact = kParametric + QByteArray(kEqImportByteLimit - kParametric.size(), ' ');
    const QString fifo = dir_.filePath(QStringLiteral("pipe.txt"));
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here. The
    // import has to turn it down instead of waiting, or this test would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    struct Case {
        const char* name;
        QString path;
        const char* notice; // none: imported
    };
    const Case cases[] = {
        {"exactly the limit", file(QStringLiteral("exact.txt"), exact), nullptr},
        {"one byte more", file(QStringLiteral("over.txt"), exact + ' '), "EQ files must be smaller than 1 MB."},
        {"a line the reader does not know", file(QStringLiteral("bad.txt"), "Preamp: -3 dB\nRoom EQ V5\n"),
         "Line 2 is not an EQ setting Tarlo understands."},
        {"a gain out of range", file(QStringLiteral("loud.txt"), "Filter 1: ON PK Fc 100 Hz Gain 40 dB Q 1\n"),
         "Line 1 has a value outside the supported range."},
        {"JSON of something else", file(QStringLiteral("other.json"), "{\"a\": 1}"),
         "This JSON file is not an EQ format Tarlo can import."},
        {"an EasyEffects band count that is not a number",
         file(QStringLiteral("bands.json"), R"({"left":{},"num-bands":"3"})"), "Could not read the preset file."},
        {"a FIFO", fifo, "Could not read the preset file."},
        {"gone", dir_.filePath(QStringLiteral("absent.txt")), "Could not read the preset file."},
    };
    // Set for every row, so no row can end as a cancelled preview, which would also return false.
    dialogs_.preview = EqPresetDialogs::PreviewAnswer{QStringLiteral("Big"), false};
    for (const Case& c : cases) {
        notices_.clear();
        files_.toOpen = c.path;
        const bool made = runTask(actions_->import(EqImportKind::file));
        EXPECT_EQ(made, c.notice == nullptr) << c.name;
        EXPECT_EQ(notices_, c.notice ? QStringList{QString::fromUtf8(c.notice)} : QStringList{}) << c.name;
        // The busy flag has to be released on the failing paths too, not just after a successful
        // import.
        EXPECT_FALSE(actions_->importBusy()) << c.name;
    }
}

TEST_F(EqPresetActionsTest, PastedTextAndTheCatalogueUseTheSamePreview)
{
    // The BP line is dropped in this parse too, but findHeadphones() hands over a bare preset
    // without warnings, so the preview below must show none.
    EqPreset fromCatalogue = EqImportParser{}.parsePreset(QString::fromLatin1(kParametric), false, QStringLiteral("Model One"),
                                                          QStringLiteral("oratory1990"), QStringLiteral("abc"),
                                                          QStringLiteral("https://example.org/p.txt"));
    dialogs_.catalogue = fromCatalogue;
    dialogs_.preview = EqPresetDialogs::PreviewAnswer{QStringLiteral("Model One"), true};
    ASSERT_TRUE(runTask(actions_->import(EqImportKind::autoeq)));
    EXPECT_TRUE(dialogs_.previewWarnings.isEmpty());
    const EqState& state = controller_->state();
    // The measurement source has to survive the preview and the save, since it is read back from
    // the stored preset.
    EXPECT_EQ(state.presetById(*state.selectedPresetId)->source->measurementSource, QStringLiteral("oratory1990"));

    // The filter line has no number after "Filter" and there is no preamp line. The first is
    // accepted silently, and the second gives the one warning expected below.
    dialogs_.pasted = EqImportParser{}.parse(QStringLiteral("Filter: ON PK Fc 1000 Hz Gain 3 dB Q 1"), true,
                                             QStringLiteral("Imported profile"));
    dialogs_.preview = EqPresetDialogs::PreviewAnswer{QStringLiteral("Pasted"), false};
    ASSERT_TRUE(runTask(actions_->import(EqImportKind::paste)));
    EXPECT_EQ(dialogs_.previewWarnings.size(), 1) << "the missing preamp";
    EXPECT_EQ(userPresetNames().size(), 2);
}

TEST_F(EqPresetActionsTest, ExportsGoWhereTheChooserSays)
{
    // The slash and the colon cannot stay in a file name, so each becomes an underscore in the
    // suggestion. The preset keeps its real name, which the comparison with the file read back
    // confirms.
    const std::optional<EqPreset> mine = runTask(controller_->createPreset(QStringLiteral("a/b:c")));
    ASSERT_TRUE(mine);
    files_.saveDir = dir_.path();
    ASSERT_TRUE(runTask(actions_->exportPreset(*mine)));
    EXPECT_EQ(files_.suggested, QStringLiteral("a_b_c.tarlo-eq.json"));
    QFile written(dir_.filePath(files_.suggested));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(EqPreset::fromJson(parseOrderedJson(QString::fromUtf8(written.readAll()))), *mine);

    // Built-in presets export too.
    ASSERT_TRUE(runTask(actions_->exportPreset(*controller_->state().presetById(kEqFlatPresetId))));
    EXPECT_EQ(files_.suggested, QStringLiteral("Flat.tarlo-eq.json"));

    files_.saveDir.reset();
    EXPECT_FALSE(runTask(actions_->exportPreset(*mine)));
    EXPECT_TRUE(notices_.isEmpty()) << "a cancelled save says nothing";
    // The directory does not exist, so writing fails after a place was chosen. Unlike the
    // cancelled save above, this has to be reported.
    files_.saveDir = dir_.filePath(QStringLiteral("missing"));
    EXPECT_FALSE(runTask(actions_->exportPreset(*mine)));
    EXPECT_EQ(notices_, QStringList{QString::fromLatin1(kEqExportFailure)});
}

TEST_F(EqPresetActionsTest, NamesDeletesAndTheirUndo)
{
    dialogs_.name = QStringLiteral("Mine");
    // Without a preset, saveAs() stores the current curve and selects the result, which is why the
    // next lines can find it through selectedPresetId. The name typed in the dialog wins over the
    // suggestion.
    ASSERT_TRUE(runTask(actions_->saveAs(std::nullopt)));
    EXPECT_EQ(dialogs_.askedNames.last(), QStringLiteral("Flat (2)")) << "the selected preset's name, made unique";
    // Copied out of the state, because the actions that follow change the preset list. The copy
    // keeps its id but not the later name, so the preset is looked up again by id before it is
    // deleted.
    const EqPreset mine = *controller_->state().presetById(*controller_->state().selectedPresetId);

    // Duplicating suggests a free name and keeps the selection.
    dialogs_.name = QStringLiteral("Copy");
    ASSERT_TRUE(runTask(actions_->saveAs(*controller_->state().presetById(kEqFlatPresetId))));
    EXPECT_EQ(dialogs_.askedNames.last(), QStringLiteral("Flat (2)"));
    EXPECT_EQ(controller_->state().selectedPresetId, mine.id);

    dialogs_.name = QStringLiteral("Renamed");
    ASSERT_TRUE(runTask(actions_->rename(mine)));
    EXPECT_TRUE(userPresetNames().contains(QStringLiteral("Renamed")));

    // A preset without drafts goes at once; its undo brings it back.
    const EqPreset copy = *std::find_if(controller_->state().presets.begin(), controller_->state().presets.end(),
                                        [](const EqPreset& p) { return p.name == QLatin1String("Copy"); });
    ASSERT_TRUE(runTask(actions_->deletePreset(copy)));
    EXPECT_EQ(dialogs_.deleteAsked, 0);
    EXPECT_EQ(actions_->lastDeletedPreset(), copy);
    ASSERT_TRUE(runTask(actions_->undoDelete()));
    // The undo also clears the remembered preset, so the same deletion cannot be undone twice.
    EXPECT_FALSE(actions_->lastDeletedPreset());
    EXPECT_TRUE(userPresetNames().contains(QStringLiteral("Copy")));

    // With drafts it asks; Cancel keeps it, "Discard and Delete" removes it.
    EqConfiguration changed = controller_->state().configuration;
    changed.filters[0].gainDb = 4;
    // The first saved preset is still selected, so this change becomes a draft on it. That draft
    // is what makes the deletion below ask first.
    ASSERT_TRUE(runTask(controller_->updateConfiguration(changed)));
    const EqPreset renamed = *controller_->state().presetById(mine.id);
    dialogs_.deleteChoice.reset();
    EXPECT_FALSE(runTask(actions_->deletePreset(renamed)));
    EXPECT_EQ(dialogs_.deleteAsked, 1);
    EXPECT_TRUE(controller_->state().presetById(mine.id));
    dialogs_.deleteChoice = EqPresetDialogs::DeleteChoice::discard;
    ASSERT_TRUE(runTask(actions_->deletePreset(renamed)));
    EXPECT_FALSE(controller_->state().presetById(mine.id));
}

// Edit in Advanced: at once without an Advanced draft; with one, the
// dialog resumes it or makes a new preset of the current curve.
TEST_F(EqPresetActionsTest, EditInAdvancedResumesOrCopiesTheCurve)
{
    // No dialog appears the first time. The switch leaves an Advanced draft behind, so the same
    // call made later from Simple has to ask.
    ASSERT_TRUE(runTask(actions_->editInAdvanced()));
    EXPECT_EQ(controller_->state().configuration.mode, EqMode::advanced);
    EXPECT_EQ(dialogs_.advancedAsked, 0);

    ASSERT_TRUE(runTask(controller_->setMode(EqMode::simple)));
    EqConfiguration warm = controller_->state().configuration;
    // Makes the Simple curve differ from the Advanced draft, so the copy at the end can be told
    // from a resumed draft.
    warm.filters[0].gainDb = 4;
    ASSERT_TRUE(runTask(controller_->updateConfiguration(warm)));

    EXPECT_FALSE(runTask(actions_->editInAdvanced())) << "cancelled";
    EXPECT_EQ(dialogs_.advancedAsked, 1);
    EXPECT_EQ(controller_->state().configuration.mode, EqMode::simple);

    dialogs_.advancedChoice = EqPresetDialogs::AdvancedChoice::resume;
    ASSERT_TRUE(runTask(actions_->editInAdvanced()));
    EXPECT_EQ(controller_->state().configuration.mode, EqMode::advanced);
    // Resuming goes back to the draft of the same preset, so Flat stays selected and no preset is
    // made.
    EXPECT_EQ(controller_->state().selectedPresetId, QStringLiteral("builtin:flat"));

    ASSERT_TRUE(runTask(controller_->setMode(EqMode::simple)));
    // Copying asks for a name too, so both answers must be set. The result is a new user preset
    // that takes its bands from the Simple curve, not from the Advanced draft resumed above.
    dialogs_.advancedChoice = EqPresetDialogs::AdvancedChoice::copy;
    dialogs_.name = QStringLiteral("Warm");
    ASSERT_TRUE(runTask(actions_->editInAdvanced()));
    EXPECT_EQ(dialogs_.askedNames.last(), QStringLiteral("Flat (2)"));
    const EqState& state = controller_->state();
    ASSERT_TRUE(state.selectedPresetId);
    const EqPreset made = *state.presetById(*state.selectedPresetId);
    EXPECT_EQ(made.name, QStringLiteral("Warm"));
    EXPECT_FALSE(made.builtIn);
    EXPECT_NE(made.id, QStringLiteral("preview"));
    EXPECT_EQ(made.configuration.mode, EqMode::advanced);
    EXPECT_EQ(made.configuration.filters, warm.filters) << "the current curve, in Advanced";
    EXPECT_EQ(state.configuration.enabled, warm.enabled) << "the switch stays as it was";
}

// Discard asks first; only a confirmation drops the drafts.
TEST_F(EqPresetActionsTest, DiscardDropsDraftsOnlyWhenConfirmed)
{
    EqConfiguration changed = controller_->state().configuration;
    changed.filters[1].gainDb = -3;
    ASSERT_TRUE(runTask(controller_->updateConfiguration(changed)));
    // Kept so that the check after the refused discard looks at the same drafts as the one before
    // it.
    const QString key = controller_->state().workspaceKey();
    ASSERT_TRUE(controller_->state().hasDrafts(key));

    // The dialog's default answer is no, so the call returns false and the draft has to survive.
    EXPECT_FALSE(runTask(actions_->discard()));
    EXPECT_EQ(dialogs_.discardAsked, 1);
    EXPECT_TRUE(controller_->state().hasDrafts(key));

    dialogs_.discardConfirmed = true;
    ASSERT_TRUE(runTask(actions_->discard()));
    EXPECT_FALSE(controller_->state().hasDrafts(controller_->state().workspaceKey()));
    // The band is back at the preset's own 0 dB instead of the drafted -3, so the discard changes
    // the current curve as well as the stored drafts.
    EXPECT_EQ(controller_->state().configuration.filters[1].gainDb, 0);
}

} // namespace
} // namespace tarlo
