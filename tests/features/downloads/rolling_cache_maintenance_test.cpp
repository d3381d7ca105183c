/*
 * Exercises the upkeep of the rolling cache on a real temporary directory and a test database:
 * eviction, pruning, the orphan sweep and registration. The fixture's file and row helpers build
 * the two sides separately, so a test can make them disagree, with a row that has no file, a file
 * that has no row, or a row that names a file elsewhere. After one manager call, the tests compare
 * which rows and which files are left. A second temporary directory holds files that the manager
 * must leave alone.
 */
#include "database/dao_test_fixture.h"
#include "database/daos/cache_dao.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "support/logged_warnings.h"
#include "support/task_runner.h"

#include "common/file_system_exception.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace tarlo {
namespace {

using namespace tarlo::test;

class RollingCacheMaintenanceTest : public DaoTest {
protected:
    void SetUp() override
    {
        // The base fixture opens the database first, because the manager and the DAO are both
        // built on db_.
        DaoTest::SetUp();
        ASSERT_TRUE(root_.isValid());
        manager_ = std::make_unique<RollingCacheManager>(*db_, root_.path());
        dir_ = manager_->directory();
        cache_ = std::make_unique<CacheDao>(*db_);
    }

    // A file of `size` bytes in the rolling directory (or at `path`), aged.
    QString file(const QString& name, qint64 size, int ageMinutes = 0, const QByteArray& head = {})
    {
        // A name that starts with a slash is taken as a full path, which is how tests place files
        // outside the directory.
        const QString path = name.startsWith(QLatin1Char('/')) ? name : dir_ + QLatin1Char('/') + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        QByteArray bytes = head;
        // The head counts towards the size: a 300 byte file with a 50 byte head gets 250 bytes of
        // padding. A size smaller than the head adds nothing and leaves the head whole.
        bytes.append(QByteArray(std::max<qint64>(0, size - head.size()), 'a'));
        f.write(bytes);
        // The bytes must reach the file before its time is set. A buffered write during close
        // would move the modification time back to now.
        f.flush();
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60LL * ageMinutes), QFileDevice::FileModificationTime);
        f.close();
        return path;
    }

    void row(const QString& songId, const QString& path, qint64 size, int accessedMinutesAgo,
             CacheType type = CacheType::rolling)
    {
        // The song row goes in before the cached track that refers to it. OR IGNORE allows the
        // same song id to be used again within a test.
        runTask(db_->write([songId](Connection& c) {
            executeStatement(c, QStringLiteral("INSERT OR IGNORE INTO songs (id, title) VALUES (?, ?)"), {songId, songId});
            return 0;
        }));
        // The format is always "opus" whatever the file is called, and the size is the one given,
        // not measured. Neither is compared with the disk here.
        auto change = CachedTracksTableCompanion::insert(songId, path, size, QStringLiteral("opus"),
                                                         QDateTime::currentDateTimeUtc().addSecs(-60LL * accessedMinutesAgo),
                                                         type, DownloadStatus::complete);
        runTask(cache_->upsertCachedTrack(change));
    }

    // Returns ids with the least recently used first, so comparisons also check the order.
    QStringList rollingSongIds()
    {
        QStringList ids;
        for (const auto& r : runTask(cache_->getRollingTracksLeastRecentFirst())) {
            ids << r.songId;
        }
        return ids;
    }

    // Declared before the manager, so that on destruction the manager goes first and the folder is
    // removed after it.
    QTemporaryDir root_;
    QTemporaryDir outside_;
    QString dir_;
    std::unique_ptr<RollingCacheManager> manager_;
    std::unique_ptr<CacheDao> cache_;
};

TEST_F(RollingCacheMaintenanceTest, TheDirectoryIsPrivateAndAPlantedLinkIsRefused)
{
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(dir_).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    QTemporaryDir other;
    ASSERT_TRUE(QFile::link(outside_.path(), other.path() + QStringLiteral("/rolling")));
    // Construction succeeds even with the link in place; the refusal comes when the directory is
    // asked for.
    RollingCacheManager planted(*db_, other.path());
    EXPECT_THROW(planted.directory(), FileSystemException);
}

