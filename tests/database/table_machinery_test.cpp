/*
 * Runs the table layer against a real SQLite file. Change sets go in through the writer and come
 * back either as SQL text from quote() or as records built by a table's map(). Rows with
 * deliberately unfit values are inserted with plain SQL instead, so that the reading side is
 * tested on its own. The fixture opens a new database in a temporary directory for each test and
 * creates six tables from their own definitions, so ids such as 's1' can be reused between tests.
 * Some tests need no row and check the definitions, records and change sets directly.
 */
#include <gtest/gtest.h>

#include "database/tables/albums_table.h"
#include "database/tables/artists_table.h"
#include "database/tables/eq_tables.h"
#include "database/tables/play_queue_table.h"
#include "database/tables/songs_table.h"
#include "database/tables/table_writer.h"
#include "database/tables/database_tables.h"
#include "database/tables/value_serializer.h"

#include <QTemporaryDir>

#include <nlohmann/json.hpp>

#include <functional>
#include <limits>

namespace tarlo {
namespace {

// Makes its own minimal connection instead of the full schema setup: a constraint seen in a test
// comes from the table's createTableSql(), and a table missing from the list in SetUp() does not
// exist here.
class TableMachineryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so no test runs with a
        // null db_.
        ASSERT_TRUE(dir_.isValid());
        db_ = Connection::open(dir_.filePath(QStringLiteral("t.sqlite")));
        // SQLite keeps this setting per connection. With enforcement off, ON DELETE SET NULL would
        // not fire, and the upsert test on referencing rows could not tell an in-place update from
        // a delete and insert.
        db_->execute(QStringLiteral("PRAGMA foreign_keys = ON"));
        // Pointers to the common base let one loop handle different table types. SQLite does not
        // look up a REFERENCES target when it creates a table, so the order in this list is free.
        for (const TableDefinition* table : std::initializer_list<const TableDefinition*>{
                 &artists_, &albums_, &songs_, &eqState_, &eqPresets_, &playQueue_}) {
            db_->execute(table->createTableSql());
        }
        writer_.emplace(*db_);
    }

    // quote() of one column of one row, the stored form exactly.
    QString stored(const QString& table, const QString& column, const QString& where)
    {
        // The arguments are pasted in as SQL, so column may also be an expression such as
        // length(...). quote() returns the word NULL for a null column, which keeps that case
        // apart from the fallback for a missing row. The three-argument arg() substitutes in one
        // pass, so a percent sign inside an argument is not expanded again.
        return db_->queryText(QStringLiteral("SELECT quote(%1) FROM %2 WHERE %3").arg(column, table, where))
            .value_or(QStringLiteral("<no row>"));
    }

    qint64 count(const QString& table)
    {
        // A count cannot be negative, so -1 fails a comparison with an expected number of rows.
        return db_->queryInt64(QStringLiteral("SELECT count(*) FROM ") + table).value_or(-1);
    }

    template <typename Table>
    typename Table::Data readOne(const Table& table, const QString& where)
    {
        // The condition is pasted in as SQL and should match one row; with several matches the
        // first one stepped to is used.
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM ") + table.actualTableName()
                                        + QStringLiteral(" WHERE ") + where);
        // ASSERT_EQ needs a function returning void, so a missing row is recorded as a failure
        // here and control still goes on to map().
        EXPECT_EQ(select.step(), StepResult::Row);
        return table.map(select);
    }

    // Members are destroyed in reverse order: first the writer, then the connection, and last the
    // directory, whose removal therefore comes after the database file has been closed.
    QTemporaryDir dir_;
    std::unique_ptr<Connection> db_;
    // Optional because the writer needs a connection, which exists only once SetUp() has opened
    // it.
    std::optional<TableWriter> writer_;
    // These references are bound before SetUp() runs and need no connection. The database comes in
    // later, through the writer or through the statement handed to map().
    const SongsTable& songs_ = unattachedTables().songsTable();
    const ArtistsTable& artists_ = unattachedTables().artistsTable();
    const AlbumsTable& albums_ = unattachedTables().albumsTable();
    const EqStateTable& eqState_ = unattachedTables().eqStateTable();
    const EqPresetsTable& eqPresets_ = unattachedTables().eqPresetsTable();
    const PlayQueueTable& playQueue_ = unattachedTables().playQueueTable();
};

