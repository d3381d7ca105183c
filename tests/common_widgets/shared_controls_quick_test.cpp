// The notice cards, the confirm dialog, the filter views and the small
// shared controls in an offscreen window, driven by pointer and keys.

#include "tests/common_widgets/shared_components_fixture.h"

#include "common/app_localizations.h"
#include "common_widgets/shared_controls.h"
#include "common_widgets/tarlo_haptics.h"
#include "routing/app_notice_controller.h"
#include "theme/icon_set.h"
#include "theme/theme_object.h"
#include "tests/app/object_literals.h"
#include "support/font_expectations.h"

#include <QQmlContext>
#include <QQmlProperty>
#include <QSignalSpy>

#include <cmath>
#include <functional>

namespace tarlo {
namespace {

using test::SharedComponentsTest;
using test::waitUntil;

// Records every haptic that passes the gate while it lives.
struct HapticRecorder {
    // The hook is static state of TarloHaptics and captures this, so a recorder must stay where it
    // was built and live until its destructor clears the hook. The kind is kept and the platform
    // feedback is ignored.
    HapticRecorder()
    {
        TarloHaptics::setPerformHook([this](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    }
    ~HapticRecorder()
    {
        // An empty function takes the hook out before the vector it writes to is destroyed. The
        // default preferences go back as well, because a test may have changed them while
        // recording and the next one must not inherit that.
        TarloHaptics::setPerformHook({});
        TarloHaptics::setPrefs(HapticsPrefs{});
    }
    // Kinds in the order they were played, so a test can compare a whole sequence and clear it
    // between steps.
    std::vector<Haptic> played;
};

// The theme's colours as the window's items see them ("on..." names would
// be signal handlers: their inks end in "Ink").
constexpr const char* kRoles = R"(
    Item {
        objectName: "roles"
        property color error: Theme.colors.error
        property color errorInk: Theme.colors.onError
        property color accentFill: Theme.colors.accentFill
        property color controlFill: Theme.colors.controlFill
        property color controlInk: Theme.colors.onControlFill
        property color errorContainer: Theme.colors.errorContainer
        property color errorContainerInk: Theme.colors.onErrorContainer
        property color success: Theme.colors.success
        property color inverseSurface: Theme.colors.inverseSurface
        property color inverseSurfaceInk: Theme.colors.onInverseSurface
    })";

// Reads a QML property by name. A name the object doesn't have gives an invalid colour instead of
// a failure, and near() would take that for black, so a new role has to be added to kRoles before
// it is asked for here.
QColor colorOf(QObject* object, const char* property)
{
    return QQmlProperty::read(object, QString::fromLatin1(property)).value<QColor>();
}

// Compares channel by channel and ignores alpha. With the default tolerance, 200 against 203
// passes and 200 against 204 does not. That leaves room for the rounding of blended and rendered
// colours, while roles that are passed on unchanged are compared with EXPECT_EQ instead.
bool near(const QColor& a, const QColor& b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Shows the same text once per level through one controller and one host, and reads the icon, its
// ink and its disc back from the pill. The expected colours come from the theme by way of kRoles,
// so a changed palette does not break the test.
TEST_F(SharedComponentsTest, TheNoticePillTakesItsIconAndColoursFromItsLevel)
{
    AppNoticeController notices;
    // Must come before LOAD: the host binds its notices to the name controller while it is being
    // created. The context property does not take ownership, so the controller stays a local of
    // the test.
    engine_.rootContext()->setContextProperty(QStringLiteral("controller"), &notices);
    LOAD(QString::fromLatin1(kRoles)
         + QStringLiteral(R"(AppNoticeHost { objectName: "notice"; anchors.fill: parent; notices: controller })"));
    QObject* roles = item("roles");
    const struct {
        AppNoticeLevel level;
        const char* icon;
        const char* iconRole;
    } cases[] = {
        {AppNoticeLevel::info, "info_outline", "controlInk"},
        {AppNoticeLevel::success, "check", "success"},
        {AppNoticeLevel::error, "error_outline", "errorContainerInk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.level));
        // Takes down the notice of the round before, so that the same text is shown afresh with
        // the new level.
        notices.dismiss();
        notices.show(QStringLiteral("Saved"), c.level);
        QQuickItem* disc = item("noticeIcon");
        ASSERT_NE(disc, nullptr);
        EXPECT_DOUBLE_EQ(disc->width(), 30);
        EXPECT_DOUBLE_EQ(disc->property("iconSize").toDouble(), 18);
        EXPECT_EQ(disc->property("icon").toString(), QString::fromUtf8(c.icon));
        // Compared exactly, since the ink is a theme role handed on as it is, with no blending in
        // between.
        EXPECT_EQ(disc->property("iconColor").value<QColor>(), colorOf(roles, c.iconRole));
        const QColor discColour = disc->property("discColor").value<QColor>();
        // The pill's own colour is needed only for the success level, where the disc is mixed from
        // it.
        const QColor pillColour = item("noticePill")->property("color").value<QColor>();
        switch (c.level) {
        case AppNoticeLevel::info:
            EXPECT_EQ(discColour, colorOf(roles, "controlFill"));
            break;
        case AppNoticeLevel::success: {
            // The success colour at 20 % over the pill.
            const QColor success = colorOf(roles, "success");
            // Plain alpha blending, channel by channel: a pill at 0.10 and a success colour at
            // 0.60 give 0.08 + 0.12 = 0.20. It is worked out in floating point, while the drawn
            // colour may be rounded along the way, hence near() below.
            const QColor blended = QColor::fromRgbF(pillColour.redF() * 0.8f + success.redF() * 0.2f,
                                                    pillColour.greenF() * 0.8f + success.greenF() * 0.2f,
                                                    pillColour.blueF() * 0.8f + success.blueF() * 0.2f);
            EXPECT_TRUE(near(discColour, blended)) << discColour.name().toStdString();
            break;
        }
        case AppNoticeLevel::error:
            EXPECT_EQ(discColour, colorOf(roles, "errorContainer"));
            break;
        }
    }
}

// Two cards side by side: one with the bare minimum, one with a message, two actions and its own
// inset. The parts are found under names made from the body key and a suffix, such as bareCard and
// Title, so each card needs a body key of its own.
TEST_F(SharedComponentsTest, AHomeNoticeCardShowsOnlyWhatItIsGiven)
{
    // Both cards append to the log of the Column around them, which they reach as parent. That
    // puts the callbacks of both into one list, in the order they ran.
    LOAD(QStringLiteral(R"(
    Column {
        width: 600
        property var log: []
        HomeNoticeCard {
            objectName: "bare"
            width: 600
            bodyKey: "bareCard"; dismissKey: "bareDismiss"; dismissTooltip: "Dismiss"
            title: "New Appearance Options"; icon: "star"
            onDismissed: parent.log = parent.log.concat(["dismiss"])
        }
        HomeNoticeCard {
            objectName: "full"
            width: 600
            bodyKey: "updateTileOpen"; dismissKey: "updateTileDismiss"; dismissTooltip: "Dismiss Update Notes"
            title: "Update available"; message: "Version 2 is ready.\nIt brings a lot.\nAnd more."
            leadingInset: 12
            tappable: true
            onTapped: parent.log = parent.log.concat(["open"])
            primaryAction: ({label: "Update", key: "updateTileAction",
                             onTriggered: function() { parent.log = parent.log.concat(["update"]) }})
            secondaryAction: ({label: "Release Notes", key: "updateTileReleaseNotes",
                               onTriggered: function() { parent.log = parent.log.concat(["notes"]) }})
        }
    })"),
         800, 600);
    settle();
    EXPECT_TRUE(shown("bareCardTitle"));
    EXPECT_FALSE(shown("bareCardMessage")) << "an empty message shows only the title";
    EXPECT_FALSE(shown("bareCardActions")) << "no actions, no button row";
    // Mapping the origin of the body into the card gives the margin on its left directly, wherever
    // the Column places the card.
    EXPECT_NEAR(item("bareCard")->mapToItem(item("bare"), QPointF()).x(), 12, 0.01) << "12 from the edges off the desktop";
    EXPECT_NEAR(item("bareCardTitle")->mapToItem(item("bareCard"), QPointF()).x(), 16 + 40 + 12, 0.01)
        << "the leading inset, the 40 px disc, then the text";
    // The leadingInset of 12 takes the place of the 16 seen on the bare card, so the text starts
    // at 12 + 40 + 12 = 64 and not at 68.
    EXPECT_NEAR(item("updateTileOpenTitle")->mapToItem(item("updateTileOpen"), QPointF()).x(), 12 + 40 + 12, 0.01);

    QQuickItem* message = item("updateTileOpenMessage");
    ASSERT_NE(message, nullptr);
    // Both checks are needed: the count alone would also hold for a text that wraps to two lines,
    // and truncated shows that something was left out.
    EXPECT_EQ(message->property("lineCount").toInt(), 2) << "a three-line message is cut after two";
    EXPECT_TRUE(message->property("truncated").toBool());
    const double primary = item("updateTileAction")->mapToScene(QPointF()).x();
    const double secondary = item("updateTileReleaseNotes")->mapToScene(QPointF()).x();
    EXPECT_LT(secondary, primary) << "the secondary action first, the primary at the end";
    // A strip one pixel high is enough, as only the right edges are compared. A body that ends at
    // 588 wants the button to end at 576, give or take a pixel of rounding.
    const QRectF body = item("updateTileOpen")->mapRectToScene(QRectF(0, 0, item("updateTileOpen")->width(), 1));
    EXPECT_NEAR(item("updateTileAction")->mapRectToScene(QRectF(0, 0, item("updateTileAction")->width(), 1)).right(),
                body.right() - 12, 1.01)
        << "end-aligned";

    // The two action buttons lie on a card that is itself tappable. Their presses must not count
    // as taps on the card too, or the log would hold extra "open" entries; the title has no action
    // of its own, so a press there does open.
    click("bareDismiss");
    click("updateTileReleaseNotes");
    click("updateTileAction");
    click("updateTileOpenTitle");
    click("updateTileDismiss");
    // The log belongs to the Column, which is the parent item of both cards. The last click, on
    // the dismiss button, must leave no trace here, neither a dismissal nor an "open" from the
    // card below it.
    EXPECT_EQ(item("bare")->parentItem()->property("log").toStringList(),
              (QStringList{QStringLiteral("dismiss"), QStringLiteral("notes"), QStringLiteral("update"),
                           QStringLiteral("open")}))
        << "each control runs its own callback; the full card's dismiss is not wired";
}

TEST_F(SharedComponentsTest, TheNewTagSpeaksOneLabel)
{
    LOAD(QStringLiteral(R"(Column {
        NewFeatureTag { objectName: "plain" }
        NewFeatureTag { objectName: "named"; spokenLabel: "New: flat artwork captions" } })"));
    // The visible text is the same short word for both tags; spokenLabel changes what is spoken
    // and not what is drawn.
    EXPECT_EQ(item("plainText")->property("text").toString(), QStringLiteral("New"));
    for (const auto& [name, spoken] : {std::pair{"plain", "New option"}, {"named", "New: flat artwork captions"}}) {
        QQuickItem* tag = item(name);
        // Accessible is an attached property, which QObject::property() cannot reach by name.
        // QQmlProperty can, but it needs the tag's QML context to resolve the attached type.
        EXPECT_EQ(QQmlProperty::read(tag, QStringLiteral("Accessible.name"), qmlContext(tag)).toString(),
                  QString::fromLatin1(spoken))
            << name;
    }
}

// Texts whose style the theme names follow the user's text scale, not a
// fixed size: tags and captions, card captions, the artist queue's
// progress and the quick panel's title.
TEST_F(SharedComponentsTest, SharedTextsFollowTheTextScale)
{
    // Pixel sizes at scale 1. At scale 2 they double, for example 13 to 26 for the album title,
    // which a fixed size in any of these controls would not do.
    const struct {
        const char* name;
        int size;
    } texts[] = {
        {"tagText", 11},
        {"sourceCaptionText", 11},
        {"albumCardArtist", 11},
        {"albumCardTitle", 13},
        {"artistPlaybackProgressText", 12},
        {"quickPanelTitle", 16},
    };
    for (const double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        // The scale is set once, attached to the Column, and the controls below take it from
        // there. The scene is loaded anew for each scale, so this covers the size a text starts
        // with; other tests change the scale in a living scene.
        LOAD(QStringLiteral(R"(Column {
        Theme.textScale: %1
        NewFeatureTag { objectName: "tag" }
        TarloSourceCaption { width: 300; text: "Lyrics from LRCLIB" }
        AlbumCardCaptionTexts { width: 150; title: "Blue"; subtitle: "Joni Mitchell" }
        ArtistPlaybackProgressIndicator {
            width: 300
            model: ({ shown: true, statusText: "Loading artist queue", cancel: function() {} })
        }
        QuickPanelScaffold { width: 300; title: "Speed & Pitch" } })")
                 .arg(scale));
        for (const auto& text : texts) {
            QQuickItem* found = item(text.name);
            ASSERT_NE(found, nullptr) << text.name;
            EXPECT_EQ(found->property("font").value<QFont>().pixelSize(), qRound(text.size * scale)) << text.name;
        }
    }
}

// One confirm dialog in a window, and what it answered.
class ConfirmDialogTest : public SharedComponentsTest {
protected:
    // Loads a dialog that opens itself on completion and waits for it to be open. An ASSERT in a
    // helper leaves only the helper, so tests call this through ASSERT_NO_FATAL_FAILURE to stop as
    // well. The answers and the confirms are gathered in properties on the dialog, where C++ can
    // read them.
    void open(bool destructive)
    {
        LOAD(QString::fromLatin1(kRoles) + QStringLiteral(R"(
        ConfirmDialog {
            objectName: "dialog"
            title: "Remove Download?"
            message: "The downloaded file will be permanently deleted."
            confirmText: "Remove Download"
            confirmKey: "removeConfirm"
            destructive: %1
            property var answers: []
            property int confirms: 0
            onAnswered: function(yes) { answers = answers.concat([yes]) }
            onConfirmed: confirms++
            Component.onCompleted: open()
        })")
                                                         .arg(destructive ? "true" : "false"));
        // Found anew on each call, as every LOAD creates another dialog.
        dialog_ = window_->findChild<QObject*>(QStringLiteral("dialog"));
        ASSERT_NE(dialog_, nullptr);
        // Waits until the dialog reports itself opened, so that keys and presses sent next meet a
        // dialog that can answer.
        ASSERT_TRUE(waitUntil([&] { return dialog_->property("opened").toBool(); }));
    }
    // Opens the same dialog object again. Its answers and confirms are not reset, so the counts
    // run on over all openings within a test.
    void reopen()
    {
        QMetaObject::invokeMethod(dialog_, "open");
        ASSERT_TRUE(waitUntil([&] { return dialog_->property("opened").toBool(); }));
    }
    // Oldest first; the answer to the latest opening is at the back.
    QVariantList answers() const { return dialog_->property("answers").toList(); }

    // Set by open(), which has to run before reopen() or answers(). The dialog belongs to the
    // loaded scene, not to the test.
    QObject* dialog_ = nullptr;
};

// Goes through four ways to close the dialog, one opening each, and checks that each gives exactly
// one answer. After that it presses confirm several times in one opening. The totals at the end
// rest on all openings sharing one dialog.
TEST_F(ConfirmDialogTest, OnlyTheConfirmButtonSaysYesAndOnlyOnce)
{
    ASSERT_NO_FATAL_FAILURE(open(false));
    ASSERT_TRUE(item("removeConfirmCancel") && item("removeConfirmMessage"));
    EXPECT_EQ(item("removeConfirmCancel")->property("text").toString(), QStringLiteral("Cancel"));
    // Plain text, so that a message with markup characters in it is shown as written and not
    // interpreted.
    EXPECT_EQ(item("removeConfirmMessage")->property("textFormat").toInt(), int(Qt::PlainText));
    // Both buttons on one line.
    const auto middle = [](QQuickItem* button) { return button->mapToScene(QPointF(0, button->height() / 2)).y(); };
    EXPECT_TRUE(waitUntil([&] { return std::abs(middle(item("removeConfirmCancel")) - middle(item("removeConfirm"))) < 0.5; }))
        << middle(item("removeConfirmCancel")) << " " << middle(item("removeConfirm"));
    const struct {
        const char* name;
        // Stored as functions so that key, pointer and button presses can run through the same
        // loop. They capture the fixture and are used only inside this test.
        std::function<void()> act;
        bool answer;
    } cases[] = {
        {"Escape", [&] { QTest::keyClick(window_.get(), Qt::Key_Escape); }, false},
        {"a press outside", [&] { QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(5, 5)); }, false},
        {"Cancel", [&] { click("removeConfirmCancel"); }, false},
        {"the confirm button", [&] { click("removeConfirm"); }, true},
    };
    // The first case uses the dialog that open() left open. Each answer closes it, so the later
    // cases have to open it again.
    int opening = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (opening++ > 0) {
            ASSERT_NO_FATAL_FAILURE(reopen());
        }
        const int before = int(answers().size());
        c.act();
        // Counts from before the action, since the list keeps the answers of the earlier openings.
        ASSERT_TRUE(waitUntil([&] { return int(answers().size()) == before + 1; }));
        EXPECT_EQ(answers().back().toBool(), c.answer);
        // Read with no further wait: once the answer is there, the dialog must already be hidden.
        EXPECT_FALSE(dialog_->property("visible").toBool());
    }
    // Four openings, one confirm: the three ways to say no must not emit confirmed.
    EXPECT_EQ(dialog_->property("confirms").toInt(), 1);

