/*
 * Upgrades database files built from the SQL fixtures of versions 43, 66 and 94, and checks the
 * schema, rows and log entries they end with. A test either runs ensureSchema, which does the
 * whole upgrade, or runMigrationSteps, which runs a chosen range of steps, and then queries the
 * file. Whole upgrades are compared with the shape of a newly created file and with a table of
 * expected rows. ScopedMigrationFailure makes a chosen step fail, to show that a broken upgrade
 * leaves the old contents and version behind. Single-step tests go in a fixed order: at() brings a
 * fixture to a version, the test edits what the next step reads, and runStep() runs that one step.
 */
#include <gtest/gtest.h>

#include "common/app_logger.h"
#include "database/schema/migration_context.h"
#include "database/schema/migration_steps.h"
#include "database/schema/schema_driver.h"
#include "database/schema_test_helpers.h"

#include <QFile>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using test::buildFromFixture;
using test::openConfigured;
using test::queryRows;

// Version 43 gives "schema_v43.sql", the name readFixture looks up among the fixtures.
QString fixtureName(qint64 version)
{
    return QStringLiteral("schema_v%1.sql").arg(version);
}

// GoogleTest makes a new object of this class for each test, so every test has its own directory
// and file counter and cannot see the files of another.
class SchemaUpgradeTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to build files
    // in a directory that does not exist.
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // The schema of a new file, built once per test.
    test::SchemaShape freshShape()
    {
        // The name differs from the "old-N" names of openFixture, so a test can hold a new and an
        // upgraded file side by side. The connection closes on return; the shape is a plain copy
        // and does not need it.
        const QString file = path(QStringLiteral("fresh.sqlite"));
        auto connection = openConfigured(file);
        ensureSchema(*connection);
        return test::readSchemaShape(*connection);
    }

    // A file built from the fixture of a version, opened like the writer.
    std::unique_ptr<Connection> openFixture(qint64 version)
    {
        // The counter gives each call its own file, "old-1.sqlite", then "old-2.sqlite". A test
        // that asks for a second fixture would otherwise run the fixture's script over tables that
        // already exist.
        const QString file = path(QStringLiteral("old-%1.sqlite").arg(++files_));
        // The builder's connection is closed when this returns, so the upgrade works on a file
        // that was committed and opened again, not on the connection that wrote it.
        buildFromFixture(file, fixtureName(version));
        return openConfigured(file);
    }

    // Compares through differences() so that a failure prints just the entries that disagree: "-
    // x" is in the new file alone, "+ x" in the upgraded file alone. The checks are EXPECT, so one
    // run reports the disagreements of all five sets.
    static void expectSameShape(const test::SchemaShape& expected, const test::SchemaShape& actual)
    {
        EXPECT_EQ(test::differences(expected.tables, actual.tables), QStringList{});
        EXPECT_EQ(test::differences(expected.columns, actual.columns), QStringList{});
        EXPECT_EQ(test::differences(expected.indexes, actual.indexes), QStringList{});
        EXPECT_EQ(test::differences(expected.foreignKeys, actual.foreignKeys), QStringList{});
        EXPECT_EQ(test::differences(expected.checks, actual.checks), QStringList{});
    }

    // foreign_key_check returns one row per broken reference, so no rows means that none is
    // broken. integrity_check returns the single row "ok" when it finds nothing, which is why the
    // two expected lists differ.
    static void expectClean(Connection& connection)
    {
        EXPECT_EQ(queryRows(connection, QStringLiteral("PRAGMA foreign_key_check")), QStringList{});
        EXPECT_EQ(queryRows(connection, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
    }

    // Removes the directory when it is destroyed. As a member of the base class it outlives the
    // members of derived classes, so a connection held by StepTest is closed before its file goes.
    QTemporaryDir dir_;
    // Counts the fixture files opened in this test; openFixture increments it before use, so
    // numbering starts at 1.
    int files_ = 0;
};

// ---- Whole upgrades of the fixtures ----

class FixtureUpgradeTest : public SchemaUpgradeTest, public ::testing::WithParamInterface<qint64> {};

TEST_P(FixtureUpgradeTest, EndsCleanAtTheSchemaOfANewFile)
{
    // Built first from an empty file, so that the expected shape comes from the current
    // declarations and need not be written out here. A newly declared column is covered without a
    // change to this test.
    const test::SchemaShape fresh = freshShape();
    // Guards the comparison of CHECK constraints. They are cut out of the table text by a regular
    // expression, and if it stopped matching, both sets would be empty and compare equal. This
    // entry must be found before the comparison means anything.
    ASSERT_TRUE(fresh.checks.count(QStringLiteral("scrobble_queue: submission IN (0, 1)")));
    auto connection = openFixture(GetParam());
    // A fixture that did not store its own version would start the upgrade at the wrong step, so
    // the test stops here instead of reporting confusing differences later.
    ASSERT_EQ(readUserVersion(*connection), GetParam());

    ensureSchema(*connection);

    EXPECT_EQ(readUserVersion(*connection), kSchemaVersion);
    expectClean(*connection);
    expectSameShape(fresh, test::readSchemaShape(*connection));
    // Temporary tables belong to the connection that made them, so this has to be asked on the
    // connection that ran the upgrade. An entry here would be a work table that a step did not
    // drop.
    EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT name FROM sqlite_temp_master")), QStringList{});
}

// ensureSchema alone could hide a step that forgets a column, because a later pass adds whatever
// is declared but absent. Running the steps without that pass shows whether they are complete by
// themselves.
TEST_P(FixtureUpgradeTest, StepsAloneLeaveNothingForTheCompletionPass)
{
    auto connection = openFixture(GetParam());
    MigrationContext context(*connection);
    runMigrationSteps(context, GetParam(), kSchemaVersion);
    // The returned list names what the pass had to add, as the test with dropped tables below
    // shows, so an empty list means the steps had already built everything.
    EXPECT_EQ(completeDeclaredSchema(context), QStringList{});
}

// Both tests above run for each of the three versions, six runs in all. A new fixture file takes
// part once its version is added here.
INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureUpgradeTest, ::testing::Values(43, 66, 94));

// One query to run on an upgraded file, with the rows it must return. The strings are in the form
// queryRows makes: values joined by "|", and SQL NULL written as NULL. A text column that holds
// the word NULL would look the same.
struct ExpectedRows {
    qint64 fixture;
    const char* what;
    // Rows are compared in order, so a query that can return more than one row needs an ORDER BY.
    const char* sql;
    QStringList rows;
};

// GoogleTest finds this by the namespace of its argument, so it must stay in the same namespace as
// the struct. Without it, a failing case would be shown as raw bytes.
void PrintTo(const ExpectedRows& c, std::ostream* out)
{
    *out << "from " << c.fixture << ": " << c.what;
}

