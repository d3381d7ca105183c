// The shell in the real root view, offscreen: what it shows of the
// playback and its notices, and that its state (with every listener it
// holds) goes when the router leaves the shell.

#include "tarlo_app_fixture.h"
#include "common/freed_memory_release.h"
#include "app/wiring/entity_menu_services.h"
#include "support/event_flush.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "providers/download_cells.h"
#include "providers/playback_state_cells.h"
#include "routing/app_router.h"
#include "routing/app_shell_state.h"
#include "theme/icon_set.h"
#include "providers/app_settings_cell.h"
#include "features/server/data/server_config_notifier.h"
#include "features/server/domain/server_reachability_controller.h"
#include "routing/battery_optimization_service.h"
#include "routing/desktop_shortcut_bindings.h"
#include "features/server/data/secure_credential_store.h"
#include "features/settings/presentation/themes_settings_view_model.h"
#include "routing/navigation_history.h"
#include "routing/shell_preferred_mix.h"
#include "routing/shell_surface_states.h"
#include "features/mixes/data/instant_mix_notifier.h"
#include "providers/mix_cells.h"

#include <QPointer>
#include <algorithm>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTest>
#include <QTemporaryDir>
#include <QFile>
#include <QFont>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// Brings the complete root view up to the shell and attaches a playback handler that the tests can
// publish snapshots through. enterShell() has to run before a test touches state_->shellState() or
// handler_. From there the tests act through the router, the database, the handler or synthetic
// mouse input, and poll with waitUntil, because bindings, animations and page changes settle over
// several turns of the event loop.
class AppShellWindow : public TarloAppWindow {
protected:
    // Each step waits for the one before it. The stored onboarding version must have reached the
    // router before the redirect inputs are set by hand, or that update could arrive later and
    // replace them. The handler is attached last, when there is a shell to listen to it. A failed
    // ASSERT returns to the test, which then carries on.
    void enterShell()
    {
        start(Engine::readyAtOnce);
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return state_->appRouter().redirectInputs().onboardingRequired == false; }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
        handler_ = std::make_shared<test::PublishingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
    }

    // A missing item reads as an empty string, so this can be polled before the item exists. An
    // expected empty text would therefore not prove that the item is there.
    QString text(const char* name) const
    {
        QQuickItem* item = find(name);
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }

    std::shared_ptr<test::PublishingHandler> handler_;
};

TEST_F(AppShellWindow, TheShellShowsWhatPlaysAndItsNotices)
{
    enterShell();
    // The snapshot published below carries just the song's id. The title, artist and cover come
    // from this row, so it must be stored before the song is published.
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, artist_name, cover_art) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("s1"), QStringLiteral("Row title"), QStringLiteral("Row artist"), QStringLiteral("co1")}));
    EXPECT_EQ(text("desktopPlayerTitle"), QStringLiteral("Nothing playing"));

    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    snapshot.playing = true;
    handler_->publish(snapshot);
    ASSERT_TRUE(waitUntil([&] { return text("desktopPlayerTitle") == "Row title"; }));
    EXPECT_EQ(text("desktopPlayerArtist"), QStringLiteral("Row artist"));
    EXPECT_TRUE(waitUntil([&] { return shown("compactPlaybackCover"); })) << "the cover view takes the song's cover";
    EXPECT_EQ(find("compactPlaybackCover")->property("coverArtId").toString(), QStringLiteral("co1"));

    emit handler_->radioStreamFailed();
    ASSERT_TRUE(waitUntil([&] { return shown("appNoticeHost"); }));
    EXPECT_EQ(text("appNoticeHostText"), QStringLiteral("Radio stream unavailable."));
    grab(QStringLiteral("shell-now-playing-notice"));
    // Dismissed by hand, so the test does not depend on how long a notice stays up.
    state_->shellState()->notices()->dismiss();
    EXPECT_TRUE(waitUntil([&] { return !shown("appNoticeHost"); }));

    // An empty snapshot has no current song, which must bring the bar back to its idle text
    // instead of leaving the last title standing.
    handler_->publish(PlaybackSnapshot{});
    EXPECT_TRUE(waitUntil([&] { return text("desktopPlayerTitle") == "Nothing playing"; }));
}

TEST_F(AppShellWindow, TheShellsQuestionCarriesItsLabelsKeyAndDestructiveColours)
{
    enterShell();
    QObject* dialog = quickWindow_->findChild<QObject*>(QStringLiteral("shellConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    // The answer starts as the opposite of what the test expects, so a dialog that ends without
    // writing one cannot pass. The object is shared because the coroutine keeps its own reference
    // to it while it is suspended.
    struct Asked {
        bool done = false;
        bool answer = true;
    };
    const auto ask = [&](ConfirmDialogOptions options, std::shared_ptr<Asked> asked) -> QCoro::Task<void> {
        auto question = state_->shellState()->confirm(QStringLiteral("Remove Download?"),
                                                      QStringLiteral("The downloaded file will be permanently deleted."),
                                                      QStringLiteral("Remove Download"), std::move(options));
        asked->answer = co_await std::move(question);
        asked->done = true;
    };
    auto first = std::make_shared<Asked>();
    // The task starts running at the call and suspends at the question. It is kept in a variable
    // so that it lives until the answer arrives.
    auto running = ask({QStringLiteral("Keep"), QStringLiteral("removeDownloadConfirm"), true}, first);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    // The key given in the options names the buttons: the confirm button takes the key itself, the
    // cancel button the key with "Cancel" appended. Without a key the confirm button is called
    // "confirmButton", as the second question shows.
    QQuickItem* confirm = findAnywhere("removeDownloadConfirm");
    QQuickItem* cancel = findAnywhere("removeDownloadConfirmCancel");
    ASSERT_TRUE(confirm && cancel);
    EXPECT_EQ(QQmlProperty::read(cancel, QStringLiteral("text")).toString(), QStringLiteral("Keep"));
    EXPECT_TRUE(confirm->property("destructive").toBool());
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("removeDownloadConfirmCancel"));
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_FALSE(first->answer);

    // Asked without options: the plain question, and its confirm says yes.
    auto second = std::make_shared<Asked>();
    second->answer = false;
    auto again = ask({}, second);
    ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
    ASSERT_NE(findAnywhere("confirmButton"), nullptr);
    EXPECT_FALSE(findAnywhere("confirmButton")->property("destructive").toBool());
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("confirmButton"));
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_TRUE(second->answer);
}