    // Two presses of confirm in one opening (a double click): one yes.
    ASSERT_NO_FATAL_FAILURE(reopen());
    QQuickItem* confirm = item("removeConfirm");
    // Taken while the dialog is still open, so that the mouse click below lands where the button
    // was, even after it has gone.
    const QPoint at = centreOf(confirm);
    // Emitting clicked directly, twice in a row, leaves no event loop in between in which the
    // dialog could close and shield itself. The second signal has to be ignored by the dialog's
    // own logic. The real click that follows covers a press arriving late.
    QMetaObject::invokeMethod(confirm, "clicked");
    QMetaObject::invokeMethod(confirm, "clicked");
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, at);
    QCoreApplication::processEvents();
    // One confirm from the loop and one from this opening make two, and four answers plus one make
    // five. A repeated yes, or a no from the late click falling outside, would raise the count.
    EXPECT_EQ(dialog_->property("confirms").toInt(), 2);
    EXPECT_EQ(answers().size(), 5);
}

// Asks the same question in both forms and looks at a rendered pixel of the confirm button, so the
// fill is checked as drawn and not just as a property.
TEST_F(ConfirmDialogTest, ADestructiveQuestionConfirmsInTheErrorColours)
{
    for (const bool destructive : {false, true}) {
        SCOPED_TRACE(destructive ? "destructive" : "plain");
        ASSERT_NO_FATAL_FAILURE(open(destructive));
        QObject* roles = item("roles");
        QQuickItem* confirm = item("removeConfirm");
        ASSERT_NE(confirm, nullptr);
        settle();
        // Inside the button, clear of its label and its rounded ends.
        const QPointF probe = confirm->mapToScene(QPointF(confirm->width() / 2, 4));
        const QColor fill = pixelAt(probe.toPoint());
        EXPECT_TRUE(near(fill, colorOf(roles, destructive ? "error" : "accentFill"))) << fill.name().toStdString();
        QObject* label = confirm->property("contentItem").value<QObject*>();
        EXPECT_EQ(label->property("color").value<QColor>(), destructive ? colorOf(roles, "errorInk")
                                                                         : label->property("color").value<QColor>());
    }
}

// One row of the inset table. side is the gap expected on the left and on the right, top the gap
// above the field, and responsive is passed on as alignWithGrid.
struct InsetCase {
    const char* name;
    int width;
    bool dense;
    bool responsive;
    double side;
    double top;
};

// The pair 599 and 600 pins the width at which the wider inset starts. The row at 800 shows that
// width alone is not enough without alignWithGrid, and the dense row that dense drops the insets
// even with alignWithGrid set.
TEST_F(SharedComponentsTest, TheFilterFieldsInsetsFollowItsWidthAndForm)
{
    const InsetCase cases[] = {
        {"responsive at 599", 599, false, true, 12, 8},
        {"responsive at 600", 600, false, true, 24, 8},
        {"fixed at 800", 800, false, false, 12, 8},
        {"dense at 800", 800, true, true, 0, 0},
    };
    for (const InsetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The first arg() fills in the width; the one with two strings then fills the two
        // remaining places in a single pass, in the order dense, alignWithGrid.
        LOAD(QStringLiteral(R"(ListFilterField { objectName: "filter"; width: %1; dense: %2; alignWithGrid: %3; height: 40 })")
                 .arg(c.width)
                 .arg(c.dense ? "true" : "false", c.responsive ? "true" : "false"),
             900, 300);
        QQuickItem* field = item("listFilterField");
        ASSERT_NE(field, nullptr);
        EXPECT_DOUBLE_EQ(field->x(), c.side);
        // The inset is taken off both sides: 599 leaves 599 - 24 = 575 for the field, while 600
        // leaves 600 - 48 = 552. One more pixel of view makes the field narrower.
        EXPECT_DOUBLE_EQ(field->width(), c.width - 2 * c.side);
        EXPECT_DOUBLE_EQ(field->y(), c.top);
        if (!c.dense) {
            // 8 above the field and 4 below it. The implicit height is compared, so the fixed
            // height of 40 given to the view plays no part: a field that wants 40 makes a view
            // that wants 52.
            EXPECT_DOUBLE_EQ(item("filter")->implicitHeight(), field->implicitHeight() + 8 + 4);
        }
    }
}

// One field is followed through typing, clearing, a press on itself and a press on the list. The
// steps build on one another: the "b" typed half way is what the last check expects to find
// unchanged.
TEST_F(SharedComponentsTest, TheClearButtonFollowsTheTextAndAPressOnTheListTakesTheFocus)
{
    // Under the root view's pointer layer, as every screen is.
    LOAD(QStringLiteral(R"(
    Column {
        id: screen
        width: 600
        PointerFocusRelease { item: screen }
        ListFilterField { objectName: "filter"; width: 600; hint: "Filter" }
        ListView {
            objectName: "list"
            width: 600; height: 300
            model: 5
            property int taps: 0
            delegate: Rectangle {
                width: 600; height: 40; color: "white"
                TapHandler { onTapped: parent.ListView.view.taps++ }
            }
        }
    })"));
    QQuickItem* field = item("listFilterField");
    field->forceActiveFocus();
    // Keys are sent to the window, which passes them to the item with active focus, so typing has
    // to wait until the field has it.
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_FALSE(shown("listFilterFieldClear"));
    QTest::keyClick(window_.get(), Qt::Key_A);
    EXPECT_TRUE(shown("listFilterFieldClear")) << "back with the first character";
    QTest::keyClick(window_.get(), Qt::Key_Backspace);
    EXPECT_FALSE(shown("listFilterFieldClear")) << "gone with the last one";
    // Leaves one character in the field. It keeps the clear button in place for the tooltip check
    // and serves as the reference for the last line.
    QTest::keyClick(window_.get(), Qt::Key_B);

    // Focus draws no outline; the clear button says what it does.
    auto* background = field->property("background").value<QQuickItem*>();
    ASSERT_NE(background, nullptr);
    // border is a grouped property, an object of its own, so its width takes a second read.
    EXPECT_DOUBLE_EQ(background->property("border").value<QObject*>()->property("width").toDouble(), 0);
    QQuickItem* tip = item("listFilterFieldClearTooltip");
    ASSERT_NE(tip, nullptr);
    // Calls the tooltip directly instead of hovering, as the subject here is its wording and not
    // its timing.
    QMetaObject::invokeMethod(tip, "show");
    QQuickItem* bubbleText = nullptr;
    // The assignment inside the condition keeps the item found by the last try, so the text can be
    // read from it afterwards.
    ASSERT_TRUE(waitUntil([&] { return (bubbleText = item("tarlo-tooltip-bubbleText")) != nullptr; }));
    EXPECT_EQ(bubbleText->property("text").toString(), QStringLiteral("Clear text"));
    QMetaObject::invokeMethod(tip, "hide");

    // A press inside the field keeps the focus there.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(field));
    EXPECT_TRUE(field->hasActiveFocus());

    QQuickItem* list = item("list");
    // Rows are 40 high, so y 20 is the middle of the first one.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, list->mapToScene(QPointF(100, 20)).toPoint());
    EXPECT_FALSE(field->hasActiveFocus()) << "a tap on the list takes the focus away";
    EXPECT_EQ(list->property("taps").toInt(), 1) << "and still reaches the row";
    // Checks the effect as well as the flag: a "c" that still reached the field would make its
    // text "bc".
    QTest::keyClick(window_.get(), Qt::Key_C);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("b")) << "typing no longer goes to the field";
}

// The overlay is declared after the row and so is stacked above it. That makes the click on the
// row a real test that the overlay lets the pointer through.
TEST_F(SharedComponentsTest, TheTypedTextOverlayTakesOneLineAndNoClicks)
{
    LOAD(QStringLiteral(R"(
    Item {
        objectName: "listArea"; width: 400; height: 300
        Rectangle { objectName: "row"; width: 400; height: 40; property int taps: 0
            TapHandler { onTapped: parent.taps++ } }
        TypeFilterOverlay { objectName: "overlay"; active: true
            text: "a very long typed filter text that cannot fit on one line of this narrow list" }
    })"));
    settle();
    ASSERT_TRUE(shown("overlay"));
    QQuickItem* text = item("typeFilterOverlayText");
    // One line alone could also mean that the text happens to fit; truncated confirms that it was
    // too long and got cut.
    EXPECT_EQ(text->property("lineCount").toInt(), 1);
    EXPECT_TRUE(text->property("truncated").toBool());
    click("row");
    EXPECT_EQ(item("row")->property("taps").toInt(), 1) << "the click went through to the row";
    // The largest display style of the theme, heavy and spaced at 2, at the
    // text scale: 57 at 1.3 is 74.1, drawn at 74.
    for (const auto& [scale, pixelSize] : {std::pair{1.0, 57}, std::pair{1.3, 74}}) {
        SCOPED_TRACE(scale);
        // Written through QQmlProperty because the scale is an attached property, with the item's
        // context to resolve Theme. The scene stays loaded, so this also shows that the overlay
        // follows a change of scale while it is visible.
        QQmlProperty(item("listArea"), QStringLiteral("Theme.textScale"), qmlContext(item("listArea"))).write(scale);
        const QFont font = text->property("font").value<QFont>();
        EXPECT_EQ(font.family(), ThemeData::fallback()->fontFamily());
        EXPECT_EQ(font.pixelSize(), pixelSize);
        EXPECT_EQ(font.weight(), 900);
        // The spacing stays 2 at both scales. QFont keeps it in steps of 1/64, which is the
        // tolerance allowed here.
        EXPECT_NEAR(font.letterSpacing(), 2, 1.0 / 64);
    }
}

// The query contains markup on purpose. The title must carry it letter for letter and be plain
// text, or "zz" would appear in bold and the tags would vanish.
TEST_F(SharedComponentsTest, NoResultsNamesTheQueryAndShowAllClearsIt)
{
    LOAD(QStringLiteral(R"(FilterNoResults { objectName: "none"; anchors.fill: parent; query: "<b>zz</b>"
        property int shows: 0; onShowAll: shows++ })"));
    EXPECT_EQ(item("noneTitle")->property("text").toString(),
              appLocalizationsEn().noResultsFor(QStringLiteral("<b>zz</b>")));
    EXPECT_EQ(item("noneTitle")->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(item("noneMessage")->property("text").toString(), QStringLiteral("Try a different search"));
    EXPECT_DOUBLE_EQ(item("noneIcon")->width(), 64);
    click("filterClearAction");
    EXPECT_EQ(item("none")->property("shows").toInt(), 1);
}

// The properties of each case are pasted into the QML, so a property that is left out really is
// unset and not merely empty. The middle rows show the order of choice: a given message or retry
// label wins, and the standard one stands in only when there is a retry.
TEST_F(SharedComponentsTest, AnErrorStateSaysWhatItCanAndOffersARetryOnlyWithOne)
{
    const struct {
        const char* name;
        const char* props;
        const char* message; // empty: none shown
        const char* retry;   // empty: no button
    } cases[] = {
        {"neither message nor retry", "", "", ""},
        {"a retry adds the connection hint", "canRetry: true", "Check your connection and try again.", "Retry"},
        {"a given message wins", "canRetry: true; message: \"Server said no\"", "Server said no", "Retry"},
        {"a given retry label", "canRetry: true; retryLabel: \"Try Again\"", "Check your connection and try again.",
         "Try Again"},
        {"a message without retry", "message: \"Nothing here\"", "Nothing here", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD(QStringLiteral(R"(ErrorState { objectName: "failed"; anchors.fill: parent; title: "Couldn't load albums"
            property int retries: 0; onRetry: retries++; %1 })")
                 .arg(QString::fromLatin1(c.props)));
        EXPECT_TRUE(shown("failedIcon"));
        EXPECT_TRUE(shown("failedTitle"));
        // Tests the first character: an empty string starts with the terminating zero, so "" means
        // that nothing should be shown.
        EXPECT_EQ(shown("failedMessage"), *c.message != 0);
        if (*c.message) {
            EXPECT_EQ(item("failedMessage")->property("text").toString(), QString::fromLatin1(c.message));
        }
        EXPECT_EQ(shown("failedRetry"), *c.retry != 0);
        if (*c.retry) {
            EXPECT_EQ(item("failedRetry")->property("text").toString(), QString::fromLatin1(c.retry));
            click("failedRetry");
            // Each case loads a fresh state, so the count starts at 0 and one click makes it 1.
            EXPECT_EQ(item("failed")->property("retries").toInt(), 1);
        }
    }
}

// Placed where nothing sizes it (a centred slot, a list footer given only
// its width) either state still shows its title, inside its own bounds.
TEST_F(SharedComponentsTest, EmptyAndErrorStatesTakeTheirNaturalSizeWhereNothingSizesThem)
{
    const struct {
        const char* name;
        const char* place;
    } cases[] = {
        {"empty, centred", R"(EmptyState { objectName: "state"; anchors.centerIn: parent; icon: "queue_music";
            title: "No Playlists Yet"; message: "Create a playlist to get started." })"},
        {"error, centred", R"(ErrorState { objectName: "state"; anchors.centerIn: parent;
            title: "Failed to load playlists"; canRetry: true })"},
        {"error, a footer's width", R"(Column { width: parent.width; ErrorState { objectName: "state";
            width: parent.width; title: "Failed to load playlists"; canRetry: true } })"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD(QString::fromLatin1(c.place));
        QQuickItem* state = item("state");
        QQuickItem* title = item("stateTitle");
        ASSERT_NE(state, nullptr);
        ASSERT_NE(title, nullptr);
        EXPECT_GT(state->width(), 0);
        EXPECT_GT(state->height(), 0);
        // Both rectangles are taken to scene coordinates, as the title may be nested at any depth
        // inside the state. contains() accepts touching edges, so a title that fills the state
        // exactly still passes.
        const QRectF bounds = state->mapRectToScene(QRectF(0, 0, state->width(), state->height()));
        const QRectF text = title->mapRectToScene(QRectF(0, 0, title->width(), title->height()));
        EXPECT_TRUE(bounds.contains(text)) << text.top() << "-" << text.bottom() << " in " << bounds.top() << "-"
                                           << bounds.bottom();
    }
}

