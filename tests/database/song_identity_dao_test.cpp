/*
 * Checks how an old song, album or artist id is replaced by a new one, and what happens on the way
 * to cached files, queues, play history, likes and ratings. The tests seed rows with SQL, call
 * SongIdentityDao, then compare tables and files on disk. Three fixtures build on each other: the
 * base gives a DAO with a fixed clock and its own cache directory, one adds a sync lease and its
 * fence, and one adds a reseedable data set for batches of steps. Several tests run a table of
 * cases in one database, so they clear the affected tables between cases.
 */
#include "dao_test_fixture.h"

#include "database/daos/library_sync_dao.h"
#include "database/daos/song_identity_dao.h"
#include "database/daos/star_sync_dao.h"
#include "database/sync_write_fence.h"

#include <QDir>
#include <QFile>

#include <functional>

namespace tarlo {
namespace {

using test::runTask;

// The one moment the fixtures' clocks report, in seconds since the epoch. With it fixed, a stored
// matched_at can be compared exactly, and a lease taken at kNow does not age while a test runs.
constexpr qint64 kNow = 1'800'000'000;

QDateTime at(qint64 seconds)
{
    return test::utcSeconds(seconds);
}

class SongIdentityDaoTest : public test::DaoTest {
protected:
    // The cache directory must exist before any test writes into it, and it is the only root the
    // DAO is given. The clock is injected so that stored times do not depend on when the test
    // runs.
    void SetUp() override
    {
        DaoTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(cacheRoot()));
        dao_ = std::make_unique<SongIdentityDao>(
            *db_, SongIdentityDaoOptions{.cacheRoots = {cacheRoot()}, .clock = [] { return at(kNow); }});
    }
    void TearDown() override
    {
        // The DAO was built on *db_, so it is released before the base class tears down.
        dao_.reset();
        DaoTest::TearDown();
    }

    QString cacheRoot() const { return dir_.filePath(QStringLiteral("cache")); }

    // A cached file of the given size on disk (none for 0) and its row.
    QString cacheFile(const QString& songId, const QString& type, qint64 bytesOnDisk, const QString& status)
    {
        // The path depends on the song id alone, so two calls for one id name the same file. The
        // row is inserted even when no file is written, which is how a test gets a row whose file
        // is missing. file_size is stored as 10 whatever bytesOnDisk is, so it does not match the
        // 20-byte files the tests write. The .mime file exists only beside a written audio file.
        // Both files are closed, and so flushed, when the block ends.
        const QString path = cacheRoot() + QStringLiteral("/") + songId + QStringLiteral(".mp3");
        if (bytesOnDisk > 0) {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(bytesOnDisk, 'a'));
            QFile mime(path + QStringLiteral(".mime"));
            EXPECT_TRUE(mime.open(QIODevice::WriteOnly));
            mime.write("audio/mpeg");
        }
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, 10, 'mp3', 100, ?, ?)"),
             {songId, path, type, status});
        return path;
    }

    QString one(const QString& sql, SqlParams params = {})
    {
        const auto rows = runTask(db_->select<QString>(sql, std::move(params), [](const Statement& s) {
            return s.columnIsNull(0) ? QStringLiteral("NULL") : s.columnText(0);
        }));
        return rows.empty() ? QStringLiteral("<none>") : rows.front();
    }

    std::unique_ptr<SongIdentityDao> dao_;
};

// ---- Cached files of both ids ----

struct CacheCase {
    const char* what;
    // Old and new rows: cache type, bytes on disk, download status.
    const char* oldType;
    // Zero means the row exists but its file does not.
    qint64 oldBytes;
    const char* newType;
    qint64 newBytes;
    // Passed on as the last argument of remapSong. It protects only the old file on disk; the old
    // song's row is still given up when the new copy wins.
    bool retainOld;
    // Which file's row survives under the new id, and which files remain.
    const char* keptFile;
    bool oldFileRemains;
    bool newFileRemains;
};

// The cases run from the strongest reason to the weakest. A complete permanent download beats a
// rolling copy on either side. With equal types, a copy that is present beats one whose file is
// missing. With no difference left, the new song's copy wins. The last case repeats that tie with
// the old file retained, so both files remain although only one row does.
const CacheCase kCacheCases[] = {
    {"only the old copy is a complete permanent download", "permanent", 20, "rolling", 20, false, "old", true,
     false},
    {"only the new copy is a complete permanent download", "rolling", 20, "permanent", 20, false, "new", false, true},
    {"both rolling, the new file missing on disk", "rolling", 20, "rolling", 0, false, "old", true, false},
    {"both rolling and present: the new copy wins", "rolling", 20, "rolling", 20, false, "new", false, true},
    {"the old song is playing: its file stays although obsolete", "rolling", 20, "rolling", 20, true, "new", true,
     true},
};

