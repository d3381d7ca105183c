// The now-playing pieces in an offscreen window: the seek slider reports
// its press, moves and release; the volume slider shows its drag and its
// bubble; the info grid, the recovery sheet and Track Info load.

#include "app/quick_items.h"
#include "app/root/tarlo_app_state.h"
#include "common_widgets/now_playing_artwork_image.h"
#include "support/task_runner.h"

#include <QBuffer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QTest>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using test::findItem;
using test::waitUntil;

// Loads QML snippets into a 480 by 320 offscreen window and drives them with synthetic mouse
// events or direct setter calls, then checks properties and grabbed pixels. A test starts with
// open(), which fills window_; find() and at() read from it and are useless before that. Where a
// component wants a model, the snippet declares a plain QtObject named fake that records the calls
// it gets, and the test reads those records back as properties. The artwork tests also install a
// loader and a cache shared by the whole class, before open(), and take them away at the end.
class NowPlayingPiecesWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Qt Quick picks its scene graph backend when the first window needs one, so the variable
        // has to be set before a test opens a window.
        qputenv("QT_QUICK_BACKEND", "software");
        registerRootTypes();
    }
    void open(const QString& body)
    {
        QString error;
        window_ = test::loadTestWindow(engine_, body, 480, 320, QStringLiteral("white"), &error);
        ASSERT_TRUE(window_) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    QQuickItem* find(const QString& name) const { return findItem(window_->contentItem(), name); }
    // Gives a point fx of the way along the item and halfway down it, in the scene coordinates
    // that the mouse events use. For an item 400 wide, 0.25 is 100 px from its left edge. Rounding
    // to whole pixels is one reason why the slider checks allow a tolerance.
    QPoint at(QQuickItem* item, double fx) const
    {
        return item->mapToScene(QPointF(item->width() * fx, item->height() / 2)).toPoint();
    }

    // Declared before window_ so that it is destroyed after it: the objects in the window still
    // need their engine while they are torn down.
    QQmlEngine engine_;
    std::unique_ptr<QQuickWindow> window_;
};

TEST_F(NowPlayingPiecesWindow, TheSeekSliderReportsADragAndItsRelease)
{
    open(QStringLiteral(R"(
QtObject {
    id: fake
    objectName: "fake"
    property real value: 1000
    property real maximum: 100000
    property real secondaryValue: 40000
    property real aheadStart: 50000
    property real aheadEnd: 70000
    property string elapsedText: "0:01"
    property string durationText: "1:40"
    property string accessibleValue: "0:01 of 1:40"
    property int moves: 0
    property real released: -1
    function dragChanged(v) { moves += 1; value = v }
    function dragEnded(v) { released = v }
    function stepForward() {}
    function stepBackward() {}
}
NowPlayingSeekBar { width: 400; model: fake }
)"));
    // The fake is a QtObject and not an item, so find(), which returns items, cannot reach it;
    // findChild walks the QObject tree instead.
    QObject* fake = window_->findChild<QObject*>(QStringLiteral("fake"));
    ASSERT_NE(fake, nullptr);
    QQuickItem* slider = find(QStringLiteral("nowPlayingSeekSlider"));
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(find(QStringLiteral("nowPlayingSeekDuration"))->property("text").toString(), QStringLiteral("1:40"));
    EXPECT_TRUE(find(QStringLiteral("nowPlayingSeekBuffered"))->isVisible());
    // The range cached ahead takes the slider's secondary colour, the buffered part's.
    EXPECT_EQ(find(QStringLiteral("nowPlayingSeekAheadRange"))->property("aheadColor").value<QColor>(),
              find(QStringLiteral("nowPlayingSeekBuffered"))->property("color").value<QColor>());
    QQuickItem* overlay = find(QStringLiteral("nowPlayingSeekThumbOverlay"));
    ASSERT_NE(overlay, nullptr);
    EXPECT_EQ(overlay->width(), 28);
    // Half the width of 28, which makes the overlay's ends fully round.
    EXPECT_EQ(overlay->property("radius").toDouble(), 14);
    EXPECT_EQ(overlay->opacity(), 0) << "no overlay at rest";
    // The press lands far from the stored value, which is 1000 of 100000 or 1 % of the range, so
    // the slider has to take a press away from its thumb.
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, at(slider, 0.25));
    // Several separate moves, since the test wants at least two reports. Adding 0.05 repeatedly is
    // inexact, but the release below names 0.5 itself, so the final value does not rest on whether
    // the last step is reached.
    for (double fx = 0.3; fx <= 0.5; fx += 0.05) {
        QTest::mouseMove(window_.get(), at(slider, fx));
    }
    EXPECT_GT(overlay->opacity(), 0) << "the thumb's overlay while dragged";
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, at(slider, 0.5));
    EXPECT_GE(fake->property("moves").toInt(), 2);
    // Half of the maximum of 100000. The margin of 3000 is 3 % of the range, room for pixel
    // rounding and for the track's inset.
    EXPECT_NEAR(fake->property("released").toDouble(), 50000, 3000);
}

