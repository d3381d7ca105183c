// The desktop shell in the real root view, offscreen, with the keyring of a
// private session bus: back handling, the destination keys, the queue
// overlay's gestures, the navbar's styles and the colours of a grab.

#include "tarlo_app_fixture.h"
#include "providers/playback_state_cells.h"
#include "common/application_support.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/player/domain/playback_types.h"
#include "providers/preference_cells.h"
#include "routing/app_router.h"
#include "routing/app_shell_queue_overlay.h"
#include "features/search/presentation/search_screen_view_model.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_shell_state.h"
#include "routing/shell_requests.h"
#include "theme/theme_object.h"

#include <QDir>
#include <QFile>
#include <QQmlProperty>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

// Runs the whole app window offscreen and drives the desktop shell by keys, mouse, wheel and back
// requests, then checks routes, item geometry, focus and pixels. enterShell() comes first in every
// test: it fixes the clock, gets past startup and onboarding, and attaches the handler that stands
// in for the player. play() publishes a snapshot through that handler, so it needs enterShell()
// before it, and openQueue() builds on the shell state. Database writes, animations and page
// creation finish later, which is why their results are polled, while state changed within a call
// is checked at once.
class DesktopShell : public test::TarloAppWindow {
protected:
    void enterShell()
    {
        useKeyring_ = true;
        clock_ = QDateTime(QDate(2026, 3, 1), QTime(12, 0));
        start(Engine::readyAtOnce, [this](TarloAppState::Inputs& inputs) {
            // Reads clock_ at the time of the call, so a test moves time by assigning to clock_
            // and the back-to-exit limit is tried without real waiting.
            inputs.shellOptions.now = [this] { return clock_; };
        });
        quickWindow_->resize(1280, 800);
        ASSERT_TRUE(waitUntil([&] { return state_->overlay()->dismissed(); }, 20s));
        // Marks onboarding as done in the database; the wait after it lets the router's own inputs
        // catch up before they are overwritten, so that a late update does not replace the ones
        // set by hand.
        runTask(AppSettingsDao(graph_->database()).setOnboardingVersion());
        ASSERT_TRUE(waitUntil([&] { return state_->appRouter().redirectInputs().onboardingRequired == false; }));
        state_->appRouter().setRedirectInputs({SessionRoutePhase::ready, false, false});
        state_->router()->go(QStringLiteral("/"));
        ASSERT_TRUE(waitUntil([&] { return shown("appShell") && state_->shellState() != nullptr; }));
        // Tests compute from the 800 high window and find tiles by name, so both have to be in
        // place before a body runs.
        ASSERT_TRUE(waitUntil([&] { return quickWindow_->height() == 800 && find("railNavTile-0") != nullptr; }));
        handler_ = std::make_shared<test::PublishingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
    }

    // Dereferences a pointer that enterShell() has waited for; calling it earlier would go through
    // null.
    AppShellState& shell() { return *state_->shellState(); }
    QString location() { return state_->appRouter().configuration().effectiveLocation(); }

    void play()
    {
        // Two queued songs with the first current: enough for the player bar, the queue and a
        // later change of track to s2.
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
        snapshot.currentSongId = QStringLiteral("s1");
        snapshot.currentIndex = 0;
        snapshot.playing = true;
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return shell().playback()->hasMedia(); }));
    }

    QueueOverlayState* queueState()
    {
        // The state is a QObject child of the overlay item and dies with it, so fetch it again for
        // each opening instead of keeping the pointer.
        QQuickItem* overlay = find("queueOverlay");
        return overlay ? overlay->findChild<QueueOverlayState*>(QStringLiteral("queueOverlayState")) : nullptr;
    }

    // Opens the queue and waits until it stands fully open.
    QueueOverlayState* openQueue()
    {
        // A toggle on an open queue would close it; with this check the helper may be called in
        // either state.
        if (!shell().queueOverlayVisible()) {
            shell().toggleQueueOverlay();
        }
        // The exact 1.0 marks the end of the opening animation. EXPECT rather than ASSERT, because
        // ASSERT cannot be used in a function that returns a value; callers have to check for
        // null.
        EXPECT_TRUE(waitUntil([&] { return queueState() && queueState()->openness() == 1.0; }));
        return queueState();
    }

    void sendWheel(const QPoint& at, int pixelsUp)
    {
        // Angle delta is in eighths of a degree, 120 to a notch; at 50 pixels a notch, 95 pixels
        // give 228.
        QWheelEvent event(at, quickWindow_->mapToGlobal(at), QPoint(0, pixelsUp), QPoint(0, pixelsUp * 120 / 50),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Continues QTest's own event clock, so wheel and mouse events keep rising timestamps.
        // sendEvent delivers before it returns, so the effect can be read on the caller's next
        // line.
        event.setTimestamp(++QTest::lastMouseTimestamp);
        QCoreApplication::sendEvent(quickWindow_, &event);
    }

    const ThemeColors& colors() const { return *state_->theme()->colors(); }

    QDateTime clock_;
    std::shared_ptr<test::PublishingHandler> handler_;
};

