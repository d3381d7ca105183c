/*
 * Runs a library cache reset on a test database and real files, then checks which files and rows
 * are left. The fixture builds the service with operations that only record their call in steps_,
 * so the order of the steps can be compared afterwards. A second test lets one operation throw and
 * expects the exception to come out of the reset task.
 */
#include "features/cache/data/library_cache_reset_service.h"

#include "database/dao_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

class LibraryCacheResetTest : public DaoTest {
protected:
    QString makeFile(const QString& path)
    {
        // Opening a file for writing does not create missing directories, so the parent path has
        // to exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("bytes");
        return path;
    }
    LibraryCacheResetService service()
    {
        LibraryCacheResetService::Operations operations;
        operations.clearCoverArtCaches = [this]() -> QCoro::Task<void> {
            steps_ << QStringLiteral("covers");
            co_return;
        };
        operations.clearIntegrationLibraryCache = [this]() -> QCoro::Task<void> {
            // The count is taken when the step runs, not when the service is built, so the
            // recorded text shows how many songs were left at that point.
            steps_ << QStringLiteral("integrations:%1").arg(count(QStringLiteral("SELECT COUNT(*) FROM songs")));
            co_return;
        };
        operations.rollingRoots = {cacheDir()};
        return LibraryCacheResetService(*db_, operations);
    }
    QString cacheDir() const { return dir_.filePath(QStringLiteral("cache")); }

    QStringList steps_;
};

TEST_F(LibraryCacheResetTest, RollingFilesAndTheirCompanionsGoWhilePermanentDownloadsStay)
{
    addSong(QStringLiteral("r"));
    addSong(QStringLiteral("p"));
    addSong(QStringLiteral("gone"));
    addSong(QStringLiteral("other"));
    // This mark sets "gone" apart from "p": both have permanent downloads, but only the song
    // deleted on the server keeps its row in songs.
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 1 WHERE id = 'gone'"));
    const QString rolling = makeFile(QDir(cacheDir()).filePath(QStringLiteral("r.mp3")));
    // The companions carry the full track name plus a suffix, as in r.mp3.part, and have no row of
    // their own in cached_tracks.
    makeFile(rolling + QStringLiteral(".part"));
    makeFile(rolling + QStringLiteral(".mime"));
    addCachedTrack(QStringLiteral("r"), QStringLiteral("rolling"), rolling);
    // A stored path outside the cache is never deleted; its row goes.
    const QString outside = makeFile(dir_.filePath(QStringLiteral("elsewhere/x.mp3")));
    addCachedTrack(QStringLiteral("other"), QStringLiteral("rolling"), outside);
    const QString permanent = makeFile(dir_.filePath(QStringLiteral("permanent/p.mp3")));
    addCachedTrack(QStringLiteral("p"), QStringLiteral("permanent"), permanent);
    const QString deleted = makeFile(dir_.filePath(QStringLiteral("permanent/gone.mp3")));
    addCachedTrack(QStringLiteral("gone"), QStringLiteral("permanent"), deleted);

    // The named variable keeps the service and its operations alive until runTask has finished the
    // coroutine.
    auto reset = service();
    runTask(reset.reset());

    EXPECT_FALSE(QFileInfo::exists(rolling));
    EXPECT_FALSE(QFileInfo::exists(rolling + QStringLiteral(".part")));
    EXPECT_FALSE(QFileInfo::exists(rolling + QStringLiteral(".mime")));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_TRUE(QFileInfo::exists(permanent));
    EXPECT_TRUE(QFileInfo::exists(deleted));
    // Both rolling rows are gone, while "p" keeps its download row although its song is removed
    // below.
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM cached_tracks ORDER BY song_id")),
              (QStringList{QStringLiteral("gone"), QStringLiteral("p")}));
    // The server-deleted download keeps its song; the rest waits for the rebuild.
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs ORDER BY id")), (QStringList{QStringLiteral("gone")}));
    // Four songs were added and the integration step counted one, so the songs are cleared before
    // that step, and the covers come before it too.
    EXPECT_EQ(steps_, (QStringList{QStringLiteral("covers"), QStringLiteral("integrations:1")}));
}

TEST_F(LibraryCacheResetTest, AFailingStepReachesTheCaller)
{
    LibraryCacheResetService::Operations operations;
    operations.clearCoverArtCaches = []() -> QCoro::Task<void> {
        throw std::runtime_error("cover cache locked");
        // Never reached, but it makes the lambda a coroutine: the exception is then stored in the
        // task and thrown again to whoever awaits it, instead of leaving the plain call.
        co_return;
    };
    operations.rollingRoots = {cacheDir()};
    LibraryCacheResetService reset(*db_, operations);
    EXPECT_THROW(runTask(reset.reset()), std::runtime_error);
}

} // namespace
} // namespace tarlo::test
