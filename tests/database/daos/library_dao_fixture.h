/*
 * Gives each test a fresh database file with a LibraryDao on it, and ways to seed and read rows
 * that bypass that DAO. SetUp opens the database, builds the DAO and then registers a
 * StatementRecorder as interceptor; TearDown drops the DAO before it closes the database. The
 * recorder gathers statement text under a mutex, so a test can clear it after seeding, make one
 * call and check how many statements that call ran. The helpers run their database work through
 * runTask, so a seeded row is in place when the helper returns.
 */
#pragma once

#include <gtest/gtest.h>

#include "database/daos/library_dao.h"
#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/column_codec.h"
#include "database/tables/songs_table.h"
#include "database/tables/table_writer.h"
#include "database/tarlo_database.h"
#include "database/database_test_support.h"
#include "support/task_runner.h"
#include "support/statement_trace.h"
#include "database/tables/database_tables.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <vector>

namespace tarlo::test {

// Records the text of every statement that runs on any connection.
class StatementRecorder final : public DatabaseInterceptor {
public:
    void intercept(const OperationInfo&, Connection& connection, const Next& next) override
    {
        // The trace is a local that stays alive while next() runs the operation, so statements run
        // inside it reach traced() with this recorder as the context pointer.
        StatementTrace tracing(connection, &StatementRecorder::traced, this);
        next(connection);
    }

    // Statements whose text starts with the prefix.
    int count(const QString& prefix)
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const QString& sql : statements_) {
            n += sql.startsWith(prefix) ? 1 : 0;
        }
        return n;
    }
    QStringList startingWith(const QString& prefix)
    {
        std::lock_guard lock(mutex_);
        QStringList found;
        for (const QString& sql : statements_) {
            if (sql.startsWith(prefix)) {
                found.append(sql);
            }
        }
        return found;
    }
    int total()
    {
        std::lock_guard lock(mutex_);
        return int(statements_.size());
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        statements_.clear();
    }

private:
    // Static because the SQLite trace hook is a plain C function pointer; the recorder comes back
    // through the self argument.
    static int traced(unsigned, void* self, void* statement, void*)
    {
        auto* recorder = static_cast<StatementRecorder*>(self);
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        std::lock_guard lock(recorder->mutex_);
        // sqlite3_sql gives the text as prepared, with ? placeholders instead of bound values, so
        // count() and startingWith() compare prefixes with the SQL as written. A null text is
        // stored as an empty string and still adds one to total().
        recorder->statements_.push_back(QString::fromUtf8(sql ? sql : ""));
        return 0;
    }

    // Guards statements_: traced() appends while an operation runs, and the readers and clear()
    // take the same lock.
    std::mutex mutex_;
    std::vector<QString> statements_;
};

// A database file in a temporary directory, opened through the database
// layer, with a LibraryDao on it and helpers to seed and read rows.
class LibraryDaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
        dao_ = std::make_unique<LibraryDao>(*db_);
        recorder_ = std::make_shared<StatementRecorder>();
        // Registered after the database is open, so statements run by openDatabase() itself are
        // not in the recording.
        db_->addInterceptor(recorder_);
    }

    void TearDown() override
    {
        // The DAO was built on a reference to *db_, so it goes before the database is closed.
        dao_.reset();
        runTask(db_->close());
    }