TEST_F(TableMachineryTest, CreateTableTextFollowsTheColumnLineForm)
{
    const QString sql = songs_.createTableSql();
    // Pins the spelling as well as the meaning: table and column names are quoted, the REFERENCES
    // target is not, and a nullable column says NULL explicitly.
    EXPECT_TRUE(sql.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS \"songs\" (\"id\" TEXT NOT NULL, "
                                              "\"title\" TEXT NOT NULL, \"album_id\" TEXT NULL REFERENCES albums "
                                              "(id) ON DELETE SET NULL, ")))
        << qPrintable(sql);
    // The separators on both sides tie the match to one whole column entry, so an extra clause
    // before or after the CHECK would fail it.
    EXPECT_TRUE(sql.contains(
        QStringLiteral(", \"is_external\" INTEGER NOT NULL DEFAULT 0 CHECK (\"is_external\" IN (0, 1)), ")));
    // The key is a clause of its own after the last column, not part of the "id" column's entry.
    EXPECT_TRUE(sql.endsWith(QStringLiteral("\"genres\" TEXT NULL, PRIMARY KEY (\"id\"));"))) << qPrintable(sql);
    EXPECT_TRUE(eqPresets_.createTableSql().contains(QStringLiteral("\"normalized_name\" TEXT NOT NULL UNIQUE, ")));
}

// Each case writes one change set and checks the stored form and the read-back.
struct RoundTripCase {
    const char* label;
    // Applied on top of a change set that already holds the id and the title.
    std::function<void(SongsTableCompanion&)> change;
    // Goes into stored() as SQL, so it is either a column name or an expression over one.
    const char* column;
    // Compared with the output of quote(): text carries single quotes, numbers and NULL do not.
    QString storedSql;
    std::function<void(const SongsTableData&)> check;
};

