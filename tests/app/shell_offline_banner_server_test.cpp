// The offline banner in the real root view, signed in to a supysonic that
// then stops: three failed checks keep it expanded with Retry, the fourth
// collapses it to the strip, a tapped strip stays expanded, and the notices
// follow its extent.

#include "tarlo_app_fixture.h"
#include "database/daos/app_settings_dao.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/server_reachability_controller.h"
#include "routing/app_shell_state.h"
#include "support/supysonic_server.h"
#include "../providers/graph_test_support.h"

#include <QImage>
#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class ShellOfflineBannerTest : public test::TarloAppWindow {
protected:
    void enterShell()
    {
        start(Engine::readyAtOnce);
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        runTask(graph_->serverConfigState().saveServer(test::supysonicModel(server_)));
        runTask(graph_->serverReachability().requestCheck());
        ASSERT_TRUE(waitUntil([&] { return reachability().status == ServerReachabilityStatus::online; }, 30s))
            << int(reachability().status) << " " << reachability().lastErrorMessage.value_or(QString()).toStdString();
        // The first library build is not what this test is about: the shell stays.
        ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/initial-sync"); }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
    }

    const ServerReachabilityState& reachability() { return graph_->serverReachability().state(); }

    // Checks until the given number of failures in a row is reached.
    void failUntil(int count, bool byRetryButton)
    {
        while (reachability().consecutiveFailureCount < count) {
            const int before = reachability().consecutiveFailureCount;
            if (byRetryButton && shown("shell-offline-retry")) {
                QQuickItem* retry = find("shell-offline-retry");
                QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                                  retry->mapToScene(QPointF(retry->width() / 2, retry->height() / 2)).toPoint());
                // Busy until the check ends.
                EXPECT_TRUE(!retry->isEnabled() || reachability().consecutiveFailureCount > before);
                ASSERT_TRUE(waitUntil([&] { return !state_->shellState()->offlineRetrying(); }, 30s));
                // A collapsing card disables its contents; an expanded one gives Retry back.
                if (!state_->shellState()->offlineCompact()) {
                    EXPECT_TRUE(waitUntil([&] { return retry->isEnabled(); }));
                }
            } else {
                runTask(graph_->serverReachability().requestCheck());
            }
            ASSERT_TRUE(waitUntil([&] { return reachability().consecutiveFailureCount > before
                                               || reachability().status == ServerReachabilityStatus::checking; },
                                  30s));
            if (reachability().consecutiveFailureCount == before) {
                // The first failure is a grace step; its retry is ours to make.
                ASSERT_TRUE(waitUntil([&] { return !graph_->serverReachability().isChecking(); }, 30s));
            }
        }
    }

    double noticeTopOffset() const
    {
        return QQmlProperty::read(find("appNoticeHost"), QStringLiteral("topOffset")).toDouble();
    }

    test::SupysonicServer server_;
};

TEST_F(ShellOfflineBannerTest, TheFourthFailureCollapsesTheBannerAndATappedStripStaysOpen)
{
    QString error;
    ASSERT_TRUE(server_.start(&error)) << error.toStdString();
    enterShell();
    EXPECT_FALSE(shown("shell-offline-banner"));
    server_.stop();

    for (int failures = 1; failures <= 3; ++failures) {
        failUntil(failures, failures > 1);
        ASSERT_TRUE(waitUntil([&] { return shown("shell-offline-card"); }))
            << failures << " shell " << (state_->shellState() != nullptr) << " at "
            << state_->router()->location().toStdString() << " card " << (find("shell-offline-card") != nullptr)
            << " status " << int(reachability().status);
        EXPECT_FALSE(state_->shellState()->offlineCompact()) << failures;
        EXPECT_TRUE(waitUntil([&] { return noticeTopOffset() == 48 + 12; })) << failures;
    }
    failUntil(4, true);
    ASSERT_TRUE(waitUntil([&] { return shown("shell-offline-strip") && !shown("shell-offline-card"); }));
    EXPECT_TRUE(waitUntil([&] { return noticeTopOffset() == 24 + 12; }));

    // Tapped open, it stays open through the next failure.
    QQuickItem* strip = find("shell-offline-strip");
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      strip->mapToScene(QPointF(strip->width() / 2, strip->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return shown("shell-offline-card"); }));
    failUntil(5, true);
    EXPECT_FALSE(state_->shellState()->offlineCompact());

    // In the Mini Player the notices sit at the top, below the banner.
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    QQuickItem* host = find("appNoticeHost");
    EXPECT_TRUE(waitUntil([&] { return QQmlProperty::read(host, QStringLiteral("bottomOffset")).toDouble() < 0; }));
    // Once the host has moved there (it slides with the mode change).
    EXPECT_TRUE(waitUntil([&] { return noticeTopOffset() == 48 + 12; })) << noticeTopOffset();
    state_->shellState()->notices()->show(QStringLiteral("Below the banner"));
    ASSERT_TRUE(waitUntil([&] { return shown("appNoticeHost"); }));
    QQuickItem* banner = find("shellOfflineBanner");
    QQuickItem* text = find("appNoticeHostText");
    ASSERT_NE(text, nullptr);
    EXPECT_GE(text->mapToScene(QPointF(0, 0)).y(), banner->mapToScene(QPointF(0, banner->height())).y());
}