public:
    // The helpers from here on are public because parameterized cases call some of them from
    // lambdas outside the class, for example t.sql(...) in the removal tests.
    static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

    void sql(const QString& statement, SqlParams params = {}) { runTask(db_->execute(statement, std::move(params))); }

    // First column of the first row as a number: -1 stands for SQL NULL and -2 for no row, so a
    // count of 0 stays distinct from both.
    qint64 number(const QString& query, SqlParams params = {})
    {
        auto rows = runTask(db_->select<qint64>(query, std::move(params), [](const Statement& s) {
            return s.columnIsNull(0) ? qint64(-1) : s.columnInt64(0);
        }));
        return rows.empty() ? -2 : rows.front();
    }

    QStringList texts(const QString& query, SqlParams params = {})
    {
        auto rows = runTask(
            db_->select<QString>(query, std::move(params), [](const Statement& s) { return s.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }

    // Reads one row straight from the table, with no DAO filtering. The id is bound exactly as
    // given, so " a" does not find "a"; an id with no row gives nullopt.
    template <typename Table>
    std::optional<typename Table::Data> row(const QString& id)
    {
        auto rows = runTask(db_->select<typename Table::Data>(
            QStringLiteral("SELECT * FROM ") + db_->tables().of<Table>().actualTableName() + QStringLiteral(" WHERE id = ?"),
            {id}, [](const Statement& s) { return tablesOf(s.connection()).of<Table>().map(s); }));
        if (rows.empty()) {
            return std::nullopt;
        }
        return rows.front();
    }
    std::optional<SongsTableData> song(const QString& id) { return row<SongsTable>(id); }
    std::optional<AlbumsTableData> album(const QString& id) { return row<AlbumsTable>(id); }
    std::optional<ArtistsTableData> artist(const QString& id) { return row<ArtistsTable>(id); }

    template <typename Table>
    void seed(const typename Table::Companion& change)
    {
        // The change is captured by value, so the write owns its copy and does not depend on the
        // caller's reference.
        auto write = [change](Connection& connection) {
            TableWriter writer(connection);
            writer.insert(tablesOf(connection).of<Table>(), change);
        };
        runTask(db_->write(write));
    }

    static SongsTableCompanion songChange(const QString& id, const QString& title = QStringLiteral("Title"))
    {
        return SongsTableCompanion::insert(id, title);
    }
    static AlbumsTableCompanion albumChange(const QString& id, const QString& name = QStringLiteral("Album"))
    {
        return AlbumsTableCompanion::insert(id, name);
    }
    static ArtistsTableCompanion artistChange(const QString& id, const QString& name = QStringLiteral("Artist"))
    {
        return ArtistsTableCompanion::insert(id, name);
    }

    // The id argument replaces any id in extra, and the title is filled in only when absent. Since
    // extra is taken by value, a test can pass the same companion again after altering one field.
    void seedSong(const QString& id, SongsTableCompanion extra = {})
    {
        extra.id = id;
        if (extra.title.isAbsent()) {
            extra.title = QStringLiteral("Title");
        }
        seed<SongsTable>(extra);
    }
    void seedAlbum(const QString& id, AlbumsTableCompanion extra = {})
    {
        extra.id = id;
        if (extra.name.isAbsent()) {
            extra.name = QStringLiteral("Album");
        }
        seed<AlbumsTable>(extra);
    }
    void seedArtist(const QString& id, ArtistsTableCompanion extra = {})
    {
        extra.id = id;
        if (extra.name.isAbsent()) {
            extra.name = QStringLiteral("Artist");
        }
        seed<ArtistsTable>(extra);
    }

    // A finished permanent copy of the song.
    void seedCompleteCopy(const QString& songId)
    {
        sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                           "cache_type, download_status) VALUES (?, '/k', 1, 'mp3', 1, 'permanent', 'complete')"),
            {songId});
    }
    // A star or unstar waiting to be sent to the server.
    void queueStar(const QString& type, const QString& id, const QString& action, qint64 queuedAt = 1000,
                   const QString& operation = QStringLiteral("star"))
    {
        // The columns start with item_id, item_type while the parameters start with type, id, so
        // the bound list swaps the first two.
        sql(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) "
                           "VALUES (?, ?, ?, ?, ?)"),
            {id, type, action, operation, queuedAt});
    }
    void localMutation(const QString& type, const QString& id, const QString& operation, qint64 createdAt)
    {
        sql(QStringLiteral("INSERT INTO library_sync_local_mutations (entity_type, entity_id, operation, created_at) "
                           "VALUES (?, ?, ?, ?)"),
            {type, id, operation, createdAt});
    }

protected:
    // Declared first and so destroyed last: the directory is removed only after the database, DAO
    // and recorder members are gone.
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
    std::unique_ptr<LibraryDao> dao_;
    std::shared_ptr<StatementRecorder> recorder_;
};

} // namespace tarlo::test
