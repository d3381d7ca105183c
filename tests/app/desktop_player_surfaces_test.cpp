// The desktop player bar and the Mini Player in the real root view,
// offscreen: what they show for nothing playing, songs, radio and remote
// songs, at the widths where their layout changes, and that a seek drag
// seeks once.

#include "tarlo_app_fixture.h"
#include "support/loopback_http_server.h"
#include "common_widgets/remote_source_indicator.h"
#include "database/daos/app_settings_dao.h"
#include "database/tarlo_database.h"
#include "features/equalizer/presentation/equalizer_screen_model.h"
#include "providers/playback_state_cells.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_desktop_player_bar.h"
#include "routing/app_shell_quick_search_overlay.h"
#include "routing/app_routes.h"
#include "routing/app_shell_state.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QTcpServer>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

// Runs the desktop player bar and the Mini Player inside the real root view and checks what they
// draw and where their controls lead. A test opens the shell, which attaches a recording handler,
// then publishes playback snapshots through that handler; the playback cells carry them to the
// models and the models to the QML items, which are looked up by object name. Seeks come back the
// other way and land in the handler's lists. enterShell() has to come first, and barAt() before
// any helper that looks inside the test's own bar. Views follow asynchronously, so most changes
// are awaited.
class SeekRecordingHandler : public test::PublishingHandler {
public:
    QCoro::Task<void> seek(Micros position) override
    {
        seeks << position;
        co_return;
    }
    QCoro::Task<void> previewSeek(Micros position) override
    {
        previews << position;
        co_return;
    }
    QList<Micros> seeks;
    QList<Micros> previews;
};

// Besides the shell's own bar, a test can have a second one, bar_, whose width it chooses freely.
// Both use the same model and object names, so inBar() looks below bar_ alone, while tests of the
// shell's bar search from its slot.
class DesktopPlayerSurfaces : public test::TarloAppWindow {
protected:
    // Turns the Mini Player on, then gives the window that size.
    bool enterMiniPlayer(int width, int height)
    {
        DesktopWindowController& controller = *window_->controller();
        controller.setMiniPlayerActive(true);
        // The window changes mode asynchronously. The size is set after the switch, so that the
        // Mini Player's own window setup comes before it. False means that the mode never arrived;
        // callers assert on the result.
        if (!waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; })) {
            return false;
        }
        quickWindow_->resize(width, height);
        return true;
    }
    void enterShell()
    {
        openShell(Engine::readyAtOnce);
        // A fatal assertion inside openShell() leaves that function and not this one. Without this
        // check the code below would go on to use a graph that may not have been set up.
        if (HasFatalFailure()) {
            return;
        }
        // publish() sends through this handler, so it must be attached before the first snapshot.
        // It is shared with the audio state, while the test keeps its own reference to read the
        // recorded seeks.
        handler_ = std::make_shared<SeekRecordingHandler>();
        runTask(graph_->audioHandlerState().attach(handler_));
    }

    // A bar of its own over the shell's model and page stack, at a chosen width.
    QQuickItem* barAt(double width)
    {
        // The bar is created on the first call and kept; later calls change its width alone. A
        // test can therefore walk through several widths on the same items, and pointers found
        // earlier stay usable.
        if (!bar_) {
            QQuickItem* shellItem = find("appShell");
            QQmlComponent component(qmlEngine(shellItem));
            component.setData(R"(
import QtQuick
import Tarlo 1.0
DesktopPlayerBar { objectName: "testBar"; height: 88 }
)",
                              QUrl(QStringLiteral("qrc:/tarlo/qml/TestBar.qml")));
            // The component comes from the shell's engine and context, so it sees the same imports
            // and context as the shell. The navigator is passed as an initial property because it
            // has to be there while the bar's bindings are first evaluated.
            QObject* object = component.createWithInitialProperties(
                {{QStringLiteral("navigator"), QVariant::fromValue<QObject*>(pages())}}, qmlContext(shellItem));
            EXPECT_NE(object, nullptr) << component.errorString().toStdString();
            bar_ = qobject_cast<QQuickItem*>(object);
            bar_->setParentItem(quickWindow_->contentItem());
            // The bar lies over the shell's contents; the high z keeps it in front, so that
            // pointer events sent to its items reach them and not the shell below.
            bar_->setZ(100);
            QQmlProperty::write(bar_, QStringLiteral("model"),
                                QVariant::fromValue(state_->shellState()->playerBar()));
        }
        bar_->setWidth(width);
        return bar_;
    }

    // Looks inside the bar that barAt() made, so barAt() has to have run. Going through the whole
    // window could find the item of the same name in the shell's own bar.
    QQuickItem* inBar(const QString& name) const { return test::findItem(bar_, name); }
    // The window's page stack over the shell.
    QQuickItem* pages() const { return find("shellPageStack"); }
    // Counts the pages pushed over the shell: 0 means that the shell alone is showing, 1 that one
    // page lies over it.
    int pageDepth() const { return QQmlProperty::read(pages(), QStringLiteral("depth")).toInt(); }
    QQuickItem* topPage() const
    {
        return qvariant_cast<QQuickItem*>(QQmlProperty::read(pages(), QStringLiteral("currentPage")));
    }
    QQuickItem* pageView() const { return test::findItem(pages(), QStringLiteral("shellPageStackView")); }
    bool pagesBusy() const { return QQmlProperty::read(pageView(), QStringLiteral("busy")).toBool(); }
    void setReduceMotion(bool reduce)
    {
        // Theme.reduceMotion is an attached property, so its name is resolved in the QML context
        // of the page stack. The write returns false when the name cannot be resolved, which the
        // assertion turns into a failure.
        ASSERT_TRUE(QQmlProperty(pages(), QStringLiteral("Theme.reduceMotion"), qmlContext(pages())).write(reduce));
    }
    // The shell's own bar's speed button once it can be pressed.
    QQuickItem* pressableSpeedButton()
    {
        QQuickItem* slot = find("desktopPlayerBarSlot");
        QQuickItem* speed = nullptr;
        // The button is looked up again on each poll, because the slot's contents may not have
        // been loaded on the first. When the wait runs out the result is null, even if a hidden or
        // disabled button was found.
        const bool pressable = slot && waitUntil([&] {
            speed = test::findItem(slot, QStringLiteral("desktopPlayerSpeedButton"));
            return speed && speed->isVisible() && speed->isEnabled();
        });
        return pressable ? speed : nullptr;
    }
    void clickCentre(QQuickItem* item)
    {
        // A drawn frame settles pending layout first. The centre is mapped to scene coordinates
        // afterwards, so the click goes to where the item now is.
        awaitDrawnFrame();
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    }
    QString barText(const char* name) const
    {
        QQuickItem* item = inBar(QString::fromLatin1(name));
        // A missing item reads as an empty text, so an expectation fails with a readable
        // difference instead of a null access.
        return item ? QQmlProperty::read(item, QStringLiteral("text")).toString() : QString();
    }
    // The message of the tooltip around a control.
    static QString tooltipOf(QQuickItem* item)
    {
        // The tooltip wraps its control, so the search starts at the control and climbs the visual
        // parents to the nearest one with a message property. Without one the result is empty.
        for (QQuickItem* up = item; up; up = up->parentItem()) {
            if (up->metaObject()->indexOfProperty("message") >= 0) {
                return up->property("message").toString();
            }
        }
        return {};
    }
    bool visibleInBar(const char* name) const
    {
        QQuickItem* item = inBar(QString::fromLatin1(name));
        // isVisible() is the effective state: an item inside a hidden parent counts as hidden too.
        // Hiding the content row therefore hides its buttons here without a change to them.
        return item && item->isVisible();
    }

    void publish(const PlaybackSnapshot& snapshot)
    {
        handler_->publish(snapshot);
        // The handler's snapshot reaches the player state cell by way of the graph, so equality
        // with the one sent marks its arrival. The events processed after that let queued updates
        // reach the models and items before the caller looks at them.
        ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value() == snapshot; }));
        QCoreApplication::processEvents();
    }

    static PlaybackSnapshot song(const QString& id)
    {
        // A queue of one with its only entry current. The duration of 200'000'000 microseconds is
        // 200 seconds, which the bar shows as 3:20. Tests rely on that value when they turn track
        // fractions into times.
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = {id};
        snapshot.currentSongId = id;
        snapshot.currentIndex = 0;
        snapshot.duration = Micros(200'000'000);
        return snapshot;
    }

    std::shared_ptr<SeekRecordingHandler> handler_;
    QQuickItem* bar_ = nullptr;
};