TEST_F(TableMachineryTest, SongValuesRoundTripInTheirStoredForms)
{
    // The underscore is a placeholder that the next line overwrites with NUL. SQLite's length()
    // stops at the first NUL of a text, so the case casts to BLOB and counts bytes: a, NUL and b
    // give 3. A text cut short at the NUL would give 1.
    QString nul = QStringLiteral("a_b");
    nul[1] = QChar(0);
    // With 750 ms, rounding to the nearest second would store one second more than noonSeconds, so
    // the case tells dropping the fraction from rounding it. Both values are built from the same
    // local date and time, which keeps the comparison independent of the machine's time zone.
    const QDateTime noonAndAHalf = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 750));
    const qint64 noonSeconds = QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0)).toSecsSinceEpoch();
    const RoundTripCase cases[] = {
        {"only the required columns", [](auto&) {}, "is_external", QStringLiteral("0"),
         [](const SongsTableData& row) {
             // The change set names neither flag, yet both read back as false, while the absent
             // nullable columns read back as no value.
             EXPECT_FALSE(row.isExternal);
             EXPECT_FALSE(row.isProvisional);
             EXPECT_FALSE(row.genres.has_value());
             EXPECT_FALSE(row.albumId.has_value());
         }},
        {"largest integer", [](auto& c) { c.size = std::numeric_limits<qint64>::max(); }, "size",
         QStringLiteral("9223372036854775807"),
         [](const SongsTableData& row) { EXPECT_EQ(row.size, std::numeric_limits<qint64>::max()); }},
        {"smallest integer", [](auto& c) { c.playCount = std::numeric_limits<qint64>::min(); }, "play_count",
         QStringLiteral("-9223372036854775808"),
         [](const SongsTableData& row) { EXPECT_EQ(row.playCount, std::numeric_limits<qint64>::min()); }},
        {"embedded NUL in a text", [&](auto& c) { c.artistName = nul; }, "length(CAST(artist_name AS BLOB))",
         QStringLiteral("3"), [&](const SongsTableData& row) { EXPECT_EQ(row.artistName, nul); }},
        {"truth value true", [](auto& c) { c.isExternal = true; }, "is_external", QStringLiteral("1"),
         [](const SongsTableData& row) { EXPECT_TRUE(row.isExternal); }},
        {"date-time drops the fraction", [&](auto& c) { c.starred = noonAndAHalf; }, "starred",
         QString::number(noonSeconds),
         [&](const SongsTableData& row) {
             // ASSERT_TRUE returns from this lambda only, which is enough to keep the next two
             // lines from dereferencing an empty optional.
             ASSERT_TRUE(row.starred.has_value());
             EXPECT_EQ(row.starred->toMSecsSinceEpoch(), noonSeconds * 1000);
             // The column holds bare seconds without a zone; the read hands them back as local
             // time.
             EXPECT_EQ(row.starred->timeSpec(), Qt::LocalTime);
         }},
        {"genres in order", [](auto& c) { c.genres = QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")}; },
         "genres", QStringLiteral("'[\"Rock\",\"Pop\"]'"),
         [](const SongsTableData& row) {
             // The extra parentheses are needed: the preprocessor would otherwise split the
             // macro's arguments at the comma inside the braces.
             EXPECT_EQ(row.genres, (QStringList{QStringLiteral("Rock"), QStringLiteral("Pop")}));
         }},
        {"an empty genre list is not NULL", [](auto& c) { c.genres = QStringList{}; }, "genres",
         QStringLiteral("'[]'"),
         [](const SongsTableData& row) {
             // Null and empty are different states: '[]' must come back as a present list without
             // elements, not as a missing one.
             ASSERT_TRUE(row.genres.has_value());
             EXPECT_TRUE(row.genres->isEmpty());
         }},
        {"present null is NULL", [](auto& c) { c.genres = std::nullopt; }, "genres", QStringLiteral("NULL"),
         [](const SongsTableData& row) { EXPECT_FALSE(row.genres.has_value()); }},
        {"non-ASCII genres stay unescaped",
         [](auto& c) { c.genres = QStringList{QStringLiteral("J-Pop \u00e9\"\u3042")}; }, "genres",
         QStringLiteral("'[\"J-Pop \u00e9\\\"\u3042\"]'"),
         [](const SongsTableData& row) {
             // The stored text escapes the double quote, as JSON requires, but keeps the two
             // non-ASCII letters as they are; the read must undo just the escape.
             EXPECT_EQ(row.genres, QStringList{QStringLiteral("J-Pop \u00e9\"\u3042")});
         }},
        {"reals keep their value", [](auto& c) { c.replayGainTrackGain = -9.25; }, "replay_gain_track_gain",
         QStringLiteral("-9.25"), [](const SongsTableData& row) { EXPECT_EQ(row.replayGainTrackGain, -9.25); }},
    };
    int n = 0;
    for (const RoundTripCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // All cases share one database, so each takes its own id, s1, s2 and so on, and no row has
        // to be deleted in between.
        const QString id = QStringLiteral("s%1").arg(++n);
        SongsTableCompanion change = SongsTableCompanion::insert(id, QStringLiteral("Title"));
        testCase.change(change);
        writer_->insert(songs_, change);
        const QString where = QStringLiteral("id = '%1'").arg(id);
        // The stored form is checked apart from the read-back, because a write and a read that are
        // wrong in matching ways would still round-trip.
        EXPECT_EQ(stored(QStringLiteral("songs"), QLatin1String(testCase.column), where), testCase.storedSql);
        testCase.check(readOne(songs_, where));
    }
}

TEST_F(TableMachineryTest, AbsentMembersAreLeftAloneAndPresentNullsCleared)
{
    SongsTableCompanion full = SongsTableCompanion::insert(QStringLiteral("s1"), QStringLiteral("T"));
    full.albumName = QStringLiteral("Album");
    full.artistName = QStringLiteral("Artist");
    writer_->insert(songs_, full);

    // A default-constructed change set has its members absent. It needs no id, since the WHERE
    // text picks the row.
    SongsTableCompanion change;
    change.albumName = std::nullopt; // clears
    change.title = QStringLiteral("New"); // artistName stays absent
    // The "?" takes its value from the list, and the result is the number of rows changed.
    EXPECT_EQ(writer_->update(songs_, change, QStringLiteral("id = ?"), {QStringLiteral("s1")}), 1);

    const SongsTableData row = readOne(songs_, QStringLiteral("id = 's1'"));
    EXPECT_EQ(row.title, QStringLiteral("New"));
    EXPECT_FALSE(row.albumName.has_value());
    EXPECT_EQ(row.artistName, QStringLiteral("Artist"));
}

