// The library screen in the real shell and router, offscreen at 1280 x 800
// over a real database: its tabs follow the page settings and the location,
// the Albums page grows by pages and groups by year, typed keys filter the
// page shown (and nothing pushed above it), and the Artists page groups by
// letter, switches its view and likes through the star queue.

#include "tarlo_app_fixture.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/library_screens.h"
#include "common_widgets/genre_chips_model.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "database/daos/app_settings_dao.h"
#include "database/sqlite/connection.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "providers/download_cells.h"
#include "features/library/presentation/artist_detail_content.h"
#include "features/library/presentation/library_screen.h"
#include "features/library/presentation/library_sync_status_banner.h"
#include "features/library/data/library_sync_controller.h"
#include "providers/library_sync_cells.h"
#include "providers/preference_cells.h"
#include "routing/app_router.h"
#include "support/database_reader_blocker.h"
#include "routing/app_shell_state.h"
#include "routing/shell_requests.h"
#include "routing/app_notice_controller.h"
#include "routing/shell_surface_states.h"
#include "theme/icon_set.h"
#include "providers/playback_state_cells.h"

#include <QAccessible>
#include <QFont>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// Keeps the ids of the last queue it was handed.
class RecordingHandler : public test::FakePlaybackHandler {
public:
    QCoro::Task<void> replaceQueue(QStringList ids, ReplaceQueueOptions) override
    {
        queued = ids;
        co_return;
    }
    QCoro::Task<void> replaceQueueWithData(QList<SongsTableData> rows, ReplaceQueueOptions) override
    {
        QStringList ids;
        for (const auto& row : rows) {
            ids << row.id;
        }
        queued = ids;
        co_return;
    }
    QStringList queued;
};

class LibraryScreenWindow : public TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 800);
    }
    void openLibrary(const QString& location = QStringLiteral("/library"))
    {
        state_->router()->go(location);
        ASSERT_TRUE(waitUntil([&] { return shown("libraryScreen"); }));
    }
    TarloDatabase& db() { return graph_->database(); }
    void sql(const QString& text, SqlParams values = {}) { runTask(db().execute(text, values)); }
    QString text(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }
    // The glyph an empty state's disc draws, and the one it should draw.
    void expectDiscGlyph(const char* state, const char* icon) const
    {
        const QString drawn = text((std::string(state) + "IconGlyph").c_str());
        EXPECT_FALSE(drawn.isEmpty()) << state << ": an empty disc";
        EXPECT_EQ(drawn, IconSet::glyph(QString::fromLatin1(icon))) << state;
    }
    QString scalarText(const QString& query)
    {
        const auto rows = runTask(db().select<QString>(query, {}, [](const Statement& row) { return row.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    qint64 scalar(const QString& query)
    {
        const auto rows = runTask(db().select<qint64>(query, {}, [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    QStringList tabOrder() const
    {
        QStringList names;
        QQuickItem* tabs = find("libraryDesktopSectionTabs");
        if (!tabs) {
            return names;
        }
        QList<QQuickItem*> buttons;
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (item->objectName().startsWith(QStringLiteral("librarySectionTab_")) && item->isVisible()) {
                buttons << item;
            }
            for (QQuickItem* child : item->childItems()) {
                walk(child);
            }
        };
        walk(tabs);
        std::sort(buttons.begin(), buttons.end(), [tabs](QQuickItem* a, QQuickItem* b) {
            return a->mapToItem(tabs, QPointF()).x() < b->mapToItem(tabs, QPointF()).x();
        });
        for (QQuickItem* item : buttons) {
            names << item->objectName().mid(QStringLiteral("librarySectionTab_").size());
        }
        return names;
    }
    QString currentSection() const
    {
        return librarySectionName(graph_->preferences().librarySection().value());
    }
    QString location() const { return state_->appRouter().location(); }
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name;
        awaitDrawnFrame();
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }
    // Scrolls a list view to its end, as the listener's wheel would.
    void scrollToEnd(const char* name)
    {
        QQuickItem* list = find(name);
        ASSERT_TRUE(list);
        const qreal end = list->property("originY").toReal() + list->property("contentHeight").toReal()
            - list->height();
        list->setProperty("contentY", std::max(end, list->property("originY").toReal()));
    }
    void insertAlbums(int count)
    {
        sql(QStringLiteral(
                "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                "INSERT INTO albums (id, name, artist_name, year, recently_added_rank) "
                "SELECT printf('al%03d', i), printf('Album %03d', i), 'Band ' || (i % 7), 1950 + (i % 50), i FROM n"),
            {qint64(count)});
    }
    // A branch's page stack still runs a page transition.
    static bool branchBusy(QQuickItem* item)
    {
        if (item->objectName().startsWith(QStringLiteral("shellBranch")) && item->property("busy").toBool()) {
            return true;
        }
        const auto children = item->childItems();
        return std::any_of(children.begin(), children.end(), [](QQuickItem* child) { return branchBusy(child); });
    }
    // Drags the list down from near its top until the pull is armed, then lets go.
    void pullPastTop(const char* listName, RefreshIndicatorState* refresh) { pullPastTop(find(listName), refresh); }
    void pullPastTop(QQuickItem* list, RefreshIndicatorState* refresh)
    {
        ASSERT_NE(list, nullptr);
        // A page still coming in takes no pointer.
        awaitPagesSettled();
        ASSERT_TRUE(waitUntil([&] { return !branchBusy(quickWindow_->contentItem()); })) << "a page transition never ended";
        awaitDrawnFrame();
        QPoint at = list->mapToScene(QPointF(list->width() - 40, 20)).toPoint();
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, at);
        // Until this drag (not the last one) went past the threshold.
        for (int step = 0; step < 80 && !(refresh->tracking() && refresh->triggered()); ++step) {
            at.ry() += 15;
            QTest::mouseMove(quickWindow_, at);
        }
        EXPECT_TRUE(refresh->triggered()) << "pulled " << refresh->pull();
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, at);
    }
    void type(const QString& text)
    {
        for (const QChar c : text) {
            QTest::keyClick(quickWindow_, c.toLatin1());
        }
    }
    QString heroTag(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("heroTag")).toString() : QString();
    }
    void chooseSort(int index)
    {
        QQuickItem* combo = find("libraryAlbumSortControl");
        ASSERT_TRUE(combo);
        QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, index));
    }
};

TEST_F(LibraryScreenWindow, TheTabsFollowThePageSettingsAndTheLocation)
{
    // The icons-only rail lists no pages: they are the screen's tabs (with
    // the pages in the rail, the screen has none: LibraryPagesShell).
    runTask(AppSettingsDao(db()).setDesktopNavbarStyle(QStringLiteral("icons")));
    openLibrary();
    ASSERT_TRUE(waitUntil([&] { return shown("libraryDesktopWorkspaceToolbar"); }));
    EXPECT_EQ(tabOrder(), (QStringList{"albums", "liked", "artists", "genres", "playlists", "radio", "downloaded"}));

    struct Case {
        const char* stored;
        QStringList expected;
    };
    const Case cases[] = {
        {R"(["artists","albums"])", {"artists", "genres", "albums", "liked", "playlists", "radio", "downloaded"}},
        {R"(["radio","nothing","radio","Albums"])", {"radio", "albums", "liked", "artists", "genres", "playlists", "downloaded"}},
        {R"(["liked","!downloaded"])", {"liked", "albums", "artists", "genres", "playlists", "radio"}},
    };
    for (const Case& c : cases) {
        sql(QStringLiteral("UPDATE app_settings SET library_page_order = ?"), {QString::fromLatin1(c.stored)});
        EXPECT_TRUE(waitUntil([&] { return tabOrder() == c.expected; }))
            << c.stored << ": " << tabOrder().join(',').toStdString();
    }
    sql(QStringLiteral("UPDATE app_settings SET library_page_order = NULL"));
    ASSERT_TRUE(waitUntil([&] { return tabOrder().size() == 7; }));

    // A tab press selects its page and the location follows.
    click("librarySectionTab_genres");
    EXPECT_TRUE(waitUntil([&] { return currentSection() == "genres" && location() == "/library?section=genres"; }))
        << location().toStdString();

    // A parameter that only matches when case is ignored changes nothing.
    state_->router()->go(QStringLiteral("/library?section=Radio"));
    ASSERT_TRUE(waitUntil([&] { return location() == "/library?section=Radio"; }));
    state_->router()->go(QStringLiteral("/library?section=artists"));
    EXPECT_TRUE(waitUntil([&] { return currentSection() == "artists"; }));

    // The selected page switched off gives way to the first visible one,
    // and the location's parameter follows.
    sql(QStringLiteral("UPDATE app_settings SET show_artists_page = 0"));
    EXPECT_TRUE(waitUntil([&] { return currentSection() == "albums" && location() == "/library?section=albums"; }))
        << currentSection().toStdString() << " " << location().toStdString();

    // Every page off: the no-pages state with its way to the settings.
    sql(QStringLiteral("UPDATE app_settings SET show_albums_page = 0, show_liked_page = 0, show_genres_page = 0, "
                       "show_playlists_page = 0, show_radio_page = 0, library_page_order = '[\"!downloaded\"]'"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryNoPages"); }));
    EXPECT_EQ(text("libraryNoPagesTitle"), QStringLiteral("No Library Pages Enabled"));
    // Under the icons-only navigation it stands under the toolbar's
    // "Library", without tabs; with the full navigation it has no toolbar
    // and starts 16 lower.
    const auto topInScreen = [&](const char* name) {
        return find(name)->mapToItem(find("libraryScreen"), QPointF()).y();
    };
    ASSERT_TRUE(waitUntil([&] { return shown("libraryDesktopWorkspaceToolbar"); }));
    EXPECT_TRUE(shown("libraryTitle"));
    EXPECT_FALSE(shown("libraryDesktopSectionTabs"));
    EXPECT_TRUE(waitUntil([&] { return topInScreen("libraryNoPages") == 57; })) << topInScreen("libraryNoPages");
    grab(QStringLiteral("library-no-pages"));
    runTask(AppSettingsDao(db()).setDesktopNavbarStyle(QStringLiteral("compact")));
    ASSERT_TRUE(waitUntil([&] { return !shown("libraryDesktopWorkspaceToolbar"); }));
    EXPECT_TRUE(waitUntil([&] { return topInScreen("libraryNoPages") == 16; })) << topInScreen("libraryNoPages");
    grab(QStringLiteral("library-no-pages-full-navigation"));
    click("libraryOpenInterfaceSettings");
    EXPECT_TRUE(waitUntil([&] { return location() == "/settings/interface?focus=libraryPages"; }))
        << location().toStdString();
}

// The toolbar over the pages carries the tabs whenever the side navigation
// lists no pages: in its icons-only form and while it hides itself; a rail
// that lists them stands for the toolbar.
TEST_F(LibraryScreenWindow, TheToolbarCarriesTheTabsWheneverTheRailListsNoPages)
{
    struct Case {
        const char* style;
        bool autohide;
        bool toolbar;
    };
    const Case cases[] = {
        {"icons", false, true},
        {"icons", true, true},
        {"compact", true, true},
        {"compact", false, false},
    };
    openLibrary(QStringLiteral("/library?section=artists"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.style) + (c.autohide ? " hiding itself" : ""));
        runTask(AppSettingsDao(db()).setDesktopNavbarStyle(QString::fromLatin1(c.style)));
        runTask(AppSettingsDao(db()).setDesktopNavbarAutohide(c.autohide));
        EXPECT_TRUE(waitUntil([&] {
            return shown("libraryDesktopWorkspaceToolbar") == c.toolbar && shown("libraryDesktopSectionTabs") == c.toolbar;
        })) << shown("libraryDesktopWorkspaceToolbar") << shown("libraryDesktopSectionTabs");
        EXPECT_EQ(shown("librarySectionTab_artists"), c.toolbar);
    }
}

TEST_F(LibraryScreenWindow, AlbumsGrowByPagesOfSixtyAndASortChangeStartsAgain)
{
    insertAlbums(125);
    openLibrary(QStringLiteral("/library?section=albums"));
    ASSERT_TRUE(waitUntil([&] { return text("libraryAlbumsFooter") == "Loaded 60 of 125 albums"; }))
        << text("libraryAlbumsFooter").toStdString();
    EXPECT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al000"); }));
    EXPECT_EQ(heroTag("libraryAlbumCard_al000"), QStringLiteral("cover_art_album_al000"));
    grab(QStringLiteral("library-albums-grid"));
    // The first 24 cards are noted as wanted, so the next sync fetches them first.
    const LibrarySyncController& sync = graph_->librarySync().controller();
    ASSERT_TRUE(waitUntil([&] { return sync.recentAlbumIds().size() == 24; })) << sync.recentAlbumIds().size();
    EXPECT_TRUE(sync.recentAlbumIds().contains(QStringLiteral("al000")));
    EXPECT_TRUE(sync.recentAlbumIds().contains(QStringLiteral("al023")));
    EXPECT_FALSE(sync.recentAlbumIds().contains(QStringLiteral("al024")));

    // A secondary click opens the album's menu at the pointer.
    QTest::mouseClick(quickWindow_, Qt::RightButton, {}, centreOf("libraryAlbumCard_al000"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return scrim && scrim->isVisible();
    }));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return !scrim || !scrim->isVisible();
    }));

    scrollToEnd("libraryAlbumsGrid");
    ASSERT_TRUE(waitUntil([&] { return text("libraryAlbumsFooter") == "Loaded 120 of 125 albums"; })) << text("libraryAlbumsFooter").toStdString()
        << text("libraryAlbumsFooter").toStdString();
    scrollToEnd("libraryAlbumsGrid");
    ASSERT_TRUE(waitUntil([&] { return find("libraryAlbumsGrid")->property("itemCount").toInt() == 125; }));
    EXPECT_FALSE(shown("libraryAlbumsFooter"));

    // A new sort goes back to the top and to one page.
    chooseSort(2);
    ASSERT_TRUE(waitUntil([&] { return text("libraryAlbumsFooter") == "Loaded 60 of 125 albums"; }))
        << text("libraryAlbumsFooter").toStdString();
    QQuickItem* grid = find("libraryAlbumsGrid");
    EXPECT_TRUE(waitUntil([&] {
        const qreal y = find("libraryAlbumSortControl")->mapToItem(grid, QPointF()).y();
        return y >= 0 && y < 20;
    })) << "the sort row heads the grid again";
}