// Switches one body through its three states and checks all three views each time, so a view left
// over from the state before is caught as well.
TEST_F(SharedComponentsTest, AnAsyncBodyShowsOneOfLoadingErrorOrData)
{
    LOAD(QStringLiteral(R"(AsyncBody {
        objectName: "body"; anchors.fill: parent; errorTitle: "Couldn't load"; canRetry: true
        loadingView: Component { Item { objectName: "spinner" } }
        dataView: Component { Item { objectName: "rows" } } })"));
    QObject* body = item("body");
    const struct {
        const char* status;
        bool loading, error, data;
    } cases[] = {{"loading", true, false, false}, {"error", false, true, false}, {"data", false, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        body->setProperty("status", QString::fromLatin1(c.status));
        // The loading and data views come from Components and are expected to exist only in their
        // own state, so their presence is tested. The error view may exist unseen, so there it is
        // visibility that counts.
        EXPECT_EQ(item("spinner") != nullptr, c.loading);
        EXPECT_EQ(shown("bodyError"), c.error);
        EXPECT_EQ(item("rows") != nullptr, c.data);
    }
    // The loop ended on "data", so the error state has to be set again before its text can be
    // read. With canRetry and no message of its own, the body shows the connection hint.
    body->setProperty("status", QStringLiteral("error"));
    EXPECT_EQ(item("bodyErrorMessage")->property("text").toString(),
              QStringLiteral("Check your connection and try again."));
}

// The switch does not own its state: a press asks the handler, and what it shows is the value the
// host sets in reply. The live switch's handler can be told to refuse, which separates the press
// from its result.
TEST_F(SharedComponentsTest, ASwitchShowsTheHostsAnswerAndPlaysItsHapticOnlyWithAHandler)
{
    HapticRecorder haptics;
    LOAD(QStringLiteral(R"(
    Column {
        TarloSwitch { objectName: "inert"; value: true }
        TarloSwitch {
            id: live
            objectName: "live"
            property bool accept: true
            property var asked: []
            changeHandler: function(next) { asked = asked.concat([next]); if (accept) value = next }
        }
    })"));
    QQuickItem* inert = item("inert");
    QQuickItem* live = item("live");
    EXPECT_FALSE(inert->isEnabled()) << "no handler: disabled";
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(inert));
    // Its value was true from the start, so a press that got through would have turned it off.
    EXPECT_TRUE(inert->property("checked").toBool());
    EXPECT_TRUE(haptics.played.empty());

    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(live));
    EXPECT_TRUE(live->property("checked").toBool());
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(live));
    EXPECT_FALSE(live->property("checked").toBool());
    // The exact sequence: one haptic for each accepted press, on and then off, and none from the
    // inert switch before.
    EXPECT_EQ(haptics.played, (std::vector<Haptic>{Haptic::toggleOn, Haptic::toggleOff}));

    // A host that refuses: the switch keeps showing its value, and still
    // follows the value when it changes later.
    live->setProperty("accept", false);
    // The handler is still called with the next value but leaves value alone, so the switch has to
    // return to off by itself.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(live));
    EXPECT_FALSE(live->property("checked").toBool());
    // Changed from outside and not by a press. Had the press overwritten checked with a fixed
    // value, the switch would no longer react to this.
    live->setProperty("value", true);
    EXPECT_TRUE(live->property("checked").toBool()) << "the binding survived the press";
    // Two accepted presses and the refused one. Setting value from outside does not call the
    // handler.
    EXPECT_EQ(live->property("asked").toList().size(), 3);

    // With the category switched off in the preferences, silently.
    haptics.played.clear();
    TarloHaptics::setPrefs(HapticsPrefs(true, 8));
    live->setProperty("accept", true);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(live));
    // The value was true, so the press turns the switch off: the change itself goes through and
    // only the haptic is held back by the gate.
    EXPECT_FALSE(live->property("checked").toBool());
    EXPECT_TRUE(haptics.played.empty());
}

