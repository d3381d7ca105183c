// The library frame and its Albums and Artists pages as view-models: tabs
// against the shell's cells and the location, paging, filters, the year
// list, letter tracking, and the artist like against a real database.

#include "features/library/presentation/library_albums_page.h"
#include "features/library/presentation/library_artists_page.h"
#include "features/library/presentation/library_screen.h"

#include "common/app_localizations.h"
#include "common/app_logger.h"
#include "providers/library_cells.h"
#include "../../database/dao_test_fixture.h"
#include "support/task_runner.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QThreadPool>

#include "utils/search_text.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using S = LibrarySection;
using test::waitUntil;

const AppLocalizations& english() { return lookupAppLocalizations(QStringLiteral("en")); }

// The id is padded to four digits but the name is not, so album 5 is "al0005" and "Album 5".
// Artists repeat every seven albums, which lets a query such as "artist 3" match rows spread over
// the whole list.
QList<AlbumsTableData> numberedAlbums(int count, int from = 0)
{
    QList<AlbumsTableData> result;
    for (int i = from; i < from + count; ++i) {
        AlbumsTableData row;
        row.id = QStringLiteral("al%1").arg(i, 4, 10, QLatin1Char('0'));
        row.name = QStringLiteral("Album %1").arg(i);
        row.artistName = QStringLiteral("Artist %1").arg(i % 7);
        result.append(row);
    }
    return result;
}

// ---- frame ----

struct Frame {
    // Stands in for the shell around the screen: it owns the cells, the location and a record of
    // the moves. The hooks capture this, so a Frame must stay where it was constructed.
    explicit Frame(QList<S> visibleSections, S selected = S::albums, QString location = QStringLiteral("/library"))
        : visible(QStringLiteral("visible"), visibleSections)
        , section(QStringLiteral("section"), selected)
        , downloadedOnly(QStringLiteral("downloadedOnly"), false)
        , location(std::move(location))
    {
        const LibraryScreen::Hooks hooks{.currentLocation = [this] { return this->location; },
                                         .goToSection =
                                             [this](const QString& name) {
                                                 // A move also changes the location that the screen
                                                 // reads back, as real navigation would. Without
                                                 // that, a second tap on the same tab would look like
                                                 // another move to make.
                                                 moves.append(name);
                                                 this->location = QStringLiteral("/library?section=") + name;
                                             },
                                         .scrollToTopRequest = 3};
        screen = std::make_unique<LibraryScreen>(LibraryScreen::Cells{visible, section, downloadedOnly}, hooks);
    }
    ValueCell<QList<S>> visible;
    ValueCell<S> section;
    ValueCell<bool> downloadedOnly;
    QString location;
    QStringList moves;
    // Declared last, so the screen is destroyed first, while the cells and the location its hooks
    // read still exist.
    std::unique_ptr<LibraryScreen> screen;
};

// The tests address tabs by position in this list: artists is 2, genres is 3 and downloaded is 6.
const QList<S> kAll = {S::albums, S::liked, S::artists, S::genres, S::playlists, S::radio, S::downloaded};

TEST(LibraryScreenTest, TabsTitleAndTheNoPagesState)
{
    Frame f(kAll, S::artists);
    EXPECT_EQ(f.screen->sectionNames(),
              (QStringList{"albums", "liked", "artists", "genres", "playlists", "radio", "downloaded"}));
    EXPECT_EQ(f.screen->labels().at(6), QStringLiteral("Downloaded"));
    EXPECT_EQ(f.screen->currentIndex(), 2);
    EXPECT_EQ(f.screen->title(), QStringLiteral("Library - Artists"));

    f.visible.setValue({});
    EXPECT_FALSE(f.screen->hasPages());
    // Without visible pages the index is -1, even though the section cell still holds artists.
    EXPECT_EQ(f.screen->currentIndex(), -1);
}