TEST_F(NowPlayingPiecesWindow, TheVolumeSliderShowsItsDragNotTheStoredVolume)
{
    // The live handler answers each report by setting the stored value to 0.1, as a store that
    // lags or disagrees would. The end handler only records, so the stored value is still 0.1
    // after the release.
    open(QStringLiteral(R"(
DesktopVolumeSlider {
    id: volume
    objectName: "volume"
    key: "testVolume"
    value: 0.8
    property real live: -1
    property real ended: -1
    onLiveChange: function(v) { live = v; value = 0.1 }
    onChangeEnd: function(v) { ended = v }
}
)"));
    QQuickItem* volume = find(QStringLiteral("volume"));
    QQuickItem* slider = find(QStringLiteral("testVolume"));
    ASSERT_NE(slider, nullptr);
    // The snippet sets no width, so this is the component's own.
    EXPECT_DOUBLE_EQ(volume->width(), 188);
    QTest::mousePress(window_.get(), Qt::LeftButton, Qt::NoModifier, at(slider, 0.5));
    QTest::mouseMove(window_.get(), at(slider, 0.6));
    // The stored volume moved to 0.1 behind the drag; the thumb stays with the pointer.
    EXPECT_GT(slider->property("value").toDouble(), 0.5);
    EXPECT_TRUE(find(QStringLiteral("testVolumeBubble"))->isVisible());
    QTest::mouseRelease(window_.get(), Qt::LeftButton, Qt::NoModifier, at(slider, 0.6));
    EXPECT_GT(volume->property("ended").toDouble(), 0.5);
    // With the drag over nothing holds the thumb any more, and it goes back to the stored 0.1,
    // although the drag ended above 0.5.
    EXPECT_NEAR(slider->property("value").toDouble(), 0.1, 1e-9);
}

TEST_F(NowPlayingPiecesWindow, TheSheetsLoad)
{
    open(QStringLiteral(R"(
Item {
    anchors.fill: parent
    PlaybackRecoverySheet { objectName: "sheet" }
    MediaInfoDialog { objectName: "info" }
    NowPlayingInfoPanel { objectName: "panel" }
    NowPlayingInfoGrid { objectName: "grid"; width: 300 }
    PlaybackSpeedQuickButton { objectName: "speed" }
    NowPlayingEmbeddedVolumeControl { objectName: "embedded"; width: 300 }
}
)"));
    // The sheet and the dialog are not looked up by name; for them the check is that open() loaded
    // the whole snippet without an error.
    for (const char* name : {"panel", "grid", "speed", "embedded"}) {
        EXPECT_NE(find(QString::fromLatin1(name)), nullptr) << name;
    }
}

TEST_F(NowPlayingPiecesWindow, TheBackdropPaintsTheSurfaceOrTheTintIntoIt)
{
    // The fake's scrim is transparent and its colour functions hand back what they are given, so
    // the pixels below come from the surface and the tint alone.
    open(QStringLiteral(R"(
QtObject {
    id: fake
    objectName: "fake"
    property bool tintPainted: false
    property bool tintGradient: true
    property color tintDecoration: Qt.rgba(1, 0, 0, 0.4)
    property bool artworkShown: false
    property bool hasAccent: false
    property color accent: "black"
    property string artworkSourceKey: ""
    function artworkAvailable(key, available) {}
    function scrimFor(base, primary, onSurface, surface, variant) { return "transparent" }
    function scrimBase(mean) { return mean }
    function darkBaseOr(surface) { return surface }
}
NowPlayingBackdrop { objectName: "backdrop"; anchors.fill: parent; model: fake }
)"));
    QObject* fake = window_->findChild<QObject*>(QStringLiteral("fake"));
    // Read from the item instead of written as a constant, so the expectations follow whatever
    // surface colour the theme has.
    const QColor surface = find(QStringLiteral("nowPlayingSurface"))->property("color").value<QColor>();
    const auto grabbed = [this] { return window_->grabWindow(); };
    QImage plain = grabbed();
    EXPECT_EQ(QColor(plain.pixel(240, 4)), surface);
    EXPECT_EQ(QColor(plain.pixel(240, 300)), surface);

    fake->setProperty("tintPainted", true);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("nowPlayingSurfaceTint"))->isVisible(); }));
    QImage tinted = grabbed();
    // The top: the tint over the surface; from 70 % down: the surface.
    const QColor top(tinted.pixel(240, 0));
    // Source-over blending with the tint's alpha of 0.4. A surface channel of 250 under a tint
    // channel of 0 gives 0 * 0.4 + 250 * 0.6 = 150.
    const auto expected = [&](int channel, int tint) { return int(tint * 0.4 + channel * 0.6); };
    EXPECT_NEAR(top.red(), expected(surface.red(), 255), 6);
    EXPECT_NEAR(top.green(), expected(surface.green(), 0), 6);
    EXPECT_NEAR(top.blue(), expected(surface.blue(), 0), 6);
    // Row 230 of 320, just past the 70 % mark at row 224, where the gradient has run out.
    const QColor low(tinted.pixel(240, int(320 * 0.72)));
    EXPECT_NEAR(low.red(), surface.red(), 3);
    EXPECT_NEAR(low.green(), surface.green(), 3);
    EXPECT_NEAR(low.blue(), surface.blue(), 3);

    // Flat: the blended colour, top to bottom.
    fake->setProperty("tintGradient", false);
    fake->setProperty("tintDecoration", QColor(40, 90, 160));
    // The tint is now opaque, so both pixels must match exactly. Each poll grabs a fresh frame,
    // because the colours reach the screen only with a new render.
    ASSERT_TRUE(waitUntil([&] {
        const QImage flat = grabbed();
        return QColor(flat.pixel(240, 0)) == QColor(40, 90, 160) && QColor(flat.pixel(240, 300)) == QColor(40, 90, 160);
    })) << "one colour over the whole surface";
}

