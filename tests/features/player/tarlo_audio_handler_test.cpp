/*
 * Runs the playback engine on fake decks and a fake clock and checks what it does when deck calls
 * hang or fail, when commands overtake one another, and when queues are loaded, edited, renamed or
 * cleared. A typical test holds, hangs or fails a deck call by name, keeps the command running
 * through share, and moves the clock to the limit in question. It then compares views that have to
 * agree: the logical queue of head, window and tail, the deck's own sequence, which equals the
 * window, and the published snapshot. Hung decks are watched through QPointer, because they must
 * outlive the call they are in.
 */
#include "playback_engine_fixture.h"

#include "common/app_logger.h"
#include "common/operation_cancelled_exception.h"
#include "common/timeout_exception.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- assembly

TEST_F(PlaybackEngineTest, TheSecondDeckExistsOnlyWithCrossfadeAndTheVolumeIsClamped)
{
    struct Case {
        double initial;
        double used;
    };
    // A NaN compares false with everything, so clamping alone would let it through; it has to
    // become 1.0 in its own right, while 1.7 is cut to 1.0 and -0.2 to 0.0.
    for (const Case c : {Case{std::numeric_limits<double>::quiet_NaN(), 1.0}, Case{1.7, 1.0}, Case{-0.2, 0.0},
                         Case{0.4, 0.4}}) {
        auto in = inputs();
        in.initialVolume = c.initial;
        TarloAudioHandler handler(in);
        runTask(handler.ready());
        EXPECT_DOUBLE_EQ(handler.volume(), c.used) << c.initial;
        EXPECT_DOUBLE_EQ(handler.mainDeck()->volume(), c.used);
        EXPECT_EQ(handler.secondDeck(), nullptr);
        runTask(handler.dispose());
    }
    // Set only after the loop, as the four handlers above are to be built without a second deck.
    settings_.crossfadeEnabled = true;
    TarloAudioHandler withCrossfade(inputs());
    runTask(withCrossfade.ready());
    EXPECT_NE(withCrossfade.secondDeck(), nullptr);
    runTask(withCrossfade.dispose());
}

// Three requests to end the engine, one immediate and two awaited, have to share a single
// teardown; the later ones must still complete.
TEST_F(PlaybackEngineTest, DisposeTearsDownOnceAndReleasesTheDecksOnce)
{
    auto& handler = start();
    handler.disposeNow();
    runTask(handler.dispose());
    runTask(handler.dispose());
    EXPECT_TRUE(handler.isDisposed());
    EXPECT_EQ(TarloAudioHandlerTestAccess::disposeRuns(handler), 1);
    EXPECT_EQ(TarloAudioHandlerTestAccess::deckReleaseCount(handler), 1);
    EXPECT_TRUE(deck().disposed_);
}

// A deck that does not answer a call of the engine's end holds up neither
// that end nor the engine's destruction: it outlives the engine until the
// call has ended, and then goes by itself.
TEST_F(PlaybackEngineTest, ADeckThatHangsInTheEnginesEndIsLeftToFinishItsCall)
{
    struct Case {
        const char* name;
        bool second;
        const char* call;
    };
    const Case cases[] = {
        {"the main deck's stop", false, "stop"},
        {"the main deck's disposal", false, "dispose"},
        {"the second deck's pause", true, "pause"},
        {"the second deck's disposal", true, "dispose"},
    };
    // The second deck exists only with crossfade, and two of the cases hang it.
    settings_.crossfadeEnabled = true;
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString call = QString::fromUtf8(c.call);
        auto& handler = start();
        drive(handler.replaceQueue(addSongs(3, QStringLiteral("e%1-").arg(round++)), {}));
        settle();
        ASSERT_NE(handler.secondDeck(), nullptr);
        const QPointer<FakeDeck> hung(static_cast<FakeDeck*>(c.second ? handler.secondDeck() : handler.mainDeck()));
        const QPointer<PlaybackDeck> other(c.second ? handler.mainDeck() : handler.secondDeck());
        Completer<Unit> gate;
        // The gate stands for the answer of the deck: the named call stays open until the test
        // completes it, copies of a Completer sharing one state.
        hung->holdHere[call] = gate;
        const auto limit = TarloAudioHandlerTestAccess::timeouts(handler).deckDisposal;

        auto disposing = share(handler.dispose());
        // The clock may be moved only after the call is held; time that passes before the engine
        // starts to wait would not count towards the limit.
        ASSERT_TRUE(waitUntil([&] { return hung->held.contains(call); }, 10s)) << "the end waits on the deck";
        EXPECT_FALSE(disposing.isCompleted());
        clock_->advance(limit);
        ASSERT_TRUE(waitUntil([&] { return disposing.isCompleted(); }, 10s)) << "the end does not wait past the limit";
        // In the case of the hung stop this shows that the time-out of one closing call does not
        // cancel the next.
        EXPECT_TRUE(hung->ownCalls.contains(QStringLiteral("dispose"))) << "the deck is still disposed of";

        handler_.reset();
        // Objects given to deleteLater() go only when their deferred-delete events are handled, so
        // these are sent by hand before the test asks which decks are left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(hung.isNull()) << "not destroyed under its own call";
        EXPECT_TRUE(other.isNull()) << "the deck that answered goes with the engine";
        hung->holdHere.clear();
        gate.complete();
        EXPECT_TRUE(goesOnceItsCallHasEnded(hung))
            << "released once its call has ended";
        // The next round starts a new engine, and its decks must not be looked up behind those of
        // this one.
        decks_.clear();
    }
}