// A history step with a question open closes it first, answered no, and
// moves nothing behind it: the step asked for directly, and the mouse's
// back button pressed on the question itself.
TEST_F(AppShellWindow, AHistoryStepClosesAnOpenQuestionFirst)
{
    enterShell();
    QObject* dialog = quickWindow_->findChild<QObject*>(QStringLiteral("shellConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    // A named way of asking for one step back. The loop below runs the same checks for both, and
    // the name tells which one failed.
    struct Way {
        const char* what;
        std::function<void()> step;
    };
    const Way ways[] = {
        {"step", [&] { state_->stepHistory(false); }},
        {"mouse back button on the question",
         [&] { QTest::mouseClick(quickWindow_, Qt::BackButton, {}, restingCentreOf("confirmButton")); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        state_->router()->go(QStringLiteral("/library"));
        ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/library"); }));
        // The step needs an earlier entry to go back to. The history follows the router, so it is
        // awaited separately from the location.
        ASSERT_TRUE(waitUntil([&] { return state_->history().state().canGoBack(); }));
        bool done = false;
        // Starts as yes, so the expected no has to come from the closed dialog.
        bool answer = true;
        const auto ask = [&]() -> QCoro::Task<void> {
            answer = co_await state_->shellState()->confirm(QStringLiteral("Repair Library"), QStringLiteral("Sure?"),
                                                            QStringLiteral("Repair Library"));
            done = true;
        };
        auto running = ask();
        ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
        way.step();
        ASSERT_TRUE(waitUntil([&] { return done; }));
        EXPECT_FALSE(answer);
        EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
        EXPECT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/"); }));
    }
}

// The themes page opens the tuning panel as its host: a step the database
// refuses is announced as an error while the page is shown.
TEST_F(AppShellWindow, ARefusedTuningStepOnTheThemesPageShowsAnErrorNotice)
{
    enterShell();
    // Makes the database abort an update that touches this one column. Other settings writes still
    // succeed, so the page loads as usual and just the tuning step is refused.
    runTask(graph_->database().execute(
        QStringLiteral("CREATE TRIGGER refuse_tuning BEFORE UPDATE OF color_vividness ON app_settings "
                       "BEGIN SELECT RAISE(ABORT, 'refused'); END"),
        {}));
    state_->router()->go(QStringLiteral("/settings/themes"));
    // Both conditions are needed: during the page change the hub can still be visible beside the
    // new page, and a click could land on the wrong one.
    ASSERT_TRUE(waitUntil([&] { return shown("themesSettingsScroller") && !shown("settingsHubList"); }));
    QQuickItem* entry = find("colorTuningOption");
    QQuickItem* scroller = find("themesSettingsScroller");
    auto* content = scroller->property("contentItem").value<QQuickItem*>();
    // Scrolls the entry to 100 px below the top of the view. An entry at 640 in the content gives
    // contentY 540; one at 60 would give -40, which is held at 0 so the page is not pulled past
    // its start.
    scroller->setProperty("contentY", std::max(0.0, entry->mapToItem(content, QPointF(0, 0)).y() - 100));
    // The position is read before and after a drawn frame. Equal values mean that the scrolling
    // has come to rest, and the range check makes sure that the click falls inside the window.
    ASSERT_TRUE(waitUntil([&] {
        const QPoint at = centreOf("colorTuningOption");
        quickWindow_->grabWindow();
        return at == centreOf("colorTuningOption") && at.y() > 0 && at.y() < quickWindow_->height();
    }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("colorTuningOption"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* plus = findAnywhere("colorTuning-color-plus");
        return plus && plus->isVisible() && plus->isEnabled();
    }));
    // Draws one more frame, so the panel is laid out where the click is about to be aimed.
    quickWindow_->grabWindow();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("colorTuning-color-plus"));
    ASSERT_TRUE(waitUntil([&] { return shown("appNoticeHost"); }));
    EXPECT_EQ(text("appNoticeHostText"), QStringLiteral("Could not save your changes. Try again."));
}

TEST_F(AppShellWindow, AMenusDeleteQuestionIsTheShellsDialogAndNoShellMeansNo)
{
    // The confirmation is built from a function that returns this pointer, not from the pointer's
    // present value. Setting the variable later is therefore enough for the same confirmation to
    // find the shell.
    AppShellState* shell = nullptr;
    const auto confirm = shellConfirmation([&] { return shell; });
    struct Asked {
        bool done = false;
        bool answer = true;
    };
    const auto ask = [&](std::shared_ptr<Asked> asked) -> QCoro::Task<void> {
        auto question = confirm(nullptr, removeDownloadQuestion());
        asked->answer = co_await std::move(question);
        asked->done = true;
    };
    // With no shell nothing can ask: the answer is no.
    auto early = std::make_shared<Asked>();
    auto unasked = ask(early);
    ASSERT_TRUE(waitUntil([&] { return early->done; }));
    EXPECT_FALSE(early->answer);

    enterShell();
    shell = state_->shellState();
    ASSERT_NE(shell, nullptr);
    QObject* dialog = quickWindow_->findChild<QObject*>(QStringLiteral("shellConfirmDialog"));
    ASSERT_NE(dialog, nullptr);
    // Runs once for each button. The answer is primed with the opposite value, so both yes and no
    // must really be delivered by the dialog.
    for (const bool confirmed : {false, true}) {
        auto asked = std::make_shared<Asked>();
        asked->answer = !confirmed;
        auto running = ask(asked);
        ASSERT_TRUE(waitUntil([&] { return dialog->property("opened").toBool(); }));
        EXPECT_TRUE(findAnywhere("confirmButton")->property("destructive").toBool());
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(confirmed ? "confirmButton" : "cancelButton"));
        ASSERT_TRUE(waitUntil([&] { return asked->done; })) << confirmed;
        EXPECT_EQ(asked->answer, confirmed);
        // The dialog object is the same in both rounds. Without this wait, the next round could
        // take the closing dialog for its own opened one and click too early.
        ASSERT_TRUE(waitUntil([&] { return !dialog->property("opened").toBool(); }));
    }
}

TEST_F(AppShellWindow, LeavingTheShellEndsItsListeners)
{
    enterShell();
    // A guarded pointer turns null when the object is destroyed, so it shows that the old state
    // really went and was not merely detached from state_.
    QPointer<AppShellState> mounted = state_->shellState();

    // Signed out: the router leaves the shell for the sign-in page.
    state_->appRouter().setRedirectInputs({SessionRoutePhase::unauthenticated, false, false});
    // The item and its state are awaited together, since either could outlast the other for a few
    // turns of the event loop. The message tells which one stayed.
    ASSERT_TRUE(waitUntil([&] { return find("appShell") == nullptr && mounted.isNull(); }))
        << state_->router()->location().toStdString() << " shell item " << (find("appShell") != nullptr)
        << " state " << !mounted.isNull();
    EXPECT_EQ(state_->shellState(), nullptr);

    // What happens now reaches no shell.
    graph_->downloads().downloadFolderNotice().publish(DownloadFolderProblem::missing);
    emit handler_->radioStreamFailed();
    // Delivers whatever those two events queued while there is still no shell, so nothing is left
    // over to arrive at the next one by accident.
    ASSERT_TRUE(test::flushPostedEvents());

    // Back in: a new shell, with nothing of what it did not see.
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
    // And it listens again; the notice it shows is its first.
    graph_->downloads().downloadFolderNotice().publish(DownloadFolderProblem::noSpace);
    ASSERT_TRUE(waitUntil([&] { return shown("appNoticeHost"); }));
    EXPECT_EQ(text("appNoticeHostText"), downloadFolderProblemText(DownloadFolderProblem::noSpace));
    // A new shell counts its notices from the start. If it had also shown the earlier "missing"
    // problem or the radio failure, this id would be higher than 1.
    EXPECT_EQ(state_->shellState()->notices()->noticeId(), 1) << "no notice from before it came in";
}

TEST_F(AppShellWindow, ALeftPageGoesWithItsViewModelAndWhatItFreedIsHandedBack)
{
    enterShell();
    state_->router()->go(QStringLiteral("/settings/themes"));
    ASSERT_TRUE(waitUntil([&] { return shown("themesSettingsScroller") && !shown("settingsHubList"); }));
    // Guarded pointers observe the page and its view-model without keeping them alive; a plain
    // pointer could not be tested after the deletion.
    QPointer<QQuickItem> page = find("themesPage");
    ASSERT_FALSE(page.isNull());
    QPointer<ThemesSettingsViewModel> model;
    // The view-model is held by an ancestor of the scroller, so the walk goes upwards. An item
    // without a matching "settings" property yields a null pointer, and the loop moves on to its
    // parent.
    for (QQuickItem* at = find("themesSettingsScroller"); at && !model; at = at->parentItem()) {
        model = at->property("settings").value<ThemesSettingsViewModel*>();
    }
    ASSERT_FALSE(model.isNull());

    // Back to the hub: the branch's stack pops the page once its exit has
    // played. The route change itself asked for a walk before that.
    state_->router()->go(QStringLiteral("/settings"));
    ASSERT_TRUE(waitUntil([&] { return page.isNull() && model.isNull(); })) << "the page and its view-model went";
    // Counted after the page has gone. A walk that finished earlier, such as the one the route
    // change asked for, is already in this number and cannot satisfy the check below.
    const int walks = FreedMemoryRelease::completedWalks();
    EXPECT_TRUE(waitUntil([&] { return FreedMemoryRelease::completedWalks() > walks; }))
        << "what they held was handed back after they went";
}

// The bindings belong to the app state, while the shell starts their loading. They are therefore
// followed across a sign-out and a return, and then compared with what was stored.
TEST_F(AppShellWindow, TheShellLoadsTheShortcutBindingsThatOutliveIt)
{
    enterShell();
    DesktopShortcutBindingsNotifier& bindings = state_->shortcutBindings();
    // The change must wait for the stored bindings to be loaded, or the load could finish
    // afterwards and write over it.
    ASSERT_TRUE(waitUntil([&] { return bindings.hydrated(); }));

    const DesktopShortcutBinding ctrlJ{'j', true, false, false};
    bindings.setBinding(DesktopCommandAction::goSearch, ctrlJ);
    state_->appRouter().setRedirectInputs({SessionRoutePhase::unauthenticated, false, false});
    ASSERT_TRUE(waitUntil([&] { return state_->shellState() == nullptr; }));
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return state_->shellState() != nullptr; }));
    // The same address means that the new shell took up the existing object. A fresh one loaded
    // from storage could hold equal bindings and hide the difference.
    EXPECT_EQ(&state_->shortcutBindings(), &bindings);
    EXPECT_EQ(bindings.bindings()[DesktopCommandAction::goSearch], ctrlJ);
    // Writes to the store run in the background, so reading it before they settle could return the
    // earlier text.
    runTask(bindings.writesSettled());
    EXPECT_EQ(parseStoredBindings(runTask(graph_->secureStorage().read(kShortcutBindingsStorageKey))),
              bindings.bindings());
}

