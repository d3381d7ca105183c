// The rules under the library pages: letter groups, the year list, search
// keys, the section rail and the sort row, and the keyed models that take
// a new list as a diff.

#include "features/library/presentation/library_page_models.h"
#include "features/library/presentation/library_page_rows.h"

#include "providers/library_cells.h"
#include "utils/search_text.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

ArtistsTableData artist(const QString& id, const QString& name)
{
    ArtistsTableData row;
    row.id = id;
    row.name = name;
    return row;
}

// The default name is derived from the id, so two lists built from the same ids hold equal rows.
// The diff tests depend on that: a row differs there by its id unless a test renames it.
AlbumsTableData album(const QString& id, const QString& name = {}, std::optional<QString> artistName = {})
{
    AlbumsTableData row;
    row.id = id;
    row.name = name.isEmpty() ? QStringLiteral("Album ") + id : name;
    row.artistName = std::move(artistName);
    return row;
}

// Flattens the mixed list into one string per row, a header as its letter in brackets, so that one
// comparison checks both the grouping and the order.
QStringList names(const QList<ArtistListItem>& items)
{
    QStringList result;
    for (const auto& item : items)
        result.append(item.artist ? item.artist->name : QStringLiteral("[") + item.letter + QStringLiteral("]"));
    return result;
}

TEST(LibraryLetterGroupsTest, LetterKeys)
{
    // The key is the upper-cased first character when that gives plain Latin letters, and "#"
    // otherwise. Accents are not stripped here, unlike in search, so "élan" goes to "#".
    // Upper-casing can lengthen the text, which is why "ßeta" gets the two-letter key "SS", and a
    // leading space is not trimmed.
    const std::pair<QString, QString> cases[] = {
        {"", "#"},          {"élan", "#"},       {"zoë", "Z"},    {"ßeta", "SS"}, {"abba", "A"},
        {"9 Lives", "#"},   {"東京事変", "#"},   {"Ølstykke", "#"}, {" Space", "#"}, {"Ärzte", "#"},
    };
    for (const auto& [name, key] : cases)
        EXPECT_EQ(artistLetterKey(name), key) << name.toStdString();
}

TEST(LibraryLetterGroupsTest, GroupsAndNamesInCodeUnitOrder)
{
    const ArtistListItems items = buildArtistListItems({
        artist("1", "abba"), artist("2", "zoë"), artist("3", "ABBA"), artist("4", "élan"), artist("5", "Abba"),
        artist("6", "ßeta"), artist("7", "Sigur"), artist("8", ""),
    });
    // Code unit order puts capitals before small letters, hence ABBA, Abba, abba, and the empty
    // name sorts first within "#". Header indexes count every row, so "S" sits at 7 after three
    // rows for "#" and four for "A".
    EXPECT_EQ(names(items.items), (QStringList{"[#]", "", "élan", "[A]", "ABBA", "Abba", "abba", "[S]", "Sigur", "[SS]",
                                               "ßeta", "[Z]", "zoë"}));
    EXPECT_EQ(items.letters(), (QStringList{"#", "A", "S", "SS", "Z"}));
    EXPECT_EQ(items.headerIndexOf(QStringLiteral("S")), 7);
    EXPECT_EQ(items.headerIndexOf(QStringLiteral("Q")), -1);

    // A letter that still has a header is kept; a missing or vanished one gives way to the first
    // header, and an empty list has no active letter at all.
    EXPECT_EQ(reconcileActiveLetter(std::nullopt, items), QStringLiteral("#"));
    EXPECT_EQ(reconcileActiveLetter(QStringLiteral("S"), items), QStringLiteral("S"));
    EXPECT_EQ(reconcileActiveLetter(QStringLiteral("Q"), items), QStringLiteral("#"));
    EXPECT_EQ(reconcileActiveLetter(QStringLiteral("S"), buildArtistListItems({})), std::nullopt);
}