class UpgradedRowsTest : public SchemaUpgradeTest, public ::testing::WithParamInterface<ExpectedRows> {};

// Each case builds and upgrades a file of its own, so cases may come in any order and share
// nothing. The text in what is added to the failure message.
TEST_P(UpgradedRowsTest, HoldTheRowsTheStepsLeave)
{
    const ExpectedRows& expected = GetParam();
    auto connection = openFixture(expected.fixture);
    ensureSchema(*connection);
    EXPECT_EQ(queryRows(*connection, QString::fromUtf8(expected.sql)), expected.rows) << expected.what;
}

// The rows depend on the contents of the fixtures, so a changed fixture needs changed rows here.
// In the first case scrobbles 1 and 4 survive with their ids; the sequence case then expects 4, so
// the next entry gets 5 and no id is used twice. Cases that look at several tables give each a
// label such as 'cached' in the first column and sort by position, so one list covers them.
const ExpectedRows kExpectedRows[] = {
    // From 43.
    {43, "scrobbles keep their state, become subsonic entries; the repeat and the orphan are left out",
     "SELECT id, song_id, provider, submission, track_title, attempts, session_key, last_error FROM scrobble_queue "
     "ORDER BY id",
     {"1|s1|subsonic|1|NULL|2|k1|SubsonicConnectionException", "4|s2|subsonic|0|NULL|0|k2|NULL"}},
    {43, "the rebuilt queue goes on numbering after the copied entries, under its own name",
     "SELECT name, seq FROM sqlite_sequence WHERE name LIKE 'scrobble_queue%' ORDER BY name", {"scrobble_queue|4"}},
    {43, "playlist entries renumbered from 0 by old position then song id; entries of lost songs and playlists gone",
     "SELECT playlist_id, song_id, sort_order FROM playlist_songs ORDER BY playlist_id, sort_order",
     {"p1|s1|0", "p1|s2|1", "p1|s3|2", "p1|s1|3"}},
    {43, "one sync state per server, seeded from the capabilities block",
     "SELECT server_id, conditional_indexes_mode, bulk_search_mode, bulk_search_query, catalog_cursor, "
     "catalog_fingerprint, last_checked_at, last_catalog_synced_at, last_auxiliary_synced_at, last_audit_at, "
     "audit_offset, current_generation FROM library_sync_state ORDER BY server_id",
     {"1|unsupported|supported|*|1704067200|fp-1|1700000000|1700000000|1706745600|NULL|12|1",
      "2|unknown|unknown|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|0",
      "3|reliable|unknown|NULL|1709287200|NULL|1710000000|1710000000|NULL|NULL|40|1",
      "4|unknown|unknown|NULL|NULL|NULL|NULL|NULL|NULL|NULL|0|0"}},
    {43, "artists whose id starts with a marker in any case become external and provisional",
     "SELECT id, is_external, is_provisional, catalog_generation FROM artists ORDER BY id",
     {"EXT-12|1|1|1", "Remote-a|1|1|1", "ar1|0|0|1", "next-1|0|0|1"}},
    {43, "albums likewise", "SELECT id, is_external, is_provisional, catalog_generation FROM albums ORDER BY id",
     {"al1|0|0|1", "pl-deezer-9|1|1|1"}},
    {43, "songs deleted on the server are confirmed missing",
     "SELECT id, is_external, catalog_availability, catalog_generation FROM songs ORDER BY id",
     {"ext-s9|1|NULL|1", "s1|0|NULL|1", "s2|0|NULL|1", "s3|0|confirmedMissing|1"}},
    {43, "settings: group listening reset, queues on, density and tint carried over, navbar word and AudioMuse "
         "rewritten, the stored row kept",
     "SELECT group_listening_enabled, kestrow_server_url, kestrow_display_name, kestrow_auto_follow_host, "
     "custom_kestrow_servers, album_queue_enabled, liked_queue_enabled, grid_artwork_size, now_playing_background, "
     "desktop_navbar_style, audio_muse_server_url, audio_muse_api_key, audio_muse_enabled, disabled_integrations, "
     "customize_queue_menus, theme_mode, cellular_max_bit_rate, wifi_only_downloads, replay_gain_mode FROM "
     "app_settings ORDER BY id",
     {"0|NULL|NULL|1|NULL|1|1|medium|plain|compact|NULL|NULL|0|[]|0|light|128|0|track"}},
    {43, "the old loudness control in use leaves the reset notice",
     "SELECT id, legacy_reset_notice, workspaces_json FROM eq_state ORDER BY id", {"1|1|NULL"}},
    {43, "LRCLIB lyrics under any of their names are dropped",
     "SELECT song_id, source, instrumental FROM external_lyrics_cache ORDER BY song_id", {"s2|serverPlain|0"}},
    {43, "servers are signed in and get the address and authentication defaults",
     "SELECT id, is_authenticated, alternate_url, alternate_is_internal, use_legacy_auth FROM server_config ORDER BY id",
     {"1|1|NULL|0|0", "2|1|NULL|0|0", "3|1|NULL|0|0", "4|1|NULL|0|0"}},
    {43, "added columns take their defaults",
     "SELECT 'cached', song_id, storage_kind FROM cached_tracks UNION ALL SELECT 'star', item_id, operation || ',' || "
     "attempt_count FROM star_sync_queue UNION ALL SELECT 'queue', song_id, ifnull(original_order, 'NULL') FROM "
     "play_queue_items ORDER BY 1, 2",
     {"cached|s1|filesystem", "queue|s1|NULL", "queue|s2|NULL", "star|al1|star,0"}},

    // From 66.
    {66, "settings: queues on, density 5 is small, tinted stays, feedback off for a valid token without scrobbling",
     "SELECT album_queue_enabled, liked_queue_enabled, grid_artwork_size, now_playing_background, "
     "desktop_navbar_style, disabled_integrations, onboarding_version, custom_download_folder_storage_kind, "
     "custom_download_folder_path, listen_brainz_user_name FROM app_settings ORDER BY id",
     {"1|1|small|tinted|spacious|[\"listenbrainz.feedback\"]|0|filesystem|/data/music|alice-lb"}},
    {66, "an unused old equalizer leaves no notice", "SELECT id, legacy_reset_notice FROM eq_state ORDER BY id",
     {"1|0"}},
    {66, "old song aliases become identity aliases of no server",
     "SELECT server_id, entity_type, old_id, new_id, match_reason, matched_at FROM entity_identity_aliases ORDER BY "
     "old_id",
     {"NULL|song|old-a|s1|title|1690000000", "NULL|song|old-b|s2|mbid|1690000001"}},
    {66, "gaps closed, equal positions ordered by song id, a repeated song kept twice, the orphan gone",
     "SELECT playlist_id, song_id, sort_order FROM playlist_songs ORDER BY playlist_id, sort_order",
     {"p1|s3|0", "p1|s1|1", "p1|s2|2", "p2|s2|0", "p2|s2|1"}},
    {66, "rows with marker ids that were not external yet become external",
     "SELECT 'artist', id, is_external, is_provisional FROM artists UNION ALL SELECT 'song', id, is_external, "
     "is_provisional FROM songs ORDER BY 1, 2",
     {"artist|EXT-77|1|1", "artist|ar1|0|0", "artist|ext-ok|1|1", "song|REMOTE-s4|1|1", "song|s1|0|0", "song|s2|0|0",
      "song|s3|0|0"}},
    {66, "the genre work is gone, other work stays",
     "SELECT id, kind, entity_id, work_class FROM library_sync_work ORDER BY id", {"2|albumDetail|al1|background"}},
    {66, "sync state keeps its values",
     "SELECT server_id, current_generation, next_automatic_check_at, initial_catalog_usable_at FROM "
     "library_sync_state ORDER BY server_id",
     {"1|4|1700003600|NULL"}},
    {66, "staged albums keep their rows without the genre",
     "SELECT server_id, generation, id, release_mbid, recently_added_rank FROM library_sync_candidate_albums",
     {"1|5|al1|NULL|NULL"}},
    {66, "LRCLIB lyrics dropped", "SELECT song_id, source FROM external_lyrics_cache ORDER BY song_id",
     {"s3|serverSynced"}},
    {66, "songs deleted on the server are confirmed missing",
     "SELECT id, catalog_availability FROM songs WHERE catalog_availability IS NOT NULL ORDER BY id",
     {"s3|confirmedMissing"}},

    // From 94.
    {94, "settings: untinted gives plain, comfortable gives compact, AudioMuse cleared, Deezer ranking off, the rest "
         "kept or defaulted",
     "SELECT now_playing_background, desktop_navbar_style, audio_muse_server_url, audio_muse_api_key, "
     "audio_muse_enabled, disabled_integrations, grid_artwork_size, playback_presets, customize_queue_menus, "
     "queue_background, album_art_shade, flat_areas, home_recommendations_interval_seconds, replay_gain_loudness, "
     "color_style, sheet_style FROM app_settings ORDER BY id",
     {"plain|compact|NULL|NULL|0|[\"deezer\",\"deezer.searchRanking\"]|medium|[{\"id\":\"p\",\"speed\":1.25}]|0|"
      "tinted|0|7|8|normal|neutral|match_now_playing"}},
    {94, "song aliases lose their server, other aliases keep it",
     "SELECT server_id, entity_type, old_id, new_id FROM entity_identity_aliases ORDER BY id",
     {"1|album|al-old|al1", "NULL|song|s-old|s1"}},
    {94, "added columns take their defaults",
     "SELECT 'server', id, ifnull(alternate_url, 'NULL') || ',' || alternate_is_internal || ',' || use_legacy_auth "
     "FROM server_config UNION ALL SELECT 'playlist', id, is_local || ',' || ifnull(read_only, 'NULL') FROM "
     "playlists UNION ALL SELECT 'download', id, ifnull(failure_reason, 'NULL') || ',' || retry_count FROM "
     "download_queue UNION ALL SELECT 'lyrics', song_id, instrumental FROM external_lyrics_cache UNION ALL SELECT "
     "'song', id, ifnull(genres, 'NULL') FROM songs ORDER BY 1, 2",
     {"download|1|NULL,1", "lyrics|s1|0", "playlist|p1|0,NULL", "server|1|NULL,0,0", "song|s1|NULL", "song|s2|NULL"}},
    {94, "equalizer workspaces are left as they were",
     "SELECT id, workspaces_json, legacy_reset_notice FROM eq_state ORDER BY id",
     {"1|{\"p-rock\":{\"mode\":\"graphic\",\"curves\":{\"graphic\":{\"mode\":\"graphic\"}}}}|1"}},
};