// With auto-hide stored on, the workspace comes up with the navbar already
// collapsed (never open first). Opened under the pointer it floats over the
// pages and casts its shadow to the right; collapsed, or on flat surfaces,
// it casts none.
TEST_F(AppShellWindow, AnAutoHidingNavbarStartsCollapsedAndShadowsThePagesOnlyWhileOpen)
{
    // Stored before the root view starts, as a restart finds it; a light
    // page shows the shadow.
    start(Engine::readyAtOnce, [this](TarloAppState::Inputs&) {
        runTask(AppSettingsDao(graph_->database()).setDesktopNavbarAutohide(true));
        runTask(AppSettingsDao(graph_->database()).setThemeMode(QStringLiteral("light")));
        // Storing the value is not enough: the preference has to carry it before the view is
        // built, or the workspace would first come up with an open navbar.
        ASSERT_TRUE(waitUntil([&] { return graph_->preferences().desktopNavbarAutohide().value(); }));
    });
    ASSERT_TRUE(waitUntil([&] { return !state_->theme()->dark(); }));
    ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
    runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
    ASSERT_TRUE(waitUntil([&] { return state_->appRouter().redirectInputs().onboardingRequired == false; }));
    state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
    // Puts the pointer far to the right of the 64 px strip before the shell appears. Resting on
    // the strip, it would open the navbar and spoil the check of the collapsed start.
    QTest::mouseMove(quickWindow_, QPoint(900, 300));
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));

    QQuickItem* rail = find("desktopAutohideRail");
    ASSERT_NE(rail, nullptr);
    auto* autoHide = find("desktopWorkspace")->findChild<SidebarAutoHide*>(QStringLiteral("desktopSidebarAutoHide"));
    ASSERT_NE(autoHide, nullptr);
    EXPECT_FALSE(autoHide->revealed()) << "collapsed from the start";
    // A navbar that started open and was about to close would have this timer running, so the
    // check rules out a start that just looks collapsed a moment later.
    EXPECT_FALSE(autoHide->hideTimer().isActive()) << "no hide of an open navbar pending";
    EXPECT_DOUBLE_EQ(rail->width(), 64);
    QQuickItem* shadow = find("desktopAutohideRailShadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_FALSE(shadow->isVisible());

    // The tiles' icons stand 14 into their fill, the label 20 after the
    // icon, and stay where they are as the navbar opens.
    QQuickItem* icon = find("railNavTile-0Icon");
    QQuickItem* fill = find("railNavTile-0Surface");
    ASSERT_NE(icon, nullptr);
    // Measured against the tile's fill, so the result is the inset itself, wherever the tile
    // stands in the window.
    const auto iconX = [&] { return icon->mapToItem(fill, QPointF()).x(); };
    EXPECT_DOUBLE_EQ(iconX(), 14);
    EXPECT_DOUBLE_EQ(find("railNavTile-0Content")->property("spacing").toDouble(), 20);
    // Kept in window coordinates as well. The inset alone would not notice the whole tile moving
    // sideways while the navbar opens.
    const double collapsedIconScene = icon->mapToScene(QPointF()).x();

    // The pointer resting on the strip opens it.
    QTest::mouseMove(quickWindow_, QPoint(30, 300));
    const double open = state_->shellState()->sidebarWidth();
    // Waits for the exact final width, so the measurements below are taken after the opening
    // animation.
    ASSERT_TRUE(waitUntil([&] { return rail->width() == open; }));
    EXPECT_DOUBLE_EQ(iconX(), 14);
    EXPECT_DOUBLE_EQ(icon->mapToScene(QPointF()).x(), collapsedIconScene);
    ASSERT_TRUE(shadow->isVisible());
    EXPECT_DOUBLE_EQ(shadow->property("offsetX").toDouble(), 6);
    EXPECT_DOUBLE_EQ(shadow->property("offsetY").toDouble(), 0);
    EXPECT_DOUBLE_EQ(shadow->property("blur").toDouble(), 24);
    const QColor theme = state_->theme()->colors()->shadow();
    // The shadow takes the theme's shadow colour at 0.32 of its opacity: a theme alpha of 1.0
    // gives 0.32, and 0.5 gives 0.16. The tolerance covers rounding in the stored colour.
    EXPECT_NEAR(shadow->property("color").value<QColor>().alphaF(), theme.alphaF() * 0.32, 0.01);
    // Just past the open navbar's edge the (light) page lies darker under
    // the shadow.
    const QPoint edge(int(open) + 4, 300);
    // Samples a single pixel 4 px beyond the navbar. With an open width of 240, that is x = 244,
    // which still lies under a shadow blurred by 24 and shifted 6 to the right.
    const QRgb shaded = settledBand(QStringLiteral("autohide-navbar-open"), QRect(edge, QSize(1, 1))).pixel(0, 0);

    runTask(AppSettingsDao(graph_->database()).setFlatSurfaces(true));
    ASSERT_TRUE(waitUntil([&] { return state_->theme()->flatSurfaces(); }));
    ASSERT_TRUE(waitUntil([&] { return shadow->property("flat").toBool(); }));
    // The very same pixel with the shadow switched off. Comparing the two grey values needs no
    // fixed colour, so the check holds when the theme's colours change.
    const QRgb bare = settledBand(QStringLiteral("autohide-navbar-open-flat"), QRect(edge, QSize(1, 1))).pixel(0, 0);
    EXPECT_LT(qGray(shaded), qGray(bare)) << QColor(shaded).name().toStdString() << " / "
                                          << QColor(bare).name().toStdString();

    QTest::mouseMove(quickWindow_, QPoint(900, 300));
    EXPECT_TRUE(waitUntil([&] { return rail->width() == 64; }));
    EXPECT_FALSE(shadow->isVisible());
}

