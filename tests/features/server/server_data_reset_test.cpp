/*
 * Runs the sign-out reset against a test database and real files, then checks when an initial sync
 * is required and when its completion may be recorded. The reset fixture prepares folders and one
 * server row; tests add tracks and settings, call reset() and look at what is left in the tables
 * and on disk. The sync tests inherit that fixture and change the sync state before asking for a
 * decision. The last test maps session inputs to a route phase without a database.
 */
#include "features/server/data/initial_sync_requirement.h"
#include "features/server/data/server_data_reset_service.h"

#include "database/dao_test_fixture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Files live in three sibling folders: cache and dl2 belong to the app, dl plays the user's
// folder, and link is a second way into dl.
class ServerDataResetTest : public DaoTest {
protected:
    // The base class is set up first because the lines below work in its directory and on its
    // database.
    void SetUp() override
    {
        DaoTest::SetUp();
        root_ = QDir(dir_.filePath(QStringLiteral("files")));
        for (const char* sub : {"cache", "dl", "dl2"}) {
            ASSERT_TRUE(root_.mkpath(QString::fromLatin1(sub)));
        }
        // The first argument of QFile::link is the target, so link leads to dl. Folders reached
        // through it have a different text but are the same place.
        ASSERT_TRUE(QFile::link(root_.filePath(QStringLiteral("dl")), root_.filePath(QStringLiteral("link"))));
        // Both sync times start as 5, so finding NULL later proves that the reset cleared them.
        exec(QStringLiteral("INSERT INTO server_config (url, username, api_version, is_authenticated, last_synced, "
                            "last_full_synced) VALUES ('https://music.example', 'me', '1.16.1', 1, 5, 5)"));
        // count() serves here to read one integer: the query returns the id of the only row, not a
        // number of rows.
        server_ = count(QStringLiteral("SELECT id FROM server_config"));
    }

    QString path(const QString& relative) const { return root_.filePath(relative); }

    // A failed ASSERT_TRUE leaves only this helper. The calling test goes on, though it is already
    // marked as failed.
    void writeFile(const QString& file)
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("x");
    }

    // The suffixes are added to the full file name, so cache/a.flac gets cache/a.flac.part and
    // cache/a.flac.mime. Only the main file has a row in the database; the sidecars must be found
    // from its name.
    void storeTrack(const QString& songId, const QString& file, bool sidecars = false)
    {
        writeFile(file);
        if (sidecars) {
            writeFile(file + QStringLiteral(".part"));
            writeFile(file + QStringLiteral(".mime"));
        }
        addSong(songId, QStringLiteral("al-") + songId);
        addCachedTrack(songId, QStringLiteral("permanent"), file);
    }

    // Writes the single settings row with id 1 and overwrites it on later calls, so a test can
    // change the folder between resets.
    void setUserFolder(bool enabled, const QString& folder)
    {
        exec(QStringLiteral("INSERT INTO app_settings (id, updated_at, custom_download_folder_enabled, "
                            "custom_download_folder_path) VALUES (1, 0, ?, ?) ON CONFLICT (id) DO UPDATE SET "
                            "custom_download_folder_enabled = excluded.custom_download_folder_enabled, "
                            "custom_download_folder_path = excluded.custom_download_folder_path"),
             {qint64(enabled ? 1 : 0), folder});
    }

    void reset()
    {
        // The app's own folders, as production passes them: the rolling
        // cache and the app's download folder ("dl2"); the user's folder
        // ("dl") is not one of them.
        ServerDataResetService service(*db_, {path(QStringLiteral("cache")), path(QStringLiteral("dl2"))},
                                       [this]() -> QCoro::Task<void> {
                                           // This lambda is a coroutine and reaches the fixture
                                           // through its closure, so the closure has to outlive
                                           // the task. The service that received it is a local
                                           // which stays alive until runTask returns.
                                           ++coverArtResets_;
                                           co_return;
                                       });
        runTask(service.reset());
    }

    QDir root_;
    qint64 server_ = 0;
    int coverArtResets_ = 0;
};

// One track in each folder, two of them with sidecars. Only dl is configured as the user's folder,
// so b must survive while a and c disappear.
TEST_F(ServerDataResetTest, EmptiesTheServerTablesAndSparesTheUserFolderByWholeComponents)
{
    storeTrack(QStringLiteral("a"), path(QStringLiteral("cache/a.flac")), true);
    storeTrack(QStringLiteral("b"), path(QStringLiteral("dl/b.flac")));
    storeTrack(QStringLiteral("c"), path(QStringLiteral("dl2/c.flac")), true);
    exec(QStringLiteral("INSERT INTO playlists (id, name) VALUES ('p', 'P')"));
    exec(QStringLiteral("INSERT INTO library_sync_state (server_id, current_generation) VALUES (?, 3)"), {server_});
    // The configured path ends in a slash and a space. It must still be recognised as dl, or the
    // user's file b would be deleted.
    setUserFolder(true, path(QStringLiteral("dl")) + QStringLiteral("/ "));

    reset();

    // Takes the list from the service itself, so a table added there is checked here without a
    // change.
    for (const QString& table : ServerDataResetService::resetTables()) {
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM ") + table), 0) << table.toStdString();
    }
    // The server row stays, and only its sync times are cleared.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM server_config WHERE last_synced IS NULL AND "
                                   "last_full_synced IS NULL")),
              1);
    // The reset leaves a lease owned by 'signout' behind; this is the fence that the test with
    // empty tables expects as well.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM library_sync_execution_lease WHERE owner_kind = 'signout'")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM app_settings")), 1);

    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cache/a.flac"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cache/a.flac.part"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cache/a.flac.mime"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("dl/b.flac"))));
    // "dl" is a prefix of "dl2" but not its ancestor.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dl2/c.flac"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dl2/c.flac.part"))));
    EXPECT_EQ(coverArtResets_, 1);
}

