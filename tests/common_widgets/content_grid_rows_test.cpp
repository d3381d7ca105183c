/*
 * Drives the row model on its own, without a window: sections, width and line heights go in
 * through setters, and the rows, section positions and model signals that follow are checked. The
 * fixture completes the model the way the QML engine would. A model tester listens from then on,
 * so an inconsistent insert or remove ends the run at that change. Row heights are mostly compared
 * with the parts they are made of, not with fixed numbers.
 */
#include "common_widgets/content_grid_rows.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

class ContentGridRowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The width is set between the two calls, as the engine does with a property written in
        // QML.
        rows_.classBegin();
        rows_.setWidth(700);
        rows_.componentComplete();
    }

    ContentGridRows rows_;
    QAbstractItemModelTester tester_{&rows_, QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(ContentGridRowsTest, StackedSectionsMakeRowsWhoseLastCarriesTheBottomPadding)
{
    rows_.setSectionList({{QStringLiteral("albums"), 7, false, 0}, {QStringLiteral("empty"), 0, false, 0},
                          {QStringLiteral("artists"), 9, true, 40}});
    rows_.setArtistNameHeight(30);
    // 700 wide: padding 24 each side; albums 3 columns, artists (40 kept free) 4.
    const auto& list = rows_.rows();
    ASSERT_EQ(list.size(), 3u + 3u);
    // Seven albums in three columns make rows of 3, 3 and 1. The artists have 700 - 48 - 40 = 612
    // left, and nine of them in four columns make 4, 4 and 1.
    EXPECT_EQ(list[0].count, 3);
    EXPECT_EQ(list[2].count, 1) << "the last album row holds the rest";
    EXPECT_EQ(list[3].section, 2) << "the empty grid has no rows";
    EXPECT_EQ(list[3].count, 4);
    EXPECT_DOUBLE_EQ(list[0].itemHeight, list[0].rowHeight + list[0].spacing);
    EXPECT_DOUBLE_EQ(list[2].itemHeight, list[2].rowHeight + 24) << "bottom padding, no gap";
    EXPECT_DOUBLE_EQ(list[3].rowHeight, list[3].tileExtent + 6 + 30);

    double total = 0;
    for (const auto& row : list) {
        total += row.itemHeight;
    }
    EXPECT_DOUBLE_EQ(rows_.contentExtent(), total);
    EXPECT_DOUBLE_EQ(rows_.sectionStart(2), list[0].itemHeight + list[1].itemHeight + list[2].itemHeight);
    // Item 8 is in the third artist row (8 / 4 = 2), after three album rows: 3 + 2 = 5. A section
    // without rows answers -1.
    EXPECT_EQ(rows_.rowOfItem(2, 8), 5);
    EXPECT_EQ(rows_.rowOfItem(1, 0), -1);
    // Artist tiles are centred in the width left of the trailing inset.
    const ContentGridLayout& artists = rows_.sectionLayout(2);
    EXPECT_DOUBLE_EQ(artists.paddingRight - artists.paddingLeft, 40);
}

TEST_F(ContentGridRowsTest, ASectionsTitleBandSitsAboveItsFirstRowOnly)
{
    rows_.setSectionList({{QStringLiteral("own"), 4, false, 0, 50}, {QStringLiteral("in"), 2, false, 0, 50}});
    const auto& list = rows_.rows();
    ASSERT_EQ(list.size(), 2u + 1u); // 3 columns
    EXPECT_DOUBLE_EQ(list[0].leadingExtent, 50);
    EXPECT_DOUBLE_EQ(list[0].itemHeight, 50 + list[0].rowHeight + list[0].spacing);
    EXPECT_DOUBLE_EQ(list[1].leadingExtent, 0) << "only the first row carries the title";
    EXPECT_DOUBLE_EQ(list[2].leadingExtent, 50);
    EXPECT_DOUBLE_EQ(rows_.sectionStart(1), list[0].itemHeight + list[1].itemHeight);
    EXPECT_DOUBLE_EQ(rows_.contentExtent(), list[0].itemHeight + list[1].itemHeight + list[2].itemHeight);

    // An empty section shows no title: it has no row to carry it.
    rows_.setSectionList({{QStringLiteral("own"), 0, false, 0, 50}, {QStringLiteral("in"), 2, false, 0, 50}});
    ASSERT_EQ(rows_.rows().size(), 1u);
    EXPECT_DOUBLE_EQ(rows_.sectionStart(1), 0);
}

TEST_F(ContentGridRowsTest, RelayoutsUpdateRowsInPlaceAndNeverReset)
{
    rows_.setSectionList({{QString(), 20, false, 0}});
    QSignalSpy resets(&rows_, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&rows_, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&rows_, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&rows_, &QAbstractItemModel::dataChanged);
    ASSERT_EQ(rows_.rowCount(), 7); // 3 columns

    rows_.setWidth(1100); // 5 columns
    EXPECT_EQ(rows_.rowCount(), 4);
    ASSERT_EQ(removed.count(), 1);
    // The signal carries parent, first and last. Seven rows become four, so 4 to 6 go and 0 to 3
    // are updated in place.
    EXPECT_EQ(removed.front().at(1).toInt(), 4) << "only the tail goes";
    EXPECT_EQ(changed.count(), 1);

    rows_.setWidth(1100);
    rows_.setCaptionsBelowArtwork(false);
    EXPECT_EQ(changed.count(), 1) << "the same input changes nothing";

    // While captions are off the line heights change no row, so these two setters stay silent and
    // the switch brings the second dataChanged. The band is then 17 + 6 + 2 + 14 + 1 = 40.
    rows_.setTitleLineHeight(17);
    rows_.setSubtitleLineHeight(14);
    rows_.setCaptionsBelowArtwork(true);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_DOUBLE_EQ(rows_.rows()[0].rowHeight - rows_.rows()[0].tileExtent, std::ceil(17 + 6 + 2 + 14 + 1));

    rows_.setSectionList({{QString(), 26, false, 0}});
    // 26 items in five columns need six rows, so the two new ones come in one insert.
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(rows_.rowCount(), 6);
    EXPECT_EQ(resets.count(), 0);
}

} // namespace
} // namespace tarlo