// The user's text scale reaches the navbar's rows and labels, its choice
// to scroll, and the player bar's text block.
TEST_F(AppShellWindow, TheNavbarAndThePlayerBarFollowTheTextScale)
{
    enterShell();
    ASSERT_TRUE(waitUntil([&] { return shown("railNavTile-0"); }));
    QQuickItem* workspace = find("desktopWorkspace");
    // The text scale is an attached property, and its name can be resolved only in a QML context
    // that knows the Theme type. That is why the workspace's own context is passed along.
    QQmlProperty scale(workspace, QStringLiteral("Theme.textScale"), qmlContext(workspace));
    QQuickItem* tile = find("railNavTile-0");
    QQuickItem* label = find("railNavTile-0Label");
    QQuickItem* bar = find("desktopPlayerBarSlot");
    QQuickItem* entries = find("railSidebarEntries");
    ASSERT_NE(label, nullptr);
    // The compact style's row, its 16 px large body label.
    EXPECT_DOUBLE_EQ(tile->height(), 56);
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 16);
    // Read before the scale changes, as the base for the comparison at 2.
    const double barAtOne = bar->height();

    // At 2 the label's line needs 2 x 16 x 1.2 = 38.4, of which 24 already fits in the row. The
    // row grows by the remaining 14.4, from 56 to 70.4.
    scale.write(2.0);
    // e = 2 × 16 × 1.2 − max(16 × 1.2, 24)
    EXPECT_TRUE(waitUntil([&] { return std::abs(tile->height() - (56 + 14.4)) < 1e-9; })) << tile->height();
    EXPECT_EQ(label->property("font").value<QFont>().pixelSize(), 32);
    // A medium body line and two small body ones at 2, and 16.
    EXPECT_GE(bar->height(), 14 * 2 * 1.3 + 2 * 12 * 2 * 1.3 + 16 - 1e-9);
    // The check above gives a lower bound of 36.4 + 62.4 + 16 = 114.8. This one adds that the bar
    // really grew, which the bound alone would not show if the bar had been that tall from the
    // start.
    EXPECT_GT(bar->height(), barAtOne);

    // Rows too tall for the navbar: it scrolls, unless scrolling is off.
    scale.write(5.0);
    // By the same sum each row gains 5 x 16 x 1.2 - 24 = 72 and becomes 128 high, so the entries
    // no longer fit and the list turns scrollable.
    EXPECT_TRUE(waitUntil([&] { return entries->property("interactive").toBool(); }))
        << entries->height() << " for rows of " << tile->height();
    QQuickItem* rail = find("railSidebar");
    // The rows are still too tall here, so what stops the scrolling is this switch and not a
    // change of size.
    rail->setProperty("scrollWhenShort", false);
    EXPECT_FALSE(entries->property("interactive").toBool());
}

