// The song list model's keyed diff, checked by Qt's model tester.

#include "common_widgets/song_rows_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarlo {
namespace {

// The title is derived from the id, so two lists built from the same ids hold equal rows. The
// check that unchanged rows raise no dataChanged depends on this.
QList<SongsTableData> songs(const QStringList& ids)
{
    QList<SongsTableData> list;
    for (const QString& id : ids) {
        SongsTableData song;
        song.id = id;
        song.title = QStringLiteral("Title ") + id;
        list.append(song);
    }
    return list;
}

// Reads through data() and the id role, as a view would, so order and repeated ids are checked as
// the model exposes them.
QStringList idsOf(const SongRowsModel& model)
{
    QStringList ids;
    for (int i = 0; i < model.rowCount(); ++i) {
        ids.append(model.data(model.index(i), SongRowsModel::IdRole).toString());
    }
    return ids;
}

TEST(SongRowsModel, EveryNewOrderIsReachedWithoutAReset)
{
    const struct {
        QStringList from;
        QStringList to;
    } cases[] = {
        {{}, {"a", "b", "c"}},
        {{"a", "b", "c"}, {"c", "b", "a"}},
        {{"a", "b", "c", "d"}, {"d", "x", "b"}},
        {{"a", "b"}, {}},
        {{"a", "b"}, {"a", "a", "b"}},    // an id twice
        {{"a", "a", "b"}, {"b", "a"}},
        {{"a", "b", "c"}, {"a", "b", "c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.join(',').toStdString() + " -> " + c.to.join(',').toStdString());
        SongRowsModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // The starting order is set before the spies exist, so just the second step is counted.
        // From a, b, c, d to d, x, b that step has to drop a and c, insert x and put d ahead of b.
        model.setSongs(songs(c.from));
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setSongs(songs(c.to));
        EXPECT_EQ(idsOf(model), c.to);
        EXPECT_EQ(resets.size(), 0);
        EXPECT_EQ(changes.size(), 0) << "unchanged rows are not announced";
        EXPECT_EQ(model.count(), c.to.size());
    }
}

TEST(SongRowsModel, AChangedRowIsAnnouncedAndReadAsATileReadsIt)
{
    SongRowsModel model;
    QList<SongsTableData> list = songs({"a", "b"});
    list[1].artistName = QStringLiteral("Artist");
    list[1].duration = 185;
    model.setSongs(list);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    // Row 0 stays equal to its stored copy, so one signal is expected, and its first argument is
    // the top left index of the change.
    list[1].title = QStringLiteral("New title");
    model.setSongs(list);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toModelIndex().row(), 1);
    const QVariantMap song = model.data(model.index(1), SongRowsModel::SongRole).toMap();
    EXPECT_EQ(song.value("title").toString(), QStringLiteral("New title"));
    EXPECT_EQ(song.value("artist").toString(), QStringLiteral("Artist"));
    EXPECT_EQ(song.value("duration").toLongLong(), 185);
    // An unset track must come as an invalid variant, not as 0, so that a reader can tell "none"
    // from a number.
    EXPECT_FALSE(song.value("track").isValid()) << "no track number stays none";
    EXPECT_EQ(song.value("album").toString(), QString());
}

} // namespace
} // namespace tarlo
