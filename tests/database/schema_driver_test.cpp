/*
 * Runs ensureSchema on files in a temporary directory: new, current, missing an index, too old,
 * too new, or impossible to upgrade. dumpSchema turns a database into text lines, golden reads the
 * expected lines from a fixture, and expectSameLines compares them, so whole schemas are checked
 * and not picked details. Tests that need a stored file prepare it in an inner scope, which closes
 * that connection before the next one opens the same path. The last test needs no database and
 * checks the table declarations against the rules they follow.
 */
#include <gtest/gtest.h>

#include "database/schema/schema_driver.h"
#include "database/sqlite/connection.h"
#include "database/tables/all_tables.h"
#include "database/tables/app_settings_table.h"
#include "database/tables/table_writer.h"
#include "support/paths.h"
#include "support/file_bytes.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace tarlo {
namespace {

// Returns the first column of each row as text. Callers that want several values join them into
// one column in their SQL.
QStringList column(Connection& db, const QString& sql)
{
    QStringList values;
    Statement statement = db.prepare(sql);
    while (statement.step() == StepResult::Row) {
        values.append(statement.columnText(0));
    }
    return values;
}

// The schema as PRAGMA table_xinfo, foreign_key_list and index_list report
// it, in the golden file's form.
QStringList dumpSchema(Connection& db)
{
    // The version comes first, so a wrong one is the first difference reported.
    QStringList lines{QStringLiteral("user_version %1").arg(readUserVersion(db))};
    // Rowid order in sqlite_master follows creation, so the golden file also fixes the order in
    // which tables are made. The pattern leaves out SQLite's own tables such as sqlite_sequence;
    // in GLOB the underscore is a literal character, unlike in LIKE.
    Statement tables = db.prepare(QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name NOT GLOB 'sqlite_*' ORDER BY rowid"));
    while (tables.step() == StepResult::Row) {
        const QString table = tables.columnText(0);
        const QString tableSql = tables.columnText(1);
        lines.append(QStringLiteral("table ") + table);

        // Keyed by the child column, so the dump shows at most one reference for each column.
        QHash<QString, QString> references;
        Statement fks = db.prepare(QStringLiteral("SELECT \"from\", \"table\", \"to\", on_delete FROM "
                                                  "pragma_foreign_key_list(?)"));
        fks.bindText(1, table);
        while (fks.step() == StepResult::Row) {
            references.insert(fks.columnText(0), QStringLiteral("REFERENCES %1(%2) ON DELETE %3")
                                                     .arg(fks.columnText(1), fks.columnText(2), fks.columnText(3)));
        }

        // table_xinfo also lists hidden and generated columns, which table_info leaves out.
        Statement columns = db.prepare(
            QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_xinfo(?) ORDER BY cid"));
        columns.bindText(1, table);
        while (columns.step() == StepResult::Row) {
            const QString name = columns.columnText(0);
            // Passing all the arguments in one call replaces the markers in a single pass, so a
            // percent sign inside a name or type is not expanded again.
            QString line = QStringLiteral("  %1 %2 %3").arg(name, columns.columnText(1),
                                                            columns.columnInt64(2) ? QStringLiteral("NOT NULL")
                                                                                   : QStringLiteral("NULL"));
            // A NULL here means the column has no DEFAULT clause; an explicit DEFAULT NULL arrives
            // as the text NULL.
            if (!columns.columnIsNull(3)) {
                line += QStringLiteral(" DEFAULT ") + columns.columnText(3);
            }
            // pk is 0 outside the primary key and otherwise the position within it, so the second
            // column of a composite key is shown as PK2.
            if (columns.columnInt64(4) > 0) {
                line += QStringLiteral(" PK%1").arg(columns.columnInt64(4));
            }
            // The column name is escaped because it becomes part of a pattern. The [^,]* after it
            // keeps the match inside one column definition, so a column is not marked for an
            // AUTOINCREMENT that stands after the next comma.
            const QString quoted = QRegularExpression::escape(QLatin1Char('"') + name + QLatin1Char('"'));
            if (tableSql.contains(QRegularExpression(quoted + QStringLiteral(" [^,]*PRIMARY KEY AUTOINCREMENT")))) {
                line += QStringLiteral(" AUTOINCREMENT");
            }
            // Matches this exact spelling only, so a check written in another way does not appear
            // in the dump.
            if (tableSql.contains(QStringLiteral("CHECK (\"%1\" IN (0, 1))").arg(name))) {
                line += QStringLiteral(" CHECK");
            }
            if (references.contains(name)) {
                line += QLatin1Char(' ') + references.value(name);
            }
            lines.append(line);
        }

        QStringList uniques;
        // Origin 'u' picks the indexes that SQLite makes for UNIQUE constraints. Those of primary
        // keys are covered by the PK marks and those of CREATE INDEX by the last loop.
        Statement indexes = db.prepare(QStringLiteral("SELECT name FROM pragma_index_list(?) WHERE origin = 'u'"));
        indexes.bindText(1, table);
        while (indexes.step() == StepResult::Row) {
            const QStringList names = [&] {
                // seqno gives the order of columns within the key, which is part of what the
                // constraint declares.
                Statement info = db.prepare(QStringLiteral("SELECT name FROM pragma_index_info(?) ORDER BY seqno"));
                info.bindText(1, indexes.columnText(0));
                QStringList list;
                while (info.step() == StepResult::Row) {
                    list.append(info.columnText(0));
                }
                return list;
            }();
            uniques.append(QStringLiteral("  UNIQUE (") + names.join(QStringLiteral(", ")) + QLatin1Char(')'));
        }
        uniques.sort();
        lines += uniques;
    }
    // Automatic indexes have no CREATE text and are skipped here.
    Statement indexes = db.prepare(QStringLiteral(
        "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER BY rowid"));
    while (indexes.step() == StepResult::Row) {
        lines.append(QStringLiteral("index %1: %2").arg(indexes.columnText(0), indexes.columnText(1)));
    }
    return lines;
}

QStringList golden()
{
    QFile file(test::fixturePath(QStringLiteral("schema_v122.golden")));
    // Does not stop the function: if the file cannot be opened the list stays empty, and the
    // comparison then fails on size too.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Lines starting with # are notes in the fixture. The dump's own lines start with
        // user_version, table, index or two spaces, so none of them is lost.
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#'))) {
            lines.append(line);
        }
    }
    return lines;
}

// Checks the shared part first and leaves at the first mismatch, so one inserted line does not
// report every line after it. The size check then catches lines missing or added at the end. The
// number in the message counts the lines golden keeps, not those of the fixture file.
void expectSameLines(const QStringList& actual, const QStringList& expected)
{
    for (qsizetype i = 0; i < std::min(actual.size(), expected.size()); ++i) {
        ASSERT_EQ(actual[i].toStdString(), expected[i].toStdString()) << "first difference at line " << i + 1;
    }
    EXPECT_EQ(actual.size(), expected.size());
}

// Builds its query from the columns the table has, so a column added later is covered too. quote()
// is needed because a single NULL would make the whole joined text NULL; with it, NULL becomes a
// word and text keeps its quotes, as in 1|NULL|'dark'.
QStringList settingsRow(Connection& db)
{
    QStringList columns = column(db, QStringLiteral("SELECT name FROM pragma_table_info('app_settings')"));
    QStringList quoted;
    for (const QString& name : columns) {
        quoted.append(QStringLiteral("quote(%1)").arg(name));
    }
    return column(db, QStringLiteral("SELECT ") + quoted.join(QStringLiteral(" || '|' || "))
                          + QStringLiteral(" FROM app_settings ORDER BY id"));
}

class SchemaDriverTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path() const { return dir_.filePath(QStringLiteral("tarlo.sqlite.sqlite")); }
    std::unique_ptr<Connection> open() { return Connection::open(path()); }

