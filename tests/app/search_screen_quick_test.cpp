// The search page in an offscreen window over the graph's pipeline on a real
// database: recent searches recorded trimmed and cleared without the play
// history, sections cut at five with Show All, and server texts kept plain.

#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "features/search/quiet_search_screen_hooks.h"
#include "app/root/tarlo_app_state.h"
#include "common_widgets/song_playback_indicator.h"
#include "common_widgets/track_row_layout.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/search/presentation/search_screen_view_model.h"
#include "providers/playlist_search_cells.h"
#include "quick_items.h"
#include "routing/app_router.h"
#include "support/database_reader_blocker.h"
#include "support/fresh_home.h"
#include "support/paths.h"
#include "support/task_runner.h"
#include "tests/app/object_literals.h"

#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Builds the search page from three parts: the graph with its database, the view model over the
// graph's pipeline, and a window whose QML binds to that model. Tests insert rows with sql()
// first, then call open(), and steer the page by keys, clicks and objectNames. The hooks given to
// the model stand in for the shell, so a test can record what the page asks for.
class SearchScreenQuickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The types must be registered before show() loads QML that names them.
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
    }
    void TearDown() override
    {
        // The window goes first because its QML binds to the model, and the model goes before the
        // graph whose database and pipeline it was made from. The dispose task is run to its end,
        // so no work of the graph is left for the next test.
        window_.reset();
        model_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    // Runs the statement to its end, so the next step already finds the row.
    void sql(const QString& text, SqlParams values = {}) { runTask(db().execute(text, values)); }
    // Reads the first column of the first row. The -1 for an empty result cannot be mistaken for a
    // count of 0, since count(*) gives a row even for an empty table.
    qint64 scalar(const QString& query)
    {
        const auto rows = runTask(db().select<qint64>(query, {}, [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    // The usual way in. A test that must act on the model before the page exists calls makeModel()
    // and show() itself.
    void open(SearchScreenHooks hooks = test::quietSearchScreenHooks())
    {
        makeModel(std::move(hooks));
        show();
    }
    void makeModel(SearchScreenHooks hooks = test::quietSearchScreenHooks())
    {
        model_ = std::make_unique<SearchScreenViewModel>(db(), graph_->playlistSearch().makeSearchPipeline(),
                                                         std::move(hooks));
    }
    void show()
    {
        // Both names have to be in the context before the QML below is loaded, because its text
        // refers to them. The context does not take ownership; the fixture keeps both objects.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        engine_.rootContext()->setContextProperty(QStringLiteral("testIndicators"), &indicators_);
        QString error;
        window_ = loadTestWindow(engine_,
                                 // The desktop form, as the shell gives it.
                                 QStringLiteral("SearchScreen { anchors.fill: parent; model: testModel; "
                                                "indicators: testIndicators; "
                                                "ShellScope.adaptiveContext: ({ isDesktop: true }) }"),
                                 1280,
                                 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        // Clicks and grabs need a window that is on the screen, so the wait is part of opening it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Starts one level above the content item when that has a parent, so that its siblings are
    // searched too. Gives null for an unknown name.
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* root = window_->contentItem();
        return findItem(root->parentItem() ? root->parentItem() : root, name);
    }
    // Walks up to the very top of the item tree. The final comparison covers an unknown name, for
    // which the loop does not run at all.
    bool shown(const QString& name) const
    {
        QQuickItem* found = item(name);
        for (QQuickItem* at = found; at; at = at->parentItem()) {
            if (!at->isVisible()) {
                return false;
            }
        }
        return found != nullptr;
    }
    // Does not scroll: the item's centre must already lie inside the window, or the press misses
    // it.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // The click gives the field the focus; the keys go to the window, which passes them to the
    // focused item. The text must be Latin-1, since toLatin1() gives 0 for other characters.
    void type(const QString& text)
    {
        click(QStringLiteral("searchField"));
        for (const QChar c : text) {
            QTest::keyClick(window_.get(), c.toLatin1());
        }
    }
    // Rows shown under the section's header; -1 without the section.
    int rowsOf(const QString& section) const
    {
        // The missing header is told apart from a header with no rows, which gives 0. Tests use -1
        // to see that a filter has left the whole section out.
        if (!item(QStringLiteral("searchSection-") + section + QStringLiteral("Header"))) {
            return -1;
        }
        // The closing dash matters: "search-songs-" matches the row search-songs-s1, but not the
        // parts inside it such as search-song-menu-s1.
        const QString prefix = QStringLiteral("search-") + section + QLatin1Char('-');
        int count = 0;
        // A std::function, because a lambda held in auto could not call itself by name. The walk
        // covers the list's whole subtree, as rows are not direct children of the list.
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                // Delegates may exist without being shown, for instance when kept for reuse, so
                // only visible ones count.
                count += child->objectName().startsWith(prefix) && child->isVisible() ? 1 : 0;
                visit(child);
            }
        };
        visit(item(QStringLiteral("searchResultList")));
        return count;
    }
    // The label of the header's action, read from the button's content item. Empty when the
    // section has no such button.
    QString actionText(const QString& section) const
    {
        QQuickItem* button = item(QStringLiteral("searchSection-") + section + QStringLiteral("HeaderSeeAll"));
        QQuickItem* content = button ? button->property("contentItem").value<QQuickItem*>() : nullptr;
        return content ? content->property("text").toString() : QString();
    }
    QString textOf(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // The order of these members matters, as they are destroyed from the last to the first: the
    // window before the model and the engine, the graph before the connections, and home_ after
    // all the others.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    // Shared by the page and the test: a test changes its facts, and the rows follow through the
    // testIndicators context property.
    PlaybackIndicatorSource indicators_;
    QQmlEngine engine_;
    std::unique_ptr<SearchScreenViewModel> model_;
    std::unique_ptr<QQuickWindow> window_;
};

// Follows one query through its life: submitted, listed as recent, cleared. The play history row
// serves as the control that clearing must not touch.
TEST_F(SearchScreenQuickTest, ASubmittedQueryIsOneTrimmedRowAndClearKeepsThePlayHistory)
{
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Song')"));
    sql(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('s1', 1)"));
    open();
    // The recent list is loaded asynchronously, so even the empty state has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("searchRecentEmpty")); }));
    EXPECT_EQ(textOf(QStringLiteral("searchRecentEmptyTitle")), QStringLiteral("Search artists, albums, songs..."));

    type(QStringLiteral(" abc "));
    QTest::keyClick(window_.get(), Qt::Key_Return);
    // The write runs after the key press has returned. The padded input must end as one row,
    // although the query passed through several shorter texts while it was typed.
    ASSERT_TRUE(waitUntil([&] { return scalar(QStringLiteral("SELECT count(*) FROM recent_searches")) == 1; }));
    // Back to no query: the recorded row shows, trimmed.
    QTest::keyClick(window_.get(), Qt::Key_A, Qt::ControlModifier);
    // Selecting all and deleting empties the field, which brings the page back from results to
    // recent searches.
    QTest::keyClick(window_.get(), Qt::Key_Backspace);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("searchRecent-0")); }));
    // The row's item must not exist at all; a hidden one would fail here too.
    EXPECT_FALSE(item(QStringLiteral("searchRecent-1")));
    // Looked up from within the row, since the title's name belongs to the row type and is not
    // unique on the page.
    QQuickItem* title = findItem(item(QStringLiteral("searchRecent-0")), QStringLiteral("desktopListRowTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("abc"));
    EXPECT_FALSE(shown(QStringLiteral("searchFilterChips"))) << "no query, no chips";
    window_->grabWindow();

    // The header's action reuses the "see all" button of the other sections; here it clears the
    // list.
    click(QStringLiteral("searchRecentHeaderSeeAll"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("searchRecentEmpty")); }));
    // The empty state alone could hide rows still in the table, so the table is counted as well.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM recent_searches")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM play_history")), 1);
}

// The field is filled with no border line, and a query written before the
// page was made (the shell's quick search) is in it as the page shows, before
// any result has come.
TEST_F(SearchScreenQuickTest, TheFilledFieldTakesAQueryWrittenBeforeThePage)
{
    // The model is made without its page, so a query can be written into it first.
    makeModel();
    // The readers open with the first read.
    ASSERT_EQ(scalar(QStringLiteral("SELECT 1")), 1);
    {
        // While the readers are held no search can answer, so what the field shows below can come
        // only from the model's query. The block ends the hold before the rest of the test.
        DatabaseReaderBlocker held(db());
        model_->openWith(QStringLiteral("glide"), std::nullopt);
        show();
        EXPECT_EQ(textOf(QStringLiteral("searchField")), QStringLiteral("glide"));
        // The cursor stands behind the last of the five letters, ready for more typing.
        EXPECT_EQ(item(QStringLiteral("searchField"))->property("cursorPosition").toInt(), 5);
    }
    QQuickItem* background = item(QStringLiteral("searchFieldBackground"));
    ASSERT_NE(background, nullptr);
    // A grouped QML property such as border is an object of its own, so its width is read in two
    // steps.
    EXPECT_EQ(background->property("border").value<QObject*>()->property("width").toReal(), 0);
    // An alpha of 0 would be an invisible background, which is not a filled field.
    EXPECT_GT(background->property("color").value<QColor>().alphaF(), 0) << "filled";
}

// Puts one section on each side of the limit: six songs, cut to five with an action, and five
// albums, which fit whole. The row counts go from 5 and 5 to 6 and -1, then back to 5 and 5.
TEST_F(SearchScreenQuickTest, OnlySixOrMoreItemsGetShowAllWhichTogglesTheFilter)
{
    // The titles begin with a capital and the query is typed in lower case, so the test also
    // relies on a match that ignores case.
    for (int i = 1; i <= 6; ++i) {
        sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES (?, ?, 'Band')"),
            {QStringLiteral("song%1").arg(i), QStringLiteral("Tune %1").arg(i)});
    }
    for (int i = 1; i <= 5; ++i) {
        sql(QStringLiteral("INSERT INTO albums (id, name) VALUES (?, ?)"),
            {QStringLiteral("al%1").arg(i), QStringLiteral("Tune Album %1").arg(i)});
    }
    open();
    type(QStringLiteral("tune"));
    // Waits for both sections in one condition, because they need not appear at the same moment.
    ASSERT_TRUE(waitUntil([&] { return rowsOf(QStringLiteral("songs")) == 5 && rowsOf(QStringLiteral("albums")) == 5; }));
    EXPECT_TRUE(shown(QStringLiteral("searchSection-songsHeaderSeeAll")));
    EXPECT_EQ(actionText(QStringLiteral("songs")), QStringLiteral("Show All"));
    EXPECT_FALSE(shown(QStringLiteral("searchSection-albumsHeaderSeeAll"))) << "five albums have no action";
    EXPECT_TRUE(shown(QStringLiteral("searchChip-All")));
    // The chip must not exist, unlike the album action above, which may exist hidden.
    EXPECT_FALSE(item(QStringLiteral("searchChip-Playlists"))) << "no playlist matches";

    click(QStringLiteral("searchSection-songsHeaderSeeAll"));
    // The songs filter's own answer leaves the albums out.
    ASSERT_TRUE(waitUntil([&] { return rowsOf(QStringLiteral("songs")) == 6 && rowsOf(QStringLiteral("albums")) == -1; }));
    EXPECT_EQ(actionText(QStringLiteral("songs")), QStringLiteral("Show Less"));
    // The button and the chips share one filter: showing all songs must also check the Songs chip.
    EXPECT_TRUE(item(QStringLiteral("searchChip-Songs"))->property("checked").toBool());

    click(QStringLiteral("searchSection-songsHeaderSeeAll"));
    // The second click drops the filter, so the albums come back and the songs are cut to five
    // again.
    ASSERT_TRUE(waitUntil([&] { return rowsOf(QStringLiteral("songs")) == 5 && rowsOf(QStringLiteral("albums")) == 5; }));
    EXPECT_TRUE(item(QStringLiteral("searchChip-All"))->property("checked").toBool());
}