TEST(LibraryScreenTest, AHiddenSelectedPageGivesWayAfterTheFrameAndTheLocationFollows)
{
    Frame f(kAll, S::radio, QStringLiteral("/library?section=radio"));
    f.visible.setValue({S::albums, S::artists, S::genres});
    // Two stages are checked. The index already falls back to the first visible page, while the
    // shared cell keeps radio until the event loop has run; writing the cell straight away would
    // change state in the middle of a build.
    EXPECT_EQ(f.screen->currentIndex(), 0);
    EXPECT_EQ(f.section.value(), S::radio) << "nothing is written while the view builds";
    ASSERT_TRUE(waitUntil([&] { return f.section.value() == S::albums; }));
    EXPECT_EQ(f.moves, QStringList{"albums"});

    // Another page switched on keeps the selection; its tab moves.
    f.section.setValue(S::artists);
    f.visible.setValue({S::liked, S::albums, S::artists, S::genres});
    EXPECT_EQ(f.screen->currentIndex(), 2);
    EXPECT_EQ(f.screen->currentSectionName(), QStringLiteral("artists"));
}

TEST(LibraryScreenTest, TabsWriteTheSelectionOnlyOnTheLibraryLocation)
{
    struct Case {
        const char* location;
        QStringList moves;
    };
    // The section cell becomes genres in all four cases; what depends on the location is whether
    // goToSection is called. It is skipped when the location already names genres and when it lies
    // below the library, as an album's page does, since moving there would leave that page.
    const Case cases[] = {
        {"/library", {"genres"}},
        {"/library?section=albums", {"genres"}},
        {"/library?section=genres", {}},
        {"/library/albums/al1", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        Frame f(kAll, S::albums, QString::fromLatin1(c.location));
        // The tap is repeated to show that the second one adds no further move.
        f.screen->selectTab(3);
        f.screen->selectTab(3);
        ASSERT_TRUE(waitUntil([&] { return f.section.value() == S::genres; }));
        EXPECT_EQ(f.moves, c.moves);
    }
}

TEST(LibraryScreenTest, ScrollToTopAnswersChangesOfTheCounterOnly)
{
    Frame f(kAll, S::artists);
    QSignalSpy scrolls(f.screen.get(), &LibraryScreen::scrollPageToTop);
    // The frame was built with the counter at 3, so passing 3 again is no change. Only a value
    // that differs from the last one seen asks for a scroll, which is why the second 4 is silent
    // too.
    f.screen->onScrollToTopRequest(3);
    f.screen->onScrollToTopRequest(4);
    ASSERT_TRUE(waitUntil([&] { return scrolls.count() == 1; }));
    EXPECT_EQ(scrolls.first().first().toString(), QStringLiteral("artists"));
    f.screen->onScrollToTopRequest(4);

    f.visible.setValue({});
    f.screen->onScrollToTopRequest(5);
    // Scroll signals come from a later turn of the event loop, so the loop is run twice to give an
    // unwanted one the chance to arrive before the count is checked.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(scrolls.count(), 1) << "no page, nothing to scroll";
}

TEST(LibraryScreenTest, HeldRailsStopSwipingAndTheDownloadedChipWritesOnChange)
{
    Frame f(kAll);
    QSignalSpy swipes(f.screen.get(), &LibraryScreen::swipeEnabledChanged);
    // Each rail's hold is tracked separately. Releasing the year rail while the artist rail is
    // still held must not bring swiping back, and the four calls change the result just twice,
    // once off and once on.
    f.screen->setRailDragging(LibraryScreen::Rail::albumYears, true);
    f.screen->setRailDragging(LibraryScreen::Rail::artists, true);
    f.screen->setRailDragging(LibraryScreen::Rail::albumYears, false);
    EXPECT_FALSE(f.screen->swipeEnabled());
    f.screen->setRailDragging(LibraryScreen::Rail::artists, false);
    EXPECT_TRUE(f.screen->swipeEnabled());
    EXPECT_EQ(swipes.count(), 2);

    QSignalSpy mirror(f.screen.get(), &LibraryScreen::downloadedOnlyChanged);
    // The second call repeats the current value and must raise no signal; the first writes the
    // shared cell as well as the screen's own copy.
    f.screen->updateDownloadedOnly(true);
    f.screen->updateDownloadedOnly(true);
    EXPECT_TRUE(f.downloadedOnly.value());
    EXPECT_TRUE(f.screen->downloadedOnly());
    EXPECT_EQ(mirror.count(), 1);
}

TEST(LibraryScreenTest, TypedTextOverridesFieldsAndShowAllClearsWhatItNames)
{
    using F = LibraryScreen::Field;
    Frame f(kAll);
    LibraryScreen& screen = *f.screen;
    // The field keeps its text exactly as entered, and trimming happens when the query is asked
    // for. That is why the query is "blue" here while the field still reads " blue " at the end.
    screen.setFieldText(F::albums, QStringLiteral(" blue "));
    screen.setFieldText(F::artists, QStringLiteral("zoe"));
    EXPECT_EQ(screen.effectiveQuery(F::albums), QStringLiteral("blue"));
    // Text typed on the page outranks every field, and it applies to the liked page as well, whose
    // field was never filled.
    screen.setTypeFilterText(QStringLiteral("abc"));
    EXPECT_EQ(screen.effectiveQuery(F::albums), QStringLiteral("abc"));
    EXPECT_EQ(screen.effectiveQuery(F::liked), QStringLiteral("abc"));
    // On the screen, blank typed text lets the field through, although effectiveQuery by itself
    // turns typed blanks into an empty query.
    screen.setTypeFilterText(QStringLiteral("  "));
    EXPECT_EQ(screen.effectiveQuery(F::artists), QStringLiteral("zoe")) << "a blank typed text filters nothing";

    EXPECT_FALSE(screen.showAllAvailable({}));
    EXPECT_TRUE(screen.showAllAvailable({.albumsText = true}));
    screen.setArtistsLikedOnly(true);
    screen.updateDownloadedOnly(true);
    screen.setTypeFilterText(QStringLiteral("abc"));
    // The typed text and the downloaded-only switch are cleared although the call names neither.
    // Fields and the liked filter go by name, so text on another page survives.
    screen.showAll({.artistsText = true, .likedOnly = true});
    EXPECT_EQ(screen.typeFilterText(), QString());
    EXPECT_EQ(screen.fieldText(F::artists), QString());
    EXPECT_EQ(screen.fieldText(F::albums), QStringLiteral(" blue ")) << "not named, kept";
    EXPECT_FALSE(screen.artistsLikedOnly());
    EXPECT_FALSE(f.downloadedOnly.value());
}

// ---- albums ----

TEST(LibraryAlbumsPageTest, PagesOfSixtyWithTheirFooter)
{
    LibraryAlbumsPage page(english());
    QSignalSpy asks(&page, &LibraryAlbumsPage::sourceChanged);
    page.setAlbumCount(125);
    page.setAlbums(numberedAlbums(60));
    EXPECT_EQ(page.footerText(), QStringLiteral("Loaded 60 of 125 albums"));

    // Each step asks for a larger list from the start, not for the next slice: limits of 120 and
    // then 180. The second answer holds 125 albums, fewer than 180, and that shortfall tells the
    // page the end is reached.
    const std::pair<int, int> steps[] = {{120, 2}, {125, 3}};
    for (const auto& [received, pages] : steps) {
        page.onNearEnd();
        EXPECT_EQ(page.pagesLoaded(), pages);
        EXPECT_EQ(page.requestedLimit(), pages * 60);
        page.setAlbums(numberedAlbums(received));
    }
    EXPECT_EQ(page.grid()->rowCount(), 125);
    EXPECT_EQ(page.footerText(), QString()) << "all loaded: no footer";
    page.onNearEnd();
    EXPECT_EQ(page.pagesLoaded(), 3) << "a short page means nothing more";
    // Two requests for two accepted steps: the near-end call after the short page must not ask the
    // source again.
    EXPECT_EQ(asks.count(), 2);

    // Changing the order drops back to one page and empties the grid at once, since rows loaded in
    // the old order say nothing about which albums come first in the new one.
    page.setSort(int(AlbumPageSort::name));
    EXPECT_EQ(page.pagesLoaded(), 1);
    EXPECT_EQ(page.requestedLimit(), 60);
    EXPECT_EQ(page.grid()->rowCount(), 0);
    EXPECT_EQ(albumOrderOf(page.sort()), AlbumSortOrder::name);
}

TEST(LibraryAlbumsPageTest, TypedFilterAndItsEmptyState)
{
    LibraryAlbumsPage page(english());
    QList<AlbumsTableData> albums = numberedAlbums(10);
    albums[4].name = QStringLiteral("Zoë's Song");
    page.setAlbumCount(10);
    page.setAlbums(albums);

    // Attached after the first list, to check that narrowing and widening the filter edits the
    // rows in place and never resets the grid.
    QSignalSpy resets(page.grid(), &QAbstractItemModel::modelReset);
    page.setQuery(QStringLiteral("zoe"));
    EXPECT_EQ(page.grid()->rowCount(), 1);
    // A filter over the loaded pages alone would miss albums further down, so a query makes the
    // page ask for the whole list, and the paging footer goes away with it.
    EXPECT_TRUE(page.wantsWholeList());
    EXPECT_EQ(page.footerText(), QString());
    page.setQuery(QStringLiteral("abc"));
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No results for \"abc\""));
    EXPECT_TRUE(page.showAllAvailable());
    page.setQuery(QString());
    EXPECT_EQ(page.grid()->rowCount(), 10);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_FALSE(page.showAllAvailable());
    // The title follows from the filters, not from the rows: it is already the plain one here
    // although the grid shows ten albums.
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No Albums Found"));
}