TEST(LibraryYearListTest, HeadersRowsOfTwoAndDecadeTargets)
{
    QList<AlbumsTableData> albums;
    const std::pair<const char*, std::optional<int>> years[] = {
        {"a", 1999}, {"b", 1999}, {"c", 1999}, {"d", 1994}, {"e", 1987}, {"f", std::nullopt}, {"g", std::nullopt}};
    for (const auto& [id, year] : years) {
        AlbumsTableData row = album(QString::fromLatin1(id));
        // Albums f and g keep their year unset, which is what sends them to the yearless section
        // at the end.
        if (year)
            row.year = *year;
        albums.append(row);
    }
    const YearListItems items = buildYearListItems(albumYearSectionsOf(albums));
    // Each row becomes one string, a header in brackets and an album row as its ids joined by "+".
    // The three albums of 1999 thus show as "a+b" and "c", since a row holds at most two.
    QStringList shape;
    for (const auto& item : items.items) {
        if (item.isHeader()) {
            shape.append(item.isYearless ? QStringLiteral("[none]") : QStringLiteral("[") + item.label + "]");
        } else {
            QStringList ids;
            for (const auto& a : item.albums)
                ids.append(a.id);
            shape.append(ids.join('+'));
        }
    }
    EXPECT_EQ(shape, (QStringList{"[1999]", "a+b", "c", "[1994]", "d", "[1987]", "e", "[none]", "f+g"}));
    // The yearless section adds no label to the rail. 1999 and 1994 share "1990s", whose target is
    // the 1999 header at 0; "1980s" leads to the 1987 header at 5.
    EXPECT_EQ(items.railLabels(), (QStringList{"1990s", "1980s"}));
    EXPECT_EQ(items.targetOf(QStringLiteral("1990s")), 0) << "a decade leads to its newest year";
    EXPECT_EQ(items.targetOf(QStringLiteral("1980s")), 5);

    // Walking up from a row finds its decade; the yearless header has none.
    EXPECT_EQ(decadeLabelAbove(items, 4), QStringLiteral("1990s"));
    EXPECT_EQ(decadeLabelAbove(items, 6), QStringLiteral("1980s"));
    // Row 8 holds f and g. The walk passes their yearless header at 7 and goes on to the 1987
    // header at 5, so the rail keeps a decade selected at the very end of the list.
    EXPECT_EQ(decadeLabelAbove(items, 8), QStringLiteral("1980s"));

    YearRowsModel model;
    model.setItems(items.items);
    // Row 7 is the yearless header, and the model supplies a readable label for it; row 1 hands
    // its two albums over as a list.
    EXPECT_EQ(model.index(7).data(YearRowsModel::LabelRole).toString(), QStringLiteral("Unknown year"));
    EXPECT_EQ(model.index(1).data(YearRowsModel::AlbumsRole).toList().size(), 2);
}

TEST(LibrarySearchKeyTest, QueriesAndFields)
{
    // Name and artist are matched as separate fields: "train zo" would be found if the two were
    // simply joined with a space, yet it must not match. Both sides are folded, so "zoe" finds
    // "Zoë" and "TRAIN" finds "Train", and an empty query matches every album.
    const SearchKey key = albumSearchKey(album("1", "Blue Train", QStringLiteral("Zoë Keating")));
    struct Case {
        const char* typed;
        bool matches;
    };
    const Case cases[] = {{"", true}, {"blue", true}, {"TRAIN", true}, {"zoe", true}, {"keat", true},
                          {"train zo", false}, {"abc", false}};
    for (const Case& c : cases)
        EXPECT_EQ(key.matches(normalizeSearchText(QString::fromUtf8(c.typed))), c.matches) << c.typed;

    EXPECT_EQ(effectiveQuery(QStringLiteral(" abc "), QStringLiteral("field")), QStringLiteral("abc"));
    EXPECT_EQ(effectiveQuery(QString(), QStringLiteral(" field ")), QStringLiteral("field"));
    // Typed blanks are not the same as no typed text: they still win over the field and then trim
    // down to an empty query, whereas an empty typed text lets the field's text through.
    EXPECT_EQ(effectiveQuery(QStringLiteral("   "), QStringLiteral("field")), QString());
}