// Song titles come from a server and may hold markup. A renderer that read this one as rich text
// would load the image, and the load would arrive at the test's own listener.
TEST_F(SearchScreenQuickTest, AnImageTagInATitleIsShownAsTextAndNothingIsFetched)
{
    QTcpServer listener;
    // Without a port given the system picks a free one, which is then written into the title.
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    const QString title = QStringLiteral("zzz <img src='http://127.0.0.1:%1/x'>").arg(listener.serverPort());
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('img', ?)"), {title});
    open();
    type(QStringLiteral("zzz"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("search-songs-img")); }));
    // The title's name repeats from row to row, so the search starts at this song's row.
    QQuickItem* shownTitle = findItem(item(QStringLiteral("search-songs-img")), QStringLiteral("trackRowTitleLineBase"));
    ASSERT_NE(shownTitle, nullptr);
    EXPECT_EQ(shownTitle->property("text").toString(), title);
    // The text property holds the markup in either format; the plain format is what keeps it from
    // being read as a tag.
    EXPECT_EQ(shownTitle->property("textFormat").toInt(), int(Qt::PlainText));
    // Draws the row, so that anything loaded for painting would be asked for before the probe
    // below connects.
    window_->grabWindow();

    // Our own connection comes after any the window would have opened.
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    // The connection is accepted through the event loop, which the wait keeps running.
    ASSERT_TRUE(waitUntil([&] { return listener.hasPendingConnections(); }));
    QTcpSocket* first = listener.nextPendingConnection();
    ASSERT_NE(first, nullptr);
    // The listener hands out connections in the order they came. The port it sees for its peer is
    // the probe's local port, so a mismatch would mean that something else had connected earlier.
    EXPECT_EQ(first->peerPort(), probe.localPort()) << "the first connection is the probe's";
    EXPECT_FALSE(listener.hasPendingConnections());
}

} // namespace
} // namespace tarlo::test

