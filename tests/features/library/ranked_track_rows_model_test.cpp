/*
 * Feeds charts into the row model and checks what each row shows and which signals an update
 * sends. setTracks compares the new chart with the old one, so a track that finds its song later
 * touches one row instead of rebuilding the list. An item model tester watches the model in every
 * test and stops at the first broken model rule.
 */
#include "features/library/presentation/ranked_track_rows_model.h"

#include "support/enum_key.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The chart and the song get different texts, "Chart 1" and "Library 1", so a test can see which
// of the two a row shows.
ResolvedArtistTopTrack chartTrack(qint64 rank, bool matched, bool matching = false)
{
    ResolvedArtistTopTrack track;
    track.rank = rank;
    track.title = QStringLiteral("Chart %1").arg(rank);
    track.artist = QStringLiteral("Band %1").arg(rank);
    track.matching = matching;
    if (matched) {
        Song song;
        song.id = QStringLiteral("s%1").arg(rank);
        song.title = QStringLiteral("Library %1").arg(rank);
        song.artist = QStringLiteral("Library Band");
        song.album = QStringLiteral("Album");
        song.duration = 200;
        song.coverArt = QStringLiteral("c%1").arg(rank);
        track.song = song;
    }
    return track;
}

QString role(const RankedTrackRowsModel& model, int row, RankedTrackRowsModel::Role r)
{
    return model.data(model.index(row), r).toString();
}

// Turns the stored enum value into its name, so a failure shows "matching" and not a number.
QString status(const RankedTrackRowsModel& model, int row)
{
    return test::enumKey(model.data(model.index(row), RankedTrackRowsModel::StatusRole).value<TrackMatchLabelKind>());
}

TEST(RankedTrackRowsModelTest, RowsShowTheSongElseTheChartEntryAndTheirStatus)
{
    RankedTrackRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // One track of each kind: matched, still matching, and given up.
    model.setTracks({chartTrack(1, true), chartTrack(2, false, true), chartTrack(3, false)});
    ASSERT_EQ(model.rowCount(), 3);
    EXPECT_EQ(role(model, 0, RankedTrackRowsModel::TitleRole), QStringLiteral("Library 1"));
    EXPECT_EQ(role(model, 0, RankedTrackRowsModel::ArtistRole), QStringLiteral("Library Band"));
    // A row with a song needs no label.
    EXPECT_EQ(status(model, 0), QStringLiteral("none"));
    EXPECT_EQ(model.data(model.index(0), RankedTrackRowsModel::DurationRole).toInt(), 200);
    EXPECT_EQ(role(model, 1, RankedTrackRowsModel::TitleRole), QStringLiteral("Chart 2"));
    EXPECT_EQ(role(model, 1, RankedTrackRowsModel::ArtistRole), QStringLiteral("Band 2"));
    EXPECT_EQ(status(model, 1), QStringLiteral("matching"));
    EXPECT_EQ(status(model, 2), QStringLiteral("unavailable"));
    EXPECT_FALSE(model.data(model.index(2), RankedTrackRowsModel::HasSongRole).toBool());
}

TEST(RankedTrackRowsModelTest, AMatchChangesOnlyItsOwnRowAndNeverResets)
{
    RankedTrackRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setTracks({chartTrack(1, true), chartTrack(2, false, true), chartTrack(3, true)});
    // The spies start after the first fill, so they count the updates alone.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setTracks({chartTrack(1, true), chartTrack(2, true), chartTrack(3, true)});
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_EQ(removed.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top-left index, so this names the row that changed.
    EXPECT_EQ(changed.front().at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(role(model, 1, RankedTrackRowsModel::SongIdRole), QStringLiteral("s2"));

    // The same chart again changes nothing.
    model.setTracks({chartTrack(1, true), chartTrack(2, true), chartTrack(3, true)});
    EXPECT_EQ(changed.count(), 1);

    // A shorter chart drops the rows past its end.
    model.setTracks({chartTrack(1, true), chartTrack(2, true)});
    // One signal, as a single row went.
    EXPECT_EQ(removed.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(resets.count(), 0);
}

TEST(RankedTrackRowsModelTest, ARepeatedRankStillGivesEachRowItsOwnKey)
{
    RankedTrackRowsModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Ranks 1, 1 and 2: a key made from the rank alone would be the same for the first two rows.
    model.setTracks({chartTrack(1, true), chartTrack(1, false), chartTrack(2, false)});
    ASSERT_EQ(model.rowCount(), 3);
    const QString first = role(model, 0, RankedTrackRowsModel::KeyRole);
    const QString second = role(model, 1, RankedTrackRowsModel::KeyRole);
    EXPECT_NE(first, second);
    // The second row must not borrow the song of the row that shares its rank.
    EXPECT_EQ(role(model, 1, RankedTrackRowsModel::TitleRole), QStringLiteral("Chart 1"));
}

} // namespace
} // namespace tarlo
