/*
 * Drives the pager model of the random albums showcase without a view, by handing it lists and
 * page changes and reading back its state. The model keeps the displayed slides, the current index
 * and a pending jump that the view is meant to collect once. New lists go through setItems, which
 * tells whether they were taken, while pageChanged records where the view has moved.
 * Width-dependent answers, such as arrows and page height, are asked for with the width as an
 * argument.
 */
#include "features/home/presentation/desktop_random_albums_pager_model.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Pager = DesktopRandomAlbumsPagerModel;

// The cover is named after the id, "c" giving "c-c", so a check on the backdrop cover also shows
// which album it came from.
HomeRandomShowcaseItem album(const QString& id, qint64 revision = 0)
{
    HomeRandomShowcaseAlbum a;
    a.id = id;
    a.coverArt = QStringLiteral("c-") + id;
    a.coverArtRevision = revision;
    return a;
}

// No playlist is attached and the key parts stay fixed, so two weekly slides can differ only in
// their loading flag.
HomeRandomShowcaseItem weekly(bool loading)
{
    return HomeRandomShowcaseListenBrainz{std::nullopt, QStringLiteral("weekly-jams"), QStringLiteral("Weekly Jams"),
                                          loading};
}

QList<HomeRandomShowcaseItem> albums(std::initializer_list<const char*> ids)
{
    QList<HomeRandomShowcaseItem> items;
    for (const char* id : ids) {
        items.append(album(QString::fromLatin1(id)));
    }
    return items;
}

// The steps share one pager and each starts from the state the one before left, so their order
// matters.
TEST(DesktopRandomAlbumsPager, ANewListKeepsTheShownSlideOrItsIndexWithinBounds)
{
    Pager pager(albums({"a", "b", "c", "d"}));
    EXPECT_EQ(pager.currentKey(), QStringLiteral("album:a"));
    pager.pageChanged(2);
    EXPECT_EQ(pager.currentKey(), QStringLiteral("album:c"));

    // Still there, elsewhere: followed, and the view jumps there once.
    EXPECT_TRUE(pager.setItems(albums({"x", "c", "y"}), false));
    // Slide "c" was at index 2 and is at 1 in the new list: the index follows the key, not the
    // position.
    EXPECT_EQ(pager.currentIndex(), 1);
    // Taking the jump clears it, hence the second call gives false.
    EXPECT_TRUE(pager.takePendingJump());
    EXPECT_FALSE(pager.takePendingJump());
    // Gone: the old index, clamped.
    pager.pageChanged(2);
    EXPECT_TRUE(pager.setItems(albums({"p", "q"}), false));
    // Index 2 no longer exists in a list of two, so it is cut to the last one, 1.
    EXPECT_EQ(pager.currentIndex(), 1);
    EXPECT_EQ(pager.currentKey(), QStringLiteral("album:q"));
    // Held: nothing changes while slides show.
    EXPECT_FALSE(pager.setItems(albums({"z"}), true));
    EXPECT_EQ(pager.displayed().size(), 2);
    // Empty: nothing shown, no cover for the backdrop.
    EXPECT_TRUE(pager.setItems({}, false));
    // The index is 0 for an empty list too, so it does not prove that a slide exists; the key and
    // the cover are what come back empty.
    EXPECT_EQ(pager.currentIndex(), 0);
    EXPECT_FALSE(pager.currentKey());
    EXPECT_FALSE(pager.backdropCover());
    // Held but nothing shown: taken.
    EXPECT_TRUE(pager.setItems(albums({"n"}), true));
}

// Each pair has equal keys in equal order, so only the content can tell them apart. The answer of
// setItems must agree with showcaseItemsContentChanged.
TEST(DesktopRandomAlbumsPager, TheSameKeysReplaceTheSlidesOnlyWhenTheirContentChanged)
{
    struct Case {
        const char* name;
        QList<HomeRandomShowcaseItem> before;
        QList<HomeRandomShowcaseItem> after;
        bool replaced;
    };
    const QList<Case> cases{
        {"identical", {weekly(true), album("a")}, {weekly(true), album("a")}, false},
        {"a weekly slide stops loading", {weekly(true), album("a")}, {weekly(false), album("a")}, true},
        {"a new cover revision", {album("a", 1)}, {album("a", 2)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pager pager(c.before);
        EXPECT_EQ(pager.setItems(c.after, false), c.replaced);
        EXPECT_EQ(showcaseItemsContentChanged(c.before, c.after), c.replaced);
        // The same keys: the page stays where it is.
        EXPECT_FALSE(pager.takePendingJump());
    }
    // The two slides differ in a single flag of one nested track, so the comparison has to reach
    // into the track list.
    HomeRandomShowcaseTrending trending;
    trending.tracks.append(ResolvedArtistTopTrack{});
    HomeRandomShowcaseTrending matching = trending;
    matching.tracks[0].matching = true;
    EXPECT_TRUE(showcaseItemsContentChanged({trending}, {matching}));
}

// Width 640 is the first wide one: the edge arrows disappear there and the strip's own arrows
// appear, so a layout never has both. With one slide there is nowhere to go and neither strip nor
// edge arrows show.
TEST(DesktopRandomAlbumsPager, PageMovesArrowsStripAndHeight)
{
    Pager one(albums({"a"}));
    EXPECT_FALSE(one.stripVisible());
    EXPECT_FALSE(one.leftArrowVisible(500));
    EXPECT_FALSE(one.rightArrowVisible(500));

    Pager pager(albums({"a", "b", "c"}));
    EXPECT_TRUE(pager.stripVisible());
    EXPECT_FALSE(pager.leftArrowVisible(500));
    EXPECT_TRUE(pager.rightArrowVisible(500));
    // No edge arrows on wide layouts; the strip's own arrows there only.
    EXPECT_FALSE(pager.rightArrowVisible(640));
    EXPECT_TRUE(Pager::stripArrowsVisible(640));
    EXPECT_FALSE(Pager::stripArrowsVisible(639));

    // Page 0 is already current, so there is no move; a false second argument also yields none,
    // even for another page.
    EXPECT_FALSE(pager.animateToPage(0, true, false));
    EXPECT_FALSE(pager.animateToPage(2, false, false));
    // Page 9 is cut to the last index, 2. In the next check a true third argument still gives the
    // move, but with its second field false.
    EXPECT_EQ(pager.animateToPage(9, true, false), (Pager::PageMove{2, true}));
    EXPECT_EQ(pager.animateToPage(1, true, true), (Pager::PageMove{1, false}));
    pager.pageChanged(2);
    EXPECT_TRUE(pager.leftArrowVisible(500));
    EXPECT_FALSE(pager.rightArrowVisible(500));
    EXPECT_EQ(pager.backdropCover(), (Pager::BackdropCover{QStringLiteral("c-c"), 0}));

    struct Height {
        double width;
        bool compact;
        double height;
    };
    // Height grows far more slowly than width: from 1000 to 2000 it gains just 30. Compact is
    // lower at each width tried in both modes, for instance 300 against 330 at 1000.
    for (const Height h : {Height{600, false, 260}, Height{600, true, 240}, Height{1000, false, 330},
                           Height{1200, false, 348}, Height{2000, false, 360}, Height{1000, true, 300},
                           Height{2000, true, 330}}) {
        EXPECT_DOUBLE_EQ(Pager::pageHeight(h.width, h.compact), h.height) << h.width << " " << h.compact;
    }
}

} // namespace
} // namespace tarlo
