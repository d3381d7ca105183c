#include "playback_engine_fixture.h"

#include "database/daos/cache_dao.h"
#include "features/downloads/data/rolling_cache_manager.h"

#include <QFile>
#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

class RollingCacheProtectionTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(root_.isValid());
        cache_ = std::make_unique<RollingCacheManager>(*db_, root_.path());
        resolver_.fileDir = cache_->directory();
    }

    TarloAudioHandler& startWithCache()
    {
        auto in = inputs();
        in.rollingCache = cache_.get();
        in.rollingCacheBudgetBytes = [] { return qint64(1); };
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        return *handler_;
    }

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
        ids.sort();
        return ids;
    }

    QTemporaryDir root_;
    std::unique_ptr<RollingCacheManager> cache_;
};

TEST_F(RollingCacheProtectionTest, EverySongTheDecksMayOpenFromTheCacheIsSpared)
{
    auto& handler = startWithCache();
    drive(handler.startupCacheMaintenance());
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
    runTask(cache_->enforceBudget(protectedIds, 1));
    QStringList expected = ids;
    expected.sort();
    EXPECT_EQ(rollingSongIds(), expected);
}

TEST_F(RollingCacheProtectionTest, StartUpMaintenanceSparesTheSavedCurrentAndNextSongs)
{
    const auto ids = addSongs(4);
    for (const auto& id : ids) {
        cached(id);
    }
    PlayQueueDao queue(*db_);
    runTask(queue.saveQueue(2, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
    auto& handler = startWithCache();
    drive(handler.startupCacheMaintenance());
    const auto kept = rollingSongIds();
    EXPECT_TRUE(kept.contains(ids[2]));
    EXPECT_TRUE(kept.contains(ids[3]));
    EXPECT_FALSE(kept.contains(ids[0]));
}

} // namespace
} // namespace tarlo