TEST_F(LibraryScreenWindow, ByYearListsYearsNewestFirstWithADecadeRail)
{
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name, year) VALUES "
                       "('a1', 'Late', 'X', 1999), ('a2', 'Middle', 'X', 1994), ('a3', 'Early', 'Y', 1987), "
                       "('a4', 'Undated One', 'Z', NULL), ('a5', 'Undated Two', 'Z', NULL)"));
    openLibrary(QStringLiteral("/library?section=albums"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_a1"); }));
    // The grid's page makes no year list, rail or failed and loading states.
    for (const char* hidden : {"libraryAlbumYearList", "albumYearRail", "libraryAlbumsError", "libraryAlbumsLoading"}) {
        EXPECT_EQ(test::findItem(quickWindow_->contentItem(), QString::fromLatin1(hidden)), nullptr) << hidden;
    }
    chooseSort(4);
    ASSERT_TRUE(waitUntil([&] { return shown("albumYearHeader_1999"); }));
    EXPECT_EQ(find("albumYearRail")->property("labels").toStringList(), (QStringList{"1990s", "1980s"}));
    EXPECT_EQ(find("albumYearRail")->property("selected").toString(), QStringLiteral("1990s"));
    EXPECT_LT(find("albumYearHeader_1999")->mapToScene({}).y(), find("albumYearHeader_1994")->mapToScene({}).y());
    grab(QStringLiteral("library-albums-by-year"));

    // Holding the rail on its lower half jumps to the 1980s and stops page
    // swipes until the pointer lets go.
    QQuickItem* pages = find("libraryPages");
    ASSERT_TRUE(pages);
    EXPECT_TRUE(pages->property("interactive").toBool());
    QQuickItem* rail = find("albumYearRail");
    awaitDrawnFrame();
    const QPoint lower = rail->mapToScene(QPointF(rail->width() / 2, rail->height() * 0.75)).toPoint();
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, lower);
    EXPECT_TRUE(waitUntil([&] { return !pages->property("interactive").toBool(); }));
    EXPECT_TRUE(waitUntil([&] { return shown("albumYearHeader_1987"); }));
    EXPECT_EQ(rail->property("selected").toString(), QStringLiteral("1980s"));
    EXPECT_TRUE(shown("albumYearOverlay"));
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, lower);
    EXPECT_TRUE(waitUntil([&] { return pages->property("interactive").toBool(); }));

    // The yearless albums come last under "Unknown year"; the rail keeps
    // the decade above them.
    scrollToEnd("libraryAlbumYearList");
    // (The half-width cards are tall: the header may sit just above the view.)
    QQuickItem* yearList = find("libraryAlbumYearList");
    EXPECT_TRUE(waitUntil([&] {
        // The list learns its height as it builds rows: keep going to the end.
        QMetaObject::invokeMethod(yearList, "positionViewAtEnd");
        return shown("year-album-a4") && shown("year-album-a5");
    })) << (find("year-album-a4") != nullptr) << (find("year-album-a5") != nullptr);
    EXPECT_EQ(rail->property("selected").toString(), QStringLiteral("1980s"));
    // Two equal cards share a row's width, 8 apart.
    EXPECT_NEAR(find("year-album-a4")->width(), (yearList->width() - 8) / 2, 0.5);
    EXPECT_NEAR(find("year-album-a5")->mapToScene({}).x() - find("year-album-a4")->mapToScene({}).x(),
                find("year-album-a4")->width() + 8, 0.5);

    // A year card opens its album under its own hero tag.
    EXPECT_EQ(heroTag("year-album-a4"), QStringLiteral("cover_art_year_album_a4"));
    QMetaObject::invokeMethod(yearList, "positionViewAtBeginning");
    ASSERT_TRUE(waitUntil([&] { return shown("year-album-a1"); }));
    // Off the centre, where the hover Play button sits.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, find("year-album-a1")->mapToScene(QPointF(24, 24)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/library/albums/a1")); }))
        << location().toStdString();
}

// "By Year" stands its sort row above the list, so the decade rail covers
// neither the drop-down nor its chevron; the list keeps clear of the rail,
// and a year list made again (the sort changed and back) starts at the row
// that was last at its top. The rail and its overlay take the corner
// style's radius.
TEST_F(LibraryScreenWindow, TheYearListKeepsClearOfTheRailAndStartsWhereItWasLeft)
{
    insertAlbums(40);
    openLibrary(QStringLiteral("/library?section=albums"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al000"); }));
    chooseSort(4);
    ASSERT_TRUE(waitUntil([&] { return shown("albumYearHeader_1989"); }));
    awaitDrawnFrame();
    QQuickItem* rail = find("albumYearRail");
    QQuickItem* sort = find("libraryAlbumSortControl");
    QQuickItem* yearList = find("libraryAlbumYearList");
    QQuickItem* albumsPage = find("libraryAlbumsPage");
    ASSERT_TRUE(rail && sort && yearList && albumsPage);
    const QRectF railBox = rail->mapRectToScene(QRectF(0, 0, rail->width(), rail->height()));
    const QRectF sortBox = sort->mapRectToScene(QRectF(0, 0, sort->width(), sort->height()));
    const QRectF listBox = yearList->mapRectToScene(QRectF(0, 0, yearList->width(), yearList->height()));
    const QRectF pageBox = albumsPage->mapRectToScene(QRectF(0, 0, albumsPage->width(), albumsPage->height()));
    EXPECT_GE(railBox.top(), sortBox.bottom()) << "the rail covers the sort drop-down";
    EXPECT_NEAR(railBox.right(), pageBox.right(), 0.5);
    EXPECT_NEAR(railBox.width(), 52, 0.5);
    EXPECT_LE(listBox.right(), railBox.left() + 0.5) << "the list's cards run under the rail";
    EXPECT_NEAR(listBox.left() - pageBox.left(), 12, 0.5);
    EXPECT_NEAR(pageBox.bottom() - railBox.bottom(), 8, 0.5);
    grab(QStringLiteral("library-albums-by-year-rail"));

    QObject* albums = find("libraryScreen")->property("model").value<QObject*>()->property("albums").value<QObject*>();
    ASSERT_TRUE(albums);
    const auto startIndex = [&] {
        int index = -1;
        QMetaObject::invokeMethod(albums, "yearStartIndex", Q_RETURN_ARG(int, index));
        return index;
    };
    const auto topRow = [&] {
        QQuickItem* list = find("libraryAlbumYearList");
        int index = -1;
        if (list) {
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10),
                                      Q_ARG(qreal, list->property("contentY").toReal() + 1));
        }
        return index;
    };
    QMetaObject::invokeMethod(yearList, "positionViewAtIndex", Q_ARG(int, 20), Q_ARG(int, 0 /* Beginning */));
    ASSERT_TRUE(waitUntil([&] { return startIndex() == 20; })) << startIndex();
    chooseSort(2);
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al000"); }));
    EXPECT_FALSE(find("libraryAlbumYearList"));
    chooseSort(4);
    ASSERT_TRUE(waitUntil([&] { return find("libraryAlbumYearList") && find("libraryAlbumYearList")->property("count").toInt() > 0; }));
    EXPECT_TRUE(waitUntil([&] { return topRow() == 20; })) << topRow();

    // Held, the rail shows its overlay; both follow the corner style.
    awaitDrawnFrame();
    const QPoint onRail = find("albumYearRail")->mapToScene(QPointF(26, 20)).toPoint();
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, onRail);
    ASSERT_TRUE(waitUntil([&] { return shown("albumYearOverlay"); }));
    const std::pair<const char*, double> styles[] = {{"square", 4}, {"soft", 18}, {"rounded", 12}};
    for (const auto& [style, radius] : styles) {
        runTask(AppSettingsDao(db()).setCornerStyle(QString::fromLatin1(style)));
        EXPECT_TRUE(waitUntil([&, radius = radius] {
            QQuickItem* railBackground = find("albumYearRailBackground");
            QQuickItem* overlayBox = find("albumYearOverlayBox");
            return railBackground && overlayBox && railBackground->property("radius").toDouble() == radius
                   && overlayBox->property("radius").toDouble() == radius;
        })) << style;
    }
    // The held label is set in the medium headline style under the text scale.
    {
        QQuickItem* page = find("libraryAlbumsPage");
        QQmlProperty scale(page, QStringLiteral("Theme.textScale"), qmlContext(page));
        ASSERT_TRUE(scale.isValid());
        const auto overlaySize = [&] { return find("albumYearOverlayText")->property("font").value<QFont>().pixelSize(); };
        const int normal = overlaySize();
        ASSERT_GT(normal, 0);
        scale.write(1.5);
        EXPECT_TRUE(waitUntil([&] { return overlaySize() >= normal * 3 / 2 - 1; })) << overlaySize();
        scale.write(1.0);
        ASSERT_TRUE(waitUntil([&] { return overlaySize() == normal; }));
    }
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, onRail);
}

