// The root view loaded with the real state graph over a fresh support
// directory, offscreen with the software renderer; screenshots go to the
// build directory.

#include "tarlo_app_fixture.h"
#include "theme/icon_set.h"
#include "common_widgets/tarlo_haptics.h"
#include "database/daos/app_settings_dao.h"
#include "database/database_damage_monitor.h"
#include "database/tarlo_database.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/data/server_config_repository.h"
#include "features/server/domain/server_config_model.h"
#include "features/server/domain/network_connection_reader.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/data/settings_repository.h"
#include "providers/app_graph.h"
#include "routing/app_router.h"
#include "routing/shell_scopes.h"
#include "../providers/fake_playback_handler.h"
#include "qml_warning_log.h"
#include "quick_items.h"
#include "support/fresh_home.h"
#include "support/paths.h"
#include "support/task_runner.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QTemporaryDir>
#include "routing/desktop_window_controller.h"
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQmlContext>
#include <QQmlProperty>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::waitUntil;

using test::Engine;
using test::TarloAppWindow;

// With no server stored, the session resolves to signed out and the router leaves its start
// location for "/login". The test waits for the location first, because the configuration loads
// asynchronously, and only then compares the route name and the shell flag.
TEST_F(TarloAppWindow, FreshSupportDirectoryOpensSignInOnceThePlaybackIsReady)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/login"); }, 20s))
        << state_->router()->location().toStdString();
    EXPECT_EQ(state_->router()->topRoute(), QStringLiteral("login"));
    EXPECT_FALSE(state_->router()->inShell());
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    // Waited for rather than compared at once: onReady increments the counter through a call that
    // comes after the overlay reports its dismissal.
    EXPECT_TRUE(waitUntil([&] { return readyCalls_ == 1; }));
    // Ready well before 5 s: the recovery actions never came.
    EXPECT_FALSE(state_->overlay()->slowStart());
    // A stopped timer matters as much as the unset flag: were it still running, the recovery
    // actions could appear later over the sign-in page.
    EXPECT_FALSE(state_->overlay()->slowStartTimerActive());
    EXPECT_TRUE(waitUntil([&] { return shown("loginPage") && !shown("appBootstrapOverlay"); }));
    grab(QStringLiteral("fresh-login"));
}

// While the session is unknown the splash alone is built: a first start
// that ends at the sign-in screen never builds the shell behind it.
TEST_F(TarloAppWindow, NothingIsBuiltUnderTheSplashUntilTheSessionIsKnown)
{
    // The gate stays closed for the whole test body, so playback cannot dismiss the splash.
    // TearDown completes the gate, which lets the suspended initializer finish before the
    // bootstrap is destroyed.
    start(Engine::gated);
    // Checked straight after start and without a wait, since a wait runs the event loop and the
    // configuration could load in the meantime.
    ASSERT_EQ(state_->sessionPhase(), SessionRoutePhase::loading) << "the configuration loads after the first frame";
    EXPECT_TRUE(shown("appBootstrapOverlay"));
    EXPECT_FALSE(state_->routeContentMounted());
    EXPECT_EQ(find("appShell"), nullptr);
    EXPECT_EQ(state_->shellState(), nullptr);

    // The session becomes known without playback: the sign-in page is mounted while the engine is
    // still gated, so page and splash exist together from here on.
    ASSERT_TRUE(waitUntil([&] { return shown("loginPage"); }, 20s));
    EXPECT_TRUE(state_->routeContentMounted());
    EXPECT_TRUE(shown("appBootstrapOverlay")) << "the page waits under the splash";
    EXPECT_EQ(find("appShell"), nullptr) << "the shell was never built";
    EXPECT_EQ(state_->shellState(), nullptr);
}

// Each theme mode is written to the settings table, followed through to the resolved theme, and
// then checked in the pixels the window draws. The three modes run in one window, so every case
// after the first is also a live theme change.
TEST_F(TarloAppWindow, PageBackgroundIsTheSchemeSurfaceInLightDarkAndOled)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed() && shown("loginPage"); }, 20s));
    AppSettingsDao dao(graph_->database());
    struct Case {
        const char* mode;
        bool dark;
        bool oled;
    };
    // The flags are what themeKey must report for the stored mode. "oled" counts as dark too, so
    // the step from dark to oled changes one flag only.
    for (const Case& c : {Case{"light", false, false}, Case{"dark", true, false}, Case{"oled", true, true}}) {
        SCOPED_TRACE(c.mode);
        runTask(dao.setThemeMode(QString::fromLatin1(c.mode)));
        // Both flags are compared. On the step from "dark" to "oled", dark is true before and
        // after, so waiting on it alone would end before the new setting had arrived.
        ASSERT_TRUE(waitUntil([&] { return state_->themeKey().dark == c.dark && state_->themeKey().oled == c.oled; }));
        const ColorScheme& scheme = state_->theme()->theme().scheme;
        const QRgb surface = scheme.surface;
        if (c.oled) {
            EXPECT_EQ(surface, argb::kBlack);
        }
        EXPECT_EQ(state_->theme()->theme().components.pageBackground, surface);
        // The colour change animates; wait for the frame that shows the end.
        QImage image;
        // The OR fills the alpha byte so that the scheme colour compares equal to an opaque pixel:
        // 0x00112233 and 0xFF112233 both become 0xFF112233. The picture is taken again on each
        // pass, and the last one is kept for the failure message.
        EXPECT_TRUE(waitUntil([&] {
            image = quickWindow_->grabWindow();
            return pageCorner(image) == (surface | 0xFF000000u);
        })) << std::hex << pageCorner(image) << " != " << surface;
        // Saved after the wait, so the file shows the final colour and not a step of the
        // animation.
        grab(QStringLiteral("login-") + QString::fromLatin1(c.mode));
    }
}

