// The library's playlists page in an offscreen window over the graph's
// playlist cells and actions on a real database: rows below 600 px and
// cards from there, and the edit and delete flows of an editable playlist
// through its "More Options" menu.

#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "app/wiring/app_state_wiring.h"
#include "app/wiring/app_screens.h"
#include "app/wiring/playlist_screens.h"
#include "common_widgets/refresh_pull_tracker.h"
#include "features/playlists/presentation/playlists_page_model.h"
#include "database/tarlo_database.h"
#include "features/playlists/data/playlist_actions.h"
#include "providers/playlist_search_cells.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/paths.h"
#include "support/task_runner.h"

#include <QQmlExpression>
#include <QDir>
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

// Loads the page into a test window through the "playlistScreens" context property, drives it with
// synthetic mouse events, and checks item geometry, item properties and database rows. The fixture
// builds the graph, the state and the screens in that order, each from the ones before it. open()
// has to succeed before any lookup, because item(), shown() and menuItem() search from the
// window's root. The tests' own database work runs to its end in runTask, while the page's
// reactions are polled with waitUntil. Tests that loop over sizes replace only the window, so the
// playlists written before the loop serve every case.
class PlaylistsPageQuickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        state_ = std::make_unique<TarloAppState>(tarloAppStateDepsOf(*graph_), TarloAppState::Inputs{});
        screens_ = std::make_unique<AppScreens>(*graph_, *state_);
    }
    void TearDown() override
    {
        // The reverse of SetUp. The window goes first, as its page holds a model made by the
        // screens; the graph is disposed last, when nothing built from it is left. dispose() is a
        // task, so it is run to its end here.
        window_.reset();
        screens_.reset();
        state_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    // Returns the first column of each row as text, in the order the query gives; further columns
    // are not read. `values` fill the query's "?" marks.
    QStringList texts(const QString& query, SqlParams values = {})
    {
        const auto rows = runTask(db().select<QString>(query, values, [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    void open(int width, int density = 0)
    {
        // Set before the load, because the page's pageModel binding calls playlistScreens while
        // the page is being created.
        engine_.rootContext()->setContextProperty(QStringLiteral("playlistScreens"), &screens_->playlists());
        QString error;
        window_ = loadTestWindow(engine_,
                                 QStringLiteral("PlaylistsPage { id: playlistsPage; anchors.fill: parent; "
                                                "Theme.density: %1; "
                                                "pageModel: playlistScreens.createPlaylistsPage(playlistsPage) }")
                                     .arg(density),
                                 width, 700, QStringLiteral("#202020"), &error);
        // A failed ASSERT returns from open() only, not from the test. That is why callers follow
        // open() with ASSERT_FALSE(HasFatalFailure()); without it they would go on with a null
        // window_.
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Starts one level above the content item where it has a parent, so that items standing beside
    // the content are found too.
    QQuickItem* root() const
    {
        QQuickItem* content = window_->contentItem();
        return content->parentItem() ? content->parentItem() : content;
    }
    QQuickItem* item(const QString& name) const { return findItem(root(), name); }
    // True when the item exists and neither it nor an ancestor is hidden. A name that is not found
    // skips the loop and gives false, so !shown(name) holds for a removed item as well as for a
    // hidden one. Position and opacity do not count: an item scrolled out of view is still
    // "shown".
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
    // Scene coordinates, which are what QTest takes for a position in the window. A 40 by 20 item
    // whose corner is at (100, 200) gives (120, 210).
    QPoint centreOf(QQuickItem* target) const
    {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    // Waits for the item first, since most targets appear only after an earlier step has taken
    // effect. The item is looked up again for the click, so no pointer is kept across the wait.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(item(name)));
    }
    // The visible items of the open menu, by their text.
    QQuickItem* menuItem(const QString& text) const
    {
        QQuickItem* found = nullptr;
        // A std::function, because the lambda has to call itself. The walk does not stop at a
        // match, so of several visible items with the same text the last one visited is returned.
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            for (QQuickItem* child : at->childItems()) {
                // Matches on the C++ class behind the control, so an item styled in QML, whose own
                // type derives from it, matches as well.
                if (child->inherits("QQuickMenuItem") && child->isVisible()
                    && child->property("text").toString() == text) {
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
        QObject* menu = window_->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
        ASSERT_NE(menu, nullptr);
        // "opened" turns true only when the popup's enter transition has finished. Clicking
        // earlier could aim at a position the item is still moving away from.
        ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(menuItem(text)));
    }

    // Members are destroyed in reverse order. The home and the connections are declared before the
    // graph that uses them and so outlive it; the engine is declared before the window and so
    // outlives the objects it created.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<TarloAppState> state_;
    std::unique_ptr<AppScreens> screens_;
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(PlaylistsPageQuickTest, RowsBelowSixHundredAndCardsUnderTitlesFromThere)
{
    const QString mine = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mine")));
    // Written straight into the table as a playlist that is not local and has another owner, which
    // makes it the one without a "More Options" button below.
    runTask(db().execute(QStringLiteral("INSERT INTO playlists (id, name, is_local, owner) VALUES "
                                        "('s1', 'Theirs', 0, 'someone')")));
    struct Case {
        int width;
        bool grid;
    };
    // 599 and 600 are the two sides of the switch between the forms, so a threshold moved by one
    // pixel fails here.
    for (const Case c : {Case{599, false}, Case{600, true}, Case{1000, true}}) {
        SCOPED_TRACE(c.width);
        open(c.width);
        ASSERT_FALSE(HasFatalFailure());
        const QString row = QStringLiteral("library-playlist-") + mine;
        ASSERT_TRUE(waitUntil([&] { return shown(row) && shown(QStringLiteral("library-playlist-s1")); }));
        EXPECT_EQ(shown(QStringLiteral("libraryPlaylistsGrid")), c.grid);
        EXPECT_EQ(shown(QStringLiteral("libraryPlaylistsList")), !c.grid);
        EXPECT_EQ(QQmlProperty::read(item(row), QStringLiteral("subtitle")).toString(),
                  QStringLiteral("On This Device \u00B7 No songs"));
        // Only an editable playlist has "More Options".
        EXPECT_TRUE(shown(QStringLiteral("library-playlist-more-") + mine));
        EXPECT_FALSE(shown(QStringLiteral("library-playlist-more-s1")));
        // A server playlist without artwork: a card falls back to the
        // queue-music icon, a row to the album icon.
        QQuickItem* cover = findItem(item(QStringLiteral("library-playlist-s1")), QStringLiteral("libraryPlaylistCover"));
        ASSERT_NE(cover, nullptr);
        EXPECT_EQ(cover->property("placeholderIcon").toString(),
                  c.grid ? QStringLiteral("queue_music") : QStringLiteral("album"));
        if (!c.grid) {
            // A narrow title stands 16 from the list's edges and above, 4 over its first row.
            QQuickItem* header = item(QStringLiteral("libraryPlaylistsHeader-header-0"));
            QQuickItem* list = item(QStringLiteral("libraryPlaylistsList"));
            ASSERT_TRUE(header && list);
            // The header's parent is the space the list gives the title. header->y() is relative
            // to it, so the last check measures what is left under the title: a slot 50 high with
            // a 30 high header at y 16 leaves 50 - (16 + 30) = 4.
            QQuickItem* slot = header->parentItem();
            EXPECT_NEAR(header->mapToScene({}).x() - list->mapToScene({}).x(), 16, 0.5);
            EXPECT_NEAR(header->width(), list->width() - 32, 0.5);
            EXPECT_NEAR(header->mapToScene({}).y() - slot->mapToScene({}).y(), 16, 0.5);
            EXPECT_NEAR(slot->height() - (header->y() + header->height()), 4, 0.5);
        }
        if (c.grid) {
            // Each title starts where its tiles start.
            QQuickItem* header = item(QStringLiteral("libraryPlaylistsHeader-header-0"));
            ASSERT_NE(header, nullptr);
            EXPECT_EQ(QQmlProperty::read(header, QStringLiteral("title")).toString(), QStringLiteral("Your Playlists"));
            // Polled rather than read once, because the tiles may still be moving to their places
            // when they first count as shown.
            ASSERT_TRUE(waitUntil([&] {
                return qAbs(header->mapToScene({}).x() - item(row)->mapToScene({}).x()) < 0.5;
            })) << header->mapToScene({}).x() << " vs " << item(row)->mapToScene({}).x();
            EXPECT_GT(item(row)->mapToScene({}).x(), 24 - 0.5);
        }
        // Closes this case's window before the next is loaded. Otherwise it would live until
        // open() assigns the new one, and two pages would exist side by side during the load.
        window_.reset();
    }
}

// Under compact density a narrow row is dense, 8 px shorter, with 40 px
// artwork; comfortable keeps 48.
TEST_F(PlaylistsPageQuickTest, CompactDensityMakesNarrowRowsDenseWithSmallerArtwork)
{
    const QString mine = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mine")));
    const QString row = QStringLiteral("library-playlist-") + mine;
    struct Case {
        int density;
        double side;
        bool dense;
    };
    // Set by the density 0 case and read by the density 1 case, so the order of the cases matters.
    // Swapped, the dense row would be compared with 0 - 16.
    double comfortableHeight = 0;
    for (const Case c : {Case{0, 48, false}, Case{1, 40, true}}) {
        SCOPED_TRACE(c.density);
        open(599, c.density);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(waitUntil([&] { return shown(row); }));
        QQuickItem* art = findItem(item(row), QStringLiteral("libraryPlaylistRowArtwork"));
        ASSERT_NE(art, nullptr);
        EXPECT_DOUBLE_EQ(art->width(), c.side);
        EXPECT_DOUBLE_EQ(art->height(), c.side);
        EXPECT_EQ(item(row)->property("dense").toBool(), c.dense);
        if (c.dense) {
            EXPECT_NEAR(item(row)->height(), comfortableHeight - 16, 0.5)
                << "8 px for the density and 8 for the smaller artwork";
        } else {
            comfortableHeight = item(row)->height();
        }
        window_.reset();
    }
}

// Cards in rows under two titles: each card's caption stays within its own
// row, clear of the cards below it and of the next section's title.
TEST_F(PlaylistsPageQuickTest, CardCaptionsStayClearOfTheNextRowAndTitle)
{
    QStringList mine;
    for (int i = 0; i < 7; ++i) {
        mine << runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mix %1").arg(i)));
    }
    runTask(db().execute(QStringLiteral("INSERT INTO playlists (id, name, is_local, owner, song_count) VALUES "
                                        "('s1', 'Theirs', 0, 'someone', 7)")));
    open(1000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] {
        return shown(QStringLiteral("library-playlist-") + mine.last()) && shown(QStringLiteral("library-playlist-s1"))
               && shown(QStringLiteral("libraryPlaylistsHeader-header-2"));
    }));
    // Boxes are in scene coordinates, so items with different parents can be compared.
    const auto box = [](QQuickItem* at) { return at->mapRectToScene(QRectF(0, 0, at->width(), at->height())); };
    // The lowest visible line of the card's caption.
    const auto captionBottom = [&](QQuickItem* card) {
        const QString subtitle = QQmlProperty::read(card, QStringLiteral("subtitle")).toString();
        // Stays -1 when no visible text equals the subtitle, which the ASSERT_GT below reports.
        // Hidden or fully transparent branches are skipped whole, so a caption kept but not
        // displayed does not count.
        double bottom = -1;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            if (!at->isVisible() || at->opacity() <= 0) {
                return;
            }
            if (at->inherits("QQuickText") && at->property("text").toString() == subtitle) {
                bottom = std::max(bottom, box(at).bottom());
            }
            for (QQuickItem* child : at->childItems()) {
                visit(child);
            }
        };
        visit(card);
        return bottom;
    };
    QList<QQuickItem*> cards;
    for (const QString& id : mine) {
        QQuickItem* card = item(QStringLiteral("library-playlist-") + id);
        ASSERT_NE(card, nullptr);
        cards << card;
    }
    QQuickItem* title = item(QStringLiteral("libraryPlaylistsHeader-header-2"));
    ASSERT_NE(title, nullptr) << "the other playlists' title";
    int below = 0;
    for (QQuickItem* upper : cards) {
        const double bottom = captionBottom(upper);
        ASSERT_GT(bottom, 0) << "no caption shown";
        EXPECT_LE(bottom, box(title).top() + 0.5);
        for (QQuickItem* lower : cards) {
            // Picks the cards further down in the same column: the left edges agree within 1 px
            // and the top is more than 1 px lower. This leaves out the card itself and its
            // neighbours in the row.
            if (box(lower).top() > box(upper).top() + 1 && qAbs(box(lower).left() - box(upper).left()) < 1) {
                ++below;
                EXPECT_LE(bottom, box(lower).top() + 0.5) << "a caption under the next row's card";
            }
        }
    }
    // With all cards in one row the inner check would never run and the test would pass without
    // having compared anything.
    EXPECT_GT(below, 0) << "the cards fill more than one row";
    const QString dir = binaryDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    window_->grabWindow().save(dir + QStringLiteral("/playlists_page_card_captions.png"));
}

TEST_F(PlaylistsPageQuickTest, MoreOptionsEditsAndDeletesThePlaylist)
{
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mix")));
    open(900);
    ASSERT_FALSE(HasFatalFailure());
    const QString more = QStringLiteral("library-playlist-more-") + id;
    // The card's overflow button is filled, not bare over the artwork.
    ASSERT_TRUE(waitUntil([&] { return shown(more); }));
    QQuickItem* moreFill = item(more)->property("background").value<QQuickItem*>();
    ASSERT_NE(moreFill, nullptr);
    EXPECT_GT(moreFill->property("color").value<QColor>().alpha(), 0);
    click(more);
    // Edit, a divider, then the deletion.
    QObject* menu = window_->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(waitUntil([&] { return menu->property("count").toInt() == 3; })) << menu->property("count").toInt();
    QQuickItem* divider = nullptr;
    // Called by name through the meta-object, as the menu is held here as a plain QObject. Index 1
    // is the second of the three entries. If the call fails, divider stays null and the next check
    // reports it.
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, divider), Q_ARG(int, 1));
    ASSERT_NE(divider, nullptr);
    EXPECT_TRUE(divider->inherits("QQuickMenuSeparator")) << divider->metaObject()->className();
    choose(QStringLiteral("Edit Playlist"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("editPlaylistName")); }));
    QQuickItem* field = item(QStringLiteral("editPlaylistName"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Mix"));
    // No server: the move cannot be chosen.
    QQuickItem* move = item(QStringLiteral("editPlaylistSaveOnServer"));
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->property("subtitle").toString(), QStringLiteral("Connect to the server to save this playlist on it."));
    EXPECT_FALSE(move->isEnabled());

    // Only spaces: the dialog stays and nothing changes.
    field->setProperty("text", QStringLiteral("   "));
    click(QStringLiteral("editPlaylistSave"));
    ASSERT_TRUE(shown(QStringLiteral("editPlaylistName")));
    field->setProperty("text", QStringLiteral("Road"));
    click(QStringLiteral("editPlaylistSave"));
    // The rename is checked in two places: first the stored row, then the title on the page, which
    // has to follow the change without being reloaded.
    ASSERT_TRUE(waitUntil([&] {
        return texts(QStringLiteral("SELECT name FROM playlists WHERE id = ?"), {id}) == QStringList{"Road"};
    }));
    ASSERT_TRUE(waitUntil([&] {
        return QQmlProperty::read(item(QStringLiteral("library-playlist-") + id), QStringLiteral("title")).toString()
            == QStringLiteral("Road");
    }));

    // Delete asks first; Cancel keeps it, the button deletes it.
    click(more);
    choose(QStringLiteral("Delete Playlist?"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("deletePlaylistMessage")); }));
    EXPECT_EQ(item(QStringLiteral("deletePlaylistMessage"))->property("text").toString(),
              QStringLiteral("This will permanently delete \"Road\" from this device. It is not saved on your server."));
    click(QStringLiteral("deletePlaylistCancel"));
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("deletePlaylistMessage")); }));
    EXPECT_EQ(texts(QStringLiteral("SELECT id FROM playlists")), QStringList{id});
    click(more);
    choose(QStringLiteral("Delete Playlist?"));
    // The confirm of a destructive question is filled in the error colour.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("deletePlaylistConfirm")); }));
    QQuickItem* confirm = item(QStringLiteral("deletePlaylistConfirm"));
    auto* fill = confirm->property("background").value<QQuickItem*>();
    ASSERT_NE(fill, nullptr);
    // Evaluated in the button's own QML context, so the expected colour comes from the theme in
    // force and not from a fixed value.
    QQmlExpression error(qmlContext(confirm), confirm, QStringLiteral("Theme.colors.error"));
    EXPECT_EQ(fill->property("color").value<QColor>(), error.evaluate().value<QColor>());
    click(QStringLiteral("deletePlaylistConfirm"));
    ASSERT_TRUE(waitUntil([&] { return texts(QStringLiteral("SELECT id FROM playlists")).isEmpty(); }));
    EXPECT_TRUE(waitUntil([&] { return shown(QStringLiteral("libraryPlaylistsEmpty")); }));
}

