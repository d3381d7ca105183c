// The now-playing screen in the real root view, offscreen: the split
// layout's panes and its queue panel opened and closed by swipes, the
// single column below 920, the Mini Player's compact-wide page with its
// volume, the transport's buttons, and server texts shown as plain text
// with no request made for the markup.

#include "tarlo_app_fixture.h"
#include "app/wiring/now_playing_artwork_prewarm.h"
#include "app/root/now_playing_field_colour.h"
#include "common_widgets/remote_source_indicator.h"
#include "common/completer.h"
#include "features/cover_art/data/cover_art_cache_key.h"
#include "features/player/presentation/now_playing_info.h"
#include "features/player/presentation/now_playing_info_model.h"
#include "features/player/data/playback_adjustment_controller.h"
#include "features/cover_art/data/cover_art_load_coordinator.h"
#include "features/downloads/data/permanent_artwork_store.h"
#include "providers/cover_art_cells.h"
#include "theme/artwork_seed.h"
#include "utils/artist_names.h"
#include "common_widgets/now_playing_backdrop.h"
#include "features/home/domain/cover_colour_field.h"
#include "providers/appearance_cells.h"
#include "providers/home_cells.h"
#include "providers/playback_state_cells.h"
#include "providers/playback_volume.h"
#include "routing/app_notice_controller.h"
#include "routing/app_shell_desktop_mini_player.h"
#include "routing/app_shell_state.h"
#include "features/player/presentation/now_playing_body_model.h"
#include "theme/theme_object.h"
#include "theme/icon_set.h"
#include "features/equalizer/data/eq_controller.h"
#include "database/daos/library_dao.h"
#include "database/tarlo_database.h"
#include "features/settings/data/settings_repository.h"

#include <QBuffer>
#include <QEasingCurve>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QAccessible>
#include <QQmlProperty>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::waitUntil;

// Drives the now-playing screen inside the real application shell, with a recording playback
// handler where the audio engine would be. A test typically opens the shell, publishes a snapshot
// through the handler, shows a screen of its own or the shell's Mini Player page, and then sends
// mouse and key events or calls the models. Results are read from QML items found by object name,
// from the models, from the handler's counters and from the database. The handler is made and
// attached by enterShell, so that call comes before anything is published. Layout, animation and
// stored settings settle asynchronously, which is why the checks wait on conditions and look items
// up again after a change of arrangement.
class CountingHandler : public test::PublishingHandler {
public:
    // Counts the request and finishes at once without touching the snapshot. The queue does not
    // move on by itself here: a test that wants the next song publishes a snapshot with the new
    // index.
    QCoro::Task<void> skipToNext() override
    {
        ++nexts;
        co_return;
    }
    // Kept apart from previewSeek, so a test can tell the positions tried during a drag from the
    // one committed at its release.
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
    // Shares one counter with pause, so a test that expects no transport request checks a single
    // number whichever state the button is in.
    QCoro::Task<void> play() override
    {
        ++toggles;
        co_return;
    }
    QCoro::Task<void> pause() override
    {
        ++toggles;
        co_return;
    }
    // Answers from the flag at the time of the call. enterShell sets the flag before it attaches
    // the handler, so the first question asked after attaching already gets the right answer.
    EqCapabilities equalizerCapabilities() const override { return {equalizer, std::nullopt}; }
    bool equalizer = false;
    int nexts = 0;
    int toggles = 0;
    QList<Micros> seeks;
    QList<Micros> previews;
};

class NowPlayingScreenTest : public test::TarloAppWindow {
protected:
    // The adjust function is handed on to openShell, where it can replace inputs of the
    // application state, such as the artwork loader, before the shell runs on them. With equalizer
    // true the handler reports the capability, and the equalizer's button and card can appear.
    void enterShell(bool equalizer = false, std::function<void(TarloAppState::Inputs&)> adjust = {})
    {
        openShell(Engine::readyAtOnce, std::move(adjust));
        // A fatal assertion in openShell ends that method and not this one. Without the check the
        // attach below would run on a graph that may not have been made.
        if (HasFatalFailure()) {
            return;
        }
        handler_ = std::make_shared<CountingHandler>();
        handler_->equalizer = equalizer;
        // From here on what the handler publishes reaches the graph's playback state, which
        // publish waits for.
        runTask(graph_->audioHandlerState().attach(handler_));
    }

    // A screen of its own over the shell, at the size asked for.
    QQuickItem* screenAt(double width, double height)
    {
        // The screen is made at the first call and resized by later ones, so a second call tests
        // how a standing screen changes its arrangement, and the returned pointer stays the same.
        if (!screen_) {
            QQuickItem* shellItem = find("appShell");
            QQmlComponent component(qmlEngine(shellItem));
            component.setData(R"(
import QtQuick
import Tarlo 1.0
NowPlayingScreen { objectName: "testNowPlaying" }
)",
                              QUrl(QStringLiteral("qrc:/tarlo/qml/TestNowPlaying.qml")));
            // Creation is split in two so that shellState can be written in between; the
            // component's completion handlers then find it already set. The shell item's context
            // is used, which ties this screen's life to the shell's.
            QObject* object = component.beginCreate(qmlContext(shellItem));
            EXPECT_NE(object, nullptr) << component.errorString().toStdString();
            QQmlProperty::write(object, QStringLiteral("shellState"), QVariant::fromValue(state_->shellState()));
            component.completeCreate();
            screen_ = qobject_cast<QQuickItem*>(object);
            screen_->setParentItem(quickWindow_->contentItem());
            // Raised above the shell, so that clicks and window grabs at its place meet this
            // screen and not the page beneath.
            screen_->setZ(100);
        }
        // The window takes the same size as the screen, because mouse events and grabbed images
        // cover the window's area alone. Handling the pending events starts the new layout but
        // need not finish it, so callers still wait for the arrangement they want.
        quickWindow_->resize(int(width), int(height));
        screen_->setWidth(width);
        screen_->setHeight(height);
        QCoreApplication::processEvents();
        return screen_;
    }
    // Searches this test's own screen and not the window. The shell can hold a now-playing screen
    // whose items have the same names, and find would look through that one as well.
    QQuickItem* in(const QString& name) const { return test::findItem(screen_, name); }
    // Null until screenAt has made the screen, and null too if the property holds something else,
    // so it can be polled inside a wait.
    NowPlayingBodyModel* body() const
    {
        return screen_ ? qvariant_cast<NowPlayingBodyModel*>(screen_->property("body")) : nullptr;
    }

    // The playing item, with only an id and a title.
    void publishItem(const QString& id, const QString& title)
    {
        PlaybackQueueItem item;
        item.id = id;
        item.title = title;
        handler_->publishItem(item);
    }
    // Waits until the graph's state equals the whole snapshot, so anything checked afterwards
    // starts from the new state. The items built from it may still need a wait of their own.
    // Publishing an equal snapshot again passes at once.
    void publish(const PlaybackSnapshot& snapshot)
    {
        handler_->publish(snapshot);
        ASSERT_TRUE(waitUntil([&] { return graph_->playbackState().playerState().value() == snapshot; }));
        QCoreApplication::processEvents();
    }
    // An index outside the list gives an empty current id, since value returns a default there.
    // The duration is 200,000,000 microseconds, or 200 seconds, which the seek bar shows as 3:20.
    // Nothing is marked as playing.
    static PlaybackSnapshot queue(const QStringList& ids, int index)
    {
        PlaybackSnapshot snapshot;
        snapshot.queueSongIds = ids;
        snapshot.currentSongId = ids.value(index);
        snapshot.currentIndex = index;
        snapshot.duration = Micros(200'000'000);
        return snapshot;
    }

    // A vertical mouse drag over an item, in steps of 10 pixels.
    void dragVertically(QQuickItem* item, int distance)
    {
        const QPoint from = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        // The distance should be a multiple of 10: -100 gives ten moves upwards that end exactly
        // at the release point, while a distance below 10 gives no move at all.
        const int steps = std::abs(distance) / 10;
        for (int i = 1; i <= steps; ++i) {
            QTest::mouseMove(quickWindow_, from + QPoint(0, (distance > 0 ? 10 : -10) * i), 16);
        }
        // The 300 ms before the release let the pointer rest, so the gesture is judged by its
        // distance and not as a flick.
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from + QPoint(0, distance), 300);
        QCoreApplication::processEvents();
    }

    // The screen goes before the shell whose context it was made in.
    void TearDown() override
    {
        // Deleting a null pointer does nothing, so a test that made no screen, or has already
        // deleted and cleared it, passes through here as well.
        delete screen_;
        screen_ = nullptr;
        TarloAppWindow::TearDown();
    }

    std::shared_ptr<CountingHandler> handler_;
    QQuickItem* screen_ = nullptr;
};

// Compares the split layout's measures at two window sizes, then steps just under the limits to
// see the single column return. The widths are compared to a millionth because they may be
// fractions of a pixel, such as the 820.4 of the wider case.
TEST_F(NowPlayingScreenTest, TheSplitPanesFollowTheWindow)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    const struct {
        double width;
        double height;
        double left;
        double right;
        double art;
    } cases[] = {{1028, 800, 540, 446, 504}, {1428, 900, 820.4, 560, 760}};
    // One screen is resized from case to case. The two panes take 540 + 446 of the 1028 pixels,
    // leaving 42, and 820.4 + 560 of the 1428, leaving 47.6.
    for (const auto& c : cases) {
        screenAt(c.width, c.height);
        ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSplitLayout")) != nullptr; })) << c.width;
        // Looked up anew in each round, since a change of arrangement may replace the items.
        QQuickItem* left = in(QStringLiteral("nowPlayingLyricsPane"));
        QQuickItem* card = in(QStringLiteral("nowPlayingPlayerCard"));
        ASSERT_TRUE(left && card);
        EXPECT_NEAR(left->width(), c.left, 1e-6) << c.width;
        EXPECT_NEAR(card->width(), c.right, 1e-6) << c.width;
        EXPECT_NEAR(body()->layout().artSize, c.art, 1e-6) << c.width;
    }
    // Below 920 the single column, and a height of 359 keeps it too.
    for (const QSizeF size : {QSizeF(919, 800), QSizeF(1028, 359)}) {
        screenAt(size.width(), size.height());
        EXPECT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }))
            << size.width() << "x" << size.height();
    }
    screenAt(759, 800);
    EXPECT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }))
        << "a wide body keeps the single column when compact";
}

// Tall bodies hold the controls at the bottom and centre the metadata over
// them; lower ones scroll both together with room between them. The split
// card does the same with its player column under a fixed info grid.
// The split card's info grid: two cells a row, 12 apart, rows 8 apart;
// an odd count leaves the last row's right half empty; the rating is the
// block 10 below, with the shared stars for a song row.
TEST_F(NowPlayingScreenTest, TheInfoGridLaysItsCellsTwoARow)
{
    enterShell();
    // The row gives "s1" a place in the library, which the rating block below the cells needs for
    // its stars. "s2" has no row and stays out of this test.
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One')")));
    publish(queue({"s1", "s2"}, 0));
    screenAt(1428, 900);
    const QStringList labels{"Audio Quality", "Queue", "Release Date", "Speed & Pitch"};
    QList<QQuickItem*> cells;
    QQuickItem* grid = nullptr;
    // Collects the cells afresh on every try and accepts them only when all four labels are there
    // and have been laid out. Measuring earlier would compare zero widths and heights.
    ASSERT_TRUE(waitUntil([&] {
        grid = in(QStringLiteral("nowPlayingInfoCells"));
        cells.clear();
        for (const QString& label : labels) {
            if (QQuickItem* cell = grid ? test::findItem(grid, QStringLiteral("nowPlayingInfoCell:") + label) : nullptr) {
                cells << cell;
            }
        }
        return cells.size() == labels.size() && grid->width() > 100 && cells[0]->height() > 0;
    }));
    // Two cells share a row with 12 between them: a grid 412 wide gives cells of 200, the even
    // ones at 0 and the odd ones at 212.
    const double half = (grid->width() - 12) / 2;
    for (int i = 0; i < cells.size(); ++i) {
        EXPECT_NEAR(cells[i]->width(), half, 0.5) << labels[i].toStdString();
        EXPECT_NEAR(cells[i]->x(), i % 2 == 0 ? 0 : half + 12, 0.5) << labels[i].toStdString();
    }
    EXPECT_EQ(cells[1]->y(), cells[0]->y()) << "aligned at the top";
    // The taller cell of the first row sets where the second begins. With heights of 40 and 52 the
    // third cell starts 60 below the first.
    const double firstRow = std::max(cells[0]->height(), cells[1]->height());
    EXPECT_NEAR(cells[2]->y(), cells[0]->y() + firstRow + 8, 0.5);
    QQuickItem* rating = in(QStringLiteral("nowPlayingInfoRating"));
    ASSERT_NE(rating, nullptr);
    // Both positions are relative to the parent, so this comparison holds while the grid and the
    // rating block are children of the same item.
    EXPECT_NEAR(rating->y(), grid->y() + grid->height() + 10, 0.5);
    QQuickItem* stars = in(QStringLiteral("nowPlayingInfoRatingStars"));
    ASSERT_NE(stars, nullptr);
    EXPECT_TRUE(stars->isVisible());
    EXPECT_NE(test::findItem(stars, QStringLiteral("ratingStar-5")), nullptr);
}

// Follows the controls through four sizes: held at the bottom of the single column, scrolled with
// its metadata, then the same two forms in the split card. Items are compared by their place in
// the scene, because the controls change parents between the forms.
TEST_F(NowPlayingScreenTest, TheControlsKeepTheirPlaceAsTheHeightChanges)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    auto sceneTop = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).y(); };
    auto sceneBottom = [](QQuickItem* item) { return item->mapToScene(QPointF(0, item->height())).y(); };

    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    QQuickItem* pane = in(QStringLiteral("nowPlayingMetadataPane"));
    QQuickItem* controls = in(QStringLiteral("nowPlayingControlsColumn"));
    QQuickItem* metadata = in(QStringLiteral("nowPlayingMetadataColumn"));
    ASSERT_TRUE(pane && controls && metadata);
    // The bottoms have to meet within half a pixel, and both heights must be above zero, since two
    // items not yet laid out would agree by accident.
    EXPECT_TRUE(waitUntil([&] {
        return controls->height() > 0 && pane->height() > 0
            && std::abs(sceneBottom(controls) - sceneBottom(pane)) < 0.5;
    })) << sceneBottom(controls) << " vs " << sceneBottom(pane);
    // While the controls are held at the bottom the space above them may grow, so 14 is a lower
    // limit here; in the scrolled form below it is the exact distance.
    EXPECT_GE(sceneTop(controls) - sceneBottom(metadata), 14 - 0.5);

    screenAt(919, 660);
    // At 660 high the layout stops holding the controls. The item pointers taken at 800 stay in
    // use, as the controls move into the scrolled content instead of being made again.
    ASSERT_TRUE(waitUntil([&] { return !body()->layout().controlsPinned; }));
    QQuickItem* scroll = in(QStringLiteral("nowPlayingMetadataScroll"));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(waitUntil([&] {
        return controls->parentItem() == qvariant_cast<QQuickItem*>(scroll->property("contentItem"))
            && std::abs(sceneTop(controls) - sceneBottom(metadata) - 14) < 0.5;
    })) << sceneTop(controls) - sceneBottom(metadata);

    // A card tall enough keeps the grid on top and the player column at its bottom.
    screenAt(1028, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSplitLayout")) != nullptr; }));
    ASSERT_TRUE(body()->layout().gridOnTop);
    QQuickItem* playerScroll = in(QStringLiteral("nowPlayingPlayerScroll"));
    QQuickItem* playerColumn = in(QStringLiteral("nowPlayingPlayerColumn"));
    ASSERT_TRUE(playerScroll && playerColumn);
    EXPECT_TRUE(waitUntil([&] {
        return playerColumn->height() > 0 && std::abs(sceneBottom(playerColumn) - sceneBottom(playerScroll)) < 0.5;
    })) << sceneBottom(playerColumn) << " vs " << sceneBottom(playerScroll);

    // A lower one scrolls the grid with the player column, 14 above the artwork.
    screenAt(1028, 700);
    // Both conditions are needed: the arrangement is still split from the size before, so its
    // presence alone would not show that the new height has been taken in.
    ASSERT_TRUE(waitUntil([&] {
        return in(QStringLiteral("nowPlayingSplitLayout")) != nullptr && !body()->layout().gridOnTop;
    }));
    // The keys are part of the object names, so they are read only after the layout has settled,
    // and the names are then built from them.
    const QString identity = body()->content().identityKey;
    const QString artworkKey = body()->content().artworkKey;
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* grid = in(QStringLiteral("split-top-info-") + identity);
        QQuickItem* art = in(QStringLiteral("split-cover-") + artworkKey);
        return grid && art && grid->height() > 0 && std::abs(sceneTop(art) - sceneBottom(grid) - 14) < 0.5;
    }));
}