TEST_F(SongIdentityDaoTest, BothIdsCachedKeepOneRowAndDeleteTheOtherFile)
{
    for (const CacheCase& c : kCacheCases) {
        SCOPED_TRACE(c.what);
        exec(QStringLiteral("DELETE FROM cached_tracks"));
        exec(QStringLiteral("DELETE FROM songs"));
        exec(QStringLiteral("DELETE FROM entity_identity_aliases"));
        // File names repeat from case to case. The second case leaves new.mp3 behind, and without
        // this cleanup the third case, which needs that file to be missing, would find it.
        for (const QString& name : QDir(cacheRoot()).entryList(QDir::Files)) {
            QFile::remove(cacheRoot() + QStringLiteral("/") + name);
        }
        addSong(QStringLiteral("old"));
        addSong(QStringLiteral("new"));
        const QString oldPath =
            cacheFile(QStringLiteral("old"), QLatin1String(c.oldType), c.oldBytes, QStringLiteral("complete"));
        const QString newPath =
            cacheFile(QStringLiteral("new"), QLatin1String(c.newType), c.newBytes, QStringLiteral("complete"));

        // With nullptr in place of a deferred list, the DAO deletes obsolete files itself, and
        // this must be done by the time the task ends because the files are checked right after.
        runTask(dao_->remapSong(QStringLiteral("new"), QStringLiteral("singleCopy"), QStringLiteral("old"), nullptr,
                                c.retainOld));

        const QString keptPath = QLatin1String(c.keptFile) == QLatin1String("old") ? oldPath : newPath;
        // Exactly one row is left and it always carries the new id, but its path is that of the
        // winning file. When the old copy wins, the row reads "new" followed by the path of
        // old.mp3: the file is taken over without being renamed.
        EXPECT_EQ(texts(QStringLiteral("SELECT song_id || ' ' || file_path FROM cached_tracks")),
                  QStringList{QStringLiteral("new ") + keptPath});
        EXPECT_EQ(QFile::exists(oldPath), c.oldFileRemains);
        EXPECT_EQ(QFile::exists(newPath), c.newFileRemains);
        // The .mime file must share the fate of its audio file. The check on oldBytes is there
        // because cacheFile writes no .mime file for a size of 0.
        EXPECT_EQ(QFile::exists(oldPath + QStringLiteral(".mime")), c.oldFileRemains && c.oldBytes > 0);
        EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'old'")), 0);
    }
}

TEST_F(SongIdentityDaoTest, DeferredDeletionsAreHandedToTheCaller)
{
    addSong(QStringLiteral("old"));
    addSong(QStringLiteral("new"));
    const QString oldPath = cacheFile(QStringLiteral("old"), QStringLiteral("rolling"), 20, QStringLiteral("complete"));
    cacheFile(QStringLiteral("new"), QStringLiteral("rolling"), 20, QStringLiteral("complete"));
    // The list starts with an entry so that the check shows the DAO appending to it and not
    // replacing it. Both copies are rolling and present, so the old path is the one added. Its
    // file must still exist afterwards, because deleting it is now up to the owner of the list.
    auto deferred = std::make_shared<QStringList>(QStringList{QStringLiteral("/earlier")});

    runTask(dao_->remapSong(QStringLiteral("new"), QStringLiteral("singleCopy"), QStringLiteral("old"), deferred));

    EXPECT_EQ(*deferred, (QStringList{QStringLiteral("/earlier"), oldPath}));
    EXPECT_TRUE(QFile::exists(oldPath));
}

TEST_F(SongIdentityDaoTest, AFailedAliasInsertLeavesRowsAndFilesUntouched)
{
    addSong(QStringLiteral("old"));
    addSong(QStringLiteral("new"));
    const QString oldPath = cacheFile(QStringLiteral("old"), QStringLiteral("permanent"), 20, QStringLiteral("complete"));
    // The old copy is the permanent one, so a remap that succeeded would delete the new file.
    // Checking newPath at the end therefore shows that no file is deleted for a remap that fails.
    const QString newPath = cacheFile(QStringLiteral("new"), QStringLiteral("rolling"), 20, QStringLiteral("complete"));
    exec(QStringLiteral("INSERT INTO play_queue (id, updated_at) VALUES (1, 1)"));
    exec(QStringLiteral("INSERT INTO play_queue_items (queue_id, song_id, sort_order) VALUES (1, 'old', 0)"));
    exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) "
                        "VALUES ('old', 'song', '4', 'rating', 10)"));
    // The trigger makes the alias insert fail inside the database, while queue items, cache rows
    // and pending changes for the old id are also waiting to be moved. Whatever the remap had
    // already written must be rolled back with it.
    exec(QStringLiteral("CREATE TRIGGER refuse_alias BEFORE INSERT ON entity_identity_aliases "
                        "BEGIN SELECT RAISE(ABORT, 'alias refused'); END"));
    const QString before = texts(QStringLiteral("SELECT song_id || file_path FROM cached_tracks ORDER BY song_id"))
                               .join(QLatin1Char('|'));

    EXPECT_ANY_THROW(
        runTask(dao_->remapSong(QStringLiteral("new"), QStringLiteral("singleCopy"), QStringLiteral("old"))));

    EXPECT_EQ(texts(QStringLiteral("SELECT song_id || file_path FROM cached_tracks ORDER BY song_id"))
                  .join(QLatin1Char('|')),
              before);
    EXPECT_TRUE(QFile::exists(oldPath));
    EXPECT_TRUE(QFile::exists(newPath));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'old'")), 1);
    EXPECT_EQ(one(QStringLiteral("SELECT song_id FROM play_queue_items")), QStringLiteral("old"));
    EXPECT_EQ(one(QStringLiteral("SELECT item_id FROM star_sync_queue")), QStringLiteral("old"));
}

// ---- What moves, and what the user's state does ----

