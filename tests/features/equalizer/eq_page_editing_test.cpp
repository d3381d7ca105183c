/*
 * Runs number entry, band editing and graph drags through the page object and checks what reaches
 * the controller. SetUp stacks DAO, repository, controller and page on the fixture's database, and
 * TearDown closes them from the top down. Tests put a known curve in place with use(), act on
 * page_, then compare two views: shownConfiguration(), which includes a running preview, and
 * current(), which holds the committed curve. Undo checks then tell whether an edit left one step,
 * or none at all.
 */
#include "database/dao_test_fixture.h"

#include "database/daos/eq_dao.h"
#include "features/equalizer/presentation/eq_page_editing.h"

namespace tarlo {
namespace {

using test::DaoTest;
using test::runTask;
using T = EqFilterType;

// The page's editing over the controller on a real database file, with no
// engine: previews are played to nobody and count as heard.
class EqPageEditingTest : public DaoTest {
protected:
    void SetUp() override
    {
        DaoTest::SetUp();
        dao_ = std::make_unique<EqDao>(*db_);
        repository_ = std::make_unique<EqRepository>(*dao_);
        EqController::Inputs inputs{.repository = repository_.get(), .handler = [] { return std::shared_ptr<EqualizerEngine>(); }};
        inputs.previewInterval = std::chrono::milliseconds(1);
        controller_ = std::make_unique<EqController>(inputs);
        runTask(controller_->build());
        // The hooks just count, so a test can see that the page asked for a wheel edit to end or
        // for the outputs to be shown without having any widgets. Both capture this, so the page
        // must not outlive the fixture.
        page_ = std::make_unique<EqPageEditing>(*controller_, EqPageEditing::Hooks{[this] { ++wheelsEnded_; }, [this] { ++outputsRevealed_; }});
    }
    void TearDown() override
    {
        // The page was built on a reference to the controller, so it goes first. flush() is
        // awaited before dispose() so that outstanding work finishes while the database is still
        // there, and the base class comes last because dao_ was built on its database.
        page_.reset();
        runTask(controller_->flush());
        controller_->dispose();
        controller_.reset();
        DaoTest::TearDown();
    }
    // The tests count on this call leaving no undo step: after use() and one committed edit, a
    // single undo() must bring canUndo() back to false. A failed ASSERT returns from this helper
    // alone, so the test body would carry on.
    void use(const EqConfiguration& configuration) { ASSERT_TRUE(runTask(controller_->updateConfiguration(configuration, false))); }
    static EqConfiguration advanced(QList<EqFilter> filters)
    {
        return EqConfiguration::forMode(EqMode::advanced).copyWith({.filters = std::move(filters)});
    }
    // Returns a reference into the controller's state. A test that compares across an edit takes a
    // copy first, as the graph drag test does with start.
    const EqConfiguration& current() const { return controller_->state().configuration; }

