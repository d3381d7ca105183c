/*
 * Tests how a home section's state becomes its frame: which body it shows, whether "see all" is
 * offered, and its spacing and background wash. The inputs are plain flags that may be set
 * together, so much of the work is in checking which one wins. The shelf geometry used inside such
 * sections is checked at its width threshold and at degenerate widths.
 */
#include "features/home/presentation/home_section_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarlo {
namespace {

using Body = HomeSectionFrame::Body;

// Failure wins over data that is already there, and so does loading unless keepDataWhileLoading is
// set. "See all" is judged apart from the body: it needs data that is not empty, and stays on
// behind an error or a placeholder.
TEST(HomeSectionFrame, TheBodyFollowsTheValueAndSeeAllNeedsData)
{
    struct Case {
        const char* name;
        HomeSectionFrameInputs in;
        Body body;
        bool seeAll;
    };
    // Turns hasSeeAll on for every case, so a false result in the table comes from the state of
    // the data and not from a section without the link.
    auto with = [](auto change) {
        HomeSectionFrameInputs in;
        in.hasSeeAll = true;
        change(in);
        return in;
    };
    const Case cases[] = {
        {"loading", with([](auto& i) { i.loading = true; }), Body::loading, false},
        {"error", with([](auto& i) { i.failed = true; }), Body::error, false},
        {"an error after data", with([](auto& i) { i.failed = true, i.hasData = true; }), Body::error, true},
        {"empty", with([](auto& i) { i.hasData = true, i.dataEmpty = true; }), Body::empty, false},
        {"content", with([](auto& i) { i.hasData = true; }), Body::content, true},
        {"a reload shows the placeholder", with([](auto& i) { i.hasData = true, i.loading = true; }), Body::loading,
         true},
        {"unless the data is kept",
         with([](auto& i) { i.hasData = true, i.loading = true, i.keepDataWhileLoading = true; }), Body::content,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HomeSectionFrame f = homeSectionFrame(c.in);
        EXPECT_EQ(f.body, c.body);
        EXPECT_EQ(f.seeAll, c.seeAll);
    }
}

// One set of inputs is altered step by step. flatSurfaces goes back to false before dataEmpty is
// set, so that the last check shows emptiness alone hiding the wash.
TEST(HomeSectionFrame, TheDesktopIsFlatWithItsSpacingBleedAndWash)
{
    HomeSectionFrameInputs in;
    in.hasData = true;
    in.showcaseBackdrop = true;
    HomeSectionFrame f = homeSectionFrame(in);
    EXPECT_FALSE(f.card);
    EXPECT_EQ(f.spaceAbove, 16);
    EXPECT_EQ(f.headerGap, 10);
    EXPECT_EQ(f.bleed, 8);
    EXPECT_TRUE(f.washVisible);
    in.compact = true;
    f = homeSectionFrame(in);
    EXPECT_EQ(f.spaceAbove, 12);
    EXPECT_EQ(f.headerGap, 8);
    in.flatSurfaces = true;
    EXPECT_FALSE(homeSectionFrame(in).washVisible);
    in.flatSurfaces = false;
    in.dataEmpty = true;
    EXPECT_FALSE(homeSectionFrame(in).washVisible);
}

// Padding takes 32 off the shelf, and the two sizes look at different widths. At 600 padded the
// tile stays at 164, judged by the full 600, but the spacing is 8, judged by the remaining 568. At
// 1200 padded, 1168 is left and the spacing is 12.
TEST(AlbumShelf, ItemWidthAndSpacingChangeAtSixHundred)
{
    struct Case {
        double width;
        bool padded;
        bool compact;
        double item;
        double spacing;
    };
    const Case cases[] = {{600, false, false, 164, 12}, {599, false, false, 150, 8}, {600, true, false, 164, 8},
                          {599, false, true, 138, 8},   {1200, true, true, 152, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const AlbumShelfGeometry g = albumShelfGeometry(c.width, c.padded, c.compact);
        EXPECT_EQ(g.itemWidth, c.item);
        EXPECT_EQ(g.spacing, c.spacing);
        EXPECT_EQ(g.shelfWidth, c.width - (c.padded ? 32 : 0));
    }
    // NaN compares false with every number, so it does not count as below 600 and gets the wide
    // tile.
    EXPECT_EQ(albumShelfGeometry(std::nan(""), false, false).itemWidth, 164);
    // Taking 32 from 10 would leave -22; the shelf width stops at 0.
    EXPECT_EQ(albumShelfGeometry(10, true, false).shelfWidth, 0);
}

} // namespace
} // namespace tarlo