TEST_F(SongIdentityDaoTest, AGoneOldSongStillMovesItsReferencesAndWritesTheAlias)
{
    addSong(QStringLiteral("new"));
    // Rows the removal of the old song left behind.
    auto seed = [](Connection& c) {
        c.execute(QStringLiteral("PRAGMA foreign_keys = OFF"));
        c.execute(QStringLiteral("INSERT INTO play_queue (id, updated_at) VALUES (1, 1)"));
        c.execute(QStringLiteral("INSERT INTO play_queue_items (queue_id, song_id, sort_order) VALUES (1, 'gone', 0)"));
        c.execute(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at) VALUES ('gone', 'queued', 1)"));
        c.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
    };
    runTask(db_->exclusive(seed));

    // The spaces around both ids are deliberate. The result and the stored alias must hold the
    // trimmed ids, and the rows of 'gone' are found only if trimming comes before the lookup.
    // Nothing is left of the old song that could carry a like, so the flag in the result is false.
    const SongIdentityRemapResult result =
        runTask(dao_->remapSong(QStringLiteral(" new "), QStringLiteral("manualReview"), QStringLiteral("gone ")));

    EXPECT_EQ(result, (SongIdentityRemapResult{{QStringLiteral("gone"), QStringLiteral("new")}, false}));
    EXPECT_EQ(one(QStringLiteral("SELECT song_id FROM play_queue_items")), QStringLiteral("new"));
    EXPECT_EQ(one(QStringLiteral("SELECT song_id FROM download_queue")), QStringLiteral("new"));
    // The last part of this text is the injected clock's time in whole seconds, so it must equal
    // kNow.
    EXPECT_EQ(one(QStringLiteral("SELECT new_id || ' ' || match_reason || ' ' || matched_at FROM "
                                 "entity_identity_aliases WHERE old_id = 'gone'")),
              QStringLiteral("new manualReview %1").arg(kNow));
}

