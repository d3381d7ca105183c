/*
 * Feeds keys to a TypeToFilter and checks its text, its overlay, its badge and which filter
 * currently owns the keys. Some tests call handleKey directly with small key records; others send
 * QKeyEvents through a KeyboardDispatcher, which hands them to the filters attached to it and to
 * plain handlers. A shared LibraryTypeFilterOwners object tells whether a filter holds the keys,
 * and the shortcut test bases its decisions on it. Time comes from a fake timer source that moves
 * only when a test advances it, so pauses are exact to the millisecond. The last test uses the
 * same fake clock for the delayed search field.
 */
#include "common_widgets/type_to_filter.h"

#include "features/server/fake_reachability_inputs.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

// Derives the key code from the first character in upper case, so "a" gives 0x41, which is
// Qt::Key_A, and " " gives 0x20, which is Qt::Key_Space. Empty text gives 0. The kind keeps its
// default, which the filter takes as a press.
TypeFilterKey keyOf(const QString& text, Qt::KeyboardModifiers modifiers = {})
{
    TypeFilterKey key;
    key.text = text;
    key.key = text.isEmpty() ? 0 : int(text.at(0).toUpper().unicode());
    key.modifiers = modifiers;
    return key;
}

// For keys whose code cannot be derived from their text: Backspace carries "\b", while F5 has no
// text at all.
TypeFilterKey special(int code, const QString& text = {})
{
    TypeFilterKey key;
    key.key = code;
    key.text = text;
    return key;
}

// The hooks capture the fixture and read its flags when they are called, so a test can flip a flag
// after the filter exists and the next key sees the new value. With the defaults below, nothing
// stops a filter from taking keys.
class TypeToFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // These three answers reach a filter only after attachKeyboard(&windowKeyboard); a test
        // that skips this call is not affected by the matching flags.
        windowKeyboard.setContext(
            {.focusInTextInput = [this] { return inTextField; },
             .quickSearchOpen = [this] { return quickSearch; },
             .modalPopupOpen = [this] { return modalOpen; }});
    }

    TypeFilterHostHooks hooks()
    {
        return {.onStage = [this] { return onStage; }, .canHandleKeys = [this] { return topOfNavigator; }};
    }

    // Shared with each filter, so that advancing it here moves the filter's pause, and so that it
    // can still be asked for pending timers once the filter is gone.
    std::shared_ptr<test::FakeTimerSource> timers = std::make_shared<test::FakeTimerSource>();
    LibraryTypeFilterOwners owners;
    // The window's keyboard, which tells of the quick search and the text focus.
    KeyboardDispatcher windowKeyboard;
    bool onStage = true;
    bool quickSearch = false;
    bool modalOpen = false;
    bool topOfNavigator = true;
    bool inTextField = false;
};