// The card is the high surface container; with flat surfaces it has no fill
// of its own (what lies behind shows through) and a thin outline-variant edge.
TEST_F(ShellOfflineBannerTest, FlatSurfacesDrawTheCardAsAnOutline)
{
    QString error;
    ASSERT_TRUE(server_.start(&error)) << error.toStdString();
    enterShell();
    server_.stop();
    failUntil(1, false);
    ASSERT_TRUE(waitUntil([&] { return shown("shell-offline-card"); }));
    QQuickItem* card = find("shell-offline-card");
    // The dismiss control's close icon: 18 px in the on-surface-variant ink.
    QQuickItem* dismissIcon = find("shell-offline-dismissIcon");
    ASSERT_NE(dismissIcon, nullptr);
    EXPECT_EQ(dismissIcon->property("name").toString(), QStringLiteral("close"));
    EXPECT_DOUBLE_EQ(dismissIcon->property("size").toDouble(), 18);
    EXPECT_EQ(dismissIcon->property("color").value<QColor>(), state_->theme()->colors()->onSurfaceVariant());
    const auto near = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 6;
    };
    for (const bool flat : {false, true}) {
        SCOPED_TRACE(flat ? "flat" : "raised");
        runTask(AppSettingsDao(graph_->database()).setFlatSurfaces(flat));
        ASSERT_TRUE(waitUntil([&] { return state_->theme()->flatSurfaces() == flat; }));
        // A change builds a new theme and lets the old one go: read this one's.
        const ThemeColors& colors = *state_->theme()->colors();
        // The empty gap between the icon disc and the message, the card's top
        // edge there, and the banner's margin just above the card.
        QPointF gap;
        QPointF edge;
        QPointF above;
        QImage image;
        ASSERT_TRUE(waitUntil([&] {
            image = grab(QStringLiteral("offline-banner-%1").arg(flat ? "flat" : "raised"));
            // Where the card is in this frame: the banner slides in.
            gap = card->mapToScene(QPointF(46, card->height() / 2));
            edge = card->mapToScene(QPointF(46, 0));
            above = card->mapToScene(QPointF(46, -2));
            if (above.y() < 0 || card->opacity() < 1) {
                return false;
            }
            const QColor inside(image.pixel(gap.toPoint()));
            return flat ? near(inside, QColor(image.pixel(above.toPoint())))
                        : near(inside, colors.surfaceContainerHigh());
        })) << QColor(image.pixel(gap.toPoint())).name().toStdString();
        const QColor top(image.pixel(edge.toPoint()));
        if (flat) {
            EXPECT_TRUE(near(top, colors.outlineVariant())) << top.name().toStdString();
            EXPECT_FALSE(near(colors.surfaceContainerHigh(), QColor(image.pixel(above.toPoint()))))
                << "the page behind differs from the container, so the check above means something";
        } else {
            EXPECT_TRUE(near(top, colors.surfaceContainerHigh())) << top.name().toStdString();
        }
    }
}

} // namespace
} // namespace tarlo