namespace tarlo::test {
namespace {

// All five kinds of result hold the word "night". The hooks write each request as a short line
// into one list, so the order and the arguments of the calls can be compared together.
TEST_F(SearchScreenQuickTest, PlaylistAndStationMatchesShowAsSectionsAndEveryRowOpensItsItem)
{
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Night Owls')"));
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_name) VALUES ('al1', 'Night Drive', 'Night Owls')"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('s1', 'Night Song', 'Night Owls')"));
    QList<PlaylistsTableData> playlists;
    PlaylistsTableData device;
    // Both playlist ids hold characters with a meaning in a path or a scheme. They must come
    // through the item names and the hooks unchanged.
    device.id = QStringLiteral("local:night");
    device.name = QStringLiteral("Night Mix");
    device.isLocal = true;
    PlaylistsTableData server;
    server.id = QStringLiteral("p/2 x");
    server.name = QStringLiteral("night shift");
    playlists << device << server;
    InternetRadioStation playing{QStringLiteral("r1"), QStringLiteral("Night FM"),
                                 QStringLiteral("http://user:pw@radio.example:8000/live"), std::nullopt};
    InternetRadioStation other{QStringLiteral("r2"), QStringLiteral("Night Jazz"),
                               QStringLiteral("https://jazz.example/stream"), std::nullopt};

    QStringList opened;
    SearchScreenHooks hooks = test::quietSearchScreenHooks();
    // Playlists and stations reach the page through hooks and not through the test's database
    // rows. The optional is engaged, which tells the page that the list is there.
    hooks.playlists = [&] { return std::optional<QList<PlaylistsTableData>>(playlists); };
    hooks.stations = [&] { return std::optional<QList<InternetRadioStation>>({playing, other}); };
    // Names r1 as the current station. Its subtitle, its icon and the "current" argument of
    // toggleStation all follow from this one answer.
    hooks.currentStationId = [] { return std::optional<QString>(QStringLiteral("r1")); };
    hooks.openArtist = [&](const QString& id, const QString& name) { opened << QStringLiteral("artist ") + id + " " + name; };
    hooks.openAlbum = [&](const QString& id, const QString& name, const std::optional<QString>& artist,
                          const QString& heroTag) {
        opened << QStringLiteral("album ") + id + " " + name + " " + artist.value_or(QString()) + " " + heroTag;
    };
    hooks.openPlaylist = [&](const QString& id) { opened << QStringLiteral("playlist ") + id; };
    hooks.playSong = [&](const Song& song) { opened << QStringLiteral("play ") + song.id; };
    hooks.toggleStation = [&](const InternetRadioStation& station, bool current) {
        opened << QStringLiteral("radio ") + station.id + (current ? " stop" : " play");
    };
    open(std::move(hooks));
    type(QStringLiteral("night"));
    // Sections may arrive one after another, so the test waits for a station before reading the
    // others.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("searchRadioStation-r2")); }));
    EXPECT_TRUE(shown(QStringLiteral("searchChip-Playlists")));
    EXPECT_TRUE(shown(QStringLiteral("searchChip-Radio")));
    // Reads through the item without a null check, so it may be used only for rows known to exist.
    const auto subtitle = [&](const QString& name) { return item(name)->property("subtitle").toString(); };
    // Neither playlist is given a song count here. The one on the device reads "No songs", while
    // the server's gets no subtitle at all.
    EXPECT_EQ(subtitle(QStringLiteral("searchPlaylist-local:night")), QStringLiteral("On This Device \u00B7 No songs"));
    EXPECT_EQ(subtitle(QStringLiteral("searchPlaylist-p/2 x")), QString()) << "an unknown count shows no subtitle";
    EXPECT_EQ(subtitle(QStringLiteral("searchRadioStation-r1")), QStringLiteral("Now Playing"));
    EXPECT_EQ(subtitle(QStringLiteral("searchRadioStation-r2")), QStringLiteral("jazz.example"));
    // The playing station's button stops it, the other's plays.
    EXPECT_EQ(item(QStringLiteral("searchRadioStationToggle-r1"))->property("iconName").toString(), QStringLiteral("stop_circle"));
    EXPECT_EQ(item(QStringLiteral("searchRadioStationToggle-r2"))->property("iconName").toString(), QStringLiteral("play_arrow"));
    EXPECT_EQ(item(QStringLiteral("search-row-icon-r1"))->property("name").toString(), QStringLiteral("radio"));
    EXPECT_EQ(item(QStringLiteral("search-row-icon-r2"))->property("name").toString(), QStringLiteral("radio_outlined"));
    window_->grabWindow();

    // The order of the names is the order of the expected lines below. All rows have to fit in the
    // window, as click() does not scroll.
    for (const char* name : {"search-artists-ar1", "search-albums-al1", "search-songs-s1", "searchPlaylist-p/2 x",
                             "searchRadioStation-r1", "searchRadioStation-r2"}) {
        click(QString::fromLatin1(name));
    }
    // The album row's cover flies under its own tag.
    EXPECT_EQ(opened, (QStringList{"artist ar1 Night Owls", "album al1 Night Drive Night Owls cover_art_search_album_al1",
                                   "play s1",
                                   "playlist p/2 x", "radio r1 stop", "radio r2 play"}));
    // A station's own button does what its row does, by what is playing.
    opened.clear();
    click(QStringLiteral("searchRadioStationToggle-r1"));
    click(QStringLiteral("searchRadioStationToggle-r2"));
    EXPECT_EQ(opened, (QStringList{"radio r1 stop", "radio r2 play"}));

    // Under the songs filter the playlists and stations stay out.
    click(QStringLiteral("searchChip-Songs"));
    // Waits until the artists section is gone, a sign that the filter's answer is on the page,
    // before the absence of the other kinds is checked.
    ASSERT_TRUE(waitUntil([&] { return rowsOf(QStringLiteral("songs")) == 1 && rowsOf(QStringLiteral("artists")) == -1; }));
    EXPECT_FALSE(item(QStringLiteral("searchPlaylist-local:night")));
    EXPECT_FALSE(item(QStringLiteral("searchRadioStation-r1")));
}

