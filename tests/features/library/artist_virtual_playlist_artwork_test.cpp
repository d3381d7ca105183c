/*
 * Checks which covers an artist playlist tile uses, how its corners are rounded and how it picks
 * between slideshow, single cover, web image and placeholder. Time is driven by a fake timer
 * source, so each advance call moves the slideshow by an exact amount without waiting. The steps
 * of the slideshow test build on each other, because they share one artwork object and its running
 * timer.
 */
#include "features/library/presentation/artist_virtual_playlist_artwork.h"

#include "../server/fake_reachability_inputs.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

TEST(ArtistVirtualPlaylistArtworkTest, CoversInUseAndCornerRadius)
{
    // Ids are trimmed before blanks and repeats are removed, so " A", "A " and "A" count as one
    // cover.
    EXPECT_EQ(virtualPlaylistArtworkIds({" A", "A ", "", "  ", "B", "A"}), (QStringList{"A", "B"}));
    EXPECT_EQ(virtualPlaylistArtworkIds({"1", "2", "3", "4", "5", "6", "7"}),
              (QStringList{"1", "2", "3", "4", "5", "6"}));

    struct Case {
        const char* shape;
        double size;
        double radius;
    };
    // For "rounded" the radius steps at 40 and 96: 39 gives 4, 40 to 95 give 8, and 96 gives 12.
    // The other two shapes ignore the size.
    const QList<Case> cases = {
        {"rounded", 96, 12}, {"rounded", 95, 8}, {"rounded", 40, 8}, {"rounded", 39, 4},
        {"square", 96, 0},   {"circle", 20, 999}, {"circle", 300, 999},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(virtualPlaylistCornerRadius(QString::fromLatin1(c.shape), c.size), c.radius)
            << c.shape << " " << c.size;
    }
}

TEST(ArtistVirtualPlaylistArtworkTest, TheSlideshowTurnsEverySevenSecondsThroughAtMostSixCovers)
{
    auto timers = std::make_shared<test::FakeTimerSource>();
    ArtistVirtualPlaylistArtwork art(timers);
    EXPECT_EQ(art.kind(), VirtualPlaylistArtworkKind::placeholder);
    EXPECT_FALSE(art.timerRunning());

    art.setCoverArtIds({"1", "2", "3", "4", "5", "6", "7"});
    EXPECT_EQ(art.kind(), VirtualPlaylistArtworkKind::slideshow);
    EXPECT_EQ(art.currentCoverArtId(), QStringLiteral("1"));
    timers->advance(6999ms);
    EXPECT_EQ(art.rotationIndex(), 0);
    timers->advance(1ms);
    EXPECT_EQ(art.currentCoverArtId(), QStringLiteral("2"));
    // Five more turns from position 1 reach 6, which wraps to 0 since only six covers rotate.
    timers->advance(7000ms * 5);
    EXPECT_EQ(art.currentCoverArtId(), QStringLiteral("1")) << "the seventh cover takes no part";

    // A new list starts at its first cover; the running timer keeps its rhythm.
    timers->advance(3000ms);
    EXPECT_EQ(art.currentCoverArtId(), QStringLiteral("1"));
    art.setCoverArtIds({"B", "C"});
    EXPECT_EQ(art.currentCoverArtId(), QStringLiteral("B"));
    // The 3000 ms spent before the list changed still count: 3000 + 4000 completes the 7000 ms
    // turn. A restarted timer would still show "B" here.
    timers->advance(4000ms);
    EXPECT_EQ(art.currentCoverArtId(), QStringLiteral("C"));

    // One cover: no slideshow, and the fallback is not used.
    art.setFallbackImageUrl(QStringLiteral("https://cdn.example.org/artist.jpg"));
    // Both ids trim to "B", leaving one cover, and a slideshow needs at least two.
    art.setCoverArtIds({"B", " B "});
    EXPECT_EQ(art.kind(), VirtualPlaylistArtworkKind::cover);
    EXPECT_FALSE(art.timerRunning());
    timers->advance(14000ms);
    EXPECT_EQ(art.currentCoverArtId(), QStringLiteral("B"));
}

TEST(ArtistVirtualPlaylistArtworkTest, OnlyAWebImageStandsInForMissingCovers)
{
    ArtistVirtualPlaylistArtwork art(std::make_shared<test::FakeTimerSource>());
    const QList<std::pair<QString, VirtualPlaylistArtworkKind>> cases = {
        {"https://cdn.example.org/artist.jpg", VirtualPlaylistArtworkKind::fallback},
        {"   ", VirtualPlaylistArtworkKind::placeholder},
        {"file:///home/me/secret.png", VirtualPlaylistArtworkKind::placeholder},
        {"data:image/png;base64,AAAA", VirtualPlaylistArtworkKind::placeholder},
    };
    // No covers are set, so the URL alone decides the kind. The object is reused, so the blank URL
    // in the second case must also clear the image accepted in the first.
    for (const auto& [url, kind] : cases) {
        art.setFallbackImageUrl(url);
        EXPECT_EQ(art.kind(), kind) << url.toStdString();
    }
}

} // namespace
} // namespace tarlo
