/*
 * Builds the storage stack of a signed-in app for each test, on a temporary SQLite file: the
 * database, the secure store, the credential store on top of it, and the repository over both.
 * SetUp() opens the stack and TearDown() closes it. After restart() every object is new, so
 * whatever a test reads then came from the file or the keyring. row() and scalar() read the
 * database without going through the repository, which lets a test compare its answers with what
 * was stored.
 */
#pragma once

// A server repository over a real database file and a credential backend;
// reopen() stands for a process restart over the same file and keyring.

#include "database/daos/server_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/data/server_credential_store.h"
#include "features/server/data/secure_credential_store.h"
#include "support/task_runner.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tarlo::test {

class ServerRepositoryFixture : public ::testing::Test {
protected:
    using BackendFactory = std::function<std::unique_ptr<CredentialBackend>()>;

    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        path_ = dir_.filePath(QStringLiteral("tarlo.sqlite"));
        open();
    }

    void TearDown() override { close(); }

    // The backend of a fresh process; by default one in-memory keyring that
    // outlives the restarts.
    virtual std::unique_ptr<CredentialBackend> makeBackend()
    {
        // The store takes ownership of its backend and close() destroys it, so it gets this
        // forwarding object while the entries stay in keyring_.
        struct Shared : CredentialBackend {
            explicit Shared(InMemoryCredentialBackend& target)
                : target_(target)
            {
            }
            QCoro::Task<std::optional<QString>> readEntry(QString key) override { return target_.readEntry(key); }
            QCoro::Task<void> writeEntry(QString key, QString value) override { return target_.writeEntry(key, value); }
            QCoro::Task<void> deleteEntry(QString key) override { return target_.deleteEntry(key); }
            InMemoryCredentialBackend& target_;
        };
        return std::make_unique<Shared>(keyring_);
    }

    void open()
    {
        ReopeningExecutor::Options options;
        // The resolver captures a copy of the path rather than the fixture, so it does not depend
        // on the fixture's state when it is called.
        const QString path = path_;
        options.resolveFile = [path]() -> QCoro::Task<QString> { co_return path; };
        db_ = std::make_unique<TarloDatabase>(std::make_unique<ReopeningExecutor>(options));
        storage_ = std::make_unique<SecureCredentialStore>(makeBackend(), callerTimeout_);
        credentials_ = std::make_unique<ServerCredentialStore>(*storage_, std::chrono::milliseconds(1));
        repository_ = std::make_unique<ServerConfigRepository>(*db_, *credentials_);
    }

    void close()
    {
        // Users go before what they refer to: the repository, then the credentials, then their
        // storage, and the database last.
        repository_.reset();
        credentials_.reset();
        storage_.reset();
        // db_ is null when SetUp() stopped at the directory check, as TearDown() runs even then.
        if (db_) {
            runTask(db_->close());
            db_.reset();
        }
    }

    void restart()
    {
        close();
        open();
    }

    std::optional<ServerConfigTableData> row() { return runTask(ServerDao(*db_).getFirstServer()); }

    QVariant scalar(const QString& sql)
    {
        // Yields a null QVariant both for no row and for a NULL. Other values come as text, so a
        // count of 3 is "3" and callers convert it.
        auto job = [sql](Connection& connection) -> QVariant {
            Statement statement = connection.prepare(sql);
            if (statement.step() != StepResult::Row) {
                return {};
            }
            return statement.columnIsNull(0) ? QVariant() : QVariant(statement.columnText(0));
        };
        return runTask(db_->read(job));
    }

    QTemporaryDir dir_;
    QString path_;
    InMemoryCredentialBackend keyring_;
    // How long each caller waits for its keyring call (restart() applies it).
    std::chrono::milliseconds callerTimeout_ = SecureCredentialStore::kCallerTimeout;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<SecureCredentialStore> storage_;
    std::unique_ptr<ServerCredentialStore> credentials_;
    std::unique_ptr<ServerConfigRepository> repository_;
};

} // namespace tarlo::test