// The banner needs two things at once, an offline state and a query. The test turns each on in
// turn and then takes the offline state away.
TEST_F(SearchScreenQuickTest, TheOfflineBannerFollowsTheStateAndOnlyWithAQuery)
{
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Cloud Song')"));
    bool offline = false;
    SearchScreenHooks hooks = test::quietSearchScreenHooks();
    // The hook reads the test's variable on each call. Changing the variable tells the model
    // nothing by itself, so each change is followed by offlineChanged().
    hooks.offline = [&] { return offline; };
    open(std::move(hooks));
    offline = true;
    model_->offlineChanged();
    // The model is already offline at this point, so only the empty query keeps the banner away.
    EXPECT_FALSE(shown(QStringLiteral("searchOfflineBanner"))) << "no query, no banner";
    type(QStringLiteral("cloud"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("search-songs-s1")); }));
    EXPECT_TRUE(shown(QStringLiteral("searchOfflineBanner")));
    EXPECT_EQ(textOf(QStringLiteral("searchOfflineBannerText")), QStringLiteral("Searching local library (offline)"));
    offline = false;
    model_->offlineChanged();
    // Checked without a wait: the banner follows the state at once, while the results of the new
    // search may come later.
    EXPECT_FALSE(shown(QStringLiteral("searchOfflineBanner")));
    // The search ran again for the new state and still finds the song.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("search-songs-s1")); }));
}

// The same right click is made under two input policies: with pointer menus it opens the context
// menu, without them the bottom sheet.
TEST_F(SearchScreenQuickTest, ASongRowsPointerMenuHasFourEntriesAndRunsTheChosenOne)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('s1', 'Menu Song', 'Band')"));
    QStringList chosen;
    SearchScreenHooks hooks = test::quietSearchScreenHooks();
    // Records a word and an id, such as "add-queue s1", so one comparison covers both the action
    // and its song.
    hooks.runSongMenu = [&](SearchSongAction action, const Song& song) { chosen << searchSongActionWord(action) + " " + song.id; };
    open(std::move(hooks));
    type(QStringLiteral("menu"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("search-songs-s1")); }));
    QQuickItem* row = item(QStringLiteral("search-songs-s1"));
    // Kept in scene coordinates, because the second right click further down uses the same point.
    const QPointF at = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, at.toPoint());
    QStringList labels;
    QQuickItem* addToQueue = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Each poll starts with an empty list. Labels from earlier polls would otherwise add up,
        // and reaching four would say nothing about the menu.
        labels.clear();
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                // Matched by the class of the Controls menu entry, so separators and other items
                // in the menu are left out.
                if (child->inherits("QQuickMenuItem") && child->isVisible()) {
                    labels << child->property("text").toString();
                    if (labels.last() == QStringLiteral("Add to Queue")) {
                        addToQueue = child;
                    }
                }
                visit(child);
            }
        };
        // The menu is drawn in the window's overlay and not inside the page, so the walk has to
        // start at the top of the tree.
        visit(window_->contentItem()->parentItem() ? window_->contentItem()->parentItem() : window_->contentItem());
        return labels.size() == 4;
    })) << labels.join(',').toStdString();
    EXPECT_EQ(labels, (QStringList{"Play Next", "Add to Queue", "Add to Playlist", "Start Instant Mix"}));
    ASSERT_NE(addToQueue, nullptr);
    // Clicked once the menu has finished opening and stands still.
    QObject* menu = window_->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
    // The menu is found through the QObject tree: a popup is no QQuickItem, so item() could not
    // return it.
    ASSERT_NE(menu, nullptr);
    // A popup reports opened only after its enter transition. Before that the entry may still move
    // away from the point worked out below.
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    // Ties the visible label to the action word that the hook is expected to report.
    EXPECT_EQ(addToQueue->objectName(), QStringLiteral("searchSongMenu-add-queue"));
    const QPointF entry = addToQueue->mapToScene(QPointF(addToQueue->width() / 2, addToQueue->height() / 2));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, entry.toPoint());
    ASSERT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QStringList{"add-queue s1"});

    // A layout that prefers sheets: the same click opens the bottom sheet.
    ASSERT_TRUE(waitUntil([&] { return !menu->property("busy").toBool(); }));
    QQuickItem* page = item(QStringLiteral("searchScreen"));
    // An attached property is addressed by its QML type name. The page's own context is passed so
    // that ShellScope can be resolved through the imports there.
    QQmlProperty policy(page, QStringLiteral("ShellScope.inputPolicy"), qmlContext(page));
    ASSERT_TRUE(policy.isValid());
    // Only pointerMenus is meant to change the behaviour; valid marks the policy as one to be
    // used.
    ASSERT_TRUE(policy.write(QVariant::fromValue(ShellInputPolicy{.valid = true, .pointerMenus = false})));
    QObject* sheet = window_->findChild<QObject*>(QStringLiteral("searchSongSheet"));
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(window_.get(), Qt::RightButton, {}, at.toPoint());
    // The sheet must open and the menu must stay closed, since a click that opened both would also
    // show the entry checked below.
    EXPECT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    EXPECT_TRUE(shown(QStringLiteral("searchSongSheet-play-next")));
    EXPECT_FALSE(menu->property("opened").toBool());
}

