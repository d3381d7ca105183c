// The Genres page's letters, rows and grid geometry.

#include "features/library/presentation/library_genres_page.h"

#include "common/app_localizations.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The first field is the lower-cased name, so names that differ in case alone would share it.
GenreSummary genre(const QString& name, qint64 songs = 1, qint64 albums = 1)
{
    return GenreSummary{name.toLower(), name, songs, albums};
}

TEST(LibraryGenresPageTest, HeadingsByFoldedFirstLetter)
{
    // The input is out of order on purpose. A digit and an empty name both belong under "#", and É
    // folds to E, so six genres yield three headings.
    const GenreRows rows = buildGenreRows(
        {genre("Ambient"), genre("Electro"), genre("80s Pop"), genre("ambient dub"), genre("Électronique"), genre("")},
        2, true);
    EXPECT_EQ(rows.letters(), (QStringList{"#", "A", "E"}));
    QStringList shape;
    for (const GenreRow& row : rows.rows) {
        if (row.isHeading()) {
            shape.append("[" + row.letter + "]");
            continue;
        }
        QStringList names;
        for (const auto& g : row.genres)
            names.append(g.name);
        shape.append(names.join('+'));
    }
    // The trailing plus in "80s Pop+" is the empty genre name joined as the second tile of that
    // row.
    EXPECT_EQ(shape, (QStringList{"[#]", "80s Pop+", "[A]", "Ambient+ambient dub", "[E]", "Electro+Électronique"}));
    // The index counts heading rows too: [#] is 0, its tiles 1, [A] 2, its tiles 3, so [E] is at
    // 4.
    EXPECT_EQ(rows.letterIndex.at(2).second, 4);

    // Without headings the three genres fill rows of two and one, and there is no letter to jump
    // to.
    const GenreRows plain = buildGenreRows({genre("A"), genre("B"), genre("C")}, 2, false);
    EXPECT_TRUE(plain.letterIndex.isEmpty());
    EXPECT_EQ(plain.rows.size(), 2);
}

TEST(LibraryGenresPageTest, GridGeometry)
{
    struct Case {
        double width;
        bool byName;
        bool grid;
        double available;
        int columns;
        double tile;
    };
    // Widths 600 and 599 sit on either side of the grid threshold. At 1000 the tiles and gaps fill
    // the space: 4 x 229 + 3 x 12 = 952. Sorting by name takes a further 28 from the available
    // width, giving 924 and tiles of 222.
    const Case cases[] = {
        {1000, false, true, 952, 4, 229},
        {1000, true, true, 924, 4, 222},
        {600, false, true, 552, 2, 272},
        {599, false, false, 575, 1, 575},
    };
    for (const Case& c : cases) {
        const GenreGridGeometry g = genreGridGeometry(c.width, c.byName);
        EXPECT_EQ(g.grid, c.grid) << c.width;
        EXPECT_DOUBLE_EQ(g.availableWidth, c.available) << c.width;
        EXPECT_EQ(g.columns, c.columns) << c.width;
        EXPECT_DOUBLE_EQ(g.tileWidth, c.tile) << c.width;
    }
    // Songs and albums are pluralised separately, so 12 and 1 cover both forms in one text.
    EXPECT_EQ(genreCountsText(genre("Jazz", 12, 1), lookupAppLocalizations(QStringLiteral("en"))),
              QStringLiteral("12 songs \u2022 1 album"));
}

} // namespace
} // namespace tarlo
