/*
 * Checks how rows for the play queue, play history, recent searches, playlists and radio stations
 * are read, and the rules that write them. PlaybackRowTest calls the rule functions directly on a
 * connection and reads the rows back, so a test can also put the tables into states that the rules
 * themselves would not write. Playlist ownership is tested on plain row values without a database.
 * PlaybackThroughDatabaseTest runs queue and history rules through the database object, where
 * transactions, rollback and a closed database come into play.
 */
#include "database/tables/local_radio_stations_table.h"
#include "database/rules/play_queue_rules.h"
#include "database/rules/play_history_rules.h"
#include "database/rules/recent_searches_rules.h"
#include "database/rules/local_radio_stations_rules.h"
#include "database/rules/playlists_rules.h"
#include "database/tables/playlist_songs_table.h"
#include "database/tables/recent_searches_table.h"
#include "common/app_logger.h"
#include "database_test_support.h"
#include "row_test_database.h"
#include "support/task_runner.h"
#include "database/tables/database_tables.h"

#include <QUuid>

#include <vector>

namespace tarlo {
namespace {

// Supplies the songs a, b and c, because queue items, history rows and playlist entries refer to
// song rows.
class PlaybackRowTest : public test::RowTestDatabase {
protected:
    void SetUp() override
    {
        RowTestDatabase::SetUp();
        for (const char* id : {"a", "b", "c"}) {
            writer_->insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QString::fromUtf8(id), QStringLiteral("t")));
        }
    }
};

TEST_F(PlaybackRowTest, QueueRowWithoutModesReadsOff)
{
    // Passes just the id and the time, so the values checked below are what the row gets when
    // nothing else is given.
    writer_->insert(unattachedTables().playQueueTable(), PlayQueueTableCompanion::insert(1, at(100)));
    const PlayQueueTableData row = readOnly(unattachedTables().playQueueTable());
    EXPECT_EQ(row.shuffleMode, ShuffleMode::off);
    EXPECT_EQ(row.repeatMode, RepeatMode::off);
    EXPECT_EQ(row.positionMs, 0);
    EXPECT_EQ(row.currentIndex, std::nullopt);
    // The text shows updatedAt in local time, so the expected string is converted the same way and
    // the test holds in any time zone.
    EXPECT_EQ(row.toString(),
              QStringLiteral("PlayQueueTableData(id: 1, currentIndex: null, shuffleMode: ShuffleMode.off, "
                             "repeatMode: RepeatMode.off, positionMs: 0, updatedAt: %1)")
                  .arg(at(100).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))));
    EXPECT_EQ(row.toJson()["repeatMode"], "off");
}

TEST_F(PlaybackRowTest, ModeWordsMustMatchExactly)
{
    writer_->insert(unattachedTables().playQueueTable(), PlayQueueTableCompanion::insert(1, at(100)));
    // "All" and "OFF" differ from real mode words in letter case alone, which must be enough to
    // refuse them; the empty word must not pass as off either.
    for (const char* word : {"All", "OFF", "shuffle", ""}) {
        SCOPED_TRACE(word);
        // Plain SQL puts the bad word in without going through the typed row. The update stays
        // outside the try block, so an error while writing is not taken for the expected one while
        // reading.
        Statement u = db_->prepare(QStringLiteral("UPDATE play_queue SET repeat_mode = ?"));
        u.bindText(1, QString::fromUtf8(word));
        u.run();
        try {
            restoreQueue(*db_);
            ADD_FAILURE() << "read a queue with an unknown mode word";
        } catch (const std::invalid_argument& e) {
            const auto* named = dynamic_cast<const EnumNameException*>(&e);
            ASSERT_NE(named, nullptr) << e.what();
            EXPECT_EQ(named->word(), QString::fromUtf8(word));
            EXPECT_TRUE(named->message().contains(QStringLiteral("No enum value with that name"))) << e.what();
            EXPECT_TRUE(named->message().contains(QStringLiteral("play_queue.repeat_mode"))) << e.what();
            EXPECT_TRUE(named->message().contains(QLatin1Char('"') + QString::fromUtf8(word) + QLatin1Char('"')));
        }
    }
}

