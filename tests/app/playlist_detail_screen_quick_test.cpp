// The playlist page in an offscreen window over the graph's playlist cells
// and actions on a real database: an occurrence removed by its key, the
// owner line's count, and a missing playlist whose id holds "/" and spaces.

#include "../providers/graph_test_support.h"
#include "app/root/tarlo_app_state.h"
#include "database/tarlo_database.h"
#include "features/playlists/data/playlist_actions.h"
#include "features/playlists/presentation/playlist_detail_view_model.h"
#include "providers/playlist_search_cells.h"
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

class PlaylistDetailScreenQuickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerRootTypes();
        graph_ = std::make_unique<AppGraph>(graphOverrides(connections_));
        state_ = std::make_unique<TarloAppState>(*graph_, TarloAppState::Inputs{});
    }
    void TearDown() override
    {
        window_.reset();
        holder_.reset();
        state_.reset();
        runTask(graph_->dispose());
    }
    TarloDatabase& db() { return graph_->database(); }
    void sql(const QString& text, SqlParams values = {}) { runTask(db().execute(text, values)); }
    QStringList texts(const QString& query, SqlParams values)
    {
        const auto rows = runTask(db().select<QString>(query, values, [](const Statement& row) { return row.columnText(0); }));
        return QStringList(rows.begin(), rows.end());
    }
    void open(const QString& id)
    {
        holder_ = std::make_unique<QObject>();
        model_ = state_->createPlaylistDetailScreen(holder_.get(), {{QStringLiteral("id"), id}});
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_);
        QString error;
        window_ = loadTestWindow(engine_, QStringLiteral("PlaylistDetailScreen { anchors.fill: parent; model: testModel }"),
                                 1280, 800, QStringLiteral("#202020"), &error);
        ASSERT_NE(window_, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* item(const QString& name) const
    {
        QQuickItem* root = window_->contentItem();
        return findItem(root->parentItem() ? root->parentItem() : root, name);
    }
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
    void click(const QString& name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name.toStdString();
        QQuickItem* target = item(name);
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centre.toPoint());
    }
    QString textOf(const QString& name) const
    {
        QQuickItem* found = item(name);
        return found ? found->property("text").toString() : QString();
    }

    FreshHome home_;
    SwitchableConnections connections_;
    std::unique_ptr<AppGraph> graph_;
    std::unique_ptr<TarloAppState> state_;
    QQmlEngine engine_;
    std::unique_ptr<QObject> holder_;
    PlaylistDetailViewModel* model_ = nullptr;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(PlaylistDetailScreenQuickTest, TheMiddleOfThreeLikeEntriesIsRemovedByItsOwnButton)
{
    sql(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES ('A', 'Alpha', 'Band'), ('B', 'Beta', 'Band'), "
                       "('C', 'Gamma <b>x</b>', 'Band')"));
    const QString id = runTask(graph_->playlistSearch().actions().create(QStringLiteral("Mix"), {"A", "B", "A", "C", "A"}));
    open(id);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-2")); }));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailName")), QStringLiteral("Mix"));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailOwnerLine")), QStringLiteral("On This Device · 5 songs"));
    QQuickItem* gamma = findItem(item(QStringLiteral("playlistEntry-") + id + QStringLiteral("-C-0")),
                                 QStringLiteral("desktopListRowTitle"));
    ASSERT_NE(gamma, nullptr);
    EXPECT_EQ(gamma->property("textFormat").toInt(), int(Qt::PlainText));
    window_->grabWindow();

    click(QStringLiteral("playlistEntryRemove-") + id + QStringLiteral("-A-1"));
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("playlistDetailOwnerLine")) == QStringLiteral("On This Device · 4 songs"); }));
    EXPECT_EQ(texts(QStringLiteral("SELECT song_id FROM playlist_songs WHERE playlist_id = ? ORDER BY sort_order"), {id}),
              (QStringList{"A", "B", "C", "A"}));
    EXPECT_FALSE(item(QStringLiteral("playlistEntry-") + id + QStringLiteral("-A-2"))) << "two A entries are left";
}

TEST_F(PlaylistDetailScreenQuickTest, AMissingPlaylistSaysSoAndOffersTheWayBack)
{
    open(QStringLiteral("gone/with spaces"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("playlistDetailNotFound")); }));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailNotFoundTitle")), QStringLiteral("Playlist Not Found"));
    EXPECT_EQ(textOf(QStringLiteral("playlistDetailNotFoundMessage")), QStringLiteral("It may have been deleted."));
    EXPECT_TRUE(shown(QStringLiteral("playlist-detail-back-to-library")));
    EXPECT_FALSE(shown(QStringLiteral("playlistDetailList")));
}

} // namespace
} // namespace tarlo::test
