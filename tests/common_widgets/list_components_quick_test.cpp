// The list screens' shared pieces in an offscreen window: the library filter
// field, the pull-to-refresh, the artist tile, the row emphasis and the
// preset picker.

#include "tests/common_widgets/shared_components_fixture.h"

#include "common/completer.h"
#include "common_widgets/genre_chips_model.h"
#include "common_widgets/preset_picker_model.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "common_widgets/tarlo_haptics.h"
#include "common_widgets/type_to_filter.h"
#include "features/server/fake_reachability_inputs.h"
#include "routing/app_notice_controller.h"
#include "theme/theme_object.h"
#include "utils/genre_key.h"

#include "tests/support/loopback_http_server.h"
#include "tests/app/object_literals.h"

#include <QFont>
#include <QQmlContext>
#include <QQmlExpression>
#include <QSignalSpy>

namespace tarlo {
namespace {

// A filter's screen that is shown and on top.
TypeFilterHostHooks onStageOnTop()
{
    // Both answers are fixed at yes, so what a test sees depends on the applied text and on no
    // screen state.
    return {.onStage = [] { return true; }, .canHandleKeys = [] { return true; }};
}

using namespace std::chrono_literals;
using test::SharedComponentsTest;
using test::waitUntil;

// Records every haptic that passes the gate while it lives.
struct HapticRecorder {
    // The hook captures this recorder's address, so the recorder must stay in place while it
    // lives. A second one would take the hook over.
    HapticRecorder()
    {
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    }
    // Clears the hook rather than restoring an earlier one, so that no haptic reaches a recorder
    // that is gone.
    ~HapticRecorder() { TarloHaptics::setPerformHook({}); }
    std::vector<Haptic> played;
};

// A list of 50 rows, 400 high (a quarter is 100), under the pull-to-refresh.
class PullToRefreshTest : public SharedComponentsTest {
protected:
    // The context property has to be set before the load, as the QML reads pullState while it is
    // created. The ASSERT at the end leaves this helper, not the calling test.
    void loadList(bool hideSpinner = false)
    {
        engine_.rootContext()->setContextProperty(QStringLiteral("pullState"), &state_);
        // DragOverBounds lets the list be dragged past its top, which is what a pull is made of.
        // The status handler builds a new array with concat and assigns it, so the property keeps
        // the whole sequence for a test to read at the end.
        LOAD(QStringLiteral(R"(
        Item {
            anchors.fill: parent
            ListView {
                id: list
                objectName: "list"
                width: 300; height: 400
                model: 50
                boundsBehavior: Flickable.DragOverBounds
                delegate: Rectangle { width: 300; height: 40; color: index % 2 ? "white" : "gray" }
            }
            TarloRefreshIndicator {
                objectName: "indicator"
                anchors.fill: list
                flickable: list
                refreshState: pullState
                hideSpinner: %1
                property var statuses: []
                onPullStatus: status => statuses = statuses.concat([status])
            }
        })")
                 .arg(hideSpinner ? "true" : "false"));
        list_ = item("list");
        ASSERT_NE(list_, nullptr);
    }

    // Presses at y 40 and drags down (or up) until the pull reaches the
    // target, a few pixels at a time as a hand would.
    void press() { QTest::mousePress(window_.get(), Qt::LeftButton, {}, QPoint(150, y_ = 40)); }
    // The first loop goes down two pixels at a time until the tracker reports at least the target,
    // the second comes back up one at a time until it is no longer above it. From a pull of 30 a
    // target of 20 skips the first loop and uses the second. The pull is read back after each move
    // instead of computed, since a drag's first pixels go to starting it.
    void dragToPull(double target)
    {
        // The limit of 400 moves ends the loop when the target is out of reach. The helper reports
        // nothing then, so the caller's checks have to notice. The 1e-9 absorbs rounding in the
        // pull.
        for (int guard = 0; guard < 400 && (state_.pull() < target - 1e-9 || !state_.tracking()); ++guard) {
            QTest::mouseMove(window_.get(), QPoint(150, y_ += 2), 5);
        }
        for (int guard = 0; guard < 400 && state_.pull() > target + 1e-9; ++guard) {
            QTest::mouseMove(window_.get(), QPoint(150, y_ -= 1), 5);
        }
    }
    void release() { QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(150, y_), 5); }