// A year list whose sections cannot be read keeps its three placeholder
// rows under the sort row; it never claims there is no year data.
TEST_F(LibraryScreenWindow, ByYearKeepsItsPlaceholdersWhileNoSectionsCame)
{
    insertAlbums(3);
    openLibrary(QStringLiteral("/library?section=albums"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al000"); }));
    sql(QStringLiteral("ALTER TABLE albums RENAME TO albums_away"));
    chooseSort(4);
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumYearLoading"); }));
    EXPECT_EQ(find("libraryAlbumYearLoading")->property("rowCount").toInt(), 3);
    EXPECT_FALSE(find("libraryAlbumsEmpty"));
    EXPECT_TRUE(shown("libraryAlbumSortControl"));
    grab(QStringLiteral("library-albums-by-year-loading"));
    sql(QStringLiteral("ALTER TABLE albums_away RENAME TO albums"));
}

// Re-selecting Library glides each positioned list back to its top, as
// the grids do, rather than jumping there.
TEST_F(LibraryScreenWindow, ScrollToTopGlidesThePositionedListsBack)
{
    QStringList artists;
    QStringList songs;
    for (int i = 0; i < 80; ++i) {
        artists << QStringLiteral("('ga%1', 'Artist %1')").arg(i, 2, 10, QLatin1Char('0'));
        songs << QStringLiteral("('gs%1', 'Song', '[\"Genre %1\"]')").arg(i, 2, 10, QLatin1Char('0'));
    }
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ") + artists.join(u','));
    sql(QStringLiteral("INSERT INTO songs (id, title, genres) VALUES ") + songs.join(u','));
    sql(QStringLiteral("UPDATE app_settings SET artist_view_mode = 'list'"));
    insertAlbums(40);
    struct Case {
        const char* section;
        const char* list;
        const char* glide;
        const char* page;
        bool byYear;
    };
    const Case cases[] = {
        {"artists", "libraryArtistList", "libraryArtistListToTop", "libraryArtistsPage", false},
        {"genres", "libraryGenreList", "libraryGenreListToTop", "libraryGenresPage", false},
        {"albums", "libraryAlbumYearList", "libraryAlbumYearListToTop", "libraryAlbumsPage", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        openLibrary(QStringLiteral("/library?section=") + QString::fromLatin1(c.section));
        if (c.byYear) {
            ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al000"); }));
            chooseSort(4);
        }
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* list = find(c.list);
            return list && list->isVisible() && list->property("contentHeight").toReal() > 3 * list->height();
        }));
        QQuickItem* list = find(c.list);
        const auto atTop = [&] { return list->property("contentY").toReal() <= list->property("originY").toReal() + 1; };
        ASSERT_TRUE(waitUntil([&] {
            scrollToEnd(c.list);
            return !atTop();
        }));
        QObject* glide = find(c.page)->findChild<QObject*>(QString::fromLatin1(c.glide));
        ASSERT_TRUE(glide);
        QSignalSpy runs(glide, SIGNAL(runningChanged(bool)));
        state_->shellRequests().bump(ShellRequest::libraryScrollToTop);
        EXPECT_TRUE(waitUntil([&] { return !runs.isEmpty() && runs.first().first().toBool(); }));
        EXPECT_TRUE(waitUntil([&] { return atTop() && !glide->property("running").toBool(); }));
    }
}

