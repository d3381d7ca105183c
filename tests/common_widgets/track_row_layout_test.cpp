// The track row's layout decisions, without a window.

#include "common_widgets/track_row_layout.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetricsF>

namespace tarlo {
namespace {

// Every layout test starts from this row and changes only the inputs it is about. The padding, the
// text scale and the desktop flag keep their defaults, so the expected numbers rely on those: 24
// of padding in all and a scale of 1. The time column of 50 enters the room sums of the trailing
// test below.
TrackRowInputs desktopRow(double width)
{
    TrackRowInputs in;
    in.maxWidth = width;
    in.artist = QStringLiteral("Artist");
    in.album = QStringLiteral("Album");
    in.showAlbum = true;
    in.timeColumnWidth = 50;
    return in;
}

TEST(TrackRowMode, LargeTextMovesAListToANarrowerMode)
{
    // Each limit is tried at its exact value and 0.1 below, which pins the comparison as "at
    // least". A scale below 1 counts as 1: 719.9 / 0.8 would be about 900 and medium, yet the row
    // has to stay compact.
    const struct {
        double width; // before the row's 12 + 12 padding
        double scale;
        TrackRowMode mode;
    } cases[] = {
        {1200, 1.5, TrackRowMode::medium}, // 1,176 / 1.5 = 784
        {1200, 1.0, TrackRowMode::wide},
        {984, 1.0, TrackRowMode::wide},    // exactly 960
        {983.9, 1.0, TrackRowMode::medium},
        {744, 1.0, TrackRowMode::medium},  // exactly 720
        {743.9, 1.0, TrackRowMode::compact},
        {984, 0.8, TrackRowMode::wide},    // small text does not widen
        {743.9, 0.8, TrackRowMode::compact},
        {10, 1.0, TrackRowMode::compact},  // padding wider than the row
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.scale);
        TrackRowInputs in = desktopRow(c.width);
        in.textScale = c.scale;
        EXPECT_EQ(trackRowGeometry(in).mode, c.mode);
        // The row subtracts its padding itself, while the header expects a width that has already
        // lost it, hence the 24 taken off here. For the row of 10 the header gets -14, which must
        // still give the compact mode.
        EXPECT_EQ(trackHeaderGeometry(c.width - 24, c.scale, false, true, std::nullopt).mode, c.mode)
            << "the header agrees";
    }
    // The scale comes first and the content width second. Both are plain numbers, so swapped
    // arguments would compile.
    EXPECT_EQ(trackRowModeFor(1.0, 720), TrackRowMode::medium);
    EXPECT_EQ(trackRowModeFor(1.0, 719.9), TrackRowMode::compact);
}

TEST(TrackRowText, SubtitlesColumnsAndTimeFollowTheMode)
{
    // The last two columns are expected in each mode, also where the row shows no such column: the
    // compact rows still give an artist and an album text. Text of spaces only counts as missing,
    // so it becomes a dash in a column and takes no part in a joined subtitle. Without an album
    // the wide mode falls back to the 65 to 35 split of the medium one.
    const struct {
        const char* name;
        double width;
        const char* artist;
        const char* album;
        bool showAlbum;
        const char* subtitle;
        QList<double> weights;
        const char* artistColumn;
        const char* albumColumn;
    } cases[] = {
        {"compact joins", 500, "Artist", "Album", true, "Artist \u00B7 Album", {1}, "Artist", "Album"},
        {"compact blank artist dropped", 500, "   ", "Album", true, "Album", {1}, "\u2014", "Album"},
        {"compact without album", 500, "Artist", "Album", false, "Artist", {1}, "Artist", "Album"},
        {"compact nothing", 500, "", " ", true, "", {1}, "\u2014", "\u2014"},
        {"medium shows the album", 800, "Artist", "Album", true, "Album", {65, 35}, "Artist", "Album"},
        {"medium without album", 800, "Artist", "Album", false, "", {65, 35}, "Artist", "Album"},
        {"wide three columns", 1200, "  ", "Album", true, "", {45, 25, 30}, "\u2014", "Album"},
        {"wide without album", 1200, "Artist", "", false, "", {65, 35}, "Artist", "\u2014"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRowInputs in = desktopRow(c.width);
        // The table holds a middle dot and dashes, which take several bytes each in UTF-8. Reading
        // them as Latin-1 would turn each byte into a character of its own and fail the
        // comparison.
        in.artist = QString::fromUtf8(c.artist);
        in.album = QString::fromUtf8(c.album);
        in.showAlbum = c.showAlbum;
        const TrackRowGeometry g = trackRowGeometry(in);
        EXPECT_EQ(g.subtitle, QString::fromUtf8(c.subtitle));
        EXPECT_EQ(g.columnWeights, c.weights);
        EXPECT_EQ(g.artistText, QString::fromUtf8(c.artistColumn));
        EXPECT_EQ(g.albumText, QString::fromUtf8(c.albumColumn));
    }

    // A missing, zero or negative length is an unknown one and shows dashes. Hours appear only
    // when there are some: 3,725 is 3,600 + 2 * 60 + 5, with the minutes then padded to two
    // digits, while 65 gives 1:05 with a single one.
    const struct {
        std::optional<qint64> seconds;
        const char* text;
    } times[] = {{std::nullopt, "--:--"}, {0, "--:--"}, {-1, "--:--"}, {65, "1:05"}, {3725, "1:02:05"}};
    for (const auto& t : times) {
        TrackRowInputs in = desktopRow(1200);
        in.durationSeconds = t.seconds;
        EXPECT_EQ(trackRowGeometry(in).timeText, QString::fromLatin1(t.text));
    }
}

TEST(TrackRowText, TheRemoteMarkGoesWhereThereIsText)
{
    // At 800 the row is medium, where the subtitle is the album. Switching the album on and off
    // therefore moves the mark between the two lines, and it must be on exactly one of them each
    // time.
    TrackRowInputs in = desktopRow(800);
    in.isRemote = true;
    in.showAlbum = false;
    TrackRowGeometry g = trackRowGeometry(in);
    EXPECT_TRUE(g.titleRemoteIndicator) << "medium without album has no subtitle";
    EXPECT_FALSE(g.subtitleRemoteIndicator);
    in.showAlbum = true;
    g = trackRowGeometry(in);
    EXPECT_FALSE(g.titleRemoteIndicator);
    EXPECT_TRUE(g.subtitleRemoteIndicator);
}

TEST(TrackRowTrailing, ReservedWidthAndTheNarrowTest)
{
    // A given width is exact only while no glyph shares the trailing area. With a glyph, 200
    // becomes 152, which is 48 less, and the width is no longer exact. A glyph without actions
    // reserves nothing. The default reserve depends on the mode: 144 when wide, 48 otherwise.
    const struct {
        const char* name;
        double width;
        bool trailing;
        bool glyph;
        std::optional<double> trailingWidth;
        double reserve;
        bool exact;
        bool narrow;
    } cases[] = {
        {"no trailing", 1200, false, false, std::nullopt, 0, false, false},
        {"wide default", 1200, true, false, std::nullopt, 144, false, false},
        {"medium default", 800, true, false, std::nullopt, 48, false, false},
        {"fixed width", 800, true, false, 120.0, 120, true, false},
        {"glyph alone", 800, false, true, std::nullopt, 0, false, false},
        {"glyph and actions", 800, true, true, std::nullopt, 48, false, false},
        {"glyph and wide actions", 800, true, true, 200.0, 152, false, false},
        // 400 - 24 - 48 - 12 - 50 - 20 - 48 = 198 of room: not narrow.
        {"compact roomy", 400, true, false, std::nullopt, 48, false, false},
        // 360 - 24 - 48 - 12 - 50 - 20 - 48 = 158: narrow.
        {"compact narrow", 360, true, false, std::nullopt, 48, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TrackRowInputs in = desktopRow(c.width);
        in.hasTrailing = c.trailing;
        in.hasStatusGlyph = c.glyph;
        in.trailingWidth = c.trailingWidth;
        const TrackRowGeometry g = trackRowGeometry(in);
        EXPECT_EQ(g.trailingReserve, c.reserve);
        EXPECT_EQ(g.trailingExact, c.exact);
        EXPECT_EQ(g.glyphInTrailing, c.glyph);
        EXPECT_EQ(g.narrow, c.narrow);
        // The time sits on one line or the other, never on both or neither, so both flags are
        // checked against the same expectation.
        EXPECT_EQ(g.timeOnFirstLine, !c.narrow);
        EXPECT_EQ(g.timeOnSecondLine, c.narrow) << "a narrow desktop row puts the time under";
    }

    // At 600 wide and without trailing actions there is plenty of room, so only the text scale can
    // make this row narrow. The limit itself, 1.3, is still not narrow.
    TrackRowInputs large = desktopRow(600);
    large.textScale = 1.31;
    EXPECT_TRUE(trackRowGeometry(large).narrow) << "text above 1.3 is narrow at any width";
    large.textScale = 1.3;
    EXPECT_FALSE(trackRowGeometry(large).narrow);
}

TEST(TrackRowTouch, StackedFormsAreComputedForTouchLayouts)
{
    // The inputs of this test build on each other: every later step changes the same object, so
    // the order of the blocks matters and a new step inherits all that was set before it. Measured
    // sizes such as the line heights are passed in as numbers, which keeps fonts out of the
    // results.
    TrackRowInputs in = desktopRow(360);
    in.desktop = false;
    in.hasTrailing = true;
    in.hasStatusGlyph = true;
    in.durationSeconds = 200;
    in.durationWidth = 30;
    in.titleLineHeight = 20;
    in.secondaryLineHeight = 16;
    TrackRowGeometry g = trackRowGeometry(in);
    EXPECT_TRUE(g.touchCompact);
    EXPECT_TRUE(g.stacked) << "narrow touch rows stack";
    EXPECT_FALSE(g.glyphInTrailing) << "touch rows put the glyph before the subtitle";
    EXPECT_TRUE(g.glyphBeforeSubtitle);
    EXPECT_EQ(g.titleMaxLines, 1);
    EXPECT_FALSE(g.trailingOnSecondLine);
    EXPECT_FALSE(g.durationUnder);

    in.hasMatchLabel = true;
    g = trackRowGeometry(in);
    // 336 - 48 - 12 - (48 + 8) = 220 of content.
    EXPECT_DOUBLE_EQ(g.matchLabelMaxWidth, 220 * 0.6) << "a match label takes at most 60 %";
    EXPECT_FALSE(g.durationUnder) << "the label takes the duration's place";

    in.hasMatchLabel = false;
    in.maxWidth = 200; // a title area of 176 - 48 - 12 - 56 = 60: the actions move down
    in.isRemote = true;
    // From here the row is remote and still has its status glyph set from above, so the missing
    // glyph below comes from the remote flag and not from an absent glyph.
    in.remoteLabelWidth = 70;
    g = trackRowGeometry(in);
    EXPECT_TRUE(g.durationUnder) << "no room beside the subtitle";
    EXPECT_TRUE(g.subtitleRemoteIndicator);
    EXPECT_FALSE(g.titleRemoteIndicator) << "the stacked title carries no mark";
    EXPECT_FALSE(g.glyphBeforeSubtitle) << "remote songs show no status glyph";
    EXPECT_TRUE(g.trailingOnSecondLine) << "the title area is below 96";

    // At 500 the row is wide enough not to stack by itself, so the preference is what stacks it
    // here and gives the title its second line.
    in.preferStacked = true;
    in.maxWidth = 500;
    in.hasDetail = true;
    g = trackRowGeometry(in);
    EXPECT_EQ(g.titleMaxLines, 2);
    // The two insets of 8, two title lines of 20 and two secondary lines of 16 add up to 88.
    EXPECT_DOUBLE_EQ(g.minHeight, 8 + 8 + 2 * 20 + 16 + 16) << "two title lines, a subtitle and the detail";
    EXPECT_DOUBLE_EQ(g.paddingEnd, 4) << "actions take 8 of the default end inset";
    // The reduction by 8 applies to the default inset only. An inset given by the caller is kept
    // as it is, even though the row still has actions.
    in.paddingEnd = 10;
    EXPECT_DOUBLE_EQ(trackRowGeometry(in).paddingEnd, 10) << "given insets stay";

    // The preference for stacking is still set from above, so this shows that the desktop flag
    // overrides it.
    in.desktop = true;
    g = trackRowGeometry(in);
    EXPECT_FALSE(g.stacked) << "desktop rows never stack";
    EXPECT_EQ(g.titleMaxLines, 1);
}

TEST(TrackRowHeight, TheExtentOfLargeTextGrowsTheRowAndAGivenMinimumHolds)
{
    // Line heights of the title and the small body style at a tall text scale.
    QFont title;
    // Pixel sizes rather than point sizes keep the fonts independent of the screen's resolution.
    title.setPixelSize(14 * 2);
    title.setWeight(QFont::DemiBold);
    QFont small;
    small.setPixelSize(12 * 2);
    const double extent =
        trackRowExtent(QFontMetricsF(title).height(), QFontMetricsF(small).height(), false);
    EXPECT_GT(trackRowHeight(80, extent, false), 64);
    EXPECT_GT(trackRowExtent(10, 8, true), trackRowExtent(10, 8, false)) << "a badge adds a line";
    // The height is the larger of padding plus extent and a minimum. 16 + 20 = 36 falls back to
    // 64, or to 52 for a compact row with its smaller padding, while 16 + 60 = 76 stands. A given
    // minimum replaces the default one but is no fixed height: 16 + 90 = 106 exceeds the 80.
    const struct {
        double padding;
        double extent;
        bool compact;
        std::optional<double> minHeight;
        double height;
    } cases[] = {
        {16, 20, false, std::nullopt, 64},
        {8, 20, true, std::nullopt, 52},
        {16, 60, false, std::nullopt, 76},
        {0, 20, false, 80, 80},
        {16, 90, false, 80, 106},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(trackRowHeight(c.padding, c.extent, c.compact, c.minHeight), c.height)
            << c.padding << " + " << c.extent;
    }
}

TEST(TrackRowMarquee, TitlesScrollWhileHoveredOrTwiceWhenActive)
{
    // A repeat count of 0 means without limit. Hovering wins over being active, so a row that is
    // both scrolls on without end. The metadata follows the hover alone.
    const struct {
        bool hovered, active, twoLines;
        bool titleScrolls;
        int repeat;
        bool metadataScrolls;
    } cases[] = {
        {false, false, false, false, 2, false},
        {true, false, false, true, 0, true},
        {false, true, false, true, 2, false},
        {true, true, false, true, 0, true},
        {true, true, true, false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hovered << c.active << c.twoLines);
        TrackRowInputs in = desktopRow(400);
        in.hovered = c.hovered;
        in.isActive = c.active;
        // A title on two lines needs a touch row, since a desktop row ignores the wish to stack.
        // Setting only one of these two inputs would leave the title on a single line.
        in.desktop = !c.twoLines;
        in.preferStacked = c.twoLines;
        const TrackRowGeometry g = trackRowGeometry(in);
        EXPECT_EQ(g.titleScrolls, c.titleScrolls);
        // The count means nothing while the title rests, so the table's value for such rows is not
        // compared.
        if (g.titleScrolls) {
            EXPECT_EQ(g.titleRepeatCount, c.repeat);
        }
        EXPECT_EQ(g.metadataScrolls, c.metadataScrolls);
    }
}

TEST(TrackHeader, EmptyInCompactModeAndNumberedOnlyWhenAsked)
{
    // These widths are already without padding, so the limits apply directly: 700 is compact, 800
    // medium and 1,000 wide. The third argument asks for the number column, the fourth for the
    // album, which a medium header still leaves out.
    TrackHeaderGeometry g = trackHeaderGeometry(700, 1, true, true, std::nullopt);
    EXPECT_FALSE(g.visible);
    g = trackHeaderGeometry(800, 1, false, true, std::nullopt);
    EXPECT_TRUE(g.visible);
    EXPECT_FALSE(g.numberColumn);
    EXPECT_FALSE(g.albumColumn) << "album only in the wide mode";
    EXPECT_EQ(g.trailingWidth, 48);
    g = trackHeaderGeometry(1000, 1, true, true, std::nullopt);
    EXPECT_TRUE(g.numberColumn);
    EXPECT_TRUE(g.albumColumn);
    EXPECT_EQ(g.trailingWidth, 144);
    // A given trailing width replaces the default of the mode, here 60 instead of the 144 of a
    // wide header.
    EXPECT_EQ(trackHeaderGeometry(1000, 1, true, true, 60.0).trailingWidth, 60);
}

} // namespace
} // namespace tarlo
