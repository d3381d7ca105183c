/*
 * Plays the page's part against EqDialogRequests with no dialog on screen. A request method
 * announces itself through a signal and hands back a coroutine task, a slot call then stands in
 * for the user's answer, and runTask collects what the task yields. The order matters: the spy
 * must exist before the request, and the answer must come before runTask, which would otherwise
 * wait on a question nobody settles. One test skips requests and checks the static text builder
 * for the import preview.
 */
#include <gtest/gtest.h>

#include "features/equalizer/presentation/eq_dialog_requests.h"
#include "support/task_runner.h"

#include <QSignalSpy>

namespace tarlo {
namespace {

using test::runTask;

// The page's dialogs answer through slots; every request gets exactly one
// answer, none when cancelled, superseded or gone.
TEST(EqDialogRequestsTest, EachRequestGetsOneAnswer)
{
    EqDialogRequests requests;
    QSignalSpy opened(&requests, &EqDialogRequests::openFileRequested);
    auto file = requests.openFile({QStringLiteral("txt"), QStringLiteral("json")});
    // The signal is out before the task has been run, so the request starts when it is called and
    // not when it is awaited.
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0][0].toStringList(), QStringList{QStringLiteral("EQ presets (*.txt *.json)")});
    requests.fileChosen(QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")));
    EXPECT_EQ(runTask(std::move(file)), QStringLiteral("/tmp/a b.txt"));

    // A remote address is no file to read.
    auto remote = requests.openFile({QStringLiteral("txt")});
    // A URL that is not local still settles the request, with none. Were it merely ignored, the
    // runTask below would have nothing to return.
    requests.fileChosen(QUrl(QStringLiteral("http://127.0.0.1:9/a.txt")));
    EXPECT_EQ(runTask(std::move(remote)), std::nullopt);

    QSignalSpy previewed(&requests, &EqDialogRequests::previewRequested);
    EqPreset preset;
    preset.configuration = EqConfiguration::forMode(EqMode::advanced);
    // The fields are type, frequency in Hz, gain in dB, Q and whether the filter is on.
    preset.configuration.filters = {{EqFilterType::peaking, 1000, 2, 1, true}};
    auto answer = requests.previewImport(preset, QStringLiteral("Mine"), {});
    ASSERT_EQ(previewed.size(), 1);
    EXPECT_EQ(previewed[0][1].toString(), QStringLiteral("Advanced"));
    EXPECT_EQ(previewed[0][2].toString(), QStringLiteral("1 filter"));
    // The padding shows that the name is trimmed before it is handed on, while the enable flag
    // passes through unchanged.
    requests.previewAnswered(QStringLiteral("  Mine  "), true);
    const auto chosen = runTask(std::move(answer));
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->name, QStringLiteral("Mine"));
    EXPECT_TRUE(chosen->enable);

    // Cancelled, superseded by a new request, or answered twice.
    auto cancelled = requests.askName(QStringLiteral("x"));
    requests.cancelled();
    EXPECT_EQ(runTask(std::move(cancelled)), std::nullopt);
    auto first = requests.askName(QStringLiteral("a"));
    // Asking again while the first question is open settles the first with none. Its task is run
    // later, after both answers, and must still give none and not "Kept".
    auto second = requests.askName(QStringLiteral("b"));
    requests.nameChosen(QStringLiteral("Kept"));
    // The first answer closed the question, so this one finds nothing pending and must not replace
    // "Kept".
    requests.nameChosen(QStringLiteral("Late"));
    EXPECT_EQ(runTask(std::move(first)), std::nullopt);
    EXPECT_EQ(runTask(std::move(second)), QStringLiteral("Kept"));
    // A blank name is refused and the question stays open for a real one.
    auto blank = requests.askName(QString());
    // The slot's return value tells the page whether to close the dialog's question: three spaces
    // trim to nothing, so it gives false and the task stays pending.
    EXPECT_FALSE(requests.nameChosen(QStringLiteral("   ")));
    EXPECT_TRUE(requests.nameChosen(QStringLiteral(" Then named ")));
    EXPECT_EQ(runTask(std::move(blank)), QStringLiteral("Then named"));
    auto blankPreview = requests.previewImport(preset, QString(), {});
    // The preview's name follows the same rule as askName: a blank one is refused even with enable
    // set, and the next answer still reaches the same task.
    EXPECT_FALSE(requests.previewAnswered(QStringLiteral(" "), true));
    EXPECT_TRUE(requests.previewAnswered(QStringLiteral("P"), false));
    EXPECT_EQ(runTask(std::move(blankPreview))->name, QStringLiteral("P"));
}

