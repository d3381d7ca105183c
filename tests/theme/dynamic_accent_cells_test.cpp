// The seed the theme follows while the dynamic accent is on.

#include "theme/dynamic_accent_cells.h"

#include "common/completer.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::waitUntil;

// Loads whose answers the test gives.
struct ScriptedLoads {
    QStringList asked;
    QHash<QString, Completer<std::optional<Argb>>> pending;

    DynamicAccentColorCache::SeedLoad load()
    {
        return [this](QString key) -> QCoro::Task<std::optional<Argb>> {
            asked << key;
            Completer<std::optional<Argb>> done;
            pending.insert(key, done);
            co_return co_await done.wait();
        };
    }
    void answer(const QString& key, std::optional<Argb> seed) { pending.take(key).complete(seed); }
};

class AccentCells : public ::testing::Test {
protected:
    AccentCells()
        : cells_(std::make_shared<DynamicAccentColorCache>(loads_.load()))
    {
        cells_.setUserSeed(qint64(0xFF00FF00u));
        cells_.setEnabled(true);
    }
    void settle() { QCoreApplication::processEvents(); }

    ScriptedLoads loads_;
    DynamicAccentCells cells_;
};

TEST_F(AccentCells, ACoverSeenBeforeAppliesWithoutALoad)
{
    cells_.setPlayingSource(QStringLiteral("id:c1"));
    ASSERT_TRUE(waitUntil([&] { return loads_.pending.contains(QStringLiteral("id:c1")); }));
    loads_.answer(QStringLiteral("id:c1"), 0xFF112233u);
    ASSERT_TRUE(waitUntil([&] { return cells_.effectiveSeed() == qint64(0xFF112233u); }));

    cells_.setPlayingSource(QStringLiteral("id:c2"));
    ASSERT_TRUE(waitUntil([&] { return loads_.pending.contains(QStringLiteral("id:c2")); }));
    loads_.answer(QStringLiteral("id:c2"), 0xFF445566u);
    ASSERT_TRUE(waitUntil([&] { return cells_.effectiveSeed() == qint64(0xFF445566u); }));

    cells_.setPlayingSource(QStringLiteral("id:c1"));
    EXPECT_EQ(cells_.effectiveSeed(), qint64(0xFF112233u)); // at once
    settle();
    EXPECT_EQ(loads_.asked.count(QStringLiteral("id:c1")), 1);
}

TEST_F(AccentCells, PendingKeepsThePreviousSeedAndNoKeyFallsBackToTheUsersSeed)
{
    EXPECT_EQ(cells_.effectiveSeed(), qint64(0xFF00FF00u));
    cells_.setPlayingSource(QStringLiteral("id:c1"));
    ASSERT_TRUE(waitUntil([&] { return loads_.pending.contains(QStringLiteral("id:c1")); }));
    loads_.answer(QStringLiteral("id:c1"), 0xFF112233u);
    ASSERT_TRUE(waitUntil([&] { return cells_.effectiveSeed() == qint64(0xFF112233u); }));

    cells_.setPlayingSource(kPendingArtworkSource);
    settle();
    EXPECT_EQ(cells_.effectiveSeed(), qint64(0xFF112233u));
    EXPECT_TRUE(cells_.dynamicSeedLoading());

    cells_.setPlayingSource(std::nullopt); // a song without a cover
    EXPECT_EQ(cells_.effectiveSeed(), qint64(0xFF00FF00u));
    cells_.setPlayingSource(QStringLiteral("id:c1"));
    cells_.setEnabled(false);
    EXPECT_EQ(cells_.effectiveSeed(), qint64(0xFF00FF00u));
}

TEST_F(AccentCells, AFailedOrEmptyLoadUsesTheUsersSeedAndIsTriedAgain)
{
    cells_.setPlayingSource(QStringLiteral("id:c9"));
    ASSERT_TRUE(waitUntil([&] { return loads_.pending.contains(QStringLiteral("id:c9")); }));
    loads_.answer(QStringLiteral("id:c9"), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !cells_.dynamicSeedLoading(); }));
    EXPECT_EQ(cells_.effectiveSeed(), qint64(0xFF00FF00u));
    cells_.setPlayingSource(std::nullopt);
    cells_.setPlayingSource(QStringLiteral("id:c9"));
    EXPECT_TRUE(waitUntil([&] { return loads_.asked.count(QStringLiteral("id:c9")) == 2; }));
}

