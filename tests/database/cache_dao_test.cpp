/*
 * Checks how CacheDao stores downloaded and rolling tracks, weekly playlists and file paths, and
 * how the path functions judge and delete the files those rows point to. The database tests seed
 * rows with SQL or fixture helpers, make one or more DAO calls, and read the tables back. Two
 * rules recur: a permanent download outranks a rolling copy, and a save of several rows takes
 * effect entirely or not at all. The last tests need no database; they build a small directory
 * tree and compare the outcome for each path with the given root directories.
 */
#include "dao_test_fixture.h"

#include "database/daos/cache_dao.h"
#include "database/daos/cached_file_paths.h"
#include "database/rules/listenbrainz_weekly_cache_rules.h"
#include "database/tables/column_codec.h"

#include <QDir>
#include <QFile>

namespace tarlo {
namespace {

using test::runTask;

class CacheDaoTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        // Has to run first, because db_ is dereferenced on the next line.
        DaoTest::SetUp();
        dao_ = std::make_unique<CacheDao>(*db_);
    }

    // Builds a complete rolling opus entry, last used now. The bit rate is set only when one is
    // given: a field left unset is not written, which differs from writing null and lets an
    // existing rate survive.
    static CachedTracksTableCompanion rolling(const QString& songId, const QString& path, qint64 size,
                                              std::optional<qint64> bitRate)
    {
        CachedTracksTableCompanion change = CachedTracksTableCompanion::insert(
            songId, path, size, QStringLiteral("opus"), QDateTime::currentDateTimeUtc(), CacheType::rolling,
            DownloadStatus::complete);
        if (bitRate) {
            change.bitRate = bitRate;
        }
        return change;
    }

    std::unique_ptr<CacheDao> dao_;
};

// Each case saves the same rolling entry, /new.opus with 7 bytes, over a different starting row
// and checks which columns gave way.
TEST_F(CacheDaoTest, ARollingSaveNeverReplacesAPermanentDownload)
{
    struct Stored {
        QString path;
        qint64 size;
        QString type;
        std::optional<qint64> bitRate;
        QString storageKind;
    };
    struct Case {
        const char* name;
        std::optional<QString> existingType;
        std::optional<qint64> newBitRate;
        Stored expected;
    };
    // The seeded row is /old.flac with 50 bytes, bit rate 128 and storage kind other. Over a
    // rolling row the path and size are replaced, but what the new entry does not carry stays: 128
    // when no rate is given, and other as the storage kind. Over a permanent row all five compared
    // columns keep their old values. With no row, the storage kind takes its default, filesystem.
    const Case cases[] = {
        {"no row", std::nullopt, 320, {"/new.opus", 7, "rolling", 320, "filesystem"}},
        {"rolling row, no new bit rate", QStringLiteral("rolling"), std::nullopt,
         {"/new.opus", 7, "rolling", 128, "other"}},
        {"rolling row, new bit rate", QStringLiteral("rolling"), 256, {"/new.opus", 7, "rolling", 256, "other"}},
        {"permanent row", QStringLiteral("permanent"), 256, {"/old.flac", 50, "permanent", 128, "other"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share the song id s, so each must start from an empty table.
        exec(QStringLiteral("DELETE FROM cached_tracks"));
        if (c.existingType) {
            exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, storage_kind, file_size, format, "
                                "bit_rate, last_accessed_at, cache_type, download_status) "
                                "VALUES ('s', '/old.flac', 'other', 50, 'flac', 128, 5, ?, 'complete')"),
                 {*c.existingType});
        }
        runTask(dao_->upsertRollingTrack(rolling(QStringLiteral("s"), QStringLiteral("/new.opus"), 7, c.newBitRate)));
        const auto row = runTask(dao_->getCachedTrack(QStringLiteral("s")));
        ASSERT_TRUE(row.has_value());
        EXPECT_EQ(row->filePath, c.expected.path);
        EXPECT_EQ(row->fileSize, c.expected.size);
        EXPECT_EQ(ColumnCodec<CacheType>::name(row->cacheType), c.expected.type);
        EXPECT_EQ(row->bitRate, c.expected.bitRate);
        EXPECT_EQ(row->storageKind.text(), c.expected.storageKind);
        // Every save moves the last use to now, the protected one included.
        EXPECT_GT(row->lastAccessedAt.toSecsSinceEpoch(), 5);
    }
}