// A deck that does not apply the volume at start-up holds the engine up only
// for the deck command limit; the deck is not destroyed under that call.
TEST_F(PlaybackEngineTest, ADeckThatHangsAtStartUpHoldsTheEngineOnlyForTheCommandLimit)
{
    // The factory is replaced because the deck has to be holding before the engine's first call; a
    // hold set after start() would come too late.
    auto in = inputs();
    Completer<Unit> gate;
    QPointer<FakeDeck> hung;
    in.deckFactory = [this, gate, &hung](std::optional<EqualizerConfigurationMessage>) -> std::unique_ptr<PlaybackDeck> {
        auto deck = std::make_unique<FakeDeck>(plan_);
        deck->holdHere[QStringLiteral("setVolume")] = gate;
        hung = deck.get();
        return deck;
    };
    handler_ = std::make_unique<TarloAudioHandler>(in);
    auto ready = share(handler_->ready());
    ASSERT_TRUE(waitUntil([&] { return hung->held.contains(QStringLiteral("setVolume")); }, 10s));
    // Later calls answer; the first one stays held.
    hung->holdHere.clear();
    EXPECT_FALSE(ready.isCompleted());
    clock_->advance(TarloAudioHandlerTestAccess::timeouts(*handler_).deckCommand);
    ASSERT_TRUE(waitUntil([&] { return ready.isCompleted(); }, 10s)) << "start-up does not wait past the limit";
    // The time-out at start-up does not replace the deck, unlike that of a later command: the
    // engine goes on with the one it has.
    EXPECT_EQ(handler_->mainDeck(), hung.data());

    drive(handler_->dispose());
    handler_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(hung.isNull()) << "not destroyed under its own call";
    gate.complete();
    EXPECT_TRUE(goesOnceItsCallHasEnded(hung))
        << "released once its call has ended";
}

// A transport or settings call whose deck call never answers ends, failed,
// at the deck command limit; later commands are not held up, no new call
// goes to that deck while its call is open, and the deck is not destroyed
// under the call that hangs.
TEST_F(PlaybackEngineTest, ADeckCallThatNeverAnswersHoldsUpNoLaterCommand)
{
    struct Case {
        const char* name;
        const char* call;
        std::function<QCoro::Task<void>(TarloAudioHandler&)> command;
    };
    auto equalizer = EqConfiguration::forMode();
    equalizer.enabled = true;
    equalizer.filters[2].gainDb = 4;
    // The row for stop holds pause, as that is the deck call the handler's stop waits on.
    const Case cases[] = {
        {"pause", "pause", [](TarloAudioHandler& h) { return h.pause(); }},
        {"stop", "pause", [](TarloAudioHandler& h) { return h.stop(); }},
        {"volume", "setVolume", [](TarloAudioHandler& h) { return h.setVolume(0.5); }},
        {"speed", "setSpeed", [](TarloAudioHandler& h) { return h.setSpeed(1.5); }},
        {"equalizer", "setEqualizer", [equalizer](TarloAudioHandler& h) { return h.applyEqualizer(equalizer); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString call = QString::fromUtf8(c.call);
        auto in = inputs();
        // The equalizer is offered on libmpv only.
        in.mpvBackend = true;
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        runTask(handler_->startupQueueRestore());
        auto& handler = *handler_;
        const auto ids = addSongs(3, QStringLiteral("h%1-").arg(round++));
        drive(handler.replaceQueue(ids, {}));
        settle();
        const QPointer<FakeDeck> hung(&deck());
        Completer<Unit> gate;
        hung->holdHere[call] = gate;
        const auto limit = TarloAudioHandlerTestAccess::timeouts(handler).deckCommand;

        auto command = share(c.command(handler));
        ASSERT_TRUE(waitUntil([&] { return hung->held.contains(call); }, 10s)) << "the command waits on the deck";
        // Later calls answer; the first one stays held.
        hung->holdHere.clear();
        // The two steps enclose the limit: were it 5 s, the command must still wait at 4.9 s and
        // have ended at 5.1 s.
        clock_->advance(limit - 100ms);
        EXPECT_FALSE(command.isCompleted()) << "ended before the limit";
        clock_->advance(200ms);
        ASSERT_TRUE(waitUntil([&] { return command.isCompleted(); }, 10s)) << "waits past the limit";
        // An ended command is not enough; its caller has to learn that the deck did not confirm
        // it.
        EXPECT_THROW(runTask(command.wait()), TimeoutException) << "reported as done";

        // Marks the place in the call list, so that the comparison below sees only what was sent
        // after the time-out.
        const qsizetype callsAtLimit = hung->ownCalls.size();
        drive(handler.skipToNext());
        settle();
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]) << "the next command is held up";
        EXPECT_NE(handler.mainDeck(), hung.data()) << "the hung deck is replaced";
        // Only its closing (the end of the engine's own use of it) follows.
        EXPECT_EQ(hung->ownCalls.mid(callsAtLimit), (QStringList{"stop", "dispose"}))
            << "a call went to the deck that has not answered";

        drive(handler.dispose());
        handler_.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_FALSE(hung.isNull()) << "destroyed under its own call";
        gate.complete();
        EXPECT_TRUE(goesOnceItsCallHasEnded(hung))
            << "kept after its call has ended";
        decks_.clear();
    }
}

