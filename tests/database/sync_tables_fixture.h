#pragma once

#include "database/table_file_fixture.h"
#include "database/tables/server_config_table.h"

namespace tarlo::test {

// A fresh database file with one configured server.
class SyncTablesTest : public TableFileTest {
protected:
    void SetUp() override
    {
        TableFileTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        server_ = addServer(QStringLiteral("https://music.example"));
    }

    qint64 addServer(const QString& url)
    {
        return writer_
            ->insert(ServerConfigTable(),
                     ServerConfigTableCompanion::insert(url, QStringLiteral("me"), QStringLiteral("1.16.1")))
            .value_or(-1);
    }

    void deleteServer(qint64 id)
    {
        Statement remove = db_->prepare(QStringLiteral("DELETE FROM server_config WHERE id = ?"));
        remove.bindInt64(1, id);
        remove.run();
    }

    qint64 server_ = 0;
};

} // namespace tarlo::test