// Checks painted pixels against the theme's colours, once with shaded surfaces and once flat.
// Scene coordinates serve as image coordinates here, which needs a window with one image pixel for
// each scene unit.
TEST_F(NowPlayingScreenTest, ThePlayerCardIsPaintedInItsThemeRole)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    screenAt(1028, 800);
    // The split layout at this size, its card laid out: an arrangement made
    // on the way there may still be replaced, so nothing is held across the wait.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* laidOut = in(QStringLiteral("nowPlayingPlayerCard"));
        return in(QStringLiteral("nowPlayingSplitLayout")) && laidOut && laidOut->width() > 400
            && in(QStringLiteral("nowPlayingLyricsPane"));
    }));
    QQuickItem* card = in(QStringLiteral("nowPlayingPlayerCard"));
    // The second argument creates the attached theme if the card has none yet, so a null result
    // would mean a wrong type and not an item that has simply not used the theme.
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(card, true));
    ASSERT_NE(theme, nullptr);
    const QColor role = theme->colors()->surfaceContainer();
    const QColor lyricsPane = theme->colors()->surfaceContainerLow();
    QCoreApplication::processEvents();
    // Grabbing renders a frame with the current state; the pixel checks up to the flat part read
    // this one image, so an animation cannot move between them.
    const QImage image = quickWindow_->grabWindow();
    // In the bottom padding, where the card shows only its own fill.
    const QPointF inCard = card->mapToScene(QPointF(card->width() / 2, card->height() - 8));
    const QColor painted = image.pixelColor(inCard.toPoint());
    // The differences of the three channels are added up and may reach 6: two steps off in red,
    // green and blue still pass, and seven steps in one channel do not.
    EXPECT_LE(std::abs(painted.red() - role.red()) + std::abs(painted.green() - role.green())
                  + std::abs(painted.blue() - role.blue()),
              6)
        << painted.name().toStdString() << " vs " << role.name().toStdString();
    auto distance = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
    };
    // The lyrics pane runs from one container tone at its top to the next at its bottom.
    QQuickItem* pane = in(QStringLiteral("nowPlayingLyricsPane"));
    ASSERT_NE(pane, nullptr);
    // Taken 3 pixels inside the edges, so the samples show the ends of the tone and not the
    // backdrop around the pane.
    const QColor paneTop = image.pixelColor(pane->mapToScene(QPointF(30, 3)).toPoint());
    const QColor paneBottom = image.pixelColor(pane->mapToScene(QPointF(30, pane->height() - 3)).toPoint());
    EXPECT_LE(distance(paneTop, lyricsPane), 6) << paneTop.name().toStdString() << " vs " << lyricsPane.name().toStdString();
    EXPECT_LE(distance(paneBottom, role), 6) << paneBottom.name().toStdString() << " vs " << role.name().toStdString();
    // The card casts its soft shadow below it.
    QQuickItem* shadow = in(QStringLiteral("nowPlayingPlayerCardShadow"));
    ASSERT_NE(shadow, nullptr);
    EXPECT_FALSE(shadow->property("flat").toBool());
    // Just below the card, inside the window: the card runs close to its bottom.
    const QPointF cardBottom = card->mapToScene(QPointF(card->width() / 2, card->height()));
    // Six pixels below the card, but no further than the image's last row: a card ending at 796 in
    // a window 800 high would ask for 802 and gets 799. The assertion after it makes sure the
    // point is still outside the card.
    const QPoint below(int(cardBottom.x()), std::min(int(std::ceil(cardBottom.y())) + 6, image.height() - 1));
    ASSERT_GT(below.y(), cardBottom.y());
    // Compared with the backdrop as far below the lyrics pane, which casts none.
    const auto belowPane = [&](const QImage& frame) {
        return frame.pixelColor(QPoint(int(pane->mapToScene(QPointF(pane->width() / 2, 0)).x()), below.y()));
    };
    const QColor under = image.pixelColor(below);
    EXPECT_LT(under.lightness(), belowPane(image).lightness())
        << under.name().toStdString() << " vs " << belowPane(image).name().toStdString();

    // Flat, the pane is one tone and the card casts nothing.
    runTask(AppSettingsDao(graph_->database()).setFlatSurfaces(true));
    // The stored setting reaches the theme some time after the write; the shadow's own flag shows
    // that it has arrived. The pane and card are looked up again afterwards, in case the change
    // rebuilt them.
    ASSERT_TRUE(waitUntil([&] {
        shadow = in(QStringLiteral("nowPlayingPlayerCardShadow"));
        return shadow && shadow->property("flat").toBool();
    }));
    pane = in(QStringLiteral("nowPlayingLyricsPane"));
    ASSERT_NE(pane, nullptr);
    card = in(QStringLiteral("nowPlayingPlayerCard"));
    ASSERT_NE(card, nullptr);
    theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(card, true));
    const QColor flatLow = theme->colors()->surfaceContainerLow();
    const QImage flat = quickWindow_->grabWindow();
    const QColor flatBottom = flat.pixelColor(pane->mapToScene(QPointF(30, pane->height() - 3)).toPoint());
    EXPECT_LE(distance(flatBottom, flatLow), 6) << flatBottom.name().toStdString();
    // The same two points are compared as before, now expected to match within 6 where the shaded
    // card had to be darker.
    EXPECT_LE(distance(flat.pixelColor(below), belowPane(flat)), 6)
        << flat.pixelColor(below).name().toStdString() << " vs " << belowPane(flat).name().toStdString();
}

// The body's slots hold the real controls: the seek bar over its own model,
// the info grid (split) or the one-cell panel (single column), the speed
// button and the volume of the transport row, over the backdrop.
TEST_F(NowPlayingScreenTest, TheBodyHoldsTheSeekBarInfoCellsSpeedButtonVolumeAndBackdrop)
{
    // The handler has no equalizer here, so among the quick buttons this test looks at the speed
    // button alone.
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    screenAt(1428, 900);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSplitLayout")) != nullptr; }));
    EXPECT_NE(in(QStringLiteral("nowPlayingSurface")), nullptr) << "the backdrop paints the surface";
    // The grid's object name ends in the identity of what plays, so the lookup also proves that
    // the grid belongs to the current item.
    QQuickItem* grid = in(QStringLiteral("split-top-info-") + body()->content().identityKey);
    ASSERT_NE(grid, nullptr) << "the info grid keyed by what plays";
    EXPECT_TRUE(waitUntil([&] { return test::findItem(grid, QStringLiteral("nowPlayingInfoCell:Queue")) != nullptr; }));
    QQuickItem* queueCell = test::findItem(grid, QStringLiteral("nowPlayingInfoCell:Queue"));
    ASSERT_NE(queueCell, nullptr);
    EXPECT_GT(queueCell->width(), 0);
    QQuickItem* volume = in(QStringLiteral("nowPlayingDesktopVolumeSlider"));
    ASSERT_NE(volume, nullptr);
    EXPECT_TRUE(volume->isVisible());
    // Its end of change sets the volume, its button mutes it.
    QMetaObject::invokeMethod(volume, "changeEnd", Q_ARG(double, 0.4));
    EXPECT_TRUE(waitUntil([&] { return std::abs(graph_->playbackVolume().volume() - 0.4) < 1e-6; }));
    QMetaObject::invokeMethod(volume, "muteToggle");
    EXPECT_TRUE(waitUntil([&] { return graph_->playbackVolume().volume() == 0.0; }));

    // A drag on the seek slider seeks once, at its release.
    QQuickItem* slider = in(QStringLiteral("nowPlayingSeekSlider"));
    ASSERT_NE(slider, nullptr);
    ASSERT_TRUE(waitUntil([&] { return slider->width() > 100; }));
    // The duration label shows the 200 seconds of the snapshot made by queue.
    EXPECT_EQ(QQmlProperty::read(in(QStringLiteral("nowPlayingSeekDuration")), QStringLiteral("text")).toString(),
              QStringLiteral("3:20"));
    const double y = slider->height() / 2;
    const QPoint from = slider->mapToScene(QPointF(2, y)).toPoint();
    const QPoint to = slider->mapToScene(QPointF(slider->width() / 2, y)).toPoint();
    // The press starts 2 pixels inside the slider and moves to its middle in ten steps. Until the
    // release the handler may receive previews but no seek.
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
    for (int step = 1; step <= 10; ++step) {
        QTest::mouseMove(quickWindow_, from + (to - from) * step / 10);
    }
    ASSERT_TRUE(waitUntil([&] { return !handler_->previews.isEmpty(); })) << "a preview once the drag rests";
    EXPECT_TRUE(handler_->seeks.isEmpty());
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, to);
    ASSERT_TRUE(waitUntil([&] { return handler_->seeks.size() == 1; }));
    // Half of 200 seconds is 100; the 12 seconds allowed are 6 percent of the track and cover the
    // slider's padding and the rounding of the pointer's place. Dividing by a million turns
    // microseconds into seconds.
    EXPECT_NEAR(double(handler_->seeks.front().count()) / 1e6, 100.0, 12.0);

    // The single column shows the one-cell panel under the track information.
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    QQuickItem* panel = in(QStringLiteral("info-panel-") + body()->content().identityKey);
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* value = test::findItem(panel, QStringLiteral("nowPlayingInfoPanelValue"));
        return value && !QQmlProperty::read(value, QStringLiteral("value")).toString().isEmpty();
    }));
    EXPECT_NE(in(QStringLiteral("nowPlayingSeekSlider")), nullptr);
    // Wide enough for the volume and the quick buttons in one row.
    ASSERT_TRUE(waitUntil([&] { return body()->quickButtonsInline(); }));
    QQuickItem* speed = in(QStringLiteral("nowPlayingSpeedButton"));
    ASSERT_NE(speed, nullptr);
    EXPECT_TRUE(speed->isVisible());
    // The accessible name is an attached property, which needs the item's own context to be
    // resolved. Only its beginning is compared, so the current speed and pitch may follow it.
    EXPECT_TRUE(QQmlProperty::read(speed, QStringLiteral("Accessible.name"), qmlContext(speed))
                    .toString()
                    .startsWith(QStringLiteral("Speed & Pitch")));
    // The quick button shows its press.
    QQuickItem* layer = in(QStringLiteral("nowPlayingSpeedButtonStateLayer"));
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->opacity(), 0) << "nothing at rest";
    const QPoint centre = speed->mapToScene(QPointF(speed->width() / 2, speed->height() / 2)).toPoint();
    // The pointer leaves the button while still pressed and lets go 200 pixels below, so the press
    // is visible but no click results.
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, centre);
    EXPECT_TRUE(waitUntil([&] { return layer->opacity() > 0; })) << "the press shows";
    // Let go away from it: no panel opens.
    QTest::mouseMove(quickWindow_, centre + QPoint(0, 200));
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, centre + QPoint(0, 200));
    EXPECT_TRUE(in(QStringLiteral("nowPlayingDesktopVolumeSlider"))->isVisible());
}

// The single column's one-cell panel: each cell with an action names it
// to assistive technology, the rating cell opens the shared stars in a
// narrower box, and every change cross-fades.
TEST_F(NowPlayingScreenTest, TheInfoPanelEditsWithTheSharedStarsAndNamesEachCellsAction)
{
    enterShell();
    // Without a library row the model would report no song, and the rating cell and its stars
    // could not be tested.
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'One')")));
    publish(queue({"s1", "s2"}, 0));
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = in(QStringLiteral("info-panel-") + body()->content().identityKey);
        return panel && panel->isVisible();
    }));
    auto* model = qvariant_cast<NowPlayingInfoModel*>(panel->property("model"));
    ASSERT_TRUE(model);
    ASSERT_TRUE(waitUntil([&] { return model->hasSong() && model->rowCount() >= 5; }));
    // Reads a role of whichever cell the panel shows at the time of the call, so the same line
    // gives a new answer after each step of the panel.
    const auto shownRole = [&](int role) { return model->data(model->index(model->panelIndex()), role); };
    // Three pixels above the bottom edge, halfway across: the long press further down needs a
    // point that belongs to the panel itself.
    const QPoint centre = panel->mapToScene(QPointF(panel->width() / 2, panel->height() - 3)).toPoint();
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(panel);
    ASSERT_TRUE(node && node->actionInterface());

    // The cells' actions by their names; the press shows the next cell.
    QStringList named;
    // The number of rows limits the walk, so a model without a rating cell ends the loop and fails
    // the label check after it instead of going round for ever.
    for (int step = 0; step < model->rowCount() && shownRole(NowPlayingInfoModel::LabelRole) != "Rating"; ++step) {
        const QStringList actions = node->actionInterface()->actionNames();
        if (shownRole(NowPlayingInfoModel::ActionEnabledRole).toBool()) {
            const QString label = shownRole(NowPlayingInfoModel::ActionLabelRole).toString();
            EXPECT_TRUE(actions.contains(label)) << label.toStdString();
            EXPECT_EQ(node->text(QAccessible::Description), shownRole(NowPlayingInfoModel::HoldHintRole).toString());
            named << label;
        }
        const int before = model->panelIndex();
        // Pressing through the accessibility interface takes the way a screen reader does. The
        // wait for a changed index keeps the next round from reading the old cell.
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        ASSERT_TRUE(waitUntil([&] { return model->panelIndex() != before; }));
    }
    EXPECT_TRUE(named.contains(QStringLiteral("Speed & Pitch"))) << named.join(u',').toStdString();
    ASSERT_EQ(shownRole(NowPlayingInfoModel::LabelRole).toString(), QStringLiteral("Rating"));

    // The rating cell's long press opens the compact, dense stars in a box of
    // at most 132 px, easing over 180 ms; each star says what it sets.
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, centre);
    ASSERT_TRUE(waitUntil([&] { return model->panelEditing(); }));
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, centre);
    QQuickItem* stars = nullptr;
    // Being visible is not enough while the stars fade in, so the opacity of the item around them
    // has to have left zero as well.
    ASSERT_TRUE(waitUntil([&] {
        stars = test::findItem(panel, QStringLiteral("nowPlayingInfoPanelStars"));
        return stars && stars->isVisible() && stars->parentItem()->property("opacity").toDouble() > 0;
    }));
    EXPECT_TRUE(stars->property("compact").toBool());
    EXPECT_TRUE(stars->property("dense").toBool());
    QQuickItem* box = test::findItem(panel, QStringLiteral("nowPlayingInfoPanelEditorBox"));
    ASSERT_TRUE(box);
    EXPECT_LE(box->width(), 132.0);
    EXPECT_EQ(QQmlProperty::read(box->findChild<QObject*>(QStringLiteral("nowPlayingInfoPanelSize")),
                                 QStringLiteral("duration"))
                  .toInt(),
              180);
    QQuickItem* third = test::findItem(stars, QStringLiteral("ratingStar-3"));
    ASSERT_TRUE(third);
    // The names are checked for three stars and for one, where the singular form is expected.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(third)->text(QAccessible::Name), QStringLiteral("Rate 3 stars"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(test::findItem(stars, QStringLiteral("ratingStar-1")))
                  ->text(QAccessible::Name),
              QStringLiteral("Rate 1 star"));
    // The fade of the change that opened them.
    QObject* fade = panel->findChild<QObject*>(QStringLiteral("nowPlayingInfoPanelFadeIn"));
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->property("duration").toInt(), 220);
    grab(QStringLiteral("now-playing-info-panel-stars"));

    // A star sets the rating and closes the stars on the same cell.
    ASSERT_TRUE(waitUntil([&] { return third->mapToScene(QPointF(0, 0)).x() >= 0; }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      third->mapToScene(QPointF(third->width() / 2, third->height() / 2)).toPoint());
    // The click has two effects, the stored rating and the closed editor. The label check after it
    // shows that the panel stayed on the rating cell, where a tap on the panel itself would have
    // moved it on.
    EXPECT_TRUE(waitUntil([&] { return !model->panelEditing() && model->rating() == 3; }));
    EXPECT_EQ(shownRole(NowPlayingInfoModel::LabelRole).toString(), QStringLiteral("Rating"))
        << "the star's tap is not the panel's";
}