TEST_F(SongIdentityDaoTest, TheHistoryOfBothIdsAtOneTimeKeepsTheNewSongsRow)
{
    addSong(QStringLiteral("old"));
    addSong(QStringLiteral("new"));
    // At time 50 both songs have a row, so moving the old one would repeat the new one; the result
    // must hold a single "new 50". The old row at time 60 has no counterpart and simply changes
    // its id.
    exec(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('old', 50), ('new', 50), ('old', 60)"));
    // The recommendations are an empty list that does not mention the old song. The cached row
    // must go all the same, so a remap clears this cache without looking for the id in it.
    exec(QStringLiteral("INSERT INTO listenbrainz_weekly_cache (listen_brainz_user_name, source_patch, "
                        "playlist_identifier, title, recommendations_json, fetched_at) VALUES ('me', 'weekly-jams', "
                        "'p', 'T', '[]', 1)"));

    runTask(dao_->remapSong(QStringLiteral("new"), QStringLiteral("singleCopy"), QStringLiteral("old")));

    EXPECT_EQ(texts(QStringLiteral("SELECT song_id || ' ' || played_at FROM play_history ORDER BY played_at")),
              (QStringList{QStringLiteral("new 50"), QStringLiteral("new 60")}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM listenbrainz_weekly_cache")), 0);
}

// One remap with the user state before and after it. The same structure serves songs, albums and
// artists; kind selects the table to seed and the DAO call to make.
struct UserStateCase {
    const char* what;
    const char* kind; // song, album, artist
    const char* oldId;
    // The text is split at every semicolon, so none may appear inside a value. OLD and NEW are
    // replaced wherever they occur in capitals, including inside quotes.
    const char* seedSql; // OLD / NEW stand for the ids
    bool expectTransferred;
    const char* newStateSql;
    // Text as the query returns it. A null column appears as NULL because the queries wrap it in
    // coalesce; without that, joining it to other text would make the whole result null.
    const char* expectedNewState;
    // The complete queue in the order of its row ids, so an extra, missing or reordered entry
    // fails the case. An empty list means that no change may be left waiting for either id.
    QStringList expectedQueue; // item_id operation action
};

// For a server song, a like moves only when its star is still queued, and an unstar queued for the
// new song stops it. For the external song (ext-old) the like moves even without a queued star and
// replaces such an unstar. A rating already on the new song wins, whatever the queue times: with 5
// queued at 2 for the new song and 1 queued at 9 for the old, 5 stays and the other entry goes.
// Albums differ: both queued ratings are kept, in row order.
const UserStateCase kUserStateCases[] = {
    {"a server song with a queued star carries its like and queues a star", "song", "s-old",
     "UPDATE songs SET starred = 77 WHERE id = 'OLD';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','star','star',5);",
     true, "SELECT coalesce(starred, 'NULL') FROM songs WHERE id = 'NEW'", "77", {"NEW star star"}},
    {"a starred server song without a queued star carries no like, but its queued rating follows", "song", "s-old",
     "UPDATE songs SET starred = 77, user_rating = 3 WHERE id = 'OLD';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','3','rating',5);",
     false, "SELECT coalesce(starred, 'NULL') || ' ' || coalesce(user_rating, 'NULL') FROM songs WHERE id = 'NEW'",
     "NULL 3", {"NEW rating 3"}},
    {"a rated new song keeps its rating over a server song's queued one, which goes", "song", "s-old",
     "UPDATE songs SET user_rating = 4 WHERE id = 'NEW';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','2','rating',5);",
     false, "SELECT coalesce(user_rating, 'NULL') FROM songs WHERE id = 'NEW'", "4", {}},
    {"a rated new song keeps its rating over a server song's queued clearing", "song", "s-old",
     "UPDATE songs SET user_rating = 4 WHERE id = 'NEW';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','0','rating',5);",
     false, "SELECT coalesce(user_rating, 'NULL') FROM songs WHERE id = 'NEW'", "4", {}},
    {"a queued clearing of a server song's rating still reaches an unrated new song", "song", "s-old",
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','0','rating',5);",
     false, "SELECT coalesce(user_rating, 'NULL') FROM songs WHERE id = 'NEW'", "NULL", {"NEW rating 0"}},
    {"the new song's own queued rating wins over the old song's", "song", "s-old",
     "UPDATE songs SET user_rating = 5 WHERE id = 'NEW';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('NEW','song','5','rating',2);"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','1','rating',9);",
     false, "SELECT coalesce(user_rating, 'NULL') FROM songs WHERE id = 'NEW'", "5", {"NEW rating 5"}},
    {"a queued unstar of a server song is dropped, not sent for the new song", "song", "s-old",
     "UPDATE songs SET starred = 88 WHERE id = 'NEW';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','unstar','star',5);",
     false, "SELECT coalesce(starred, 'NULL') FROM songs WHERE id = 'NEW'", "88", {}},
    {"a queued star the new song took back carries nothing, even when queued later", "song", "s-old",
     "UPDATE songs SET starred = 77 WHERE id = 'OLD';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('NEW','song','unstar','star',9);"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','star','star',20);",
     false, "SELECT coalesce(starred, 'NULL') FROM songs WHERE id = 'NEW'", "NULL", {"NEW star unstar"}},
    {"an external song's carried like replaces an unstar queued for the new song", "song", "ext-old",
     "UPDATE songs SET starred = 77 WHERE id = 'OLD';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('NEW','song','unstar','star',9);",
     true, "SELECT coalesce(starred, 'NULL') FROM songs WHERE id = 'NEW'", "77", {"NEW star star"}},
    {"an external song's like is carried and its parked changes move", "song", "ext-old",
     "UPDATE songs SET starred = 77 WHERE id = 'OLD';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','song','star','star',5);",
     true, "SELECT coalesce(starred, 'NULL') FROM songs WHERE id = 'NEW'", "77", {"NEW star star"}},
    {"an album's queued rating moves beside the new album's own, both kept in order", "album", "a-old",
     "UPDATE albums SET user_rating = 4 WHERE id = 'NEW';"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('NEW','album','4','rating',2);"
     "INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES ('OLD','album','2','rating',9);",
     false, "SELECT coalesce(user_rating, 'NULL') FROM albums WHERE id = 'NEW'", "4", {"NEW rating 4", "NEW rating 2"}},
    {"a rated song carries its rating to an unrated new song", "song", "s-old",
     "UPDATE songs SET user_rating = 4 WHERE id = 'OLD';", false,
     "SELECT coalesce(user_rating, 'NULL') FROM songs WHERE id = 'NEW'", "4", {}},
    {"a rated album carries its rating", "album", "a-old", "UPDATE albums SET user_rating = 4 WHERE id = 'OLD';",
     false, "SELECT coalesce(user_rating, 'NULL') FROM albums WHERE id = 'NEW'", "4", {}},
    {"a starred artist carries its like and queues a star", "artist", "r-old",
     "UPDATE artists SET starred = 66 WHERE id = 'OLD';", true,
     "SELECT coalesce(starred, 'NULL') FROM artists WHERE id = 'NEW'", "66", {"NEW star star"}},
};

TEST_F(SongIdentityDaoTest, TheUsersLikeRatingAndQueuedChangesFollowTheRemap)
{
    for (const UserStateCase& c : kUserStateCases) {
        SCOPED_TRACE(c.what);
        // Every case uses the same new id, and the final query reads the whole queue, so rows from
        // the previous case would break both the inserts and the comparison. Songs are deleted
        // before the albums and artists they can refer to.
        for (const char* table : {"star_sync_queue", "songs", "albums", "artists", "entity_identity_aliases"}) {
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        }
        const QString oldId = QLatin1String(c.oldId);
        const QString newId = QStringLiteral("fresh");
        const QString kind = QLatin1String(c.kind);
        for (const QString& id : {oldId, newId}) {
            if (kind == QLatin1String("song")) {
                addSong(id);
            } else if (kind == QLatin1String("album")) {
                exec(QStringLiteral("INSERT INTO albums (id, name) VALUES (?, 'A')"), {id});
            } else {
                exec(QStringLiteral("INSERT INTO artists (id, name) VALUES (?, 'R')"), {id});
            }
        }
        // Each statement is run on its own. SkipEmptyParts drops the empty piece after the last
        // semicolon, which would otherwise be run as an empty statement.
        for (const QString& statement : QString::fromLatin1(c.seedSql).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            exec(QString(statement).replace(QLatin1String("OLD"), oldId).replace(QLatin1String("NEW"), newId));
        }

        bool transferred = false;
        if (kind == QLatin1String("song")) {
            // Only the song call returns a structure with the alias and the flag; the album and
            // artist calls return the flag directly.
            transferred = runTask(dao_->remapSong(newId, QStringLiteral("m"), oldId)).starredTransferred;
        } else if (kind == QLatin1String("album")) {
            transferred = runTask(dao_->recordAlbumAlias(newId, QStringLiteral("m"), oldId));
        } else {
            transferred = runTask(dao_->recordArtistAlias(newId, QStringLiteral("m"), oldId));
        }

        EXPECT_EQ(transferred, c.expectTransferred);
        EXPECT_EQ(one(QString::fromLatin1(c.newStateSql).replace(QLatin1String("NEW"), newId)),
                  QLatin1String(c.expectedNewState));
        QStringList expectedQueue;
        for (const QString& row : c.expectedQueue) {
            expectedQueue.append(QString(row).replace(QLatin1String("NEW"), newId));
        }
        EXPECT_EQ(texts(QStringLiteral("SELECT item_id || ' ' || operation || ' ' || action FROM star_sync_queue "
                                       "ORDER BY id")),
                  expectedQueue);
    }
}

TEST_F(SongIdentityDaoTest, RefusedRemapsWriteNothing)
{
    addSong(QStringLiteral("s1"));
    exec(QStringLiteral("INSERT INTO albums (id, name) VALUES ('a-new', 'A')"));
    try {
        // The ids differ as written, but " s1 " is trimmed to "s1" before they are compared, so
        // this counts as mapping a song to itself and is refused.
        runTask(dao_->remapSong(QStringLiteral("s1"), QStringLiteral("m"), QStringLiteral(" s1 ")));
        ADD_FAILURE() << "equal ids were accepted";
    } catch (const IdentityRemapException& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Song identity remapping requires two distinct IDs."));
    }
    try {
        // Here the new song is the one without a row. That is an error, whereas an absent old song
        // is accepted, as the test with 'gone' shows. The song s1 must survive the refusal.
        runTask(dao_->remapSong(QStringLiteral("missing"), QStringLiteral("m"), QStringLiteral("s1")));
        ADD_FAILURE() << "a missing canonical song was accepted";
    } catch (const CanonicalIdentityMissingException& error) {
        EXPECT_STREQ(error.what(), "Canonical song missing does not exist.");
    }
    // The album call does not follow the song rule. With no row for the old album it returns false
    // without throwing, and the count below shows that no alias was written either.
    EXPECT_FALSE(runTask(dao_->recordAlbumAlias(QStringLiteral("a-new"), QStringLiteral("m"), QStringLiteral("a-gone"))));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM entity_identity_aliases")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM songs WHERE id = 's1'")), 1);
}

