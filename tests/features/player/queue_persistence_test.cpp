#include "playback_engine_fixture.h"

#include "features/player/data/tarlo_shuffle_order.h"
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
        // Small steps: the restore reads the database on real threads, and
        // large ones would run out its 10 s limit on a busy machine first.
        drive(handler_->startupQueueRestore(), std::chrono::milliseconds(5), 4000);
        return *handler_;
    }
    void TearDown() override
    {
        for (auto& h : retired_) {
            drive(h->dispose());
        }
        retired_.clear();
        PlaybackEngineTest::TearDown();
    }

    // Ends the running engine with its last saves, so that rows written
    // afterwards stay as written.
    void endEngine()
    {
        if (handler_) {
            runTask(handler_->dispose(), 10s);
        }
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
    // Ended properly: a killed engine's timers still run on the shared clock
    // and could save its empty queue over the one written next.
    endEngine();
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
    drive(first.setRepeatMode(RepeatModeValue::one));
    deck().reportPosition(42'500ms);
    clock_->advance(15s); // the periodic position save
    settle(500ms);
    EXPECT_EQ(count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")), 42'500);

    auto& second = restart();
    EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(second).restoreOutcome()), QStringLiteral("restored"));
    EXPECT_EQ(second.playbackSnapshot().queueSongIds, ids);
    EXPECT_EQ(second.playbackSnapshot().currentSongId, QStringLiteral("s2"));
    EXPECT_EQ(second.playbackSnapshot().position, 42'500ms);
    EXPECT_EQ(second.playbackSnapshot().processingState, ProcessingState::ready)
        << "the waiting queue shows ready to play, not the idle deck";
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(second).loopMode(), LoopMode::one);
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
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(second).loopMode(), LoopMode::one);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(second).pendingRestoreIndex());
}

TEST_F(QueuePersistenceTest, AShuffledQueueKeepsItsOriginalOrderAcrossARestart)
{
    auto& first = start();
    const auto ids = addSongs(6);
    drive(first.replaceQueue(ids, {}));
    settle();
    drive(first.setShuffleMode(ShuffleModeValue::all));
    settle();
    const QStringList played = TarloAudioHandlerTestAccess::queue(first).songIds();
    ASSERT_NE(played, ids);
    drive(TarloAudioHandlerTestAccess::persistence(first).flushQueuePersistence());
    drive(TarloAudioHandlerTestAccess::persistence(first).persistQueue(QStringLiteral("test"), true, true));
    settle(500ms);

    auto& second = restart();
    EXPECT_TRUE(TarloAudioHandlerTestAccess::transport(second).shuffleEnabled());
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(second).songIds(), played);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::transport(second).originalOrder());
    EXPECT_EQ(*TarloAudioHandlerTestAccess::transport(second).originalOrder(), ids);
}

TEST_F(QueuePersistenceTest, AShuffleDrawnAtRestoreIsWrittenBack)
{
    const auto ids = addSongs(8);
    // A saved shuffled queue without unshuffled places.
    runTask(queueDao_->saveQueue(1, std::nullopt, 0, RepeatMode::off, ShuffleMode::all, ids));
    auto& first = restart();
    const QStringList drawn = TarloAudioHandlerTestAccess::queue(first).songIds();
    EXPECT_EQ(drawn.mid(0, 2), ids.mid(0, 2)) << "the songs up to the current one keep their places";
    EXPECT_EQ(*TarloAudioHandlerTestAccess::transport(first).originalOrder(), ids);
    settle(500ms);
    EXPECT_EQ(savedIds(), drawn);

    auto& second = restart();
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(second).songIds(), drawn);
}

TEST_F(QueuePersistenceTest, IndexAndPositionOfTheSavedRowAreClamped)
{
    const auto ids = addSongs(3);
    runTask(queueDao_->saveQueue(9, std::nullopt, 0, RepeatMode::all, ShuffleMode::off, ids));
    exec(QStringLiteral("UPDATE play_queue SET position_ms = -50 WHERE id = 1"));
    auto& h = restart();
    EXPECT_EQ(h.playbackSnapshot().currentSongId, QStringLiteral("s2"));
    EXPECT_EQ(h.playbackSnapshot().position, 0ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(h).loopMode(), LoopMode::all);
}