TEST_F(PlaybackRowTest, SaveRestoreAndClear)
{
    // The position is divided by 1000 and cut, not rounded: 61'999'999 becomes 61999, where
    // rounding would give 62000.
    const SavedPlaybackState state{.currentIndex = 1, .shuffleMode = ShuffleMode::all, .repeatMode = RepeatMode::one,
                                   .positionMs = storedPositionMs(61'999'999)};
    // Song a is queued twice. Each item's place in this list becomes its sortOrder, while the
    // number beside it is kept as its originalOrder. The time is given with 700 as its fraction
    // and reads back as the whole second 200.
    saveQueue(*db_, state, {{QStringLiteral("a"), 2}, {QStringLiteral("b"), 0}, {QStringLiteral("a"), 1}}, at(200, 700));
    std::optional<RestoredQueue> restored = restoreQueue(*db_);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->queue.positionMs, 61999);
    EXPECT_EQ(restored->queue.updatedAt, at(200));
    EXPECT_EQ(restored->queue.shuffleMode, ShuffleMode::all);
    ASSERT_EQ(restored->items.size(), 3);
    EXPECT_EQ(restored->items[2].songId, QStringLiteral("a"));
    EXPECT_EQ(restored->items[2].sortOrder, 2);
    EXPECT_EQ(restored->items[0].originalOrder, 2);

    // An item whose song row is missing (written with references off) is left out.
    db_->execute(QStringLiteral("PRAGMA foreign_keys = OFF; DELETE FROM songs WHERE id = 'b'; PRAGMA foreign_keys = ON;"));
    EXPECT_EQ(restoreQueue(*db_)->items.size(), 2);

    // Saving the state alone keeps the items.
    savePlaybackState(*db_, SavedPlaybackState{}, at(300));
    // Still three: restoring skips the item whose song is gone but does not delete its row.
    EXPECT_EQ(count(QStringLiteral("play_queue_items")), 3);
    // The default state has no current index, and saving it overwrites the earlier 1 with NULL
    // instead of keeping it.
    EXPECT_EQ(readOnly(unattachedTables().playQueueTable()).currentIndex, std::nullopt);

    // An empty queue still has its row in play_queue. Only clearQueue takes that row away, and
    // from then on restoring yields nothing.
    saveQueue(*db_, state, {}, at(400));
    EXPECT_EQ(count(QStringLiteral("play_queue")), 1);
    EXPECT_EQ(count(QStringLiteral("play_queue_items")), 0);
    clearQueue(*db_);
    EXPECT_EQ(count(QStringLiteral("play_queue")), 0);
    EXPECT_FALSE(restoreQueue(*db_));
}

TEST_F(PlaybackRowTest, HistoryAndRecentSearches)
{
    // Times are stored in whole seconds, so the first two plays of song a both fall on 1000 and
    // make one row. The repeat is dropped without an error, and the play at 1001 adds the second
    // row.
    insertPlayHistory(*db_, QStringLiteral("a"), at(1000, 100));
    insertPlayHistory(*db_, QStringLiteral("a"), at(1000, 900));
    insertPlayHistory(*db_, QStringLiteral("a"), at(1001));
    EXPECT_EQ(count(QStringLiteral("play_history")), 2);
    EXPECT_EQ(readAll(unattachedTables().playHistoryTable())[0].playedAt, at(1000));

    // Records three more texts than the limit. The table keeps them all; the limit applies when
    // the list is read.
    for (int i = 0; i < kRecentSearchLimit + 3; ++i) {
        recordRecentSearch(*db_, QStringLiteral("q%1").arg(i), at(2000 + i));
    }
    // Searching q0 again renews its time instead of adding a row, so it moves from oldest to
    // first. The next one is the last text of the loop, limit + 2, which is q22 with a limit of
    // 20.
    recordRecentSearch(*db_, QStringLiteral("q0"), at(5000));
    EXPECT_EQ(count(QStringLiteral("recent_searches")), kRecentSearchLimit + 3);
    const QStringList recent = recentSearches(*db_);
    EXPECT_EQ(recent.size(), kRecentSearchLimit);
    EXPECT_EQ(recent.front(), QStringLiteral("q0"));
    EXPECT_EQ(recent[1], QStringLiteral("q22"));
}