    // Declared before state_, whose initializer uses it; members are initialized in the order of
    // their declaration. Its time moves when a test calls advance().
    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    // Holds the refresh open until a test completes it: true lets the action return, false makes
    // it throw.
    Completer<bool> answer_;
    int actions_ = 0;
    // The count goes up before the wait, so actions_ tells that a refresh began, not that it
    // finished.
    RefreshIndicatorState state_{[this]() -> QCoro::Task<void> {
                                     ++actions_;
                                     if (!co_await answer_.wait()) {
                                         throw std::runtime_error("server said no");
                                     }
                                 },
                                 timers_};
    QQuickItem* list_ = nullptr;
    int y_ = 40;
};

TEST_F(PullToRefreshTest, TicksAtTheQuartersThenTheThresholdAndLettingGoRefreshes)
{
    HapticRecorder haptics;
    loadList();
    press();
    // Pull targets in logical pixels (a quarter of the list is 100) and
    // the haptics each step adds.
    const struct {
        double pull;
        std::vector<Haptic> adds;
    } steps[] = {
        {30, {Haptic::frequentTick}},  // past 0.25
        {20, {}},                      // back to 0.2: still above 0.19
        {18, {Haptic::frequentTick}},  // below 0.19: the tick back
        {60, {Haptic::frequentTick, Haptic::frequentTick}},
        {80, {Haptic::frequentTick}},
        {100, {Haptic::thresholdOn}},
        {96, {Haptic::thresholdOff}},
        {100, {}}, // not below 0.94 in between: no second threshold
        {90, {}},
        {100, {Haptic::thresholdOn}},
    };
    std::vector<Haptic> expected;
    // Each step is compared with everything played so far. From 18 to 60 the pull passes a quarter
    // again and then a half, hence two ticks; 80 passes three quarters. At 96 the threshold is let
    // go, but it is ready again only below 94, so the next 100 is silent and the one after 90 is
    // not.
    for (const auto& step : steps) {
        dragToPull(step.pull);
        expected.insert(expected.end(), step.adds.begin(), step.adds.end());
        EXPECT_EQ(haptics.played, expected) << "at a pull of " << step.pull;
    }
    EXPECT_TRUE(state_.triggered());
    release();
    ASSERT_TRUE(waitUntil([&] { return actions_ == 1; }));
    EXPECT_TRUE(shown("refreshSpinner"));
    // A raised disc 40 below the top, with a ring 2.5 wide that spins.
    QQuickItem* disc = item("refreshSpinner");
    // Measured against the list rather than the disc's own parent, so offsets of the items in
    // between count too.
    EXPECT_DOUBLE_EQ(disc->mapToItem(list_, QPointF(0, 0)).y(), 40.0);
    EXPECT_DOUBLE_EQ(item("refreshSpinnerShadow")->property("elevation").toDouble(), 2.0);
    EXPECT_DOUBLE_EQ(item("refreshSpinnerRing")->property("strokeWidth").toDouble(), 2.5);
    EXPECT_TRUE(item("refreshSpinnerRing")->property("running").toBool());
    EXPECT_TRUE(state_.refreshing());
    answer_.complete(true);
    // running() covers the action, refreshing() also the settling after it, so the first turns
    // false while the second stays true until the timer has run.
    ASSERT_TRUE(waitUntil([&] { return !state_.running(); }));
    EXPECT_EQ(haptics.played.back(), Haptic::confirm) << "a refresh that worked confirms";
    EXPECT_FALSE(shown("refreshSpinner"));

    // While it settles, the list coming back or a new pull gives no ticks.
    const std::size_t settled = haptics.played.size();
    press();
    // 60 moves of 2 make 120 pixels, past the 100 a threshold would need. The fake time stands
    // still during them, so the whole pull falls into the settling.
    for (int i = 0; i < 60; ++i) {
        QTest::mouseMove(window_.get(), QPoint(150, y_ += 2), 5);
    }
    release();
    EXPECT_EQ(haptics.played.size(), settled);
    EXPECT_EQ(actions_, 1);
    timers_->advance(300ms);
    EXPECT_FALSE(state_.refreshing());
}

TEST_F(PullToRefreshTest, APullThatStartsBelowTheTopGivesNothing)
{
    HapticRecorder haptics;
    loadList();
    list_->setProperty("contentY", 120);
    press();
    // 300 pixels of travel use up the 120 of scrolled content and go on past the top, as the check
    // on contentY confirms.
    for (int i = 0; i < 150; ++i) {
        QTest::mouseMove(window_.get(), QPoint(150, y_ += 2), 5);
    }
    EXPECT_LT(list_->property("contentY").toDouble(), 0) << "the list overscrolled";
    release();
    EXPECT_TRUE(haptics.played.empty());
    // Gives an action that was queued by the release its turn before the count is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(actions_, 0);
}

TEST_F(PullToRefreshTest, AFailingRefreshConfirmsNothingAndStillSettlesAfter300ms)
{
    HapticRecorder haptics;
    loadList(true);
    press();
    // 40 of the 100 needed: this pull ends as canceled and must leave the tracker ready for a
    // second one.
    dragToPull(40);
    release();
    EXPECT_EQ(actions_, 0) << "let go short of the threshold";
    press();
    dragToPull(120);
    release();
    ASSERT_TRUE(waitUntil([&] { return actions_ == 1; }));
    EXPECT_FALSE(shown("refreshSpinner")) << "the spinner-less form";
    // The false makes the action throw. The refresh still ends, without a confirm and with the
    // same 300 ms of settling.
    answer_.complete(false);
    ASSERT_TRUE(waitUntil([&] { return !state_.running(); }));
    EXPECT_EQ(std::count(haptics.played.begin(), haptics.played.end(), Haptic::confirm), 0);
    EXPECT_TRUE(state_.refreshing());
    // The time is moved to one millisecond short of the end and then over it, which pins the
    // duration without a real wait.
    timers_->advance(299ms);
    EXPECT_TRUE(state_.refreshing());
    timers_->advance(1ms);
    EXPECT_FALSE(state_.refreshing());
    const QStringList statuses = item("indicator")->property("statuses").toStringList();
    // The first pull gives drag and canceled, the second the other four. A failed refresh also
    // reports done, so this status does not tell success.
    EXPECT_EQ(statuses, (QStringList{"drag", "canceled", "drag", "armed", "refresh", "done"}));
}

TEST_F(SharedComponentsTest, LibraryFilterFieldSharesAShortRowAndKeepsTextAndFocusAcrossForms)
{
    LOAD(QStringLiteral(R"(
    Item {
        id: host
        objectName: "host"
        property bool shortWindow: true
        property int rowWidth: 1000
        anchors.fill: parent
        ShellScope.adaptiveContext: ({isDesktop: false, isShortHeight: host.shortWindow})
        LibraryFilterField {
            objectName: "filter"
            width: host.rowWidth
            hint: "Search albums..."
            Button { objectName: "sortButton"; text: "Sort"; height: 40 }
        }
    })"),
         1100, 400);
    QObject* host = item("host");
    QQuickItem* field = item("libraryFilterField");
    ASSERT_TRUE(host && field);
    const struct {
        int width;
        double field;
        double padding;
    } widths[] = {{1000, 360, 24}, {400, 200, 12}, {220, 196, 12}};
    // Of 1000 the field takes 360, of 400 it takes half, and of 220 it takes what two paddings of
    // 12 leave: 220 - 24 = 196.
    for (const auto& w : widths) {
        host->setProperty("rowWidth", w.width);
        settle();
        EXPECT_NEAR(field->width(), w.field, 0.01) << w.width;
        EXPECT_NEAR(field->height(), 40, 0.01);
        EXPECT_NEAR(field->mapToItem(item("filter"), QPointF()).x(), w.padding, 0.01) << w.width;
        EXPECT_TRUE(shown("sortButton")) << "the actions share the row";
    }
    EXPECT_NEAR(item("sortButton")->mapToItem(item("filter"), QPointF()).x(), 12 + 196 + 12, 0.01)
        << "12 after the field";

    host->setProperty("rowWidth", 1000);
    field->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    for (char c : {'a', 'b', 'b'}) {
        QTest::keyClick(window_.get(), c);
    }
    // Spied on by its string signature, since the item is known here as a plain QQuickItem without
    // that signal. The three keys typed before are not counted.
    QSignalSpy edits(item("filter"), SIGNAL(edited(QString)));
    host->setProperty("shortWindow", false);
    settle();
    // A field created anew could carry the same text, so the pointer is compared as well; focus
    // and the typing position depend on the item living on.
    EXPECT_EQ(item("libraryFilterField"), field) << "moved, not made again";
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abb"));
    EXPECT_NEAR(field->width(), 1000 - 2 * 24, 0.01) << "aligned with the grid";
    EXPECT_FALSE(shown("sortButton")) << "the tab places its own actions";
    QTest::keyClick(window_.get(), Qt::Key_A);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abba")) << "typing goes on in the same field";
    // One edit for the one key typed after the spy was made: changing the form must not report the
    // unchanged text as an edit.
    EXPECT_EQ(edits.count(), 1);

    QSignalSpy cleared(item("filter"), SIGNAL(cleared()));
    click("libraryFilterFieldClear");
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(field->property("text").toString(), QString());
    settle();
    EXPECT_FALSE(shown("libraryFilterFieldClear")) << "the clear control shows only with text";
}


// A host of three presets (the third cannot be chosen) that records what
// the picker asks of it.
class PresetPickerTest : public SharedComponentsTest {
protected:
    static PresetPickerLabels labels()
    {
        PresetPickerLabels l;
        l.fieldLabel = QStringLiteral("Preset");
        l.actionsTooltip = QStringLiteral("Preset actions");
        l.saveNew = QStringLiteral("Save as New Preset");
        l.nameLabel = QStringLiteral("Preset name");
        l.updateNamed = [](const QString& n) { return QStringLiteral("Update “%1”").arg(n); };
        l.renameNamed = [](const QString& n) { return QStringLiteral("Rename “%1”…").arg(n); };
        l.deleteNamed = [](const QString& n) { return QStringLiteral("Delete “%1”").arg(n); };
        l.deleteConfirm = [](const QString& n) { return QStringLiteral("Delete “%1”?").arg(n); };
        l.discardConfirm = [](const QString& n) {
            return QStringLiteral("Discard your changes and go back to “%1”?").arg(n);
        };
        return l;
    }

