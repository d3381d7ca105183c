// Copies of a server address written by earlier builds with its user info
// are rewritten when the file next opens, and the old text leaves the file
// and its WAL.

#include "database/connection_setup.h"
#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database_test_support.h"
#include "support/file_bytes.h"
#include "support/task_runner.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::fileBytes;
using test::runTask;

constexpr char kSecret[] = "listener:secret";

// The rows as an older build left them: a signed-in server whose second
// address and sync fingerprint still hold the user info.
void writeOldRows(Connection& c)
{
    c.execute(QStringLiteral(
        "INSERT INTO server_config (id, url, username, api_version, alternate_url) VALUES "
        "(1, 'http://127.0.0.1:4040', 'me', '1.16.1', 'http://listener:secret@10.0.0.2:4040/?u=me&p=pw');"
        "INSERT INTO library_sync_state (server_id, provider_fingerprint) VALUES "
        "(1, 'http://listener:secret@127.0.0.1:4040|1.10.2');"));
}

bool holdsSecret(const QString& path)
{
    return fileBytes(path).contains(kSecret) || fileBytes(path + QStringLiteral("-wal")).contains(kSecret);
}

TEST(StoredAddressCredentialsTest, OpeningRewritesEveryStoredCopyAndClearsTheOldText)
{
    const struct {
        const char* name;
        bool onlyInWal;
    } cases[] = {
        {"folded into the file at a clean close", false},
        {"still in the WAL of a killed process", true},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("tarlo.sqlite"));
        {
            QTemporaryDir live;
            const QString livePath = c.onlyInWal ? live.filePath(QStringLiteral("tarlo.sqlite")) : path;
            std::unique_ptr<Connection> old = Connection::open(livePath);
            const auto busy = configureConnection(*old, kDefaultBusyLimit);
            ensureSchema(*old);
            old->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE); PRAGMA wal_autocheckpoint = 0"));
            writeOldRows(*old);
            if (c.onlyInWal) {
                // The files as a kill leaves them: the rows only in the WAL.
                ASSERT_FALSE(fileBytes(livePath).contains(kSecret)) << c.name;
                ASSERT_TRUE(fileBytes(livePath + QStringLiteral("-wal")).contains(kSecret)) << c.name;
                ASSERT_TRUE(QFile::copy(livePath, path));
                ASSERT_TRUE(QFile::copy(livePath + QStringLiteral("-wal"), path + QStringLiteral("-wal")));
            }
        }
        ASSERT_TRUE(holdsSecret(path)) << c.name;

        std::unique_ptr<TarloDatabase> db = test::openDatabase(path);
        const auto read = [](Connection& connection) {
            return QStringList{*connection.queryText(QStringLiteral("SELECT url FROM server_config")),
                               *connection.queryText(QStringLiteral("SELECT alternate_url FROM server_config")),
                               *connection.queryText(
                                   QStringLiteral("SELECT provider_fingerprint FROM library_sync_state"))};
        };
        EXPECT_EQ(runTask(db->read(read)),
                  (QStringList{QStringLiteral("http://127.0.0.1:4040"), QStringLiteral("http://10.0.0.2:4040/"),
                               QStringLiteral("http://127.0.0.1:4040|1.10.2")}))
            << c.name;
        EXPECT_FALSE(holdsSecret(path)) << c.name << ": while open";
        EXPECT_FALSE(fileBytes(path).contains("p=pw")) << c.name;
        runTask(db->close());
        EXPECT_FALSE(holdsSecret(path)) << c.name << ": after the close";
    }
}

} // namespace
} // namespace tarlo