TEST_F(DesktopShell, TheEndOfPlaybackForgetsTheFirstBackAtHome)
{
    enterShell();
    play();
    // At Home a first back stamps the time and hints; the stamp is what a second back is measured
    // against.
    shell().handleShellBack();
    ASSERT_TRUE(state_->shellRequests().backToExitStamp().has_value()) << "the first back at Home hints";
    QSignalSpy closing(&shell(), &AppShellState::closeRequested);
    handler_->publish(PlaybackSnapshot{});
    ASSERT_TRUE(waitUntil([&] { return !shell().playback()->hasMedia(); }));
    EXPECT_FALSE(state_->shellRequests().backToExitStamp().has_value());
    // Half a second is well inside the time in which a second back exits (1.5 s still does in the
    // back-walk test), so a close here would mean the old stamp had survived.
    clock_ = clock_.addMSecs(500);
    shell().handleShellBack();
    EXPECT_EQ(closing.count(), 0) << "a back after playback ended hints again rather than closing";
    EXPECT_TRUE(state_->shellRequests().backToExitStamp().has_value());
}

// The repair application's theme turns with the system's light or dark mode.
TEST_F(DesktopShell, TheRepairThemeFollowsTheSystemBrightness)
{
    enterShell();
    // Both directions are crossed: the return to dark after light shows that the theme keeps
    // following and was not just right at the start.
    for (const bool dark : {true, false, true}) {
        state_->platformBrightnessChanged(dark);
        ASSERT_TRUE(waitUntil([&] {
            ThemeData* theme = state_->repairTheme();
            // A page background under half lightness counts as dark. A theme that is not there yet
            // reads as a failed try and is polled again.
            return theme && (theme->colors()->pageBackground().lightnessF() < 0.5) == dark;
        })) << "dark " << dark;
    }
}

// The quick search card sits in the middle of the shell and both floating
// cards cast their shadows.
TEST_F(DesktopShell, TheQuickSearchCardIsCentredAndTheFloatingCardsCastShadows)
{
    enterShell();
    play();
    shell().openQuickSearchOverlay();
    ASSERT_TRUE(waitUntil([&] { return find("desktopQuickSearchCard") != nullptr; }));
    QQuickItem* card = find("desktopQuickSearchCard");
    QQuickItem* area = card->parentItem();
    // Centre against centre in the parent's coordinates; the 1 pixel tolerance takes up rounding
    // of odd sizes.
    EXPECT_NEAR(card->x() + card->width() / 2, area->width() / 2, 1);
    EXPECT_NEAR(card->y() + card->height() / 2, area->height() / 2, 1);
    QQuickItem* searchShadow = find("desktopQuickSearchShadow");
    ASSERT_NE(searchShadow, nullptr);
    EXPECT_EQ(searchShadow->property("elevation").toDouble(), 12);
    QTest::keyClick(quickWindow_, Qt::Key_Back);
    ASSERT_FALSE(shell().quickSearchOpen());

    ASSERT_NE(openQueue(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return find("queueOverlayShadow") != nullptr; }));
    EXPECT_EQ(find("queueOverlayShadow")->property("elevation").toDouble(), 14);
    // Its rows stay clear of the card's rounded lower corners.
    QQuickItem* queueCard = find("queueOverlayCard");
    QQuickItem* rows = find("queueListView");
    ASSERT_NE(queueCard, nullptr);
    ASSERT_NE(rows, nullptr);
    const double radius = queueCard->property("radius").toDouble();
    EXPECT_EQ(radius, state_->theme()->xlRadius());
    // The list's lower edge, put into the card's coordinates, must end a radius above the card's
    // own: a card 700 high with a radius of 20 would need it at 680 or less.
    EXPECT_LE(rows->mapToItem(queueCard, QPointF(0, rows->height())).y(), queueCard->height() - radius);
}