TEST(LibrarySectionRailTest, PointerPositionsToLabels)
{
    struct Case {
        double dy;
        double height;
        int count;
        std::optional<int> index;
    };
    // 26 labels over a height of 260 get 10 each, so 9.9 is still label 0 and 10 is label 1.
    // Positions beyond either end are held to the first or last label, because a drag may leave
    // the rail. With no height or no labels there is no index to give.
    const Case cases[] = {
        {0, 260, 26, 0},     {9.9, 260, 26, 0},   {10, 260, 26, 1},  {259.9, 260, 26, 25},
        {400, 260, 26, 25},  {-30, 260, 26, 0},   {130, 260, 1, 0},  {5, 0, 26, std::nullopt},
        {5, 260, 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(railIndexAt(c.dy, c.height, c.count), c.index) << c.dy << " of " << c.height;
}

TEST(LibrarySectionRailTest, SortRowGeometry)
{
    struct Case {
        double width;
        bool grid;
        double scale;
        double inset;
        bool stacked;
        double dropdown;
    };
    // The dropdown takes 45 percent of the width between the insets, up to 280: 344 - 24 = 320
    // gives 144, and 650 - 48 = 602 gives 270.9, while 1000 - 48 = 952 would give 428.4 and is
    // capped. Stacked, it takes the whole inner width, as in 343 - 24 = 319. A large text scale
    // stacks the list row even at a width of 1000.
    const Case cases[] = {
        {343, false, 1.0, 12, true, 319}, {344, false, 1.0, 12, false, 144}, {1000, false, 1.31, 12, true, 976},
        {650, true, 1.0, 24, false, 270.9}, {1000, true, 1.0, 24, false, 280}, {599, true, 1.0, 12, false, 258.75},
    };
    for (const Case& c : cases) {
        const SortFilterRowGeometry g = sortFilterRowGeometry(c.width, c.grid, c.scale);
        EXPECT_DOUBLE_EQ(g.sideInset, c.inset) << c.width;
        EXPECT_EQ(g.stacked, c.stacked) << c.width;
        // The width comes from a fractional share, so it is compared with a tolerance rather than
        // exactly.
        EXPECT_NEAR(g.dropdownWidth, c.dropdown, 1e-9) << c.width;
    }
}

// ---- keyed models ----

QStringList ids(const AlbumGridModel& model)
{
    QStringList result;
    for (int i = 0; i < model.rowCount(); ++i)
        result.append(model.index(i).data(AlbumGridModel::AlbumIdRole).toString());
    return result;
}

// Skipping empty parts makes an empty spec an empty list instead of one album with an empty id,
// which the "to empty" and "from empty" cases need.
QList<AlbumsTableData> albumsOf(const QString& spec)
{
    QList<AlbumsTableData> result;
    for (const QString& id : spec.split(' ', Qt::SkipEmptyParts))
        result.append(album(id));
    return result;
}

TEST(KeyedListModelTest, NewListsArriveAsEditsNeverAsAReset)
{
    struct Case {
        const char* what;
        const char* before;
        const char* after;
        int inserted;
        int removed;
        int moved;
    };
    // The numbers count signals, one per run of neighbouring rows, not one per row: three rows
    // appended are one insertion. In "mixed", b and d leave as two separate runs, e moves to the
    // front in one move and x arrives in one insertion.
    const Case cases[] = {
        {"a page grows", "a b c", "a b c d e f", 1, 0, 0},
        {"a row goes", "a b c d", "a c d", 0, 1, 0},
        {"rows arrive in the middle", "a d", "a b c d", 1, 0, 0},
        {"a row moves up", "a b c d", "d a b c", 0, 0, 1},
        {"everything changes", "a b c", "x y", 1, 1, 0},
        {"mixed", "a b c d e", "e x a c", 1, 2, 1},
        {"to empty", "a b", "", 0, 1, 0},
        {"from empty", "", "a b", 1, 0, 0},
        {"scattered rows go", "a b c d e f g h", "b d f h", 0, 4, 0},
        {"runs go at both ends", "a b c d e f g h", "c d f", 0, 3, 0},
        {"scattered rows go while others arrive and move", "a b c d e f", "f x b d", 1, 3, 1},
        {"scattered rows arrive", "b d f", "a b c d e f g", 4, 0, 0},
        {"rows go and others arrive between the kept ones", "a b c d", "x b y d z", 3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlbumGridModel model;
        // The tester checks the model's signals against its rows at every change, and in Fatal
        // mode the first inconsistency aborts the test program.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        model.setAlbums(albumsOf(QString::fromLatin1(c.before)));
        // The spies are attached after the first list is set, so that filling the model is not
        // counted among the edits.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removes(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy counts(&model, &KeyedListModel::countChanged);
        const qsizetype before = model.rowCount();
        model.setAlbums(albumsOf(QString::fromLatin1(c.after)));
        EXPECT_EQ(ids(model), QString::fromLatin1(c.after).split(' ', Qt::SkipEmptyParts));
        EXPECT_EQ(resets.count(), 0);
        EXPECT_EQ(inserts.count(), c.inserted);
        EXPECT_EQ(removes.count(), c.removed);
        EXPECT_EQ(moves.count(), c.moved);
        // One new list gives at most one count signal, however many runs it takes: "x b y d z"
        // needs three insertions and two removals but announces the count once. A pure move leaves
        // the count alone and announces nothing.
        EXPECT_EQ(counts.count(), model.rowCount() == before ? 0 : 1) << "the count follows the rows";
    }
}

TEST(KeyedListModelTest, KeptRowsKeepTheirIndexesThroughScatteredRemovals)
{
    AlbumGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList all;
    QStringList everyThird;
    for (int i = 0; i < 30; ++i) {
        all.append(QStringLiteral("r%1").arg(i));
        // Rows 2, 5, up to 29 are kept. That leaves ten runs of two to remove, each followed
        // directly by a kept row.
        if (i % 3 == 2)
            everyThird.append(all.last());
    }
    model.setAlbums(albumsOf(all.join(' ')));
    // Persistent indexes are adjusted by the model's row signals, not by a reset, so they show
    // whether each removal was announced for the right rows: r29 must slide from 29 to 9, and r28
    // must become invalid.
    QPersistentModelIndex kept = model.index(29);
    QPersistentModelIndex gone = model.index(28);
    // What the view reads while each run is announced and after it left.
    QStringList seen;
    // The slot runs inside the signal, so the model must already answer for the shortened list at
    // that moment. A model that swapped in the whole new list first, or lagged behind, would give
    // a wrong row here.
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&](const QModelIndex&, int first, int) {
        seen.append(first < model.rowCount() ? model.index(first).data(AlbumGridModel::AlbumIdRole).toString()
                                             : QStringLiteral("end"));
    });
    model.setAlbums(albumsOf(everyThird.join(' ')));
    EXPECT_EQ(ids(model), everyThird);
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.row(), 9);
    EXPECT_EQ(kept.data(AlbumGridModel::AlbumIdRole).toString(), QStringLiteral("r29"));
    EXPECT_FALSE(gone.isValid());
    // After each run the next shown row is the kept one that followed it.
    ASSERT_EQ(seen.size(), 10);
    // The order of the entries also fixes the direction: the runs leave from front to back, so the
    // first signal sees r2 at row 0 and the second sees r5 at row 1.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(seen.at(i), everyThird.at(i)) << i;
}

