#include "playback_engine_fixture.h"

#include "features/player/domain/unshuffled_order.h"
#include "support/startup_events.h"

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- unshuffled places

TEST(UnshuffledOrderTest, NewEntriesFindTheirPlaces)
{
    struct Case {
        const char* name;
        QStringList play;
        QStringList original;
        QList<qint64> places;
        QStringList ids;
    };
    const Case cases[] = {
        {"unchanged", {"c", "a", "b"}, {"a", "b", "c"}, {2, 0, 1}, {"a", "b", "c"}},
        {"inserted after its play-order predecessor", {"c", "x", "a", "b"}, {"a", "b", "c"}, {2, 3, 0, 1},
         {"a", "b", "c", "x"}},
        {"new first entry goes to the front", {"x", "c", "a"}, {"a", "c"}, {0, 2, 1}, {"x", "a", "c"}},
        {"new entries past the last known one are appended in play order", {"b", "a", "y", "x"}, {"a", "b"},
         {1, 0, 2, 3}, {"a", "b", "y", "x"}},
        {"removed entries drop out", {"c", "a"}, {"a", "b", "c"}, {1, 0}, {"a", "c"}},
        {"a song queued twice keeps two places", {"a", "b", "a"}, {"a", "a", "b"}, {0, 2, 1}, {"a", "a", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto merged = mergeUnshuffledOrder(c.play, c.original);
        EXPECT_EQ(merged.places, c.places);
        EXPECT_EQ(merged.ids, c.ids);
    }
}

// ---------------------------------------------------------------- save and restore

class QueuePersistenceTest : public PlaybackEngineTest {
protected:
    // A second engine on the same database file, as after a restart.
    TarloAudioHandler& restart()
    {
        // The first engine ends without dispose: only what it committed stays,
        // as after the process was killed.
        if (handler_) {
            handler_->disposeNow();
            retired_.push_back(std::move(handler_));
        }
        handler_ = std::make_unique<TarloAudioHandler>(inputs());
        runTask(handler_->ready());
        drive(handler_->startupQueueRestore());
        return *handler_;
    }
    void TearDown() override
    {
        for (auto& h : retired_) {
            runTask(h->dispose(), 10s);
        }
        retired_.clear();
        PlaybackEngineTest::TearDown();
    }

    QStringList savedIds()
    {
        return texts(QStringLiteral("SELECT song_id FROM play_queue_items WHERE queue_id = 1 ORDER BY sort_order"));
    }

    std::vector<std::unique_ptr<TarloAudioHandler>> retired_;
};

// The start-up restore is marked on the start-up timeline, its end with the
// outcome: a restored queue is a success, an empty one unavailable.
TEST_F(QueuePersistenceTest, TheStartupRestoreIsMarkedOnTheStartupTimeline)
{
    restart();
    ASSERT_TRUE(lastStartupEvent(StartupEvent::queueRestoreStart));
    EXPECT_EQ(lastStartupEvent(StartupEvent::queueRestoreEnd)->outcome, StartupOutcome::unavailable);
    const auto ids = addSongs(2);
    runTask(queueDao_->saveQueue(1, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
    restart();
    const auto end = lastStartupEvent(StartupEvent::queueRestoreEnd);
    ASSERT_TRUE(end);
    EXPECT_EQ(end->outcome, StartupOutcome::success);
    EXPECT_TRUE(end->elapsedMs.has_value());
}

TEST_F(QueuePersistenceTest, TheQueueComesBackAfterAnAbruptEndAsMetadataThenPlaysFromItsPosition)
{
    auto& first = start();
    const auto ids = addSongs(5);
    drive(first.replaceQueue(ids, {.startIndex = 2}));
    settle();
    drive(first.setRepeatMode(QStringLiteral("one")));
    deck().reportPosition(42'500ms);
    clock_->advance(15s); // the periodic position save
    settle(500ms);
    EXPECT_EQ(count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")), 42'500);

    auto& second = restart();
    EXPECT_EQ(second.queueRestoreOutcome(), QStringLiteral("restored"));
    EXPECT_EQ(second.playbackSnapshot().queueSongIds, ids);
    EXPECT_EQ(second.playbackSnapshot().currentSongId, QStringLiteral("s2"));
    EXPECT_EQ(second.playbackSnapshot().position, 42'500ms);
    EXPECT_EQ(second.repeatLoopMode(), LoopMode::one);
    EXPECT_TRUE(deck().sequence().isEmpty()) << "nothing is loaded before it is needed";
    EXPECT_FALSE(deck().playing());

    // The periodic save while the restore is pending keeps the saved position.
    clock_->advance(15s);
    settle(500ms);
    EXPECT_EQ(count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")), 42'500);

    drive(second.play());
    settle();
    EXPECT_EQ(deck().songIds(), ids);
    EXPECT_EQ(deck().currentIndex(), 2);
    EXPECT_EQ(deck().position(), 42'500ms);
    EXPECT_TRUE(deck().playing());
    EXPECT_EQ(second.repeatLoopMode(), LoopMode::one);
    EXPECT_FALSE(second.pendingRestoreIndex());
}

TEST_F(QueuePersistenceTest, ASeekBeforePlayLoadsTheRestoredQueuePausedAtTheTarget)
{
    auto& first = start();
    const auto ids = addSongs(3);
    drive(first.replaceQueue(ids, {.autoPlay = false, .startIndex = 1}));
    settle();
    auto& second = restart();
    ASSERT_EQ(second.playbackSnapshot().currentSongId, QStringLiteral("s1"));
    ASSERT_TRUE(deck().sequence().isEmpty());
    drive(second.seek(100s), 25ms);
    EXPECT_EQ(deck().songIds(), ids);
    EXPECT_EQ(deck().currentIndex(), 1);
    EXPECT_EQ(deck().position(), 100s);
    EXPECT_FALSE(deck().playing());
    EXPECT_EQ(second.latestSeek()->outcome, QStringLiteral("completed"));
}

TEST_F(QueuePersistenceTest, AShuffledQueueKeepsItsOriginalOrderAcrossARestart)
{
    auto& first = start();
    const auto ids = addSongs(6);
    drive(first.replaceQueue(ids, {}));
    settle();
    drive(first.setShuffleMode(QStringLiteral("all")));
    settle();
    const QStringList played = first.logicalQueueSongIds();
    ASSERT_NE(played, ids);
    drive(first.flushQueuePersistence());
    drive(first.persistQueue(QStringLiteral("test"), true, true));
    settle(500ms);

    auto& second = restart();
    EXPECT_TRUE(second.shuffleEnabled());
    EXPECT_EQ(second.logicalQueueSongIds(), played);
    ASSERT_TRUE(second.originalOrder());
    EXPECT_EQ(*second.originalOrder(), ids);
}

TEST_F(QueuePersistenceTest, AShuffleDrawnAtRestoreIsWrittenBack)
{
    const auto ids = addSongs(8);
    // A saved shuffled queue without unshuffled places.
    runTask(queueDao_->saveQueue(1, std::nullopt, 0, RepeatMode::off, ShuffleMode::all, ids));
    auto& first = restart();
    const QStringList drawn = first.logicalQueueSongIds();
    EXPECT_EQ(drawn.mid(0, 2), ids.mid(0, 2)) << "the songs up to the current one keep their places";
    EXPECT_EQ(*first.originalOrder(), ids);
    settle(500ms);
    EXPECT_EQ(savedIds(), drawn);

    auto& second = restart();
    EXPECT_EQ(second.logicalQueueSongIds(), drawn);
}

TEST_F(QueuePersistenceTest, IndexAndPositionOfTheSavedRowAreClamped)
{
    const auto ids = addSongs(3);
    runTask(queueDao_->saveQueue(9, std::nullopt, 0, RepeatMode::all, ShuffleMode::off, ids));
    exec(QStringLiteral("UPDATE play_queue SET position_ms = -50 WHERE id = 1"));
    auto& h = restart();
    EXPECT_EQ(h.playbackSnapshot().currentSongId, QStringLiteral("s2"));
    EXPECT_EQ(h.playbackSnapshot().position, 0ms);
    EXPECT_EQ(h.repeatLoopMode(), LoopMode::all);
}

TEST_F(QueuePersistenceTest, AQueueSetBeforeTheRestoreRanWins)
{
    const auto saved = addSongs(3);
    const auto fresh = addSongs(2, QStringLiteral("n"));
    runTask(queueDao_->saveQueue(1, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, saved));
    handler_ = std::make_unique<TarloAudioHandler>(inputs());
    auto replaced = share(handler_->replaceQueue(fresh, {}));
    drive(handler_->startupQueueRestore());
    runTask(replaced.wait());
    settle();
    EXPECT_EQ(handler_->logicalQueueSongIds(), fresh);
    EXPECT_NE(handler_->queueRestoreOutcome(), QStringLiteral("restored"));
}

TEST_F(QueuePersistenceTest, AFailedRestoreKeepsTheSavedRows)
{
    const auto ids = addSongs(3);
    runTask(queueDao_->saveQueue(0, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
    exec(QStringLiteral("ALTER TABLE play_queue_items RENAME TO play_queue_items_away"));
    auto& h = restart();
    EXPECT_EQ(h.queueRestoreOutcome(), QStringLiteral("failed"));
    exec(QStringLiteral("ALTER TABLE play_queue_items_away RENAME TO play_queue_items"));
    EXPECT_EQ(savedIds(), ids);
}

TEST_F(QueuePersistenceTest, AnEmptySavedQueueRestoresNothing)
{
    auto& h = restart();
    EXPECT_EQ(h.queueRestoreOutcome(), QStringLiteral("empty"));
    EXPECT_TRUE(h.playbackSnapshot().queueSongIds.isEmpty());
}

TEST_F(QueuePersistenceTest, EditBurstsAreSavedAtMostTwoSecondsAfterTheirFirstEdit)
{
    auto& h = start();
    const auto ids = addSongs(6);
    drive(h.replaceQueue(ids, {}));
    settle();
    const QString reason = QStringLiteral("reorder queue");
    auto saves = [&] { return h.persistenceByContext().value(reason); };

    // Three edits 500 ms apart: three saves, each 300 ms after its edit.
    for (int i = 0; i < 3; ++i) {
        runTask(h.moveQueueItem(1, 4));
        clock_->advance(250ms);
        EXPECT_EQ(saves(), i);
        clock_->advance(250ms);
        EXPECT_TRUE(waitUntil([&] { return saves() == i + 1; }, 5s)) << "edit " << i;
    }

    // Edits 200 ms apart: one save 2 s after the first.
    const int before = saves();
    for (int i = 0; i < 10; ++i) {
        runTask(h.moveQueueItem(1, 4));
        clock_->advance(200ms);
        if (i < 9) {
            EXPECT_EQ(saves(), before) << "edit " << i;
        }
    }
    EXPECT_TRUE(waitUntil([&] { return saves() == before + 1; }, 5s));
    settle(500ms);
    EXPECT_EQ(saves(), before + 1);
}

} // namespace
} // namespace tarlo