// With an engine that has the equalizer, its button opens the quick panel,
// whose switch turns it on; on the equalizer page it reads "Close
// Equalizer" and leaves for the settings.
TEST_F(NowPlayingScreenTest, TheEqualizerButtonOpensItsPanelOrClosesTheOpenEqualizerPage)
{
    // The handler must report an equalizer, otherwise the slot holds a placeholder and there is no
    // button to find.
    enterShell(true);
    publish(queue({"s1", "s2"}, 0));
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return body() && body()->quickButtonsInline(); }));
    QQuickItem* button = in(QStringLiteral("nowPlayingEqualizerButton"));
    ASSERT_NE(button, nullptr);
    // Read afresh at each call, as the text follows the equalizer's state and the page that is
    // open.
    auto tooltip = [&] {
        return QQmlProperty::read(button, QStringLiteral("Accessible.name"), qmlContext(button)).toString();
    };
    ASSERT_TRUE(waitUntil([&] { return tooltip() == QStringLiteral("Equalizer: Off"); })) << tooltip().toStdString();
    auto click = [&](QQuickItem* item) {
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    click(button);
    ASSERT_TRUE(waitUntil([&] { return findAnywhere("equalizerQuickPanel") != nullptr; }));
    for (const char* key : {"eq-quick-enable", "eq-quick-graph", "eq-quick-preset", "eq-quick-open-page"}) {
        EXPECT_TRUE(waitUntil([&] { return findAnywhere(key) != nullptr; })) << key;
    }
    // The way to the full page is the panel's filled button, with the tune icon.
    QQuickItem* openPage = findAnywhere("eq-quick-open-page");
    ASSERT_NE(openPage, nullptr);
    EXPECT_EQ(openPage->property("kind").toString(), QStringLiteral("filled"));
    EXPECT_EQ(openPage->property("iconName").toString(), QStringLiteral("tune"));
    QQuickItem* enable = findAnywhere("eq-quick-enable");
    ASSERT_NE(enable, nullptr);
    ASSERT_TRUE(waitUntil([&] { return enable->isEnabled(); }));
    // Once the popover's opening has settled (it scales in).
    ASSERT_TRUE(waitUntil([&] {
        // Walks from the switch up to the window's root and refuses while any ancestor is partly
        // transparent. A click aimed during the opening could miss, because the scaled item's
        // place keeps changing.
        for (QQuickItem* item = enable; item; item = item->parentItem()) {
            if (item->opacity() < 1) {
                return false;
            }
        }
        return true;
    }));
    click(enable);
    ASSERT_TRUE(waitUntil([&] { return graph_->equalizer().state().configuration.enabled; }));
    // The expected text is built from the equalizer's own title, so the button and the controller
    // have to agree whichever preset is chosen.
    EXPECT_TRUE(waitUntil([&] { return tooltip() == QStringLiteral("Equalizer: ") + graph_->equalizer().state().title(); }))
        << tooltip().toStdString();

    // The preset menu's entries lead with their 20 px icons, and the menu
    // with the selected one's.
    QQuickItem* presets = findAnywhere("eq-quick-preset");
    ASSERT_TRUE(waitUntil([&] { return presets->isEnabled(); }));
    click(presets);
    QObject* popup = presets->property("popup").value<QObject*>();
    ASSERT_TRUE(waitUntil([&] { return popup->property("opened").toBool(); }));
    // The popup's content is the list view, and the list view's own content item holds the rows;
    // the second step is needed to reach them as children.
    QQuickItem* list = popup->property("contentItem").value<QQuickItem*>()->property("contentItem").value<QQuickItem*>();
    QList<QQuickItem*> icons;
    ASSERT_TRUE(waitUntil([&] {
        icons.clear();
        for (QQuickItem* row : list->childItems()) {
            // Rows without height are skipped, since an entry not yet laid out would report no
            // useful icon size.
            if (QQuickItem* icon = test::findItem(row, QStringLiteral("tarloComboEntryIcon")); icon && row->height() > 0) {
                icons.append(icon);
            }
        }
        return !icons.isEmpty();
    }));
    QSet<QString> glyphs;
    for (QQuickItem* icon : icons) {
        EXPECT_TRUE(icon->isVisible());
        EXPECT_DOUBLE_EQ(icon->width(), 20);
        glyphs.insert(icon->property("text").toString());
    }
    EXPECT_TRUE(glyphs.contains(IconSet::glyph(QStringLiteral("graphic_eq")))) << "the built-in presets'";
    // Escape goes to the innermost popup first, so the preset menu closes here and the quick panel
    // under it takes the later Escape.
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !popup->property("visible").toBool(); }));

    // The route is changed directly while the quick panel stands open; the button then changes its
    // meaning from opening the panel to leaving the page.
    state_->router()->go(QStringLiteral("/settings/equalizer"));
    ASSERT_TRUE(waitUntil([&] { return tooltip() == QStringLiteral("Close Equalizer"); })) << tooltip().toStdString();
    // The panel goes first; then the button leaves the page.
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* panel = findAnywhere("equalizerQuickPanel");
        return !panel || !panel->isVisible();
    }));
    click(button);
    EXPECT_TRUE(waitUntil([&] { return state_->router()->location() == QStringLiteral("/settings"); }))
        << state_->router()->location().toStdString();
}

// The settings sheet's "Speed & Pitch" tile opens the speed and pitch quick panel.
TEST_F(NowPlayingScreenTest, TheSpeedAndPitchTileOpensItsQuickPanel)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    // The panel must not exist beforehand, or the wait below would prove nothing about the tile.
    EXPECT_EQ(findAnywhere("playbackAdjustmentQuickPanel"), nullptr);
    // Sends the entry's action to the body model without opening the sheet, which tests what the
    // tile does and not where it lies.
    body()->settingsItemPressed(NowPlayingSetting::playbackAdjustmentEntryPoint);
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* panel = findAnywhere("playbackAdjustmentQuickPanel");
        return panel && panel->isVisible();
    }));
    EXPECT_TRUE(waitUntil([&] { return findAnywhere("playbackAdjustmentQuickReset") != nullptr; }));
    // The footer's reset is a text button with the restart icon.
    QQuickItem* reset = findAnywhere("playbackAdjustmentQuickReset");
    EXPECT_EQ(reset->property("kind").toString(), QStringLiteral("text"));
    EXPECT_EQ(reset->property("iconName").toString(), QStringLiteral("restart_alt"));
}

// Qt takes a plain function as its message handler, which cannot capture anything, so the list to
// fill is reached through this pointer. While it is null the handler drops what it receives.
QStringList* capturedWarnings = nullptr;
// Keeps warnings and anything more serious and leaves out debug and info lines. Nothing is passed
// on to the handler that was installed before, so messages stay silent until that one is restored.
void captureWarnings(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (capturedWarnings && type != QtDebugMsg && type != QtInfoMsg) {
        capturedWarnings->append(message);
    }
}

// Moves one screen through many widths and reads the warnings Qt printed on the way. It also has
// to see the quick buttons both inside and outside the transport row, or the sweep would have
// missed the change it is meant to cross.
TEST_F(NowPlayingScreenTest, AResizeSweepLeavesNoBindingLoop)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    screenAt(1028, 800);
    QStringList warnings;
    capturedWarnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarnings);
    bool sawInline = false;
    bool sawRowOnly = false;
    // Steps of 41 give 25 widths from 480 to 1464, among them 890 and 931, on either side of the
    // limit of 920 between the single column and the split layout.
    for (int width = 480; width <= 1500; width += 41) {
        screenAt(width, 800);
        // Rendering a frame makes the items finish their layout at this width, so a loop that
        // shows up only while drawing is caught as well.
        quickWindow_->grabWindow();
        sawInline = sawInline || body()->quickButtonsInline();
        sawRowOnly = sawRowOnly || !body()->quickButtonsInline();
    }
    // The old handler goes back and the pointer is cleared before the local list ends; a later
    // message would otherwise write into a list that no longer exists.
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    for (const QString& warning : warnings) {
        // Leaving out the first letter matches the words whether or not they are written with a
        // capital.
        EXPECT_FALSE(warning.contains(QStringLiteral("inding loop"))) << warning.toStdString();
        EXPECT_FALSE(warning.contains(QStringLiteral("TypeError"))) << warning.toStdString();
    }
    EXPECT_TRUE(sawInline);
    EXPECT_TRUE(sawRowOnly) << "the Sound section moves between the row and the settings list";
}

// The same gesture means different things by state: a swipe up opens the queue, a swipe down
// closes an open panel, and with no panel open a swipe down collapses the whole view.
TEST_F(NowPlayingScreenTest, SwipesOpenAndCloseTheQueuePanel)
{
    enterShell();
    publish(queue({"s1", "s2", "s3"}, 0));
    screenAt(1028, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingPlayerCard")) != nullptr; }));
    QQuickItem* pane = in(QStringLiteral("nowPlayingLyricsPane"));
    dragVertically(pane, -100);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("right-pane-panel-queue")) != nullptr; }));
    EXPECT_EQ(body()->widePanel(), WideNowPlayingPanel::queue);
    dragVertically(pane, 80);
    EXPECT_TRUE(waitUntil([&] { return body()->widePanel() == WideNowPlayingPanel::none; }));
    // With no panel a swipe down collapses the view.
    state_->shellState()->overlays().openNowPlaying();
    dragVertically(pane, 80);
    EXPECT_TRUE(waitUntil([&] { return !state_->shellState()->overlays().contains(PlayerOverlayRoute::nowPlaying); }));
}

// Checks the transport for a song and then for a radio station, which swaps the set of buttons.
// The handler counts the click on next, and no song changes, because the handler does not move the
// queue.
TEST_F(NowPlayingScreenTest, TheTransportRowSendsCommands)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    screenAt(1028, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingNextButton")) != nullptr; }));
    for (const char* key : {"nowPlayingPreviousButton", "nowPlayingPlayPauseButton", "nowPlayingNextButton",
                            "nowPlayingRepeatButton", "nowPlayingMixButton", "nowPlayingQueueAction",
                            "nowPlayingLikeAction", "nowPlayingLyricsAction", "nowPlayingSettingsAction",
                            "nowPlayingCloseButton"}) {
        QQuickItem* item = in(QString::fromLatin1(key));
        ASSERT_NE(item, nullptr) << key;
        EXPECT_TRUE(item->isVisible()) << key;
    }
    QQuickItem* next = in(QStringLiteral("nowPlayingNextButton"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      next->mapToScene(QPointF(next->width() / 2, next->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return handler_->nexts == 1; }));
    // The button for stopping the radio is present but hidden while a song plays, which is why the
    // item is asked for its visibility and not for its existence.
    EXPECT_FALSE(in(QStringLiteral("nowPlayingStopRadioButton"))->isVisible());

    // A station: the equalizer slot, play/pause and "Stop Radio" only.
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    publish(radio);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingStopRadioButton"))->isVisible(); }));
    // This engine has no equalizer: the slot keeps an inert, unseen placeholder.
    EXPECT_TRUE(in(QStringLiteral("nowPlayingEqualizerSlot"))->isVisible());
    QQuickItem* placeholder = in(QStringLiteral("equalizerQuickPlaceholder"));
    ASSERT_NE(placeholder, nullptr);
    // The placeholder keeps its slot's width, so play/pause stays in the middle although the
    // equalizer is missing. It is both transparent and disabled, so it takes no clicks.
    EXPECT_EQ(placeholder->opacity(), 0);
    EXPECT_FALSE(placeholder->isEnabled());
    EXPECT_FALSE(in(QStringLiteral("nowPlayingNextButton"))->isVisible());
    EXPECT_FALSE(in(QStringLiteral("nowPlayingActionRow"))->isVisible());
    EXPECT_TRUE(waitUntil([&] { return body()->quickButtonsInline(); }));
    // The slots are 56 wide, 10 (compact) or 16 apart from play/pause.
    QQuickItem* transport = in(QStringLiteral("nowPlayingTransport"));
    const double gap = transport->property("compact").toBool() ? 10 : 16;
    const auto left = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
    QQuickItem* eqSlot = in(QStringLiteral("nowPlayingEqualizerSlot"));
    QQuickItem* play = in(QStringLiteral("nowPlayingPlayPauseButton"));
    QQuickItem* stopSlot = in(QStringLiteral("nowPlayingStopRadioSlot"));
    ASSERT_NE(stopSlot, nullptr);
    EXPECT_DOUBLE_EQ(eqSlot->width(), 56);
    EXPECT_DOUBLE_EQ(stopSlot->width(), 56);
    // The distance runs from the right edge of one slot to the left edge of play/pause. The button
    // for stopping the radio is 48 wide inside a slot of 56, so measuring from the button would
    // give a larger gap.
    EXPECT_NEAR(left(play) - (left(eqSlot) + eqSlot->width()), gap, 0.5);
    EXPECT_NEAR(left(stopSlot) - (left(play) + play->width()), gap, 0.5);
    EXPECT_DOUBLE_EQ(in(QStringLiteral("nowPlayingStopRadioButton"))->width(), 48);
}

// A station's texts come from outside and may contain markup. The title is compared character by
// character, and a listening socket shows whether anything tried to load the image that the markup
// names.
TEST_F(NowPlayingScreenTest, ServerTextsStayPlainAndFetchNothing)
{
    enterShell();
    QTcpServer trap;
    // Listening without a port lets the system choose a free one, which then goes into the markup
    // so that a request would arrive here.
    ASSERT_TRUE(trap.listen(QHostAddress::LocalHost));
    const QString markup = QStringLiteral("<img src='http://127.0.0.1:%1/x'>").arg(trap.serverPort());
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    radio.radioStation->title = markup;
    radio.radioStation->artist = markup;
    publish(radio);
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingTitle")) != nullptr; }));
    EXPECT_EQ(QQmlProperty::read(in(QStringLiteral("nowPlayingTitle")), QStringLiteral("text")).toString(), markup);
    QQuickItem* entry = in(QStringLiteral("nowPlayingArtistEntry-0"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(QQmlProperty::read(entry, QStringLiteral("textFormat")).toInt(), int(Qt::PlainText));
    // A few frames: nothing may connect to the address in the markup.
    for (int i = 0; i < 5; ++i) {
        quickWindow_->grabWindow();
    }
    EXPECT_FALSE(trap.hasPendingConnections());
    // Waits up to 200 ms more, as a request started by the last frame would need a moment to
    // connect.
    EXPECT_FALSE(trap.waitForNewConnection(200));
}

// A station's title taps to a search only with a stream title, not for
// the station's own name; its artist names wrap in a run whose every line
// is centred.
TEST_F(NowPlayingScreenTest, AStationsArtistNamesWrapInCentredLines)
{
    enterShell();
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    publish(radio);
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && in(QStringLiteral("nowPlayingTitle")) != nullptr; }));
    // Only the station's name is known so far, which leaves the title without anything to search
    // for.
    EXPECT_FALSE(body()->content().titleTappable) << "the station name is no search";

    const struct {
        const char* credit;
        int lines;
    } cases[] = {
        {"Alpha; Beta", 1},
        {"Alpha Centauri Ensemble; Beta Orchestra of the North; Gamma Ray Quartet; Delta Blues Band; "
         "Epsilon Choir of Voices; Zeta Strings",
         2},
    };
    for (const auto& c : cases) {
        radio.radioStation->title = QStringLiteral("Song");
        radio.radioStation->artist = QString::fromLatin1(c.credit);
        publish(radio);
        // Counts the names with the same function that splits credits elsewhere: "Alpha; Beta"
        // gives 2, the long credit 6. The last entry's number is then one less than the count.
        const int count = int(splitArtistNames(radio.radioStation->artist.value_or(QString())).size());
        QQuickItem* run = nullptr;
        // Lines keyed by their top: the left and right edges of each.
        QMap<int, QPair<double, double>> lines;
        ASSERT_TRUE(waitUntil([&] {
            run = in(QStringLiteral("nowPlayingArtistEntries"));
            // The entry with the highest number exists only once the run has been built for the
            // new credit, at least as far as the count goes.
            if (!run || run->width() <= 0 || !in(QStringLiteral("nowPlayingArtistEntry-%1").arg(count - 1))) {
                return false;
            }
            lines.clear();
            for (int i = 0; i < count; ++i) {
                QQuickItem* piece = in(QStringLiteral("nowPlayingArtistEntry-%1").arg(i))->parentItem();
                // Pieces whose tops fall on the same whole pixel belong to one line. The key
                // creates an entry with both edges at zero the first time it is met.
                auto& edges = lines[int(piece->y())];
                // A right edge of zero marks a line met for the first time, whose left edge is
                // taken as it is; taking the smaller value at once would leave it at zero. Pieces
                // at 100 to 180 and 190 to 260 give the edges 100 and 260.
                edges.first = edges.second == 0 ? piece->x() : std::min(edges.first, piece->x());
                edges.second = std::max(edges.second, piece->x() + piece->width());
            }
            return run->height() > 0 && int(lines.size()) >= c.lines;
        })) << c.credit;
        EXPECT_TRUE(body()->content().titleTappable) << "the stream title searches";
        EXPECT_EQ(int(lines.size()), c.lines) << c.credit;
        for (auto it = lines.begin(); it != lines.end(); ++it) {
            const double left = it->first;
            // The space left of the first piece and right of the last must agree within a pixel:
            // edges of 100 and 260 in a run 360 wide leave 100 on both sides.
            const double right = run->width() - it->second;
            EXPECT_GE(left, 0) << c.credit;
            EXPECT_NEAR(left, right, 1.0) << c.credit << " line at " << it.key();
        }
    }
}