TEST_F(DesktopShell, BackWalksFromTheQuickSearchDownToTheConfirmedExit)
{
    enterShell();
    play();

    // The quick search closes first and nothing else moves.
    shell().openQuickSearchOverlay();
    ASSERT_TRUE(state_->shellRequests().quickSearchOverlayVisible());
    QTest::keyClick(quickWindow_, Qt::Key_Back);
    EXPECT_FALSE(shell().quickSearchOpen());
    EXPECT_FALSE(state_->shellRequests().quickSearchOverlayVisible());
    EXPECT_EQ(location(), QStringLiteral("/"));

    // The queue in the middle of its close: a second back is handled and
    // starts no second dismissal.
    QueueOverlayState* queue = openQueue();
    ASSERT_NE(queue, nullptr);
    QSignalSpy dismissed(queue, &QueueOverlayState::dismissed);
    shell().handleShellBack();
    // Two states overlap here: the dismissal has begun, yet the overlay still counts as visible,
    // so the second back lands on it.
    ASSERT_TRUE(queue->dismissing());
    EXPECT_TRUE(shell().queueOverlayVisible()) << "the route leaves when the close animation ends";
    shell().handleShellBack();
    EXPECT_EQ(location(), QStringLiteral("/"));
    // At Home a back that fell through would have brought up the exit hint.
    EXPECT_FALSE(shown("appNoticeHost")) << "the second back reached nothing below";
    ASSERT_TRUE(waitUntil([&] { return !shell().queueOverlayVisible(); }));
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(waitUntil([&] { return find("queueOverlay") == nullptr; }));

    // An album page pops; the library root goes Home.
    state_->appRouter().go(QStringLiteral("/library"));
    state_->appRouter().push(albumLocation(QStringLiteral("a1")));
    ASSERT_TRUE(state_->appRouter().canPop());
    shell().handleShellBack();
    // The path is compared alone, since a library location can carry its section as well.
    EXPECT_EQ(AppLocation::parse(location()).path, QStringLiteral("/library"));
    shell().handleShellBack();
    EXPECT_EQ(location(), QStringLiteral("/"));

    // Home: the hint, a second back 2.5 s later hints again, one 1.5 s after
    // that closes through the window controller, which saves its state.
    const QString stateFile = QDir(applicationSupportDirectory()).filePath(QStringLiteral("window_state.json"));
    // Removed so that finding it at the end proves this close wrote it.
    QFile::remove(stateFile);
    QSignalSpy closing(&shell(), &AppShellState::closeRequested);
    shell().handleShellBack();
    ASSERT_TRUE(waitUntil([&] { return shown("appNoticeHost"); }));
    EXPECT_EQ(QQmlProperty::read(find("appNoticeHostText"), QStringLiteral("text")).toString(),
              QStringLiteral("Press back again to exit"));
    // Counted from the first back at 0 s: the one at 2.5 s is too late and becomes the new stamp;
    // the one at 4.0 s is 1.5 s after that stamp and closes.
    clock_ = clock_.addMSecs(2500);
    shell().handleShellBack();
    EXPECT_EQ(closing.count(), 0);
    EXPECT_EQ(state_->shellRequests().backToExitStamp(), clock_);
    clock_ = clock_.addMSecs(1500);
    QQuickWindow* window = quickWindow_;
    shell().handleShellBack();
    EXPECT_EQ(closing.count(), 1);
    EXPECT_TRUE(QFile::exists(stateFile));
    EXPECT_TRUE(waitUntil([&] { return !window->isVisible(); }));
}

TEST_F(DesktopShell, TheSearchPageShowsWhatTheQuickSearchAsksFor)
{
    enterShell();
    // Submitted with the Albums filter: the search destination opens on that query and filter.
    shell().quickSearch()->submitQuickSearch(QStringLiteral("night drive"), true, SearchResultType::albums);
    ASSERT_TRUE(waitUntil([&] { return find("searchScreen") != nullptr; }));
    QQuickItem* page = find("searchScreen");
    auto* model = page->property("model").value<SearchScreenViewModel*>();
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(waitUntil([&] { return model->query() == QLatin1String("night drive"); }));
    EXPECT_EQ(model->filter(), std::optional(SearchResultType::albums));
    // A second request reaches the open page.
    shell().quickSearch()->submitQuickSearch(QStringLiteral("dawn"), false, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return model->query() == QLatin1String("dawn"); }));
    // The request without a filter clears the albums filter. The same model pointer answers both
    // times, so the open page was updated and not rebuilt.
    EXPECT_EQ(model->filter(), std::nullopt);
}

