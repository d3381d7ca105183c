#include <gtest/gtest.h>

#include "features/settings/data/secure_credential_store.h"
#include "routing/desktop_shortcut_bindings.h"
#include "support/secret_tool.h"
#include "support/task_runner.h"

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

// Writes are started and not awaited; wait until the keyring shows the wanted state.
bool eventually(const std::function<bool()>& condition)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        if (condition()) {
            return true;
        }
        QTest::qWait(100);
    }
    return condition();
}

class KeyringBindings : public testing::Test {
protected:
    SecureCredentialStore secure{std::make_unique<QtKeychainCredentialBackend>()};
    ShortcutBindingsStorage storage{secure};

    void TearDown() override { runTask(secure.remove(kShortcutBindingsStorageKey)); }
};

TEST_F(KeyringBindings, AChangeIsWrittenToTheKeyringAndTheDefaultsDeleteIt)
{
    DesktopShortcutBindingsNotifier notifier(storage);
    runTask(notifier.hydrateStoredBindings());
    EXPECT_FALSE(secretToolLookup(kShortcutBindingsStorageKey));
    notifier.setBinding(A::goHome, DesktopShortcutBinding{'h', true, true, false});
    ASSERT_TRUE(eventually([] { return secretToolLookup(kShortcutBindingsStorageKey).has_value(); }));
    const auto stored = parseStoredBindings(secretToolLookup(kShortcutBindingsStorageKey));
    EXPECT_EQ(stored[A::goHome], (DesktopShortcutBinding{'h', true, true, false}));

    notifier.resetToDefaults();
    EXPECT_TRUE(eventually([] { return !secretToolLookup(kShortcutBindingsStorageKey).has_value(); }));
}

TEST_F(KeyringBindings, AChangeDuringTheReadSurvivesIt)
{
    DesktopShortcutBindings stored = defaultDesktopShortcutBindings();
    stored[A::goSettings] = std::nullopt;
    runTask(secure.write(kShortcutBindingsStorageKey, *encodeDesktopShortcutBindings(stored)));

    DesktopShortcutBindingsNotifier notifier(storage);
    notifier.ensureHydrationStarted();
    const DesktopShortcutBinding ctrlJ{'j', true, false, false};
    notifier.setBinding(A::goHome, ctrlJ); // the keyring answers over D-Bus later
    ASSERT_FALSE(notifier.hydrated());
    ASSERT_TRUE(eventually([&] { return notifier.hydrated(); }));
    EXPECT_EQ(notifier.bindings()[A::goHome], ctrlJ);
    EXPECT_FALSE(notifier.bindings()[A::toggleQueue]);
    EXPECT_FALSE(notifier.bindings()[A::goSettings]);
    EXPECT_TRUE(eventually([&] {
        return parseStoredBindings(secretToolLookup(kShortcutBindingsStorageKey)) == notifier.bindings();
    }));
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
    EXPECT_EQ(matchDesktopCommand({'r', true, true, false, false, false}, true, true, bindings), std::nullopt);
    EXPECT_EQ(matchDesktopCommand({'0', true, false, false, false, false}, true, true, bindings), std::nullopt);
}

} // namespace
} // namespace tarlo
