// The speed and pitch panel in an offscreen window over the real controller
// (settings repository, recording engine): chips, step buttons, limits,
// presets through the shared picker as the wiring builds it, and the
// exact-value entry.

#include "app/qml_types/qml_types.h"
#include "app/quick_items.h"
#include "app/wiring/player_screens.h"
#include "common_widgets/preset_picker_model.h"
#include "common_widgets/adjustment_ruler.h"
#include "features/player/adjustment_test_support.h"
#include "features/player/presentation/playback_adjustment_panel_model.h"
#include "theme/theme_object.h"
#include "common_widgets/tabular_figures.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QQmlEngine>
#include <QTest>

#include <cmath>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

// Runs the speed and pitch panel as a user would: clicks go to the QML, through the panel model to
// the controller, and the results are read back from the controller's state, the stored settings,
// the handler and the items on screen. Starting values must be stored before open(), which builds
// the controller from them, then the models, then the window. Changes settle asynchronously, so
// most checks wait for a value together with settled(). Popups and dialogs are reached with
// findAnywhere() and clickAnywhere(), the panel's own controls with find() and click().
class AdjustmentPanelWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("QT_QUICK_BACKEND", "software");
        qml_register_types_Tarlo();
    }

    // Puts the two presets in the store, builds the controller over it and shows the panel 600
    // wide in a 600 by 900 window. With pitchSupport false the backend and the handler both report
    // that they cannot shift pitch.
    void open(bool pitchSupport = true)
    {
        f_.store({{QStringLiteral("playback_presets"), test::kTwoPresets}});
        f_.backend = PlaybackAdjustmentCapabilities::forBackend(pitchSupport);
        f_.handler = std::make_shared<test::AdjustableHandler>();
        // The handler and the fixture's backend must report the same capabilities, and both are
        // set before make() builds the controller.
        f_.handler->caps = f_.backend;
        f_.make();
        // Counts the step clicks in place of playing them. The lambda holds this, which is fine
        // because model_ is a member and goes before the fixture does.
        PlaybackAdjustmentPanelModel::Inputs inputs{.stepperClick = [this] { ++clicks_; }};
        model_ = std::make_unique<PlaybackAdjustmentPanelModel>(*f_.controller, std::move(inputs));
        picker_ = playbackPresetPickerOf(*model_);
        // Both names have to be in the context before the QML is loaded, or the bindings to panel
        // and presetPicker would find nothing when first evaluated.
        engine_.rootContext()->setContextProperty(QStringLiteral("panelModel"), model_.get());
        engine_.rootContext()->setContextProperty(QStringLiteral("pickerModel"), picker_);
        QString error;
        window_ = test::loadTestWindow(engine_, QStringLiteral(R"(
PlaybackAdjustmentPanel { objectName: "panel"; width: 600; panel: panelModel; presetPicker: pickerModel })"),
                                       600, 900, QStringLiteral("white"), &error);
        ASSERT_TRUE(window_) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* find(const QString& name) const { return test::findItem(window_->contentItem(), name); }
    // Clicks the middle of an item inside the content. The mouse event goes to a position in the
    // window and not to the item, so the item must be visible, enabled and already at its final
    // place, or the press would land on something else.
    void click(const QString& name)
    {
        // Laid out first: a row the last change rebuilt is placed on polish.
        window_->grabWindow();
        // Looked up after the grab, so that an item replaced by the last change is not clicked
        // through an old pointer.
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        ASSERT_TRUE(item->isVisible() && item->isEnabled()) << name.toStdString();
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }
    // Starts one level above the content item where there is one, so that popups placed beside the
    // content are searched too; otherwise it starts at the content item itself.
    QQuickItem* findAnywhere(const QString& name) const
    {
        QQuickItem* root = window_->contentItem();
        return test::findShownItem(root->parentItem() ? root->parentItem() : root, name);
    }
    // Like click(), but for popup content, which appears some time after the action that opens it.
    // It waits until the item is there, visible and has a height, since a popup's rows can exist
    // before they are laid out.
    void clickAnywhere(const QString& name)
    {
        QQuickItem* item = nullptr;
        // The assignment inside the condition keeps the item found by the last poll for use after
        // the wait.
        ASSERT_TRUE(waitUntil([&] { return (item = findAnywhere(name)) && item->isVisible() && item->height() > 0; }))
            << name.toStdString();
        window_->grabWindow();
        ASSERT_TRUE(item->isEnabled()) << name.toStdString();
        QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    // Opens the preset actions and picks the entry of that key.
    void presetAction(const char* key)
    {
        click(QStringLiteral("playbackPresetActions"));
        clickAnywhere(QString::fromLatin1(key));
    }
    // A popup counts as opened only when it is visible and no enter or exit transition is running,
    // so this also waits out the opening animation. A dialog not created yet counts as not open.
    bool dialogOpen(const char* name) const
    {
        QObject* dialog = window_->findChild<QObject*>(QString::fromLatin1(name));
        return dialog && dialog->property("opened").toBool();
    }
    // Closed and gone from the screen: its modal shade no longer takes presses.
    bool dialogGone(const char* name) const
    {
        QObject* dialog = window_->findChild<QObject*>(QString::fromLatin1(name));
        return !dialog || !dialog->property("visible").toBool();
    }
    // The pointer reaches into the state's preset list, so use it at once and copy out what must
    // outlive the next change. Returns null when no preset has exactly that name.
    const PlaybackPreset* presetNamed(const QString& name) const
    {
        for (const PlaybackPreset& preset : f_.state().presets) {
            if (preset.name == name) {
                return &preset;
            }
        }
        return nullptr;
    }
    double speed() const { return f_.state().values.speed; }
    // Also true before a change has started, so a wait on this alone could end too early; pair it
    // with the value that is expected.
    bool settled() const { return !f_.state().pending; }

    // The order of these members matters, since they are destroyed from the last to the first: the
    // window goes before its engine, the engine before the model its context names, and the model
    // before the fixture whose controller it refers to.
    test::AdjustmentFixture f_;
    int clicks_ = 0;
    std::unique_ptr<PlaybackAdjustmentPanelModel> model_;
    // Obtained from the panel model in open() and not deleted here.
    PresetPickerModel* picker_ = nullptr;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(AdjustmentPanelWindow, AChipSweepsTheRulerAndIsWrittenAtOnce)
{
    open();
    QQuickItem* normal = find(QStringLiteral("adjustment-speed-chip-1"));
    ASSERT_NE(normal, nullptr);
    EXPECT_TRUE(normal->property("selected").toBool()) << "1× is selected at 1.00";
    for (const char* chip : {"0.5", "0.75", "1.25", "1.5"}) {
        EXPECT_NE(find(QStringLiteral("adjustment-speed-chip-") + QLatin1String(chip)), nullptr) << chip;
    }
    auto* ruler = qobject_cast<AdjustmentRuler*>(find(QStringLiteral("adjustment-speed-ruler")));
    ASSERT_NE(ruler, nullptr);
    // Taken before any click; the sweep to 1.25 must leave the ruler with a higher count.
    const int generation = ruler->sweepGeneration();

    // A press on the chip already chosen keeps it shown as chosen.
    click(QStringLiteral("adjustment-speed-chip-1"));
    EXPECT_TRUE(find(QStringLiteral("adjustment-speed-chip-1"))->property("selected").toBool());

    click(QStringLiteral("adjustment-speed-chip-1.25"));
    // A write count of exactly 1 also shows that the press on the chip already chosen wrote
    // nothing. Comparing doubles with == works here because 1.25 has an exact binary form.
    ASSERT_TRUE(waitUntil([&] { return speed() == 1.25 && settled() && f_.writes == 1; }));
    EXPECT_FALSE(find(QStringLiteral("adjustment-speed-chip-1"))->property("selected").toBool())
        << "the old chip follows the model";
    // Returns the alpha of the chip's background, or -1 if it has none, so a missing background
    // fails both the check for 0 and the check for more than 0.
    const auto fill = [&](const char* key) {
        auto* background = find(QLatin1String(key))->property("background").value<QQuickItem*>();
        return background ? background->property("color").value<QColor>().alpha() : -1;
    };
    EXPECT_EQ(fill("adjustment-speed-chip-1"), 0) << "and is drawn unselected";
    EXPECT_TRUE(find(QStringLiteral("adjustment-speed-chip-1.25"))->property("selected").toBool());
    EXPECT_GT(fill("adjustment-speed-chip-1.25"), 0);
    EXPECT_DOUBLE_EQ(f_.stored().playbackSpeed(), 1.25) << "a chip is written without waiting for the timer";
    EXPECT_GT(ruler->sweepGeneration(), generation);
    // The sweep takes time, and on a slow run it may be over by now, so either state is accepted.
    EXPECT_TRUE(ruler->sweeping() || ruler->visualValue() == 1.25);
    EXPECT_EQ(find(QStringLiteral("adjustment-speed-value"))->property("text").toString(), QStringLiteral("1.25×"));
    // The value is drawn with its figures in cells.
    auto* figures = qobject_cast<TabularFigures*>(find(QStringLiteral("adjustment-speed-valueFigures")));
    ASSERT_NE(figures, nullptr);
    EXPECT_EQ(figures->text(), QStringLiteral("1.25×"));
    EXPECT_DOUBLE_EQ(f_.handler->current.speed, 1.25);
}

// The speed chips sit in one centred row, each centred in its share of the
// width, while that share is at least 60 px at the text scale; else they
// wrap, each line centred, 4 apart and 8 between lines. They are stadiums.
TEST_F(AdjustmentPanelWindow, TheChipsSitInACentredRowOrACentredWrap)
{
    open();
    window_->grabWindow();
    QQuickItem* row = find(QStringLiteral("adjustment-speed-chips"));
    ASSERT_NE(row, nullptr);
    QList<QQuickItem*> chips;
    for (const char* value : {"0.5", "0.75", "1", "1.25", "1.5"}) {
        chips << find(QStringLiteral("adjustment-speed-chip-") + QLatin1String(value));
        ASSERT_NE(chips.back(), nullptr) << value;
    }
    const auto centre = [&](QQuickItem* chip) { return chip->mapToItem(row, QPointF(chip->width() / 2, 0)).x(); };
    // Each chip's share of the row is capped at 88. In a row 560 wide, 560 / 5 = 112 is cut to 88,
    // the five take 440, the start is (560 - 440) / 2 = 60 and the first chip's centre is at 60 +
    // 44 = 104.
    const double share = std::min(88.0, row->width() / 5);
    // Guards the premise: with a smaller share the chips would wrap and the centres below would
    // not apply.
    ASSERT_GE(share, 60);
    const double start = (row->width() - 5 * share) / 2;
    for (int i = 0; i < chips.size(); ++i) {
        EXPECT_NEAR(centre(chips[i]), start + share * i + share / 2, 0.5) << i;
        EXPECT_EQ(chips[i]->y(), 0) << i;
        auto* background = chips[i]->property("background").value<QQuickItem*>();
        ASSERT_NE(background, nullptr);
        EXPECT_DOUBLE_EQ(background->property("radius").toDouble(), chips[i]->height() / 2) << "a stadium";
    }

    // A larger text scale needs more than the share: a centred wrap.
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(find(QStringLiteral("panel")), true));
    ASSERT_NE(theme, nullptr);
    // The share needed becomes 60 * 1.6 = 96, more than the cap of 88, so the single row of equal
    // shares is given up whatever the panel's width.
    theme->setTextScale(1.6);
    window_->grabWindow();
    // Edges are measured in the row's coordinates, so the margins on both sides can be compared
    // directly.
    const auto left = [&](QQuickItem* chip) { return chip->mapToItem(row, QPointF(0, 0)).x(); };
    const auto right = [&](QQuickItem* chip) { return left(chip) + chip->width(); };
    for (int i = 1; i < chips.size(); ++i) {
        // Only neighbours on the same line have a horizontal gap; a pair split by a line break is
        // skipped.
        if (chips[i]->y() == chips[i - 1]->y()) {
            EXPECT_NEAR(left(chips[i]) - right(chips[i - 1]), 4, 0.5) << i;
        }
    }
    EXPECT_NEAR(left(chips.front()), row->width() - right(chips.back()), 1) << "the line is centred";

    // Narrow, the wrap takes more lines, 8 apart, each centred.
    find(QStringLiteral("panel"))->setWidth(200);
    window_->grabWindow();
    // Without a second line the check of the 8 px line gap below would pass without testing
    // anything.
    ASSERT_GT(chips.back()->y(), chips.front()->y()) << "more than one line";
    for (int i = 1; i < chips.size(); ++i) {
        if (chips[i]->y() != chips[i - 1]->y()) {
            EXPECT_NEAR(chips[i]->y() - (chips[i - 1]->y() + chips[i - 1]->height()), 8, 0.5) << i;
        }
    }
    int first = 0;
    // Walks the lines, with first as the index of the line's first chip. The loop runs one past
    // the end to close the last line, and the size test comes first so that chips[i] is not read
    // there. With lines of 2, 2 and 1 chips, lines close at i = 2, 4 and 5.
    for (int i = 1; i <= chips.size(); ++i) {
        if (i == chips.size() || chips[i]->y() != chips[first]->y()) {
            EXPECT_NEAR(left(chips[first]), row->width() - right(chips[i - 1]), 1) << "line from " << first;
            first = i;
        }
    }
}

TEST_F(AdjustmentPanelWindow, TheMinusButtonStopsAtTheSlowestSpeedAndSaysSo)
{
    // A full step of 0.10 down from 0.05 would pass the minimum of 0.01, so this start shows that
    // the step is shortened to the limit and not refused.
    f_.store({{QStringLiteral("playback_speed"), 0.05}});
    open();
    QQuickItem* limit = find(QStringLiteral("adjustment-speed-limit"));
    ASSERT_NE(limit, nullptr);
    // Still hidden at 0.05: the note is for the limit itself, not for coming near it.
    EXPECT_FALSE(limit->isVisible());
    EXPECT_EQ(model_->speedMinus()->tooltip(), QStringLiteral("Decrease by 0.10×"));
    EXPECT_EQ(model_->pitchPlus()->tooltip(), QStringLiteral("Increase by 1 semitones"));

    click(QStringLiteral("adjustment-speed-minus"));
    ASSERT_TRUE(waitUntil([&] { return speed() == 0.01 && settled(); }));
    // The shortened step from 0.05 to 0.01 still changes the value, so it counts as taken.
    EXPECT_EQ(clicks_, 1) << "a taken step clicks";
    // The button is disabled through its binding to the model, which may follow the controller's
    // state a little later.
    EXPECT_TRUE(waitUntil([&] { return !find(QStringLiteral("adjustment-speed-minus"))->isEnabled(); }));
    EXPECT_TRUE(limit->isVisible());
    EXPECT_EQ(limit->property("text").toString(), QStringLiteral("Minimum supported speed reached"));
    EXPECT_EQ(find(QStringLiteral("adjustment-speed-range"))->property("text").toString(),
              QStringLiteral("Minimum: 0.01×"));
}

TEST_F(AdjustmentPanelWindow, AHeldStepButtonStopsAtTheFirstRefusedStepAndEndsOnce)
{
    f_.store({{QStringLiteral("playback_speed"), 0.25}});
    open();
    int writesBefore = f_.writes;
    RulerStepButton* minus = model_->speedMinus();
    // The test drives the hold by hand, calling the start and each tick itself, so it does not
    // depend on the real repeat delay.
    minus->longPressStart();
    ASSERT_TRUE(minus->repeating());
    // The bound of 5 is more than the three steps and the refusal need. A button that never stops
    // would leave the loop still repeating and fail the check after it.
    for (int i = 0; i < 5 && minus->repeating(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return settled(); }));
        minus->repeatTick();
    }
    EXPECT_FALSE(minus->repeating()) << "0.25, 0.15, 0.05, 0.01, then refused";
    EXPECT_DOUBLE_EQ(speed(), 0.01);
    // The steps of a hold are not written one by one; the refused step ends the hold, and that end
    // makes the single write.
    EXPECT_TRUE(waitUntil([&] { return f_.writes == writesBefore + 1; })) << "one end, one write";
    // The release comes after the hold has already ended by itself, so it must not end it again.
    // Handling the pending events gives a second write the chance to show up in the count.
    minus->longPressEnd();
    QCoreApplication::processEvents();
    EXPECT_EQ(f_.writes, writesBefore + 1);
}