TEST_F(NowPlayingPiecesWindow, TheSpeedButtonShowsAChangedSpeedAndOpensItsPanel)
{
    open(QStringLiteral(R"(
QtObject {
    id: fake
    property string label: "1.5\u00D7"
    property bool showsLabel: true
    property string tooltip: "Speed & Pitch: 1.50\u00D7 \u00B7 0.00 semitones"
    property bool primary: true
    property bool buttonEnabled: true
    property string summary: "1.50\u00D7 \u00B7 0.00 semitones"
    property bool resetEnabled: true
    property int resets: 0
    objectName: "fake"
    function reset() { resets += 1 }
}
PlaybackSpeedQuickButton { x: 200; y: 250; model: fake }
)"));
    QQuickItem* label = find(QStringLiteral("playbackSpeedQuickLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("1.5\u00D7"));
    QQuickItem* button = find(QStringLiteral("playbackSpeedQuickButton"));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, at(button, 0.5));
    // The panel may not exist until the click has been handled, so each poll looks it up again and
    // accepts null as not yet there.
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* panel = find(QStringLiteral("playbackAdjustmentQuickPanel"));
        return panel && panel->isVisible();
    }));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("playbackAdjustmentQuickReset")) != nullptr; }));
    QQuickItem* reset = find(QStringLiteral("playbackAdjustmentQuickReset"));
    QTest::mouseClick(window_.get(), Qt::LeftButton, Qt::NoModifier, at(reset, 0.5));
    QObject* fake = window_->findChild<QObject*>(QStringLiteral("fake"));
    // Counted instead of flagged, and polled because the click has to travel through the panel to
    // the model's reset().
    EXPECT_TRUE(waitUntil([&] { return fake->property("resets").toInt() == 1; }));
}