// The protection works in one direction only: a permanent save may replace a rolling row for the
// same song.
TEST_F(CacheDaoTest, APermanentSaveTakesOverARollingRow)
{
    addCachedTrack(QStringLiteral("s"), QStringLiteral("rolling"), QStringLiteral("/r.opus"));
    // Starts from the rolling helper for its other fields; the cache type is switched on the next
    // line.
    CachedTracksTableCompanion permanent = rolling(QStringLiteral("s"), QStringLiteral("/d.flac"), 90, std::nullopt);
    permanent.cacheType = CacheType::permanent;
    runTask(dao_->upsertCachedTracks({permanent}));
    const auto row = runTask(dao_->getCachedTrack(QStringLiteral("s")));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->cacheType, CacheType::permanent);
    EXPECT_EQ(row->filePath, QStringLiteral("/d.flac"));
    // The song has moved from one kind to the other, so its bytes no longer count towards the
    // rolling cache.
    EXPECT_EQ(runTask(dao_->getRollingCacheBytes()), 0);
    EXPECT_EQ(runTask(dao_->getPermanentSongIds()), QSet<QString>{QStringLiteral("s")});
}

TEST_F(CacheDaoTest, ARollingSaveWithoutASongIdWritesNothing)
{
    CachedTracksTableCompanion change = rolling(QStringLiteral("s"), QStringLiteral("/x"), 1, std::nullopt);
    // Takes the id out of an otherwise complete entry, so the missing id is the only reason for
    // the refusal.
    change.songId = absent;
    EXPECT_THROW(runTask(dao_->upsertRollingTrack(change)), std::invalid_argument);
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cached_tracks")), 0);
}

