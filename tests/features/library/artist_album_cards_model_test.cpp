/*
 * Checks that ArtistAlbumCardsModel applies new lists to its two sections, own albums first and
 * featured ones after, as row insertions and removals rather than a reset. Small builders turn ids
 * into album rows, and shownIds reads the ids back through the model's role, so expectations can
 * be written as lists of ids. The revision shows whether a call changed anything.
 */
#include "features/library/presentation/artist_album_cards_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

AlbumsTableData album(const QString& id)
{
    AlbumsTableData row;
    row.id = id;
    row.name = QStringLiteral("Album ") + id;
    row.coverArt = QStringLiteral("cover-") + id;
    return row;
}

QList<AlbumsTableData> albums(const QStringList& ids)
{
    QList<AlbumsTableData> rows;
    for (const QString& id : ids) {
        rows.append(album(id));
    }
    return rows;
}

QStringList shownIds(const ArtistAlbumCardsModel& model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i) {
        ids.append(model.data(model.index(i), ArtistAlbumCardsModel::AlbumIdRole).toString());
    }
    return ids;
}

TEST(ArtistAlbumCardsModelTest, AFilterDropsAndRestoresCardsWithoutAReset)
{
    ArtistAlbumCardsModel model;
    // Fatal mode aborts the run as soon as the model breaks the item model contract, such as a row
    // count that disagrees with the announced rows.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setSections(albums({"1", "2", "3", "4"}), albums({"9"}));
    ASSERT_EQ(model.ownCount(), 4);
    ASSERT_EQ(model.featuredCount(), 1);

    // The spies start after the first fill, so its insertions are not in the counts.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const int revision = model.revision();

    // A key that keeps 2 and 4 removes the others, in two runs.
    model.setSections(albums({"2", "4"}), {});
    EXPECT_EQ(shownIds(model), (QStringList{"2", "4"}));
    EXPECT_EQ(removed.count(), 3) << "1, 3 and the featured 9: three runs";
    EXPECT_EQ(changed.count(), 0) << "kept cards are not touched";
    EXPECT_GT(model.revision(), revision);

    // Clearing it brings them back where they were.
    model.setSections(albums({"1", "2", "3", "4"}), albums({"9"}));
    EXPECT_EQ(shownIds(model), (QStringList{"1", "2", "3", "4", "9"}));
    EXPECT_EQ(resets.count(), 0);
    // Cards 1, 3 and 9 come back at separate places around the kept 2 and 4, hence three
    // insertions.
    EXPECT_EQ(inserted.count(), 3);

    // The same lists again change nothing.
    const int settled = model.revision();
    model.setSections(albums({"1", "2", "3", "4"}), albums({"9"}));
    EXPECT_EQ(model.revision(), settled);
}

TEST(ArtistAlbumCardsModelTest, CardsAreReadBySectionAndPosition)
{
    ArtistAlbumCardsModel model;
    // One album may be both the artist's own and one it takes part in: two cards.
    model.setSections(albums({"1", "2"}), albums({"2"}));
    EXPECT_EQ(model.rowCount(), 3);
    // The arguments are section and position, both from zero: (0, 1) is the second own album, (1,
    // 0) the first featured one.
    EXPECT_EQ(model.at(0, 1).albumId, QStringLiteral("2"));
    EXPECT_EQ(model.at(1, 0).albumId, QStringLiteral("2"));
    EXPECT_EQ(model.at(1, 0).heroTag, QStringLiteral("artist_album:cover-2:2"));
    // A position outside the section, on either side, yields a default card.
    EXPECT_EQ(model.at(1, 1), AlbumCard()) << "past the section's end";
    EXPECT_EQ(model.at(0, -1), AlbumCard());
}

} // namespace
} // namespace tarlo
