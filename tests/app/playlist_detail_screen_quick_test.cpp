// The playlist page in an offscreen window over the graph's playlist cells
// and actions on a real database: an occurrence removed by its key, the
// owner line's count, and a missing playlist whose id holds "/" and spaces.

#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/app_state_wiring.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/playlist_screens.h"
#include "common_widgets/album_card_hub.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/presentation/playlist_detail_view_model.h"
#include "providers/playlist_search_cells.h"
#include "providers/preference_cells.h"
#include "quick_items.h"
#include "routing/app_router.h"
#include "routing/nav_service.h"
#include "support/fresh_home.h"
#include "support/paths.h"
#include "support/held_statements.h"
#include "support/paths.h"
#include "theme/icon_set.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFont>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Sets up a whole app graph over a test database, builds the playlist page's model and QML on top
// of it, and drives the page through a real window with mouse events. Tests seed rows with sql()
// or the playlist actions, call open() with a playlist id, then wait on items looked up by object
// name. Outcomes are read twice where it matters: from the page's items and from the tables. Work
// runs asynchronously, so a change is waited for with waitUntil before it is checked. The window
// must go before the model it shows, and both before the graph.
class PlaylistDetailScreenQuickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        // The order is fixed by the constructors: the state is built from the graph's
        // dependencies, and the screens take references to both. Making one earlier would
        // dereference an empty pointer.
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        state_ = std::make_unique<TarloAppState>(tarloAppStateDepsOf(*graph_), TarloAppState::Inputs{});
        screens_ = std::make_unique<AppScreens>(*graph_, *state_);
    }
    // Takes things down in the reverse of their use. The QML items go first because their bindings
    // read the model, then the holder that owns the model, then the screens and the state. The
    // graph's disposal is a task and is run to its end here, while the members it may still need
    // are alive; the graph object itself goes with the fixture.
    void TearDown() override
    {
        window_.reset();
        holder_.reset();
        screens_.reset();
        state_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    // Blocks until the statement has finished, so a test's next line can count on the rows being
    // there.
    void sql(const QString& text, SqlParams values = {}) { runTask(db().execute(text, values)); }
    // Returns column 0 of each row as text, in the order the query gives. A test that compares a
    // sequence needs an ORDER BY in its query, or a single expression such as a concatenation when
    // it wants more than one column.
    QStringList texts(const QString& query, SqlParams values)
    {
        const auto rows = runTask(db().select<QString>(query, values, [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    // Makes the model, hands it to QML as "testModel" and loads the page in a window 1280 wide. On
    // a second call within one test, reset window_ first: replacing holder_ deletes the earlier
    // model, which an old window would still be bound to. The ASSERTs here leave only this
    // function, so a caller that must not go on with a null window wraps the call in
    // ASSERT_NO_FATAL_FAILURE.
    void open(const QString& id, int height = 800)
    {
        holder_ = std::make_unique<QObject>();
        // The holder is the model's owner, and model_ only borrows it: the pointer dangles as soon
        // as holder_ is reset.
        model_ = screens_->playlists().createPlaylistDetailScreen(holder_.get(), {{QStringLiteral("id"), id}});
        // Set before the page is loaded, since the page's "model: testModel" binding looks the
        // name up while the page is being made.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_);
        // The cards and covers follow the graph's appearance, as in the app.
        state_->albumCards().install(engine_);
        QString error;
        window_ = loadTestWindow(engine_, QStringLiteral("PlaylistDetailScreen { anchors.fill: parent; model: testModel }"),
                                 1280, height, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // The search starts one level above the content item when there is such a level, so that items
    // placed beside the content item are found as well as those within it.
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* root = window_->contentItem();
        return findItem(root->parentItem() ? root->parentItem() : root, name);
    }
    // True only for an item that exists and has no hidden ancestor. An absent item also gives
    // false, so EXPECT_FALSE(shown(x)) can't tell "hidden" from "never made"; tests that care
    // about the difference compare item(x) with null. It says nothing about an item scrolled out
    // of view or covered by another.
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
    // Waits for the item, then clicks its centre in window coordinates: an item of 40 by 20 whose
    // corner is at (100, 50) is clicked at (120, 60). The event goes to the window, not to the
    // item, so whatever lies on top at that point receives it. A failed wait ends this helper but
    // not the test that called it.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    // Finds a visible menu entry by its label, or null when there is none. Menu entries are told
    // by class name through inherits(), which needs no private Qt header. The walk doesn't stop at
    // a match, so with two entries of the same label the last one visited is returned.
    QQuickItem* menuItem(const QString& text) const
    {
        QQuickItem* found = nullptr;
        // A std::function rather than auto, because the lambda calls itself.
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                if (child->inherits("QQuickMenuItem") && child->isVisible() && child->property("text").toString() == text) {
                    found = child;
                }
                visit(child);
            }
        };
        QQuickItem* root = window_->contentItem();
        visit(root->parentItem() ? root->parentItem() : root);
        return found;
    }
    // Gives an empty string for a missing item, so a comparison with a non-empty text also proves
    // that the item is there.
    QString textOf(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    // Declared first, so it is constructed before the connections and the graph and destroyed
    // after them.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<TarloAppState> state_;
    std::unique_ptr<AppScreens> screens_;
    // Stands before holder_ and window_, which makes it outlive them: members are destroyed in
    // reverse order, and QML items must not survive their engine.
    QQmlEngine engine_;
    std::unique_ptr<QObject> holder_;
    // Set by open() only. It stays null in a test that lets the page create its own model.
    PlaylistDetailViewModel* model_ = nullptr;
    std::unique_ptr<QQuickWindow> window_;
};

// Row names end in the song's id and its occurrence, counted from 0 for each song. "A, B, A, C, A"
// gives A-0, B-0, A-1, C-0, A-2. Removing A-1 leaves "A, B, C, A", and the last A, once A-2, is
// then named A-1. Removal by song id or by the first match would leave another order, which the
// final query would show.
TEST_F(PlaylistDetailScreenQuickTest, TheMiddleOfThreeLikeEntriesIsRemovedThroughItsOwnMoreButton)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('A', 'Alpha', 'Band'), ('B', 'Beta', 'Band'), "
                       "('C', 'Gamma <b>x</b>', 'Band')"));
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mix"), {"A", "B", "A", "C", "A"}));
    open(id);
    // A-2 is the last of the five rows, so once it is shown the rows before it have been read too.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-2")); }));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailName")), QStringLiteral("Mix"));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailOwnerLine")), QStringLiteral("On This Device · 5 songs"));
    // The title's shown line takes the server's text as plain text.
    QQuickItem* gamma = findItem(item(QStringLiteral("playlistEntry-") + id + QStringLiteral("-C-0")),
                                 QStringLiteral("trackRowTitleLineBase"));
    ASSERT_NE(gamma, nullptr);
    EXPECT_TRUE(gamma->isVisible());
    EXPECT_EQ(gamma->property("text").toString(), QStringLiteral("Gamma <b>x</b>"));
    EXPECT_EQ(gamma->property("textFormat").toInt(), int(Qt::PlainText));
    // The column header stands over the rows while there are any.
    EXPECT_TRUE(shown(QStringLiteral("trackHeaderTitle")));
    // With rows, none of the states is made.
    for (const char* state :
         {"playlistDetailError", "playlistDetailNotFound", "playlistDetailNoResults", "playlistDetailNoTracks"}) {
        EXPECT_EQ(item(QString::fromLatin1(state)), nullptr) << state;
    }
    // Rendering a frame here settles the layout before item positions are turned into click
    // points.
    window_->grabWindow();

    // Every A row has its own "More"; the second one's menu removes that entry.
    QQuickItem* row = item(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-1"));
    // Looked up inside the row, not in the window: the button's name holds only the song id, so
    // the three A rows carry three buttons of the same name.
    QQuickItem* more = findItem(row, QStringLiteral("playlist-song-menu-A"));
    ASSERT_NE(more, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      more->mapToScene(QPointF(more->width() / 2, more->height() / 2)).toPoint());
    QQuickItem* remove = nullptr;
    // The pointer is assigned within the condition, so the item kept for the click is the one
    // found by the pass that ended the wait.
    ASSERT_TRUE(waitUntil([&] { return (remove = menuItem(QStringLiteral("Remove from Playlist"))) != nullptr; }));
    QObject* menu = window_->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
    ASSERT_NE(menu, nullptr);
    // A popup's entries exist while its opening transition still runs; "opened" turns true when
    // that has ended. Clicking earlier could hit a menu that is still moving.
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2)).toPoint());
    // The page must catch up by itself: nothing here reloads it after the removal. The query that
    // follows then shows that the stored order changed in the same way.
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("playlistDetailOwnerLine")) == QStringLiteral("On This Device · 4 songs"); }));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"), {id}),
              (QStringList{"A", "B", "C", "A"}));
    // The removed row's delegate goes with the next turns of the event loop.
    EXPECT_TRUE(waitUntil([&] { return !item(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-2")); }))
        << "two A entries are left";
    // The surviving last A, under its new occurrence number.
    EXPECT_TRUE(shown(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-1")));
}

// A page still loading once a frame has shown it builds the outline of what
// it waits for, the row's or the list's, until its rows come.
TEST_F(PlaylistDetailScreenQuickTest, APageStillLoadingAfterAFrameShowsTheOutlineOfWhatItWaitsFor)
{
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('A', 'Alpha'), ('B', 'Beta')"));
    auto held = std::make_shared<HeldStatements>();
    // The database shares ownership of the interceptor, and it stays in place for both cases; what
    // changes from case to case is the predicate given to hold().
    db().addInterceptor(held);
    // heldSql is matched as a prefix of the statement's text, so it has to agree with the query to
    // the letter, spaces and capitals included. If the query is reworded, nothing is held and the
    // outline may never be seen.
    const struct {
        const char* waitingFor;
        const char* heldSql;
        bool rowAtHand;
        const char* outline;
    } cases[] = {
        {"the row", "SELECT * FROM playlists WHERE id", false, "playlistDetailLoading"},
        {"the songs", "SELECT s.* FROM songs s JOIN playlist_songs", true, "playlistDetailLoadingOutline"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.waitingFor);
        // A playlist of its own: the graph keeps the cells of one it showed.
        const QString id = runTask(graph_->playlistSearch().actions().create(QLatin1String(c.waitingFor), {"A", "B"}));
        // The row read beforehand: a held read could keep its reader from it.
        std::shared_ptr<PlaylistCells::PlaylistCell> row;
        if (c.rowAtHand) {
            row = graph_->playlistSearch().playlists().playlistById(id);
            ASSERT_TRUE(waitUntil([&] { return row->state().value.has_value(); }));
        }
        const QByteArray heldSql(c.heldSql);
        // The lambda keeps its own copy of the prefix, since the interceptor remains on the
        // database after this turn's local variable is gone.
        held->hold([heldSql](const QByteArray& sql) { return sql.startsWith(heldSql); });
        ASSERT_NO_FATAL_FAILURE(open(id));
        EXPECT_TRUE(waitUntil([&] { return shown(QLatin1String(c.outline)); }));
        held->release();
        // B-0 is the second and last row. Once it shows, the list is complete and the outline has
        // to be gone, which the next line checks without waiting.
        EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistEntry-") + id + QStringLiteral("-B-0")); }));
        EXPECT_FALSE(shown(QLatin1String(c.outline)));
        // The next open() replaces the model's holder, so the window bound to the present model
        // goes first.
        window_.reset();
    }
}

// A long playlist's page shows its first rows and the whole count while the
// rest is read; the rest comes in below them, moving none.
TEST_F(PlaylistDetailScreenQuickTest, TheFirstRowsOfALongPlaylistStayPutAsTheRestComesIn)
{
    sql(QStringLiteral("INSERT INTO songs (id, title) VALUES ('A', 'Alpha'), ('B', 'Beta')"));
    QStringList songs;
    for (int i = 0; i < 100; ++i) {
        songs.append(i % 2 ? QStringLiteral("B") : QStringLiteral("A"));
    }
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Long"), songs));
    auto held = std::make_shared<HeldStatements>();
    db().addInterceptor(held);
    // Both reads begin with the same text; the one for the first rows also has a LIMIT and is let
    // through.
    held->hold([](const QByteArray& sql) {
        return sql.startsWith("SELECT s.* FROM songs s JOIN playlist_songs") && !sql.contains("LIMIT");
    });
    ASSERT_NO_FATAL_FAILURE(open(id));
    const QString secondRow = QStringLiteral("playlistEntry-") + id + QStringLiteral("-B-0");
    // Songs alternate from A, so B-0 is the second row of the list and belongs to the first part
    // read.
    ASSERT_TRUE(waitUntil([&] { return shown(secondRow); }));
    QQuickItem* list = item(QStringLiteral("playlistDetailList"));
    // Fewer than 100 rows proves that the full read is still held. The owner line shows 100 all
    // the same, so its number can't be a count of the rows loaded so far.
    EXPECT_LT(list->property("count").toInt(), 100);
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailOwnerLine")), QStringLiteral("On This Device · 100 songs"));
    window_->grabWindow();
    // A QPointer turns null when its item is deleted. If the list rebuilt the row, the comparison
    // after the release would set a new item against null or against another item, and fail.
    QPointer<QQuickItem> row = item(secondRow);
    const QPointF at = row->mapToScene(QPointF(0, 0));

    held->release();
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == 100; }));
    window_->grabWindow();
    EXPECT_EQ(item(secondRow), row.data()) << "the row was made again";
    ASSERT_TRUE(row);
    // Compared exactly, with no tolerance: rows appended below must not shift this one at all.
    EXPECT_EQ(row->mapToScene(QPointF(0, 0)), at);
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailOwnerLine")), QStringLiteral("On This Device · 100 songs"));
}

// A typed key drops rows all over a long list and clearing it brings them
// back. Told of its view, the model changes the rows from the view's top on
// in place: the page shows the rows the plain edit shows, at the same
// places, on the items that were there, and the list holds the right rows
// in order.
TEST_F(PlaylistDetailScreenQuickTest, AKeyAndItsClearingShowWhatThePlainEditShowsOnTheItemsInView)
{
    constexpr int kSongs = 300;
    // The recursive query counts from 0 to 299 and yields the ids s0 to s299, so a song's number
    // is also its index in the playlist.
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title) SELECT 's' || i, 'Song ' || i FROM n"),
        {kSongs});
    QStringList songs;
    QStringList matching;
    for (int i = 0; i < kSongs; ++i) {
        songs.append(QStringLiteral("s%1").arg(i));
        // Numbers with a 7 in them are spread over the whole range: 19 in each hundred (7, 17, 27
        // and so on, with 70 to 79), hence 57 of the 300. The titles carry the same numbers, so
        // the filter text "7" must give this very list.
        if (QString::number(i).contains(QLatin1Char('7'))) {
            matching.append(songs.last());
        }
    }
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Long"), songs));
    ASSERT_NO_FATAL_FAILURE(open(id));
    QQuickItem* list = item(QStringLiteral("playlistDetailList"));
    ASSERT_TRUE(waitUntil([&] { return list->property("count").toInt() == kSongs; }));
    window_->grabWindow();
    // Read rather than taken as 0, because a ListView with a header above its rows rests at a
    // negative contentY.
    const qreal atTop = list->property("contentY").toReal();
    // A ListView parents its row items to its inner content item, not to itself.
    QQuickItem* rows = list->property("contentItem").value<QQuickItem*>();

    // What a reader of the page would see at one moment: the rows' names from top to bottom, their
    // offsets from the list's top edge, and the items that draw them.
    struct Shown {
        QStringList names;
        QList<qreal> places;
        QSet<QQuickItem*> items;
    };
    // Collects rows that are at least partly inside the list's area. A row 56 high at y -20 ends
    // at 36 and counts; at y -56 it ends at 0 and doesn't. Row items kept outside that area are
    // left out.
    const auto inView = [&] {
        QList<QQuickItem*> found;
        for (QQuickItem* row : rows->childItems()) {
            const qreal y = row->mapToItem(list, QPointF(0, 0)).y();
            if (row->isVisible() && row->objectName().startsWith(QStringLiteral("playlistEntry-"))
                && y + row->height() > 0 && y < list->height()) {
                found.append(row);
            }
        }
        // Child order is the order in which items were added, not their order on the page, so the
        // rows are sorted by position before names are compared.
        std::sort(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        Shown shown;
        for (QQuickItem* row : found) {
            shown.names.append(row->objectName());
            shown.places.append(row->mapToItem(list, QPointF(0, 0)).y());
            shown.items.insert(row);
        }
        return shown;
    };
    // This row leads the view, `offset` px of it scrolled off; none: the top.
    const auto scrollTo = [&](int row, qreal offset) {
        // Every call starts from the top, so the place reached doesn't depend on where the step
        // before left the view.
        list->setProperty("contentY", atTop);
        window_->grabWindow();
        if (row >= 0) {
            QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, row), Q_ARG(int, 1));
            list->setProperty("contentY", list->property("contentY").toReal() + offset);
            window_->grabWindow();
        }
    };
    // Read from the model, so that rows far outside the view, which may have no item, are checked
    // for content and order too.
    const auto songIds = [&] {
        QStringList ids;
        for (const PlaylistEntry& entry : model_->entries().entries()) {
            ids.append(entry.song.id);
        }
        return ids;
    };
    // Within a pixel: the view estimates the height of rows it has no item
    // for, and the plain edit tells it of many more of them.
    const auto samePlaces = [](const QList<qreal>& a, const QList<qreal>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (int i = 0; i < a.size(); ++i) {
            if (std::abs(a[i] - b[i]) > 1) {
                return false;
            }
        }
        return true;
    };
    // beforeClear is there for its items only: they are what the cleared view may be built from.
    struct Turn {
        Shown keyed;
        Shown beforeClear;
        Shown cleared;
    };
    // A row of -1 means the top of the list. wholeRow indexes the 300 songs and filteredRow the 57
    // matches, so the latter has to stay below 57; the last case uses 50.
    const struct {
        const char* what;
        int wholeRow;
        qreal wholeOffset;
        int filteredRow;
        qreal filteredOffset;
    } cases[] = {{"at the top", -1, 0, -1, 0},
                 {"a few rows down", 5, 0, 3, 0},
                 {"part of a row scrolled off", 23, 20, 10, 20},
                 {"half a row scrolled off", 150, 28, 30, 28},
                 {"near the end", 280, 0, 50, 0}};
    for (const auto& at : cases) {
        // One full round: place the view, type "7", place it again among the matches, clear. It
        // ends with the filter empty and 300 rows, which is the state the next round starts from.
        const auto turn = [&](bool toldOfView) {
            // Null takes the view away from the model again. The setting would otherwise carry
            // over from the round before, since the model is the same for all cases.
            model_->entries().setView(toldOfView ? list : nullptr);
            Turn result;
            scrollTo(at.wholeRow, at.wholeOffset);
            model_->setFilter(QStringLiteral("7"));
            EXPECT_TRUE(waitUntil([&] { return list->property("count").toInt() == matching.size(); }));
            window_->grabWindow();
            result.keyed = inView();
            EXPECT_EQ(songIds(), matching) << at.what;
            scrollTo(at.filteredRow, at.filteredOffset);
            result.beforeClear = inView();
            model_->setFilter(QString());
            EXPECT_TRUE(waitUntil([&] { return list->property("count").toInt() == kSongs; }));
            window_->grabWindow();
            result.cleared = inView();
            EXPECT_EQ(songIds(), songs) << at.what;
            return result;
        };
        const Turn plain = turn(false);
        const Turn kept = turn(true);
        // Two empty lists would compare equal, so the reference has to hold rows for the
        // comparisons below to mean anything.
        EXPECT_FALSE(plain.keyed.names.isEmpty()) << at.what;
        EXPECT_FALSE(plain.cleared.names.isEmpty()) << at.what;
        EXPECT_EQ(kept.keyed.names, plain.keyed.names) << at.what;
        EXPECT_TRUE(samePlaces(kept.keyed.places, plain.keyed.places)) << at.what;
        EXPECT_EQ(kept.cleared.names, plain.cleared.names) << at.what;
        EXPECT_TRUE(samePlaces(kept.cleared.places, plain.cleared.places)) << at.what;
        // Items in view after clearing, less those in view before it, must leave nothing. Pointers
        // are compared, not names, so an item may stand for another song than before as long as no
        // new item was needed.
        QSet<QQuickItem*> made = kept.cleared.items;
        EXPECT_TRUE(made.subtract(kept.beforeClear.items).isEmpty()) << at.what << ": a row in view was made anew";
    }
}