// A paused load whose pause does not answer still ends with the queue in
// place: the pause is given up at the deck command limit, and the deck that
// did not answer gets nothing more.
TEST_F(PlaybackEngineTest, APausedLoadWhosePauseHangsStillLoadsTheQueue)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    const QPointer<FakeDeck> hung(&deck());
    Completer<Unit> gate;
    hung->holdHere[QStringLiteral("pause")] = gate;
    auto load = share(handler.replaceQueue(ids, {.autoPlay = false}));
    ASSERT_TRUE(waitUntil([&] { return hung->held.contains(QStringLiteral("pause")); }, 10s)) << "the load pauses";
    hung->holdHere.clear();
    // Up to 100 steps of 100 ms, 10 s in all. Small steps let the load react between them and set
    // its next limit before more time passes.
    for (int i = 0; i < 100 && !load.isCompleted(); ++i) {
        clock_->advance(100ms);
    }
    ASSERT_TRUE(load.isCompleted()) << "the load waits past the limit";
    // Unlike the plain pause command, the load swallows the time-out and succeeds.
    EXPECT_NO_THROW(runTask(load.wait()));
    // Cuts the list behind the last pause. It is empty if the deck has not been closed yet, and
    // holds at most its stop and disposal.
    const auto afterPause = hung->ownCalls.mid(hung->ownCalls.lastIndexOf(QStringLiteral("pause")) + 1);
    EXPECT_TRUE(afterPause.isEmpty() || afterPause == (QStringList{"stop", "dispose"}))
        << "a call went to the deck that has not answered: " << afterPause.join(u' ').toStdString();
    settle();
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
    // The rest of the queue went onto new decks, through the fill's time-out.
    EXPECT_NE(handler.mainDeck(), hung.data());
    // The index is read rather than assumed, and the skip is measured against it.
    const auto current = handler.playbackSnapshot().currentIndex;
    ASSERT_TRUE(current.has_value());
    drive(handler.skipToNext());
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, *current + 1) << "the next command is held up";
    // Lets the held call end before the fixture is torn down.
    gate.complete();
}

// ---------------------------------------------------------------- published state

// Disposal cancels the engine's lane work, and waits for a work that still
// runs to reach its next checkpoint: nothing of it is left running once the
// engine may go.
TEST_F(PlaybackEngineTest, DisposeWaitsForTheRunningLaneWorkToEnd)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(3), {}));
    settle();
    Completer<Unit> gate;
    // Holds an edit in the middle of its deck call, so that the lane is busy when the disposal
    // begins.
    deck().holdHere[QStringLiteral("addAudioSources")] = gate;
    auto adding = share(handler.addToQueue(addSongs(2, QStringLiteral("a"))));
    ASSERT_TRUE(waitUntil([&] { return !deck().held.isEmpty(); }, 10s)) << "the edit waits on the deck";
    auto disposing = share(handler.dispose());
    FakePlaybackClock::settle();
    // Disposal may not finish first: work that ran on would use an engine that its owner is free
    // to destroy.
    EXPECT_FALSE(disposing.isCompleted()) << "the edit still runs";
    EXPECT_FALSE(TarloAudioHandlerTestAccess::mainLane(handler).isIdle());
    deck().holdHere.clear();
    gate.complete();
    runTask(disposing.wait(), 10s);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::mainLane(handler).isIdle());
}

TEST_F(PlaybackEngineTest, ASnapshotThatDiffersOnlyInPositionIsStoredButNotPublished)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {.autoPlay = false, .startIndex = 1}));
    settle();
    // Made after the load has settled, so that its own snapshots are not counted.
    QSignalSpy spy(&handler, &TarloPlaybackHandler::snapshotChanged);
    handler.publishSnapshot();
    EXPECT_EQ(spy.count(), 0);
    // The seek goes straight to the deck and moves the position behind the engine's back. The spy
    // is cleared after it, so that only the explicit publish is judged.
    drive(deck().seek(42s, 1));
    spy.clear();
    handler.publishSnapshot();
    EXPECT_EQ(spy.count(), 0);
    // No signal went out, yet readers of the snapshot get the new position.
    EXPECT_EQ(handler.playbackSnapshot().position, 42s);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s1");
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 1);
}

// ---------------------------------------------------------------- queue model

TEST_F(PlaybackEngineTest, QueueItemsCarryTheirExtrasInOrder)
{
    auto& handler = start();
    SongsTableData row;
    row.id = QStringLiteral("x");
    row.title = QStringLiteral("X");
    row.duration = -5;
    row.replayGainTrackGain = -7.5;
    // Without a source the item gets the full set of keys, those with nothing known holding an
    // invalid value. The list is not alphabetical, so the order itself is being checked as the one
    // of insertion.
    const auto bare = TarloAudioHandlerTestAccess::loading(handler).toQueueItem(row);
    EXPECT_EQ(bare.duration, Micros(0)) << "a negative duration counts as zero";
    EXPECT_EQ(bare.extras.keys(),
              (QStringList{"albumId", "artistId", "coverArtId", "sourceKind", "localSource", "cachedFilePath",
                           "sidecarCacheFilePath", "positionOffsetMs", "resolvedFormat", "resolvedBitRate",
                           "resolvedSampleRate", "transcodingApplied", "liked", "replayGainTrackGain",
                           "replayGainAlbumGain", "replayGainTrackPeak", "replayGainAlbumPeak"}));
    EXPECT_FALSE(bare.extras.value("sourceKind").isValid());
    EXPECT_EQ(bare.extras.value("replayGainTrackGain").toDouble(), -7.5);
    row.duration.reset();
    // A missing duration stays unknown, while -5 above became 0.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::loading(handler).toQueueItem(row).duration.has_value());

    ResolvedPlaybackSource file;
    file.kind = PlaybackSourceKind::file;
    file.cachedFilePath = QStringLiteral("/music/x.flac");
    const auto local = TarloAudioHandlerTestAccess::loading(handler).toQueueItem(row, file);
    EXPECT_TRUE(local.extras.value("localSource").toBool());
    EXPECT_EQ(local.extras.value("cachedFilePath").toString(), "/music/x.flac");

    ResolvedPlaybackSource stream;
    stream.kind = PlaybackSourceKind::directStream;
    stream.uri = QUrl(QStringLiteral("http://127.0.0.1/rest/stream.view?id=x"));
    stream.sidecarCacheFilePath = QStringLiteral("/cache/x.part");
    stream.positionOffset = 95s;
    stream.bridgeFormat = QStringLiteral("opus");
    const auto remote = TarloAudioHandlerTestAccess::loading(handler).toQueueItem(row, stream);
    EXPECT_FALSE(remote.extras.value("localSource").toBool());
    // The stream has no cached file of its own, so the sidecar path stands in under this key as
    // well.
    EXPECT_EQ(remote.extras.value("cachedFilePath").toString(), "/cache/x.part");
    EXPECT_EQ(remote.extras.value("sidecarCacheFilePath").toString(), "/cache/x.part");
    // 95 s are stored as 95000 ms.
    EXPECT_EQ(remote.extras.value("positionOffsetMs").toLongLong(), 95000);
    EXPECT_EQ(remote.extras.value("bridgeFormat").toString(), "opus");
    // A bridge key is added only if its value was set, in contrast to the fixed keys above.
    EXPECT_FALSE(remote.extras.contains("bridgeBitRate"));
    const auto source = QueueLoading::toAudioSource(stream, remote);
    EXPECT_EQ(source->positionOffset, 95s);
    stream.uri = QUrl(QStringLiteral("http://127.0.0.1/live/index.m3u8"));
    // The stream's kind has not changed, so the ending of the URL's path alone picks the source
    // type: .m3u8 gives HLS, .mpd on the next one DASH.
    EXPECT_EQ(QueueLoading::toAudioSource(stream, remote)->kindName(), "HlsAudioSource");
    stream.uri = QUrl(QStringLiteral("http://127.0.0.1/live/manifest.mpd"));
    EXPECT_EQ(QueueLoading::toAudioSource(stream, remote)->kindName(), "DashAudioSource");
}