TEST_F(DesktopPlayerSurfaces, NothingPlayingLeavesOnlyTheMiniPlayerButton)
{
    enterShell();
    barAt(1100);
    ASSERT_TRUE(waitUntil([&] { return visibleInBar("desktopPlayerBarContent"); }));
    EXPECT_EQ(barText("desktopPlayerTitle"), QStringLiteral("Nothing playing"));
    EXPECT_EQ(barText("desktopPlayerArtist"), QStringLiteral("Choose something to play"));
    EXPECT_EQ(barText("desktopPlayerElapsed"), QStringLiteral("--:--"));
    EXPECT_EQ(barText("desktopPlayerTotal"), QStringLiteral("--:--"));
    // These controls stay in place when nothing plays: visible but disabled, with one shared
    // tooltip that gives the reason. Only the Mini Player button, checked further down, works
    // without a song.
    for (const char* key : {"desktopPlayerEqualizerButton", "desktopPlayerInstantMixButton",
                            "desktopPlayerPreviousButton", "desktopPlayerPlayPauseButton", "desktopPlayerNextButton",
                            "desktopPlayerRepeatButton", "desktopPlayerSpeedButton", "desktopPlayerFavoriteButton",
                            "desktopPlayerLyricsButton", "desktopQueueButton", "desktopPlayerMediaInfoButton"}) {
        QQuickItem* button = inBar(QString::fromLatin1(key));
        ASSERT_NE(button, nullptr) << key;
        EXPECT_TRUE(button->isVisible()) << key;
        EXPECT_FALSE(button->isEnabled()) << key;
        EXPECT_EQ(tooltipOf(button), QStringLiteral("Unavailable Until Something Is Playing")) << key;
    }
    QQuickItem* mixIcon = inBar(QStringLiteral("desktopPlayerInstantMixButtonIcon"));
    ASSERT_NE(mixIcon, nullptr);
    EXPECT_EQ(mixIcon->property("name").toString(), QStringLiteral("explore_outlined"));
    QQuickItem* mini = inBar(QStringLiteral("desktopPlayerMiniPlayerButton"));
    ASSERT_NE(mini, nullptr);
    EXPECT_TRUE(mini->isEnabled());
    EXPECT_EQ(tooltipOf(mini), QStringLiteral("Open Mini Player"));

    // A queue without a current item: Play/Pause only.
    PlaybackSnapshot queued;
    // There are ids in the queue but neither a current id nor an index. Play has something to
    // start from, while Next has no position to move on from, so the two buttons differ here.
    queued.queueSongIds = {QStringLiteral("s1")};
    publish(queued);
    EXPECT_TRUE(inBar(QStringLiteral("desktopPlayerPlayPauseButton"))->isEnabled());
    EXPECT_FALSE(inBar(QStringLiteral("desktopPlayerNextButton"))->isEnabled());
}

// The Instant Mix button's explore icon is filled and in the primary ink
// only while the preferred mix runs; loading shows the ring instead.
TEST(DesktopPlayerBarView, TheInstantMixIconIsFilledOnlyWhileTheMixRuns)
{
    // The view is worked out by a plain function from its inputs, so this test needs no window or
    // graph. The song appears both in the snapshot and as the current item of the facts, so the
    // two agree on what is playing.
    PlayerBarInputs in;
    in.width = 1100;
    in.snapshot.queueSongIds = {QStringLiteral("s1")};
    in.snapshot.currentSongId = QStringLiteral("s1");
    in.snapshot.currentIndex = 0;
    in.facts.currentItemId = QStringLiteral("s1");
    const struct {
        bool active;
        bool loading;
        const char* icon;
    } cases[] = {{false, false, "explore_outlined"}, {true, false, "explore"}, {true, true, "explore"}};
    // The inputs are reused and both flags are set on each pass, so no case inherits from the one
    // before. The third case shows that loading leaves the icon name at "explore" and is reported
    // by mixLoading alone.
    for (const auto& c : cases) {
        in.mix.active = c.active;
        in.mix.loading = c.loading;
        const PlayerBarView view = playerBarViewFor(in);
        EXPECT_EQ(view.mixIcon, QString::fromLatin1(c.icon)) << c.active;
        EXPECT_EQ(view.mixActive, c.active);
        EXPECT_EQ(view.mixLoading, c.loading);
    }
}

TEST_F(DesktopPlayerSurfaces, TheWidthDecidesWhatTheBarShows)
{
    enterShell();
    publish(song(QStringLiteral("s1")));
    const struct {
        // Each limit is tried from both sides. At 699 the content is gone and at 700 it is there;
        // at 979 the equalizer button is still hidden and at 980 it shows.
        double width;
        bool content;
        bool equalizer;
    } cases[] = {{699, false, false}, {700, true, false}, {979, true, false}, {980, true, true}};
    for (const auto& c : cases) {
        barAt(c.width);
        QCoreApplication::processEvents();
        EXPECT_EQ(visibleInBar("desktopPlayerBarContent"), c.content) << c.width;
        // With the content hidden the equalizer button is hidden along with it, which would say
        // nothing about its own limit, so it is checked only from 700 up.
        if (c.content) {
            EXPECT_EQ(visibleInBar("desktopPlayerEqualizerButton"), c.equalizer) << c.width;
        }
    }
    const PlayerBarView view = state_->shellState()->playerBar()->view();
    EXPECT_EQ(view.artSize, 48);
    EXPECT_EQ(view.leftWidth, 352);
    EXPECT_EQ(view.rightWidth, 228);
}

// The shell's own bar: its speed button opens the speed and pitch quick panel
// over itself.
TEST_F(DesktopPlayerSurfaces, TheBarsSpeedButtonOpensTheSpeedAndPitchPanel)
{
    enterShell();
    publish(song(QStringLiteral("s1")));
    QQuickItem* speed = pressableSpeedButton();
    ASSERT_NE(speed, nullptr);
    clickCentre(speed);
    QQuickItem* panel = nullptr;
    // The panel opens outside the bar's own item tree, so the whole window is searched. It may
    // exist before it shows, hence the second condition.
    ASSERT_TRUE(waitUntil([&] {
        panel = findAnywhere("playbackAdjustmentQuickPanel");
        return panel && panel->isVisible();
    }));
    // It stands over the button that opened it, not at the window's centre:
    // once it has come in, its lower edge 10 px above the button, the
    // button's centre under it.
    QObject* popover = panel;
    // The climb follows QObject parents and not visual ones, up to the object that holds the
    // anchor rectangle. That object owns the opening animation, whose progress is read next.
    while (popover && !popover->property("anchorRect").isValid()) {
        popover = popover->parent();
    }
    ASSERT_NE(popover, nullptr);
    // The card moves while it opens. Its position is compared once progress has reached 1, since a
    // rectangle taken earlier would belong to a frame on the way.
    ASSERT_TRUE(waitUntil([&] { return popover->property("progress").toDouble() == 1.0; }));
    QQuickItem* cardItem = findAnywhere("desktopAnchoredPopover");
    ASSERT_NE(cardItem, nullptr);
    const QRectF button = speed->mapRectToScene(QRectF(0, 0, speed->width(), speed->height()));
    QRectF card;
    EXPECT_TRUE(waitUntil([&] {
        card = cardItem->mapRectToScene(QRectF(0, 0, cardItem->width(), cardItem->height()));
        // With the button's top at 700, for example, the card's lower edge must come to rest at
        // 690. Half a pixel of tolerance covers fractional layout positions.
        return std::abs(card.bottom() - (button.top() - 10)) < 0.5;
    })) << card.bottom() << " / " << button.top();
    EXPECT_LE(card.left(), button.center().x());
    EXPECT_GE(card.right(), button.center().x());
}

// The bar's quick panels are made the first time one opens, each on its own.
TEST_F(DesktopPlayerSurfaces, TheBarsQuickPanelsAreMadeWhenFirstOpened)
{
    enterShell();
    publish(song(QStringLiteral("s1")));
    QQuickItem* speed = pressableSpeedButton();
    ASSERT_NE(speed, nullptr);
    // Asks whether the object exists at all, shown or not. Visibility would not do, because a
    // panel made in advance and kept hidden would look the same as one not yet made.
    const auto made = [&](const char* name) {
        return quickWindow_->findChild<QQuickItem*>(QString::fromLatin1(name)) != nullptr;
    };
    EXPECT_FALSE(made("playbackAdjustmentQuickPanel"));
    EXPECT_FALSE(made("equalizerQuickPanel"));

    clickCentre(speed);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* panel = findAnywhere("playbackAdjustmentQuickPanel");
        return panel && panel->isVisible();
    }));
    EXPECT_TRUE(made("playbackAdjustmentQuickPanel"));
    // Opening the speed panel must not bring the equalizer panel with it; a loader shared by the
    // two would show up here.
    EXPECT_FALSE(made("equalizerQuickPanel"));
}

