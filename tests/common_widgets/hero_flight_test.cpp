// The flight's pixel size and corners, and the viewer's fling threshold.

#include "common_widgets/hero_flight.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// Sources are tried in the order decode size, requested size, box. The first two are taken without
// the ratio; the box gives its longest side times the ratio, rounded up and held within 96 to
// 2048. So 300.1 at 1.5 is 450.15 and gives 451, and 1500 at 2 is cut from 3000 to 2048.
TEST(HeroFlight, PixelSizeComesFromTheCoverItLeaves)
{
    const struct {
        const char* name;
        std::optional<int> decode;
        std::optional<int> requested;
        std::optional<QSizeF> box;
        double ratio;
        std::optional<int> pixels;
    } cases[] = {
        {"600 at ratio 2", std::nullopt, std::nullopt, QSizeF(600, 600), 2, 1200},
        {"20 at ratio 1", std::nullopt, std::nullopt, QSizeF(20, 20), 1, 96},
        {"1,500 at ratio 2", std::nullopt, std::nullopt, QSizeF(1500, 900), 2, 2048},
        {"longest side, rounded up", std::nullopt, std::nullopt, QSizeF(100.2, 300.1), 1.5, 451},
        {"unknown ratio counts as 1", std::nullopt, std::nullopt, QSizeF(300, 300), 0, 300},
        {"requested size", std::nullopt, 400, QSizeF(600, 600), 2, 400},
        {"decode size first", 800, 400, QSizeF(600, 600), 2, 800},
        {"not laid out", std::nullopt, std::nullopt, std::nullopt, 2, std::nullopt},
        {"empty box", std::nullopt, std::nullopt, QSizeF(0, 0), 2, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(heroFlightPixelSize(c.decode, c.requested, c.box, c.ratio), c.pixels);
    }
}

// The radius runs in a straight line between both ends: a quarter of the way from none to 10 is
// 2.5. The fraction is held at 1, so 1.4 gives the hero's 4.
TEST(HeroFlight, CornersTurnFromTheLeftCoverToTheHero)
{
    EXPECT_DOUBLE_EQ(heroFlightRadius(12, 4, 0), 12);
    EXPECT_DOUBLE_EQ(heroFlightRadius(12, 4, 0.5), 8);
    EXPECT_DOUBLE_EQ(heroFlightRadius(12, 4, 1), 4);
    EXPECT_DOUBLE_EQ(heroFlightRadius(std::nullopt, 10, 0.25), 2.5) << "none counts as zero";
    EXPECT_DOUBLE_EQ(heroFlightRadius(12, 4, 1.4), 4) << "overshooting curves stay in range";
}

// The direction does not count and the limit itself is outside: -301 closes, 300 and -300 do not.
TEST(CoverViewer, OnlyAFlingFasterThan300ClosesIt)
{
    const struct {
        double velocity;
        bool closes;
    } cases[] = {{0, false}, {300, false}, {-300, false}, {300.5, true}, {301, true}, {-301, true}, {2000, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(coverViewerDragCloses(c.velocity), c.closes) << c.velocity;
    }
}

} // namespace
} // namespace tarlo
