// The review of unavailable items in an offscreen window over its
// view-model on a real database with two servers' rows: keep, remove from
// liked after the question, and the relink with its preview, pressed by
// objectName.

#include "../providers/graph_test_support.h"
#include "app/wiring/library_screens.h"
#include "app/root/tarlo_app_state.h"
#include "database/tarlo_database.h"
#include "features/library/presentation/unavailable_review_screen_model.h"
#include "features/server/data/server_config_notifier.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/task_runner.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo::test {
namespace {

// Every test gets its own graph, database and window. A test inserts its rows first, then calls
// open(), presses items by objectName and reads the outcome back with SQL, so both the screen and
// the stored rows are checked.
class UnavailableReviewScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        ServerConfigModel server;
        server.name = QStringLiteral("Home");
        server.url = QStringLiteral("http://127.0.0.1:9");
        server.username = QStringLiteral("ann");
        server.password = QStringLiteral("secret");
        server.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(server));
        // The model and its optional id are both waited for, because the next line dereferences
        // them. If the wait fails, gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().model() && graph_->serverConfigState().model()->id; }));
        serverId_ = *graph_->serverConfigState().model()->id;
        // A second server's rows share the table.
        sql(QStringLiteral("INSERT INTO server_config (id, name, url, username, api_version) "
                           "VALUES (?, 'Other', 'http://127.0.0.1:8', 'bob', '1.16.1')"),
            {qint64(serverId_ + 1)});
    }
    void TearDown() override
    {
        // The order matters: the window's items are bound to the model, and the model was built
        // from the graph's dependencies. So the window goes first, then the model, and the graph
        // is disposed last.
        window_.reset();
        model_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    void sql(const QString& text, SqlParams values = {}) { runTask(db().execute(text, values)); }
    // Reads the first column of the first row, or -1 when no row matches. A count(*) query gives a
    // row even for an empty table, so there 0 means nothing was found. A query on a single row can
    // tell a missing row (-1) from a false condition (0).
    qint64 scalar(const QString& query)
    {
        const auto rows = runTask(db().select<qint64>(query, {}, [](const Statement& row) { return row.columnInt64(0); }));
        return rows.empty() ? -1 : rows.front();
    }
    // A missing row gives a null string, which Qt compares equal to an empty one. Callers
    // therefore compare with a text that is not empty, so that an absent row fails the check.
    QString scalarText(const QString& query)
    {
        const auto rows = runTask(db().select<QString>(query, {}, [](const Statement& row) { return row.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    }
    // Adds one entry to the review table. Empty candidates are stored as SQL NULL, not as an empty
    // text. The disposition is left to the table's default, which the first test reads back as
    // "pending" from a row nobody decided.
    void review(qint64 id, qint64 server, const char* type, const char* oldId, const char* title,
                const QString& candidates = QString())
    {
        sql(QStringLiteral("INSERT INTO library_recovery_review (id, server_id, entity_type, old_id, saved_title, reason, "
                           "candidate_json, created_at, updated_at) VALUES (?, ?, ?, ?, ?, 'missingFromCatalog', ?, 1, 1)"),
            {id, server, QString::fromLatin1(type), QString::fromLatin1(oldId), QString::fromUtf8(title),
             candidates.isEmpty() ? SqlValue() : SqlValue(candidates)});
    }
    void open()
    {
        // Information and errors go into the same list. A test can then demand complete silence
        // with one isEmpty(), or look for a text without caring which hook carried it.
        const UnavailableReviewScreenModel::Hooks hooks{
            .notifyInfo = [this](const QString& text) { notices_ << text; },
            .notifyError = [this](const QString& text) { notices_ << text; },
        };
        model_ = std::make_unique<UnavailableReviewScreenModel>(unavailableReviewDepsOf(*graph_), hooks);
        // Has to come before the window is loaded, since the QML text names testModel. The context
        // does not take ownership; model_ keeps the object alive.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window_ = loadTestWindow(engine_, QStringLiteral("UnavailableReviewScreen { anchors.fill: parent; model: testModel }"),
                                 1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    // Starts from the content item's parent when it has one, so that siblings of the content item
    // are searched too. Returns null when nothing has the name, which the tests use to show that
    // an item was never created, a stronger claim than being hidden.
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* root = window_->contentItem();
        return findItem(root->parentItem() ? root->parentItem() : root, name);
    }
    // True only when the item exists and neither it nor an ancestor is hidden. A missing item
    // skips the loop and gives false at the end. Position is not looked at, so an item outside the
    // visible area still counts as shown.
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
    // Waits for the item, then sends a real mouse click to the window at the item's centre in
    // scene coordinates. A 120 by 40 button at (100, 50) is clicked at (160, 70). Whatever lies on
    // top at that point receives the click, so a covered button does not react.
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    // Members are built in this order and destroyed in reverse. home_ and connections_ therefore
    // exist before the graph that is built with them, and engine_ outlives the window it loaded.
    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    qint64 serverId_ = 0;
    QQmlEngine engine_;
    std::unique_ptr<UnavailableReviewScreenModel> model_;
    std::unique_ptr<QQuickWindow> window_;
    QStringList notices_;
};

// The two rows differ in their server, so the untouched second row proves that "keep all" filters
// by server and does not update the whole table.
TEST_F(UnavailableReviewScreenTest, KeepAllDecidesOnlyThisServersRows)
{
    review(1, serverId_, "album", "gone-al", "Lost Album");
    review(2, serverId_ + 1, "album", "other-al", "Elsewhere");
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("reviewCard-1")); }));
    EXPECT_FALSE(item(QStringLiteral("reviewCard-2"))) << "another server's row is not listed";
    EXPECT_FALSE(shown(QStringLiteral("reviewRemoveAll"))) << "nothing is liked";
    window_->grabWindow();
    click(QStringLiteral("reviewKeepAll"));
    // The message takes the place of the cards once the list is empty, so it serves as the signal
    // that the decision went through before the table is read.
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("unavailableReviewMessage")); }));
    EXPECT_EQ(item(QStringLiteral("unavailableReviewMessage"))->property("text").toString(),
              QStringLiteral("No unavailable items are waiting for review."));
    EXPECT_EQ(scalarText(QStringLiteral("SELECT disposition FROM library_recovery_review WHERE id = 1")),
              QStringLiteral("keptForLater"));
    EXPECT_EQ(scalarText(QStringLiteral("SELECT disposition FROM library_recovery_review WHERE id = 2")),
              QStringLiteral("pending"));
}