// A station's artwork takes the now-playing art shape: its picture is cut
// to the same corners as its placeholder, which is a disc for "circle".
TEST_F(NowPlayingScreenTest, TheStationArtworkTakesTheArtShape)
{
    enterShell();
    PlaybackSnapshot radio;
    radio.radioStation = RadioStationMetadata{QStringLiteral("st1"), QStringLiteral("Station One"),
                                              QStringLiteral("http://127.0.0.1:9/stream")};
    radio.radioStation->artUrl = QStringLiteral("http://127.0.0.1:9/art.png");
    publish(radio);
    screenAt(919, 800);
    QQuickItem* art = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (art = in(QStringLiteral("nowPlayingRadioArt"))) != nullptr; }));
    QQuickItem* image = test::findItem(art, QStringLiteral("nowPlayingRadioImage"));
    ASSERT_NE(image, nullptr);
    // A tap on the station's art leaves the stream playing.
    quickWindow_->grabWindow();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, art->mapToScene(QPointF(art->width() / 2, art->height() / 2)).toPoint());
    QCoreApplication::processEvents();
    EXPECT_EQ(handler_->toggles, 0);
    auto corner = [&] { return image->property("cornerRadius").toDouble(); };
    EXPECT_EQ(corner(), 12) << "rounded by default";
    const struct {
        const char* shape;
        double radius;
    } cases[] = {{"circle", 999}, {"square", 0}, {"rounded", 12}};
    // The default is rounded, so the order starts with a circle to make each case a real change.
    // For the circle the radius is 999, more than half of any side in a window of 919 by 800,
    // which leaves a disc.
    for (const auto& c : cases) {
        runTask(AppSettingsDao(graph_->database()).setNowPlayingArtShape(QString::fromLatin1(c.shape)));
        EXPECT_TRUE(waitUntil([&] { return corner() == c.radius; })) << c.shape;
    }

    // Without an address the placeholder stands in, a disc under "circle".
    runTask(AppSettingsDao(graph_->database()).setNowPlayingArtShape(QStringLiteral("circle")));
    // Removing the address brings up the placeholder, whose radius is exactly half its width
    // instead of a fixed large number.
    radio.radioStation->artUrl.reset();
    publish(radio);
    QQuickItem* placeholder = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (placeholder = in(QStringLiteral("nowPlayingRadioPlaceholder"))) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return placeholder->property("radius").toDouble() == placeholder->width() / 2; }));
}

// A song row from outside the library shows the inline remote mark between
// its title and its artist; a library song and a station show none.
TEST_F(NowPlayingScreenTest, AnOutsideSongShowsTheRemoteMarkUnderItsTitle)
{
    enterShell();
    // The two rows differ in the is_external column, and that column decides about the mark; the
    // ids and titles play no part.
    runTask(graph_->database().execute(QStringLiteral(
        "INSERT INTO songs (id, title, is_external) VALUES ('s1', 'Library Song', 0), ('s2', 'Outside Song', 1)")));
    publish(queue({"s1", "s2"}, 0));
    screenAt(919, 800);
    QQuickItem* badge = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (badge = in(QStringLiteral("nowPlayingExternalBadge"))) != nullptr; }));
    // For the library song the badge item is there but hidden, so the checks look at its
    // visibility.
    EXPECT_FALSE(badge->isVisible());
    publish(queue({"s1", "s2"}, 1));
    EXPECT_TRUE(waitUntil([&] {
        badge = in(QStringLiteral("nowPlayingExternalBadge"));
        return badge && badge->isVisible();
    }));
    EXPECT_GT(badge->height(), 0);
    EXPECT_NE(test::findItem(badge, QStringLiteral("remote-source-indicator")), nullptr);

    // While the outside song loads, play/pause shows a spinning ring.
    PlaybackSnapshot loading = queue({"s1", "s2"}, 1);
    loading.isLoading = true;
    loading.loadingSongId = QStringLiteral("s2");
    loading.processingState = ProcessingState::loading;
    publish(loading);
    QQuickItem* ring = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        ring = in(QStringLiteral("remote-playback-loading-indicator"));
        return ring && ring->isVisible();
    }));
    EXPECT_TRUE(ring->property("running").toBool());
    EXPECT_DOUBLE_EQ(ring->property("strokeWidth").toDouble(), 2.4);
    EXPECT_GT(ring->width(), 0);
}

// Opens the full-screen lyrics from the action row, moves the queue on by one song and closes the
// page with its back button. The item is published before the snapshot, because the title comes
// from the item and the song id from the snapshot.
TEST_F(NowPlayingScreenTest, TheFullscreenLyricsPageFollowsTheQueue)
{
    enterShell();
    publishItem(QStringLiteral("s1"), QStringLiteral("Song A"));
    publish(queue({"s1", "s2"}, 0));
    screenAt(1028, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingLyricsAction")) != nullptr; }));
    QQuickItem* lyrics = in(QStringLiteral("nowPlayingLyricsAction"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      lyrics->mapToScene(QPointF(lyrics->width() / 2, lyrics->height() / 2)).toPoint());
    // The page is created on opening and removed on closing, so its presence alone tells whether
    // it is open.
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingFullscreenLyrics")) != nullptr; }));
    auto titleText = [&] {
        return QQmlProperty::read(in(QStringLiteral("fullscreenLyricsTitle")), QStringLiteral("text")).toString();
    };
    auto shownSong = [&] {
        return QQmlProperty::read(in(QStringLiteral("fullscreenLyricsContent")), QStringLiteral("songId")).toString();
    };
    EXPECT_EQ(titleText(), QStringLiteral("Song A"));
    EXPECT_EQ(shownSong(), QStringLiteral("s1"));
    // Its backdrop shows what plays with the artwork scrim raised, and shares
    // failed artwork with the screen's.
    auto backdropOf = [&](const QString& name) {
        return qvariant_cast<NowPlayingBackdropModel*>(in(name)->property("model"));
    };
    NowPlayingBackdropModel* page = backdropOf(QStringLiteral("fullscreenLyricsBackdrop"));
    NowPlayingBackdropModel* screen = backdropOf(QStringLiteral("nowPlayingBackdrop"));
    // The page and the screen have a model each, so the page can dim its artwork without changing
    // the screen's.
    ASSERT_TRUE(page && screen && page != screen);
    EXPECT_TRUE(page->dimArtwork());
    EXPECT_FALSE(screen->dimArtwork());
    EXPECT_TRUE(page->hasPlayback());
    ASSERT_NE(page->sharedArtworkFailure(), nullptr);
    // The same object is expected and not merely an equal one: artwork that failed for one
    // backdrop is then known to the other.
    EXPECT_EQ(page->sharedArtworkFailure(), screen->sharedArtworkFailure());

    // The queue moves on: the page shows B, with B's title.
    publishItem(QStringLiteral("s2"), QStringLiteral("Song B"));
    publish(queue({"s1", "s2"}, 1));
    EXPECT_TRUE(waitUntil([&] { return shownSong() == QStringLiteral("s2"); }));
    EXPECT_TRUE(waitUntil([&] { return titleText() == QStringLiteral("Song B"); }));

    QQuickItem* back = in(QStringLiteral("fullscreenLyricsBack"));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingFullscreenLyrics")) == nullptr; }));
}

// A new song's artwork comes in over the old one, which fades out on the
// content it had rather than vanishing with the change; the old title sinks
// away with its own text while the new one rises.
// The body's links and the lyrics setting go through the shell's own
// wiring: "Go to Artist" and "Go to Album" open the playing song's pages, and
// the stored "Fullscreen Mode Lyrics" choice decides what the lyrics action
// opens.
TEST_F(NowPlayingScreenTest, TheGoToLinksOpenTheSongsPagesAndTheStoredSettingPicksTheLyricsForm)
{
    enterShell();
    // Artist, album and song are written with matching ids, since the links are built from the
    // song row's albumId and artistId and lead to the pages of those rows.
    LibraryDao dao(graph_->database());
    runTask(dao.upsertArtists({ArtistsTableCompanion::insert(QStringLiteral("ar1"), QStringLiteral("Aurora"))}));
    runTask(dao.upsertAlbums({AlbumsTableCompanion::insert(QStringLiteral("al1"), QStringLiteral("Night Drive"))}));
    SongsTableCompanion song = SongsTableCompanion::insert(QStringLiteral("s1"), QStringLiteral("Midnight"));
    song.albumId = QStringLiteral("al1");
    song.albumName = QStringLiteral("Night Drive");
    song.artistId = QStringLiteral("ar1");
    song.artistName = QStringLiteral("Aurora");
    runTask(dao.upsertSongs({song}));
    publishItem(QStringLiteral("s1"), QStringLiteral("Midnight"));
    publish(queue({"s1"}, 0));
    screenAt(919, 800);
    // An album that can be tapped shows that the row has been read; pressing a link earlier would
    // find no id to go to.
    ASSERT_TRUE(waitUntil([&] {
        return body() != nullptr && body()->content().albumTappable;
    })) << "the song's library row reached the body";

    const auto location = [&] { return state_->router()->location(); };
    body()->settingsItemPressed(NowPlayingSetting::goToArtist);
    // Only the beginning of the location is compared, so anything the route adds after the id does
    // not matter.
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/library/artists/ar1")); }))
        << location().toStdString();
    body()->settingsItemPressed(NowPlayingSetting::goToAlbum);
    EXPECT_TRUE(waitUntil([&] { return location().startsWith(QStringLiteral("/library/albums/al1")); }))
        << location().toStdString();

    // Off: the lyrics show in the body; on: the full-screen page opens.
    QSignalSpy fullscreen(body(), &NowPlayingBodyModel::fullscreenLyricsRequested);
    body()->pressLyrics();
    EXPECT_EQ(fullscreen.count(), 0) << "the stored choice is off";
    // The second press puts the inline lyrics away again, so the press after the change of setting
    // starts from the artwork.
    body()->pressLyrics();
    runTask(graph_->database().write(
        [](Connection& c) { c.execute(QStringLiteral("UPDATE app_settings SET skip_silence_enabled = 1")); }));
    ASSERT_TRUE(waitUntil([&] { return graph_->appearance().fullscreenModeLyrics().value(); }));
    body()->pressLyrics();
    EXPECT_EQ(fullscreen.count(), 1) << "the stored choice is on";
}

// The switch between two songs is short, so its first moment is recorded by handlers connected
// before the change. Polling could find the old artwork and title already gone.
TEST_F(NowPlayingScreenTest, TheOldArtworkFadesOutUnderTheNewOne)
{
    enterShell();
    publishItem(QStringLiteral("s1"), QStringLiteral("Song A"));
    publish(queue({"s1", "s2"}, 0));
    screenAt(1028, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingArtworkOutgoing")) != nullptr; }));
    QQuickItem* outgoing = in(QStringLiteral("nowPlayingArtworkOutgoing"));
    EXPECT_FALSE(outgoing->isVisible()) << "nothing leaves before a change";
    // Names what the leaving layer shows: a key that begins with the old song's id during the
    // switch, and an empty one when nothing is leaving.
    auto outgoingKey = [&] {
        return QQmlProperty::read(outgoing, QStringLiteral("layerContent")).value<NowPlayingContent>().artworkKey;
    };

    // What shows when the leaving layer appears, and the title's offset
    // then: the switch may be over by the time the change is seen.
    QString leaving;
    // Starts below zero, so a title block that could not be found when the layer appeared fails
    // the later check for an offset above zero.
    double offset = -1;
    QObject::connect(outgoing, &QQuickItem::visibleChanged, outgoing, [&] {
        if (!outgoing->isVisible()) {
            return;
        }
        leaving = outgoingKey();
        if (QQuickItem* info = in(QStringLiteral("split-track-info-song:s2"))) {
            offset = QQmlProperty::read(info, QStringLiteral("slideOffset")).toDouble();
        }
    });
    QQuickItem* oldText = in(QStringLiteral("split-track-info-outgoing"));
    ASSERT_NE(oldText, nullptr);
    EXPECT_FALSE(oldText->isVisible()) << "no old title before a change";
    // The texts the leaving block shows as it appears.
    QStringList oldTexts;
    // Goes through the leaving block and its children and gathers the texts found, so the check
    // does not depend on which item inside carries the title.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty()) {
            oldTexts << text;
        }
        for (QQuickItem* child : item->childItems()) {
            collect(child);
        }
    };
    QObject::connect(oldText, &QQuickItem::visibleChanged, oldText, [&] {
        if (oldText->isVisible()) {
            collect(oldText);
        }
    });
    // The snapshot moves the queue first and the item brings the new title after it. The old title
    // must still be the one on the leaving block when it appears.
    publish(queue({"s1", "s2"}, 1));
    publishItem(QStringLiteral("s2"), QStringLiteral("Song B"));
    ASSERT_TRUE(waitUntil([&] { return !leaving.isEmpty(); }));
    EXPECT_TRUE(leaving.startsWith(QStringLiteral("song:s1:"))) << leaving.toStdString();
    EXPECT_TRUE(oldTexts.contains(QStringLiteral("Song A"))) << oldTexts.join(u'|').toStdString();
    EXPECT_FALSE(oldTexts.contains(QStringLiteral("Song B")));
    EXPECT_TRUE(waitUntil([&] { return !oldText->isVisible(); })) << "the old title is gone once the switch ends";
    // The new title rises into place.
    QQuickItem* info = in(QStringLiteral("split-track-info-song:s2"));
    ASSERT_NE(info, nullptr);
    EXPECT_GT(offset, 0.0);
    EXPECT_TRUE(waitUntil([&] { return !outgoing->isVisible(); }));
    EXPECT_TRUE(outgoingKey().isEmpty()) << "the leaving layer lets go of its content";
    // The title begins below its place, at an offset above zero, and must end at exactly zero, as
    // a small remainder would leave the text displaced.
    EXPECT_TRUE(waitUntil([&] { return QQmlProperty::read(info, QStringLiteral("slideOffset")).toDouble() == 0.0; }));
}

// The like button grows when the snapshot turns liked, not on the press;
// an outside item's like and Instant Mix answer with their notices, the
// mix button dimmed.
TEST_F(NowPlayingScreenTest, TheLikeGrowsWithTheSnapshotAndOutsideItemsAnswerWithNotices)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    screenAt(1028, 800);
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingLikeAction")) != nullptr; }));
    // The scale of the like button that shows.
    QObject* scale = nullptr;
    // More than one scale can carry this name. The right one is the scale whose parent is the like
    // button found above, or an item around it, so the search climbs from the button and compares
    // parents.
    for (QObject* candidate : screen_->findChildren<QObject*>(QStringLiteral("nowPlayingLikeFeedbackScale"))) {
        for (QQuickItem* up = in(QStringLiteral("nowPlayingLikeAction")); up; up = up->parentItem()) {
            if (candidate->parent() == up) {
                scale = candidate;
            }
        }
    }
    ASSERT_NE(scale, nullptr);
    auto press = [&](const char* key) {
        QQuickItem* item = in(QString::fromLatin1(key));
        ASSERT_NE(item, nullptr) << key;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };
    press("nowPlayingLikeAction");
    QCoreApplication::processEvents();
    // The handler leaves the snapshot as it was, so at this point the song is not liked and the
    // button has to be at its normal size.
    EXPECT_EQ(scale->property("xScale").toDouble(), 1.0) << "the press alone does not grow the button";
    PlaybackSnapshot liked = queue({"s1", "s2"}, 0);
    liked.liked = true;
    publish(liked);
    EXPECT_TRUE(waitUntil([&] { return scale->property("xScale").toDouble() > 1.0; }));
    EXPECT_TRUE(waitUntil([&] { return scale->property("xScale").toDouble() == 1.0; })) << "and shrinks back";

    AppNoticeController* notices = state_->shellState()->notices();
    PlaybackQueueItem outside;
    // No library row is written for this id, and the body's content must still recognise the
    // published item as remote.
    outside.id = QStringLiteral("ext-deezer-1");
    outside.title = QStringLiteral("Outside Song");
    handler_->publishItem(outside);
    publish(queue({"ext-deezer-1"}, 0));
    ASSERT_TRUE(waitUntil([&] { return body()->content().remote; }));
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingLikeAction"))->isEnabled(); }));
    // Assistive technology hears one disabled button in its place.
    QAccessibleInterface* remoteLike = QAccessible::queryAccessibleInterface(in(QStringLiteral("nowPlayingLikeSemantics")));
    ASSERT_NE(remoteLike, nullptr);
    EXPECT_EQ(remoteLike->role(), QAccessible::Button);
    EXPECT_EQ(remoteLike->text(QAccessible::Name), QStringLiteral("Like unavailable for remote songs"));
    EXPECT_TRUE(remoteLike->state().disabled);
    EXPECT_EQ(remoteLike->childCount(), 0);
    press("nowPlayingLikeAction");
    ASSERT_TRUE(waitUntil([&] { return notices->current().has_value(); }));
    EXPECT_EQ(notices->current()->message, QStringLiteral("Not available for remote tracks."));
    // Dismissed before the next press, so the wait after the mix button sees that button's notice
    // and not this one.
    notices->dismiss();

    // With the server's Instant Mix the mix button is dimmed and says why.
    runTask(graph_->settingsRepository().setPreferredMixMode(PreferredMixMode::legacyInstantMix));
    QQuickItem* mix = in(QStringLiteral("nowPlayingMixButton"));
    ASSERT_NE(mix, nullptr);
    QQuickItem* wrapper = mix;
    // The dimming belongs to an item around the button. An invalid property value means that the
    // item has no such property, so the climb ends at the first one that declares it.
    while (wrapper && !wrapper->property("glyphOpacity").isValid()) {
        wrapper = wrapper->parentItem();
    }
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(waitUntil([&] { return wrapper->property("glyphOpacity").toDouble() < 0.5; })) << "dimmed";
    QQuickItem* mixIcon = in(QStringLiteral("nowPlayingMixButtonIcon"));
    ASSERT_NE(mixIcon, nullptr);
    auto* mixTheme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(mixIcon, true));
    EXPECT_EQ(mixIcon->property("color").value<QColor>(), mixTheme->colors()->onSurfaceVariant()) << "in the secondary ink";
    EXPECT_TRUE(mix->isEnabled()) << "it still answers";
    press("nowPlayingMixButton");
    ASSERT_TRUE(waitUntil([&] { return notices->current().has_value(); }));
    EXPECT_EQ(notices->current()->message, QStringLiteral("Instant Mix requires a locally scanned track."));
    EXPECT_EQ(wrapper->property("message").toString(), QStringLiteral("Instant Mix"));
}