// The gated engine keeps the overlay up while the session moves from signed out to first
// preparation to home, so the routing can be watched apart from playback. Opening the gate at the
// end releases the splash.
TEST_F(TarloAppWindow, SignedInTheHomeBranchWaitsUnderTheRingUntilPlaybackIsReady)
{
    start(Engine::gated);
    // The server is saved only after the stored configuration has loaded, so the save starts from
    // a settled state and does not race the first load.
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }, 20s));
    ServerConfigModel model;
    model.name = QStringLiteral("Home");
    model.url = QStringLiteral("http://127.0.0.1:9"); // nothing listens: the session needs no server here
    model.username = QStringLiteral("ann");
    model.password = QStringLiteral("secret");
    model.apiVersion = QStringLiteral("1.16.1");
    // Stored before the server is saved: once the session is ready, a missing onboarding version
    // would send the router to onboarding instead of "/".
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion()); // onboarded before
    runTask(graph_->serverConfigState().saveServer(model));
    // Never synced: the first preparation.
    EXPECT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/initial-sync"); }))
        << state_->router()->location().toStdString();
    // Synced: the shell's home branch.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The time is written through the repository and not through the configuration state, so the
    // move to "/" also shows that the session follows the stored record.
    runTask(graph_->serverConfigRepository().updateLastSynced(now, now));
    EXPECT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/"); }))
        << state_->router()->location().toStdString();
    EXPECT_TRUE(waitUntil([&] { return shown("homePage"); }));
    // The home page is mounted and visible as an item, yet the splash still lies over it, because
    // the gate has not been completed.
    EXPECT_TRUE(shown("appBootstrapOverlay"));
    EXPECT_TRUE(state_->overlay()->hasServer());
    grab(QStringLiteral("home-under-ring"));

    // The initializer holds a copy of this completer, and completing the fixture's one resumes it.
    // It then returns the fake handler, which is what the bootstrap takes as ready.
    gate_.complete(Unit{});
    EXPECT_TRUE(waitUntil([&] { return state_->overlay()->dismissed() && !shown("appBootstrapOverlay"); }, 20s));
    // The ready call is queued after the overlay's own dismissal.
    EXPECT_TRUE(waitUntil([&] { return readyCalls_ == 1; }));
    grab(QStringLiteral("home-ready"));
}

// Follows the stored locale into both places it must reach: the language the state reports and
// Qt's default locale, which a default-constructed QLocale returns.
TEST_F(TarloAppWindow, TheLocaleSettingSetsTheLanguageAndBlankLeavesThePlatformsOwn)
{
    start(Engine::readyAtOnce);
    AppSettingsDao dao(graph_->database());
    runTask(dao.setAppLocale(QStringLiteral("de")));
    ASSERT_TRUE(waitUntil([&] { return state_->localeLanguage() == QStringLiteral("de"); }));
    EXPECT_EQ(QLocale().language(), QLocale::German);
    // Three spaces and not an empty string: a value of nothing but blanks must count as no choice.
    // This step also takes the process-wide default locale back from German to the platform's, so
    // later tests in the same process do not inherit it.
    runTask(dao.setAppLocale(QStringLiteral("   ")));
    ASSERT_TRUE(waitUntil([&] { return state_->localeLanguage().isEmpty(); }));
    EXPECT_EQ(QLocale().language(), QLocale::system().language());
}

// The gate is static state that the root view keeps in step with the settings. The test switches
// off one category first and the main switch second, to show that the two work separately.
TEST_F(TarloAppWindow, TheHapticsGateFollowsTheStoredPreferences)
{
    start(Engine::readyAtOnce);
    // Before the settings model has arrived the gate could hold mere defaults, and the next check
    // would say nothing about the stored preferences.
    ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
    EXPECT_TRUE(TarloHaptics::prefs().allows(HapticCategory::likesAndAlerts));
    runTask(graph_->settingsRepository().setHapticCategoryEnabled(HapticCategory::likesAndAlerts, false));
    ASSERT_TRUE(waitUntil([&] { return !TarloHaptics::prefs().allows(HapticCategory::likesAndAlerts); }));
    // Another category stays allowed, so the change above was not applied to the whole gate.
    EXPECT_TRUE(TarloHaptics::prefs().allows(HapticCategory::listsAndMenus));
    runTask(graph_->settingsRepository().setHapticsEnabled(false));
    ASSERT_TRUE(waitUntil([&] { return !TarloHaptics::prefs().enabled(); }));
    // The preferences are static and outlive the fixture. Without this reset, later tests in the
    // same process would start with haptics switched off.
    TarloHaptics::setPrefs(HapticsPrefs{});
}