// The same row with and without haptics. The first is pressed on the row and the second on the
// switch inside it, so both ways of flipping are used.
TEST_F(SharedComponentsTest, ASwitchRowPlaysTheHapticOnlyWhenAskedTo)
{
    HapticRecorder haptics;
    LOAD(QStringLiteral(R"(
    Column {
        width: 400
        TarloSwitchListTile { objectName: "quiet"; width: 400; title: "Quiet"; changeHandler: function(v) { value = v } }
        TarloSwitchListTile { objectName: "felt"; width: 400; title: "Felt"; haptics: true
            changeHandler: function(v) { value = v } }
    })"));
    click("quiet");
    EXPECT_TRUE(item("quietSwitch")->property("checked").toBool()) << "a press on the row flips it";
    EXPECT_TRUE(haptics.played.empty());
    click("feltSwitch");
    EXPECT_TRUE(item("feltSwitch")->property("checked").toBool());
    // Exactly one entry: row and switch must not both play for a single press.
    EXPECT_EQ(haptics.played, std::vector<Haptic>{Haptic::toggleOn});
}

// Drags from the handle, changes the host's value in the middle of the drag and lets go. The host
// here only records the requests and never adopts them, so the value after the release can come
// from nowhere but currentValue.
TEST_F(SharedComponentsTest, TheSliderFollowsItsValueExceptWhileDragged)
{
    LOAD(QStringLiteral(R"(TarloSlider { objectName: "slider"; x: 50; y: 50; width: 300; from: 0; to: 100
        currentValue: 20; secondaryValue: 60
        property var requested: []; property int starts: 0; property int ends: 0
        onChangeRequested: function(v) { requested = requested.concat([v]) }
        onChangeStarted: starts++; onChangeEnded: ends++ })"));
    QQuickItem* slider = item("slider");
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 20);
    EXPECT_TRUE(shown("sliderSecondary"));
    const double y = slider->height() / 2;
    // The handle stands at 20 of 100, so the press goes down at a fifth of the width, about 60 px
    // into the 300.
    const QPoint start = slider->mapToScene(QPointF(slider->width() * 0.2, y)).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, start);
    // Moves in steps of 10 px, as a hand would, so that the drag threshold is passed on the way.
    // 120 px of 300 is about 40 units, which brings the value from 20 to roughly 60.
    for (int dx = 10; dx <= 120; dx += 10) {
        QTest::mouseMove(window_.get(), start + QPoint(dx, 0));
    }
    slider->setProperty("currentValue", 5);
    // About 60 is expected from the drag and 5 from the host. The limit of 40 lies well between
    // the two, so the exact room the handle takes does not matter.
    EXPECT_GT(slider->property("value").toDouble(), 40) << "the hand wins while it holds the handle";
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, start + QPoint(120, 0));
    EXPECT_EQ(slider->property("starts").toInt(), 1);
    EXPECT_EQ(slider->property("ends").toInt(), 1);
    EXPECT_FALSE(slider->property("requested").toList().isEmpty());
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 5) << "let go, the host's value shows";
    // A drag must not cut the tie to the host: later changes still have to arrive.
    slider->setProperty("currentValue", 70);
    EXPECT_DOUBLE_EQ(slider->property("value").toDouble(), 70);
}

