/*
 * Seeds songs, cached tracks and queue rows through small helpers, runs one worker request or
 * removal to its end with runTask, then compares the tables and the files on disk with what should
 * be left. The relink and flush hooks go into the service inputs before the service is created,
 * but they read fixture members at call time, so a test can change their behaviour later. The
 * flush hook also runs off the test thread, which is why its replacement function sits behind a
 * mutex.
 */
#include "features/downloads/download_worker_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <mutex>
#include <stdexcept>

#include <unistd.h>

namespace tarlo::test {
namespace {

// Requests and removals on a real database and download folder; the network
// is down, so the rows stay as the requests wrote them.
class DownloadRequestsTest : public DownloadWorkerTest {
protected:
    // The base SetUp comes first, and both hooks must be set before createService, because the
    // inputs are moved into it and cannot be changed from here afterwards.
    void SetUp() override
    {
        DownloadWorkerTest::SetUp();
        DownloadServiceInputs inputs = baseInputs();
        // Maps an id to the part after its first dash, so "ext-lib" becomes "lib"; an id without a
        // dash would map to an empty string. The throw happens inside a coroutine, so it reaches
        // the code that awaits the task and not the plain call.
        inputs.relinkRemoteCopies = [this](QStringList ids) -> QCoro::Task<QHash<QString, QString>> {
            if (relinkFails_) {
                throw std::runtime_error("relink failed");
            }
            QHash<QString, QString> mapped;
            for (const QString& id : ids) {
                mapped.insert(id, id.section(QLatin1Char('-'), 1));
            }
            co_return mapped;
        };
        inputs.options.syncPartFile = [this](int fd, const QString& path) {
            // The copy's flush runs on a pool thread.
            std::lock_guard lock(syncMutex_);
            // The replacement runs with syncMutex_ held, so it must not lock that mutex itself. It
            // has to behave like fsync: 0 on success, -1 with errno set on failure.
            return syncPartFile_ ? syncPartFile_(fd, path) : ::fsync(fd);
        };
        createService(std::move(inputs));
    }

    // Creates the missing parent folders and writes five bytes, the size the tests later expect of
    // copies and store as file_size. It returns the path so that a call can stand inside another
    // expression. The open is checked with EXPECT because ASSERT cannot be used in a function that
    // returns a value.
    QString write(const QString& path)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("audio");
        return path;
    }
    // The source is flac at 900, the same values addPermanent uses by default, so a copy added
    // with the defaults matches the song's own quality.
    void addFlac(const QString& id, std::optional<QString> album = std::nullopt)
    {
        addSong(id, album);
        exec(QStringLiteral("UPDATE songs SET suffix = 'flac', bit_rate = 900, size = 1000 WHERE id = ?"), {id});
    }
    // Passing std::nullopt as the bit rate is not the same as leaving it out: it stores an unknown
    // rate, while the default is 900.
    void addPermanent(const QString& songId, const QString& path, const QString& format = QStringLiteral("flac"),
                      std::optional<qint64> bitRate = 900)
    {
        addPermanentTrack(songId, path, format, bitRate);
    }
    // Priority 5 marks a seeded row. Rows written by the requests in these tests have priority 0,
    // so an untouched row can be told from a rewritten one.
    void addQueueRow(const QString& songId, const QString& status)
    {
        exec(QStringLiteral("INSERT INTO download_queue (song_id, status, added_at, priority) VALUES (?, ?, 1, 5)"),
             {songId, status});
    }
    // Gives one "song:status:priority:quality" string per row, such as "low:queued:0:320".
    // COALESCE is needed because joining with a NULL quality would make the whole string NULL.
    // Sorting by song_id keeps the result independent of the order of insertion.
    QStringList queueRows()
    {
        return texts(QStringLiteral("SELECT song_id || ':' || status || ':' || priority || ':' || COALESCE(quality, '-') "
                                    "FROM download_queue ORDER BY song_id"));
    }