// The compact Mini Player's menu opens the lyrics of what plays and the
// queue as pages over it, and the speed and pitch panel.
TEST_F(NowPlayingScreenTest, TheMiniPlayerMenuOpensItsPagesAndPanels)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    // The Mini Player belongs to the shell, so this test makes no screen of its own and looks
    // items up in the whole window. At 679 by 405 the tight playback form shows; the tests of the
    // compact-wide page use a width of 720.
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(679, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerTightPlayback"); }));
    DesktopMiniPlayerModel* mini = state_->shellState()->miniPlayer();
    // Gives an empty id while the lyrics page is closed, so it can be polled before and after the
    // page opens.
    auto shownSong = [&] {
        QQuickItem* content = find("nowPlayingLyricsScreenContent");
        return content ? QQmlProperty::read(content, QStringLiteral("songId")).toString() : QString();
    };

    mini->runMenuAction(MiniPlayerMenuAction::lyrics);
    ASSERT_TRUE(waitUntil([&] { return shown("nowPlayingLyricsScreen"); }));
    EXPECT_EQ(shownSong(), QStringLiteral("s1"));
    publish(queue({"s1", "s2"}, 1));
    EXPECT_TRUE(waitUntil([&] { return shownSong() == QStringLiteral("s2"); })) << "the page follows what plays";
    // A page still sliding in would move its back button away from the point that the click is
    // aimed at.
    awaitPagesSettled();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("nowPlayingLyricsScreenBack"));
    EXPECT_TRUE(waitUntil([&] { return find("nowPlayingLyricsScreen") == nullptr; }));

    mini->runMenuAction(MiniPlayerMenuAction::queue);
    ASSERT_TRUE(waitUntil([&] { return shown("queueScreen"); }));
    awaitPagesSettled();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopMiniPlayerQueueBack"));
    EXPECT_TRUE(waitUntil([&] { return find("queueScreen") == nullptr; }));

    // Chosen from the menu, the panel stands beside the menu's button.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("desktopMiniPlayerMoreButton"));
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* entry = findAnywhere("desktopMiniPlayerMenu-speedPitch");
        return entry && entry->isVisible() && entry->width() > 0;
    }));
    QQuickItem* entry = findAnywhere("desktopMiniPlayerMenu-speedPitch");
    // Each entry 48 high, with its 20 px icon.
    EXPECT_DOUBLE_EQ(entry->height(), 48);
    QQuickItem* entryIcon = findAnywhere("desktopMiniPlayerMenu-speedPitchIcon");
    ASSERT_NE(entryIcon, nullptr);
    EXPECT_FALSE(entryIcon->property("name").toString().isEmpty());
    EXPECT_DOUBLE_EQ(entryIcon->property("size").toDouble(), 20);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      entry->mapToScene(QPointF(entry->width() / 2, entry->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return findAnywhere("playbackAdjustmentQuickReset") != nullptr; }));
    QQuickItem* card = findAnywhere("desktopAnchoredPopover");
    ASSERT_NE(card, nullptr);
    QQuickItem* more = find("desktopMiniPlayerMoreButton");
    const QRectF button = more->mapRectToScene(QRectF(0, 0, more->width(), more->height()));
    // Centred on the button as far as the window's 12 px margins let it.
    auto cardCentre = [&] { return card->mapRectToScene(QRectF(0, 0, card->width(), card->height())).center().x(); };
    auto expectedCentre = [&] {
        const double half = card->width() / 2;
        // A card 360 wide in a window of 679 may have its centre between 192 and 487, so a button
        // at 650 gives 487. If the card is wider than the window allows, the upper bound is raised
        // to the lower one, because clamp needs its bounds in order.
        return std::clamp(button.center().x(), 12 + half, std::max(12 + half, quickWindow_->width() - 12 - half));
    };
    EXPECT_TRUE(waitUntil([&] { return card->width() > 0 && std::abs(cardCentre() - expectedCentre()) <= 2; }))
        << "card at " << cardCentre() << ", the button's place " << expectedCentre();
}

// In the Mini Player's compact-wide page a pull of the queue list past its
// start drags the sheet: a short pull settles back, a long one closes it,
// and a short one let go at speed closes it by the finger's speed (the list
// keeps the press: the sheet's own drag takes only what lies above it). The
// settings list pulls the sheet the same way.
TEST_F(NowPlayingScreenTest, PullingTheCompactWideQueuePastItsStartDragsTheSheet)
{
    enterShell();
    for (const char* id : {"s1", "s2"}) {
        runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES (?, ?)"),
                                           {QString::fromLatin1(id), QStringLiteral("Song ") + QLatin1String(id)}));
    }
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("compact-wide-player-page"); }));
    QQuickItem* overlay = nullptr;
    // Sets the overlay pointer anew each time, as closing the sheet leaves the earlier item
    // unusable. The sheet is up at a value of 1, and a row's title must exist, because the pull
    // starts from it.
    auto openQueue = [&] {
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("nowPlayingQueueAction"));
        ASSERT_TRUE(waitUntil([&] { return (overlay = find("compact-wide-queue")) != nullptr; }));
        ASSERT_TRUE(waitUntil([&] { return overlay->property("value").toDouble() == 1.0 && find("queueRowTitle-0"); }));
    };
    double lowest = 1;
    // 10 pixels every `stepMs` (event time): 40 ms is 250 px/s, 10 ms 1000 px/s.
    auto pull = [&](int distance, int stepMs = 40, int restMs = 400, std::optional<QPoint> start = std::nullopt) {
        const QPoint from = start ? *start : centreOf("queueRowTitle-0");
        lowest = 1;
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        for (int i = 1; i <= distance / 10; ++i) {
            QTest::mouseMove(quickWindow_, from + QPoint(0, 10 * i), stepMs);
            lowest = std::min(lowest, overlay->property("value").toDouble());
        }
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from + QPoint(0, distance), restMs);
    };

    openQueue();
    ASSERT_FALSE(HasFatalFailure());
    // Eight moves at 40 ms and a rest of 400 ms leave no speed at the release, so the distance
    // alone decides and the sheet returns to 1.
    pull(80);
    EXPECT_LT(lowest, 0.95) << "the sheet followed the pull";
    EXPECT_GT(lowest, 0.25);
    EXPECT_TRUE(waitUntil([&] { return overlay->property("value").toDouble() == 1.0; })) << "a short pull settles back";
    EXPECT_NE(find("compact-wide-queue"), nullptr);

    pull(350);
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; })) << "a long pull closes it";
    EXPECT_TRUE(waitUntil([&] { return !state_->shellState()->miniPlayer()->overlayActive(); }));

    // A short pull let go at speed is a fling: it closes what distance alone would keep.
    openQueue();
    ASSERT_FALSE(HasFatalFailure());
    // The same 80 pixels as before, now at 10 ms a step and with hardly a pause. The check on the
    // lowest value shows that the distance alone would not have closed the sheet.
    pull(80, 10, 10);
    EXPECT_GT(lowest, 0.25);
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; })) << "a quick pull closes it";

    // Above the list, by its grab handle, the sheet itself follows the drag.
    openQueue();
    ASSERT_FALSE(HasFatalFailure());
    QQuickItem* sheet = find("compact-wide-now-playing-panel");
    ASSERT_NE(sheet, nullptr);
    // Ten pixels under the sheet's top edge lies the handle, outside the list, so the drag goes to
    // the sheet directly.
    const QPoint handle = sheet->mapToScene(QPointF(sheet->width() / 2, 10)).toPoint();
    pull(80, 40, 400, handle);
    EXPECT_LT(lowest, 0.95) << "the sheet followed the handle";
    EXPECT_TRUE(waitUntil([&] { return overlay->property("value").toDouble() == 1.0; }));
    pull(80, 10, 10, handle);
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; })) << "flung by its handle";

    // The settings sheet's list pulls the sheet the same way.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("nowPlayingSettingsAction"));
    ASSERT_TRUE(waitUntil([&] { return (overlay = find("compact-wide-settings")) != nullptr; }));
    QQuickItem* settingsList = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        settingsList = find("nowPlayingSettingsList");
        return settingsList && settingsList->height() > 100 && overlay->property("value").toDouble() == 1.0;
    }));
    // Thirty pixels below the top of the list and halfway across; the list has to be laid out and
    // the sheet fully up before the point is taken.
    const QPoint top = settingsList->mapToScene(QPointF(settingsList->width() / 2, 30)).toPoint();
    pull(80, 40, 400, top);
    EXPECT_LT(lowest, 0.95) << "the sheet followed the settings list's pull";
    EXPECT_TRUE(waitUntil([&] { return overlay->property("value").toDouble() == 1.0; }));
    pull(80, 10, 10, top);
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; })) << "a quick pull closes it";
}

// The sheet must take the key before the window does: afterwards the window is still in its Mini
// Player mode and the page under the sheet is still shown.
TEST_F(NowPlayingScreenTest, EscapeClosesTheMiniPlayersSettingsSheetBeforeAnythingElse)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("compact-wide-player-page"); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf("nowPlayingSettingsAction"));
    QQuickItem* overlay = nullptr;
    // Waits for the sheet to be fully up, so that the key meets an open sheet and not one still on
    // its way.
    ASSERT_TRUE(waitUntil([&] {
        overlay = find("compact-wide-settings");
        return overlay && overlay->property("value").toDouble() == 1.0;
    }));
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; })) << "the sheet closed";
    EXPECT_EQ(controller.mode(), DesktopWindowMode::miniPlayer);
    EXPECT_TRUE(shown("compact-wide-player-page")) << "the page under it stays";
}

// The Mini Player's settings sheet draws each tile's icon.
TEST_F(NowPlayingScreenTest, TheMiniPlayersSettingsTilesShowTheirIcons)
{
    enterShell();
    // The row carries album and artist names, so the tiles leading to the album and the artist are
    // listed for this song.
    runTask(graph_->database().execute(QStringLiteral(
        "INSERT INTO songs (id, title, album_name, artist_name) VALUES ('s1', 'Song One', 'Album', 'Artist')")));
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("compact-wide-player-page"); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("nowPlayingSettingsAction"));
    ASSERT_TRUE(waitUntil([&] { return find("compact-wide-settings") != nullptr && find("nowPlayingSetting-download"); }));

    const struct {
        const char* name;
        const char* icon;
    } tiles[] = {
        {"rating", "star_outline"},      {"lyrics", "fullscreen"},         {"trackInfo", "info_outline"},
        {"goToAlbum", "album_outlined"}, {"goToArtist", "person_outline"}, {"addToPlaylist", "playlist_add"},
        {"download", "download_outlined"},
    };
    for (const auto& tile : tiles) {
        QQuickItem* icon = find(("nowPlayingSettingIcon-" + std::string(tile.name)).c_str());
        ASSERT_NE(icon, nullptr) << tile.name;
        EXPECT_TRUE(icon->isVisible()) << tile.name;
        EXPECT_EQ(icon->property("name").toString(), QLatin1String(tile.icon)) << tile.name;
        // The icon's text is the character looked up for its name, so an empty text would mean a
        // name without a picture.
        EXPECT_FALSE(icon->property("text").toString().isEmpty()) << tile.name << ": the font has the glyph";
        QQuickItem* label = find(("nowPlayingSetting-" + std::string(tile.name)).c_str());
        // Measured inside the tile: a right edge beyond 20 shows that the icon has a real width
        // and stands clear of the tile's edge.
        const double iconRight = icon->mapToItem(label, QPointF(icon->width(), 0)).x();
        EXPECT_GT(iconRight, 20) << tile.name;
        QQuickItem* chevron = find(("nowPlayingSettingChevron-" + std::string(tile.name)).c_str());
        ASSERT_NE(chevron, nullptr);
        EXPECT_FALSE(chevron->isVisible()) << tile.name << ": only Speed & Pitch leads on";
    }
}

// Where the transport row has no quick buttons, the settings panel's Speed &
// Pitch tile carries the speed and pitch summary, follows its changes, and
// ends in a chevron.
TEST_F(NowPlayingScreenTest, TheSpeedAndPitchTileCarriesTheSummaryAndAChevron)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    // Applied before the screen exists, so the summary has to start from values that are already
    // set; the last part of the test then covers a change while it is shown.
    ASSERT_TRUE(runTask(graph_->playbackAdjustments().applyAdjustments(PlaybackAdjustments{1.25, 0.0, false})));
    // The split layout's row has room for the volume, not for the quick buttons beside it.
    screenAt(1000, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && !body()->quickButtonsInline(); }));
    body()->pressSettings();
    QQuickItem* summary = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        summary = in(QStringLiteral("nowPlayingSettingSubtitle-playbackAdjustmentEntryPoint"));
        return summary && summary->isVisible();
    })) << "the sheet lists the Sound section";
    // The expected text comes from the same formatting function, so the test checks which values
    // are shown and leaves their wording to that function.
    EXPECT_EQ(summary->property("text").toString(), formatSpeedAndPitch(PlaybackAdjustments{1.25, 0.0, false}));
    QQuickItem* chevron = in(QStringLiteral("nowPlayingSettingChevron-playbackAdjustmentEntryPoint"));
    ASSERT_NE(chevron, nullptr);
    EXPECT_TRUE(chevron->isVisible());
    EXPECT_EQ(chevron->property("name").toString(), QStringLiteral("chevron_right"));
    QQuickItem* icon = in(QStringLiteral("nowPlayingSettingIcon-playbackAdjustmentEntryPoint"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("name").toString(), QStringLiteral("speed"));
    // "Sound" is announced as a heading, and a line ends the section.
    QQuickItem* heading = in(QStringLiteral("nowPlayingSetting-soundHeader"));
    ASSERT_NE(heading, nullptr);
    EXPECT_EQ(QQmlProperty::read(heading, QStringLiteral("Accessible.role"), qmlContext(heading)).toInt(),
              int(QAccessible::Heading));
    QQuickItem* divider = in(QStringLiteral("nowPlayingSoundSectionDivider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_TRUE(divider->isVisible());
    EXPECT_EQ(divider->height(), 1);

    // Default values put speed and pitch back to normal while the panel is open. The subtitle is
    // looked up again in the wait, in case the list remade its tile.
    ASSERT_TRUE(runTask(graph_->playbackAdjustments().applyAdjustments(PlaybackAdjustments{})));
    EXPECT_TRUE(waitUntil([&] {
        QQuickItem* text = in(QStringLiteral("nowPlayingSettingSubtitle-playbackAdjustmentEntryPoint"));
        return text && text->property("text").toString() == formatSpeedAndPitch(PlaybackAdjustments{});
    })) << "the summary follows the values";
}

// Track Info chosen in the Mini Player's settings sheet opens over it; the
// first Escape closes the dialog, the next one the sheet.
TEST_F(NowPlayingScreenTest, EscapeClosesTrackInfoBeforeTheMiniPlayersSettingsSheet)
{
    enterShell();
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Song One')")));
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("compact-wide-player-page"); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("nowPlayingSettingsAction"));
    QQuickItem* overlay = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        overlay = find("compact-wide-settings");
        // The sheet has to be fully up and its tile created before the click, which then aims at
        // the tile's resting place.
        return overlay && overlay->property("value").toDouble() == 1.0 && find("nowPlayingSetting-trackInfo");
    }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("nowPlayingSetting-trackInfo"));
    QObject* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The dialog is a popup and not an item of the scene, so it is searched for among the
        // window's child objects.
        dialog = quickWindow_->findChild<QObject*>(QStringLiteral("mediaInfoDialog"));
        return dialog && dialog->property("opened").toBool();
    }));

    // The first key must be used up by the dialog. If it passed through, the sheet below would
    // close as well and the check for the sheet would fail.
    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); })) << "the dialog closed";
    EXPECT_NE(find("compact-wide-settings"), nullptr) << "the sheet beneath stays";

    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; })) << "then the sheet closes";
    EXPECT_EQ(controller.mode(), DesktopWindowMode::miniPlayer);
}