TEST_F(PlaybackEngineTest, AliasChainsCollapseAndCyclesStop)
{
    auto& handler = start();
    // The calls add to one another: a leads to b, then b to c, so a resolves to c in two steps.
    // The id mapped to itself is the smallest cycle and resolves to itself.
    runTask(handler.applySongIdentityAliases({{"a", "b"}, {"same", "same"}}));
    runTask(handler.applySongIdentityAliases({{"b", "c"}}));
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).canonicalSongId("a"), "c");
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).canonicalSongId("same"), "same");
    runTask(handler.applySongIdentityAliases({{"c", "a"}}));
    // a -> c -> a: the walk stops at the first repeated id.
    const QString reached = TarloAudioHandlerTestAccess::queue(handler).canonicalSongId("a");
    // Either end is accepted; what matters is that the lookup returns.
    EXPECT_TRUE(reached == "a" || reached == "c");
    settle();
}

TEST_F(PlaybackEngineTest, SongRowsForDeferredEntriesComeFromTheEntryOrTheLibrary)
{
    auto& handler = start();
    addSongs(1, QStringLiteral("A"));
    SongsTableData external;
    external.id = QStringLiteral("ext-1");
    external.title = QStringLiteral("Outside");
    external.isExternal = true;
    // The answer lines up with the request, position by position: an external entry brings its own
    // row, an unknown id leaves an empty place, and an id asked for twice is filled in twice.
    const auto rows = runTask(TarloAudioHandlerTestAccess::loading(handler).loadSongRows({LogicalQueue::entryForRow(external),
                                                    DeferredQueueEntry{QStringLiteral("missing"), std::nullopt},
                                                    DeferredQueueEntry{QStringLiteral("A0"), std::nullopt},
                                                    DeferredQueueEntry{QStringLiteral("A0"), std::nullopt}}));
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0]->title, "Outside");
    EXPECT_FALSE(rows[1].has_value());
    EXPECT_EQ(rows[2]->id, "A0");
    EXPECT_EQ(rows[3]->id, "A0");
    SongsTableData library;
    library.id = QStringLiteral("lib");
    // A library song is kept as a bare id and read again when needed; only an external one, which
    // the library cannot supply, carries its row.
    EXPECT_FALSE(LogicalQueue::entryForRow(library).row.has_value());
}

// ---------------------------------------------------------------- source resolution

TEST_F(PlaybackEngineTest, AFailedLockCachedResolutionRetriesOnceAndBypassesTheSong)
{
    auto& handler = start();
    addSongs(1);
    const auto row = *runTask(library_->getSongById(QStringLiteral("s0")));
    resolver_.failing.insert(QStringLiteral("s0"));
    // Both tries fail here: the first asks for lock caching, the second does not, and the error
    // then reaches the caller. The failure also marks the song, which is why the next round makes
    // one call.
    EXPECT_THROW(runTask(TarloAudioHandlerTestAccess::loading(handler).prepareSongSource(row, true)), std::runtime_error);
    ASSERT_EQ(resolver_.calls.size(), 2);
    EXPECT_TRUE(resolver_.calls[0].second);
    EXPECT_FALSE(resolver_.calls[1].second);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::cache(handler).lockCacheBypassSongIds().contains("s0"));
    resolver_.calls.clear();
    EXPECT_THROW(runTask(TarloAudioHandlerTestAccess::loading(handler).prepareSongSource(row, true)), std::runtime_error);
    EXPECT_EQ(resolver_.calls.size(), 1) << "a bypassed song is resolved once, without lock caching";
    resolver_.failing.clear();
    resolver_.unavailable.insert(QStringLiteral("s0"));
    // A song that cannot be had is no error for a fill, so the rest of the queue can go on
    // loading.
    EXPECT_EQ(runTask(TarloAudioHandlerTestAccess::loading(handler).prepareQueueFillItem(row)), std::nullopt) << "a queue fill skips the song";
}

// ---------------------------------------------------------------- queue replacement

