// The changelog page in offscreen windows over the built-in release list:
// the narrow list and the wide rail, focus by rows and the parent row, the
// release details' tabs and folds, and the covers.
#include "app/root/tarlo_app_state.h"
#include "features/changelog/changelog_discovery.h"
#include "features/changelog/presentation/changelog_release_details.h"
#include "features/changelog/presentation/changelog_screen_model.h"
#include "quick_page.h"
#include "tests/app/object_literals.h"

#include <QQmlContext>
#include <QQmlEngine>

#include <algorithm>

namespace tarlo::test {
namespace {

// Opens the changelog page at a chosen width over a model built from a release list, then clicks
// and resizes it and reads the result back from items found by object name. load() makes the
// model, publishes it to QML and opens the window, so it comes first in the tests of the whole
// page; the cover test loads its component alone. The width picks the layout: 800 gives the list,
// 1280 the rail with its detail pane. Several expected versions, counts and texts are tied to the
// built-in releases and change with them.
class ChangelogScreenTest : public ::testing::Test, protected QuickPage {
protected:
    void SetUp() override { registerRootTypes(); }
    void TearDown() override
    {
        // The window goes before the model that its page is bound to.
        window.reset();
        model_.reset();
    }
    // An empty focus lets the page pick the newest release. The releases default to the built-in
    // list; a test passes its own to replace them.
    void load(const QString& focus, int width, QList<ChangelogVersion> releases = changelogReleases())
    {
        model_ = std::make_unique<ChangelogScreenModel>(std::move(releases), focus, kChangelogPlatform);
        // Has to be set before the window is loaded, because the page's QML refers to testModel by
        // name.
        engine_.rootContext()->setContextProperty(QStringLiteral("testModel"), model_.get());
        QString error;
        window = loadTestWindow(engine_, QStringLiteral("ChangelogScreen { anchors.fill: parent; model: testModel }"),
                                width, 900, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    QString textOf(const QString& name) const
    {
        QQuickItem* found = item(name);
        // A missing item gives an empty text, so a comparison fails with a message instead of
        // reading through null.
        return found ? found->property("text").toString() : QString();
    }
    // The title line of the header shown for `version`.
    QString headerTitle(const QString& version) const
    {
        QQuickItem* header = item(QStringLiteral("changelogReleaseHeader-") + version);
        // Searched for inside this release's header only, so a title elsewhere on the page cannot
        // answer for it.
        QQuickItem* title = header ? findItem(header, QStringLiteral("changelogHeaderTitle")) : nullptr;
        return title ? title->property("text").toString() : QString();
    }

    // The texts of the shown changes, top to bottom; empty when two overlap.
    QStringList shownEntryTexts() const
    {
        std::vector<QQuickItem*> texts;
        // A std::function, because the lambda has to call itself to walk the whole item tree.
        const std::function<void(QQuickItem*)> visit = [&](QQuickItem* at) {
            // isVisible() also takes in hidden parents, so changes in a hidden part are left out.
            // It ignores scrolling: changes outside the viewport still count.
            if (at->objectName() == QStringLiteral("changelogEntryText") && at->isVisible()) {
                texts.push_back(at);
            }
            for (QQuickItem* child : at->childItems()) {
                visit(child);
            }
        };
        visit(window->contentItem());
        const auto top = [](QQuickItem* at) { return at->mapToScene(QPointF()).y(); };
        // The order of the item tree need not be the order on screen, so the texts are sorted by
        // their top edge in the scene.
        std::sort(texts.begin(), texts.end(), [&](QQuickItem* a, QQuickItem* b) { return top(a) < top(b); });
        QStringList result;
        for (size_t i = 0; i < texts.size(); ++i) {
            // Each text has to start at or below the end of the one before. After a text at 100
            // that is 20 high, a next one at 120 is accepted, while one at 119 empties the whole
            // result.
            if (i > 0 && top(texts[i]) < top(texts[i - 1]) + texts[i - 1]->height()) {
                return {};
            }
            result << texts[i]->property("text").toString();
        }
        return result;
    }

    QQmlEngine engine_;
    std::unique_ptr<ChangelogScreenModel> model_;
};

// A long release makes its first changes at once and the rest after the
// first frame: every change of every section shows once, in its place.
TEST_F(ChangelogScreenTest, EveryChangeOfALongReleaseShowsOnceInOrder)
{
    const QList<ChangelogVersion> releases = changelogReleases();
    // Points into the local list above, which therefore has to live as long as the cases use it.
    const auto release = std::find_if(releases.begin(), releases.end(),
                                      [](const ChangelogVersion& r) { return r.version == QStringLiteral("1.4.0"); });
    ASSERT_NE(release, releases.end());
    const struct {
        const char* name;
        int width;
        bool allFixes;
    } cases[] = {{"wide, fixes folded", 1280, false}, {"narrow, fixes folded", 800, false}, {"narrow, every fix", 800, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected texts come from a separate details model for the same release and platform,
        // so they follow the built-in list instead of being spelled out here.
        ChangelogReleaseDetailsModel details(*release, kChangelogPlatform);
        if (c.allFixes) {
            // Matches the click on the page's own toggle further down; both sides have to be
            // unfolded for the lists to agree.
            details.toggleFixes();
        }
        QStringList expected;
        for (const ChangelogSection& section : details.sections()) {
            for (const ChangelogSectionEntry& entry : section.entries) {
                expected << entry.text;
            }
        }
        ASSERT_GT(expected.size(), 60) << "more changes than one screen holds";

        ASSERT_NO_FATAL_FAILURE(load(QStringLiteral("1.4.0"), c.width));
        ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogToggleFixes")); }));
        if (c.allFixes) {
            click(QStringLiteral("changelogToggleFixes"));
        }
        // Waits for the count first, as the later changes arrive after the first frame. While
        // texts still overlap the helper returns nothing, so the wait simply goes on.
        EXPECT_TRUE(waitUntil([&] { return shownEntryTexts().size() == expected.size(); }))
            << shownEntryTexts().size() << " of " << expected.size();
        // The count alone would miss a change shown twice in place of another, or one in the wrong
        // place; comparing the lists in order catches both.
        EXPECT_EQ(shownEntryTexts(), expected);
    }
}

TEST_F(ChangelogScreenTest, TheNarrowListFocusesTheNewestAndTheParentRowOpensItsFeatureRelease)
{
    ASSERT_NO_FATAL_FAILURE(load(QString(), 800));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogFocused-1.5.4")); }));
    EXPECT_TRUE(shown(QStringLiteral("changelogList")));
    EXPECT_FALSE(shown(QStringLiteral("changelogVersionRail")));
    // A patch release is titled by product and version, whereas the feature release opened below
    // is titled by its name.
    EXPECT_EQ(headerTitle(QStringLiteral("1.5.4")), QStringLiteral("Tarlo 1.5.4"));
    EXPECT_EQ(item(QStringLiteral("changelogList"))->property("count").toInt(), 48);
    EXPECT_EQ(textOf(QStringLiteral("changelogParentMajorTitle")), QStringLiteral("Part of Tarlo 1.5 \u201CZedadozad\u201D"));
    EXPECT_TRUE(shown(QStringLiteral("changelogToggleOtherPlatforms")));
    EXPECT_EQ(textOf(QStringLiteral("changelogToggleOtherPlatforms")), QStringLiteral("1 change for other platforms"));
    EXPECT_TRUE(shown(QStringLiteral("changelogThanks")));

    click(QStringLiteral("changelogParentMajor"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogFocused-1.5.0")); }));
    EXPECT_EQ(headerTitle(QStringLiteral("1.5.0")), QStringLiteral("Zedadozad"));
    EXPECT_TRUE(shown(QStringLiteral("changelogHighlights")));
    // The feature release is itself the parent, so it has no row leading to one.
    EXPECT_FALSE(shown(QStringLiteral("changelogParentMajor")));
    EXPECT_TRUE(shown(QStringLiteral("changelogIconCover"))) << "the release's own picture loads";
    // Compared with originY and not with 0, because a list view may move its origin as it lays out
    // rows of differing heights.
    EXPECT_EQ(item(QStringLiteral("changelogList"))->property("contentY").toReal(),
              item(QStringLiteral("changelogList"))->property("originY").toReal())
        << "a new focus starts at the top";
}

TEST_F(ChangelogScreenTest, TheWideRailKeepsItsSelectionAcrossLayouts)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral("1.4.0"), 1280));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogVersionRail")); }));
    EXPECT_TRUE(shown(QStringLiteral("changelogDesktopDetail")));
    EXPECT_TRUE(shown(QStringLiteral("changelogFocused-1.4.0")));
    // The rail being shown does not mean that its rows exist yet, so each row is waited for before
    // its properties are read.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("changelogReleaseRow-1.4.0")) != nullptr; }));
    EXPECT_TRUE(item(QStringLiteral("changelogReleaseRow-1.4.0"))->property("selected").toBool());
    // A feature release's row has its cover; a patch release's row makes none.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("changelogReleaseRow-1.5.0")) != nullptr; }));
    // The search starts at the row, so a cover in the detail pane cannot satisfy it.
    EXPECT_NE(findItem(item(QStringLiteral("changelogReleaseRow-1.5.0")), QStringLiteral("changelogTypographicCover")),
              nullptr);
    EXPECT_EQ(findItem(item(QStringLiteral("changelogReleaseRow-1.5.3")), QStringLiteral("changelogTypographicCover")),
              nullptr);

    click(QStringLiteral("changelogReleaseRow-1.5.3"));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogFocused-1.5.3")); }));
    // The selection moves with the click: the new row gains it and the old one has to lose it.
    EXPECT_TRUE(item(QStringLiteral("changelogReleaseRow-1.5.3"))->property("selected").toBool());
    EXPECT_FALSE(item(QStringLiteral("changelogReleaseRow-1.4.0"))->property("selected").toBool());

    // Only the window is resized; the page and model stay. The focus chosen in the rail therefore
    // has to carry over to the list, and back again below.
    window->setWidth(800);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogList")); }));
    EXPECT_TRUE(shown(QStringLiteral("changelogFocused-1.5.3")));
    EXPECT_EQ(textOf(QStringLiteral("changelogReleasesHeaderTitle")), QStringLiteral("Releases"));
    window->setWidth(1280);
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogVersionRail")); }));
    // The rail has just come back, so its row is waited for again before the selection is read.
    ASSERT_TRUE(waitUntil([&] { return item(QStringLiteral("changelogReleaseRow-1.5.3")) != nullptr; }));
    EXPECT_TRUE(item(QStringLiteral("changelogReleaseRow-1.5.3"))->property("selected").toBool());
}

TEST_F(ChangelogScreenTest, FixesFoldAndTabsNarrowTheSections)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral("1.4.0"), 800));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogToggleFixes")); }));
    EXPECT_EQ(textOf(QStringLiteral("changelogToggleFixes")), QStringLiteral("Show 64 more fixes"));
    click(QStringLiteral("changelogToggleFixes"));
    // The changed label shows that the unfolding has taken effect before the test goes on.
    ASSERT_TRUE(waitUntil([&] { return textOf(QStringLiteral("changelogToggleFixes")) == "Show Fewer Fixes"; }));
    EXPECT_TRUE(shown(QStringLiteral("changelogSection-1.4.0-newFeature")));

