// The responsive grid in an offscreen window: rows follow the width, the
// item at the top stays there when the columns change, and the rows and
// the album card agree on the caption band.

#include "app/root/tarlo_app_state.h"
#include "common_widgets/content_grid_rows.h"
#include "theme/tarlo_theme.h"
#include "theme/theme_object.h"

#include "tests/app/quick_items.h"
#include "tests/support/task_runner.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

#include <memory>

namespace tarlo {
namespace {

using test::waitUntil;

// A fatal assertion inside a helper only returns from that helper, so the macro looks for one
// afterwards and ends the calling test as well. Without it the test would go on with null
// pointers.
#define LOAD(...) ASSERT_NO_FATAL_FAILURE(load(__VA_ARGS__))

// Loads a ResponsiveContentGrid into a real window and keeps two handles on it: the view item,
// found by its object name, and the row model behind it. Tests change the view from outside
// (width, scroll position, item count) and read the outcome from the model, the tiles or the
// pixels. A scene must name its grid "grid", or load() fails.
class ContentGridTest : public ::testing::Test {
protected:
    void SetUp() override { registerRootTypes(); }
    void TearDown() override { window_.reset(); }

    void load(const QString& body, int width, int height = 500)
    {
        QString error;
        window_ = test::loadTestWindow(engine_, body, width, height, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        grid_ = test::findItem(window_->contentItem(), QStringLiteral("grid"));
        ASSERT_NE(grid_, nullptr);
        rows_ = qobject_cast<ContentGridRows*>(grid_->property("rows").value<QObject*>());
        ASSERT_NE(rows_, nullptr);
    }
    void loadGrid(int width, int itemCount = 200)
    {
        // A tile's object name is bound to its index, so it turns from tile-1 into tile7 once item
        // 7 is given to it. tile() finds the tiles by that name.
        LOAD(QStringLiteral(R"(
    ResponsiveContentGrid {
        objectName: "grid"
        anchors.fill: parent
        itemCount: %1
        tileDelegate: Rectangle { property int index: -1; objectName: "tile" + index; color: "#4060a0" }
    })")
                 .arg(itemCount),
             width);
    }
    double position() const { return rows_->viewPosition(); }
    // The items of the row at the top of the viewport.
    std::pair<int, int> topRowItems() const
    {
        // One pixel is added so that a position on the border of two rows, or a fraction short of
        // it, counts for the lower row.
        const double y = position() + 1;
        for (const ContentGridRows::Row& row : rows_->rows()) {
            const int index = int(&row - rows_->rows().data());
            const double start = rowStart(index);
            // itemHeight takes in the gap under the tiles, so the rows cover the content without
            // holes. An empty list or a position outside the content ends in the -1 pair.
            if (y >= start && y < start + row.itemHeight) {
                return {row.firstItem, row.firstItem + row.count - 1};
            }
        }
        return {-1, -1};
    }
    double rowStart(int index) const
    {
        // The heights are summed, not multiplied by a stride, since the last row of a section ends
        // in the outer padding instead of a gap.
        double start = 0;
        for (int i = 0; i < index; ++i) {
            start += rows_->rows()[std::size_t(i)].itemHeight;
        }
        return start;
    }
    void scrollToRowOf(int item)
    {
        const int row = rows_->rowOfItem(0, item);
        // Four pixels into the row, so it is plainly the one at the top. For item 37 in three
        // columns this is row 12, holding 36 to 38.
        rows_->jumpTo(rowStart(row) + 4);
    }
    // The tile the view shows for an item, where the row holding it is built.
    QQuickItem* tile(int item) const { return test::findItem(window_->contentItem(), QStringLiteral("tile%1").arg(item)); }
    void resize(int width)
    {
        window_->resize(width, window_->height());
        // The width reaches the model through the scene, so wait for it. The grab then renders a
        // frame, which lays the tiles out for the new rows before a test reads them.
        ASSERT_TRUE(waitUntil([&] { return rows_->width() == width; }));
        window_->grabWindow();
    }

    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
    QQuickItem* grid_ = nullptr;
    ContentGridRows* rows_ = nullptr;
};

TEST_F(ContentGridTest, RowsFollowTheWidthAndCentreTheirTiles)
{
    struct Case {
        int width;
        int columns;
        double spacing;
    };
    // Inside the outer padding of 24: 599 left is narrow (148/184, spacing
    // 8), 600 wide (180/220, spacing 12); a width below the smallest tile
    // still makes one column.
    const Case cases[] = {{599 + 48, 3, 8}, {600 + 48, 3, 12}, {100, 1, 8}, {1100, 5, 12}};
    // With 599 left, three tiles of 148 and two gaps of 8 need 460 and four tiles need 616, so
    // three fit. With 600, four of 180 and gaps of 12 need 756, so three again. A window of 1100
    // leaves 1052: five need 948, six 1140.
    loadGrid(800, 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        resize(c.width);
        ASSERT_FALSE(rows_->rows().empty());
        const ContentGridRows::Row& first = rows_->rows().front();
        EXPECT_EQ(first.count, c.columns);
        EXPECT_EQ(first.spacing, c.spacing);
        // Rounded up, so a short last row counts: 50 items make 17 rows of three, 10 of five and
        // 50 of one.
        EXPECT_EQ(int(rows_->rows().size()), (50 + c.columns - 1) / c.columns);
        QQuickItem* left = tile(0);
        QQuickItem* right = tile(c.columns - 1);
        ASSERT_TRUE(left && right);
        const double leftGap = left->mapToScene(QPointF(0, 0)).x();
        const double rightGap = c.width - right->mapToScene(QPointF(right->width(), 0)).x();
        EXPECT_NEAR(leftGap, rightGap, 0.5) << "centred";
        EXPECT_NEAR(left->width(), first.tileExtent, 0.01);
        // The tile is capped: three equal shares of 599 would be (599 - 16) / 3, about 194, which
        // is cut to 184. The width left over goes to both sides equally.
        EXPECT_LE(left->width(), c.spacing == 12 ? 220 : 184);
        EXPECT_EQ(left->height(), first.tileExtent) << "album rows without a caption band are tile tall";
    }
}

TEST_F(ContentGridTest, ThreeToFiveColumnsKeepsItem37InTheTopRow)
{
    loadGrid(700);
    ASSERT_EQ(rows_->rows().front().count, 3);
    scrollToRowOf(37);
    // The anchor is the first item of the top row, 36, not the item asked for. It must be set
    // before the resize, as the restore goes back to it.
    ASSERT_TRUE(waitUntil([&] { return rows_->anchored() && rows_->anchorIndex() == 36; }));
    ASSERT_EQ(topRowItems(), (std::pair<int, int>{36, 38}));

    resize(1100);
    ASSERT_EQ(rows_->rows().front().count, 5);
    ASSERT_TRUE(waitUntil([&] {
        const auto [first, last] = topRowItems();
        return first <= 37 && 37 <= last;
    })) << "top row " << topRowItems().first << ".." << topRowItems().second;
    // In five columns item 36 falls in row 7 (36 / 5), which runs from 35 to 39 and so still holds
    // 37.
    EXPECT_EQ(topRowItems(), (std::pair<int, int>{35, 39}));
    EXPECT_TRUE(rows_->anchored());
    ASSERT_NE(tile(37), nullptr);
    EXPECT_GE(tile(37)->mapToScene(QPointF(0, 0)).y(), -1.0) << "the row of item 37 is on screen";
}

TEST_F(ContentGridTest, ResizingWhileTheUserDragsDoesNotJump)
{
    loadGrid(700);
    scrollToRowOf(37);
    ASSERT_TRUE(waitUntil([&] { return rows_->anchored(); }));
    QPoint at(350, 400);
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
    // Twelve moves of 8 take the pointer 96 pixels up, and the button stays down, so the view is
    // still moving when the width changes.
    for (int i = 0; i < 12; ++i) {
        at -= QPoint(0, 8);
        QTest::mouseMove(window_.get(), at);
    }
    ASSERT_TRUE(waitUntil([&] { return grid_->property("moving").toBool(); }));
    const double before = grid_->property("contentY").toDouble();
    resize(1100);
    // The anchor's going shows that the restore has had its turn. Comparing contentY earlier could
    // pass before anything had tried to move it.
    ASSERT_TRUE(waitUntil([&] { return !rows_->anchored(); })) << "the restore gives the anchor up";
    EXPECT_NEAR(grid_->property("contentY").toDouble(), before, 0.5) << "no jump under the finger";
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
}

TEST_F(ContentGridTest, AnEmptyGridShowsNothingAndGivesUpItsAnchor)
{
    loadGrid(700, 30);
    ASSERT_TRUE(waitUntil([&] { return rows_->anchored(); }));
    grid_->setProperty("itemCount", 0);
    EXPECT_FALSE(rows_->anchored());
    EXPECT_EQ(rows_->rowCount(), 0);
    EXPECT_EQ(rows_->contentExtent(), 0);
    EXPECT_EQ(grid_->property("count").toInt(), 0);
    EXPECT_TRUE(waitUntil([&] { return window_->grabWindow().pixelColor(QPoint(100, 100)) == QColor(0x20, 0x20, 0x20); }))
        << "no tile drawn";
    grid_->setProperty("itemCount", 30);
    EXPECT_EQ(rows_->rowCount(), 10);
}

TEST_F(ContentGridTest, StackedGridsKeepTheAnchorWithTheFirstGridOnScreen)
{
    LOAD(QStringLiteral(R"(
    ResponsiveContentGrid {
        objectName: "grid"
        anchors.fill: parent
        sections: [
            { key: "albums", itemCount: 7, delegate: albumTile },
            { key: "artists", itemCount: 40, artistTiles: true, delegate: artistTile }
        ]
        Component { id: albumTile; Rectangle { property int index: -1; objectName: "tile" + index; color: "teal" } }
        Component { id: artistTile; Rectangle { property int index: -1; objectName: "artist" + index; color: "navy" } }
    })"),
         700);
    ASSERT_TRUE(waitUntil([&] { return rows_->anchored(); }));
    EXPECT_EQ(rows_->anchorKey(), QStringLiteral("albums"));
    const double artistsStart = rows_->sectionStart(1);
    const ContentGridLayout& albums = rows_->sectionLayout(0);
    // Seven albums in three columns make three rows: three strides, less the gap the last row does
    // not have, plus the padding it carries instead.
    EXPECT_DOUBLE_EQ(artistsStart, albums.rows * albums.rowStride - albums.geometry.spacing + albums.outerPadding);
    const ContentGridLayout& artists = rows_->sectionLayout(1);
    EXPECT_GT(artists.rowHeight, artists.geometry.tileExtent + 6) << "artist rows carry the name below";

    // Scrolled past the albums, the artists grid takes the anchor.
    rows_->jumpTo(artistsStart + 2 * artists.rowStride + 3);
    ASSERT_TRUE(waitUntil([&] { return rows_->anchorKey() == QLatin1String("artists"); }));
    // The jump ends three pixels into the third artist row, so the anchor is that row's first
    // item. The index counts within the section, without the seven albums before it.
    EXPECT_EQ(rows_->anchorIndex(), 2 * artists.geometry.columns);
}

// Artist rows leave room for two lines of the name as the tiles set it,
// so large text grows the rows instead of cutting the names.
TEST_F(ContentGridTest, ArtistRowsMeasureTheNameInTheTilesStyleAtTheTextScale)
{
    // The backslash n passes through the raw string as written and becomes a line break in QML, so
    // the name has two lines at both scales.
    LOAD(QStringLiteral(R"(
    Item {
        objectName: "host"
        property real textScale: 1
        anchors.fill: parent
        Theme.textScale: textScale
        ResponsiveContentGrid {
            objectName: "grid"
            anchors.fill: parent
            sections: [{ key: "artists", itemCount: 8, artistTiles: true, delegate: artistTile }]
            Component { id: artistTile; ArtistGridTile { property int index: -1; objectName: "artist" + index; name: "Nina\nSimone" } }
        }
    })"),
         700);
    for (const double scale : {1.0, 1.5}) {
        SCOPED_TRACE(scale);
        test::findItem(window_->contentItem(), QStringLiteral("host"))->setProperty("textScale", scale);
        QQuickItem* name = nullptr;
        // The tile and its name are looked up again on each turn, since a relayout may replace
        // them. The font is checked so that no height is taken at the old scale: 12 pixels at 1.0,
        // 18 at 1.5.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* tile = test::findItem(window_->contentItem(), QStringLiteral("artist0"));
            name = tile ? test::findItem(tile, QStringLiteral("artistTileName")) : nullptr;
            return name != nullptr && name->property("font").value<QFont>().pixelSize() == int(std::lround(12 * scale));
        }));
        const double twoLines = name->implicitHeight();
        EXPECT_TRUE(waitUntil([&] { return rows_->artistNameHeight() == twoLines; }))
            << rows_->artistNameHeight() << " measured for names " << twoLines << " high";
        const ContentGridLayout& artists = rows_->sectionLayout(0);
        EXPECT_DOUBLE_EQ(artists.rowHeight, artistTileExtent(artists.geometry.tileExtent, twoLines));
    }
}