// ---- Alias reads ----

TEST_F(SongIdentityDaoTest, AliasReadsGiveOnlySongAliasesOneStepAtATime)
{
    // The two song aliases form a chain, a to b and b to c. The album alias is there to show that
    // the song reads leave it out even when its id is asked for or its time would match.
    exec(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, matched_at) "
                        "VALUES ('song', 'a', 'b', 'r', 10), ('song', 'b', 'c', 'r', 20), "
                        "('album', 'x', 'y', 'r', 30)"));

    // The lookup does not follow the chain: a gives b, not c, and x is absent from the result
    // because it belongs to an album.
    const QHash<QString, QString> lookup =
        runTask(dao_->lookupSongAliases({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("x")}));
    EXPECT_EQ(lookup, (QHash<QString, QString>{{QStringLiteral("a"), QStringLiteral("b")},
                                                {QStringLiteral("b"), QStringLiteral("c")}}));
    EXPECT_EQ(runTask(dao_->getSongAliases()).size(), 2);
    // Of the song aliases only the one written at 20 is later than 15. The album alias at 30 would
    // match by time as well and must not appear.
    EXPECT_EQ(runTask(dao_->getSongAliasesSince(at(15))),
              (QList<SongIdentityAlias>{{QStringLiteral("b"), QStringLiteral("c")}}));
    EXPECT_TRUE(runTask(dao_->getSongAliasesSince(at(31))).isEmpty());
    // Unlike the lookup above, this call follows the chain to its end: a leads to b and b leads to
    // c.
    EXPECT_EQ(runTask(dao_->resolveCurrentSongId(QStringLiteral("a"))), QStringLiteral("c"));
    EXPECT_TRUE(runTask(dao_->lookupSongAliases({})).isEmpty());
}

// ---- Provisional rows ----

TEST_F(SongIdentityDaoTest, GarbageCollectionKeepsWhatIsStillHeld)
{
    // Two provisional chains of artist, album and song are seeded. They are alike except for the
    // scrobble that still waits for 'held', and that one entry has to keep its whole chain alive.
    exec(QStringLiteral("INSERT INTO artists (id, name, is_provisional) VALUES ('r1', 'R', 1), ('r2', 'R', 1)"));
    exec(QStringLiteral("INSERT INTO albums (id, name, artist_id, is_provisional) VALUES ('al1', 'A', 'r1', 1), "
                        "('al2', 'A', 'r2', 1)"));
    exec(QStringLiteral("INSERT INTO songs (id, title, album_id, artist_id, is_provisional) VALUES "
                        "('held', 'T', 'al1', 'r1', 1), ('loose', 'T', 'al2', 'r2', 1)"));
    exec(QStringLiteral("INSERT INTO scrobble_queue (song_id, submission, created_at, next_attempt_at, expires_at, "
                        "session_key) VALUES ('held', 1, 1, 1, 99, 'k')"));

    // Removing 'loose' leaves al2 without a song, and removing al2 leaves r2 without an album, so
    // one call must work its way up from songs to artists. It reports one removal of each kind.
    const ProvisionalGarbageCollectionResult result = runTask(dao_->collectProvisionalGarbage());

    EXPECT_EQ(result, (ProvisionalGarbageCollectionResult{1, 1, 1}));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs UNION ALL SELECT id FROM albums UNION ALL "
                                   "SELECT id FROM artists")),
              (QStringList{QStringLiteral("held"), QStringLiteral("al1"), QStringLiteral("r1")}));
}

TEST_F(SongIdentityDaoTest, HydrationReopensOnlyForCatalogueAlbumsWithExternalProvisionalSongs)
{
    // The three albums separate the conditions. 'cat' is a catalogue album holding an external
    // provisional song and is reopened. 'ext' holds such a song but is external itself. 'plain' is
    // a catalogue album whose song is neither external nor provisional. The return value is the
    // number of albums changed, hence 1, 0 and 0.
    exec(QStringLiteral("INSERT INTO albums (id, name, songs_hydrated, is_external) VALUES ('cat', 'A', 1, 0), "
                        "('ext', 'A', 1, 1), ('plain', 'A', 1, 0)"));
    exec(QStringLiteral("INSERT INTO songs (id, title, album_id, is_external, is_provisional) VALUES "
                        "('e1', 'T', 'cat', 1, 1), ('e2', 'T', 'ext', 1, 1), ('p1', 'T', 'plain', 0, 0)"));
    EXPECT_EQ(runTask(dao_->reopenAlbumHydration(QStringLiteral("cat"))), 1);
    EXPECT_EQ(runTask(dao_->reopenAlbumHydration(QStringLiteral("ext"))), 0);
    EXPECT_EQ(runTask(dao_->reopenAlbumHydration(QStringLiteral("plain"))), 0);
}

// ---- The sync run's fence ----

using FencedWrite = std::function<QCoro::Task<void>(SongIdentityDao&, StarSyncDao&, ScopePtr)>;

