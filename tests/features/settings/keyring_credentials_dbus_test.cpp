/*
 * Checks that credentials really reach the desktop keyring, and how calls end when the keyring is
 * missing or silent. The first tests save through the credential store and read back with a
 * separate lookup, so a value held only in the process would not pass. The other cases need a
 * different bus, so they come in pairs: a parent test starts this same binary through the session
 * script with an environment variable and a filter, and the child test, skipped without that
 * variable, does the work. The parent then judges it by exit code and printed output.
 */
#include "settings_test_support.h"
#include "support/secret_tool.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "in_memory_app_settings_store.h"
#include "support/paths.h"
#include "support/task_runner.h"

#include "common/operation_cancelled_exception.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

using namespace tarlo;
using tarlo::test::runTask;

// These run inside the private session of tests/support/with_keyring_session.sh:
// a fresh HOME and an unlocked gnome-keyring serving the Secret Service.

namespace {

using tarlo::test::secretToolLookup;

// Searches the warning and info logs for text, a secret in these tests, that must not be written
// there.
bool anyLogLineContains(const QString& text)
{
    for (const auto& entry : AppLogger::warningEntries() + AppLogger::infoEntries()) {
        if (entry.text.contains(text)) {
            return true;
        }
    }
    return false;
}

TEST(KeyringCredentialsTest, TokenIsStoredInTheDesktopKeyring)
{
    SecureCredentialStore storage(std::make_unique<QtKeychainCredentialBackend>());
    SecureExternalScrobbleCredentialStore tokens(storage);
    const QString token = QStringLiteral("lb-token-5f0c9a");

    // The test relies on no token being there at the start, and clears its own at the end.
    EXPECT_FALSE(runTask(tokens.readListenBrainzToken()));
    runTask(tokens.saveListenBrainzToken(token));
    EXPECT_EQ(runTask(tokens.readListenBrainzToken()), token);
    EXPECT_EQ(secretToolLookup(kListenBrainzTokenKey), token);

    runTask(tokens.saveListenBrainzToken(QStringLiteral("lb-token-second")));
    EXPECT_EQ(secretToolLookup(kListenBrainzTokenKey), QStringLiteral("lb-token-second"));

    runTask(tokens.clearListenBrainzToken());
    EXPECT_FALSE(runTask(tokens.readListenBrainzToken()));
    EXPECT_FALSE(secretToolLookup(kListenBrainzTokenKey));
    EXPECT_FALSE(anyLogLineContains(token));
}

TEST(KeyringCredentialsTest, LastFmKeyGoesToTheKeyringNotTheRow)
{
    SecureCredentialStore storage(std::make_unique<QtKeychainCredentialBackend>());
    tarlo::test::InMemoryAppSettingsStore store;
    SettingsRow row;
    // A row that still holds the key in its column. Loading it returns the key, moves it to the
    // keyring and drops the column.
    row.columns = {{QStringLiteral("id"), qint64(1)},
                   {QStringLiteral("last_fm_api_key"), QStringLiteral("legacy-lastfm-key")}};
    store.row = row;
    SettingsRepository repository(store, storage);

    EXPECT_EQ(runTask(repository.loadSettings()).lastFmApiKey(), QStringLiteral("legacy-lastfm-key"));
    EXPECT_EQ(secretToolLookup(kLastFmApiKeyCredentialKey), QStringLiteral("legacy-lastfm-key"));
    EXPECT_FALSE(store.row->has(QStringLiteral("last_fm_api_key")));

    runTask(repository.setLastFmApiKey(QStringLiteral("typed-lastfm-key")));
    EXPECT_EQ(secretToolLookup(kLastFmApiKeyCredentialKey), QStringLiteral("typed-lastfm-key"));
    EXPECT_FALSE(store.row->has(QStringLiteral("last_fm_api_key")));
    EXPECT_EQ(runTask(repository.loadSettings()).lastFmApiKey(), QStringLiteral("typed-lastfm-key"));
    // Both keys end in this text, so one search covers the legacy and the typed one.
    EXPECT_FALSE(anyLogLineContains(QStringLiteral("lastfm-key")));
}

// Runs in a child process on a bus without any Secret Service (see below).
TEST(KeyringAbsentChild, ReadFailsWithTheTypedError)
{
    // A plain run has a working keyring, where the read would not throw and the test would fail.
    if (qEnvironmentVariableIsEmpty("TARLO_EXPECT_NO_SECRET_SERVICE")) {
        GTEST_SKIP() << "runs only inside the session without a Secret Service";
    }
    const bool logs = tarlo::test::loggerKeepsWarnings();
    SecureCredentialStore storage(std::make_unique<QtKeychainCredentialBackend>());
    SecureExternalScrobbleCredentialStore tokens(storage);
    std::string detail;
    try {
        runTask(tokens.readListenBrainzToken());
        FAIL() << "the read succeeded without a Secret Service";
    } catch (const CredentialReadException& error) {
        detail = error.what();
    }
    if (logs) {
        int failures = 0;
        for (const auto& entry : AppLogger::warningEntries()) {
            if (entry.text.startsWith(QStringLiteral("External credential read failed: "))) {
                ++failures;
                // What follows the prefix must be one bare type name: a space would mean that
                // message text was logged with it.
                const QString typeName = entry.text.mid(QStringLiteral("External credential read failed: ").size());
                EXPECT_TRUE(typeName.startsWith(QStringLiteral("Credential")) && !typeName.contains(QLatin1Char(' ')))
                    << entry.text.toStdString();
            }
            // D-Bus error names and the service name contain this word, so its presence would mean
            // that error detail got into the log.
            EXPECT_FALSE(entry.text.contains(QStringLiteral("freedesktop"))) << entry.text.toStdString();
        }
        EXPECT_EQ(failures, 1);
    }
}

TEST(KeyringCredentialsTest, WithoutASecretServiceAReadFailsWithTheTypedError)
{
    QProcess child;
    // setProcessEnvironment replaces the whole environment, so the variable is added to a copy of
    // the present one.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TARLO_EXPECT_NO_SECRET_SERVICE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(tarlo::test::sourceDir() + QStringLiteral("/tests/support/with_keyring_session.sh"),
                {QStringLiteral("--no-secret-service"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=KeyringAbsentChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.program().toStdString() << ": " << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone is not enough, as a filter that matches nothing or a skipped test also
    // gives it. These two checks make sure the child test ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

// Holds the Secret Service's name on the bus and never answers, like a
// keyring stuck behind a prompt nobody sees.
class SilentSecretService : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    // True tells QtDBus that the message was dealt with, so it sends no error reply and the caller
    // keeps waiting.
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override { return true; }
};

// Runs in a child process on a bus without any Secret Service (see below).
TEST(KeyringSilentChild, AWaitingCallEndsAtOnceWhenCancelledAndLaterOnesDoNotWait)
{
    if (qEnvironmentVariableIsEmpty("TARLO_EXPECT_SILENT_SECRET_SERVICE")) {
        GTEST_SKIP() << "runs only inside the session without a Secret Service";
    }
    SilentSecretService service;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // SubPath covers the object paths below the root, so calls to any of them stay unanswered. The
    // object is in place before the name is taken, so a call by that name cannot get an error
    // reply for a missing path.
    ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &service, QDBusConnection::SubPath));
    ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));

    SecureCredentialStore storage(std::make_unique<QtKeychainCredentialBackend>());
    // The timer fires while runTask is waiting for the read, so the cancel meets a call under way.
    QTimer::singleShot(300, [&] { storage.cancelPending(); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_THROW(runTask(storage.read(kLastFmApiKeyCredentialKey)), OperationCancelledException);
    // Well before the keyring's own time-out of 5 s.
    EXPECT_LT(clock.elapsed(), 2500);
    clock.restart();
    // No second cancelPending is made: a store once cancelled refuses this later call at once,
    // without waiting for the keyring. Hence the tighter limit.
    EXPECT_THROW(runTask(storage.write(kLastFmApiKeyCredentialKey, QStringLiteral("key"))), OperationCancelledException);
    EXPECT_LT(clock.elapsed(), 500);
}

TEST(KeyringCredentialsTest, ACallWaitingForASilentKeyringEndsWhenCancelled)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Each child test has its own variable, and the filter names its suite, so a child runs only
    // what its parent asked for.
    environment.insert(QStringLiteral("TARLO_EXPECT_SILENT_SECRET_SERVICE"), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(tarlo::test::sourceDir() + QStringLiteral("/tests/support/with_keyring_session.sh"),
                {QStringLiteral("--no-secret-service"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=KeyringSilentChild.*")});
    ASSERT_TRUE(child.waitForStarted(10000)) << child.errorString().toStdString();
    ASSERT_TRUE(child.waitForFinished(60000)) << child.errorString().toStdString();
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("SKIPPED"))) << output.toStdString();
}

} // namespace