TEST_F(TarloAppWindow, GatedEngineOffersTheRecoveryActionsAfterFiveSeconds)
{
    // A light page, on which the white accent is not the readable one.
    start(Engine::gated, [this](TarloAppState::Inputs&) {
        // This runs inside start, after the graph exists and before the root view is built, so the
        // light mode is already stored when the view first reads its theme.
        runTask(AppSettingsDao(graph_->database()).setThemeMode(QStringLiteral("light")));
    });
    ASSERT_TRUE(waitUntil([&] { return !state_->theme()->dark(); }));
    // Which recovery actions are offered depends on whether a server is configured, so the loaded
    // and empty configuration has to be in place before the panel is judged.
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }, 20s));
    EXPECT_TRUE(shown("appBootstrapOverlay"));
    EXPECT_FALSE(shown("retryPlaybackButton"));
    // The title in the theme's title-large style.
    const QFont title = find("bootstrapTitle")->property("font").value<QFont>();
    // The size is read in pixels, which is where a font set by pixel size reports it; such a font
    // has no point size.
    EXPECT_EQ(title.pixelSize(), 22);
    EXPECT_EQ(title.weight(), QFont::DemiBold);
    // QFont keeps letter spacing in 64ths, so -0.2 does not come back exactly. One such step is
    // about 0.016, which the tolerance covers.
    EXPECT_NEAR(title.letterSpacing(), -0.2, 0.02);
    // The slow-start delay is left at its default here, so the limit has to lie well above five
    // seconds.
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->slowStart(); }, 20s));
    // Signed out: retry, copy and continue; no server actions.
    EXPECT_TRUE(waitUntil([&] { return shown("retryPlaybackButton") && shown("continueToSignInButton"); }));
    EXPECT_TRUE(shown("copyDetailsButton"));
    EXPECT_FALSE(shown("signOutKeepButton"));
    // Copy Details comes right below the retry button.
    const auto top = [&](const char* name) { return find(name)->mapToScene({}).y(); };
    // Compares the top edges in scene coordinates, where y grows downwards. The positions are
    // polled because a button can be shown a frame before the column has placed it.
    EXPECT_TRUE(waitUntil([&] {
        return top("retryPlaybackButton") < top("copyDetailsButton") && top("copyDetailsButton") < top("continueToSignInButton");
    })) << top("retryPlaybackButton") << " " << top("copyDetailsButton") << " " << top("continueToSignInButton");
    // Narrower than 1200: the 120 logo with its stroke clamped to 5.2; 1200
    // wide: the 80 one with 4.4. The track is the ring's readable accent at 14 %.
    QQuickItem* track = find("bootstrapRingTrack");
    // The border is a grouped property, an object of its own, so the width takes two reads. It is
    // a lambda because the value is read again after the resize.
    const auto stroke = [&] { return track->property("border").value<QObject*>()->property("width").toDouble(); };
    // The fixture has sized the window to 1100, below the 1200 breakpoint, so the larger logo
    // applies here.
    EXPECT_EQ(find("bootstrapLogoBox")->width(), 120);
    EXPECT_DOUBLE_EQ(stroke(), 5.2);
    const QColor trackColour = track->property("border").value<QObject*>()->property("color").value<QColor>();
    const QColor readable = state_->theme()->colors()->readableAccent();
    // rgb() leaves the alpha out, so the colour and the 14 % opacity are checked separately.
    EXPECT_EQ(trackColour.rgb(), readable.rgb());
    // The tolerance allows for rounding to an 8-bit alpha: 0.14 of 255 is 35.7, stored as 36,
    // which reads back as about 0.141.
    EXPECT_NEAR(trackColour.alphaF(), 0.14, 0.005);
    // The spinner before ready runs on that track, in the readable accent.
    QQuickItem* spinner = find("bootstrapRingSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->property("color").value<QColor>(), readable);
    EXPECT_DOUBLE_EQ(spinner->property("strokeWidth").toDouble(), 5.2);
    // Exactly 1200 already belongs to the wide layout, so this resize lands on the breakpoint
    // itself.
    quickWindow_->resize(1200, 760);
    EXPECT_TRUE(waitUntil([&] { return find("bootstrapLogoBox")->width() == 80; }));
    EXPECT_NEAR(stroke(), 4.4, 1e-9);
    // The column keeps its 32 insets whatever the width.
    EXPECT_TRUE(waitUntil([&] { return find("bootstrapSplash")->width() == 1200 - 64; }))
        << find("bootstrapSplash")->width();
    grab(QStringLiteral("gated-recovery"));

    // Calls the overlay's method directly instead of pressing the button; what is tested is the
    // outcome, which must not need a ready engine.
    state_->overlay()->continueToSignIn();
    EXPECT_TRUE(waitUntil([&] { return !shown("appBootstrapOverlay") && shown("loginPage"); }));
    // Bypassing the splash is not the same as being ready: the gate is still closed, so the ready
    // callback has not run.
    EXPECT_EQ(readyCalls_, 0);
}