TEST_F(DesktopShell, ControlTwoCyclesTheSectionsOnTheLibraryRootAndPicksLibraryElsewhere)
{
    enterShell();
    const QList<LibrarySection> visible = graph_->preferences().visibleLibrarySections().value();
    // With a single section the walk below could not be told from standing still.
    ASSERT_GE(visible.size(), 2);
    ValueCell<LibrarySection>& remembered = graph_->preferences().librarySection();

    // From Home: the Library destination, at the library root.
    remembered.setValue(visible.first());
    // The first press from Home picks the destination and leaves the section as it was; walking
    // starts with the next press.
    QTest::keyClick(quickWindow_, Qt::Key_2, Qt::ControlModifier);
    ASSERT_TRUE(waitUntil([&] { return state_->router()->branchIndex() == 1; }));
    EXPECT_EQ(location(), QStringLiteral("/library"));
    EXPECT_EQ(shell().shownLibrarySection(), librarySectionName(visible.first()));

    // On the library root each press walks on, and wraps round.
    for (qsizetype i = 1; i <= visible.size(); ++i) {
        QTest::keyClick(quickWindow_, Qt::Key_2, Qt::ControlModifier);
        // With three sections the presses show indexes 1, 2 and 0; the last step is the wrap, back
        // to the section the walk began on.
        const LibrarySection next = visible.at(i % visible.size());
        EXPECT_EQ(remembered.value(), next) << i;
        EXPECT_EQ(location(), librarySectionLocation(librarySectionName(next)));
        EXPECT_EQ(shell().shownLibrarySection(), librarySectionName(next));
    }

    // On an album page: the Library destination, back to the remembered section.
    const int scrolls = state_->shellRequests().libraryScrollToTop();
    state_->appRouter().push(albumLocation(QStringLiteral("a1")));
    EXPECT_EQ(shell().shownLibrarySection(), QString()) << "no section is shown on an album page";
    QTest::keyClick(quickWindow_, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(location(), librarySectionLocation(librarySectionName(remembered.value())));
    // Returning to Library from a page that is not its root also raises the scroll-to-top request
    // by one. The presses that cycled on the root are not counted in, as scrolls was read after
    // them.
    EXPECT_EQ(state_->shellRequests().libraryScrollToTop(), scrolls + 1);

    // Ctrl+1 goes Home; the rail tile follows.
    QTest::keyClick(quickWindow_, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(location(), QStringLiteral("/"));
    EXPECT_EQ(shell().selectedDestination(), 0);
}

TEST_F(DesktopShell, QueueGesturesFollowTheirThresholds)
{
    enterShell();
    play();
    // T: 95 % of the 800 high window.
    ASSERT_EQ(openQueue()->travel(), 760);

    // Openness is 1 - dy / 760: 228 gives 0.70, 236 gives 0.689. The single moves are slow, so
    // there the position decides. In the other cases the last move sets the speed: 31 pixels in
    // 100 ms is 310 a second, 29 is 290, and the limit lies between. Below it the position counts
    // again, so 380 - 29 = 351 leaves 0.54 and closes.
    const struct {
        const char* what;
        QList<std::pair<int, int>> moves; // (dy, ms since the last event)
        bool closes;
    } cases[] = {
        {"released at 0.70 settles open", {{228, 1000}}, false},
        {"released at 0.69 closes", {{236, 1000}}, true},
        {"a flick down at 310 closes from 0.95", {{10, 1000}, {31, 100}}, true},
        {"a flick down at 290 settles open", {{10, 1000}, {29, 100}}, false},
        {"a flick up at 310 settles open from 0.5", {{380, 1000}, {-31, 100}}, false},
        {"a flick up at 290 closes below 0.7", {{380, 1000}, {-29, 100}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QueueOverlayState* queue = openQueue();
        ASSERT_NE(queue, nullptr);
        QSignalSpy dismissed(queue, &QueueOverlayState::dismissed);
        QPoint at = centreOf("queueSheetHeader");
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, at, 1000);
        for (const auto& [dy, ms] : c.moves) {
            // The steps add up, and the release happens at the final point so that it brings no
            // movement of its own.
            at += QPoint(0, dy);
            QTest::mouseMove(quickWindow_, at, ms);
        }
        EXPECT_TRUE(queue->dragging());
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, at);
        if (c.closes) {
            EXPECT_TRUE(waitUntil([&] { return !shell().queueOverlayVisible(); }));
            EXPECT_EQ(dismissed.count(), 1);
        } else {
            // Full openness alone might be read while an animation is still running, so both are
            // asked for.
            EXPECT_TRUE(waitUntil([&] { return queue->openness() == 1.0 && !queue->animating(); }));
            EXPECT_EQ(dismissed.count(), 0);
            EXPECT_TRUE(shell().queueOverlayVisible());
        }
    }

    // The wheel: 95 up springs back after its pause, 96 closes (the sum of
    // several steps is the state's own test).
    for (const int total : {95, 96}) {
        SCOPED_TRACE(total);
        QueueOverlayState* queue = openQueue();
        QSignalSpy dismissed(queue, &QueueOverlayState::dismissed);
        const QPoint at = centreOf("queueSheetHeader");
        sendWheel(at, total);
        if (total == 95) {
            EXPECT_TRUE(queue->wheelSettlePending());
            // 95 / 760 is 0.125, so the sheet stands at 0.875 until the pause is over.
            EXPECT_NEAR(queue->openness(), 1 - 95.0 / 760, 1e-9);
            EXPECT_TRUE(waitUntil([&] { return queue->openness() == 1.0 && !queue->animating(); }));
            EXPECT_EQ(dismissed.count(), 0);
        } else {
            EXPECT_TRUE(waitUntil([&] { return !shell().queueOverlayVisible(); }));
            EXPECT_EQ(dismissed.count(), 1);
        }
    }
}

TEST_F(DesktopShell, TheQueueWashFollowsTheOpennessAndReducedMotionJumps)
{
    enterShell();
    play();
    QueueOverlayState* queue = openQueue();
    ASSERT_NE(queue, nullptr);
    QQuickItem* scrim = find("queueOverlayScrim");
    ASSERT_NE(scrim, nullptr);
    // Full openness means 0.45, and the wash scales with it: 0.45 x 0.7 = 0.315 after the drag of
    // 228 below.
    EXPECT_DOUBLE_EQ(scrim->opacity(), 0.45);
    QQuickItem* panel = find("queueOverlayTranslation");
    const double restY = panel->y();

    QPoint at = centreOf("queueSheetHeader");
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, at, 1000);
    QTest::mouseMove(quickWindow_, at + QPoint(0, 228), 1000);
    EXPECT_NEAR(scrim->opacity(), 0.45 * 0.7, 1e-6);
    // Compared as a shift from the resting place, so the panel's own offset in its parent drops
    // out. 228 of 760 is 0.3.
    EXPECT_NEAR(panel->y() - restY, 0.3 * panel->height(), 1e-6);
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, at + QPoint(0, 228));
    ASSERT_TRUE(waitUntil([&] { return queue->openness() == 1.0 && !queue->animating(); }));

    // Reduced motion: the close is a jump, announced in the same turn.
    QSignalSpy dismissed(queue, &QueueOverlayState::dismissed);
    queue->setReducedMotion(true);
    shell().handleShellBack();
    EXPECT_EQ(dismissed.count(), 1);
    // queue may still be read here: the overlay item is removed later, which the last wait covers.
    EXPECT_EQ(queue->openness(), 0.0);
    EXPECT_FALSE(shell().queueOverlayVisible());
    // A swipe-free close by back returns the focus to where it was: the shell root.
    EXPECT_TRUE(waitUntil([&] { return find("queueOverlay") == nullptr; }));
}

