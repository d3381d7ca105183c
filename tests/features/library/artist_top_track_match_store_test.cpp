/*
 * Exercises the store that remembers which library song an artist's top track was matched to. The
 * fixture gives each test a temporary directory, a JSON cache over it and a clock that stands
 * still. The tests save entries under a generation number, load them back, and check what expiry,
 * merging, invalidation and the key version do to the result.
 */
#include "features/integrations/data/integration_json_cache.h"
#include "features/library/data/artist_top_track_match_store.h"

#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace tarlo {
namespace {

using test::runTask;

class ArtistTopTrackMatchStoreTest : public ::testing::Test {
protected:
    // The lambdas look up the directory and the time on each call. dir_ and now_ are declared
    // ahead of cache_, so both exist before the cache is built and outlast it.
    ArtistTopTrackMatchStoreTest()
        : cache_([this] { return dir_.path(); }, [this] { return now_; })
    {
    }

    // Builds a matched entry that was checked hoursAgo hours before now_; 25 puts checkedAt 25 *
    // 3600 = 90000 seconds back.
    ArtistTopTrackMatchEntry library(const QString& id, qint64 hoursAgo = 0) const
    {
        return ArtistTopTrackMatchEntry{id, std::nullopt, now_.addSecs(-hoursAgo * 3600)};
    }

    QTemporaryDir dir_;
    QDateTime now_ = QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC);
    IntegrationJsonCache cache_;
};

TEST_F(ArtistTopTrackMatchStoreTest, SeedKeyIgnoresEditionsAndFeaturedArtists)
{
    ArtistTopTrackSeed a{1, QStringLiteral("Song (Remastered 2011)"), QStringLiteral("Band feat. Guest")};
    ArtistTopTrackSeed b{2, QStringLiteral("song"), QStringLiteral("BAND")};
    // The ranks differ as well, 1 against 2, so rank must not enter the key either.
    EXPECT_EQ(ArtistTopTrackMatchStore::seedKey(a), ArtistTopTrackMatchStore::seedKey(b));
}

TEST_F(ArtistTopTrackMatchStoreTest, EntriesOlderThanTheStoresLifetimeAreNotLoaded)
{
    ArtistTopTrackMatchStore topSongs(QStringLiteral("acct"), cache_);
    // 1209600 seconds are 14 days, so the entry aged 25 hours still loads through this store.
    ArtistTopTrackMatchStore trending(QStringLiteral("acct"), cache_, QStringLiteral("trending.matches"),
                                      std::chrono::seconds(1209600), [this] { return now_; });
    ArtistTopTrackMatchStore::Entries entries{{QStringLiteral("old"), library(QStringLiteral("s1"), 25)},
                                              {QStringLiteral("new"), library(QStringLiteral("s2"))}};
    runTask(trending.save(QStringLiteral("chart"), entries, trending.generation()));
    EXPECT_EQ(trending.load(QStringLiteral("chart")).size(), 2);

    // Same account, name and cache as trending, so it reads the same record. Its lifetime is 86400
    // seconds: the entry aged 90000 is left out and the one aged 0 stays. The reader's lifetime
    // decides, not the one of the store that saved.
    ArtistTopTrackMatchStore daily(QStringLiteral("acct"), cache_, QStringLiteral("trending.matches"),
                                   std::chrono::seconds(86400), [this] { return now_; });
    const auto loaded = daily.load(QStringLiteral("chart"));
    EXPECT_EQ(loaded.keys(), QStringList{"new"});
    // Another account sees nothing of it.
    ArtistTopTrackMatchStore other(QString(), cache_, QStringLiteral("trending.matches"));
    EXPECT_TRUE(other.load(QStringLiteral("chart")).isEmpty());
    // Same account and chart key, but topSongs was built with the default name, which keeps the
    // two records apart.
    EXPECT_TRUE(topSongs.load(QStringLiteral("chart")).isEmpty());
}

TEST_F(ArtistTopTrackMatchStoreTest, SavesMergeInOrderAndInvalidationDropsThem)
{
    ArtistTopTrackMatchStore store(QStringLiteral("acct"), cache_, QStringLiteral("top-songs.matches"),
                                   std::chrono::seconds(86400), [this] { return now_; });
    const qint64 g = store.generation();
    auto first = store.save(QStringLiteral("artist"),
                            {{QStringLiteral("a"), library(QStringLiteral("s1"))},
                             {QStringLiteral("b"), library(QStringLiteral("s2"))}},
                            g);
    // Both saves are created before either runs. The later one must merge into the record, not
    // replace it: "a" keeps s1 while "b" goes from s2 to s3.
    auto second = store.save(QStringLiteral("artist"), {{QStringLiteral("b"), library(QStringLiteral("s3"))}}, g);
    runTask(std::move(first));
    runTask(std::move(second));
    auto loaded = store.load(QStringLiteral("artist"));
    ASSERT_EQ(loaded.size(), 2);
    EXPECT_EQ(loaded.value(QStringLiteral("a")).songId, QStringLiteral("s1"));
    EXPECT_EQ(loaded.value(QStringLiteral("b")).songId, QStringLiteral("s3"));

    // Handed in, one waiting behind the other, then invalidated: neither writes.
    auto third = store.save(QStringLiteral("artist"), {{QStringLiteral("c"), library(QStringLiteral("s4"))}}, g);
    auto fourth = store.save(QStringLiteral("artist"), {{QStringLiteral("d"), library(QStringLiteral("s5"))}}, g);
    // Returns the generation it ends. The two waiting saves still carry that number, so they are
    // dropped when they run, while the entries already stored stay.
    EXPECT_EQ(store.invalidate(), g);
    runTask(std::move(third));
    runTask(std::move(fourth));
    EXPECT_EQ(store.load(QStringLiteral("artist")).size(), 2);
    // An old generation or nothing new: nothing is written.
    runTask(store.save(QStringLiteral("artist"), {{QStringLiteral("e"), library(QStringLiteral("s6"))}}, g));
    // The generation is current here, so this covers the empty set alone: it must not wipe the two
    // stored entries.
    runTask(store.save(QStringLiteral("artist"), {}, store.generation()));
    EXPECT_EQ(store.load(QStringLiteral("artist")).size(), 2);
}

TEST_F(ArtistTopTrackMatchStoreTest, AnotherKeyVersionReadsAsEmpty)
{
    ArtistTopTrackMatchStore store(QStringLiteral("acct"), cache_);
    OrderedJson stored = OrderedJson::object();
    stored["v"] = 2;
    // The record is written straight to the cache, under the name and key the store itself reads:
    // a JSON array of account and artist.
    stored["keyVersion"] = 3;
    OrderedJson entries = OrderedJson::object();
    entries["k"] = library(QStringLiteral("s1")).toJson();
    stored["entries"] = entries;
    cache_.write(QStringLiteral("top-songs.matches"), QStringLiteral("[\"acct\",\"artist\"]"), stored,
                 std::chrono::hours(1));
    EXPECT_TRUE(store.load(QStringLiteral("artist")).isEmpty());
    // Nothing else in the record changes, so the key version alone decides whether the entry
    // loads.
    stored["keyVersion"] = 4;
    cache_.write(QStringLiteral("top-songs.matches"), QStringLiteral("[\"acct\",\"artist\"]"), stored,
                 std::chrono::hours(1));
    EXPECT_EQ(store.load(QStringLiteral("artist")).size(), 1);
}

} // namespace
} // namespace tarlo