    // Removes the directory when the fixture is destroyed. The connections are locals of the test
    // bodies, so they are closed by then.
    QTemporaryDir dir_;
};

TEST_F(SchemaDriverTest, NewFileGetsTheWholeSchemaAtVersion122)
{
    auto db = open();
    ensureSchema(*db);
    expectSameLines(dumpSchema(*db), golden());
    EXPECT_EQ(db->queryText(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
    // Foreign key enforcement belongs to a connection and not to the file, so it has to be read on
    // the one ensureSchema was given. WAL mode, by contrast, is recorded in the file.
    EXPECT_EQ(db->queryInt64(QStringLiteral("PRAGMA foreign_keys")), 1);
    EXPECT_EQ(db->queryInt64(QStringLiteral("SELECT count(*) FROM app_settings")), 1);
}

TEST_F(SchemaDriverTest, ReopeningChangesNothing)
{
    QStringList schema;
    QStringList row;
    {
        auto db = open();
        ensureSchema(*db);
        schema = dumpSchema(*db);
        row = settingsRow(*db);
    }
    auto db = open();
    // Counts changed rows on this connection. Schema changes need not show in it, which is why the
    // dump is compared as well.
    const qint64 before = db->totalChanges();
    ensureSchema(*db);
    EXPECT_EQ(db->totalChanges(), before);
    EXPECT_EQ(dumpSchema(*db), schema);
    EXPECT_EQ(settingsRow(*db), row);
}

// A file of the release before the genre summary's covering index, at the
// same version: opening it builds the index over the stored rows and changes
// nothing else.
TEST_F(SchemaDriverTest, AFileWithoutTheGenreNameIndexGainsItAndKeepsItsRows)
{
    // Flattens both tables into one sorted list. ifnull keeps a missing value from turning its
    // whole line into NULL: the second song becomes song|s2|Second|-|5| followed by its genres.
    const QString rowsSql = QStringLiteral(
        "SELECT 'song|' || id || '|' || title || '|' || ifnull(album_id, '-') || '|' || "
        "ifnull(server_deleted_at, '-') || '|' || ifnull(genres, '-') FROM songs "
        "UNION ALL SELECT 'genre|' || song_id || '|' || genre_key || '|' || name || '|' || source "
        "FROM song_genre_index ORDER BY 1");
    QStringList rows;
    QStringList settings;
    {
        auto db = open();
        ensureSchema(*db);
        // Dropped after the schema is complete, so the file still says version 122 and a step
        // chosen by version number alone would not restore the index.
        db->execute(QStringLiteral("DROP INDEX idx_song_genre_index_key_name;"));
        db->execute(QStringLiteral(
            "INSERT INTO albums (id, name) VALUES ('al1', 'One');"
            "INSERT INTO songs (id, title, album_id, server_deleted_at, genres) VALUES "
            "('s1', 'First', 'al1', NULL, '[\"Rock\"]'), ('s2', 'Second', NULL, 5, '[\"rock\",\"Jazz\"]');"
            "INSERT INTO song_genre_index (song_id, genre_key, name, source) VALUES "
            "('s1', 'rock', 'Rock', 'a'), ('s2', 'rock', 'rock', 'b'), ('s2', 'jazz', 'Jazz', 'b');"
            "UPDATE app_settings SET theme_mode = 'light';"));
        rows = column(*db, rowsSql);
        settings = settingsRow(*db);
        // Two songs and three genre rows; without them the later comparison could succeed on empty
        // lists.
        ASSERT_EQ(rows.size(), 5);
    }
    auto db = open();
    ensureSchema(*db);
    // The indexes made last are listed last.
    const auto sorted = [](QStringList lines) {
        lines.sort();
        return lines;
    };
    expectSameLines(sorted(dumpSchema(*db)), sorted(golden()));
    EXPECT_EQ(column(*db, rowsSql), rows);
    EXPECT_EQ(settingsRow(*db), settings);
    // Among other things this checks that the index entries agree with the rows of the table.
    EXPECT_EQ(column(*db, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    // Built over the rows that were there, not empty.
    EXPECT_EQ(column(*db, QStringLiteral("SELECT song_id || '=' || name FROM song_genre_index INDEXED BY "
                                         "idx_song_genre_index_key_name WHERE genre_key = 'rock' ORDER BY name")),
              (QStringList{QStringLiteral("s1=Rock"), QStringLiteral("s2=rock")}));
}

TEST_F(SchemaDriverTest, DefaultSettingsRowHoldsItsListedValues)
{
    auto db = open();
    // Taken before the row is written, so that updated_at can be held between two clock readings.
    const qint64 start = QDateTime::currentSecsSinceEpoch();
    ensureSchema(*db);
    struct Expected {
        const char* column;
        const char* value; // as quote() gives it
    };
    const Expected values[] = {
        {"id", "1"}, {"onboarding_version", "0"}, {"wifi_max_bit_rate", "NULL"}, {"wifi_format", "NULL"},
        {"cellular_max_bit_rate", "192"}, {"cellular_format", "'opus'"}, {"cached_playback_first", "0"},
        {"scrobble_enabled", "1"}, {"gapless_enabled", "1"}, {"skip_silence_enabled", "0"},
        {"show_genres_page", "1"}, {"rolling_cache_budget_mb", "2048"}, {"wifi_only_downloads", "1"},
        {"custom_download_folder_path", "NULL"}, {"theme_mode", "'dark'"}, {"color_style", "'neutral'"},
        {"night_schedule_start_minutes", "1320"}, {"night_schedule_end_minutes", "420"},
        {"auto_theme_source", "'device'"}, {"auto_dark_start_minutes", "1200"}, {"auto_dark_end_minutes", "420"},
        {"auto_looks_enabled", "0"}, {"appearance_looks", "'[]'"}, {"flat_areas", "7"}, {"use_lrclib", "1"},
        {"replay_gain_mode", "'smart'"}, {"replay_gain_loudness", "'normal'"}, {"album_queue_enabled", "1"},
        {"match_flow_enabled", "0"}, {"liked_queue_enabled", "1"}, {"setup_card_dismissed_release", "NULL"},
        // Columns the row leaves to their SQL defaults.
        {"sheet_style", "'match_now_playing'"}, {"playback_speed", "1.0"}, {"cover_art_border_radius", "12.0"},
        {"disabled_integrations", "'[]'"}, {"last_fm_api_key", "NULL"}, {"group_listening_enabled", "0"},
        {"kestrow_auto_follow_host", "1"}, {"kestrow_server_url", "NULL"},
    };
    for (const Expected& expected : values) {
        // A column name cannot be bound as a parameter, so it is placed in the SQL text; the names
        // come only from the list above. quote() also shows the stored type, as 1.0 for a real and
        // 1 for an integer.
        EXPECT_EQ(db->queryText(QStringLiteral("SELECT quote(%1) FROM app_settings").arg(QLatin1String(expected.column))),
                  QLatin1String(expected.value))
            << expected.column;
    }
    // A missing value becomes 0 and fails the lower bound instead of passing unnoticed.
    const qint64 updatedAt = db->queryInt64(QStringLiteral("SELECT updated_at FROM app_settings")).value_or(0);
    EXPECT_GE(updatedAt, start);
    EXPECT_LE(updatedAt, QDateTime::currentSecsSinceEpoch());
}

TEST_F(SchemaDriverTest, AStoredSettingsRowIsNeverOverwritten)
{
    auto db = open();
    ensureSchema(*db);
    // The default for cellular_format is 'opus', so the NULL stands for a stored choice that must
    // not be filled in again.
    db->execute(QStringLiteral("UPDATE app_settings SET theme_mode = 'light', cellular_format = NULL"));
    // Called directly first, then reached through a complete ensureSchema: neither way may touch
    // the existing row.
    insertDefaultSettingsRow(*db);
    ensureSchema(*db);
    EXPECT_EQ(db->queryText(QStringLiteral("SELECT theme_mode FROM app_settings")), QStringLiteral("light"));
    EXPECT_EQ(db->queryText(QStringLiteral("SELECT quote(cellular_format) FROM app_settings")), QStringLiteral("NULL"));
}

TEST_F(SchemaDriverTest, AFailedCreationLeavesNothingBehind)
{
    {
        auto db = open();
        // A view in the way: CREATE TABLE IF NOT EXISTS passes over it and
        // the first index on "albums" fails.
        db->execute(QStringLiteral("CREATE VIEW albums AS SELECT 1 AS id"));
        EXPECT_THROW(ensureSchema(*db), SqliteException);
        EXPECT_EQ(readUserVersion(*db), 0);
        // Only the view may remain, so tables created before the failing index have to be undone
        // with it.
        EXPECT_EQ(column(*db, QStringLiteral("SELECT name FROM sqlite_master ORDER BY name")),
                  QStringList{QStringLiteral("albums")});
        db->execute(QStringLiteral("DROP VIEW albums"));
    }
    auto db = open();
    ensureSchema(*db); // a later open starts again and succeeds
    expectSameLines(dumpSchema(*db), golden());
}

// A stored version of 42 or lower is emptied and built anew.
TEST_F(SchemaDriverTest, OldFilesAreRebuiltWithoutTheirObjects)
{
    // The lowest and the highest version that are rebuilt; 43 already takes the upgrade path, as
    // the next test shows.
    for (const qint64 version : {qint64(1), qint64(42)}) {
        SCOPED_TRACE(version);
        QFile::remove(path());
        {
            auto db = open();
            // The second table has a quote in its name, which must be escaped when it is dropped,
            // and a row that references songs. With foreign keys enforced, dropping songs while
            // that row exists would fail. The index, view and trigger must disappear too.
            db->execute(QStringLiteral(
                "CREATE TABLE songs (id TEXT PRIMARY KEY, title TEXT);"
                "INSERT INTO songs VALUES ('old', 'Old');"
                "CREATE TABLE \"odd\"\"name\" (x REFERENCES songs(id));"
                "INSERT INTO \"odd\"\"name\" VALUES ('old');"
                "CREATE INDEX old_index ON songs(title);"
                "CREATE VIEW old_view AS SELECT * FROM songs;"
                "CREATE TRIGGER old_trigger AFTER INSERT ON songs BEGIN SELECT 1; END;"));
            db->execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
        }
        auto db = open();
        ensureSchema(*db);
        expectSameLines(dumpSchema(*db), golden());
        EXPECT_EQ(db->queryInt64(QStringLiteral("SELECT count(*) FROM songs")), 0);
        // Enforcement has to be on once the rebuild is done.
        EXPECT_EQ(db->queryInt64(QStringLiteral("PRAGMA foreign_keys")), 1);
    }
}

// One stored version and which of the two exceptions it must raise: newer selects
// SchemaFromNewerReleaseException, otherwise a SqliteException is expected.
struct RefusedVersion {
    qint64 version;
    bool newer;
};

// Files of a newer release are refused before anything is written, and an
// upgrade that fails is undone: either way the file stays byte for byte.
TEST_F(SchemaDriverTest, VersionsItCannotHandleAreRefusedAndLeftUntouched)
{
    // A version 43 file without playlist_songs fails its renumbering step, and
    // the whole upgrade is undone.
    const RefusedVersion cases[] = {{43, false}, {123, true}, {150, true}};
    for (const RefusedVersion& testCase : cases) {
        SCOPED_TRACE(testCase.version);
        QFile::remove(path());
        {
            auto db = open();
            db->execute(QStringLiteral("CREATE TABLE songs (id TEXT PRIMARY KEY); INSERT INTO songs VALUES ('keep');"));
            db->execute(QStringLiteral("PRAGMA user_version = %1").arg(testCase.version));
        }
        // Read after the connection above is closed, so the bytes are those of a file at rest.
        const QByteArray before = test::fileBytes(path());
        // Keeps the later comparison from passing on two empty results.
        ASSERT_FALSE(before.isEmpty());
        {
            auto db = open();
            try {
                ensureSchema(*db);
                ADD_FAILURE() << "the file was accepted";
            } catch (const SqliteException& e) {
                EXPECT_FALSE(testCase.newer);
                // The message must name the missing table, so that an unrelated SQL error does not
                // count as the expected failure.
                EXPECT_TRUE(e.message().contains(QStringLiteral("playlist_songs")));
            } catch (const SchemaFromNewerReleaseException& e) {
                EXPECT_TRUE(testCase.newer);
                EXPECT_EQ(e.storedVersion(), testCase.version);
                EXPECT_TRUE(e.message().contains(QString::number(testCase.version)));
                EXPECT_TRUE(e.message().contains(QStringLiteral("newer release")));
            }
            EXPECT_EQ(readUserVersion(*db), testCase.version);
        }
        // Compared after closing, so writes made on close are seen too. Even a switch to WAL mode
        // would show, because it changes bytes in the file header.
        EXPECT_EQ(test::fileBytes(path()), before);
        EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-wal")));
    }
}

TEST_F(SchemaDriverTest, ExistenceHelpersLookAtTablesAndColumnsOnly)
{
    auto db = open();
    // The column is stored as a capital B. SQL itself ignores case in names, while columnExists is
    // expected to tell B from b.
    db->execute(QStringLiteral("CREATE TABLE t (a, \"B\"); CREATE INDEX i ON t(a); CREATE VIEW v AS SELECT 1;"));
    EXPECT_TRUE(tableExists(*db, QStringLiteral("t")));
    EXPECT_FALSE(tableExists(*db, QStringLiteral("i")));
    EXPECT_FALSE(tableExists(*db, QStringLiteral("v")));
    EXPECT_TRUE(columnExists(*db, QStringLiteral("t"), QStringLiteral("a")));
    EXPECT_FALSE(columnExists(*db, QStringLiteral("t"), QStringLiteral("b"))); // exact name
    EXPECT_FALSE(columnExists(*db, QStringLiteral("missing"), QStringLiteral("a")));
    // A table name containing a quote has to be looked up as plain text: the answer is false, and
    // the check after it shows that the table is still there.
    EXPECT_FALSE(columnExists(*db, QStringLiteral("t') ; DROP TABLE t; --"), QStringLiteral("a")));
    EXPECT_TRUE(tableExists(*db, QStringLiteral("t")));

    const TableInfo& settings = AppSettingsTable::info();
    // Starts with the key alone, so that addColumn has a declared column to add.
    db->execute(QStringLiteral("CREATE TABLE app_settings (id INTEGER PRIMARY KEY)"));
    addColumn(*db, settings, settings.columns[settings.columnIndex(u"theme_mode")]);
    EXPECT_TRUE(columnExists(*db, QStringLiteral("app_settings"), QStringLiteral("theme_mode")));
    // addColumn does not check for the column itself. A second call fails, so a caller that may
    // run twice has to ask columnExists first.
    EXPECT_THROW(addColumn(*db, settings, settings.columns[settings.columnIndex(u"theme_mode")]), SqliteException);
}

// Drops each underscore and raises the character after it: last_fm_api_key becomes lastFmApiKey.
QString camelCase(const QString& sqlName)
{
    QString out;
    bool upper = false;
    for (const QChar c : sqlName) {
        if (c == QLatin1Char('_')) {
            upper = true;
        } else {
            out += upper ? c.toUpper() : c;
            upper = false;
        }
    }
    return out;
}

// The facts each declaration states by hand must agree with the rules they
// follow from.
TEST(TableDeclarationsTest, EveryDeclarationKeepsTheTableRules)
{
    // A fixed count, so a table left out of the list is noticed. It has to change whenever a table
    // is added or removed.
    ASSERT_EQ(allTables().size(), 45u);
    for (const TableInfo* table : allTables()) {
        SCOPED_TRACE(table->sqlName);
        bool autoIncrement = false;
        for (const ColumnInfo& column : table->columns) {
            SCOPED_TRACE(column.sqlName);
            EXPECT_EQ(QLatin1String(column.fieldName), camelCase(QLatin1String(column.sqlName)));
            autoIncrement = autoIncrement || column.isAutoIncrement();
            // Compares addresses, so the loop must take the columns by reference; a copy would
            // never be equal to the key's column.
            const bool rowidKey = table->rowidAliasKey() == &column;
            // An insert must supply a column that has no NULL, default or automatic value to fall
            // back on. The key that aliases the rowid is always counted as required, whatever else
            // it declares.
            const bool required = (!column.nullable && !column.defaultSql && !column.isAutoIncrement()) || rowidKey;
            EXPECT_EQ(column.requiredOnInsert, required);
            if (column.kind == ColumnKind::Bool) {
                EXPECT_FALSE(column.constraint);
            }
        }
        // columnIndex gives a negative number for an unknown name, so a misspelt key column is
        // caught here and in the unique keys below.
        for (const char* key : table->keys.primaryKey) {
            EXPECT_GE(table->columnIndex(QLatin1String(key)), 0) << key;
        }
        for (const auto& unique : table->keys.uniqueKeys) {
            for (const char* key : unique) {
                EXPECT_GE(table->columnIndex(QLatin1String(key)), 0) << key;
            }
        }
        const bool singleIntegerKey = table->rowidAliasKey() || autoIncrement;
        // These five tables are expected to have no rowid member, whatever their key looks like.
        // In the others the member must be present exactly when no single integer key already
        // stands for the rowid.
        const bool noChangeSet = QLatin1String(table->sqlName) == QLatin1String("song_search_text")
            || QLatin1String(table->sqlName) == QLatin1String("album_artist_index")
            || QLatin1String(table->sqlName) == QLatin1String("song_genre_index")
            || QLatin1String(table->sqlName) == QLatin1String("library_sync_execution_lease")
            || QLatin1String(table->sqlName) == QLatin1String("annotation_dispatch_lease");
        EXPECT_EQ(table->hasRowidMember, !singleIntegerKey && !noChangeSet);
    }
}

} // namespace
} // namespace tarlo