TEST_F(DesktopPlayerSurfaces, RadioAndRemoteSongsChangeTheButtons)
{
    enterShell();
    // At 800 the bar is between its two limits, so a song would leave the equalizer button hidden.
    // That makes its appearance for radio below the work of the station and not of the width.
    barAt(800);
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    radio.processingState = ProcessingState::buffering;
    publish(radio);
    for (const char* hidden : {"desktopPlayerInstantMixButton", "desktopPlayerPreviousButton",
                               "desktopPlayerRepeatButton", "desktopPlayerSpeedButton", "desktopPlayerSeekSlider"}) {
        EXPECT_FALSE(visibleInBar(hidden)) << hidden;
    }
    EXPECT_TRUE(visibleInBar("desktopPlayerEqualizerButton")) << "shown for radio even when narrow";
    // The Next button stays in its place for a station but stops it instead; its tooltip is how
    // the change of meaning is seen here.
    EXPECT_EQ(tooltipOf(inBar(QStringLiteral("desktopPlayerNextButton"))), QStringLiteral("Stop Radio"));
    EXPECT_EQ(tooltipOf(inBar(QStringLiteral("desktopPlayerFavoriteButton"))),
              QStringLiteral("Favorite is unavailable for radio"));
    EXPECT_EQ(tooltipOf(inBar(QStringLiteral("desktopPlayerLyricsButton"))),
              QStringLiteral("Lyrics are unavailable for radio"));
    EXPECT_EQ(tooltipOf(inBar(QStringLiteral("desktopQueueButton"))), QStringLiteral("Queue is unavailable for radio"));
    EXPECT_EQ(barText("desktopProgressLive"), QStringLiteral("LIVE")) << "only the live mark, no bar";
    // A station that is buffering has no length to measure against, so the progress is
    // indeterminate and the live text stands in for the times.
    EXPECT_TRUE(state_->shellState()->playerBar()->progress()->indeterminate());

    // A remote song: the like explains itself and refuses.
    publish(song(QStringLiteral("ext-deezer-1")));
    // No row has been stored for this id, so the song counts as remote by the form of its id
    // alone. The button item is the same one the radio used; its tooltip follows the new snapshot.
    QQuickItem* like = inBar(QStringLiteral("desktopPlayerFavoriteButton"));
    EXPECT_EQ(tooltipOf(like), QStringLiteral("Like unavailable for remote songs"));
    EXPECT_TRUE(state_->shellState()->playerBar()->view().likeUnavailable);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, like->mapToScene(QPointF(10, 10)).toPoint());
    // The refused like still answers the pointer: the press raises an error notice. A disabled
    // button would have swallowed it without a word.
    ASSERT_TRUE(waitUntil([&] { return state_->shellState()->notices()->visible(); }));
    EXPECT_EQ(state_->shellState()->notices()->message(), QStringLiteral("Not available for remote tracks."));
    EXPECT_EQ(state_->shellState()->notices()->levelName(), QStringLiteral("error"));
}


// The empty artwork tile takes the corners of the cover-art shape; a song
// from an outside catalogue carries the inline remote badge under its
// lines, and its like, still pressable, is one disabled node to assistive
// technology.
TEST_F(DesktopPlayerSurfaces, TheBarsEmptyTileFollowsTheCoverShapeAndARemoteSongIsMarked)
{
    enterShell();
    barAt(1100);
    QQuickItem* empty = inBar(QStringLiteral("desktopPlayerArtworkEmpty"));
    ASSERT_NE(empty, nullptr);
    ASSERT_TRUE(empty->isVisible());
    ASSERT_DOUBLE_EQ(empty->width(), 48);
    const struct {
        const char* shape;
        double radius;
    } shapes[] = {{"square", 0}, {"rounded", 8}, {"square", 0}};
    // The shape returns to square at the end, so the radius is seen going back to 0 as well as up
    // to 8. The setting is written to the database and the tile follows on its own, hence the
    // wait.
    for (const auto& c : shapes) {
        runTask(AppSettingsDao(graph_->database()).setCoverArtShape(QString::fromLatin1(c.shape)));
        EXPECT_TRUE(waitUntil([&] { return empty->property("radius").toDouble() == c.radius; }))
            << c.shape << ": " << empty->property("radius").toDouble();
    }
    EXPECT_FALSE(visibleInBar("desktopPlayerRemoteBadge"));

    // The row gives the song a title and an artist and marks it as external. It is stored before
    // the snapshot names the id, so the look-up made for the new song finds it.
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, artist_name, is_external) VALUES (?, ?, ?, 1)"),
        {QStringLiteral("ext-deezer-1"), QStringLiteral("Far Song"), QStringLiteral("Far Band")}));
    publish(song(QStringLiteral("ext-deezer-1")));
    ASSERT_TRUE(waitUntil([&] { return visibleInBar("desktopPlayerRemoteBadge"); }));
    awaitDrawnFrame();
    QQuickItem* badge = inBar(QStringLiteral("desktopPlayerRemoteBadge"));
    QQuickItem* artist = inBar(QStringLiteral("desktopPlayerArtist"));
    // The badge's top edge is compared with the artist line's bottom edge, both in scene
    // coordinates because the two may have different parents. Half a pixel is allowed for
    // rounding.
    EXPECT_GE(badge->mapToScene(QPointF(0, 0)).y(), artist->mapToScene(QPointF(0, artist->height())).y() - 0.5)
        << "after the title and artist";
    EXPECT_EQ(QQmlProperty::read(badge, QStringLiteral("variant")).toInt(), int(RemoteSourceIndicatorVariant::inline_));
    grab(QStringLiteral("player-bar-remote-song"));

    // A wrapper item carries the accessible node for a like that cannot be used. It reports a
    // disabled button, while the real button beneath stays enabled so that a press can still
    // explain itself through a notice.
    QAccessibleInterface* like =
        QAccessible::queryAccessibleInterface(inBar(QStringLiteral("desktopPlayerFavoriteSemantics")));
    ASSERT_NE(like, nullptr);
    EXPECT_EQ(like->role(), QAccessible::Button);
    EXPECT_EQ(like->text(QAccessible::Name), QStringLiteral("Like unavailable for remote songs"));
    EXPECT_TRUE(like->state().disabled);
    EXPECT_EQ(like->childCount(), 0) << "the button's own node is hidden";
    EXPECT_TRUE(inBar(QStringLiteral("desktopPlayerFavoriteButton"))->isEnabled()) << "the pointer still reaches it";

    // A library song: the like is its own, enabled node.
    publish(song(QStringLiteral("s1")));
    EXPECT_TRUE(waitUntil([&] { return !visibleInBar("desktopPlayerRemoteBadge"); }));
    // For a library song the node is asked from the button itself and no longer from the wrapper.
    // It has to carry the plain name and be enabled.
    QAccessibleInterface* own =
        QAccessible::queryAccessibleInterface(inBar(QStringLiteral("desktopPlayerFavoriteButton")));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->text(QAccessible::Name), QStringLiteral("Like"));
    EXPECT_FALSE(own->state().disabled);
}
// A station's artwork address reaches the bar's tile, and a click on it
// pushes the full-size viewer on the window's page stack; a tap pops it, and
// so does Escape, leaving the bar and the keyboard focus as they were.
// Without an address the artwork does nothing.
TEST_F(DesktopPlayerSurfaces, AStationsArtworkPushesItsViewerAndATapOrEscapePopsIt)
{
    enterShell();
    // Nothing listens on this port, so the picture cannot load. The test needs the address alone,
    // which must pass unchanged from the snapshot to the tile and on to the viewer.
    const QString art = QStringLiteral("http://127.0.0.1:%1/art.png").arg(test::LoopbackHttpServer::closedPort());
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station"),
                                              QStringLiteral("http://127.0.0.1:9/stream"), std::nullopt,
                                              std::nullopt, std::nullopt, art};
    publish(radio);
    // The shell's own bar.
    QQuickItem* shellBar = find("desktopPlayerBarSlot");
    ASSERT_NE(shellBar, nullptr);
    QQuickItem* artwork = test::findItem(shellBar, QStringLiteral("desktopPlayerArtwork"));
    ASSERT_NE(artwork, nullptr);
    QQuickItem* tile = test::findItem(artwork, QStringLiteral("miniRadioArt"));
    ASSERT_NE(tile, nullptr);
    EXPECT_TRUE(waitUntil([&] { return QQmlProperty::read(tile, QStringLiteral("url")).toString() == art; }));
    // A click takes the focus from the focused control to the shell's root:
    // that is where it comes back to.
    QQuickItem* focused = find("appShellRoot");
    ASSERT_NE(focused, nullptr);
    // The depths further down are absolute, so the page stack has to be empty at the start.
    ASSERT_EQ(pageDepth(), 0);

    // Both ways out run in the same window, one after the other. The second round therefore also
    // shows that the first left the artwork pressable and the stack empty.
    for (const bool byEscape : {false, true}) {
        SCOPED_TRACE(byEscape ? "Escape" : "tap");
        clickCentre(artwork);
        ASSERT_TRUE(waitUntil([&] { return shown("remoteArtViewerScreen"); }));
        QQuickItem* viewer = find("remoteArtViewerScreen");
        EXPECT_EQ(pageDepth(), 1);
        EXPECT_EQ(topPage(), viewer) << "the viewer is the page stack's own page";
        EXPECT_EQ(QQmlProperty::read(viewer, QStringLiteral("url")).toString(), art);
        EXPECT_GE(viewer->width(), quickWindow_->width() - 1) << "over the whole window";
        // The page has to be at rest before it is closed, so that Escape or the tap meets a
        // finished page and not one that is still fading in.
        awaitPagesSettled();
        if (byEscape) {
            QTest::keyClick(quickWindow_, Qt::Key_Escape);
        } else {
            clickCentre(viewer);
        }
        EXPECT_TRUE(waitUntil([&] { return find("remoteArtViewerScreen") == nullptr; }));
        EXPECT_EQ(pageDepth(), 0);
        // Compares the item itself and not its name: a bar that had been unloaded and built again
        // would have an artwork of the same name at another address.
        EXPECT_EQ(test::findItem(shellBar, QStringLiteral("desktopPlayerArtwork")), artwork)
            << "the bar beneath stays loaded";
        EXPECT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == focused; })) << "the focus comes back";
    }

    // No address: nothing opens.
    radio.radioStation->artUrl = std::nullopt;
    // The station stays the same and loses only its picture, so the artwork item is still there to
    // be clicked and the missing address is the one difference.
    publish(radio);
    clickCentre(artwork);
    // Here something must fail to happen, so there is no condition to wait for. The click is
    // delivered, pending events are handled, and the stack must still be empty.
    QCoreApplication::processEvents();
    EXPECT_EQ(find("remoteArtViewerScreen"), nullptr);
    EXPECT_EQ(pageDepth(), 0);
}