// Songs without a library row are left out of the saved list; a save of the
// position alone must then count its index in that shorter list, so that it
// names the song that plays.
TEST_F(QueuePersistenceTest, APositionSaveNamesThePlayingSongWhenTheSavedListLeftSongsOut)
{
    struct Case {
        const char* name;
        QStringList queue; // "x..." songs have no library row
        int current;
    };
    const Case cases[] = {
        {"an outside song before the current one", {"x0", "s0", "s1", "s2"}, 2},
        {"two before, one after", {"x1", "s3", "x2", "s4", "x3", "s5"}, 3},
        {"an outside song after the current one", {"s6", "s7", "x4", "s8"}, 1},
    };
    auto& h = start();
    addSongs(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<SongsTableData> rows =
            queueRows(c.queue, [](const QString& id) { return id.startsWith(QLatin1Char('x')); });
        drive(h.replaceQueueWithData(rows, {.startIndex = c.current}));
        settle();
        const QString playing = c.queue[c.current];
        ASSERT_EQ(h.playbackSnapshot().currentSongId, playing);
        // A position-only save: pausing saves the state row alone.
        drive(h.pause());
        settle();
        const auto state = runTask(queueDao_->getQueueState());
        ASSERT_TRUE(state && state->currentIndex);
        const auto saved = savedIds();
        ASSERT_LT(*state->currentIndex, saved.size());
        EXPECT_EQ(saved[*state->currentIndex], playing);
        drive(h.play());
        settle();
    }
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
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(*handler_).songIds(), fresh);
    EXPECT_NE(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(*handler_).restoreOutcome()), QStringLiteral("restored"));
}

// The start-up restore is edit work on the main lane: a queue edit made
// meanwhile waits for the queue on show and applies to it; a queue load
// supersedes it. The saved rows follow the queue that wins.
TEST_F(QueuePersistenceTest, ACommandDuringTheStartupRestoreWaitsForItOrSupersedesIt)
{
    struct Case {
        const char* name;
        bool load; // a queue load rather than an edit
    };
    const Case cases[] = {
        {"an edit", false},
        {"a queue load", true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        if (handler_) {
            retired_.push_back(std::move(handler_));
        }
        const auto saved = addSongs(3, QStringLiteral("w%1_").arg(round));
        const auto other = addSongs(2, QStringLiteral("o%1_").arg(round++));
        runTask(queueDao_->saveQueue(0, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, saved));
        handler_ = std::make_unique<TarloAudioHandler>(inputs());
        auto& h = *handler_;
        // Other main-lane work runs when the restore is queued, so that the
        // command comes while the restore waits its turn.
        Completer<Unit> gate;
        const LaneAction hold = [gate](OperationToken) -> QCoro::Task<void> { co_await gate.wait(); };
        TarloAudioHandlerTestAccess::mainLane(h).enqueueEdit(hold);
        runTask(h.ready());
        ASSERT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::mainLane(h).pendingMutationCount() == 1; }, 5s))
            << "the restore waits on the lane";
        const auto command = c.load ? share(h.replaceQueue(other, {.autoPlay = false})) : share(h.addToQueue(other));
        gate.complete();
        drive(h.startupQueueRestore(), 5ms, 4000);
        drive(command.wait());
        settle(1s);
        const QStringList expected = c.load ? other : saved + other;
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(h).songIds(), expected);
        EXPECT_EQ(deck().songIds(), expected) << "on the decks";
        EXPECT_EQ(savedIds(), expected);
        EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()) == QLatin1String("restored"), !c.load) << queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()).toStdString();
    }
}