TEST_F(ServerDataResetTest, TheUserFolderReachedThroughALinkIsSparedEitherWay)
{
    const struct {
        QString configured;
        QString stored;
    } cases[] = {
        {QStringLiteral("link"), QStringLiteral("dl/x.flac")},
        {QStringLiteral("dl"), QStringLiteral("link/y.flac")},
        {QStringLiteral("link"), QStringLiteral("link/z.flac")},
    };
    for (const auto& c : cases) {
        // The stored path is part of the song id, which keeps the ids distinct across the rounds.
        storeTrack(QStringLiteral("s-") + c.stored, path(c.stored));
        setUserFolder(true, path(c.configured));
        reset();
        EXPECT_TRUE(QFile::exists(path(c.stored))) << c.configured.toStdString() << " " << c.stored.toStdString();
    }
}

// Turning the user's folder off removes its protection but it still counts as a place for audio,
// so b and its sidecars go although reset() does not pass dl. The folder elsewhere is neither, so
// e stays on disk while its row is deleted.
TEST_F(ServerDataResetTest, ADisabledFolderIsNotSparedAndStoredPathsOutsideTheAudioRootsAreNeverDeleted)
{
    storeTrack(QStringLiteral("b"), path(QStringLiteral("dl/b.flac")), true);
    ASSERT_TRUE(root_.mkpath(QStringLiteral("elsewhere")));
    storeTrack(QStringLiteral("e"), path(QStringLiteral("elsewhere/e.flac")));
    // A row for a file that is already gone.
    addSong(QStringLiteral("g"));
    // Deleting a file that does not exist must not stop the reset; the empty cached_tracks table
    // at the end shows that it ran through.
    addCachedTrack(QStringLiteral("g"), QStringLiteral("permanent"), path(QStringLiteral("cache/gone.flac")));
    setUserFolder(false, path(QStringLiteral("dl")));

    reset();

    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dl/b.flac"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dl/b.flac.part"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("dl/b.flac.mime"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("elsewhere/e.flac"))));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
}

// The only row a reset can change here is the server row from SetUp(), so the lease must not
// depend on there being something to delete.
TEST_F(ServerDataResetTest, ResetOfEmptyTablesStillFencesAndClearsTheSyncTimes)
{
    reset();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM library_sync_execution_lease")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM server_config WHERE last_synced IS NULL")), 1);
}

// A folder contains itself, and a trailing slash makes no difference. Dots are resolved before
// comparing: /m/dl/../dl2/x becomes /m/dl2/x, which is outside /m/dl. An empty folder contains
// nothing, so an unset path protects no file.
TEST(UserFolderAncestorTest, ComparesWholeComponents)
{
    const struct {
        const char* path;
        const char* folder;
        bool inside;
    } cases[] = {
        {"/m/dl/x", "/m/dl", true},   {"/m/dl", "/m/dl", true},     {"/m/dl2/x", "/m/dl", false},
        {"/m/dl/x", "/m/dl/", true},  {"/m/d", "/m/dl", false},     {"/m/dl/../dl2/x", "/m/dl", false},
        {"/m/dl/a/b", "/m", true},    {"/m/dl", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isPathInsideFolder(QString::fromLatin1(c.path), QString::fromLatin1(c.folder)), c.inside)
            << c.path << " in " << c.folder;
    }
}

class InitialSyncTest : public ServerDataResetTest {
protected:
    // Replaces the whole state of the server at each call. The candidate and its status go
    // together: an empty SqlValue leaves both NULL, any other value is stored with the status
    // 'running'.
    void setSyncState(qint64 generation, const SqlValue& candidate, bool catalogSynced)
    {
        exec(QStringLiteral("INSERT INTO library_sync_state (server_id, current_generation, candidate_generation, "
                            "candidate_status, last_catalog_synced_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT (server_id) "
                            "DO UPDATE SET current_generation = excluded.current_generation, candidate_generation = "
                            "excluded.candidate_generation, candidate_status = excluded.candidate_status, "
                            "last_catalog_synced_at = excluded.last_catalog_synced_at"),
             {server_, generation, candidate, std::holds_alternative<std::nullptr_t>(candidate) ? SqlValue() : SqlValue(QStringLiteral("running")),
              catalogSynced ? SqlValue(qint64(7)) : SqlValue()});
    }