TEST_F(LibraryScreenWindow, TypedKeysFilterTheShownPageOnlyWhileNothingIsPushedAboveIt)
{
    insertAlbums(5);
    openLibrary(QStringLiteral("/library?section=albums"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al004"); }));

    type(QStringLiteral("abc"));
    ASSERT_TRUE(waitUntil([&] {
        return shown("libraryAlbumsEmpty") && text("libraryAlbumsEmptyTitle") == QStringLiteral("No results for \"abc\"");
    })) << text("libraryAlbumsEmptyTitle").toStdString();
    expectDiscGlyph("libraryAlbumsEmpty", "search_off");
    EXPECT_TRUE(waitUntil([&] { return shown("libraryTypeFilterBadge"); }));
    EXPECT_TRUE(shown("libraryClearFiltersAction"));
    grab(QStringLiteral("library-albums-typed"));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al004") && !shown("libraryTypeFilterBadge"); }));

    // "Album 003" by name: one card stays.
    type(QStringLiteral("003"));
    ASSERT_TRUE(waitUntil([&] { return find("libraryAlbumsGrid")->property("itemCount").toInt() == 1; }));
    EXPECT_TRUE(shown("libraryAlbumCard_al003"));
    click("typeFilterBadgeClear");
    ASSERT_TRUE(waitUntil([&] { return find("libraryAlbumsGrid")->property("itemCount").toInt() == 5; }));

    // An album opened inside the branch keeps the keys: the library below
    // filters nothing.
    state_->appRouter().push(QStringLiteral("/library/albums/al001"));
    ASSERT_TRUE(waitUntil([&] { return location().startsWith("/library/albums/al001"); }));
    type(QStringLiteral("zz"));
    state_->appRouter().pop();
    ASSERT_TRUE(waitUntil([&] { return location().startsWith("/library") && shown("libraryAlbumCard_al004"); }));
    EXPECT_EQ(find("libraryAlbumsGrid")->property("itemCount").toInt(), 5);
    EXPECT_FALSE(shown("libraryTypeFilterBadge"));
}

TEST_F(LibraryScreenWindow, ArtistsGroupByLetterSwitchViewAndLikeThroughTheStarQueue)
{
    sql(QString::fromUtf8("INSERT INTO artists (id, name) VALUES ('r1', 'élan'), ('r2', 'zoë'), ('r3', 'ßeta'), "
                          "('r4', 'abba'), ('r5', 'ABBA'), ('r6', 'Abba'), ('r7', '東京'), "
                          "('rx', 'Outside')"));
    sql(QStringLiteral("UPDATE artists SET is_external = 1 WHERE id = 'rx'"));
    openLibrary(QStringLiteral("/library?section=artists"));
    ASSERT_TRUE(waitUntil([&] { return shown("artistAlphabetRail"); }));
    EXPECT_TRUE(waitUntil([&] {
        return find("artistAlphabetRail")->property("labels").toStringList() == QStringList{"#", "A", "O", "SS", "Z"};
    })) << find("artistAlphabetRail")->property("labels").toStringList().join(',').toStdString();
    EXPECT_TRUE(waitUntil([&] { return shown("libraryArtistTile_r5"); }));
    EXPECT_EQ(text("artistRailActiveLetter"), QStringLiteral("#"));
    grab(QStringLiteral("library-artists-grid"));

    // The rail's letters are set in the small label style, so they grow
    // with the text scale; the selected one is bold.
    {
        QQuickItem* page = find("libraryArtistsPage");
        QQmlProperty scale(page, QStringLiteral("Theme.textScale"), qmlContext(page));
        ASSERT_TRUE(scale.isValid());
        const auto letterFont = [&] { return find("artistRailActiveLetter")->property("font").value<QFont>(); };
        EXPECT_EQ(letterFont().weight(), QFont::Bold);
        const int normal = letterFont().pixelSize();
        ASSERT_GT(normal, 0);
        scale.write(2.0);
        EXPECT_TRUE(waitUntil([&] { return letterFont().pixelSize() >= 2 * normal - 1; })) << letterFont().pixelSize();
        EXPECT_EQ(letterFont().weight(), QFont::Bold);
        scale.write(1.0);
        ASSERT_TRUE(waitUntil([&] { return letterFont().pixelSize() == normal; }));
    }

    // The tiles' corners follow the artist card shape setting.
    const auto tileRadius = [&] {
        QQuickItem* cover = find("libraryArtistTile_r5")->findChild<QQuickItem*>(QStringLiteral("artistTileCover"));
        QObject* controller = cover ? cover->property("controller").value<QObject*>() : nullptr;
        return controller ? controller->property("cornerRadius").toDouble() : -1.0;
    };
    const std::pair<const char*, double> shapes[] = {{"square", 0}, {"rounded", 12}, {"circle", 999}};
    for (const auto& [shape, radius] : shapes) {
        runTask(AppSettingsDao(db()).setArtistCardShape(QString::fromLatin1(shape)));
        EXPECT_TRUE(waitUntil([&, radius = radius] { return tileRadius() == radius; })) << shape << " " << tileRadius();
    }

    // The switch shows the view it goes to, stores the other mode, and the
    // page follows the setting.
    EXPECT_EQ(find("libraryArtistViewToggleIcon")->property("name").toString(), QStringLiteral("view_list"));
    click("libraryArtistViewToggle");
    ASSERT_TRUE(waitUntil([&] { return scalarText(QStringLiteral("SELECT artist_view_mode FROM app_settings")) == "list"; }));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryArtistRow_r5"); }));
    EXPECT_EQ(find("libraryArtistViewToggleIcon")->property("name").toString(), QStringLiteral("grid_view"));
    // ABBA < Abba < abba inside "A".
    const auto rowY = [&](const char* name) { return find(name)->mapToScene({}).y(); };
    EXPECT_LT(rowY("libraryArtistRow_r5"), rowY("libraryArtistRow_r6"));
    EXPECT_LT(rowY("libraryArtistRow_r6"), rowY("libraryArtistRow_r4"));
    grab(QStringLiteral("library-artists-list"));

    // A like on a row queues a star for the server.
    QQuickItem* row = find("libraryArtistRow_r5");
    ASSERT_TRUE(row);
    QMetaObject::invokeMethod(row, "starToggled");
    EXPECT_TRUE(waitUntil([&] {
        return scalar(QStringLiteral("SELECT count(*) FROM star_sync_queue WHERE item_id = 'r5' AND "
                                     "item_type = 'artist' AND action = 'star'")) == 1;
    }));
    // The row follows the mirror; a second press asks for the unlike.
    ASSERT_TRUE(waitUntil([&] { return find("libraryArtistRow_r5")->property("starred").toBool(); }));
    QMetaObject::invokeMethod(find("libraryArtistRow_r5"), "starToggled");
    EXPECT_TRUE(waitUntil([&] { return !find("libraryArtistRow_r5")->property("starred").toBool(); }));

    // Re-selecting Library scrolls the page back up: asked through the shell.
    QQuickItem* list = find("libraryArtistList");
    ASSERT_TRUE(list);
    state_->shellRequests().bump(ShellRequest::libraryScrollToTop);
    EXPECT_TRUE(waitUntil([&] { return list->property("contentY").toReal() <= list->property("originY").toReal() + 1; }));
}

// The list view, made again after the grid, starts at the row that was
// last at its top.
TEST_F(LibraryScreenWindow, TheArtistListStartsAgainAtItsLastTopRow)
{
    QStringList values;
    for (int i = 0; i < 80; ++i) {
        values << QStringLiteral("('fa%1', 'Artist %1')").arg(i, 2, 10, QLatin1Char('0'));
    }
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ") + values.join(u','));
    sql(QStringLiteral("UPDATE app_settings SET artist_view_mode = 'list'"));
    openLibrary(QStringLiteral("/library?section=artists"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryArtistRow_fa00"); }));
    const auto topRow = [&] {
        QQuickItem* list = find("libraryArtistList");
        int index = -1;
        if (list && list->isVisible()) {
            QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, index), Q_ARG(qreal, 10),
                                      Q_ARG(qreal, list->property("contentY").toReal() + 1));
        }
        return index;
    };
    // Once the page has placed the list at its stored top (row 0): a move
    // before then is not the user's.
    ASSERT_TRUE(waitUntil([&] { return find("libraryArtistList")->property("placed").toBool(); }));
    QMetaObject::invokeMethod(find("libraryArtistList"), "positionViewAtIndex", Q_ARG(int, 40), Q_ARG(int, 0 /* Beginning */));
    ASSERT_TRUE(waitUntil([&] { return topRow() == 40; })) << topRow();
    click("libraryArtistViewToggle");
    ASSERT_TRUE(waitUntil([&] { return shown("libraryArtistGrid") && !shown("libraryArtistList"); }));
    click("libraryArtistViewToggle");
    EXPECT_TRUE(waitUntil([&] { return topRow() == 40; })) << topRow();
}

// Scrolled in either view, the artists pass under the chips row: the band
// that holds the chips looks the same before and after.
TEST_F(LibraryScreenWindow, ScrolledArtistsStayBelowTheChips)
{
    QStringList values;
    for (int i = 0; i < 80; ++i) {
        values << QStringLiteral("('sa%1', 'Artist %1')").arg(i, 2, 10, QLatin1Char('0'));
    }
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ") + values.join(u','));
    openLibrary(QStringLiteral("/library?section=artists"));
    // Neither view shows before the artists have come in: the switch is
    // only pressed once the page says which view it stands in.
    ASSERT_TRUE(waitUntil([&] { return shown("libraryArtistGrid") || shown("libraryArtistList"); }));
    for (const char* view : {"libraryArtistGrid", "libraryArtistList"}) {
        SCOPED_TRACE(view);
        if (!shown(view)) {
            click("libraryArtistViewToggle");
        }
        ASSERT_TRUE(waitUntil([&] { return shown(view) && shown("libraryArtistChips"); }));
        QQuickItem* scroller = find(view);
        ASSERT_TRUE(waitUntil([&] { return scroller->property("contentHeight").toReal() > scroller->height() + 400; }));
        QQuickItem* chips = find("libraryArtistChips");
        // The chips start where the view's own content starts: 16 in over the list, 24 over the grid.
        EXPECT_EQ(chips->mapToItem(find("libraryArtistsPage"), QPointF()).x(),
                  std::string(view) == "libraryArtistList" ? 16.0 : 24.0);
        const QRect band = chips->mapRectToScene(QRectF(0, 0, chips->width(), chips->height())).toAlignedRect();
        // The pointer rests on the empty middle of the row: the view switch it
        // pressed would otherwise light up or open its tooltip between pictures.
        QTest::mouseMove(quickWindow_, band.center());
        const QImage before = settledBand(QStringLiteral("%1-top").arg(QLatin1String(view)), band);
        scroller->setProperty("contentY", scroller->property("originY").toReal() + 300);
        const QImage after = settledBand(QStringLiteral("%1-scrolled").arg(QLatin1String(view)), band);
        EXPECT_TRUE(before == after) << "the scrolled artists are drawn over the chips";
        scroller->setProperty("contentY", scroller->property("originY").toReal());
    }
    // Chosen, the Downloaded chip shows the download-done mark.
    EXPECT_EQ(find("libraryArtistsDownloadedChip")->property("iconName").toString(), QStringLiteral("download_outlined"));
    click("libraryArtistsDownloadedChip");
    EXPECT_TRUE(waitUntil([&] {
        return find("libraryArtistsDownloadedChip")->property("iconName").toString() == QLatin1String("download_done");
    }));
}

// More liked artists and albums than the width holds: each shelf pages
// sideways with its desktop buttons; the albums' "Next Items" is for
// assistive technology only.
TEST_F(LibraryScreenWindow, LikedShelvesPageSidewaysWithTheirDesktopButtons)
{
    QStringList artists;
    QStringList albums;
    for (int i = 0; i < 14; ++i) {
        artists << QStringLiteral("('la%1', 'Band %1', %2)").arg(i, 2, 10, QLatin1Char('0')).arg(1000 - i);
        albums << QStringLiteral("('lm%1', 'Album %1', 'Band', %2)").arg(i, 2, 10, QLatin1Char('0')).arg(1000 - i);
    }
    sql(QStringLiteral("INSERT INTO artists (id, name, starred) VALUES ") + artists.join(u','));
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name, starred) VALUES ") + albums.join(u','));
    openLibrary(QStringLiteral("/library?section=liked"));
    ASSERT_TRUE(waitUntil([&] { return shown("liked-artist-la00") && shown("liked-album-lm00"); }));
    grab(QStringLiteral("library-liked-shelves"));

    struct Shelf {
        const char* name;
        QString tooltip;
    };
    for (const Shelf& shelf : {Shelf{"liked-artists-shelf", QStringLiteral("Next Items")},
                               Shelf{"liked-albums-shelf", QString()}}) {
        SCOPED_TRACE(shelf.name);
        QQuickItem* strip = find(shelf.name);
        ASSERT_TRUE(strip);
        ASSERT_TRUE(strip->inherits("QQuickItem") && strip->property("itemCount").toInt() > 1);
        QQuickItem* next = test::findShownItem(strip, QStringLiteral("contentShelfNextButton"));
        QQuickItem* previous = test::findShownItem(strip, QStringLiteral("contentShelfPreviousButton"));
        QQuickItem* list = test::findShownItem(strip, QStringLiteral("contentShelfList"));
        ASSERT_TRUE(next && previous && list);
        ASSERT_TRUE(waitUntil([&] { return next->isVisible() && !previous->isVisible(); }));
        EXPECT_EQ(next->parentItem()->parentItem()->property("message").toString(), shelf.tooltip);
        EXPECT_EQ(QQmlProperty::read(next, QStringLiteral("Accessible.name"), qmlContext(next)).toString(),
                  QStringLiteral("Next Items"));
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                          next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
        EXPECT_TRUE(waitUntil([&] { return list->property("contentX").toReal() > 0 && previous->isVisible(); }));
    }
    grab(QStringLiteral("library-liked-shelves-paged"));

    // The artist tiles grow with the text scale so that two lines of a
    // name still fit under the avatar.
    QQuickItem* page = find("libraryLikedPage");
    QQmlProperty scale(page, QStringLiteral("Theme.textScale"), qmlContext(page));
    ASSERT_TRUE(scale.isValid());
    const auto tile = [&] { return find("liked-artist-la00"); };
    const double normal = tile()->height();
    scale.write(2.0);
    ASSERT_TRUE(waitUntil([&] { return tile() && tile()->height() > normal + 20; })) << tile()->height();
    QQuickItem* name = tile()->findChild<QQuickItem*>(QStringLiteral("likedArtistName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->property("font").value<QFont>().pixelSize(), 24);
    EXPECT_LE(name->y() + name->height(), tile()->height());
    EXPECT_EQ(find("liked-artists-shelf")->parentItem()->height(), tile()->height());
    scale.write(1.0);
    ASSERT_TRUE(waitUntil([&] { return tile()->height() == normal; }));
}

TEST_F(LibraryScreenWindow, LikedShowsItsShelvesAndSongsAndPlaysTheLikedOrder)
{
    sql(QStringLiteral("INSERT INTO artists (id, name, starred) VALUES ('ar1', 'Liked Band', 100)"));
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name, starred) VALUES ('lb1', 'Liked Album', 'Liked Band', 200), "
                       "('lb2', 'Plain Album', 'Other', NULL)"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_id, album_name, track, starred) VALUES "
                       "('ls1', 'Loved Song', 'Other', 'lb2', 'Plain Album', 1, 300), "
                       "('as1', 'Album Opener', 'Liked Band', 'lb1', 'Liked Album', 1, NULL), "
                       "('as2', 'Album Closer', 'Liked Band', 'lb1', 'Liked Album', 2, NULL)"));
    openLibrary(QStringLiteral("/library?section=liked"));
    ASSERT_TRUE(waitUntil([&] { return shown("liked-album-lb1") && shown("liked-song-ls1"); }));
    EXPECT_TRUE(shown("liked-artist-ar1"));
    EXPECT_EQ(heroTag("liked-album-lb1"), QStringLiteral("cover_art_liked_album_lb1"));
    EXPECT_FALSE(find("liked-album-lb2")) << "only liked albums are shelved";
    EXPECT_FALSE(find("liked-song-as1")) << "album songs play, but are not listed";
    EXPECT_TRUE(shown("likedPlay"));
    grab(QStringLiteral("library-liked"));

    // A secondary click on a shelved artist or album opens its menu at the
    // pointer, a long press its menu sheet.
    auto menuShown = [&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return scrim && scrim->isVisible();
    };
    auto sheetShown = [&] {
        QQuickItem* list = findAnywhere("entityMenuSheetList");
        return list && list->isVisible();
    };
    for (const char* tile : {"liked-artist-ar1", "liked-album-lb1"}) {
        QTest::mouseClick(quickWindow_, Qt::RightButton, {}, centreOf(tile));
        ASSERT_TRUE(waitUntil(menuShown)) << "secondary click on " << tile;
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !menuShown(); })) << tile;

        // Off the centre, where an album card shows its Play while hovered.
        QQuickItem* item = findAnywhere(tile);
        ASSERT_TRUE(item);
        const QPoint at = item->mapToScene(QPointF(item->width() / 4, item->height() / 4)).toPoint();
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, at);
        ASSERT_TRUE(waitUntil(sheetShown)) << "long press on " << tile;
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, at);
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !sheetShown(); })) << tile;
    }

    // Play queues the liked songs, then the liked albums' songs.
    auto handler = std::make_shared<RecordingHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    click("likedPlay");
    EXPECT_TRUE(waitUntil([&] { return handler->queued == QStringList{"ls1", "as1", "as2"}; }))
        << handler->queued.join(',').toStdString();

    // Typed text that matches nothing: the page's own no-results state.
    type(QStringLiteral("qqq"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryLikedNoResults"); }));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown("liked-song-ls1"); }));

    // The row's desktop actions: "More" opens the song's menu; the heart
    // takes the like back through the star queue and the row leaves.
    click("liked-song-menu-ls1");
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return scrim && scrim->isVisible();
    }));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return !scrim || !scrim->isVisible();
    }));
    click("liked-song-heart-ls1");
    EXPECT_TRUE(waitUntil([&] {
        return scalar(QStringLiteral("SELECT count(*) FROM star_sync_queue WHERE item_id = 'ls1' AND action = 'unstar'"))
               == 1;
    }));
    EXPECT_TRUE(waitUntil([&] { return find("libraryLikedList")->property("count").toInt() == 0; }));

    click("likedAlbumsHeaderSeeAll");
    ASSERT_TRUE(waitUntil([&] { return location() == "/library/liked-albums"; })) << location().toStdString();

    // The whole liked list: typed keys narrow it here, not the page below.
    ASSERT_TRUE(waitUntil([&] { return shown("liked-all-album-lb1"); }));
    EXPECT_EQ(heroTag("liked-all-album-lb1"), QStringLiteral("cover_art_liked_all_album_lb1"));
    EXPECT_FALSE(find("liked-all-album-lb2"));
    grab(QStringLiteral("library-liked-albums-all"));
    type(QStringLiteral("nomatch"));
    ASSERT_TRUE(waitUntil([&] { return shown("likedAllNoResults"); }));
    EXPECT_TRUE(shown("likedAllTypeFilterBadge"));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return shown("liked-all-album-lb1"); }));

    // Nothing downloaded under the downloaded-only filter.
    graph_->preferences().downloadedOnlyFilter().setValue(true);
    ASSERT_TRUE(waitUntil([&] { return shown("likedAllEmpty"); }));
    EXPECT_EQ(text("likedAllEmptyTitle"), QStringLiteral("No Downloaded Content"));
    expectDiscGlyph("likedAllEmpty", "download_done");
    graph_->preferences().downloadedOnlyFilter().setValue(false);

    state_->router()->go(QStringLiteral("/library/liked-artists"));
    ASSERT_TRUE(waitUntil([&] { return shown("liked-all-artist-ar1"); }));
}