TEST_F(DesktopShell, TheNavbarStyleSetsItsWidthAndRowDensity)
{
    enterShell();
    // Expected pixels for sidebar and tile. The last row repeats "comfortable" at 1000 wide and
    // expects the icon sizes, so width wins over the stored style.
    const struct {
        const char* style;
        int width;
        double sidebar;
        double row;
    } cases[] = {
        {"comfortable", 1280, 260, 68},
        {"compact", 1280, 220, 56},
        {"icons", 1280, 64, 64},
        // Below 1008 wide the navbar shows its icons whatever the setting says.
        {"comfortable", 1000, 64, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.style) + " " + std::to_string(c.width));
        runTask(AppSettingsDao(graph_->database()).setDesktopNavbarStyle(QString::fromLatin1(c.style)));
        quickWindow_->resize(c.width, 800);
        EXPECT_TRUE(waitUntil([&] {
            QQuickItem* region = find("desktopSidebarRegion");
            QQuickItem* tile = find("railNavTile-0");
            // Exact sizes mark the end of the width animation. The message after it is evaluated
            // on failure alone and tells how far it got.
            return region && tile && region->width() == c.sidebar && tile->height() == c.row;
        })) << find("desktopSidebarRegion")->width() << " " << find("railNavTile-0")->height();
    }
}

TEST_F(DesktopShell, AGrabShowsTheThemeRolesOfTheRailThePlayerBarAndThePage)
{
    enterShell();
    runTask(AppSettingsDao(graph_->database()).setDesktopNavbarStyle(QStringLiteral("comfortable")));
    ASSERT_TRUE(waitUntil([&] { return find("desktopSidebarRegion")->width() == 260; }));
    // Library is selected so that tile 1 carries the selected colour and tile 2 the plain one.
    shell().onDestinationSelected(1);
    ASSERT_TRUE(waitUntil([&] { return shell().selectedDestination() == 1; }));
    QImage image;
    // Reads the image captured by reference, so it must follow a grab. Scene coordinates are used
    // as image pixels, which fits a pixel ratio of 1.
    auto pixelAt = [&](QQuickItem* item, QPointF local) {
        const QPointF scene = item->mapToScene(local);
        return QColor(image.pixel(int(scene.x()), int(scene.y())));
    };
    QQuickItem* selected = find("railNavTile-1Surface");
    ASSERT_NE(selected, nullptr);
    // Until the width animation of the navbar and the tiles' colour change have settled.
    ASSERT_TRUE(waitUntil([&] {
        image = grab(QStringLiteral("desktop-shell-library"));
        // Six pixels in from the right and four from the top keeps away from the tile's middle.
        // The grab that passes stays in image, and the checks below read that same frame.
        return pixelAt(selected, {selected->width() - 6, 4}) == colors().secondaryContainer();
    }));
    ASSERT_EQ(image.size(), QSize(1280, 800) * quickWindow_->devicePixelRatio());
    QQuickItem* other = find("railNavTile-2Surface");
    EXPECT_EQ(pixelAt(other, {other->width() - 6, 4}), colors().surfaceContainerLow());
    QQuickItem* bar = find("desktopPlayerBarSlot");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->height(), 100) << "a regular window's bar";
    EXPECT_EQ(pixelAt(bar, {bar->width() / 2, bar->height() - 4}), colors().surfaceContainerLow());
    QQuickItem* pages = find("desktopWorkspacePages");
    EXPECT_EQ(pixelAt(pages, {pages->width() - 8, pages->height() - 8}), colors().pageBackground());
}