    // Each callback writes one line to calls and changes no input, so the picker goes on showing
    // what setInput() gave it. That lets a test tell a request from its effect.
    PresetPickerCallbacks callbacks()
    {
        PresetPickerCallbacks c;
        c.onSelected = [this](QString id) { calls << QStringLiteral("select ") + id; };
        c.onUpdate = [this](QString id) { calls << QStringLiteral("update ") + id; };
        // Stays suspended until the test completes nameAnswer, which keeps the dialog in its
        // checking state. The result is an error text, or none when the name is accepted.
        c.onSaveNew = [this](QString name) -> QCoro::Task<std::optional<QString>> {
            calls << QStringLiteral("save ") + name;
            co_return co_await nameAnswer.wait();
        };
        c.onRename = [this](QString id, QString name) -> QCoro::Task<std::optional<QString>> {
            calls << QStringLiteral("rename ") + id + QLatin1Char(' ') + name;
            co_return std::nullopt;
        };
        c.onDelete = [this](QString id) -> QCoro::Task<void> {
            calls << QStringLiteral("delete ") + id;
            co_return;
        };
        c.onDiscard = [this](QString id) -> QCoro::Task<void> {
            calls << QStringLiteral("discard ") + id;
            co_return;
        };
        return c;
    }

    // No selected id stands for custom values, the origin is the preset they began from, and the
    // target is the one that update and rename act on. Entry c cannot be chosen and carries the
    // reason for it.
    void setInput(std::optional<QString> selected, std::optional<QString> origin, std::optional<QString> target)
    {
        PresetPickerInput input;
        input.keyPrefix = QStringLiteral("playbackPreset");
        input.defaultIcon = QStringLiteral("speed");
        input.entries = {{QStringLiteral("a"), QStringLiteral("Slow"), QString(), true, std::nullopt},
                         {QStringLiteral("b"), QStringLiteral("Fast"), QString(), true, std::nullopt},
                         {QStringLiteral("c"), QStringLiteral("Broken"), QString(), false, QStringLiteral("Needs pitch")}};
        input.selectedId = selected;
        input.originId = origin;
        input.actionTargetId = target;
        model.setInput(input);
    }

    // Give the model its input first: the helper waits for the dropdown, whose name begins with
    // the input's key prefix. The Loader lets a test destroy the picker alone by turning
    // showPicker off, while the window and the model live on.
    void loadPicker(int width = 500, double textScale = 1)
    {
        engine_.rootContext()->setContextProperty(QStringLiteral("pickerModel"), &model);
        LOAD(QStringLiteral(R"(
        Item {
            objectName: "host"
            property bool showPicker: true
            anchors.fill: parent
            Theme.textScale: %2
            Loader {
                active: parent.showPicker
                sourceComponent: PresetPicker { objectName: "picker"; width: %1; height: 56; picker: pickerModel }
            }
        })")
                 .arg(width)
                 .arg(textScale));
        ASSERT_TRUE(waitUntil([&] { return item("playbackPresetDropdown") != nullptr; }));
    }