    bool relinkFails_ = false;
    // Shared by the test thread, which swaps syncPartFile_, and the pool thread, which calls it.
    std::mutex syncMutex_;
    // Called under syncMutex_; none for fsync.
    std::function<int(int, const QString&)> syncPartFile_;
};

TEST_F(DownloadRequestsTest, OneSongIsQueuedOnlyWhenNothingAlreadyCoversIt)
{
    addFlac(QStringLiteral("running"));
    addQueueRow(QStringLiteral("running"), QStringLiteral("downloading"));
    addFlac(QStringLiteral("failed"));
    addQueueRow(QStringLiteral("failed"), QStringLiteral("failed"));
    addFlac(QStringLiteral("have"));
    addPermanent(QStringLiteral("have"), QDir(root()).filePath(QStringLiteral("have.flac")));
    addFlac(QStringLiteral("forced"));
    addPermanent(QStringLiteral("forced"), QDir(root()).filePath(QStringLiteral("forced.flac")));
    addFlac(QStringLiteral("gone"));
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 1 WHERE id = 'gone'"));

    // The trailing true gets "forced" queued in spite of its permanent copy, but it does not
    // restart "running", whose download is already under way.
    runTask(worker_->downloadSong(QStringLiteral("running"), std::nullopt, std::nullopt, std::nullopt, true));
    runTask(worker_->downloadSong(QStringLiteral("failed"), std::nullopt, std::nullopt));
    runTask(worker_->downloadSong(QStringLiteral("have"), std::nullopt, std::nullopt));
    runTask(worker_->downloadSong(QStringLiteral("forced"), std::nullopt, std::nullopt, std::nullopt, true));
    runTask(worker_->downloadSong(QStringLiteral("gone"), std::nullopt, std::nullopt));

    // "failed" moved from priority 5 to 0, so its old row was queued afresh, while "running" still
    // has 5. "have" and "gone" are missing because one has a good enough copy and the other is
    // deleted on the server.
    EXPECT_EQ(queueRows(), (QStringList{QStringLiteral("failed:queued:0:-"), QStringLiteral("forced:queued:0:-"),
                                        QStringLiteral("running:downloading:5:-")}));
}

TEST_F(DownloadRequestsTest, ListsAreDeduplicatedRelinkedAndJudgedByTheQualityOfExistingCopies)
{
    struct Case {
        const char* id;
        std::optional<qint64> storedBitRate; // none: no permanent copy
        const char* storedFormat;
        bool queued;
    };
    // Requests for 320 kbps mp3.
    const Case cases[] = {
        {"low", 128, "mp3", true},
        {"high", 320, "mp3", false},
        {"unknownRate", std::nullopt, "mp3", false},
        {"none", -1, "", true},
    };
    QStringList ids;
    for (const Case& c : cases) {
        const QString id = QString::fromLatin1(c.id);
        addFlac(id);
        // Only -1 means that no copy is stored. A missing rate still adds a permanent copy, one
        // whose bit rate is unknown.
        if (!c.storedBitRate || *c.storedBitRate >= 0) {
            addPermanent(id, QDir(root()).filePath(id + QStringLiteral(".mp3")), QString::fromLatin1(c.storedFormat),
                         c.storedBitRate);
        }
        // Each id goes in twice, so a list that was not deduplicated could show up in the returned
        // count.
        ids << id << id;
    }
    addFlac(QStringLiteral("lib"));
    ids << QStringLiteral("ext-lib");
    const int added = runTask(worker_->downloadSongs(ids, QStringLiteral("mp3"), QStringLiteral("320")));
    // "low" counts because 128 is below 320, "none" because it has no copy, and "lib" because
    // "ext-lib" was relinked to it. "high" already meets 320, and a copy of unknown rate is
    // accepted as it is.
    EXPECT_EQ(added, 3);
    EXPECT_EQ(queueRows(), (QStringList{QStringLiteral("lib:queued:0:320"), QStringLiteral("low:queued:0:320"),
                                        QStringLiteral("none:queued:0:320")}));

    // A failing relink leaves the outside ids as they are.
    relinkFails_ = true;
    EXPECT_EQ(runTask(worker_->downloadSongs({QStringLiteral("ext-x")}, std::nullopt, std::nullopt)), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE song_id = 'ext-x'")), 1);
}

// A rolling-cache copy of the song's own file is copied into the download
// folder instead of fetched again; never while maintenance holds the folder.
TEST_F(DownloadRequestsTest, RollingCopyIsPromotedInsteadOfFetched)
{
    for (const char* id : {"r", "held"}) {
        const QString song = QString::fromLatin1(id);
        addSong(song);
        // Format and bit rate equal those of the cached row below, which is what makes the rolling
        // copy count as the song's own file.
        exec(QStringLiteral("UPDATE songs SET suffix = 'mp3', bit_rate = 320 WHERE id = ?"), {song});
        const QString rolling = write(dir_.filePath(QStringLiteral("rolling/%1.mp3").arg(song)));
        write(rolling + QStringLiteral(".mime"));
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, bit_rate, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, 5, 'mp3', 320, 1, 'rolling', 'complete')"),
             {song, rolling});
    }
    runTask(worker_->downloadSong(QStringLiteral("r"), std::nullopt, std::nullopt));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 0);
    // value(0) gives an empty string when no row was registered, so the check below fails cleanly
    // instead of reading past the end of the list.
    const QString path =
        texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = 'r' AND cache_type = 'permanent'")).value(0);
    ASSERT_TRUE(path.startsWith(root())) << path.toStdString();
    QFile copy(path);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("audio"));
    // Promotion leaves no second copy behind: the rolling file and its .mime companion are both
    // gone once the permanent one is registered.
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("rolling/r.mp3"))));
    EXPECT_FALSE(QFileInfo::exists(dir_.filePath(QStringLiteral("rolling/r.mp3.mime"))));

    service_->setMaintenanceRunning(true);
    // "held" has the same kind of rolling copy as "r", so the maintenance flag alone makes the
    // difference: the song is queued, counted as 1, and its rolling file stays.
    EXPECT_EQ(runTask(worker_->downloadSongs({QStringLiteral("held")}, std::nullopt, std::nullopt)), 1);
    EXPECT_TRUE(QFileInfo::exists(dir_.filePath(QStringLiteral("rolling/held.mp3"))));
    service_->setMaintenanceRunning(false);
}