TEST_F(LibraryScreenWindow, DownloadedListsKeptSongsWhatDownloadsAndTheStorageByFormat)
{
    runTask(graph_->downloads().ready());
    runTask(AppSettingsDao(db()).setDownloadsPaused(true));
    ASSERT_TRUE(waitUntil([&] { return graph_->downloads().downloadService().paused(); }));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name) VALUES "
                       "('d1', 'Kept One', 'Keeper', 'Shelf'), ('d2', 'Kept Two', 'Keeper', 'Other Shelf'), "
                       "('q1', 'Coming', 'Later', 'Soon')"));
    sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                       "download_status) VALUES ('d1', '/x/d1.flac', 3000000, 'flac', 3, 'permanent', 'complete'), "
                       "('d2', '/x/d2.mp3', 1000000, 'mp3', 2, 'permanent', 'complete'), "
                       "('gone', '/x/gone.mp3', 500000, 'mp3', 1, 'permanent', 'complete')"));
    sql(QStringLiteral("INSERT INTO download_queue (id, song_id, status, added_at, progress) VALUES "
                       "(1, 'q1', 'downloading', 1, 0.5), (2, 'q1', 'queued', 2, 0), (3, 'q1', 'queued', 3, 0), "
                       "(4, 'q1', 'queued', 4, 0), (5, 'q1', 'queued', 5, 0), (6, 'q1', 'queued', 6, 0)"));
    openLibrary(QStringLiteral("/library?section=downloaded"));
    ASSERT_TRUE(waitUntil([&] { return shown("downloaded-d1") && shown("downloaded-gone"); }));
    EXPECT_TRUE(waitUntil([&] { return shown("downloadedDownloadingSection"); }));
    EXPECT_TRUE(shown("downloadedQueueRow1"));
    EXPECT_TRUE(shown("downloadedQueueRow2"));
    EXPECT_FALSE(shown("downloadedQueueRow3"));
    EXPECT_EQ(text("downloadedFurtherWaiting"), QStringLiteral("+ 4 More Waiting"));
    // A track without its library row is listed by its id and does not play.
    EXPECT_FALSE(find("downloaded-gone")->isEnabled());
    // Kept songs carry the desktop actions; the row without a song has none.
    EXPECT_TRUE(waitUntil([&] { return shown("downloaded-song-menu-d1") && shown("downloaded-song-heart-d1"); }));
    EXPECT_FALSE(find("downloaded-song-menu-gone"));
    EXPECT_EQ(find("downloaded-gone")->property("slotWidth").toDouble(),
              find("downloaded-d1")->property("slotWidth").toDouble())
        << "its columns line up with the other rows";
    // Under the column header: the artist in its column ("—" without one),
    // the file's format and size on the line under the title.
    const auto part = [&](const char* row, const char* name) {
        QQuickItem* found = test::findShownItem(find(row), QString::fromLatin1(name));
        return found && found->isVisible() ? found->property("text").toString() : QString();
    };
    EXPECT_TRUE(shown("trackHeaderArtist"));
    EXPECT_EQ(part("downloaded-d1", "trackRowArtist"), QStringLiteral("Keeper"));
    EXPECT_EQ(part("downloaded-gone", "trackRowArtist"), QString::fromUtf8("\u2014"));
    EXPECT_TRUE(part("downloaded-d1", "downloadedRowFileLine").startsWith(QString::fromUtf8("FLAC \u00B7 ")))
        << part("downloaded-d1", "downloadedRowFileLine").toStdString();
    grab(QStringLiteral("library-downloaded"));
    // Play and Shuffle stand in one row beside "Songs", from the first visit.
    const QPointF play = find("downloadedPlay")->mapToScene(QPointF());
    const QPointF shuffle = find("downloadedShuffle")->mapToScene(QPointF());
    EXPECT_EQ(play.y(), shuffle.y());
    EXPECT_GE(shuffle.x(), play.x() + find("downloadedPlay")->width());
    EXPECT_GT(play.x(), find("downloadedSongsTitle")->mapToScene(QPointF()).x() + find("downloadedSongsTitle")->width());

    // The toggle's expand icon follows its label and points up while the panel is open.
    EXPECT_EQ(test::buttonIcon(find("downloadedStorageToggle")), (test::ButtonIcon{"expand_more", 18, true}));
    click("downloadedStorageToggle");
    ASSERT_TRUE(waitUntil([&] { return shown("downloadedStoragePanel"); }));
    EXPECT_EQ(text("downloadedStorageUsed"), QStringLiteral("4.3 MB Used"));
    EXPECT_EQ(test::buttonIcon(find("downloadedStorageToggle")), (test::ButtonIcon{"expand_less", 18, true}));
    grab(QStringLiteral("library-downloaded-storage-open"));

    // Play hands the queue the playable songs only.
    auto handler = std::make_shared<RecordingHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    click("downloadedPlay");
    EXPECT_TRUE(waitUntil([&] { return handler->queued == QStringList{"d1", "d2"}; }))
        << handler->queued.join(',').toStdString();

    // A row's cancel takes it out of the queue.
    QMetaObject::invokeMethod(find("downloadedQueueRow2"), "cancel");
    EXPECT_TRUE(waitUntil([&] { return scalar(QStringLiteral("SELECT count(*) FROM download_queue WHERE id = 2")) == 0; }));

    // More than three in flight: one summary line.
    sql(QStringLiteral("UPDATE download_queue SET status = 'downloading', progress = CASE id WHEN 1 THEN 0.1 "
                       "WHEN 3 THEN 0.2 WHEN 4 THEN 0.3 ELSE 0.41 END WHERE id <= 5"));
    sql(QStringLiteral("DELETE FROM download_queue WHERE id > 5"));
    ASSERT_TRUE(waitUntil([&] { return shown("downloadedDownloadingSummary"); }));
    EXPECT_EQ(text("downloadedDownloadingSummary"), QString::fromUtf8("Downloading 4 \u00B7 25%"));
}

// A genre chip with the Genres page switched off says so; the notice's
// Show closes the player and then opens the interface settings at their
// library pages.
TEST_F(LibraryScreenWindow, AGenreChipWithTheGenresPageOffOffersTheLibraryPagesSettings)
{
    sql(QStringLiteral("UPDATE app_settings SET show_genres_page = 0"));
    ASSERT_TRUE(waitUntil([&] { return !graph_->preferences().showPage(LibrarySection::genres).value(); }));
    openLibrary();
    GenreChipsModel* chips = ui_->screens().library().createGenreChips(find("libraryScreen"));
    ASSERT_NE(chips, nullptr);
    AppShellState* shell = state_->shellState();
    shell->overlays().openNowPlaying();
    const QString before = location();
    QString locationAtClear;
    QObject::connect(&shell->overlays(), &PlayerOverlayStack::changed, chips, [&] {
        if (shell->overlays().routes().isEmpty()) {
            locationAtClear = location();
        }
    });

    chips->tap(QStringLiteral("Jazz"));
    AppNoticeController* notices = shell->notices();
    ASSERT_TRUE(notices->current());
    EXPECT_EQ(notices->current()->message, QStringLiteral("Genre page disabled"));
    EXPECT_EQ(location(), before) << "nothing until Show";
    notices->runAction();
    EXPECT_TRUE(shell->overlays().routes().isEmpty());
    EXPECT_EQ(locationAtClear, before) << "the player overlays go first";
    EXPECT_TRUE(waitUntil([&] { return location() == "/settings/interface?focus=libraryPages"; }))
        << location().toStdString();
}

TEST_F(LibraryScreenWindow, GenresSortIntoLetterHeadingsAndOpenTheirScreen)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, genres) VALUES ('g1', 'One', '[\"Ambient\"]'), "
                       "('g2', 'Two', '[\"ambient dub\"]'), ('g3', 'Three', '[\"Electro\"]'), "
                       "('g4', 'Four', '[\"80s Pop\"]'), ('g5', 'Five', '[\"Electro\"]')"));
    openLibrary(QStringLiteral("/library?section=genres"));
    ASSERT_TRUE(waitUntil([&] { return shown("genre-row-electro"); }));
    // Every genre carries its tag; only the narrow list's rows lead on with a chevron.
    {
        QQuickItem* electro = find("genre-row-electro");
        QQuickItem* tag = test::findItem(electro, QStringLiteral("genreTagIcon"));
        QQuickItem* chevron = test::findItem(electro, QStringLiteral("genreChevron"));
        ASSERT_TRUE(tag && chevron);
        EXPECT_TRUE(tag->isVisible());
        EXPECT_EQ(tag->property("name").toString(), QStringLiteral("tag"));
        const bool grid = QQmlProperty::read(find("libraryGenresPage"), QStringLiteral("genres"))
                              .value<QObject*>()->property("grid").toBool();
        EXPECT_EQ(chevron->isVisible(), !grid);
    }
    EXPECT_FALSE(shown("genreAlphabetRail")) << "no rail unless sorted by name";
    grab(QStringLiteral("library-genres"));

    QQuickItem* combo = find("genresSortControl");
    ASSERT_TRUE(combo);
    QMetaObject::invokeMethod(combo, "activated", Q_ARG(int, 2));
    ASSERT_TRUE(waitUntil([&] { return shown("genreAlphabetRail"); }));
    EXPECT_EQ(find("genreAlphabetRail")->property("labels").toStringList(), (QStringList{"#", "A", "E"}));
    for (const char* heading : {"genreHeading_#", "genreHeading_A", "genreHeading_E"}) {
        ASSERT_TRUE(waitUntil([&] { return shown(heading); })) << heading;
    }
    EXPECT_LT(find("genreHeading_#")->mapToScene({}).y(), find("genreHeading_A")->mapToScene({}).y());

    // Typed text that matches nothing, then "Show All".
    type(QStringLiteral("zzz"));
    // Each key reads the list again; the last one's answer names the whole text.
    ASSERT_TRUE(waitUntil([&] {
        return shown("libraryGenresEmpty") && text("libraryGenresEmptyTitle") == QStringLiteral("No results for \"zzz\"");
    })) << text("libraryGenresEmptyTitle").toStdString();
    expectDiscGlyph("libraryGenresEmpty", "search_off");
    click("genresClearFiltersAction");
    ASSERT_TRUE(waitUntil([&] { return shown("genre-row-electro"); }));

    click("genre-row-electro");
    EXPECT_TRUE(waitUntil([&] { return location() == "/library/genres/electro"; })) << location().toStdString();
}