// Playback that cannot start opens the application's bottom sheet, with its
// drag handle; both of its questions are destructive.
TEST_F(NowPlayingScreenTest, TheRecoverySheetIsTheAppsSheetAndAsksDestructiveQuestions)
{
    enterShell();
    // Hands the shell the error in the form in which a failed playback action delivers it, so no
    // engine has to fail for the sheet to open.
    state_->shellState()->onPlaybackActionError(
        std::make_exception_ptr(PlaybackUnavailableException(PlaybackUnavailableReason::startupFailed)));
    QObject* sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = quickWindow_->findChild<QObject*>(QStringLiteral("playbackRecoverySheet"));
        return sheet && sheet->property("opened").toBool() && findAnywhere("playbackRecoveryReset");
    }));
    QQuickItem* handle = findAnywhere("appModalSheetDragHandle");
    ASSERT_NE(handle, nullptr);
    EXPECT_TRUE(handle->isVisible());

    const char* questions[] = {"playbackRecoveryReset", "playbackRecoverySignOutClear"};
    for (const char* question : questions) {
        SCOPED_TRACE(question);
        // Asking the first question may have closed the sheet. The shell is then told that it is
        // closed before the error is reported again, so that it opens the sheet a second time.
        if (!sheet->property("opened").toBool()) {
            state_->shellState()->recoverySheetClosed();
            state_->shellState()->onPlaybackActionError(
                std::make_exception_ptr(PlaybackUnavailableException(PlaybackUnavailableReason::startupFailed)));
            ASSERT_TRUE(waitUntil([&] { return sheet->property("opened").toBool(); }));
        }
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf(question));
        QObject* dialog = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            dialog = quickWindow_->findChild<QObject*>(QStringLiteral("shellConfirmDialog"));
            return dialog && dialog->property("opened").toBool();
        }));
        EXPECT_TRUE(dialog->property("destructive").toBool());
        // Escape declines the question, so nothing is reset or cleared and the other question can
        // still be asked in the same shell.
        QTest::keyClick(quickWindow_, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    }
}

// While shuffle is on, the action row's queue button carries the shuffle
// badge and says so (its tooltip and its spoken name are one text).
TEST_F(NowPlayingScreenTest, TheQueueActionCarriesTheShuffleBadgeWhileShuffleIsOn)
{
    enterShell();
    PlaybackSnapshot snapshot = queue({"s1", "s2"}, 0);
    publish(snapshot);
    screenAt(919, 800);
    QQuickItem* button = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (button = in(QStringLiteral("nowPlayingQueueAction"))) != nullptr; }));
    QQuickItem* badge = in(QStringLiteral("queueShuffleBadge"));
    ASSERT_NE(badge, nullptr);
    const auto label = [&] {
        return QQmlProperty::read(button, QStringLiteral("Accessible.name"), qmlContext(button)).toString();
    };
    // The badge item exists while shuffle is off, hidden, and the label is the plain one. Both are
    // checked first, so the change below is known to come from the shuffle mode.
    EXPECT_FALSE(badge->isVisible());
    EXPECT_EQ(label(), QStringLiteral("Queue"));

    snapshot.shuffleMode = ShuffleModeValue::all;
    publish(snapshot);
    EXPECT_TRUE(waitUntil([&] { return badge->isVisible(); }));
    EXPECT_EQ(label(), QStringLiteral("Queue, shuffle on"));
}

// Over the single column, Escape closes the settings sheet and leaves the
// screen open; the next Escape closes the screen.
TEST_F(NowPlayingScreenTest, EscapeClosesTheSettingsSheetBeforeTheScreen)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    AppShellState* shell = state_->shellState();
    // The shell's overlay is opened as well as the test's own screen, because Escape closes the
    // screen through the shell's state.
    shell->overlays().openNowPlaying();
    ASSERT_TRUE(shell->nowPlayingOpen());
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    QQuickItem* action = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        action = in(QStringLiteral("nowPlayingSettingsAction"));
        return action && action->isVisible() && action->width() > 0;
    }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      action->mapToScene(QPointF(action->width() / 2, action->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* panel = in(QStringLiteral("nowPlayingSettingsSheetPanel"));
        return panel && panel->isVisible() && panel->height() > 100;
    }));

    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSettingsSheetHost")) == nullptr; }))
        << "the sheet closed";
    // Handles what is still queued before looking at the shell, so a late effect of the same key
    // on the screen would be noticed here.
    QCoreApplication::processEvents();
    EXPECT_TRUE(shell->nowPlayingOpen()) << "the screen under the sheet stays";

    QTest::keyClick(quickWindow_, Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([&] { return !shell->nowPlayingOpen(); })) << "then Escape closes the screen";
}

// The settings sheet has a drag handle: a short slow pull lets it settle
// back, a pull past half its height or a quick flick closes it.
TEST_F(NowPlayingScreenTest, TheSettingsSheetIsPulledClosedByItsHandle)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    // Gone with the sheet: a pull that closed it by mistake must not crash.
    QPointer<QQuickItem> panel;
    const auto open = [&] {
        body()->pressSettings();
        // The panel needs a real height, since the long pull is worked out from it, and the handle
        // has to be visible to be dragged.
        ASSERT_TRUE(waitUntil([&] {
            panel = in(QStringLiteral("nowPlayingSettingsSheetPanel"));
            return panel && panel->height() > 100 && in(QStringLiteral("nowPlayingSettingsSheetDragHandle"))->isVisible();
        }));
    };
    double furthest = 0;
    const auto pull = [&](int distance, int stepMs) {
        QQuickItem* zone = in(QStringLiteral("nowPlayingSettingsSheetDragZone"));
        const QPoint from = zone->mapToScene(QPointF(zone->width() / 2, zone->height() / 2)).toPoint();
        furthest = 0;
        QTest::mousePress(quickWindow_, Qt::LeftButton, {}, from);
        for (int i = 1; i <= distance / 10; ++i) {
            QTest::mouseMove(quickWindow_, from + QPoint(0, 10 * i), stepMs);
            // The sheet may close during the moves, so the panel is looked up again in each step
            // and its offset is read only while it is there.
            if (QQuickItem* still = in(QStringLiteral("nowPlayingSettingsSheetPanel"))) {
                furthest = std::max(furthest, QQmlProperty::read(still, QStringLiteral("dragOffset")).toDouble());
            }
        }
        QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, from + QPoint(0, distance), stepMs);
    };
    const auto closed = [&] { return !body()->property("settingsSheetOpen").toBool(); };

    open();
    // Ten pixels every 40 ms are 250 pixels a second; the flick at the end covers the same 60
    // pixels at 5 ms a step, 2000 a second. Distance is equal, so the speed makes the difference.
    pull(60, 40);
    EXPECT_GT(furthest, 20) << "the sheet followed the handle";
    EXPECT_TRUE(waitUntil([&] { return panel && QQmlProperty::read(panel, QStringLiteral("dragOffset")).toDouble() == 0; }))
        << "a short slow pull settles back";
    ASSERT_FALSE(closed());

    // Takes 60 percent of the height down to a full ten and adds ten, because the pull moves in
    // tens. A panel 333 high gives 199, then 190, then 200, which is past its half of 166.5.
    pull(int(panel->height() * 0.6) / 10 * 10 + 10, 40);
    EXPECT_TRUE(waitUntil(closed)) << "past half its height it closes";

    open();
    pull(60, 5);
    EXPECT_TRUE(waitUntil(closed)) << "a quick flick closes it";
}

// A small one-colour PNG.
QByteArray pngOf(QColor colour)
{
    // PNG keeps the colour exactly, so a colour worked out from the picture is not shifted by
    // compression.
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// With the artwork background the shell blurs the playing song's cover
// before any now-playing view opens, into the entry the backdrop reads: the
// view that opens then shows it without loading the cover again. Both read
// the cover's image source, here its stored copy (nobody is signed in, so
// the revision does not send it to the server).
TEST_F(NowPlayingScreenTest, TheShellPrewarmsTheBlurredArtworkTheBackdropShows)
{
    auto loads = std::make_shared<QStringList>();
    enterShell(false, [loads](TarloAppState::Inputs& inputs) {
        // Replaces the loader and notes each key asked for. The list is shared by pointer, because
        // the loader lives in the application's inputs while the test reads what it recorded. The
        // key is taken by value, so it stays valid for as long as the coroutine runs.
        inputs.artworkBytes = [loads](QString key) -> QCoro::Task<std::optional<QByteArray>> {
            loads->append(key);
            co_return pngOf(QColor(200, 40, 40));
        };
    });
    // The stored copy, the song row and the background setting are all in place before the
    // snapshot is published, since the snapshot is what starts the warm-up.
    ASSERT_TRUE(runTask(graph_->coverArt().permanentArtworkStore().storeImageBytes(QStringLiteral("co1"),
                                                                               pngOf(QColor(200, 40, 40)))));
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, cover_art, cover_art_revision) VALUES ('s1', 'One', 'co1', 2)")));
    runTask(AppSettingsDao(graph_->database()).setNowPlayingBackground(QStringLiteral("artwork")));
    publish(queue({"s1"}, 0));
    QString blurred;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& key : *loads) {
            // Other readers may ask the loader for covers too; the blurred artwork is told apart
            // by its key, which is an image address of this form.
            if (key.startsWith(QLatin1String("image://tarlo-cover/"))) {
                blurred = key;
            }
        }
        return !blurred.isEmpty();
    })) << "the shell's warm-up, with no view open: " << loads->join(u' ').toStdString();

    screenAt(1428, 900);
    QQuickItem* layer = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        layer = in(QStringLiteral("nowPlayingArtworkBackground"));
        return layer && layer->isVisible();
    })) << "the blurred artwork shows";
    // One load in all, although the warm-up and the backdrop both use the picture: a second entry
    // would mean that the backdrop missed the warmed result.
    EXPECT_EQ(loads->count(blurred), 1) << "from the warmed entry: " << loads->join(u' ').toStdString();
    auto* model = qvariant_cast<NowPlayingBackdropModel*>(in(QStringLiteral("nowPlayingBackdrop"))->property("model"));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->artworkSourceKey(), blurred);
    EXPECT_TRUE(model->artworkKey().startsWith(QLatin1String("id:co1:2:"))) << model->artworkKey().toStdString();

    // The cover's colour field, known to the shared field cache while its
    // cell still loads, gives the title over the artwork its accent.
    graph_->home().coverColourFieldCache().put(QStringLiteral("co1"), CoverColourField::solid(qRgb(200, 40, 40)));
    std::optional<QColor> first;
    int reports = 0;
    // The returned object keeps the watch alive, so it is held although it is not used again. Only
    // the first report is kept, as the test is about the immediate one, checked without a wait.
    const std::shared_ptr<void> watch = nowPlayingFieldColourWatch(graph_->home())(
        QStringLiteral("co1"), 2, [&](std::optional<QColor> colour) {
            if (reports++ == 0) {
                first = colour;
            }
        });
    EXPECT_EQ(first, QColor(200, 40, 40)) << "at once, from the cache";
    auto* backdrop = qvariant_cast<NowPlayingBackdropModel*>(in(QStringLiteral("nowPlayingBackdrop"))->property("model"));
    ASSERT_NE(backdrop, nullptr);
    // Setting the same revision again would change nothing, so it goes to 0 and back to 2 to make
    // the model start over.
    backdrop->setCoverArtRevision(0); // a new field watch, which finds the cached field
    backdrop->setCoverArtRevision(2);
    ASSERT_TRUE(waitUntil([&] { return backdrop->hasAccent(); }));
    QQuickItem* title = in(QStringLiteral("nowPlayingTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_TRUE(waitUntil([&] { return title->property("color").value<QColor>() == backdrop->accent(); }));
}

// The tint of a cover reads it at 768, its load held at background
// priority until the seed is known, so the covers on screen load first.
TEST_F(NowPlayingScreenTest, TheTintReadsTheCoverAt768AtBackgroundPriority)
{
    enterShell();
    auto asked = std::make_shared<QStringList>();
    // Holds the load open until complete is called, which gives the test time to look at the
    // priority while the cover is still being read. The loader's copy of the completer and this
    // one share their state.
    const Completer<Unit> gate;
    ArtworkBytesLoad bytes = [asked, gate](QString key) -> QCoro::Task<std::optional<QByteArray>> {
        asked->append(key);
        co_await gate.wait();
        co_return pngOf(QColor(30, 90, 200));
    };
    auto seeds = std::make_shared<DynamicAccentColorCache>(artworkSeedLoad(bytes));
    const NowPlayingBackdropModel::ResolveTint resolve = nowPlayingTintResolver(graph_.get(), seeds);
    // The task is kept and not yet waited for: it cannot finish before the gate opens, and waiting
    // here would block the test.
    QCoro::Task<std::optional<QColor>> tint = resolve(QStringLiteral("co1"), QString(), false);
    ASSERT_TRUE(waitUntil([&] { return !asked->isEmpty(); }));
    EXPECT_EQ(*asked, QStringList{QStringLiteral("id:co1@768")});
    CoverArtLoadCoordinator& coordinator = graph_->coverArt().coverArtLoadCoordinator();
    // The coordinator files the load under the cover's cache key for the size of 768, so the same
    // id with another size would be a different load.
    const QString load = coverArtImageCacheKey(QStringLiteral("co1"), 768);
    EXPECT_EQ(coordinator.currentPriority(load), CoverArtLoadPriority::background);
    gate.complete();
    EXPECT_TRUE(runTask(std::move(tint)).has_value());
    // No priority means that the coordinator no longer knows the load, so the hold ended together
    // with the task.
    EXPECT_EQ(coordinator.currentPriority(load), std::nullopt) << "released at the end";
}

// Track Info's header shows the song's cover beside its title, without
// the cover's remote mark; without a song row it reads "Track Info".
TEST_F(NowPlayingScreenTest, TrackInfoHeadsItsDialogWithTheSongsCover)
{
    enterShell();
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO songs (id, title, cover_art) VALUES ('s1', 'Song One', 'co1')")));
    publish(queue({"s1", "s2"}, 0));
    state_->shellState()->showMediaInfo();
    QQuickItem* cover = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        cover = find("mediaInfoCover");
        QQuickItem* title = find("mediaInfoTitle");
        return cover && cover->isVisible() && cover->width() > 0 && title
            && title->property("text").toString() == QStringLiteral("Song One");
    }));
    EXPECT_EQ(cover->property("coverArtId").toString(), QStringLiteral("co1"));
    EXPECT_EQ(cover->width(), 56);
    EXPECT_EQ(cover->height(), 56);
    // The dialog's cover hides the remote mark by its policy, so this is checked on the property
    // and not by looking for a missing badge.
    EXPECT_EQ(cover->property("remoteSourceIndicatorPolicy").toInt(), int(RemoteSourceIndicatorPolicy::hidden));

    // "s9" has no row, and the open dialog follows the snapshot: the cover disappears and the
    // general title takes the song's place.
    publish(queue({"s9"}, 0));
    EXPECT_TRUE(waitUntil([&] {
        return find("mediaInfoTitle")->property("text").toString() == QStringLiteral("Track Info")
            && !find("mediaInfoCover")->isVisible();
    })) << "no row for the song";
}

// The settings sheet's rating tile ends in the song's stars: a tap stores
// the rating, and the stars show the stored one.
TEST_F(NowPlayingScreenTest, TheSettingsRatingStarsStoreTheRating)
{
    enterShell();
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Song One')")));
    publish(queue({"s1", "s2"}, 0));
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    body()->pressSettings();
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* stars = in(QStringLiteral("nowPlayingSettingsRating"));
        return stars && stars->isVisible() && in(QStringLiteral("ratingStar-3"));
    }));
    // Other star rows use the same object names, so the star is searched for inside the settings
    // tile and not in the whole screen.
    QQuickItem* star = test::findItem(in(QStringLiteral("nowPlayingSettingsRating")), QStringLiteral("ratingStar-3"));
    ASSERT_NE(star, nullptr);
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      star->mapToScene(QPointF(star->width() / 2, star->height() / 2)).toPoint());
    auto stored = [&] {
        // A song without a rating stores null, which is read as -1 here and so cannot be taken for
        // a rating of zero.
        return runTask(graph_->database().select<qint64>(QStringLiteral("SELECT ifnull(user_rating, -1) FROM songs WHERE id = 's1'"),
                                                         {}, [](const Statement& st) { return st.columnInt64(0); }))
            .front();
    };
    EXPECT_TRUE(waitUntil([&] { return stored() == 3; }));
    // Two waits for two steps: the tap writes to the database, and the stars then take their value
    // from what was stored.
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(in(QStringLiteral("nowPlayingSettingsRating")), QStringLiteral("rating")).toInt() == 3;
    })) << "the stars show the stored rating";
}

