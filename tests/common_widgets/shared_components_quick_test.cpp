// The shared components in an offscreen window, driven by pointer and keys.

#include "app/root/tarlo_app_state.h"
#include "common_widgets/marquee_scroller.h"
#include "common_widgets/popover_layout.h"
#include "common_widgets/tarlo_haptics.h"
#include "common_widgets/text_entry_dialog_state.h"
#include "common/completer.h"
#include "routing/app_notice_controller.h"
#include "theme/theme_object.h"
#include "theme/icon_set.h"

#include "tests/common_widgets/shared_components_fixture.h"
#include "tests/app/quick_items.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/task_runner.h"
#include "tests/app/object_literals.h"

#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlExpression>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace tarlo {
namespace {

using test::waitUntil;

using test::SharedComponentsTest;

struct NoticeCase {
    const char* name;
    AppNoticeLevel level;
    bool withAction;
    const char* press;
    bool dismissed;
};

TEST_F(SharedComponentsTest, NoticeHostClosesByLevelAndShowsItsButtons)
{
    AppNoticeController notices;
    engine_.rootContext()->setContextProperty(QStringLiteral("controller"), &notices);
    LOAD(QStringLiteral(R"(AppNoticeHost { objectName: "notice"; anchors.fill: parent; notices: controller })"));
    const NoticeCase cases[] = {
        {"info: a tap dismisses", AppNoticeLevel::info, false, "noticeIcon", true},
        {"the action button dismisses, then acts", AppNoticeLevel::success, true, "noticeAction", true},
        {"error: a tap does nothing", AppNoticeLevel::error, false, "noticeIcon", false},
        {"error: its dismiss button closes it", AppNoticeLevel::error, false, "appNoticeDismissAction", true},
    };
    for (const NoticeCase& c : cases) {
        SCOPED_TRACE(c.name);
        notices.dismiss();
        int runs = 0;
        bool shownWhenRun = true;
        notices.show(QStringLiteral("Saved the playlist"), c.level, AppNoticeController::kDefaultDuration,
                     QStringLiteral("Undo"),
                     c.withAction ? std::function<void()>([&] {
                         shownWhenRun = notices.visible();
                         ++runs;
                     })
                                  : nullptr);
        ASSERT_TRUE(shown("notice"));
        settle();
        EXPECT_EQ(shown("noticeAction"), c.withAction);
        EXPECT_EQ(shown("appNoticeDismissAction"), c.level == AppNoticeLevel::error);
        auto* pill = item("noticePill");
        ASSERT_NE(pill, nullptr);
        EXPECT_NEAR(pill->y(), 12, 0.5) << "at the top, below the offset";
        click(c.press);
        EXPECT_EQ(!notices.visible(), c.dismissed);
        EXPECT_EQ(runs, c.withAction ? 1 : 0);
        if (c.withAction) {
            EXPECT_FALSE(shownWhenRun);
        }
    }
}

TEST_F(SharedComponentsTest, AnUpwardSwipeDismissesEvenAnErrorAndTextsStayPlainAndCut)
{
    AppNoticeController notices;
    engine_.rootContext()->setContextProperty(QStringLiteral("controller"), &notices);
    LOAD(QStringLiteral(R"(AppNoticeHost { objectName: "notice"; anchors.fill: parent; notices: controller })"));
    notices.show(QStringLiteral("First line\nsecond line\nthird line"), AppNoticeLevel::error);
    auto* text = item("noticeText");
    ASSERT_NE(text, nullptr);
    settle();
    EXPECT_EQ(text->property("textFormat").toInt(), int(Qt::PlainText));
    EXPECT_EQ(text->property("lineCount").toInt(), 2) << "cut after the second line";
    EXPECT_TRUE(text->property("truncated").toBool()) << "with an ellipsis";

    const QPoint start = centreOf(item("noticeIcon"));
    QTest::mousePress(window_.get(), Qt::LeftButton, {}, start);
    for (int dy = 5; dy <= 60; dy += 5) {
        QTest::mouseMove(window_.get(), start - QPoint(0, dy));
    }
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, start - QPoint(0, 60));
    EXPECT_FALSE(notices.visible());
}

TEST_F(SharedComponentsTest, AReplacedNoticeLeavesWhileTheNewOneComesInAndAtOnceUnderReducedMotion)
{
    AppNoticeController notices;
    engine_.rootContext()->setContextProperty(QStringLiteral("controller"), &notices);
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "animated");
        LOAD(QStringLiteral(R"(Item { anchors.fill: parent; Theme.reduceMotion: %1
            AppNoticeHost { objectName: "notice"; anchors.fill: parent; notices: controller } })")
                 .arg(reduced ? "true" : "false"));
        auto* host = item("notice");
        const auto pills = [&] {
            int count = 0;
            for (QQuickItem* child : host->childItems()) {
                count += child->inherits("QQuickRectangle") && child->isVisible() ? 1 : 0;
            }
            return count;
        };
        notices.show(QStringLiteral("Same text"), AppNoticeLevel::success);
        notices.show(QStringLiteral("Same text"), AppNoticeLevel::success);
        EXPECT_EQ(host->property("current").value<QQuickItem*>()->property("noticeId").toInt(), notices.noticeId());
        EXPECT_EQ(pills(), reduced ? 1 : 2) << "the first pill is still leaving";
        EXPECT_EQ(item("noticeText")->property("text").toString(), QStringLiteral("Same text"));
        notices.dismiss();
        EXPECT_EQ(shown("notice"), !reduced) << "visible while its last pill leaves";
        ASSERT_TRUE(waitUntil([&] { return !shown("notice"); }));
        notices.dismiss();
    }
}