// By default GoogleTest names these runs by their index in the table, so a case inserted in the
// middle shifts the names of those after it. The text from PrintTo identifies a case reliably.
INSTANTIATE_TEST_SUITE_P(Steps, UpgradedRowsTest, ::testing::ValuesIn(kExpectedRows));

// An offset stored as a number no 64-bit integer holds is read as none, the
// same as a missing one; whole numbers in range are kept.
TEST_F(SchemaUpgradeTest, SyncStateSeedReadsOffsetsThatDoNotFitAsZero)
{
    // Both values are kept as text. A number typed in C++ could be rounded or refused by the
    // compiler before it ever reached the database.
    struct Offset {
        const char* json;
        const char* expected;
    };
    // 9.3e18 is just above the largest 64-bit integer, about 9.22e18, and gives 0. The two limits
    // themselves must come back exactly: read through a double, 9223372036854775807 would round up
    // to 9223372036854775808 and no longer fit. A fraction is cut off, not rounded, so
    // 123456789.75 gives 123456789.
    const Offset offsets[] = {{"1e300", "0"}, {"-1e300", "0"}, {"9.3e18", "0"},
                              {"18446744073709551615", "0"}, {"-9223372036854775808", "-9223372036854775808"},
                              {"9223372036854775807", "9223372036854775807"}, {"123456789.75", "123456789"}};
    auto connection = openFixture(43);
    QStringList expected;
    for (int i = 0; i < int(std::size(offsets)); ++i) {
        // The fixture already has servers 1 to 4, and there are seven offsets. The first four
        // passes therefore change the capabilities of an existing server, and the last three
        // insert servers 5 to 7. A plain INSERT would fail on the first id.
        Statement insert = connection->prepare(QStringLiteral(
            "INSERT INTO server_config (id, url, username, api_version, capabilities) VALUES (?, ?, 'u', '1.16.1', ?) "
            "ON CONFLICT (id) DO UPDATE SET capabilities = excluded.capabilities"));
        // SQLite numbers parameters from 1, and the ids start at 1 as well, hence i + 1 for the
        // first server.
        insert.bindInt64(1, i + 1);
        insert.bindText(2, QStringLiteral("http://127.0.0.1:%1").arg(4040 + i));
        // The number is put into the JSON as it is written in the table, so the upgrade parses the
        // very digits of the case.
        insert.bindText(3, QStringLiteral(R"({"tarlo": {"libraryPendingIndexesOffset": %1}})").arg(QLatin1String(offsets[i].json)));
        insert.run();
        // Built in ascending id order to match the ORDER BY of the final query; the last entry is
        // "7|123456789".
        expected << QStringLiteral("%1|%2").arg(i + 1).arg(QLatin1String(offsets[i].expected));
    }
    ensureSchema(*connection);
    EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT server_id, audit_offset FROM library_sync_state ORDER BY server_id")),
              expected);
}