TEST_F(AccentCells, TheNextCoverIsPrefetchedOnlyWhenTheNetworkAllowsIt)
{
    struct Case {
        const char* name;
        NetworkType type;
        std::optional<bool> metered;
        bool prefetchOnMobile;
        bool fetched;
    };
    const Case cases[] = {
        {"wifi", NetworkType::wifi, std::nullopt, false, true},
        {"offline", NetworkType::offline, std::nullopt, true, false},
        {"metered", NetworkType::wifi, true, false, false},
        {"cellular", NetworkType::cellular, false, false, false},
        {"cellular allowed", NetworkType::cellular, false, true, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString next = QStringLiteral("id:next%1").arg(++n);
        cells_.setFetchAllowed(coverColourFetchAllowed(c.prefetchOnMobile, c.type, c.metered));
        cells_.setNextSource(next);
        settle();
        EXPECT_EQ(loads_.asked.contains(next), c.fetched);
    }
}

TEST_F(AccentCells, TheCurrentArtworkLoadsBeforeTheNextOne)
{
    cells_.setPlayingSource(QStringLiteral("id:now"));
    cells_.setNextSource(QStringLiteral("id:later"));
    settle();
    EXPECT_FALSE(loads_.asked.contains(QStringLiteral("id:later")));
    ASSERT_TRUE(waitUntil([&] { return loads_.pending.contains(QStringLiteral("id:now")); }));
    loads_.answer(QStringLiteral("id:now"), 0xFF010203u);
    EXPECT_TRUE(waitUntil([&] { return loads_.asked.contains(QStringLiteral("id:later")); }));
}

TEST(PlayingArtworkSource, KeysOfSongsAndRadio)
{
    const auto rows = [](const QString& id) -> SongCoverLookup {
        if (id == QLatin1String("loading")) {
            return {true, std::nullopt};
        }
        if (id == QLatin1String("bare")) {
            return {false, QStringLiteral("  ")};
        }
        return {false, QStringLiteral(" cover-") + id + QStringLiteral(" ")};
    };
    const auto allowServerOnly = [](const QUrl& url) { return url.host() == QLatin1String("music.example"); };
    struct Case {
        const char* name;
        PlayingArtwork playing;
        std::optional<QString> key;
    };
    const Case cases[] = {
        {"song", {QStringLiteral(" s1 "), false, {}}, QStringLiteral("id:cover-s1")},
        {"loading row", {QStringLiteral("loading"), false, {}}, kPendingArtworkSource},
        {"no cover", {QStringLiteral("bare"), false, {}}, std::nullopt},
        {"nothing", {std::nullopt, false, {}}, std::nullopt},
        {"radio on the server", {{}, true, QStringLiteral(" https://music.example/art.png ")},
         QStringLiteral("url:https://music.example/art.png")},
        {"radio elsewhere", {{}, true, QStringLiteral("https://other.example/art.png")}, std::nullopt},
        {"radio without art", {{}, true, QStringLiteral("  ")}, std::nullopt},
        {"radio art that is no address", {{}, true, QStringLiteral("not a url")}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(playingArtworkSource(c.playing, rows, allowServerOnly), c.key) << c.name;
    }
}

TEST(PlayingArtworkSource, RadioArtWithCredentialsIsCachedUnderAKeyWithoutThem)
{
    const QString key = artworkFeatureCacheKey(
        QStringLiteral("radio.nowPlaying"),
        QStringLiteral("https://user:secret@art.example/a.png?u=alice&t=tok&s=salt&p=pw&apiKey=k&api_key=k2&size=3"));
    EXPECT_EQ(key, QStringLiteral("feature:radio.nowPlaying:https://art.example/a.png?size=3"));
}

} // namespace
} // namespace tarlo
