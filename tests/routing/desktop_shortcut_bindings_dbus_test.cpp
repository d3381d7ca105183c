/*
 * Runs the shortcut notifier, its storage and the credential store against a live Secret Service
 * keyring, and checks the stored entry with secretToolLookup instead of through the store under
 * test. An edit changes the bindings at once and is written later, so the tests call settle before
 * they look at the keyring. The tests share one entry under kShortcutBindingsStorageKey and must
 * leave it deleted for the next one. The last test starts this same binary again in a session
 * without a Secret Service, where changes can only live in the storage's session fallback.
 */
#include <gtest/gtest.h>

#include "features/server/data/secure_credential_store.h"
#include "routing/desktop_shortcut_bindings.h"
#include "support/paths.h"
#include "support/secret_tool.h"
#include "support/task_runner.h"

#include "common/app_logger.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace tarlo {
namespace {

// These run inside the private session of tests/support/with_keyring_session.sh:
// a fresh HOME and an unlocked gnome-keyring serving the Secret Service.

using A = DesktopCommandAction;
using test::runTask;

using test::secretToolLookup;

// Waits for the read to end and every write it and the edits started.
void settle(DesktopShortcutBindingsNotifier& notifier)
{
    // Hydration has to end first, because its end may itself start a write that writesSettled must
    // cover. A failed ASSERT returns from this helper only, and the calling test goes on.
    ASSERT_TRUE(test::waitUntil([&] { return notifier.hydrated(); }, std::chrono::seconds(20)));
    runTask(notifier.writesSettled());
}

// The desktop keyring whose next reads end as a locked keyring's do after
// the five-second cap: timed out. Everything else reaches the real keyring.
class LockedFirstKeyring : public CredentialBackend {
public:
    int timeOutReads = 0;

    QCoro::Task<std::optional<QString>> readEntry(QString key) override
    {
        // Each timed-out read uses up one count: with 1, the first read throws and the second
        // reaches the keyring. As this is a coroutine, the exception comes out where the caller
        // awaits the task.
        if (timeOutReads > 0) {
            --timeOutReads;
            throw CredentialTimeoutException();
        }
        co_return co_await keyring_.readEntry(key);
    }
    QCoro::Task<void> writeEntry(QString key, QString value) override { return keyring_.writeEntry(key, value); }
    QCoro::Task<void> deleteEntry(QString key) override { return keyring_.deleteEntry(key); }

private:
    QtKeychainCredentialBackend keyring_;
};

class KeyringBindings : public testing::Test {
protected:
    // Declared before storage, which is built on it; members are constructed in this order and
    // destroyed in reverse.
    SecureCredentialStore secure{std::make_unique<QtKeychainCredentialBackend>()};
    ShortcutBindingsStorage storage{secure};

    // Also runs after a failed assertion in the test body, so a half-finished test leaves no entry
    // for the next one.
    void TearDown() override { runTask(secure.remove(kShortcutBindingsStorageKey)); }
};

TEST_F(KeyringBindings, AChangeIsWrittenToTheKeyringAndTheDefaultsDeleteIt)
{
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    // Hydrating from an empty keyring must not write the defaults back.
    EXPECT_FALSE(secretToolLookup(kShortcutBindingsStorageKey));
    notifier.setBinding(A::goHome, DesktopShortcutBinding{'h', true, true, false});
    settle(notifier);
    // Parsing an absent entry yields the defaults, so its presence is asserted before the content
    // is compared.
    ASSERT_TRUE(secretToolLookup(kShortcutBindingsStorageKey).has_value());
    const auto stored = parseStoredBindings(secretToolLookup(kShortcutBindingsStorageKey));
    EXPECT_EQ(stored[A::goHome], (DesktopShortcutBinding{'h', true, true, false}));

    notifier.resetToDefaults();
    settle(notifier);
    // The defaults are stored as no entry at all, not as a document that spells them out.
    EXPECT_FALSE(secretToolLookup(kShortcutBindingsStorageKey).has_value());
}

TEST_F(KeyringBindings, TwoQuickEditsLeaveTheNewestInTheKeyring)
{
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    const DesktopShortcutBinding ctrlU{'u', true, false, false};
    notifier.setBinding(A::goHome, DesktopShortcutBinding{'j', true, false, false});
    // No event loop turn lies between the two edits, so the first write can still be pending when
    // the second edit comes. The last one must win whatever the writes do.
    notifier.setBinding(A::goHome, ctrlU);
    settle(notifier);
    EXPECT_EQ(parseStoredBindings(secretToolLookup(kShortcutBindingsStorageKey))[A::goHome], ctrlU);
}

TEST(LockedKeyringBindings, AReadThatTimedOutThenAnEditThenARestartKeepTheStoredBindings)
{
    const DesktopShortcutBinding ctrlJ{'j', true, false, false};
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::goSettings] = std::nullopt;
    stored[A::speedReset] = DesktopShortcutBinding{'0', true, true, false};
    {
        // The store takes ownership through the unique_ptr; the raw pointer is kept only to set
        // timeOutReads and is valid as long as this block's store.
        auto* backend = new LockedFirstKeyring;
        SecureCredentialStore secure{std::unique_ptr<CredentialBackend>(backend)};
        // Encoding returns nothing for the defaults, so the dereference relies on the two changes
        // made to stored above.
        runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));
        // Set after the seeding: the hydration uses up this one timeout, and the read made again
        // before the first write gets through.
        backend->timeOutReads = 1;
        ShortcutBindingsStorage storage{secure};
        DesktopShortcutBindingsNotifier notifier(storage);
        notifier.ensureHydrationStarted();
        ASSERT_TRUE(test::waitUntil([&] { return notifier.hydrated(); }));
        EXPECT_EQ(notifier.bindings(), defaultDesktopShortcutBindings());
        notifier.setBinding(A::goHome, ctrlJ);
        settle(notifier);
        // The unbinding was neither in the defaults shown after the timeout nor in the edit, so it
        // shows that the write read the stored entry again and merged it.
        EXPECT_FALSE(notifier.bindings()[A::goSettings]);
    }
    // The restart: a new store and notifier read the keyring afresh.
    SecureCredentialStore secure{std::make_unique<QtKeychainCredentialBackend>()};
    ShortcutBindingsStorage storage{secure};
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    EXPECT_FALSE(notifier.bindings()[A::goSettings]);
    EXPECT_EQ(notifier.bindings()[A::speedReset], stored[A::speedReset]);
    EXPECT_EQ(notifier.bindings()[A::goHome], ctrlJ);
    EXPECT_EQ(parseStoredBindings(secretToolLookup(kShortcutBindingsStorageKey)), notifier.bindings());
    // There is no fixture here to delete the shared entry, so the test does it.
    runTask(secure.remove(kShortcutBindingsStorageKey));
}