// A section header sets its title in the larger title style, the smaller
// one when compact, and its caption as a source caption, at the text scale.
TEST_F(SharedComponentsTest, ASectionHeaderSetsItsTitleAndCaptionInTheThemesStyles)
{
    // textScale is a property of the window itself and the Column's attached scale is bound to it,
    // so the test can change the scale with setProperty without loading again.
    LOAD(QStringLiteral(R"(
    property real textScale: 1
    Column {
        width: 600
        Theme.textScale: textScale
        TarloSectionHeader { objectName: "large"; width: 600; title: "Missing Albums"; sourceCaption: "From Deezer" }
        TarloSectionHeader { objectName: "small"; width: 600; title: "Recently Added"; compact: true }
    })"));
    ASSERT_TRUE(shown("largeCaption"));
    EXPECT_FALSE(shown("smallCaption")) << "no caption given";
    const TarloTheme& theme = ThemeData::fallback()->theme();
    for (const double scale : {1.0, 1.3}) {
        SCOPED_TRACE(scale);
        window_->setProperty("textScale", scale);
        const struct {
            QQuickItem* text;
            TextRole role;
        } texts[] = {
            {item("largeTitle"), TextRole::titleLarge},
            {item("smallTitle"), TextRole::titleMedium},
            {test::findItem(item("largeCaption"), QStringLiteral("sourceCaptionText")), TextRole::labelSmall},
        };
        for (const auto& t : texts) {
            ASSERT_NE(t.text, nullptr);
            // The expected font is built by textRoleFont from the same theme, role and scale, so
            // the check follows the theme instead of repeating its numbers.
            test::expectFontIsStyle(t.text->property("font").value<QFont>(), textRoleFont(theme, t.role, scale));
        }
    }
    EXPECT_EQ(test::findItem(item("largeCaption"), QStringLiteral("sourceCaptionText"))->property("text").toString(),
              QStringLiteral("From Deezer"));
}

// Rows, states and notice cards grow their texts with large text: each
// text keeps its style's family and weight at its size times the scale.
TEST_F(SharedComponentsTest, ListRowsStatesAndNoticeCardsSetTheirTextsAtTheTextScale)
{
    LOAD(QStringLiteral(R"(
    property real textScale: 1
    Column {
        width: 600
        Theme.textScale: textScale
        ShellScope.adaptiveContext: ({isDesktop: false})
        ArtistCard { objectName: "artist"; width: 600; form: "list"; name: "Nina Simone"; albumCount: 3 }
        AdaptiveListRow { width: 600; desktop: false; key: "phoneRow"; title: "Theme"; subtitle: "Dark" }
        AdaptiveListRow { width: 600; desktop: true; key: "desktopRow"; title: "Theme"; subtitle: "Dark" }
        ErrorState { objectName: "failed"; width: 600; height: 240; title: "Could not load"; canRetry: true }
        EmptyState { objectName: "empty"; width: 600; height: 240; title: "Nothing here"; message: "Add some"; icon: "info" }
        HomeNoticeCard { width: 600; bodyKey: "card"; dismissKey: "cardDismiss"; title: "New Looks"; message: "Try them"
            icon: "palette"; dismissTooltip: "Dismiss" }
        TypeFilterBadge { width: 600; text: "jazz" }
    })"));
    const TarloTheme& theme = ThemeData::fallback()->theme();
    QQuickItem* artist = item("artist");
    ASSERT_NE(artist, nullptr);
    // Starts at 0, so the first round asks just for some height. It then holds the height at scale
    // 1, which the second round has to exceed.
    double artistRowHeight = 0;
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        window_->setProperty("textScale", scale);
        const struct {
            const char* name;
            TextRole role;
            int basePixelSize; // 0: the style's own
            int weight;        // 0: the style's own
        } texts[] = {
            {"artistCardName", TextRole::bodyLarge, 0, 0},
            {"artistCardAlbums", TextRole::bodyMedium, 0, 0},
            {"phoneRowTitle", TextRole::bodyLarge, 0, 0},
            {"phoneRowSubtitle", TextRole::bodyMedium, 0, 0},
            {"desktopListRowTitle", TextRole::bodyMedium, 15, 0},
            {"desktopListRowSubtitle", TextRole::bodySmall, 0, 0},
            {"failedTitle", TextRole::titleMedium, 18, QFont::DemiBold},
            {"failedMessage", TextRole::bodyMedium, 0, 0},
            {"emptyTitle", TextRole::titleMedium, 18, QFont::DemiBold},
            {"emptyMessage", TextRole::bodyMedium, 0, 0},
            {"cardTitle", TextRole::bodyLarge, 15, QFont::DemiBold},
            {"cardMessage", TextRole::bodyMedium, 13, 0},
            {"typeFilterBadgeText", TextRole::bodyMedium, 0, 0},
        };
        for (const auto& t : texts) {
            SCOPED_TRACE(t.name);
            QQuickItem* text = item(t.name);
            ASSERT_NE(text, nullptr);
            const QFont font = text->property("font").value<QFont>();
            const QFont style = textRoleFont(theme, t.role, scale);
            EXPECT_EQ(font.family(), style.family());
            // A text with its own size is rounded from that size, with halves going up: 15 * 1.5 =
            // 22.5 gives 23, and 13 * 1.5 = 19.5 gives 20. The others take the size the style
            // works out for the scale.
            EXPECT_EQ(font.pixelSize(), t.basePixelSize > 0 ? int(std::lround(t.basePixelSize * scale)) : style.pixelSize());
            EXPECT_EQ(font.weight(), t.weight > 0 ? t.weight : style.weight());
        }
        EXPECT_EQ(item("failedMessage")->property("text").toString(),
                  QStringLiteral("Check your connection and try again."));
        // The row's content is laid out at the next polish.
        EXPECT_TRUE(waitUntil([&] { return artist->height() > artistRowHeight; }))
            << "the artist row grows with its lines";
        artistRowHeight = artist->height();
    }
}

// Checks that parts appear by the fields that are set, then compares a regular action bar with a
// compact one: the order of the buttons, their smallest size, and what they draw.
TEST_F(SharedComponentsTest, SectionHeadersAndActionBarsShowTheirPartsByTheirFields)
{
    LOAD(QStringLiteral(R"(
    Column {
        width: 600
        TarloSectionHeader { objectName: "plain"; width: 600; title: "Recently Added"; seeAllLabel: "More" }
        TarloSectionHeader { objectName: "more"; width: 600; title: "Recently Added"; hasSeeAll: true
            property int opened: 0; onSeeAll: opened++ }
        EntityActionBar { objectName: "wide"; width: 600; playKey: "albumPlay"; shuffleKey: "albumShuffle"
            property var log: []
            onPlay: log = log.concat(["play"]); onShuffle: log = log.concat(["shuffle"]) }
        EntityActionBar { objectName: "narrow"; width: 600; compact: true; playKey: "miniPlay"; shuffleKey: "miniShuffle" }
    })"));
    EXPECT_FALSE(shown("plainSeeAll")) << "no callback, no button, whatever the label";
    ASSERT_TRUE(shown("moreSeeAll"));
    click("moreSeeAll");
    EXPECT_EQ(item("more")->property("opened").toInt(), 1);

    click("albumShuffle");
    click("albumPlay");
    EXPECT_EQ(item("wide")->property("log").toStringList(), (QStringList{QStringLiteral("shuffle"), QStringLiteral("play")}));
    // Compares positions on screen, separately from the log: the buttons were clicked in the
    // opposite order on purpose, so the log cannot stand in for the layout.
    EXPECT_LT(item("albumPlay")->mapToScene(QPointF()).x(), item("albumShuffle")->mapToScene(QPointF()).x());
    for (const char* name : {"miniPlay", "miniShuffle"}) {
        // Without labels the compact buttons could shrink to their icons; they must stay at least
        // 48 px in both directions to be easy to hit.
        EXPECT_GE(item(name)->width(), 48) << name;
        EXPECT_GE(item(name)->height(), 48) << name;
    }
    // Each button draws its icon; only the regular ones their label beside it.
    const auto shownTexts = [](QQuickItem* button) {
        QStringList texts;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* at) {
            if (!at->isVisible()) {
                return;
            }
            if (at->inherits("QQuickText") && !at->property("text").toString().isEmpty()) {
                texts << at->property("text").toString();
            }
            for (QQuickItem* child : at->childItems()) {
                walk(child);
            }
        };
        walk(button);
        return texts;
    };
    struct Drawn {
        const char* name;
        const char* icon;
        QStringList labels;
    };
    for (const Drawn& drawn : {Drawn{"albumPlay", "play_arrow", {QStringLiteral("Play")}},
                               Drawn{"albumShuffle", "shuffle", {QStringLiteral("Shuffle")}},
                               Drawn{"miniPlay", "play_arrow", {}}, Drawn{"miniShuffle", "shuffle", {}}}) {
        SCOPED_TRACE(drawn.name);
        // Icons are drawn as glyphs in a text item, so the walk finds them among the labels. A
        // regular button must give its glyph and its label, a compact one its glyph alone.
        QStringList expected = QStringList{IconSet::glyph(QLatin1String(drawn.icon))} + drawn.labels;
        QStringList texts = shownTexts(item(drawn.name));
        // Sorted on both sides, because the order of the child items is of no interest here.
        expected.sort();
        texts.sort();
        EXPECT_EQ(texts, expected);
    }
}

// Switches one row between its two forms while it is loaded. The key names whichever form is
// present, and the host's tap handler must work with both.
TEST_F(SharedComponentsTest, AnAdaptiveRowIsTheDesktopRowOnlyOnTheDesktop)
{
    LOAD(QStringLiteral(R"(
    Item {
        id: host
        objectName: "host"
        property bool desktop: true
        anchors.fill: parent
        ShellScope.adaptiveContext: ({isDesktop: host.desktop})
        AdaptiveListRow { id: row; width: 400; key: "settingsRow"; title: "Theme"; subtitle: "Dark"
            property int taps: 0; onTapped: taps++ }
    })"));
    for (const bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "desktop" : "elsewhere");
        item("host")->setProperty("desktop", desktop);
        QQuickItem* row = nullptr;
        // The form is exchanged after the flag changes, so the lookup is repeated until a row with
        // the key is there.
        ASSERT_TRUE(waitUntil([&] { return (row = item("settingsRow")) != nullptr; }));
        // Off the desktop the row is a Qt Quick Controls ItemDelegate; the desktop form is built
        // on something else, and that is how the two are told apart.
        EXPECT_EQ(row->inherits("QQuickItemDelegate"), !desktop);
        // The tap counter is declared on the AdaptiveListRow, which is the parent of the row it
        // shows. It outlives the exchange, so the count is compared with the one just before the
        // click.
        QObject* loader = row->parentItem();
        const int before = loader->property("taps").toInt();
        click("settingsRow");
        EXPECT_EQ(loader->property("taps").toInt(), before + 1);
    }
}

// Checks rendered pixels, all but the first wait from one and the same grabbed frame. The sample
// points are chosen from the sizes: a logo of 64 px and a panel with 16 px of padding.
TEST_F(SharedComponentsTest, TheLogoAndThePanelPaintInTheirThemeRoles)
{
    LOAD(QString::fromLatin1(kRoles) + QStringLiteral(R"(
    Item {
        property color accent: Theme.colors.readableAccent
        property color onSurface: Theme.colors.onSurface
        property color panelFill: Theme.colors.surfaceContainerLow
        objectName: "more"
        TarloIcon { objectName: "plainLogo"; x: 20; y: 20; size: 64 }
        TarloIcon { objectName: "accentLogo"; x: 120; y: 20; size: 64; accent: true }
        DesktopPanel { objectName: "panel"; x: 220; y: 20
            Rectangle { objectName: "panelChild"; width: 100; height: 50; color: "#ff00ff" } }
    })"));
    QObject* colours = item("more");
    QImage grab;
    // The disc's edge, left of the cut-out note.
    const auto discPixel = [&](const char* name) {
        QQuickItem* logo = item(name);
        return grab.pixelColor(logo->mapToScene(QPointF(10, 32)).toPoint());
    };
    // The accent logo in the accent that reads on the page (a white accent
    // on a light page gives way to the primary).
    ASSERT_TRUE(waitUntil([&] {
        grab = window_->grabWindow();
        return near(discPixel("accentLogo"), colorOf(colours, "accent"));
    })) << "the accent logo " << discPixel("accentLogo").name().toStdString();
    EXPECT_TRUE(near(discPixel("plainLogo"), colorOf(colours, "onSurface")));
    // The point (1, 1) lies about 44 px from the centre of the 64 px logo, outside its radius of
    // 32. The disc probe at (10, 32) is 22 px from the centre and so inside.
    EXPECT_FALSE(near(grab.pixelColor(item("plainLogo")->mapToScene(QPointF(1, 1)).toPoint()),
                      colorOf(colours, "onSurface")))
        << "round: the corner is not painted";

    QQuickItem* child = item("panelChild");
    EXPECT_EQ(child->mapToItem(item("panel"), QPointF()), QPointF(16, 16));
    // The child's 100 px with 16 px of padding on either side.
    EXPECT_DOUBLE_EQ(item("panel")->width(), 132);
    // Half way across and 8 px down is in the middle of the top padding, so the sample shows the
    // panel and not the magenta child, which starts at 16.
    EXPECT_TRUE(near(grab.pixelColor(item("panel")->mapToScene(QPointF(66, 8)).toPoint()),
                     colorOf(colours, "panelFill")));
}

// A plain function with no window, so no fixture is used. The first expected number does not move
// with t: 800 - 34 - 72 = 694. The second goes from there to 0 as t goes from 0 to 1, so it is 347
// half way. In the last two rows the sum is negative, 100 - 34 - 90 = -24 and 60 - 90 = -30, and
// is held at 0.
TEST(SheetLayout, TheMiniPlayerRestsAboveTheInsetAndTheSheetRisesWithTheAnimation)
{
    const struct {
        const char* name;
        double height, inset, mini, t;
        SheetLayout expected;
    } cases[] = {
        {"collapsed", 800, 34, 72, 0, {694, 694}},
        {"half way", 800, 34, 72, 0.5, {694, 347}},
        {"expanded", 800, 34, 72, 1, {694, 0}},
        {"a mini player taller than the room above the inset", 100, 34, 90, 0, {0, 0}},
        {"a mini player taller than the sheet", 60, 0, 90, 0, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sheetLayout(c.height, c.inset, c.mini, c.t), c.expected);
    }
}

// Brings up the bubble by a real hover and reads its colours from a grabbed frame, so fill and
// text are checked as they are painted.
TEST_F(SharedComponentsTest, TheTooltipBubbleIsDrawnInTheThemesRoles)
{
    LOAD(QString::fromLatin1(kRoles) + QStringLiteral(R"(
    TarloTooltip { objectName: "tip"; x: 600; y: 400; message: "Shuffle Off"
        Button { objectName: "target"; width: 40; height: 40; text: "S" } })"),
         1280, 800);
    QQuickItem* tip = item("tip");
    QObject* roles = item("roles");
    QTest::mouseMove(window_.get(), centreOf(item("target")));
    auto* showTimer = tip->findChild<QObject*>(QStringLiteral("tooltipShowTimer"));
    // The hover must start the timer by itself; that is the part being tested. Its signal is then
    // emitted by hand, which spares the test the delay.
    ASSERT_TRUE(waitUntil([&] { return showTimer->property("running").toBool(); }));
    QMetaObject::invokeMethod(showTimer, "triggered");
    QQuickItem* bubble = item("tarlo-tooltip-bubble");
    ASSERT_NE(bubble, nullptr);
    settle();
    const QImage grab = window_->grabWindow();
    // Makes sure that one scene unit is one pixel of the image, since the box measured in the
    // scene is used below to pick pixels.
    EXPECT_EQ(grab.size(), QSize(1280, 800));
    const QRectF box = bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height()));
    EXPECT_GE(box.height(), 24);
    // A corner of the padding: the bubble's fill.
    const QColor fill = grab.pixelColor(QPointF(box.left() + 4, box.center().y()).toPoint());
    EXPECT_TRUE(near(fill, colorOf(roles, "inverseSurface"))) << fill.name().toStdString();
    // The text's own pixels are drawn in the on-inverse-surface colour.
    const QColor ink = colorOf(roles, "inverseSurfaceInk");
    bool inked = false;
    // Looks through the inner part of the box until one pixel is close to the ink. The tolerance
    // is wider than elsewhere, because the thin strokes of small text are blended with the fill at
    // their edges.
    for (int x = int(box.left()) + 8; x < int(box.right()) - 8 && !inked; ++x) {
        for (int y = int(box.top()) + 4; y < int(box.bottom()) - 4 && !inked; ++y) {
            inked = near(grab.pixelColor(x, y), ink, 24);
        }
    }
    EXPECT_TRUE(inked) << "the message in the on-inverse-surface colour";
    EXPECT_LE(box.bottom(), tip->mapToScene(QPointF()).y()) << "above the target";
}