// The slow panel's destructive actions ask first: a cancelled dialog runs
// nothing, a confirmed one runs its action once.
TEST_F(TarloAppWindow, TheSlowPanelsDestructiveActionsRunOnlyOnceConfirmed)
{
    int resets = 0;
    QList<bool> signOuts;
    start(Engine::gated, [&](TarloAppState::Inputs& inputs) {
        // Shortens the wait for the recovery panel, whose timing is not the subject here.
        inputs.slowStartDelay = 200ms;
        // The two recovery actions are replaced by counters, so confirming a dialog records the
        // call and leaves the stored data alone.
        inputs.recovery.resetLibraryCacheAndRetry = [&resets]() -> QCoro::Task<void> {
            ++resets;
            co_return;
        };
        // Stores the argument of each call, so the final check can tell a sign-out that clears
        // local data from one that keeps it.
        inputs.recovery.signOut = [&signOuts](bool clearLocalData) -> QCoro::Task<void> {
            signOuts << clearLocalData;
            co_return;
        };
    });
    ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }, 20s));
    ServerConfigModel model;
    model.name = QStringLiteral("Home");
    model.url = QStringLiteral("http://127.0.0.1:9");
    model.username = QStringLiteral("ann");
    model.password = QStringLiteral("secret");
    model.apiVersion = QStringLiteral("1.16.1");
    // A saved server is what brings up the reset and sign-out actions; a signed-out panel offers
    // the way to sign-in instead.
    runTask(graph_->serverConfigState().saveServer(model));
    ASSERT_TRUE(waitUntil([&] { return shown("resetLibraryCacheButton") && shown("signOutClearButton"); }, 20s));

    const auto press = [&](QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        // A panel still sliding in moves its buttons between frames: press
        // once two frames put the button at the same place.
        const auto centre = [item] { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)); };
        // No button inside the window has its centre here, so the first reading cannot count as
        // settled and at least two are compared.
        QPointF last(-1, -1);
        ASSERT_TRUE(waitUntil([&] {
            // Grabbing renders a frame, which applies pending layout and moves the animation on.
            // Without it, two readings could agree merely because nothing had been drawn between
            // them.
            quickWindow_->grabWindow();
            const QPointF now = centre();
            const bool settled = now == last;
            last = now;
            return settled;
        }));
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centre().toPoint());
    };
    // Both dialogs name their buttons "cancelButton" and "confirmButton", so the search is
    // confined to the footer of the dialog at hand.
    const auto footerButton = [](QObject* dialog, const char* name) {
        auto* footer = dialog->property("footer").value<QQuickItem*>();
        return footer ? test::findItem(footer, QString::fromLatin1(name)) : nullptr;
    };
    // One sum for both actions, so a dialog that ran the other one's action as well would show up
    // as a step of two.
    const auto ran = [&] { return resets + int(signOuts.size()); };
    struct Case {
        const char* button;
        const char* dialog;
        const char* title;
    };
    // The reset first: a confirmed clear also ends the splash.
    for (const Case& c : {Case{"resetLibraryCacheButton", "resetLibraryCacheDialog", "Reset Library Cache?"},
                          Case{"signOutClearButton", "clearLocalDataDialog", "Sign Out and Clear Local Data?"}}) {
        SCOPED_TRACE(c.button);
        // Looked up in the object tree, because a popup is not itself an item and a search through
        // the visual items would miss it. The dialog exists before it is first opened.
        auto* dialog = quickWindow_->findChild<QObject*>(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr);
        const int before = ran();
        press(find(c.button));
        ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
        EXPECT_EQ(dialog->property("title").toString(), QString::fromLatin1(c.title));
        press(footerButton(dialog, "cancelButton"));
        // Waits on "visible" and not on "opened": "opened" turns false as soon as closing starts,
        // while a dialog still fading out is modal and would swallow the next press.
        ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
        // Gives an action that was wrongly queued by the cancel a chance to run before the count
        // is compared.
        QCoreApplication::processEvents();
        EXPECT_EQ(ran(), before) << "a cancelled dialog runs nothing";

        press(find(c.button));
        ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
        press(footerButton(dialog, "confirmButton"));
        // The count carries over between the cases: the reset takes it from 0 to 1, the sign-out
        // from 1 to 2.
        EXPECT_TRUE(waitUntil([&] { return ran() == before + 1; }));
    }
    EXPECT_EQ(resets, 1);
    // A single call with true: the clearing variant was asked for, and the two cancelled dialogs
    // left no entry.
    EXPECT_EQ(signOuts, QList<bool>{true});
    EXPECT_TRUE(waitUntil([&] { return state_->overlay()->bypassed(); }));
}