TEST_F(PlaybackEngineTest, ASixSongQueueStartsAtTheSelectionAndTheDeckOrderEqualsTheQueueOrder)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    // Connected before the load, as the pending state shows up only in snapshots published on the
    // way.
    QSignalSpy snapshots(&handler, &TarloPlaybackHandler::snapshotChanged);
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle();
    EXPECT_EQ(deck().songIds(), ids);
    EXPECT_EQ(windowIds(), ids);
    EXPECT_EQ(deck().currentIndex(), 2);
    EXPECT_TRUE(deck().playing());
    const auto s = handler.playbackSnapshot();
    EXPECT_EQ(s.queueSongIds, ids);
    EXPECT_EQ(s.currentSongId, "s2");
    EXPECT_EQ(s.currentIndex, 2);
    EXPECT_FALSE(s.isLoading);
    EXPECT_FALSE(s.hasPendingLogicalQueue);
    EXPECT_EQ(s.repeatMode, RepeatModeValue::all) << "a replaced queue starts with repeat all";
    bool sawPending = false;
    // Signals are recorded in turn, so one of them must show the whole new queue as pending while
    // loading; the final snapshot no longer does.
    for (const auto& args : snapshots) {
        const auto snap = args.at(0).value<PlaybackSnapshot>();
        sawPending = sawPending || (snap.hasPendingLogicalQueue && snap.isLoading && snap.queueSongIds == ids);
    }
    EXPECT_TRUE(sawPending) << "the pending logical queue is shown while the songs are placed";
    // The saved queue follows.
    const auto saved = runTask(queueDao_->getQueueSongs());
    EXPECT_EQ(saved.size(), 6);
    const auto state = runTask(queueDao_->getQueueState());
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->currentIndex, 2);
}

TEST_F(PlaybackEngineTest, LongQueuesMaterialiseAWindowAroundTheSelection)
{
    // What is expected for one queue length: songs deferred before the window, songs on the deck,
    // and songs deferred behind it.
    struct Case {
        int songs;
        int start;
        int head;
        int window;
        int tail;
        int deckInserts; // batches of 8, then 64, on either side
    };
    // With 257 songs and a start at 100 the window takes 32 on each side: 100 - 32 = 68 before it,
    // 65 in it, 257 - 133 = 124 behind, and 32 songs go in as 8 + 24, so 4 inserts. 256 songs are
    // all loaded: 155 after the start as 8 + 64 + 64 + 19 and 100 before it as 8 + 64 + 28 make 7.
    // A start at 0 has no songs before it, which leaves 33 and 2 inserts.
    for (const Case c : {Case{257, 100, 68, 65, 124, 4}, Case{256, 100, 0, 256, 0, 7}, Case{300, 0, 0, 33, 267, 2}}) {
        SCOPED_TRACE(c.songs);
        auto& handler = start();
        const auto ids = addSongs(c.songs, QStringLiteral("q%1_").arg(c.songs));
        drive(handler.replaceQueue(ids, {.autoPlay = false, .startIndex = c.start}));
        settle(200ms);
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).head().size(), c.head);
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).window().size(), c.window);
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).tail().size(), c.tail);
        EXPECT_EQ(deck().songIds(), windowIds());
        EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), ids);
        // The published index counts through the whole queue: 100 in the first case, though the
        // deck holds that song at 32.
        EXPECT_EQ(handler.playbackSnapshot().currentIndex, c.start);
        const QVariantMap metrics = TarloAudioHandlerTestAccess::loading(handler).fillMetrics();
        // Only the tail counts as deferred here, not the 68 songs ahead of the window.
        EXPECT_EQ(metrics.value("deferred").toInt(), c.tail);
        EXPECT_EQ(metrics.value("nativeBatches").toInt(), c.deckInserts);
        for (const char* key : {"requested", "applyMs", "resolveTotalMs", "nativeTotalMs", "deckClearMs", "queuePublishMs",
                                "snapshotMs", "prepared", "skipped", "persistStartMs", "persistMs"}) {
            EXPECT_TRUE(metrics.contains(QLatin1String(key))) << key;
        }
        // The marks are taken in this order, the deck's load before the snapshot and the start of
        // the save before its end.
        EXPECT_LE(metrics.value("applyMs").toLongLong(), metrics.value("snapshotMs").toLongLong());
        EXPECT_LE(metrics.value("persistStartMs").toLongLong(), metrics.value("persistMs").toLongLong());
        runTask(handler_->dispose());
        handler_.reset();
    }
}

TEST_F(PlaybackEngineTest, AnEmptyReplacementClearsTheDecksAndTheSavedQueue)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    settle();
    // An empty list of ids and, further down, an empty list of rows have to clear the deck alike,
    // so the queue is filled again in between.
    drive(handler.replaceQueue({}, {}));
    settle();
    EXPECT_TRUE(deck().sequence().isEmpty());
    EXPECT_TRUE(TarloAudioHandlerTestAccess::queue(handler).window().isEmpty());
    EXPECT_FALSE(runTask(queueDao_->getQueueState()).has_value());
    drive(handler.replaceQueue(ids, {}));
    settle();
    drive(handler.replaceQueueWithData({}, {}));
    settle();
    EXPECT_TRUE(deck().sequence().isEmpty());
}

// A cleared queue leaves no time behind: the idle deck still reports the
// last song's duration, the snapshot none.
TEST_F(PlaybackEngineTest, AClearedQueuesSnapshotHasNoPositionOrDuration)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(2), {}));
    settle();
    // Without a duration beforehand, the zero checked after the clearing would prove nothing.
    ASSERT_GT(handler.playbackSnapshot().duration, Micros(0));
    drive(handler.clearQueue());
    settle();
    const PlaybackSnapshot cleared = handler.playbackSnapshot();
    EXPECT_FALSE(cleared.currentSongId.has_value());
    EXPECT_TRUE(cleared.queueSongIds.isEmpty());
    EXPECT_EQ(cleared.duration, Micros(0));
    EXPECT_EQ(cleared.position, Micros(0));
}