TEST_F(AdjustmentPanelWindow, WithoutPitchSupportThePitchControlsGiveWayToANote)
{
    open(false);
    EXPECT_FALSE(find(QStringLiteral("playback-pitch-lock"))->isVisible());
    EXPECT_FALSE(find(QStringLiteral("adjustment-pitch-section"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("playbackPitchUnavailable"))->isVisible());
    const auto entries = model_->presetEntries();
    // The two stored presets follow one entry that is always offered, so they stand at 1 and 2.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_TRUE(entries[1].available) << "a speed-only preset";
    EXPECT_FALSE(entries[2].available);
    // The picker lists it disabled, with its reason.
    const std::vector<PresetDropdownItem>& dropdown = picker_->view().dropdown;
    // Found by its id and not by position, as the picker's list need not be laid out like the
    // model's entries.
    const auto pitched = std::find_if(dropdown.begin(), dropdown.end(),
                                      [](const PresetDropdownItem& item) { return item.value == QStringLiteral("p2"); });
    ASSERT_NE(pitched, dropdown.end());
    EXPECT_FALSE(pitched->enabled);
    EXPECT_EQ(pitched->disabledTooltip, QStringLiteral("Unavailable on this audio backend"));
}

// The rulers grow with the user's text scale, from 76 to at most 112.
TEST_F(AdjustmentPanelWindow, TheRulersFollowTheTextScale)
{
    open();
    QQuickItem* panel = find(QStringLiteral("panel"));
    // Theme.textScale is an attached property, and its type name can only be resolved in the
    // panel's own QML context. An unresolved name would make the later writes do nothing, hence
    // the check for validity.
    QQmlProperty scale(panel, QStringLiteral("Theme.textScale"), qmlContext(panel));
    ASSERT_TRUE(scale.isValid());
    // These heights fit 76 + 12 * (scale - 1), held between 76 and 112: 1.5 gives 82, 2.0 gives
    // 88, 4.0 gives exactly 112, 6.0 would give 136 and is cut to 112, and 0.85 stays at 76.
    const struct {
        double scale;
        double height;
    } cases[] = {{1.0, 76}, {0.85, 76}, {1.5, 82}, {2.0, 88}, {4.0, 112}, {6.0, 112}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scale);
        scale.write(c.scale);
        // Grabbing forces the polish and layout, so the heights read next belong to the scale just
        // written.
        window_->grabWindow();
        for (const char* ruler : {"adjustment-speed-ruler", "adjustment-pitch-ruler"}) {
            EXPECT_EQ(find(QString::fromLatin1(ruler))->height(), c.height) << ruler;
        }
    }
}