// The viewer fades in over 130 ms and out over 170 ms; when reduced motion
// is asked for it comes and goes at once.
TEST_F(DesktopPlayerSurfaces, TheArtworkViewerFadesUnlessMotionIsReduced)
{
    enterShell();
    barAt(1100);
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station"),
                                              QStringLiteral("http://127.0.0.1:9/stream"), std::nullopt,
                                              std::nullopt, std::nullopt,
                                              QStringLiteral("http://127.0.0.1:%1/art.png")
                                                  .arg(test::LoopbackHttpServer::closedPort())};
    publish(radio);
    QQuickItem* artwork = inBar(QStringLiteral("desktopPlayerArtwork"));
    ASSERT_NE(artwork, nullptr);
    ASSERT_TRUE(waitUntil([&] { return artwork->isVisible(); }));
    QQuickItem* view = pageView();
    ASSERT_NE(view, nullptr);

    struct Case {
        bool reduce;
        int inMs;
        int outMs;
    };
    // Motion comes first and reduced motion second, on the same view. The second case has to bring
    // both durations down to 0, so values left over from the first would be noticed.
    for (const Case& c : {Case{false, 130, 170}, Case{true, 0, 0}}) {
        SCOPED_TRACE(c.reduce ? "reduced motion" : "motion");
        setReduceMotion(c.reduce);
        clickCentre(artwork);
        // The push is complete when the click returns, with the page still fading in. Reading the
        // duration and the busy flag here, before any wait, catches the transition while it runs.
        ASSERT_EQ(pageDepth(), 1);
        EXPECT_EQ(view->property("enterMs").toInt(), c.inMs);
        EXPECT_TRUE(view->property("fadeOnly").toBool()) << "a plain fade, no slide";
        EXPECT_EQ(pagesBusy(), !c.reduce) << "the fade in runs";
        awaitPagesSettled();
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        // The depth falls at once, although the page is still on screen for its fade out. The exit
        // duration and the busy flag are read in that gap, and the page's removal is awaited last.
        EXPECT_EQ(pageDepth(), 0);
        EXPECT_EQ(view->property("exitMs").toInt(), c.outMs);
        EXPECT_EQ(pagesBusy(), !c.reduce) << "the fade out runs";
        EXPECT_TRUE(waitUntil([&] { return find("remoteArtViewerScreen") == nullptr; }));
    }
}

// The Mini Player menu's queue and lyrics are full pages pushed on the
// window's page stack with the standard page transition; Escape or the
// page's Back pops them, the Mini Player beneath stays as it was and the
// focus comes back. Leaving the Mini Player takes its pages with it.
TEST_F(DesktopPlayerSurfaces, TheMiniPlayerMenuPushesTheQueueAndTheLyricsAsPages)
{
    enterShell();
    PlaybackSnapshot two = song(QStringLiteral("s1"));
    two.queueSongIds = {QStringLiteral("s1"), QStringLiteral("s2")};
    publish(two);
    DesktopWindowController& controller = *window_->controller();
    // At 679 wide the Mini Player uses its tight layout; the More button and the tight playback
    // item looked up below belong to it.
    ASSERT_TRUE(enterMiniPlayer(679, 405));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerTightPlayback"); }));
    // These items are kept so that later look-ups can be compared with them. The same address
    // after a page has closed means that the Mini Player beneath was not rebuilt.
    QQuickItem* tight = find("desktopMiniPlayerTightPlayback");
    QQuickItem* surface = find("desktopMiniPlayerSurface");
    DesktopMiniPlayerModel* mini = state_->shellState()->miniPlayer();
    QQuickItem* view = pageView();
    ASSERT_NE(view, nullptr);

    struct Case {
        const char* name;
        MiniPlayerMenuAction action;
        const char* page;
        const char* back; // nullptr: Escape
    };
    const Case cases[] = {
        {"queue, Escape", MiniPlayerMenuAction::queue, "queueScreen", nullptr},
        {"queue, Back", MiniPlayerMenuAction::queue, "queueScreen", "desktopMiniPlayerQueueBack"},
        {"lyrics, Escape", MiniPlayerMenuAction::lyrics, "nowPlayingLyricsScreen", nullptr},
        {"lyrics, Back", MiniPlayerMenuAction::lyrics, "nowPlayingLyricsScreen", "nowPlayingLyricsScreenBack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QQuickItem* more = find("desktopMiniPlayerMoreButton");
        ASSERT_NE(more, nullptr);
        // The menu action is called on the model and not clicked, so nothing would have put the
        // focus on the button. It is set here to give the page stack a known item to hand the
        // focus back to.
        more->forceActiveFocus();
        ASSERT_TRUE(more->hasActiveFocus());
        mini->runMenuAction(c.action);
        ASSERT_EQ(pageDepth(), 1);
        EXPECT_EQ(view->property("enterMs").toInt(), 280) << "the standard page transition";
        EXPECT_FALSE(view->property("fadeOnly").toBool());
        ASSERT_TRUE(waitUntil([&] { return shown(c.page); }));
        QQuickItem* page = find(c.page);
        // The named screen may be the page itself or sit inside a page that wraps it, as its own
        // Back button suggests; both count as being on the stack.
        EXPECT_TRUE(topPage() == page || topPage()->isAncestorOf(page)) << "on the page stack";
        EXPECT_EQ(find("desktopMiniPlayerTightPlayback"), tight) << "the surface stays loaded beneath";
        awaitPagesSettled();
        if (c.back) {
            // The Back button is clicked where it comes to rest, because the standard transition
            // moves the page and a point taken on the way would miss.
            QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf(c.back));
        } else {
            QTest::keyClick(quickWindow_, Qt::Key_Escape);
        }
        EXPECT_TRUE(waitUntil([&] { return find(c.page) == nullptr; }));
        EXPECT_EQ(pageDepth(), 0);
        EXPECT_EQ(view->property("exitMs").toInt(), 220);
        EXPECT_EQ(find("desktopMiniPlayerTightPlayback"), tight);
        EXPECT_EQ(find("desktopMiniPlayerSurface"), surface);
        EXPECT_EQ(controller.mode(), DesktopWindowMode::miniPlayer) << "Escape only popped the page";
        EXPECT_TRUE(waitUntil([&] { return more->hasActiveFocus(); })) << "the focus comes back";
    }

    mini->runMenuAction(MiniPlayerMenuAction::lyrics);
    ASSERT_TRUE(waitUntil([&] { return shown("nowPlayingLyricsScreen"); }));
    // The quick search opened over a pushed page is drawn above it.
    state_->shellState()->openQuickSearchOverlay();
    ASSERT_TRUE(waitUntil([&] { return shown("desktopQuickSearchCard"); }));
    QQuickItem* pageStack = find("shellPageStack");
    QQuickItem* searchSlot = find("quickSearchOverlaySlot");
    ASSERT_TRUE(pageStack && searchSlot);
    // Stacking can be compared by child order and z only between siblings, so a common parent is
    // established first. With equal z, the later child is painted on top.
    ASSERT_EQ(pageStack->parentItem(), searchSlot->parentItem());
    const QList<QQuickItem*> layers = pageStack->parentItem()->childItems();
    EXPECT_GT(layers.indexOf(searchSlot), layers.indexOf(pageStack));
    EXPECT_EQ(searchSlot->z(), pageStack->z());
    state_->shellState()->closeQuickSearchOverlay();
    ASSERT_TRUE(waitUntil([&] { return !shown("desktopQuickSearchCard"); }));
    // The lyrics page is still open at this point. Leaving the Mini Player has to empty the page
    // stack by itself, with no Escape or Back, before the shell's bar shows again.
    controller.setMiniPlayerActive(false);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::desktop; }));
    EXPECT_TRUE(waitUntil([&] { return pageDepth() == 0 && find("nowPlayingLyricsScreen") == nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return shown("desktopPlayerBarSlot"); }));
}