// The message is set in the small body style of the control it speaks for,
// at that control's text scale, though the bubble sits in the overlay.
TEST_F(SharedComponentsTest, TheTooltipMessageFollowsItsControlsTextScale)
{
    LOAD(QStringLiteral(R"(
    Item {
        anchors.fill: parent
        Theme.textScale: 1.5
        TarloTooltip { objectName: "tip"; x: 600; y: 400; message: "Shuffle Off"
            Button { objectName: "target"; width: 40; height: 40; text: "S" } }
    })"),
         1280, 800);
    QQuickItem* tip = item("tip");
    QTest::mouseMove(window_.get(), centreOf(item("target")));
    auto* showTimer = tip->findChild<QObject*>(QStringLiteral("tooltipShowTimer"));
    ASSERT_TRUE(waitUntil([&] { return showTimer->property("running").toBool(); }));
    QMetaObject::invokeMethod(showTimer, "triggered");
    QQuickItem* text = item("tarlo-tooltip-bubbleText");
    ASSERT_NE(text, nullptr);
    const QFont font = text->property("font").value<QFont>();
    const QFont style = textRoleFont(ThemeData::fallback()->theme(), TextRole::bodySmall, 1.5);
    EXPECT_EQ(font.pixelSize(), style.pixelSize());
    EXPECT_EQ(font.family(), style.family());
    // At the larger scale the bubble has to grow with its text and still leave 8 px of height
    // around it.
    EXPECT_GE(item("tarlo-tooltip-bubble")->height(), text->height() + 8);
}

