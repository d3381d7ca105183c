/*
 * Drives crossfades between two fake decks through the audio handler, on a clock the tests advance
 * by hand. A typical test starts the queue, reports how much of the song remains, lets time pass,
 * then reads the crossfade state, the recorded phases and both decks. When a fade completes,
 * mainDeck() and secondDeck() trade places, so a deck pointer taken earlier names the same deck in
 * its new role. The cases run from the trigger and the fade through the ways a transition is
 * abandoned to shuffle passes, queue edits, cellular use and decks that hang or are released
 * mid-call.
 */
#include "playback_engine_fixture.h"

#include <QPointer>
#include <QScopeGuard>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// Crossfade on two fake decks: songs are 180 s long, the fade 5 s.
class CrossfadeTest : public PlaybackEngineTest {
public:
    // For the case table.
    using PlaybackEngineTest::drive;
    using PlaybackEngineTest::handler_;
    using PlaybackEngineTest::plan_;
    using PlaybackEngineTest::settle;

    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        // Set before a test starts the engine. With replay gain off, a deck's volume is the fade
        // level itself, which the checks for 0.5 and 1.0 depend on.
        settings_.crossfadeEnabled = true;
        settings_.crossfadeDurationSeconds = 5;
        settings_.replayGain.mode = ReplayGainMode::off;
    }

    // Three songs queued and playing from the first.
    QStringList startPlaying(int songs = 3)
    {
        auto& handler = start();
        const auto ids = addSongs(songs);
        drive(handler.replaceQueue(ids, {}));
        settle();
        EXPECT_TRUE(deck().playing());
        // The whole queue fits into the deck's window, so queue and deck indexes mean the same
        // song in these tests.
        EXPECT_EQ(windowIds(), ids);
        return ids;
    }

    // Looked up anew on each call, so after a swap it yields the other deck; tests that follow one
    // deck across a swap take its address first. There must be a second deck, as the pointer is
    // not checked.
    FakeDeck& incoming() { return *static_cast<FakeDeck*>(handler_->secondDeck()); }
    FakeDeck& outgoing() { return deck(); }

protected:

    // One name for each recorded metric, in order. An abandoned transition usually leaves two: its
    // cause, then canceled.
    QStringList phases() const
    {
        QStringList out;
        for (const auto& m : TarloAudioHandlerTestAccess::crossfade(*handler_).metrics()) {
            out << crossfadeMetricPhaseName(m.phase);
        }
        return out;
    }

    // The main deck reports that `left` of the song remain.
    void remaining(std::chrono::milliseconds left)
    {
        // Holds only for songs of 180 s: 6,500 ms left is reported as position 173.5 s. The short
        // advance then gives the engine time to react.
        deck().reportPosition(Micros(180'000'000) - std::chrono::duration_cast<Micros>(left));
        clock_->advance(10ms);
    }
};