TEST_F(KeyringBindings, AChangeDuringTheReadSurvivesIt)
{
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::goSettings] = std::nullopt;
    runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));

    DesktopShortcutBindingsNotifier notifier(storage);
    // Starts the read without waiting for it. Nothing runs the event loop before the hydrated
    // check below, so the edit is sure to land during the read.
    notifier.ensureHydrationStarted();
    const DesktopShortcutBinding ctrlJ{'j', true, false, false};
    notifier.setBinding(A::goHome, ctrlJ); // the keyring answers over D-Bus later
    ASSERT_FALSE(notifier.hydrated());
    settle(notifier);
    EXPECT_EQ(notifier.bindings()[A::goHome], ctrlJ);
    // toggleQueue held Ctrl+J in the loaded set and loses it to the edit, as one binding serves
    // one command.
    EXPECT_FALSE(notifier.bindings()[A::toggleQueue]);
    EXPECT_FALSE(notifier.bindings()[A::goSettings]);
    EXPECT_EQ(parseStoredBindings(secretToolLookup(kShortcutBindingsStorageKey)), notifier.bindings());
}

TEST_F(KeyringBindings, MatchingAfterALoadFromTheKeyring)
{
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::speedReset] = std::nullopt;
    runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    const auto& bindings = notifier.bindings();
    EXPECT_EQ(matchDesktopCommand({'r', true, false, false, false, false}, true, true, bindings), A::refreshLibrary);
    EXPECT_EQ(matchDesktopCommand({'r', true, false, true, false, false}, true, true, bindings),
              A::forceRescanLibrary);
    // Modifiers must match exactly: Ctrl+Alt+R does not fall back to the Ctrl+R command.
    EXPECT_EQ(matchDesktopCommand({'r', true, true, false, false, false}, true, true, bindings), std::nullopt);
    EXPECT_EQ(matchDesktopCommand({'0', true, false, false, false, false}, true, true, bindings), std::nullopt);
}

int warningsStartingWith(const QString& prefix)
{
    int n = 0;
    for (const auto& entry : AppLogger::warningEntries()) {
        n += entry.text.startsWith(prefix) ? 1 : 0;
    }
    return n;
}

// Runs in a child process on a bus without any Secret Service (see below).
TEST(NoKeyringBindingsChild, TheSessionFallbackKeepsChangesWithOneWarningEach)
{
    // The parent test sets this variable. In a plain run of the whole binary it is absent and the
    // test skips, since a keyring would be there.
    if (qEnvironmentVariableIsEmpty("TARLO_EXPECT_NO_SECRET_SERVICE")) {
        GTEST_SKIP() << "runs only inside the session without a Secret Service";
    }
    SecureCredentialStore secure{std::make_unique<QtKeychainCredentialBackend>()};
    ShortcutBindingsStorage storage{secure};
    {
        // The block ends this notifier before the next is made, so the changes can only pass on
        // through the shared storage.
        DesktopShortcutBindingsNotifier notifier(storage);
        runTask(notifier.hydrateStoredBindings());
        EXPECT_EQ(notifier.bindings(), defaultDesktopShortcutBindings());
        notifier.setBinding(A::goHome, std::nullopt);
        notifier.setBinding(A::goSearch, std::nullopt);
        settle(notifier);
    }
    DesktopShortcutBindingsNotifier again(storage);
    runTask(again.hydrateStoredBindings());
    EXPECT_FALSE(again.bindings()[A::goHome]);
    EXPECT_FALSE(again.bindings()[A::goSearch]);
    // A later read still finds the fallback: reading does not use it up.
    DesktopShortcutBindingsNotifier third(storage);
    runTask(third.hydrateStoredBindings());
    EXPECT_FALSE(third.bindings()[A::goHome]);
    // Three hydrations and two edits give one warning of each kind. The absolute count holds
    // because this test runs alone in its process.
    EXPECT_EQ(warningsStartingWith(QStringLiteral("Desktop shortcut read failed; using session fallback: ")), 1);
    EXPECT_EQ(warningsStartingWith(QStringLiteral("Desktop shortcut write failed; using session fallback: ")), 1);
}

TEST(NoKeyringBindings, WithoutASecretServiceTheBindingsHoldForTheSession)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARLO_EXPECT_NO_SECRET_SERVICE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    // Merging stderr into stdout lets one readAll collect everything for the failure messages.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(test::sourceDir() + QStringLiteral("/tests/support/with_keyring_session.sh"),
                {QStringLiteral("--no-secret-service"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=NoKeyringBindingsChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(120000)) << child.errorString().toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // An exit code of 0 is not enough, as a run whose only test was skipped also ends with 0.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

} // namespace
} // namespace tarlo