TEST_F(CacheDaoTest, DeletingManyRowsDropsBlankIdsAndKeepsPermanentRowsWhenAskedTo)
{
    addCachedTrack(QStringLiteral("p"), QStringLiteral("permanent"));
    addCachedTrack(QStringLiteral("r"), QStringLiteral("rolling"));
    // Nothing is left once blank ids are dropped, and an empty selection must delete nothing
    // rather than everything.
    runTask(dao_->deleteCachedTracks({QString(), QStringLiteral("  ")}));
    EXPECT_EQ(count(QStringLiteral("SELECT count(*) FROM cached_tracks")), 2);
    // The flag protects permanent rows even when they are named: p stays and r goes.
    runTask(dao_->deleteCachedTracks({QStringLiteral("p"), QStringLiteral("r")}, true));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks")), QStringList{QStringLiteral("p")});

    // More than a thousand rows, so that the calls below have to handle a long id list in one go.
    runTask(db_->write([](Connection& c) {
        for (int i = 0; i < 1001; ++i) {
            Statement insert = c.prepare(QStringLiteral(
                "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                "download_status) VALUES (?, '/f', 1, 'mp3', ?, 'rolling', 'complete')"));
            insert.bindText(1, QStringLiteral("id%1").arg(i));
            // Counts down while i rises: id0 gets 1000 and id1000 gets 0, which makes the last row
            // inserted the least recently used and the first one in the ordered list.
            insert.bindInt64(2, 1000 - i);
            insert.run();
        }
    }));
    // Each row is one byte in size, so the sum equals the number of rolling rows.
    EXPECT_EQ(runTask(dao_->getRollingCacheBytes()), 1001);
    const auto oldestFirst = runTask(dao_->getRollingTracksLeastRecentFirst());
    ASSERT_EQ(oldestFirst.size(), 1001);
    EXPECT_EQ(oldestFirst.front().songId, QStringLiteral("id1000"));
    QStringList ids;
    for (int i = 0; i < 1001; ++i) {
        ids.append(QStringLiteral("id%1").arg(i));
    }
    EXPECT_EQ(runTask(dao_->getCachedTracksBySongIds(ids)).size(), 1001);
    // The permanent p is not among these ids and must be the only row left.
    runTask(dao_->deleteCachedTracks(ids));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks")), QStringList{QStringLiteral("p")});
    EXPECT_TRUE(runTask(dao_->getCachedTracksBySongIds({QStringLiteral(" ")})).isEmpty());
}

// Four tracks are cached but two are listed: gone has no song entry, and r is only a rolling copy.
TEST_F(CacheDaoTest, SummariesListPermanentSongsWithTheirLyricsState)
{
    addSong(QStringLiteral("a"));
    addSong(QStringLiteral("b"));
    addCachedTrack(QStringLiteral("a"), QStringLiteral("permanent"));
    addCachedTrack(QStringLiteral("b"), QStringLiteral("permanent"));
    addCachedTrack(QStringLiteral("gone"), QStringLiteral("permanent"));
    addCachedTrack(QStringLiteral("r"), QStringLiteral("rolling"));
    // A synced text of blanks counts as having none, while the plain text counts, so one lyrics
    // row gives different answers for the two flags.
    exec(QStringLiteral("INSERT INTO external_lyrics_cache (song_id, source, synced_lyrics, plain_lyrics, fetched_at) "
                        "VALUES ('a', 'lrclibSynced', '   ', 'words', 1)"));
    const auto summaries = runTask(dao_->getDownloadedTrackSummaries());
    ASSERT_EQ(summaries.size(), 2);
    EXPECT_EQ(summaries[0].songId, QStringLiteral("a"));
    EXPECT_EQ(summaries[0].title, QStringLiteral("Song a"));
    ASSERT_TRUE(summaries[0].lyricsCache.has_value());
    EXPECT_FALSE(summaries[0].hasSyncedLyrics);
    EXPECT_TRUE(summaries[0].hasPlainLyrics);
    EXPECT_EQ(summaries[1].songId, QStringLiteral("b"));
    // A song without a lyrics row is still listed, with an empty cache entry and both kinds of
    // lyrics absent.
    EXPECT_FALSE(summaries[1].lyricsCache.has_value());
    EXPECT_FALSE(summaries[1].hasPlainLyrics);
}

// Saving replaces a user's whole set of playlists in one step, so a failure in the middle must
// leave the earlier set as it was.
TEST_F(CacheDaoTest, AFailedWeeklySaveKeepsTheRowsSavedBefore)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(2000, Qt::UTC);
    const auto playlist = [&now](const QString& patch, const QString& title) {
        return ListenBrainzWeeklyCacheTableCompanion::insert(QStringLiteral("u"), patch, QStringLiteral("id-") + title,
                                                             title, QStringLiteral("[]"), now);
    };
    // Three playlists go in and two come out, because the one with a blank patch is skipped and
    // not treated as an error.
    runTask(dao_->saveWeeklyPlaylistCache(
        QStringLiteral("u"), {playlist(QLatin1String(kWeeklyJamsPatch), QStringLiteral("Jams")),
                              playlist(QStringLiteral("  "), QStringLiteral("Skipped")),
                              playlist(QLatin1String(kWeeklyExplorationPatch), QStringLiteral("Exploration"))}));
    auto rows = runTask(dao_->getWeeklyPlaylistCaches(QStringLiteral("u")));
    ASSERT_EQ(rows.size(), 2);
    // Exploration was saved last but is returned first, so the order is not that of saving.
    EXPECT_EQ(rows[0].sourcePatch, QLatin1String(kWeeklyExplorationPatch));

    // The second playlist cannot be stored (no title): nothing changes.
    ListenBrainzWeeklyCacheTableCompanion broken = playlist(QLatin1String(kWeeklyJamsPatch), QStringLiteral("New"));
    broken.title = absent;
    // The valid playlist comes first on purpose: if the rows were committed one by one,
    // Exploration would already be titled New when the broken one fails.
    EXPECT_ANY_THROW(runTask(dao_->saveWeeklyPlaylistCache(
        QStringLiteral("u"), {playlist(QLatin1String(kWeeklyExplorationPatch), QStringLiteral("New")), broken})));
    rows = runTask(dao_->getWeeklyPlaylistCaches(QStringLiteral("u")));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].title, QStringLiteral("Exploration"));
    EXPECT_EQ(rows[1].title, QStringLiteral("Jams"));

    // An empty list is a valid save and clears what the user had stored.
    runTask(dao_->saveWeeklyPlaylistCache(QStringLiteral("u"), {}));
    EXPECT_TRUE(runTask(dao_->getWeeklyPlaylistCaches(QStringLiteral("u"))).isEmpty());
}

