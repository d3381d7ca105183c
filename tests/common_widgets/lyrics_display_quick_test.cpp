// The lyrics view in an offscreen Qt Quick window: the real list follows
// the active line, taps seek, the wheel pauses following, and server texts
// stay text.

#include "app/qml_types/qml_types.h"
#include "app/quick_items.h"
#include "common_widgets/lyrics_display_state.h"
#include "features/server/fake_reachability_inputs.h"
#include "support/loopback_http_server.h"
#include "theme/icon_set.h"
#include "theme/theme_object.h"

#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>
#include <QVariantAnimation>

#include <algorithm>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

LyricsList manyLines(int count)
{
    StructuredLyrics set;
    for (int i = 0; i < count; ++i) {
        set.line.append(LyricLine{qint64(i) * 1000, std::nullopt, QStringLiteral("Line number %1").arg(i)});
    }
    LyricsList lyrics;
    lyrics.structuredLyrics.append(set);
    return lyrics;
}

// Runs the real QML page in a window, but on a fake clock: the pause before following resumes
// passes when a test advances timers_, while frames and list movement still run in real time
// through the event loop. A test feeds inputs with feed(), acts through window events, and then
// reads both state_ and the items the page built.
class LyricsDisplayWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The scene graph picks its backend when it is first used, so this has to be set before a
        // window exists. The suite setup runs before the first fixture, and with it view_, is
        // constructed.
        qputenv("QT_QUICK_BACKEND", "software");
        qml_register_types_Tarlo();
    }

    void SetUp() override
    {
        // The tests compute expected font sizes with baseFontSize(800), so this width and those
        // calls must change together. The events sent to the point (400, 300) also rely on this
        // size, of which it is the centre.
        view_.resize(800, 600);
        view_.setResizeMode(QQuickView::SizeRootObjectToView);
        view_.setSource(QUrl(QStringLiteral("qrc:/tarlo/qml/LyricsDisplay.qml")));
        ASSERT_EQ(view_.status(), QQuickView::Ready) << view_.errors().value(0).toString().toStdString();
        // The state object lives in the page's own object tree. The pointer is borrowed and stays
        // valid as long as the root object of view_ does.
        state_ = view_.rootObject()->findChild<LyricsDisplayState*>(QStringLiteral("lyricsDisplayState"));
        ASSERT_NE(state_, nullptr);
        // Installed before the first feed, so that the resume delay is counted on the fake clock
        // from the start.
        state_->setTimerSource(timers_);
        view_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    }

    // Each call hands over a complete set of inputs, so an attribution left out is gone from the
    // new set. Seeks requested by the page end up in seeks_ in the order they arrive.
    void feed(LyricsList lyrics, qint64 positionMs, std::optional<QString> attribution = std::nullopt)
    {
        state_->update(LyricsDisplayInputs{
            .lyrics = std::move(lyrics),
            .position = std::chrono::milliseconds(positionMs),
            .onSeek = [this](std::chrono::microseconds at) { seeks_.push_back(at); },
            .attribution = std::move(attribution),
        });
    }

    QQuickItem* find(const QString& name) const { return test::findItem(view_.rootObject(), name); }
    QQuickItem* list() const { return find(QStringLiteral("lyricsLines")); }
    // The attribution footer counts as a row after the last line: with four lines it is row 4. The
    // result is null while the list has not built that row, so callers wait for it first.
    QQuickItem* row(int index) const { return find(QStringLiteral("lyricsLine_%1").arg(index)); }
    QVariantAnimation* animation() const
    {
        return state_->findChild<QVariantAnimation*>(QStringLiteral("lyricsScrollAnimation"));
    }
    // Where a row's leading edge lies in the list's viewport, as a fraction.
    double leadingEdge(int index) const
    {
        QQuickItem* item = row(index);
        if (!item) {
            // Far outside the range of a visible row, so a missing row makes a comparison with 0.4
            // fail, or a wait go on, without touching a null item.
            return -100;
        }
        // Both y and contentY are in the list's content coordinates. With a list 600 high, a row
        // at y 3000 and contentY 2760 give 240 / 600 = 0.4.
        return (item->y() - list()->property("contentY").toDouble()) / list()->height();
    }
    bool waitUntil(const std::function<bool()>& condition)
    {
        // Frames come when the window renders; this waits for them, not for a time.
        return QTest::qWaitFor([&] { return condition(); }, 10'000);
    }
    // One notch that moves the list towards later lines. Without a phase it is a plain mouse
    // wheel; begin, update and end phases mark a trackpad gesture. sendEvent delivers it before
    // returning, so the state can be checked right after the call.
    void wheel(Qt::ScrollPhase phase = Qt::NoScrollPhase)
    {
        const QPointF at(400, 300);
        QWheelEvent event(at, view_.mapToGlobal(at), QPoint(0, -60), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QCoreApplication::sendEvent(&view_, &event);
    }
    // A follow animation runs; finished, it leaves the line at 40 %.
    void finishFollowTo(int line)
    {
        ASSERT_NE(animation(), nullptr);
        ASSERT_EQ(animation()->state(), QAbstractAnimation::Running);
        // Jumps to the end of the 300 ms, so the test does not depend on real time. The animation
        // must still be running here, which is why the assertion above comes first.
        animation()->setCurrentTime(300);
        EXPECT_NEAR(leadingEdge(line), 0.4, 0.01);
    }
    void pinch(Qt::NativeGestureType type)
    {
        const QPointF at(400, 300);
        // The value is the change in scale, so it is set for the zoom step and left at 0 for begin
        // and end.
        QNativeGestureEvent event(type, QPointingDevice::primaryPointingDevice(), 2, at, at, view_.mapToGlobal(at),
                                  type == Qt::ZoomNativeGesture ? 0.1 : 0.0, QPointF());
        QCoreApplication::sendEvent(&view_, &event);
    }
    void click(QQuickItem* item)
    {
        // The click goes through the window as a real one would, so the item must lie inside the
        // viewport; otherwise something else, or nothing, receives it.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(&view_, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    }

    std::shared_ptr<test::FakeTimerSource> timers_ = std::make_shared<test::FakeTimerSource>();
    QQuickView view_;
    LyricsDisplayState* state_ = nullptr;
    std::vector<std::chrono::microseconds> seeks_;
};

TEST_F(LyricsDisplayWindow, TheActiveLineSitsAtFortyPercentAndFollowsThePosition)
{
    feed(manyLines(60), 30'000);
    ASSERT_TRUE(waitUntil([&] { return row(30) && std::abs(leadingEdge(30) - 0.4) < 0.01; }))
        << "after the first frame the list jumps to the active line";
    EXPECT_EQ(state_->activeLineIndex(), 30);
    QQuickItem* text = find(QStringLiteral("lyricsLineText_30"));
    ASSERT_NE(text, nullptr);
    // The expected size comes from the same function the page's state offers, so the test fixes
    // the relation of the sizes (the active line is 2 pixels larger) and not a number.
    const int base = LyricsDisplayState::baseFontSize(800);
    EXPECT_EQ(text->property("font").value<QFont>().pixelSize(), base + 2);
    EXPECT_EQ(text->property("font").value<QFont>().weight(), QFont::Bold);
    QQuickItem* inactive = find(QStringLiteral("lyricsLineText_29"));
    EXPECT_EQ(inactive->property("font").value<QFont>().pixelSize(), base);
    const ColorScheme& scheme = ThemeData::fallback()->theme().scheme;
    EXPECT_EQ(text->property("color").value<QColor>(), qcolorOf(scheme.primary));
    EXPECT_EQ(inactive->property("color").value<QColor>(), qcolorOf(scheme.onSurface));
    EXPECT_DOUBLE_EQ(inactive->opacity(), 0.6);
    EXPECT_DOUBLE_EQ(text->opacity(), 1.0);

    // The next line: an animation of 300 ms that ends with that line at 40 %.
    feed(manyLines(60), 31'000);
    ASSERT_NE(animation(), nullptr);
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(animation()->duration(), 300);
    EXPECT_EQ(animation()->easingCurve().type(), QEasingCurve::InOutCubic);
    // The flag tells the list's own movement from the user's. It has to fall as soon as the
    // animation ends, or a later scroll by the user could be taken for the animation's.
    EXPECT_TRUE(state_->programmaticScroll());
    animation()->setCurrentTime(300);
    EXPECT_FALSE(state_->programmaticScroll());
    EXPECT_NEAR(leadingEdge(31), 0.4, 0.01);

    // A far jump: the target row is not built yet when the animation starts.
    feed(manyLines(60), 5'000);
    // Stops half way, so the list moves near the target and builds rows there before the final
    // position is checked. The time must stay below 300, because finishFollowTo expects a running
    // animation.
    animation()->setCurrentTime(150);
    finishFollowTo(5);

    // The first line can reach the mark too.
    feed(manyLines(60), 0);
    // This needs room above the first row: with that row at y 0 and a list 600 high, contentY has
    // to become -240.
    finishFollowTo(0);
}

TEST_F(LyricsDisplayWindow, TapsSeekOnTimedLinesOnly)
{
    LyricsList lyrics = manyLines(3);
    // Rows 0 to 2 now have a start time, row 3 has none and row 4 is the footer.
    lyrics.structuredLyrics[0].line.append(LyricLine{std::nullopt, std::nullopt, QStringLiteral("untimed")});
    feed(lyrics, 0, QStringLiteral("Lyrics by LRCLIB"));
    ASSERT_TRUE(waitUntil([&] { return row(4) != nullptr && row(3) != nullptr; }));
    // The two rows that must not seek are clicked first, so an empty seeks_ speaks for both of
    // them.
    click(row(3)); // untimed
    click(row(4)); // the footer
    EXPECT_TRUE(seeks_.empty());
    click(row(2));
    EXPECT_EQ(seeks_, std::vector<std::chrono::microseconds>{2000ms});
    EXPECT_EQ(find(QStringLiteral("lyricsAttribution"))->property("text").toString(),
              QStringLiteral("Lyrics by LRCLIB"));
}

TEST_F(LyricsDisplayWindow, TheWheelPausesFollowingAndTheButtonOrTheTimerResumes)
{
    feed(manyLines(60), 30'000);
    ASSERT_TRUE(waitUntil([&] { return row(30) && std::abs(leadingEdge(30) - 0.4) < 0.01; }));
    QQuickItem* button = find(QStringLiteral("lyricsRecenterButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isVisible());

    // Read before the wheel event, since the list may begin to move as soon as the event is
    // delivered.
    const double before = list()->property("contentY").toDouble();
    wheel();
    EXPECT_FALSE(state_->autoFollow());
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(state_->resumePending());
    // Watched, not taken: the list still scrolls by the wheel.
    ASSERT_TRUE(waitUntil([&] {
        return list()->property("contentY").toDouble() != before && !list()->property("moving").toBool();
    }));
    EXPECT_DOUBLE_EQ(button->property("radius").toDouble(), button->height() / 2) << "rounded: a stadium";

    click(button);
    EXPECT_TRUE(state_->autoFollow());
    // The position was not fed again, so following returns to the line of the last feed.
    finishFollowTo(30);

    // A trackpad gesture: paused until it ends, then 2.5 s.
    wheel(Qt::ScrollBegin);
    wheel(Qt::ScrollUpdate);
    EXPECT_TRUE(state_->trackpadGesture());
    // Twice the resume delay passes while the gesture is open, and following stays paused. The 2.5
    // s count from the end of the gesture, not from its last movement.
    timers_->advance(5s);
    EXPECT_FALSE(state_->autoFollow());
    wheel(Qt::ScrollEnd);
    timers_->advance(2500ms);
    EXPECT_TRUE(state_->autoFollow());
    finishFollowTo(30);

    // A pinch on the trackpad likewise.
    pinch(Qt::BeginNativeGesture);
    pinch(Qt::ZoomNativeGesture);
    EXPECT_TRUE(state_->trackpadGesture());
    EXPECT_FALSE(state_->autoFollow());
    timers_->advance(5s);
    pinch(Qt::EndNativeGesture);
    EXPECT_FALSE(state_->trackpadGesture());
    timers_->advance(2500ms);
    EXPECT_TRUE(state_->autoFollow());
}

TEST_F(LyricsDisplayWindow, ADragTakesTheListFromTheAnimationAndFollowingComesBackAfterIt)
{
    feed(manyLines(60), 30'000);
    ASSERT_TRUE(waitUntil([&] { return row(30) && std::abs(leadingEdge(30) - 0.4) < 0.01; }));
    // Left unfinished on purpose, so that the drag meets a running animation.
    feed(manyLines(60), 31'000);
    ASSERT_EQ(animation()->state(), QAbstractAnimation::Running);

    QTest::mousePress(&view_, Qt::LeftButton, Qt::NoModifier, QPoint(400, 400));
    // Ten moves of 20 pixels, 200 in all. The list takes over the mouse once the drag threshold is
    // passed, so a single small move would still count as a press on a row.
    for (int y = 380; y >= 200; y -= 20) {
        QTest::mouseMove(&view_, QPoint(400, y));
    }
    EXPECT_TRUE(list()->property("dragging").toBool());
    EXPECT_EQ(animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_FALSE(state_->autoFollow());
    EXPECT_TRUE(state_->userScrolling());
    EXPECT_FALSE(state_->programmaticScroll());
    QTest::mouseRelease(&view_, Qt::LeftButton, Qt::NoModifier, QPoint(400, 200));
    // The release can leave the list flicking. The user's scrolling ends, and the resume delay
    // begins, when it has come to rest.
    ASSERT_TRUE(waitUntil([&] { return !list()->property("moving").toBool(); }));
    EXPECT_FALSE(state_->userScrolling());
    EXPECT_TRUE(seeks_.empty()) << "a drag is no tap";
    ASSERT_TRUE(state_->resumePending());

    // One millisecond short of the delay and then the last one, which pins the limit to exactly
    // 2500 ms.
    timers_->advance(2499ms);
    EXPECT_FALSE(state_->autoFollow());
    timers_->advance(1ms);
    EXPECT_TRUE(state_->autoFollow());
    finishFollowTo(31);
}

TEST_F(LyricsDisplayWindow, TheButtonOutlineFollowsTheCornerStyle)
{
    ThemeInputs inputs;
    inputs.corners = TarloCornerStyle::square;
    ThemeData square(std::make_shared<const TarloTheme>(buildLightTheme(0xFF3366CCu, inputs)));
    // The last argument creates the attached theme object if the root item has none yet.
    auto* attached = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(view_.rootObject(), true));
    ASSERT_NE(attached, nullptr);
    attached->setData(&square);
    feed(manyLines(10), 5'000);
    ASSERT_TRUE(waitUntil([&] { return row(5) != nullptr; }));
    // Scrolling by hand brings up the recentre button, whose outline is checked below.
    wheel();
    QQuickItem* button = find(QStringLiteral("lyricsRecenterButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_DOUBLE_EQ(button->property("radius").toDouble(), 3.0) << "a quarter of 12, at least 2";
    QQuickItem* icon = find(QStringLiteral("lyricsRecenterIcon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("name").toString(), QStringLiteral("my_location"));
    EXPECT_EQ(icon->property("text").toString(), IconSet::glyph(QStringLiteral("my_location")));
    EXPECT_DOUBLE_EQ(icon->property("size").toDouble(), 20.0);
    // The theme data is a local of this test while the view belongs to the fixture and outlives
    // it, so the pointer has to be taken back before the test returns.
    attached->resetData();
}

TEST_F(LyricsDisplayWindow, PlainAndEmptyPages)
{
    LyricsList plain;
    plain.value = QStringLiteral("first verse\nsecond verse");
    feed(plain, 0);
    QQuickItem* text = find(QStringLiteral("lyricsPlainText"));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->property("text").toString(), QStringLiteral("first verse\nsecond verse"));
    // Plain text replaces the list page altogether: the list is gone from the item tree, not
    // merely hidden.
    EXPECT_EQ(find(QStringLiteral("lyricsLines")), nullptr);

    LyricsDisplayInputs none{.onSeek = [](std::chrono::microseconds) {}};
    // The same inputs are sent twice with just this flag changed, so the difference between the
    // two messages comes from the flag alone.
    none.instrumental = true;
    state_->update(none);
    ASSERT_NE(find(QStringLiteral("lyricsEmptyText")), nullptr);
    EXPECT_EQ(find(QStringLiteral("lyricsEmptyText"))->property("text").toString(), QStringLiteral("Instrumental"));
    none.instrumental = false;
    state_->update(none);
    EXPECT_EQ(find(QStringLiteral("lyricsEmptyText"))->property("text").toString(),
              QStringLiteral("No Lyrics Available"));
}

// The lines, the plain page and the footer grow with the user's text scale
// as the theme's styles do.
TEST_F(LyricsDisplayWindow, LinesPagesAndFooterFollowTheTextScale)
{
    auto* theme = qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(view_.rootObject(), true));
    ASSERT_NE(theme, nullptr);
    theme->setTextScale(2);
    const int base = LyricsDisplayState::baseFontSize(800);
    feed(manyLines(3), 1000, QStringLiteral("Lyrics by someone"));
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("lyricsLineText_1")) && find(QStringLiteral("lyricsLineText_0")); }));
    const auto sizeOf = [&](const char* name) {
        QQuickItem* item = find(QString::fromLatin1(name));
        // A missing item gives -1, which fails the comparison instead of dereferencing null.
        return item ? item->property("font").value<QFont>().pixelSize() : -1;
    };
    // The 2 extra pixels of the active line are scaled too: with a base of 20 it would be 44, not
    // 42.
    EXPECT_EQ(sizeOf("lyricsLineText_1"), 2 * (base + 2)) << "the active line";
    EXPECT_EQ(sizeOf("lyricsLineText_0"), 2 * base);
    ASSERT_TRUE(waitUntil([&] { return find(QStringLiteral("lyricsAttribution")) != nullptr; }));
    EXPECT_EQ(sizeOf("lyricsAttribution"), 22) << "label-small at twice its size";

    LyricsList plain;
    plain.value = QStringLiteral("first verse");
    feed(plain, 0);
    // The limits apply before the scale: a base of 16 gives 14, raised to 15 and then doubled to
    // 30, and the largest possible result is 56.
    EXPECT_EQ(sizeOf("lyricsPlainText"), 2 * std::clamp(base - 2, 15, 28));
}

TEST_F(LyricsDisplayWindow, MarkupInServerTextsIsShownAsTextAndNothingIsFetched)
{
    // Records what it is asked for. The markup names an image on this server, so a text item that
    // treated it as rich text would show up as a request.
    test::LoopbackHttpServer server([](const auto&) { return test::LoopbackHttpServer::Response{}; });
    const QString markup = QStringLiteral("<img src='http://127.0.0.1:%1/x'>").arg(server.port());
    LyricsList lyrics = manyLines(2);
    lyrics.structuredLyrics[0].line[1].value = markup;
    feed(lyrics, 1000, markup);
    ASSERT_TRUE(waitUntil([&] { return row(1) != nullptr && row(2) != nullptr; }));
    LyricsDisplayInputs plain{.onSeek = [](std::chrono::microseconds) {}};
    plain.lyrics.value = markup;
    plain.sourceLabel = markup;
    const auto texts = {QStringLiteral("lyricsLineText_1"), QStringLiteral("lyricsAttribution")};
    for (const QString& name : texts) {
        QQuickItem* item = find(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << name.toStdString();
        EXPECT_EQ(item->property("text").toString(), markup);
    }
    // Forces a rendered frame while the list page is still there, as the update below replaces it
    // with the plain page.
    view_.grabWindow();
    state_->update(plain);
    for (const char* name : {"lyricsPlainText", "lyricsSourceLabel"}) {
        QQuickItem* item = find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText)) << name;
    }
    view_.grabWindow();
    // Gives requests still waiting in the event loop a chance to reach the server before the list
    // of them is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(server.requests().isEmpty());
}

} // namespace
} // namespace tarlo