TEST(KeyedListModelTest, KeptRowsKeepTheirIndexesThroughScatteredInsertions)
{
    AlbumGridModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    QStringList all;
    QStringList everyThird;
    for (int i = 0; i < 30; ++i) {
        all.append(QStringLiteral("r%1").arg(i));
        if (i % 3 == 2)
            everyThird.append(all.last());
    }
    model.setAlbums(albumsOf(everyThird.join(' ')));
    // The first and last kept rows start at 0 and 9. As two rows arrive before each kept one, they
    // must end at 2 and 29.
    QPersistentModelIndex first = model.index(0);
    QPersistentModelIndex last = model.index(9);
    // What the view reads as each run arrives, and the row after it.
    QStringList seen;
    // Both ends of the run and the row after it are read during the signal, so the new rows must
    // already carry their data and the next kept row must already have shifted. The last row
    // number is inclusive, hence to + 1 for the follower.
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&](const QModelIndex&, int from, int to) {
        const auto id = [&](int row) { return model.index(row).data(AlbumGridModel::AlbumIdRole).toString(); };
        seen.append(id(from) + QLatin1Char('-') + id(to) + QLatin1Char(' ') + id(to + 1));
    });
    model.setAlbums(albumsOf(all.join(' ')));
    EXPECT_EQ(ids(model), all);
    EXPECT_EQ(first.row(), 2);
    EXPECT_EQ(last.row(), 29);
    EXPECT_EQ(last.data(AlbumGridModel::AlbumIdRole).toString(), QStringLiteral("r29"));
    ASSERT_EQ(seen.size(), 10);
    // For i = 1 the entry is "r3-r4 r5": the runs arrive from front to back, each one just before
    // its kept row.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(seen.at(i), QStringLiteral("r%1-r%2 r%3").arg(3 * i).arg(3 * i + 1).arg(3 * i + 2)) << i;
}

