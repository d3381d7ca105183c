// The rebuild screen as the router shows it, in the root view with the real
// state graph, offscreen; and the screen's arguments read from locations.

#include "app/root/required_library_rebuild_screen_controller.h"
#include "database/daos/app_settings_dao.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/domain/server_config_model.h"
#include "routing/app_router.h"
#include "tarlo_app_fixture.h"

#include <QQuickItem>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using Reason = RequiredLibraryRebuildReason;
using test::runTask;
using test::waitUntil;

// Parses each location and compares the whole optional, so a row fails on a wrong reason, a wrong
// flag or a result where none is due.
TEST(RequiredLibraryRebuildScreenArguments, ReadFromTheRoutedLocation)
{
    using Arguments = RequiredLibraryRebuildScreenArguments;
    struct Case {
        const char* location;
        std::optional<Arguments> arguments;
    };
    // The two booleans follow metered and homeWarmupEligible, in that order. The value 1 turns a
    // flag on, while "true" (third row) and 0 (sixth row) leave it off. The last four rows give no
    // arguments: a rebuild without a reason, with the first sign-in's reason, with an unknown
    // reason, and a location of another page.
    const Case cases[] = {
        {"/initial-sync", Arguments{Reason::initialLogin, false, false}},
        {"/initial-sync?homeWarmupEligible=1", Arguments{Reason::initialLogin, false, true}},
        // The first sign-in never rebuilds over mobile data by the location.
        {"/initial-sync?metered=1&homeWarmupEligible=true", Arguments{Reason::initialLogin, false, false}},
        {"/library-rebuild?reason=manual-cache-reset&metered=1", Arguments{Reason::manualCacheReset, true, false}},
        {"/library-rebuild?reason=cache-upgrade&homeWarmupEligible=1", Arguments{Reason::cacheUpgrade, false, true}},
        {"/library-rebuild?reason=playback-recovery&metered=0", Arguments{Reason::playbackRecovery, false, false}},
        {"/library-rebuild", std::nullopt},
        {"/library-rebuild?reason=initial-login", std::nullopt},
        {"/library-rebuild?reason=everything", std::nullopt},
        {"/settings/cache", std::nullopt},
    };
    for (const Case& c : cases) {
        // Names the location in a failure message; without it the rows could not be told apart, as
        // they share one EXPECT.
        SCOPED_TRACE(c.location);
        EXPECT_EQ(requiredLibraryRebuildScreenArgumentsOf(QString::fromLatin1(c.location)), c.arguments);
    }
}

// Starts the app with a saved server and lets the router choose the page. The tests then steer by
// location and read the screen through objectNames.
class RebuildScreenWindow : public test::TarloAppWindow {
protected:
    // The flag decides where the router settles: without a sync time the tests arrive at
    // /initial-sync, with one at the home page.
    void signIn(bool synced)
    {
        start(test::Engine::readyAtOnce);
        // The server state must have finished loading before a server is saved into it below.
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }, 20s));
        ServerConfigModel model;
        model.name = QStringLiteral("Home");
        model.url = QStringLiteral("http://127.0.0.1:9"); // nothing listens there
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        // Recorded before the server is saved, so that onboarding does not stand between the
        // sign-in and the page the tests wait for.
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        runTask(graph_->serverConfigState().saveServer(model));
        if (synced) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            // Both times are the same instant; having a last sync at all is what matters to the
            // route.
            runTask(graph_->serverConfigRepository().updateLastSynced(now, now));
        }
    }
    QString location() const { return state_->router()->location(); }
    // A missing item gives an empty string, so a comparison with the expected label fails with a
    // readable message instead of reading through null.
    QString textOf(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
};

// Covers the page a new sign-in lands on without any navigation by the test.
TEST_F(RebuildScreenWindow, TheFirstSyncLocationShowsTheRebuildScreen)
{
    signIn(false);
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/initial-sync"); }, 20s))
        << location().toStdString();
    ASSERT_TRUE(waitUntil([&] { return shown("requiredSyncStatusText"); }, 20s));
    EXPECT_EQ(find("screenName"), nullptr); // not the placeholder
    for (const char* name : {"requiredSyncProgressRing", "requiredSyncProgressSemantics", "requiredSyncSignOut"}) {
        EXPECT_TRUE(shown(name)) << name;
    }
    EXPECT_EQ(textOf("requiredSyncTitle"), QStringLiteral("Building Your Library"));
    EXPECT_EQ(textOf("requiredSyncSignOut"), QStringLiteral("Cancel and Sign Out"));
    // Below the sign-out: the update check, shown while checks are allowed.
    QQuickItem* check = find("checkForUpdates");
    ASSERT_NE(check, nullptr);
    // The same parent as the sign-out button means both stand in one layout.
    EXPECT_EQ(check->parentItem(), find("requiredSyncSignOut")->parentItem());

    // The label shows what the page's state says, as it moves.
    RequiredLibraryRebuildScreenController* screen = state_->rebuildScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->state()->arguments().reason, Reason::initialLogin);
    // Both sides are read again on each poll, because the status may move on between two reads
    // while the sync runs.
    EXPECT_TRUE(waitUntil([&] { return textOf("requiredSyncStatusText") == screen->state()->statusText(); }));
    EXPECT_EQ(find("requiredSyncProgressSemantics")->property("accessibleValue").toString(),
              screen->state()->ringAccessibleValue());
    // The overlay has to be gone in its state and on the screen, or it would cover the page in the
    // picture.
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed() && !shown("appBootstrapOverlay"); }, 20s));
    grab(QStringLiteral("initial-sync"));
}

TEST_F(RebuildScreenWindow, ARebuildLocationShowsItsReasonAndRefusesTheBackButton)
{
    signIn(true);
    // The start's own redirect must be over first; otherwise it could replace the location set
    // below.
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/"); }, 20s)) << location().toStdString();
    // Two shell pages in the history, so a step back would have somewhere to go.
    state_->router()->go(QStringLiteral("/library"));
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/library"); }));
    const QString rebuild = QStringLiteral("/library-rebuild?reason=playback-recovery");
    state_->router()->go(rebuild);
    ASSERT_TRUE(waitUntil([&] { return shown("requiredSyncStatusText"); }, 20s)) << location().toStdString();
    EXPECT_EQ(textOf("requiredSyncTitle"), QStringLiteral("Rebuilding Your Library"));
    EXPECT_EQ(textOf("requiredSyncSignOut"), QStringLiteral("Sign Out"));
    // The reason in the query has to arrive in the controller, not just in the title text.
    ASSERT_NE(state_->rebuildScreen(), nullptr);
    EXPECT_EQ(state_->rebuildScreen()->state()->arguments().reason, Reason::playbackRecovery);

    // The history step runs at once when it is allowed.
    state_->pointerPressed(int(Qt::BackButton));
    // Read without a wait, together with the status text: the location and the page on screen must
    // both stay.
    EXPECT_EQ(location(), rebuild);
    EXPECT_TRUE(shown("requiredSyncStatusText"));
}

} // namespace
} // namespace tarlo