TEST_F(LibraryScreenWindow, RadioAddsAStationOnThisDeviceThroughTheEditorAndDeletesItAfterAsking)
{
    openLibrary(QStringLiteral("/library?section=radio"));
    // Without a server: nothing anywhere, and the way to add one.
    ASSERT_TRUE(waitUntil([&] { return shown("radioEmpty"); }));
    EXPECT_EQ(text("radioEmptyTitle"), QStringLiteral("No Radio Stations Found"));
    expectDiscGlyph("radioEmpty", "radio");

    click("radioEmptyAddAction");
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("radioEditorName") && findAnywhere("radioEditorName")->isVisible(); }));
    EXPECT_FALSE(findAnywhere("radioEditorSaveToServer")->isVisible()) << "not offered to a non-administrator";

    // One field's error per attempt: the name first, then the address.
    struct Case {
        const char* name;
        const char* stream;
        const char* errorField;
        const char* message;
    };
    const Case cases[] = {
        {"   ", "ftp://x", "radioEditorNameError", "Enter a name for this station."},
        {"Night FM", "stream.example/live", "radioEditorStreamUrlError",
         "Enter a full address starting with http:// or https://."},
        {"Night FM", "ftp://stream.example/live", "radioEditorStreamUrlError",
         "Enter a full address starting with http:// or https://."},
        {"Night FM", "http:///live", "radioEditorStreamUrlError",
         "Enter a full address starting with http:// or https://."},
    };
    for (const Case& c : cases) {
        findAnywhere("radioEditorName")->setProperty("text", QString());
        QMetaObject::invokeMethod(findAnywhere("radioEditorName"), "textEdited");
        QQuickItem* name = findAnywhere("radioEditorName");
        QQuickItem* stream = findAnywhere("radioEditorStreamUrl");
        name->setProperty("text", QString::fromUtf8(c.name));
        QMetaObject::invokeMethod(name, "textEdited");
        stream->setProperty("text", QString::fromUtf8(c.stream));
        QMetaObject::invokeMethod(stream, "textEdited");
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("radioEditorSave"));
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* error = findAnywhere(c.errorField);
            return error && error->property("text").toString() == QString::fromUtf8(c.message);
        })) << c.name << " / " << c.stream;
        if (std::string(c.errorField) == "radioEditorNameError") {
            EXPECT_EQ(findAnywhere("radioEditorStreamUrlError")->property("text").toString(), QString());
        }
    }

    QQuickItem* stream = findAnywhere("radioEditorStreamUrl");
    stream->setProperty("text", QStringLiteral("https://stream.example/live"));
    QMetaObject::invokeMethod(stream, "textEdited");
    // A save the device cannot keep: the failure line, led by the error
    // icon 12 before its text; typing takes it away.
    sql(QStringLiteral("ALTER TABLE local_radio_stations RENAME TO local_radio_stations_away"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("radioEditorSave"));
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("radioEditorSaveFailed") && findAnywhere("radioEditorSaveFailed")->isVisible(); }));
    sql(QStringLiteral("ALTER TABLE local_radio_stations_away RENAME TO local_radio_stations"));
    {
        QQuickItem* icon = findAnywhere("radioEditorSaveFailedIcon");
        QQuickItem* line = findAnywhere("radioEditorSaveFailed");
        ASSERT_TRUE(icon && icon->isVisible());
        EXPECT_EQ(icon->property("name").toString(), QStringLiteral("error"));
        EXPECT_EQ(icon->property("color").value<QColor>(), state_->theme()->colors()->property("error").value<QColor>());
        EXPECT_NEAR(line->mapToScene(QPointF()).x() - icon->mapToScene(QPointF(icon->width(), 0)).x(), 12, 0.5);
        EXPECT_EQ(line->property("text").toString(), QStringLiteral("Could not save this station. Try again."));
        grab(QStringLiteral("library-radio-editor-save-failed"));
    }
    stream->setProperty("text", QStringLiteral("https://stream.example/live/"));
    QMetaObject::invokeMethod(stream, "textEdited");
    EXPECT_TRUE(waitUntil([&] { return !findAnywhere("radioEditorSaveFailed")->isVisible(); }));
    stream->setProperty("text", QStringLiteral("https://stream.example/live"));
    QMetaObject::invokeMethod(stream, "textEdited");
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("radioEditorSave"));
    ASSERT_TRUE(waitUntil([&] { return scalar(QStringLiteral("SELECT count(*) FROM local_radio_stations")) == 1; }));
    const QString id = scalarText(QStringLiteral("SELECT id FROM local_radio_stations"));
    EXPECT_TRUE(id.startsWith(QStringLiteral("local:")));
    const QByteArray card = ("radioStation-" + id).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return shown(card.constData()); }));
    EXPECT_TRUE(shown("radioDeviceSection"));
    grab(QStringLiteral("library-radio"));

    // From the floating "+" the name takes the keys, not the page's type-to-filter behind the dialog.
    click("radioAddFab");
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("radioEditorName") && findAnywhere("radioEditorName")->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("radioEditorName")->hasActiveFocus(); }));
    type(QStringLiteral("Live"));
    EXPECT_EQ(findAnywhere("radioEditorName")->property("text").toString(), QStringLiteral("Live"));
    EXPECT_FALSE(shown("libraryTypeFilterBadge"));
    // Nor once the focus left the field for one of the dialog's buttons:
    // no page behind a modal dialog takes keys.
    findAnywhere("radioEditorCancel")->forceActiveFocus();
    type(QStringLiteral("Live"));
    EXPECT_EQ(findAnywhere("radioEditorName")->property("text").toString(), QStringLiteral("Live"));
    EXPECT_FALSE(shown("typeFilterOverlayText"));
    EXPECT_FALSE(shown("libraryTypeFilterBadge"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("radioEditorCancel"));
    ASSERT_TRUE(waitUntil([&] { return !findAnywhere("radioEditorName") || !findAnywhere("radioEditorName")->isVisible(); }));
    EXPECT_TRUE(shown(card.constData()));

    // A long press opens the menu over the card's centre, not at the window's corner.
    const QPoint cardCentre = restingCentreOf(card.constData());
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, cardCentre);
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("desktopContextMenuScrim") && findAnywhere("desktopContextMenuScrim")->isVisible(); }));
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, cardCentre);
    {
        QQuickItem* menu = find("radioStationMenu");
        ASSERT_TRUE(menu);
        const QPointF at = menu->property("position").toPointF();
        QQuickItem* overlay = findAnywhere("desktopContextMenuScrim")->parentItem();
        const QPointF expected = overlay->mapFromScene(QPointF(cardCentre));
        EXPECT_NEAR(at.x(), expected.x(), 1.0);
        EXPECT_NEAR(at.y(), expected.y(), 1.0);
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !menu->property("busy").toBool(); }));
    }

    // Its menu at the pointer, then the question; Delete removes it.
    QTest::mouseClick(quickWindow_, Qt::RightButton, {}, centreOf(card.constData()));
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("desktopContextMenuScrim") && findAnywhere("desktopContextMenuScrim")->isVisible(); }));
    QQuickItem* menu = find("radioStationMenu");
    ASSERT_TRUE(menu);
    QMetaObject::invokeMethod(menu, "finished", Q_ARG(QVariant, QVariant(int(RadioStationMenuAction::delete_))));
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("confirmButton") && findAnywhere("confirmButton")->isVisible(); }));
    // The question: the name in the small title, 4 above its address, and
    // 16 lower where the station lives; no home page line without one.
    {
        QQuickItem* name = findAnywhere("radioDeleteName");
        QQuickItem* address = findAnywhere("radioDeleteStreamUrl");
        QQuickItem* where = findAnywhere("radioDeleteWhere");
        ASSERT_TRUE(name && address && where);
        QObject* question = find("libraryRadioPage")->findChild<QObject*>(QStringLiteral("radioDeleteConfirm"));
        ASSERT_TRUE(question);
        EXPECT_EQ(question->property("title").toString(), QStringLiteral("Delete Station?"));
        EXPECT_EQ(name->property("text").toString(), QStringLiteral("Night FM"));
        EXPECT_EQ(address->property("text").toString(), QStringLiteral("https://stream.example/live"));
        EXPECT_EQ(where->property("text").toString(), QStringLiteral("Saved on this device only."));
        ASSERT_TRUE(findAnywhere("radioDeleteHomepage"));
        EXPECT_FALSE(findAnywhere("radioDeleteHomepage")->isVisible());
        QObject* styles = QQmlProperty(name, QStringLiteral("Theme.text"), qmlContext(name)).read().value<QObject*>();
        ASSERT_TRUE(styles);
        const QFont titleSmall = styles->property("titleSmall").value<QFont>();
        EXPECT_EQ(name->property("font").value<QFont>().pixelSize(), titleSmall.pixelSize());
        EXPECT_EQ(name->property("font").value<QFont>().weight(), titleSmall.weight());
        const QFont bodySmall = styles->property("bodySmall").value<QFont>();
        EXPECT_EQ(address->property("font").value<QFont>().pixelSize(), bodySmall.pixelSize());
        const auto top = [](QQuickItem* item) { return item->mapToScene(QPointF()).y(); };
        // Once the opening dialog has its width and its column is laid out.
        EXPECT_TRUE(waitUntil([&] { return std::abs(top(address) - (top(name) + name->height()) - 4) < 0.5; }))
            << top(address) - (top(name) + name->height());
        EXPECT_NEAR(top(where) - (top(address) + address->height()), 16, 0.5);
        EXPECT_NEAR(name->mapToScene(QPointF()).x(), where->mapToScene(QPointF()).x(), 0.5);
        grab(QStringLiteral("library-radio-delete-question"));
    }
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("confirmButton"));
    EXPECT_TRUE(waitUntil([&] { return scalar(QStringLiteral("SELECT count(*) FROM local_radio_stations")) == 0; }));
    EXPECT_TRUE(waitUntil([&] { return shown("radioEmpty"); }));
}

// An album on two discs heads each disc with the album icon, 6 before
// "Disc <n>", in the muted ink; the track table's column header stands
// only over listed tracks.
TEST_F(LibraryScreenWindow, AlbumDiscsCarryTheirIconAndTheColumnHeaderNeedsTracks)
{
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name, song_count) VALUES ('dx1', 'Two Sides', 'Band', 3)"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_id, album_name, track, disc_number) VALUES "
                       "('dx1a', 'Side One', 'Band', 'dx1', 'Two Sides', 1, 1), "
                       "('dx1b', 'Side Two', 'Band', 'dx1', 'Two Sides', 1, 2), "
                       "('dx1c', 'Side Two Again', 'Band', 'dx1', 'Two Sides', 2, 2)"));
    state_->router()->go(QStringLiteral("/library/albums/dx1"));
    ASSERT_TRUE(waitUntil([&] { return shown("albumDiscHeader2"); }));
    for (const char* disc : {"albumDiscHeader1", "albumDiscHeader2"}) {
        SCOPED_TRACE(disc);
        QQuickItem* label = find(disc);
        ASSERT_TRUE(label);
        QQuickItem* icon = test::findItem(label->parentItem(), QStringLiteral("albumDiscHeaderIcon"));
        ASSERT_TRUE(icon && icon->isVisible());
        EXPECT_EQ(icon->property("name").toString(), QStringLiteral("album"));
        EXPECT_EQ(icon->property("size").toInt(), 16);
        const QColor muted = state_->theme()->colors()->property("onSurfaceVariant").value<QColor>();
        EXPECT_EQ(icon->property("color").value<QColor>(), muted);
        EXPECT_EQ(label->property("color").value<QColor>(), muted);
        EXPECT_NEAR(label->mapToScene(QPointF()).x() - icon->mapToScene(QPointF(icon->width(), 0)).x(), 6, 0.5);
    }
    EXPECT_TRUE(shown("albumTrackHeader"));
    grab(QStringLiteral("album-discs"));

    // Typed text that lists nothing: no column header over the no-results state.
    type(QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return find("albumTrackList") && find("albumTrackList")->property("count").toInt() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return !shown("albumTrackHeader"); }));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return shown("albumDiscHeader1") && shown("albumTrackHeader"); }));
}

