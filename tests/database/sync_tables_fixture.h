#pragma once

#include "database/table_file_fixture.h"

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

    qint64 server_ = 0;
};

} // namespace tarlo::test