TEST_F(TableMachineryTest, InsertCheckReportsMissingRequiredFieldsAndWritesNothing)
{
    SongsTableCompanion noTitle;
    noTitle.id = QStringLiteral("s1");
    // The second argument selects the insert rules, under which an absent required member is a
    // failure.
    const auto failures = songs_.validateIntegrity(noTitle, true);
    // Fatal, because the next lines index into the list.
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].field, QStringLiteral("title"));
    EXPECT_EQ(failures[0].message, QStringLiteral("This value was required, but isn't present"));
    // Under the update rules the same change set passes: an absent title just means that the
    // column is not touched.
    EXPECT_TRUE(songs_.validateIntegrity(noTitle, false).isEmpty());
    EXPECT_TRUE(songs_.validateIntegrity(SongsTableCompanion::insert(QStringLiteral("a"), QStringLiteral("b")), true)
                    .isEmpty());

    try {
        writer_->insert(songs_, noTitle);
        // Reached only if insert() did not throw; FAIL() then ends the test.
        FAIL() << "an insert without title was written";
    } catch (const InvalidDataException& e) {
        // The exception carries the same failures that validateIntegrity() reports for an insert.
        EXPECT_EQ(e.failures(), failures);
        EXPECT_TRUE(e.message().contains(QStringLiteral("title")));
    }
    EXPECT_EQ(count(QStringLiteral("songs")), 0);
}

TEST_F(TableMachineryTest, AnInvalidPointInTimeIsRefusedNotStoredAsSomeSecond)
{
    // A default-constructed QDateTime is invalid. The member is present, so this is a refusal of
    // its value, not of a missing field.
    PlayQueueTableCompanion change = PlayQueueTableCompanion::insert(1, QDateTime());
    const auto failures = playQueue_.validateIntegrity(change, true);
    ASSERT_EQ(failures.size(), 1);
    // Failures name the record's member, updatedAt, not the SQL column updated_at.
    EXPECT_EQ(failures[0].field, QStringLiteral("updatedAt"));
    EXPECT_THROW(writer_->insert(playQueue_, change), InvalidDataException);
    EXPECT_EQ(count(QStringLiteral("play_queue")), 0);
}

// A key that is SQLite's row id would silently get a fresh row id when left
// out, so the single-row tables would grow a second row.
TEST_F(TableMachineryTest, RowIdKeysMustBeGivenOnInsert)
{
    EqStateTableCompanion noKey;
    // Filled in so that the key is the one thing left to complain about, as the single failure
    // below confirms.
    noKey.configurationJson = QStringLiteral("{}");
    const auto failures = eqState_.validateIntegrity(noKey, true);
    ASSERT_EQ(failures.size(), 1);
    EXPECT_EQ(failures[0].field, QStringLiteral("id"));
    EXPECT_THROW(writer_->insert(eqState_, noKey), InvalidDataException);
    EXPECT_EQ(count(QStringLiteral("eq_state")), 0);

    PlayQueueTableCompanion queueNoKey;
    // Set for the same reason: without it the exception could be about the time instead of the
    // key.
    queueNoKey.updatedAt = QDateTime::currentDateTime();
    EXPECT_THROW(writer_->insert(playQueue_, queueNoKey), InvalidDataException);

    // The upsert with id 1 always lands on row 1.
    for (const char* json : {"{\"a\":1}", "{\"a\":2}"}) {
        // The first pass inserts row 1, the second conflicts on the key and updates it, so one row
        // remains and holds the second text.
        EqStateTableCompanion row = EqStateTableCompanion::insert(1);
        row.configurationJson = QString::fromLatin1(json);
        writer_->upsert(eqState_, row);
    }
    EXPECT_EQ(count(QStringLiteral("eq_state")), 1);
    const EqStateTableData state = readOne(eqState_, QStringLiteral("id = 1"));
    EXPECT_EQ(state.configurationJson, QStringLiteral("{\"a\":2}"));
    EXPECT_FALSE(state.legacyResetNotice);
    EXPECT_FALSE(state.workspacesJson.has_value());
}