TEST_F(SharedComponentsTest, MarkupInNoticesAndMarqueesIsTextAndNothingIsFetched)
{
    test::LoopbackHttpServer server([](const test::LoopbackHttpServer::Request&) {
        return test::LoopbackHttpServer::Response::json("{}");
    });
    const QString port = QString::number(server.port());
    const QString noticeMarkup = QStringLiteral("<img src='http://127.0.0.1:%1/notice'>").arg(port);
    const QString marqueeMarkup = QStringLiteral("<img src='http://127.0.0.1:%1/marquee'> a long title that slides").arg(port);
    AppNoticeController notices;
    engine_.rootContext()->setContextProperty(QStringLiteral("controller"), &notices);
    engine_.rootContext()->setContextProperty(QStringLiteral("marqueeMarkup"), marqueeMarkup);
    engine_.rootContext()->setContextProperty(
        QStringLiteral("controlMarkup"), QStringLiteral("<img src='http://127.0.0.1:%1/control'>").arg(port));
    LOAD(QStringLiteral(R"(
    AppNoticeHost { objectName: "notice"; anchors.fill: parent; notices: controller }
    MarqueeText { objectName: "title"; y: 300; width: 120; text: marqueeMarkup }
    Text { objectName: "control"; y: 400; visible: false; text: ""; textFormat: Text.RichText }
)"));
    notices.show(noticeMarkup, AppNoticeLevel::info);
    EXPECT_EQ(item("noticeText")->property("text").toString(), noticeMarkup);
    EXPECT_EQ(item("titleLine")->property("text").toString(), marqueeMarkup);
    window_->grabWindow();

    // The same markup as rich text is fetched: the server would have seen ours.
    item("control")->setProperty("text", engine_.rootContext()->contextProperty(QStringLiteral("controlMarkup")));
    item("control")->setVisible(true);
    window_->grabWindow();
    ASSERT_TRUE(waitUntil([&] { return !server.requests().isEmpty(); }));
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.path, QStringLiteral("/control"));
    }
}

TEST_F(SharedComponentsTest, TooltipShowsAfterItsDelayOnADisabledTargetAndAPressHidesIt)
{
    LOAD(QStringLiteral(R"(
    TarloTooltip { objectName: "tip"; x: 300; y: 300; message: "Unavailable Until Something Is Playing"
        Button { objectName: "target"; enabled: false; width: 80; height: 40; text: "Play" } }
)"));
    auto* tip = item("tip");
    ASSERT_NE(tip, nullptr);
    auto* showTimer = tip->findChild<QObject*>(QStringLiteral("tooltipShowTimer"));
    ASSERT_NE(showTimer, nullptr);
    const QPoint inside = centreOf(item("target"));

    QTest::mouseMove(window_.get(), inside);
    ASSERT_TRUE(waitUntil([&] { return showTimer->property("running").toBool(); })) << "hover reaches the wrapper";
    EXPECT_EQ(showTimer->property("interval").toInt(), 500);
    QTest::mouseMove(window_.get(), QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return !showTimer->property("running").toBool(); }));
    EXPECT_FALSE(tip->property("shown").toBool()) << "left before 500 ms: nothing";

    QTest::mouseMove(window_.get(), inside);
    ASSERT_TRUE(waitUntil([&] { return showTimer->property("running").toBool(); }));
    QMetaObject::invokeMethod(showTimer, "triggered");
    ASSERT_TRUE(tip->property("shown").toBool());
    auto* bubble = item("tarlo-tooltip-bubble");
    ASSERT_NE(bubble, nullptr);
    EXPECT_EQ(item("tarlo-tooltip-bubbleText")->property("text").toString(),
              QStringLiteral("Unavailable Until Something Is Playing"));
    EXPECT_EQ(item("tarlo-tooltip-bubbleText")->property("textFormat").toInt(), int(Qt::PlainText));
    const QRectF target = item("target")->mapRectToScene(QRectF(0, 0, 80, 40));
    EXPECT_LE(bubble->mapRectToScene(QRectF(0, 0, bubble->width(), bubble->height())).bottom(), target.top())
        << "above the target when it fits";
    EXPECT_LE(bubble->width(), 280);

    QTest::mousePress(window_.get(), Qt::LeftButton, {}, inside);
    EXPECT_FALSE(tip->property("shown").toBool()) << "a press hides";
    QTest::mouseRelease(window_.get(), Qt::LeftButton, {}, inside);
}

struct MarqueeCase {
    const char* name;
    const char* props;
    bool scrolls;
};

TEST_F(SharedComponentsTest, MarqueeScrollsOnlyAnOverflowingLineAndMovesTowardTheStart)
{
    const QString longText = QStringLiteral("A title far too long to fit in a narrow box");
    const MarqueeCase cases[] = {
        {"overflowing", "width: 120", true},
        {"fits", "width: 2000", false},
        {"scrolling off", "width: 120; scrolling: false", false},
        {"two lines allowed", "width: 120; maximumLineCount: 2", false},
        {"reduced motion", "width: 120; Theme.reduceMotion: true", false},
        {"right to left", "width: 120; LayoutMirroring.enabled: true", true},
    };
    for (const MarqueeCase& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD(QStringLiteral(R"(MarqueeText { objectName: "title"; text: "%1"; %2 })")
                 .arg(longText, QString::fromLatin1(c.props)));
        auto* marquee = item("title");
        ASSERT_NE(marquee, nullptr);
        EXPECT_EQ(marquee->property("scrolls").toBool(), c.scrolls);
        if (!c.scrolls) {
            EXPECT_TRUE(shown("titleLine"));
            continue;
        }
        auto* scroller = marquee->findChild<MarqueeScroller*>();
        ASSERT_NE(scroller, nullptr);
        qint64 now = 0;
        scroller->setClock([&] { return now; });
        const double textWidth = marquee->property("textWidth").toDouble();
        EXPECT_DOUBLE_EQ(scroller->scrollExtent(), textWidth - 120);
        EXPECT_TRUE(shown("titleLine")) << "resting at the start";
        now += 2750;
        scroller->tick();
        const double offset = scroller->offset();
        EXPECT_NEAR(offset, 35, 0.5);
        EXPECT_TRUE(shown("titleMoving"));
        EXPECT_FALSE(shown("titleLine"));
        const double x = item("titleMoving")->x();
        if (QString::fromLatin1(c.name) == QStringLiteral("right to left")) {
            EXPECT_NEAR(x, 120 - textWidth + offset, 0.01) << "moves to the right";
        } else {
            EXPECT_NEAR(x, -offset, 0.01) << "moves to the left";
        }
        marquee->setVisible(false);
        EXPECT_FALSE(scroller->running()) << "nothing animates off screen";
    }
}

