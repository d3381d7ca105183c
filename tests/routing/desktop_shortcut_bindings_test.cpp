/*
 * Checks the shortcut code without a desktop keyring: first matching, key ids, labels and the
 * stored text as plain functions, then the notifier over an in-memory backend. That backend delays
 * its reads, so a test can start hydration and edit before it ends. Edits show in the bindings at
 * once while the write follows later, so tests settle the notifier before they look at the
 * backend's entries. A test that needs a restart makes a new storage over the same store; one that
 * only reopens the notifier keeps the storage and with it the session fallback.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "features/server/data/secure_credential_store.h"
#include "routing/desktop_shortcut_bindings.h"
#include "support/task_runner.h"

#include <QKeyEvent>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarlo {
namespace {

using A = DesktopCommandAction;
using test::runTask;

// The flags come in the order ctrl, alt, shift, meta, so press('r', true, false, true) is
// Ctrl+Shift+R. The sixth member stays false for the keys built here.
KeyPress press(qint64 key, bool ctrl = false, bool alt = false, bool shift = false, bool meta = false)
{
    return KeyPress{key, ctrl, alt, shift, meta, false};
}

TEST(DesktopShortcutMatching, FixedKeysThenBindingsInOrder)
{
    const DesktopShortcutBindings& defaults = defaultDesktopShortcutBindings();
    struct Case {
        const char* name;
        KeyPress key;
        std::optional<A> expected;
    };
    // The rows cover keys with a fixed meaning, such as bare Space and the bare arrows, and the
    // default bindings. Alt and Shift must match exactly: Ctrl+Alt+R matches nothing although
    // Ctrl+R does. Meta held along with Ctrl does not spoil a match, so Ctrl+Meta+F still opens
    // the quick search. The same key can mean two things: Left alone is the previous track,
    // Alt+Left navigates back.
    const Case cases[] = {
        {"ctrlR", press('r', true), A::refreshLibrary},
        {"ctrlShiftR", press('r', true, false, true), A::forceRescanLibrary},
        {"ctrlAltR", press('r', true, true), std::nullopt},
        {"space", press(logical_keys::kSpace), A::playPause},
        {"ctrlSpace", press(logical_keys::kSpace, true), std::nullopt},
        {"right", press(logical_keys::kArrowRight), A::nextTrack},
        {"left", press(logical_keys::kArrowLeft), A::previousTrack},
        {"altPeriod", press(logical_keys::kPeriod, false, true), A::nextTrack},
        {"altComma", press(logical_keys::kComma, false, true), A::previousTrack},
        {"altLeft", press(logical_keys::kArrowLeft, false, true), A::navigateBack},
        {"ctrlPeriod", press(logical_keys::kPeriod, true), A::speedUp},
        {"ctrlMetaF", press('f', true, false, false, true), A::openQuickSearch},
        {"escape", press(logical_keys::kEscape), A::toggleNowPlaying},
        {"ctrl1", press('1', true), A::goHome},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matchDesktopCommand(c.key, true, true, defaults), c.expected) << c.name;
    }
    // Without shortcuts only Escape is left; without escape handling not even that.
    EXPECT_EQ(matchDesktopCommand(press(logical_keys::kEscape), true, false, defaults), A::toggleNowPlaying);
    EXPECT_EQ(matchDesktopCommand(press('r', true), true, false, defaults), std::nullopt);
    EXPECT_EQ(matchDesktopCommand(press(logical_keys::kEscape), false, true, defaults), std::nullopt);

    // A binding on bare Space never fires: Space is playPause first.
    DesktopShortcutBindings spaced = defaults;
    spaced[A::goHome] = DesktopShortcutBinding{logical_keys::kSpace, false, false, false};
    EXPECT_EQ(matchDesktopCommand(press(logical_keys::kSpace), true, true, spaced), A::playPause);
    // Two commands on one binding: the earlier in the bindable order wins.
    spaced[A::goHome] = DesktopShortcutBinding{'k', true, false, false};
    EXPECT_EQ(matchDesktopCommand(press('k', true), true, true, spaced), A::focusSearch);
}

TEST(DesktopShortcutKeys, OneTwoWayTableBetweenQtKeysAndStoredIds)
{
    // Letters are stored by their lower-case code: Qt::Key_R is 0x52, the id is 0x72, the code of
    // 'r'.
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_R), 0x72);
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_1), 0x31);
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_Left), logical_keys::kArrowLeft);
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_Escape), logical_keys::kEscape);
    // Return and Enter share one id, so the way back can give only one of them. The round trip
    // below therefore leaves both out.
    EXPECT_EQ(logical_keys::idForQtKey(Qt::Key_Return), logical_keys::idForQtKey(Qt::Key_Enter));
    // A key outside the table gives no id instead of a made-up one.
    EXPECT_FALSE(logical_keys::idForQtKey(Qt::Key_MediaPlay));
    for (int key : {int(Qt::Key_A), int(Qt::Key_Z), int(Qt::Key_0), int(Qt::Key_Period), int(Qt::Key_Comma),
                    int(Qt::Key_Space), int(Qt::Key_Tab), int(Qt::Key_Right), int(Qt::Key_F12), int(Qt::Key_Control)}) {
        const auto id = logical_keys::idForQtKey(key);
        ASSERT_TRUE(id) << key;
        EXPECT_EQ(logical_keys::qtKeyForId(*id), key);
    }
    // Qt has one Control key for both sides, so the id of the right one also leads to Key_Control.
    EXPECT_EQ(logical_keys::qtKeyForId(0x200000101LL), int(Qt::Key_Control)); // Control Right
    EXPECT_FALSE(logical_keys::isKnownId(0x123456));

    const QKeyEvent event(QEvent::KeyPress, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    const auto fromEvent = KeyPress::fromEvent(event, event.modifiers());
    // The conversion returns an optional, so it is asserted before the dereference.
    ASSERT_TRUE(fromEvent);
    EXPECT_EQ(matchDesktopCommand(*fromEvent, true, true, defaultDesktopShortcutBindings()), A::forceRescanLibrary);
}

TEST(DesktopShortcutLabels, ReadAsOnLinux)
{
    const DesktopShortcutBindings& defaults = defaultDesktopShortcutBindings();
    EXPECT_EQ(defaults[A::forceRescanLibrary]->label(), QStringLiteral("Ctrl+Shift+R"));
    EXPECT_EQ(defaults[A::navigateBack]->label(), QStringLiteral("Alt+ARROW LEFT"));
    EXPECT_EQ(defaults[A::speedUp]->label(), QStringLiteral("Ctrl+."));
    EXPECT_EQ(defaults[A::goHome]->label(), QStringLiteral("Ctrl+1"));
    // Space has no name of its own in a label: it shows as 20, the hexadecimal code of the space
    // character.
    EXPECT_EQ(DesktopShortcutBinding({logical_keys::kSpace, true, false, false}).label(), QStringLiteral("Ctrl+20"));
}

TEST(StoredBindings, DecodeFromTheDefaults)
{
    const DesktopShortcutBindings& defaults = defaultDesktopShortcutBindings();
    struct Case {
        const char* name;
        std::optional<QString> text;
        // Each case brings its own check, since some compare the whole set and others a single
        // command.
        std::function<void(const DesktopShortcutBindings&)> check;
    };
    // Decoding lays the valid members over the defaults and never fails: absent text, blanks,
    // broken JSON and a non-object all give the defaults. {"keyId":49} becomes Ctrl+1, as a
    // missing primaryModifier counts as true and missing alt and shift as false. Flags of the
    // wrong type are treated as missing: primaryModifier 1 gives true, alt "yes" gives false, and
    // the proper shift true is kept, hence {107, true, false, true}. A key id that is text or
    // unknown, or a member that is a number, leaves that command at its default.
    const Case cases[] = {
        {"none", std::nullopt, [&](const auto& b) { EXPECT_EQ(b, defaults); }},
        {"spaces", QStringLiteral("   "), [&](const auto& b) { EXPECT_EQ(b, defaults); }},
        {"notJson", QStringLiteral("{goHome"), [&](const auto& b) { EXPECT_EQ(b, defaults); }},
        {"notObject", QStringLiteral("[1]"), [&](const auto& b) { EXPECT_EQ(b, defaults); }},
        {"nullUnbinds", QStringLiteral(R"({"goHome":null})"),
         [&](const auto& b) {
             // Null unbinds, whereas an absent member keeps the default. Putting goHome back in a
             // copy and comparing the rest shows that no other command moved.
             EXPECT_FALSE(b[A::goHome]);
             auto rest = b;
             rest[A::goHome] = defaults[A::goHome];
             EXPECT_EQ(rest, defaults);
         }},
        {"textKeyIdIgnored", QStringLiteral(R"({"goSearch":{"keyId":"49"}})"),
         [&](const auto& b) { EXPECT_EQ(b[A::goSearch], defaults[A::goSearch]); }},
        {"onlyKeyId", QStringLiteral(R"({"goSearch":{"keyId":49}})"),
         [&](const auto& b) { EXPECT_EQ(b[A::goSearch], (DesktopShortcutBinding{49, true, false, false})); }},
        {"unknownKeyIgnored", QStringLiteral(R"({"goSearch":{"keyId":1234567}})"),
         [&](const auto& b) { EXPECT_EQ(b[A::goSearch], defaults[A::goSearch]); }},
        {"flagsNotBooleans", QStringLiteral(R"({"goSearch":{"keyId":107,"primaryModifier":1,"alt":"yes","shift":true}})"),
         [&](const auto& b) { EXPECT_EQ(b[A::goSearch], (DesktopShortcutBinding{107, true, false, true})); }},
        {"numberMemberIgnored", QStringLiteral(R"({"goSearch":5})"),
         [&](const auto& b) { EXPECT_EQ(b[A::goSearch], defaults[A::goSearch]); }},
    };
    for (const Case& c : cases) {
        // Names the case in a failure, which would otherwise only point into a lambda.
        SCOPED_TRACE(c.name);
        c.check(parseStoredBindings(c.text));
    }
}

TEST(StoredBindings, EncodeInTheBindableOrderAndNothingForTheDefaults)
{
    // No text means that nothing differs from the defaults, and the storage then holds no entry.
    EXPECT_FALSE(encodeDesktopShortcutBindings(defaultDesktopShortcutBindings()));
    DesktopShortcutBindings changed = defaultDesktopShortcutBindings();
    changed[A::toggleQueue] = std::nullopt;
    const auto text = encodeDesktopShortcutBindings(changed);
    ASSERT_TRUE(text);
    // One change stores the full document: openQuickSearch and focusSearch are written out
    // although only toggleQueue differs. The fixed order makes the text the same for the same
    // bindings.
    EXPECT_TRUE(text->startsWith(QStringLiteral(
        R"({"openQuickSearch":{"keyId":102,"primaryModifier":true,"alt":false,"shift":false},"focusSearch":)")));
    // An unbound command must be written as null; left out, it would come back with its default on
    // decoding.
    EXPECT_TRUE(text->contains(QStringLiteral(R"("toggleQueue":null)")));
    EXPECT_EQ(parseStoredBindings(text), changed);
}

// A keyring whose reads take a while, so that edits can land during one,
// and whose next reads can end as a locked keyring's do: timed out.
class SlowBackend : public InMemoryCredentialBackend {
public:
    // Set this after seeding the entry and before the read that should fail; each timed-out read
    // lowers it by one.
    int timeOutReads = 0;

    QCoro::Task<std::optional<QString>> readEntry(QString key) override
    {
        // A timed-out read throws at once, without the delay below.
        if (timeOutReads > 0) {
            --timeOutReads;
            throw CredentialTimeoutException();
        }
        // The timer lives in the coroutine's frame, so it outlasts the suspension. Its 50 ms run
        // on the event loop, which keeps a read pending until the test starts to wait.
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(50);
        co_await timer;
        co_return co_await InMemoryCredentialBackend::readEntry(key);
    }
};

class BindingsNotifier : public testing::Test {
protected:
    // Owned by secure through the unique_ptr below; this pointer serves to set failures and to
    // look at the entries. The order of declaration matters: backend must be set before secure
    // takes it, and secure must exist before storage.
    SlowBackend* backend = new SlowBackend;
    SecureCredentialStore secure{std::unique_ptr<CredentialBackend>(backend)};
    ShortcutBindingsStorage storage{secure};

    // Waits for the read to end and every write it and the edits started.
    void settle(DesktopShortcutBindingsNotifier& notifier)
    {
        // Waits for hydration first, since its end can start a write of its own.
        ASSERT_TRUE(test::waitUntil([&] { return notifier.hydrated(); }));
        runTask(notifier.writesSettled());
    }

    // The log is shared by all tests in the process, so callers compare the count with one taken
    // at their start.
    int warningsContaining(const QString& text)
    {
        int n = 0;
        for (const LogEntry& entry : AppLogger::warningEntries()) {
            n += entry.text.contains(text) ? 1 : 0;
        }
        return n;
    }
};

TEST_F(BindingsNotifier, ARebindDisplacesTheOtherAndStoresTheDocument)
{
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    const auto ctrlF = defaultDesktopShortcutBindings()[A::openQuickSearch];
    // Ctrl+F belongs to openQuickSearch, so giving it to speedUp leaves openQuickSearch unbound.
    notifier.setBinding(A::speedUp, ctrlF);
    EXPECT_FALSE(notifier.bindings()[A::openQuickSearch]);
    // speedUp has its default back, but the set still differs from the defaults by the unbound
    // openQuickSearch, so an entry must be stored.
    notifier.setBinding(A::speedUp, defaultDesktopShortcutBindings()[A::speedUp]);
    EXPECT_FALSE(notifier.bindings()[A::openQuickSearch]); // not restored
    settle(notifier);
    ASSERT_TRUE(backend->entries().contains(kShortcutBindingsStorageKey));
    EXPECT_EQ(parseStoredBindings(backend->entries().value(kShortcutBindingsStorageKey)), notifier.bindings());

    notifier.setBinding(A::openQuickSearch, ctrlF); // back to the defaults: the entry goes
    settle(notifier);
    EXPECT_FALSE(backend->entries().contains(kShortcutBindingsStorageKey));
    // Unbinding takes nothing from other commands: the result differs from the defaults in goHome
    // alone.
    notifier.setBinding(A::goHome, std::nullopt);
    auto expected = defaultDesktopShortcutBindings();
    expected[A::goHome] = std::nullopt;
    EXPECT_EQ(notifier.bindings(), expected);
}

TEST_F(BindingsNotifier, AnEditDuringTheReadWinsAndDisplacesTheStoredTwin)
{
    const DesktopShortcutBinding ctrlJ{'j', true, false, false};
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::goSettings] = std::nullopt;
    runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));

    DesktopShortcutBindingsNotifier notifier(storage);
    // The read needs at least 50 ms of event loop time, so the edit on the next line comes before
    // its result. The result must then be merged under the edit, not replace it.
    notifier.ensureHydrationStarted();
    notifier.setBinding(A::goHome, ctrlJ); // while the read runs
    EXPECT_FALSE(notifier.hydrated());
    settle(notifier);
    // A failed assertion inside settle does not end this test, so hydration is asserted again
    // here.
    ASSERT_TRUE(notifier.hydrated());
    EXPECT_EQ(notifier.bindings()[A::goHome], ctrlJ);
    EXPECT_FALSE(notifier.bindings()[A::toggleQueue]); // the stored Ctrl+J lost it
    EXPECT_FALSE(notifier.bindings()[A::goSettings]);  // the stored unbinding stays
    EXPECT_EQ(parseStoredBindings(backend->entries().value(kShortcutBindingsStorageKey)), notifier.bindings());
}

TEST_F(BindingsNotifier, AFailingKeyringFallsBackForTheSessionWithOneWarningEach)
{
    const int readWarningsBefore = warningsContaining(QStringLiteral("Desktop shortcut read failed"));
    const int writeWarningsBefore = warningsContaining(QStringLiteral("Desktop shortcut write failed"));
    // 100 is far more than the few operations of this test, so no read, write or removal gets
    // through and the changes can only rest in the session fallback.
    backend->failNext(InMemoryCredentialBackend::Operation::read, 100);
    backend->failNext(InMemoryCredentialBackend::Operation::write, 100);
    backend->failNext(InMemoryCredentialBackend::Operation::remove, 100);
    {
        // The notifier ends with this block while the storage lives on, which is what carries the
        // two unbindings over.
        DesktopShortcutBindingsNotifier notifier(storage);
        runTask(notifier.hydrateStoredBindings());
        notifier.setBinding(A::goHome, std::nullopt);
        notifier.setBinding(A::goSearch, std::nullopt);
        settle(notifier);
    }
    // The settings screen comes back in the same run: the changes are still there.
    DesktopShortcutBindingsNotifier again(storage);
    runTask(again.hydrateStoredBindings());
    EXPECT_FALSE(again.bindings()[A::goHome]);
    EXPECT_FALSE(again.bindings()[A::goSearch]);
    // Two hydrations and two edits add one warning of each kind, not one per failure.
    EXPECT_EQ(warningsContaining(QStringLiteral("Desktop shortcut read failed")), readWarningsBefore + 1);
    EXPECT_EQ(warningsContaining(QStringLiteral("Desktop shortcut write failed")), writeWarningsBefore + 1);
}

TEST_F(BindingsNotifier, ResetBeforeHydrationKeepsTheDefaults)
{
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::goHome] = std::nullopt;
    runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));
    DesktopShortcutBindingsNotifier notifier(storage);
    notifier.ensureHydrationStarted();
    // The read still under way will bring an unbound goHome. The reset covers all commands, so
    // nothing of that result may be applied, and the stored entry has to go.
    notifier.resetToDefaults();
    settle(notifier);
    EXPECT_EQ(notifier.bindings(), defaultDesktopShortcutBindings());
    EXPECT_FALSE(backend->entries().contains(kShortcutBindingsStorageKey));
}

TEST_F(BindingsNotifier, TwoQuickEditsStoreTheNewest)
{
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    notifier.setBinding(A::goHome, DesktopShortcutBinding{'j', true, false, false});
    notifier.setBinding(A::goHome, DesktopShortcutBinding{'u', true, false, false});
    // Checked before settling: setBinding puts the newest set into the session fallback at once,
    // ahead of the keyring write.
    EXPECT_EQ(parseStoredBindings(storage.sessionFallback())[A::goHome],
              (DesktopShortcutBinding{'u', true, false, false}));
    settle(notifier);
    EXPECT_EQ(parseStoredBindings(backend->entries().value(kShortcutBindingsStorageKey))[A::goHome],
              (DesktopShortcutBinding{'u', true, false, false}));
}

// A read that timed out leaves the stored entry unknown: the first write
// reads it again and lays the edits over it instead of storing the defaults
// plus one edit.
TEST_F(BindingsNotifier, AnEditAfterATimedOutReadKeepsTheStoredBindings)
{
    const DesktopShortcutBinding ctrlJ{'j', true, false, false};
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::goSettings] = std::nullopt;
    // Ctrl+J is stored on toggleQueue so that the edit of goHome below collides with a binding the
    // notifier has not managed to read.
    stored[A::toggleQueue] = ctrlJ;
    runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));

    struct Case {
        const char* name;
        // With 1 only the hydration times out and the first edit's re-read works. With 2 that
        // re-read fails as well, and only the second edit's write gets through.
        int timedOutReads; // the hydration's read, then the re-reads of the writes
    };
    for (const Case& c : {Case{"secondReadWorks", 1}, Case{"secondReadTimesOutToo", 2}}) {
        SCOPED_TRACE(c.name);
        // The previous case has changed the entry, so each case seeds it again, before the
        // timeouts are set.
        runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));
        // A storage per case, so that the session fallback of one case does not reach the next.
        ShortcutBindingsStorage process{secure};
        backend->timeOutReads = c.timedOutReads;
        {
            DesktopShortcutBindingsNotifier notifier(process);
            runTask(notifier.hydrateStoredBindings());
            EXPECT_EQ(notifier.bindings(), defaultDesktopShortcutBindings());
            notifier.setBinding(A::goHome, ctrlJ);
            settle(notifier);
            // Writing now would replace the unread entry with the defaults plus one edit and lose
            // the unbound goSettings, so the write is held back.
            if (c.timedOutReads > 1) {
                // Still unknown: the entry stays as it was, the edit holds for the session.
                EXPECT_EQ(parseStoredBindings(backend->entries().value(kShortcutBindingsStorageKey)), stored);
                EXPECT_EQ(notifier.bindings()[A::goHome], ctrlJ);
                // This edit causes another write, whose re-read finds no timeouts left. Both
                // edits, goHome and speedReset, are then laid over the stored set.
                notifier.setBinding(A::speedReset, std::nullopt);
                settle(notifier);
            }
            EXPECT_EQ(notifier.bindings()[A::goHome], ctrlJ);
            EXPECT_FALSE(notifier.bindings()[A::toggleQueue]); // the edit took Ctrl+J from it
            EXPECT_FALSE(notifier.bindings()[A::goSettings]);  // stored, kept
            EXPECT_EQ(parseStoredBindings(backend->entries().value(kShortcutBindingsStorageKey)),
                      notifier.bindings());
        }
        // A restart: a new process reads the entry afresh.
        ShortcutBindingsStorage restarted{secure};
        DesktopShortcutBindingsNotifier notifier(restarted);
        runTask(notifier.hydrateStoredBindings());
        EXPECT_FALSE(notifier.bindings()[A::goSettings]);
        EXPECT_EQ(notifier.bindings()[A::goHome], ctrlJ);
        // speedReset was unbound only in the case with two timeouts; with one it keeps its
        // binding.
        EXPECT_EQ(notifier.bindings()[A::speedReset].has_value(), c.timedOutReads == 1);
    }
}

TEST_F(BindingsNotifier, AResetAfterATimedOutReadDeletesTheEntry)
{
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::goSettings] = std::nullopt;
    runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));
    // Only the hydration times out; a later read would succeed and bring back the unbound
    // goSettings.
    backend->timeOutReads = 1;
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    // A reset does not depend on what is stored, so unlike a single edit it may delete the entry
    // although its content was never read.
    notifier.resetToDefaults();
    settle(notifier);
    EXPECT_EQ(notifier.bindings(), defaultDesktopShortcutBindings());
    EXPECT_FALSE(backend->entries().contains(kShortcutBindingsStorageKey));
}

} // namespace
} // namespace tarlo
