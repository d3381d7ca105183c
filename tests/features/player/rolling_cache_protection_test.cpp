/*
 * Checks which files the rolling cache keeps when it has to shrink. The fixture pairs a real cache
 * directory with database rows and gives the handler a budget of one byte, so a cached song
 * survives only if it is protected. The tests then load or restore a queue, let the start-up
 * maintenance or enforceBudget run, and read back which rows are left. One test also moves the
 * clock to check file ages and last-use stamps.
 */
#include "playback_engine_fixture.h"

#include "database/daos/cache_dao.h"
#include "features/downloads/data/rolling_cache_manager.h"
#include "features/player/data/linux_tarlo_playback_handler.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

class RollingCacheProtectionTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        // Comes first, because the cache below is built on the database of the base fixture.
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(root_.isValid());
        cache_ = std::make_unique<RollingCacheManager>(*db_, root_.path());
        // Points the resolver at the cache directory, so that the files written by cached() are
        // the ones it finds.
        resolver_.fileDir = cache_->directory();
    }

    TarloAudioHandler& startWithCache()
    {
        auto in = inputs();
        in.rollingCache = cache_.get();
        // A single cached file of 100 bytes is already over this, so eviction never stops early
        // because enough room was made.
        in.rollingCacheBudgetBytes = [] { return qint64(1); };
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        return *handler_;
    }

    // Puts a song into the rolling cache as a finished download: a file on disk and a row that
    // names it. The size in the row matches the 100 bytes written.
    void cached(const QString& songId)
    {
        const QString path = cache_->directory() + QLatin1Char('/') + songId + QStringLiteral(".flac");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'a'));
        f.close();
        CacheDao dao(*db_);
        runTask(dao.upsertCachedTrack(CachedTracksTableCompanion::insert(
            songId, path, 100, QStringLiteral("flac"), QDateTime::currentDateTimeUtc(), CacheType::rolling,
            DownloadStatus::complete)));
    }

    QStringList rollingSongIds()
    {
        CacheDao dao(*db_);
        QStringList ids;
        for (const auto& r : runTask(dao.getRollingTracksLeastRecentFirst())) {
            ids << r.songId;
        }
        // The query orders by last use. Sorting by id removes that order, so callers compare only
        // which songs are left.
        ids.sort();
        return ids;
    }

    QTemporaryDir root_;
    std::unique_ptr<RollingCacheManager> cache_;
};

TEST_F(RollingCacheProtectionTest, EverySongTheDecksMayOpenFromTheCacheIsSpared)
{
    auto& handler = startWithCache();
    // Run while the cache is still empty, so the songs cached below meet no eviction but the one
    // this test asks for.
    drive(TarloAudioHandlerTestAccess::cache(handler).startupMaintenance());
    const auto ids = addSongs(6);
    const auto other = addSongs(1, QStringLiteral("gone"));
    for (const auto& id : ids + other) {
        cached(id);
    }
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle();
    const auto protectedIds = handler.protectedCacheSongIds();
    // Far beyond current, next and previous: songs 0 and 5 play from the cache.
    for (const auto& id : ids) {
        EXPECT_TRUE(protectedIds.contains(id)) << id.toStdString();
    }
    EXPECT_FALSE(protectedIds.contains(other.first()));
    // The six protected files hold 600 bytes, far more than the budget of one byte. Protection
    // wins over the budget, and only the song outside the queue is removed.
    runTask(cache_->enforceBudget(protectedIds, 1));
    QStringList expected = ids;
    expected.sort();
    EXPECT_EQ(rollingSongIds(), expected);
}

