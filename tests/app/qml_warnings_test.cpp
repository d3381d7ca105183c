// The paths a new listener walks first, through the real root view, leave
// the QML log clean: the onboarding steps, the home screen with its notice
// slot, and a song row's menu.

#include "qml_warning_log.h"
#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "routing/app_router.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_state.h"
#include "routing/desktop_window_controller.h"

#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::QmlWarningLog;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

class QmlWarningsWindow : public TarloAppWindow {
protected:
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }
    // The entries the open menu lays out.
    int menuEntriesShown() const
    {
        int count = 0;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            if (at->inherits("QQuickMenuItem") && at->isVisible() && at->height() > 0 && at->window()) {
                ++count;
            }
            for (QQuickItem* child : at->childItems()) {
                visit(child);
            }
        };
        QQuickItem* root = quickWindow_->contentItem();
        visit(root->parentItem() ? root->parentItem() : root);
        return count;
    }
    bool menuShown() const
    {
        QQuickItem* scrim = findAnywhere("desktopContextMenuScrim");
        return scrim && scrim->isVisible();
    }
    QmlWarningLog log_;
    // A release with notes and setup highlights: every card of home's slot
    // has something to show.
    test::VersionScope version_{QStringLiteral("1.5.4")};
};

TEST_F(QmlWarningsWindow, OnboardingFromTheFirstStepToTheFinish)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, true});
    state_->router()->go(QStringLiteral("/onboarding"));
    ASSERT_TRUE(waitUntil([&] { return shown("onboardingAccentGrid"); }));
    // The look step at the sizes a window passes through as it is resized.
    for (const QSize size : {QSize(1100, 720), QSize(640, 720), QSize(1500, 900), QSize(1100, 720)}) {
        quickWindow_->resize(size);
        quickWindow_->grabWindow();
    }
    for (int step = 2; step <= 4; ++step) {
        click("onboardingPrimary");
        const QString progress = QStringLiteral("Step %1 of 4").arg(step);
        ASSERT_TRUE(waitUntil([&] {
            QQuickItem* text = find("onboardingProgressText");
            return text && text->property("text").toString() == progress;
        }));
        quickWindow_->grabWindow();
    }
    click("onboardingPrimary");
    ASSERT_TRUE(waitUntil([&] { return !shown("onboardingScreen") && shown("homeScreen"); }, 20s));
    quickWindow_->grabWindow();
    EXPECT_TRUE(log_.warnings().isEmpty()) << log_.text();
}

// The slot passes from one card to the next: the release notes while the
// setup is not done, then the integrations notice and the highlights once
// it is, each dismissed in turn.
TEST_F(QmlWarningsWindow, HomeWhileItsNoticeSlotChangesCards)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return shown("homeScreen") && find("homeNoticeSlot") != nullptr; }));
    QQuickItem* slot = find("homeNoticeSlot");
    const auto card = [slot] { return slot->property("shown").toString(); };
    ASSERT_TRUE(waitUntil([&] { return card() == QStringLiteral("changelogDiscovery"); })) << card().toStdString();
    quickWindow_->grabWindow();
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    QStringList seen{card()};
    for (int left = 4; left > 0 && !card().isEmpty(); --left) {
        ASSERT_TRUE(waitUntil([&] { return card() != seen.last(); }, 5s) || seen.last() != QStringLiteral("changelogDiscovery"));
        const QString now = card();
        if (now.isEmpty()) {
            break;
        }
        seen << now;
        quickWindow_->grabWindow();
        click((now + QStringLiteral("Dismiss")).toLatin1().constData());
    }
    ASSERT_TRUE(waitUntil([&] { return card().isEmpty(); }));
    quickWindow_->grabWindow();
    EXPECT_EQ(seen, (QStringList{"changelogDiscovery", "integrationsNotice", "setupHighlights", "changelogDiscovery"}));
    EXPECT_TRUE(log_.warnings().isEmpty()) << log_.text();
}

// The Mini Player's first opening, its menu and a page of it, then Desktop
// View again: the first use of its types registers their enumerations.
TEST_F(QmlWarningsWindow, TheMiniPlayerOpenedWithItsMenuAndPages)
{
    openShell(Engine::readyAtOnce);
    auto handler = std::make_shared<test::PublishingHandler>();
    runTask(graph_->audioHandlerState().attach(handler));
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    handler->publish(snapshot);
    ASSERT_TRUE(waitUntil([&] { return state_->shellState()->playback()->hasMedia(); }));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(679, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerTightPlayback"); }));
    click("desktopMiniPlayerMoreButton");
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("desktopMiniPlayerMenu-queue") != nullptr; }));
    quickWindow_->grabWindow();
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    state_->shellState()->miniPlayer()->runMenuAction(MiniPlayerMenuAction::queue);
    ASSERT_TRUE(waitUntil([&] { return shown("queueScreen"); }));
    awaitPagesSettled();
    quickWindow_->grabWindow();
    click("desktopMiniPlayerQueueBack");
    ASSERT_TRUE(waitUntil([&] { return find("queueScreen") == nullptr; }));
    controller.setMiniPlayerActive(false);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::desktop; }));
    quickWindow_->grabWindow();
    EXPECT_TRUE(log_.warnings().isEmpty()) << log_.text();
}

// A song row's menu and an album card's menu, each opened twice: the
// second opening replaces the first one's entries.
TEST_F(QmlWarningsWindow, RowAndCardMenusOpenedAndClosed)
{
    openShell(Engine::readyAtOnce);
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO albums (id, name, artist_name, starred) VALUES ('lb1', 'Liked Album', 'Band', 200)")));
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, artist_name, album_id, album_name, track, starred) VALUES "
                       "('ls1', 'Loved Song', 'Band', 'lb1', 'Liked Album', 1, 300)")));
    state_->router()->go(QStringLiteral("/library?section=liked"));
    ASSERT_TRUE(waitUntil([&] { return shown("liked-song-ls1") && shown("liked-album-lb1"); }));
    log_.clear();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        click("liked-song-menu-ls1");
        ASSERT_TRUE(waitUntil([&] { return menuShown() && menuEntriesShown() > 3; })) << menuEntriesShown();
        quickWindow_->grabWindow();
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !menuShown(); }));
        QTest::mouseClick(quickWindow_, Qt::RightButton, {}, centreOf("liked-album-lb1"));
        ASSERT_TRUE(waitUntil([&] { return menuShown() && menuEntriesShown() > 3; })) << menuEntriesShown();
        quickWindow_->grabWindow();
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !menuShown(); }));
    }
    EXPECT_TRUE(log_.warnings().isEmpty()) << log_.text();
}

} // namespace
} // namespace tarlo
