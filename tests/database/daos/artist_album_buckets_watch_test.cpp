#include "database/daos/artist_album_buckets_watch.h"
#include "database/daos/library_dao_fixture.h"

#include <QElapsedTimer>

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;
using test::waitUntil;

class ArtistAlbumBucketsWatchTest : public test::LibraryDaoTest {
protected:
    // Reads the artist's albums by id or name and splits them; counts the
    // loads and the names it was given, and fails while told to.
    ArtistAlbumBucketsLoader loader()
    {
        return [this](QString id, std::optional<QString> name) -> QCoro::Task<ArtistAlbumBuckets> {
            names_.append(name.value_or(QStringLiteral("<none>")));
            if (failing_) {
                throw std::runtime_error("load failed");
            }
            LibraryDao library(*db_);
            const QList<AlbumsTableData> albums = co_await library.getArtistAlbums(id);
            co_return LibraryDao::splitArtistAlbums(albums, id, name, {});
        };
    }
    void pause(int ms) { waitUntil([] { return false; }, std::chrono::milliseconds(ms)); }

    QStringList names_;
    bool failing_ = false;
};

TEST_F(ArtistAlbumBucketsWatchTest, ABlankIdGivesEmptyBucketsWithoutAQuery)
{
    recorder_->clear();
    auto watch = dao_->watchArtistAlbumBuckets(QStringLiteral("  "), loader());
    int updates = 0;
    QObject::connect(watch.get(), &ArtistAlbumBucketsWatch::updated, [&] { ++updates; });
    ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
    EXPECT_EQ(*watch->value(), ArtistAlbumBuckets::empty());
    pause(50);
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(watch->loadCount(), 0);
    EXPECT_EQ(recorder_->total(), 0);
}

TEST_F(ArtistAlbumBucketsWatchTest, ChangesAreThrottledNamesRestartAndEqualResultsAreNotRepeated)
{
    seedArtist(QStringLiteral("ar"), artistChange(QStringLiteral("ar"), QStringLiteral("Name")));
    AlbumsTableCompanion own;
    own.artistId = QStringLiteral("ar");
    seedAlbum(QStringLiteral("own"), own);
    auto watch = dao_->watchArtistAlbumBuckets(QStringLiteral(" ar "), loader());
    int updates = 0;
    int failures = 0;
    QObject::connect(watch.get(), &ArtistAlbumBucketsWatch::updated, [&] { ++updates; });
    QObject::connect(watch.get(), &ArtistAlbumBucketsWatch::failed, [&] { ++failures; });
    ASSERT_TRUE(waitUntil([&] { return updates == 1; }));
    ASSERT_EQ(watch->value()->albums.size(), 1);
    EXPECT_EQ(names_, QStringList{QStringLiteral("Name")});
    pause(ArtistAlbumBucketsWatch::kThrottleMs + 50);

    // A burst of writes: the first loads at once, the rest once per window.
    const int loadsBefore = watch->loadCount();
    QElapsedTimer burst;
    burst.start();
    for (int i = 0; i < 8; ++i) {
        seedSong(QStringLiteral("s%1").arg(i));
    }
    const qint64 elapsed = burst.elapsed();
    pause(2 * ArtistAlbumBucketsWatch::kThrottleMs);
    const int burstLoads = watch->loadCount() - loadsBefore;
    EXPECT_GE(burstLoads, 1);
    EXPECT_LE(burstLoads, 2 + elapsed / ArtistAlbumBucketsWatch::kThrottleMs);
    // Songs alone do not change the buckets: nothing new was told.
    EXPECT_EQ(updates, 1);

    // A new album shows, after a throttled load.
    AlbumsTableCompanion second;
    second.artistId = QStringLiteral("ar");
    second.year = qint64(2020);
    seedAlbum(QStringLiteral("second"), second);
    ASSERT_TRUE(waitUntil([&] { return updates == 2; }));
    EXPECT_EQ(watch->value()->albums.front().id, QStringLiteral("second"));
    pause(ArtistAlbumBucketsWatch::kThrottleMs + 50);

    // An artist update that keeps the name loads nothing; a rename does.
    int loads = watch->loadCount();
    sql(QStringLiteral("UPDATE artists SET starred = 5 WHERE id = 'ar'"));
    pause(ArtistAlbumBucketsWatch::kThrottleMs + 50);
    EXPECT_EQ(watch->loadCount(), loads);
    sql(QStringLiteral("UPDATE artists SET name = 'Renamed' WHERE id = 'ar'"));
    ASSERT_TRUE(waitUntil([&] { return names_.last() == QStringLiteral("Renamed"); }));
    pause(ArtistAlbumBucketsWatch::kThrottleMs + 50);

    // A failed load is told; the next change loads again.
    failing_ = true;
    seedSong(QStringLiteral("after-failure"));
    ASSERT_TRUE(waitUntil([&] { return failures == 1; }));
    EXPECT_FALSE(watch->errorText().isEmpty());
    failing_ = false;
    pause(ArtistAlbumBucketsWatch::kThrottleMs + 50);
    loads = watch->loadCount();
    AlbumsTableCompanion third;
    third.artistId = QStringLiteral("ar");
    seedAlbum(QStringLiteral("third"), third);
    ASSERT_TRUE(waitUntil([&] { return updates == 3; }));
    EXPECT_GT(watch->loadCount(), loads);
    EXPECT_EQ(watch->value()->albums.size(), 3);

    // Closing it leaves no watch behind.
    const qsizetype open = db_->watchCount();
    watch.reset();
    EXPECT_EQ(db_->watchCount(), open - 2);
}

} // namespace
} // namespace tarlo