TEST(KeyedListModelTest, AChangedRowIsUpdatedInPlace)
{
    AlbumGridModel model;
    model.setAlbums(albumsOf(QStringLiteral("a b c")));
    QPersistentModelIndex kept = model.index(1);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The new list has the same ids in the same order and one changed name. Rows are paired by id,
    // so the change is reported as new data for row 1 and the persistent index survives; a removal
    // followed by an insertion would have invalidated it.
    QList<AlbumsTableData> next = albumsOf(QStringLiteral("a b c"));
    next[1].name = QStringLiteral("Renamed");
    model.setAlbums(next);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.first().at(0).toModelIndex().row(), 1);
    EXPECT_TRUE(kept.isValid());
    EXPECT_EQ(kept.data(AlbumGridModel::NameRole).toString(), QStringLiteral("Renamed"));

    model.setAlbums(next);
    EXPECT_EQ(changed.count(), 1) << "the same list changes nothing";
}

TEST(KeyedListModelTest, ArtistRowsKeepHeadersApartFromArtists)
{
    ArtistRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setItems(buildArtistListItems({artist("1", "Abba"), artist("2", "Beck")}).items);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    // Air joins the existing A group, so the list becomes A, Abba, Air, B, Beck. Headers and
    // artists share one model, and both headers stay recognisable as such while an artist is
    // inserted between them.
    model.setItems(buildArtistListItems({artist("1", "Abba"), artist("3", "Air"), artist("2", "Beck")}).items);
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(model.rowCount(), 5);
    EXPECT_TRUE(model.index(0).data(ArtistRowsModel::IsHeaderRole).toBool());
    EXPECT_EQ(model.index(2).data(ArtistRowsModel::NameRole).toString(), QStringLiteral("Air"));
    EXPECT_EQ(model.index(3).data(ArtistRowsModel::LetterRole).toString(), QStringLiteral("B"));
}

} // namespace
} // namespace tarlo