// Goes from two rows to one and then to none by typing, and back to both through the page's own
// button. The page's other parts have to follow: badge, owner line, drag handles, column header
// and download button.
TEST_F(PlaylistDetailScreenQuickTest, TypedKeysFilterUnderTheirBadgeAndShowAllClearsThem)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('A', 'Alpha', 'Band'), ('B', 'Beta', 'Band')"));
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Typed"), {"A", "B"}));
    open(id);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistEntry-") + id + QStringLiteral("-B-0")); }));
    EXPECT_FALSE(shown(QStringLiteral("playlistDetailTypeFilterBadge")));
    QObject* filter = model_->typeFilter();
    ASSERT_NE(filter, nullptr);
    // Called by name because typeFilter() hands out a plain QObject; this sets the text as a
    // whole, without sending key events.
    QMetaObject::invokeMethod(filter, "applyTypeFilterText", Q_ARG(QString, QStringLiteral("bet")));
    ASSERT_TRUE(waitUntil([&] { return !item(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-0")); }));
    EXPECT_TRUE(shown(QStringLiteral("playlistDetailTypeFilterBadge")));
    // The owner line counts the rows that pass the filter, not the playlist's songs, and uses the
    // singular for one.
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailOwnerLine")), QStringLiteral("On This Device · 1 song"));
    EXPECT_FALSE(shown(QStringLiteral("playlistEntryDragHandle-") + id + QStringLiteral("-B-0")));

    QMetaObject::invokeMethod(filter, "applyTypeFilterText", Q_ARG(QString, QStringLiteral("zzz")));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailNoResults")); }));
    EXPECT_FALSE(shown(QStringLiteral("trackHeaderTitle")));
    // With no row left there is nothing to download, so the button is disabled though it stays on
    // the page.
    EXPECT_FALSE(item(QStringLiteral("playlistDetailDownload"))->isEnabled());
    // The typed text shows over the page until typing pauses.
    ASSERT_TRUE(waitUntil([&] { return !filter->property("overlayVisible").toBool(); }));
    click(QStringLiteral("filterClearAction"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-0")); }));
    // Clearing has to reach the filter's own text, not only the rows; a leftover "zzz" would
    // otherwise be added to by the next key.
    EXPECT_EQ(filter->property("text").toString(), QString());
    EXPECT_FALSE(shown(QStringLiteral("playlistDetailTypeFilterBadge")));
    EXPECT_TRUE(item(QStringLiteral("playlistDetailDownload"))->isEnabled());
}

TEST_F(PlaylistDetailScreenQuickTest, ADevicePlaylistShowsItsSongsMosaicReordersByTheHandleAndFiltersToDownloads)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, cover_art) VALUES ('A', 'Alpha', 'Band', 'c1'), "
                       "('B', 'Beta', 'Band', 'c1'), ('C', 'Gamma', 'Band', ''), ('D', 'Delta', 'Band', 'c2')"));
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mosaic"), {"A", "B", "C", "D"}));
    open(id);
    const QString first = QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-0");
    ASSERT_TRUE(waitUntil([&] { return shown(first); }));
    // Blank and repeated covers drop out of the mosaic.
    EXPECT_TRUE(shown(QStringLiteral("playlistDetailMosaic")));
    EXPECT_FALSE(shown(QStringLiteral("playlistDetailCover")));
    // Alpha and Beta share c1, Gamma's is blank and Delta has c2, so four songs come down to two
    // covers, in the order of the songs.
    EXPECT_EQ(item(QStringLiteral("playlistDetailMosaic"))->property("covers").toStringList(), (QStringList{"c1", "c2"}));
    EXPECT_TRUE(item(QStringLiteral("playlistDetailPlay"))->isEnabled());
    // The two covers are clipped to the tile's radius as a whole: rounded at
    // the tile's corners, square where the cells meet.
    {
        QQuickItem* mosaic = item(QStringLiteral("playlistDetailMosaic"));
        // Written to the settings table, not to the item: the open page has to pick up the new
        // shape from there.
        runTask(AppSettingsDao(db()).setCoverArtShape(QStringLiteral("rounded")));
        ASSERT_TRUE(waitUntil([&] { return mosaic->property("cornerRadius").toDouble() > 0; }));
        QQuickItem* cell = findItem(mosaic, QStringLiteral("playlistCoverMosaicCell-c1"));
        ASSERT_TRUE(cell);
        // The pixels read below are those of the cell's placeholder, so it must be on display
        // before the frame is grabbed.
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* placeholder = findItem(cell, QStringLiteral("coverArtPlaceholder"));
            return placeholder && placeholder->isVisible();
        }));
        const QImage grab = window_->grabWindow();
        QDir().mkpath(binaryDir() + QStringLiteral("/screenshots"));
        grab.save(binaryDir() + QStringLiteral("/screenshots/playlist-mosaic-corners.png"));
        // Takes a point in the tile's coordinates. The grabbed image is in device pixels, so the
        // window position is scaled: at a ratio of 2, the point (100, 50) is read at (200, 100).
        const auto at = [&](double x, double y) {
            return grab.pixelColor(mosaic->mapToScene(QPointF(x, y)).toPoint() * window_->devicePixelRatio());
        };
        const double side = mosaic->width();
        // Two reference colours: the page's, taken 6 px to the left of the tile, and the cell's,
        // taken well inside it. They must differ, or the corner checks below would prove nothing.
        const QColor page = at(-6, side / 4);
        const QColor cellColour = at(side / 4, side / 4);
        EXPECT_NE(cellColour, page);
        EXPECT_EQ(at(1, 1), page) << "the tile's top-left corner is rounded";
        EXPECT_EQ(at(side - 2, 1), page) << "and its top-right";
        // Just left and just right of the middle, at x 98 and 101 of a tile 200 wide. Page colour
        // there would mean that each cell had been rounded for itself.
        EXPECT_NE(at(side / 2 - 2, 1), page) << "the cells meet square";
        EXPECT_NE(at(side / 2 + 1, 1), page);
    }

    // Alpha dragged by its handle below Gamma.
    const QString handle = QStringLiteral("playlistEntryDragHandle-") + id + QStringLiteral("-A-0");
    ASSERT_TRUE(shown(handle));
    QQuickItem* grip = item(handle);
    QQuickItem* gamma = item(QStringLiteral("playlistEntry-") + id + QStringLiteral("-C-0"));
    const QPoint from = grip->mapToScene(QPointF(grip->width() / 2, grip->height() / 2)).toPoint();
    // Three quarters down Gamma's row, past its middle, so that letting go there puts Alpha after
    // Gamma: "A, B, C, D" becomes "B, C, A, D".
    const int targetY = int(gamma->mapToScene(QPointF(0, gamma->height() * 0.75)).y());
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, from);
    // Moved in steps of 4 px, as a hand would, so the drag gets a run of move events instead of a
    // single jump.
    for (int y = from.y(); y <= targetY; y += 4) {
        QTest::mouseMove(window_.get(), QPoint(from.x(), y));
    }
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, QPoint(from.x(), targetY));
    const auto songs = graph_->playlistSearch().playlists().playlistSongs(id);
    ASSERT_TRUE(waitUntil([&] {
        QStringList order;
        // Until the cell has a value, an empty list stands in for it. The order then doesn't match
        // and the wait goes on.
        for (const SongsTableData& song : songs->state().value.value_or(QList<SongsTableData>())) {
            order << song.id;
        }
        return order == QStringList{"B", "C", "A", "D"};
    }));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"), {id}),
              (QStringList{"B", "C", "A", "D"}));

    // Downloaded only, with nothing downloaded: no rows and nothing to play.
    graph_->preferences().downloadedOnlyFilter().setValue(true);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailNoTracks")); }));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailNoTracksTitle")), QStringLiteral("No Downloaded Content"));
    EXPECT_TRUE(shown(QStringLiteral("playlistDetailDownloadedChip")));
    EXPECT_FALSE(item(QStringLiteral("playlistDetailPlay"))->isEnabled());
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailOwnerLine")), QStringLiteral("On This Device \u00B7 No songs"));
    EXPECT_FALSE(shown(handle)) << "no reordering under downloaded-only";
}

