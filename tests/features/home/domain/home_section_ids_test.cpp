/*
 * Checks how the saved order and the saved hidden list of the home sections are normalized. Each
 * test feeds a table of rows to one function and compares the result with the expected ids, both
 * joined with commas; a mismatch prints the row's name. The saved values are optional because a
 * list that was never saved and a saved empty list can lead to different results.
 */
#include "features/home/domain/home_section_ids.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

using Saved = std::optional<QStringList>;

QStringList ids(std::initializer_list<const char*> names)
{
    QStringList list;
    for (const char* name : names) {
        list.append(QString::fromLatin1(name));
    }
    return list;
}

struct OrderCase {
    const char* name;
    Saved saved;
    QStringList expected;
};

TEST(HomeSectionIdsTest, OrderKeepsSavedIdsAndInsertsMissingOnesAfterTheirPredecessor)
{
    const QStringList all = HomeSectionIds::defaultOrder();
    // Missing ids are placed by walking the default order. For saved "liked_tracks,new_releases",
    // random_albums has no predecessor and goes first; recently_added follows liked_tracks and
    // draws the run up to frequent_albums behind it; recently_liked_albums follows new_releases.
    const OrderCase cases[] = {
        {"nothing saved", std::nullopt, all},
        {"empty list", QStringList{}, all},
        {"one known id", ids({"most_played"}), all},
        {"two moved to the front", ids({"frequent_albums", "random_albums"}),
         ids({"frequent_albums", "random_albums", "new_releases", "recently_liked_albums", "liked_tracks",
              "recently_added", "random_album_list", "recently_played", "most_played", "recently_played_tracks"})},
        {"retired, unknown and repeated ids dropped",
         ids({"quick_actions", "liked_tracks", "bogus", "random_albums", "liked_tracks"}),
         ids({"liked_tracks", "recently_added", "random_album_list", "recently_played", "most_played",
              "recently_played_tracks", "frequent_albums", "random_albums", "new_releases", "recently_liked_albums"})},
        {"missing first id goes to the front", ids({"liked_tracks", "new_releases"}),
         ids({"random_albums", "liked_tracks", "recently_added", "random_album_list", "recently_played", "most_played",
              "recently_played_tracks", "frequent_albums", "new_releases", "recently_liked_albums"})},
        {"reversed full order kept", QStringList(all.crbegin(), all.crend()), QStringList(all.crbegin(), all.crend())},
    };
    for (const OrderCase& c : cases) {
        EXPECT_EQ(HomeSectionIds::normalizeOrder(c.saved).join(u','), c.expected.join(u',')) << c.name;
    }
}

struct HiddenCase {
    const char* name;
    Saved hidden;
    // The saved order is an input here because an id found in it counts as already seen by the
    // user.
    Saved order;
    QStringList expected;
};

TEST(HomeSectionIdsTest, HiddenHidesOnlyKnownIdsAndNewSectionsTheUserNeverSaw)
{
    // Without a saved hidden list the default three are hidden, whatever the order says. Once a
    // list exists, even an empty one, random_album_list is appended unless the hidden list or the
    // order already names it. So "liked_tracks,bogus,liked_tracks" without an order becomes
    // "liked_tracks,random_album_list".
    const HiddenCase cases[] = {
        {"nothing saved", std::nullopt, std::nullopt,
         ids({"random_album_list", "recently_played_tracks", "frequent_albums"})},
        {"nothing saved, order saved", std::nullopt, ids({"most_played"}),
         ids({"random_album_list", "recently_played_tracks", "frequent_albums"})},
        {"empty, no order: the new section starts hidden", QStringList{}, std::nullopt, ids({"random_album_list"})},
        {"empty, all ten in the order", QStringList{}, HomeSectionIds::defaultOrder(), QStringList{}},
        {"retired id dropped", ids({"quick_actions", "most_played"}), std::nullopt,
         ids({"most_played", "random_album_list"})},
        {"repeats and unknown ids dropped", ids({"liked_tracks", "bogus", "liked_tracks"}), std::nullopt,
         ids({"liked_tracks", "random_album_list"})},
        {"saved hidden list mentions the new section", ids({"random_album_list"}), std::nullopt,
         ids({"random_album_list"})},
        {"the order mentions it: the user saw it visible", QStringList{}, ids({"random_album_list"}), QStringList{}},
    };
    for (const HiddenCase& c : cases) {
        EXPECT_EQ(HomeSectionIds::normalizeHidden(c.hidden, c.order).join(u','), c.expected.join(u',')) << c.name;
    }
}


} // namespace
} // namespace tarlo