    // Opens the actions menu and picks the item of that key.
    void menuItem(const char* key)
    {
        click("playbackPresetActions");
        QQuickItem* entry = nullptr;
        // The item can exist before the menu is laid out. Without a height its centre is no place
        // to click, so the wait asks for visibility and size, and settle() lets the menu come to
        // rest.
        ASSERT_TRUE(waitUntil([&] { return (entry = item(key)) && entry->isVisible() && entry->height() > 0; })) << key;
        settle();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(entry));
    }
    // Searches the QObject children, because a Qt Quick popup is no QQuickItem. A dialog not
    // created yet counts as closed.
    bool dialogOpen(const char* name) const
    {
        QObject* dialog = window_->findChild<QObject*>(QString::fromLatin1(name));
        return dialog && dialog->property("opened").toBool();
    }

    QStringList calls;
    Completer<std::optional<QString>> nameAnswer;
    // Declared last, so it is destroyed before calls and nameAnswer, which its callbacks use.
    PresetPickerModel model{labels(), callbacks()};
};

TEST_F(PresetPickerTest, CustomValuesShowTheirOriginWithAStarAndDiscardGoesBackAfterConfirming)
{
    setInput(std::nullopt, QStringLiteral("b"), QStringLiteral("b"));
    loadPicker();
    EXPECT_EQ(item("playbackPresetDropdownText")->property("text").toString(), QStringLiteral("Fast*"));
    ASSERT_TRUE(shown("playbackPresetDiscard"));
    EXPECT_TRUE(item("playbackPresetDiscard")->property("textForm").toBool());
    click("playbackPresetDiscard");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetDiscardDialog"); }));
    EXPECT_EQ(item("playbackPresetDiscardConfirmMessage")->property("text").toString(),
              QStringLiteral("Discard your changes and go back to “Fast”?"));
    // Waiting for the dialog to close before looking at calls gives a wrong discard the time to
    // show up.
    click("playbackPresetDiscardConfirmCancel");
    ASSERT_TRUE(waitUntil([&] { return !dialogOpen("playbackPresetDiscardDialog"); }));
    EXPECT_TRUE(calls.isEmpty()) << "cancel answers no";
    click("playbackPresetDiscard");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetDiscardDialog"); }));
    click("playbackPresetDiscardConfirm");
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
    EXPECT_EQ(calls, QStringList{"discard b"});

    // The discard control's form and presence follow the host's state.
    const struct {
        const char* name;
        std::optional<QString> selected, origin;
        int width;
        bool shown, textForm;
    } cases[] = {
        {"a preset selected", QStringLiteral("a"), QStringLiteral("a"), 500, false, false},
        {"custom without origin", std::nullopt, std::nullopt, 500, false, false},
        {"custom from a preset that cannot be chosen", std::nullopt, QStringLiteral("c"), 500, false, false},
        {"narrower than 420", std::nullopt, QStringLiteral("a"), 419, true, false},
        {"at 420", std::nullopt, QStringLiteral("a"), 420, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setInput(c.selected, c.origin, std::nullopt);
        // The width is changed on the living picker, so the form has to follow a resize as well as
        // new input. 419 and 420 sit on both sides of the limit.
        item("picker")->setWidth(c.width);
        settle();
        ASSERT_EQ(shown("playbackPresetDiscard"), c.shown);
        if (c.shown) {
            EXPECT_EQ(item("playbackPresetDiscard")->property("textForm").toBool(), c.textForm);
        }
    }
}

TEST_F(PresetPickerTest, ChoosingAppliesOnlyAnotherPresetThatCanBeChosen)
{
    setInput(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"));
    loadPicker();
    // Opens the list, waits until the entry has a size, clicks it and waits for the popup to
    // close. For an entry that cannot be chosen the click must leave the popup open, so Escape
    // closes it and the same final wait holds for both cases.
    const auto choose = [&](const char* option, bool closes = true) {
        click("playbackPresetDropdown");
        QQuickItem* entry = nullptr;
        ASSERT_TRUE(waitUntil([&] { return (entry = item(option)) && entry->isVisible() && entry->height() > 0; }));
        settle();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(entry));
        QObject* popup = item("playbackPresetDropdown")->property("popup").value<QObject*>();
        if (!closes) {
            EXPECT_FALSE(entry->isEnabled());
            QCoreApplication::processEvents();
            EXPECT_TRUE(popup->property("opened").toBool()) << "a disabled entry takes no click";
            QTest::keyClick(window_.get(), Qt::Key_Escape);
        }
        ASSERT_TRUE(waitUntil([&] { return !popup->property("opened").toBool(); }));
    };
    // Opened by hand here, because the check for a missing custom entry means something only while
    // the list is built.
    click("playbackPresetDropdown");
    ASSERT_TRUE(waitUntil([&] { return shown("playbackPresetOption-b"); }));
    EXPECT_EQ(item("playbackPresetOption-custom"), nullptr) << "no custom entry while a preset is selected";
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !shown("playbackPresetOption-b"); }));
    choose("playbackPresetOption-a");
    EXPECT_TRUE(calls.isEmpty()) << "the selected preset again";
    choose("playbackPresetOption-c", false);
    EXPECT_TRUE(calls.isEmpty()) << "a preset that cannot be chosen";
    choose("playbackPresetOption-b");
    EXPECT_EQ(calls, QStringList{"select b"});
    EXPECT_EQ(item("playbackPresetDropdownText")->property("text").toString(), QStringLiteral("Slow"))
        << "the host decides what is selected";

    // Without a selection or an origin the values are custom with no preset behind them, so the
    // field reads Custom without a star, and the list now has the custom entry that was missing
    // before.
    setInput(std::nullopt, std::nullopt, std::nullopt);
    settle();
    EXPECT_EQ(item("playbackPresetDropdownText")->property("text").toString(), QStringLiteral("Custom"));
    calls.clear();
    choose("playbackPresetOption-custom");
    EXPECT_TRUE(calls.isEmpty()) << "the custom entry applies nothing";
}