// The promoted copy is on the disk before it takes its name and is
// registered; a flush that fails registers nothing and keeps the rolling copy.
TEST_F(DownloadRequestsTest, APromotedRollingCopyReachesTheDiskBeforeItIsPublished)
{
    const struct {
        const char* name;
        bool flushFails;
    } cases[] = {{"flushed", false}, {"the flush fails", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString song = QString::fromLatin1(c.flushFails ? "failing" : "flushed");
        addSong(song);
        exec(QStringLiteral("UPDATE songs SET suffix = 'mp3', bit_rate = 320 WHERE id = ?"), {song});
        const QString rolling = write(dir_.filePath(QStringLiteral("rolling/%1.mp3").arg(song)));
        exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, bit_rate, last_accessed_at, "
                            "cache_type, download_status) VALUES (?, ?, 5, 'mp3', 320, 1, 'rolling', 'complete')"),
             {song, rolling});
        // Records the state at the moment of the flush, since the part file is gone by the time
        // the request returns.
        struct Synced {
            QString path;
            qint64 size = 0;
            bool publishedBefore = false;
        };
        QList<Synced> synced;
        {
            // The inner block releases the lock before the request runs. Holding it across runTask
            // would block the hook on the pool thread, and the request could not finish.
            std::lock_guard lock(syncMutex_);
            syncPartFile_ = [&](int fd, const QString& path) {
                // Cutting off the suffix gives the final name, so "x.mp3.tarlo-part" becomes
                // "x.mp3".
                const QString published = path.chopped(QStringLiteral(".tarlo-part").size());
                synced.append({path, QFileInfo(path).size(), QFileInfo::exists(published)});
                if (c.flushFails) {
                    errno = EIO;
                    return -1;
                }
                return ::fsync(fd);
            };
        }
        runTask(worker_->downloadSong(song, std::nullopt, std::nullopt));
        std::lock_guard lock(syncMutex_);
        // The hook refers to synced and c of this round, so it is removed before they go out of
        // scope, and ahead of the ASSERT, which can leave the test early.
        syncPartFile_ = nullptr;
        ASSERT_EQ(synced.size(), 1);
        EXPECT_TRUE(synced[0].path.endsWith(QStringLiteral(".tarlo-part"))) << synced[0].path.toStdString();
        EXPECT_TRUE(synced[0].path.startsWith(root())) << synced[0].path.toStdString();
        EXPECT_EQ(synced[0].size, 5) << "every byte copied first";
        EXPECT_FALSE(synced[0].publishedBefore);
        EXPECT_FALSE(QFileInfo::exists(synced[0].path)) << "no part file stays";
        const QString published = synced[0].path.chopped(QStringLiteral(".tarlo-part").size());
        const QStringList permanent =
            texts(QStringLiteral("SELECT file_path FROM cached_tracks WHERE song_id = ? AND cache_type = 'permanent'"), {song});
        if (c.flushFails) {
            EXPECT_TRUE(permanent.isEmpty());
            EXPECT_FALSE(QFileInfo::exists(published));
            EXPECT_TRUE(QFileInfo::exists(rolling)) << "the rolling copy is kept";
            EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue WHERE song_id = ?"), {song}), 1)
                << "fetched instead";
        } else {
            EXPECT_EQ(permanent, QStringList{published});
            EXPECT_EQ(QFileInfo(published).size(), 5);
        }
    }
}

