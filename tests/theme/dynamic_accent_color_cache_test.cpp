#include <gtest/gtest.h>

#include "common/completer.h"
#include "support/task_runner.h"
#include "theme/dynamic_accent_color_cache.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <stdexcept>

namespace tarlo {
namespace {

using test::runTask;

// A seed load that counts its calls and takes a moment, so loads can overlap.
struct CountingLoad {
    int calls = 0;
    std::function<std::optional<Argb>(const QString&)> answer = [](const QString&) { return Argb(0xFF112233u); };

    DynamicAccentColorCache::SeedLoad load()
    {
        return [this](QString key) -> QCoro::Task<std::optional<Argb>> {
            ++calls;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(20);
            co_await timer;
            co_return answer(key);
        };
    }
};

TEST(DynamicAccentColorCache, ASeenCoverAppliesWithoutALoad)
{
    CountingLoad loader;
    DynamicAccentColorCache cache(loader.load());
    EXPECT_EQ(runTask(cache.seedFor(QStringLiteral("id:c1"))), 0xFF112233u);
    EXPECT_EQ(runTask(cache.seedFor(QStringLiteral("id:c1"))), 0xFF112233u);
    EXPECT_EQ(loader.calls, 1);
    EXPECT_EQ(cache.valueFor(QStringLiteral("id:c1")), 0xFF112233u);
    // The plain key answers for any size.
    EXPECT_EQ(cache.cachedSeedForArtwork(QStringLiteral("c1"), 208), 0xFF112233u);
    EXPECT_FALSE(cache.cachedSeedForArtwork(QStringLiteral("c2"), 208));
}

TEST(DynamicAccentColorCache, ConcurrentRequestsShareOneLoad)
{
    CountingLoad loader;
    DynamicAccentColorCache cache(loader.load());
    auto both = [&]() -> QCoro::Task<int> {
        auto first = cache.seedFor(QStringLiteral("id:c1@208"));
        auto second = cache.seedFor(QStringLiteral("id:c1@208"));
        EXPECT_TRUE(cache.inFlight(QStringLiteral("id:c1@208")));
        const auto a = co_await std::move(first);
        const auto b = co_await std::move(second);
        co_return a == b ? 1 : 0;
    };
    EXPECT_EQ(runTask(both()), 1);
    EXPECT_EQ(loader.calls, 1);
    EXPECT_FALSE(cache.inFlight(QStringLiteral("id:c1@208")));
}

TEST(DynamicAccentColorCache, NoSeedIsNotKeptAndAFailureClearsTheLoad)
{
    CountingLoad loader;
    loader.answer = [](const QString&) { return std::nullopt; };
    DynamicAccentColorCache cache(loader.load());
    EXPECT_FALSE(runTask(cache.seedFor(QStringLiteral("id:x"))));
    EXPECT_FALSE(runTask(cache.seedFor(QStringLiteral("id:x"))));
    EXPECT_EQ(loader.calls, 2);

    loader.answer = [](const QString&) -> std::optional<Argb> { throw std::runtime_error("decoder"); };
    EXPECT_THROW(runTask(cache.seedFor(QStringLiteral("id:y"))), std::runtime_error);
    EXPECT_FALSE(cache.inFlight(QStringLiteral("id:y")));
}

TEST(DynamicAccentColorCache, ClearingForgetsTheSeedsAndALoadUnderWayStoresNothing)
{
    int calls = 0;
    std::optional<Completer<Unit>> held;
    DynamicAccentColorCache cache([&](QString) -> QCoro::Task<std::optional<Argb>> {
        ++calls;
        if (held) {
            const Completer<Unit> wait = *held;
            co_await wait.wait();
        }
        co_return Argb(0xFF445566u);
    });
    ASSERT_TRUE(runTask(cache.seedFor(QStringLiteral("id:c1"))));

    held.emplace();
    const Completer<Unit> release = *held;
    std::optional<Argb> late;
    bool answered = false;
    QObject context;
    QCoro::connect(cache.seedFor(QStringLiteral("id:c2")), &context, [&](std::optional<Argb> seed) {
        late = seed;
        answered = true;
    });
    ASSERT_TRUE(cache.inFlight(QStringLiteral("id:c2")));
    cache.clear();
    EXPECT_EQ(cache.size(), 0);
    EXPECT_FALSE(cache.valueFor(QStringLiteral("id:c1")));
    EXPECT_FALSE(cache.inFlight(QStringLiteral("id:c2")));
    release.complete();
    ASSERT_TRUE(test::waitUntil([&] { return answered; }));
    EXPECT_EQ(late, 0xFF445566u) << "its caller still gets its answer";
    EXPECT_FALSE(cache.valueFor(QStringLiteral("id:c2"))) << "but the old session's seed is not kept";

    held.reset();
    EXPECT_TRUE(runTask(cache.seedFor(QStringLiteral("id:c2"))));
    EXPECT_EQ(calls, 3) << "loaded afresh";
}

TEST(DynamicAccentColorCache, HoldsABoundedNumberOfSeedsNewestKept)
{
    CountingLoad loader;
    DynamicAccentColorCache cache(loader.load(), 3);
    for (const char* key : {"id:a", "id:b", "id:c"}) {
        runTask(cache.seedFor(QString::fromLatin1(key)));
    }
    EXPECT_TRUE(cache.valueFor(QStringLiteral("id:a"))); // a is now the most recent
    runTask(cache.seedFor(QStringLiteral("id:d")));
    EXPECT_EQ(cache.size(), 3);
    EXPECT_FALSE(cache.valueFor(QStringLiteral("id:b")));
    EXPECT_TRUE(cache.valueFor(QStringLiteral("id:a")));
    runTask(cache.seedFor(QStringLiteral("id:b"))); // loads again
    EXPECT_EQ(loader.calls, 5);
}

TEST(DynamicAccentColorCache, KeysAndArtworkCacheKeys)
{
    EXPECT_EQ(coverArtKeyOf(QStringLiteral("id:al-1@300")), (CoverArtKey{QStringLiteral("al-1"), 300}));
    EXPECT_EQ(coverArtKeyOf(QStringLiteral("id:al-1@big")), (CoverArtKey{QStringLiteral("al-1@big"), 128}));
    EXPECT_EQ(coverArtKeyOf(QStringLiteral("id:al-1")), (CoverArtKey{QStringLiteral("al-1"), 128}));
    EXPECT_FALSE(coverArtKeyOf(QStringLiteral("id:  ")));
    EXPECT_FALSE(coverArtKeyOf(QStringLiteral("url:https://x/a.png")));
    EXPECT_EQ(artworkSourceKey(QStringLiteral("c9"), 208), QStringLiteral("id:c9@208"));

    const QString key = artworkFeatureCacheKey(
        QStringLiteral("radio.nowPlaying"),
        QStringLiteral("https://bob:secret@radio.example/art.png?u=bob&t=abc&s=salt&size=300&apiKey=k"));
    EXPECT_EQ(key, QStringLiteral("feature:radio.nowPlaying:https://radio.example/art.png?size=300"));
}

} // namespace
} // namespace tarlo