// A server playlist without cover art or owner: the cover's queue-music
// placeholder, the owner line that begins with its separator, and under
// downloaded-only the chip with its download-done icon.
TEST_F(PlaylistDetailScreenQuickTest, AServerPlaylistsCoverPlaceholderAndTheDownloadedChip)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('A', 'Alpha', 'Band'), ('B', 'Beta', 'Band'), "
                       "('C', 'Gamma', 'Band')"));
    sql(QStringLiteral("INSERT INTO playlists (id, name, song_count, is_local) VALUES ('srv1', 'Shared', 3, 0)"));
    sql(QStringLiteral("INSERT INTO playlist_songs (playlist_id, song_id, sort_order) VALUES ('srv1', 'A', 0), "
                       "('srv1', 'B', 1), ('srv1', 'C', 2)"));
    open(QStringLiteral("srv1"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistEntry-srv1-C-0")); }));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailOwnerLine")), QStringLiteral(" \u00B7 3 songs"));
    QQuickItem* cover = item(QStringLiteral("playlistDetailCover"));
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(shown(QStringLiteral("playlistDetailCover")));
    QQuickItem* placeholder = findItem(cover, QStringLiteral("coverArtPlaceholderIcon"));
    ASSERT_NE(placeholder, nullptr);
    EXPECT_TRUE(placeholder->isVisible());
    // Icons are drawn as characters of an icon font, so an icon is recognised by comparing its
    // text with the glyph of the expected name.
    EXPECT_EQ(placeholder->property("text").toString(), IconSet::glyph(QStringLiteral("queue_music")));
    EXPECT_FALSE(shown(QStringLiteral("playlistDetailDownloadedChip")));

    graph_->preferences().downloadedOnlyFilter().setValue(true);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailDownloadedChip")); }));
    QQuickItem* chip = item(QStringLiteral("playlistDetailDownloadedChip"));
    EXPECT_EQ(chip->property("text").toString(), QStringLiteral("Downloaded"));
    QQuickItem* icon = item(QStringLiteral("playlistDetailDownloadedChipIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_EQ(icon->property("text").toString(), IconSet::glyph(QStringLiteral("download_done")));
    EXPECT_DOUBLE_EQ(icon->property("size").toDouble(), 18);
    const QString dir = binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window_->grabWindow().save(dir + QStringLiteral("/playlist_detail_downloaded_chip.png"));
}

// Checks the entries first in the model, which needs no open menu, and then in the menu on screen,
// where the separators drop out of the count. The removal is then made from the second Alpha's
// menu.
TEST_F(PlaylistDetailScreenQuickTest, ARowsMenuOffersWhatItsSongAllowsAndRemovesThatEntry)
{
    sql(QStringLiteral("INSERT INTO artists (id, name) VALUES ('ar1', 'Band')"));
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, artist_id) VALUES ('A', 'Alpha', 'Band', 'ar1'), "
                       "('B', 'Beta', 'Band', NULL)"));
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Menu"), {"A", "B", "A"}));
    open(id);
    const QString second = QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-1");
    ASSERT_TRUE(waitUntil([&] { return shown(second); }));
    // Lists the labels of the visible menu entries in tree order. With a non-null pointer it also
    // hands back the "Remove from Playlist" item; the pointer is left untouched when there is no
    // such entry.
    const auto menuTexts = [&](QQuickItem** remove) {
        QStringList labels;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                if (child->inherits("QQuickMenuItem") && child->isVisible()) {
                    labels << child->property("text").toString();
                    if (remove && labels.last() == QStringLiteral("Remove from Playlist")) {
                        *remove = child;
                    }
                }
                visit(child);
            }
        };
        visit(window_->contentItem()->parentItem() ? window_->contentItem()->parentItem() : window_->contentItem());
        return labels;
    };
    const auto rightClick = [&](const QString& name) {
        QQuickItem* row = item(name);
        QTest::mouseClick(window_.get(), Qt::RightButton, {},
                          row->mapToScene(QPointF(row->width() / 4, row->height() / 2)).toPoint());
    };
    // Beta has no artist id: no "Open Artist"; neither has an album.
    EXPECT_EQ(model_->songMenuEntries(1).size(), 8);
    QStringList beta;
    for (const QVariant& entry : model_->songMenuEntries(1)) {
        beta << entry.toMap().value(QStringLiteral("text")).toString();
    }
    EXPECT_EQ(beta, (QStringList{"Play Now", "Add to Queue", "Play Next", "", "Add to Playlist", "Download", "",
                                 "Remove from Playlist"}));

    // The second Alpha's menu at the pointer removes that entry only.
    rightClick(second);
    QQuickItem* remove = nullptr;
    // Alpha has an artist id, so "Open Artist" joins the 6 actions: 7 labels. Separators aren't
    // menu items by class and are not counted. Waiting for the full number keeps the test from
    // reading a menu that is still being filled.
    ASSERT_TRUE(waitUntil([&] { return menuTexts(&remove).size() == 7; })) << menuTexts(nullptr).join(',').toStdString();
    EXPECT_EQ(menuTexts(nullptr), (QStringList{"Play Now", "Add to Queue", "Play Next", "Open Artist", "Add to Playlist",
                                               "Download", "Remove from Playlist"}));
    ASSERT_NE(remove, nullptr);
    QObject* menu = window_->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    QTest::mouseClick(window_.get(), Qt::LeftButton, {},
                      remove->mapToScene(QPointF(remove->width() / 2, remove->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("playlistDetailOwnerLine")) == QStringLiteral("On This Device \u00B7 2 songs"); }));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"), {id}),
              (QStringList{"A", "B"}));
}