// Typed keys over pages and the whole list taking turns, each list published
// again as it is (a source that already holds it) or read anew: the grid
// shows what a plain filter of the list shows, in its order, and a renamed
// album is found by its new name.
TEST(LibraryAlbumsPageTest, TypedKeysShowWhatAPlainFilterOfTheListShows)
{
    LibraryAlbumsPage page(english());
    const QList<AlbumsTableData> whole = numberedAlbums(300);
    const QList<AlbumsTableData> pages = whole.mid(0, 120);
    // The reference result: a fresh key is built for every album on each call, so nothing the page
    // may have kept from an earlier list can affect it.
    const auto plainFilter = [](const QList<AlbumsTableData>& albums, const QString& query) {
        QStringList ids;
        for (const AlbumsTableData& album : albums) {
            if (albumSearchKey(album).matches(normalizeSearchText(query)))
                ids.append(album.id);
        }
        return ids;
    };
    const auto shown = [&] {
        QStringList ids;
        for (int row = 0; row < page.grid()->rowCount(); ++row)
            ids.append(page.grid()->albumAt(row)->id);
        return ids;
    };
    page.setAlbumCount(300);
    page.setAlbums(pages);
    struct Step {
        const char* query;
        bool fresh; // the list read anew rather than published again
    };
    const Step steps[] = {{"7", false}, {"", false}, {"17", false}, {"1", true}, {"artist 3", false}, {"", true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.query);
        page.setQuery(QString::fromLatin1(step.query));
        // Plays the part of the source, which hands over the whole list or the loaded pages
        // according to what the page asks for after the query has changed.
        const QList<AlbumsTableData>& list = page.wantsWholeList() ? whole : pages;
        // Passing the list as it is shares its storage with the one published before, while
        // building it from iterators gives equal albums in storage of their own. Both ways must
        // lead to the same rows.
        page.setAlbums(step.fresh ? QList<AlbumsTableData>(list.cbegin(), list.cend()) : list);
        EXPECT_EQ(shown(), plainFilter(list, QString::fromLatin1(step.query)));
    }

    // Writing to the copy detaches it, so the whole list keeps its old name. Only album 5 differs,
    // and its artist "Artist 5" does not contain "album 5", so neither field can match the old
    // name any more.
    QList<AlbumsTableData> renamed = whole;
    renamed[5].name = QStringLiteral("Zebra Crossing");
    page.setQuery(QStringLiteral("zebra"));
    page.setAlbums(renamed);
    EXPECT_EQ(shown(), QStringList{QStringLiteral("al0005")});
    page.setQuery(QStringLiteral("album 5"));
    EXPECT_FALSE(shown().contains(QStringLiteral("al0005"))) << "the old name no longer matches";
}