// Damage is put straight into the monitor's notifier, so the database file stays intact and only
// the root view's reaction is tested: the repair screen replaces the routed application and gives
// way again once the record is withdrawn.
TEST_F(TarloAppWindow, RecordedDamageShowsTheRepairApplication)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return shown("routedApplication"); }, 20s));
    DatabaseDamage damage;
    damage.code = 11;
    damage.stage = QStringLiteral("query");
    damage.at = QDateTime::currentDateTimeUtc();
    graph_->database().damageMonitor().notifier().setValue(damage);
    ASSERT_TRUE(waitUntil([&] { return state_->repairMode() && shown("databaseRepairScreen"); }));
    // The routed application must be gone, not merely covered, while the repair screen is up.
    EXPECT_EQ(find("routedApplication"), nullptr);
    grab(QStringLiteral("repair"));

    graph_->database().damageMonitor().notifier().setValue(std::nullopt);
    EXPECT_TRUE(waitUntil([&] { return !state_->repairMode() && shown("routedApplication"); }));
}

// The onboarding page fades in as it takes the sign-in page's place; the
// plain sign-in page, and any page under reduced motion, shows at once.
TEST_F(TarloAppWindow, OnboardingFadesInWhereThePlainPagesShowAtOnce)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed() && shown("loginPage"); }, 20s));
    // The pointer is kept across the route changes below. It stays usable because one page item
    // serves these routes in turn and changes its objectName with them.
    QQuickItem* page = find("loginPage");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->opacity(), 1.0);
    AppRouter& router = state_->appRouter();

    // The last field is the onboarding requirement; with a ready session it sends the router to
    // "/onboarding".
    router.setRedirectInputs({SessionRoutePhase::ready, false, true});
    // From here to the opacity check nothing runs the event loop. The redirect takes effect within
    // the call, and a wait would let the fade advance past its starting value of 0.
    ASSERT_EQ(state_->router()->location(), QStringLiteral("/onboarding"));
    ASSERT_EQ(page->objectName(), QStringLiteral("onboardingPage")) << "the same page shows the next route";
    EXPECT_EQ(page->opacity(), 0.0) << "the fade starts from nothing";
    EXPECT_TRUE(waitUntil([&] { return page->opacity() == 1.0; }));

    // Onboarding is still marked as required, but a signed-out session takes precedence and leads
    // to sign-in.
    router.setRedirectInputs({SessionRoutePhase::unauthenticated, false, true});
    ASSERT_EQ(page->objectName(), QStringLiteral("loginPage"));
    EXPECT_EQ(page->opacity(), 1.0) << "sign-in is a plain page";

    QQuickItem* routed = find("routedApplication");
    ASSERT_NE(routed, nullptr);
    // Theme is an attached property, so its name has to be resolved with the imports of the item's
    // own context. write() returns false if that fails, which would otherwise leave the fade on
    // unnoticed.
    ASSERT_TRUE(QQmlProperty(routed, QStringLiteral("Theme.reduceMotion"), qmlContext(routed)).write(true));
    router.setRedirectInputs({SessionRoutePhase::ready, false, true});
    ASSERT_EQ(page->objectName(), QStringLiteral("onboardingPage"));
    EXPECT_EQ(page->opacity(), 1.0) << "reduced motion: no fade";
}

// A page pushed over the shell covers home: the home screen stops being
// active (its showcase and logo stop animating) until the page is popped.
TEST_F(TarloAppWindow, APagePushedOverTheShellMakesHomeInactiveUntilPopped)
{
    openShell(Engine::readyAtOnce);
    QQuickItem* home = nullptr;
    // The assignment inside the condition keeps the item from the pass that found it; the home
    // screen may appear later than the shell around it.
    ASSERT_TRUE(waitUntil([&] { return (home = find("homeScreen")) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return home->property("active").toBool(); }));
    QQuickItem* pages = find("shellPageStack");
    ASSERT_NE(pages, nullptr);
    // Uses the engine that built the page stack, since an object created by another engine could
    // not be placed in it.
    QQmlComponent page(qmlEngine(pages));
    page.setData("import QtQuick\nRectangle { objectName: \"coveringPage\"; color: \"black\" }\n", QUrl());
    ASSERT_TRUE(page.isReady()) << page.errorString().toStdString();

    // The argument types have to match the method's signature exactly, or invokeMethod finds no
    // match and returns false; hence the explicit QVariant arguments, even for an empty one.
    ASSERT_TRUE(QMetaObject::invokeMethod(pages, "pushPage", Q_ARG(QQmlComponent*, &page),
                                          Q_ARG(QVariant, QVariantMap()), Q_ARG(int, 0),
                                          Q_ARG(QQuickItem*, pages), Q_ARG(QVariant, QVariant())));
    EXPECT_TRUE(waitUntil([&] { return shown("coveringPage"); }));
    EXPECT_FALSE(home->property("active").toBool()) << "covered by the page";
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/")) << "home is still the branch shown";

    // The push transition has to end first, so that the pop starts from a stack at rest.
    awaitPagesSettled();
    ASSERT_TRUE(QMetaObject::invokeMethod(pages, "popPage"));
    EXPECT_TRUE(waitUntil([&] { return find("coveringPage") == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return home->property("active").toBool(); }));
}