TEST_F(PlaybackEngineTest, TwoQuickReplacementsLeaveOnlyTheSecond)
{
    auto& handler = start();
    const auto first = addSongs(4, QStringLiteral("a"));
    const auto second = addSongs(4, QStringLiteral("b"));
    // Both commands are started with no clock time between them. The load that loses completes
    // without an error, as its wait below would otherwise throw.
    auto one = share(handler.replaceQueue(first, {.startIndex = 1}));
    auto two = share(handler.replaceQueue(second, {.startIndex = 3}));
    settle(3000ms);
    EXPECT_TRUE(one.isCompleted());
    EXPECT_TRUE(two.isCompleted());
    runTask(one.wait());
    runTask(two.wait());
    EXPECT_EQ(deck().songIds(), second);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "b3");
}

TEST_F(PlaybackEngineTest, AHungApplyRebuildsTheDecksAndRetriesFromTheNextSong)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    // The song selected and the one after it both hang, so the first attempt, the guard's second
    // one and the fallback each run into their limit.
    plan_->hangingSongs = {QStringLiteral("s2"), QStringLiteral("s3")};
    QSignalSpy dropped(&handler, &TarloPlaybackHandler::selectionDropped);
    auto call = share(handler.replaceQueue(ids, {.startIndex = 2}));
    clock_->advance(8'200ms);
    EXPECT_EQ(dropped.count(), 0) << "the load began the selected song, so the 8 s guard does not report it";
    // 8.2 s and 3.7 s make 11.9 s, just short of the 12 s limit; the next 0.2 s cross it.
    clock_->advance(3'700ms);
    EXPECT_EQ(decks_.size(), 1) << "nothing is rebuilt before the deadline";
    clock_->advance(200ms);
    EXPECT_EQ(decks_.size(), 2) << "the hung deck is replaced at 12 s";
    const auto warnings = AppLogger::warningEntries();
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const LogEntry& e) {
        return e.text.contains(
            QStringLiteral("Playback operation \"active queue apply\" timed out after 12.0s; recovering the player."));
    }));
    // The guard tries the selection once more; it hangs too.
    for (int i = 0; i < 300 && !call.isCompleted(); ++i) {
        clock_->advance(100ms);
    }
    ASSERT_TRUE(call.isCompleted());
    EXPECT_THROW(runTask(call.wait()), PlaybackSelectionDroppedException);
    // The load's own retry from the next song (s3) hangs a third time.
    settle(15'000ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 2);
    EXPECT_EQ(handler.playbackSnapshot().failedSongId, "s3");
    EXPECT_FALSE(handler.playbackSnapshot().isLoading);
    // The first deck and one new deck for each of the three time-outs.
    EXPECT_GE(decks_.size(), 4);
}

TEST_F(PlaybackEngineTest, ATimedOutSelectionFallsBackToTheNextSong)
{
    auto& handler = start();
    const auto ids = addSongs(4);
    // Only the selected song hangs, so s2 can load once the selection is given up.
    plan_->hangingSongs = {QStringLiteral("s1")};
    // Without the guard's second attempt the retry from the next song wins.
    auto call = share(handler.replaceQueueWithData(runTask(library_->getSongsByIds(ids)), {.startIndex = 1}));
    settle(40'000ms);
    ASSERT_TRUE(call.isCompleted());
    EXPECT_THROW(runTask(call.wait()), PlaybackSelectionDroppedException);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s2");
    EXPECT_EQ(deck().songIds(), ids) << "the selected song stays in the queue";
    ASSERT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 2) << "both time-outs of the selection count";
    // Five seconds of steady progress clear the skip count; a jump adds nothing.
    deck().reportPosition(0s);
    deck().reportPosition(30s);
    // The step from 0 to 30 s counts as a jump and adds nothing. The steps to 31, 32, 33 and 34
    // add one second each, and the fifth, to 35, reaches the 5 s.
    for (int s = 31; s <= 34; ++s) {
        deck().reportPosition(std::chrono::seconds(s));
    }
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 2) << "4 s of healthy play";
    deck().reportPosition(35s);
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 0) << "5 s of healthy play";
}

// A queue replaced with the song that played, or a jump to it from the
// queue, starts its healthy-play measure again: an end 2 s into the new start
// is a song that failed, not one that played long enough, though the same
// song sat at the same deck index.
TEST_F(PlaybackEngineTest, AReplacedQueueMeasuresHealthyPlayAfresh)
{
    enum class Restart { none, ids, rows, jump };
    const struct {
        const char* name;
        Restart restart;
    } cases[] = {{"ids replaced after 6 s of play", Restart::ids},
                 {"rows replaced after 6 s of play", Restart::rows},
                 {"a jump to it from the queue after 6 s of play", Restart::jump},
                 {"one long start", Restart::none}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = start();
        // The first letter of the case's name serves as prefix, i, r, a or o, so each round gets
        // songs of its own.
        const auto ids = addSongs(2, QString::fromLatin1(c.name).left(1));
        drive(handler.replaceQueue(ids, {}));
        settle();
        ASSERT_TRUE(deck().playing());
        for (int s = 0; s <= 6; ++s) {
            deck().reportPosition(std::chrono::seconds(s));
        }
        if (c.restart != Restart::none) {
            if (c.restart == Restart::jump) {
                drive(handler.skipToQueueItem(0));
            } else {
                drive(c.restart == Restart::rows ? handler.replaceQueueWithData(runTask(library_->getSongsByIds(ids)), {})
                                                 : handler.replaceQueue(ids, {}));
            }
            settle();
            ASSERT_EQ(deck().currentIndex(), 0);
            // Two seconds are short of the 5 s that count as healthy. Were the earlier 6 s still
            // included, the end below would pass as a normal one.
            for (int s = 0; s <= 2; ++s) {
                deck().reportPosition(std::chrono::seconds(s));
            }
        }
        deck().setProcessing(ProcessingState::completed);
        settle();
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
        EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(),
                  c.restart != Restart::none ? 1 : 0)
            << "an early end counts as a skip";
        drive(handler.dispose());
        handler_.reset();
    }
}

