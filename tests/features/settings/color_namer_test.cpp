/*
 * Checks how a colour gets its name: the colour is converted to Lab values and the nearest row of
 * a name table, read from the application's resources, supplies the text. The tests cover the
 * lookup, the conversion and the order of the table, on which the result depends when two rows
 * share a colour.
 */
#include "settings_test_support.h"
#include "features/settings/domain/color_namer.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace tarlo;

namespace {

TEST(ColorNamerTest, NamesTheNearestTableRow)
{
    struct Case {
        quint32 argb;
        const char* name;
    };
    // The first three rows differ only in the top byte, so alpha plays no part. The fourth is one
    // step off in blue and still finds its neighbour.
    const Case cases[] = {
        {0xFFC93F38, "100 Mph"},
        {0x00C93F38, "100 Mph"},
        {0x80C93F38, "100 Mph"},
        {0xFFC93F39, "100 Mph"},
        {0xFF00A86B, "Jade"},
        {0xFF9966CC, "Amethyst"},
        {0xFFFFBF00, "Amber"},
        // Shared by two rows: the first in the table wins.
        {0xFF191970, "20000 Leagues Under the Sea"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(colorName(c.argb), QString::fromLatin1(c.name)) << std::hex << c.argb;
    }
}

TEST(ColorNamerTest, LabConversionMatchesReferenceValues)
{
    const auto white = labOfColor(0xFFFFFF);
    EXPECT_NEAR(white[0], 100.0, 1e-3);
    EXPECT_NEAR(white[1], 0.0, 1e-3);
    EXPECT_NEAR(white[2], 0.0, 1e-3);
    const auto black = labOfColor(0x000000);
    EXPECT_NEAR(black[0], 0.0, 1e-9);
    const auto red = labOfColor(0xFF0000);
    EXPECT_NEAR(red[0], 53.24, 0.01);
    EXPECT_NEAR(red[1], 80.09, 0.01);
    EXPECT_NEAR(red[2], 67.20, 0.01);
}

TEST(ColorNamerTest, TableIsSortedByCharacterCode)
{
    QFile file(QStringLiteral(":/tarlo/settings/color_names.tsv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString previous;
    int rows = 0;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A final line break leaves an empty last piece after the split.
        if (line.isEmpty()) {
            continue;
        }
        const QString name = QString::fromUtf8(line.left(line.indexOf('\t')));
        // Strictly less, so a repeated name fails as well as a misplaced one.
        EXPECT_LT(previous, name);
        previous = name;
        ++rows;
    }
    EXPECT_GT(rows, 500);
}

} // namespace