TEST_F(PresetPickerTest, ALongNameTakesUpToThreeLines)
{
    setInput(QStringLiteral("a"), std::nullopt, std::nullopt);
    loadPicker(400);
    EXPECT_EQ(item("picker")->property("lineCount").toInt(), 1);
    PresetPickerInput input;
    input.keyPrefix = QStringLiteral("playbackPreset");
    // The trailing space keeps the repeated copies apart as words, so that the text can wrap
    // between them.
    const QString words = QStringLiteral("Evening listening with the windows open ");
    // One copy needs two lines at this width; twelve would need far more than three and stop
    // there.
    for (const auto& [repeat, lines] : {std::pair{1, 2}, std::pair{12, 3}}) {
        input.entries = {{QStringLiteral("a"), words.repeated(repeat), QString(), true, std::nullopt}};
        input.selectedId = QStringLiteral("a");
        model.setInput(input);
        settle();
        EXPECT_EQ(item("picker")->property("lineCount").toInt(), lines) << repeat;
    }
}

TEST_F(PresetPickerTest, TheFieldDrawsTheNameInTheStyleItsLinesAreCountedIn)
{
    // Counted and drawn in body large at the text scale, so the field
    // makes room for the lines the name takes, the first one included.
    const struct {
        const char* name;
        int lines;
    } cases[] = {{"Night", 1}, {"Evening listening with the windows open", 3}};
    PresetPickerInput input;
    input.keyPrefix = QStringLiteral("playbackPreset");
    input.selectedId = QStringLiteral("a");
    // The picker is loaded with an empty name, so that the names below arrive as changes to a
    // living field, at the scale already set.
    input.entries = {{QStringLiteral("a"), QString(), QString(), true, std::nullopt}};
    model.setInput(input);
    loadPicker(400, 1.5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        input.entries = {{QStringLiteral("a"), QString::fromLatin1(c.name), QString(), true, std::nullopt}};
        model.setInput(input);
        settle();
        QQuickItem* text = item("playbackPresetDropdownText");
        QQuickItem* dropdown = item("playbackPresetDropdown");
        ASSERT_TRUE(text && dropdown);
        ASSERT_EQ(item("picker")->property("lineCount").toInt(), c.lines);
        EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), 24) << "16 at a scale of 1.5";
        // Drawn a little wider than it is counted, never in more lines.
        EXPECT_LE(text->property("lineCount").toInt(), c.lines);
        // Without this check a name that was cut off would pass the line limit too.
        EXPECT_FALSE(text->property("truncated").toBool());
        EXPECT_LE(text->mapToItem(dropdown, QPointF(0, text->height())).y(), dropdown->height())
            << "the name stays inside the field";
    }
}

TEST_F(PresetPickerTest, NamesAreAskedForCheckedByTheHostAndCancelCallsNothing)
{
    setInput(QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("a"));
    loadPicker();
    menuItem("playbackPresetSaveNew");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetNameDialog"); }));
    // The pointer is kept for the later openings too, so the dialog has to reuse its input instead
    // of creating a new one.
    QQuickItem* field = item("playbackPresetNameInput");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->property("text").toString(), QString()) << "a new preset starts empty";
    click("textEntryCancel");
    ASSERT_TRUE(waitUntil([&] { return !dialogOpen("playbackPresetNameDialog"); }));
    EXPECT_TRUE(calls.isEmpty());

    menuItem("playbackPresetSaveNew");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetNameDialog") && field->hasActiveFocus(); }));
    for (char c : std::string("Night")) {
        QTest::keyClick(window_.get(), c);
    }
    QTest::keyClick(window_.get(), Qt::Key_Return);
    // Read right after the key without a wait: the host's coroutine writes to calls before it
    // first suspends.
    EXPECT_EQ(calls, QStringList{"save Night"});
    settle();
    EXPECT_FALSE(item("textEntryConfirm")->isEnabled()) << "no second submission while the host checks";
    // The completed answer resumes the host's check. Being a text it counts as a refusal, so the
    // dialog stays open, shows it and can be submitted again.
    nameAnswer.complete(QStringLiteral("That name is taken"));
    ASSERT_TRUE(waitUntil([&] { return item("textEntryConfirm")->isEnabled(); }));
    EXPECT_EQ(item("textEntryError")->property("text").toString(), QStringLiteral("That name is taken"));
    EXPECT_TRUE(dialogOpen("playbackPresetNameDialog"));
    click("textEntryCancel");
    ASSERT_TRUE(waitUntil([&] { return !dialogOpen("playbackPresetNameDialog"); }));

    // Renaming starts from the target's name; an accepted name closes the dialog.
    calls.clear();
    menuItem("playbackPresetRename");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetNameDialog") && field->hasActiveFocus(); }));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Slow"));
    EXPECT_EQ(item("textEntryError")->property("text").toString(), QString()) << "no error of the last opening";
    // Typed after the present name, which gives Slow2; a field that selected its text on opening
    // would give 2.
    QTest::keyClick(window_.get(), Qt::Key_2);
    click("textEntryConfirm");
    ASSERT_TRUE(waitUntil([&] { return !dialogOpen("playbackPresetNameDialog"); }));
    EXPECT_EQ(calls, QStringList{"rename a Slow2"});

    calls.clear();
    menuItem("playbackPresetUpdate");
    EXPECT_TRUE(waitUntil([&] { return calls == QStringList{"update a"}; })) << "an update needs no confirmation";
}