// Where the display cannot hold Desktop View, the equalizer a navigation
// asks for from the Mini Player is a full page on the window's page stack,
// with the standard page transition. Its own Back and Escape leave it,
// through the page so that an open entry closes first, without moving the
// router; the Mini Player beneath stays and gets the focus back.
TEST_F(DesktopPlayerSurfaces, TheEqualizerOverTheMiniPlayerIsAPushedPage)
{
    enterShell();
    publish(song(QStringLiteral("s1")));
    DesktopWindowController& controller = *window_->controller();
    ASSERT_TRUE(enterMiniPlayer(679, 405));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerTightPlayback"); }));
    QQuickItem* tight = find("desktopMiniPlayerTightPlayback");
    QQuickItem* view = pageView();
    ASSERT_NE(view, nullptr);
    // Kept for comparison after each round: opening and closing the page must leave the router
    // where it was.
    const QString location = state_->appRouter().location();

    // The cast gives both entries the type const char*, which the braced list needs to deduce a
    // single element type; a bare nullptr has a type of its own. Null selects the Escape branch,
    // as in the menu's table of pages.
    for (const char* back : {"eq-back", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(back ? back : "Escape");
        QQuickItem* more = find("desktopMiniPlayerMoreButton");
        ASSERT_NE(more, nullptr);
        more->forceActiveFocus();
        // The same call that navigation uses elsewhere to ask for the equalizer. Over the Mini
        // Player it ends as a page on the stack, which the depth shows as soon as the call
        // returns.
        state_->shellState()->navContext().showEqualizerDialog();
        ASSERT_EQ(pageDepth(), 1);
        EXPECT_EQ(view->property("enterMs").toInt(), 280) << "the standard page transition";
        EXPECT_FALSE(view->property("fadeOnly").toBool());
        ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerEqualizerPage"); }));
        EXPECT_EQ(topPage(), find("desktopMiniPlayerEqualizerPage")) << "on the page stack";
        EXPECT_EQ(find("desktopMiniPlayerTightPlayback"), tight) << "the surface stays loaded beneath";
        awaitPagesSettled();
        if (back) {
            QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf(back));
        } else {
            // Escape goes through the page's own Back: an open number entry
            // only closes, and the page stays.
            QQuickItem* page = find("desktopMiniPlayerEqualizerPage");
            auto* model = qvariant_cast<EqualizerScreenModel*>(page->property("model"));
            ASSERT_NE(model, nullptr);
            // The entry is opened through the model, which has to have loaded its data first. The
            // two waits keep "not loaded yet" apart from "the entry did not open".
            ASSERT_TRUE(waitUntil([&] { return model->loaded(); }));
            model->editNumber(QStringLiteral("preamp"));
            ASSERT_TRUE(waitUntil([&] { return model->numberOpen(); }));
            // Opening the entry may have moved the focus. It is put on the page itself so that
            // Escape is handled by the page, whose Back decides between closing the entry and
            // leaving.
            page->forceActiveFocus();
            ASSERT_TRUE(waitUntil([&] { return quickWindow_->activeFocusItem() == page; }));
            QTest::keyClick(quickWindow_, Qt::Key_Escape);
            EXPECT_TRUE(waitUntil([&] { return !model->numberOpen(); }));
            EXPECT_EQ(find("desktopMiniPlayerEqualizerPage"), page);
            EXPECT_EQ(pageDepth(), 1);
            // The second Escape finds no open entry, so this time the page goes. The checks after
            // the branch are then the same for both ways out.
            QTest::keyClick(quickWindow_, Qt::Key_Escape);
        }
        EXPECT_TRUE(waitUntil([&] { return find("desktopMiniPlayerEqualizerPage") == nullptr; }));
        EXPECT_EQ(pageDepth(), 0);
        EXPECT_EQ(state_->appRouter().location(), location) << "the page is no route";
        EXPECT_EQ(controller.mode(), DesktopWindowMode::miniPlayer);
        EXPECT_EQ(find("desktopMiniPlayerTightPlayback"), tight);
        EXPECT_TRUE(waitUntil([&] { return more->hasActiveFocus(); })) << "the focus comes back";
    }
}

TEST_F(DesktopPlayerSurfaces, ADragShowsTheTimeAtOnceAndSeeksOnceOnRelease)
{
    enterShell();
    barAt(1100);
    publish(song(QStringLiteral("s1")));
    QQuickItem* slider = inBar(QStringLiteral("desktopPlayerSeekSlider"));
    ASSERT_NE(slider, nullptr);
    // The points below are worked out from the slider's width, so it must have been laid out;
    // before that the middle of the track would lie next to its start.
    ASSERT_TRUE(waitUntil([&] { return slider->isVisible() && slider->width() > 100; }));
    EXPECT_EQ(barText("desktopPlayerTotal"), QStringLiteral("3:20"));
    const double y = slider->height() / 2;
    const QPoint from = slider->mapToScene(QPointF(2, y)).toPoint();
    // The drag ends in the middle of the track, which for a song of 200 seconds stands for about
    // 100 seconds. It starts 2 px inside the left edge so that the press surely hits the slider.
    const QPoint to = slider->mapToScene(QPointF(slider->width() / 2, y)).toPoint();
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(quickWindow_, from + (to - from) * step / 10);
    }
    // The elapsed time has to follow the thumb while the button is held. Since no seek has been
    // sent at this point, the changed text can come only from the drag.
    ASSERT_TRUE(waitUntil([&] { return barText("desktopPlayerElapsed") != QStringLiteral("0:00"); }));
    const QString during = barText("desktopPlayerElapsed");
    EXPECT_TRUE(handler_->seeks.isEmpty());
    // The pointer now rests with the button still down, which is what lets the preview timer run
    // out. Previews and seeks are recorded in separate lists, so the preview does not count as a
    // seek.
    ASSERT_TRUE(waitUntil([&] { return !handler_->previews.isEmpty(); })) << "previewed after 250 ms of rest";
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, to);
    ASSERT_TRUE(waitUntil([&] { return handler_->seeks.size() == 1; }));
    // Nothing is left to seek later: the release ended the drag and its preview timer.
    DesktopPlaybackProgressState* progress = state_->shellState()->playerBar()->progress();
    // If the drag or its timer outlived the release, a second seek or preview could still follow.
    // Both flags are read directly, which saves waiting to see whether anything arrives.
    EXPECT_FALSE(progress->dragging());
    EXPECT_FALSE(progress->previewPending());
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->seeks.size(), 1);
    // Microseconds become seconds here. Anything from 88 to 112 passes, which leaves room for the
    // space the thumb takes at the ends of the track and for whole-pixel pointer positions.
    EXPECT_NEAR(double(handler_->seeks.front().count()) / 1e6, 100.0, 12.0);
    EXPECT_FALSE(during.isEmpty());
}