// Covers the More buttons and the model calls behind the cards. The query "more" matches both the
// artist Moreband and the song More Song, so both kinds of row are on the page.
TEST_F(SearchScreenQuickTest, ASongRowsMoreOpensTheSongMenuAndArtistRowsNameTheirOwnMenu)
{
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Moreband')"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, artist_id) VALUES ('s1', 'More Song', 'Moreband', 'ar1')"));
    QStringList played;
    SearchScreenHooks hooks = test::quietSearchScreenHooks();
    // Both hooks write into one list, so a song handled as an artist would show up as a wrong
    // line.
    hooks.playArtist = [&](const QString& id, bool shuffle) { played << id + (shuffle ? " shuffled" : " played"); };
    hooks.playSong = [&](const Song& song) { played << song.id + " played"; };
    open(std::move(hooks));
    type(QStringLiteral("more"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("search-songs-s1")) && shown(QStringLiteral("search-artists-ar1")); }));
    // Rows name what their menu is about; the song one is the search menu.
    EXPECT_EQ(model_->menuTarget(QStringLiteral("artists-ar1")).kind, EntityMenuKind::artist);
    // A row's key is its section, a dash and the id. The model reads the kind of menu from it.
    EXPECT_EQ(model_->menuTarget(QStringLiteral("songs-s1")).kind, EntityMenuKind::song);
    // Play and Shuffle of a card go by what it holds; a song has no shuffle.
    model_->playTop(QStringLiteral("artists-ar1"), true);
    // Asks for a shuffled song, which must do nothing: three calls leave two lines in the list.
    model_->playTop(QStringLiteral("songs-s1"), true);
    model_->playTop(QStringLiteral("songs-s1"), false);
    EXPECT_EQ(played, (QStringList{"ar1 shuffled", "s1 played"}));
    EXPECT_TRUE(shown(QStringLiteral("search-artist-menu-ar1")));
    // The artist's More button draws the three dots of the icon at full
    // size: three separate dots across most of the 24 px glyph.
    {
        QQuickItem* button = item(QStringLiteral("search-artist-menu-ar1"));
        // Pixels of the image are addressed by scene coordinates, which agree at a device pixel
        // ratio of 1. The rectangle is rounded outwards so that no edge of the button is lost.
        const QRect area = button->mapRectToScene(QRectF(0, 0, button->width(), button->height())).toAlignedRect();
        const QImage image = window_->grabWindow();
        // Taken two pixels inside the corner, away from the glyph, as the colour that ink is
        // compared with.
        const QColor back = image.pixelColor(area.topLeft() + QPoint(2, 2));
        const auto ink = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            // Adds up the differences of the three channels. On a grey of 32, a grey of 70 differs
            // by 114 and counts as ink, while a grey of 60 differs by 84 and does not, so faint
            // smoothing at a dot's edge is left out.
            return qAbs(c.red() - back.red()) + qAbs(c.green() - back.green()) + qAbs(c.blue() - back.blue()) > 90;
        };
        // The bounds start crossed over. If no ink is found they stay so, the span comes out as 2
        // minus the button's width, and the check on it fails.
        int left = area.right();
        int right = area.left();
        int runs = 0;
        const int middle = area.center().y();
        for (int x = area.left(); x <= area.right(); ++x) {
            bool column = false;
            // Looks at seven pixel rows around the middle, so a dot is still found if it sits a
            // little off centre.
            for (int y = middle - 3; y <= middle + 3; ++y) {
                column = column || ink(x, y);
            }
            if (column) {
                // A run begins at a column with ink whose left neighbour has none in the three
                // middle rows, or at the button's edge. Ink in columns 10 to 12, 18 to 20 and 26
                // to 28 gives three runs and a span of 19.
                runs += x == area.left() || !(ink(x - 1, middle - 1) || ink(x - 1, middle) || ink(x - 1, middle + 1)) ? 1 : 0;
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        // Dots that were shrunk or pushed together would give a narrower span, even if there were
        // still three of them.
        EXPECT_GE(right - left + 1, 14) << "dots " << left << ".." << right;
        EXPECT_EQ(runs, 3);
        const QString dir = binaryDir() + QStringLiteral("/screenshots");
        // Creates the directory with its parents; saving the image would not do that.
        QDir().mkpath(dir);
        image.save(dir + QStringLiteral("/search_artist_more.png"));
    }
    QQuickItem* more = findItem(item(QStringLiteral("search-songs-s1")), QStringLiteral("search-song-menu-s1"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint());
    QObject* menu = window_->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
    ASSERT_NE(menu, nullptr);
    // The More button takes a left click and leads to the same context menu object as a right
    // click on a row.
    EXPECT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
}

// Requests carry a counter, and one acts only when its number is new. After the baseline of 4 the
// scroll and focus signals stand at 0 and 0; request 5 makes them 1 and 1, its repeat changes
// nothing, and request 6 under the now-playing view makes them 2 and 1.
TEST_F(SearchScreenQuickTest, FocusRequestsActOncePerCounterAndNeverUnderTheNowPlayingView)
{
    open();
    type(QStringLiteral("abc"));
    QQuickItem* field = item(QStringLiteral("searchField"));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    // The spies are made after the typing, so their counts hold only what the requests below
    // cause.
    QSignalSpy tops(model_.get(), &SearchScreenViewModel::scrollToTopRequested);
    QSignalSpy focuses(model_.get(), &SearchScreenViewModel::focusRequested);
    QSignalSpy dismissed(model_.get(), &SearchScreenViewModel::keyboardDismissed);
    // Sets the counter the page starts from. Without it the first number seen could not be told
    // from an old request.
    model_->startFocusRequests(4);
    model_->focusRequest(4);
    EXPECT_EQ(tops.size(), 0) << "a request made before the screen counts for nothing";
    // With focus and text: all of it is selected at once.
    model_->focusRequest(5);
    // The field already has the focus, so the signal and the selection are there as soon as the
    // call returns.
    ASSERT_EQ(focuses.size(), 1);
    // The signal's argument says whether the text is to be selected.
    EXPECT_TRUE(focuses.at(0).at(0).toBool());
    EXPECT_EQ(field->property("selectedText").toString(), QStringLiteral("abc"));
    model_->focusRequest(5);
    EXPECT_EQ(tops.size(), 1);

    // The now-playing view takes the keyboard; its requests only scroll.
    model_->setPlayerExpanded(true);
    EXPECT_EQ(dismissed.size(), 1);
    // The now-playing view leaves no focus behind in the field, so keys typed there cannot change
    // the query.
    EXPECT_FALSE(field->hasActiveFocus());
    model_->focusRequest(6);
    EXPECT_EQ(tops.size(), 2);
    EXPECT_EQ(focuses.size(), 1);
    // Closing it gives no focus back; the next request focuses after a frame.
    model_->setPlayerExpanded(false);
    EXPECT_FALSE(field->hasActiveFocus());
    model_->focusRequest(7);
    // Here the field starts without focus. Unlike request 5, both the focus and the selection have
    // to be waited for.
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_TRUE(waitUntil([&] { return field->property("selectedText").toString() == QStringLiteral("abc"); }));

    // Clear: no query and no text, the field focused without a selection.
    click(QStringLiteral("searchClear"));
    // The model's query is waited for first; the text in the field is then read directly.
    ASSERT_TRUE(waitUntil([&] { return model_->query().isEmpty(); }));
    EXPECT_EQ(field->property("text").toString(), QString());
    EXPECT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    // False here means focus without a selection, in contrast to the requests above.
    EXPECT_EQ(focuses.last().at(0).toBool(), false);
}

// Checks the facts a row is given, then the playing marker, then the column header, each turned on
// and off again to show that none of them sticks.
TEST_F(SearchScreenQuickTest, SongRowsShowAlbumTimeAndThePlayingMarkerWithTheColumnHeaderOnlyUnderSongs)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration) "
                       "VALUES ('s1', 'Marker Song', 'Band', 'The Album', 185)"));
    open();
    type(QStringLiteral("marker"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("search-songs-s1")); }));
    QQuickItem* row = item(QStringLiteral("search-songs-s1"));
    EXPECT_EQ(row->property("artist").toString(), QStringLiteral("Band"));
    EXPECT_EQ(row->property("album").toString(), QStringLiteral("The Album"));
    // The duration is passed on in seconds as stored; 185 would read as 3:05.
    EXPECT_EQ(row->property("durationSeconds").toInt(), 185);
    EXPECT_FALSE(row->property("isActive").toBool());
    // With all sections on the page the song columns have no labels.
    EXPECT_FALSE(shown(QStringLiteral("searchSongsTrackHeader")));

    // The playing song's row is highlighted and marked over its cover.
    QQuickItem* marker = item(QStringLiteral("search-song-marker-s1"));
    ASSERT_NE(marker, nullptr);
    // One change of the shared facts has to reach two places: the row's highlight and the marker
    // over its cover.
    indicators_.setFacts({QStringLiteral("s1"), false, std::nullopt});
    EXPECT_TRUE(waitUntil([&] { return row->property("isActive").toBool(); }));
    EXPECT_EQ(marker->property("playbackState").toInt(), int(SongPlaybackIndicatorState::current));
    // Empty facts mean that no song is current, so the highlight has to go.
    indicators_.setFacts({});
    EXPECT_TRUE(waitUntil([&] { return !row->property("isActive").toBool(); }));

    // The column header comes with the songs filter and goes with it.
    click(QStringLiteral("searchChip-Songs"));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("searchSongsTrackHeader")); }));
    click(QStringLiteral("searchChip-Songs"));
    // Clicking the chip that is already checked takes the filter off, and the header leaves with
    // it.
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("searchSongsTrackHeader")); }));
}

