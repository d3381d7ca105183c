// The About page in the real shell: its legal rows come from the settings
// wiring, and the licences page lists the entries registered at start-up.

#include "tarlo_app_fixture.h"
#include "app/startup/license_registry.h"
#include "features/settings/presentation/about_links.h"
#include "routing/app_router.h"

#include <QQuickItem>
#include <QTest>

#include <algorithm>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::waitUntil;

class AboutScreenWindow : public test::TarloAppWindow {
protected:
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << name;
        // Click once it rests.
        QPoint last(-1, -1);
        ASSERT_TRUE(waitUntil([&] {
            awaitDrawnFrame();
            return std::exchange(last, centreOf(name)) == centreOf(name);
        }));
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }
    // Whether an item under `within` (in the item tree, where a view's
    // delegates sit) shows `text`.
    bool showsText(const char* within, const QString& text) const
    {
        QQuickItem* root = find(within);
        return root && holdsText(root, text);
    }
    static bool holdsText(QQuickItem* item, const QString& text)
    {
        if (item->isVisible() && item->property("text").toString() == text) {
            return true;
        }
        const QList<QQuickItem*> children = item->childItems();
        return std::any_of(children.begin(), children.end(), [&](QQuickItem* child) { return holdsText(child, text); });
    }
};

TEST_F(AboutScreenWindow, TheLegalRowsAndTheRegisteredLicencesShow)
{
    registerLicenses();
    openShell(Engine::readyAtOnce);
    ASSERT_FALSE(HasFatalFailure());
    // Tall enough that the licences row clears the player bar.
    quickWindow_->resize(1100, 1000);
    state_->router()->go(QStringLiteral("/settings"));
    state_->router()->go(QStringLiteral("/settings/about"));
    ASSERT_TRUE(waitUntil([&] { return shown("aboutScreen"); }, 20s));
    // Until the page has come in over the hub: the stack takes no clicks
    // while it moves.
    ASSERT_TRUE(waitUntil([&] { return !shown("settingsHubList"); }));

    for (const AboutLegalRow& row : aboutLegalRows()) {
        const QByteArray name = row.objectName.toLatin1();
        EXPECT_TRUE(waitUntil([&] { return shown(name.constData()); })) << name.constData();
        EXPECT_TRUE(showsText(name.constData(), row.title)) << name.constData();
    }

    const QList<LicenseEntry> entries = LicenseRegistry::collect();
    ASSERT_FALSE(entries.isEmpty());
    click("aboutOpenSourceLicenses");
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* list = find("licensesList");
        return list && list->property("count").toInt() == entries.size();
    }));
    EXPECT_TRUE(waitUntil(
        [&] { return showsText("licensesList", entries.first().packages.join(QStringLiteral(", "))); }));
}

} // namespace
} // namespace tarlo