TEST_F(PlaybackRowTest, CascadesFromPlaylistsAndSongs)
{
    PlaylistsTableCompanion playlist = PlaylistsTableCompanion::insert(newLocalId(), QStringLiteral("Mine"));
    playlist.isLocal = true;
    writer_->insert(unattachedTables().playlistsTable(), playlist);
    const QString id = playlist.id.value();
    EXPECT_TRUE(id.startsWith(QStringLiteral("local:")));
    // Skips the six characters of "local:"; the rest has to parse as a random UUID. Text that is
    // not a UUID would give a null one, whose version does not match.
    EXPECT_EQ(QUuid::fromString(id.mid(6)).version(), QUuid::Random);
    // Song a is at places 0 and 2 with b between them, so deleting a has to remove two entries of
    // the same playlist.
    const char* songs[] = {"a", "b", "a"};
    for (qint64 order = 0; order < 3; ++order) {
        writer_->insert(unattachedTables().playlistSongsTable(),
                        PlaylistSongsTableCompanion::insert(id, QString::fromUtf8(songs[order]), order));
    }
    saveQueue(*db_, {}, {{QStringLiteral("a"), std::nullopt}}, at(1));
    insertPlayHistory(*db_, QStringLiteral("a"), at(1));

    // One delete on songs reaches three tables. The queue item and the history row of a go, and of
    // the three playlist entries the one for b remains until its playlist is deleted.
    db_->execute(QStringLiteral("DELETE FROM songs WHERE id = 'a'"));
    EXPECT_EQ(count(QStringLiteral("play_queue_items")), 0);
    EXPECT_EQ(count(QStringLiteral("play_history")), 0);
    EXPECT_EQ(count(QStringLiteral("playlist_songs")), 1);
    db_->execute(QStringLiteral("DELETE FROM playlists"));
    EXPECT_EQ(count(QStringLiteral("playlist_songs")), 0);
}