TEST_F(SchemaUpgradeTest, OrphansThatWouldBreakAReferenceAreCountedInTheLog)
{
    // Writes one warning to find out whether this build stores entries at all. Without the probe,
    // an empty list could mean either a silent logger or an upgrade that logged nothing.
    AppLogger::warning(QStringLiteral("probe"));
    if (AppLogger::warningEntries().isEmpty()) {
        GTEST_SKIP() << "the logger keeps no entries in this build";
    }
    // Has to come after the probe, so that a build without stored entries skips the test before
    // any file is built.
    auto connection = openFixture(43);
    ensureSchema(*connection);
    QStringList warnings;
    for (const LogEntry& entry : AppLogger::warningEntries()) {
        warnings.append(entry.text);
    }
    // The list also holds the probe and possibly other warnings, so the test looks for the two
    // messages inside the joined text instead of comparing the whole list.
    const QString all = warnings.join(QLatin1Char('\n'));
    // The count covers the entry whose song is gone, not the repeated scrobble that the upgrade
    // also leaves out of the queue.
    EXPECT_TRUE(all.contains(QStringLiteral("Scrobble queue upgrade dropped 1 entries whose song is gone.")));
    EXPECT_TRUE(all.contains(QStringLiteral("Playlist upgrade dropped 2 entries whose playlist or song is gone.")));
}

// ---- All or nothing ----

class FailedUpgradeTest : public SchemaUpgradeTest,
                          public ::testing::WithParamInterface<std::pair<qint64, qint64>> {};

// Takes three views of the file before and after the failure: its dump, its bytes and its stored
// version. The version needs its own check because a .dump does not include user_version.
TEST_P(FailedUpgradeTest, LeavesTheFileAsItWasAndTheNextOpenRetries)
{
    const auto [fixture, failingVersion] = GetParam();
    const QString file = path(QStringLiteral("old.sqlite"));
    // The file is built and closed before it is measured. Closing the last connection of a WAL
    // database moves the log into the main file, so the bytes read below hold the whole fixture.
    buildFromFixture(file, fixtureName(fixture));
    const QString dumpBefore = test::dumpWithShell(file);
    QFile main(file);
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = main.readAll();
    main.close();

    {
        // The block ends both the connection and the injected failure. The connection must be
        // closed before the file is compared, and the failure must be gone before the retry, which
        // would otherwise stop at the same step.
        auto connection = openConfigured(file);
        ScopedMigrationFailure failure(failingVersion);
        // The exact exception type matters: another error from an earlier step would also leave
        // the file unchanged, but would not show that the chosen point was reached.
        EXPECT_THROW(ensureSchema(*connection), InjectedMigrationFailure);
        // An upgrade that threw without rolling back would still show the old rows to other
        // connections, while this one kept a transaction open.
        EXPECT_FALSE(connection->inTransaction());
        EXPECT_EQ(readUserVersion(*connection), fixture);
    }

    EXPECT_EQ(test::dumpWithShell(file), dumpBefore);
    ASSERT_TRUE(main.open(QIODevice::ReadOnly));
    // Stricter than the dump: even a rewrite that leaves the same tables and rows would change the
    // bytes.
    EXPECT_EQ(main.readAll(), bytesBefore);
    main.close();

    // Retries on the same file, not on a new copy, to show that the failed attempt left nothing
    // that gets in the way of the next one.
    auto connection = openConfigured(file);
    ensureSchema(*connection);
    EXPECT_EQ(readUserVersion(*connection), kSchemaVersion);
    expectClean(*connection);
}

// Pairs of fixture version and failing step. 43 with 43 fails at the very first step, 43 with 75
// and 66 with 83 fail on the way, and 94 with 121 fails at the last step, when all the work is
// done and must still be undone.
INSTANTIATE_TEST_SUITE_P(FailurePoints, FailedUpgradeTest,
                         ::testing::Values(std::pair<qint64, qint64>{43, 43}, std::pair<qint64, qint64>{43, 75},
                                           std::pair<qint64, qint64>{66, 83}, std::pair<qint64, qint64>{94, 121}));

TEST_F(SchemaUpgradeTest, AStepThatFailsOnItsOwnRollsBackTheEarlierSteps)
{
    // Without playlist_songs the renumbering step fails at its first statement.
    auto connection = openFixture(66);
    // Runs outside a transaction and so is committed at once. The rollback of the upgrade does not
    // bring the table back.
    connection->execute(QStringLiteral("DROP TABLE playlist_songs"));
    // SELECT * makes this cover the columns too: a column left behind by an earlier step would
    // lengthen the row and break the comparison below.
    const QStringList settingsBefore = queryRows(*connection, QStringLiteral("SELECT * FROM app_settings"));
    EXPECT_THROW(ensureSchema(*connection), SqliteException);
    EXPECT_EQ(readUserVersion(*connection), 66);
    // The upgraded file has onboarding_version, so its absence here shows that added columns are
    // rolled back along with changed rows.
    EXPECT_FALSE(test::columnsOf(*connection, QStringLiteral("app_settings")).contains(QStringLiteral("onboarding_version")));
    EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT * FROM app_settings")), settingsBefore);
}

// ---- Files that lack what no step adds ----

TEST_F(SchemaUpgradeTest, TablesNoStepCreatesAreCreatedWhenMissing)
{
    // The shape of a new file includes the four tables dropped below, so the final comparison
    // fails if one of them is missing or is created differently.
    const test::SchemaShape fresh = freshShape();
    auto connection = openFixture(43);
    // star_sync_queue also gets columns from a step, which skips the table.
    connection->execute(QStringLiteral("DROP TABLE recent_searches; DROP TABLE match_flow_songs; DROP TABLE match_flows; "
                                       "DROP TABLE star_sync_queue;"));
    {
        // A trial run: the transaction is never committed, so leaving the block undoes the steps
        // and the added tables. ensureSchema then starts again from version 43 with the same four
        // tables missing.
        Transaction transaction(*connection);
        MigrationContext context(*connection);
        runMigrationSteps(context, 43, kSchemaVersion);
        // The list is compared in order, so this also fixes the order of creation, with
        // match_flows ahead of match_flow_songs.
        EXPECT_EQ(completeDeclaredSchema(context),
                  (QStringList{"recent_searches", "match_flows", "match_flow_songs", "star_sync_queue"}));
    }
    ensureSchema(*connection);
    expectClean(*connection);
    expectSameShape(fresh, test::readSchemaShape(*connection));
}