// Rows may hold absolute paths with an older container id. Rebasing swaps everything up to and
// including that id for the current root and keeps the rest of the path.
TEST_F(CacheDaoTest, StoredPathsMoveIntoTheCurrentContainer)
{
    const QString oldRoot = QStringLiteral("/var/Containers/Data/Application/11111111-1111-1111-1111-111111111111");
    // The underscore and percent sign are LIKE wildcards in SQL, placed here so that a pattern
    // match on an unescaped root would be noticed.
    const QString root = QStringLiteral("/var/my_app%/Containers/Data/Application/22222222-2222-2222-2222-222222222222");
    addCachedTrack(QStringLiteral("old"), QStringLiteral("permanent"), oldRoot + QStringLiteral("/Library/a.flac"));
    addCachedTrack(QStringLiteral("current"), QStringLiteral("permanent"), root + QStringLiteral("/Library/b.flac"));
    addCachedTrack(QStringLiteral("elsewhere"), QStringLiteral("permanent"), QStringLiteral("/home/u/c.flac"));
    // Matches the root only when its "_" and "%" are read as wildcards.
    addCachedTrack(QStringLiteral("lookalike"), QStringLiteral("permanent"),
                   QStringLiteral("/var/myXappYZ/Containers/Data/Application/22222222-2222-2222-2222-222222222222/d.flac"));
    // The journal is JSON with a path inside, so the path must change while the other members
    // stay. The second text holds the same old path but is not JSON, and must be left untouched.
    const QString journal = QStringLiteral("{\"target\":\"") + oldRoot + QStringLiteral("/x.part\",\"n\":1}");
    const QString notJson = QStringLiteral("not json ") + oldRoot;
    for (const QString& text : {journal, notJson}) {
        exec(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at, finish_journal) "
                            "VALUES ('s', 'queued', 1, ?)"),
             {text});
    }

    // A root that is not itself a container path gives nothing to rebase onto, so the call changes
    // no row.
    EXPECT_EQ(runTask(dao_->rebaseStoredPaths(QStringLiteral("/not/a/container"))), 0);
    // Counts the track rows old and lookalike; the rewritten journal is not included in the
    // number.
    EXPECT_EQ(runTask(dao_->rebaseStoredPaths(root)), 2);
    // In order of song id: current and elsewhere are unchanged, lookalike and old now lie under
    // the new root.
    EXPECT_EQ(texts(QStringLiteral("SELECT file_path FROM cached_tracks ORDER BY song_id")),
              (QStringList{root + QStringLiteral("/Library/b.flac"), QStringLiteral("/home/u/c.flac"),
                           root + QStringLiteral("/d.flac"), root + QStringLiteral("/Library/a.flac")}));
    EXPECT_EQ(texts(QStringLiteral("SELECT finish_journal FROM download_queue ORDER BY id")),
              (QStringList{QStringLiteral("{\"target\":\"") + root + QStringLiteral("/x.part\",\"n\":1}"), notJson}));
    // A path that ends at the container itself has no remainder, so the result is exactly the
    // root. A path with no container part gives no value, which tells the caller to leave it
    // alone.
    EXPECT_EQ(rebasePath(QStringLiteral("/x/Containers/Data/Application/11111111-1111-1111-1111-111111111111"), root),
              root);
    EXPECT_EQ(rebasePath(QStringLiteral("/plain/path"), root), std::nullopt);
}

// ---- file paths read back from rows ----

class CachedFilePathsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    QString path(const QString& relative) const { return dir_.filePath(relative); }
    // Creates the file with its parent directories. A failed assertion here leaves only this
    // helper, not the calling test, though the test is still marked as failed.
    void touch(const QString& relative)
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    QTemporaryDir dir_;
};