TEST_F(SharedComponentsTest, ContextMenuIsClampedRaisesItsScrimAndAnswersAfterTheFade)
{
    LOAD(QStringLiteral(R"(DesktopContextMenu { objectName: "menuHost" })"), 800, 600);
    auto* host = item("menuHost");
    ASSERT_NE(host, nullptr);
    QSignalSpy finished(host, SIGNAL(finished(QVariant)));
    const QVariantList entries{QVariantMap{{"text", "Play Next"}, {"value", "next"}, {"objectName", "menuNext"},
                                           {"icon", "queue_play_next"}},
                               QVariantMap{{"divider", true}},
                               QVariantMap{{"text", "Add to Queue"}, {"value", "queue"}, {"objectName", "menuQueue"}}};
    const QPointF global = window_->contentItem()->mapToGlobal(QPointF(798, 100));
    QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, entries), Q_ARG(QVariant, global));
    auto* menu = host->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(host->property("position").toPointF(), QPointF(792, 100)) << "8 px inside the right edge";
    EXPECT_LE(menu->property("x").toDouble() + menu->property("width").toDouble(), 800) << "the menu fits";
    EXPECT_GE(menu->property("width").toDouble(), 200);
    EXPECT_LE(menu->property("width").toDouble(), 320);
    auto* scrim = item("desktopContextMenuScrim");
    ASSERT_NE(scrim, nullptr);
    EXPECT_EQ(scrim->property("target").toDouble(), 0.0) << "raised only on the next turn";
    ASSERT_TRUE(waitUntil([&] { return std::abs(scrim->opacity() - 0.22) < 1e-6; }));

    // The background under 22 % black, away from the menu.
    const QColor under = pixelAt(QPoint(100, 500));
    const QColor background(0x33, 0x66, 0x99);
    EXPECT_NEAR(under.red(), background.red() * 0.78, 2);
    EXPECT_NEAR(under.green(), background.green() * 0.78, 2);
    EXPECT_NEAR(under.blue(), background.blue() * 0.78, 2);

    ASSERT_TRUE(waitUntil([&] { return shown("menuNext"); }));
    // An entry with an icon leads with it at 20 px; one without starts with its text.
    QQuickItem* icon = item("menuNextIcon");
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(icon->property("text").toString().isEmpty()) << "the font has the glyph";
    EXPECT_DOUBLE_EQ(icon->width(), 20);
    EXPECT_FALSE(item("menuQueueIcon")->isVisible());
    // The divider is a hairline in its 16 px, not a band across them.
    ASSERT_TRUE(waitUntil([&] { return menu->property("opened").toBool(); }));
    QQuickItem* divider = nullptr;
    QMetaObject::invokeMethod(menu, "itemAt", Q_RETURN_ARG(QQuickItem*, divider), Q_ARG(int, 1));
    ASSERT_TRUE(divider && divider->inherits("QQuickMenuSeparator"));
    EXPECT_DOUBLE_EQ(divider->height(), 16.0);
    const QColor sheet = menu->property("background").value<QQuickItem*>()->property("color").value<QColor>();
    const QImage drawn = window_->grabWindow();
    const auto at = [&](double dy) {
        return drawn.pixelColor(divider->mapToScene(QPointF(divider->width() / 2, divider->height() / 2 + dy)).toPoint());
    };
    EXPECT_NE(at(0).name(), sheet.name()) << "the line";
    for (const double dy : {-3.0, 3.0}) {
        EXPECT_EQ(at(dy).name(), sheet.name()) << "the sheet " << dy << " px off the line";
    }
    click("menuNext");
    auto* removeTimer = host->findChild<QObject*>(QStringLiteral("menuScrimRemoveTimer"));
    ASSERT_TRUE(waitUntil([&] { return removeTimer->property("running").toBool(); }));
    EXPECT_EQ(finished.count(), 0) << "the answer waits for the scrim's fade";
    EXPECT_EQ(scrim->property("target").toDouble(), 0.0);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("next"));
    // QML's destroy() takes effect on a later turn of the loop.
    EXPECT_TRUE(waitUntil([&] { return item("desktopContextMenuScrim") == nullptr; })) << "removed";
}

TEST_F(SharedComponentsTest, AMenuClosedBeforeTheNextTurnNeverRaisesItsScrim)
{
    LOAD(QStringLiteral(R"(DesktopContextMenu { objectName: "menuHost" })"));
    auto* host = item("menuHost");
    QSignalSpy finished(host, SIGNAL(finished(QVariant)));
    const QVariantList entries{QVariantMap{{"text", "Play"}, {"value", 1}}};
    QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, entries),
                              Q_ARG(QVariant, window_->contentItem()->mapToGlobal(QPointF(50, 50))));
    auto* scrim = item("desktopContextMenuScrim");
    ASSERT_NE(scrim, nullptr);
    QPointer<QQuickItem> watched(scrim);
    QMetaObject::invokeMethod(host->findChild<QObject*>(QStringLiteral("desktopContextMenu")), "close");
    double highest = 0;
    ASSERT_TRUE(waitUntil([&] {
        if (watched) {
            highest = std::max(highest, watched->opacity());
        }
        return finished.count() == 1;
    }));
    EXPECT_EQ(highest, 0.0);
    EXPECT_FALSE(finished.at(0).at(0).isValid()) << "dismissed: no value";
}

