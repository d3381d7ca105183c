// The one-time cards of home's notice slot in the real root view: each
// shows its own icon in its disc.

#include "tarlo_app_fixture.h"
#include "../providers/graph_test_support.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "routing/app_router.h"
#include "theme/icon_set.h"

#include <QQmlProperty>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

class HomeNoticeCardsWindow : public TarloAppWindow {
protected:
    // The icon the card's disc was given.
    QString discIcon(const char* card) const
    {
        QQuickItem* leading = find(card);
        if (!leading) {
            return {};
        }
        auto* disc = QQmlProperty::read(leading, QStringLiteral("item")).value<QQuickItem*>();
        return disc ? disc->property("icon").toString() : QString();
    }
    // A release with setup highlights, so the highlights card has news.
    test::VersionScope version_{QStringLiteral("1.5.4")};
};

TEST_F(HomeNoticeCardsWindow, TheHighlightsCardShowsThePaletteAndTheNoticeTheHub)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return shown("homeScreen") && find("homeNoticeSlot") != nullptr; }));
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());

    ASSERT_TRUE(waitUntil([&] { return shown("integrationsNoticeOpen"); }));
    EXPECT_EQ(discIcon("integrationsNoticeOpenLeading"), QStringLiteral("hub"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("integrationsNoticeDismiss"));

    ASSERT_TRUE(waitUntil([&] { return shown("setupHighlightsOpen"); }));
    EXPECT_EQ(discIcon("setupHighlightsOpenLeading"), QStringLiteral("palette"));
    EXPECT_FALSE(IconSet::glyph(QStringLiteral("palette")).isEmpty()) << "the font has the glyph";
    grab(QStringLiteral("home-setup-highlights-card"));
}

} // namespace
} // namespace tarlo