    EXPECT_TRUE(shown(QStringLiteral("changelogTypeTabs")));
    // The tabs scroll inside their own bar: bring the bar into view first.
    reveal(item(QStringLiteral("changelogTypeTabs")));
    click(QStringLiteral("changelogTab2"));
    // The new-feature section was shown just before the click, so its disappearance tells that the
    // tab has been applied. Only then do the checks that the fixes and the thanks are gone mean
    // anything.
    ASSERT_TRUE(waitUntil([&] { return !shown(QStringLiteral("changelogSection-1.4.0-newFeature")); }));
    EXPECT_TRUE(shown(QStringLiteral("changelogSection-1.4.0-improvement")));
    EXPECT_FALSE(shown(QStringLiteral("changelogSection-1.4.0-fix")));
    EXPECT_FALSE(shown(QStringLiteral("changelogThanks")));
}

TEST_F(ChangelogScreenTest, ReleasesWithoutTabsOrOwnChangesAndAnEmptyList)
{
    ASSERT_NO_FATAL_FAILURE(load(QStringLiteral("1.2.8"), 800));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogFocused-1.2.8")); }));
    EXPECT_FALSE(shown(QStringLiteral("changelogTypeTabs")));
    EXPECT_FALSE(shown(QStringLiteral("changelogToggleOtherPlatforms")));
    // The changes for another platform are listed openly here, with no toggle to unfold them.
    EXPECT_TRUE(shown(QStringLiteral("changelogPlatformGroup-Android")));
    EXPECT_TRUE(shown(QStringLiteral("changelogParentMajor")));

    // Neither a focus nor a release is given, so there is no newest one to fall back on; the page
    // has to show its empty text in place of the list.
    ASSERT_NO_FATAL_FAILURE(load(QString(), 800, {}));
    ASSERT_TRUE(waitUntil([&] { return shown(QStringLiteral("changelogEmpty")); }));
    EXPECT_EQ(textOf(QStringLiteral("changelogEmpty")), QStringLiteral("No Changelog Entries Yet."));
    EXPECT_FALSE(shown(QStringLiteral("changelogList")));
}

TEST_F(ChangelogScreenTest, TypographicCoversShowTheProductNameFrom72)
{
    // 71 and 72 sit on either side of the limit for the product name; 48 and 112 lie well away
    // from it.
    const struct {
        int size;
        bool name;
    } sizes[] = {{48, false}, {71, false}, {72, true}, {112, true}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.size);
        QString error;
        window = loadTestWindow(engine_,
                                QStringLiteral("ChangelogReleaseCover { objectName: \"cover\"; size: %1; "
                                               "card: Changelog.card(\"1.0.0\") }")
                                    .arg(c.size),
                                200, 200, QStringLiteral("#202020"), &error);
        ASSERT_NE(window, nullptr) << error.toStdString();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        EXPECT_TRUE(shown(QStringLiteral("changelogTypographicCover")));
        EXPECT_FALSE(shown(QStringLiteral("changelogIconCover")));
        EXPECT_EQ(shown(QStringLiteral("changelogCoverProductName")), c.name);
        // The third part of the version is dropped: "1.0.0" reads "1.0" at every size, with or
        // without the name.
        EXPECT_EQ(textOf(QStringLiteral("changelogCoverVersion")), QStringLiteral("1.0"));
    }
    // A picture that cannot be loaded falls back to the typographic cover.
    QString error;
    // The card is written out by hand so that its picture can name a file that does not load. The
    // round brackets make QML read the braces as an object and not as a block of code.
    window = loadTestWindow(engine_,
                            QStringLiteral("ChangelogReleaseCover { size: 112; card: ({ displayVersion: \"1.5\", "
                                           "picture: \"qrc:/tarlo/assets/changelog/missing.svg\" }) }"),
                            200, 200, QStringLiteral("#202020"), &error);
    ASSERT_NE(window, nullptr) << error.toStdString();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    EXPECT_TRUE(shown(QStringLiteral("changelogTypographicCover")));
}

} // namespace
} // namespace tarlo::test