TEST_F(NowPlayingPiecesWindow, TheBlurredArtworkShowsItsKeyAndReportsAFailureOnce)
{
    int loads = 0;
    // The key is taken by value so that it lives in the coroutine's own frame. The counter is
    // captured by reference; the body never suspends, so it is touched only during the call.
    ArtworkBytesLoad bytes = [&loads](QString key) -> QCoro::Task<std::optional<QByteArray>> {
        ++loads;
        if (key != QLatin1String("id:good@600")) {
            co_return std::nullopt;
        }
        QImage image(600, 600, QImage::Format_RGB32);
        // A single flat colour survives PNG encoding and blurring unchanged, which lets the mean
        // be compared exactly below.
        image.fill(QColor(30, 160, 90));
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return encoded;
    };
    auto cache = std::make_shared<NowPlayingArtworkCache>();
    // The services are static and serve every artwork item, so they have to be in place before the
    // snippet creates one. The test keeps its own hold on the cache to look into it later.
    NowPlayingArtworkImage::setServices(bytes, cache);
    open(QStringLiteral(R"(
NowPlayingArtworkImage {
    objectName: "artwork"
    anchors.fill: parent
    property int failures: 0
    onArtworkAvailability: function(key, available) { if (!available) failures += 1 }
}
)"));
    auto* artwork = qobject_cast<NowPlayingArtworkImage*>(find(QStringLiteral("artwork")));
    ASSERT_NE(artwork, nullptr);
    artwork->setSourceKey(QStringLiteral("id:good@600"));
    ASSERT_TRUE(waitUntil([&] { return artwork->hasImage(); }));
    EXPECT_EQ(artwork->meanColour(), QColor(30, 160, 90));
    const QImage shown = window_->grabWindow();
    EXPECT_NEAR(QColor(shown.pixel(240, 160)).green(), 160, 3);

    artwork->setSourceKey(QStringLiteral("id:bad@600"));
    ASSERT_TRUE(waitUntil([&] { return artwork->property("failures").toInt() == 1; }));
    EXPECT_FALSE(artwork->hasImage());
    // With one load for each key this is 2: the good one and the failed one. Going back to the
    // good key must leave it at 2.
    const int before = loads;
    artwork->setSourceKey(QStringLiteral("id:good@600"));
    ASSERT_TRUE(waitUntil([&] { return artwork->hasImage(); }));
    EXPECT_EQ(loads, before) << "the cache kept the blurred image";
    // A new revision of the same cover: its own cache key, rendered anew from the same source.
    artwork->setArtworkKey(QStringLiteral("id:good:2:source"));
    ASSERT_TRUE(waitUntil([&] { return artwork->shownKey() == QLatin1String("id:good:2:source"); }));
    EXPECT_EQ(loads, before + 1);
    EXPECT_TRUE(cache->contains(QStringLiteral("id:good@600")) && cache->contains(QStringLiteral("id:good:2:source")));
    // Both setters run before any event is handled, so the state between them, the good source
    // without an artwork key, is not taken up by itself.
    artwork->setArtworkKey({});
    artwork->setSourceKey(QStringLiteral("id:bad@600"));
    // The keys are taken after the current events; a round trip through the
    // event queue lets that happen.
    QCoreApplication::processEvents();
    EXPECT_EQ(artwork->property("failures").toInt(), 1) << "a failed key is not tried again";
    EXPECT_EQ(loads, before + 1);
    // The loader refers to the local counter, so it must not stay installed once this test
    // returns.
    NowPlayingArtworkImage::setServices({}, nullptr);
}

// A new blurred image fades in over the one it replaces, which fades out
// beneath it; the first image shows at once.
TEST_F(NowPlayingPiecesWindow, ANewBlurredArtworkCrossFadesOverTheOldOne)
{
    // Red for the one key and green for any other. The two colours share no channel, so a pixel's
    // red and green tell how much of each image is showing.
    ArtworkBytesLoad bytes = [](QString key) -> QCoro::Task<std::optional<QByteArray>> {
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(key == QLatin1String("id:red@600") ? QColor(220, 0, 0) : QColor(0, 200, 0));
        QByteArray encoded;
        QBuffer buffer(&encoded);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        co_return encoded;
    };
    auto cache = std::make_shared<NowPlayingArtworkCache>();
    NowPlayingArtworkImage::setServices(bytes, cache);
    open(QStringLiteral(R"(
Rectangle {
    anchors.fill: parent
    color: "black"
    NowPlayingArtworkImage { objectName: "artwork"; anchors.fill: parent }
}
)"));
    auto* artwork = qobject_cast<NowPlayingArtworkImage*>(find(QStringLiteral("artwork")));
    ASSERT_NE(artwork, nullptr);
    // Grabs the window anew on every call, so it reflects the fade set just before. The point is
    // the middle of the 480 by 320 window.
    auto centre = [&] { return QColor(window_->grabWindow().pixel(240, 160)); };
    artwork->setSourceKey(QStringLiteral("id:green@600"));
    ASSERT_TRUE(waitUntil([&] { return artwork->hasImage(); }));
    EXPECT_EQ(artwork->fade(), 1) << "nothing to fade from";
    EXPECT_NEAR(centre().green(), 200, 3);

    artwork->setSourceKey(QStringLiteral("id:red@600"));
    ASSERT_TRUE(waitUntil([&] { return artwork->shownKey() == QLatin1String("id:red@600"); }));
    // Nothing in this snippet animates the fade, so it stays at 0 until the test moves it by hand.
    EXPECT_EQ(artwork->fade(), 0) << "the new image starts unseen";
    EXPECT_NEAR(centre().green(), 200, 3) << "over the old one";
    artwork->setFade(0.5);
    const QColor half = centre();
    // If both images are at half opacity over black, the old one gives green 200 * 0.5 = 100,
    // which the new one halves again to 50, with red at 220 * 0.5 = 110. The limits sit well below
    // these, so the exact curve is left open.
    EXPECT_GT(half.red(), 60);
    EXPECT_GT(half.green(), 30);
    artwork->setFade(1);
    const QColor done = centre();
    EXPECT_NEAR(done.red(), 220, 3);
    EXPECT_LE(done.green(), 3) << "the old image is gone";
    NowPlayingArtworkImage::setServices({}, nullptr);
}

} // namespace
} // namespace tarlo