TEST_F(PlaylistsPageQuickTest, APullOnEitherFormRunsTheHeaderRefresh)
{
    const QString mine = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mine")));
    for (const int width : {500, 900}) {
        SCOPED_TRACE(width);
        open(width);
        ASSERT_FALSE(HasFatalFailure());
        const QString row = QStringLiteral("library-playlist-") + mine;
        ASSERT_TRUE(waitUntil([&] { return shown(row); }));
        auto* page = qobject_cast<PlaylistsPageModel*>(
            QQmlProperty::read(item(QStringLiteral("libraryPlaylistsPage")), QStringLiteral("pageModel")).value<QObject*>());
        ASSERT_NE(page, nullptr);
        auto* refresh = qobject_cast<RefreshIndicatorState*>(page->refreshState());
        ASSERT_NE(refresh, nullptr);
        bool ran = false;
        // The refresh can start and finish between two polls, so running() is noted on each change
        // instead of being sampled later.
        const QMetaObject::Connection watch =
            QObject::connect(refresh, &RefreshIndicatorState::changed, refresh, [&] { ran = ran || refresh->running(); });
        // Pressed beside the row, where the list itself takes the drag.
        QPoint at(window_->width() / 2, 40);
        QTest::mousePress(window_.get(), Qt::LeftButton, {}, at);
        // At most 40 moves of 15 px, from y 40 down to 640, which stays inside the 700 px window.
        // The pull stops as soon as it has triggered.
        for (int step = 0; step < 40 && !refresh->triggered(); ++step) {
            at.ry() += 15;
            QTest::mouseMove(window_.get(), at);
        }
        EXPECT_TRUE(refresh->triggered()) << "pulled " << refresh->pull();
        QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, at);
        EXPECT_TRUE(waitUntil([&] { return ran; }));
        EXPECT_TRUE(waitUntil([&] { return !refresh->running() && !refresh->refreshing(); }));
        // The lambda holds a reference to `ran`, which ends with this iteration, so the connection
        // must not outlive it.
        QObject::disconnect(watch);
        window_.reset();
    }
}