// The seek line draws what is buffered ahead of the played range, for the
// playing song only, on its thin track with a small thumb.
TEST_F(DesktopPlayerSurfaces, TheSeekLineShowsTheBufferedRangeOfThePlayingSong)
{
    enterShell();
    barAt(1100);
    publish(song(QStringLiteral("s1")));
    QQuickItem* slider = inBar(QStringLiteral("desktopPlayerSeekSlider"));
    ASSERT_NE(slider, nullptr);
    QQuickItem* track = inBar(QStringLiteral("desktopPlayerSeekAheadRange"));
    ASSERT_NE(track, nullptr);
    ASSERT_TRUE(waitUntil([&] { return slider->isVisible() && slider->width() > 100; }));
    EXPECT_DOUBLE_EQ(track->height(), 2.5);
    EXPECT_DOUBLE_EQ(inBar(QStringLiteral("desktopPlayerSeekThumb"))->width(), 8) << "thumb radius 4";
    // The slider counts in milliseconds while the snapshot counts in microseconds: 200'000'000
    // becomes 200'000.
    EXPECT_DOUBLE_EQ(track->property("maxValue").toDouble(), 200'000);
    // The colour a point of the track shows, a fraction along it.
    const auto colourAt = [&](double fraction) {
        // A new picture is taken on each call, so a poll sees the current frame. The grabbed image
        // is in device pixels and scene positions are not, hence the factor; on a display with
        // ratio 2, scene point 300 is pixel 600.
        const QImage grab = quickWindow_->grabWindow();
        const QPointF at = track->mapToScene(QPointF(track->width() * fraction, track->height() / 2));
        return grab.pixelColor((at * quickWindow_->devicePixelRatio()).toPoint()).rgb();
    };
    // The point at three quarters stays beyond the buffer used below, so its colour serves as the
    // bare track. Playback is at the start, so the played range does not cover the point at 0.4
    // either.
    const QRgb bare = colourAt(0.75);
    EXPECT_EQ(colourAt(0.4), bare) << "nothing buffered yet";

    // Position 100'000'000 of 200'000'000 is half the song, which arrives at the track as 100'000
    // of 200'000. The sample at 0.4 then lies inside the buffered range and the one at 0.75
    // outside.
    handler_->publishBuffer({.songId = QStringLiteral("s1"), .bufferedPosition = Micros(100'000'000)});
    // Half of the 3:20 song.
    ASSERT_TRUE(waitUntil([&] { return track->property("aheadEnd").toDouble() == 100'000; }));
    EXPECT_TRUE(waitUntil([&] { return colourAt(0.4) != bare; })) << "the buffered half is drawn";
    EXPECT_EQ(colourAt(0.75), bare) << "beyond the buffer the track is bare";

    // Taken for the playing song, 150 seconds would cover the point at 0.4. The track going bare
    // there shows that the foreign range is refused and that the earlier one is not kept.
    handler_->publishBuffer({.songId = QStringLiteral("other"), .bufferedPosition = Micros(150'000'000)});
    EXPECT_TRUE(waitUntil([&] { return colourAt(0.4) == bare; })) << "another song's buffer is not this one's";
}

TEST_F(DesktopPlayerSurfaces, TheMiniPlayerShowsNowPlayingOrItsCompactLayout)
{
    enterShell();
    publish(song(QStringLiteral("s1")));
    ASSERT_TRUE(enterMiniPlayer(720, 405));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerSurface"); }));
    EXPECT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerNowPlaying"); }));
    EXPECT_FALSE(shown("desktopMiniPlayerTightPlayback"));
    EXPECT_FALSE(shown("desktopPlayerBar")) << "no player bar in the Mini Player";
    EXPECT_TRUE(shown("miniPlayerExitButton"));

    // The window is narrowed without leaving the Mini Player, so one layout has to replace the
    // other in place: the tight one appears and the full one goes.
    quickWindow_->resize(679, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerTightPlayback"); }));
    EXPECT_FALSE(shown("desktopMiniPlayerNowPlaying"));
    // The snapshot names an id for which there is no stored song and no media item, so the title
    // falls back to this text.
    EXPECT_EQ(QQmlProperty::read(find("desktopMiniPlayerTitle"), QStringLiteral("text")).toString(),
              QStringLiteral("Unknown track"));
    grab(QStringLiteral("mini-player-compact"));

    // The menu of a song, then of a station.
    QStringList actions;
    for (const MiniPlayerMenuEntry& entry : state_->shellState()->miniPlayer()->menuEntries()) {
        actions << entry.name;
    }
    // Compared as a whole list, so the order counts as well as the contents. For a station the
    // same menu must be empty, since shuffle, queue and lyrics have nothing to act on there.
    EXPECT_EQ(actions, (QStringList{"shuffle", "repeat", "speedPitch", "queue", "lyrics"}));
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    publish(radio);
    EXPECT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerLive"); }));
    EXPECT_FALSE(shown("desktopMiniPlayerSeekSlider"));
    EXPECT_FALSE(shown("desktopMiniPlayerPreviousButton"));
    EXPECT_TRUE(state_->shellState()->miniPlayer()->menuEntries().isEmpty());

    // Nothing playing: the empty state, its volume still there.
    publish(PlaybackSnapshot{});
    // A default snapshot has neither song nor station, which must replace the live view with the
    // empty state. Volume and the always-on-top button do not depend on anything playing and stay.
    EXPECT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerEmptyState"); }));
    EXPECT_TRUE(shown("desktopMiniPlayerVolumeSlider"));
    EXPECT_TRUE(shown("miniPlayerAlwaysOnTop"));
}


// What the Mini Player draws: the floating window buttons square with an
// 18 px glyph that turns primary under the pointer, the empty state's and
// the undersized notice's gaps, the remote badge of an outside song and a
// station's live chip.
TEST_F(DesktopPlayerSurfaces, TheMiniPlayersButtonsGapsAndMarks)
{
    enterShell();
    // Nothing has been published since the shell opened, so the Mini Player starts in its empty
    // state; the button checks and gap measurements below rely on that.
    ASSERT_TRUE(enterMiniPlayer(720, 405));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerEmptyState"); }));
    awaitDrawnFrame();
    const ThemeColors& colors = *state_->theme()->colors();

    for (const char* key : {"miniPlayerAlwaysOnTop", "miniPlayerExitButton"}) {
        SCOPED_TRACE(key);
        const QByteArray name(key);
        // The glyph and the background are named after their button, so miniPlayerExitButton leads
        // to miniPlayerExitButtonIcon and miniPlayerExitButtonBackground. All three are checked
        // for null before their properties are read.
        QQuickItem* button = find(key);
        QQuickItem* icon = find(name + "Icon");
        QQuickItem* background = find(name + "Background");
        ASSERT_TRUE(button && icon && background);
        EXPECT_DOUBLE_EQ(button->width(), 28);
        EXPECT_DOUBLE_EQ(icon->property("size").toDouble(), 18);
        EXPECT_DOUBLE_EQ(background->property("radius").toDouble(), 0) << "square corners";
    }
    QQuickItem* exitIcon = find("miniPlayerExitButtonIcon");
    const auto ink = [&] { return exitIcon->property("color").value<QColor>(); };
    // The pointer first goes to a spot away from the buttons, so the resting colour is read
    // without hover wherever the pointer was before. The colour may change over several frames,
    // hence the waits.
    QTest::mouseMove(quickWindow_, QPoint(20, 200));
    EXPECT_TRUE(waitUntil([&] { return ink() == colors.onSurface(); })) << ink().name().toStdString();
    QTest::mouseMove(quickWindow_, restingCentreOf("miniPlayerExitButton"));
    EXPECT_TRUE(waitUntil([&] { return ink() == colors.primary(); })) << "primary under the pointer";
    QTest::mouseMove(quickWindow_, QPoint(20, 200));
    EXPECT_TRUE(waitUntil([&] { return ink() == colors.onSurface(); }));

    // The empty state: a 64 px note, 14 to the title, 4 to the message, 20 to
    // the 280 px volume box.
    const auto top = [&](const char* name) { return find(name)->mapToScene(QPointF(0, 0)).y(); };
    // The gaps are the next item's top minus the previous item's bottom, both in scene
    // coordinates. For a note ending at 200 and a title starting at 214, the result is 14.
    const auto bottom = [&](const char* name) {
        QQuickItem* item = find(name);
        return item->mapToScene(QPointF(0, item->height())).y();
    };
    EXPECT_DOUBLE_EQ(find("desktopMiniPlayerEmptyIcon")->property("size").toDouble(), 64);
    EXPECT_DOUBLE_EQ(top("desktopMiniPlayerEmptyTitle") - bottom("desktopMiniPlayerEmptyIcon"), 14);
    EXPECT_DOUBLE_EQ(top("desktopMiniPlayerEmptyMessage") - bottom("desktopMiniPlayerEmptyTitle"), 4);
    EXPECT_DOUBLE_EQ(top("desktopMiniPlayerEmptyVolumeBox") - bottom("desktopMiniPlayerEmptyMessage"), 20);
    EXPECT_DOUBLE_EQ(find("desktopMiniPlayerEmptyVolumeBox")->width(), 280);
    EXPECT_GE(top("desktopMiniPlayerEmptyState"), 56) << "below the floating buttons' band";
    grab(QStringLiteral("mini-player-empty"));

    // Too small: the icon 8 above the title.
    quickWindow_->resize(559, 400);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerUndersizedNotice"); }));
    awaitDrawnFrame();
    EXPECT_DOUBLE_EQ(top("desktopMiniPlayerUndersizedTitle") - bottom("desktopMiniPlayerUndersizedIcon"), 8);
    // Back to the size of the tight layout, so that the remote song and the station below are seen
    // there and not behind the notice for a window that is too small.
    quickWindow_->resize(679, 405);

    // An outside song in the compact layout: the remote badge under the artist.
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, artist_name, is_external) VALUES (?, ?, ?, 1)"),
        {QStringLiteral("ext-deezer-1"), QStringLiteral("Far Song"), QStringLiteral("Far Band")}));
    publish(song(QStringLiteral("ext-deezer-1")));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerRemoteBadge"); }));
    awaitDrawnFrame();
    // The badge may not begin above the artist's lower edge; half a pixel is allowed for
    // fractional positions.
    EXPECT_GE(top("desktopMiniPlayerRemoteBadge"), bottom("desktopMiniPlayerArtist") - 0.5);
    grab(QStringLiteral("mini-player-remote-song"));

    // A station: the live chip with its 16 px podcast icon in the slider's place.
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    publish(radio);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerLive"); }));
    // The badge belonged to the song before. A station has to clear it, even though the same
    // layout stays loaded.
    EXPECT_FALSE(shown("desktopMiniPlayerRemoteBadge"));
    QQuickItem* liveIcon = find("desktopMiniPlayerLiveIcon");
    ASSERT_NE(liveIcon, nullptr);
    EXPECT_EQ(liveIcon->property("name").toString(), QStringLiteral("podcasts"));
    EXPECT_DOUBLE_EQ(liveIcon->property("size").toDouble(), 16);
    EXPECT_EQ(find("desktopMiniPlayerLiveLabel")->property("text").toString(), QStringLiteral("LIVE"));
    grab(QStringLiteral("mini-player-radio"));
}
// With a page open over the Mini Player, the pointer over the page hovers
// nothing of the surface beneath (its buttons' tooltips stay hidden).
TEST_F(DesktopPlayerSurfaces, TheMiniPlayersOpenPageCoversTheButtonsBeneath)
{
    enterShell();
    publish(song(QStringLiteral("s1")));
    ASSERT_TRUE(enterMiniPlayer(720, 405));
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerNowPlaying"); }));
    // The item is looked up before the page opens and remains loaded beneath it, so its tree can
    // still be searched while it is covered.
    QQuickItem* beneath = find("desktopMiniPlayerNowPlaying");
    state_->shellState()->miniPlayer()->runMenuAction(MiniPlayerMenuAction::queue);
    ASSERT_TRUE(waitUntil([&] { return shown("queueScreen"); }));
    awaitDrawnFrame();
    const auto hoveredBeneath = [&] {
        QStringList hovered;
        // The function calls itself through the captured reference, which needs a named
        // std::function. It walks the visual children, and an item without a hovered property
        // reads as false. Unnamed items are reported by class name, so that a failure can still be
        // traced.
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
            if (item->property("hovered").toBool()) {
                hovered << (item->objectName().isEmpty() ? QString::fromLatin1(item->metaObject()->className())
                                                         : item->objectName());
            }
            for (QQuickItem* child : item->childItems()) {
                visit(child);
            }
        };
        visit(beneath);
        return hovered;
    };
    // A grid with 40 px between points. At 720 by 405 it has 18 columns, from 20 to 700, and 9
    // rows, from 60 to 380. The rows start below the 56 px band of the floating window buttons,
    // which stay usable over a page.
    for (int x = 20; x < quickWindow_->width(); x += 40) {
        for (int y = 60; y < quickWindow_->height(); y += 40) {
            QTest::mouseMove(quickWindow_, QPoint(x, y));
            // Hover is updated as events are handled, so this has to come between the move and the
            // look at the items; otherwise the result would belong to the previous point.
            QCoreApplication::processEvents();
            const QStringList hovered = hoveredBeneath();
            EXPECT_TRUE(hovered.isEmpty()) << x << "," << y << ": " << hovered.join(u',').toStdString();
        }
    }
}

TEST_F(DesktopPlayerSurfaces, NoticesSitAboveTheBarAndAtTheTopInTheMiniPlayer)
{
    enterShell();
    QQuickItem* host = find("appNoticeHost");
    ASSERT_NE(host, nullptr);
    QQuickItem* bar = find("desktopPlayerBar");
    ASSERT_NE(bar, nullptr);
    // The notice keeps 12 px clear of the bar's upper edge. The offset is compared with the bar's
    // real height, so a bar 88 high would give 100.
    EXPECT_DOUBLE_EQ(QQmlProperty::read(host, QStringLiteral("bottomOffset")).toDouble(), bar->height() + 12);
    EXPECT_DOUBLE_EQ(QQmlProperty::read(host, QStringLiteral("topOffset")).toDouble(), 12);

    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    // In the Mini Player there is no bar to stay above. The offset goes negative, which here
    // stands for a host that is no longer placed from the bottom.
    EXPECT_TRUE(waitUntil([&] { return QQmlProperty::read(host, QStringLiteral("bottomOffset")).toDouble() < 0; }));
}

// The window-size prompt covers the shell with its scrim and takes every
// press; a notice raised meanwhile is drawn over the scrim, in its own
// colour, and a tap on it reaches it.
TEST_F(DesktopPlayerSurfaces, ANoticeShowsAboveTheWindowSizePrompt)
{
    enterShell();
    // At this size the shell puts up its prompt. The notice is shown after that, because the case
    // to prove is one raised while the scrim is already there.
    quickWindow_->resize(790, 590);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopWindowTransitionGate"); }));
    AppNoticeController* notices = state_->shellState()->notices();
    // Five minutes is far longer than the test runs, so the notice cannot expire on its own. When
    // it disappears at the end, the tap was the cause.
    notices->show(QStringLiteral("Library refreshed"), AppNoticeLevel::info, std::chrono::minutes(5));
    QQuickItem* pill = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pill = find("appNoticeHostPill");
        // Full opacity is needed for the colour check: a pill still fading in would mix with the
        // scrim behind it.
        return pill && pill->isVisible() && pill->opacity() == 1.0;
    }));
    awaitDrawnFrame();
    const QImage image = grab(QStringLiteral("notice-over-window-size-prompt"));
    // Clear of the text, at the pill's vertical centre where its rounding
    // leaves the fill untouched.
    const QPointF inside = pill->mapToScene(QPointF(pill->width() - 6, pill->height() / 2));
    // The scene point is scaled to device pixels for the image alone. The click further down uses
    // the same point unscaled, because pointer positions are in window coordinates.
    const QColor drawn = image.pixelColor((inside * quickWindow_->devicePixelRatio()).toPoint());
    const QColor fill = pill->property("color").value<QColor>();
    // The differences of the three channels are added up and may reach 12, so 4 in each still
    // passes. A scrim painted over the pill would darken it well beyond such rounding.
    EXPECT_LE(std::abs(drawn.red() - fill.red()) + std::abs(drawn.green() - fill.green())
                  + std::abs(drawn.blue() - fill.blue()),
              12)
        << drawn.name().toStdString() << " for " << fill.name().toStdString();

    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, inside.toPoint());
    EXPECT_TRUE(waitUntil([&] { return !notices->visible(); })) << "the tap reached the notice";
    // The tap must end at the notice. The prompt beneath is still waiting for an answer and has to
    // remain.
    EXPECT_TRUE(shown("desktopWindowTransitionGate"));
}