TEST_F(DesktopShell, TheLyricsButtonOpensTheLyricsPageOverThePagesAndItsCloseButtonEndsIt)
{
    enterShell();
    play();
    // Blanks only: the page says what it lacks.
    handler_->publishItem(PlaybackQueueItem{.id = QStringLiteral("s1"), .title = QStringLiteral("  "),
                                            .artist = QStringLiteral(" ")});
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopPlayerLyricsButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopLyricsOverlay"); }));
    EXPECT_TRUE(shell().desktopNowPlayingOpen());
    QQuickItem* slot = find("desktopNowPlayingOverlaySlot");
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->isAncestorOf(find("desktopLyricsOverlay")));
    EXPECT_TRUE(find("desktopWorkspaceContent")->isAncestorOf(slot)) << "over the pages, not the player bar";
    EXPECT_EQ(find("nowPlayingScreen"), nullptr) << "the desktop's now-playing view is the lyrics page";
    QQuickItem* context = find("desktopLyricsTrackContext");
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        // Accessible is an attached type, so its name resolves through the item's QML context,
        // which has to be passed along. The blank title and artist must count as missing for the
        // two fallbacks to appear.
        return QQmlProperty::read(context, QStringLiteral("Accessible.name"), qmlContext(context)).toString()
            == QStringLiteral("Unknown track, Unknown artist");
    }));
    EXPECT_EQ(QQmlProperty::read(find("desktopLyricsArtist"), QStringLiteral("text")).toString(),
              QStringLiteral("Unknown artist"));

    // The track changes under the open page: the header follows, the lyrics are looked up for it.
    PlaybackSnapshot next = graph_->playbackState().playerState().value();
    // Copied from the current state, so the queue and the playing flag stay and just the current
    // song moves.
    next.currentSongId = QStringLiteral("s2");
    next.currentIndex = 1;
    handler_->publish(next);
    // Title and artist travel in the item, not in the snapshot, so the header changes with this
    // second publication.
    handler_->publishItem(PlaybackQueueItem{.id = QStringLiteral("s2"), .title = QStringLiteral("Second Song"),
                                            .artist = QStringLiteral("The Band")});
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(find("desktopLyricsTitle"), QStringLiteral("text")).toString()
            == QStringLiteral("Second Song");
    }));
    QQuickItem* content = find("desktopLyricsContent");
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->property("songId").toString(), QStringLiteral("s2"));
    EXPECT_TRUE(waitUntil([&] { return shown("lyricsEmptyState") || shown("playbackLyricsEmpty"); }))
        << "no lyrics for it: the empty state, not a spinner";

    // The close button ends it, and the Lyrics button opens it again.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopLyricsClose"));
    // The page is taken out of the tree, not hidden, so the button below has to bring up a new
    // one.
    EXPECT_TRUE(waitUntil([&] { return find("desktopLyricsOverlay") == nullptr; }));
    EXPECT_FALSE(shell().desktopNowPlayingOpen());
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopPlayerLyricsButton"));
    EXPECT_TRUE(waitUntil([&] { return shown("desktopLyricsOverlay"); }));
}

TEST_F(DesktopShell, WithNothingCurrentTheLyricsPageSaysSoWithoutARetry)
{
    enterShell();
    PlaybackSnapshot station;
    station.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station"),
                                                QStringLiteral("http://127.0.0.1:9/stream")};
    handler_->publish(station);
    // A station has no current song id yet still counts as media; the lyrics page then opens with
    // nothing to look up.
    ASSERT_TRUE(waitUntil([&] { return shell().playback()->hasMedia(); }));
    shell().toggleDesktopLyricsOverlay();
    ASSERT_TRUE(waitUntil([&] { return shown("desktopLyricsNoSong"); }));
    EXPECT_EQ(QQmlProperty::read(find("desktopLyricsNoSong"), QStringLiteral("text")).toString(),
              QStringLiteral("No Lyrics Available"));
    EXPECT_FALSE(shown("playbackLyricsRetry"));
    EXPECT_EQ(QQmlProperty::read(find("desktopLyricsTitle"), QStringLiteral("text")).toString(),
              QStringLiteral("Station"));
}