// An upsert updates the row in place: rows that reference it keep their link
// (a delete-and-insert would fire ON DELETE SET NULL).
TEST_F(TableMachineryTest, UpsertKeepsRowsThatReferenceTheUpdatedRow)
{
    // The album has to be there before the song, as foreign keys are enforced on this connection.
    writer_->insert(albums_, AlbumsTableCompanion::insert(QStringLiteral("al1"), QStringLiteral("Old")));
    SongsTableCompanion song = SongsTableCompanion::insert(QStringLiteral("s1"), QStringLiteral("T"));
    song.albumId = QStringLiteral("al1");
    writer_->insert(songs_, song);

    // Same key, new name: this upsert takes the conflict path. Without a separate update part, the
    // members of the change set itself are applied.
    AlbumsTableCompanion again = AlbumsTableCompanion::insert(QStringLiteral("al1"), QStringLiteral("New"));
    again.year = 1999;
    writer_->upsert(albums_, again);

    EXPECT_EQ(stored(QStringLiteral("songs"), QStringLiteral("album_id"), QStringLiteral("id = 's1'")),
              QStringLiteral("'al1'"));
    const AlbumsTableData album = readOne(albums_, QStringLiteral("id = 'al1'"));
    EXPECT_EQ(album.name, QStringLiteral("New"));
    EXPECT_EQ(album.year, 1999);
    EXPECT_EQ(count(QStringLiteral("albums")), 1);

    // An explicit update part applies only its own members.
    AlbumsTableCompanion onConflict;
    // Only song_count is updated on the conflict. "Ignored" belongs to the insert part, which does
    // not take effect, so the name stays "New".
    onConflict.songCount = 12;
    writer_->upsert(albums_, AlbumsTableCompanion::insert(QStringLiteral("al1"), QStringLiteral("Ignored")),
                    onConflict);
    const AlbumsTableData after = readOne(albums_, QStringLiteral("id = 'al1'"));
    EXPECT_EQ(after.name, QStringLiteral("New"));
    EXPECT_EQ(after.songCount, 12);

    // Update members equal to the inserted ones and members that differ, in
    // both orders of the same statement shape: each gets its own value.
    for (const auto& [name, year, updatedName, updatedYear] :
         {std::tuple{"Same", 2001, "Same", 2002}, std::tuple{"Other", 2003, "Changed", 2003}}) {
        // In the first pass the names agree and the years differ (2001, then 2002); in the second
        // the names differ and the years agree (2003). If the insert part's values served for
        // both, the passes would store 2001 and "Other".
        AlbumsTableCompanion insert = AlbumsTableCompanion::insert(QStringLiteral("al1"), QString::fromLatin1(name));
        insert.year = year;
        AlbumsTableCompanion update;
        update.name = QString::fromLatin1(updatedName);
        update.year = updatedYear;
        writer_->upsert(albums_, insert, update);
        // This local hides the fixture's stored() helper until the end of the loop body.
        const AlbumsTableData stored = readOne(albums_, QStringLiteral("id = 'al1'"));
        EXPECT_EQ(stored.name, QString::fromLatin1(updatedName)) << name;
        EXPECT_EQ(stored.year, updatedYear) << name;
        // Neither part mentions songCount, so the 12 from the earlier upsert has to survive.
        EXPECT_EQ(stored.songCount, 12) << name;
    }
}

TEST_F(TableMachineryTest, InsertOrIgnoreLeavesTheStoredRow)
{
    // The returned optional tells the outcomes apart: it has a value when a row was written and is
    // empty when the conflict made SQLite skip the insert.
    EXPECT_TRUE(writer_->insert(artists_, ArtistsTableCompanion::insert(QStringLiteral("a"), QStringLiteral("One")),
                                InsertMode::OrIgnore)
                    .has_value());
    EXPECT_FALSE(writer_->insert(artists_, ArtistsTableCompanion::insert(QStringLiteral("a"), QStringLiteral("Two")),
                                 InsertMode::OrIgnore)
                     .has_value());
    EXPECT_EQ(readOne(artists_, QStringLiteral("id = 'a'")).name, QStringLiteral("One"));
}

// One row inserted with plain SQL, past the writer's checks, that SQLite accepts but map() must
// reject.
struct BadRowCase {
    const char* label;
    const char* sql;
    bool unknownName = false; // an argument error naming the word, not a row failure
};