TEST_F(DesktopPlayerSurfaces, AnImageInATitleIsShownAsTextAndNeverFetched)
{
    // A loopback port that would see the fetch.
    QTcpServer watcher;
    // No port is given, so the system picks a free one. It goes into the title below, which makes
    // the address in the markup one that this server would really answer.
    ASSERT_TRUE(watcher.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&watcher, &QTcpServer::newConnection, [&] { ++connections; });
    enterShell();
    barAt(1100);
    const QString title = QStringLiteral("<img src='http://127.0.0.1:%1/x'>").arg(watcher.serverPort());
    // The same markup is stored as title and as artist, so both lines of the bar are put to the
    // test.
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title, artist_name) VALUES (?, ?, ?)"),
                                       {QStringLiteral("s9"), title, title}));
    publish(song(QStringLiteral("s9")));
    // The text equals the stored string with its tag intact, so the markup has reached the bar and
    // the checks that follow are not made on an empty title.
    ASSERT_TRUE(waitUntil([&] { return barText("desktopPlayerTitle") == title; }));
    grab(QStringLiteral("player-bar-markup-title"));
    // The root view's engine refuses every network request and the texts are
    // plain (checked below), so nothing can reach the port: no waiting for it.
    QCoreApplication::processEvents();
    EXPECT_EQ(connections, 0);
    for (const char* name : {"desktopPlayerTitleLine", "desktopPlayerArtistLine"}) {
        QQuickItem* line = inBar(QString::fromLatin1(name));
        ASSERT_NE(line, nullptr) << name;
        // Qt's default text format guesses from the contents and may treat tags as markup. A fixed
        // plain format rules that out for any title, and not only for the one used here.
        EXPECT_EQ(QQmlProperty::read(line, QStringLiteral("textFormat")).toInt(), int(Qt::PlainText)) << name;
    }
}