// The header: history at the start and the auto-hide control at the end;
// in the collapsible navbar the control 10 from the edge, then 24, then the
// history, which leaves the focus order while the navbar is closed.
TEST_F(AppShellWindow, TheNavbarHeaderOrdersItsControlsByStyle)
{
    enterShell();
    ASSERT_TRUE(waitUntil([&] { return shown("desktopNavbarAutohideToggle"); }));
    // Gives an item's left edge inside the navbar. A missing item gives -1, which matches none of
    // the expected positions, so the function can be polled while the header is being rebuilt.
    const auto left = [&](const char* name) {
        QQuickItem* item = find(name);
        return item ? item->mapToItem(find("railSidebar"), QPointF(0, 0)).x() : -1.0;
    };
    QQuickItem* rail = find("railSidebar");
    EXPECT_DOUBLE_EQ(left("railHistoryButtons"), 10);
    // The control is 32 wide and ends 10 before the right edge. In a navbar of 240 it would start
    // at 198.
    EXPECT_DOUBLE_EQ(left("railAutohideControl"), rail->width() - 32 - 10);

    runTask(AppSettingsDao(graph_->database()).setDesktopNavbarAutohide(true));
    // Both parts are awaited: the shell state has taken over the stored setting, and the workspace
    // has built the collapsible navbar from it.
    ASSERT_TRUE(waitUntil([&] { return state_->shellState()->sidebarAutohide() && find("desktopAutohideRail"); }));
    ASSERT_TRUE(waitUntil([&] { return left("railAutohideControl") == 10; })) << left("railAutohideControl");
    // Adds up to 66. The closed strip is 64 wide, so the history buttons lie wholly beyond it,
    // which is why they must not take the focus there.
    EXPECT_DOUBLE_EQ(left("railHistoryButtons"), 10 + 32 + 24);
    QQuickItem* back = find("desktopHistoryBack");
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(waitUntil([&] { return back->property("focusPolicy").toInt() == Qt::NoFocus; }))
        << "closed: no focus stop beyond the strip";
}

TEST_F(AppShellWindow, AnUndersizedViewAsksForTheMiniPlayer)
{
    enterShell();
    DesktopWindowController& controller = *window_->controller();
    ASSERT_EQ(controller.mode(), DesktopWindowMode::desktop);
    EXPECT_FALSE(controller.pendingTransitionRequest().has_value());
    // Changes the size of the view itself, as a window system would. The controller answers with a
    // pending request, and the test checks that request and its direction, not a finished change
    // of mode.
    quickWindow_->resize(790, 590);
    ASSERT_TRUE(waitUntil([&] { return controller.pendingTransitionRequest().has_value(); }, 3s));
    EXPECT_EQ(controller.pendingTransitionRequest()->direction, DesktopWindowTransitionDirection::enterMiniPlayer);
}

TEST_F(AppShellWindow, TheHistoryButtonsFollowTheHistoryAndRestInTheMiniPlayer)
{
    enterShell();
    QQuickItem* back = find("desktopHistoryBack");
    QQuickItem* forward = find("desktopHistoryForward");
    ASSERT_NE(back, nullptr);
    ASSERT_NE(forward, nullptr);
    EXPECT_EQ(back->width(), 32);
    EXPECT_EQ(back->height(), 32);
    auto enabled = [](QQuickItem* item) { return item->isEnabled(); };
    // Clicks the item's centre through the window, not by calling the button. A disabled button is
    // therefore tested as the user meets it.
    auto press = [&](QQuickItem* item) {
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };

    // One entry: both off, and pressing them does nothing.
    ASSERT_EQ(state_->history().state().entries.size(), 1);
    EXPECT_FALSE(enabled(back));
    EXPECT_FALSE(enabled(forward));
    press(back);
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/"));

    state_->router()->go(QStringLiteral("/library"));
    ASSERT_TRUE(waitUntil([&] { return enabled(back); }));
    EXPECT_FALSE(enabled(forward));
    // A step closes the player overlays first.
    state_->shellState()->overlays().openNowPlaying();
    press(back);
    ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/"); }));
    // The overlay opened just before the press must be gone once the location has changed, so one
    // press does both.
    EXPECT_TRUE(state_->shellState()->overlays().routes().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return enabled(forward) && !enabled(back); }));

    // The Mini Player: the enabled Forward does nothing.
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    // The button may be absent or hidden in the Mini Player, and then there is nothing to press.
    // The direct step that follows covers the rule in either case.
    if (QQuickItem* shownForward = find("desktopHistoryForward"); shownForward && shownForward->isVisible()) {
        press(shownForward);
    }
    state_->stepHistory(true);
    EXPECT_EQ(state_->history().state().index, 0);
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/"));
    controller.setMiniPlayerActive(false);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::desktop; }));
    // The same call works again in the desktop mode. That shows the forward entry was kept, and
    // that the mode alone held the earlier step back.
    state_->stepHistory(true);
    EXPECT_EQ(state_->router()->location(), QStringLiteral("/library"));
}