// Each case is a sequence of keys typed into a new filter, with the expected result and the whole
// text checked after every key. A false result leaves the key to others. After "x" and "y", the
// first Backspace leaves "x" and the second leaves nothing, yet both count as handled; only a
// Backspace that finds the text already empty falls through.
TEST_F(TypeToFilterTest, KeysThatStartExtendOrClearTheFilter)
{
    struct Step {
        TypeFilterKey key;
        bool handled;
        const char* text;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases = {
        {"a blank never starts a filter", {{keyOf(" "), false, ""}}},
        {"letter, blank, letter", {{keyOf("a"), true, "a"}, {keyOf(" "), true, "a "}, {keyOf("b"), true, "a b"}}},
        {"backspace on nothing falls through",
         {{special(Qt::Key_Backspace, QStringLiteral("\b")), false, ""}}},
        {"escape on nothing falls through", {{special(Qt::Key_Escape, QStringLiteral("\x1b")), false, ""}}},
        {"backspace removes the last unit and then clears",
         {{keyOf("x"), true, "x"},
          {keyOf("y"), true, "xy"},
          {special(Qt::Key_Backspace, QStringLiteral("\b")), true, "x"},
          {special(Qt::Key_Backspace, QStringLiteral("\b")), true, ""}}},
        {"escape clears", {{keyOf("q"), true, "q"}, {special(Qt::Key_Escape, QStringLiteral("\x1b")), true, ""}}},
        {"control, meta and alt go to shortcuts",
         {{keyOf("f", Qt::ControlModifier), false, ""},
          {keyOf("f", Qt::MetaModifier), false, ""},
          {keyOf("f", Qt::AltModifier), false, ""},
          {keyOf("F", Qt::ShiftModifier), true, "F"}}},
        {"keys without a character, or control codes",
         {{special(Qt::Key_F5), false, ""}, {special(Qt::Key_Delete, QStringLiteral("\x7f")), false, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built per case, so no text carries over from the case before.
        TypeToFilter filter(&owners, hooks(), timers);
        for (const Step& step : c.steps) {
            EXPECT_EQ(filter.handleKey(step.key), step.handled) << step.key.text.toStdString();
            EXPECT_EQ(filter.text(), QString::fromUtf8(step.text));
        }
    }
}

TEST_F(TypeToFilterTest, ThePauseEndsTheOverlayAndTheOwnershipWhileTextAndBadgeStay)
{
    TypeToFilter filter(&owners, hooks(), timers);
    ASSERT_TRUE(filter.handleKey(keyOf("m")));
    EXPECT_TRUE(filter.overlayVisible());
    EXPECT_TRUE(filter.badgeVisible());
    EXPECT_TRUE(owners.active());
    // The pause lasts 900 ms: at 899 ms the overlay and the ownership still hold, and one more
    // millisecond ends both.
    timers->advance(899ms);
    EXPECT_TRUE(filter.overlayVisible());
    EXPECT_TRUE(owners.active());
    timers->advance(1ms);
    EXPECT_FALSE(filter.overlayVisible());
    EXPECT_TRUE(filter.badgeVisible());
    EXPECT_EQ(filter.typeFilterQuery(), QStringLiteral("m"));
    // The shell's keys are its own again while the badge shows.
    EXPECT_FALSE(owners.active());
    // A blank is accepted here although the overlay is gone, because the text is still "m"; only
    // an empty text refuses it.
    ASSERT_TRUE(filter.handleKey(keyOf(" ")));
    EXPECT_EQ(filter.text(), QStringLiteral("m ")) << "the next key continues the text";
    EXPECT_TRUE(owners.active()) << "and claims the keys again";
    // Clearing gives up the keys at once, with no timer or event loop involved, unlike destroying
    // the filter.
    filter.clearTypeFilter();
    EXPECT_FALSE(owners.active());
    EXPECT_FALSE(filter.badgeVisible());
}

// Text without a letter or digit, such as "!!", is kept and shown but does not count as a query.
// The effective query then falls back to the field's text, trimmed from "  field " to "field".
// Once the typed text holds a real query, it wins over the field.
TEST_F(TypeToFilterTest, PunctuationShowsButFiltersNothing)
{
    TypeToFilter filter(&owners, hooks(), timers);
    filter.handleKey(keyOf("!"));
    filter.handleKey(keyOf("!"));
    EXPECT_TRUE(filter.overlayVisible());
    EXPECT_EQ(filter.text(), QStringLiteral("!!"));
    EXPECT_FALSE(filter.badgeVisible());
    EXPECT_EQ(filter.effectiveFilterQuery(QStringLiteral("  field ")), QStringLiteral("field"));
    filter.applyTypeFilterText(QStringLiteral(" Abba "));
    EXPECT_EQ(filter.effectiveFilterQuery(QStringLiteral("field")), QStringLiteral("Abba"));
}

TEST_F(TypeToFilterTest, OnlyTheScreenOnTopAndOnStageTakesKeys)
{
    TypeToFilter filter(&owners, hooks(), timers);
    // Needed for the quick search, modal and text field rows: the host hooks carry only the stage
    // and navigator state, the rest is asked of the attached keyboard.
    filter.attachKeyboard(&windowKeyboard);
    struct Case {
        const char* name;
        bool onStage, quickSearch, top, inField, modal;
    };
    for (const Case& c : {Case{"another branch", false, false, true, false, false},
                          Case{"quick search open", true, true, true, false, false},
                          Case{"an album pushed over it", true, false, false, false, false},
                          Case{"typing in a field", true, false, true, true, false},
                          Case{"a modal dialog over it", true, false, true, false, true}}) {
        onStage = c.onStage;
        quickSearch = c.quickSearch;
        modalOpen = c.modal;
        topOfNavigator = c.top;
        inTextField = c.inField;
        EXPECT_FALSE(filter.handleKey(keyOf("a"))) << c.name;
    }
    // Back to the state in which keys are taken, so that the kind of key alone decides the next
    // two results: a release is refused, a repeat from a held key types like a press.
    onStage = true;
    quickSearch = false;
    modalOpen = false;
    topOfNavigator = true;
    inTextField = false;
    TypeFilterKey up = keyOf("a");
    up.kind = TypeFilterKey::Kind::up;
    EXPECT_FALSE(filter.handleKey(up));
    TypeFilterKey repeat = keyOf("a");
    repeat.kind = TypeFilterKey::Kind::repeat;
    EXPECT_TRUE(filter.handleKey(repeat));
}

TEST_F(TypeToFilterTest, DisposingTheOwnerReleasesAfterTheCurrentTask)
{
    auto filter = std::make_unique<TypeToFilter>(&owners, hooks(), timers);
    bool clearedHook = false;
    filter->onTypeFilterChanged = [&](bool cleared) { clearedHook = cleared; };
    filter->handleKey(keyOf("z"));
    EXPECT_FALSE(clearedHook);
    // The release of the keys is queued rather than done inside the destructor, so the owner still
    // reads as active on the next line, and a spy created after this point still catches the
    // signal.
    filter.reset();
    EXPECT_TRUE(owners.active()) << "not while the view tree is torn down";
    QSignalSpy released(&owners, &LibraryTypeFilterOwners::changed);
    // Runs the event loop, without which the queued release would not happen. It returns as soon
    // as the signal arrives; 5000 ms is only the limit.
    ASSERT_TRUE(released.wait(5000));
    EXPECT_FALSE(owners.active());
    // The overlay's pause was still running when the filter went away, so its timer must have been
    // cancelled with it.
    EXPECT_EQ(timers->pendingCount(), 0);
}

TEST_F(TypeToFilterTest, TheKeyboardOffersEachKeyToTheHandlersPresentWhenItCame)
{
    // Declared before the filters so that it outlives them, as they take their handlers off it
    // when destroyed.
    KeyboardDispatcher keyboard;
    bool textField = false;
    // Only the text focus callback is set; keys still go round with the others left empty.
    keyboard.setContext({[&] { return textField; }, {}});
    const TypeFilterHostHooks bare = hooks();
    TypeToFilter filter(&owners, bare, timers);
    filter.attachKeyboard(&keyboard);
    // A handler that closes a screen registered after it, as Escape may,
    // and one that opens a screen.
    int closedCalls = 0;
    // Captured by reference and filled in by the registration below, before any key is sent. The
    // first handler asks for the removal on every dispatch, so later rounds pass an id that is
    // already gone.
    int closed = 0;
    std::unique_ptr<TypeToFilter> opened;
    keyboard.addHandler([&](const QKeyEvent&) {
        keyboard.removeHandler(closed);
        return false;
    });
    closed = keyboard.addHandler([&](const QKeyEvent&) {
        ++closedCalls;
        return false;
    });
    keyboard.addHandler([&](const QKeyEvent&) {
        if (!opened) {
            opened = std::make_unique<TypeToFilter>(&owners, bare, timers);
            opened->attachKeyboard(&keyboard);
        }
        return false;
    });

    const QKeyEvent a(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_TRUE(keyboard.dispatch(a)) << "one handler took it";
    EXPECT_EQ(filter.text(), QStringLiteral("a"));
    EXPECT_EQ(closedCalls, 0) << "removed before its turn: not asked";
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->text(), QString()) << "added while the key went round: only the next key";
    // Both filters receive this key, giving "aa" and "a": a handler that takes a key does not keep
    // it from the others, and the result only tells that at least one took it.
    EXPECT_TRUE(keyboard.dispatch(a));
    EXPECT_EQ(opened->text(), QStringLiteral("a"));
    // The next dispatch makes the opening handler create a fresh filter, which again misses the
    // key that was going round.
    opened.reset();
    EXPECT_TRUE(keyboard.dispatch(a)) << "a screen gone takes its handler along";
    EXPECT_EQ(filter.text(), QStringLiteral("aaa"));

    textField = true;
    EXPECT_FALSE(keyboard.dispatch(a)) << "typing into a field never reaches the filter";
    textField = false;
    const QKeyEvent up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    EXPECT_FALSE(keyboard.dispatch(up));
    EXPECT_EQ(filter.text(), QStringLiteral("aaa"));
}

// The shortcuts meet each key first and step aside, as the shell does, for
// bare keys other than Escape while a filter owns the keys; so a key typed
// with no owner (the first one, or one after the pause) reaches both.
TEST_F(TypeToFilterTest, ShortcutsStepAsideOnlyWhileAFilterOwnsTheKeys)
{
    KeyboardDispatcher keyboard;
    QStringList shortcuts;
    TypeToFilter filter(&owners, hooks(), timers);
    filter.attachKeyboard(&keyboard);
    // Added after the filter, still asked first.
    keyboard.addHandler(
        [&](const QKeyEvent& event) {
            if (event.type() != QEvent::KeyPress) {
                return false;
            }
            // Ownership is read before the filter sees the same key. The first "q" finds no owner,
            // so it fires as a shortcut and then starts the filter; asked in the reverse order, it
            // would already find an owner and stay silent.
            if (owners.active() && event.modifiers() == Qt::NoModifier && event.key() != Qt::Key_Escape) {
                return false;
            }
            shortcuts << QKeySequence(event.key() | event.modifiers()).toString();
            return true;
        },
        KeyboardDispatcher::Role::shortcuts);

    // The rows are consecutive keys for one filter, so their order matters: each row starts from
    // the filterAfter of the row above. Handled is true if either the shortcuts or the filter took
    // the key.
    const struct {
        const char* name;
        int key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        const char* filterAfter;
        const char* shortcut; // empty: none fired
        bool handled;
    } cases[] = {
        {"Escape with nothing typed is the shell's", Qt::Key_Escape, "\x1b", {}, "", "Esc", true},
        {"a space with nothing typed is the shell's", Qt::Key_Space, " ", {}, "", "Space", true},
        {"the first letter reaches both", Qt::Key_Q, "q", {}, "q", "Q", true},
        {"a space while typing is text only", Qt::Key_Space, " ", {}, "q ", "", true},
        {"Backspace edits the text", Qt::Key_Backspace, "\b", {}, "q", "", true},
        {"with Control held the letter is a shortcut", Qt::Key_L, "\x0c", Qt::ControlModifier, "q", "Ctrl+L", true},
        {"an arrow while typing is nobody's", Qt::Key_Right, "", {}, "q", "", false},
        {"Escape clears the filter and reaches the shell", Qt::Key_Escape, "\x1b", {}, "", "Esc", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        shortcuts.clear();
        const QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, QString::fromLatin1(c.text));
        EXPECT_EQ(keyboard.dispatch(press), c.handled);
        EXPECT_EQ(filter.text(), QString::fromLatin1(c.filterAfter));
        EXPECT_EQ(shortcuts.join(QLatin1Char(',')), QString::fromLatin1(c.shortcut));
    }
    const QKeyEvent z(QEvent::KeyPress, Qt::Key_Z, Qt::NoModifier, QStringLiteral("z"));
    const QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier, QString());
    keyboard.dispatch(z);
    // Longer than the 900 ms pause, so no filter owns the keys while "z" remains as text.
    timers->advance(1s);
    EXPECT_FALSE(filter.overlayVisible());
    EXPECT_TRUE(filter.badgeVisible());
    // Drops the "Z" recorded by the first press. Right has no character and claims nothing, so the
    // second "z" still finds no owner and is recorded too.
    shortcuts.clear();
    keyboard.dispatch(right);
    keyboard.dispatch(z);
    EXPECT_EQ(filter.text(), QStringLiteral("zz"));
    EXPECT_EQ(shortcuts.join(QLatin1Char(',')), QStringLiteral("Right,Z")) << "after the pause the keys reach both";
}

TEST(DebouncedSearch, AppliesTheTrimmedTextAfterTheLastEdit)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    DebouncedSearch search(timers);
    QSignalSpy applied(&search, &DebouncedSearch::searchQueryChanged);
    search.onSearchChanged(QStringLiteral("a"));
    // The second edit comes 200 ms into the first wait and restarts it. The query is still empty
    // 449 ms after the first edit and is set at 450, which is 250 ms after the second, with a
    // single signal for both edits.
    timers->advance(200ms);
    search.onSearchChanged(QStringLiteral(" ab "));
    timers->advance(249ms);
    EXPECT_EQ(search.searchQuery(), QString());
    timers->advance(1ms);
    EXPECT_EQ(search.searchQuery(), QStringLiteral("ab"));
    EXPECT_EQ(applied.count(), 1);
    search.onSearchChanged(QStringLiteral("abc"));
    search.clearSearch();
    timers->advance(1s);
    EXPECT_EQ(search.searchQuery(), QString()) << "a cleared field cancels the pending edit";
    EXPECT_EQ(search.fieldText(), QString());
}

} // namespace
} // namespace tarlo