TEST_F(TableMachineryTest, RowsThatDoNotFitTheirRecordFailTheRead)
{
    // SQLite column types are affinities here, so a blob stays a blob in a text column and 'x'
    // stays text in an integer one. Those fail by type, whereas 'ALL' and 'twice' are proper text
    // with an unknown word. The date-time case is the largest 64-bit number taken as seconds;
    // times 1000 it no longer fits a 64-bit count of milliseconds.
    const BadRowCase cases[] = {
        {"enumeration name in another letter case",
         "INSERT INTO play_queue (id, shuffle_mode, updated_at) VALUES (1, 'ALL', 0)", true},
        {"no such enumeration name", "INSERT INTO play_queue (id, repeat_mode, updated_at) VALUES (1, 'twice', 0)",
         true},
        {"bytes in an enumeration column", "INSERT INTO play_queue (id, repeat_mode, updated_at) VALUES (1, x'6F6E65', 0)"},
        {"a date-time no point in time can hold",
         "INSERT INTO play_queue (id, updated_at) VALUES (1, 9223372036854775807)"},
        {"text in an integer column", "INSERT INTO play_queue (id, position_ms, updated_at) VALUES (1, 'x', 0)"},
    };
    for (const BadRowCase& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        // The cases reuse id 1, which would otherwise collide with the row before.
        db_->execute(QStringLiteral("DELETE FROM play_queue"));
        db_->execute(QString::fromLatin1(testCase.sql));
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM play_queue"));
        // Stepping must succeed, so that the exception below can come only from map().
        ASSERT_EQ(select.step(), StepResult::Row);
        if (testCase.unknownName) {
            EXPECT_THROW(playQueue_.map(select), EnumNameException);
        } else {
            EXPECT_THROW(playQueue_.map(select), RowReadException);
        }
    }
    db_->execute(QStringLiteral("DELETE FROM play_queue"));
    // The counterpart to the bad rows: lower-case 'all' is accepted, and the columns left out of
    // this plain SQL read back as off and 0.
    db_->execute(QStringLiteral("INSERT INTO play_queue (id, shuffle_mode, updated_at) VALUES (1, 'all', 0)"));
    const PlayQueueTableData row = readOne(playQueue_, QStringLiteral("id = 1"));
    EXPECT_EQ(row.shuffleMode, ShuffleMode::all);
    EXPECT_EQ(row.repeatMode, RepeatMode::off);
    EXPECT_EQ(row.positionMs, 0);
}

TEST_F(TableMachineryTest, ListColumnsWithBrokenJsonFailTheRead)
{
    // Each text breaks at a different level: no JSON, an object instead of an array, a number as
    // element, an element without a name, a numeric id, and a bare string as element.
    const char* bad[] = {"not json", "{}", "[1]", "[{\"id\":\"a\"}]", "[{\"id\":1,\"name\":\"x\"}]", "[\"a\"]"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        db_->execute(QStringLiteral("DELETE FROM albums"));
        // The text is bound rather than pasted in, so the quotes inside it need no SQL escaping.
        Statement insert = db_->prepare(QStringLiteral("INSERT INTO albums (id, name, artists) VALUES ('a', 'n', ?)"));
        insert.bindText(1, QString::fromLatin1(text));
        insert.run();
        Statement select = db_->prepare(QStringLiteral("SELECT * FROM albums"));
        ASSERT_EQ(select.step(), StepResult::Row);
        EXPECT_THROW(albums_.map(select), RowReadException);
    }
}

TEST_F(TableMachineryTest, ArtistNamesAreDecodedOnReadAndStoredPlain)
{
    db_->execute(QStringLiteral("INSERT INTO albums (id, name, artists) VALUES ('a', 'n', "
                                "'[{\"id\":\"x\",\"name\":\"Salt &amp; Pepper &#233; &nbsp;\"}]')"));
    AlbumsTableData album = readOne(albums_, QStringLiteral("id = 'a'"));
    ASSERT_EQ(album.artists.size(), 1);
    EXPECT_EQ(album.artists[0].name, QStringLiteral("Salt & Pepper \u00e9 &nbsp;"));

    AlbumsTableCompanion change;
    // Writing the decoded record back stores the plain characters; they are not turned into
    // entities again.
    change.artists = album.artists;
    writer_->update(albums_, change, QStringLiteral("id = 'a'"));
    EXPECT_EQ(stored(QStringLiteral("albums"), QStringLiteral("artists"), QStringLiteral("id = 'a'")),
              QStringLiteral("'[{\"id\":\"x\",\"name\":\"Salt & Pepper \u00e9 &nbsp;\"}]'"));

    // Artists are not given here, and the column gets an empty JSON array rather than NULL, so the
    // read yields an empty list.
    writer_->insert(albums_, AlbumsTableCompanion::insert(QStringLiteral("b"), QStringLiteral("n")));
    EXPECT_EQ(stored(QStringLiteral("albums"), QStringLiteral("artists"), QStringLiteral("id = 'b'")),
              QStringLiteral("'[]'"));
    EXPECT_TRUE(readOne(albums_, QStringLiteral("id = 'b'")).artists.isEmpty());
}