TEST(EqDialogRequestsTest, APageThatGoesAnswersWithNone)
{
    // Held by pointer so that the object can be destroyed while its task is still pending.
    auto requests = std::make_unique<EqDialogRequests>();
    auto pending = requests->saveFile(QStringLiteral("Flat.tarlo-eq.json"));
    // The task outlives the object that made it. Destruction has to settle the open request, and
    // the task must be able to finish without its maker.
    requests.reset();
    EXPECT_EQ(runTask(std::move(pending)), std::nullopt);
}

// The import preview: three chips, the source line, the catalogue's address
// and revision, one note per warning code, and a row per filter.
TEST(EqDialogRequestsTest, ThePreviewShowsChipsSourceNotesAndFilters)
{
    EqConfiguration configuration = EqConfiguration::forMode(EqMode::advanced);
    configuration.preampDb = -6.5;
    // The values are picked for their formatting: 0.7071 has to be cut to three decimals, the high
    // pass has no meaningful gain, and the second filter is off yet still counts towards "2
    // filters".
    configuration.filters = {{EqFilterType::highPass, 30, 0, 0.7071, true}, {EqFilterType::peaking, 1000, 2, 1, false}};
    EqSource source;
    source.measurementSource = QStringLiteral("oratory1990");
    source.target = QStringLiteral("Harman");
    source.url = QStringLiteral("https://example.invalid/HD600");
    source.revision = QString(40, QLatin1Char('f'));
    const EqPreset preset{QStringLiteral("preview"), QStringLiteral("HD 600"), configuration, source, false};
    // Both warnings share a code and differ in their second field, so they must fold into one
    // note.
    const QList<EqImportWarning> twice{{EqImportWarningCode::instructionIgnored, 3, std::nullopt},
                                       {EqImportWarningCode::instructionIgnored, 5, std::nullopt}};

    const EqImportPreview texts = EqDialogRequests::previewTexts(preset, twice);
    EXPECT_EQ(texts.modeLabel, QStringLiteral("Advanced"));
    EXPECT_EQ(texts.filterCount, QStringLiteral("2 filters"));
    EXPECT_EQ(texts.preampChip, QStringLiteral("Preamp -6.5 dB"));
    EXPECT_EQ(texts.sourceLine, QStringLiteral("oratory1990 · Target: Harman"));
    EXPECT_EQ(texts.url, *source.url);
    // All 40 characters come through; the preview texts do not shorten the revision.
    EXPECT_EQ(texts.revision, *source.revision);
    EXPECT_EQ(texts.notes.size(), 1) << "one note per code";
    EXPECT_EQ(texts.responseValue, QStringLiteral("2 filters, -6.5 dB preamp"));
    const QList<EqPreviewFilterRow> rows = texts.filters;
    ASSERT_EQ(rows.size(), 2);
    const EqPreviewFilterRow highPass = rows[0];
    EXPECT_EQ(highPass.gain, QStringLiteral("\u2014")) << "no gain for a high pass";
    EXPECT_EQ(highPass.q, QStringLiteral("Q 0.707"));
    EXPECT_EQ(highPass.state, QStringLiteral("On"));
    // A positive gain carries its plus sign, unlike the high pass above, which gets a dash in
    // place of a number.
    EXPECT_EQ(rows[1].gain, QStringLiteral("+2 dB"));
    EXPECT_EQ(rows[1].state, QStringLiteral("Off"));

    // A profile without a source: no source line, no address; a preamp of 0.
    EqConfiguration one = EqConfiguration::forMode(EqMode::advanced);
    one.filters = {{EqFilterType::peaking, 100, 1, 1, true}};
    const EqImportPreview plain = EqDialogRequests::previewTexts({QString(), QStringLiteral("x"), one, std::nullopt, false}, {});
    EXPECT_TRUE(plain.sourceLine.isEmpty());
    EXPECT_TRUE(plain.url.isEmpty());
    EXPECT_TRUE(plain.notes.isEmpty());
    // The chip writes a zero preamp as "0 dB", while the response text below keeps one decimal and
    // writes "0.0 dB".
    EXPECT_EQ(plain.preampChip, QStringLiteral("Preamp 0 dB"));
    EXPECT_EQ(plain.filterCount, QStringLiteral("1 filter"));
    EXPECT_EQ(plain.responseValue, QStringLiteral("1 filters, 0.0 dB preamp"))
        << "the count word is not made singular";
}