// Holds every thread of the global pool until released, so that work
// started meanwhile waits in its queue.
class HeldPool {
public:
    // Starts one blocking task per pool thread and returns once all of them have reported in;
    // without that wait, a thread could still be free to take other work. A second HeldPool alive
    // at the same time would wait for ever, as its tasks could not start.
    HeldPool() : count_(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (int i = 0; i < count_; ++i) {
            QThreadPool::globalInstance()->start([this] {
                held_.release();
                gate_.acquire();
            });
        }
        held_.acquire(count_);
    }
    // Opens the gate for every task, then waits for the pool to run dry. The tasks use the two
    // semaphores through this, so the members must not go before the last task is done, and work
    // queued meanwhile also finishes here.
    ~HeldPool()
    {
        gate_.release(count_);
        QThreadPool::globalInstance()->waitForDone();
    }

private:
    int count_;
    // Counts the threads that are now blocked; the other semaphore holds them until the destructor
    // releases it.
    QSemaphore held_;
    QSemaphore gate_;
};

QStringList shownIds(const LibraryAlbumsPage& page)
{
    QStringList ids;
    for (int row = 0; row < page.grid()->rowCount(); ++row)
        ids.append(page.grid()->albumAt(row)->id);
    return ids;
}

// Builds each key anew from the album, independent of any key the page keeps, and so serves as the
// expected result.
QStringList idsMatching(const QList<AlbumsTableData>& albums, const QString& query)
{
    QStringList ids;
    for (const AlbumsTableData& album : albums) {
        if (albumSearchKey(album).matches(normalizeSearchText(query)))
            ids.append(album.id);
    }
    return ids;
}