TEST_F(SchemaUpgradeTest, StepsSkipWhatTheyWouldReadFromColumnsTheFileLacks)
{
    const test::SchemaShape fresh = freshShape();
    auto connection = openFixture(43);
    // SQLite drops one column per ALTER TABLE, so each needs its own statement.
    for (const char* column : {"art_tinted_now_playing", "album_grid_density", "desktop_navbar_style",
                               "album_queue_enabled", "audio_muse_server_url", "audio_muse_enabled", "loudness_enabled"}) {
        connection->execute(QStringLiteral("ALTER TABLE app_settings DROP COLUMN %1").arg(QLatin1String(column)));
    }
    // The sync state is seeded partly from this column. Without it, each server must still get a
    // row, filled from what remains.
    connection->execute(QStringLiteral("ALTER TABLE server_config DROP COLUMN capabilities"));

    ensureSchema(*connection);

    EXPECT_EQ(readUserVersion(*connection), kSchemaVersion);
    expectClean(*connection);
    // The columns no step adds are added at the end with their defaults.
    expectSameShape(fresh, test::readSchemaShape(*connection));
    // Compare this with the full upgrade of the same fixture, which gives plain, medium and
    // album_queue_enabled 1. With the tint and density columns gone there is nothing to carry
    // over, so the new columns keep the defaults tinted and auto. album_queue_enabled is 0 because
    // it is added after the steps, too late for the one that turns it on.
    EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT now_playing_background, grid_artwork_size, "
                                                    "liked_queue_enabled, album_queue_enabled, art_tinted_now_playing, "
                                                    "desktop_navbar_style, audio_muse_api_key FROM app_settings")),
              QStringList{QStringLiteral("tinted|auto|1|0|1|compact|NULL")});
    // The same fixture with its loudness column ends with a notice of 1; a missing column counts
    // as not in use.
    EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT legacy_reset_notice FROM eq_state")),
              QStringList{QStringLiteral("0")});
    // The mode falls back to unknown, where the capabilities block would have given unsupported.
    // The time of the last check is still there, so it does not come from that block.
    EXPECT_EQ(queryRows(*connection, QStringLiteral("SELECT server_id, conditional_indexes_mode, last_checked_at "
                                                    "FROM library_sync_state ORDER BY server_id LIMIT 1")),
              QStringList{QStringLiteral("1|unknown|1700000000")});
}

// ---- Single steps ----

// A fixture brought to the given version by the steps, ready for the next.
class StepTest : public SchemaUpgradeTest {
protected:
    // Runs the steps from the fixture's version up to, but not including, the given one: at(66,
    // 80) runs 66 to 79 and leaves 80 for runStep. A second call replaces the connection, so a
    // reference returned earlier must no longer be used.
    Connection& at(qint64 fixture, qint64 version)
    {
        connection_ = openFixture(fixture);
        context_ = std::make_unique<MigrationContext>(*connection_);
        runMigrationSteps(*context_, fixture, version);
        version_ = version;
        return *connection_;
    }
    // Runs one step, without the completing pass of ensureSchema, so what a test sees afterwards
    // is the work of that step. version_ does not advance, so a second call would run the same
    // step again.
    void runStep() { runMigrationSteps(*context_, version_, version_ + 1); }
    QStringList rows(const QString& sql) { return queryRows(*connection_, sql); }

    // Declared before context_, because members are destroyed in reverse order: the context, which
    // was given this connection, goes first.
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<MigrationContext> context_;
    qint64 version_ = 0;
};