// A write that accepts the sync run's fence, with the name shown when it fails. The function gets
// both DAOs so that writes of either one fit into the same list.
struct FencedCase {
    const char* name;
    FencedWrite run;
};

// The list is built on the first call and shared by both fence tests, so the writes that must fail
// after a takeover are the same ones that must succeed before it. A new fenced write of either DAO
// belongs here to be covered by both. The lambdas capture nothing, and each coroutine holds its
// own copy of the fence; the DAOs are taken by reference and must outlive the task, which runTask
// ensures by waiting for it.
const std::vector<FencedCase>& fencedWrites()
{
    static const std::vector<FencedCase> cases = {
        {"remapSong",
         [](SongIdentityDao& d, StarSyncDao&, ScopePtr f) -> QCoro::Task<void> {
             const QString newId = QStringLiteral("s-new");
             const QString reason = QStringLiteral("m");
             const QString oldId = QStringLiteral("s-old");
             co_await d.remapSong(newId, reason, oldId, nullptr, false, f);
         }},
        {"recordAlbumAlias",
         [](SongIdentityDao& d, StarSyncDao&, ScopePtr f) -> QCoro::Task<void> {
             co_await d.recordAlbumAlias(QStringLiteral("a-new"), QStringLiteral("m"), QStringLiteral("a-old"),
                                         std::nullopt, f);
         }},
        {"recordArtistAlias",
         [](SongIdentityDao& d, StarSyncDao&, ScopePtr f) -> QCoro::Task<void> {
             co_await d.recordArtistAlias(QStringLiteral("r-new"), QStringLiteral("m"), QStringLiteral("r-old"),
                                          std::nullopt, f);
         }},
        {"clearProvisionalFlag",
         [](SongIdentityDao& d, StarSyncDao&, ScopePtr f) -> QCoro::Task<void> {
             co_await d.clearProvisionalFlag(QStringLiteral("s-old"), f);
         }},
        {"reopenAlbumHydration",
         [](SongIdentityDao& d, StarSyncDao&, ScopePtr f) -> QCoro::Task<void> {
             co_await d.reopenAlbumHydration(QStringLiteral("a-new"), f);
         }},
        {"collectProvisionalGarbage",
         [](SongIdentityDao& d, StarSyncDao&, ScopePtr f) -> QCoro::Task<void> {
             co_await d.collectProvisionalGarbage(f);
         }},
        {"unstarItems",
         [](SongIdentityDao&, StarSyncDao& s, ScopePtr f) -> QCoro::Task<void> {
             const QStringList ids{QStringLiteral("s-old")};
             const AnnotatedItemType type = AnnotatedItemType::song;
             co_await s.unstarItems(ids, type, f);
         }},
        {"clearExternalStars",
         [](SongIdentityDao&, StarSyncDao& s, ScopePtr f) -> QCoro::Task<void> {
             co_await s.clearExternalStars(false, f);
         }},
    };
    return cases;
}

// Puts the DAOs in the position of a running sync: a lease is held for one server under token_,
// and fence_ names that same server and token. A test can then either leave the lease alone or let
// another owner take it.
class SongIdentityFenceTest : public SongIdentityDaoTest {
protected:
    void SetUp() override
    {
        SongIdentityDaoTest::SetUp();
        exec(QStringLiteral("INSERT INTO server_config (url, username, api_version) VALUES ('https://m.example', "
                            "'me', '1.16.1')"));
        // count returns the first number of the query, which here is the id of the only server row
        // and not a count.
        server_ = count(QStringLiteral("SELECT id FROM server_config"));
        sync_ = std::make_unique<LibrarySyncDao>(*db_, [] { return at(kNow); });
        stars_ = std::make_unique<StarSyncDao>(*db_, [] { return at(kNow); });
        // The lease is taken with the same server and token the fence receives next. If the two
        // did not match, every fenced write would fail even without a takeover, and the test of
        // the held lease would catch it.
        ASSERT_TRUE(runTask(sync_->acquireExecutionLease(server_, token_, SyncLeaseOwnerKind::androidWorker, at(kNow))));
        fence_ = std::make_shared<const SyncWriteFence>(server_, token_, [] { return at(kNow); });
        // The rows give the listed writes something to change: old and new ids for the three
        // remaps, a starred s-old to unstar, the external starred ext-1, and the provisional
        // a-loose and loose, which nothing seeded here refers to, for the garbage collection.
        // Without them an unchanged snapshot would prove little.
        exec(QStringLiteral("INSERT INTO artists (id, name, is_provisional, starred) VALUES ('r-old', 'R', 1, 5), "
                            "('r-new', 'R', 0, NULL)"));
        exec(QStringLiteral("INSERT INTO albums (id, name, artist_id, is_provisional) VALUES ('a-old', 'A', "
                            "'r-old', 1), ('a-new', 'A', 'r-new', 0), ('a-loose', 'A', NULL, 1)"));
        exec(QStringLiteral("INSERT INTO songs (id, title, album_id, is_provisional, is_external, starred) VALUES "
                            "('s-old', 'T', 'a-old', 1, 0, 9), ('s-new', 'T', 'a-new', 0, 0, NULL), "
                            "('ext-1', 'T', 'a-new', 1, 1, 9), ('loose', 'T', NULL, 1, 0, NULL)"));
    }
    void TearDown() override
    {
        // Both DAOs were built on *db_ and are released before the base fixture tears down.
        stars_.reset();
        sync_.reset();
        SongIdentityDaoTest::TearDown();
    }