    void addUnhydratedAlbums(int n)
    {
        for (int i = 0; i < n; ++i) {
            exec(QStringLiteral("INSERT INTO albums (id, name, songs_hydrated) VALUES (?, 'A', 0)"),
                 {QStringLiteral("u%1").arg(i)});
        }
    }

    // The empty second field means that the model knows of no earlier full sync, so the answer
    // depends on the database.
    bool required() { return runTask(initialSyncRequired(*db_, InitialSyncModel{server_, std::nullopt})); }
    // The version 1002 and the build "v9" are fixed here and read back by the completion test.
    bool record(FinishedSyncRun run, std::optional<qint64> server = std::nullopt)
    {
        return runTask(recordInitialSyncCompletion(1002, *db_, run, server.value_or(server_), QStringLiteral("v9")));
    }
    // Adds up the three places where a completion leaves a trace. The sum should be 0 or 3; a
    // value of 1 or 2 would mean that a completion was written in part.
    qint64 marks()
    {
        return count(QStringLiteral("SELECT (SELECT COUNT(*) FROM library_sync_state WHERE initial_catalog_usable_at "
                                    "IS NOT NULL) + (SELECT COUNT(*) FROM cache_system_state) + (SELECT COUNT(*) FROM "
                                    "app_settings WHERE last_full_sync_app_build IS NOT NULL)"));
    }
};

// No model at all and a model with a sync time both need no sync. Without a time the database
// decides: a missing server id or a missing state row means yes, and a current generation with a
// synced catalog means no.
TEST_F(InitialSyncTest, RequirementByModel)
{
    EXPECT_FALSE(runTask(initialSyncRequired(*db_, std::nullopt)));
    EXPECT_FALSE(runTask(initialSyncRequired(*db_, InitialSyncModel{server_, QDateTime::currentDateTimeUtc()})));
    EXPECT_TRUE(runTask(initialSyncRequired(*db_, InitialSyncModel{std::nullopt, std::nullopt})));
    EXPECT_TRUE(required());
    setSyncState(1, SqlValue(), true);
    EXPECT_FALSE(required());
}

TEST_F(InitialSyncTest, CompletionIsCommittedOnlyForAMatchingState)
{
    // Called for its side effect of creating the settings row, which is one of the places marks()
    // looks at.
    setUserFolder(false, QString());
    addUnhydratedAlbums(13);

    // A candidate generation is still running, so even a run reported as fully usable is refused.
    setSyncState(1, SqlValue(qint64(2)), true);
    EXPECT_FALSE(record({SyncRunUsability::fullyUsable}));
    EXPECT_FALSE(record({SyncRunUsability::notUsable}));

    // The candidate is gone, but the catalog time is cleared as well. With that time set,
    // required() would already be false, and the change after the accepted completion could not be
    // seen.
    setSyncState(1, SqlValue(), false);
    // The number of albums without details must equal the count in the table: 12 is refused
    // against 13. The next line has the right number but names a server without a state row.
    EXPECT_FALSE(record({SyncRunUsability::usableWithIncompleteDetails, 12}));
    EXPECT_FALSE(record({SyncRunUsability::usableWithIncompleteDetails, 13}, server_ + 1));
    EXPECT_EQ(marks(), 0);
    EXPECT_TRUE(required());

    EXPECT_TRUE(record({SyncRunUsability::usableWithIncompleteDetails, 13}));
    EXPECT_EQ(marks(), 3);
    EXPECT_EQ(texts(QStringLiteral("SELECT last_full_sync_app_build FROM app_settings")), QStringList{"v9"});
    EXPECT_EQ(count(QStringLiteral("SELECT cache_system_version FROM cache_system_state WHERE id = 1")), 1002);
    EXPECT_FALSE(required());
}

// The input required has three states: unset keeps the phase at loading, true and false decide it.
// A failed check is treated like true, so a signed-in session does not become ready on an unknown
// answer.
TEST(SessionRoutePhaseTest, PhaseFromItsInputs)
{
    using P = SessionRoutePhase;
    const struct {
        SessionRouteInputs inputs;
        P phase;
    } cases[] = {
        {{.configLoaded = false}, P::loading},
        {{.configLoaded = true, .signedIn = false}, P::unauthenticated},
        {{.configLoaded = true, .signedIn = true}, P::loading},
        {{.configLoaded = true, .signedIn = true, .requirementFailed = true}, P::initialSyncRequired},
        {{.configLoaded = true, .signedIn = true, .required = true}, P::initialSyncRequired},
        {{.configLoaded = true, .signedIn = true, .required = false}, P::ready},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sessionRoutePhase(c.inputs), c.phase);
    }
}

} // namespace
} // namespace tarlo::test