TEST_F(QueuePersistenceTest, AFailedRestoreKeepsTheSavedRows)
{
    const auto ids = addSongs(3);
    runTask(queueDao_->saveQueue(0, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
    exec(QStringLiteral("ALTER TABLE play_queue_items RENAME TO play_queue_items_away"));
    auto& h = restart();
    EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("failed"));
    exec(QStringLiteral("ALTER TABLE play_queue_items_away RENAME TO play_queue_items"));
    EXPECT_EQ(savedIds(), ids);
}

TEST_F(QueuePersistenceTest, AnEmptySavedQueueRestoresNothing)
{
    auto& h = restart();
    EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("empty"));
    EXPECT_TRUE(h.playbackSnapshot().queueSongIds.isEmpty());
}

TEST_F(QueuePersistenceTest, EditBurstsAreSavedAtMostTwoSecondsAfterTheirFirstEdit)
{
    auto& h = start();
    const auto ids = addSongs(6);
    drive(h.replaceQueue(ids, {}));
    settle();
    const QString reason = QStringLiteral("reorder queue");
    auto saves = [&] { return TarloAudioHandlerTestAccess::persistence(h).operationsByContext().value(reason); };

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

// An edit whose save comes due while a navigation loads its song is still
// written: only starting a new queue drops a pending save.
TEST_F(QueuePersistenceTest, AnEditIsSavedWhileANavigationLoads)
{
    auto& h = start();
    const auto ids = addSongs(6);
    drive(h.replaceQueue(ids, {}));
    settle();
    runTask(h.moveQueueItem(1, 4));
    const QStringList edited = TarloAudioHandlerTestAccess::queue(h).songIds();
    ASSERT_NE(edited, ids);
    plan_->hang[QStringLiteral("seek")] = 1; // the navigation stays loading
    runTask(h.skipToQueueItem(2));
    clock_->advance(400ms);
    ASSERT_TRUE(h.playbackSnapshot().isLoading);
    EXPECT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::persistence(h).operationsByContext().value(QStringLiteral("reorder queue")) == 1; }, 5s));
    EXPECT_EQ(savedIds(), edited);
}

// Moving to another song saves the row alone; the items stay as written
// (here one removed by hand stays removed).
TEST_F(QueuePersistenceTest, MovingToAnotherSongSavesTheRowAlone)
{
    struct Case {
        const char* name;
        bool crossfade;
        const char* reason;
    };
    const Case cases[] = {
        {"the deck moves on", false, "current index update"},
        {"a crossfade hands over", true, "crossfade handoff"},
    };
    settings_.replayGain.mode = ReplayGainMode::off;
    settings_.crossfadeDurationSeconds = 5;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        settings_.crossfadeEnabled = c.crossfade;
        auto& h = start();
        const auto ids = addSongs(3, QStringLiteral("m%1_").arg(round++));
        drive(h.replaceQueue(ids, {}));
        ASSERT_TRUE(waitUntil(
            [&] { return TarloAudioHandlerTestAccess::persistence(h).operationsByContext().value(QStringLiteral("queue replacement (phase 2)")) == 1; }, 5s));
        settle();
        ASSERT_EQ(savedIds(), ids);
        exec(QStringLiteral("DELETE FROM play_queue_items WHERE sort_order = 2"));
        if (c.crossfade) {
            deck().reportPosition(Micros(175'000'000));
            settle(7'000ms);
        } else {
            deck().completeCurrent();
            settle(1'000ms);
        }
        EXPECT_EQ(h.playbackSnapshot().currentSongId, ids[1]);
        EXPECT_GE(TarloAudioHandlerTestAccess::persistence(h).operationsByContext().value(QString::fromUtf8(c.reason)), 1);
        EXPECT_EQ(count(QStringLiteral("SELECT current_index FROM play_queue WHERE id = 1")), 1);
        EXPECT_EQ(savedIds(), ids.mid(0, 2)) << "the items were rewritten";
    }
}

// A mode change is on disk at once: the clock stands still here, so a
// debounced save would never run.
TEST_F(QueuePersistenceTest, AModeChangeIsSavedAtOnce)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(TarloAudioHandler&)> change;
        const char* reason;
        const char* column;
        const char* saved;
    };
    const Case cases[] = {
        {"repeat", [](TarloAudioHandler& h) { return h.setRepeatMode(RepeatModeValue::one); }, "set repeat mode",
         "repeat_mode", "one"},
        {"shuffle", [](TarloAudioHandler& h) { return h.setShuffleMode(ShuffleModeValue::all); }, "set shuffle mode",
         "shuffle_mode", "all"},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        auto& h = start();
        const auto ids = addSongs(4, QStringLiteral("k%1_").arg(round++));
        drive(h.replaceQueue(ids, {}));
        settle();
        const QString sql = QStringLiteral("SELECT %1 FROM play_queue WHERE id = 1").arg(QString::fromUtf8(c.column));
        const QStringList saved{QString::fromUtf8(c.saved)};
        ASSERT_NE(texts(sql), saved);
        runTask(c.change(h));
        EXPECT_TRUE(waitUntil([&] { return TarloAudioHandlerTestAccess::persistence(h).operationsByContext().value(QString::fromUtf8(c.reason)) == 1; }, 5s));
        EXPECT_EQ(texts(sql), saved);
    }
}