// The rail marks a library section only while the library shows it. After a
// restart on Home with the pointer resting where "Albums" sits, that row has
// the pointer's light tint, never the selected fill, and loses the tint when
// the pointer leaves.
TEST_F(AppShellWindow, AfterARestartOnHomeTheRailMarksNoLibrarySection)
{
    // Used before and after the restart, so both measurements are made at the same size. Colours
    // are read from single pixels, and a different layout would move the sampled points.
    const auto openAt1280 = [&] {
        enterShell();
        quickWindow_->resize(1280, 800);
        ASSERT_TRUE(waitUntil([&] { return shown("railLibrarySection-albums") && shown("railLibrarySection-liked"); }));
        // Sampled once the shell is laid out and drawn at the new size.
        ASSERT_TRUE(waitUntil([&] { return find("desktopWorkspace")->height() == 800; }));
        awaitDrawnFrame();
    };
    // A point of the row's fill left of its label.
    const auto fillOf = [&](const char* row) {
        QQuickItem* surface = find((std::string(row) + "Surface").c_str());
        // An EXPECT with a return, because ASSERT cannot be used in a function that returns a
        // value. The invalid colour given back then fails the caller's comparison.
        EXPECT_NE(surface, nullptr) << row;
        if (!surface) {
            return QColor();
        }
        // The point lies 4 px inside the left edge at half height, where neither the icon nor the
        // label is drawn. Grabbing the window draws a current frame for each sample.
        const QPoint at = surface->mapToScene(QPointF(4, surface->height() / 2)).toPoint();
        return QColor(quickWindow_->grabWindow().pixel(at));
    };
    // A missing tile counts as not selected. The checks for false therefore lean on openAt1280(),
    // which has waited for the section rows to be shown.
    const auto selected = [&](const char* tile) {
        QQuickItem* item = find(tile);
        return item && item->property("selected").toBool();
    };

    openAt1280();
    const QColor fill = state_->theme()->colors()->secondaryContainer();
    state_->shellState()->onLibrarySectionSelected(QStringLiteral("albums"));
    ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/library?section=albums"); }));
    // Polled because the fill changes gradually: the property can be true some frames before the
    // pixel has its final colour.
    EXPECT_TRUE(waitUntil([&] { return selected("railLibrarySection-albums") && fillOf("railLibrarySection-albums") == fill; }));

    // The program ends on the albums page and starts again.
    TearDown();
    // Starts the app a second time within one test. The test framework calls TearDown once more at
    // the end, so it has to work after each start.
    openAt1280();
    ASSERT_EQ(state_->router()->location(), QStringLiteral("/"));
    EXPECT_TRUE(waitUntil([&] { return selected("railNavTile-0"); }));
    EXPECT_FALSE(selected("railLibrarySection-albums"));
    EXPECT_TRUE(state_->shellState()->shownLibrarySection().isEmpty());
    // The liked row is neither selected nor under the pointer, so its pixel serves as the plain
    // colour that the albums row is compared with.
    const QColor rail = fillOf("railLibrarySection-liked");
    EXPECT_EQ(fillOf("railLibrarySection-albums"), rail);

    QTest::mouseMove(quickWindow_, centreOf("railLibrarySection-albums"));
    EXPECT_TRUE(waitUntil([&] { return fillOf("railLibrarySection-albums") != rail; })) << "the pointer's tint";
    // Differing from the plain colour is not enough, since the selected fill differs from it too.
    // The tint must be neither of the two.
    EXPECT_NE(fillOf("railLibrarySection-albums"), fill);
    EXPECT_FALSE(selected("railLibrarySection-albums"));
    grab(QStringLiteral("rail-restart-pointer-on-albums"));
    QTest::mouseMove(quickWindow_, QPoint(quickWindow_->width() / 2, quickWindow_->height() / 2));
    EXPECT_TRUE(waitUntil([&] { return fillOf("railLibrarySection-albums") == rail; }));
}

// The rail's selected destination and section take the colour style's
// control fill and its ink: with white controls both are the white forms,
// not the secondary container the accent controls use.
TEST_F(AppShellWindow, TheRailsSelectedTilesTakeTheColourStylesControlFill)
{
    enterShell();
    quickWindow_->resize(1280, 800);
    state_->shellState()->onLibrarySectionSelected(QStringLiteral("albums"));
    ASSERT_TRUE(waitUntil([&] { return shown("railLibrarySection-albums") && shown("railNavTile-1"); }));
    // A missing item is reported and gives an invalid colour, so the comparison that follows fails
    // as well instead of reading through a null pointer.
    const auto colourOf = [&](const char* name, const char* property) {
        QQuickItem* item = find(name);
        EXPECT_NE(item, nullptr) << name;
        return item ? item->property(property).value<QColor>() : QColor();
    };
    for (const QString& controls : {QStringLiteral("accent"), QStringLiteral("white")}) {
        SCOPED_TRACE(controls.toStdString());
        runTask(AppSettingsDao(graph_->database()).setColorTuning({.controls = controls}));
        const bool white = controls == QStringLiteral("white");
        // The theme follows the database after a delay. The colours are read after it has
        // switched, or the round would compare against the previous style.
        ASSERT_TRUE(waitUntil([&] { return state_->theme()->whiteControls() == white; }));
        ThemeColors* colours = state_->theme()->colors();
        // Checks the two styles' basis: with accent controls the fill is the secondary container,
        // with white controls it is another colour. Without this difference the white round would
        // prove nothing.
        EXPECT_EQ(colours->controlFill() == colours->secondaryContainer(), !white);
        EXPECT_TRUE(waitUntil([&] {
            return colourOf("railNavTile-1Surface", "color") == colours->controlFill()
                   && colourOf("railLibrarySection-albumsSurface", "color") == colours->controlFill();
        })) << "the selected fill, past its 200 ms change";
        EXPECT_EQ(colourOf("railNavTile-1", "ink"), colours->onControlFill());
        EXPECT_EQ(colourOf("railLibrarySection-albumsLabel", "color"), colours->onControlFill());
        EXPECT_EQ(colourOf("railNavTile-0", "ink"), colours->onSurfaceVariant()) << "an unselected tile";
        // An unselected tile has a fully transparent fill, so the navbar shows through whatever
        // the control colour is.
        EXPECT_EQ(colourOf("railNavTile-0Surface", "color").alpha(), 0);
    }
}

TEST_F(AppShellWindow, ASongWithoutADurationShowsTheBarsEmptyLineInPlaceOfTheSlider)
{
    enterShell();
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    // The position is 2 s while no duration is set. Without a length there is no fraction to show,
    // so the line must stay empty although time has passed.
    snapshot.position = Micros(2'000'000);
    handler_->publish(snapshot);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopPlayerProgressLine"); }));
    EXPECT_FALSE(shown("desktopPlayerSeekSlider"));
    QQuickItem* line = find("desktopPlayerProgressLine");
    EXPECT_EQ(line->height(), 3);
    QQuickItem* value = test::findItem(line, QStringLiteral("liveProgressValue"));
    ASSERT_NE(value, nullptr);
    // The value bar must be present with no width. Checking the width alone would also pass for a
    // bar that is hidden.
    EXPECT_TRUE(waitUntil([&] { return value->isVisible() && value->width() == 0; })) << value->width();

    // With its duration known the slider takes the line's place.
    snapshot.duration = Micros(8'000'000);
    // The same snapshot with a length of 8 s. Nothing else differs, so it is the duration that
    // decides between the line and the slider.
    handler_->publish(snapshot);
    EXPECT_TRUE(waitUntil([&] { return shown("desktopPlayerSeekSlider") && !shown("desktopPlayerProgressLine"); }));
}