// The keys of a list are folded off the UI thread: the downloaded-only grid
// shows before any is folded, and a typed key finds the same whether the
// pool folded them first or the key has to fold them itself.
TEST(LibraryAlbumsPageTest, TypedKeysFindTheSameWhetherThePoolFoldedTheKeysOrNot)
{
    const QList<AlbumsTableData> whole = numberedAlbums(300);
    QList<AlbumsTableData> renamed = whole;
    renamed[5].name = QStringLiteral("Zebra Crossing");
    // All 300 ids count as downloaded, so the downloaded-only switch lets every row through while
    // still taking the page down that path.
    QSet<QString> kept;
    for (const AlbumsTableData& album : whole)
        kept.insert(album.id);
    for (const bool poolHeld : {true, false}) {
        SCOPED_TRACE(poolHeld ? "folded by the typed key" : "folded on the pool");
        // Declared before the pages, so it is destroyed after them: with the pool held, work
        // queued for a page runs only once that page is gone.
        std::optional<HeldPool> held;
        if (poolHeld)
            held.emplace();
        // Waits for the folding on the pool when the pool is free. While it is held, waiting would
        // never end, because the blocked tasks finish only when the holder is destroyed.
        const auto folded = [poolHeld] {
            if (!poolHeld)
                QThreadPool::globalInstance()->waitForDone();
        };
        LibraryAlbumsPage page(english());
        page.setDownloadedOnly(true);
        page.setDownloadedAlbumIds(kept);
        page.setAlbums(whole);
        // The rows are there before any query, even with every pool thread blocked, so showing
        // them cannot depend on the folded keys.
        EXPECT_EQ(page.grid()->rowCount(), 300);
        folded();
        page.setQuery(QStringLiteral("7"));
        EXPECT_EQ(shownIds(page), idsMatching(whole, QStringLiteral("7")));
        page.setQuery(QString());

        // Folded from the keys kept by id: the renamed album's is made anew.
        page.setAlbums(renamed);
        folded();
        page.setQuery(QStringLiteral("zebra"));
        EXPECT_EQ(shownIds(page), QStringList{QStringLiteral("al0005")});
        page.setQuery(QStringLiteral("album 5"));
        EXPECT_EQ(shownIds(page), idsMatching(renamed, QStringLiteral("album 5")));

        // A page gone before its keys are folded leaves nothing behind for
        // the pool to fold into.
        LibraryAlbumsPage gone(english());
        gone.setDownloadedOnly(true);
        gone.setAlbums(whole);
    }
}