TEST_F(RollingCacheMaintenanceTest, OnlyPathsDirectlyInsideTheDirectoryCount)
{
    // None of these files exists, so the answer depends on the path alone. Dot segments are
    // resolved before the comparison, and a subfolder does not count. The last case is a sibling
    // whose name merely begins with the directory's name, which a comparison of prefixes without
    // the slash would let in.
    const struct {
        QString path;
        bool inside;
    } cases[] = {
        {dir_ + QStringLiteral("/a.opus"), true},
        {dir_ + QStringLiteral("/./a.opus"), true},
        {dir_ + QStringLiteral("/../a.opus"), false},
        {dir_ + QStringLiteral("/sub/a.opus"), false},
        {dir_, false},
        {QStringLiteral("a.opus"), false},
        {outside_.path() + QStringLiteral("/a.opus"), false},
        {dir_ + QStringLiteral("x/a.opus"), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(manager_->isRollingFilePath(c.path), c.inside) << c.path.toStdString();
    }
}

TEST_F(RollingCacheMaintenanceTest, EvictionKeepsTheBudgetAndSparesProtectedSongs)
{
    // Four files of 100 bytes make a total of 400, last used 50, 40, 30 and 10 minutes ago.
    row(QStringLiteral("old"), file(QStringLiteral("old.opus"), 100), 100, 50);
    row(QStringLiteral("kept"), file(QStringLiteral("kept.opus"), 100), 100, 40);
    row(QStringLiteral("mid"), file(QStringLiteral("mid.opus"), 100), 100, 30);
    row(QStringLiteral("new"), file(QStringLiteral("new.opus"), 100), 100, 10);
    runTask(manager_->enforceBudget({}, 0));
    EXPECT_EQ(rollingSongIds().size(), 4) << "a budget of 0 evicts nothing";
    runTask(manager_->enforceBudget({}, 400));
    EXPECT_EQ(rollingSongIds().size(), 4) << "a total equal to the budget evicts nothing";
    // The two oldest songs are protected, so eviction passes over them and takes "mid" and then
    // "new": 400, 300, 200. It does not matter that these were used more recently.
    runTask(manager_->enforceBudget({QStringLiteral("old"), QStringLiteral("kept")}, 200));
    EXPECT_EQ(rollingSongIds(), (QStringList{QStringLiteral("old"), QStringLiteral("kept")}));
    EXPECT_TRUE(QFileInfo::exists(dir_ + QStringLiteral("/old.opus")));
    EXPECT_FALSE(QFileInfo::exists(dir_ + QStringLiteral("/mid.opus")));
    EXPECT_FALSE(QFileInfo::exists(dir_ + QStringLiteral("/new.opus")));
}

TEST_F(RollingCacheMaintenanceTest, ARowNamingAFileElsewhereLosesOnlyItsRow)
{
    const QString foreign = file(outside_.path() + QStringLiteral("/precious.flac"), 100);
    // As text this path begins with the cache directory, but it resolves to a place two levels
    // above. The file is created at the resolved location.
    const QString escaping = dir_ + QStringLiteral("/../../precious2.flac");
    file(QDir::cleanPath(escaping), 100);
    row(QStringLiteral("f"), foreign, 100, 50);
    row(QStringLiteral("e"), escaping, 100, 40);
    // A budget of 1 against a total of 200 forces both rows out, so both paths go through the
    // deletion check.
    runTask(manager_->enforceBudget({}, 1));
    EXPECT_TRUE(rollingSongIds().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(foreign));
    EXPECT_TRUE(QFileInfo::exists(QDir::cleanPath(escaping)));
    // Asked directly, the deletion also declines a foreign path and answers 0.
    EXPECT_EQ(manager_->deleteRollingFile(foreign), 0);
    EXPECT_TRUE(QFileInfo::exists(foreign));
    QFile::remove(QDir::cleanPath(escaping));
}

// A stream cut short leaves a part of the song in the rolling cache: it goes,
// row and file, under the song's newest id; a permanent download stays.
TEST_F(RollingCacheMaintenanceTest, EvictingACutSongDropsOnlyItsRollingFile)
{
    // The row and the file are judged separately. A rolling row that names a file elsewhere goes
    // while that file stays, and a permanent download keeps both.
    const struct {
        const char* name;
        CacheType type;
        bool inside;
        bool aliased;
        bool fileKept;
        bool rowKept;
    } cases[] = {
        {"rolling file", CacheType::rolling, true, false, false, false},
        {"rolling file under the newest id", CacheType::rolling, true, true, false, false},
        {"permanent download", CacheType::permanent, true, false, true, true},
        {"row naming a file elsewhere", CacheType::rolling, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The id is built from the case name, which keeps the cases apart although they share one
        // database.
        const QString id = QString::fromUtf8(c.name).replace(QLatin1Char(' '), QLatin1Char('_'));
        const QString name = id + QStringLiteral(".opus");
        const QString path = c.inside ? file(name, 100) : file(outside_.path() + QLatin1Char('/') + name, 100);
        row(id, path, 100, 5, c.type);
        // The companion file always lies in the rolling directory, even when the song's file does
        // not. It is expected to go only together with the song's file.
        file(name + QStringLiteral(".mime"), 10);
        QString asked = id;
        if (c.aliased) {
            // The eviction is requested under the old id, while the row and the file are stored
            // under the new one.
            asked = QStringLiteral("old_") + id;
            exec(QStringLiteral("INSERT INTO entity_identity_aliases (entity_type, old_id, new_id, match_reason, "
                                "matched_at) VALUES ('song', ?, ?, 'test', 10)"),
                 {asked, id});
        }
        runTask(manager_->evictRollingSong(asked));
        EXPECT_EQ(QFileInfo::exists(path), c.fileKept);
        EXPECT_EQ(QFileInfo::exists(dir_ + QLatin1Char('/') + name + QStringLiteral(".mime")), c.fileKept);
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks WHERE song_id = ?"), {id}),
                  c.rowKept ? 1 : 0);
    }
}

TEST_F(RollingCacheMaintenanceTest, StartUpPruneDropsErrorAnswersAndMissingFiles)
{
    // An error answer from the server that was saved as if it were audio.
    const QByteArray envelope = R"({"subsonic-response":{"status":"failed","error":{"code":70}}})";
    row(QStringLiteral("small"), file(QStringLiteral("small.opus"), 1024, 0, envelope), 1024, 30);
    // Starts with the same envelope as the small file but is 100 KiB long. It stays, so the size
    // counts as well as the content.
    row(QStringLiteral("large"), file(QStringLiteral("large.opus"), 100 * 1024, 0, envelope), 100 * 1024, 20);
    // Only a row is made here; the file is missing from the start.
    row(QStringLiteral("gone"), dir_ + QStringLiteral("/gone.opus"), 10, 10);
    runTask(manager_->pruneRollingEntries());
    EXPECT_EQ(rollingSongIds(), QStringList{QStringLiteral("large")});
    EXPECT_FALSE(QFileInfo::exists(dir_ + QStringLiteral("/small.opus")));
}

// A permanent file is gone only from a folder that holds the downloads; a
// custom folder's drive that is not mounted leaves an empty mount point,
// which keeps its rows. So does an earlier folder that is not there.
TEST_F(RollingCacheMaintenanceTest, ThePermanentPruneDropsOnlyFilesGoneFromTheirFolder)
{
    const QString application = outside_.filePath(QStringLiteral("app"));
    const QString mountPoint = outside_.filePath(QStringLiteral("mnt"));
    const QString mounted = outside_.filePath(QStringLiteral("mounted"));
    const QString earlier = outside_.filePath(QStringLiteral("earlier"));
    for (const QString& folder : {application, mountPoint, mounted, earlier}) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    // The manifest marks this folder as one that really holds downloads. The empty mount point
    // gets none.
    file(mounted + QStringLiteral("/.tarlo-downloads.sqlite"), 10);
    // A missing file drops its row in the application folder, or in the current custom folder when
    // the manifest is present. The last case lies in neither of the two, so it stays although the
    // current custom folder does have its manifest.
    const struct {
        const char* song;
        QString folder;
        std::optional<QString> custom;
        bool kept;
    } cases[] = {
        {"in the application folder", application, std::nullopt, false},
        {"on an empty mount point", mountPoint, mountPoint, true},
        {"in a custom folder with its manifest", mounted, mounted, false},
        {"in an earlier folder without one", earlier, mounted, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.song);
        // Clears the row that the previous case may have kept, so the count below belongs to this
        // case alone.
        runTask(db_->execute(QStringLiteral("DELETE FROM cached_tracks")));
        // Neither the file nor its "A" folder is created. What differs between the cases is the
        // folder above them.
        row(QStringLiteral("perm"), c.folder + QStringLiteral("/A/missing.flac"), 10, 5, CacheType::permanent);
        // A new manager per case, because the roots come from a callback that describes this
        // case's folders.
        RollingCacheManager manager(*db_, root_.path(), {}, {}, [&] {
            return PermanentDownloadRoots{application, c.custom};
        });
        // Marks the place in the log, so that messages from earlier passes are not counted.
        const qint64 mark = lastInfoMark();
        runTask(manager.prunePermanentMissing());
        EXPECT_EQ(runTask(cache_->getPermanentTracks()).size(), c.kept ? 1 : 0);
        // The count is logged on every pass, none pruned included.
        EXPECT_EQ(infosAfter(mark, QStringLiteral("Pruned ")),
                  QStringList{QStringLiteral("Pruned %1 permanent cache entries with missing files.").arg(c.kept ? 0 : 1)});
    }
}

TEST_F(RollingCacheMaintenanceTest, TheSweepDeletesOnlyOldRegularFilesDirectlyInside)
{
    // Five hours old, far past any age limit met here, but its row protects it.
    const QString known = file(QStringLiteral("known.opus"), 10, 300);
    row(QStringLiteral("k"), known, 10, 1);
    // Partial files are judged by age: 60 minutes is kept and 180 is deleted, as a recent one may
    // still be being written.
    const QString freshPart = file(QStringLiteral("x.opus.part"), 10, 60);
    const QString oldPart = file(QStringLiteral("y.opus.part"), 10, 180);
    // A temporary name with further parts after ".part" is swept like a plain partial file.
    const QString oldTemporary = file(QStringLiteral("z.opus.part.4242.3"), 10, 180);
    const QString orphan = file(QStringLiteral("orphan.opus"), 10, 180);
    const QString orphanMime = file(QStringLiteral("orphan.opus.mime"), 10, 180);
    // A finished file without a row gets time too, since it may not have been registered yet: 30
    // minutes stays and 180 goes.
    const QString youngOrphan = file(QStringLiteral("young.opus"), 10, 30);
    // A companion without its audio file gets no such time and goes after one minute.
    const QString loneMime = file(QStringLiteral("lone.opus.mime"), 10, 1);
    // A link to a file elsewhere, and a directory with a file in it.
    const QString target = file(outside_.path() + QStringLiteral("/target.flac"), 10, 300);
    // The target is old enough to be swept, so a sweep that followed the link would find a reason
    // to delete.
    ASSERT_TRUE(QFile::link(target, dir_ + QStringLiteral("/link.opus")));
    ASSERT_TRUE(QDir(dir_).mkdir(QStringLiteral("sub")));
    // Old and without a row, but one level down, where the sweep does not reach.
    const QString nested = file(QStringLiteral("sub/nested.opus"), 10, 300);

    runTask(manager_->sweepOrphans());
    EXPECT_TRUE(QFileInfo::exists(known));
    EXPECT_TRUE(QFileInfo::exists(freshPart));
    EXPECT_FALSE(QFileInfo::exists(oldPart));
    EXPECT_FALSE(QFileInfo::exists(oldTemporary));
    EXPECT_FALSE(QFileInfo::exists(orphan));
    EXPECT_FALSE(QFileInfo::exists(orphanMime));
    EXPECT_TRUE(QFileInfo::exists(youngOrphan));
    EXPECT_FALSE(QFileInfo::exists(loneMime));
    // Looks at the link itself. An existence check would follow it and report on the target.
    EXPECT_TRUE(QFileInfo(dir_ + QStringLiteral("/link.opus")).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_TRUE(QFileInfo::exists(nested));
}

TEST_F(RollingCacheMaintenanceTest, RegistrationStoresTheFileAndDiscardsAnErrorAnswer)
{
    // Both songs exist beforehand, so a missing row for "bad" later on comes from the discard and
    // not from an unknown song.
    runTask(db_->write([](Connection& c) {
        executeStatement(c, QStringLiteral("INSERT INTO songs (id, title) VALUES ('r', 'r'), ('bad', 'bad')"), {});
        return 0;
    }));
    const QString good = file(QStringLiteral("good.mp3"), 2048);
    // No format is given, so "mp3" has to come from the file name. The size is not passed either
    // and is read from the disk as 2048.
    runTask(manager_->registerRollingFile(192, good, std::nullopt, QStringLiteral("r")));
    const auto stored = runTask(cache_->getCachedTrack(QStringLiteral("r")));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->fileSize, 2048);
    EXPECT_EQ(stored->format, QStringLiteral("mp3"));
    EXPECT_EQ(stored->bitRate, 192);
    const QString bad = file(QStringLiteral("bad.mp3"), 300, 0, R"({"subsonic-response":{"status":"failed"}})");
    // A format is given here, yet the content decides: the file is deleted and no row is written.
    runTask(manager_->registerRollingFile(std::nullopt, bad, QStringLiteral("mp3"), QStringLiteral("bad")));
    EXPECT_FALSE(runTask(cache_->getCachedTrack(QStringLiteral("bad"))));
    EXPECT_FALSE(QFileInfo::exists(bad));
    // A path outside the directory is never registered.
    const QString foreign = file(outside_.path() + QStringLiteral("/f.mp3"), 2048);
    // This file is large enough and holds no error text, so only its location can keep it from
    // being registered.
    runTask(manager_->registerRollingFile(std::nullopt, foreign, std::nullopt, QStringLiteral("bad")));
    EXPECT_FALSE(runTask(cache_->getCachedTrack(QStringLiteral("bad"))));
}

} // namespace
} // namespace tarlo