// Under the songs filter the column header's labels stand over the rows'
// columns: each starts where its column starts, and "Time" ends where the
// durations end, at every window width.
TEST_F(SearchScreenQuickTest, TheSongsColumnHeaderLinesUpWithTheRowsColumns)
{
    // Artist, album and duration are all filled, so that no column is left out for want of a
    // value.
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration) "
                       "VALUES ('s1', 'Marker Song', 'Band', 'The Album', 185)"));
    open();
    type(QStringLiteral("marker"));
    // The header exists only for the songs filter, so the filter has to be on before anything is
    // measured.
    click(QStringLiteral("searchChip-Songs"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("searchSongsTrackHeader")) && shown(QStringLiteral("search-songs-s1")); }));
    // The label and the cell have different parents, so their x positions can be compared only in
    // scene coordinates.
    const auto sceneSpan = [](QQuickItem* part) {
        const QPointF left = part->mapToScene(QPointF(0, 0));
        return std::pair<double, double>(left.x(), left.x() + part->width());
    };
    // Pairs each header label with the part of the row below it. Time is compared by its right
    // end, the others by their left start.
    const struct {
        const char* header;
        const char* row;
        bool byEnd;
    } columns[] = {
        {"trackHeaderTitle", "trackRowInformation", false},
        {"trackHeaderArtist", "trackRowArtist", false},
        {"trackHeaderAlbum", "trackRowAlbum", false},
        {"trackHeaderTime", "trackRowTime", true},
    };
    // Wide rows (with the album column and the inline actions), then medium ones.
    for (const int width : {1280, 900}) {
        SCOPED_TRACE(width);
        // Resizing only starts a new layout; the measures below are valid after the wait that
        // follows.
        window_->resize(width, 800);
        QQuickItem* header = item(QStringLiteral("searchSongsTrackHeader"));
        QQuickItem* row = item(QStringLiteral("search-songs-s1"));
        // Header and row must agree on their mode, and the row must have the width of the new
        // window: between 1160 and 1264 for 1280, between 780 and 884 for 900. The ranges do not
        // overlap, so the old layout cannot pass for the new one.
        ASSERT_TRUE(waitUntil([&] {
            return header->property("mode").toInt() == row->property("mode").toInt() && row->width() < width - 16
                && row->width() > width - 120;
        }));
        EXPECT_EQ(row->property("mode").toInt(), width == 1280 ? int(TrackRowMode::wide) : int(TrackRowMode::medium));
        for (const auto& column : columns) {
            QQuickItem* label = findItem(header, QString::fromLatin1(column.header));
            QQuickItem* part = findItem(row, QString::fromLatin1(column.row));
            ASSERT_NE(label, nullptr) << column.header;
            // A row may lack the item altogether in a narrower mode, which counts the same as a
            // hidden one.
            const bool partShown = part && part->isVisible();
            EXPECT_EQ(label->isVisible(), partShown) << column.header;
            // The visibility was compared just above. A column hidden on both sides is right, but
            // has no position to measure.
            if (!label->isVisible() || !partShown) {
                continue;
            }
            const auto [labelStart, labelEnd] = sceneSpan(label);
            const auto [partStart, partEnd] = sceneSpan(part);
            if (column.byEnd) {
                // One pixel of tolerance allows for rounding in two separate layouts.
                EXPECT_NEAR(labelEnd, partEnd, 1.0) << column.header;
            } else {
                EXPECT_NEAR(labelStart, partStart, 1.0) << column.header;
            }
        }
    }
}

