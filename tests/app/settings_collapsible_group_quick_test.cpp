// The collapsible settings card in an offscreen window: what it builds, how
// it opens and closes, the configuration that reopens an untouched group,
// and the scroll that brings an opened group into view.

#include "tests/common_widgets/shared_components_fixture.h"

#include <QQmlContext>
#include <QQuickItem>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace tarlo {
namespace {

using test::SharedComponentsTest;
using test::waitUntil;

class SettingsCollapsibleGroupQuickTest : public SharedComponentsTest {
protected:
    // A page that scrolls, a tall filler above the group and one below it;
    // every built content counts itself.
    void loadPage(bool initiallyExpanded, bool reducedMotion, int fillerBelow = 700)
    {
        LOAD(QStringLiteral(R"(
            Flickable {
                id: page
                objectName: "page"
                anchors.fill: parent
                Theme.reduceMotion: %2
                property bool open: %1
                property int built: 0
                contentWidth: width
                contentHeight: column.implicitHeight
                Column {
                    id: column
                    width: page.width
                    Item { width: 1; height: 1200 }
                    SettingsCollapsibleGroup {
                        objectName: "group"
                        width: parent.width
                        icon: "science"
                        title: "Experimental"
                        initiallyExpanded: page.open
                        content: Component {
                            Rectangle {
                                objectName: "groupContent"
                                implicitHeight: 160
                                color: "red"
                                Component.onCompleted: page.built += 1
                            }
                        }
                    }
                    Item { width: 1; height: %3 }
                }
            })")
                 .arg(initiallyExpanded ? "true" : "false", reducedMotion ? "true" : "false")
                 .arg(fillerBelow));
        settle();
    }