TEST_F(PresetPickerTest, DeleteAsksFirstAndAPickerGoneMeanwhileCallsNothing)
{
    setInput(QStringLiteral("a"), std::nullopt, QStringLiteral("a"));
    loadPicker();
    menuItem("playbackPresetDelete");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetDeleteDialog"); }));
    // The first delete item is the one for the preset that cannot be chosen.
    EXPECT_EQ(item("playbackPresetDeleteConfirmMessage")->property("text").toString(), QStringLiteral("Delete “Broken”?"));
    click("playbackPresetDeleteConfirm");
    ASSERT_TRUE(waitUntil([&] { return !calls.isEmpty(); }));
    // The delete goes to c although a is the action target: the click landed on the entry for c,
    // so the id has to come from the entry's own preset.
    EXPECT_EQ(calls, QStringList{"delete c"});

    calls.clear();
    menuItem("playbackPresetDelete");
    ASSERT_TRUE(waitUntil([&] { return dialogOpen("playbackPresetDeleteDialog"); }));
    // Destroys the picker while its question is open, and the wait makes sure that it is really
    // gone. Events are then run so that a late answer would still reach calls and fail the test.
    item("host")->setProperty("showPicker", false);
    ASSERT_TRUE(waitUntil([&] { return item("picker") == nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(SharedComponentsTest, ArtistTileCornersFollowTheShapeAndOnlyAGivenLongPressPlaysItsHaptic)
{
    HapticRecorder haptics;
    // The handlers count in properties of the tiles, which keeps taps, holds and right clicks
    // apart. The first tile leaves longPressEnabled unset, the second sets it.
    LOAD(QStringLiteral(R"(
    Row {
        ArtistGridTile {
            objectName: "plain"; width: 160; height: 220; name: "Nina Simone"; cardShape: "circle"
            property int taps: 0; property int holds: 0; property int secondary: 0
            onTapped: taps++; onLongPressed: holds++; onSecondaryTapped: secondary++
        }
        ArtistGridTile {
            objectName: "holdable"; width: 160; height: 220; name: "Sade"; longPressEnabled: true
            property int holds: 0
            onLongPressed: holds++
        }
    })"));
    QQuickItem* plain = item("plain");
    QQuickItem* holdable = item("holdable");
    ASSERT_TRUE(plain && holdable);
    auto* cover = plain->findChild<QQuickItem*>(QStringLiteral("artistTileCover"));
    auto* name = plain->findChild<QQuickItem*>(QStringLiteral("artistTileName"));
    ASSERT_TRUE(cover && name);
    EXPECT_NEAR(cover->width(), cover->height(), 0.01) << "square artwork";
    // The cover is as large as the width allows, unless the height left after the name and a gap
    // of 6 is smaller. A name 20 high would leave 220 - 6 - 20 = 194, so the 160 of the width
    // would win.
    EXPECT_NEAR(cover->width(), std::min(160.0, 220 - 6 - name->height()), 0.01);
    EXPECT_EQ(cover->property("placeholderIcon").toString(), QStringLiteral("person_outline"));
    EXPECT_EQ(name->property("maximumLineCount").toInt(), 4);
    // Evaluates the expression in the tile's own QML context, so the expected values come from the
    // theme in force there and not from numbers copied into the test.
    const auto themed = [&](const char* expression) {
        return QQmlExpression(qmlContext(plain), plain, QString::fromLatin1(expression)).evaluate();
    };
    EXPECT_EQ(name->property("font").value<QFont>(), themed("Theme.text.bodySmall").value<QFont>()) << "small body";
    // One ink over the whole tile, in the theme's medium corners.
    auto* ink = plain->findChild<QQuickItem*>(QStringLiteral("artistTileInk"));
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->size(), plain->size());
    EXPECT_DOUBLE_EQ(ink->property("radius").toDouble(), themed("Theme.data.mdRadius").toDouble());
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, centreOf(plain));
    EXPECT_GT(ink->opacity(), 0) << "pressed";
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centreOf(plain));
    // Moves the pointer off the tile, since it would otherwise stay hovered and keep its ink.
    QTest::mouseMove(window_.get(), QPoint(700, 500));
    EXPECT_EQ(ink->opacity(), 0) << "neither pressed nor hovered";
    EXPECT_EQ(plain->property("taps").toInt(), 1);
    plain->setProperty("taps", 0);

    const struct {
        const char* shape;
        double radius; // of the placeholder; a circle is half its side
    } shapes[] = {{"circle", -1}, {"square", 0}, {"rounded", 12}, {"", 12}};
    for (const auto& shape : shapes) {
        plain->setProperty("cardShape", QString::fromLatin1(shape.shape));
        settle();
        auto* placeholder = cover->findChild<QQuickItem*>(QStringLiteral("coverArtPlaceholder"));
        ASSERT_NE(placeholder, nullptr);
        // A negative radius marks the circle. Its value is taken from the cover, so a cover 160
        // wide expects 80.
        const double expected = shape.radius < 0 ? cover->width() / 2 : shape.radius;
        EXPECT_NEAR(placeholder->property("radius").toDouble(), expected, 0.01) << shape.shape;
    }

    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(plain));
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, centreOf(plain));
    EXPECT_EQ(plain->property("taps").toInt(), 1);
    EXPECT_EQ(plain->property("secondary").toInt(), 1);

    // Held past the press-and-hold time: only the tile with a long press acts.
    for (QQuickItem* tile : {plain, holdable}) {
        auto* area = tile->findChild<QQuickItem*>(QStringLiteral("artistTileArea"));
        // The signal of the inner area is awaited instead of the tile's own, because it is sent
        // for both tiles. That proves the press was long enough on the first tile too, whose count
        // has to stay 0.
        QSignalSpy held(area, SIGNAL(pressAndHold(QQuickMouseEvent*)));
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, centreOf(tile));
        ASSERT_TRUE(held.wait(5000));
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centreOf(tile));
    }
    EXPECT_EQ(plain->property("holds").toInt(), 0);
    EXPECT_EQ(holdable->property("holds").toInt(), 1);
    EXPECT_EQ(haptics.played, std::vector<Haptic>{Haptic::longPress});
}