TEST_F(PlaylistDetailScreenQuickTest, DownloadQueuesTheVisibleSongsForThePlaylistInTheRememberedQuality)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('A', 'Alpha', 'Band'), ('B', 'Beta', 'Band')"));
    // With a quality stored and marked as already asked for, the one click on the button is
    // expected to be enough. This is an UPDATE, so it relies on the settings row being there
    // already.
    sql(QStringLiteral("UPDATE app_settings SET download_quality_mode = 'original', download_quality_prompted = 1"));
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Down"), {"A", "B"}));
    // The page as the router makes it: its own item owns the model.
    engine_.rootContext()->setContextProperty(QStringLiteral("playlistScreens"), &screens_->playlists());
    engine_.rootContext()->setContextProperty(QStringLiteral("playlistId"), id);
    QString error;
    window_ = loadTestWindow(engine_,
                             QStringLiteral("PlaylistDetailScreen { id: page; anchors.fill: parent; "
                                            "model: playlistScreens.createPlaylistDetailScreen(page, {id: playlistId}) }"),
                             1280, 800, QStringLiteral("#202020"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistEntry-") + id + QStringLiteral("-B-0")); }));
    click(QStringLiteral("playlistDetailDownload"));
    // Queueing goes on after the click returns, hence the wait. On failure the message lists the
    // whole queue with each song's playlist, "-" standing for none, which tells an empty queue
    // from songs queued without the playlist.
    EXPECT_TRUE(waitUntil([&] {
        return texts(QStringLiteral("SELECT song_id FROM download_queue WHERE playlist_id = ? ORDER BY song_id"), {id})
            == QStringList{"A", "B"};
    })) << texts(QStringLiteral("SELECT song_id || ' ' || IFNULL(playlist_id, '-') FROM download_queue"), {}).join(';').toStdString();
}

// The playlist is "A, B, A" and the press lands on A-1, its last row. The result "A, B" shows that
// the sheet kept hold of the entry pressed, not just of its song.
TEST_F(PlaylistDetailScreenQuickTest, ALongPressOpensTheSheetOfThatEntryWhichRemovesIt)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name) VALUES ('A', 'Alpha', 'Band', 'Disc'), "
                       "('B', 'Beta', 'Band', NULL)"));
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Sheet"), {"A", "B", "A"}));
    open(id);
    const QString last = QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-1");
    ASSERT_TRUE(waitUntil([&] { return shown(last); }));
    QQuickItem* row = item(last);
    const QPoint at = row->mapToScene(QPointF(row->width() / 4, row->height() / 2)).toPoint();
    // Press and release are sent apart, with a wait between them; a mouseClick would let go at
    // once.
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
    // Held until the sheet is there: a press and hold, not a tap.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistSongSheet-removeFromPlaylist")); }));
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
    QObject* sheet = window_->findChild<QObject*>(QStringLiteral("playlistSongSheet"));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
    // No album id: no "Go to Album"; nor an artist id: no "Open Artist".
    EXPECT_FALSE(item(QStringLiteral("playlistSongSheet-openAlbum")));
    EXPECT_FALSE(item(QStringLiteral("playlistSongSheet-openArtist")));
    EXPECT_TRUE(shown(QStringLiteral("playlistSongSheet-download")));
    // The sheet scrolls when it is longer than its room: to its end.
    QObject* content = sheet->property("contentItem").value<QObject*>();
    ASSERT_NE(content, nullptr);
    // The end lies at the content's height less the room for it, and never below 0: 500 in a room
    // of 400 scrolls to 100, 300 in the same room stays at 0. Without this the action could lie
    // outside the visible part, and click() would send its event to a point where the action can't
    // be hit.
    content->setProperty("contentY", std::max(0.0, content->property("contentHeight").toDouble()
                                                       - content->property("height").toDouble()));
    click(QStringLiteral("playlistSongSheet-removeFromPlaylist"));
    ASSERT_TRUE(waitUntil([&] {
        return texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"), {id})
            == QStringList{"A", "B"};
    }));
}