// The bar's artist and artwork go where the library knows the playing song's
// artist and album, found by name where the song names no ids; an
// artwork without any album opens nothing (never a search under Albums).
TEST_F(DesktopPlayerSurfaces, TheBarsArtistAndArtworkFindTheLibrarysPagesByName)
{
    enterShell();
    barAt(1100);
    const auto exec = [&](const char* sql) { runTask(graph_->database().execute(QString::fromLatin1(sql))); };
    exec("INSERT INTO artists (id, name) VALUES ('ar1', 'Joni')");
    exec("INSERT INTO albums (id, name, artist_id, artist_name) VALUES ('al1', 'Blue', 'ar1', 'Joni')");
    // The song row has neither an artist id nor an album id. The way to ar1 therefore leads
    // through the name 'Joni', and the way to al1 through the album name 'Blue', which only the
    // queue item below supplies.
    exec("INSERT INTO songs (id, title, artist_name) VALUES ('s1', 'River', 'Joni')");
    handler_->publishItem(PlaybackQueueItem{.id = QStringLiteral("s1"), .title = QStringLiteral("River"),
                                            .album = QStringLiteral("Blue"), .artist = QStringLiteral("Joni")});
    // Two layers are opened here: latest() is empty before the cell has a value, and the value
    // itself is empty when there is no item. value_or() folds both into one, so has_value() means
    // that an item is really there.
    ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().currentMediaItem().latest().value_or(std::nullopt).has_value(); }));
    publish(song(QStringLiteral("s1")));
    ASSERT_TRUE(waitUntil([&] { return barText("desktopPlayerTitle") == QStringLiteral("River"); }));
    const auto location = [&] { return state_->router()->location(); };

    DesktopPlayerBarModel* bar = state_->shellState()->playerBar();
    bar->artistPressed();
    // Only the beginning is compared, so anything that follows the artist's path in the location
    // does not matter. The album check below does the same.
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(artistLocation(QStringLiteral("ar1"))); }))
        << location().toStdString();
    bar->artworkPressed();
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(albumLocation(QStringLiteral("al1"))); }))
        << location().toStdString();

    // No album known at all: the artwork stays where it is.
    exec("INSERT INTO songs (id, title, artist_name) VALUES ('s2', 'Lone', 'Joni')");
    // Neither the row nor the queue item names an album this time, and the item has no artist
    // either. The look-up for the artwork is left with nothing to find.
    handler_->publishItem(PlaybackQueueItem{.id = QStringLiteral("s2"), .title = QStringLiteral("Lone")});
    publish(song(QStringLiteral("s2")));
    ASSERT_TRUE(waitUntil([&] { return barText("desktopPlayerTitle") == QStringLiteral("Lone"); }));
    // The router still stands on the album page from the step before. Going to the root first
    // gives a place where staying put can be told apart from opening an album.
    state_->router()->go(QStringLiteral("/"));
    ASSERT_TRUE(waitUntil([&] { return location() == QStringLiteral("/"); }));
    bar->artworkPressed();
    // The look-up is a database read: wait for one after it to have answered.
    runTask(graph_->database().execute(QStringLiteral("SELECT 1")));
    QCoreApplication::processEvents();
    EXPECT_EQ(location(), QStringLiteral("/"));
}

TEST_F(DesktopPlayerSurfaces, TheTitleBlockLinksToTheAlbumAndSearchesForAStationsArtists)
{
    enterShell();
    barAt(1100);
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO albums (id, name) VALUES (?, ?)"),
                                       {QStringLiteral("al1"), QStringLiteral("Album")}));
    // This song carries its album id, so the title can lead straight to al1 without a search by
    // name.
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, artist_name, album_id) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("s1"), QStringLiteral("Song"), QStringLiteral("Band"), QStringLiteral("al1")}));
    publish(song(QStringLiteral("s1")));
    ASSERT_TRUE(waitUntil([&] { return barText("desktopPlayerTitle") == QStringLiteral("Song"); }));
    // The pointer over the block lets the title scroll without end.
    QQuickItem* title = inBar(QStringLiteral("desktopPlayerTitle"));
    // The number of passes the title makes when it is too long: 4 at rest, while 0 stands for
    // scrolling without end as long as the pointer is over the block. Moving the pointer away has
    // to bring the 4 back.
    auto repeats = [&] { return QQmlProperty::read(title, QStringLiteral("repeatCount")).toInt(); };
    EXPECT_EQ(repeats(), 4);
    QTest::mouseMove(quickWindow_, title->mapToScene(QPointF(title->width() / 2, title->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return repeats() == 0; }));
    QTest::mouseMove(quickWindow_, QPoint(quickWindow_->width() / 2, 10));
    EXPECT_TRUE(waitUntil([&] { return repeats() == 4; }));
    clickCentre(inBar(QStringLiteral("desktopPlayerTitle")));
    EXPECT_TRUE(waitUntil([&] { return state_->router()->location().contains(QStringLiteral("al1")); }))
        << state_->router()->location().toStdString();

    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station"),
                                              QStringLiteral("http://127.0.0.1:9/stream"), std::nullopt,
                                              QStringLiteral("On Air"), QStringLiteral("Ann; Bob")};
    // The station gives a track title, "On Air", and the artists as one text, "Ann; Bob". The bar
    // splits that at the semicolon into separate items numbered from 0, so Bob is
    // desktopPlayerArtistName1, without the space before his name.
    publish(radio);
    ASSERT_TRUE(waitUntil([&] { return visibleInBar("desktopPlayerArtistNames"); }));
    QQuickItem* bob = inBar(QStringLiteral("desktopPlayerArtistName1"));
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(QQmlProperty::read(bob, QStringLiteral("text")).toString(), QStringLiteral("Bob"));
    clickCentre(bob);
    ASSERT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/search"); }));
    // Pressing one name searches for that name alone, under the artists filter, and not for the
    // whole text of the station.
    EXPECT_EQ(state_->shellState()->search()->query(), QStringLiteral("Bob"));
    EXPECT_EQ(state_->shellState()->search()->filterName(), QStringLiteral("artists"));
    clickCentre(inBar(QStringLiteral("desktopPlayerTitle")));
    // The search page is already open, so the location would not change; the new query is what
    // tells that the press arrived. The filter has to move from artists to songs with it.
    EXPECT_TRUE(waitUntil([&] { return state_->shellState()->search()->query() == QStringLiteral("On Air"); }));
    EXPECT_EQ(state_->shellState()->search()->filterName(), QStringLiteral("songs"));
}

} // namespace
} // namespace tarlo
