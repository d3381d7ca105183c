// The Sync settings page in the real shell after a sync from supysonic, at a
// desktop size: the status block's tiles stand apart with readable names,
// and the interval choice shows its whole label.

#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "features/library/data/library_sync_controller.h"
#include "features/server/data/server_config_notifier.h"
#include "providers/library_sync_cells.h"
#include "routing/app_router.h"
#include "support/supysonic_server.h"

#include <QQmlProperty>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// Runs a full sync against a real supysonic server and then inspects the sync settings page in the
// shell. SetUp makes the whole journey in order: server, shell, sign-in, sync, then the route to
// the page. The tests go on from there to check geometry and labels, so each begins with a sync
// behind it and a page that has replaced the settings hub.
class SyncSettingsScreenWindow : public TarloAppWindow {
protected:
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(server_.start(&error)) << error.toStdString();
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 800);
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(server_)));
        // Needs the server saved just above. The limit of 180 seconds leaves room for a full sync.
        const LibrarySyncState synced = runTask(graph_->librarySync().controller().requestFullResync(true), 180s);
        ASSERT_NE(synced.status, LibrarySyncStatus::failed) << synced.errorMessage.value_or(QString()).toStdString();
        // Tells the router that the session is ready before go(), so that the settings route is
        // not redirected.
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/settings/sync"));
        // Once the page has come in over the hub.
        ASSERT_TRUE(waitUntil([&] {
            // Rendering a frame on each poll keeps the page transition moving; it is over once the
            // hub is hidden.
            quickWindow_->grabWindow();
            return shown("syncStatusCard") && !shown("settingsScreen");
        }));
    }
    QString text(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }
    // In scene coordinates, so that items with different parents can be compared.
    QRectF sceneRect(QQuickItem* item) const { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

    test::SupysonicServer server_;
};

TEST_F(SyncSettingsScreenWindow, TheMetricTilesStandApartWithReadableNames)
{
    ASSERT_TRUE(waitUntil([&] { return shown("syncMetricsPanel"); }));
    grab(QStringLiteral("sync-settings-status"));
    QList<QQuickItem*> tiles;
    for (const char* name : {"sync-metric-plan", "sync-metric-pending-work", "sync-metric-catalog-update",
                             "sync-metric-last-run"}) {
        // A tile may be missing or hidden, depending on what the sync left to tell, so only those
        // on show are measured.
        if (QQuickItem* tile = find(name); tile && tile->isVisible()) {
            tiles << tile;
        }
    }
    ASSERT_GE(tiles.size(), 2) << "a sync leaves a plan and a last run";
    for (int a = 0; a < tiles.size(); ++a) {
        EXPECT_GT(tiles[a]->width(), 100) << tiles[a]->objectName().toStdString();
        EXPECT_GT(tiles[a]->height(), 20) << tiles[a]->objectName().toStdString();
        for (int b = a + 1; b < tiles.size(); ++b) {
            const QRectF one = sceneRect(tiles[a]);
            const QRectF two = sceneRect(tiles[b]);
            // Rectangles that merely share an edge do not intersect, so this catches real overlap;
            // the gap is checked below.
            EXPECT_FALSE(one.intersects(two)) << tiles[a]->objectName().toStdString() << " over "
                                              << tiles[b]->objectName().toStdString();
        }
    }
    // Four columns at this width: the tiles share the first row, left to right.
    for (int i = 1; i < tiles.size(); ++i) {
        EXPECT_NEAR(sceneRect(tiles[i]).top(), sceneRect(tiles[0]).top(), 0.5);
        // The gap is 24 pixels or more, with half a pixel for rounding: after a tile ending at 300
        // the next must start at 323.5 or later.
        EXPECT_GE(sceneRect(tiles[i]).left(), sceneRect(tiles[i - 1]).right() + 23.5);
    }
    // The panel holds its tiles: what follows starts below them.
    QQuickItem* panel = find("syncMetricsPanel");
    for (QQuickItem* tile : tiles) {
        EXPECT_LE(sceneRect(tile).bottom(), sceneRect(panel).bottom() + 0.5) << tile->objectName().toStdString();
    }

    const LibrarySyncState& state = graph_->librarySync().controller().state();
    ASSERT_TRUE(state.planKind);
    const QString plan = text("sync-metric-plan-value");
    // A small letter followed by a capital betrays a raw identifier, such as fullResync, in place
    // of readable words.
    EXPECT_FALSE(plan.contains(QRegularExpression(QStringLiteral("[a-z][A-Z]")))) << plan.toStdString();
    EXPECT_EQ(plan, plan.toLower()) << plan.toStdString();
    EXPECT_TRUE(plan.contains(u'\n')) << "kind, then reason";
}

// Chosen or listed, every label shows whole: the choice is as wide as its
// longest label, whichever is chosen.
TEST_F(SyncSettingsScreenWindow, TheIntervalChoiceShowsItsWholeLabels)
{
    QQuickItem* selector = find("syncIntervalSelector");
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->property("displayText").toString(), QStringLiteral("Every hour"));
    QObject* popup = selector->property("popup").value<QObject*>();
    ASSERT_TRUE(popup);
    QMetaObject::invokeMethod(popup, "open");
    QStringList labels;
    QStringList cut;
    ASSERT_TRUE(waitUntil([&] {
        quickWindow_->grabWindow();
        // Emptied on each poll, so the count comes from a single pass over the items.
        labels.clear();
        cut.clear();
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            if (at->inherits("QQuickItemDelegate") && at->isVisible()) {
                QQuickItem* content = at->property("contentItem").value<QQuickItem*>();
                const QString label = at->property("text").toString();
                labels << label;
                // A label is cut if its text is elided or its item is narrower than it wants to
                // be. With an implicit width of 96, a width of 90 is listed and 95.6 is not.
                if (content && (content->property("truncated").toBool() || content->width() + 0.5 < content->implicitWidth())) {
                    cut << label;
                }
            }
            for (QQuickItem* child : at->childItems()) {
                visit(child);
            }
        };
        QQuickItem* root = quickWindow_->contentItem();
        // Starts from the topmost item, because an open popup's rows live in the window's overlay
        // and not under the selector.
        visit(root->parentItem() ? root->parentItem() : root);
        // The choice has seven entries, so the wait ends only when the whole list is there.
        return labels.size() == 7;
    })) << labels.join(u',').toStdString();
    EXPECT_TRUE(labels.contains(QStringLiteral("Every 15 minutes")));
    EXPECT_TRUE(cut.isEmpty()) << cut.join(u',').toStdString();
    QMetaObject::invokeMethod(popup, "close");
}

} // namespace
} // namespace tarlo
