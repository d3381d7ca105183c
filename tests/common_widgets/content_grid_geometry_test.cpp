/*
 * Checks grid sizing from the bottom up: column tables, then a padded and centred layout, then the
 * anchor that keeps the top item in view when the column count changes. The anchor tests replace
 * the real view with a fake scroll position and a queue of frame callbacks. A resize is played in
 * two steps: layOut reports the new geometry, which may queue a restore, and endFrame runs the
 * queue, where the jump happens.
 */
#include "common_widgets/content_grid_geometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarlo {
namespace {

TEST(ContentGridGeometry, TablesByWidthAndArtworkSize)
{
    struct Case {
        GridArtworkSize size;
        bool artist;
        double width;
        ContentGridGeometry expected;
    };
    // Expected values are columns, tile extent and spacing. At 600, two gaps of 12 leave 576, or
    // 192 for each of three tiles. At 599, two gaps of 8 leave 583, about 194 each, which the
    // maximum cuts to 184.
    const std::vector<Case> cases = {
        // 599 takes the narrow row (148/184, spacing 8), 600 the wide one (180/220, spacing 12).
        {GridArtworkSize::auto_, false, 599, {3, 184, 8}},
        {GridArtworkSize::auto_, false, 600, {3, 192, 12}},
        {GridArtworkSize::medium, false, 600, {3, 192, 12}},
        {GridArtworkSize::small, false, 500, {3, 152, 8}},
        {GridArtworkSize::large, false, 1000, {4, 241, 12}},
        // Narrower than one tile: still one column, as wide as the room.
        {GridArtworkSize::auto_, false, 90, {1, 90, 8}},
        // Never wider than the maximum.
        {GridArtworkSize::auto_, false, 300, {1, 184, 8}},
        {GridArtworkSize::small, true, 599, {6, (599 - 5 * 8) / 6.0, 8}},
        {GridArtworkSize::auto_, true, 600, {3, 192, 12}},
        {GridArtworkSize::large, true, 1200, {6, 190, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(debugText(c.size).toStdString() + (c.artist ? " artist " : " album ") + std::to_string(c.width));
        const ContentGridGeometry g = c.artist ? ContentGridGeometry::forArtistArtworkSize(c.size, c.width)
                                               : ContentGridGeometry::forArtworkSize(c.size, c.width);
        EXPECT_EQ(g.columns, c.expected.columns);
        EXPECT_DOUBLE_EQ(g.tileExtent, c.expected.tileExtent);
        EXPECT_DOUBLE_EQ(g.spacing, c.expected.spacing);
    }
    EXPECT_EQ(ContentGridGeometry::forGenreCards(700), (ContentGridGeometry{3, (700 - 24) / 3.0, 12}));
    EXPECT_EQ(ContentGridGeometry::forGenreCards(500).spacing, 8);
}

TEST(ContentGridGeometry, CaptionBandOnlyBelowTheArtwork)
{
    EXPECT_EQ(albumCaptionBandHeight(false, 17.2, 14.1), 0);
    // The line heights add up to 31.3 and the band is 41, while 17 and 14 give 40 in the layout
    // test below: 9 is added and the result rounded up.
    EXPECT_EQ(albumCaptionBandHeight(true, 17.2, 14.1), 41);
    EXPECT_EQ(artistTileExtent(150, 38), 194);
}

TEST(ContentGridLayout, PaddingCentringAndEmptyGrids)
{
    ContentGridInput input;
    input.crossExtent = 760; // 712 inside the wide padding: three tiles held at 220
    input.itemCount = 10;
    ContentGridLayout layout = contentGridLayout(input);
    ASSERT_FALSE(layout.empty);
    EXPECT_EQ(layout.outerPadding, 24);
    EXPECT_EQ(layout.geometry.columns, 3);
    // Three tiles of 220 and two gaps of 12 take 684 of the 712, and the remaining 28 is split
    // into 14 on each side.
    EXPECT_DOUBLE_EQ(layout.sideInset, (712 - (3 * 220 + 2 * 12)) / 2.0);
    EXPECT_DOUBLE_EQ(layout.paddingLeft, 14 + 24);
    EXPECT_EQ(layout.rowHeight, 220) << "without captions below, a row is exactly a tile tall";
    EXPECT_EQ(layout.rows, 4);

    input.tileHeight = [](double extent) { return extent + albumCaptionBandHeight(true, 17, 14); };
    input.trailingInset = 20;
    layout = contentGridLayout(input);
    EXPECT_DOUBLE_EQ(layout.rowHeight, layout.geometry.tileExtent + 40);
    EXPECT_DOUBLE_EQ(layout.paddingRight, 20 + layout.sideInset + 24);

    input.itemCount = 0;
    EXPECT_TRUE(contentGridLayout(input).empty);
    input.itemCount = 3;
    input.crossExtent = 40;
    EXPECT_TRUE(contentGridLayout(input).empty) << "no width left inside the padding";
}

// Jumps are counted as well as applied, so a test can tell a restore that found nothing to move
// from one that wrote an offset.
class FakeScrollPosition : public GridScrollPosition {
public:
    bool hasOffset() const override { return present; }
    double offset() const override { return value; }
    double minExtent() const override { return 0; }
    double maxExtent() const override { return max; }
    bool userScrolling() const override { return scrolling; }
    void jumpTo(double offset) override
    {
        value = offset;
        ++jumps;
    }
    bool present = true;
    double value = 0;
    double max = 100000;
    bool scrolling = false;
    int jumps = 0;
};

// A list of sections: a header of `headerHeight`, then one grid of N items.
class GridAnchorTest : public ::testing::Test {
protected:
    GridAnchorTest()
        : anchor([this](std::function<void()> run) { frameCallbacks.push_back(std::move(run)); },
                 [this] { return positionGone ? nullptr : &position; })
    {
    }

    void layOut(double width, int items = 100)
    {
        ContentGridInput input;
        input.crossExtent = width;
        input.itemCount = items;
        const ContentGridLayout layout = contentGridLayout(input);
        current = layout;
        GridSectionConstraints constraints;
        constraints.precedingExtent = headerHeight;
        // The offset into the grid stops at 0 while the header is visible. The raw position is
        // passed as well, because only it still shows how far above the grid the viewport starts.
        constraints.scrollOffset = std::max(0.0, position.value - headerHeight);
        constraints.viewportPosition = position.value;
        if (layout.empty) {
            // An empty layout has no rows to observe, so the anchor is released by key instead.
            anchor.releaseWhere([](const QString& key) { return key == QStringLiteral("albums"); });
            return;
        }
        anchor.observeLayout(QStringLiteral("albums"), constraints, layout.geometry.columns, items,
                             layout.outerPadding, layout.geometry.spacing, layout.rowStride);
    }

    void endFrame()
    {
        // The queue is moved out before it runs, so a callback that schedules another adds it to
        // the next frame and does not change the vector being walked.
        auto callbacks = std::move(frameCallbacks);
        frameCallbacks.clear();
        for (auto& run : callbacks) {
            run();
        }
    }

    // Adding the spacing makes a position inside the gap between two rows count as the row below.
    // At exactly 12 strides with 3 columns the result is 12 * 3 = 36.
    int topItem() const
    {
        const double into = position.value - headerHeight;
        return int((into + current.geometry.spacing) / current.rowStride) * current.geometry.columns;
    }

    FakeScrollPosition position;
    bool positionGone = false;
    double headerHeight = 120;
    std::vector<std::function<void()>> frameCallbacks;
    ContentGridLayout current;
    // Declared last so that the position and the callback queue it reaches through its lambdas are
    // destroyed after it.
    GridScrollAnchor anchor;
};

TEST_F(GridAnchorTest, ThreeToFiveColumnsKeepsTheTopItemInTheTopRow)
{
    layOut(648); // 3 columns
    ASSERT_EQ(current.geometry.columns, 3);
    position.value = headerHeight + 12 * current.rowStride; // items 36-38 at the top
    // The first pass was needed to learn the row stride; this one, at the same width, reports the
    // new scroll position so that the anchor moves to item 36.
    layOut(648);
    ASSERT_EQ(topItem(), 36);
    EXPECT_EQ(anchor.anchorIndex(), 36);

    layOut(1100); // 5 columns
    ASSERT_EQ(current.geometry.columns, 5);
    EXPECT_TRUE(anchor.restorePending());
    EXPECT_EQ(position.jumps, 0) << "the jump waits for the relayout frame";
    endFrame();
    EXPECT_FALSE(anchor.restorePending());
    EXPECT_EQ(position.jumps, 1);
    EXPECT_EQ(topItem(), 35) << "item 36 (the 37th) sits in the row of 35-39";

    // A second layout at the same geometry neither moves nor re-arms.
    layOut(1100);
    endFrame();
    EXPECT_EQ(position.jumps, 1);
}

TEST_F(GridAnchorTest, ResizingWhileTheUserScrollsDoesNotJump)
{
    layOut(648);
    position.value = headerHeight + 5 * current.rowStride;
    layOut(648);
    layOut(1100);
    // Scrolling starts after the restore was queued, so the check has to happen when the callback
    // runs. The anchor is then given up, not kept for a later frame.
    position.scrolling = true;
    endFrame();
    EXPECT_EQ(position.jumps, 0);
    EXPECT_FALSE(anchor.anchorKey().has_value());
}

TEST_F(GridAnchorTest, GoneOrScrolledPastOrEmptyGridsGiveUpTheAnchor)
{
    layOut(648);
    ASSERT_TRUE(anchor.anchorKey().has_value());
    layOut(648, 0);
    EXPECT_FALSE(anchor.anchorKey().has_value()) << "an empty grid drops its anchor";

    layOut(648, 9); // three rows
    ASSERT_TRUE(anchor.anchorKey().has_value());
    // Nine items in three columns make three rows, and the extra 24 covers the outer padding,
    // which puts the position beyond the grid's end.
    position.value = headerHeight + 3 * current.rowStride + 24;
    layOut(648, 9);
    EXPECT_FALSE(anchor.anchorKey().has_value()) << "scrolled completely past";

    position.value = headerHeight;
    layOut(648);
    layOut(1100);
    positionGone = true;
    endFrame();
    EXPECT_EQ(position.jumps, 0);
    EXPECT_FALSE(anchor.restorePending());
}

TEST_F(GridAnchorTest, ALeadingGapAboveTheGridIsKept)
{
    position.value = 40; // the header is still partly visible
    layOut(648);
    // The offset is 40 - 120 = -80, meaning the viewport starts 80 above the grid. After the
    // resize the first row is still on top, so the target is 120 - 80 = 40, where the position
    // already is.
    EXPECT_DOUBLE_EQ(anchor.leadingOffset(), 40 - headerHeight);
    layOut(1100);
    endFrame();
    EXPECT_EQ(position.jumps, 0) << "already at the grid's first row with the same gap";
    EXPECT_DOUBLE_EQ(position.value, 40);

    // Going from five columns back to three would otherwise queue a restore, as the change at 1100
    // did in the earlier tests.
    anchor.suspended = true;
    layOut(648);
    EXPECT_FALSE(anchor.restorePending());
}

} // namespace
} // namespace tarlo