// The id matches no row. Its slash and spaces have to reach the model unchanged, and the page must
// settle on "not found" instead of waiting for a playlist that doesn't come.
TEST_F(PlaylistDetailScreenQuickTest, AMissingPlaylistSaysSoAndOffersTheWayBack)
{
    open(QStringLiteral("gone/with spaces"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailNotFound")); }));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailNotFoundTitle")), QStringLiteral("Playlist Not Found"));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailNotFoundMessage")), QStringLiteral("It may have been deleted."));
    EXPECT_TRUE(shown(QStringLiteral("playlist-detail-back-to-library")));
    // Outlined, with the library icon before its label.
    QQuickItem* back = item(QStringLiteral("playlist-detail-back-to-library"));
    EXPECT_EQ(back->property("kind").toString(), QStringLiteral("outlined"));
    EXPECT_EQ(back->property("iconName").toString(), QStringLiteral("library_music"));
    EXPECT_TRUE(shown(QStringLiteral("playlist-detail-back-to-libraryIcon")));
    EXPECT_FALSE(shown(QStringLiteral("playlistDetailList")));
    EXPECT_TRUE(shown(QStringLiteral("playlistDetailTitleBar")));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailTitleBar")), QStringLiteral("Playlist"));
}

// The header by the window's height class: a short window gets the small
// cover, the smaller name and tighter gaps.
TEST_F(PlaylistDetailScreenQuickTest, TheHeaderTightensInAShortWindow)
{
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Heights")));
    // side is the cover's width, coverGap the space between the cover's right edge and the texts,
    // both in pixels. Only the short window differs in gap and name size; the tall one differs
    // from the regular one in its cover alone.
    const struct {
        const char* name;
        int height;
        qreal side;
        qreal coverGap;
        int namePixels;
    } cases[] = {
        {"short", 700, 140, 12, 24},
        {"regular", 800, 200, 20, 28},
        {"tall", 1000, 220, 20, 28},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Window before holder: the old page must be gone when its model is deleted.
        window_.reset();
        holder_.reset();
        open(id, c.height);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailName")); }));
        window_->grabWindow();
        QQuickItem* cover = item(QStringLiteral("playlistDetailCoverBox"));
        QQuickItem* texts = item(QStringLiteral("playlistDetailHeaderTexts"));
        EXPECT_EQ(cover->width(), c.side);
        // From the cover's right edge to the texts' left edge. For a cover 140 wide at x 0, texts
        // at x 152 give the 12 expected in the short window.
        EXPECT_EQ(texts->x() - (cover->x() + cover->width()), c.coverGap);
        EXPECT_EQ(item(QStringLiteral("playlistDetailName"))->property("font").value<QFont>().pixelSize(), c.namePixels);
    }
}