// Every playback handler that arrives is given the shell's two preferred-mix
// callbacks. Its start runs the preferred mix (Same Vibes by default), which
// queues nothing without a server and so fails as the shell says.
TEST_F(AppShellWindow, EveryPlaybackHandlerRunsThePreferredMixThroughTheShell)
{
    enterShell();
    // True just for the one expected error and its message. A start that succeeds gives false, and
    // another kind of exception leaves the function and fails the test.
    const auto startFails = [&](TarloPlaybackHandler& handler) {
        try {
            runTask(handler.startPreferredMix(QStringLiteral("s1")));
        } catch (const PreferredMixStateError& error) {
            return QString::fromUtf8(error.what()) == QStringLiteral("Instant Mix did not insert playable tracks.");
        }
        return false;
    };
    ASSERT_TRUE(handler_->hasPreferredMixCallbacks());
    EXPECT_TRUE(startFails(*handler_));

    auto next = std::make_shared<test::PublishingHandler>();
    // Checked before attaching, so the callbacks found afterwards can only have been installed by
    // the attachment.
    ASSERT_FALSE(next->hasPreferredMixCallbacks());
    runTask(graph_->audioHandlerState().attach(next));
    ASSERT_TRUE(next->hasPreferredMixCallbacks()) << "installed again on a new handler";
    EXPECT_TRUE(startFails(*next));
    // The toggle leaves no Instant Mix running in the Same Vibes mode.
    runTask(next->togglePreferredMix(QStringLiteral("s1")));
    EXPECT_FALSE(graph_->mixes().instantMix().state().enabled);
}

// Signed in to a server that does not answer: the offline banner shows at
// the top of the pages, and the lyrics and queue overlays open below it.
class OfflineShellWindow : public AppShellWindow {
protected:
    // Differs from enterShell() in that a server is really saved. That signs the app in and sends
    // the router to the first sync, and this must have happened before the redirect inputs are
    // overridden, or it would pull the app out of the shell again. The last part drives the
    // reachability checks until the banner is shown.
    void enterOfflineShell()
    {
        start(Engine::readyAtOnce);
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("gone");
        model.url = QStringLiteral("http://127.0.0.1:9");
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/initial-sync"); }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
        handler_ = std::make_shared<test::PublishingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
        // The first failure is a grace step: check until the status says offline.
        ServerReachabilityController& reachability = graph_->serverReachability();
        // Stops as soon as the status is offline, and after six checks at the latest, so a status
        // that never changes fails at the assertion below instead of looping forever.
        for (int check = 0; check < 6 && reachability.state().status != ServerReachabilityStatus::offline; ++check) {
            runTask(reachability.requestCheck(), 30s);
            // The next check is not requested until the running one has ended, so each round
            // counts as a check of its own.
            ASSERT_TRUE(waitUntil([&] { return !reachability.isChecking(); }, 30s));
        }
        ASSERT_EQ(reachability.state().status, ServerReachabilityStatus::offline);
        ASSERT_TRUE(waitUntil([&] { return shown("shell-offline-card"); }));
    }

    // The banner's bottom edge once it has slid in.
    double bannerBottom()
    {
        // The slot grows while the banner slides in, and its bottom edge is valid only at the full
        // 48. If it never gets there, the failure is recorded and the current edge is returned.
        QQuickItem* slot = find("shellOfflineBannerSlot");
        EXPECT_TRUE(waitUntil([&] { return slot->height() == 48; })) << slot->height();
        return slot->mapToScene(QPointF(0, slot->height())).y();
    }
};

TEST_F(OfflineShellWindow, TheLyricsAndQueueOverlaysOpenBelowTheOfflineBanner)
{
    enterOfflineShell();
    // A failed ASSERT inside the helper returns from the helper alone. This stops the test before
    // it reads a shell that may not be there.
    ASSERT_FALSE(HasFatalFailure());
    PlaybackSnapshot snapshot;
    snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
    snapshot.currentSongId = QStringLiteral("s1");
    snapshot.currentIndex = 0;
    handler_->publish(snapshot);
    // The overlays are opened after the shell has taken over the published song, so they come up
    // for a song that is playing and not for an empty player.
    ASSERT_TRUE(waitUntil([&] { return state_->shellState()->playback()->hasMedia(); }));
    const double bottom = bannerBottom();

    state_->shellState()->toggleDesktopLyricsOverlay();
    ASSERT_TRUE(waitUntil([&] { return shown("desktopLyricsOverlay"); }));
    state_->shellState()->toggleQueueOverlay();
    ASSERT_TRUE(waitUntil([&] { return shown("queueOverlay"); }));
    grab(QStringLiteral("offline-banner-over-overlays"));
    // The slots are measured as well as the overlay, so content that sits low enough inside a
    // container reaching under the banner would not pass.
    for (const char* name : {"desktopNowPlayingOverlaySlot", "desktopLyricsOverlay", "queueOverlaySlot"}) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_GE(item->mapToScene(QPointF(0, 0)).y(), bottom) << name;
    }
    // The banner's controls still take a click.
    QQuickItem* dismiss = find("shell-offline-dismiss");
    ASSERT_NE(dismiss, nullptr);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("shell-offline-dismiss"));
    // Seeing the controls is not enough, since an overlay lying above them could still take the
    // press. The compact state shows that the click arrived.
    EXPECT_TRUE(waitUntil([&] { return state_->shellState()->offlineCompact(); }));
}

