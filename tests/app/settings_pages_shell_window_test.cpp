// Settings pages in the real shell: the ways in and out of the About page's
// Privacy, and the "New" tag of the themes page's Looks for one visit.

#include "tarlo_app_fixture.h"
#include "database/tarlo_database.h"
#include "features/settings/presentation/appearance_looks_option.h"
#include "routing/app_router.h"
#include "routing/app_shell_state.h"

#include <QFont>
#include <QTest>

namespace tarlo {
namespace {

// An engine that has the equalizer.
class EqualizerEngine : public test::FakePlaybackHandler {
public:
    EqCapabilities equalizerCapabilities() const override { return {true, std::nullopt}; }
};

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

class SettingsPagesShell : public test::TarloAppWindow {
protected:
    void SetUp() override
    {
        openShell(Engine::readyAtOnce);
        // Tall enough that the About page's rows clear the player bar.
        quickWindow_->resize(1100, 1000);
    }
    QString location() const { return state_->appRouter().location(); }
    // Drawn: every item up to the window shown and opaque, with a size,
    // and inside the window (a blank page has the rail and the player bar
    // over nothing).
    bool drawn(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        if (!item || item->width() <= 0 || item->height() <= 0) {
            return false;
        }
        for (QQuickItem* at = item; at; at = at->parentItem()) {
            // A stack still moving a page in takes no clicks.
            if (!at->isVisible() || at->opacity() < 1 || at->property("busy").toBool()) {
                return false;
            }
        }
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        return box.intersects(QRectF(0, 0, quickWindow_->width(), quickWindow_->height()));
    }
    // Scrolls the nearest list so that the item is in view.
    static void reveal(QQuickItem* target)
    {
        for (QQuickItem* at = target->parentItem(); at; at = at->parentItem()) {
            if (at->inherits("QQuickFlickable")) {
                auto* content = at->property("contentItem").value<QQuickItem*>();
                const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
                const qreal last = std::max(0.0, at->property("contentHeight").toReal() - at->height());
                at->setProperty("contentY", std::clamp(y - at->height() / 2, 0.0, last));
                return;
            }
        }
    }
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return findAnywhere(name) != nullptr; }, 20s)) << "not made: " << name;
        ASSERT_TRUE(waitUntil([&] { return drawn(name); }, 20s)) << "not drawn: " << name;
        const QPoint at = restingCentreOf(name);
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, at);
    }
    void openPrivacyFromAbout()
    {
        click("aboutPrivacy");
        ASSERT_TRUE(waitUntil([&] { return location() == u"/settings/about/privacy" && drawn("privacyScreen"); }, 20s))
            << location().toStdString();
    }

    // A version whose release options are announced.
    const test::VersionScope version_{QStringLiteral("1.5.4")};
};

TEST_F(SettingsPagesShell, BackFromPrivacyShowsTheAboutPageAndIntegrationsReturnsToPrivacy)
{
    state_->router()->go(QStringLiteral("/settings"));
    state_->router()->go(QStringLiteral("/settings/about"));
    ASSERT_TRUE(waitUntil([&] { return drawn("aboutScreen"); }, 20s));
    // Until the page has come in over the hub: the stack takes no clicks
    // while it moves.
    ASSERT_TRUE(waitUntil([&] { return !shown("settingsHubList"); }));

    // Escape is no page Back on the desktop: the page stays, drawn.
    openPrivacyFromAbout();
    ASSERT_FALSE(HasFatalFailure());
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    awaitDrawnFrame();
    EXPECT_TRUE(waitUntil([&] { return location() == u"/settings/about/privacy" && drawn("privacyScreen"); }, 20s))
        << location().toStdString();

    click("privacyBack");
    EXPECT_TRUE(waitUntil([&] { return location() == u"/settings/about" && drawn("aboutScreen") && drawn("aboutPrivacy"); }, 20s))
        << location().toStdString();
    EXPECT_FALSE(drawn("privacyScreen"));
    grab(QStringLiteral("settings-about-after-privacy-back"));

    // Integrations is pushed over Privacy: its Back comes back to it, and
    // Privacy's own Back then to About.
    openPrivacyFromAbout();
    click("privacyOpenIntegrations");
    ASSERT_TRUE(waitUntil([&] { return location() == u"/settings/integrations" && drawn("integrationsSettingsScreen"); }, 20s))
        << location().toStdString();
    click("integrationsBackButton");
    EXPECT_TRUE(waitUntil([&] { return location() == u"/settings/about/privacy" && drawn("privacyScreen"); }, 20s))
        << location().toStdString();
    click("privacyBack");
    EXPECT_TRUE(waitUntil([&] { return location() == u"/settings/about" && drawn("aboutScreen"); }, 20s))
        << location().toStdString();
}