TEST_F(PlaylistDetailScreenQuickTest, AnEmptyPlaylistsStateFillsTheListWhichAPullRefreshes)
{
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Empty")));
    open(id);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailNoTracks")); }));
    EXPECT_FALSE(shown(QStringLiteral("playlistDetailLoadingOutline")));
    QQuickItem* list = item(QStringLiteral("playlistDetailList"));
    QQuickItem* empty = item(QStringLiteral("playlistDetailNoTracks"));
    // Below the header, the state takes the rest of the page's height.
    ASSERT_TRUE(waitUntil([&] {
        // The bottom edge in the list's own coordinates, which should meet the list's height to
        // within a pixel. The minimum height rules out a state squeezed flat at the bottom edge.
        const qreal bottom = empty->mapToItem(list, QPointF(0, empty->height())).y();
        return empty->height() > 150 && qAbs(bottom - list->height()) < 1;
    })) << empty->height() << " high, ending at " << empty->mapToItem(list, QPointF(0, empty->height())).y();

    // A pull down from the top runs the refresh, short as the list is.
    auto* refresh = qobject_cast<RefreshIndicatorState*>(model_->refreshState());
    ASSERT_NE(refresh, nullptr);
    // A refresh can start and end between two looks of waitUntil. The flag is set from the change
    // signal and stays set, so even a very short run is noticed.
    bool ran = false;
    const QMetaObject::Connection watch =
        QObject::connect(refresh, &RefreshIndicatorState::changed, refresh, [&] { ran = ran || refresh->running(); });
    const auto running = [refresh] { return refresh->running(); };
    QPoint at = list->mapToScene(QPointF(list->width() / 2, 40)).toPoint();
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
    // Pulls 15 px at a time and stops as soon as the indicator has triggered, or after 40 steps,
    // that is 600 px, so a pull that never triggers fails the check below instead of looping on.
    for (int step = 0; step < 40 && !refresh->triggered(); ++step) {
        at.ry() += 15;
        QTest::mouseMove(window_.get(), at);
    }
    // Checked while the button is still down, as the trigger belongs to the pull and the refresh
    // is waited for only after the release.
    EXPECT_TRUE(refresh->triggered()) << "pulled " << refresh->pull();
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
    EXPECT_TRUE(waitUntil([&] { return ran; }));
    // The run is left to finish, so that teardown doesn't start in the middle of a refresh.
    EXPECT_TRUE(waitUntil([&] { return !running() && !refresh->refreshing(); }));
    // The lambda refers to the local "ran", while the indicator lives on into TearDown. A change
    // signalled after this body has returned would write to a variable that no longer exists.
    QObject::disconnect(watch);
}