// A press inside an open modal dialog first takes the keyboard focus from
// its focused field, as a press anywhere else in the window does; a press
// on the field itself leaves it its focus.
TEST_F(TarloAppWindow, APressInsideAnOpenDialogTakesTheFocusFromItsField)
{
    openShell(Engine::readyAtOnce);
    QQuickItem* shell = find("appShell");
    ASSERT_NE(shell, nullptr);
    QQmlComponent component(qmlEngine(shell));
    // The address given with the source puts the probe next to the application's own QML files, so
    // names are resolved as they are there.
    component.setData(R"(
import QtQuick
import Tarlo 1.0
TarloDialog {
    objectName: "probeDialog"
    title: "Name"
    width: 420
    TarloTextField { objectName: "probeField"; width: 300 }
}
)",
                      QUrl(QStringLiteral("qrc:/tarlo/qml/ProbeDialog.qml")));
    // The parent is passed as an initial property because a popup needs an item in a window before
    // it can open. The unique_ptr destroys the dialog at the end of the test body, before TearDown
    // takes the engine down.
    std::unique_ptr<QObject> dialog(component.createWithInitialProperties(
        {{QStringLiteral("parent"), QVariant::fromValue<QObject*>(quickWindow_->contentItem())}}, qmlContext(shell)));
    ASSERT_NE(dialog, nullptr) << component.errorString().toStdString();
    QMetaObject::invokeMethod(dialog.get(), "open");
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    // An open popup lives in the window's overlay, beside the content item, where find would not
    // reach it.
    QQuickItem* field = findAnywhere("probeField");
    ASSERT_NE(field, nullptr);
    quickWindow_->requestActivate();
    field->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));

    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("probeField"));
    EXPECT_TRUE(field->hasActiveFocus()) << "a press on the field keeps it";

    QQuickItem* content = field->parentItem();
    ASSERT_NE(content, nullptr);
    // A point 4 pixels inside the right edge of the field's parent, level with the field's middle.
    // The field is 300 wide in a 420 wide dialog, which leaves a free strip there.
    const QPoint beside = content->mapToScene(QPointF(content->width() - 4, field->y() + field->height() / 2)).toPoint();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, beside);
    EXPECT_FALSE(field->hasActiveFocus()) << "the press beside the field took its focus";
    // Guards the aim of the click: had it landed outside, the field could have lost its focus for
    // another reason, such as the dialog closing.
    EXPECT_TRUE(dialog->property("visible").toBool()) << "the press was inside the dialog";
}

// A routed page for another id is another screen: going from one playlist
// to another shows the second, not the first kept under the new location.
TEST_F(TarloAppWindow, AnotherIdOfTheSameRouteBuildsItsOwnPage)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    ASSERT_TRUE(waitUntil([&] { return state_->appRouter().redirectInputs().onboardingRequired == false; }));
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    RouterViewModel& router = *state_->router();
    // Returns the id held by the visible playlist page, or an empty string while there is none, so
    // the waits below can poll it during the page change.
    const auto shownId = [&] {
        QQuickItem* page = find("playlistPage");
        return page && page->isVisible() ? page->property("params").toMap().value(QStringLiteral("id")).toString()
                                         : QString();
    };
    router.go(playlistLocation(QStringLiteral("local:one")));
    ASSERT_TRUE(waitUntil([&] { return shownId() == QStringLiteral("local:one"); }));
    // The space has to survive the trip through the location: playlistLocation builds the path,
    // and the page must receive the id decoded again.
    router.go(playlistLocation(QStringLiteral("srv two")));
    EXPECT_TRUE(waitUntil([&] { return shownId() == QStringLiteral("srv two"); })) << shownId().toStdString();
    // The branch's root and the second playlist. A third entry would mean that go had stacked the
    // new page on the old one.
    EXPECT_EQ(router.branchPages(int(ShellBranch::library)).size(), 2);
}