    QQuickItem* page() const { return item("page"); }
    QQuickItem* group() const { return item("group"); }
    QQuickItem* content() const { return item("groupContent"); }
    int built() const { return page()->property("built").toInt(); }
    bool expanded() const { return group()->property("expanded").toBool(); }
    qreal headerHeight() const { return item("groupHeader")->height(); }
    // Full height: the header, the content and the 10 below it.
    qreal openHeight() const { return headerHeight() + 160 + 10; }
    void tapHeader()
    {
        QQuickItem* header = item("groupHeader");
        ASSERT_NE(header, nullptr);
        // The header may sit below the fold: tap it where it is drawn.
        page()->setProperty("contentY", group()->mapToItem(page()->property("contentItem").value<QQuickItem*>(),
                                                           QPointF(0, 0))
                                            .y());
        settle();
        click("groupHeader");
    }
};

TEST_F(SettingsCollapsibleGroupQuickTest, AClosedGroupBuildsItsContentOnlyWhileOpenOrClosing)
{
    loadPage(false, false);
    EXPECT_EQ(built(), 0) << "nothing of a closed group is built";
    EXPECT_EQ(content(), nullptr);
    EXPECT_NEAR(group()->height(), headerHeight(), 0.5);

    tapHeader();
    ASSERT_EQ(built(), 1);
    // Eased open: full height, no longer faded, the chevron turned.
    ASSERT_TRUE(waitUntil([&] {
        return std::abs(group()->height() - openHeight()) < 0.5 && item("groupBody")->opacity() == 1
               && item("groupChevron")->rotation() == 180;
    }));

    // Closing: the content stays while it shrinks and fades, then leaves.
    click("groupHeader");
    EXPECT_FALSE(expanded());
    ASSERT_NE(content(), nullptr) << "kept while the collapse runs";
    bool seenShrinking = false;
    ASSERT_TRUE(waitUntil([&] {
        const qreal h = group()->height();
        if (content() && h > headerHeight() + 0.5 && h < openHeight() - 0.5) {
            seenShrinking = true;
        }
        return content() == nullptr;
    }));
    EXPECT_TRUE(seenShrinking) << "the content was there while the card eased shut";
    EXPECT_NEAR(group()->height(), headerHeight(), 0.5);
    ASSERT_TRUE(waitUntil([&] { return item("groupChevron")->rotation() == 0; }));

    // Reopened, it is built afresh.
    click("groupHeader");
    EXPECT_EQ(built(), 2);
}

TEST_F(SettingsCollapsibleGroupQuickTest, ReopeningBeforeTheCollapseEndsKeepsTheSameContent)
{
    loadPage(true, false);
    EXPECT_EQ(built(), 1);
    tapHeader();
    EXPECT_FALSE(expanded());
    QQuickItem* before = content();
    ASSERT_NE(before, nullptr);
    click("groupHeader");
    EXPECT_TRUE(expanded());
    ASSERT_TRUE(waitUntil([&] { return std::abs(group()->height() - openHeight()) < 0.5; }));
    EXPECT_EQ(content(), before);
    EXPECT_EQ(built(), 1);
}

TEST_F(SettingsCollapsibleGroupQuickTest, AGroupCreatedOpenIsAtFullHeightOnItsFirstFrame)
{
    loadPage(true, false);
    EXPECT_TRUE(expanded());
    EXPECT_EQ(built(), 1);
    EXPECT_NEAR(group()->height(), openHeight(), 0.5) << "no opening animation";
    EXPECT_NEAR(item("groupBody")->opacity(), 1, 0.001);
}

TEST_F(SettingsCollapsibleGroupQuickTest, ANewConfigurationOpensOnlyAGroupTheUserNeverTouched)
{
    struct Case {
        const char* name;
        int taps; // before the page asks for it open
        bool open;
    } cases[] = {
        {"untouched: it opens", 0, true},
        {"opened and closed by the user: it stays closed", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadPage(false, true);
        for (int i = 0; i < c.taps; ++i) {
            tapHeader();
        }
        ASSERT_FALSE(expanded());
        ASSERT_TRUE(waitUntil([&] { return content() == nullptr; }));
        page()->setProperty("open", true);
        EXPECT_EQ(expanded(), c.open);
        EXPECT_EQ(content() != nullptr, c.open);
        // Asking for it closed never closes it.
        page()->setProperty("open", false);
        EXPECT_EQ(expanded(), c.open);
    }
}

TEST_F(SettingsCollapsibleGroupQuickTest, OpeningScrollsTheGroupNearTheTopAndReducedMotionDoesItAtOnce)
{
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "animated");
        loadPage(false, reduced);
        QQuickItem* flick = page();
        // The group sits at the bottom of the visible area.
        const qreal groupTop = group()->y();
        const qreal start = groupTop - flick->height() + headerHeight();
        flick->setProperty("contentY", start);
        settle();
        click("groupHeader");
        const qreal target = groupTop - 0.02 * flick->height();
        if (reduced) {
            EXPECT_NEAR(group()->height(), openHeight(), 0.5) << "opened at once";
            // The scroll follows the next frame, without easing.
            ASSERT_TRUE(waitUntil([&] { return std::abs(flick->property("contentY").toReal() - target) < 0.5; }));
        } else {
            bool between = false;
            ASSERT_TRUE(waitUntil([&] {
                const qreal y = flick->property("contentY").toReal();
                between = between || (y > start + 1 && y < target - 1);
                return std::abs(y - target) < 0.5;
            }));
            EXPECT_TRUE(between) << "glides, does not jump";
        }
        const qreal topInView = group()->mapToItem(flick, QPointF(0, 0)).y();
        EXPECT_NEAR(topInView, 0.02 * flick->height(), 0.5);
    }
}

TEST_F(SettingsCollapsibleGroupQuickTest, NearTheEndOfThePageTheScrollStopsAtTheEnd)
{
    // The content below the group is shorter than the view: it scrolls as far
    // as the opened page goes, no further.
    loadPage(false, true, 100);
    QQuickItem* flick = page();
    flick->setProperty("contentY", group()->y() - flick->height() + headerHeight());
    settle();
    click("groupHeader");
    const auto end = [&] { return flick->property("contentHeight").toReal() - flick->height(); };
    ASSERT_TRUE(waitUntil([&] { return std::abs(flick->property("contentY").toReal() - end()) < 0.5; }))
        << flick->property("contentY").toReal() << " " << end() << " " << expanded() << " " << headerHeight();
    EXPECT_GT(group()->mapToItem(flick, QPointF(0, 0)).y(), 0.02 * flick->height() + 1);
}

} // namespace
} // namespace tarlo