// Delete with drafts, Edit in Advanced and Discard Changes map the page's
// answers; Cancel gives none, and a new request answers the old one.
TEST(EqDialogRequestsTest, ChoiceDialogsMapTheirAnswers)
{
    EqDialogRequests requests;
    QSignalSpy asked(&requests, &EqDialogRequests::choiceRequested);
    using D = EqChoiceDialog;
    using A = EqChoiceAnswer;
    // The three dialogs return different types, so results are flattened to int to fit one table.
    // A choice is its enum value, and confirmDiscard, which returns a plain bool, uses 1 and 0 and
    // therefore has no -1 row.
    struct Case {
        EqChoiceDialog kind;
        EqChoiceAnswer answer;
        int expected; // -1 for none
    };
    const Case cases[] = {
        {D::deleteWithDrafts, A::save, int(EqPresetDialogs::DeleteChoice::saveAsNew)},
        {D::deleteWithDrafts, A::discard, int(EqPresetDialogs::DeleteChoice::discard)},
        {D::deleteWithDrafts, A::none, -1},
        {D::editInAdvanced, A::resume, int(EqPresetDialogs::AdvancedChoice::resume)},
        {D::editInAdvanced, A::copy, int(EqPresetDialogs::AdvancedChoice::copy)},
        {D::editInAdvanced, A::none, -1},
        {D::discardChanges, A::confirm, 1},
        {D::discardChanges, A::none, 0},
    };
    for (const Case& c : cases) {
        // Starts at -2 to stay distinct from -1 for none and from the 0 and 1 of confirmDiscard.
        int got = -2;
        // Called after the request in each branch, because the answer goes to whichever request is
        // pending at that moment.
        const auto answer = [&] { requests.choiceAnswered(c.answer); };
        if (c.kind == D::deleteWithDrafts) {
            QCoro::Task<std::optional<EqPresetDialogs::DeleteChoice>> task = requests.deleteWithDrafts();
            answer();
            const auto result = runTask(std::move(task));
            got = result ? int(*result) : -1;
        } else if (c.kind == D::editInAdvanced) {
            QCoro::Task<std::optional<EqPresetDialogs::AdvancedChoice>> task = requests.editInAdvanced();
            answer();
            const auto result = runTask(std::move(task));
            got = result ? int(*result) : -1;
        } else {
            QCoro::Task<bool> task = requests.confirmDiscard();
            answer();
            got = runTask(std::move(task)) ? 1 : 0;
        }
        EXPECT_EQ(got, c.expected) << int(c.kind) << " " << int(c.answer);
        // takeLast also removes the record, so the next round reads its own signal and not a
        // leftover.
        EXPECT_EQ(asked.takeLast().at(0).value<EqChoiceDialog>(), c.kind);
    }
    // The two requests are of different kinds, which shows that one replaces the other across
    // dialogs. The later answer then goes to the second alone.
    QCoro::Task<bool> first = requests.confirmDiscard();
    QCoro::Task<std::optional<EqPresetDialogs::DeleteChoice>> second = requests.deleteWithDrafts();
    EXPECT_FALSE(runTask(std::move(first))) << "superseded: not confirmed";
    requests.choiceAnswered(EqChoiceAnswer::discard);
    EXPECT_EQ(runTask(std::move(second)), EqPresetDialogs::DeleteChoice::discard);
}

} // namespace
} // namespace tarlo