TEST_F(SharedComponentsTest, AMenuOpenedDuringTheLastOnesFadeAnswersTheLastOneFirst)
{
    LOAD(QStringLiteral(R"(DesktopContextMenu { objectName: "menuHost" })"));
    auto* host = item("menuHost");
    QSignalSpy finished(host, SIGNAL(finished(QVariant)));
    auto* menu = host->findChild<QObject*>(QStringLiteral("desktopContextMenu"));
    auto* removeTimer = host->findChild<QObject*>(QStringLiteral("menuScrimRemoveTimer"));
    const QVariantList entries{QVariantMap{{"text", "Play"}, {"value", 1}}};
    const QVariant at = window_->contentItem()->mapToGlobal(QPointF(50, 50));
    QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, entries), Q_ARG(QVariant, at));
    QPointer<QQuickItem> firstScrim(item("desktopContextMenuScrim"));
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitUntil([&] { return removeTimer->property("running").toBool(); }));
    QMetaObject::invokeMethod(host, "show", Q_ARG(QVariant, entries), Q_ARG(QVariant, at));
    EXPECT_EQ(finished.count(), 1) << "the first menu has answered";
    // Deleted later; posted outside any event loop, so delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(firstScrim.isNull()) << "its scrim goes";
    EXPECT_NE(item("desktopContextMenuScrim"), nullptr) << "the second menu has its own";
    QMetaObject::invokeMethod(menu, "close");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 2; }));
}

TEST_F(SharedComponentsTest, PopoverCardSitsWhereTheLayoutSaysWithItsTailAndEscapeDismisses)
{
    LOAD(QStringLiteral(R"(
    Button { objectName: "anchor"; x: 580; y: 500; width: 40; height: 40 }
    AnchoredPopover { objectName: "popover"; preferredWidth: 440; maxHeight: 640
        Rectangle { implicitHeight: 300; width: parent.width; color: "white" } }
)"),
         1200, 800);
    auto* popover = window_->contentItem()->findChild<QObject*>(QStringLiteral("popover"));
    ASSERT_NE(popover, nullptr);
    QSignalSpy finished(popover, SIGNAL(finished(QVariant)));
    QMetaObject::invokeMethod(popover, "openAt", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item("anchor"))));
    ASSERT_TRUE(waitUntil([&] { return popover->property("progress").toDouble() == 1.0; }));
    auto* card = item("desktopAnchoredPopover");
    ASSERT_NE(card, nullptr);
    const AnchoredPopoverPlacement expected =
        anchoredPopoverLayout(QSizeF(1200, 800), QRectF(580, 500, 40, 40), 440, 640, 20, 300, true);
    EXPECT_EQ(card->mapRectToScene(QRectF(0, 0, card->width(), card->height())), expected.card);
    EXPECT_TRUE(shown("desktopAnchoredPopoverTail"));
    EXPECT_TRUE(popover->property("tailAbove").toBool());
    // Raised to elevation 12 by the shared shadow, in black at half opacity.
    QQuickItem* shadow = item("desktopAnchoredPopoverShadow");
    ASSERT_NE(shadow, nullptr);
    EXPECT_DOUBLE_EQ(shadow->property("elevation").toDouble(), 12.0);
    EXPECT_EQ(shadow->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.5));
    EXPECT_DOUBLE_EQ(shadow->property("radius").toDouble(), 20.0);
    // The tail is painted in the card's colour, and again when it changes
    // (a new theme).
    QQuickItem* tail = item("desktopAnchoredPopoverTail");
    const QPoint tailMiddle = tail->mapToScene(QPointF(tail->width() / 2, tail->height() / 2)).toPoint();
    const QColor cardColour = card->property("color").value<QColor>();
    EXPECT_TRUE(waitUntil([&] { return pixelAt(tailMiddle) == cardColour; })) << pixelAt(tailMiddle).name().toStdString();
    card->setProperty("color", QColor(Qt::red));
    EXPECT_TRUE(waitUntil([&] { return pixelAt(tailMiddle) == QColor(Qt::red); })) << pixelAt(tailMiddle).name().toStdString();

    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
    EXPECT_FALSE(finished.at(0).at(0).isValid());
}

TEST_F(SharedComponentsTest, UnderReducedMotionThePopoverOpensAtOnce)
{
    LOAD(QStringLiteral(R"(
    Item { Theme.reduceMotion: true; anchors.fill: parent
        Button { objectName: "anchor"; x: 100; y: 100; width: 40; height: 40 } }
    AnchoredPopover { objectName: "popover"; Rectangle { implicitHeight: 100; width: parent.width } }
)"));
    auto* popover = window_->contentItem()->findChild<QObject*>(QStringLiteral("popover"));
    QMetaObject::invokeMethod(popover, "openAt", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item("anchor"))));
    EXPECT_EQ(popover->property("progress").toDouble(), 1.0);
    EXPECT_TRUE(popover->property("reducedMotion").toBool());
}

