#include <gtest/gtest.h>

#include "features/settings/data/secure_credential_store.h"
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
    if (qEnvironmentVariableIsEmpty("TARLO_EXPECT_NO_SECRET_SERVICE")) {
        GTEST_SKIP() << "runs only inside the session without a Secret Service";
    }
    SecureCredentialStore secure{std::make_unique<QtKeychainCredentialBackend>()};
    ShortcutBindingsStorage storage{secure};
    {
        DesktopShortcutBindingsNotifier notifier(storage);
        runTask(notifier.hydrateStoredBindings());
        EXPECT_EQ(notifier.bindings(), defaultDesktopShortcutBindings());
        notifier.setBinding(A::goHome, std::nullopt);
        notifier.setBinding(A::goSearch, std::nullopt);
        ASSERT_TRUE(eventually([] {
            return warningsStartingWith(QStringLiteral("Desktop shortcut write failed; using session fallback: ")) >= 1;
        }));
        QTest::qWait(500); // let the second write fail too
    }
    DesktopShortcutBindingsNotifier again(storage);
    runTask(again.hydrateStoredBindings());
    EXPECT_FALSE(again.bindings()[A::goHome]);
    EXPECT_FALSE(again.bindings()[A::goSearch]);
    // A later read still finds the fallback: reading does not use it up.
    DesktopShortcutBindingsNotifier third(storage);
    runTask(third.hydrateStoredBindings());
    EXPECT_FALSE(third.bindings()[A::goHome]);
    EXPECT_EQ(warningsStartingWith(QStringLiteral("Desktop shortcut read failed; using session fallback: ")), 1);
    EXPECT_EQ(warningsStartingWith(QStringLiteral("Desktop shortcut write failed; using session fallback: ")), 1);
}

TEST(NoKeyringBindings, WithoutASecretServiceTheBindingsHoldForTheSession)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARLO_EXPECT_NO_SECRET_SERVICE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(test::sourceDir() + QStringLiteral("/tests/support/with_keyring_session.sh"),
                {QStringLiteral("--no-secret-service"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=NoKeyringBindingsChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(120000)) << child.errorString().toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

} // namespace
} // namespace tarlo