// The first 24 shown albums are reported once per change of that set, on
// the next turn of the loop; a grown page with the same head, "By Year" and
// an empty grid report nothing.
TEST(LibraryAlbumsPageTest, TheFirstShownAlbumsAreReportedAsWantedOncePerChange)
{
    LibraryAlbumsPage page(english());
    QSignalSpy wanted(&page, &LibraryAlbumsPage::albumsWanted);
    const auto idsOf = [](const QList<AlbumsTableData>& albums, int count) {
        QStringList ids;
        for (int i = 0; i < count && i < albums.size(); ++i)
            ids << albums.at(i).id;
        return ids;
    };
    QList<AlbumsTableData> first = numberedAlbums(60);
    first[1].id.clear(); // an id-less row is skipped, not counted
    page.setAlbums(first);
    EXPECT_EQ(wanted.count(), 0) << "never while the view builds";
    ASSERT_TRUE(waitUntil([&] { return wanted.count() == 1; }));
    // The head is the first 24 rows, and the one without an id is dropped from it without the 25th
    // row moving up. The report therefore holds 23 ids: al0000, then al0002 to al0023.
    QStringList expected = idsOf(first, 24);
    expected.removeAt(1);
    EXPECT_EQ(wanted.at(0).at(0).toStringList(), expected);

    // The next page keeps the head: nothing new to report.
    QList<AlbumsTableData> grown = numberedAlbums(120);
    grown[1].id.clear();
    page.setAlbums(grown);
    // Set in the same turn of the loop as the larger list, so the next report describes the
    // filtered rows, which begin with "Album 3".
    page.setQuery(QStringLiteral("Album 3"));
    ASSERT_TRUE(waitUntil([&] { return wanted.count() == 2; })) << "the filter changed the head";
    EXPECT_EQ(wanted.at(1).at(0).toStringList().first(), QStringLiteral("al0003"));
    page.setQuery(QStringLiteral("nothing matches"));
    page.setSort(int(AlbumPageSort::byYear));
    page.setQuery(QString());
    page.setAlbums(numberedAlbums(60, 500));
    // A later report proves the ones above stayed silent.
    page.setSort(int(AlbumPageSort::name));
    page.setAlbums(numberedAlbums(30, 900));
    ASSERT_TRUE(waitUntil([&] { return wanted.count() == 3; }));
    // The third report must be al0900 to al0923. Had the empty grid or the year list reported
    // anything, such as ids from al0500 on, that would stand at this position instead.
    EXPECT_EQ(wanted.at(2).at(0).toStringList(), idsOf(numberedAlbums(30, 900), 24));
}

TEST(LibraryAlbumsPageTest, DownloadedOnlyLetsNothingPassUntilTheIdsAreKnown)
{
    LibraryAlbumsPage page(english());
    page.setAlbums(numberedAlbums(5));
    // No ids have been given yet, which is not the same as an empty set, but the page withholds
    // all five albums either way. The liked page differs here: its songs stay shown until the ids
    // are known.
    page.setDownloadedOnly(true);
    EXPECT_TRUE(page.empty());
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No Downloaded Content"));
    page.setDownloadedAlbumIds(QSet<QString>{QStringLiteral("al0001"), QStringLiteral("al0003")});
    EXPECT_EQ(page.grid()->rowCount(), 2);
}

TEST(LibraryAlbumsPageTest, ByYearRailAndDecadeTracking)
{
    LibraryAlbumsPage page(english());
    page.setSort(int(AlbumPageSort::byYear));
    QList<AlbumsTableData> albums = numberedAlbums(5);
    const std::optional<int> years[] = {1999, 1994, 1987, std::nullopt, 1999};
    for (int i = 0; i < 5; ++i) {
        if (years[i])
            albums[i].year = *years[i];
    }
    // The rows become 1999 at 0, its two albums at 1, 1994 at 2, 1987 at 4 and the yearless header
    // at 6, with an album row after each header. The jump to "1980s" therefore returns 4.
    page.setYearSections(albumYearSectionsOf(albums));
    EXPECT_EQ(page.railLabels(), (QStringList{"1990s", "1980s"}));
    EXPECT_EQ(page.selectedYearLabel(), QStringLiteral("1990s")) << "the first decade until one is chosen";
    QStringList headers;
    for (int i = 0; i < page.years()->rowCount(); ++i) {
        if (page.years()->index(i).data(YearRowsModel::IsHeaderRole).toBool())
            headers.append(page.years()->index(i).data(YearRowsModel::LabelRole).toString());
    }
    EXPECT_EQ(headers, (QStringList{"1999", "1994", "1987", "Unknown year"}));
    EXPECT_EQ(page.scrollToYearDecade(QStringLiteral("1980s")), 4);
    EXPECT_EQ(page.selectedYearLabel(), QStringLiteral("1980s"));
    // The label follows the top row while scrolling: row 1 lies under 1999. Row 7 would lead back
    // to "1980s", but with the rail held the scrolled position is ignored, so the list moving
    // under the finger cannot fight the chosen label.
    page.onYearTopIndexChanged(1, false);
    EXPECT_EQ(page.selectedYearLabel(), QStringLiteral("1990s"));
    page.onYearTopIndexChanged(7, true);
    EXPECT_EQ(page.selectedYearLabel(), QStringLiteral("1990s")) << "a held rail sets the label itself";
    EXPECT_EQ(page.footerText(), QString());

    page.setQuery(QStringLiteral("nothing like it"));
    EXPECT_TRUE(page.empty() || page.years()->rowCount() == 0);
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No results for \"nothing like it\""));
}

