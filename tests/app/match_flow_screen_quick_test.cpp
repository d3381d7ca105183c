// The match flow screen in an offscreen window over a real database: a
// flow made by "New Flow", renamed and switched off through its card, and
// deleted after its confirmation.

#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/app_state_wiring.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/match_flow_screens.h"
#include "database/daos/match_flow_dao.h"
#include "database/tarlo_database.h"
#include "quick_items.h"
#include "routing/app_router.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Wires a graph, the app state and the screen factories over a real database, then loads one QML
// snippet per test and drives it with synthetic mouse events. The QML reaches the factories
// through a context property, and items are looked up by name. Effects show up some event-loop
// turns after a click, so the tests poll for them with waitUntil, then compare the items on screen
// with rows read by SQL from the same database.
class MatchFlowScreenQuickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        // Built in order of dependence: the state takes its dependencies from the graph, and the
        // screens hold on to both.
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        state_ = std::make_unique<TarloAppState>(tarloAppStateDepsOf(*graph_), TarloAppState::Inputs{});
        screens_ = std::make_unique<AppScreens>(*graph_, *state_);
    }
    void TearDown() override
    {
        // Undone in reverse order: the window's items use models made by the screens, so the
        // window goes first. The graph is still needed after the reset of the state, because its
        // dispose task has to run to the end.
        window_.reset();
        screens_.reset();
        state_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    // Returns the first column of each row as text, so an integer column compares as a string,
    // such as "0" for a flow that is off. The values bind to the query's placeholders. Without an
    // ORDER BY the row order is up to SQLite, so queries that may give several rows need one.
    QStringList texts(const QString& query, SqlParams values = {})
    {
        const auto rows = runTask(db().select<QString>(query, values, [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    void open(int width)
    {
        // Must be set before the snippet loads, as its model binding looks up this name while the
        // screen is being created.
        engine_.rootContext()->setContextProperty(QStringLiteral("matchFlowScreens"), &screens_->matchFlow());
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("MatchFlowScreen { id: flows; anchors.fill: parent; "
                                                "model: matchFlowScreens.createMatchFlowScreen(flows) }"),
                                 width, 700, QStringLiteral("#202020"), &error);
        // A failed ASSERT returns from this helper only, not from the test. Callers therefore
        // check HasFatalFailure() after open() before they touch the window.
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* root() const
    {
        // Begins one level up if the content item has a parent, so that the content item's
        // siblings are searched as well.
        QQuickItem* content = window_->contentItem();
        return content->parentItem() ? content->parentItem() : content;
    }
    QQuickItem* item(const QString& name) const { return findItem(root(), name); }
    // Looks at the visible flag of the item and its ancestors. An item that isn't found skips the
    // loop and gives false, so this can be polled before the item exists. Opacity, clipping and
    // position don't count: an item scrolled out of the window still passes.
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
    QPoint centreOf(QQuickItem* target) const
    {
        // Scene coordinates are what the mouse events take. An unscaled item at (10, 20) sized 25
        // by 10 has its centre at (22.5, 25), which toPoint() rounds to (23, 25).
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        // The centre is worked out after the wait, as the item may not have existed before it.
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(item(name)));
    }
    // The visible items of the open menu, by their text.
    QQuickItem* menuItem(const QString& text) const
    {
        QQuickItem* found = nullptr;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                // The class is matched by its name because QQuickMenuItem belongs to Qt's private
                // API; inherits() accepts types derived from it too.
                if (child->inherits("QQuickMenuItem") && child->isVisible()
                    && child->property("text").toString() == text) {
                    // The walk goes on after a match, so if two visible items share a text the one
                    // visited last is returned.
                    found = child;
                }
                visit(child);
            }
        };
        visit(root());
        return found;
    }
    void choose(const QString& text)
    {
        ASSERT_TRUE(waitUntil([&] { return menuItem(text) != nullptr; })) << "no menu item " << text.toStdString();
        // A menu is a popup, which is a QObject but not an Item, so the item search can't find it
        // and the window's object tree is searched instead.
        QObject* menu = window_->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
        ASSERT_NE(menu, nullptr);
        // "opened" turns true once the enter transition is over. A click sent earlier could be
        // aimed at an item that is still moving.
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(menuItem(text)));
    }

    FreshHome home_;
    // Members are destroyed in reverse order, so the connections outlive the graph built on them
    // and the engine outlives the window it loaded.
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<TarloAppState> state_;
    std::unique_ptr<AppScreens> screens_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

// Each step builds on the state the one before left behind. Only one flow exists at a time, which
// is why the queries need no WHERE clause.
TEST_F(MatchFlowScreenQuickTest, ACardIsMadeRenamedSwitchedOffAndDeleted)
{
    open(1000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowEmpty")); }));
    click(QStringLiteral("matchFlowNewFlow"));
    QStringList ids;
    // The id is made by the app, so it is read back from the table. The assignment inside the
    // predicate leaves the rows of the last poll in ids, and the size check makes front() valid.
    ASSERT_TRUE(waitUntil([&] { return (ids = texts(QStringLiteral("SELECT id FROM match_flows"))).size() == 1; }));
    const QString id = ids.front();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowCard-") + id); }));
    EXPECT_EQ(item(QStringLiteral("matchFlowName-") + id)->property("text").toString(), QStringLiteral("New Flow"));
    EXPECT_EQ(item(QStringLiteral("matchFlowCount-") + id)->property("text").toString(), QStringLiteral("No songs"));

    // Rename through the card's menu; the stored name is trimmed.
    click(QStringLiteral("matchFlowMenu-") + id);
    choose(QStringLiteral("Rename"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowRenameField")); }));
    QQuickItem* field = item(QStringLiteral("matchFlowRenameField"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("New Flow"));
    // The field is labelled, not left with a placeholder that never shows.
    ASSERT_TRUE(shown(QStringLiteral("matchFlowRenameLabel")));
    EXPECT_EQ(item(QStringLiteral("matchFlowRenameLabel"))->property("text").toString(), QStringLiteral("Flow Name"));
    // The spaces on both sides are the point: the row has to end up as "Evening", without them.
    field->setProperty("text", QStringLiteral("  Evening  "));
    click(QStringLiteral("matchFlowRenameSave"));
    ASSERT_TRUE(waitUntil([&] { return texts(QStringLiteral("SELECT name FROM match_flows")) == QStringList{"Evening"}; }));
    // The label is awaited separately from the row, since the card may catch up a little after the
    // database write.
    ASSERT_TRUE(waitUntil([&] {
        return item(QStringLiteral("matchFlowName-") + id)->property("text").toString() == QStringLiteral("Evening");
    }));

    // Expanded, then switched off: collapsed and stored off.
    click(QStringLiteral("matchFlowExpand-") + id);
    // The add button doubles as the sign that the card is expanded; the collapse is judged by the
    // same button further down.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowAddSong-") + id); }));
    // "Add Song" pushes the flow's song search through the app's navigator.
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    click(QStringLiteral("matchFlowAddSong-") + id);
    ASSERT_TRUE(waitUntil([&] {
        return state_->router()->location() == QStringLiteral("/settings/playback/match-flow/") + id + QStringLiteral("/search");
    })) << state_->router()->location().toStdString();
    // The window holds nothing but this screen, so the push above changed the router's location
    // without replacing the card, and its switch can still be clicked.
    click(QStringLiteral("matchFlowSwitch-") + id);
    ASSERT_TRUE(waitUntil([&] { return texts(QStringLiteral("SELECT enabled FROM match_flows")) == QStringList{"0"}; }));
    // Checked once, without a wait: by the time the row is stored as off, the card must already be
    // collapsed.
    EXPECT_FALSE(shown(QStringLiteral("matchFlowAddSong-") + id));

    // Delete asks first, with the shared question: Cancel keeps the flow.
    click(QStringLiteral("matchFlowMenu-") + id);
    choose(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowDeleteConfirmMessage")); }));
    EXPECT_EQ(item(QStringLiteral("matchFlowDeleteConfirmMessage"))->property("text").toString(),
              QStringLiteral("Delete \u201CEvening\u201D and its song order?"));
    QObject* question = window_->findChild<QObject*>(QStringLiteral("matchFlowDeleteDialog"));
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->property("title").toString(), QStringLiteral("Delete Flow?"));
    QQuickItem* confirm = item(QStringLiteral("matchFlowDeleteConfirm"));
    EXPECT_EQ(confirm->property("text").toString(), QStringLiteral("Delete"));
    EXPECT_EQ(confirm->property("kind").toString(), QStringLiteral("filled"));
    EXPECT_FALSE(confirm->property("destructive").toBool());
    EXPECT_EQ(item(QStringLiteral("matchFlowDeleteConfirmCancel"))->property("text").toString(), QStringLiteral("Cancel"));
    click(QStringLiteral("matchFlowDeleteConfirmCancel"));
    // The question has to be gone before the menu is clicked again, and the row is checked only
    // after that, when Cancel has taken effect.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("matchFlowDeleteConfirmMessage")); }));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM match_flows")), QStringList{id});

    click(QStringLiteral("matchFlowMenu-") + id);
    choose(QStringLiteral("Delete"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowDeleteConfirm")); }));
    click(QStringLiteral("matchFlowDeleteConfirm"));
    ASSERT_TRUE(waitUntil([&] { return texts(QStringLiteral("SELECT id FROM match_flows")).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowEmpty")); }));
}

TEST_F(MatchFlowScreenQuickTest, TheSongSearchListsSongsByTitleAndATapAddsTheMaster)
{
    // Beta goes in before Alpha, so a list in insertion order would fail the position check below.
    runTask(db().execute(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('b', 'Beta', 'Band'), "
                                        "('a', 'Alpha', 'Band')")));
    const QString flow = runTask(MatchFlowDao(db()).createFlow());
    engine_.rootContext()->setContextProperty(QStringLiteral("matchFlowScreens"), &screens_->matchFlow());
    // The id is passed as a context property, which keeps the QML text constant. In {flowId:
    // flowId} the first name is the key and the second reads this property.
    engine_.rootContext()->setContextProperty(QStringLiteral("flowId"), flow);
    QString error;
    window_ = loadTestWindow(engine_,
                             QStringLiteral("MatchFlowSongSearchScreen { id: songs; anchors.fill: parent; "
                                            "model: matchFlowScreens.createMatchFlowSongSearchScreen(songs, {flowId: flowId}) }"),
                             1000, 700, QStringLiteral("#202020"), &error);
    ASSERT_NE(window_, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowSongSearch-a")); }));
    // The field leads with its search icon.
    ASSERT_TRUE(shown(QStringLiteral("matchFlowSongSearchField-icon")));
    EXPECT_EQ(item(QStringLiteral("matchFlowSongSearchField-icon"))->property("name").toString(), QStringLiteral("search"));
    // An empty point maps to the item's top left corner, so the smaller y is the row higher up.
    EXPECT_LT(item(QStringLiteral("matchFlowSongSearch-a"))->mapToScene({}).y(),
              item(QStringLiteral("matchFlowSongSearch-b"))->mapToScene({}).y());
    click(QStringLiteral("matchFlowSongSearch-b"));
    EXPECT_TRUE(waitUntil([&] {
        // Joins id and position into one string: the first song added to an empty flow gives
        // "b:0". Comparing whole lists also proves that no second row was added.
        return texts(QStringLiteral("SELECT song_id || ':' || sort_order FROM match_flow_songs WHERE flow_id = ?"), {flow})
            == QStringList{"b:0"};
    }));
}

TEST_F(MatchFlowScreenQuickTest, ADraggedSongIsRaisedOverTheOthersAtFullWidth)
{
    runTask(db().execute(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('a', 'Alpha', 'Band'), "
                                        "('b', 'Beta', 'Band')")));
    const QString flow = runTask(MatchFlowDao(db()).createFlow());
    // Added one after the other, so a gets the lower sort order and b is the row that gets
    // dragged.
    for (const char* song : {"a", "b"}) {
        runTask(MatchFlowDao(db()).addSong(flow, QLatin1String(song)));
    }
    open(1000);
    ASSERT_FALSE(HasFatalFailure());
    click(QStringLiteral("matchFlowExpand-") + flow);
    const QString row = QStringLiteral("matchFlowSong-") + flow + QStringLiteral("-b");
    const QString handle = QStringLiteral("matchFlowDragHandle-") + flow + QStringLiteral("-b");
    ASSERT_TRUE(waitUntil([&] { return shown(row) && shown(handle); }));
    EXPECT_FALSE(shown(QStringLiteral("matchFlowSongShadow-b")));
    // Pressed and held without a move: the press alone has to raise the row, and the checks that
    // follow run while the button is down.
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, centreOf(item(handle)));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("matchFlowSongShadow-b")); }));
    // Among siblings the higher z is drawn on top, so b covers a while it is held.
    EXPECT_GT(item(row)->z(), item(QStringLiteral("matchFlowSong-") + flow + QStringLiteral("-a"))->z());
    EXPECT_EQ(item(row)->width(), item(QStringLiteral("matchFlowSongs-") + flow)->width());
    // Released at the handle's current centre with no move in between, so the drop lands where the
    // drag began.
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, centreOf(item(handle)));
    EXPECT_TRUE(waitUntil([&] { return !shown(QStringLiteral("matchFlowSongShadow-b")); }));
    // Let go where it was: the order stays.
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM match_flow_songs WHERE flow_id = ? ORDER BY sort_order"), {flow}),
              (QStringList{"a", "b"}));
}

} // namespace
} // namespace tarlo::test