// The preset's name is set in the style its line count is measured in, so
// large text wraps it where it is counted to wrap.
TEST_F(AdjustmentPanelWindow, ThePresetDropdownSetsItsTextsAtTheTextScale)
{
    open();
    QQuickItem* panel = find(QStringLiteral("panel"));
    QQmlProperty scale(panel, QStringLiteral("Theme.textScale"), qmlContext(panel));
    ASSERT_TRUE(scale.isValid());
    for (const double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        scale.write(factor);
        const struct {
            const char* name;
            int basePixelSize;
        } texts[] = {{"playbackPresetDropdownText", 16}, {"playbackPresetDropdownFieldLabel", 12}};
        for (const auto& t : texts) {
            QQuickItem* text = find(QString::fromLatin1(t.name));
            ASSERT_NE(text, nullptr) << t.name;
            // At 1.5 the expected sizes are 16 * 1.5 = 24 and 12 * 1.5 = 18; at 1.0 they are the
            // base sizes.
            EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), int(std::lround(t.basePixelSize * factor)))
                << t.name;
        }
    }
}

TEST_F(AdjustmentPanelWindow, PitchLockLinksThePitchToTheSpeed)
{
    f_.store({{QStringLiteral("playback_speed"), 1.5}});
    open();
    click(QStringLiteral("playback-pitch-lock"));
    ASSERT_TRUE(waitUntil([&] { return f_.state().values.lockPitchToSpeed && settled(); }));
    // The controller's state changes first and the view follows, so the icon gets its own wait.
    EXPECT_TRUE(waitUntil([&] { return find(QStringLiteral("adjustment-pitch-linked"))->isVisible(); }));
    EXPECT_EQ(find(QStringLiteral("adjustment-pitch-linked"))->property("size").toDouble(), 18);
    // A speed ratio in semitones is 12 * log2(speed); for 1.5 that is 7.0196, shown as +7.02.
    EXPECT_EQ(find(QStringLiteral("adjustment-pitch-value"))->property("text").toString(),
              QStringLiteral("+7.02 semitones"));
    EXPECT_FALSE(find(QStringLiteral("adjustment-pitch-value"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("adjustment-pitch-ruler"))->isEnabled());
    EXPECT_FALSE(find(QStringLiteral("adjustment-pitch-reset"))->isVisible());
    // Drawn with no opacity instead of being hidden, so it keeps its place in the layout and the
    // value beside it does not shift.
    EXPECT_EQ(find(QStringLiteral("adjustment-pitch-minus"))->opacity(), 0.0) << "an invisible placeholder";
}

TEST_F(AdjustmentPanelWindow, PresetsAndExactValuesGoThroughTheController)
{
    open();
    model_->choosePreset(QStringLiteral("p2"));
    ASSERT_TRUE(waitUntil([&] { return f_.state().selectedPresetId == QStringLiteral("p2") && settled(); }));
    auto* pitchRuler = qobject_cast<AdjustmentRuler*>(find(QStringLiteral("adjustment-pitch-ruler")));
    ASSERT_NE(pitchRuler, nullptr);
    // The ruler gets its value through the view, so it can trail the controller's state. The
    // preset p2 has a pitch of 2.0 and a speed of 1.5.
    EXPECT_TRUE(waitUntil([&] { return pitchRuler->value() == 2.0; }));
    click(QStringLiteral("playbackAdjustmentReset"));
    // Normal is selected under the id none, which is different from having no selected id; the
    // latter means custom values.
    ASSERT_TRUE(waitUntil([&] { return f_.state().selectedPresetId == QStringLiteral("none") && settled(); }));
    EXPECT_TRUE(waitUntil([&] { return pitchRuler->value() == 0.0; })) << "Normal sweeps pitch back to 0.00";

    std::unique_ptr<AdjustmentExactEntry> entry(model_->exactEntry(AdjustmentKind::speed, nullptr));
    // The unique_ptr is to be the sole owner. With a QObject parent the entry could be deleted by
    // that parent as well.
    entry->setParent(nullptr);
    QStringList accepted;
    QObject::connect(entry.get(), &AdjustmentExactEntry::accepted, [&](const QString& text) { accepted << text; });
    // Three decimals are refused with a message and without the accepted signal, which is why the
    // list below holds only the second text.
    entry->submit(QStringLiteral("1.234"));
    EXPECT_EQ(entry->errorText(), QStringLiteral("Enter a number with no more than two decimal places."));
    // A comma is taken as the decimal separator. The signal carries the text as typed, while the
    // controller gets the number 1.25.
    entry->submit(QStringLiteral("1,25"));
    EXPECT_EQ(accepted, QStringList{QStringLiteral("1,25")});
    ASSERT_TRUE(waitUntil([&] { return speed() == 1.25 && settled(); }));
    // Each section's value button opens the exact entry on its own value:
    // the view hands its section's kind back to the panel.
    const struct {
        AdjustmentKind kind;
        const char* button;
        const char* text;
    } exact[] = {{AdjustmentKind::speed, "adjustment-speed-value", "1.25"},
                 {AdjustmentKind::pitch, "adjustment-pitch-value", "0.00"}};
    for (const auto& c : exact) {
        SCOPED_TRACE(c.button);
        EXPECT_EQ(model_->exactValueText(c.kind), QString::fromLatin1(c.text));
        click(QString::fromLatin1(c.button));
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* field = find(QStringLiteral("adjustmentExactInput"));
            // Visibility is not enough, as the field could still be showing the other section's
            // value; the text has to match too.
            return field && field->isVisible() && field->property("text").toString() == QLatin1String(c.text);
        }));
        click(QStringLiteral("textEntryCancel"));
        // The entry must be off the screen before the next round, whose click goes to a button in
        // the panel beneath it.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* field = find(QStringLiteral("adjustmentExactInput"));
            return !field || !field->isVisible();
        }));
    }

}