TEST_F(RollingCacheProtectionTest, TheHandlerContractHandsOutTheCurrentAndNeighbouringSongs)
{
    struct Case {
        const char* name;
        int start;
        bool repeatAll;
        QSet<QString> expected;
    };
    // No song is cached in this test, so the set holds just the current song and its neighbours,
    // unlike the six songs above. Without repeat, the first song has no previous one and the set
    // shrinks to two. With repeat all, s0 and s5 are neighbours.
    const Case cases[] = {
        {"in the middle", 2, false, {"s1", "s2", "s3"}},
        {"at the start without repeat", 0, false, {"s0", "s1"}},
        {"at the start with repeat all the last song is the previous", 0, true, {"s5", "s0", "s1"}},
        {"at the end with repeat all the first song is the next", 5, true, {"s4", "s5", "s0"}},
    };
    const auto ids = addSongs(6);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // What the cache settings hold: the wrapper, seen through the contract.
        LinuxTarloPlaybackHandler wrapper(std::make_unique<TarloAudioHandler>(inputs()), TarloMprisBridgeFactory{});
        TarloPlaybackHandler& handler = wrapper;
        runTask(handler.ready());
        drive(handler.replaceQueue(ids, {.startIndex = c.start}));
        settle();
        drive(handler.setRepeatMode(c.repeatAll ? RepeatModeValue::all : RepeatModeValue::none));
        settle();
        EXPECT_EQ(handler.protectedCacheSongIds(), c.expected);
        runTask(handler.dispose(), 10s);
    }
}