    // Reads the tables the fenced writes can change into one list, so two snapshots can be
    // compared as a whole. coalesce is needed because joining text with a null gives null in SQL,
    // which would hide the rest of the row. The fixed order keeps equal contents equal.
    QStringList snapshot()
    {
        QStringList rows;
        for (const char* sql :
             {"SELECT id || coalesce(starred, '') || is_provisional FROM songs ORDER BY id",
              "SELECT id || coalesce(artist_id, '') || coalesce(songs_hydrated, '') FROM albums ORDER BY id",
              "SELECT id || coalesce(starred, '') FROM artists ORDER BY id",
              "SELECT old_id || new_id FROM entity_identity_aliases ORDER BY id",
              "SELECT item_id || action FROM star_sync_queue ORDER BY id",
              "SELECT entity_id || operation FROM library_sync_local_mutations ORDER BY id"}) {
            rows.append(texts(QLatin1String(sql)));
        }
        return rows;
    }

    qint64 server_ = 0;
    // Created together with the fixture object, so the token is already there when SetUp takes the
    // lease. The takeover test creates a second token to act as another owner.
    QString token_ = newLeaseOwnerToken();
    std::unique_ptr<LibrarySyncDao> sync_;
    std::unique_ptr<StarSyncDao> stars_;
    std::shared_ptr<const SyncWriteFence> fence_;
};

TEST_F(SongIdentityFenceTest, EveryWriteAfterATakeOverFailsAndChangesNothing)
{
    // Five seconds later a foreground owner with its own token asks for the lease that the worker
    // still holds, and must get it. From here on fence_ names an owner who no longer holds the
    // lease.
    ASSERT_TRUE(runTask(
        sync_->acquireExecutionLease(server_, newLeaseOwnerToken(), SyncLeaseOwnerKind::foreground, at(kNow + 5))));
    const QStringList before = snapshot();
    for (const FencedCase& write : fencedWrites()) {
        SCOPED_TRACE(write.name);
        // Each write must fail with exactly this exception, since another error would mean it
        // stopped for a different reason. The snapshot is compared after every write, so a change
        // is reported under the name of the write that made it.
        EXPECT_THROW(runTask(write.run(*dao_, *stars_, fence_)), SyncLeaseLostException);
        EXPECT_EQ(snapshot(), before);
    }
}

// The counterpart to the takeover test: it shows that the writes fail there because of the lost
// lease and not because of their arguments.
TEST_F(SongIdentityFenceTest, UnderTheHeldLeaseTheSameWritesGoThrough)
{
    const QStringList before = snapshot();
    // The writes run one after another on the same rows. remapSong comes first and removes s-old,
    // so clearing its flag and unstarring it later act on an id that is gone, and this must not
    // throw. The last check therefore asks only whether the run as a whole changed something, not
    // each write.
    for (const FencedCase& write : fencedWrites()) {
        SCOPED_TRACE(write.name);
        EXPECT_NO_THROW(runTask(write.run(*dao_, *stars_, fence_)));
    }
    EXPECT_NE(snapshot(), before);
}


// ---- Batches of steps ----

// Remaps where only some songs have rows in the side tables, one chain
// (p3 -> s3, then s3 -> s4) and one confirmed provisional song.
const SongIdentityStep kBatch[] = {
    {SongIdentityStep::Kind::remap, QStringLiteral("s1"), QStringLiteral("p1"), QStringLiteral("exactMetadata")},
    {SongIdentityStep::Kind::remap, QStringLiteral("s2"), QStringLiteral("p2"), QStringLiteral("recordingMbid")},
    {SongIdentityStep::Kind::confirm, QStringLiteral("s5"), {}, {}},
    {SongIdentityStep::Kind::remap, QStringLiteral("s3"), QStringLiteral("p3"), QStringLiteral("exactMetadata")},
    {SongIdentityStep::Kind::remap, QStringLiteral("s4"), QStringLiteral("s3"), QStringLiteral("exactMetadata")},
};

// Every row a song remap can touch, as text, table by table.
constexpr const char* kRemapDump[] = {
    "SELECT id || ' ' || ifnull(starred, '-') || ' ' || ifnull(user_rating, '-') || ' ' || is_provisional FROM songs "
    "ORDER BY id",
    "SELECT playlist_id || ' ' || song_id || ' ' || sort_order FROM playlist_songs ORDER BY 1",
    "SELECT song_id || ' ' || sort_order FROM play_queue_items ORDER BY 1",
    "SELECT song_id || ' ' || played_at FROM play_history ORDER BY 1",
    "SELECT item_id || ' ' || operation || ' ' || action FROM star_sync_queue ORDER BY 1",
    "SELECT song_id || ' ' || submission FROM scrobble_queue ORDER BY 1",
    "SELECT song_id || ' ' || file_path FROM cached_tracks ORDER BY 1",
    "SELECT old_id || ' ' || new_id || ' ' || match_reason FROM entity_identity_aliases ORDER BY 1",
};

