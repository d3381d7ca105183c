/*
 * Lets tests use the asynchronous database in plain sequential code: the helpers pass its tasks to
 * runTask and go on with the result. The row writers fill in the columns a test does not care
 * about, mostly through exec, while the server row goes through the typed TableWriter inside a
 * write. SetUp opens the database, and TearDown closes it before the members are destroyed.
 */
#pragma once

// A real database file in a temporary directory, with small writers for the
// rows the data-access tests start from.

#include "database/tables/server_config_table.h"
#include "database/tables/table_writer.h"
#include "database/tarlo_database.h"
#include "database_test_support.h"
#include "support/task_runner.h"
#include "database/tables/database_tables.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace tarlo::test {

// A fixed test time, whole seconds since 1970 in UTC.
inline QDateTime utcSeconds(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

class DaoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        db_ = openDatabase(databasePath());
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a fatal failure in SetUp, and db_ is still null if
        // the directory was not valid.
        if (db_) {
            runTask(db_->close());
        }
    }

    QString databasePath() const { return dir_.filePath(QStringLiteral("tarlo.sqlite")); }

    void exec(const QString& sql, SqlParams params = {}) { runTask(db_->execute(sql, std::move(params))); }

    // The query must return at least one row, as count(*) does, because front is called on the
    // result without a check.
    qint64 count(const QString& sql, SqlParams params = {})
    {
        return runTask(db_->select<qint64>(sql, std::move(params), firstInt)).front();
    }

    // Takes the first column of each row in query order, so a test that compares lists needs an
    // ORDER BY.
    QStringList texts(const QString& sql, SqlParams params = {})
    {
        const auto rows =
            runTask(db_->select<QString>(sql, std::move(params), [](const Statement& s) { return s.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }

    // Creates the album first if it is missing and leaves an existing one as it is, so several
    // songs can share an album. With ids "s1" and "al1" the rows are named "Song s1" and "Album
    // al1".
    void addSong(const QString& id, std::optional<QString> albumId = std::nullopt, qint64 duration = 0,
                 std::optional<QString> coverArt = std::nullopt)
    {
        if (albumId) {
            exec(QStringLiteral("INSERT INTO albums (id, name) VALUES (?, ?) ON CONFLICT (id) DO NOTHING"),
                 {*albumId, QStringLiteral("Album ") + *albumId});
        }
        // A duration of 0 is stored as NULL, so this helper cannot write a real zero. A cover art
        // that is present but empty is still stored as text.
        exec(QStringLiteral("INSERT INTO songs (id, title, album_id, duration, cover_art) VALUES (?, ?, ?, ?, ?)"),
             {id, QStringLiteral("Song ") + id, albumId ? SqlValue(*albumId) : SqlValue(),
              duration ? SqlValue(duration) : SqlValue(), coverArt ? SqlValue(*coverArt) : SqlValue()});
    }

    // A configured server row; returns its id.
    qint64 addServer(const QString& url = QStringLiteral("https://music.example"))
    {
        auto add = [url](Connection& c) {
            TableWriter writer(c);
            return writer
                .insert(unattachedTables().serverConfigTable(),
                        ServerConfigTableCompanion::insert(url, QStringLiteral("me"), QStringLiteral("1.16.1")))
                .value();
        };
        return runTask(db_->write(add));
    }

    // Writes the row alone: no file is created at the path and no song is added. Tracks share the
    // default path unless the test gives each its own.
    void addCachedTrack(const QString& songId, const QString& type, const QString& path = QStringLiteral("/a.mp3"),
                        qint64 size = 10, qint64 lastAccessedAt = 100)
    {
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, ?, 'mp3', ?, ?, 'complete')"),
             {songId, path, size, lastAccessedAt, type});
    }

    // Must stay ahead of db_, so that the directory outlives the database object using it.
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
};

} // namespace tarlo::test