TEST_F(DownloadRequestsTest, AlbumWithEveryTrackDownloadedQueuesNothing)
{
    addFlac(QStringLiteral("a1"), QStringLiteral("al"));
    addFlac(QStringLiteral("a2"), QStringLiteral("al"));
    addPermanent(QStringLiteral("a1"), QDir(root()).filePath(QStringLiteral("a1.flac")));
    EXPECT_EQ(runTask(worker_->downloadAlbum(QStringLiteral("al"), std::nullopt, std::nullopt)), 1);
    // Without this the row for "a2" from the first call would remain, and the 0 below could come
    // from that row instead of from the downloaded copies.
    exec(QStringLiteral("DELETE FROM download_queue"));
    addPermanent(QStringLiteral("a2"), QDir(root()).filePath(QStringLiteral("a2.flac")));
    EXPECT_EQ(runTask(worker_->downloadAlbum(QStringLiteral("al"), std::nullopt, std::nullopt)), 0);
    EXPECT_EQ(runTask(worker_->downloadAlbum(QStringLiteral("no-such-album"), std::nullopt, std::nullopt)), 0);
}

TEST_F(DownloadRequestsTest, WorkerLimitIsClampedAndStored)
{
    // The limit is kept between 1 and 4, so 9 becomes 4 and 0 becomes 1, and no value gives 2.
    // That case follows 3, so its 2 cannot be left over from the round before.
    const std::pair<std::optional<qint64>, qint64> cases[] = {{9, 4}, {0, 1}, {3, 3}, {std::nullopt, 2}};
    for (const auto& [given, stored] : cases) {
        runTask(worker_->setMaxConcurrentDownloads(given));
        EXPECT_EQ(service_->maxConcurrent(), stored);
        EXPECT_EQ(count(QStringLiteral("SELECT max_concurrent_downloads FROM app_settings")), stored);
    }
}