// A deck that does not answer a queue edit is replaced and the queue is
// loaded again around the song that played: the window holds it and the 32
// songs after it, the rest waits at the front of the deferred tail.
TEST_F(PlaybackEngineTest, AHungQueueEditReloadsTheQueueAroundTheCurrentSong)
{
    auto& handler = start();
    const auto ids = addSongs(100);
    drive(handler.replaceQueue(ids, {.startIndex = 50}));
    settle();
    ASSERT_EQ(handler.playbackSnapshot().currentSongId, ids[50]);
    ASSERT_EQ(windowIds(), ids);
    const int decksBefore = int(decks_.size());
    plan_->hang[QStringLiteral("removeAudioSourceRange")] = 1;
    auto edit = share(handler.removeQueueItemAt(99));
    settle(6'000ms);
    ASSERT_TRUE(edit.isCompleted());
    EXPECT_THROW(runTask(edit.wait()), PlaybackLoadTimeoutException) << "the edit itself still fails";
    EXPECT_GT(int(decks_.size()), decksBefore) << "the hung deck was replaced";
    // 50 songs before the current one, itself and 32 after it make 83; the songs from 83 on wait
    // in the tail.
    EXPECT_EQ(windowIds(), ids.mid(0, 83));
    EXPECT_EQ(deck().songIds(), ids.mid(0, 83));
    EXPECT_EQ(deck().currentIndex(), 50);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[50]);
    // Only the first 99 are compared, as the removal of the last song is the edit that failed.
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds().mid(0, 99), ids.mid(0, 99)) << "the rest is deferred, not lost";
}

// The decks a time-out replaced are let go once they have stopped and been
// disposed and the call that timed out has ended; one that does not answer
// either call may still call back, so it is kept.
TEST_F(PlaybackEngineTest, ADeckReplacedAfterATimeOutIsReleasedOnceItHasStoppedAndBeenDisposed)
{
    struct Case {
        const char* name;
        const char* alsoHangs;
        bool released;
    };
    const Case cases[] = {
        {"stops and disposes", nullptr, true},
        {"hangs in its stop", "stop", false},
        {"hangs in its disposal", "dispose", false},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = start();
        const auto ids = addSongs(4, QStringLiteral("r%1-").arg(round++));
        drive(handler.replaceQueue(ids, {.startIndex = 1}));
        settle();
        const QPointer<FakeDeck> old(&deck());
        Completer<Unit> edited;
        // This hold belongs to the old deck alone, while a hang in the plan is set for whichever
        // deck is called, as the decks share the plan.
        old->holdHere[QStringLiteral("removeAudioSourceRange")] = edited;
        if (c.alsoHangs) {
            plan_->hang[QString::fromUtf8(c.alsoHangs)] = 1;
        }
        auto edit = share(handler.removeQueueItemAt(3));
        settle(15'000ms);
        ASSERT_TRUE(edit.isCompleted());
        ASSERT_NE(handler.mainDeck(), old.data()) << "the hung deck was replaced";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The time-out has ended the engine's wait, not the deck's call, which still runs at this
        // point.
        ASSERT_FALSE(old.isNull()) << "destroyed under the edit that timed out";
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]) << "the new deck plays on";
        old->holdHere.clear();
        edited.complete();
        if (c.released) {
            EXPECT_TRUE(goesOnceItsCallHasEnded(old))
                << "kept after the edit has ended";
        } else {
            FakePlaybackClock::settle();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(old.isNull()) << "let go while a closing call still runs";
        }
        runTask(handler_->dispose());
        handler_.reset();
        // The plan outlives the round; a hang left in it would reach the next engine.
        plan_->hang.clear();
    }
}