// ---- artists ----

ArtistsTableData artist(const QString& id, const QString& name, bool liked = false)
{
    ArtistsTableData row;
    row.id = id;
    row.name = name;
    if (liked)
        row.starred = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    return row;
}

// A failed read shows the error only while no list has come; a later one
// leaves the last list on screen.
TEST(LibraryAlbumsPageTest, AFailedListShowsOnlyBeforeTheFirstList)
{
    LibraryAlbumsPage albums(english());
    // With no list received, a failure also ends the loading state; otherwise the page would show
    // both at once.
    albums.setSourceFailed(true);
    EXPECT_TRUE(albums.failed());
    EXPECT_FALSE(albums.loading());
    albums.setSourceFailed(false);
    albums.setAlbums(numberedAlbums(3));
    albums.setSourceFailed(true);
    EXPECT_FALSE(albums.failed());
    EXPECT_EQ(albums.grid()->rowCount(), 3);

    LibraryArtistsPage artists(english());
    // The two flags belong to the whole list and the liked list in that order. Only the source of
    // the list on show matters: the liked failure stays hidden until the liked filter is on, and
    // it is hidden again by a liked list arriving, without the flag being withdrawn.
    artists.setSourcesFailed(false, true);
    EXPECT_FALSE(artists.failed()) << "the shown list is the whole one";
    EXPECT_TRUE(artists.loading());
    artists.setLikedOnly(true);
    EXPECT_TRUE(artists.failed());
    artists.setLikedArtists({artist("1", "Abba", true)});
    EXPECT_FALSE(artists.failed());
}

TEST(LibraryArtistsPageTest, FiltersLettersAndTheActiveLetter)
{
    LibraryArtistsPage page(english());
    page.setArtists({artist("1", "Abba", true), artist("2", "Beck"), artist("3", "Björk", true), artist("4", "zoë")});
    page.setLikedArtists({artist("1", "Abba", true), artist("3", "Björk", true)});
    // Letters come from the filtered rows: A, Abba, B, Beck, Björk, Z, zoë, which puts the Z
    // header at 5.
    EXPECT_EQ(page.letters(), (QStringList{"A", "B", "Z"}));
    EXPECT_EQ(page.activeLetter(), QStringLiteral("A"));

    EXPECT_EQ(page.scrollToLetter(QStringLiteral("Z")), 5);
    EXPECT_EQ(page.scrollToLetter(QStringLiteral("Z")), -1) << "the active letter does not scroll";
    page.onTopRowChanged(2, false);
    EXPECT_EQ(page.activeLetter(), QStringLiteral("B"));
    // Row 0 lies under A, but the rail is being held, so the letter stays B.
    page.onTopRowChanged(0, true);
    EXPECT_EQ(page.activeLetter(), QStringLiteral("B"));

    page.setLikedOnly(true);
    // The liked filter switches to the separate liked list. B still has a header there through
    // Björk, so it remains the active letter.
    EXPECT_EQ(page.letters(), (QStringList{"A", "B"}));
    page.setQuery(QStringLiteral("bjork"));
    // One header and one artist: a group that matches keeps its header, and "bjork" finds "Björk"
    // because search folds accents.
    EXPECT_EQ(page.rows()->rowCount(), 2);
    EXPECT_EQ(page.activeLetter(), QStringLiteral("B"));
    page.setQuery(QStringLiteral("qq"));
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No results for \"qq\""));
    EXPECT_EQ(page.activeLetter(), QString());
    page.setQuery(QString());
    // The downloaded ids are not known yet, so nothing passes. With both filters on, the liked
    // filter decides the title; once it is off, the downloaded one does.
    page.setDownloadedOnly(true);
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No Liked Matches"));
    page.setLikedOnly(false);
    EXPECT_EQ(page.emptyTitle(), QStringLiteral("No Downloaded Content"));
    page.setDownloadedArtistIds(QSet<QString>{QStringLiteral("2")});
    EXPECT_EQ(page.letters(), QStringList{"B"});

    EXPECT_EQ(LibraryArtistsPage::toggledViewMode(ArtistViewMode::grid), ArtistViewMode::list);
    EXPECT_EQ(LibraryArtistsPage::toggledViewMode(ArtistViewMode::list), ArtistViewMode::grid);
}