// Walks through the shell's branches with a page pushed on one of them, then to a location no
// route matches, and from the error page back home by keyboard.
TEST_F(TarloAppWindow, BranchesKeepTheirStacksAndUnknownLocationsEndOnTheErrorPage)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    // Signed in, prepared and onboarded: the shell is reachable.
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    ASSERT_TRUE(waitUntil([&] { return state_->appRouter().redirectInputs().onboardingRequired == false; }));
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    RouterViewModel& router = *state_->router();
    router.go(QStringLiteral("/library"));
    // "%20" is an encoded space. The location keeps the encoded form, which is why the same text
    // is expected when the branch is selected again.
    router.push(QStringLiteral("/library/playlists/p%201"));
    ASSERT_TRUE(waitUntil([&] { return shown("playlistPage"); }));
    router.selectBranch(int(ShellBranch::settings));
    EXPECT_TRUE(waitUntil([&] { return shown("settingsPage"); }));
    router.selectBranch(int(ShellBranch::library));
    // Selecting a branch brings back the top of its own stack and not its root, and the location
    // follows within the call.
    EXPECT_EQ(router.location(), QStringLiteral("/library/playlists/p%201"));
    EXPECT_EQ(router.branchPages(int(ShellBranch::library)).size(), 2);
    EXPECT_TRUE(waitUntil([&] { return shown("playlistPage"); }));
    grab(QStringLiteral("library-playlist"));
    // The page sees the shell's adaptive context for this window.
    auto* scope = qobject_cast<ShellScopeAttached*>(qmlAttachedPropertiesObject<ShellScope>(find("playlistPage"), true));
    ASSERT_NE(scope, nullptr);
    EXPECT_TRUE(scope->adaptiveContext().isDesktop);
    // The class follows from the fixture's window width of 1100.
    EXPECT_EQ(scope->adaptiveContext().desktopLayoutClass, DesktopLayoutClass::standardDesktop);

    router.go(QStringLiteral("/no/such/page"));
    ASSERT_TRUE(waitUntil([&] { return shown("routeNotFoundScreen"); }));
    grab(QStringLiteral("not-found"));
    // The empty-state view with the explore-off icon, under the page's bar.
    ASSERT_NE(find("routeNotFoundBarTitle"), nullptr);
    EXPECT_EQ(find("routeNotFoundBarTitle")->property("text").toString(), QStringLiteral("Page Not Found"));
    ASSERT_NE(find("routeNotFoundEmptyIconGlyph"), nullptr);
    // Makes sure that the icon is in the set, so the glyph comparison that follows cannot pass on
    // two equal results for an unknown name.
    ASSERT_NE(IconSet::codePoint(u"explore_off"), 0u);
    EXPECT_EQ(find("routeNotFoundEmptyIconGlyph")->property("text").toString(), IconSet::glyph(QStringLiteral("explore_off")));
    EXPECT_EQ(find("routeNotFoundEmptyTitle")->property("text").toString(), QStringLiteral("Page Not Found"));
    EXPECT_EQ(find("routeNotFoundEmptyMessage")->property("text").toString(),
              QStringLiteral("This page is no longer available."));
    QQuickItem* home = find("goHomeButton");
    ASSERT_NE(home, nullptr);
    // The engine appends a suffix of its own to the class name of a type defined in QML, so only
    // the beginning can be compared.
    EXPECT_TRUE(QByteArray(home->metaObject()->className()).startsWith("TarloButton"));
    EXPECT_EQ(home->property("kind").toString(), QStringLiteral("filled"));
    // Enter activates the focused control.
    quickWindow_->requestActivate();
    home->forceActiveFocus();
    // The key event goes to the window, which hands it to its active focus item, so the button
    // must hold the focus before Enter is sent.
    ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == home; }))
        << (quickWindow_->activeFocusItem() ? quickWindow_->activeFocusItem()->metaObject()->className() : "no focus");
    QTest::keyClick(quickWindow_, Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return router.location() == QStringLiteral("/") && shown("homePage"); }));
}

// A route the page's loader has no screen for yet names itself: the label
// reads the screen map of the page's own host and falls back to the route.
TEST_F(TarloAppWindow, ARouteWithoutItsOwnScreenNamesItselfOnItsPage)
{
    // Created before start, so warnings raised while the root view loads count as well as those
    // from the page built below.
    test::QmlWarningLog log;
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    QQmlComponent component(qmlEngine(find("routedApplication")));
    component.setData(R"(
import QtQuick
import Tarlo 1.0
import "qrc:/tarlo/qml"
RoutePage { route: "haptics"; width: 400; height: 300; z: 100 }
)", QUrl());
    // The cast gives null for anything that is not an item, which the next check catches. The
    // unique_ptr owns the page; setParentItem only places it in the scene.
    std::unique_ptr<QQuickItem> page(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(page.get(), nullptr) << component.errorString().toStdString();
    page->setParentItem(quickWindow_->contentItem());
    QQuickItem* label = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (label = test::findItem(page.get(), QStringLiteral("screenName"))); }));
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("haptics"));

    // Every screen the map names is a type the page can load.
    QQuickItem* host = test::findItem(page.get(), QStringLiteral("routeScreens"));
    ASSERT_NE(host, nullptr);
    const QVariantMap screens = host->property("screens").toMap();
    // An empty map would let the loop below pass without checking a single screen.
    ASSERT_FALSE(screens.isEmpty());
    for (auto it = screens.cbegin(); it != screens.cend(); ++it) {
        const QString type = it.value().toString();
        QQmlComponent probe(qmlEngine(page.get()));
        // Compiles a one-line document that uses the mapped type and stops there. An unknown type
        // or a broken file shows as a component error, with no need to create the screen.
        probe.setData(QStringLiteral("import QtQuick\nimport Tarlo 1.0\nimport \"qrc:/tarlo/qml\"\n%1 {}\n").arg(type)
                          .toUtf8(),
                      QUrl());
        EXPECT_FALSE(probe.isError()) << it.key().toStdString() << ": " << probe.errorString().toStdString();
    }
    // Destroyed before the log is read, so warnings raised by tearing the page down are included.
    page.reset();
    EXPECT_TRUE(log.warnings().isEmpty()) << log.text();
}