TEST(PlaylistOwnershipTest, OwnPlaylists)
{
    struct Case {
        const char* what;
        bool isLocal;
        std::optional<bool> readOnly;
        std::optional<QString> owner;
        std::optional<QString> comment;
        bool own;
    };
    // The expected results are for the user "me". A local playlist is own whatever its owner and
    // flag say. For the others, a missing owner counts as own and the owner's name is compared
    // without regard to case, but a read-only flag rules the playlist out even when the owner
    // matches. The import text counts only at the start of the comment, so the last case stays own
    // although it contains the same words.
    const Case cases[] = {
        {"local, even read-only", true, true, QStringLiteral("other"), std::nullopt, true},
        {"no owner, no flag", false, std::nullopt, std::nullopt, std::nullopt, true},
        {"owner in another case", false, false, QStringLiteral("ME"), std::nullopt, true},
        {"someone else's", false, false, QStringLiteral("other"), std::nullopt, false},
        {"read-only", false, true, QStringLiteral("me"), std::nullopt, false},
        {"auto-imported", false, false, QStringLiteral("me"), QStringLiteral("Auto-imported from 'x.m3u'"), false},
        {"comment mentioning import later", false, false, QStringLiteral("me"), QStringLiteral("Not Auto-imported from '"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaylistsTableData p;
        p.id = QStringLiteral("p");
        p.name = QStringLiteral("n");
        p.isLocal = c.isLocal;
        p.readOnly = c.readOnly;
        p.owner = c.owner;
        p.comment = c.comment;
        EXPECT_EQ(isOwnPlaylist(p, QStringLiteral("me")), c.own);
    }
}

TEST_F(PlaybackRowTest, RadioStations)
{
    // Without an id the rule makes one and returns it. Passing that id back below changes the
    // station instead of adding one.
    const QString generated = saveRadioStation(*db_, std::nullopt, QStringLiteral("beta"), QStringLiteral("http://s/1"),
                                               std::nullopt);
    EXPECT_TRUE(generated.startsWith(QStringLiteral("local:")));
    saveRadioStation(*db_, QStringLiteral("x"), QStringLiteral("Alpha"), QStringLiteral("http://s/2"),
                     QStringLiteral("http://home"));
    saveRadioStation(*db_, generated, QStringLiteral("Gamma"), QStringLiteral("http://s/3"), std::nullopt);
    const auto stations = radioStations(*db_);
    // Two rows after three saves, since the third reused the generated id. Alpha was saved second
    // but comes first, because the list is ordered by name.
    ASSERT_EQ(stations.size(), 2);
    EXPECT_EQ(stations[0].name, QStringLiteral("Alpha"));
    EXPECT_EQ(stations[0].homePageUrl, QStringLiteral("http://home"));
    EXPECT_EQ(stations[1].id, generated);
    EXPECT_EQ(stations[1].streamUrl, QStringLiteral("http://s/3"));
}

TEST_F(PlaybackRowTest, RadioStationsAreCheckedAndStoredTrimmed)
{
    // Refused cases leave out the last three fields, which are then null. That is harmless because
    // the loop moves on before it reads them.
    struct Case {
        const char* what;
        const char* name;
        const char* stream;
        std::optional<QString> homePage;
        // The refusal's text, or null when the station is stored.
        const char* refused;
        const char* storedName;
        const char* storedStream;
        std::optional<QString> storedHomePage;
    };
    const QString home = QStringLiteral("https://jazz.example/");
    // Trimming comes before the checks, so a name of blanks counts as missing and a blank home
    // page as none. The name is checked first: with both name and address bad, the name's message
    // is reported. An address needs http or https, in any letter case, and a host, and is
    // otherwise stored as typed. In "https:/jazz" the single slash makes jazz a path, so there is
    // no host.
    const Case cases[] = {
        {"everything trimmed", " Jazz FM\t", "  https://stream.example/live ", QStringLiteral(" https://jazz.example/ "),
         nullptr, "Jazz FM", "https://stream.example/live", home},
        {"blank home page stored as NULL", "Jazz", "http://stream.example/a", QStringLiteral("   "), nullptr, "Jazz",
         "http://stream.example/a", std::nullopt},
        {"no home page", "Jazz", "http://stream.example/a", std::nullopt, nullptr, "Jazz", "http://stream.example/a",
         std::nullopt},
        {"scheme in capitals, port and query", "Jazz", "HTTPS://Stream.Example:8443/a?b=1", std::nullopt, nullptr,
         "Jazz", "HTTPS://Stream.Example:8443/a?b=1", std::nullopt},
        {"empty name", "", "http://stream.example/a", std::nullopt, kStationNameRequiredMessage},
        {"name of blanks", " \t ", "http://stream.example/a", std::nullopt, kStationNameRequiredMessage},
        {"name checked before the address", "  ", "not a url", std::nullopt, kStationNameRequiredMessage},
        {"empty stream", "Jazz", "  ", std::nullopt, kAbsoluteHttpUrlRequiredMessage},
        {"stream without a host", "Jazz", "http:///live", std::nullopt, kAbsoluteHttpUrlRequiredMessage},
        {"stream with only a scheme", "Jazz", "https://", std::nullopt, kAbsoluteHttpUrlRequiredMessage},
        {"stream of another scheme", "Jazz", "ftp://stream.example/live", std::nullopt,
         kAbsoluteHttpUrlRequiredMessage},
        {"relative stream", "Jazz", "stream.example/live", std::nullopt, kAbsoluteHttpUrlRequiredMessage},
        {"stream with a blank in the host", "Jazz", "http://stream example/live", std::nullopt,
         kAbsoluteHttpUrlRequiredMessage},
        {"home page of another scheme", "Jazz", "http://stream.example/a", QStringLiteral("javascript:alert(1)"),
         kAbsoluteHttpUrlRequiredMessage},
        {"home page without a host", "Jazz", "http://stream.example/a", QStringLiteral("https:/jazz"),
         kAbsoluteHttpUrlRequiredMessage},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases save under the same id, so a row left by an earlier case would spoil both the
        // count of 0 and the reading of a single row.
        db_->execute(QStringLiteral("DELETE FROM local_radio_stations"));
        const auto save = [&] {
            return saveRadioStation(*db_, QStringLiteral("local:1"), QString::fromUtf8(c.name),
                                    QString::fromUtf8(c.stream), c.homePage);
        };
        if (c.refused) {
            try {
                save();
                ADD_FAILURE() << "stored a station that should be refused";
            } catch (const InvalidRadioStationException& e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.refused));
            }
            EXPECT_EQ(count(QStringLiteral("local_radio_stations")), 0);
            continue;
        }
        EXPECT_EQ(save(), QStringLiteral("local:1"));
        const LocalRadioStationsTableData row = readOnly(unattachedTables().localRadioStationsTable());
        EXPECT_EQ(row.name, QString::fromUtf8(c.storedName));
        EXPECT_EQ(row.streamUrl, QString::fromUtf8(c.storedStream));
        EXPECT_EQ(row.homePageUrl, c.storedHomePage);
    }
}