TEST_F(SharedComponentsTest, QuickPanelBodyFadesItsEdgesAsItScrollsAndCloseEndsIt)
{
    LOAD(QStringLiteral(R"(
    Button { objectName: "anchor"; x: 580; y: 700; width: 40; height: 40 }
    QuickPanel { objectName: "panel"; panelKey: "speedPanel"; title: "Speed and Pitch"; preferredWidth: 440
        body: Component { Rectangle { implicitHeight: %1; color: "white" } }
        footer: Component { Item { implicitHeight: 48 } } }
)").arg(2000),
         1200, 800);
    auto* panel = window_->contentItem()->findChild<QObject*>(QStringLiteral("panel"));
    ASSERT_NE(panel, nullptr);
    QSignalSpy finished(panel, SIGNAL(finished(QVariant)));
    QMetaObject::invokeMethod(panel, "openAt", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item("anchor"))));
    ASSERT_TRUE(waitUntil([&] { return shown("quickPanelBody"); }));
    EXPECT_EQ(item("quickPanelTitle")->property("text").toString(), QStringLiteral("Speed and Pitch"));
    auto* card = item("desktopAnchoredPopover");
    EXPECT_LE(card->height(), 640) << "cut to the maximum height";

    auto* body = item("quickPanelBody");
    auto* fade = item("scrollEdgeFade");
    const double maxY = body->property("contentHeight").toDouble() - body->height();
    ASSERT_GT(maxY, 0);
    struct FadeStep {
        double contentY;
        bool top;
        bool bottom;
    };
    for (const FadeStep& step : {FadeStep{0, false, true}, FadeStep{maxY / 2, true, true}, FadeStep{maxY, true, false},
                                 FadeStep{maxY - 0.4, true, false}}) {
        SCOPED_TRACE(step.contentY);
        body->setProperty("contentY", step.contentY);
        EXPECT_EQ(fade->property("fadeStart").toBool(), step.top);
        EXPECT_EQ(fade->property("fadeEnd").toBool(), step.bottom);
        EXPECT_EQ(shown("scrollEdgeFadeTop"), step.top);
        EXPECT_EQ(shown("scrollEdgeFadeBottom"), step.bottom);
    }
    click("quickPanelClose");
    ASSERT_TRUE(waitUntil([&] { return finished.count() == 1; }));
}

TEST_F(SharedComponentsTest, ShortQuickPanelContentHasNoFade)
{
    LOAD(QStringLiteral(R"(
    Button { objectName: "anchor"; x: 580; y: 700; width: 40; height: 40 }
    QuickPanel { objectName: "panel"; title: "Short"
        body: Component { Rectangle { objectName: "shortBody"; width: parent.width; implicitHeight: 80 } }
        footer: Component { Item { objectName: "shortFooter"; implicitHeight: 40 } } }
)"),
         1200, 800);
    auto* panel = window_->contentItem()->findChild<QObject*>(QStringLiteral("panel"));
    QMetaObject::invokeMethod(panel, "openAt", Q_ARG(QVariant, QVariant::fromValue<QObject*>(item("anchor"))));
    ASSERT_TRUE(waitUntil([&] { return shown("quickPanelBody"); }));
    EXPECT_FALSE(item("scrollEdgeFade")->property("fadeStart").toBool());
    EXPECT_FALSE(item("scrollEdgeFade")->property("fadeEnd").toBool());
    EXPECT_NEAR(item("quickPanelBody")->height(), 80, 0.5) << "only as tall as its content";
    // The body and the footer line up with the title, inset alike from both sides.
    const auto edges = [&](const char* name) {
        QQuickItem* at = item(name);
        const QRectF box = at->mapRectToItem(item("quickPanelBody"), QRectF(0, 0, at->width(), at->height()));
        return std::pair{box.left(), item("quickPanelBody")->width() - box.right()};
    };
    const double titleLeft = item("quickPanelTitle")->mapToItem(item("quickPanelBody"), QPointF(0, 0)).x();
    ASSERT_GT(titleLeft, 0);
    for (const char* part : {"shortBody", "shortFooter"}) {
        EXPECT_NEAR(edges(part).first, titleLeft, 0.5) << part;
        EXPECT_NEAR(edges(part).second, titleLeft, 0.5) << part;
    }
}

TEST_F(SharedComponentsTest, PointerHoverTracksEnterAndLeaveWithoutTakingPresses)
{
    LOAD(QStringLiteral(R"(
    MouseArea { objectName: "below"; anchors.fill: parent; property int presses: 0; onPressed: presses++ }
    PointerHover {
        id: hover
        objectName: "hover"
        x: 100; y: 100; width: 200; height: 100
        property int changes: 0
        onHoveredChanged: changes++
        Rectangle { objectName: "hoverContent"; width: 200; height: 100; color: hover.hovered ? "red" : "blue" }
    })"));
    QQuickItem* hover = item("hover");
    ASSERT_NE(hover, nullptr);
    EXPECT_FALSE(hover->property("hovered").toBool());
    QTest::mouseMove(window_.get(), QPoint(150, 150));
    ASSERT_TRUE(waitUntil([&] { return hover->property("hovered").toBool(); }));
    EXPECT_EQ(hover->property("changes").toInt(), 1);
    // Moving inside the region is no change.
    QTest::mouseMove(window_.get(), QPoint(200, 160));
    QTest::mouseMove(window_.get(), QPoint(250, 170));
    EXPECT_EQ(hover->property("changes").toInt(), 1);
    // A press goes through to what lies below.
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, QPoint(250, 170));
    EXPECT_EQ(item("below")->property("presses").toInt(), 1);
    QTest::mouseMove(window_.get(), QPoint(10, 10));
    ASSERT_TRUE(waitUntil([&] { return !hover->property("hovered").toBool(); }));
    EXPECT_EQ(hover->property("changes").toInt(), 2);
}