// Each page's list, pulled down past its top, runs its refresh: the
// library's, or on the radio page the reading of the server's stations.
TEST_F(LibraryScreenWindow, APullOnEachPagesListRunsItsRefresh)
{
    insertAlbums(30);
    sql(QStringLiteral("INSERT INTO artists (id, name, starred) VALUES ('pa1', 'Pulled Band', 100)"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, genres, starred) VALUES "
                       "('ps1', 'Pulled Song', 'Pulled Band', '[\"Ambient\"]', 300)"));
    sql(QStringLiteral("INSERT INTO local_radio_stations (id, name, stream_url) VALUES "
                       "('local:pull', 'Pulled FM', 'http://radio.invalid/p')"));
    struct Case {
        const char* section;
        const char* shownItem;
        const char* list;
        const char* state;
    };
    const Case cases[] = {
        {"albums", "libraryAlbumCard_al000", "libraryAlbumsGrid", "refreshState"},
        {"artists", "libraryArtistTile_pa1", "libraryArtistGrid", "refreshState"},
        {"liked", "liked-song-ps1", "libraryLikedList", "refreshState"},
        {"genres", "genre-row-ambient", "libraryGenreList", "refreshState"},
        {"radio", "radioStation-local:pull", "libraryRadioList", "radioRefreshState"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section);
        openLibrary(QStringLiteral("/library?section=") + QString::fromLatin1(c.section));
        ASSERT_TRUE(waitUntil([&] { return shown(c.shownItem); }));
        auto* refresh = qobject_cast<RefreshIndicatorState*>(
            find("libraryScreen")->property("model").value<QObject*>()->property(c.state).value<QObject*>());
        ASSERT_NE(refresh, nullptr);
        bool ran = false;
        const QMetaObject::Connection watch =
            QObject::connect(refresh, &RefreshIndicatorState::changed, refresh, [&] { ran = ran || refresh->running(); });
        pullPastTop(c.list, refresh);
        EXPECT_TRUE(waitUntil([&] { return ran; }));
        EXPECT_TRUE(waitUntil([&] { return !refresh->running() && !refresh->refreshing(); }));
        QObject::disconnect(watch);
    }
}

// The grids of the liked "Show All" screens and the artist page, pulled
// down past their top, run their screen's refresh.
TEST_F(LibraryScreenWindow, APullOnTheLikedShowAllGridsAndTheArtistPageRunsTheirRefresh)
{
    QStringList artists;
    QStringList albums;
    for (int i = 0; i < 40; ++i) {
        artists << QStringLiteral("('pa%1', 'Band %1', %2)").arg(i, 2, 10, QLatin1Char('0')).arg(1000 - i);
        albums << QStringLiteral("('pm%1', 'Album %1', 'Band 00', 'pa00', %2)").arg(i, 2, 10, QLatin1Char('0')).arg(1000 - i);
    }
    sql(QStringLiteral("INSERT INTO artists (id, name, starred) VALUES ") + artists.join(u','));
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name, artist_id, starred) VALUES ") + albums.join(u','));
    struct Case {
        const char* location;
        const char* screen;
        const char* shownItem;
        const char* grid;
        bool spinner; // the artist page shows its progress on its refresh button
    };
    const Case cases[] = {
        {"/library/liked-albums", "likedAlbumsAllScreen", "liked-all-album-pm00", "likedAllGrid", true},
        {"/library/liked-artists", "likedArtistsAllScreen", "liked-all-artist-pa00", "likedAllGrid", true},
        {"/library/artists/pa00", "artistDetailScreen", "artistAlbumsHeader", "artistBody", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        state_->router()->go(QString::fromLatin1(c.location));
        ASSERT_TRUE(waitUntil([&] { return shown(c.screen) && shown(c.shownItem); }));
        QQuickItem* screen = find(c.screen);
        auto* refresh = qobject_cast<RefreshIndicatorState*>(
            screen->property("model").value<QObject*>()->property("refreshState").value<QObject*>());
        ASSERT_NE(refresh, nullptr);
        QQuickItem* spinner = test::findItem(screen, QStringLiteral("refreshSpinner"));
        ASSERT_NE(spinner, nullptr);
        bool ran = false;
        bool spun = false;
        const QMetaObject::Connection watch = QObject::connect(refresh, &RefreshIndicatorState::changed, refresh, [&] {
            ran = ran || refresh->running();
            spun = spun || spinner->isVisible();
        });
        pullPastTop(test::findItem(screen, QString::fromLatin1(c.grid)), refresh);
        EXPECT_TRUE(waitUntil([&] { return ran; }));
        EXPECT_TRUE(waitUntil([&] { return !refresh->running() && !refresh->refreshing(); }));
        EXPECT_EQ(spun, c.spinner);
        QObject::disconnect(watch);
    }
}

// While the artist's row is still being read (the database's readers are
// held here), the page stands in as its skeleton: the header at the
// header's height, the action bar, a section title and four album rows.
TEST_F(LibraryScreenWindow, TheArtistPageShowsItsSkeletonUntilTheArtistIsRead)
{
    sql(QStringLiteral("INSERT INTO artists (id, name, album_count) VALUES ('sk1', 'Held Band', 1)"));
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name, artist_id) VALUES ('skal', 'Held Album', 'Held Band', 'sk1')"));
    openLibrary();
    auto readers = std::make_unique<test::DatabaseReaderBlocker>(db());
    state_->router()->go(QStringLiteral("/library/artists/sk1"));
    ASSERT_TRUE(waitUntil([&] { return shown("artistLoadingSkeleton"); }));
    QQuickItem* skeleton = find("artistLoadingSkeleton");
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(skeleton);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Loading Artist Details"));
    EXPECT_EQ(accessible->role(), QAccessible::StaticText);

    const auto inSkeleton = [&](const char* name) {
        QQuickItem* item = test::findItem(skeleton, QString::fromLatin1(name));
        return item ? item->mapRectToItem(skeleton, QRectF(0, 0, item->width(), item->height())) : QRectF();
    };
    // Once its column is laid out.
    restingCentreOf("artistSkeletonAlbumRow3");
    // The header runs edge to edge, as high as a photo header of its width
    // in this 800 high window (0.28 of the width, 200 to 300).
    const QRectF header = inSkeleton("artistSkeletonHeader");
    EXPECT_EQ(header.topLeft(), QPointF(0, 0));
    EXPECT_EQ(header.width(), skeleton->width());
    EXPECT_NEAR(header.height(), std::clamp(0.28 * skeleton->width(), 200.0, 300.0), 0.5);
    EXPECT_EQ(find("artistSkeletonHeaderGradient")->isVisible(), !find("artistSkeletonHeaderFlat")->isVisible());
    // No text stands over it: a large text scale leaves it as it is.
    {
        QQmlProperty scale(skeleton, QStringLiteral("Theme.textScale"), qmlContext(skeleton));
        ASSERT_TRUE(scale.isValid());
        scale.write(5.0);
        ASSERT_GT(artistPhotoHeaderMetrics(quickWindow_->height(), skeleton->width(), 0, false, 5.0).height,
                  header.height() + 10)
            << "a photo header's name would make it taller";
        awaitDrawnFrame();
        EXPECT_NEAR(inSkeleton("artistSkeletonHeader").height(), header.height(), 0.5);
        scale.write(1.0);
        awaitDrawnFrame();
    }
    // The name's outline, 20 in and 24 up from the header's bottom, above the 16 x 96 line.
    const QRectF name = inSkeleton("artistSkeletonName");
    EXPECT_EQ(name.size(), QSizeF(240, 44));
    EXPECT_EQ(name.left(), 20);
    EXPECT_NEAR(header.bottom() - 24 - 16 - 10, name.bottom(), 0.5);
    // The action bar: 88, 104 and 88 wide, 40 high, 10 apart, 16 under the header.
    QQuickItem* actions = find("artistSkeletonActions");
    ASSERT_NE(actions, nullptr);
    QList<QRectF> buttons;
    for (QQuickItem* block : actions->childItems()) {
        if (block->isVisible() && block->width() > 0) {
            buttons << block->mapRectToItem(skeleton, QRectF(0, 0, block->width(), block->height()));
        }
    }
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[0], QRectF(16, header.bottom() + 16, 88, 40));
    EXPECT_EQ(buttons[1], QRectF(16 + 88 + 10, header.bottom() + 16, 104, 40));
    EXPECT_EQ(buttons[2], QRectF(16 + 88 + 10 + 104 + 10, header.bottom() + 16, 88, 40));
    // The section title 28 under the bar, then four album rows 12 apart.
    const QRectF title = inSkeleton("artistSkeletonSectionTitle");
    EXPECT_EQ(title, QRectF(16, buttons[0].bottom() + 28, 92, 24));
    double top = title.bottom() + 12;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QRectF row = inSkeleton(("artistSkeletonAlbumRow" + std::to_string(i)).c_str());
        EXPECT_EQ(row.topLeft(), QPointF(16, top));
        EXPECT_EQ(row.width(), skeleton->width() - 32);
        EXPECT_EQ(row.height(), 88);
        top = row.bottom() + 12;
    }
    ASSERT_TRUE(waitUntil([&] { return !branchBusy(quickWindow_->contentItem()); }));
    grab(QStringLiteral("artist-skeleton"));

    // Read, the page shows the artist.
    readers.reset();
    EXPECT_TRUE(waitUntil([&] { return shown("artistAlbumsHeader"); }));
    EXPECT_FALSE(find("artistLoadingSkeleton"));
}

// The station tiles grow with the user's text scale: two small-title lines,
// one small-body line and 32 around them, never below 96.
TEST_F(LibraryScreenWindow, RadioTilesFollowTheTextScale)
{
    sql(QStringLiteral("INSERT INTO local_radio_stations (id, name, stream_url) VALUES "
                       "('local:tall', 'A station with a long name that takes two lines', 'http://radio.invalid/t')"));
    openLibrary(QStringLiteral("/library?section=radio"));
    ASSERT_TRUE(waitUntil([&] { return shown("radioStation-local:tall"); }));
    QQuickItem* page = find("libraryRadioPage");
    ASSERT_TRUE(page);
    QQmlProperty scale(page, QStringLiteral("Theme.textScale"), qmlContext(page));
    ASSERT_TRUE(scale.isValid());
    const auto tileAt = [&](double textScale) {
        scale.write(textScale);
        grab(QStringLiteral("library-radio-scale"));
        return find("radioStation-local:tall")->height();
    };
    EXPECT_EQ(tileAt(1.0), 96.0);
    // The section's title is in the small title style under the same scale.
    const auto titleSize = [&] { return find("radioSectionTitle")->property("font").value<QFont>().pixelSize(); };
    EXPECT_EQ(titleSize(), 14);
    EXPECT_EQ(tileAt(0.8), 96.0) << "96 at least";
    const double large = tileAt(2.0);
    EXPECT_GT(large, 96.0);
    EXPECT_EQ(titleSize(), 28);
    EXPECT_GT(tileAt(2.5), large);
    tileAt(2.0);
    grab(QStringLiteral("library-radio-large-text"));
    // The tiles are the theme's cards: their corners follow the corner style.
    const std::pair<const char*, double> styles[] = {{"square", 4}, {"soft", 18}, {"rounded", 12}};
    for (const auto& [style, radius] : styles) {
        runTask(AppSettingsDao(db()).setCornerStyle(QString::fromLatin1(style)));
        EXPECT_TRUE(waitUntil([&, radius = radius] {
            return find("radioStation-local:tall")->property("radius").toDouble() == radius;
        })) << style;
    }
    // The name still fits its two lines in the taller tile.
    QQuickItem* name = find("radioStationName");
    ASSERT_TRUE(name);
    EXPECT_LE(name->mapRectToItem(find("radioStation-local:tall"), QRectF(0, 0, name->width(), name->height())).bottom(),
              large);
}