TEST_F(PlaylistsPageQuickTest, TheGridBuildsTheCardsOnScreenNotTheWholeList)
{
    for (int n = 0; n < 300; ++n) {
        // The number is padded to three digits, giving p000 to p299, so every id starts with "p"
        // and sorts in numeric order.
        runTask(db().execute(QStringLiteral("INSERT INTO playlists (id, name, is_local, owner) VALUES (?, ?, 0, 'someone')"),
                             {QStringLiteral("p%1").arg(n, 3, 10, QLatin1Char('0')),
                              QStringLiteral("Playlist %1").arg(n, 3, 10, QLatin1Char('0'))}));
    }
    open(1000);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("library-playlist-p000")); }));
    int cards = 0;
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
        for (QQuickItem* child : at->childItems()) {
            // The trailing "p" limits the count to the cards of these ids. Visibility is not
            // asked, so cards built outside the visible part count too, and the limit of 100
            // leaves room for them.
            cards += child->objectName().startsWith(QLatin1String("library-playlist-p")) ? 1 : 0;
            visit(child);
        }
    };
    visit(item(QStringLiteral("libraryPlaylistsGrid")));
    EXPECT_GT(cards, 0);
    EXPECT_LT(cards, 100) << "of 300 cards";
}

} // namespace
} // namespace tarlo::test