TEST_F(SharedComponentsTest, TextEntryDialogLocksWhileSubmittingAndShowsWhatTheCheckSays)
{
    int submits = 0;
    QString submitted;
    Completer<std::optional<QString>> answer;
    bool throwNext = false;
    TextEntryDialogState state([&](QString text) -> QCoro::Task<std::optional<QString>> {
        ++submits;
        submitted = text;
        if (throwNext) {
            throw std::runtime_error("disk full at http://u:secret@127.0.0.1/x");
        }
        co_return co_await answer.wait();
    });
    engine_.rootContext()->setContextProperty(QStringLiteral("entryModel"), &state);
    LOAD(QStringLiteral(R"(
    TextEntryDialog {
        id: entry
        objectName: "entry"
        title: "Rename"
        entryState: entryModel
        initialText: "Old"
        property string enteredText: ""
        onEntered: function(text) { enteredText = text }
        Component.onCompleted: open()
    })"));
    QQuickItem* field = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (field = item("textEntryField")) && field->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Old"));

    // Cancel calls nothing.
    click("textEntryCancel");
    QObject* dialog = window_->findChild<QObject*>(QStringLiteral("entry"));
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(submits, 0);

    QMetaObject::invokeMethod(dialog, "open");
    ASSERT_TRUE(waitUntil([&] { return field->isVisible() && field->hasActiveFocus(); }));
    field->setProperty("text", QStringLiteral("Evening"));
    QTest::keyClick(window_.get(), Qt::Key_Return);
    ASSERT_EQ(submits, 1);
    settle();
    for (const char* name : {"textEntryField", "textEntryCancel", "textEntryConfirm"}) {
        EXPECT_FALSE(item(name)->isEnabled()) << name << " is off while the check runs";
    }
    click("textEntryConfirm");
    EXPECT_EQ(submits, 1) << "no second submission";

    answer.complete(QStringLiteral("That name is taken"));
    ASSERT_TRUE(waitUntil([&] { return item("textEntryConfirm")->isEnabled(); }));
    EXPECT_EQ(item("textEntryError")->property("text").toString(), QStringLiteral("That name is taken"));
    EXPECT_TRUE(dialog->property("visible").toBool()) << "an error keeps the dialog open";

    // A check that throws instead of answering: an error, and the inputs come back.
    throwNext = true;
    click("textEntryConfirm");
    ASSERT_TRUE(waitUntil([&] { return !state.submitting(); }));
    EXPECT_EQ(state.errorText(), TextEntryDialogState::kFailedText);
    EXPECT_TRUE(item("textEntryConfirm")->isEnabled());

    throwNext = false;
    answer = Completer<std::optional<QString>>::completed(std::nullopt);
    click("textEntryConfirm");
    ASSERT_TRUE(waitUntil([&] { return !dialog->property("visible").toBool(); }));
    EXPECT_EQ(dialog->property("enteredText").toString(), QStringLiteral("Evening"));
}

TEST_F(SharedComponentsTest, ShelfPagesByItsVisibleWidthAndShowsButtonsOnlyTowardMoreOnTheDesktop)
{
    LOAD(QStringLiteral(R"(
    Item {
        id: host
        objectName: "host"
        property bool desktop: true
        property int count: 20
        anchors.fill: parent
        ShellScope.adaptiveContext: ({isDesktop: host.desktop})
        ContentShelf {
            objectName: "shelf"
            width: 700; height: 160
            itemCount: host.count
            itemWidth: 150
            spacing: 10
            delegate: Rectangle { color: "gray" }
        }
    })"));
    QQuickItem* shelf = item("shelf");
    QQuickItem* list = item("contentShelfList");
    ASSERT_TRUE(shelf && list);
    const auto buttons = [&] {
        settle();
        return std::pair{shown("contentShelfPreviousButton"), shown("contentShelfNextButton")};
    };
    ASSERT_TRUE(waitUntil([&] { return buttons() == std::pair{false, true}; })) << "at the start only next";

    qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(shelf, true))->setReduceMotion(true);
    click("contentShelfNextButton");
    EXPECT_NEAR(list->property("contentX").toDouble(), 700 * 0.85, 0.5) << "one page is 85 % of the width";
    const double maxX = list->property("contentWidth").toDouble() - 700;
    for (int i = 0; i < 10 && shown("contentShelfNextButton"); ++i) {
        click("contentShelfNextButton");
        settle();
    }
    EXPECT_NEAR(list->property("contentX").toDouble(), maxX, 0.5) << "never past the end";
    ASSERT_TRUE(waitUntil([&] { return buttons() == std::pair{true, false}; })) << "at the end only previous";

    list->setProperty("contentX", maxX - 1);
    ASSERT_TRUE(waitUntil([&] { return buttons() == std::pair{true, false}; })) << "1 px short counts as the end";

    QObject* host = item("host");
    host->setProperty("desktop", false);
    list->setProperty("contentX", 200);
    EXPECT_TRUE(waitUntil([&] { return buttons() == std::pair{false, false}; })) << "never on phones and tablets";
    host->setProperty("desktop", true);
    host->setProperty("count", 3);
    EXPECT_TRUE(waitUntil([&] { return buttons() == std::pair{false, false}; })) << "all items fit";
}

TEST_F(SharedComponentsTest, DesktopListRowTapsOnlyWhenTappableAndReportsSecondaryTapsWhenAsked)
{
    // Below the rows lies a cross cursor: a row without a tap keeps it.
    LOAD(QStringLiteral(R"(
    Item {
        width: 400; height: 300
        MouseArea { anchors.fill: parent; cursorShape: Qt.CrossCursor; acceptedButtons: Qt.NoButton }
        Column {
            DesktopListRow {
                objectName: "plainRow"; width: 400; title: "Cache size"; subtitle: "1.2 GB"
                secondaryTappable: true
                property int taps: 0; property int secondary: 0
                onTapped: taps++; onSecondaryTapped: secondary++
            }
            DesktopListRow {
                objectName: "tapRow"; width: 400; title: "<img src='http://127.0.0.1:9/x'>"; tappable: true
                property int taps: 0
                onTapped: taps++
            }
            DesktopListRow {
                objectName: "inertRow"; width: 400; title: "Version"
                property int taps: 0; property int secondary: 0
                onTapped: taps++; onSecondaryTapped: secondary++
            }
        }
    })"));
    QQuickItem* plain = item("plainRow");
    QQuickItem* tap = item("tapRow");
    QQuickItem* inert = item("inertRow");
    ASSERT_TRUE(plain && tap && inert);
    const auto hoverShade = [](QQuickItem* row) {
        return row->findChild<QQuickItem*>(QStringLiteral("desktopListRowHover"))->opacity();
    };
    struct Case {
        QQuickItem* row;
        Qt::CursorShape cursor;
        bool hovers;
        int taps;
        int secondary; // -1: the row has no counter
    };
    for (const Case& c : {Case{plain, Qt::CrossCursor, true, 0, 1}, Case{tap, Qt::PointingHandCursor, true, 1, -1},
                          Case{inert, Qt::CrossCursor, false, 0, 0}}) {
        SCOPED_TRACE(c.row->objectName().toStdString());
        QTest::mouseMove(window_.get(), centreOf(c.row));
        EXPECT_TRUE(waitUntil([&] { return window_->cursor().shape() == c.cursor; }))
            << "cursor " << window_->cursor().shape();
        EXPECT_EQ(hoverShade(c.row) > 0, c.hovers);
        QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(c.row));
        QTest::mouseClick(window_.get(), Qt::RightButton, {}, centreOf(c.row));
        EXPECT_EQ(c.row->property("taps").toInt(), c.taps);
        if (c.secondary >= 0) {
            EXPECT_EQ(c.row->property("secondary").toInt(), c.secondary);
        }
    }
    EXPECT_EQ(tap->findChild<QQuickItem*>(QStringLiteral("desktopListRowTitle"))->property("textFormat").toInt(),
              int(Qt::PlainText));
    // The subtitle is in the theme's small body style.
    auto* subtitle = plain->findChild<QQuickItem*>(QStringLiteral("desktopListRowSubtitle"));
    ASSERT_NE(subtitle, nullptr);
    const QFont bodySmall = QQmlExpression(qmlContext(plain), plain, QStringLiteral("Theme.text.bodySmall")).evaluate().value<QFont>();
    EXPECT_EQ(subtitle->property("font").value<QFont>(), bodySmall);
}

TEST_F(SharedComponentsTest, ShimmerBandStartsAtThePhaseAndSweepsRight)
{
    LOAD(QStringLiteral(R"(ShimmerPlaceholder { objectName: "shimmer"; width: 200; height: 20; radius: 4 })"));
    QQuickItem* shimmer = item("shimmer");
    QQuickItem* band = item("shimmerBand");
    ASSERT_TRUE(shimmer && band);
    for (double phase : {0.0, 0.25, 0.9}) {
        shimmer->setProperty("phase", phase);
        EXPECT_NEAR(band->x(), 200 * phase, 0.01);
        EXPECT_NEAR(band->width(), 200 * (1 - phase), 0.01);
    }
}

TEST_F(SharedComponentsTest, StarButtonPlaysItsHapticOnlyWithAnActionAndPopsUnlessMotionIsReduced)
{
    std::vector<Haptic> played;
    TarloHaptics::setPerformHook([&](Haptic kind, PlatformFeedback) { played.push_back(kind); });
    LOAD(QStringLiteral(R"(
    Column {
        StarButton { objectName: "inert"; tooltip: "Like" }
        StarButton {
            objectName: "live"; tooltip: "Like"; actionEnabled: true
            property int presses: 0
            onActivated: { presses++; starred = !starred }
        }
    })"));
    QQuickItem* inert = item("inert");
    QQuickItem* live = item("live");
    ASSERT_TRUE(inert && live);
    auto buttonOf = [](QQuickItem* star) { return star->findChild<QQuickItem*>(QStringLiteral("starButton")); };
    EXPECT_FALSE(buttonOf(inert)->isEnabled());
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(buttonOf(inert)));
    EXPECT_TRUE(played.empty()) << "no action, no haptic";

    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(buttonOf(live)));
    EXPECT_EQ(live->property("presses").toInt(), 1);
    EXPECT_EQ(played, std::vector<Haptic>{Haptic::confirm}) << "a like confirms";
    QQuickItem* heart = live->findChild<QQuickItem*>(QStringLiteral("starButtonFeedbackScale"));
    ASSERT_NE(heart, nullptr);
    EXPECT_TRUE(live->property("popping").toBool()) << "the heart pops";
    EXPECT_TRUE(waitUntil([&] { return !live->property("popping").toBool(); }));
    EXPECT_NEAR(heart->scale(), 1.0, 0.01) << "and settles";
    QTest::mouseClick(window_.get(), Qt::LeftButton, {}, centreOf(buttonOf(live)));
    EXPECT_EQ(played.back(), Haptic::tick) << "removing a like ticks";
    EXPECT_TRUE(live->property("popping").toBool());

    qobject_cast<ThemeAttached*>(qmlAttachedPropertiesObject<Theme>(live, true))->setReduceMotion(true);
    EXPECT_EQ(live->findChild<QQuickItem*>(QStringLiteral("starButtonFeedbackScale")), nullptr);
    live->setProperty("starred", false);
    EXPECT_FALSE(live->property("popping").toBool());
    QQuickItem* still = live->findChild<QQuickItem*>(QStringLiteral("starButtonIcon"));
    ASSERT_NE(still, nullptr);
    EXPECT_DOUBLE_EQ(still->scale(), 1.0);
    TarloHaptics::setPerformHook({});
}