// A page whose first read fails shows its error; once the table is mended
// behind the graph, only the page's Retry reads it again.
TEST_F(LibraryScreenWindow, TheDiagnosticsCellsTypeIntoThePageAndAnswerScrollRequests)
{
    insertAlbums(5);
    openLibrary(QStringLiteral("/library?section=albums"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryAlbumCard_al004"); }));
    PreferenceCells& cells = graph_->preferences();

    // A text arrives as if typed; an empty one clears the typed filter.
    cells.libraryTypeFilterDiagnostics().setValue(QStringLiteral("003"));
    ASSERT_TRUE(waitUntil([&] { return find("libraryAlbumsGrid")->property("itemCount").toInt() == 1; }));
    EXPECT_TRUE(shown("libraryTypeFilterBadge"));
    cells.libraryTypeFilterDiagnostics().setValue(QString());
    ASSERT_TRUE(waitUntil([&] { return find("libraryAlbumsGrid")->property("itemCount").toInt() == 5; }));
    EXPECT_FALSE(shown("libraryTypeFilterBadge"));

    // A scroll request runs only on a mounted Albums grid or Liked list.
    struct Case {
        const char* location;
        int sort; // -1: leave it
        const char* page;
        std::optional<QString> error;
    };
    const QString notMounted = QStringLiteral("Selected collection scroll view is not mounted");
    const Case cases[] = {
        {"/library?section=albums", -1, "libraryAlbumsGrid", std::nullopt},
        {"/library?section=albums", 4, "libraryAlbumYearList", notMounted},
        {"/library?section=liked", -1, "libraryLikedPage", std::nullopt},
        {"/library?section=artists", -1, "libraryArtistsPage", notMounted},
    };
    qint64 serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        state_->router()->go(QString::fromLatin1(c.location));
        ASSERT_TRUE(waitUntil([&] { return shown(c.page) || c.sort >= 0; }));
        if (c.sort >= 0) {
            chooseSort(c.sort);
            ASSERT_TRUE(waitUntil([&] { return shown(c.page); }));
        }
        std::optional<std::optional<QString>> outcome;
        cells.libraryScrollDiagnostics().setValue(LibraryScrollDiagnosticsRequest{
            ++serial, [&outcome](const std::optional<QString>& error) { outcome = error; }});
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
        EXPECT_EQ(*outcome, c.error);
        cells.libraryScrollDiagnostics().setValue(std::nullopt);
    }
}

TEST_F(LibraryScreenWindow, APageThatCouldNotLoadReadsAgainFromItsRetry)
{
    struct Case {
        const char* location;
        const char* broken;
        const char* mended;
        const char* error;
        const char* title;
        const char* row;
    };
    const Case cases[] = {
        {"/library?section=albums", "ALTER TABLE albums RENAME COLUMN name TO name_away",
         "ALTER TABLE albums RENAME COLUMN name_away TO name", "libraryAlbumsError", "Could Not Load Albums",
         "libraryAlbumCard_al000"},
        {"/library?section=artists", "ALTER TABLE artists RENAME COLUMN name TO name_away",
         "ALTER TABLE artists RENAME COLUMN name_away TO name", "libraryArtistsError", "Could Not Load Artists",
         "libraryArtistTile_ar1"},
        {"/library?section=downloaded",
         "ALTER TABLE cached_tracks RENAME COLUMN last_accessed_at TO last_accessed_at_away",
         "ALTER TABLE cached_tracks RENAME COLUMN last_accessed_at_away TO last_accessed_at", "libraryDownloadedError",
         "Could Not Load Download Queue.", "downloaded-d1"},
    };
    insertAlbums(3);
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Band')"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name) VALUES ('d1', 'Kept', 'Keeper', 'Shelf')"));
    sql(QStringLiteral("INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, cache_type, "
                       "download_status) VALUES ('d1', '/x/d1.flac', 3000000, 'flac', 3, 'permanent', 'complete')"));
    const QString file = runTask(db().databaseFile());
    const auto behindTheGraph = [&](const char* statement) {
        const std::unique_ptr<Connection> raw = Connection::open(file, Connection::OpenMode::ReadWrite);
        raw->execute(QString::fromUtf8(statement));
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        // Broken before the graph starts: the first read of the page fails.
        TearDown();
        behindTheGraph(c.broken);
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 800);
        openLibrary(QString::fromUtf8(c.location));
        ASSERT_TRUE(waitUntil([&] { return shown(c.error); }));
        const std::string error(c.error);
        EXPECT_EQ(text((error + "Title").c_str()), QString::fromUtf8(c.title));
        EXPECT_EQ(text((error + "Message").c_str()), QStringLiteral("Check your connection and try again."));
        EXPECT_FALSE(shown(c.row));

        behindTheGraph(c.mended);
        click((error + "Retry").c_str());
        EXPECT_TRUE(waitUntil([&] { return shown(c.row); }));
        EXPECT_FALSE(shown(c.error));
    }
}

// A liked source that fails with nothing liked to show is the page's error,
// also while a typed query would find nothing: the query does not turn it
// into "No results".
TEST_F(LibraryScreenWindow, ALikedSourceThatFailsIsTheErrorAlsoUnderATypedQuery)
{
    const QString file = runTask(db().databaseFile());
    TearDown();
    Connection::open(file, Connection::OpenMode::ReadWrite)
        ->execute(QStringLiteral("ALTER TABLE albums RENAME COLUMN name TO name_away"));
    openShell(Engine::readyAtOnce);
    quickWindow_->resize(1280, 800);
    openLibrary(QStringLiteral("/library?section=liked"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryLikedError"); }));

    type(QStringLiteral("zz"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryTypeFilterBadge"); }));
    EXPECT_TRUE(shown("libraryLikedError"));
    EXPECT_EQ(text("libraryLikedErrorTitle"), QStringLiteral("Could Not Load Albums"));
    EXPECT_FALSE(shown("libraryLikedNoResults"));
    EXPECT_FALSE(shown("libraryLikedLoading"));
    // What the page does not show is not made: the other states and the shelves.
    for (const char* hidden : {"libraryLikedNoResults", "libraryLikedLoading", "libraryLikedEmpty", "likedArtistsHeader",
                               "liked-artists-shelf", "likedAlbumsHeader", "liked-albums-shelf"}) {
        EXPECT_EQ(test::findItem(quickWindow_->contentItem(), QString::fromLatin1(hidden)), nullptr) << hidden;
    }
}

// The sync banner of the library screen: its ring spins without a value,
// shows processed of total while album details are fetched (a quarter of the
// ring from the top at 120 of 480), and the failure strip has its error icon.
// Cancel and Retry lead with their icons.
TEST_F(LibraryScreenWindow, TheSyncBannersRingShowsTheShareOfAlbumDetailsFetched)
{
    openLibrary(QStringLiteral("/library?section=albums"));
    QQuickItem* strip = find("library-sync-status-banner");
    ASSERT_NE(strip, nullptr);
    auto* banner = qobject_cast<LibrarySyncStatusBanner*>(strip->parentItem()->property("banner").value<QObject*>());
    ASSERT_NE(banner, nullptr) << "the screen's own banner";

    LibrarySyncState running;
    running.status = LibrarySyncStatus::running;
    running.stage = LibrarySyncStage::fetchingAlbums;
    banner->setSyncState(running);
    ASSERT_TRUE(waitUntil([&] { return shown("library-sync-status-ring"); }));
    QQuickItem* ring = find("library-sync-status-ring");
    EXPECT_FALSE(ring->property("determinate").toBool());
    EXPECT_EQ(text("library-sync-status-text"), QStringLiteral("Syncing: Fetching albums"));

    running.stage = LibrarySyncStage::fetchingSongs;
    running.metadataReady = true;
    running.processed = 120;
    running.total = 480;
    running.pendingHydrationCount = 360;
    running.hydrationThroughputAlbumsPerSecond = 3.14;
    banner->setSyncState(running);
    ASSERT_TRUE(waitUntil([&] { return ring->property("determinate").toBool(); }));
    EXPECT_DOUBLE_EQ(ring->property("value").toDouble(), 0.25);
    EXPECT_DOUBLE_EQ(find("library-sync-status-progress")->property("value").toDouble(), 0.25);
    EXPECT_EQ(text("library-sync-status-text"),
              QStringLiteral("Metadata ready. Fetching remaining album details (120/480, 360 remaining, 3.1 albums/s)"));
    EXPECT_EQ(test::buttonIcon(find("library-sync-status-cancel")), (test::ButtonIcon{"close", 18, false}));

    // The quarter from the top to the right is drawn in the ring's colour,
    // the rest of the circle in its track's.
    const QColor ink = ring->property("color").value<QColor>();
    const auto near = [](QColor a, QColor b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 40;
    };
    // On the circle the stroke runs along, by degrees clockwise from the top.
    const auto sample = [&](const QImage& image, double degreesFromTop) {
        const QRectF box = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        const double radius = std::min(box.width(), box.height()) / 2 - 2;
        const double angle = (degreesFromTop - 90) * M_PI / 180;
        return image.pixelColor(QPointF(box.center().x() + radius * std::cos(angle),
                                        box.center().y() + radius * std::sin(angle)).toPoint());
    };
    EXPECT_TRUE(waitUntil([&] {
        const QImage image = grab(QStringLiteral("library-sync-banner-ring"));
        return near(sample(image, 45), ink) && !near(sample(image, 225), ink) && !near(sample(image, 135), ink);
    })) << "a quarter drawn from the top";

    LibrarySyncState failed;
    failed.status = LibrarySyncStatus::failed;
    banner->setSyncState(failed);
    ASSERT_TRUE(waitUntil([&] { return shown("library-sync-status-error-icon"); }));
    EXPECT_EQ(text("library-sync-status-error-icon"), IconSet::glyph(QStringLiteral("error")));
    EXPECT_EQ(text("library-sync-status-message"), QStringLiteral("Library sync failed."));
    EXPECT_EQ(test::buttonIcon(find("library-sync-status-retry")), (test::ButtonIcon{"refresh", 18, false}));
    // Dismiss is a close icon of 20.
    QQuickItem* dismiss = find("library-sync-status-dismiss");
    ASSERT_TRUE(dismiss);
    const QList<QQuickItem*> dismissParts = dismiss->findChildren<QQuickItem*>();
    const auto closeIcon = std::find_if(dismissParts.begin(), dismissParts.end(), [](QQuickItem* part) {
        return part->isVisible() && part->property("name").toString() == QStringLiteral("close");
    });
    ASSERT_NE(closeIcon, dismissParts.end());
    EXPECT_EQ((*closeIcon)->property("size").toDouble(), 20.0);
    EXPECT_EQ(QQmlProperty::read(dismiss, QStringLiteral("ToolTip.text"), qmlContext(dismiss)).toString(),
              QStringLiteral("Dismiss"));
    grab(QStringLiteral("library-sync-banner-failed"));
}

} // namespace
} // namespace tarlo
