/*
 * Gives queue tests a way to store a song through its table companion and to delete one by id.
 */
#pragma once

#include "database/table_file_fixture.h"
#include "database/tables/songs_table.h"
#include "database/tables/database_tables.h"

namespace tarlo::test {

// A fresh database file for the outgoing queues.
class QueueTablesTest : public TableFileTest {
protected:
    void addSong(const QString& id, const QString& title = QStringLiteral("Title"))
    {
        writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(id, title));
    }

    // An id without a row deletes nothing and is no error.
    void deleteSong(const QString& id)
    {
        Statement remove = db_->prepare(QStringLiteral("DELETE FROM songs WHERE id = ?"));
        remove.bindText(1, id);
        remove.run();
    }
};

} // namespace tarlo::test