// The first song is linked to an album and an artist, the second has neither, so the sheet must
// offer the ways there only for the first.
TEST_F(SearchScreenQuickTest, ALongPressOpensTheSongSheetWithTheWaysToItsAlbumAndArtist)
{
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Band')"));
    sql(QStringLiteral("INSERT INTO albums (id, name, artist_id) VALUES ('al1', 'Disc', 'ar1')"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, artist_id, album_name, album_id) VALUES "
                       "('s1', 'Sheet Song', 'Band', 'ar1', 'Disc', 'al1'), ('s2', 'Sheet Loose', 'Band', NULL, NULL, NULL)"));
    QStringList chosen;
    SearchScreenHooks hooks = test::quietSearchScreenHooks();
    hooks.runSongMenu = [&](SearchSongAction action, const Song& song) { chosen << searchSongActionWord(action) + " " + song.id; };
    open(std::move(hooks));
    type(QStringLiteral("sheet"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("search-songs-s1")) && shown(QStringLiteral("search-songs-s2")); }));
    QObject* sheet = window_->findChild<QObject*>(QStringLiteral("searchSongSheet"));
    ASSERT_NE(sheet, nullptr);
    // Presses, keeps the button down until the sheet is open, and says whether it opened. The
    // press is made at a quarter of the row's width, away from the buttons at its end.
    const auto holdOn = [&](const char* id) {
        QQuickItem* row = item(QStringLiteral("search-songs-") + QLatin1String(id));
        const QPoint at = row->mapToScene(QPointF(row->width() / 4, row->height() / 2)).toPoint();
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
        // Held until the sheet is there: a press and hold, not a tap.
        const bool opened = waitUntil([&] { return sheet->property("opened").toBool(); });
        // Releases even when the sheet did not open, so the button is not left pressed for later
        // steps.
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
        return opened;
    };
    struct Case {
        const char* id;
        QStringList entries;
    };
    const Case cases[] = {
        {"s1", {"play-next", "add-queue", "go-album", "go-artist", "add-playlist", "instant-mix"}},
        {"s2", {"play-next", "add-queue", "add-playlist", "instant-mix"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(holdOn(c.id));
        QStringList shownEntries;
        // Asks for the entries in a fixed order, so the list shows which entries are there and not
        // how they are arranged.
        for (const char* value : {"play-next", "add-queue", "go-album", "go-artist", "add-playlist", "instant-mix"}) {
            if (shown(QStringLiteral("searchSongSheet-") + QLatin1String(value))) {
                shownEntries << QLatin1String(value);
            }
        }
        EXPECT_EQ(shownEntries, c.entries);
        // Clicked once two frames agree on where the entry is: the sheet
        // may still be rising.
        QQuickItem* entry = item(QStringLiteral("searchSongSheet-") + c.entries.at(2));
        // A start outside the window, so that the first position read is not taken for a repeat.
        QPointF last(-1, -1);
        ASSERT_TRUE(waitUntil([&] {
            // A new spy for each round counts only the frame asked for next. The update() requests
            // one even if nothing has changed, and the wait is limited to a second.
            QSignalSpy frame(window_.get(), &QQuickWindow::frameSwapped);
            window_->update();
            frame.wait(1000);
            const QPointF now = entry->mapToScene({});
            const bool steady = now == last;
            last = now;
            return steady;
        }));
        // The third entry is chosen on purpose: it is go-album for s1 and add-playlist for s2, so
        // the two cases run different actions.
        click(QStringLiteral("searchSongSheet-") + c.entries.at(2));
        // The sheet has to be closed before the next case, whose wait for an open sheet would
        // otherwise pass at once.
        ASSERT_TRUE(waitUntil([&] { return !sheet->property("opened").toBool() && chosen.size() == 1; }));
        // Taking the entry out leaves the list empty, which the size check of the next case counts
        // on.
        EXPECT_EQ(chosen.takeFirst(), c.entries.at(2) + QLatin1Char(' ') + QLatin1String(c.id));
    }
}

// The shell's focus-search command over the search page in the real root
// view: the list shown glides back to its top rather than jumping there.
class SearchScreenShellTest : public TarloAppWindow {
protected:
    // Fills both lists before going to the search page, with enough rows to scroll in a window 640
    // high.
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 640);
        TarloDatabase& db = graph_->database();
        // The recursion counts from 0 to 19: twenty searches, "earlier 00" to "earlier 19", with
        // times from 1000 to 1019.
        runTask(db.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 20) "
            "INSERT INTO recent_searches (query, searched_at) SELECT printf('earlier %02d', i), 1000 + i FROM n")));
        // Forty songs, g00 to g39. The two digits give ids that sort in the order of their
        // numbers.
        runTask(db.execute(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 40) "
            "INSERT INTO songs (id, title, artist_name) SELECT printf('g%02d', i), printf('Glide %02d', i), 'Band' FROM n")));
        state_->router()->go(QStringLiteral("/search"));
        ASSERT_TRUE(waitUntil([&] { return shown("searchScreen"); }));
    }
    // The shell's window takes the place of the fixture window used by the tests above, and the
    // item must be inside it already, as nothing is scrolled.
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }
    // Scrolled to its end, then the focus-search command: the list is still
    // where it was as the glide starts, and comes to rest at its top.
    void expectGlideToTop(const char* listName, const char* glideName)
    {
        QQuickItem* list = find(listName);
        ASSERT_NE(list, nullptr) << listName;
        // The glide is no visual item but an object below the search screen, so it is found by
        // findChild.
        QObject* glide = find("searchScreen")->findChild<QObject*>(QString::fromLatin1(glideName));
        ASSERT_NE(glide, nullptr) << glideName;
        // Read anew on each use, since the top of a list can move when its content is laid out
        // again.
        const auto top = [&] { return glide->property("listTop").toDouble(); };
        // At least 100 px of overflow are needed: from a shorter way the glide could not be told
        // from a jump.
        ASSERT_TRUE(waitUntil([&] { return list->property("contentHeight").toDouble() > list->height() + 100; }))
            << listName << " too short to scroll";
        // The largest contentY the list can rest at. With originY 0, content of 1200 and a height
        // of 500 it is 700.
        const double end = list->property("originY").toDouble() + list->property("contentHeight").toDouble()
                           - list->height();
        list->setProperty("contentY", end);
        // Makes sure the list really stands away from its top before the command, or the rest
        // would prove nothing.
        ASSERT_GT(list->property("contentY").toDouble(), top() + 100);
        QTest::keyClick(quickWindow_, Qt::Key_K, Qt::ControlModifier);
        // The second half of the condition ends the wait for a list that jumped, so the running
        // check below reports the jump and not a timeout.
        ASSERT_TRUE(waitUntil([&] { return glide->property("running").toBool() || list->property("contentY").toDouble() == top(); }));
        EXPECT_EQ(glide->property("duration").toInt(), 300) << listName;
        EXPECT_TRUE(glide->property("running").toBool()) << listName << " jumped instead of gliding";
        // The glide has started but not arrived: the list must still be below its top.
        EXPECT_GT(list->property("contentY").toDouble(), top()) << listName;
        EXPECT_TRUE(waitUntil([&] { return !glide->property("running").toBool(); }));
        // Compared with the top as it is after the glide, and not with a value kept from before.
        EXPECT_DOUBLE_EQ(list->property("contentY").toDouble(), top()) << listName;
    }
};