TEST_F(PlaybackRowTest, SavingAStationAgainClearsItsHomePage)
{
    saveRadioStation(*db_, QStringLiteral("local:1"), QStringLiteral("Jazz"), QStringLiteral("http://s/1"),
                     QStringLiteral("http://home"));
    saveRadioStation(*db_, QStringLiteral("local:1"), QStringLiteral("Jazz 2"), QStringLiteral("http://s/2"),
                     QStringLiteral(""));
    const LocalRadioStationsTableData row = readOnly(unattachedTables().localRadioStationsTable());
    EXPECT_EQ(row.name, QStringLiteral("Jazz 2"));
    EXPECT_EQ(row.streamUrl, QStringLiteral("http://s/2"));
    // Saving writes the whole station, so an empty home page replaces the earlier address with
    // NULL and does not mean "leave as it is".
    EXPECT_EQ(row.homePageUrl, std::nullopt);
    // A refused save leaves the stored station as it was.
    EXPECT_THROW(saveRadioStation(*db_, QStringLiteral("local:1"), QStringLiteral("Jazz 3"),
                                  QStringLiteral("rtsp://s/3"), std::nullopt),
                 InvalidRadioStationException);
    EXPECT_EQ(readOnly(unattachedTables().localRadioStationsTable()).name, QStringLiteral("Jazz 2"));
}

TEST_F(PlaybackRowTest, RecentSearchesAreTrimmedAndBlankOnesDropped)
{
    struct Search {
        const char* text;
        qint64 at;
    };
    struct Stored {
        const char* query;
        qint64 at;
    };
    struct Case {
        const char* what;
        std::vector<Search> searches;
        std::vector<Stored> stored; // in the order first stored
    };
    // Texts are compared after trimming the ends, with inner blanks and letter case left alone. "
    // rock" at 10 and "rock " at 20 therefore become one row with the later time 20, while "Rock"
    // and "rock" remain two rows.
    const Case cases[] = {
        {"surrounding white space removed", {{"  rock \t\n", 10}}, {{"rock", 10}}},
        {"inner white space kept", {{" hip  hop ", 10}}, {{"hip  hop", 10}}},
        {"empty text", {{"", 10}}, {}},
        {"text of white space", {{" \t\n ", 10}}, {}},
        {"same text after trimming", {{" rock", 10}, {"rock ", 20}}, {{"rock", 20}}},
        {"same text twice", {{"rock", 10}, {"rock", 30}}, {{"rock", 30}}},
        {"letter case counts", {{"Rock", 10}, {"rock", 20}}, {{"Rock", 10}, {"rock", 20}}},
        {"blank search leaves the others", {{"rock", 10}, {"  ", 20}}, {{"rock", 10}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, since the number of rows is compared and the same texts return in
        // several cases.
        db_->execute(QStringLiteral("DELETE FROM recent_searches"));
        for (const Search& search : c.searches) {
            recordRecentSearch(*db_, QString::fromUtf8(search.text), at(search.at));
        }
        const QList<RecentSearchesTableData> rows = readAll(unattachedTables().recentSearchesTable());
        // Stops the test on a different row count, as the loop below would otherwise index past
        // the end of rows. The cast brings the vector's unsigned size to Qt's signed type.
        ASSERT_EQ(rows.size(), static_cast<qsizetype>(c.stored.size()));
        for (std::size_t i = 0; i < c.stored.size(); ++i) {
            EXPECT_EQ(rows[i].query, QString::fromUtf8(c.stored[i].query));
            EXPECT_EQ(rows[i].searchedAt, at(c.stored[i].at));
        }
    }
}

// The rules as the playback engine and the queue persistence reach them:
// through the database object, on its writer.
class PlaybackThroughDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without a directory there is nowhere to create the database file, so the set-up stops
        // here.
        ASSERT_TRUE(dir_.isValid());
        db_ = test::openDatabase(dir_.filePath(QStringLiteral("tarlo.sqlite")));
        // The songs have to be there before any test saves items or plays that refer to them.
        test::runTask(db_->write([](Connection& c) {
            TableWriter writer(c);
            for (const char* id : {"a", "b"}) {
                writer.insert(unattachedTables().songsTable(), SongsTableCompanion::insert(QString::fromUtf8(id), QStringLiteral("t")));
            }
        }));
    }

    // Waits for the close while the directory still exists. The last test has already closed the
    // database itself, so there this is a second close.
    void TearDown() override { test::runTask(db_->close()); }

    qint64 count(const char* table)
    {
        return test::runTask(db_->read([table](Connection& c) {
            // A query without a value gives -1, which cannot be confused with an empty table's 0.
            return c.queryInt64(QStringLiteral("SELECT count(*) FROM ") + QLatin1String(table)).value_or(-1);
        }));
    }

    static QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC); }

    const SavedPlaybackState state_{.currentIndex = 1, .shuffleMode = ShuffleMode::all};
    const QList<SavedQueueItem> items_{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 0}};
    // Declared before db_ and so destroyed after it: the files are not removed while the database
    // object still exists.
    QTemporaryDir dir_;
    std::unique_ptr<TarloDatabase> db_;
};