// Two columns once the page itself is 900 wide; the titles in the bold
// title style.
TEST_F(SettingsPagesShell, PrivacyTakesTwoColumnsFromNineHundredPixelsOfPage)
{
    state_->router()->go(QStringLiteral("/settings/about/privacy"));
    ASSERT_TRUE(waitUntil([&] { return drawn("privacyScreen") && drawn("privacySection1"); }, 20s));
    QQuickItem* page = findAnywhere("privacyScreen");
    const int rail = quickWindow_->width() - int(page->width());
    for (const int pageWidth : {899, 900, 1000}) {
        SCOPED_TRACE(pageWidth);
        quickWindow_->resize(pageWidth + rail, 1000);
        ASSERT_TRUE(waitUntil([&] { return int(page->width()) == pageWidth; })) << page->width();
        awaitDrawnFrame();
        QQuickItem* first = findAnywhere("privacySection0");
        QQuickItem* second = findAnywhere("privacySection1");
        const qreal firstTop = first->mapToScene(QPointF()).y();
        const qreal secondTop = second->mapToScene(QPointF()).y();
        if (pageWidth >= 900) {
            EXPECT_EQ(firstTop, secondTop) << "side by side";
            EXPECT_DOUBLE_EQ(first->width(), (pageWidth - 2 * 24 - 32) / 2.0);
        } else {
            EXPECT_GT(secondTop, firstTop) << "one under the other";
            EXPECT_DOUBLE_EQ(first->width(), pageWidth - 2 * 24.0);
        }
    }
    QQuickItem* title = findAnywhere("privacySectionTitle0");
    ASSERT_NE(title, nullptr);
    const QFont font = title->property("font").value<QFont>();
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_GE(font.pixelSize(), 16);
    grab(QStringLiteral("settings-privacy-two-columns"));
}

TEST_F(SettingsPagesShell, TheLooksTagStaysForTheVisitAfterItIsSeenAndALookApplies)
{
    // This release's options not yet announced.
    runTask(graph_->database().execute(QStringLiteral("UPDATE app_settings SET setup_highlights_seen_release = NULL")));
    graph_->appSettings().refresh();
    const auto seen = [&] {
        const auto rows = runTask(graph_->database().select<QString>(
            QStringLiteral("SELECT COALESCE(setup_highlights_seen, '') FROM app_settings"), {},
            [](const Statement& s) { return s.columnText(0); }));
        return rows.empty() ? QString() : rows.front();
    };
    state_->router()->go(QStringLiteral("/settings/themes"));
    ASSERT_TRUE(waitUntil([&] { return drawn("appearanceLooksNew"); }, 20s));
    // The heading is on screen at once, so it is recorded as seen.
    ASSERT_TRUE(waitUntil([&] { return seen().contains(QLatin1String("appearanceLooks")); }, 20s));

    QQuickItem* page = findAnywhere("themesSettingsScreen");
    ASSERT_NE(page, nullptr);
    auto* looks = qobject_cast<AppearanceLooksOptionModel*>(page->property("looks").value<QObject*>());
    ASSERT_NE(looks, nullptr);
    const QString before = looks->pickerText();
    looks->saveAsNew(QStringLiteral("Evening"));
    ASSERT_TRUE(waitUntil([&] { return looks->pickerText() != before; }, 20s)) << before.toStdString();
    EXPECT_TRUE(looks->isNew());
    EXPECT_TRUE(drawn("appearanceLooksNew"));

    // A later visit shows no tag.
    state_->router()->go(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("themesSettingsScreen") == nullptr; }, 20s));
    state_->router()->go(QStringLiteral("/settings/themes"));
    ASSERT_TRUE(waitUntil([&] { return drawn("appearanceLooksPicker"); }, 20s));
    EXPECT_FALSE(drawn("appearanceLooksNew"));
}

// The hub's equalizer entry follows the engine attached, not the one
// there when the page was made.
TEST_F(SettingsPagesShell, TheHubsEqualizerEntryFollowsTheAttachedEngine)
{
    state_->router()->go(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("settingsEntry-equalizer") != nullptr; }, 20s));
    const auto subtitle = [&] {
        QQuickItem* row = findAnywhere("settingsEntry-equalizer");
        return row ? row->property("subtitle").toString() : QString();
    };
    runTask(graph_->audioHandlerState().attach(std::make_shared<test::FakePlaybackHandler>()));
    EXPECT_TRUE(waitUntil([&] { return subtitle() == u"Equalizer is unavailable with this audio engine."; }))
        << subtitle().toStdString();
    runTask(graph_->audioHandlerState().attach(std::make_shared<EqualizerEngine>()));
    EXPECT_TRUE(waitUntil([&] { return subtitle() == u"Shape your sound and save headphone profiles"; }))
        << subtitle().toStdString();
}

} // namespace
} // namespace tarlo