TEST_F(PlaybackEngineTest, AnEditQueuedBehindALoadRunsAfterIt)
{
    auto& handler = start();
    const auto ids = addSongs(6);
    const auto extra = addSongs(1, QStringLiteral("x"));
    // The load is held at the deck, so the edit is queued while it runs
    // however fast or slow the machine is.
    Completer<Unit> gate;
    deck().holdHere[QStringLiteral("setAudioSources")] = gate;
    auto load = share(handler.replaceQueue(ids, {.startIndex = 0}));
    ASSERT_TRUE(waitUntil([&] { return deck().held.contains(QStringLiteral("setAudioSources")); }, 60s))
        << "the load reaches the deck";
    // Confirms that the load occupies the lane before the edit is sent, so that the edit cannot
    // run ahead of it.
    ASSERT_EQ(TarloAudioHandlerTestAccess::mainLane(handler).currentKind(), TarloLaneWorkKind::supersede);
    auto edit = share(handler.addToQueue(extra));
    deck().holdHere.clear();
    gate.complete();
    settle(3000ms);
    runTask(load.wait());
    // The edit reads its rows on the database thread once the load is done:
    // on a busy machine that takes real time, not clock time.
    QDeadlineTimer editTime(10'000);
    while (!edit.isCompleted() && !editTime.hasExpired()) {
        clock_->advance(10ms);
    }
    ASSERT_TRUE(edit.isCompleted());
    runTask(edit.wait());
    // Had the edit been applied to the old queue, the load would have replaced it; the new song at
    // the end shows the order.
    EXPECT_EQ(windowIds(), ids + extra);
    EXPECT_EQ(deck().songIds(), ids + extra);
}

TEST_F(PlaybackEngineTest, AnEditSupersededByAReplacementFailsWithCancellation)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {}));
    settle();
    plan_->hang[QStringLiteral("addAudioSources")] = 1;
    auto edit = share(handler.addToQueue(QStringList{QStringLiteral("s0")}));
    // Gives the edit time to reach the deck and hang there before the replacement arrives.
    clock_->advance(100ms);
    auto load = share(handler.replaceQueue(ids, {.startIndex = 1}));
    settle(15'000ms);
    ASSERT_TRUE(edit.isCompleted());
    // An edit that is overtaken did not happen, so its caller gets a cancellation, whereas an
    // overtaken load completes quietly.
    EXPECT_THROW(runTask(edit.wait()), OperationCancelledException);
    runTask(load.wait());
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

TEST_F(PlaybackEngineTest, AMetadataRefreshMergesOnlyTheReplayGainOfTheOtherItems)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // Gain and title change in the database for all three songs, so that the fields the refresh
    // leaves alone can be told from the one it merges.
    exec(QStringLiteral("UPDATE songs SET replay_gain_track_gain = -4.5, title = 'Renamed'"));
    drive(handler.refreshQueueMetadata());
    settle(200ms);
    const auto& items = TarloAudioHandlerTestAccess::queue(handler).window().items();
    EXPECT_FALSE(items[0].extras.value("replayGainTrackGain").isValid()) << "the current song is skipped";
    EXPECT_EQ(items[1].extras.value("replayGainTrackGain").toDouble(), -4.5);
    EXPECT_EQ(items[1].title, "Song s1") << "only the ReplayGain keys change";
    // The gain key was there before with an invalid value; the merge fills it and adds no key.
    EXPECT_EQ(items[1].extras.keys(), items[0].extras.keys());
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

TEST_F(PlaybackEngineTest, ANewerLoadCutsAHungApplyShortAndStillReplacesTheDeck)
{
    auto& handler = start();
    const auto first = addSongs(3, QStringLiteral("a"));
    const auto second = addSongs(3, QStringLiteral("b"));
    plan_->hangingSongs = {QStringLiteral("a1")};
    auto one = share(handler.replaceQueue(first, {.startIndex = 1}));
    clock_->advance(1000ms);
    ASSERT_EQ(decks_.size(), 1);
    auto two = share(handler.replaceQueue(second, {.startIndex = 0}));
    clock_->advance(1000ms);
    // Only 2 s have passed in all. The newer load ends the wait of the first one, yet the deck it
    // hung on cannot be reused and is replaced all the same.
    EXPECT_EQ(decks_.size(), 2) << "the hung deck is replaced long before its 12 s deadline";
    settle(3000ms);
    ASSERT_TRUE(one.isCompleted());
    ASSERT_TRUE(two.isCompleted());
    runTask(one.wait());
    runTask(two.wait());
    EXPECT_EQ(deck().songIds(), second);
    EXPECT_FALSE(handler.playbackSnapshot().failedSongId.has_value()) << "a superseded time-out marks no song";
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

TEST_F(PlaybackEngineTest, AnIdentityAliasRenamesTheQueuedSongs)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    // Puts a song under the id that the alias will lead to.
    addSongs(1, QStringLiteral("z"));
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    runTask(handler.applySongIdentityAliases({{"s1", "z0"}}));
    settle();
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(handler).songIds(), (QStringList{"s0", "z0", "s2"}));
    EXPECT_EQ(handler.playbackSnapshot().queueSongIds, (QStringList{"s0", "z0", "s2"}));
    // The deck was not reloaded and still names s1; the match holds because ids are compared after
    // aliases are followed.
    EXPECT_TRUE(TarloAudioHandlerTestAccess::queue(handler).matchesDeck(*handler.mainDeck())) << "the deck's old ids are aliases of the new";
}

TEST_F(PlaybackEngineTest, AFailedIdentityRemapOfTheQueueLeavesNoWarning)
{
    auto& handler = start();
    const auto ids = addSongs(3);
    addSongs(1, QStringLiteral("z"));
    drive(handler.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // The remap fails where it publishes the renamed queue.
    bool failOnce = true;
    // Connected after the first load, so its queue changes cannot use up the one failure. The slot
    // runs inside the emitting call, and its exception therefore surfaces in the remap. The flag
    // also proves afterwards that the slot was reached.
    QObject::connect(&handler, &TarloAudioHandler::mediaQueueChanged, &handler, [&failOnce] {
        if (std::exchange(failOnce, false)) {
            throw std::runtime_error("queue listener failed");
        }
    });
    // Counts the warnings so far, as the log may hold entries from earlier.
    const auto before = AppLogger::warningEntries().size();
    // The call itself must not throw either, although the remap it sets off fails.
    runTask(handler.applySongIdentityAliases({{"s1", "z0"}}));
    settle();
    EXPECT_FALSE(failOnce) << "the remap did not run";
    for (const auto& entry : AppLogger::warningEntries().mid(before)) {
        EXPECT_FALSE(entry.text.contains(QStringLiteral("Song identity queue remap"))) << entry.text.toStdString();
    }
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

TEST_F(PlaybackEngineTest, AFailedBatchInsertSkipsItsSongsAndTheRestStillLoads)
{
    auto& handler = start();
    const auto ids = addSongs(10);
    resolver_.unavailable.insert(QStringLiteral("s7"));
    // Only the first insert fails. That is the one behind the selection, since songs after it go
    // in before those ahead of it.
    plan_->fail[QStringLiteral("addAudioSources")] = 1;
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle(200ms);
    // The first append batch (s3..s9 without s7) fails; the songs before the
    // selection still go in.
    EXPECT_EQ(windowIds(), (QStringList{"s0", "s1", "s2"}));
    EXPECT_EQ(deck().songIds(), windowIds());
    // Six songs of the failed batch, s3 to s6, s8 and s9, and s7, which had no source.
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).fillMetrics().value("skipped").toInt(), 7);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::cache(handler).lockCacheBypassSongIds().contains("s3"));
    // The bypass marks the songs of the failed batch; s0 came with a later insert that worked.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::cache(handler).lockCacheBypassSongIds().contains("s0"));
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, "s2");
}

} // namespace
} // namespace tarlo