TEST_F(PlaybackThroughDatabaseTest, QueueSaveAndClearRunInTheWritesTransaction)
{
    test::runTask(db_->write([&](Connection& c) { saveQueue(c, state_, items_, at(100)); }));
    EXPECT_EQ(count("play_queue_items"), 2);
    test::runTask(db_->write([](Connection& c) { clearQueue(c); }));
    EXPECT_EQ(count("play_queue"), 0);
    EXPECT_EQ(count("play_queue_items"), 0);
}

TEST_F(PlaybackThroughDatabaseTest, QueueSaveJoinsAnOpenTransaction)
{
    // The coroutine reads its captures through the lambda object, a temporary that lives until the
    // end of this whole statement. The task therefore has to finish inside runTask and must not be
    // kept for later.
    test::runTask([&]() -> QCoro::Task<void> {
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write([&](Connection& c) { saveQueue(c, state_, items_, at(100)); });
        co_await tx.rollback();
    }());
    // Rolled back with the caller's transaction: the save had no commit of its own.
    EXPECT_EQ(count("play_queue"), 0);
    EXPECT_EQ(count("play_queue_items"), 0);

    test::runTask([&]() -> QCoro::Task<void> {
        // Three writes share one transaction, each building on the one before: two items are
        // saved, cleared and replaced by the second item alone. Nothing counts as stored until the
        // commit, after which one queue with one item remains.
        DatabaseTransaction tx = co_await db_->beginTransaction();
        co_await tx.write([&](Connection& c) { saveQueue(c, state_, items_, at(100)); });
        co_await tx.write([](Connection& c) { clearQueue(c); });
        co_await tx.write([&](Connection& c) { saveQueue(c, state_, {items_[1]}, at(200)); });
        co_await tx.commit();
    }());
    EXPECT_EQ(count("play_queue"), 1);
    EXPECT_EQ(count("play_queue_items"), 1);
}

TEST_F(PlaybackThroughDatabaseTest, AFailedPlayRecordIsLoggedAndNotPassedOn)
{
    // A play that succeeds comes first, so the count of 1 is the mark against which the failed one
    // is compared.
    test::runTask(recordPlay(*db_, QStringLiteral("a"), at(100)));
    EXPECT_EQ(count("play_history"), 1);

    // The log is shared by the whole process and may already hold entries, so the test looks for
    // growth and then at the last entry.
    const qsizetype before = AppLogger::warningEntries().size();
    // No songs row: the reference refuses the row.
    EXPECT_NO_THROW(test::runTask(recordPlay(*db_, QStringLiteral("missing"), at(100))));
    // The refused play leaves no row behind, and the earlier one is untouched.
    EXPECT_EQ(count("play_history"), 1);
    const QList<LogEntry> entries = AppLogger::warningEntries();
    ASSERT_GT(entries.size(), before);
    EXPECT_EQ(entries.last().level, QStringLiteral("ERROR"));
    EXPECT_TRUE(entries.last().text.startsWith(QLatin1String(kRecordPlayFailedMessage))) << entries.last().text.toStdString();

    // A closed database fails the write itself; that too stays with the log.
    test::runTask(db_->close());
    EXPECT_NO_THROW(test::runTask(recordPlay(*db_, QStringLiteral("a"), at(200))));
    // With the database closed there are no rows left to count, so the log entry is the evidence
    // that the failure was noticed.
    EXPECT_TRUE(AppLogger::warningEntries().last().text.startsWith(QLatin1String(kRecordPlayFailedMessage)));
}

} // namespace
} // namespace tarlo