TEST_F(RollingCacheProtectionTest, StartUpMaintenanceSparesTheSavedCurrentAndNextSongs)
{
    const auto ids = addSongs(4);
    for (const auto& id : ids) {
        cached(id);
    }
    PlayQueueDao queue(*db_);
    // Saved before the handler starts, with index 2 as the current song. The maintenance therefore
    // has to take the songs to spare from the stored queue, as nothing has been loaded yet.
    runTask(queue.saveQueue(2, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
    auto& handler = startWithCache();
    drive(TarloAudioHandlerTestAccess::cache(handler).startupMaintenance());
    const auto kept = rollingSongIds();
    EXPECT_TRUE(kept.contains(ids[2]));
    EXPECT_TRUE(kept.contains(ids[3]));
    EXPECT_FALSE(kept.contains(ids[0]));
}

// A song picked while the start-up maintenance reads the saved queue is
// spared by the eviction that follows those reads.
TEST_F(RollingCacheProtectionTest, StartUpEvictionSparesASongPickedWhileItReadsTheSavedQueue)
{
    const auto ids = addSongs(4);
    for (const auto& id : ids) {
        cached(id);
    }
    // The saved queue lives in a database of its own whose reads the test holds.
    QTemporaryDir queueDir;
    ASSERT_TRUE(queueDir.isValid());
    // Only the queue's reads are to be held. The cache and the library stay on db_, so the song
    // lookup further down still gets its answer.
    auto queueDb = openDatabase(queueDir.filePath(QStringLiteral("queue.sqlite")));
    runTask(queueDb->write([ids](Connection& c) {
        for (const auto& id : ids) {
            executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES (?, ?, 180)"),
                             {id, QStringLiteral("Song ") + id});
        }
        return 0;
    }));
    PlayQueueDao queue(*queueDb);
    runTask(queue.saveQueue(0, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
    auto reads = std::make_shared<HeldReads>();
    // Added after the queue is saved, so that the preparation itself is not held up.
    queueDb->addInterceptor(reads);

    auto in = inputs();
    in.rollingCache = cache_.get();
    in.rollingCacheBudgetBytes = [] { return qint64(1); };
    in.playQueueDao = &queue;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    auto& handler = *handler_;
    runTask(handler.ready());
    // The maintenance and the queue restore both wait on their reads.
    const bool bothWait = waitUntil([&] { return reads->waiting() >= 2; }, 10s);
    const auto row = *runTask(library_->getSongById(ids[2]));
    // The saved current and next songs are 0 and 1, so song 2 can be spared only through this
    // pick. It comes after the maintenance began reading, so the set of songs to spare must be
    // taken after those reads.
    handler.markSelectionLoading(ids[2], false, row);
    reads->release();
    ASSERT_TRUE(bothWait);
    drive(TarloAudioHandlerTestAccess::cache(handler).startupMaintenance());
    const auto kept = rollingSongIds();
    EXPECT_TRUE(kept.contains(ids[2])) << kept.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(kept.contains(ids[0])) << "the saved current song";
    runTask(handler.dispose(), 10s);
    // The handler holds a pointer to the local queue object, so it has to go before that object
    // and its database do.
    handler_.reset();
    runTask(queueDb->close());
}

TEST_F(RollingCacheProtectionTest, FileAgesAndTheLastUseFollowTheClockTheCacheIsGiven)
{
    // The cache reads the time from the engine's clock, three hours on from now.
    const QDateTime base = QDateTime::currentDateTimeUtc();
    auto clock = clock_;
    clock->now_ += 3 * 3600 * 1000;
    // Replaces the cache made in SetUp, and does so before startWithCache hands its address to the
    // handler.
    cache_ = std::make_unique<RollingCacheManager>(*db_, root_.path(), RollingCacheManager::FileExists{},
                                                   [clock, base] { return base.addMSecs(clock->nowMs()); });
    const QDateTime now = base.addMSecs(clock->nowMs());
    struct Case {
        const char* name;
        qint64 ageMinutes; // by the given clock
        bool kept;
    };
    // None of these files has a database row, so age alone decides: 180 minutes is too old and 60
    // is not, for partial files and whole ones alike. By the system clock the older files would
    // look freshly written, so their removal shows that the given clock is used.
    const Case cases[] = {
        {"a.flac.part", 180, false},
        {"b.flac.part", 60, true},
        {"c.flac.part.4242.1", 180, false},
        {"orphan.flac", 180, false},
        {"young.flac", 60, true},
    };
    for (const auto& c : cases) {
        QFile f(cache_->directory() + QLatin1Char('/') + QString::fromUtf8(c.name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(10, 'a'));
        // Must precede setting the file time. Bytes still in the buffer would be written on close
        // and give the file a new modification time.
        f.flush();
        f.setFileTime(now.addSecs(-60 * c.ageMinutes), QFileDevice::FileModificationTime);
        f.close();
    }
    auto& handler = startWithCache();
    drive(TarloAudioHandlerTestAccess::cache(handler).startupMaintenance());
    for (const auto& c : cases) {
        EXPECT_EQ(QFileInfo::exists(cache_->directory() + QLatin1Char('/') + QString::fromUtf8(c.name)), c.kept)
            << c.name;
    }

    // A registered file, and a touch of a song that already has a download,
    // are stamped with the same clock.
    const auto ids = addSongs(2, QStringLiteral("r"));
    const QString rolling = cache_->directory() + QStringLiteral("/r0.flac");
    const QString permanent = cache_->directory() + QStringLiteral("/r1.flac");
    for (const QString& path : {rolling, permanent}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(2048, 'a'));
        f.close();
    }
    CacheDao dao(*db_);
    // The last use is set a day back, so a touch that left it alone would fail the comparison
    // below.
    runTask(dao.upsertCachedTrack(CachedTracksTableCompanion::insert(ids[1], permanent, 2048, QStringLiteral("flac"),
                                                                     base.addDays(-1), CacheType::permanent,
                                                                     DownloadStatus::complete)));
    for (const auto& id : ids) {
        const QString path = id == ids[0] ? rolling : permanent;
        // Read anew for each song, since the clock may have moved on after now was computed.
        const QDateTime stamp = base.addMSecs(clock->nowMs());
        runTask(cache_->registerRollingFile(std::nullopt, path, QStringLiteral("flac"), id));
        const auto row = runTask(dao.getCachedTrack(id));
        ASSERT_TRUE(row) << id.toStdString();
        // Compared in whole seconds, so a fraction lost in storage does not matter.
        EXPECT_EQ(row->lastAccessedAt.toSecsSinceEpoch(), stamp.toSecsSinceEpoch()) << id.toStdString();
    }
}

} // namespace
} // namespace tarlo