// Moving the open device playlist to the server puts the server playlist's
// page in its place; with another page on top nothing moves.
TEST_F(PlaylistDetailScreenQuickTest, AMovedPlaylistsPageGivesItsPlaceToTheServerPlaylist)
{
    AppRouter& router = state_->appRouter();
    // The session settled, then shown as signed in.
    runTask(AppSettingsDao(db()).setOnboardingVersion());
    ASSERT_TRUE(waitUntil([&] {
        const SessionRedirectInputs& in = router.redirectInputs();
        return state_->sessionPhase() != SessionRoutePhase::loading && in.onboardingRequired == false
            && in.cacheUpgradeRequired == false;
    }));
    // Set only after the wait above, when the session's own start has settled, so that it isn't
    // still changing these inputs while the test navigates.
    router.setRedirectInputs({SessionRoutePhase::ready, false, false});
    // Contains a space and a slash, so the location has to escape the id and the route's parameter
    // has to give it back whole.
    const QString serverId = QStringLiteral("srv 9/x");
    struct Case {
        const char* name;
        bool albumOnTop;
    };
    for (const Case c : {Case{"the page on top", false}, Case{"an album above it", true}}) {
        SCOPED_TRACE(c.name);
        window_.reset();
        holder_.reset();
        const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mix")));
        router.go(playlistLocation(id));
        open(id);
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailNoTracks")); }));
        if (c.albumOnTop) {
            router.push(albumLocation(QStringLiteral("al-1")));
        }
        // A copy on purpose: the router changes its configuration below, and the old page key is
        // still needed for comparison.
        const RouteConfiguration before = router.configuration();
        // Recording the move is the only trigger; the test makes no call to the router itself.
        graph_->playlistSearch().playlists().rememberMovedToServer(id, serverId);
        if (c.albumOnTop) {
            EXPECT_EQ(router.configuration(), before);
            continue;
        }
        // Still two pages, the library and the playlist. A third would mean that the server
        // playlist had been pushed on top of the old page.
        const QList<PageMatch>& pages = router.configuration().pages;
        ASSERT_EQ(pages.size(), 2);
        // Another page key: the shell's stack builds the server playlist's page.
        EXPECT_NE(pages.last().pageKey, before.pages.last().pageKey);
        EXPECT_EQ(pages.last().route, RouteId::playlist);
        EXPECT_EQ(pages.last().params.value(QStringLiteral("id")), serverId);
        EXPECT_EQ(router.configuration().effectiveLocation(), playlistLocation(serverId));
        // One step back must lead to the library, not to the device playlist that has moved.
        router.pop();
        EXPECT_EQ(router.location(), QStringLiteral("/library"));
    }
}