TEST_F(DownloadRequestsTest, RemovalDeletesOnlyRegularFilesInsideTheDownloadFolders)
{
    // Ours: the file, its companions and the folder it leaves empty go.
    addFlac(QStringLiteral("ours"));
    const QString ours = write(QDir(root()).filePath(QStringLiteral("Artist/ours.flac")));
    write(ours + QStringLiteral(".mime"));
    addPermanent(QStringLiteral("ours"), ours);
    // Deleted on the server, in no local playlist: the song row goes too.
    addFlac(QStringLiteral("deleted"));
    exec(QStringLiteral("UPDATE songs SET server_deleted_at = 1 WHERE id = 'deleted'"));
    const QString deleted = write(QDir(root()).filePath(QStringLiteral("Other/deleted.flac")));
    addPermanent(QStringLiteral("deleted"), deleted);
    // A stored path outside every download folder: the row goes, the file stays.
    addFlac(QStringLiteral("outside"));
    const QString outside = write(dir_.filePath(QStringLiteral("elsewhere/outside.flac")));
    addPermanent(QStringLiteral("outside"), outside);
    // A link inside the folder pointing out of it: neither is deleted.
    addFlac(QStringLiteral("link"));
    const QString target = write(dir_.filePath(QStringLiteral("elsewhere/target.flac")));
    const QString link = QDir(root()).filePath(QStringLiteral("Artist2/link.flac"));
    QDir().mkpath(QFileInfo(link).absolutePath());
    ASSERT_TRUE(QFile::link(target, link));
    addPermanent(QStringLiteral("link"), link);
    // Queue rows are not touched.
    addQueueRow(QStringLiteral("ours"), QStringLiteral("failed"));

    runTask(worker_->deleteSongDownloads(
        {QStringLiteral("ours"), QStringLiteral("deleted"), QStringLiteral("outside"), QStringLiteral("link")}));

    EXPECT_FALSE(QFileInfo::exists(ours));
    EXPECT_FALSE(QFileInfo::exists(ours + QStringLiteral(".mime")));
    EXPECT_FALSE(QFileInfo::exists(QDir(root()).filePath(QStringLiteral("Artist"))));
    EXPECT_TRUE(QFileInfo(root()).isDir());
    EXPECT_FALSE(QFileInfo::exists(deleted));
    EXPECT_TRUE(QFileInfo::exists(outside));
    // isSymLink looks at the link itself, whereas exists would follow it and report on the target.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    // All four rows are gone, including those of "outside" and "link", whose files were left in
    // place.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM cached_tracks")), 0);
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM songs WHERE id IN ('ours', 'deleted') ORDER BY id")),
              QStringList{QStringLiteral("ours")});
    EXPECT_EQ(queueRows(), QStringList{QStringLiteral("ours:failed:5:-")});
}

TEST_F(DownloadRequestsTest, RemovingADownloadDropsTheCoversNoDownloadShowsAnyMore)
{
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
    for (const char* id : {"gone", "kept", "rolling"}) {
        addFlac(QString::fromLatin1(id));
        exec(QStringLiteral("UPDATE songs SET cover_art = ? WHERE id = ?"),
             {QStringLiteral("cover-%1").arg(QLatin1String(id)), QString::fromLatin1(id)});
        ASSERT_TRUE(runTask(service_->artworkStore().storeBytes(QStringLiteral("cover-%1").arg(QLatin1String(id)), png)));
    }
    addPermanent(QStringLiteral("gone"), write(QDir(root()).filePath(QStringLiteral("A/gone.flac"))));
    addPermanent(QStringLiteral("kept"), write(QDir(root()).filePath(QStringLiteral("A/kept.flac"))));
    exec(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                        "download_status) VALUES ('rolling', '/nowhere/r.flac', 5, 'flac', 1, 'rolling', 'complete')"));
    // Asks the store afresh on each call, so the same cover can be checked before and after a
    // removal.
    const auto stored = [&](const char* cover) {
        return runTask(service_->artworkStore().fileFor(QString::fromLatin1(cover))).has_value();
    };

    // Only a rolling copy went: no download file was removed, nothing is pruned.
    runTask(worker_->deleteSongDownloads({QStringLiteral("rolling")}));
    EXPECT_TRUE(stored("cover-rolling"));

    // Removing a real download file triggers the pruning, which covers more than the removed song:
    // "cover-rolling" outlived the previous call and goes only now, while "kept" still has a
    // download that shows its cover.
    runTask(worker_->deleteSongDownloads({QStringLiteral("gone")}));
    EXPECT_FALSE(stored("cover-gone"));
    EXPECT_TRUE(stored("cover-kept"));
    EXPECT_FALSE(stored("cover-rolling")) << "no download shows it";
}

TEST_F(DownloadRequestsTest, ClearingTheQueueRemovesEveryRow)
{
    addQueueRow(QStringLiteral("a"), QStringLiteral("queued"));
    addQueueRow(QStringLiteral("b"), QStringLiteral("failed"));
    // The retry time lies a minute ahead, so it cannot have run out by itself; the map is empty
    // afterwards only because clearing the queue also drops the waiting times held in memory.
    service_->retryNotBefore().insert(1, QDateTime::currentDateTime().addSecs(60));
    runTask(worker_->clearQueue());
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM download_queue")), 0);
    EXPECT_TRUE(service_->retryNotBefore().isEmpty());
}

} // namespace
} // namespace tarlo::test