TEST_F(SharedComponentsTest, DashedRingDrawsTenDashesWithGapsBetween)
{
    LOAD(QStringLiteral(R"(Rectangle { x: 100; y: 100; width: 56; height: 56; color: "white"
        DashedRing { objectName: "ring"; anchors.fill: parent; color: "#ff0000" } })"));
    ASSERT_NE(item("ring"), nullptr);
    // Screen angles run clockwise from three o'clock, as the dashes do.
    const auto redAt = [&](const QImage& image, double angle) {
        const double radius = 28 - 0.875;
        // The circle's centre lies on a pixel corner: the pixel holding a point is its floor.
        const QColor c = image.pixelColor(int(std::floor(128 + radius * std::cos(angle))),
                                          int(std::floor(128 + radius * std::sin(angle))));
        return c.red() > 150 && c.green() < 150;
    };
    QImage image;
    ASSERT_TRUE(waitUntil([&] {
        image = window_->grabWindow();
        return redAt(image, 0.055 * M_PI);
    })) << "inside the first dash";

    for (int i = 0; i < 10; ++i) {
        EXPECT_TRUE(redAt(image, i * M_PI / 5 + 0.055 * M_PI)) << "dash " << i;
        EXPECT_FALSE(redAt(image, i * M_PI / 5 + 0.155 * M_PI)) << "gap " << i;
    }
}