// An album and a song take different paths. The album loses its star and its waiting queue row,
// and nothing new is queued for it; the song gets exactly one "unstar" row in the queue.
TEST_F(UnavailableReviewScreenTest, RemovingFromLikedClearsAnAlbumHereAndQueuesTheSongsUnstar)
{
    sql(QStringLiteral("INSERT INTO albums (id, name, starred) VALUES ('gone-al', 'Lost Album', 100)"));
    sql(QStringLiteral("INSERT INTO songs (id, title, album_name, starred) VALUES ('gone-s', 'Lost Song', 'Lost Album', 100)"));
    sql(QStringLiteral("INSERT INTO star_sync_queue (item_id, item_type, action, queued_at) VALUES ('gone-al', 'album', 'star', 1)"));
    review(1, serverId_, "album", "gone-al", "Lost Album");
    review(2, serverId_, "song", "gone-s", "Lost Song");
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("reviewRemove-1")) && shown(QStringLiteral("reviewRemove-2")); }));
    click(QStringLiteral("reviewRemoveAll"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("confirmButton")); }));
    EXPECT_EQ(item(QStringLiteral("confirmButtonMessage"))->property("text").toString(),
              QStringLiteral("These 2 items leave your Liked list. Downloads and playlists keep them."));
    click(QStringLiteral("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("unavailableReviewMessage")); }));
    // Expecting 1 checks two things: the album row still exists, since a deleted one would give
    // -1, and its star is null, since a kept one would give 0.
    EXPECT_EQ(scalar(QStringLiteral("SELECT starred IS NULL FROM albums WHERE id = 'gone-al'")), 1);
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM star_sync_queue WHERE item_id = 'gone-al'")), 0)
        << "the album's pending star goes and no unstar is queued";
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM star_sync_queue WHERE item_id = 'gone-s' AND action = 'unstar'")),
              1);
    EXPECT_TRUE(notices_.isEmpty());
}

TEST_F(UnavailableReviewScreenTest, ARelinkShowsWhatMovesAndAnEntryResolvedElsewhereIsLeftAlone)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('gone-s', 'Lost Song', 'Band'), "
                       "('new-s', 'Found Song', 'Band')"));
    // Two plays are what the preview must count, and the same two must still belong to the old
    // song at the end.
    sql(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('gone-s', 1), ('gone-s', 2)"));
    // The candidates include the old id itself, so the picker has something to filter out. The
    // second entry holds valid JSON of the wrong shape, an array, and must get no replacements
    // button.
    review(1, serverId_, "song", "gone-s", "Lost Song", QStringLiteral(R"({"candidateIds":["gone-s","new-s"]})"));
    review(2, serverId_, "song", "gone-s2", "Other Lost", QStringLiteral("[1,2]"));
    open();
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("reviewPossibleReplacements-1")); }));
    EXPECT_FALSE(shown(QStringLiteral("reviewPossibleReplacements-2"))) << "a list is not a candidate object";

    click(QStringLiteral("reviewPossibleReplacements-1"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("reviewPick-new-s")); }));
    EXPECT_FALSE(item(QStringLiteral("reviewPick-gone-s"))) << "the unavailable item itself is not offered";
    click(QStringLiteral("reviewPick-new-s"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("reviewPreviewRelink")); }));
    EXPECT_EQ(item(QStringLiteral("reviewPreviewLine"))->property("text").toString(), QStringLiteral("Played before: 2"));
    window_->grabWindow();

    // Kept elsewhere while the preview was open: the relink changes nothing.
    sql(QStringLiteral("UPDATE library_recovery_review SET disposition = 'keptForLater' WHERE id = 1"));
    // The row was changed by SQL, past the model, while the preview stayed open. The press must
    // therefore judge the stored row again and not trust what the preview was built from.
    click(QStringLiteral("reviewPreviewRelink"));
    ASSERT_TRUE(waitUntil([&] { return notices_.contains(QStringLiteral("This entry was already resolved.")); }));
    // A relink would have moved both plays to the new song and left 0 here.
    EXPECT_EQ(scalar(QStringLiteral("SELECT count(*) FROM play_history WHERE song_id = 'gone-s'")), 2);
}

} // namespace
} // namespace tarlo::test