    std::unique_ptr<EqDao> dao_;
    std::unique_ptr<EqRepository> repository_;
    std::unique_ptr<EqController> controller_;
    std::unique_ptr<EqPageEditing> page_;
    int wheelsEnded_ = 0;
    int outputsRevealed_ = 0;
};

TEST_F(EqPageEditingTest, TypedNumbersAreReadWithinTheirRange)
{
    // The filter's values are type, frequency, gain, Q and enabled, in that order.
    const EqConfiguration start = advanced({{T::peaking, 1000, 2, 1, true}});
    struct Case {
        EqParameter field;
        const char* text;
        std::optional<double> value; // none: refused
    };
    // Both ends belong to a range: gain 24 is read but 25 is refused, frequency runs from 20 to
    // 20000, Q from 0.1 to 20, and preamp from -60 to 24. A comma counts as the decimal point and
    // blanks around the number are ignored. "nan" and "inf" have rows because number parsers often
    // accept them.
    const Case cases[] = {
        {EqParameter::gain, "1,5", 1.5},          {EqParameter::gain, " -3.25 ", -3.25}, {EqParameter::gain, "abc", {}},
        {EqParameter::gain, "25", {}},            {EqParameter::gain, "nan", {}},        {EqParameter::gain, "inf", {}},
        {EqParameter::gain, "24", 24},            {EqParameter::gain, "", {}},
        {EqParameter::frequency, "20000", 20000}, {EqParameter::frequency, "20000.01", {}}, {EqParameter::frequency, "20", 20},
        {EqParameter::frequency, "19.99", {}},    {EqParameter::q, "0.1", 0.1},          {EqParameter::q, "0.09", {}},
        {EqParameter::q, "20", 20},               {EqParameter::preamp, "-60", -60},     {EqParameter::preamp, "-60.01", {}},
        {EqParameter::preamp, "24", 24},
    };
    for (const Case& c : cases) {
        const auto read = EqPageEditing::readNumber(c.field, QString::fromUtf8(c.text), true, start, 0);
        // Stops the test on a mismatch, so *c.value below is read only when the row has a value.
        ASSERT_EQ(read.has_value(), c.value.has_value()) << c.text;
        if (read) {
            EXPECT_EQ(EqPageEditing::fieldValue(c.field, *read, 0), *c.value) << c.text;
        }
    }
    EXPECT_EQ(EqPageEditing::readNumber(EqParameter::gain, QStringLiteral("abc"), false, start, 0), start)
        << "untyped text is the start";
}

TEST_F(EqPageEditingTest, AnEntryPreviewsStepsAndCommitsOnce)
{
    // Band 0 has a gain to edit, while band 1 is a low pass whose gain entry must be refused.
    use(advanced({{T::peaking, 1000, 2, 1, true}, {T::lowPass, 8000, 0, 0.7, true}}));
    // Gain of a low pass: nothing opens.
    page_->selectBand(1);
    EXPECT_FALSE(page_->editNumber(EqParameter::gain));
    page_->selectBand(0);
    ASSERT_TRUE(page_->editNumber(EqParameter::gain));
    EXPECT_EQ(page_->numberText(), QStringLiteral("2"));
    EXPECT_FALSE(page_->editNumber(EqParameter::q)) << "one entry at a time";
    page_->selectBand(1);
    EXPECT_EQ(page_->selectedBand(), 0) << "the selection waits for the entry";

    EXPECT_TRUE(runTask(page_->typeNumber(QStringLiteral("1,5"))));
    EXPECT_EQ(page_->shownConfiguration().filters[0].gainDb, 1.5);
    EXPECT_FALSE(page_->numberError());
    for (const char* bad : {"abc", "25", "nan"}) {
        EXPECT_FALSE(runTask(page_->typeNumber(QString::fromUtf8(bad))));
        EXPECT_EQ(page_->numberError(), QString::fromLatin1(kEqNumberRangeError)) << bad;
        EXPECT_EQ(page_->shownConfiguration().filters[0].gainDb, 1.5) << bad << ": the preview keeps the last good value";
    }
    EXPECT_FALSE(runTask(page_->commitNumber())) << "Done keeps an unreadable entry open";
    EXPECT_TRUE(page_->numberOpen());
    EXPECT_EQ(current().filters[0].gainDb, 2) << "previews store nothing";

    // Stepping starts from the last good value when the text cannot be read.
    runTask(page_->nudgeNumber(+1));
    // The field still held "nan", so the step of 0.01 was added to the previewed 1.5. The text is
    // readable again, which lets the commit below succeed where the earlier one was refused.
    EXPECT_EQ(page_->numberText(), QStringLiteral("1.51"));
    EXPECT_FALSE(controller_->canUndo());
    ASSERT_TRUE(runTask(page_->commitNumber()));
    EXPECT_FALSE(page_->numberOpen());
    EXPECT_EQ(current().filters[0].gainDb, 1.51);
    EXPECT_TRUE(controller_->canUndo());
    ASSERT_TRUE(runTask(controller_->undo()));
    EXPECT_EQ(current().filters[0].gainDb, 2);
    EXPECT_FALSE(controller_->canUndo()) << "one entry, one undo step";

    // Done without typing commits the same curve and records nothing.
    ASSERT_TRUE(page_->editNumber(EqParameter::preamp));
    // The gain entry opened earlier did not reveal the outputs, so the count of 1 comes from the
    // preamp entry.
    EXPECT_EQ(outputsRevealed_, 1);
    runTask(page_->commitNumber());
    EXPECT_FALSE(controller_->canUndo());
}

TEST_F(EqPageEditingTest, SteppingStopsAtTheRangeEnds)
{
    // Gain sits at its upper end and Q at its lower end, so a step outwards has nowhere to go.
    use(advanced({{T::peaking, 1000, 24, 0.1, true}}));
    struct Case {
        EqParameter field;
        int direction;
        const char* text;
    };
    // Gain stays at 24 and Q at 0.1, while frequency moves by 1 from 1000 and preamp by 0.01 from
    // 0. A stepped whole number is written with one decimal, unlike the plain "2" of a freshly
    // opened entry.
    const Case cases[] = {
        {EqParameter::gain, +1, "24.0"},
        {EqParameter::q, -1, "0.1"},
        {EqParameter::frequency, +1, "1001.0"},
        {EqParameter::preamp, -1, "-0.01"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(page_->editNumber(c.field));
        runTask(page_->nudgeNumber(c.direction));
        EXPECT_EQ(page_->numberText(), QString::fromUtf8(c.text));
        // The entry must be closed before the next row, since editNumber() refuses while another
        // one is open.
        runTask(page_->cancelNumber());
    }
    EXPECT_EQ(current(), advanced({{T::peaking, 1000, 24, 0.1, true}})) << "cancelled entries change nothing";

    // Frequency and Q are fixed outside Advanced.
    use(EqConfiguration::forMode(EqMode::simple));
    EXPECT_FALSE(page_->editNumber(EqParameter::frequency));
    EXPECT_FALSE(page_->editNumber(EqParameter::q));
    EXPECT_TRUE(page_->editNumber(EqParameter::gain));
    EXPECT_GE(wheelsEnded_, 1) << "an entry ends a wheel edit first";
}

TEST_F(EqPageEditingTest, ADoneAfterAnotherCommitDropsTheTypedValue)
{
    use(advanced({{T::peaking, 1000, 2, 1, true}}));
    ASSERT_TRUE(page_->editNumber(EqParameter::gain));
    runTask(page_->typeNumber(QStringLiteral("5")));
    // This commits a change of its own while the entry still holds 5. The later Done must not
    // write over it: it returns false and, unlike Done on unreadable text, also closes the entry.
    ASSERT_TRUE(runTask(controller_->setEnabled(true)));
    EXPECT_FALSE(runTask(page_->commitNumber()));
    EXPECT_FALSE(page_->numberOpen());
    EXPECT_EQ(current().filters[0].gainDb, 2);
}

// Going inactive and leaving both cancel an open entry: the typed value
// is dropped and the committed configuration stays.
TEST_F(EqPageEditingTest, GoingInactiveOrLeavingCancelsTheEntry)
{
    use(advanced({{T::peaking, 1000, 2, 1, true}}));
    // Both rounds share one fixture. The second can open its entry and start from gain 2 only if
    // the first closed its own and committed nothing.
    for (const bool inactive : {true, false}) {
        SCOPED_TRACE(inactive ? "inactive" : "leaving");
        ASSERT_TRUE(page_->editNumber(EqParameter::gain));
        runTask(page_->typeNumber(QStringLiteral("7")));
        EXPECT_EQ(page_->shownConfiguration().filters[0].gainDb, 7);
        runTask(inactive ? page_->applicationInactive() : page_->leave());
        EXPECT_FALSE(page_->numberOpen());
        EXPECT_EQ(page_->shownConfiguration().filters[0].gainDb, 2);
        EXPECT_EQ(current().filters[0].gainDb, 2);
        EXPECT_FALSE(controller_->state().pending);
    }
}

TEST_F(EqPageEditingTest, BandsAddedDeletedAndSelectedPerKey)
{
    use(advanced({{T::peaking, 100, 1, 1, true}, {T::peaking, 200, 2, 1, true}}));
    EXPECT_EQ(page_->selectedBand(), 0);
    // The new band is appended and selected, so the index goes from 0 to 2. Deleting it leaves two
    // bands, and index 2 is clamped to 1.
    ASSERT_TRUE(runTask(page_->addBand()));
    EXPECT_EQ(page_->selectedBand(), 2);
    EXPECT_EQ(current().filters.last(), (EqFilter{T::peaking, 1000, 0, 1, true}));
    ASSERT_TRUE(runTask(page_->deleteBand()));
    EXPECT_EQ(current().filters.size(), 2);
    EXPECT_EQ(page_->selectedBand(), 1) << "the index stays, clamped";

    // Another mode starts at the first band again.
    page_->selectBand(1);
    runTask(controller_->setMode(EqMode::tenBand));
    EXPECT_EQ(page_->selectedBand(), 0);
    runTask(controller_->setMode(EqMode::advanced));
    EXPECT_EQ(page_->selectedBand(), 1) << "back under its own key";

    QList<EqFilter> full;
    for (int i = 0; i < kEqMaxFilters; ++i) {
        full << EqFilter{T::peaking, 100.0 + i, 0, 1, true};
    }
    use(advanced(full));
    EXPECT_FALSE(runTask(page_->addBand()));
    EXPECT_EQ(current().filters.size(), kEqMaxFilters);
    // With no bands there is no index to hold, so the selection is empty and deleting is refused.
    use(advanced({}));
    EXPECT_FALSE(page_->selectedBand());
    EXPECT_FALSE(runTask(page_->deleteBand()));
}

TEST_F(EqPageEditingTest, AGraphDragIsOneUndoStep)
{
    use(advanced({{T::peaking, 1000, 0, 1, true}}));
    const EqConfiguration start = current();
    page_->beginGraph();
    // The twenty updates end at 20 × 0.5 = 10 dB. They belong to one open edit, so a single undo
    // must go back to 0 dB.
    for (int i = 1; i <= 20; ++i) {
        EqConfiguration step = start;
        step.filters[0].gainDb = i * 0.5;
        page_->updateGraph(step);
    }
    // Changes Q in the middle of the drag. It has to build on the dragged curve, not on the
    // committed one, or the gain of 10 would be lost.
    page_->changeQ(2);
    ASSERT_TRUE(runTask(page_->endGraph()));
    EXPECT_EQ(current().filters[0].gainDb, 10) << "the Q change keeps the dragged gain";
    EXPECT_EQ(current().filters[0].q, 2);
    ASSERT_TRUE(runTask(controller_->undo()));
    EXPECT_EQ(current(), start);
    EXPECT_FALSE(controller_->canUndo());

    page_->beginGraph();
    EqConfiguration moved = start;
    moved.filters[0].gainDb = 9;
    page_->updateGraph(moved);
    // Passing true cancels the drag: the call still succeeds, but the curve returns to start and
    // no undo step is left.
    ASSERT_TRUE(runTask(page_->endGraph(true)));
    EXPECT_EQ(current(), start);
    EXPECT_FALSE(controller_->canUndo());
    EXPECT_FALSE(runTask(page_->endGraph())) << "no edit open";
}

} // namespace
} // namespace tarlo
