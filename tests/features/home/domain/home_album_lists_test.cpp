/*
 * Checks two ways of narrowing album or song rows to downloaded ones: the first few in query
 * order, and a random pick. Both take the downloaded ids as an optional set, where no set means
 * not known yet and yields an empty list.
 */
#include "features/home/domain/home_album_lists.h"

#include <gtest/gtest.h>

namespace tarlo {
namespace {

struct Row {
    QString id;
    bool operator==(const Row&) const = default;
};

// Ids follow the position, r0, r1 and so on, so an expected list also states the query order.
QList<Row> rows(int count)
{
    QList<Row> out;
    for (int i = 0; i < count; ++i) {
        out.append({QStringLiteral("r%1").arg(i)});
    }
    return out;
}

QStringList idsOf(const QList<Row>& list)
{
    QStringList ids;
    for (const Row& row : list) {
        ids.append(row.id);
    }
    return ids;
}

TEST(HomeAlbumListsTest, DownloadedRowsKeepTheQueryOrderUpToTheLimit)
{
    const struct {
        const char* name;
        std::optional<QSet<QString>> ids;
        QStringList expected;
    } cases[] = {
        // The ids are still loading: nothing passes rather than everything.
        {"ids unknown", std::nullopt, {}},
        {"nothing downloaded", QSet<QString>{}, {}},
        // None of the first five is downloaded: later rows fill the list.
        {"below the top", QSet<QString>{"r9", "r6", "r7", "r8", "r12", "r11", "r10"},
         {"r6", "r7", "r8", "r9", "r10"}},
        {"fewer than the limit", QSet<QString>{"r3", "r1"}, {"r1", "r3"}},
    };
    for (const auto& c : cases) {
        // In the case below the top, seven ids are downloaded and the limit is five, so r6 to r10
        // pass and r11 and r12 are cut.
        EXPECT_EQ(idsOf(firstDownloaded(rows(20), c.ids, kHomeSongListSize)), c.expected) << c.name;
    }
}

TEST(HomeAlbumListsTest, DownloadedRandomAlbumsAreTwentyOfThemInANewOrder)
{
    // The even ids r0 to r48, 25 in all: more than the limit of 20, and mixed with rows that must
    // not pass.
    QSet<QString> downloaded;
    for (int i = 0; i < 25; ++i) {
        downloaded.insert(QStringLiteral("r%1").arg(i * 2));
    }
    std::mt19937 random(7);
    const QList<Row> first = shuffledDownloaded(rows(60), std::optional(downloaded), kHomeAlbumListSize, random);
    // Uses the same engine, which has moved on since the first call, so the order differs; the
    // fixed seed keeps the run repeatable.
    const QList<Row> second = shuffledDownloaded(rows(60), std::optional(downloaded), kHomeAlbumListSize, random);
    ASSERT_EQ(first.size(), 20);
    ASSERT_EQ(second.size(), 20);
    for (const Row& row : first) {
        EXPECT_TRUE(downloaded.contains(row.id)) << row.id.toStdString();
    }
    const QStringList firstIds = idsOf(first);
    // A set drops duplicates, so 20 left means no row was picked twice.
    EXPECT_EQ(QSet<QString>(firstIds.begin(), firstIds.end()).size(), 20);
    EXPECT_NE(idsOf(first), idsOf(second));
    EXPECT_TRUE(shuffledDownloaded(rows(60), std::optional<QSet<QString>>(), 20, random).isEmpty());
}

} // namespace
} // namespace tarlo