TEST_F(SharedComponentsTest, TypedTextShowsLargeWhileTypingThenAsABadgeThatClears)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    // Declared before the filter, which is given its address, so it is destroyed after it.
    LibraryTypeFilterOwners owners;
    TypeToFilter filter(&owners, onStageOnTop(), timers);
    engine_.rootContext()->setContextProperty(QStringLiteral("typeFilter"), &filter);
    LOAD(QStringLiteral(R"(
    Item {
        anchors.fill: parent
        TypeFilterBadge {
            id: badge; objectName: "badge"; width: parent.width
            text: typeFilter.query
            onCleared: typeFilter.clearTypeFilter()
        }
        Item {
            objectName: "listArea"; anchors.top: badge.bottom; anchors.bottom: parent.bottom; width: parent.width
            TypeFilterOverlay { objectName: "overlay"; text: typeFilter.text; active: typeFilter.active }
        }
    })"));
    EXPECT_EQ(item("typeFilterBadgeText"), nullptr) << "a hidden badge makes no parts";
    // The spaces tell the two forms apart: the overlay shows the text as typed, the badge the
    // trimmed query.
    filter.applyTypeFilterText(QStringLiteral(" m "));
    settle();
    EXPECT_TRUE(shown("overlay"));
    EXPECT_EQ(item("typeFilterOverlayText")->property("text").toString(), QStringLiteral(" m ")) << "as typed";
    EXPECT_EQ(item("overlay")->height(), item("listArea")->height()) << "over the whole list";
    EXPECT_EQ(item("typeFilterBadgeText")->property("text").toString(), QStringLiteral("Filtering: \"m\""));
    timers->advance(900ms);
    EXPECT_FALSE(shown("overlay"));
    EXPECT_TRUE(shown("badge"));

    filter.applyTypeFilterText(QStringLiteral("!!"));
    settle();
    EXPECT_TRUE(shown("overlay"));
    EXPECT_FALSE(shown("badge")) << "nothing to filter by";
    EXPECT_EQ(item("typeFilterBadgeClear"), nullptr) << "its parts go with it";
    filter.applyTypeFilterText(QStringLiteral("ab"));
    settle();
    // The click travels from the badge's signal through clearTypeFilter() to the filter, which
    // drops its text and leaves no active owner behind.
    click("typeFilterBadgeClear");
    EXPECT_EQ(filter.text(), QString());
    EXPECT_FALSE(owners.active());
    settle();
    EXPECT_FALSE(shown("badge"));
    EXPECT_FALSE(shown("overlay"));
    window_.reset(); // before the filter it binds to
}

TEST_F(PresetPickerTest, MarkupInNamesTitlesAndTypedTextIsShownAsTextAndNothingIsFetched)
{
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}");
    });
    // The path names where the text is used, so a request seen by the server tells which view
    // fetched it.
    const auto markup = [&](const char* path) {
        return QStringLiteral("<img src='http://127.0.0.1:%1/%2'>").arg(server.port()).arg(QLatin1String(path));
    };
    PresetPickerInput input;
    input.keyPrefix = QStringLiteral("playbackPreset");
    input.entries = {{QStringLiteral("a"), markup("preset"), QString(), true, std::nullopt},
                     {QStringLiteral("b"), markup("disabled"), QString(), false, markup("reason")}};
    input.originId = QStringLiteral("a");
    input.actionTargetId = QStringLiteral("a");
    model.setInput(input);
    auto timers = std::make_shared<test::FakeTimerSource>();
    LibraryTypeFilterOwners owners;
    TypeToFilter filter(&owners, onStageOnTop(), timers);
    filter.applyTypeFilterText(markup("typed"));
    engine_.rootContext()->setContextProperty(QStringLiteral("typeFilter"), &filter);
    engine_.rootContext()->setContextProperty(QStringLiteral("artistMarkup"), markup("artist"));
    engine_.rootContext()->setContextProperty(QStringLiteral("controlMarkup"), markup("control"));
    loadPicker();
    // The rest of the window: a tile, the typed text's views and a rich-text control.
    QQmlComponent extra(&engine_);
    extra.setData(QByteArrayLiteral(R"(
    import QtQuick
    import "qrc:/tarlo/qml"
    Item {
        width: 800; height: 500; y: 80
        ArtistGridTile { objectName: "tile"; width: 160; height: 220; name: artistMarkup }
        TypeFilterBadge { x: 200; width: 400; text: typeFilter.query }
        Item { x: 200; y: 60; width: 400; height: 300
            TypeFilterOverlay { text: typeFilter.text; active: typeFilter.active } }
        Text { objectName: "control"; y: 400; visible: false; textFormat: Text.RichText }
    })"),
                  QUrl());
    std::unique_ptr<QObject> views(extra.create(engine_.rootContext()));
    ASSERT_NE(views, nullptr) << extra.errorString().toStdString();
    auto* viewItem = qobject_cast<QQuickItem*>(views.get());
    // Sets the visual parent alone. The unique_ptr still owns the items, and it is reset before
    // the window at the end.
    viewItem->setParentItem(window_->contentItem());

    // Opens the menu and then the list, so that the texts in both are built and would start a
    // fetch if they were read as markup.
    click("playbackPresetActions");
    ASSERT_TRUE(waitUntil([&] { return shown("playbackPresetRename"); }));
    click("playbackPresetDropdown");
    settle();
    for (const char* name : {"playbackPresetDropdownText", "artistTileName", "typeFilterBadgeText",
                             "typeFilterOverlayText"}) {
        QQuickItem* text = item(name);
        ASSERT_NE(text, nullptr) << name;
        EXPECT_TRUE(text->property("text").toString().contains(QStringLiteral("<img"))) << name << " shows the markup";
    }
    settle();

    // The same markup as rich text is fetched: the server would have seen ours.
    QQuickItem* control = item("control");
    // The control runs last. It proves that the server would notice a fetch at all; without it an
    // empty list of requests would also fit a server that hears nothing.
    control->setProperty("text", markup("control"));
    control->setVisible(true);
    settle();
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    // The list covers the whole test, so a request from one of the earlier views would show up
    // here with its own path.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path, QStringLiteral("/control"));
    }
    views.reset();
    window_.reset(); // before the filter it binds to
}