// In the shell, with its cover shape: song and playlist covers take the
// covers' corners; a section header is padded 16 at the start and top.
// The labelled navigation bar already names the page; with icons only, or
// hiding itself, the page shows its own "Search" title 20 px before the field.
TEST_F(SearchScreenShellTest, TheTitleShowsOnlyWhileTheNavigationBarNamesNothing)
{
    // The title exists under each style and is only hidden, so one pointer serves for the whole
    // test.
    QQuickItem* title = find("desktopSearchWorkspaceTitle");
    ASSERT_NE(title, nullptr);
    EXPECT_FALSE(title->isVisible());
    // The style is changed through the stored setting, as the settings page would leave it; the
    // shell picks it up on its own, hence the waits.
    runTask(AppSettingsDao(graph_->database()).setDesktopNavbarStyle(QStringLiteral("icons")));
    ASSERT_TRUE(waitUntil([&] { return title->isVisible(); }));
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Search"));
    EXPECT_EQ(title->property("font").value<QFont>().weight(), QFont::Bold);
    QQuickItem* field = find("searchField");
    ASSERT_NE(field, nullptr);
    // The field is placed by the layout after the title has shown, so the gap of 20 is waited for
    // and not read at once.
    ASSERT_TRUE(waitUntil([&] { return field->x() == title->x() + title->width() + 20; }))
        << "field at " << field->x() << ", title ends at " << title->x() + title->width();
    runTask(AppSettingsDao(graph_->database()).setDesktopNavbarStyle(QStringLiteral("compact")));
    // A compact bar names the page again, so the title must go in the running page too.
    ASSERT_TRUE(waitUntil([&] { return !title->isVisible(); }));
}

TEST_F(SearchScreenShellTest, SongAndPlaylistCoversTakeTheCoverShapeUnderPaddedHeaders)
{
    // This playlist comes from the database, unlike in the tests above, because the real shell
    // supplies the page's hooks here.
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO playlists (id, name, song_count, is_local) VALUES ('gl', 'Glide list', 3, 0)")));
    click("searchField");
    for (const QChar c : QStringLiteral("glide")) {
        QTest::keyClick(quickWindow_, c.toLatin1());
    }
    // One item of each kind is enough: both must be on the page before their covers are read.
    ASSERT_TRUE(waitUntil([&] { return shown("search-songs-g00") && shown("searchPlaylist-gl"); }));
    // The corner radius expected for each stored shape. The covers stay the same items while the
    // setting changes.
    const struct {
        const char* shape;
        double radius;
    } shapes[] = {{"rounded", 8}, {"square", 0}};
    for (const auto& shape : shapes) {
        runTask(AppSettingsDao(graph_->database()).setCoverArtShape(QString::fromLatin1(shape.shape)));
        for (const char* name : {"search-song-cover-g00", "search-row-cover-gl"}) {
            SCOPED_TRACE(std::string(shape.shape) + " " + name);
            QQuickItem* cover = find(name);
            ASSERT_NE(cover, nullptr);
            QObject* controller = cover->property("controller").value<QObject*>();
            // The setting reaches a cover asynchronously. The message prints the radius it stopped
            // at if the wait runs out.
            EXPECT_TRUE(waitUntil([&] { return controller->property("cornerRadius").toDouble() == shape.radius; }))
                << controller->property("cornerRadius").toDouble();
        }
    }
    QQuickItem* header = find("searchSection-songsHeader");
    ASSERT_NE(header, nullptr);
    // Measured against the wrapper's parent, so the padding inside the wrapper is part of the
    // result.
    const QPointF at = header->mapToItem(header->parentItem()->parentItem(), QPointF());
    EXPECT_EQ(at, QPointF(16, 16));
    // Of the 20 extra pixels 16 lie above the header and 4 below, for a wrapper that starts at its
    // parent's origin.
    EXPECT_EQ(header->parentItem()->height(), header->height() + 20);
    // In the same way the 24 extra pixels of width are 16 at the start and 8 at the end.
    EXPECT_EQ(header->parentItem()->width() - header->width(), 24);
    grab(QStringLiteral("search_cover_shapes"));
}

// Runs the same check on both lists of the page: the recent searches without a query, then the
// results with one.
TEST_F(SearchScreenShellTest, TheFocusCommandGlidesTheRecentSearchesAndTheResultsToTheirTop)
{
    ASSERT_TRUE(waitUntil([&] { return shown("searchRecentList") && shown("searchRecent-0"); }));
    expectGlideToTop("searchRecentList", "searchRecentToTop");
    // The command must also put the focus in the field; the typing below relies on it and makes no
    // click.
    ASSERT_TRUE(waitUntil([&] { return find("searchField")->hasActiveFocus(); }));

    for (const QChar c : QStringLiteral("glide")) {
        QTest::keyClick(quickWindow_, c.toLatin1());
    }
    // The filter lifts the cut at five rows. With only five songs shown the list might be too
    // short to scroll.
    click("searchChip-Songs");
    // A list creates only the rows near its view, so either end of the songs is accepted as a sign
    // that the results are there.
    ASSERT_TRUE(waitUntil([&] { return shown("search-songs-g39") || shown("search-songs-g00"); }));
    expectGlideToTop("searchResultList", "searchResultsToTop");
    grab(QStringLiteral("search_focus_glide"));
}

} // namespace
} // namespace tarlo::test