// A lookup that fails (its cache table is gone) offers Retry; once the
// table is back, Retry looks again and the page shows the lyrics' own state.
TEST_F(DesktopShell, AFailedLyricsLookupOffersRetryAndRetryLooksAgain)
{
    enterShell();
    play();
    TarloDatabase& db = graph_->database();
    // Renaming makes queries on the table fail while its definition survives for the second half.
    // It comes before the click because opening the page starts the lookup.
    runTask(db.execute(QStringLiteral("ALTER TABLE external_lyrics_cache RENAME TO external_lyrics_cache_away")));
    awaitDrawnFrame();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopPlayerLyricsButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("playbackLyricsRetry"); }));
    // The same text appears when nothing is current; the Retry button is what tells a failed
    // lookup apart.
    EXPECT_EQ(QQmlProperty::read(find("playbackLyricsEmpty"), QStringLiteral("text")).toString(),
              QStringLiteral("No Lyrics Available"));

    runTask(db.execute(QStringLiteral("ALTER TABLE external_lyrics_cache_away RENAME TO external_lyrics_cache")));
    awaitDrawnFrame();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("playbackLyricsRetry"));
    // The other empty state shows that a new lookup ran and ended without an error; a repeat of
    // the failure would leave Retry on screen.
    EXPECT_TRUE(waitUntil([&] { return shown("lyricsEmptyState"); })) << "looked up again, found none";
    EXPECT_FALSE(shown("playbackLyricsRetry"));
}

TEST_F(DesktopShell, ATooSmallWindowIsAskedToSwitchAndThePresentationIsNamed)
{
    enterShell();
    QQuickItem* host = find("desktopPresentationHost");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(QQmlProperty::read(host, QStringLiteral("Accessible.name"), qmlContext(host)).toString(),
              QStringLiteral("Desktop View"));
    EXPECT_FALSE(shown("desktopWindowTransitionGate"));

    quickWindow_->resize(790, 590);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopWindowTransitionGate"); }));
    EXPECT_EQ(QQmlProperty::read(find("desktopWindowTransitionTitle"), QStringLiteral("text")).toString(),
              QStringLiteral("This Window Is Too Small for Desktop View"));
    DesktopWindowController& controller = *window_->controller();
    // The gate shows first and the request may follow later, so they are awaited separately, this
    // one with a longer limit. The accept button is looked for once a request is pending.
    ASSERT_TRUE(waitUntil([&] { return controller.pendingTransitionRequest().has_value(); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopWindowTransitionAccept"); }));
    EXPECT_TRUE(find("desktopWindowTransitionAccept")->isEnabled());
    EXPECT_FALSE(shown("desktopWindowTransitionWaiting"));

    // Accepting it moves the window into the Mini Player: the workspace
    // stays, hidden, and the host says so.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopWindowTransitionAccept"));
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }, 5s));
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(host, QStringLiteral("Accessible.name"), qmlContext(host)).toString()
            == QStringLiteral("Mini Player");
    }));
    EXPECT_NE(find("desktopWorkspace"), nullptr);
    // The workspace item is kept in the tree beneath a hidden layer, so lookups by name still find
    // it in Mini Player mode; visibility has to be asked of the layer.
    EXPECT_FALSE(find("hiddenWorkspaceLayer")->isVisible());
}

TEST_F(DesktopShell, TheAutoHiddenNavbarOpensOnRequestAndClosesAfterAPick)
{
    enterShell();
    // The padlock control writes the opposite setting.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopNavbarAutohideToggle"));
    // The pointer leaves for the pages.
    QTest::mouseMove(quickWindow_, QPoint(900, 300));
    ASSERT_TRUE(waitUntil([&] { return graph_->preferences().desktopNavbarAutohide().value(); }));
    QQuickItem* rail = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Assigned inside the poll and used to the end of the test, so this relies on the rail
        // item staying the same from here on.
        rail = find("desktopAutohideRail");
        return rail && rail->isVisible() && rail->width() == 64;
    })) << "collapses 500 ms after being switched on with the pointer outside";
    EXPECT_NE(find("desktopAutohideStrip"), nullptr);

    // A destination change by keyboard shows the open navbar for a while.
    QTest::keyClick(quickWindow_, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(location(), QStringLiteral("/search"));
    ASSERT_TRUE(waitUntil([&] { return rail->width() == shell().sidebarWidth(); }));
    // Opened by a key with the pointer outside, it closes again by itself after a while; five
    // seconds leave room for that.
    EXPECT_TRUE(waitUntil([&] { return rail->width() == 64; }, 5s));

    // Picking a destination in the open navbar closes it at once.
    QTest::keyClick(quickWindow_, Qt::Key_1, Qt::ControlModifier);
    // Opened again by key, the navbar would close by itself after 1600 ms. The limit of 1 s below
    // is shorter, so that closing cannot pass for the one caused by the pick.
    ASSERT_TRUE(waitUntil([&] { return rail->width() == shell().sidebarWidth(); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("railNavTile-1"));
    EXPECT_EQ(shell().selectedDestination(), 1);
    QTest::mouseMove(quickWindow_, QPoint(900, 300));
    EXPECT_TRUE(waitUntil([&] { return rail->width() == 64; }, 1s)) << "well before the 1600 ms";
}

TEST_F(DesktopShell, TheFocusReturnsToTheQueueControlOrToTheShellRoot)
{
    enterShell();
    play();
    QQuickItem* toggle = find("desktopQueueButton");
    ASSERT_NE(toggle, nullptr);
    ASSERT_TRUE(waitUntil([&] { return toggle->isEnabled(); }));

    // Opened from the control and closed by back: the control has the focus again.
    toggle->forceActiveFocus();
    // The focus was put on the control by hand, so the overlay has a place to give it back to; the
    // return is checked after the overlay stops being visible.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopQueueButton"));
    ASSERT_TRUE(waitUntil([&] { return queueState() && queueState()->openness() == 1.0; }));
    EXPECT_FALSE(toggle->hasActiveFocus()) << "the overlay takes the focus";
    shell().handleShellBack();
    ASSERT_TRUE(waitUntil([&] { return !shell().queueOverlayVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return toggle->hasActiveFocus(); }));

    // Swiped away: the shell root.
    toggle->forceActiveFocus();
    // Opened with the focus on the control again, so a return to the opener would show if the
    // swipe were treated like back.
    QueueOverlayState* queue = openQueue();
    ASSERT_NE(queue, nullptr);
    QPoint at = centreOf("queueSheetHeader");
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, at, 1000);
    // 300 of 760 leaves 0.61, under the 0.70 at which a release settles open.
    QTest::mouseMove(quickWindow_, at + QPoint(0, 300), 1000);
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, at + QPoint(0, 300));
    ASSERT_TRUE(waitUntil([&] { return !shell().queueOverlayVisible(); }));
    QQuickItem* root = find("appShellRoot");
    EXPECT_TRUE(waitUntil([&] { return root->hasActiveFocus() && !toggle->hasActiveFocus(); }));
}