// "Back to Library" of a missing playlist in the real shell goes through the
// navigator: one page back, then the library, also for a page opened from
// another branch (a plain step back would end on that branch).
class PlaylistDetailShellTest : public TarloAppWindow {};

// The second case is the telling one: the playlist is reached from the search branch, and the
// button must still end in the library. Both the location and the branch are checked.
TEST_F(PlaylistDetailShellTest, BackToLibraryStepsBackThenShowsTheLibrary)
{
    openShell(Engine::readyAtOnce);
    const struct {
        const char* name;
        const char* from;
        const char* page;
    } cases[] = {
        {"from the library", "/library", "libraryScreen"},
        {"from search", "/search", "searchScreen"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state_->router()->go(QString::fromLatin1(c.from));
        ASSERT_TRUE(waitUntil([&] { return shown(c.page); }));
        state_->nav()->go(QStringLiteral("/library/playlists/gone"));
        ASSERT_TRUE(waitUntil([&] { return shown("playlist-detail-back-to-library"); }));
        // The stack takes no clicks while the page comes in.
        ASSERT_TRUE(waitUntil([&] { return !shown(c.page) && !shown("libraryScreen"); }));
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("playlist-detail-back-to-library"));
        ASSERT_TRUE(waitUntil([&] {
            return state_->router()->location() == QStringLiteral("/library")
                && state_->appRouter().configuration().branch == ShellBranch::library;
        })) << state_->router()->location().toStdString();
    }
    // The page is gone from the search branch too.
    state_->appRouter().switchBranch(ShellBranch::search, false);
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/search"));
}

// The add-to-playlist sheet lists a long playlist name on one line, cut
// with an ellipsis, above its subtitle.
TEST_F(PlaylistDetailShellTest, TheAddToPlaylistSheetCutsALongNameOnOneLine)
{
    openShell(Engine::readyAtOnce);
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Song')")));
    const QString name = QStringLiteral("A playlist whose name runs on and on, far past the width of the sheet it is listed in");
    const QString id = runTask(graph_->playlistSearch().actions().create(name));
    ui_->screens().playlists().showAddToPlaylistSheet(find("appShell"), {QStringLiteral("s1")});
    // Kept in a named variable because constData() points into it, both in the wait and in the
    // lookup after it.
    const QByteArray rowName = ("addToPlaylistRow-" + id).toUtf8();
    ASSERT_TRUE(waitUntil([&] { return findAnywhere(rowName.constData()) != nullptr; }));
    QQuickItem* row = findAnywhere(rowName.constData());
    QQuickItem* title = findItem(row, QStringLiteral("desktopListRowTitle"));
    ASSERT_NE(title, nullptr);
    // Line count and truncation mean something only once the title has its text and a width, so
    // both are waited for. The text property keeps the full name; the cut is in the drawing alone.
    ASSERT_TRUE(waitUntil([&] { return title->width() > 0 && title->property("text").toString() == name; }));
    EXPECT_EQ(title->property("lineCount").toInt(), 1);
    EXPECT_TRUE(title->property("truncated").toBool());
    EXPECT_EQ(row->property("subtitle").toString(), QStringLiteral("On This Device \u00B7 No songs"));
    grab(QStringLiteral("add-to-playlist-long-name"));
}

} // namespace
} // namespace tarlo::test