TEST_F(CrossfadeTest, TheNextSongFadesInOverTheSetSecondsAndTheDecksSwap)
{
    const auto ids = startPlaying();
    FakeDeck* first = &outgoing();
    FakeDeck* second = &incoming();
    remaining(6'900ms);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active) << "more than F + 1.8 s remain";
    // With a fade of 5 s the threshold is 6.8 s: 6.9 s stayed outside it, 6.5 s falls inside.
    remaining(6'500ms);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    // The inactive deck is brought in step with the window, silent and paused.
    settle(300ms);
    EXPECT_EQ(second->songIds(), ids);
    EXPECT_EQ(second->currentIndex(), 1);
    EXPECT_DOUBLE_EQ(second->volume(), 0.0);
    EXPECT_FALSE(second->playing());
    // The fade waits until 5 s before the end (1.5 s from the start).
    settle(1'000ms);
    // About 1.3 s have passed since the trigger, short of the 1.5 s of slack; the next 400 ms
    // cross it.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().fadeStartMs.has_value());
    settle(400ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().fadeStartMs.has_value());
    EXPECT_TRUE(second->playing());
    // Half-way, both decks play at half volume: a linear curve.
    const qint64 fadeStart = *TarloAudioHandlerTestAccess::crossfade(*handler_).state().fadeStartMs;
    // Steps from the recorded fade start, not from a guessed moment. A 50 ms step is 1% of the
    // fade, well inside the tolerance of 0.03.
    while (clock_->nowMs() < fadeStart + 2'500) {
        clock_->advance(50ms);
    }
    EXPECT_NEAR(second->volume(), 0.5, 0.03);
    EXPECT_NEAR(first->volume(), 0.5, 0.03);
    settle(3'000ms);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    // The decks themselves are kept and only their roles change; the old main deck waits, silent
    // and paused, for the next fade.
    EXPECT_EQ(handler_->mainDeck(), second);
    EXPECT_EQ(handler_->secondDeck(), first);
    EXPECT_DOUBLE_EQ(second->volume(), 1.0);
    EXPECT_DOUBLE_EQ(first->volume(), 0.0);
    EXPECT_FALSE(first->playing());
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[1]);
    // A completed transition records this one phase, with no canceled entry after it.
    EXPECT_EQ(phases(), QStringList{QStringLiteral("completed")});
    const auto& metric = TarloAudioHandlerTestAccess::crossfade(*handler_).metrics().last();
    EXPECT_EQ(metric.targetIndex, 1);
    EXPECT_EQ(metric.fadeDurationMs, 5000);
    EXPECT_TRUE(metric.prewarmLatencyMs.has_value());
    EXPECT_TRUE(metric.swapLatencyMs.has_value());
    // The next song's end crossfades back onto the first deck.
    static_cast<FakeDeck*>(handler_->mainDeck())->reportPosition(Micros(175'000'000));
    // At 175 s exactly the fade length is left, so there is no slack to wait out, and 6 s cover
    // the fade and the swap back.
    settle(6'000ms);
    EXPECT_EQ(handler_->mainDeck(), first);
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[2]);
}

TEST_F(CrossfadeTest, TheOutgoingDeckReachingTheTargetHandsOverAtOnce)
{
    const auto ids = startPlaying();
    FakeDeck* second = &incoming();
    // 5 s left equals the fade length, so the fade starts almost at once and is well under way 600
    // ms later.
    remaining(5'000ms);
    settle(600ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().fadeStartMs.has_value());
    QStringList shown;
    QObject::connect(handler_.get(), &TarloPlaybackHandler::snapshotChanged, handler_.get(),
                     [&](const PlaybackSnapshot& s) { shown << s.currentSongId.value_or(QString()); });
    // The outgoing deck ends its song early and moves on to the target by itself, so both decks
    // now stand on the same song. The transition has to finish instead of waiting out the rest of
    // the fade.
    outgoing().completeCurrent();
    settle(500ms);
    EXPECT_EQ(handler_->mainDeck(), second);
    EXPECT_EQ(phases(), QStringList{QStringLiteral("completed")});
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[1]);
    // The shown song moves on once, never back.
    shown.removeDuplicates();
    // removeDuplicates() drops repeats anywhere in the list, not just neighbours, yet a single
    // snapshot showing the old song would still remain and fail this.
    EXPECT_EQ(shown, QStringList{ids[1]});
}

// Every way a transition is abandoned leaves the outgoing deck playing at
// full volume, the inactive deck silent and paused, and the reason recorded.
struct RefusalCase {
    const char* name;
    // The number is how many calls are affected: with 1 the next such call fails and a retry goes
    // through.
    std::map<QString, int> fail; // deck calls that fail from the trigger on
    std::map<QString, int> hang;
    std::function<void(CrossfadeTest&, const QStringList&)> during; // after the start
    std::chrono::milliseconds left;
    QStringList phases;
    // An empty prefix matches whatever text is recorded, so those cases do not check it.
    QString lastFailurePrefix;
    // Whether the trigger then leaves this song alone.
    bool refuses = true;
};

class CrossfadeRefusalTest : public CrossfadeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(CrossfadeRefusalTest, TheActiveDeckPlaysOnGaplessly)
{
    const auto& c = GetParam();
    const auto ids = startPlaying();
    FakeDeck* first = &outgoing();
    // Set once playback is running; earlier, the ordinary start would use up these failures and
    // hangs.
    plan_->fail = c.fail;
    plan_->hang = c.hang;
    remaining(c.left);
    c.during(*this, ids);
    // Long enough for the slowest case, the incoming deck whose play call hangs until the finalize
    // timeout.
    settle(9'000ms);
    EXPECT_EQ(phases(), c.phases);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    EXPECT_EQ(handler_->mainDeck(), first);
    EXPECT_DOUBLE_EQ(first->volume(), 1.0);
    // A second deck need not exist here, and incoming() would dereference a null pointer.
    if (handler_->secondDeck()) {
        EXPECT_DOUBLE_EQ(incoming().volume(), 0.0);
        EXPECT_FALSE(incoming().playing());
    }
    EXPECT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().lastFailure.value_or(QString()).startsWith(c.lastFailurePrefix))
        << TarloAudioHandlerTestAccess::crossfade(*handler_).state().lastFailure.value_or(QStringLiteral("none")).toStdString();
    // The trigger does not try again for the same song at the same index.
    const int counter = TarloAudioHandlerTestAccess::crossfade(*handler_).state().counter;
    // The same remaining time is reported again. The counter rises with each transition begun, so
    // an unchanged value means that the trigger held back.
    remaining(c.left);
    settle(100ms);
    if (c.refuses) {
        EXPECT_EQ(TarloAudioHandlerTestAccess::crossfade(*handler_).state().counter, counter);
    } else {
        EXPECT_GT(TarloAudioHandlerTestAccess::crossfade(*handler_).state().counter, counter);
    }
}

// Phases name the cause first and canceled second; the pause case has canceled alone. Two cases
// set refuses to false, the play that hangs and the user's pause: after them the same song may
// start another transition.
QList<RefusalCase> refusalCases()
{
    auto nothing = [](CrossfadeTest&, const QStringList&) {};
    return {
        {"less_than_600_ms_left_is_too_late", {}, {}, nothing, 550ms, {QStringLiteral("too_late"), QStringLiteral("canceled")},
         QString()},
        {"the_queue_moved_before_the_fade", {}, {},
         [](CrossfadeTest& t, const QStringList&) {
             // By now the second deck has been prepared at index 1. Moving it to index 2 breaks
             // the match with the target while about 700 ms of slack remain before the fade.
             t.settle(300ms);
             runTask(t.incoming().seek(Micros(0), 2));
         },
         6'000ms, {QStringLiteral("prewarm_failed"), QStringLiteral("canceled")}, QStringLiteral("prewarm_failed:")},
        {"the_incoming_deck_cannot_be_cued", {{QStringLiteral("seek"), 1}}, {}, nothing, 6'000ms,
         {QStringLiteral("prewarm_failed"), QStringLiteral("canceled")}, QStringLiteral("prewarm_failed:")},
        {"the_incoming_play_fails", {{QStringLiteral("play"), 1}}, {}, nothing, 5'500ms,
         {QStringLiteral("incoming_play_failed"), QStringLiteral("canceled")}, QStringLiteral("incoming_play_failed:")},
        {"the_incoming_deck_stalls_mid_fade", {}, {},
         [](CrossfadeTest& t, const QStringList&) {
             // 1.5 s into the fade both decks are playing. The pause goes straight to the deck and
             // not through the handler, so the engine has to notice the stall by itself.
             t.settle(1'500ms);
             runTask(t.incoming().pause());
         },
         5'000ms, {QStringLiteral("incoming_stalled"), QStringLiteral("canceled")}, QStringLiteral("incoming_stalled:")},
        {"the_outgoing_deck_stops_mid_fade", {}, {},
         [](CrossfadeTest& t, const QStringList&) {
             t.settle(1'500ms);
             runTask(t.outgoing().pause());
             t.settle(300ms);
             // Plays again so that the later trigger check is decided by the recorded refusal and
             // not by a paused deck.
             runTask(t.outgoing().play());
         },
         5'000ms, {QStringLiteral("fade_failed"), QStringLiteral("canceled")}, QStringLiteral("fade_failed:")},
        {"the_incoming_deck_never_starts", {}, {{QStringLiteral("play"), 1}}, nothing, 5'000ms,
         {QStringLiteral("timeout"), QStringLiteral("canceled")}, QStringLiteral("finalize_timeout"), false},
        {"a_pause_cancels", {}, {},
         [](CrossfadeTest& t, const QStringList&) {
             t.settle(1'500ms);
             t.drive(t.handler_->pause());
             t.settle(100ms);
             // This case expects a new attempt, which needs a playing song, so the outgoing deck
             // is started again directly.
             runTask(t.outgoing().play());
         },
         5'000ms, {QStringLiteral("canceled")}, QString(), false},
    };
}

INSTANTIATE_TEST_SUITE_P(Refusals, CrossfadeRefusalTest, ::testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal holds for the song at its place in the queue it was refused in:
// a new queue starting on the same song at the same index tries again.
TEST_F(CrossfadeTest, ANewQueueOnTheRefusedSongFadesAgain)
{
    const auto ids = startPlaying();
    // One failing seek keeps the second deck from being cued, which is the quickest way to a
    // recorded refusal.
    plan_->fail = {{QStringLiteral("seek"), 1}};
    remaining(6'000ms);
    settle(1'000ms);
    ASSERT_EQ(phases(), (QStringList{QStringLiteral("prewarm_failed"), QStringLiteral("canceled")}));
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().refusal.has_value());
    // The ids are the same as before, so song and index do not change and only the new queue can
    // lift the refusal.
    drive(handler_->replaceQueue(ids, {}));
    settle();
    ASSERT_EQ(handler_->playbackSnapshot().currentSongId, ids[0]);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().refusal.has_value());
    remaining(6'000ms);
    // 1 s of slack and 5 s of fade take 6 s; the rest leaves room for the swap.
    settle(7'000ms);
    EXPECT_EQ(phases().last(), QStringLiteral("completed"));
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[1]);
}

// A row pressed during a fade shows its song as loading at once, with the
// fade ended.
TEST_F(CrossfadeTest, ASelectionMarkedLoadingEndsARunningFade)
{
    const auto ids = startPlaying();
    remaining(6'000ms);
    // The fade begins after 1 s of slack, so it has been running for about half a second.
    settle(1'500ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    const auto row = runTask(library_->getSongById(ids[2]));
    ASSERT_TRUE(row.has_value());
    handler_->markSelectionLoading(ids[2], false, *row);
    // Checked without letting time pass: the call itself must end the fade and show the new song,
    // although the queue has not been replaced yet.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    EXPECT_EQ(phases().last(), QStringLiteral("canceled"));
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[2]);
    // The queue load that follows such a press. The deck must end at full volume, not at the level
    // where the fade was cut off.
    ReplaceQueueOptions options;
    options.startIndex = 2;
    drive(handler_->replaceQueue(ids, options));
    settle();
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[2]);
    EXPECT_TRUE(deck().playing());
    EXPECT_DOUBLE_EQ(deck().volume(), 1.0);
}

// A jump while the next song fades in, or while the fade hands over to it:
// the fade ends at once and the screens show only the chosen song from then
// on, loading and then current, never the song that was fading out.
TEST_F(CrossfadeTest, AJumpDuringAFadeShowsOnlyTheChosenSong)
{
    struct Case {
        const char* name;
        bool handOver;
    };
    // Added once, as the songs stay in the database while each case builds a new engine.
    const auto ids = addSongs(4);
    for (const Case& c : {Case{"during the fade", false}, Case{"during the hand-over", true}}) {
        SCOPED_TRACE(c.name);
        endEngineForNextCase();
        drive(start().replaceQueue(ids, {}));
        settle();
        ASSERT_TRUE(deck().playing());
        remaining(5'000ms);
        settle(600ms);
        ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().fadeStartMs.has_value());
        if (c.handOver) {
            // No time passes between this and the jump, so the jump meets the hand-over while it
            // is still in progress.
            outgoing().completeCurrent();
        }
        QStringList shown;
        QObject::connect(handler_.get(), &TarloPlaybackHandler::snapshotChanged, handler_.get(),
                         [&](const PlaybackSnapshot& s) { shown << s.currentSongId.value_or(QString()); });
        runTask(handler_->skipToQueueItem(3));
        // Read before settling: the fade must be gone by the time the jump returns, not at some
        // later tick.
        EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
        settle();
        shown.removeDuplicates();
        EXPECT_EQ(shown, QStringList{ids[3]});
        EXPECT_EQ(phases().last(), QStringLiteral("canceled"));
        EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[3]);
        EXPECT_FALSE(handler_->playbackSnapshot().isLoading);
        EXPECT_TRUE(deck().playing());
    }
}

TEST_F(CrossfadeTest, AHungIncomingDeckIsReplaced)
{
    startPlaying();
    FakeDeck* hung = &incoming();
    // The call does not return, so only the engine's own time limit can end the preparation; it
    // shows below as the cancel reason TimeoutException. The 13 s wait outlasts that limit.
    plan_->hang[QStringLiteral("setAudioSources")] = 1;
    remaining(6'000ms);
    settle(13'000ms);
    EXPECT_EQ(phases(), (QStringList{QStringLiteral("prewarm_failed"), QStringLiteral("canceled")}));
    EXPECT_EQ(TarloAudioHandlerTestAccess::crossfade(*handler_).metrics().first().canceledReason, QStringLiteral("TimeoutException"));
    ASSERT_NE(handler_->secondDeck(), nullptr);
    // A deck that may still be inside a hung call is not used again; a new one takes its place.
    EXPECT_NE(handler_->secondDeck(), hung);
}

TEST_F(CrossfadeTest, ShortSongsAndSameAlbumNeighboursPlayGaplessly)
{
    // A song shorter than twice the fade never crossfades.
    settings_.crossfadeDurationSeconds = 91;
    startPlaying();
    // Twice 91 s is 182 s, longer than the 180 s song. The remaining 1.5 s is inside the trigger's
    // range and above its 600 ms minimum, so only the length rule keeps the counter at 0.
    remaining(1'500ms);
    settle(500ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::crossfade(*handler_).state().counter, 0);
}

TEST_F(CrossfadeTest, SmartModeSkipsTwoSongsOfOneAlbum)
{
    // The smart type looks at the albums of both songs. a0 and a1 share one and b0 has none, so a
    // single queue covers a skipped change and a faded one.
    settings_.crossfadeType = QStringLiteral("smart");
    runTask(db_->write([](Connection& c) {
        executeStatement(c, QStringLiteral("INSERT INTO albums (id, name) VALUES ('al', 'Album')"), {});
        for (const char* id : {"a0", "a1"}) {
            executeStatement(c,
                             QStringLiteral("INSERT INTO songs (id, title, duration, album_id) VALUES (?, ?, 180, 'al')"),
                             {QString::fromLatin1(id), QString::fromLatin1(id)});
        }
        executeStatement(c, QStringLiteral("INSERT INTO songs (id, title, duration) VALUES ('b0', 'b0', 180)"), {});
        return 0;
    }));
    auto& handler = start();
    drive(handler.replaceQueue({QStringLiteral("a0"), QStringLiteral("a1"), QStringLiteral("b0")}, {}));
    settle();
    remaining(6'000ms);
    settle(200ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::crossfade(handler).state().counter, 0) << "same album: gapless";
    // a1 -> b0: b0 has no album, so they crossfade.
    deck().completeCurrent();
    // The gapless change from a0 to a1 has to finish first, as the next trigger is judged for a1.
    settle(300ms);
    remaining(6'000ms);
    settle(7'000ms);
    EXPECT_EQ(phases(), QStringList{QStringLiteral("completed")});
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, QStringLiteral("b0"));
}

TEST_F(CrossfadeTest, OnCellularASongNotHeldLocallyIsRefusedQuietlyUntilTheNetworkChanges)
{
    settings_.onCellular = true;
    const auto ids = startPlaying();
    resolver_.temporarilyUnavailable.insert(ids[1]);
    remaining(6'000ms);
    settle(1'000ms);
    // No failure phase comes before canceled and lastFailure stays empty: the refusal is recorded
    // with its reason but is not treated as an error.
    EXPECT_EQ(phases(), QStringList{QStringLiteral("canceled")});
    EXPECT_EQ(TarloAudioHandlerTestAccess::crossfade(*handler_).state().refusalReason, QStringLiteral("cellular"));
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().lastFailure.has_value());
    const int counter = TarloAudioHandlerTestAccess::crossfade(*handler_).state().counter;
    // Still inside the trigger's range, so the unchanged counter shows that the refusal holds and
    // not that the moment has passed.
    remaining(5'900ms);
    EXPECT_EQ(TarloAudioHandlerTestAccess::crossfade(*handler_).state().counter, counter);
    // Off cellular the trigger tries again and the window is handed over.
    settings_.onCellular = false;
    // Both conditions are lifted: the network change ends the refusal, and the resolver can supply
    // the song again.
    resolver_.temporarilyUnavailable.clear();
    remaining(5'800ms);
    settle(7'000ms);
    EXPECT_EQ(phases().last(), QStringLiteral("completed"));
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[1]);
}

TEST_F(CrossfadeTest, OnCellularTheIncomingDeckHoldsOneSongAndReceivesTheWindowAtTheSwap)
{
    settings_.onCellular = true;
    const auto ids = startPlaying();
    FakeDeck* second = &incoming();
    remaining(5'500ms);
    settle(600ms);
    // During the fade the deck holds the target alone, where its own index can only be 0. After
    // the swap it holds all three songs and must stand at index 1, still on the same song.
    EXPECT_EQ(second->songIds(), QStringList{ids[1]});
    settle(6'000ms);
    EXPECT_EQ(phases(), QStringList{QStringLiteral("completed")});
    EXPECT_EQ(handler_->mainDeck(), second);
    EXPECT_EQ(second->songIds(), ids);
    EXPECT_EQ(second->currentIndex(), 1);
}

TEST_F(CrossfadeTest, SwitchingCrossfadeOffReleasesTheInactiveDeck)
{
    startPlaying();
    // A QPointer turns null when its object is destroyed, so the test can watch for the deletion
    // without touching freed memory.
    const QPointer<FakeDeck> second(&incoming());
    remaining(6'000ms);
    settings_.crossfadeEnabled = false;
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
    EXPECT_EQ(handler_->secondDeck(), nullptr);
    EXPECT_TRUE(plan_->calls.contains(QStringLiteral("dispose")));
    // Objects given to deleteLater() go only when their deferred delete event is handled; this
    // handles those events now. Without it the deck would still exist at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull()) << "a disposed deck is not kept";
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    settings_.crossfadeEnabled = true;
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
    ASSERT_NE(handler_->secondDeck(), nullptr);
    EXPECT_DOUBLE_EQ(incoming().volume(), 0.0);

    // Toggling again and again leaves no deck behind; one whose disposal
    // never answers is kept, as it may still call back.
    for (const bool disposalHangs : {false, false, true}) {
        SCOPED_TRACE(disposalHangs ? "the disposal hangs" : "the disposal answers");
        const QPointer<FakeDeck> old(&incoming());
        if (disposalHangs) {
            plan_->hang[QStringLiteral("dispose")] = 1;
        }
        settings_.crossfadeEnabled = false;
        // Started through share() and not driven to its end, because in the last round the
        // disposal hangs and the change cannot finish yet.
        auto off = share(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
        // 1 s is enough for a disposal that answers but stays below the engine's disposal limit,
        // so in the hanging round the change is still open here.
        settle(1'000ms);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(old.isNull(), !disposalHangs);
        EXPECT_EQ(off.isCompleted(), !disposalHangs);
        if (disposalHangs) {
            settle(TarloAudioHandlerTestAccess::timeouts(*handler_).deckDisposal);
            EXPECT_TRUE(off.isCompleted()) << "the change does not wait past the limit";
            // A pending deletion would take effect here, so a deck that survives this was really
            // kept.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(old.isNull()) << "kept while its disposal may still call back";
        }
        settings_.crossfadeEnabled = true;
        drive(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
        ASSERT_NE(handler_->secondDeck(), nullptr);
    }

    // The engine goes while the released deck still pauses: the deck is not
    // destroyed under that call, and goes by itself once it has ended.
    const QPointer<FakeDeck> pausing(&incoming());
    Completer<Unit> gate;
    // holdHere stops calls on this one deck, while the plan's hang counts affect whichever deck
    // calls next. held then shows that the call has arrived.
    pausing->holdHere[QStringLiteral("pause")] = gate;
    settings_.crossfadeEnabled = false;
    auto off = share(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
    ASSERT_TRUE(waitUntil([&] { return pausing->held.contains(QStringLiteral("pause")); }, 10s));
    // The engine is disposed and destroyed while the deck's pause is still suspended, so the deck
    // has to keep itself alive until that call is over.
    drive(handler_->dispose());
    handler_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(pausing.isNull()) << "kept while its pause waits";
    // The hold is removed before the gate opens, so a further pause on this deck is not held.
    pausing->holdHere.erase(QStringLiteral("pause"));
    gate.complete();
    // The deck's release and the change's end come in either order.
    waitUntil([&] {
        // The deletion may be posted in any round of the wait, so deferred deletes are handled
        // inside the loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return pausing.isNull() && off.isCompleted();
    }, 10s);
    EXPECT_TRUE(pausing.isNull()) << "released once the pause has ended";
    EXPECT_TRUE(off.isCompleted());
}

TEST(CrossfadeTransitionMetricTest, TheDebugLineListsEveryFieldInOrder)
{
    // Fields left unset are written as null instead of being dropped, so each line has the same
    // shape. Only the phase, the ids and two of the times are given here.
    CrossfadeTransitionMetric m;
    m.transitionId = 3;
    m.targetIndex = 1;
    m.phase = CrossfadeMetricPhase::completed;
    m.fadeDurationMs = 5000;
    m.swapLatencyMs = 12;
    EXPECT_EQ(m.describe(),
              QStringLiteral("transitionId=3 targetIndex=1 phase=completed platform=linux backend=libmpv "
                             "sourceKind=null format=null sampleRate=null prewarmLatencyMs=null fadeDurationMs=5000 "
                             "fadeElapsedMs=null swapLatencyMs=12 fallbackReason=null canceledReason=null"));
}

// ---------------------------------------------------------------- mirroring

TEST_F(CrossfadeTest, WindowEditsAreMirroredOntoTheInactiveDeck)
{
    const auto ids = startPlaying();
    FakeDeck* second = &incoming();
    // No transition has run yet, so the second deck is filled by hand; otherwise it would have no
    // window on which to mirror the edits.
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).syncInactiveDeck(second, 0));
    ASSERT_EQ(second->songIds(), ids);
    const auto more = addSongs(2, QStringLiteral("m"));
    drive(handler_->addToQueue(more));
    settle();
    // This song was already added at the end, so the edit concerns an entry the mirror holds too.
    // Comparing the whole list catches a mirror that misplaces it.
    drive(handler_->playNext({more[0]}));
    settle();
    EXPECT_EQ(second->songIds(), windowIds());
    // Mirrored sources are separate objects.
    EXPECT_NE(second->sequence().first(), deck().sequence().first());
}

TEST_F(CrossfadeTest, AResyncPastTheWindowEndMakesTheLastItemCurrent)
{
    const auto ids = startPlaying();
    FakeDeck* second = &incoming();
    // Index 40 lies far beyond three songs and is clamped to the last one, index 2.
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).syncInactiveDeck(second, 40));
    EXPECT_EQ(second->songIds(), ids);
    EXPECT_EQ(second->currentIndex(), 2);
    EXPECT_DOUBLE_EQ(second->volume(), 0.0);
    EXPECT_FALSE(second->playing());
}

TEST_F(CrossfadeTest, AResyncWithMissingRowsFails)
{
    startPlaying();
    // The song stays in the queue while its row is gone, so the resync cannot build the full
    // window. It has to fail as a whole instead of leaving the deck with fewer songs and shifted
    // indexes.
    runTask(db_->write([](Connection& c) {
        executeStatement(c, QStringLiteral("DELETE FROM songs WHERE id = 's2'"), {});
        return 0;
    }));
    auto done = share(TarloAudioHandlerTestAccess::crossfade(*handler_).syncInactiveDeck(&incoming(), 1));
    settle(500ms);
    ASSERT_TRUE(done.isCompleted());
    try {
        // share() keeps the outcome, so the exception appears only when the result is waited for,
        // inside this try.
        runTask(done.wait());
        FAIL() << "the resync succeeded";
    } catch (const PlaybackEngineException& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Inactive deck queue sync failed due to missing song metadata."));
    }
}

TEST_F(CrossfadeTest, ALoadFailureRetriesWithDirectStreams)
{
    const auto ids = startPlaying();
    // Only the first load fails. The second must give the same window and index, so the fallback
    // does not show in the result.
    plan_->fail[QStringLiteral("setAudioSources")] = 1;
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).syncInactiveDeck(&incoming(), 1));
    EXPECT_EQ(incoming().songIds(), ids);
    EXPECT_EQ(incoming().currentIndex(), 1);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

TEST_F(CrossfadeTest, TheLastSongOfAShufflePassFadesIntoTheNextPass)
{
    startPlaying(4);
    drive(handler_->setRepeatMode(RepeatModeValue::all));
    drive(handler_->setShuffleMode(ShuffleModeValue::all));
    settle();
    drive(handler_->skipToQueueItem(3));
    settle();
    // Shuffling makes the order unknown in advance, so the last song is read back and not taken
    // from the ids.
    const QString last = *handler_->playbackSnapshot().currentSongId;
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(*handler_).songIds().last(), last);
    FakeDeck* first = &outgoing();
    // The last song has no successor in this pass, so the target must come from the next one,
    // which is drawn while the old song still plays. At the swap the queue becomes that new order,
    // starting at index 0.
    remaining(6'000ms);
    settle(8'000ms);
    EXPECT_EQ(phases().last(), QStringLiteral("completed")) << phases().join(QLatin1Char(',')).toStdString();
    EXPECT_NE(handler_->mainDeck(), first);
    const auto queue = TarloAudioHandlerTestAccess::queue(*handler_).songIds();
    EXPECT_EQ(queue.last(), last) << "the song that faded out ends the new pass";
    EXPECT_EQ(handler_->playbackSnapshot().currentIndex, 0);
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, queue.first());
}

// The song that fades out ends the new pass, and the new pass is never the
// order it follows, compared with that song already in its place at the end.
TEST_F(CrossfadeTest, ACrossfadedShufflePassNeverRepeatsTheOrderItFollows)
{
    startPlaying(3);
    drive(handler_->setRepeatMode(RepeatModeValue::all));
    drive(handler_->setShuffleMode(ShuffleModeValue::all));
    settle();
    // With three songs and the last place fixed, just two orders are possible. An even draw would
    // repeat the old one half the time, so slipping through eight passes has a chance of 1 in 256.
    for (int pass = 0; pass < 8; ++pass) {
        SCOPED_TRACE(pass);
        drive(handler_->skipToQueueItem(2));
        settle();
        ASSERT_EQ(handler_->playbackSnapshot().currentIndex, 2);
        // Read after the skip, so it is the order the coming pass must differ from.
        const auto before = TarloAudioHandlerTestAccess::queue(*handler_).songIds();
        remaining(6'000ms);
        settle(8'000ms);
        ASSERT_EQ(phases().last(), QStringLiteral("completed")) << phases().join(QLatin1Char(',')).toStdString();
        const auto after = TarloAudioHandlerTestAccess::queue(*handler_).songIds();
        EXPECT_EQ(after.last(), before.last()) << "the faded song ends the pass";
        EXPECT_NE(after, before);
    }
}

// Stop and clear reach the second deck across several waits, and a settings
// reload that switches crossfade off releases that deck meanwhile: the
// released deck is not driven any further.
TEST_F(CrossfadeTest, AnInactiveDeckReleasedWhileStopOrClearWaitsOnItIsLeftAlone)
{
    struct Case {
        const char* name;
        const char* heldCall;
        // heldCall names the call on the second deck in which each action is stopped: stop() waits
        // in that deck's pause, clearQueue() in its stop.
        std::function<QCoro::Task<void>(TarloAudioHandler&)> act;
    };
    const Case cases[] = {
        {"stop", "pause", [](TarloAudioHandler& h) { return h.stop(); }},
        {"clear queue", "stop", [](TarloAudioHandler& h) { return h.clearQueue(); }},
    };
    const auto ids = addSongs(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (handler_) {
            drive(handler_->dispose());
            handler_.reset();
        }
        decks_.clear();
        // The previous case switched crossfade off, and without it the new engine would have no
        // second deck.
        settings_.crossfadeEnabled = true;
        start();
        drive(handler_->replaceQueue(ids, {}));
        settle();
        ASSERT_TRUE(deck().playing());
        FakeDeck* released = &incoming();
        const QString held = QString::fromUtf8(c.heldCall);
        Completer<Unit> gate;
        released->holdHere[held] = gate;
        // Its disposal waits for good, so the deck stays to be looked at.
        released->holdHere[QStringLiteral("dispose")] = Completer<Unit>();
        auto action = share(c.act(*handler_));
        ASSERT_TRUE(waitUntil([&] { return released->held.contains(held); }, 10s));
        settings_.crossfadeEnabled = false;
        // This one is not waited for, as the deck's disposal is held for good.
        auto reload = share(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
        FakePlaybackClock::settle();
        ASSERT_EQ(handler_->secondDeck(), nullptr) << "released while the call waits";
        // Marks the calls made up to the release, so that only what happens afterwards is judged.
        const auto callsBefore = released->ownCalls.size();
        released->holdHere.erase(held);
        gate.complete();
        // The action must still come to its end although the deck it was waiting on is gone.
        // Loading sources afterwards would mean that it went on driving that deck.
        drive(action.wait());
        const QStringList after = released->ownCalls.mid(callsBefore);
        EXPECT_FALSE(after.contains(QStringLiteral("setAudioSources"))) << after.join(QLatin1Char(',')).toStdString();
        EXPECT_FALSE(deck().playing());
    }
}

// In repeat one with the normal type the song fades into its own start, and
// each repetition is reported as a play of its own.
TEST_F(CrossfadeTest, ARepeatOneCrossfadeStartsANewPlay)
{
    const auto ids = startPlaying(2);
    drive(handler_->setRepeatMode(RepeatModeValue::one));
    settle();
    const QString firstKey = TarloAudioHandlerTestAccess::reporting(*handler_).currentPlay().sessionKey;
    ASSERT_FALSE(firstKey.isEmpty());
    FakeDeck* first = &outgoing();
    remaining(6'000ms);
    settle(8'000ms);
    ASSERT_EQ(phases().last(), QStringLiteral("completed")) << phases().join(QLatin1Char(',')).toStdString();
    EXPECT_NE(handler_->mainDeck(), first);
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[0]);
    EXPECT_EQ(TarloAudioHandlerTestAccess::reporting(*handler_).currentPlay().songId, ids[0]);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::reporting(*handler_).currentPlay().sessionKey.isEmpty());
    // The song id is the same before and after the swap, so the session key is what tells the two
    // plays apart.
    EXPECT_NE(TarloAudioHandlerTestAccess::reporting(*handler_).currentPlay().sessionKey, firstKey);
}

// The repeat-one fade exists only for the normal type: a settings reload that
// changes the type cancels a running one.
TEST_F(CrossfadeTest, ASettingsReloadToAnotherTypeCancelsARepeatOneCrossfade)
{
    startPlaying(2);
    drive(handler_->setRepeatMode(RepeatModeValue::one));
    settle();
    FakeDeck* first = &outgoing();
    // 6.5 s left starts the transition but leaves 1.5 s of slack, so the reload meets it while it
    // is still preparing.
    remaining(6'500ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).isRepeatOne());
    settings_.crossfadeType = QStringLiteral("smart");
    drive(handler_->reloadPlaybackSettings());
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    EXPECT_EQ(phases().last(), QStringLiteral("canceled"));
    // Goes past the moment when the swap would have come, so a transition that survived the cancel
    // would show as a changed main deck.
    settle(8'000ms);
    EXPECT_EQ(handler_->mainDeck(), first) << "the deck's own loop plays on";
}

// A deck made after the speed was set must still play the next song at that
// speed, also once it has become the main deck.
TEST_F(CrossfadeTest, ANewInactiveDeckTakesTheCurrentSpeed)
{
    startPlaying();
    // The order matters: the old second deck goes, the speed changes, and only then is a new deck
    // made, which therefore missed the change.
    settings_.crossfadeEnabled = false;
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
    drive(handler_->setSpeed(1.5));
    settings_.crossfadeEnabled = true;
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
    ASSERT_NE(handler_->secondDeck(), nullptr);
    FakeDeck* second = &incoming();
    // Makes sure of the premise: the new deck starts at normal speed, so the 1.5 seen later comes
    // from the preparation and not from its creation.
    ASSERT_DOUBLE_EQ(second->speed(), 1.0);
    remaining(5'500ms);
    settle(600ms);
    EXPECT_DOUBLE_EQ(second->speed(), 1.5) << "prepared at the current speed";
    settle(6'000ms);
    ASSERT_EQ(handler_->mainDeck(), second);
    EXPECT_DOUBLE_EQ(second->speed(), 1.5);
}

// A seek in flight owns the main deck: the trigger waits for it to end.
TEST_F(CrossfadeTest, APendingSeekHoldsTheTriggerBack)
{
    startPlaying();
    // The seek does not return and stays pending. Its target of 174 s leaves 6 s, inside the
    // threshold of 6.8 s, so the trigger would fire if the seek did not hold it back.
    plan_->hang[QStringLiteral("seek")] = 1;
    auto seek = share(handler_->seek(Micros(174'000'000)));
    clock_->advance(100ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(*handler_).pendingSeek());
    remaining(6'000ms);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    EXPECT_TRUE(phases().isEmpty()) << phases().join(QLatin1Char(',')).toStdString();
}

// The inactive deck made when crossfade is switched on must carry the user's
// equalizer like the main deck, or the song after the swap plays flat.
TEST_F(CrossfadeTest, ANewInactiveDeckGetsTheEqualizerOfTheMainDeck)
{
    // Off at first, so the engine makes the main deck alone and the second one comes from the
    // later switch.
    settings_.crossfadeEnabled = false;
    settings_.equalizer = EqConfiguration::forMode().withEnabled(true);
    settings_.equalizer.preampDb = -3;
    auto in = inputs();
    in.mpvBackend = true;
    // Shared with the factory, which the engine keeps after this test body has returned.
    auto made = std::make_shared<QList<std::optional<EqualizerConfigurationMessage>>>();
    // Copied before it is replaced, as the wrapper has to call the original and not itself.
    auto factory = in.deckFactory;
    in.deckFactory = [made, factory](std::optional<EqualizerConfigurationMessage> equalizer) {
        *made << equalizer;
        return factory(equalizer);
    };
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready());
    settings_.crossfadeEnabled = true;
    drive(TarloAudioHandlerTestAccess::crossfade(*handler_).applyDeckSettings(settings_.crossfade()));
    ASSERT_EQ(made->size(), 2);
    ASSERT_TRUE(made->at(0).has_value() && made->at(1).has_value());
    EXPECT_TRUE(made->at(1)->enabled);
    // The preamp of -3 is part of the comparison, so a second deck given a default equalizer that
    // is merely enabled would not pass.
    EXPECT_EQ(*made->at(1), *made->at(0));
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

// Queue work that runs while the fade plays: plain edits leave the
// transition to finish, the edits that remake the order end it.
struct FadeEditCase {
    const char* name;
    std::function<QCoro::Task<void>(TarloAudioHandler&, const QStringList& ids)> edit;
    // Also decides which deck should be the main one at the end: the second after completed, the
    // first otherwise.
    QStringList phases;
};

class CrossfadeEditTest : public CrossfadeTest, public ::testing::WithParamInterface<FadeEditCase> {};

TEST_P(CrossfadeEditTest, OnlyEditsThatRemakeTheOrderEndTheFade)
{
    const auto& c = GetParam();
    const auto ids = startPlaying();
    // Stored in the database but not queued, so the adding case has a song to name.
    addSongs(1, QStringLiteral("x"));
    FakeDeck* first = &outgoing();
    FakeDeck* second = &incoming();
    remaining(5'000ms);
    settle(600ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().fadeStartMs.has_value());
    // Started while the fade runs and not waited for, so that edit and fade advance together on
    // the same clock.
    auto edit = share(c.edit(*handler_, ids));
    settle(6'000ms);
    ASSERT_TRUE(edit.isCompleted());
    EXPECT_EQ(phases(), c.phases);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().active);
    const bool completed = c.phases == QStringList{QStringLiteral("completed")};
    EXPECT_EQ(handler_->mainDeck(), completed ? second : first);
    EXPECT_TRUE(deck().playing());
    EXPECT_DOUBLE_EQ(deck().volume(), 1.0);
    // The edit must have reached whichever deck ended up as the main one, including the second
    // deck after a completed swap.
    EXPECT_EQ(deck().songIds(), windowIds());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, CrossfadeEditTest,
    ::testing::Values(
        FadeEditCase{"AddingASong",
                     [](TarloAudioHandler& h, const QStringList&) { return h.addToQueue({QStringLiteral("x0")}); },
                     {QStringLiteral("completed")}},
        FadeEditCase{"Shuffling",
                     [](TarloAudioHandler& h, const QStringList&) { return h.setShuffleMode(ShuffleModeValue::all); },
                     {QStringLiteral("canceled")}},
        FadeEditCase{"KeepingOnlyTheCurrentSong",
                     [](TarloAudioHandler& h, const QStringList& ids) { return h.retainCurrentQueueItem(ids[0]); },
                     {QStringLiteral("canceled")}}),
    [](const auto& info) { return std::string(info.param.name); });

// After a seek into a transcoded stream the song's entry starts mid-song.
// Fading out of it into the next song must complete, and the entry is
// repaired once it is behind.
TEST_F(CrossfadeTest, AnEntryLeftAtAnOffsetIsRepairedAfterTheSwapWithoutEndingTheFade)
{
    resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream.view"));
    // Together with the transcoded format below, this makes a seek load a new stream that starts
    // at the target, so the entry keeps an offset.
    resolver_.transcodeOffsets = true;
    resolver_.streamMetadata.format = QStringLiteral("mp3");
    resolver_.streamMetadata.transcodingApplied = true;
    auto& handler = start();
    const auto ids = addSongs(3);
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settle();
    auto seek = share(handler_->seek(Micros(83'700'000)));
    // At most 800 × 25 ms = 20 s of clock time, so a seek that gets stuck fails the next check
    // instead of looping for good.
    for (int i = 0; i < 800 && !seek.isCompleted(); ++i) {
        clock_->advance(25ms);
    }
    ASSERT_TRUE(seek.isCompleted());
    // Makes sure of the premise: without an offset on entry 0 there would be nothing to repair
    // later.
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(*handler_).hasPositionOffsetAt(0));
    drive(handler.play());
    settle(500ms);
    ASSERT_TRUE(deck().playing());
    FakeDeck* second = &incoming();
    remaining(5'000ms);
    settle(600ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(*handler_).state().fadeStartMs.has_value());
    settle(6'000ms);
    // A single completed entry shows that the repair of the old entry did not cancel the
    // transition.
    EXPECT_EQ(phases(), QStringList{QStringLiteral("completed")});
    EXPECT_EQ(handler_->mainDeck(), second);
    EXPECT_TRUE(second->playing());
    EXPECT_EQ(handler_->playbackSnapshot().currentSongId, ids[1]);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(*handler_).hasPositionOffsetAt(0)) << "the entry behind starts at zero again";
    // The repair puts the entry right in place, so number and order of the songs stay as they
    // were.
    EXPECT_EQ(second->songIds(), ids);
}

// Play after the last song completed starts the queue again at its first
// song on both decks, so the deck that fades in next is not left at the end.
TEST_F(CrossfadeTest, PlayAfterTheQueueCompletedPutsBothDecksBackAtTheStart)
{
    settings_.queueEndStartAgain = false;
    auto& handler = start();
    const auto ids = addSongs(3);
    // Starts on the last song, so completing it ends the queue.
    drive(handler.replaceQueue(ids, {.startIndex = 2}));
    settle();
    ASSERT_NE(handler_->secondDeck(), nullptr);
    // Moved away from the start on purpose; a deck still resting at zero would pass the final
    // checks without being reset.
    drive(incoming().seek(Micros(30'000'000), 2));
    deck().completeCurrent();
    settle(200ms);
    ASSERT_EQ(deck().processingState(), ProcessingState::completed);

    drive(handler.play());
    settle();
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    EXPECT_EQ(deck().currentIndex(), 0);
    // A deck without a current index counts as being at the start.
    EXPECT_EQ(incoming().currentIndex().value_or(0), 0);
    EXPECT_EQ(incoming().position(), Micros(0));
}

// The second deck keeps the user's speed whatever left it elsewhere, and a
// second deck that stops answering holds up neither a new queue nor Stop.
TEST_F(CrossfadeTest, TheSecondDeckIsClearedWithTheUsersSpeedAndOneThatNeverAnswersHoldsNothingUp)
{
    struct Case {
        const char* name;
        // The second deck's call that never returns; none: all answer.
        const char* hung;
        bool stop;
    };
    const Case cases[] = {
        {"a new queue, the second deck answering", nullptr, false},
        {"a new queue, the second deck's pause never returning", "pause", false},
        {"stop, the second deck's pause never returning", "pause", true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endEngineForNextCase();
        auto& handler = start();
        drive(handler.setPlaybackAdjustments(PlaybackAdjustments{1.25, 0.0, false}));
        // The prefix changes with each round, so the new songs do not clash with those already in
        // the database.
        const auto ids = addSongs(3, QStringLiteral("k%1-").arg(round++));
        drive(handler.replaceQueue(ids, {}));
        settle();
        ASSERT_NE(handler.secondDeck(), nullptr);
        // Left at normal speed, as a deck made anew or a station leaves it.
        incoming().speed_ = 1.0;
        const Completer<Unit> gate;
        if (c.hung) {
            incoming().holdHere[QString::fromLatin1(c.hung)] = gate;
        }
        // The engine ends with its decks answering again.
        const auto release = qScopeGuard([gate] { gate.complete(); });
        std::optional<Completer<Unit>> call;
        if (c.stop) {
            call = share(handler.stop());
        } else {
            call = share(handler.replaceQueue(ids, {.startIndex = 1}));
        }
        // Waits for the call and for the main lane, as work may be left in the lane after the call
        // returns. The limit is 400 × 25 ms = 10 s of clock time.
        for (int i = 0; i < 400 && !(call->isCompleted() && TarloAudioHandlerTestAccess::mainLane(handler).isIdle()); ++i) {
            clock_->advance(25ms);
        }
        ASSERT_TRUE(call->isCompleted()) << "held up by the second deck";
        EXPECT_TRUE(TarloAudioHandlerTestAccess::mainLane(handler).isIdle());
        if (c.stop) {
            EXPECT_FALSE(handler.playbackSnapshot().playing);
            // Stop loads no new queue, so the checks on the chosen song and the second deck do not
            // apply.
            continue;
        }
        EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[1]);
        // Also checked in the round where the second deck's pause never returned, so neither the
        // speed nor the emptying may depend on that answer.
        EXPECT_EQ(incoming().speed_, 1.25) << "the user's speed on the emptied second deck";
        EXPECT_TRUE(incoming().sequence().isEmpty());
    }
}

} // namespace
} // namespace tarlo