TEST_F(DesktopShell, TabWalksTheQueueTheNavbarThePagesAndThePlayerBarInThatOrder)
{
    enterShell();
    play();
    // The lyrics page puts controls of its own in the content.
    shell().toggleDesktopLyricsOverlay();
    ASSERT_TRUE(waitUntil([&] { return shown("desktopLyricsClose"); }));
    // An item's area is the first of these that holds it.
    const struct {
        const char* root;
        int order;
    } areas[] = {{"queueOverlaySlot", 5},
                 {"desktopSidebarRegion", 10},
                 {"desktopAutohideRail", 10},
                 {"desktopWorkspaceContent", 20},
                 {"desktopPlayerBarSlot", 30}};
    const auto areaOf = [&](QQuickItem* item) {
        for (const auto& area : areas) {
            QQuickItem* root = find(area.root);
            if (root && (root == item || root->isAncestorOf(item))) {
                return area.order;
            }
        }
        // Items outside the listed areas get 0 and are left out of the order.
        return 0;
    };
    // One round of the focus chain from the shell root, as the areas come.
    const auto walk = [&](Qt::Key key) {
        find("appShellRoot")->forceActiveFocus();
        QList<int> order;
        QSet<QQuickItem*> seen;
        // What was visited, for the failure message.
        QStringList visited;
        // Ends when an item comes round a second time or the focus is lost; 500 bounds a chain
        // that does neither.
        for (int i = 0; i < 500; ++i) {
            QTest::keyClick(quickWindow_, key);
            QQuickItem* focused = quickWindow_->activeFocusItem();
            if (!focused || seen.contains(focused)) {
                break;
            }
            seen.insert(focused);
            visited << focused->objectName() + QLatin1Char('@') + QString::number(areaOf(focused));
            const int area = areaOf(focused);
            // Runs within one area collapse: 10 10 20 20 30 becomes 10 20 30. Coming back to an
            // area later adds it again, so a mixed-up order shows as extra entries.
            if (area != 0 && (order.isEmpty() || order.last() != area)) {
                order << area;
            }
        }
        return std::make_pair(order, visited.join(u' ').toStdString());
    };

    const auto [closed, closedVisits] = walk(Qt::Key_Tab);
    // 5 is absent while the queue is closed, as its slot offers nothing to focus.
    EXPECT_EQ(closed, (QList<int>{10, 20, 30})) << closedVisits;
    openQueue();
    const auto [forward, forwardVisits] = walk(Qt::Key_Tab);
    EXPECT_EQ(forward, (QList<int>{5, 10, 20, 30})) << forwardVisits;
    // Walking backwards from the same start has to give the exact reverse.
    const auto [backward, backwardVisits] = walk(Qt::Key_Backtab);
    EXPECT_EQ(backward, (QList<int>{30, 20, 10, 5})) << backwardVisits;

    // The navbar that hides itself lies above the pages, but keeps its place.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopNavbarAutohideToggle"));
    ASSERT_TRUE(waitUntil([&] { return graph_->preferences().desktopNavbarAutohide().value(); }));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopAutohideRail"); }));
    const auto [hiding, hidingVisits] = walk(Qt::Key_Tab);
    // The queue is still open from above, so 5 leads here too.
    EXPECT_EQ(hiding, (QList<int>{5, 10, 20, 30})) << hidingVisits;
}

} // namespace
} // namespace tarlo