// The panel's presets go through the shared picker: the name dialog stays
// open with the refusal under the field, the delete asks with the preset's
// name, and a discard goes back after its confirmation.
TEST_F(AdjustmentPanelWindow, PresetsAreNamedDeletedAndDiscardedThroughTheSharedPicker)
{
    open();
    EXPECT_EQ(find(QStringLiteral("playbackPresetDropdownFieldLabel"))->property("text").toString(),
              QStringLiteral("Preset"));
    presetAction("playbackPresetSaveNew");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetNameDialog"); }));
    QQuickItem* field = findAnywhere(QStringLiteral("playbackPresetNameInput"));
    ASSERT_NE(field, nullptr);
    // The text is set as a property and not typed. In lower case it is still refused, so the
    // reserved name is compared without regard to case.
    field->setProperty("text", QStringLiteral("normal"));
    clickAnywhere(QStringLiteral("textEntryConfirm"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* error = findAnywhere(QStringLiteral("textEntryError"));
        return error && error->property("text").toString() == QStringLiteral("Choose a unique name. Normal is reserved.");
    }));
    EXPECT_TRUE(dialogOpen("playbackPresetNameDialog")) << "a refused name keeps the dialog";
    field->setProperty("text", QStringLiteral("Quarter up"));
    clickAnywhere(QStringLiteral("textEntryConfirm"));
    ASSERT_TRUE(waitUntil([&] { return dialogGone("playbackPresetNameDialog") && presetNamed("Quarter up"); }));
    // The id is copied, since the preset it comes from is deleted further down.
    const QString saved = presetNamed(QStringLiteral("Quarter up"))->id;
    // Saving a new preset also selects it, and the delete that follows acts on the selected
    // preset.
    ASSERT_TRUE(waitUntil([&] { return f_.state().selectedPresetId == saved && settled(); }));

    presetAction("playbackPresetDelete");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetDeleteDialog"); }));
    QQuickItem* message = findAnywhere(QStringLiteral("playbackPresetDeleteConfirmMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->property("text").toString(), QStringLiteral("Delete “Quarter up”?"));
    EXPECT_EQ(message->property("maximumLineCount").toInt(), 3);
    clickAnywhere(QStringLiteral("playbackPresetDeleteConfirm"));
    // Waits for the dialog to leave the screen as well, because its modal shade would take the
    // chip click below.
    ASSERT_TRUE(waitUntil([&] {
        return !presetNamed(QStringLiteral("Quarter up")) && settled() && dialogGone("playbackPresetDeleteDialog");
    }));

    // Custom values from "Fast": its discard goes back once confirmed.
    model_->choosePreset(QStringLiteral("p2"));
    ASSERT_TRUE(waitUntil([&] { return f_.state().selectedPresetId == QStringLiteral("p2") && settled(); }));
    click(QStringLiteral("adjustment-speed-chip-1"));
    // Speed 1 with the pitch of 2.0 left from p2 matches no preset, so the selected id is empty.
    // The picker still remembers where the values came from and shows the name with an asterisk.
    ASSERT_TRUE(waitUntil([&] { return !f_.state().selectedPresetId && settled(); }));
    ASSERT_TRUE(waitUntil([&] { return findAnywhere(QStringLiteral("playbackPresetDiscard")) != nullptr; }));
    EXPECT_EQ(find(QStringLiteral("playbackPresetDropdownText"))->property("text").toString(), QStringLiteral("Fast*"));
    clickAnywhere(QStringLiteral("playbackPresetDiscard"));
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetDiscardDialog"); }));
    QObject* discard = window_->findChild<QObject*>(QStringLiteral("playbackPresetDiscardDialog"));
    EXPECT_EQ(discard->property("title").toString(), QStringLiteral("Discard Changes"));
    EXPECT_EQ(findAnywhere(QStringLiteral("playbackPresetDiscardConfirm"))->property("text").toString(),
              QStringLiteral("Discard Changes"));
    clickAnywhere(QStringLiteral("playbackPresetDiscardConfirm"));
    // Discarding selects p2 again, and its stored speed of 1.5 replaces the 1 that the chip had
    // set.
    EXPECT_TRUE(waitUntil([&] { return f_.state().selectedPresetId == QStringLiteral("p2") && settled(); }));
    EXPECT_TRUE(waitUntil([&] { return speed() == 1.5; }));
}

} // namespace
} // namespace tarlo
