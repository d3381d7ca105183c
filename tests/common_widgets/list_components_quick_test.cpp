// The list screens' shared pieces in an offscreen window: the library filter
// field, the pull-to-refresh, the artist tile, the row emphasis and the
// preset picker.

#include "tests/common_widgets/shared_components_fixture.h"

#include "theme/theme_object.h"

#include <QQmlContext>
#include <QSignalSpy>

namespace tarlo {
namespace {

using test::SharedComponentsTest;
using test::waitUntil;

TEST_F(SharedComponentsTest, LibraryFilterFieldSharesAShortRowAndKeepsTextAndFocusAcrossForms)
{
    LOAD(QStringLiteral(R"(
    Item {
        id: host
        objectName: "host"
        property bool shortWindow: true
        property int rowWidth: 1000
        anchors.fill: parent
        ShellScope.adaptiveContext: ({isDesktop: false, isShortHeight: host.shortWindow})
        LibraryFilterField {
            objectName: "filter"
            width: host.rowWidth
            hint: "Search albums..."
            Button { objectName: "sortButton"; text: "Sort"; height: 40 }
        }
    })"),
         1100, 400);
    QObject* host = item("host");
    QQuickItem* field = item("libraryFilterField");
    ASSERT_TRUE(host && field);
    const struct {
        int width;
        double field;
        double padding;
    } widths[] = {{1000, 360, 24}, {400, 200, 12}, {220, 196, 12}};
    for (const auto& w : widths) {
        host->setProperty("rowWidth", w.width);
        settle();
        EXPECT_NEAR(field->width(), w.field, 0.01) << w.width;
        EXPECT_NEAR(field->height(), 40, 0.01);
        EXPECT_NEAR(field->mapToItem(item("filter"), QPointF()).x(), w.padding, 0.01) << w.width;
        EXPECT_TRUE(shown("sortButton")) << "the actions share the row";
    }
    EXPECT_NEAR(item("sortButton")->mapToItem(item("filter"), QPointF()).x(), 12 + 196 + 12, 0.01)
        << "12 after the field";

    host->setProperty("rowWidth", 1000);
    field->forceActiveFocus();
    ASSERT_TRUE(waitUntil([&] { return field->hasActiveFocus(); }));
    for (char c : {'a', 'b', 'b'}) {
        QTest::keyClick(window_.get(), c);
    }
    QSignalSpy edits(item("filter"), SIGNAL(edited(QString)));
    host->setProperty("shortWindow", false);
    settle();
    EXPECT_EQ(item("libraryFilterField"), field) << "moved, not made again";
    EXPECT_TRUE(field->hasActiveFocus());
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abb"));
    EXPECT_NEAR(field->width(), 1000 - 2 * 24, 0.01) << "aligned with the grid";
    EXPECT_FALSE(shown("sortButton")) << "the tab places its own actions";
    QTest::keyClick(window_.get(), Qt::Key_A);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("abba")) << "typing goes on in the same field";
    EXPECT_EQ(edits.count(), 1);

    QSignalSpy cleared(item("filter"), SIGNAL(cleared()));
    click("libraryFilterFieldClear");
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(field->property("text").toString(), QString());
    settle();
    EXPECT_FALSE(shown("libraryFilterFieldClear")) << "the clear control shows only with text";
}

} // namespace
} // namespace tarlo