TEST_F(StepTest, GridDensityBecomesAnArtworkSize)
{
    Connection& db = at(66, 80);
    // Row 1 comes from the fixture with density 5. The new rows cover the other values: 1 and 2
    // become large, 3 medium, 4 and 5 small. NULL and the out-of-range values 0 and 6 become auto.
    db.execute(QStringLiteral("INSERT INTO app_settings (id, album_grid_density, updated_at) VALUES "
                              "(2, 1, 0), (3, 2, 0), (4, 3, 0), (5, 4, 0), (6, NULL, 0), (7, 0, 0), (8, 6, 0)"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, grid_artwork_size FROM app_settings ORDER BY id")),
              (QStringList{"1|small", "2|large", "3|large", "4|medium", "5|small", "6|auto", "7|auto", "8|auto"}));
}

// Describes a file that already has the column a step would add. setUp gives the old column a
// value from which the step would work out something other than value, so a step that overwrites
// the column is caught.
struct PresentColumnCase {
    qint64 fixture;
    qint64 step;
    const char* column;
    const char* value;
    const char* setUp;
};

void PrintTo(const PresentColumnCase& c, std::ostream* out)
{
    *out << c.column << " present at " << c.step;
}

class PresentColumnTest : public StepTest, public ::testing::WithParamInterface<PresentColumnCase> {};

TEST_P(PresentColumnTest, KeepsTheValuesOfAColumnTheFileAlreadyHas)
{
    const PresentColumnCase& c = GetParam();
    Connection& db = at(c.fixture, c.step);
    const QString column = QString::fromLatin1(c.column);
    const TableInfo& settings = MigrationContext::declaredTable(QStringLiteral("app_settings"));
    // Adds the column as the current schema declares it, before the step gets to run. The step
    // must then notice the column and leave its contents alone.
    addColumn(db, settings, settings.columns[static_cast<std::size_t>(settings.columnIndex(column))]);
    db.execute(QString::fromLatin1(c.setUp));
    // The value is quoted even when it is a number; SQLite turns '0' into 0 when it is stored in
    // an integer column. There is no WHERE, as the test expects a single settings row.
    db.execute(QStringLiteral("UPDATE app_settings SET %1 = '%2'").arg(column, QLatin1String(c.value)));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT %1 FROM app_settings").arg(column)), QStringList{QString::fromLatin1(c.value)});
}

// In each case the step would give another result if it ran its conversion: density 4 would become
// small instead of large, an untinted player plain instead of tinted, a coloured shade 1 instead
// of 0, and the 'theme' sheet style 1 instead of 0.
INSTANTIATE_TEST_SUITE_P(
    Rewrites, PresentColumnTest,
    ::testing::Values(PresentColumnCase{66, 80, "grid_artwork_size", "large", "UPDATE app_settings SET album_grid_density = 4"},
                      PresentColumnCase{94, 97, "now_playing_background", "tinted", "UPDATE app_settings SET art_tinted_now_playing = 0"},
                      PresentColumnCase{94, 99, "album_art_shade", "0", "UPDATE app_settings SET album_art_colored_shade = 1"},
                      PresentColumnCase{94, 115, "customize_queue_menus", "0", "UPDATE app_settings SET sheet_style = 'theme'"}));

TEST_F(StepTest, ColouredShadeTurnsTheShadeOn)
{
    Connection& db = at(94, 99);
    // Row 2 has the coloured shade on and must end with the shade on. Row 1, from the fixture,
    // ends with 0, which shows that the step does not turn the shade on for everyone.
    db.execute(QStringLiteral("INSERT INTO app_settings (id, album_art_colored_shade, updated_at) VALUES (2, 1, 0)"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, album_art_shade FROM app_settings ORDER BY id")),
              (QStringList{"1|0", "2|1"}));
}

TEST_F(StepTest, SheetStyleDecidesTheQueueAndMenuBackgrounds)
{
    Connection& db = at(94, 115);
    // Covers three styles in one run. 'theme' turns the customizing on with plain backgrounds, and
    // 'album_color' turns it on with tinted ones. 'match_now_playing' leaves it off, with tinted
    // backgrounds.
    db.execute(QStringLiteral("UPDATE app_settings SET sheet_style = 'theme'; INSERT INTO app_settings (id, sheet_style, "
                              "updated_at) VALUES (2, 'album_color', 0), (3, 'match_now_playing', 0)"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, customize_queue_menus, queue_background, menu_background FROM "
                                  "app_settings ORDER BY id")),
              (QStringList{"1|1|plain|plain", "2|1|tinted|tinted", "3|0|tinted|tinted"}));
}

TEST_F(StepTest, OnlyTheComfortableNavbarIsRenamed)
{
    Connection& db = at(94, 108);
    // The fixture's own row holds the word that is rewritten to compact. 'Comfortable' with a
    // capital stays as it is, so the comparison is case-sensitive, and a word such as 'floating'
    // passes through unchanged.
    db.execute(QStringLiteral("INSERT INTO app_settings (id, desktop_navbar_style, updated_at) VALUES "
                              "(2, 'compact', 0), (3, 'Comfortable', 0), (4, 'floating', 0)"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, desktop_navbar_style FROM app_settings ORDER BY id")),
              (QStringList{"1|compact", "2|compact", "3|Comfortable", "4|floating"}));
}

// values is the SET part of an UPDATE and is pasted into the statement as it stands, so it must be
// valid SQL. notice is the expected flag as text.
struct LegacyEqualizerCase {
    const char* values;
    const char* notice;
};

void PrintTo(const LegacyEqualizerCase& c, std::ostream* out)
{
    *out << c.values;
}

class LegacyEqualizerTest : public StepTest, public ::testing::WithParamInterface<LegacyEqualizerCase> {};

TEST_P(LegacyEqualizerTest, NoticeRecordsWhetherTheOldEqualizerWasInUse)
{
    Connection& db = at(66, 83);
    db.execute(QStringLiteral("UPDATE app_settings SET ") + QString::fromLatin1(GetParam().values));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, legacy_reset_notice FROM eq_state")),
              QStringList{QStringLiteral("1|") + QString::fromLatin1(GetParam().notice)});
    // The old columns must go whether or not they were in use; the notice is what remains of them.
    for (const char* column : {"equalizer_enabled", "equalizer_band_gains", "loudness_enabled", "loudness_target_gain_db"}) {
        EXPECT_FALSE(columnExists(db, QStringLiteral("app_settings"), QString::fromLatin1(column))) << column;
    }
}

// Any one of the three signs is enough for a notice. For the band gains it is the presence of text
// that counts: NULL and '' mean not in use, while '0,0' gives 1 although both gains are zero.
INSTANTIATE_TEST_SUITE_P(
    Flags, LegacyEqualizerTest,
    ::testing::Values(LegacyEqualizerCase{"equalizer_enabled = 0, loudness_enabled = 0, equalizer_band_gains = NULL", "0"},
                      LegacyEqualizerCase{"equalizer_enabled = 0, loudness_enabled = 0, equalizer_band_gains = ''", "0"},
                      LegacyEqualizerCase{"equalizer_enabled = 1, loudness_enabled = 0, equalizer_band_gains = NULL", "1"},
                      LegacyEqualizerCase{"equalizer_enabled = 0, loudness_enabled = 1, equalizer_band_gains = NULL", "1"},
                      LegacyEqualizerCase{"equalizer_enabled = 0, loudness_enabled = 0, equalizer_band_gains = '0,0'", "1"}));

TEST_F(StepTest, EqualizerStepWithoutTheOldColumnsOrWithAStateRowChangesNothingElse)
{
    Connection& db = at(66, 83);
    // loudness_enabled is 1 here and would give a notice by itself. With two of the other old
    // columns gone the step does not judge the rest and records 0, but it still drops the loudness
    // column.
    db.execute(QStringLiteral("ALTER TABLE app_settings DROP COLUMN equalizer_enabled; ALTER TABLE app_settings DROP "
                              "COLUMN equalizer_band_gains; UPDATE app_settings SET loudness_enabled = 1"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, legacy_reset_notice FROM eq_state")), QStringList{QStringLiteral("1|0")});
    EXPECT_FALSE(columnExists(db, QStringLiteral("app_settings"), QStringLiteral("loudness_enabled")));

    // Builds a second fixture file for the other half of the test; db refers to the first
    // connection, which is closed now.
    Connection& again = at(66, 83);
    createTable(again, MigrationContext::declaredTable(QStringLiteral("eq_state")));
    // The existing row has notice 0, while equalizer_enabled = 1 would lead to 1. The row must
    // win, so that a state already stored is not overwritten.
    again.execute(QStringLiteral("INSERT INTO eq_state (id, configuration_json, legacy_reset_notice) VALUES (1, 'x', 0); "
                                 "UPDATE app_settings SET equalizer_enabled = 1"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT id, configuration_json, legacy_reset_notice FROM eq_state")),
              QStringList{QStringLiteral("1|x|0")});
}

TEST_F(StepTest, EqualizerConfigurationsBecomeWorkspaces)
{
    Connection& db = at(66, 84);
    // Rows 2 to 4 show how the workspace key is chosen: the selected preset, else the origin
    // preset, else "custom". Rows 5 to 8 cannot be converted and stay NULL: no mode, a mode that
    // is not a string, an array instead of an object, and JSON that is cut off. Row 1 was there
    // before and has no workspace either.
    db.execute(QStringLiteral(
        "INSERT INTO eq_state (id, configuration_json, selected_preset_id, origin_preset_id) VALUES "
        "(2, '{\"mode\":\"parametric\",\"gains\":[1.5,-2],\"on\":true}', 'p-sel', 'p-orig'), "
        "(3, '{\"mode\":\"graphic\"}', NULL, 'p-orig'), "
        "(4, '{\"mode\":\"graphic\"}', NULL, NULL), "
        "(5, '{\"gains\":[]}', 'p', NULL), "
        "(6, '{\"mode\":7}', 'p', NULL), "
        "(7, '[\"mode\"]', 'p', NULL), "
        "(8, '{\"mode\":', 'p', NULL), "
        "(9, '{\"mode\":\"graphic\"}', 'p', NULL)"));
    // Row 9 has a configuration that could be converted, but also a workspace text. It must stay
    // 'kept', even though that is not JSON, because the step fills in only what is missing.
    db.execute(QStringLiteral("UPDATE eq_state SET workspaces_json = 'kept' WHERE id = 9"));
    runStep();
    // The configuration is nested unchanged under the name of its mode, with its members in their
    // old order and its numbers written as before. The comparison is on text, so a different order
    // or spacing would fail.
    EXPECT_EQ(rows(QStringLiteral("SELECT id, ifnull(workspaces_json, 'NULL') FROM eq_state ORDER BY id")),
              (QStringList{
                  "1|NULL",
                  "2|{\"p-sel\":{\"mode\":\"parametric\",\"curves\":{\"parametric\":{\"mode\":\"parametric\","
                  "\"gains\":[1.5,-2],\"on\":true}}}}",
                  "3|{\"p-orig\":{\"mode\":\"graphic\",\"curves\":{\"graphic\":{\"mode\":\"graphic\"}}}}",
                  "4|{\"custom\":{\"mode\":\"graphic\",\"curves\":{\"graphic\":{\"mode\":\"graphic\"}}}}",
                  "5|NULL", "6|NULL", "7|NULL", "8|NULL", "9|kept"}));
}

TEST_F(StepTest, GenreRetirementRemovesTheGenreRunsWithTheirAttemptsAndOutcomes)
{
    Connection& db = at(66, 88);
    // Two chains of request, attempt and outcome, which differ in target_kind and coalescing_key.
    // The first must disappear as a whole and the second stay, so the step can neither clear the
    // tables nor leave attempts and outcomes without their request.
    db.execute(QStringLiteral(
        "INSERT INTO library_sync_run_request (id, server_id, contract_version, origin, intent, target_kind, "
        "network_grant, plan_kind, priority, coalescing_key, created_at, updated_at) VALUES "
        "(1, 1, 1, 0, 0, 6, 0, 1, 0, 'genres', 0, 0), (2, 1, 1, 0, 0, 2, 0, 1, 0, 'album', 0, 0); "
        "INSERT INTO library_sync_run_attempt (id, request_id, started_at) VALUES (1, 1, 0), (2, 2, 0); "
        "INSERT INTO library_sync_run_outcome (id, request_id, attempt_id, outcome_kind, safe_reason, completed_at) "
        "VALUES (1, 1, 1, 0, 0, 0), (2, 2, 2, 0, 0, 0);"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT 'request', id FROM library_sync_run_request UNION ALL SELECT 'attempt', id "
                                  "FROM library_sync_run_attempt UNION ALL SELECT 'outcome', id FROM "
                                  "library_sync_run_outcome ORDER BY 1, 2")),
              (QStringList{"attempt|2", "outcome|2", "request|2"}));
    EXPECT_FALSE(tableExists(db, QStringLiteral("genres")));
    EXPECT_FALSE(columnExists(db, QStringLiteral("albums"), QStringLiteral("genre")));
}

TEST_F(StepTest, AliasMergeKeepsTheNewestAliasPerKindAndOldId)
{
    Connection& db = at(66, 93);
    // Rows 10 and 11 name the same album alias on two servers with equal times, so the later row,
    // 11, is kept. Row 12 competes with the fixture's song alias for old-a and loses to it, giving
    // s1. Row 13 has no rival and stays, but as a song alias it loses its server.
    db.execute(QStringLiteral(
        "INSERT INTO entity_identity_aliases (id, server_id, entity_type, old_id, new_id, match_reason, matched_at) "
        "VALUES (10, 1, 'album', 'x', 'first', 'r', 0), (11, 2, 'album', 'x', 'second', 'r', 0), "
        "(12, 1, 'song', 'old-a', 'replaced', 'r', 0), (13, 2, 'song', 'lone', 'kept', 'r', 0)"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT server_id, entity_type, old_id, new_id FROM entity_identity_aliases ORDER BY "
                                  "entity_type, old_id")),
              (QStringList{"2|album|x|second", "NULL|song|lone|kept", "NULL|song|old-a|s1", "NULL|song|old-b|s2"}));
    EXPECT_FALSE(tableExists(db, QStringLiteral("song_identity_aliases")));
    // The stored alias for this album belongs to server 2, yet the insert for server 1 is refused.
    // Kind and old id alone must be unique after the step, whatever the server.
    EXPECT_THROW(db.execute(QStringLiteral("INSERT INTO entity_identity_aliases (server_id, entity_type, old_id, new_id, "
                                           "match_reason, matched_at) VALUES (1, 'album', 'x', 'y', 'r', 0)")),
                 SqliteException);
}

TEST_F(StepTest, AliasMergeKeepsOldAliasesWhenTheIdentityTableIsMissing)
{
    Connection& db = at(66, 93);
    // The step must create the table it merges into; otherwise the old aliases would be lost when
    // their own table is dropped.
    db.execute(QStringLiteral("DROP TABLE entity_identity_aliases"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT server_id, entity_type, old_id, new_id FROM entity_identity_aliases ORDER BY "
                                  "old_id")),
              (QStringList{"NULL|song|old-a|s1", "NULL|song|old-b|s2"}));
    EXPECT_FALSE(tableExists(db, QStringLiteral("song_identity_aliases")));
}

// stored and expected are the exact text of the column, not parsed JSON, so spacing and order
// count.
struct IntegrationKeysCase {
    int integrationsEnabled;
    const char* stored;
    const char* expected;
};

void PrintTo(const IntegrationKeysCase& c, std::ostream* out)
{
    *out << "enabled " << c.integrationsEnabled << ", stored " << c.stored;
}

class IntegrationKeysTest : public StepTest, public ::testing::WithParamInterface<IntegrationKeysCase> {};

TEST_P(IntegrationKeysTest, DeezerRankingFollowsTheDeezerSwitch)
{
    Connection& db = at(94, 109);
    // The values are bound, since the stored text contains quotes and is not always JSON.
    Statement update = db.prepare(
        QStringLiteral("UPDATE app_settings SET external_integrations_enabled = ?, disabled_integrations = ?"));
    update.bindInt64(1, GetParam().integrationsEnabled);
    update.bindText(2, QString::fromUtf8(GetParam().stored));
    update.run();
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT disabled_integrations FROM app_settings")),
              QStringList{QString::fromUtf8(GetParam().expected)});
}