// The desktop settings sheet opens with the volume row: its icon and
// percent follow the volume, and its slider sets it.
TEST_F(NowPlayingScreenTest, TheSettingsSheetHasTheVolumeRow)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    // The settings sheet belongs to the single column, which a width of 919 gives.
    screenAt(919, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && in(QStringLiteral("nowPlayingSingleColumn")) != nullptr; }));
    body()->pressSettings();
    ASSERT_TRUE(waitUntil([&] { return in(QStringLiteral("nowPlayingSettingsVolumeRow")) != nullptr; }));
    QQuickItem* slider = in(QStringLiteral("nowPlayingSettingsVolumeSlider"));
    ASSERT_NE(slider, nullptr);
    // A click at the slider's start takes the volume down to nothing.
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, slider->mapToScene(QPointF(1, slider->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(in(QStringLiteral("nowPlayingSettingsVolumeIcon")), QStringLiteral("iconName")).toString()
            == QStringLiteral("volume_off");
    }));
    EXPECT_EQ(QQmlProperty::read(in(QStringLiteral("nowPlayingSettingsVolumePercent")), QStringLiteral("text")).toString(),
              QStringLiteral("0%"));
    // Three quarters along the slider, far enough up for the icon of a loud volume.
    const QPoint middle = slider->mapToScene(QPointF(slider->width() * 0.75, slider->height() / 2)).toPoint();
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, middle);
    EXPECT_TRUE(waitUntil([&] {
        return QQmlProperty::read(in(QStringLiteral("nowPlayingSettingsVolumeIcon")), QStringLiteral("iconName")).toString()
            == QStringLiteral("volume_up");
    }));
}

// A screen of its own with the given inputs, owned by the caller.
std::unique_ptr<QQuickItem> makeScreen(QQuickItem* shellItem, QQuickWindow* window, AppShellState* shell,
                                       const QVariantMap& inputs)
{
    // A new screen for each call, unlike screenAt, which keeps one. The caller has to let it go
    // before the shell ends, because it is created in the shell item's context.
    QQmlComponent component(qmlEngine(shellItem));
    component.setData("import QtQuick\nimport Tarlo 1.0\nNowPlayingScreen {}\n",
                      QUrl(QStringLiteral("qrc:/tarlo/qml/TestNowPlayingInputs.qml")));
    QObject* object = component.beginCreate(qmlContext(shellItem));
    EXPECT_NE(object, nullptr) << component.errorString().toStdString();
    if (!object) {
        return nullptr;
    }
    QQmlProperty::write(object, QStringLiteral("shellState"), QVariant::fromValue(shell));
    // The inputs are written before the creation is completed, so the screen starts with them and
    // does not first appear with its defaults. A property left out of the map keeps its default.
    for (auto it = inputs.begin(); it != inputs.end(); ++it) {
        QQmlProperty::write(object, it.key(), it.value());
    }
    component.completeCreate();
    std::unique_ptr<QQuickItem> screen(qobject_cast<QQuickItem*>(object));
    screen->setParentItem(window->contentItem());
    // The size is fixed at that of the Mini Player's compact-wide page, which the tests using this
    // function are about.
    screen->setSize(QSizeF(720, 405));
    return screen;
}

// The compact-wide page hands its backdrop to the shell's own only while
// its sheet is fully open; the other presentations always paint theirs.
TEST_F(NowPlayingScreenTest, TheCompactWideBackdropGivesWayToTheShellsWhileItsSheetIsOpen)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    const struct {
        bool compactWide;
        QVariant progress;
        bool painted;
    } cases[] = {
        {true, QVariant(), true},   {true, 0.0, true},   {true, 0.999, true},
        {true, 1.0, false},         {false, 1.0, true},  {false, QVariant(), true},
    };
    for (const auto& c : cases) {
        QVariantMap inputs{{QStringLiteral("compactWide"), c.compactWide}};
        // An invalid value stands for a page that was given no progress, so the property is not
        // written at all instead of being set to zero.
        if (c.progress.isValid()) {
            inputs.insert(QStringLiteral("sheetProgress"), c.progress);
        }
        auto screen = makeScreen(find("appShell"), quickWindow_, state_->shellState(), inputs);
        ASSERT_TRUE(screen);
        QQuickItem* surface = test::findItem(screen.get(), QStringLiteral("nowPlayingSurface"));
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(surface->isVisible(), c.painted) << c.compactWide << " at " << c.progress.toDouble();
    }

    // The sheet drops below fully open: the screen paints its own again.
    auto screen = makeScreen(find("appShell"), quickWindow_, state_->shellState(),
                             {{QStringLiteral("compactWide"), true}, {QStringLiteral("sheetProgress"), 1.0}});
    ASSERT_TRUE(screen);
    QQuickItem* surface = test::findItem(screen.get(), QStringLiteral("nowPlayingSurface"));
    EXPECT_FALSE(surface->isVisible());
    // Checked without a wait: the visibility is bound to the progress and has to change in the
    // same step, as a later change would leave a frame without any backdrop.
    screen->setProperty("sheetProgress", 0.98);
    EXPECT_TRUE(surface->isVisible());
    screen->setProperty("sheetProgress", 1.0);
    EXPECT_FALSE(surface->isVisible());
}

// In the desktop overlay the screen's motion waits while the queue overlay
// covers a window narrower than 600.
TEST_F(NowPlayingScreenTest, TheMiniPlayerEmbedsTheCompactWidePage)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    // The page has to fill the window exactly, since the artwork size compared below is worked out
    // from these measures.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* page = find("compact-wide-player-page");
        return page && page->isVisible() && page->width() == 720 && page->height() == 405;
    }));
    QQuickItem* screen = find("nowPlayingScreen");
    auto* body = qvariant_cast<NowPlayingBodyModel*>(screen->property("body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->arrangement(), NowPlayingArrangement::compactWide);
    EXPECT_DOUBLE_EQ(body->layout().artSize, 275.4);
    EXPECT_TRUE(shown("desktopMiniPlayerVolumeSlider")) << "the Mini Player embeds the volume";
    // The page has no close button of its own here, although the same screen shows one in the
    // larger layouts.
    EXPECT_FALSE(shown("nowPlayingCloseButton"));
    EXPECT_TRUE(shown("compact-wide-overlay-none"));

    // Queue and settings open as sheets; the shell hears the overlay.
    QQuickItem* queueAction = find("nowPlayingQueueAction");
    ASSERT_NE(queueAction, nullptr);

    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      queueAction->mapToScene(QPointF(queueAction->width() / 2, queueAction->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return find("compact-wide-queue") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return state_->shellState()->miniPlayer()->overlayActive(); }));
    // Back closes it once; the sheet's end reports it gone, once.
    QList<bool> reports;
    // Records the overlay's state at each change of the model, so a second report of the closed
    // sheet would be counted even if it came and went between two looks.
    QObject::connect(state_->shellState()->miniPlayer(), &DesktopMiniPlayerModel::viewChanged, [&] {
        reports << state_->shellState()->miniPlayer()->overlayActive();
    });
    // The second call arrives while the sheet is still closing. It must not close anything
    // further, so the window stays in its Mini Player mode and the end is reported once.
    state_->shellState()->handleShellBack();
    state_->shellState()->handleShellBack();
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return !state_->shellState()->miniPlayer()->overlayActive(); }));
    EXPECT_EQ(reports.count(false), 1) << "the sheet's end is reported once";
    EXPECT_EQ(controller.mode(), DesktopWindowMode::miniPlayer);

    // The settings sheet, closed by its back button.
    QQuickItem* settings = find("nowPlayingSettingsAction");
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      settings->mapToScene(QPointF(settings->width() / 2, settings->height() / 2)).toPoint());
    ASSERT_TRUE(waitUntil([&] { return find("compact-wide-settings") != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return find("nowPlayingSetting-rating") != nullptr || find("nowPlayingSetting-lyrics") != nullptr; }));
    QQuickItem* back = find("compactWideSheetBack");
    ASSERT_NE(back, nullptr);
    // The sheet has slid up to its place.
    ASSERT_TRUE(waitUntil([&] { return back->mapToScene(QPointF(0, 0)).y() < 40; }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {},
                      back->mapToScene(QPointF(back->width() / 2, back->height() / 2)).toPoint());
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; }));
}

// The Mini Player's artwork column: a song without a cover shows the
// outlined album placeholder; the engine's refusals glow on the edge they
// name (one solid fill when the now-playing area is flat) inside a live
// region screen readers hear; and the lyrics toggle cross-fades artwork and
// lyrics instead of flipping them, both shown while it runs.
TEST_F(NowPlayingScreenTest, TheMiniPlayersArtworkColumnSwitchesToLyricsAndShowsRefusals)
{
    enterShell();
    runTask(graph_->database().execute(QStringLiteral("INSERT INTO songs (id, title) VALUES ('s1', 'Song One')")));
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    QQuickItem* column = nullptr;
    // The column has to be laid out first, because the glow's place is compared with the artwork's
    // width.
    ASSERT_TRUE(waitUntil([&] {
        column = find("compactWideNowPlayingArtLyricsSwitcher");
        return shown("compact-wide-player-page") && column && column->width() > 100;
    }));
    QQuickItem* placeholder = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        placeholder = test::findShownItem(column, QStringLiteral("coverArtPlaceholderIcon"));
        return placeholder && placeholder->isVisible();
    }));
    EXPECT_EQ(placeholder->property("name").toString(), QStringLiteral("album_outlined"));
    EXPECT_FALSE(placeholder->property("text").toString().isEmpty()) << "the font has the glyph";

    // A refused next: the right edge, announced as "No next track".
    emit handler_->transportVisualCue(TransportVisualCue{1, TransportVisualIntent::unavailableNext, QStringLiteral("s1")});
    QQuickItem* glow = test::findItem(column, QStringLiteral("track-navigation-feedback-unavailableNext"));
    ASSERT_NE(glow, nullptr);
    QQuickItem* art = glow->parentItem();
    EXPECT_DOUBLE_EQ(glow->width(), 34);
    // The glow is 34 wide and ends at the artwork's right edge: on artwork 275.4 wide it starts at
    // 241.4.
    EXPECT_DOUBLE_EQ(glow->x(), art->width() - 34);
    const auto gradientShown = [](QQuickItem* item) {
        QQuickItem* gradient = test::findItem(item, QStringLiteral("trackNavigationFeedbackGradient"));
        return gradient && gradient->isVisible();
    };
    EXPECT_TRUE(gradientShown(glow)) << "a gradient from the outer edge";
    QQuickItem* region = test::findItem(column, QStringLiteral("trackNavigationAnnouncement"));
    ASSERT_NE(region, nullptr);
    EXPECT_TRUE(region->isVisible()) << "the live region is in the accessibility tree";
    EXPECT_EQ(QQmlProperty::read(region, QStringLiteral("Accessible.role"), qmlContext(region)).toInt(),
              int(QAccessible::AlertMessage));
    EXPECT_EQ(QQmlProperty::read(region, QStringLiteral("Accessible.name"), qmlContext(region)).toString(),
              QStringLiteral("No next track"));
    EXPECT_TRUE(waitUntil([&] { return !region->isVisible(); })) << "gone with the feedback";

    // Flat surfaces with a flat now-playing area: one solid fill, on the left for a restart.
    runTask(AppSettingsDao(graph_->database()).setFlatSurfaces(true));
    ThemeAttached* theme = nullptr;
    // Waits for the combined flag, since the flat look of this area depends on the theme and not
    // just on the setting written above.
    ASSERT_TRUE(waitUntil([&] {
        column = find("compactWideNowPlayingArtLyricsSwitcher");
        theme = column ? qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(column, true)) : nullptr;
        return theme && theme->data()->flatNowPlaying();
    }));
    emit handler_->transportVisualCue(TransportVisualCue{2, TransportVisualIntent::restartCurrent, QStringLiteral("s1")});
    glow = test::findItem(column, QStringLiteral("track-navigation-feedback-restartCurrent"));
    ASSERT_NE(glow, nullptr);
    EXPECT_DOUBLE_EQ(glow->x(), 0);
    EXPECT_FALSE(gradientShown(glow)) << "no gradient when flat";
    // The rgb value leaves out transparency, so the fill may be translucent and still count as the
    // primary colour.
    EXPECT_EQ(glow->property("color").value<QColor>().rgb(), QColor(theme->colors()->primary()).rgb()) << "a solid primary fill";
    region = test::findItem(column, QStringLiteral("trackNavigationAnnouncement"));
    EXPECT_EQ(QQmlProperty::read(region, QStringLiteral("Accessible.name"), qmlContext(region)).toString(),
              QStringLiteral("Restarting current track"));

    // The lyrics: both views while the 220 ms switch runs.
    QQuickItem* screen = find("nowPlayingScreen");
    auto* body = qvariant_cast<NowPlayingBodyModel*>(screen->property("body"));
    ASSERT_NE(body, nullptr);
    QQuickItem* artSlot = test::findItem(column, QStringLiteral("artLyricsSwitchArt"));
    QQuickItem* lyricsSlot = test::findItem(column, QStringLiteral("artLyricsSwitchLyrics"));
    // The lyrics view is created when it is needed, so no item means that the lyrics are neither
    // shown nor fading.
    const auto lyricsItem = [&] { return lyricsSlot->property("item").value<QObject*>(); };
    ASSERT_NE(artSlot, nullptr);
    ASSERT_NE(lyricsSlot, nullptr);
    EXPECT_EQ(lyricsItem(), nullptr);
    body->pressLyrics();
    // Checked directly after the press, while the switch has only begun: the artwork is still
    // visible and the lyrics are there but not yet opaque.
    ASSERT_TRUE(body->inlineLyricsVisible());
    EXPECT_TRUE(artSlot->isVisible()) << "the artwork fades out rather than vanishing";
    ASSERT_NE(lyricsItem(), nullptr);
    EXPECT_LT(lyricsSlot->opacity(), 1) << "the lyrics fade in";
    for (const auto& [name, easing] : {std::pair{"artLyricsSwitchIn", QEasingCurve::OutCubic},
                                       std::pair{"artLyricsSwitchOut", QEasingCurve::InCubic}}) {
        QObject* animation = column->findChild<QObject*>(QLatin1String(name));
        ASSERT_NE(animation, nullptr) << name;
        EXPECT_EQ(animation->property("duration").toInt(), 220) << name;
        EXPECT_EQ(animation->property("easing").toEasingCurve().type(), easing) << name;
    }
    EXPECT_TRUE(waitUntil([&] { return !artSlot->isVisible() && lyricsSlot->opacity() == 1; }));
    // Switched back, the view has to stay until it has faded out, and is removed after that, when
    // the artwork is fully opaque again.
    body->pressLyrics();
    EXPECT_NE(lyricsItem(), nullptr) << "the lyrics stay while they fade";
    EXPECT_TRUE(waitUntil([&] { return lyricsItem() == nullptr && artSlot->opacity() == 1; }));

    // After a skip the switch moves as the track text does: only in its last 32 %.
    emit handler_->transportVisualCue(TransportVisualCue{3, TransportVisualIntent::next, QStringLiteral("s1")});
    publish(queue({"s1", "s2"}, 1));
    ASSERT_TRUE(waitUntil([&] { return body->artworkMotion() == TrackArtworkMotion::manual; }));
    body->pressLyrics();
    const auto durationOf = [&](const char* name) {
        QObject* animation = column->findChild<QObject*>(QLatin1String(name));
        return animation ? animation->property("duration").toInt() : -1;
    };
    // The delay and the fade add up to the usual 220 ms: 32 percent of 220 is 70.4, rounded to 70,
    // and the remaining 150 are the wait before it.
    EXPECT_EQ(durationOf("artLyricsSwitchInDelay"), 150);
    EXPECT_EQ(durationOf("artLyricsSwitchIn"), 70);
    EXPECT_EQ(durationOf("artLyricsSwitchOut"), 70);
    EXPECT_TRUE(waitUntil([&] { return !artSlot->isVisible() && lyricsSlot->opacity() == 1; }));
}

