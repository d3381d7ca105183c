/*
 * Saves play queues through PlayQueueDao into a database that holds the songs x, y and z, then
 * compares what the DAO's getters return with what plain SQL finds in play_queue_items. The checks
 * cover replacing a queue, saving the state without its entries, leaving out unknown songs and
 * deleting a song that is queued. The last test hands the saving to a child process, kills it and
 * reads the same database file again, so it has to let go of its own connection first.
 */
#include "dao_test_fixture.h"

#include "database/daos/play_queue_dao.h"
#include "support/paths.h"

#include <QDeadlineTimer>
#include <QProcess>

namespace tarlo {
namespace {

using test::runTask;

class PlayQueueDaoTest : public test::DaoTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, since the DAO is built on db_ and the songs are added
        // to it.
        DaoTest::SetUp();
        dao_ = std::make_unique<PlayQueueDao>(*db_);
        for (const char* id : {"x", "y", "z"}) {
            addSong(QLatin1String(id));
        }
    }

    // Keeps the DAO's order and any repeated ids, so one comparison checks order, content and
    // duplicates together.
    QStringList entryIds()
    {
        QStringList ids;
        for (const auto& song : runTask(dao_->getQueueSongs())) {
            ids.append(song.id);
        }
        return ids;
    }
    qint64 nullOrders()
    {
        return count(QStringLiteral("SELECT count(*) FROM play_queue_items WHERE original_order IS NULL"));
    }

    // Built from *db_, so a test that replaces db_ has to build this anew as well.
    std::unique_ptr<PlayQueueDao> dao_;
};

TEST_F(PlayQueueDaoTest, SavesReplaceTheQueueAndStateSavesKeepItsEntries)
{
    // Song x is queued twice: a song may fill several entries, which are told apart by their
    // places 0, 1 and 2. No original orders are passed, so original_order is NULL in the three
    // rows.
    auto saved = runTask(dao_->saveQueue(std::nullopt, std::nullopt, 0, RepeatMode::off, ShuffleMode::off,
                                         {"x", "y", "x"}));
    EXPECT_TRUE(saved.unknownSongIds.isEmpty());
    EXPECT_EQ(entryIds(), (QStringList{"x", "y", "x"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT sort_order FROM play_queue_items ORDER BY sort_order")),
              (QStringList{"0", "1", "2"}));
    EXPECT_EQ(nullOrders(), 3);
    auto state = runTask(dao_->getQueueState());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->currentIndex, std::nullopt);

    // Three stored entries give way to two, and the original orders 1 and 0 stay with z and y in
    // the order they were passed.
    runTask(dao_->saveQueue(1, QList<std::optional<qint64>>{1, 0}, 500, RepeatMode::all, ShuffleMode::all,
                            {"z", "y"}));
    EXPECT_EQ(entryIds(), (QStringList{"z", "y"}));
    const auto entries = runTask(dao_->getQueueEntries());
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].originalOrder, 1);
    EXPECT_EQ(entries[1].originalOrder, 0);

    runTask(dao_->saveQueueState(0, 9000, RepeatMode::one, ShuffleMode::off));
    state = runTask(dao_->getQueueState());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->currentIndex, 0);
    EXPECT_EQ(state->positionMs, 9000);
    EXPECT_EQ(state->repeatMode, RepeatMode::one);
    EXPECT_EQ(entryIds(), (QStringList{"z", "y"}));

    runTask(dao_->clearQueue());
    // A cleared queue has no state at all, which differs from a state with a null index.
    EXPECT_FALSE(runTask(dao_->getQueueState()).has_value());
    EXPECT_TRUE(entryIds().isEmpty());
}