// Provides a data set that can be restored within a test, so two ways of applying the same steps
// can start from identical rows and be compared by their dumps.
class SongIdentityStepsTest : public SongIdentityDaoTest {
protected:
    // May be called repeatedly in one test, which is why it clears the tables first. Rows that
    // refer to others are deleted before the rows they point to: the items before their queue and
    // playlist, and the songs last.
    void seed()
    {
        for (const char* table : {"entity_identity_aliases", "star_sync_queue", "scrobble_queue", "cached_tracks",
                                  "play_history", "play_queue_items", "playlist_songs", "play_queue", "playlists",
                                  "songs"}) {
            exec(QStringLiteral("DELETE FROM ") + QLatin1String(table));
        }
        for (const char* id : {"p1", "p2", "p3", "s1", "s2", "s3", "s4", "s5"}) {
            addSong(QLatin1String(id));
        }
        exec(QStringLiteral("UPDATE songs SET is_provisional = 1 WHERE id LIKE 'p%' OR id = 's5'"));
        // p2 and p3 are both liked, but only p3 gets a queued star below. For a server song the
        // remap treats these two situations differently, so the batch has to get both right.
        exec(QStringLiteral("UPDATE songs SET starred = 1700000000 WHERE id IN ('p2', 'p3')"));
        exec(QStringLiteral("INSERT INTO playlists (id, name) VALUES ('pl', 'Mine')"));
        exec(QStringLiteral("INSERT INTO play_queue (id, updated_at) VALUES (1, 1)"));
        int order = 0;
        for (const char* id : {"p1", "p2", "p3"}) {
            // Both inserts of one round use the same position; the counter moves on only in the
            // second one. p1, p2 and p3 therefore get 0, 1 and 2 in the playlist and in the play
            // queue.
            exec(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('pl', ?, ?)"),
                 {QLatin1String(id), qint64(order)});
            exec(QStringLiteral("INSERT INTO play_queue_items (queue_id, song_id, sort_order) VALUES (1, ?, ?)"),
                 {QLatin1String(id), qint64(order++)});
        }
        // Side rows for p1 and p3 only, and a history row the new id of p1 had.
        exec(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('p1', 10), ('p3', 30), "
                            "('s1', 11)"));
        exec(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, operation, queued_at) VALUES "
                            "('p3', 'song', 'star', 'star', 10)"));
        exec(QStringLiteral("INSERT INTO scrobble_queue (song_id, submission, created_at, next_attempt_at, "
                            "expires_at, session_key, attempts) VALUES ('p1', 1, 10, 10, 99999, 'K', 0)"));
        // A size of 0 creates the row without a file. The dumps compare database rows only, so no
        // file has to be restored between the two runs.
        cacheFile(QStringLiteral("p3"), QStringLiteral("rolling"), 0, QStringLiteral("complete"));
    }

    // The first 40 characters of each query are added as a heading, so a row missing from one
    // table cannot be made up for by an extra one in the next. The queries sort by their text, so
    // rows written in a different order still compare equal.
    QStringList dump()
    {
        QStringList rows;
        for (const char* sql : kRemapDump) {
            rows << QLatin1String(sql).left(40);
            rows << texts(QLatin1String(sql));
        }
        return rows;
    }
};

TEST_F(SongIdentityStepsTest, BatchWritesWhatTheRemapsOneByOneWrite)
{
    seed();
    auto deferred = std::make_shared<QStringList>();
    // This loop is the reference: it applies each step with its own call, in the order of the
    // batch. The order matters for the chain, because p3 must have become s3 before s3 is moved on
    // to s4.
    for (const SongIdentityStep& step : kBatch) {
        if (step.kind == SongIdentityStep::Kind::confirm) {
            runTask(dao_->clearProvisionalFlag(step.newId));
        } else {
            runTask(dao_->remapSong(step.newId, step.matchReason, step.oldId, deferred));
        }
    }
    const QStringList oneByOne = dump();

    // The reference run has removed the old songs, so the batch needs the starting rows back.
    seed();
    QList<SongIdentityRemapResult> results;
    qsizetype done = 0;
    // The two arguments work differently. stepsDone is a running total and replaces the previous
    // value, while the results belong to the group just finished and have to be collected.
    auto record = [&](qsizetype stepsDone, const QList<SongIdentityRemapResult>& group) {
        done = stepsDone;
        results.append(group);
    };
    runTask(dao_->applySongIdentitySteps(QList<SongIdentityStep>(std::begin(kBatch), std::end(kBatch)),
                                         std::make_shared<QStringList>(), record));
    EXPECT_EQ(dump(), oneByOne);
    EXPECT_EQ(done, qsizetype(std::size(kBatch)));
    // Five steps give four results, because the confirm step for s5 is counted as done but maps no
    // id. The last result is therefore at index 3 and belongs to the second half of the chain, s3
    // to s4.
    ASSERT_EQ(results.size(), 4);
    EXPECT_EQ(results.at(3).alias, (SongIdentityAlias{QStringLiteral("s3"), QStringLiteral("s4")}));
}

TEST_F(SongIdentityStepsTest, FailingStepKeepsEarlierGroupsAndRollsBackItsOwn)
{
    seed();
    QList<SongIdentityStep> steps;
    // Exactly enough steps to fill the first transaction, so the next two fall into a second one.
    // Confirming s5 again and again is harmless: after the first time there is nothing left to
    // change.
    for (int i = 0; i < SongIdentityDao::kStepsPerTransaction; ++i) {
        steps.append({SongIdentityStep::Kind::confirm, QStringLiteral("s5"), {}, {}});
    }
    // A valid remap placed directly before the failing one. It would succeed alone, so finding p1
    // still present afterwards shows that the whole group was undone and not just the failing
    // step.
    steps.append(kBatch[0]);
    steps.append({SongIdentityStep::Kind::remap, QStringLiteral("missing"), QStringLiteral("p2"),
                  QStringLiteral("exactMetadata")});
    qsizetype done = 0;
    auto record = [&](qsizetype stepsDone, const QList<SongIdentityRemapResult>&) { done = stepsDone; };
    EXPECT_THROW(runTask(dao_->applySongIdentitySteps(steps, {}, record)), CanonicalIdentityMissingException);
    // The callback reports finished groups only. The group that failed is never reported, so the
    // number stays at the size of the first one and a caller can tell from it which steps have
    // lasted.
    EXPECT_EQ(done, SongIdentityDao::kStepsPerTransaction);
    EXPECT_EQ(one(QStringLiteral("SELECT is_provisional FROM songs WHERE id = 's5'")), QStringLiteral("0"));
    // p1 -> s1 shared the failing group: rolled back with it.
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM songs WHERE id = 'p1'")), QStringLiteral("1"));
    EXPECT_EQ(one(QStringLiteral("SELECT count(*) FROM entity_identity_aliases")), QStringLiteral("0"));
}

} // namespace
} // namespace tarlo