TEST_F(ContentGridTest, WithFlatArtworkTextAlbumRowsGrowByTheCaptionBandTheCardFills)
{
    ThemeInputs inputs;
    inputs.flat = true;
    inputs.flatAreas = FlatAreas{true, true, true};
    ThemeData flat(std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu, inputs)));
    // This must be in place before the scene is loaded, as the QML binds Theme.data to it by name.
    engine_.rootContext()->setContextProperty(QStringLiteral("flatTheme"), &flat);
    LOAD(QStringLiteral(R"(
    Item {
        anchors.fill: parent
        Theme.data: flatTheme
        ResponsiveContentGrid {
            objectName: "grid"
            anchors.fill: parent
            itemCount: 12
            tileDelegate: AlbumCard { property int index: -1; objectName: "tile" + index; title: "Album " + index; artistName: "Artist" }
        }
    })"),
         700);
    const ContentGridRows::Row& row = rows_->rows().front();
    const double band = row.rowHeight - row.tileExtent;
    EXPECT_GT(band, 20) << "two caption lines and their gaps";
    QQuickItem* card = tile(0);
    ASSERT_NE(card, nullptr);
    EXPECT_LE(card->implicitHeight(), row.rowHeight) << "the caption fits its band";
    EXPECT_GT(card->implicitHeight(), row.rowHeight - 1.0) << "and fills it";
}

} // namespace
} // namespace tarlo
