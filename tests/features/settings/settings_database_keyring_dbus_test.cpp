// Credentials through the desktop keyring, with the settings on a real file.
// Runs inside the private session of tests/support/with_keyring_session.sh.

#include "database/daos/app_settings_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/settings/data/app_settings_dao_store.h"
#include "features/settings/data/external_scrobble_credentials.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "support/task_runner.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::runTask;

// Taking the path by value keeps a copy in the coroutine frame, so the result does not depend on
// the caller's string.
QCoro::Task<QString> fileAt(QString path)
{
    co_return path;
}

// Waits up to 20 seconds and returns the tool's standard output as text. The exit code is not
// checked here, so a caller has to judge the run by that text.
QString runTool(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.write(input);
    // Ends the tool's input. sqlite3 reads commands from standard input until it closes.
    process.closeWriteChannel();
    process.waitForFinished(20000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

TEST(SettingsKeyringDatabaseTest, TokenAndLastFmKeyNeverReachTheDatabaseFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("tarlo.sqlite"));
    const QString lastFmKey = QStringLiteral("lfm-key-keyring-4711");
    const QString token = QStringLiteral("lb-token-keyring-0815");
    {
        // The inner scope destroys the database objects before the file is read from outside.
        ReopeningExecutor::Options options;
        options.resolveFile = [path] { return fileAt(path); };
        TarloDatabase db(std::make_unique<ReopeningExecutor>(options));
        AppSettingsDao dao(db);
        AppSettingsDaoStore store(dao);
        SecureCredentialStore storage(std::make_unique<QtKeychainCredentialBackend>());
        SettingsRepository repository(store, storage);
        SecureExternalScrobbleCredentialStore tokens(storage);

        runTask(repository.setLastFmApiKey(lastFmKey));
        runTask(tokens.saveListenBrainzToken(token));
        // The user name is an ordinary setting and serves below as the marker that must show up in
        // the dump.
        runTask(repository.setListenBrainzScrobbling(true, true, QStringLiteral("listener")));
        EXPECT_EQ(runTask(repository.loadSettings()).lastFmApiKey(), lastFmKey);
        EXPECT_EQ(runTask(tokens.readListenBrainzToken()), token);
        runTask(db.close());
    }
    // Asks the keyring from another process, which proves the token left this one and is filed
    // under the expected server and user attributes.
    const QString lookup = runTool(QStringLiteral("secret-tool"),
                                   {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("tarlo"),
                                    QStringLiteral("user"), kListenBrainzTokenKey});
    EXPECT_EQ(lookup, token);
    const QString dump = runTool(QStringLiteral("sqlite3"), {path}, ".dump\n");
    // This check gives the two after it their weight, since an empty dump would pass them too.
    EXPECT_TRUE(dump.contains(QStringLiteral("listener")));
    EXPECT_FALSE(dump.contains(lastFmKey));
    EXPECT_FALSE(dump.contains(token));
}

} // namespace
} // namespace tarlo