// The ranking key is added when "deezer" is in the list or when integrations are off as a whole. A
// list that is rewritten comes out sorted, with capitals first: "Alpha", "deezer",
// "deezer.searchRanking", "zeta". One that already has the key keeps its text, down to the space
// after the comma. Text that is not a JSON array is left alone.
INSTANTIATE_TEST_SUITE_P(
    Keys, IntegrationKeysTest,
    ::testing::Values(IntegrationKeysCase{1, "[]", "[]"},
                      IntegrationKeysCase{1, "[\"deezer\"]", "[\"deezer\",\"deezer.searchRanking\"]"},
                      IntegrationKeysCase{0, "[]", "[\"deezer.searchRanking\"]"},
                      IntegrationKeysCase{0, "[\"zeta\",\"Alpha\",\"deezer\"]",
                                          "[\"Alpha\",\"deezer\",\"deezer.searchRanking\",\"zeta\"]"},
                      IntegrationKeysCase{0, "[\"deezer.searchRanking\", \"deezer\"]", "[\"deezer.searchRanking\", \"deezer\"]"},
                      IntegrationKeysCase{0, "not json", "not json"},
                      IntegrationKeysCase{0, "{\"deezer\":true}", "{\"deezer\":true}"}));

TEST_F(StepTest, IntegrationKeysWithoutASettingsRowChangeNothing)
{
    Connection& db = at(94, 109);
    // With no row there is no list to extend. The step must neither fail on the empty result nor
    // insert a settings row of its own.
    db.execute(QStringLiteral("DELETE FROM app_settings"));
    EXPECT_NO_THROW(runStep());
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM app_settings")), QStringList{QStringLiteral("0")});
}