class ArtistLikeTest : public test::DaoTest {};

TEST_F(ArtistLikeTest, ALikeIsStoredAndQueuedForEveryArtist)
{
    exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'R')"));
    exec(QStringLiteral("INSERT INTO artists (id, name, is_external) VALUES ('ext-9', 'Outside', 1)"));
    QStringList notices;
    auto notify = [&notices](const QString& text) { notices.append(text); };

    // An outside artist's like is asked for like any other; the star queue
    // holds it until the artist has a server id.
    for (const char* id : {"ar1", "ext-9"}) {
        // The third argument is the state to reach, not a flip of the stored one: true stars the
        // artist and false, further down, clears the star.
        test::runTask(toggleArtistLike(*db_, QString::fromLatin1(id), true, notify));
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM artists WHERE id = '%1' AND starred IS NOT NULL")
                            .arg(QLatin1String(id))),
                  1)
            << id;
    }
    // Each like leaves exactly one queue row, and the outside artist's row looks the same as the
    // other's.
    EXPECT_EQ(texts(QStringLiteral("SELECT item_type || ' ' || item_id || ' ' || operation FROM star_sync_queue "
                                   "ORDER BY item_id")),
              (QStringList{"artist ar1 star", "artist ext-9 star"}));

    test::runTask(toggleArtistLike(*db_, QStringLiteral("ar1"), false, notify));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM artists WHERE id = 'ar1' AND starred IS NOT NULL")), 0);
    EXPECT_TRUE(notices.isEmpty());
}

TEST_F(ArtistLikeTest, TheViewSwitchStoresTheOtherMode)
{
    // The new mode is derived from the argument and not from the database. In the third case
    // "grid" is already stored, yet "grid" is stored again, because the unknown word "tiles" is
    // read as list and the other mode of list is grid.
    const std::pair<const char*, const char*> cases[] = {{"grid", "list"}, {"list", "grid"}, {"tiles", "grid"}};
    for (const auto& [current, stored] : cases) {
        test::runTask(toggleArtistViewMode(*db_, parseArtistViewMode(QString::fromLatin1(current))));
        EXPECT_EQ(texts(QStringLiteral("SELECT artist_view_mode FROM app_settings")), QStringList{stored}) << current;
    }
}

TEST_F(ArtistLikeTest, AFailedStoreGivesOneNoticeAndIsNeitherLoggedNorThrown)
{
    exec(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'R')"));
    // A write that cannot succeed: the queue table is gone.
    exec(QStringLiteral("DROP TABLE star_sync_queue"));
    // The log is shared by the whole program and may already hold entries from other tests, so it
    // is compared with a copy taken beforehand instead of being expected to be empty.
    const QList<LogEntry> warningsBefore = AppLogger::warningEntries();
    const QList<LogEntry> infosBefore = AppLogger::infoEntries();
    QStringList notices;
    // The failure reaches the user through the callback alone: the task has to finish normally,
    // with one notice and no exception.
    test::runTask(toggleArtistLike(*db_, QStringLiteral("ar1"), true,
                                   [&notices](const QString& text) { notices.append(text); }));
    EXPECT_EQ(notices, QStringList{"Could not update like status."});
    // Starring the artist and queueing the like succeed or fail together. If the star stayed
    // without its queue row, the like would show locally with nothing queued to sync it.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM artists WHERE starred IS NOT NULL")), 0)
        << "the like is undone with its transaction";
    EXPECT_EQ(AppLogger::warningEntries(), warningsBefore);
    EXPECT_EQ(AppLogger::infoEntries(), infosBefore);
}

} // namespace
} // namespace tarlo