// The save of a just-selected shuffled queue also keeps the merged
// unshuffled order in memory, so the next save starts from what is on disk.
TEST_F(QueuePersistenceTest, TheSelectionSaveKeepsTheMergedUnshuffledOrder)
{
    auto& h = start();
    const auto ids = addSongs(1);
    // The second song is not in the library: only the first is queued.
    drive(h.replaceQueue({ids[0], QStringLiteral("gone")},
                         {.originalOrder = QStringList{QStringLiteral("gone"), ids[0]}}));
    settle();
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(h).songIds(), ids);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::transport(h).shuffleEnabled());
    EXPECT_GE(TarloAudioHandlerTestAccess::persistence(h).operationsByContext().value(QStringLiteral("logical queue selection")), 1);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::transport(h).originalOrder());
    EXPECT_EQ(*TarloAudioHandlerTestAccess::transport(h).originalOrder(), ids);
    EXPECT_EQ(count(QStringLiteral("SELECT original_order FROM play_queue_items WHERE queue_id = 1")), 0);
}

// ---------------------------------------------------------------- restore with sources

// The song the main deck stands on.
QString deckSong(FakeDeck& d)
{
    const auto ids = d.songIds();
    return d.currentIndex() && *d.currentIndex() < ids.size() ? ids[*d.currentIndex()] : QString();
}

// A queue shown as metadata goes onto the decks paused at its saved place;
// a long one loads its current song first and fills in the rest later.
TEST_F(QueuePersistenceTest, ARestoredQueueGoesOntoTheDecksPausedAtItsPlace)
{
    struct Case {
        const char* name;
        int count;
        int index;
        bool allOnDeck;
    };
    const Case cases[] = {
        {"short queue at once", 3, 1, true},
        {"long queue, current song first", 70, 40, true},
        {"windowed queue", 300, 150, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        const auto ids = addSongs(c.count, QStringLiteral("r%1_").arg(round++));
        runTask(queueDao_->saveQueue(c.index, std::nullopt, 42'500, RepeatMode::one, ShuffleMode::off, ids));
        auto& h = restart();
        ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex(), c.index);
        drive(TarloAudioHandlerTestAccess::persistence(h).prepareRestoredQueue());
        settle(5s);
        EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("restored"));
        EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex());
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(h).songIds(), ids);
        EXPECT_EQ(deckSong(deck()), ids[c.index]);
        EXPECT_EQ(deck().position(), 42'500ms);
        EXPECT_FALSE(deck().playing());
        EXPECT_EQ(TarloAudioHandlerTestAccess::transport(h).loopMode(), LoopMode::one);
        EXPECT_EQ(deck().loopMode(), LoopMode::one);
        EXPECT_EQ(deck().songIds() == ids, c.allOnDeck);
        EXPECT_EQ(h.playbackSnapshot().currentSongId, ids[c.index]);
        EXPECT_EQ(savedIds(), ids);
    }
}