TEST_F(SharedComponentsTest, RowActionsStayDimUntilTheRowIsHoveredHighlightedOrFocused)
{
    LOAD(QStringLiteral(R"(
    Column {
        TextField { objectName: "before"; width: 200 }
        TrackRowHoverRegion {
            id: row
            objectName: "row"
            Rectangle { width: 400; height: 60; color: "white" }
            QuietUntilEmphasized {
                x: 250; y: 10
                Row {
                    ActionEmphasis { objectName: "likeAction"; persistent: true; Button { objectName: "like"; text: "Like" } }
                    ActionEmphasis { objectName: "moreAction"; Button { objectName: "more"; text: "More" } }
                }
            }
        }
        Rectangle { objectName: "away"; width: 400; height: 60; color: "gray" }
        QuietUntilEmphasized {
            ActionEmphasis { objectName: "loneAction"; Button { text: "More" } }
        }
    })"));
    // The comparisons below ask for exact opacities, which a fade still running would not give.
    qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(item("row"), true))->setReduceMotion(true);
    const auto opacities = [&] {
        settle();
        return std::pair{item("likeAction")->opacity(), item("moreAction")->opacity()};
    };
    ASSERT_TRUE(waitUntil([&] { return opacities() == std::pair{1.0, 0.35}; })) << "a persistent action stays shown";
    EXPECT_DOUBLE_EQ(item("loneAction")->opacity(), 1.0) << "no row around: nothing dims";

    QTest::mouseMove(window_.get(), centreOf(item("row")));
    EXPECT_TRUE(waitUntil([&] { return opacities() == std::pair{1.0, 1.0}; })) << "hovered";
    // Hover ends with a move to a place outside the row; without it the row would stay emphasized
    // and hide the effect of forcedEmphasis.
    QTest::mouseMove(window_.get(), centreOf(item("away")));
    EXPECT_TRUE(waitUntil([&] { return opacities() == std::pair{1.0, 0.35}; })) << "left";

    item("row")->setProperty("forcedEmphasis", true);
    EXPECT_TRUE(waitUntil([&] { return opacities() == std::pair{1.0, 1.0}; })) << "highlighted";
    item("row")->setProperty("forcedEmphasis", false);
    EXPECT_TRUE(waitUntil([&] { return opacities() == std::pair{1.0, 0.35}; }));

    // Tab from the field lands on the first action, not on the wrapper.
    item("before")->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return item("before")->hasActiveFocus(); }));
    QTest::keyClick(window_.get(), Qt::Key_Tab);
    EXPECT_TRUE(waitUntil([&] { return window_->activeFocusItem() == item("like"); }));
    EXPECT_TRUE(waitUntil([&] { return opacities() == std::pair{1.0, 1.0}; })) << "the focus reached the actions";
    // With the pointer away and forcedEmphasis off, focus is the one reason left for full opacity,
    // so taking it out of the row has to dim the plain action.
    item("before")->forceActiveFocus();
    EXPECT_TRUE(waitUntil([&] { return opacities() == std::pair{1.0, 0.35}; }));
}

TEST_F(SharedComponentsTest, GenreChipsOpenTheirGenreOrSayThePageIsOffAndOfferTheSetting)
{
    bool pageOn = true;
    QStringList opened;
    int settingsOpened = 0;
    AppNoticeController notices;
    // The hooks capture by reference, so turning pageOn off later changes what the same chips do,
    // with no new model or reload.
    GenreChipsModel model({[&] { return pageOn; }, [&](const QString& key) { opened << key; }, &notices,
                           [&] { ++settingsOpened; }});
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}");
    });
    const QString markup = QStringLiteral("<img src='http://127.0.0.1:%1/genre'>").arg(server.port());
    // The key in a chip's name is lower case without the hyphen: Hip-Hop becomes hiphop, the form
    // passed to the opening hook as well.
    model.setGenres({QStringLiteral("Hip-Hop"), QStringLiteral("Jazz"), markup});
    engine_.rootContext()->setContextProperty(QStringLiteral("genreModel"), &model);
    LOAD(QStringLiteral(R"(GenreChips { objectName: "chips"; width: 300; model: genreModel })"));
    ASSERT_TRUE(shown("genre-chip-hiphop"));
    click("genre-chip-hiphop");
    EXPECT_EQ(opened, QStringList{"hiphop"});

    pageOn = false;
    click("genre-chip-jazz");
    EXPECT_EQ(opened.size(), 1);
    ASSERT_TRUE(notices.current());
    EXPECT_EQ(notices.current()->message, QStringLiteral("Genre page disabled"));
    EXPECT_EQ(notices.current()->actionLabel, QStringLiteral("Show"));
    notices.runAction();
    EXPECT_EQ(settingsOpened, 1);

    // The markup chip shows its text as it stands, and nothing is fetched.
    settle();
    const QString key = genreKeyOf(markup);
    QQuickItem* chip = item(("genre-chip-" + key).toUtf8().constData());
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->property("contentItem").value<QQuickItem*>()->property("text").toString(), markup);
    // The text being unchanged is not enough: an item that reads its text as markup returns the
    // same string. So the format is checked too.
    EXPECT_EQ(chip->property("contentItem").value<QQuickItem*>()->property("textFormat").toInt(), int(Qt::PlainText));
    settle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());

    model.setGenres({});
    settle();
    EXPECT_FALSE(shown("chips")) << "no genres, nothing";
}

} // namespace
} // namespace tarlo