// A press on a control hides its tooltip, and it does not come back while
// the pointer stays: it would stand over what the press opened (a sheet, a
// panel). The shared bubble around a button and the style's attached one.
TEST_F(SharedComponentsTest, APressHidesTheTooltipOfItsControl)
{
    LOAD(QStringLiteral(R"(
    property int presses: 0
    TarloTooltip { objectName: "tip"; x: 200; y: 300; message: "Settings"
        TarloButton { objectName: "wrapped"; width: 40; height: 40; text: "S"; onClicked: presses++ } }
    TarloIconButton { objectName: "attached"; x: 500; y: 300; width: 40; height: 40; text: "F"
        hoverEnabled: true
        ToolTip.visible: hovered
        ToolTip.text: "Filters"
        onClicked: presses++ })"),
         800, 600);
    // The wrapped button: hovered, its bubble shows; pressed, it goes.
    QQuickItem* tip = item("tip");
    QTest::mouseMove(window_.get(), centreOf(item("wrapped")));
    auto* showTimer = tip->findChild<QObject*>(QStringLiteral("tooltipShowTimer"));
    ASSERT_TRUE(waitUntil([&] { return showTimer->property("running").toBool(); }));
    QMetaObject::invokeMethod(showTimer, "triggered");
    ASSERT_TRUE(tip->property("shown").toBool());
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(item("wrapped")));
    EXPECT_FALSE(tip->property("shown").toBool()) << "the press hid the bubble";
    EXPECT_EQ(window_->property("presses").toInt(), 1) << "and still pressed the button";
    // The pointer has not moved since the click, so a timer still running would show the bubble
    // again a moment later.
    EXPECT_FALSE(showTimer->property("running").toBool()) << "nothing brings it back while hovered";

    // The attached tooltip of a control: shown on hover, closed by the press.
    QQuickItem* attached = item("attached");
    QTest::mouseMove(window_.get(), centreOf(attached));
    // The style's bubble in the window's overlay.
    QQuickItem* bubble = nullptr;
    // This tooltip is left to its own delay. The bubble is found by name and must also be visible,
    // since an item of that name may already be there unseen.
    ASSERT_TRUE(waitUntil([&] {
        bubble = item("tarlo-tooltip-bubble");
        return bubble && bubble->isVisible();
    })) << "hovered " << attached->property("hovered").toBool();
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(attached));
    EXPECT_EQ(window_->property("presses").toInt(), 2);
    // Closing may take a moment, so this waits; the check after settle() then catches a bubble
    // that closes and opens again.
    EXPECT_TRUE(waitUntil([&] { return !bubble->isVisible(); })) << "the press closed it";
    settle();
    EXPECT_FALSE(bubble->isVisible()) << "and it stays closed while the pointer stays";
    // The pointer is still over the button, so it was the press that closed the tooltip and not
    // the end of the hover.
    EXPECT_TRUE(attached->property("hovered").toBool());
}

} // namespace
} // namespace tarlo