// A track change while the Mini Player shows lyrics does not swap them in
// place: the old track's lyrics view leaves through the art/lyrics switch
// while a new one for the new track comes in, and the artwork stays away.
TEST_F(NowPlayingScreenTest, ATrackChangeWhileTheMiniPlayerShowsLyricsSwitchesToANewLyricsView)
{
    enterShell();
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    QQuickItem* column = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        column = find("compactWideNowPlayingArtLyricsSwitcher");
        return shown("compact-wide-player-page") && column && column->width() > 100;
    }));
    auto* body = qvariant_cast<NowPlayingBodyModel*>(find("nowPlayingScreen")->property("body"));
    ASSERT_NE(body, nullptr);
    const auto slot = [&](const char* name) { return test::findItem(column, QLatin1String(name)); };
    // Gives the view held by a slot, or null when the slot is missing or empty, so it can be
    // polled throughout the switch.
    const auto viewIn = [&](const char* name) {
        QQuickItem* loader = slot(name);
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    };
    QQuickItem* artSlot = slot("artLyricsSwitchArt");
    ASSERT_NE(artSlot, nullptr);
    body->pressLyrics();
    ASSERT_TRUE(waitUntil([&] { return !artSlot->isVisible() && slot("artLyricsSwitchLyrics")->opacity() == 1; }));
    // Kept to recognise the old view again after the change: the test expects this very object to
    // leave, not a copy of it.
    QQuickItem* first = viewIn("artLyricsSwitchLyrics");
    ASSERT_NE(first, nullptr);
    const QString firstName = first->objectName();
    EXPECT_TRUE(firstName.startsWith(QLatin1String("compact-wide-inline-lyrics-"))) << firstName.toStdString();
    EXPECT_EQ(first->property("songId").toString(), QStringLiteral("s1"));
    EXPECT_EQ(viewIn("artLyricsSwitchLyricsLeaving"), nullptr);

    // Counts the steps of the fade. It is connected before the change, and by the signal's name,
    // because the column is known here only as a general item.
    QSignalSpy leaving(column, SIGNAL(leavingLevelChanged()));
    publish(queue({"s1", "s2"}, 1));
    ASSERT_TRUE(waitUntil([&] { return viewIn("artLyricsSwitchLyricsLeaving") != nullptr; }));
    // The old view, untouched, on its way out; a new one for the new track.
    EXPECT_EQ(viewIn("artLyricsSwitchLyricsLeaving"), first);
    EXPECT_EQ(first->objectName(), firstName);
    EXPECT_EQ(first->property("songId").toString(), QStringLiteral("s1"));
    QQuickItem* second = viewIn("artLyricsSwitchLyrics");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_NE(second->objectName(), firstName);
    EXPECT_TRUE(second->objectName().startsWith(QLatin1String("compact-wide-inline-lyrics-")));
    // The new view's song id may arrive a moment after the view itself, so this waits while the
    // identity checks above do not.
    EXPECT_TRUE(waitUntil([&] { return second->property("songId").toString() == QStringLiteral("s2"); }));
    EXPECT_LT(slot("artLyricsSwitchLyrics")->opacity(), 1) << "the new view fades in";
    EXPECT_FALSE(artSlot->isVisible()) << "the artwork does not come back between them";
    QObject* in = column->findChild<QObject*>(QStringLiteral("artLyricsSwitchIn"));
    QObject* out = column->findChild<QObject*>(QStringLiteral("artLyricsSwitchOut"));
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(in->property("property").toString(), QStringLiteral("lyricsLevel"));
    EXPECT_EQ(out->property("property").toString(), QStringLiteral("leavingLevel"));
    // The split between delay and fade depends on the kind of change, but the sum stays at 220: no
    // delay with a fade of 220, or 150 with 70.
    EXPECT_EQ(in->property("duration").toInt() + column->findChild<QObject*>(QStringLiteral("artLyricsSwitchInDelay"))
                                                       ->property("duration").toInt(),
              220);
    EXPECT_TRUE(waitUntil([&] {
        return viewIn("artLyricsSwitchLyricsLeaving") == nullptr && slot("artLyricsSwitchLyrics")->opacity() == 1;
    }));
    // A view taken away at once would change its level a single time, so more than one change
    // means that it passed through values in between.
    EXPECT_GT(leaving.count(), 1) << "the old view faded rather than vanished";
    EXPECT_EQ(viewIn("artLyricsSwitchLyrics"), second);
    EXPECT_FALSE(artSlot->isVisible());
}

// The transport row: the main buttons' gap sits only between mix, previous,
// play, next and repeat, the quick buttons take the row's density, and with
// white controls the play button is a white disc with the on-accent ink.
TEST_F(NowPlayingScreenTest, TheTransportRowSpacesItsButtonsAndWhitensThePlayButton)
{
    enterShell(true);
    publish(queue({"s1", "s2"}, 0));
    const auto left = [](QQuickItem* item) { return item->mapToScene(QPointF(0, 0)).x(); };
    const auto right = [](QQuickItem* item) { return item->mapToScene(QPointF(item->width(), 0)).x(); };
    QQuickItem* transport = nullptr;
    NowPlayingTransportLayout row;
    // A single column wide enough for the quick buttons at the default density.
    screenAt(880, 1000);
    // The row's layout is taken from the transport in the same try that finds the buttons visible,
    // so the gaps are compared with the layout that placed them.
    ASSERT_TRUE(waitUntil([&] {
        transport = in(QStringLiteral("nowPlayingTransport"));
        if (!transport || !in(QStringLiteral("nowPlayingSpeedButton")) || !in(QStringLiteral("nowPlayingEqualizerButton"))) {
            return false;
        }
        row = transport->property("row").value<NowPlayingTransportLayout>();
        return row.quickButtonsInline && in(QStringLiteral("nowPlayingSpeedButton"))->isVisible();
    }));
    ASSERT_GT(row.gap, 0) << "width " << transport->width();
    QQuickItem* eq = in(QStringLiteral("nowPlayingEqualizerButton"));
    QQuickItem* mix = in(QStringLiteral("nowPlayingMixButton"));
    QQuickItem* previous = in(QStringLiteral("nowPlayingPreviousButton"));
    QQuickItem* play = in(QStringLiteral("nowPlayingPlayPauseButton"));
    QQuickItem* next = in(QStringLiteral("nowPlayingNextButton"));
    QQuickItem* repeat = in(QStringLiteral("nowPlayingRepeatButton"));
    QQuickItem* speed = in(QStringLiteral("nowPlayingSpeedButton"));
    // The wider gap lies between the five main buttons. The equalizer and speed buttons touch
    // their neighbours, with an expected distance of 0.
    const struct {
        QQuickItem* before;
        QQuickItem* after;
        double gap;
        const char* what;
    } gaps[] = {
        {eq, mix, 0, "equalizer to mix"},       {mix, previous, row.gap, "mix to previous"},
        {previous, play, row.gap, "previous to play"}, {play, next, row.gap, "play to next"},
        {next, repeat, row.gap, "next to repeat"},     {repeat, speed, 0, "repeat to speed"},
    };
    for (const auto& g : gaps) {
        // The equalizer's and speed's slots are their tooltips around the buttons.
        QQuickItem* before = g.before == eq ? eq->parentItem() : g.before;
        QQuickItem* after = g.after == speed ? speed->parentItem() : g.after;
        EXPECT_NEAR(left(after) - right(before), g.gap, 0.5) << g.what;
    }
    // Four pixels for each step of density: 0 gives 36 and -1 gives 32.
    EXPECT_DOUBLE_EQ(speed->height(), 36 + 4 * row.density);

    // The Mini Player's compact row is tighter, and its quick buttons with it.
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    // The test's own screen lies over the shell and has items of the same names. It is removed
    // here so that find and shown meet the Mini Player's, and clearing the pointer keeps TearDown
    // from deleting it twice.
    delete screen_;
    screen_ = nullptr;
    quickWindow_->resize(720, 405);
    ASSERT_TRUE(waitUntil([&] {
        transport = find("nowPlayingTransport");
        return shown("compact-wide-player-page") && transport && shown("nowPlayingSpeedButton");
    }));
    row = transport->property("row").value<NowPlayingTransportLayout>();
    // A density below zero confirms that this row really is the tighter one before the heights are
    // compared.
    ASSERT_LT(row.density, 0);
    EXPECT_DOUBLE_EQ(find("nowPlayingSpeedButton")->height(), 36 + 4 * row.density);
    EXPECT_DOUBLE_EQ(find("nowPlayingEqualizerButton")->height(), 36 + 4 * row.density);

    // White controls.
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(transport, true));
    // The accent colour is checked first, so the white seen later comes from the setting.
    EXPECT_EQ(find("nowPlayingPlayPauseButton")->property("color").value<QColor>(), theme->colors()->primary());
    runTask(AppSettingsDao(graph_->database()).setColorTuning({.controls = QStringLiteral("white")}));
    ASSERT_TRUE(waitUntil([&] {
        transport = find("nowPlayingTransport");
        theme = transport ? qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(transport, true)) : nullptr;
        return theme && theme->data()->whiteControls();
    }));
    // The transport, its theme and the button are looked up again after the change, in case the
    // new colours rebuilt the row.
    play = find("nowPlayingPlayPauseButton");
    EXPECT_EQ(play->property("color").value<QColor>(), QColor(Qt::white));
    QQuickItem* glyph = nullptr;
    // The button's children include more than the glyph, which is recognised by the icon name for
    // play, as nothing is playing in this snapshot.
    for (QQuickItem* child : play->childItems()) {
        if (child->property("name").toString() == QStringLiteral("play_arrow")) {
            glyph = child;
        }
    }
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->property("color").value<QColor>(), theme->colors()->onAccent());
    EXPECT_NE(theme->colors()->onAccent(), QColor(Qt::white)) << "the ink shows on the white disc";
    QObject* border = play->property("border").value<QObject*>();
    ASSERT_NE(border, nullptr);
    // The edge is optional in the theme: without one the border must have no width, and its colour
    // is compared only where the edge is drawn.
    EXPECT_EQ(border->property("width").toDouble(), theme->data()->hasControlEdge() ? 1.0 : 0.0);
    if (theme->data()->hasControlEdge()) {
        EXPECT_EQ(border->property("color").value<QColor>(), theme->colors()->controlEdge());
    }
}

// The Mini Player's settings sheet: a header 8 in from the left and 8 above
// its 1 px line, with the title in the medium title style; the list and its
// equalizer card at the panel's insets; the sheet half up is drawn at the
// ease-out of full opacity; and a fling away is a spring.
TEST_F(NowPlayingScreenTest, TheMiniPlayersSettingsSheetHasItsHeaderInsetsFadeAndSpring)
{
    // The equalizer is switched on in the handler so that the settings list can hold its card.
    enterShell(true);
    publish(queue({"s1", "s2"}, 0));
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("compact-wide-player-page"); }));
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, restingCentreOf("nowPlayingSettingsAction"));
    QQuickItem* overlay = nullptr;
    QQuickItem* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        overlay = find("compact-wide-settings");
        list = find("nowPlayingSettingsList");
        return overlay && list && overlay->property("value").toDouble() == 1.0 && list->height() > 100;
    }));
    QQuickItem* sheet = find("compact-wide-now-playing-panel");
    QQuickItem* header = find("compactWideSheetHeader");
    QQuickItem* back = find("compactWideSheetBack");
    QQuickItem* divider = find("compactWideSheetDivider");
    QQuickItem* title = find("compactWideSheetTitle");
    ASSERT_TRUE(sheet && header && back && divider && title);
    // Brings each item's rectangle into the sheet's coordinates, so that items with different
    // parents can be compared directly.
    const auto inSheet = [&](QQuickItem* item) { return item->mapRectToItem(sheet, QRectF(0, 0, item->width(), item->height())); };
    // The back button is the header's first item, 8 in; the line follows 8 under it.
    EXPECT_NEAR(inSheet(back).left() - inSheet(header).left(), 8, 0.5);
    EXPECT_NEAR(inSheet(header).bottom() - inSheet(back).bottom(), 8, 0.5);
    EXPECT_NEAR(inSheet(divider).top(), inSheet(header).bottom(), 0.5);
    EXPECT_DOUBLE_EQ(divider->height(), 1);
    EXPECT_TRUE(divider->isVisible());
    EXPECT_NEAR(inSheet(sheet).right() - inSheet(title).right(), 12, 0.5);
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(title, true));
    // Size and weight are taken from the theme's style, so a change of that style does not need
    // new numbers here.
    EXPECT_EQ(title->property("font").value<QFont>().pixelSize(), theme->text()->titleMedium().pixelSize());
    EXPECT_EQ(title->property("font").value<QFont>().weight(), theme->text()->titleMedium().weight());

    // The panel's insets: 8 on the sides and the top, 12 at the end.
    const struct {
        const char* side;
        double inset;
    } insets[] = {{"leftMargin", 8}, {"topMargin", 8}, {"rightMargin", 8}, {"bottomMargin", 12}};
    for (const auto& i : insets) {
        EXPECT_EQ(list->property(i.side).toDouble(), i.inset) << i.side;
    }
    QQuickItem* firstRow = find("nowPlayingSetting-rating");
    // The first tile depends on what is known about the song: "s1" has no library row here, so the
    // lyrics tile may lead the list in place of the rating.
    if (firstRow == nullptr) {
        firstRow = find("nowPlayingSetting-lyrics");
    }
    ASSERT_NE(firstRow, nullptr);
    EXPECT_NEAR(firstRow->mapToItem(list, QPointF(0, 0)).x(), 8, 0.5);
    // The row fills the list between its side margins, 8 on the left and 8 on the right.
    EXPECT_NEAR(firstRow->width(), list->width() - 16, 0.5);

    // Half way up it is already at the ease-out of full opacity.
    overlay->setProperty("value", 0.25);
    EXPECT_NEAR(sheet->opacity(), 0.6846, 0.002);
    // Put back to fully up, as the pull below takes the handle's place from the sheet.
    overlay->setProperty("value", 1.0);

    // A quick downward pull by its handle springs it away.
    QSignalSpy springing(overlay, SIGNAL(springingChanged()));
    const QPoint handle = sheet->mapToScene(QPointF(sheet->width() / 2, 10)).toPoint();
    QTest::mousePress(quickWindow_, Qt::LeftButton, {}, handle);
    for (int i = 1; i <= 8; ++i) {
        QTest::mouseMove(quickWindow_, handle + QPoint(0, 10 * i), 10);
    }
    QTest::mouseRelease(quickWindow_, Qt::LeftButton, {}, handle + QPoint(0, 80), 10);
    // The spring has to be running by the release itself, so the signal is checked without a wait;
    // the sheet's end is then awaited.
    EXPECT_FALSE(springing.isEmpty()) << "the fling runs the spring";
    EXPECT_TRUE(waitUntil([&] { return find("compact-wide-overlay-none") != nullptr; }));
}

// The settings panel beside the split player keeps its equalizer card 4 in
// from the list's edges; the settings sheet of the single column is the
// application's sheet, its card 12 in.
TEST_F(NowPlayingScreenTest, TheSettingsPanelAndSheetTakeTheirInsetsAndShape)
{
    enterShell(true);
    publish(queue({"s1", "s2"}, 0));
    // This width puts the quick buttons outside the transport row, so the equalizer's card is part
    // of the panel.
    screenAt(1000, 800);
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && !body()->quickButtonsInline(); }));
    body()->pressSettings();
    QQuickItem* card = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        card = in(QStringLiteral("nowPlayingSetting-eqQuickCard"));
        return card && card->width() > 100 && card->isVisible();
    })) << "the Sound section's equalizer card";
    // The card's visible part is the first child of its row, and its position there is the inset.
    // A row without children gives -1, which cannot pass for 4.
    auto cardInset = [](QQuickItem* row) {
        QQuickItem* inner = row->childItems().value(0);
        return inner ? inner->x() : -1;
    };
    QQuickItem* list = in(QStringLiteral("nowPlayingSettingsList"));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->property("leftMargin").toDouble(), 8);
    // Two distances add up: the list's margin of 8 and the card's own 4 place it 12 from the
    // list's edge.
    EXPECT_EQ(cardInset(card), 4);
    EXPECT_EQ(card->childItems().value(0)->y(), 4);

    screenAt(560, 900);
    // The new size replaces the panel beside the player by a sheet, so the settings are opened
    // again once the split arrangement is gone.
    ASSERT_TRUE(waitUntil([&] { return body() != nullptr && body()->arrangement() != NowPlayingArrangement::split; }));
    body()->pressSettings();
    QQuickItem* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (panel = in(QStringLiteral("nowPlayingSettingsSheetPanel"))) != nullptr; }));
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(panel, true));
    // Radius and colour are compared with the theme's values for sheets, which ties this sheet to
    // the look of the application's others.
    EXPECT_EQ(panel->property("radius").toDouble(), theme->data()->sheetRadius());
    EXPECT_EQ(panel->property("color").value<QColor>(), theme->colors()->sheetBackground());
    QQuickItem* squareEnd = test::findItem(panel, QStringLiteral("nowPlayingSettingsSheetSquareEnd"));
    ASSERT_NE(squareEnd, nullptr);
    // A piece that reaches the panel's bottom covers its rounded lower corners, so the sheet meets
    // the window's edge without a curve.
    EXPECT_NEAR(squareEnd->y() + squareEnd->height(), panel->height(), 0.5) << "square at the window's edge";
    QQuickItem* sheetList = in(QStringLiteral("nowPlayingSettingsSheet"));
    ASSERT_NE(sheetList, nullptr);
    // Here the list has no side margin of its own, unlike the panel's 8, so any inset of its tiles
    // comes from the tiles.
    EXPECT_EQ(sheetList->property("leftMargin").toDouble(), 0);
}

} // namespace
} // namespace tarlo