// Being inside a root is decided by where a path really leads, not by how its text begins.
TEST_F(CachedFilePathsTest, OnlyFilesInsideTheAudioRootsAreDeleted)
{
    touch(QStringLiteral("cache/a.opus"));
    // Goes together with its audio file, but is not counted as a deletion of its own.
    touch(QStringLiteral("cache/a.opus.mime"));
    touch(QStringLiteral("outside/secret.txt"));
    // Shares the leading text cache with the root but is a sibling directory, so comparing bare
    // string prefixes would wrongly let it through.
    touch(QStringLiteral("cache-other/b.opus"));
    // The link lies inside the root while its target lies outside, so the path has to be resolved
    // before it is judged.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("outside/secret.txt")), path(QStringLiteral("cache/link.opus"))));
    const QStringList roots{path(QStringLiteral("cache"))};

    const CachedFileDeletion result = deleteCachedFiles(
        {path(QStringLiteral("cache/a.opus")), path(QStringLiteral("cache/../outside/secret.txt")),
         path(QStringLiteral("cache/link.opus")), path(QStringLiteral("cache-other/b.opus")),
         path(QStringLiteral("cache")), path(QStringLiteral("cache/missing.opus"))},
        roots);

    // Of six paths one is deleted and four are refused: the climb through the parent directory,
    // the link, the sibling directory and the root itself. The missing file is counted as neither.
    EXPECT_EQ(result.deleted, 1);
    EXPECT_EQ(result.refused.size(), 4);
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cache/a.opus"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("cache/a.opus.mime"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("outside/secret.txt"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("cache-other/b.opus"))));
    EXPECT_TRUE(QFileInfo(path(QStringLiteral("cache"))).isDir());
    // Without any root nothing can be inside one, so everything is refused.
    EXPECT_TRUE(deleteCachedFiles({path(QStringLiteral("outside/secret.txt"))}, {}).refused.size() == 1);
}

// A file is called missing only when its root is there to be looked at. If the root is absent, say
// on a drive that is not plugged in, the download may still exist and must be reported
// differently.
TEST_F(CachedFilePathsTest, AFileUnderAMissingDownloadRootIsNotTakenForMissing)
{
    touch(QStringLiteral("downloads/here.flac"));
    // The album directory exists without its file, whereas the usb-drive root is never created.
    QDir().mkpath(path(QStringLiteral("downloads/album")));
    const QStringList roots{path(QStringLiteral("downloads")), path(QStringLiteral("usb-drive/Music"))};
    const auto row = [](const QString& file, CacheType type = CacheType::permanent) {
        CachedTracksTableData data;
        data.songId = file;
        data.filePath = file;
        data.cacheType = type;
        return data;
    };
    struct Case {
        QString file;
        CachedFileState state;
    };
    // Two files are gone from a root that exists, one lies under a root that does not, and one is
    // under no known root, which is treated like an unavailable root and not like a lost file.
    const Case cases[] = {
        {path(QStringLiteral("downloads/here.flac")), CachedFileState::present},
        {path(QStringLiteral("downloads/album/gone.flac")), CachedFileState::missing},
        {path(QStringLiteral("usb-drive/Music/a/b.flac")), CachedFileState::rootUnavailable},
        {path(QStringLiteral("unknown/drive/c.flac")), CachedFileState::rootUnavailable},
        {path(QStringLiteral("downloads/gone-too.flac")), CachedFileState::missing},
    };
    QList<CachedTracksTableData> rows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        EXPECT_EQ(cachedFileState(row(c.file), roots), c.state);
        rows.append(row(c.file));
    }
    // This file does not exist either, but the check concerns permanent downloads only, so the
    // missing count stays at 2.
    rows.append(row(path(QStringLiteral("downloads/rolling.opus")), CacheType::rolling));
    const PermanentFileCheck check = checkPermanentFiles(rows, roots);
    EXPECT_EQ(check.missing.size(), 2);
    EXPECT_EQ(check.rootUnavailable.size(), 2);
}

} // namespace
} // namespace tarlo