// The background-sync tip through the shell's own check, with the platform
// answering that it restricts background work (Linux never does): its
// sheet, "Later" and a press outside snooze it, "Open Settings" opens the
// platform's settings and snoozes nothing.
class BatteryTipWindow : public TarloAppWindow {
protected:
    // Signed in with automatic sync, then in the shell, whose check runs once.
    void enterShell(bool restricted)
    {
        // Each test gets its own temporary directory, so a snooze left by one test cannot silence
        // the tip in the next, and the user's own files are not touched.
        const QString directory = snoozeDir_.path();
        start(Engine::readyAtOnce, [this, restricted, directory](TarloAppState::Inputs& inputs) {
            inputs.shellOptions.batteryTipDirectory = directory;
            // Stands in for the platform's answer and counts how often it is asked. It has to be
            // set through the start inputs, because the shell runs its check when it comes up.
            inputs.shellOptions.batteryPlatform.restrictsBackgroundWork = [this, restricted]() -> QCoro::Task<bool> {
                ++asked_;
                co_return restricted;
            };
            inputs.shellOptions.batteryPlatform.openSettings = [this] { ++settingsOpened_; };
        });
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return graph_->serverConfigState().isLoaded(); }));
        ServerConfigModel model;
        model.name = QStringLiteral("local");
        model.url = QStringLiteral("http://127.0.0.1:9");
        model.username = QStringLiteral("ann");
        model.password = QStringLiteral("secret");
        model.apiVersion = QStringLiteral("1.16.1");
        runTask(graph_->serverConfigState().saveServer(model));
        ASSERT_TRUE(waitUntil([&] { return graph_->appSettings().hasModel(); }));
        // A precondition of these tests: they are about automatic sync, so an interval of 0 ends
        // the setup here and does not show up later as a missing sheet.
        ASSERT_GT(graph_->appSettings().model().syncIntervalMinutes(), 0);
        // The first library build is not what this test is about: the shell stays.
        ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/initial-sync"); }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
    }
    QString snoozeFile() const { return snoozeDir_.filePath(BatteryOptimizationService::kSnoozeFileName); }
    void click(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return findAnywhere(name) != nullptr; })) << name;
        // Starts at a point where no button has its centre, so the first poll cannot match by
        // chance.
        QPoint last(-1, -1);
        // The sheet slides up: click once it rests.
        ASSERT_TRUE(waitUntil([&] {
            quickWindow_->grabWindow();
            // Compares the centre from the previous poll with the present one while storing the
            // new one. For heights of 700, 640, 600 and 600 the fourth poll is the first to match,
            // and the click follows.
            return std::exchange(last, centreOf(name)) == centreOf(name);
        }));
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }
    // Covers both ways of being closed: the sheet has not been created, or it exists but is
    // hidden.
    bool sheetOpen() const
    {
        QQuickItem* sheet = findAnywhere("batteryTipTitle");
        return sheet && sheet->isVisible();
    }

    QTemporaryDir snoozeDir_;
    int asked_ = 0;
    int settingsOpened_ = 0;
};

TEST_F(BatteryTipWindow, TheSheetAsksOnceAndLaterSnoozesIt)
{
    enterShell(true);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    // The count is read once the sheet is open, so it covers the check that led to it.
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(findAnywhere("batteryTipTitle")->property("text").toString(), QStringLiteral("Keep Background Sync Alive"));
    EXPECT_EQ(findAnywhere("batteryTipText")->property("text").toString(),
              QStringLiteral("Battery optimization is still enabled for Tarlo. Disabling it helps background sync "
                             "finish reliably without the system shutting the app down early."));
    EXPECT_EQ(findAnywhere("batteryTipNote")->property("text").toString(),
              QStringLiteral("Recommended if you rely on automatic library scans."));
    EXPECT_EQ(findAnywhere("batteryTipIcon")->property("text").toString(), IconSet::glyph(QStringLiteral("battery_saver")));
    EXPECT_EQ(findAnywhere("batteryTipIconTile")->width(), 52);
    EXPECT_EQ(findAnywhere("batteryTipLater")->property("text").toString(), QStringLiteral("Later"));
    EXPECT_EQ(findAnywhere("batteryTipOpenSettings")->property("text").toString(), QStringLiteral("Open Settings"));
    EXPECT_EQ(findAnywhere("batteryTipOpenSettings")->property("kind").toString(), QStringLiteral("filled"));
    EXPECT_EQ(findAnywhere("batteryTipOpenSettings")->property("iconName").toString(), QStringLiteral("open_in_new"));
    grab(QStringLiteral("battery-tip"));
    // Showing the tip must not snooze it. The file found after the click below is then known to
    // come from "Later".
    EXPECT_FALSE(QFile::exists(snoozeFile()));

    click("batteryTipLater");
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(snoozeFile()); }));
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    EXPECT_EQ(settingsOpened_, 0);
    QFile file(snoozeFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds a single ISO time with milliseconds. It is trimmed first, because a trailing
    // line break would make the strict parsing fail.
    const QDateTime at = QDateTime::fromString(QString::fromUtf8(file.readAll()).trimmed(), Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid());
    // Ten minutes either way leave room for a slow run while still showing that the time is that
    // of the click.
    EXPECT_LT(std::abs(at.secsTo(QDateTime::currentDateTimeUtc())), 600);
    EXPECT_EQ(state_->shellState()->batteryTipOutcome(), AppShellState::BatteryTipOutcome::shown);
}

TEST_F(BatteryTipWindow, OpenSettingsOpensThemAndSnoozesNothing)
{
    enterShell(true);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    click("batteryTipOpenSettings");
    ASSERT_TRUE(waitUntil([&] { return settingsOpened_ == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !sheetOpen(); }));
    // Read after the sheet has closed, so a snooze written on closing would be seen too.
    EXPECT_FALSE(QFile::exists(snoozeFile()));
}

TEST_F(BatteryTipWindow, APressOutsideDismissesAndSnoozes)
{
    enterShell(true);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    // Presses 10 px below the window's top edge at half width. The sheet rises from the bottom, so
    // this point lies outside it.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, QPoint(quickWindow_->width() / 2, 10));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(snoozeFile()); }));
    EXPECT_EQ(settingsOpened_, 0);
}

// The Linux answer: asked, no sheet, no file.
TEST_F(BatteryTipWindow, AnUnrestrictedPlatformShowsNothing)
{
    enterShell(false);
    // Waits for the check's own result. Looking for a missing sheet any earlier would pass simply
    // because the check had not finished.
    ASSERT_TRUE(waitUntil([&] {
        return state_->shellState()->batteryTipOutcome() == AppShellState::BatteryTipOutcome::notRestricted;
    }));
    // The platform was really asked, so the missing sheet follows from its answer and not from a
    // check that was skipped.
    EXPECT_EQ(asked_, 1);
    EXPECT_EQ(findAnywhere("batteryTipTitle"), nullptr);
    EXPECT_FALSE(QFile::exists(snoozeFile()));
}

} // namespace
} // namespace tarlo