TEST_F(PlayQueueDaoTest, UnknownSongsAreLeftOutAndReported)
{
    struct Case {
        const char* name;
        QStringList ids;
        std::optional<qint64> currentIndex;
        std::optional<QList<std::optional<qint64>>> orders;
        QStringList unknown;
        QStringList stored;
        std::optional<qint64> storedIndex;
        QList<std::optional<qint64>> storedOrders;
    };
    // With x, gone, y, z and index 2, dropping gone moves y to index 1. When the current entry
    // itself is dropped, the index falls on the entry that followed it, or on the new last one if
    // none did. Orders 2, 0, 1 without the middle one leave 2, 1, which are renumbered 1, 0. With
    // nothing known the index is null, yet a state is still stored.
    const Case cases[] = {
        {"one unknown before the current entry", {"x", "gone", "y", "z"}, 2, std::nullopt, {"gone"}, {"x", "y", "z"}, 1,
         {std::nullopt, std::nullopt, std::nullopt}},
        {"the current entry unknown", {"x", "gone", "y"}, 1, std::nullopt, {"gone"}, {"x", "y"}, 1,
         {std::nullopt, std::nullopt}},
        {"the last entry, current and unknown", {"x", "gone"}, 1, std::nullopt, {"gone"}, {"x"}, 0, {std::nullopt}},
        {"shuffled places stay a whole order", {"z", "gone", "x"}, 0, QList<std::optional<qint64>>{2, 0, 1}, {"gone"},
         {"z", "x"}, 0, {1, 0}},
        {"nothing known", {"gone", "lost"}, 0, std::nullopt, {"gone", "lost"}, {}, std::nullopt, {}},
    };
    // The cases share one database, so each save also has to remove the entries of the case before
    // it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result =
            runTask(dao_->saveQueue(c.currentIndex, c.orders, 10, RepeatMode::off, ShuffleMode::off, c.ids));
        EXPECT_EQ(result.unknownSongIds, c.unknown);
        EXPECT_EQ(result.storedCurrentIndex, c.storedIndex);
        const auto entries = runTask(dao_->getQueueEntries());
        QStringList stored;
        QList<std::optional<qint64>> orders;
        for (const auto& entry : entries) {
            stored.append(entry.song.id);
            orders.append(entry.originalOrder);
        }
        EXPECT_EQ(stored, c.stored);
        EXPECT_EQ(orders, c.storedOrders);
        const auto state = runTask(dao_->getQueueState());
        ASSERT_TRUE(state.has_value());
        EXPECT_EQ(state->currentIndex, c.storedIndex);
    }
}

TEST_F(PlayQueueDaoTest, DeletingASongDeletesItsEntries)
{
    // The places are x 0, y 1, x 2 and z 3. Deleting x takes 0 and 2 and leaves the gap between 1
    // and 3, and the stored index stays 2 because the delete does not renumber anything.
    runTask(dao_->saveQueue(2, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, {"x", "y", "x", "z"}));
    exec(QStringLiteral("DELETE FROM songs WHERE id = 'x'"));
    EXPECT_EQ(entryIds(), (QStringList{"y", "z"}));
    EXPECT_EQ(texts(QStringLiteral("SELECT sort_order FROM play_queue_items ORDER BY sort_order")),
              (QStringList{"1", "3"}));
    EXPECT_EQ(runTask(dao_->getQueueState())->currentIndex, 2);
}

TEST_F(PlayQueueDaoTest, AQueueSavedByAKilledProcessIsRestored)
{
    runTask(db_->close());
    db_.reset();
    QProcess probe;
    // Sends the child's error output to the test's own, while its standard output stays readable
    // here.
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(test::binaryDir() + QStringLiteral("/tests/play_queue_probe"),
                {QStringLiteral("save"), databasePath(), QStringLiteral("2"), QStringLiteral("y"),
                 QStringLiteral("gone"), QStringLiteral("x"), QStringLiteral("y")});
    ASSERT_TRUE(probe.waitForStarted(10000));
    QDeadlineTimer deadline(20000);
    // Output can arrive in pieces, so the loop waits for a whole line, in steps of 100 ms and for
    // 20 seconds at most.
    while (!probe.canReadLine() && !deadline.hasExpired()) {
        probe.waitForReadyRead(100);
    }
    EXPECT_EQ(QString::fromUtf8(probe.readLine()).trimmed(), QStringLiteral("saved gone"));
    // The child has reported its save by now but gets no chance to close the database in an
    // orderly way. The CrashExit check shows that it was still running when it was killed.
    probe.kill();
    ASSERT_TRUE(probe.waitForFinished(10000));
    EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit);

    db_ = test::openDatabase(databasePath());
    dao_ = std::make_unique<PlayQueueDao>(*db_);
    EXPECT_EQ(entryIds(), (QStringList{"y", "x", "y"}));
    const auto state = runTask(dao_->getQueueState());
    ASSERT_TRUE(state.has_value());
    // The list y, gone, x, y was passed with 2, the place of x; without gone, x is at 1.
    EXPECT_EQ(state->currentIndex, 1);
    EXPECT_EQ(state->positionMs, 1234);
    EXPECT_EQ(state->repeatMode, RepeatMode::all);
}

} // namespace
} // namespace tarlo