TEST_F(StepTest, ScrobbleRebuildReplacesALeftOverCopyAndLeavesNoneBehind)
{
    Connection& db = at(43, 45);
    // Stands for a copy left by an earlier attempt, under the name the step uses for its rebuilt
    // table and with other columns. Unless the step drops it first, creating or filling the copy
    // would fail.
    db.execute(QStringLiteral("CREATE TABLE scrobble_queue_v46 (junk TEXT); INSERT INTO scrobble_queue_v46 VALUES ('x')"));
    runStep();
    EXPECT_FALSE(tableExists(db, QStringLiteral("scrobble_queue_v46")));
    // The same ids as after a full upgrade of this fixture, so the junk row has not found its way
    // into the queue.
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM scrobble_queue ORDER BY id")), (QStringList{"1", "4"}));
}

TEST_F(StepTest, EmptyPlaylistMembershipGivesAnEmptyTable)
{
    Connection& db = at(66, 75);
    // The renumbering now has no rows to number and must cope with an empty set.
    db.execute(QStringLiteral("DELETE FROM playlist_songs"));
    runStep();
    EXPECT_EQ(rows(QStringLiteral("SELECT COUNT(*) FROM playlist_songs")), QStringList{QStringLiteral("0")});
    // Having no entries to renumber must not keep the file from having this table after the step.
    EXPECT_TRUE(tableExists(db, QStringLiteral("annotation_dispatch_lease")));
}

TEST_F(StepTest, KestrowRetirementWithoutSettingsTableDoesNothing)
{
    Connection& db = at(43, 52);
    // The step changes settings, so it has to look for the table first. It must not create it
    // either, which the last check makes sure of.
    db.execute(QStringLiteral("DROP TABLE app_settings"));
    EXPECT_NO_THROW(runStep());
    EXPECT_FALSE(tableExists(db, QStringLiteral("app_settings")));
}

TEST_F(StepTest, SyncStateSeedKeepsAnExistingRowAndGenerationsNeedASyncedCatalogue)
{
    Connection& db = at(43, 54);
    // Creates the table ahead of the step that seeds it, so that server 1 can already have a row
    // with values the seed would not give: the fixture alone leads to unsupported and generation
    // 1.
    createTable(db, MigrationContext::declaredTable(QStringLiteral("library_sync_state")));
    db.execute(QStringLiteral("INSERT INTO library_sync_state (server_id, conditional_indexes_mode, current_generation) "
                              "VALUES (1, 'reliable', 0)"));
    runStep();
    // Server 1 keeps its row, including generation 0, as that row has no time of a catalogue sync.
    // Of the seeded servers only 3 has been synced and gets generation 1; 2 and 4 have not and
    // stay at 0.
    EXPECT_EQ(rows(QStringLiteral("SELECT server_id, conditional_indexes_mode, current_generation FROM "
                                  "library_sync_state ORDER BY server_id")),
              (QStringList{"1|reliable|0", "2|unknown|0", "3|reliable|1", "4|unknown|0"}));
}

TEST_F(StepTest, StepRangeIsChecked)
{
    // The file only supplies a context; its version does not matter to the range checks below.
    at(94, 94);
    // The first step is 43 and the last one leads to 122, so a range that starts a version earlier
    // or ends a version later is refused.
    EXPECT_THROW(runMigrationSteps(*context_, 42, 43), MigrationStepRangeException);
    EXPECT_THROW(runMigrationSteps(*context_, 122, 123), MigrationStepRangeException);
    EXPECT_NO_THROW(runMigrationSteps(*context_, 122, 122));
    // A start beyond the end is an empty range, not an error, even though 150 is no known version.
    EXPECT_NO_THROW(runMigrationSteps(*context_, 150, 122));
    // One step for each version from 43 to 121: 121 - 43 + 1 = 79. The number grows with each step
    // that is added.
    EXPECT_EQ(migrationSteps().size(), 79u);
}

// runs tells whether the step numbered failurePoint is expected to run for a file stored under
// version stored.
struct StepRunCase {
    qint64 stored;
    qint64 failurePoint;
    bool runs;
};

void PrintTo(const StepRunCase& c, std::ostream* out)
{
    *out << "stored " << c.stored << ", failing after " << c.failurePoint;
}

class StepRunTest : public SchemaUpgradeTest, public ::testing::WithParamInterface<StepRunCase> {};

// A complete schema stored under an older version: the steps find everything
// in place, and the failure point shows whether the step of a version ran.
TEST_P(StepRunTest, RunsTheStepsFromTheStoredVersionOn)
{
    const StepRunCase& c = GetParam();
    const QString file = path(QStringLiteral("complete.sqlite"));
    {
        // This connection is closed before the upgrade, so the lowered version is read from the
        // file by a new connection, as with a real old file.
        auto connection = openConfigured(file);
        ensureSchema(*connection);
        connection->execute(QStringLiteral("PRAGMA user_version = %1").arg(c.stored));
    }
    auto connection = openConfigured(file);
    ScopedMigrationFailure failure(c.failurePoint);
    if (c.runs) {
        EXPECT_THROW(ensureSchema(*connection), InjectedMigrationFailure);
        // The steps before the failing one found nothing to do, but the stored version must not
        // have moved on either.
        EXPECT_EQ(readUserVersion(*connection), c.stored);
    } else {
        // The failure is set for a step below the stored version. That step is never reached, so
        // the upgrade must finish normally.
        ensureSchema(*connection);
        EXPECT_EQ(readUserVersion(*connection), kSchemaVersion);
    }
}

// The pairs test both sides of the boundary: with 97 stored, step 97 runs and step 96 does not. 94
// with 96 shows that later steps run too, not just the first one.
INSTANTIATE_TEST_SUITE_P(Versions, StepRunTest,
                         ::testing::Values(StepRunCase{121, 121, true}, StepRunCase{121, 120, false},
                                           StepRunCase{94, 94, true}, StepRunCase{94, 96, true},
                                           StepRunCase{97, 96, false}, StepRunCase{97, 97, true},
                                           StepRunCase{43, 43, true}, StepRunCase{44, 43, false}));

} // namespace
} // namespace tarlo