TEST_F(TableMachineryTest, MapReadsPrefixedColumnsOfAJoin)
{
    writer_->insert(artists_, ArtistsTableCompanion::insert(QStringLiteral("ar"), QStringLiteral("Artist")));
    SongsTableCompanion song = SongsTableCompanion::insert(QStringLiteral("s1"), QStringLiteral("T"));
    song.artistId = QStringLiteral("ar");
    writer_->insert(songs_, song);

    // Both tables have an "id", so each column is aliased with its table's prefix, for example
    // s.id AS "s.id". The alias is quoted because of the dot. map() with the prefix "s" then looks
    // for "s.id" and the like.
    QStringList select;
    for (const ColumnInfo& column : songs_.columns()) {
        select.append(QStringLiteral("s.%1 AS \"s.%1\"").arg(QLatin1String(column.sqlName)));
    }
    for (const ColumnInfo& column : artists_.columns()) {
        select.append(QStringLiteral("a.%1 AS \"a.%1\"").arg(QLatin1String(column.sqlName)));
    }
    Statement join = db_->prepare(QStringLiteral("SELECT ") + select.join(QStringLiteral(", "))
                                  + QStringLiteral(" FROM songs s JOIN artists a ON a.id = s.artist_id"));
    ASSERT_EQ(join.step(), StepResult::Row);
    EXPECT_EQ(songs_.map(join, QStringLiteral("s")).id, QStringLiteral("s1"));
    EXPECT_EQ(artists_.map(join, QStringLiteral("a")).id, QStringLiteral("ar"));
    // Without the prefix the NOT NULL "id" is missing.
    EXPECT_THROW(songs_.map(join), RowReadException);
}