// A card clips its children to its bounding box only, so each layer over a
// rounded card rounds its own corners: the window shows through the card's
// corner while the layer fills the card's middle and the ends of its edges.
TEST_F(SharedComponentsTest, LayersOverARoundedCardKeepItsCornersClear)
{
    const struct {
        const char* name;
        const char* layer;
    } cases[] = {
        {"scrim", "ArtworkScrim { anchors.fill: parent; alphas: [255, 255]; radius: 12 }"},
        {"loading picture",
         "ShowcasePlaylistArtwork { anchors.fill: parent; size: 480; cornerRadius: 12; loading: true;"
         " kind: HomeShowcase.HomeShowcaseKind.listenBrainz }"},
        // Asked for at 480 in a smaller card: the covers fill the card, so
        // its far corner is the last cover's rounded one.
        {"chart mosaic",
         "ShowcasePlaylistArtwork { anchors.fill: parent; size: 480; cornerRadius: 12;"
         " kind: HomeShowcase.HomeShowcaseKind.trending; covers: [\"a\", \"b\", \"c\", \"d\"] }"},
    };
    const QColor window(QStringLiteral("#336699"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD(QStringLiteral(R"(Rectangle { objectName: "card"; x: 100; y: 100; width: 200; height: 240
            radius: 12; clip: true; color: "transparent"; %1 })").arg(QString::fromLatin1(c.layer)));
        const QImage image = window_->grabWindow();
        for (const QPoint corner : {QPoint(100, 100), QPoint(299, 100), QPoint(100, 339), QPoint(299, 339)}) {
            EXPECT_EQ(image.pixelColor(corner), window) << corner.x() << "," << corner.y();
        }
        for (const QPoint inside : {QPoint(200, 220), QPoint(200, 101), QPoint(298, 220), QPoint(200, 338)}) {
            EXPECT_NE(image.pixelColor(inside), window) << inside.x() << "," << inside.y();
        }
    }
}

// The compact players' tiles without a picture: radio a radio icon on the
// primary container, an outside item a music note on the secondary one, each
// at half the side, in the cover-art shape's corners.
TEST_F(SharedComponentsTest, CompactArtworkPlaceholdersShowTheirIconOnTheirContainer)
{
    const struct {
        const char* name;
        bool radio;
        const char* tile;
        const char* icon;
        const char* glyph;
        const char* fill;
        const char* ink;
    } cases[] = {
        {"radio", true, "miniRadioArt", "miniRadioArtIcon", "radio", "primaryContainer", "onPrimaryContainer"},
        {"outside item", false, "miniRemoteArt", "miniRemoteArtIcon", "music_note", "secondaryContainer",
         "onSecondaryContainer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LOAD(QStringLiteral("CompactPlaybackArt { objectName: \"art\"; size: 48; radioArt: %1 }")
                 .arg(c.radio ? "true" : "false"));
        QQuickItem* art = item("art");
        QQuickItem* tile = item(c.tile);
        QQuickItem* icon = item(c.icon);
        ASSERT_TRUE(art && tile && icon);
        const auto themed = [&](const QString& expression) {
            return QQmlExpression(qmlContext(art), art, expression).evaluate();
        };
        EXPECT_TRUE(tile->isVisible());
        EXPECT_TRUE(icon->isVisible());
        EXPECT_EQ(icon->property("text").toString(), IconSet::glyph(QString::fromLatin1(c.glyph)));
        EXPECT_DOUBLE_EQ(icon->property("size").toDouble(), 24);
        EXPECT_EQ(tile->property("color").value<QColor>(),
                  themed(QStringLiteral("Theme.colors.") + QLatin1String(c.fill)).value<QColor>());
        EXPECT_EQ(icon->property("color").value<QColor>(),
                  themed(QStringLiteral("Theme.colors.") + QLatin1String(c.ink)).value<QColor>());
        const QString shape = themed(QStringLiteral("AlbumCards.coverArtShape")).toString();
        const double radius = shape == QLatin1String("square") ? 0 : shape == QLatin1String("circle") ? 24 : 8;
        EXPECT_DOUBLE_EQ(tile->property("radius").toDouble(), radius) << shape.toStdString();
    }
}

} // namespace
} // namespace tarlo