// Switches the controller to the mini player and back, and checks that the host's accessible name
// follows while the content under it is kept and not rebuilt.
TEST_F(TarloAppWindow, ThePresentationHostNamesTheWindowsModeAndKeepsItsContent)
{
    start(Engine::readyAtOnce);
    ASSERT_TRUE(waitUntil([&] { return shown("loginPage"); }, 20s));
    // One container, inside the density scope, around the route's content.
    const QList<QQuickItem*> hosts =
        quickWindow_->contentItem()->findChildren<QQuickItem*>(QStringLiteral("desktopPresentationHost"));
    ASSERT_EQ(hosts.size(), 1);
    QQuickItem* host = hosts.first();
    EXPECT_EQ(host->parentItem(), find("routedApplication"));
    EXPECT_TRUE(host->isAncestorOf(find("loginPage")));
    const auto label = [&] {
        return QQmlProperty::read(host, QStringLiteral("Accessible.name"), qmlContext(host)).toString();
    };
    // Body and page are remembered before the switch; finding the same pointers afterwards shows
    // that neither was created anew.
    QQuickItem* body = find("rootBody");
    QQuickItem* page = find("loginPage");
    EXPECT_EQ(label(), QStringLiteral("Desktop View"));
    window_->controller()->setMiniPlayerActive(true);
    // Read without a wait: the name and the window size have to change within the controller's
    // call.
    EXPECT_EQ(label(), QStringLiteral("Mini Player"));
    EXPECT_EQ(quickWindow_->size(), QSize(720, 405));
    window_->controller()->setMiniPlayerActive(false);
    EXPECT_EQ(label(), QStringLiteral("Desktop View"));
    EXPECT_EQ(find("rootBody"), body);
    EXPECT_EQ(find("loginPage"), page);
}

// Without a controller the window shows itself in the given colour and nothing records its
// placement, so no state file may appear under the fresh home.
TEST(TarloWindowStart, WithoutAControllerTheWindowStillOpens)
{
    // Set up before the window, so that any path the window derives from the home directory falls
    // inside the temporary one.
    test::FreshHome home;
    TarloWindow window(TarloWindow::Options{.withController = false});
    EXPECT_EQ(window.controller(), nullptr);
    window.show(QColor(0x11, 0x22, 0x33));
    EXPECT_TRUE(window.window().isVisible());
    EXPECT_EQ(window.window().color(), QColor(0x11, 0x22, 0x33));
    EXPECT_FALSE(QFile::exists(QDir(home.dir.path()).filePath(QStringLiteral("data/tarlo/window_state.json"))));
}

// With a controller, construction leaves the window hidden; show then initialises the controller,
// makes the window visible and leaves a state file behind.
TEST(TarloWindowStart, TheControllerShowsTheWindowAndWritesTheStateFile)
{
    test::FreshHome home;
    QTemporaryDir dir;
    // An explicit path outside the fresh home, which shows that the option is used and not the
    // default place.
    const QString stateFile = dir.filePath(QStringLiteral("window_state.json"));
    TarloWindow window(TarloWindow::Options{.stateFile = stateFile});
    ASSERT_NE(window.controller(), nullptr);
    EXPECT_FALSE(window.window().isVisible());
    window.show(QColor(0x11, 0x22, 0x33));
    EXPECT_TRUE(window.window().isVisible());
    EXPECT_TRUE(window.controller()->initialized());
    EXPECT_EQ(window.window().color(), QColor(0x11, 0x22, 0x33));
    QFile file(stateFile);
    // Opened straight after show with no wait, so the file has to be written by the time show
    // returns.
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Only the beginning is compared: the version has to come first, while the rest of the content
    // is left open.
    EXPECT_TRUE(file.readAll().startsWith(R"({"version":3,)"));
}

} // namespace
} // namespace tarlo