TEST_F(TableMachineryTest, RecordColumnsCompanionAndTextForms)
{
    SongsTableData row;
    row.id = QStringLiteral("s1");
    row.title = QStringLiteral("T");
    row.track = 3;
    const ColumnValues columns = row.toColumns();
    QStringList names;
    for (const ColumnValue& value : columns) {
        names.append(QLatin1String(value.column->sqlName));
    }
    // A record's columns leave out nulls such as starred, but keep the two flags, which are false
    // and not null. The order is that of the table, not of the assignments above.
    EXPECT_EQ(names, (QStringList{QStringLiteral("id"), QStringLiteral("title"), QStringLiteral("track"),
                                  QStringLiteral("is_provisional"), QStringLiteral("is_external")}));

    const SongsTableCompanion all = row.toCompanion();
    // By default a null becomes a present null, which would clear the column in an update; passing
    // true makes it absent, which leaves the column alone.
    EXPECT_TRUE(all.starred.isPresent());
    EXPECT_FALSE(all.starred.value().has_value());
    EXPECT_TRUE(all.rowid.isAbsent());
    EXPECT_TRUE(row.toCompanion(true).starred.isAbsent());
    // The rowid is not among the table's columns, and being absent it adds nothing to the count.
    EXPECT_EQ(all.toColumns().size(), std::size(SongsTable::kColumns));

    const nlohmann::ordered_json json = row.toJson();
    EXPECT_EQ(json.begin().key(), "id");
    // Unlike toColumns(), the JSON form keeps null members, under their member names. ordered_json
    // keeps insertion order, which makes the check on the first key meaningful.
    EXPECT_EQ(json.size(), std::size(SongsTable::kColumns));
    EXPECT_TRUE(json["starred"].is_null());
    EXPECT_EQ(json["isExternal"], false);

    PlayQueueTableData queue;
    queue.id = 1;
    queue.shuffleMode = ShuffleMode::all;
    queue.updatedAt = QDateTime::fromSecsSinceEpoch(1700000000);
    EXPECT_TRUE(queue.toString().startsWith(
        QStringLiteral("PlayQueueTableData(id: 1, currentIndex: null, shuffleMode: ShuffleMode.all, ")));
    // JSON carries milliseconds where the database column holds seconds: 1700000000 becomes
    // 1700000000000.
    EXPECT_EQ(queue.toJson()["updatedAt"], 1700000000000LL);
    EXPECT_EQ(queue.toJson()["shuffleMode"], "all");
    // A serializer of its own changes only the kinds it overrides.
    struct IsoDates : ValueSerializer {
        nlohmann::ordered_json dateTime(const QDateTime& value) const override
        {
            // Converted to UTC so that the expected text does not depend on the machine's time
            // zone.
            return value.toUTC().toString(Qt::ISODate).toStdString();
        }
    };
    const nlohmann::ordered_json iso = queue.toJson(IsoDates());
    EXPECT_EQ(iso["updatedAt"], "2023-11-14T22:13:20Z");
    EXPECT_EQ(iso["shuffleMode"], "all");
    EXPECT_EQ(iso["id"], 1);
    EXPECT_TRUE(iso["currentIndex"].is_null());

    SongsTableCompanion change;
    change.title = QStringLiteral("T");
    EXPECT_TRUE(change.toString().startsWith(
        QStringLiteral("SongsTableCompanion(id: Value.absent(), title: Value(T), albumId: Value.absent()")));
    EXPECT_TRUE(change.toString().endsWith(QStringLiteral(", rowid: Value.absent())")));

    SongsTableData same = row;
    EXPECT_EQ(same, row);
    // Equal records must have equal hashes. For the differing record below only inequality is
    // checked, since different values may share a hash.
    EXPECT_EQ(same.hash(), row.hash());
    same.track = 4;
    EXPECT_NE(same, row);
}

TEST_F(TableMachineryTest, APresentRowidMemberIsWrittenLast)
{
    ArtistsTableCompanion artist = ArtistsTableCompanion::insert(QStringLiteral("a"), QStringLiteral("A"));
    // The key of artists is a text, so the row id is a separate number that a change set may fix
    // itself.
    artist.rowid = 77;
    // Compared by address: the entry must point at the shared kRowidColumn object.
    EXPECT_EQ(artist.toColumns().back().column, &kRowidColumn);
    EXPECT_EQ(writer_->insert(artists_, artist), 77);
    EXPECT_EQ(stored(QStringLiteral("artists"), QStringLiteral("id"), QStringLiteral("rowid = 77")),
              QStringLiteral("'a'"));
}

TEST_F(TableMachineryTest, TruthValueColumnsRefuseOtherNumbers)
{
    // The same statement with 1 succeeds first, which shows that the 2 is what makes the next one
    // fail, through the column's CHECK.
    db_->execute(QStringLiteral("INSERT INTO songs (id, title, is_external) VALUES ('a', 't', 1)"));
    EXPECT_THROW(db_->execute(QStringLiteral("INSERT INTO songs (id, title, is_external) VALUES ('b', 't', 2)")),
                 SqliteException);
}

TEST_F(TableMachineryTest, TablesCompareByNameAliasAndDatabase)
{
    // SQLite uses the name "excluded" in an upsert for the row that could not be inserted. An
    // alias changes the name used in expressions, while the actual table name stays "songs".
    const SongsTable excluded = songs_.createAlias(QStringLiteral("excluded"));
    EXPECT_EQ(excluded.aliasedName(), QStringLiteral("excluded"));
    EXPECT_EQ(excluded.actualTableName(), QStringLiteral("songs"));
    EXPECT_FALSE(excluded == songs_);
    EXPECT_TRUE(unattachedTables().songsTable() == songs_);
    EXPECT_EQ(unattachedTables().songsTable().hash(), songs_.hash());
    // The cast to the base class allows a comparison between two different table types.
    EXPECT_FALSE(static_cast<const TableDefinition&>(artists_) == songs_);
}

} // namespace
} // namespace tarlo
