/*
 * Exercises a map of limited size that drops its least recently used entry and hands the dropped
 * value to an optional callback. The tests record those values and compare them with values(),
 * which lists the entries from the oldest use to the newest. Lookups and puts change that order,
 * so the sequence of calls in each test matters.
 */
#include <gtest/gtest.h>

#include "utils/bounded_lru_map.h"

#include <QString>

#include <memory>
#include <vector>

namespace tarlo {
namespace {

using Map = BoundedLruMap<QString, int>;

// The lookup leaves the order b, a, so adding "c" evicts 2 rather than the older insertion 1.
TEST(BoundedLruMap, ALookupRefreshesAnEntryUnlessAskedNotTo)
{
    std::vector<int> evicted;
    Map map(2, [&](int value) { evicted.push_back(value); });
    map.put("a", 1);
    map.put("b", 2);
    EXPECT_EQ(map.lookup("a"), 1);
    map.put("c", 3);
    EXPECT_EQ(evicted, std::vector<int>{2});
    EXPECT_EQ(map.lookup("b"), std::nullopt);
    EXPECT_EQ(map.values(), (std::vector<int>{1, 3}));

    // Without refresh, "a" stays the least recent and is dropped next.
    EXPECT_EQ(map.lookup("a", false), 1);
    map.put("d", 4);
    EXPECT_EQ(evicted, (std::vector<int>{2, 1}));
    EXPECT_EQ(map.values(), (std::vector<int>{3, 4}));
}

// The replaced value 1 is not reported to the callback, and "a" moves behind "b", which makes 2
// the next to go.
TEST(BoundedLruMap, ReplacingAKeyMovesItAndEvictsNothing)
{
    std::vector<int> evicted;
    Map map(2, [&](int value) { evicted.push_back(value); });
    map.put("a", 1);
    map.put("b", 2);
    map.put("a", 10);
    EXPECT_TRUE(evicted.empty());
    EXPECT_EQ(map.values(), (std::vector<int>{2, 10}));
    map.put("c", 3);
    EXPECT_EQ(evicted, std::vector<int>{2});
    // A miss changes nothing.
    EXPECT_EQ(map.lookup("zzz"), std::nullopt);
    EXPECT_EQ(map.values(), (std::vector<int>{10, 3}));
}

TEST(BoundedLruMap, ClearCallsNoCallbackAndCapacityZeroKeepsNothing)
{
    int evictions = 0;
    Map map(3, [&](int) { ++evictions; });
    map.put("a", 1);
    map.put("b", 2);
    map.clear();
    EXPECT_EQ(evictions, 0);
    EXPECT_EQ(map.size(), 0);
    EXPECT_TRUE(map.values().empty());

    std::vector<int> dropped;
    Map none(0, [&](int value) { dropped.push_back(value); });
    // With no room at all the new value goes straight to the callback.
    none.put("a", 1);
    EXPECT_EQ(dropped, std::vector<int>{1});
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.lookup("a"), std::nullopt);

    Map noCallback(1);
    noCallback.put("a", 1);
    noCallback.put("b", 2);
    EXPECT_EQ(noCallback.values(), std::vector<int>{2});
}

TEST(BoundedLruMap, EvictedValuesAreHandedOverAndTheMapStaysUsableInTheCallback)
{
    BoundedLruMap<int, std::shared_ptr<int>>* self = nullptr;
    std::vector<int> released;
    // A use count of 1 means the map has moved its value out and kept no copy. A size of 1 means
    // the old entry is already gone and the new one is in when the callback runs.
    BoundedLruMap<int, std::shared_ptr<int>> map(1, [&](std::shared_ptr<int> value) {
        released.push_back(*value);
        EXPECT_EQ(value.use_count(), 1);
        EXPECT_EQ(self->size(), 1);
    });
    // The callback is built before the map exists, so it reaches it through this pointer, which
    // must be set before the first eviction.
    self = &map;
    map.put(1, std::make_shared<int>(1));
    map.put(2, std::make_shared<int>(2));
    EXPECT_EQ(released, std::vector<int>{1});
}

TEST(BoundedLruMap, RemoveForgetsQuietlyAndAShrunkCapacityEvictsTheOldest)
{
    using Map = BoundedLruMap<QString, int>;
    std::vector<int> dropped;
    Map map(4, [&](int value) { dropped.push_back(value); });
    for (int i = 1; i <= 4; ++i) {
        map.put(QString::number(i), i);
    }
    EXPECT_EQ(map.peek("1"), 1);
    EXPECT_TRUE(map.remove("2"));
    EXPECT_FALSE(map.remove("2"));
    EXPECT_TRUE(dropped.empty()) << "a removal is no eviction";
    map.setCapacity(1);
    EXPECT_EQ(dropped, (std::vector<int>{1, 3})) << "peek left 1 the oldest";
    EXPECT_EQ(map.values(), std::vector<int>{4});
    // A negative capacity acts like zero and empties the map.
    map.setCapacity(-1);
    EXPECT_EQ(map.size(), 0);
}

} // namespace
} // namespace tarlo