// The first command that needs sources puts a queue restored as metadata
// onto the decks once, as main-lane work: nothing loads while other lane
// work runs. Commands that run on the main lane themselves load it inside
// their own work (a second lane work would wait behind them for ever).
TEST_F(QueuePersistenceTest, TheFirstCommandThatNeedsSourcesLoadsTheRestoredQueueOnceThroughTheMainLane)
{
    enum class OnDeck { saved, withExtra, currentOnly };
    using Issue = std::function<QList<Completer<Unit>>(TarloAudioHandler&, const QStringList&, const QStringList&)>;
    struct Case {
        const char* name;
        Issue issue;
        OnDeck onDeck;
        Micros position;
        bool playing;
        bool seeks;
        bool savedAfterStart = false; // the start-up restore found nothing
    };
    const Case cases[] = {
        {"seek", [](auto& h, const auto&, const auto&) { return QList{share(h.seek(100s))}; }, OnDeck::saved, 100s,
         false, true},
        {"play (the empty-queue resume)", [](auto& h, const auto&, const auto&) { return QList{share(h.play())}; },
         OnDeck::saved, 42'500ms, true, false},
        {"seek and play at once",
         [](auto& h, const auto&, const auto&) { return QList{share(h.seek(100s)), share(h.play())}; }, OnDeck::saved,
         100s, true, true},
        {"play on an empty queue with a saved one", [](auto& h, const auto&, const auto&) { return QList{share(h.play())}; },
         OnDeck::saved, 42'500ms, true, false, true},
        {"queue edit", [](auto& h, const auto&, const auto& extra) { return QList{share(h.addToQueue(extra))}; },
         OnDeck::withExtra, 42'500ms, false, false},
        {"keeping only the current song",
         [](auto& h, const auto& ids, const auto&) { return QList{share(h.retainCurrentQueueItem(ids[1]))}; },
         OnDeck::currentOnly, 42'500ms, false, false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        const auto ids = addSongs(3, QStringLiteral("l%1_").arg(round));
        const auto extra = addSongs(1, QStringLiteral("x%1_").arg(round++));
        if (c.savedAfterStart) {
            exec(QStringLiteral("DELETE FROM play_queue")); // the last engine's dispose saved its queue
        } else {
            runTask(queueDao_->saveQueue(1, std::nullopt, 42'500, RepeatMode::off, ShuffleMode::off, ids));
        }
        auto& h = restart();
        if (c.savedAfterStart) {
            ASSERT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("empty"));
            runTask(queueDao_->saveQueue(1, std::nullopt, 42'500, RepeatMode::off, ShuffleMode::off, ids));
        } else {
            ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex(), 1);
        }
        plan_->calls.clear();
        Completer<Unit> gate;
        const LaneAction hold = [gate](OperationToken) -> QCoro::Task<void> { co_await gate.wait(); };
        TarloAudioHandlerTestAccess::mainLane(h).enqueueEdit(hold);
        auto calls = c.issue(h, ids, extra);
        settle(1s);
        EXPECT_TRUE(deck().sequence().isEmpty()) << "nothing loads beside other main-lane work";
        gate.complete();
        // A playing deck moves on, as the seek's landing check expects.
        auto finished = [&] {
            return std::all_of(calls.begin(), calls.end(), [](const auto& call) { return call.isCompleted(); });
        };
        for (int i = 0; i < 2000 && !finished(); ++i) {
            clock_->advance(25ms);
            if (deck().playing()) {
                deck().reportPosition(deck().position() + 25ms);
            }
        }
        ASSERT_TRUE(finished());
        settle(500ms);
        EXPECT_EQ(plan_->calls.count(QStringLiteral("setAudioSources")), 1) << "loaded once";
        EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex());
        QStringList onDeck = ids;
        if (c.onDeck == OnDeck::withExtra) {
            onDeck += extra;
        } else if (c.onDeck == OnDeck::currentOnly) {
            onDeck = QStringList{ids[1]};
        }
        EXPECT_EQ(deck().songIds(), onDeck);
        EXPECT_EQ(deckSong(deck()), ids[1]);
        if (c.playing) {
            EXPECT_GE(deck().position(), c.position);
            EXPECT_LT(deck().position(), c.position + 10s);
        } else {
            EXPECT_EQ(deck().position(), c.position);
        }
        EXPECT_EQ(deck().playing(), c.playing);
        if (c.seeks) {
            EXPECT_EQ(TarloAudioHandlerTestAccess::seek(h).latestSeek()->outcome, QStringLiteral("completed"));
        }
    }
}

// A row pressed on a restored queue before Play: its own song goes on
// from where it was left, another one starts from its beginning.
TEST_F(QueuePersistenceTest, ARowPressedOnARestoredQueueStartsItsSongAtTheSavedPlaceOnlyForTheSavedSong)
{
    struct Case {
        const char* name;
        int row;
        Micros position;
    };
    const Case cases[] = {{"the saved song", 1, 42'500ms}, {"another song", 2, 0ms}};
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        const auto ids = addSongs(3, QStringLiteral("r%1_").arg(round++));
        runTask(queueDao_->saveQueue(1, std::nullopt, 42'500, RepeatMode::off, ShuffleMode::off, ids));
        auto& h = restart();
        ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex(), 1);
        auto pressed = share(h.skipToQueueItem(c.row));
        for (int i = 0; i < 2000 && !(pressed.isCompleted() && TarloAudioHandlerTestAccess::mainLane(h).isIdle() && deck().playing()); ++i) {
            clock_->advance(25ms);
        }
        ASSERT_TRUE(deck().playing());
        EXPECT_EQ(deckSong(deck()), ids[c.row]);
        EXPECT_EQ(h.playbackSnapshot().currentIndex, c.row);
        EXPECT_GE(deck().position(), c.position);
        EXPECT_LT(deck().position(), c.position + 1s);
    }
}

// What a failed load means for the restore: no source waits for a server
// client, a time-out and any other fault still show the queue; the saved
// rows stay in every case.
TEST_F(QueuePersistenceTest, TheLoadErrorsOfARestoreAreSorted)
{
    enum class Fault { unavailable, failing, hanging };
    struct Case {
        const char* name;
        int count;
        Fault fault;
        const char* outcome;
        bool pending;
    };
    const Case cases[] = {
        {"no source, short queue", 3, Fault::unavailable, "deferred_auth", true},
        {"no source, long queue", 70, Fault::unavailable, "deferred_auth", true},
        {"unrecoverable, short queue", 3, Fault::failing, "failed", true},
        {"unrecoverable, long queue", 70, Fault::failing, "failed", true},
        {"deck time-out, short queue", 3, Fault::hanging, "timeout", true},
        {"deck time-out, long queue", 70, Fault::hanging, "timeout", true},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        const auto ids = addSongs(c.count, QStringLiteral("e%1_").arg(round++));
        const int index = 1;
        runTask(queueDao_->saveQueue(index, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
        auto& h = restart();
        const QSet<QString> faulty{ids[0], ids[index]};
        resolver_.unavailable.clear();
        resolver_.failing.clear();
        plan_->hangingSongs.clear();
        switch (c.fault) {
        case Fault::unavailable: resolver_.unavailable = faulty; break;
        case Fault::failing: resolver_.failing = faulty; break;
        case Fault::hanging: plan_->hangingSongs = faulty; break;
        }
        drive(TarloAudioHandlerTestAccess::persistence(h).prepareRestoredQueue());
        settle(500ms);
        EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QString::fromUtf8(c.outcome));
        EXPECT_EQ(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex().has_value(), c.pending);
        EXPECT_EQ(h.playbackSnapshot().queueSongIds, ids) << "the queue stays on show";
        EXPECT_EQ(h.playbackSnapshot().currentSongId, ids[index]);
        EXPECT_FALSE(deck().playing());
        EXPECT_EQ(savedIds(), ids);
        if (c.fault == Fault::unavailable) {
            EXPECT_EQ(TarloAudioHandlerTestAccess::persistence(h).deferredReason(), QStringLiteral("Downloaded file is no longer available."));
        }
    }
    resolver_.unavailable.clear();
    resolver_.failing.clear();
    plan_->hangingSongs.clear();
}

// A restore that found no playback source runs again, once, when a server
// client arrives; a queue started meanwhile makes the retry pointless.
TEST_F(QueuePersistenceTest, ADeferredRestoreIsRetriedOnceUnlessAnotherQueueCameFirst)
{
    struct Case {
        const char* name;
        bool otherQueueFirst;
        const char* outcome;
        int retries;
    };
    const Case cases[] = {
        {"the server client arrives", false, "restored", 1},
        {"another queue was started", true, "superseded", 0},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        exec(QStringLiteral("DELETE FROM play_queue"));
        auto& h = restart();
        ASSERT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("empty"));
        const auto ids = addSongs(3, QStringLiteral("d%1_").arg(round++));
        runTask(queueDao_->saveQueue(2, std::nullopt, 7'000, RepeatMode::off, ShuffleMode::off, ids));
        resolver_.unavailable = QSet<QString>(ids.begin(), ids.end());
        drive(TarloAudioHandlerTestAccess::persistence(h).restoreSavedQueueIfEmpty(OperationToken(), QStringLiteral("radio stop")));
        ASSERT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("deferred_auth"));
        EXPECT_TRUE(TarloAudioHandlerTestAccess::queue(h).window().isEmpty());
        EXPECT_EQ(h.diagnostics().value(QStringLiteral("queueRestoreDeferredReason")).toString(),
                  QStringLiteral("Downloaded file is no longer available."));
        EXPECT_EQ(savedIds(), ids);
        resolver_.unavailable.clear();
        QStringList other;
        if (c.otherQueueFirst) {
            other = addSongs(2, QStringLiteral("o%1_").arg(round));
            drive(h.replaceQueue(other, {.autoPlay = false}));
            settle();
        }
        auto first = share(h.retryDeferredQueueRestore());
        auto second = share(h.retryDeferredQueueRestore());
        drive(first.wait());
        drive(second.wait());
        settle(500ms);
        EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QString::fromUtf8(c.outcome));
        EXPECT_EQ(TarloAudioHandlerTestAccess::persistence(h).restoreRetries(), c.retries);
        EXPECT_EQ(h.diagnostics().value(QStringLiteral("queueRestoreRetries")).toInt(), c.retries);
        if (c.otherQueueFirst) {
            EXPECT_EQ(TarloAudioHandlerTestAccess::queue(h).songIds(), other);
        } else {
            EXPECT_EQ(TarloAudioHandlerTestAccess::queue(h).songIds(), ids);
            EXPECT_EQ(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex(), 2) << "shown as metadata";
            EXPECT_EQ(h.playbackSnapshot().position, 7'000ms);
        }
    }
}

// A restore with sources that outlasts its limit leaves the decks fresh and
// empty and the saved queue in the database.
TEST_F(QueuePersistenceTest, ARestorePastItsLimitKeepsTheSavedQueueAndFreshDecks)
{
    auto& h = start();
    const auto ids = addSongs(3);
    runTask(queueDao_->saveQueue(0, std::nullopt, 0, RepeatMode::off, ShuffleMode::off, ids));
    plan_->hangingSongs = {ids[0]};
    const int decksBefore = int(decks_.size());
    OperationToken token;
    drive(TarloAudioHandlerTestAccess::persistence(h).restoreSavedQueueIfEmpty(token, QStringLiteral("radio stop")));
    EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("timeout"));
    EXPECT_TRUE(token.isCancelled());
    EXPECT_GT(int(decks_.size()), decksBefore) << "the decks were rebuilt";
    plan_->hangingSongs.clear();
    settle(15s); // the late load ends and changes nothing
    EXPECT_EQ(queueRestoreOutcomeText(TarloAudioHandlerTestAccess::persistence(h).restoreOutcome()), QStringLiteral("timeout"));
    EXPECT_TRUE(TarloAudioHandlerTestAccess::queue(h).window().isEmpty());
    EXPECT_TRUE(deck().sequence().isEmpty());
    EXPECT_EQ(savedIds(), ids);
}

// Next or a queue row pressed before Play on a restored queue moves to that
// song: it becomes current and its position follows the deck, instead of
// the restored song staying current at its saved position.
TEST_F(QueuePersistenceTest, ANavigationBeforePlayLeavesTheRestoredPlaceBehind)
{
    using Navigate = std::function<QCoro::Task<void>(TarloAudioHandler&)>;
    const struct {
        const char* name;
        Navigate navigate;
        int savedMs;
        int target;
    } cases[] = {
        {"next", [](TarloAudioHandler& h) { return h.skipToNext(); }, 42'500, 2},
        {"a queue row", [](TarloAudioHandler& h) { return h.skipToQueueItem(0); }, 42'500, 0},
        {"previous near the start", [](TarloAudioHandler& h) { return h.skipToPrevious(); }, 1'000, 0},
        {"previous further in restarts the song", [](TarloAudioHandler& h) { return h.skipToPrevious(); }, 42'500, 1},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        endEngine();
        const auto ids = addSongs(3, QStringLiteral("n%1_").arg(round++));
        runTask(queueDao_->saveQueue(1, std::nullopt, c.savedMs, RepeatMode::off, ShuffleMode::off, ids));
        auto& h = restart();
        ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex(), 1);

        drive(c.navigate(h));
        settle(3s);
        EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex());
        EXPECT_EQ(deckSong(deck()), ids[c.target]);
        EXPECT_EQ(h.playbackSnapshot().currentSongId, ids[c.target]);
        EXPECT_EQ(h.playbackSnapshot().currentIndex, c.target);
        EXPECT_EQ(h.playbackSnapshot().position, 0s) << "from its start, not the saved place";
        deck().reportPosition(7s);
        settle(500ms);
        EXPECT_EQ(h.playbackSnapshot().position, 7s) << "the position follows the deck";
    }
}

// Clearing a restored queue leaves its saved place behind at once: no
// snapshot published on the way reports it.
TEST_F(QueuePersistenceTest, ClearingARestoredQueueNeverShowsItAgain)
{
    const auto ids = addSongs(3, QStringLiteral("c"));
    runTask(queueDao_->saveQueue(1, std::nullopt, 42'500, RepeatMode::off, ShuffleMode::off, ids));
    auto& h = restart();
    ASSERT_EQ(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex(), 1);
    // Other main-lane work holds the clearing work back.
    Completer<Unit> gate;
    const LaneAction hold = [gate](OperationToken) -> QCoro::Task<void> { co_await gate.wait(); };
    TarloAudioHandlerTestAccess::mainLane(h).enqueueEdit(hold);
    QList<PlaybackSnapshot> published;
    QObject::connect(&h, &TarloPlaybackHandler::snapshotChanged, &h,
                     [&](const PlaybackSnapshot& s) { published << s; });
    auto cleared = share(h.clearQueue());
    EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex());
    settle(1s);
    gate.complete();
    drive(cleared.wait());
    settle(1s);
    ASSERT_FALSE(published.isEmpty());
    for (const auto& s : published) {
        EXPECT_EQ(s.position, 0s);
    }
    EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(h).pendingRestoreIndex());
    EXPECT_TRUE(TarloAudioHandlerTestAccess::queue(h).songIds().isEmpty());
}

} // namespace
} // namespace tarlo
