/*
 * Checks the rules of the AudioPlayer deck against fakes that answer in memory, with no audio
 * decoded. A deck asks FakePlatform for a FakePlayer, which records the requests it gets; a test
 * plays the back end by calling report(), whose event runs back into the deck. Completers hold a
 * load, a move or disposeAll open, so that another command can be sent in between. Tasks are
 * finished with runTask or shared and awaited later. The first-player marker is process-wide and
 * must be reset before a test makes a deck. Sources, shuffle orders, position streams and the
 * asset cache are covered as well.
 */
#include "audio/player/audio_player.h"
#include "common/private_cache_directory.h"
#include "support/task_runner.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>

#include <algorithm>

using namespace std::chrono_literals;

namespace tarlo {
namespace {

// A back-end player that records what it is asked and answers at once.
class FakePlayer : public AudioPlayerPlatform {
public:
    using AudioPlayerPlatform::AudioPlayerPlatform;

    // Requests are kept in order of arrival, with their arguments.
    QList<LoadRequest> loads;
    QList<SeekRequest> seeks;
    QList<SetReplayGainLevelsRequest> levels;
    QList<SetReplayGainBoostRequest> boosts;
    // Names of calls in order, for checks on sequence. Seeks and ReplayGain requests are not
    // entered here and must be looked up in their own lists.
    QStringList calls;
    // 200 s in back-end time. The deck adds the source's offset, so with an offset of 90 s it
    // reports 290 s.
    OptMicros loadDuration = Micros(200'000'000);
    QList<ConcatenatingInsertAllRequest> inserts;
    // When set, load waits until released.
    std::optional<Completer<Unit>> holdLoad;
    // When set, only the next load waits until released, as an open that a
    // later load replaces.
    std::optional<Completer<Unit>> holdNextLoad;
    // When set, a move waits until released (the edit keeps its lock).
    std::optional<Completer<Unit>> holdMove;

    // Plays the back end's part. The signal is delivered directly, so tests read the deck right
    // after the call without waiting. Position and duration are in back-end time, before the deck
    // adds an offset.
    void report(ProcessingStateMessage state, Micros position, std::optional<int> index, OptMicros duration = std::nullopt)
    {
        PlaybackEventMessage m;
        m.processingState = state;
        m.updateTime = QDateTime::currentDateTime();
        m.updatePosition = position;
        m.currentIndex = index;
        m.duration = duration;
        emit playbackEvent(m);
    }

    // The request is recorded before a hold is waited for, so a non-empty loads list tells a test
    // that the load has arrived and may still be pending.
    QCoro::Task<LoadResponse> load(LoadRequest request) override
    {
        loads << request;
        calls << QStringLiteral("load");
        if (holdLoad) {
            // The copy shares its state with the original, so completing either resumes the wait,
            // and the coroutine no longer depends on the member.
            auto hold = *holdLoad;
            co_await hold.wait();
        }
        if (holdNextLoad) {
            // The member is emptied before the wait begins. A second load that comes in meanwhile
            // finds no hold and finishes first.
            auto hold = *std::exchange(holdNextLoad, std::nullopt);
            co_await hold.wait();
        }
        // The ready report goes out before the load returns, so the deck has the event by the time
        // it gets the duration. A missing position or index counts as 0.
        report(ProcessingStateMessage::ready, request.initialPosition.value_or(Micros(0)), request.initialIndex.value_or(0),
               loadDuration);
        co_return LoadResponse{loadDuration};
    }
    QCoro::Task<void> play() override { calls << QStringLiteral("play"); co_return; }
    QCoro::Task<void> pause() override { calls << QStringLiteral("pause"); co_return; }
    QCoro::Task<void> setVolume(double) override { calls << QStringLiteral("volume"); co_return; }
    QCoro::Task<void> setSpeed(double) override { calls << QStringLiteral("speed"); co_return; }
    QCoro::Task<void> setPitch(double) override { calls << QStringLiteral("pitch"); co_return; }
    QCoro::Task<void> setLoopMode(LoopModeMessage) override { calls << QStringLiteral("loop"); co_return; }
    QCoro::Task<void> setShuffleMode(ShuffleModeMessage) override { calls << QStringLiteral("shuffle"); co_return; }
    QCoro::Task<void> seek(SeekRequest request) override { seeks << request; co_return; }
    QCoro::Task<void> concatenatingInsertAll(ConcatenatingInsertAllRequest r) override
    {
        inserts << r;
        calls << QStringLiteral("insert");
        co_return;
    }
    QCoro::Task<void> concatenatingRemoveRange(ConcatenatingRemoveRangeRequest) override { calls << QStringLiteral("remove"); co_return; }
    QCoro::Task<void> concatenatingMove(ConcatenatingMoveRequest) override
    {
        // Recorded before the wait, so a test can tell that the deck is now inside the edit and
        // holds its lock.
        calls << QStringLiteral("move");
        if (holdMove) {
            auto hold = *holdMove;
            co_await hold.wait();
        }
    }
    QCoro::Task<void> setReplayGainLevels(SetReplayGainLevelsRequest r) override { levels << r; co_return; }
    QCoro::Task<void> setReplayGainBoost(SetReplayGainBoostRequest r) override { boosts << r; co_return; }
};

// Makes players and keeps them. Disposing one is just noted, so a test can still read the record
// of a player that the deck has given up.
class FakePlatform : public AudioPlatform {
public:
    // Held by pointer, so that a FakePlayer* kept by a test stays valid when the vector grows.
    std::vector<std::unique_ptr<FakePlayer>> players;
    QStringList calls;
    std::optional<Completer<Unit>> holdDisposeAll;
    // Runs before the deck receives the new player, which is early enough to hold its first load.
    std::function<void(FakePlayer*)> onCreate;

    // The newest player, or null while none has been made.
    FakePlayer* last() const { return players.empty() ? nullptr : players.back().get(); }

    QCoro::Task<AudioPlayerPlatform*> init(InitRequest request) override
    {
        calls << QStringLiteral("init");
        players.push_back(std::make_unique<FakePlayer>(request.id));
        if (onCreate) {
            onCreate(players.back().get());
        }
        co_return players.back().get();
    }
    QCoro::Task<void> disposePlayer(DisposePlayerRequest) override
    {
        calls << QStringLiteral("dispose");
        co_return;
    }
    // Leaves one entry before the hold and one after it, so that the order against init shows
    // whether the deck waited for the end.
    QCoro::Task<void> disposeAllPlayers() override
    {
        calls << QStringLiteral("disposeAll");
        if (holdDisposeAll) {
            auto hold = *holdDisposeAll;
            co_await hold.wait();
        }
        calls << QStringLiteral("disposeAllDone");
    }
};

// Refuses the first requests and grants the rest. With refusals at 2, the first and second get
// false and the third gets true, as 3 > 2. At 0 it grants at once.
class RefusingSession : public AudioSession {
public:
    int refusals = 0;
    int asked = 0;
    QCoro::Task<bool> activatePlayback() override
    {
        ++asked;
        co_return asked > refusals;
    }
};

std::shared_ptr<IndexedAudioSource> source(const QString& uri, Micros offset = Micros(0))
{
    return AudioSource::uri(QUrl(uri), std::nullopt, false, offset);
}

// Each call makes new objects, though the addresses repeat from 0.flac on. Tests that compare
// pointers can therefore tell two lists apart.
QList<std::shared_ptr<AudioSource>> sources(int n, Micros offset = Micros(0))
{
    QList<std::shared_ptr<AudioSource>> out;
    for (int i = 0; i < n; ++i) {
        out << source(QStringLiteral("file:///music/%1.flac").arg(i), offset);
    }
    return out;
}

class AudioPlayerTest : public ::testing::Test {
protected:
    // Lets the first deck of a test send disposeAll again, whatever ran before in the process.
    void SetUp() override { AudioPlayer::resetFirstPlayerMarkerForTests(); }
    FakePlatform platform_;
};

TEST_F(AudioPlayerTest, OffsetsShiftPositionsBothWays)
{
    AudioPlayer deck(std::nullopt, &platform_);
    // The deck works in song time and the back end in file time: a start at 100 s less the offset
    // of 90 s is sent as 10 s, and the 200 s that come back are returned as 290 s.
    const auto duration = test::runTask(deck.setAudioSources(sources(1, 90s), 0, Micros(100s)));
    ASSERT_TRUE(platform_.last());
    ASSERT_EQ(platform_.last()->loads.size(), 1);
    EXPECT_EQ(platform_.last()->loads.first().initialPosition, Micros(10s));
    EXPECT_EQ(duration, Micros(290s));
    platform_.last()->report(ProcessingStateMessage::ready, 10s, 0, Micros(200s));
    EXPECT_EQ(deck.playbackEvent().updatePosition, Micros(100s));
    EXPECT_EQ(deck.duration(), Micros(290s));
    // Seeks go back to source time.
    test::runTask(deck.seek(Micros(95s)));
    // 95 s becomes 5 s, but 60 s lies before the offset: 60 - 90 would be negative, so it is sent
    // as 0.
    test::runTask(deck.seek(Micros(60s)));
    ASSERT_EQ(platform_.last()->seeks.size(), 2);
    EXPECT_EQ(platform_.last()->seeks.at(0).position, Micros(5s));
    EXPECT_EQ(platform_.last()->seeks.at(1).position, Micros(0));
}

TEST_F(AudioPlayerTest, NewerSetAudioSourcesInterruptsTheOlder)
{
    // The hold stays in place after use, so it stops a second load on the same player too.
    platform_.onCreate = [](FakePlayer* p) { p->holdLoad = Completer<Unit>(); };
    AudioPlayer deck(std::nullopt, &platform_);
    auto first = share(deck.setAudioSources(sources(2)));
    test::waitUntil([&] { return platform_.last() && !platform_.last()->loads.isEmpty(); });
    platform_.onCreate = {};
    auto second = share(deck.setAudioSources(sources(3)));
    // Both loads may be waiting, on one player or on two, so every hold is opened.
    for (auto& p : platform_.players) {
        if (p->holdLoad) {
            p->holdLoad->complete();
        }
    }
    // The older task fails even though its back-end load ended well, because its playlist is no
    // longer the deck's.
    EXPECT_THROW(test::runTask(first.wait()), PlayerInterruptedException);
    EXPECT_EQ(test::runTask(second.wait()), Micros(200s));
}

// While a new back-end player opens its first file, the deck's commands
// and a newer load still reach it: the newer load replaces an open that may
// take as long as the network lets it.
TEST_F(AudioPlayerTest, AnOpeningPlayerStillTakesCommandsAndANewerLoad)
{
    Completer<Unit> opening;
    // Just the first load hangs; the completer is shared with the test, which decides when it
    // ends.
    platform_.onCreate = [&](FakePlayer* p) { p->holdNextLoad = opening; };
    AudioPlayer deck(std::nullopt, &platform_);
    auto first = share(deck.setAudioSources(sources(2)));
    ASSERT_TRUE(test::waitUntil([&] { return platform_.last() && !platform_.last()->loads.isEmpty(); }));
    FakePlayer* player = platform_.last();
    ASSERT_EQ(deck.processingState(), ProcessingState::loading);
    // The limit of 5 s makes the test fail if the command were queued behind the open.
    test::runTask(deck.setVolume(0.5), 5s);
    // One volume call is part of setting up a new player, the other is this command.
    EXPECT_EQ(player->calls.count(QStringLiteral("volume")), 2);
    EXPECT_EQ(test::runTask(deck.setAudioSources(sources(3)), 5s), Micros(200s));
    EXPECT_EQ(player->loads.size(), 2);
    // The open is still pending, so the second load cannot have owed its finish to the first one
    // ending.
    EXPECT_FALSE(opening.isCompleted());
    opening.complete();
    EXPECT_THROW(test::runTask(first.wait()), PlayerInterruptedException);
    // The newer load went to the same player; none was made to replace it.
    EXPECT_EQ(platform_.players.size(), 1u);
}

TEST_F(AudioPlayerTest, PreloadFalseWhilePausedStaysIdleUntilLoad)
{
    AudioPlayer deck(std::nullopt, &platform_);
    // Index 2 and 30 s are given with preload off. No player is made, yet the playback event
    // already carries both values for display.
    test::runTask(deck.setAudioSources(sources(4), 2, Micros(30s), false));
    EXPECT_TRUE(platform_.players.empty());
    EXPECT_FALSE(deck.isActive());
    EXPECT_EQ(deck.processingState(), ProcessingState::idle);
    EXPECT_EQ(deck.playbackEvent().currentIndex, 2);
    EXPECT_EQ(deck.playbackEvent().updatePosition, Micros(30s));
    test::runTask(deck.load());
    ASSERT_TRUE(platform_.last());
    // load() hands on the index and position kept from setAudioSources, not a start at zero.
    EXPECT_EQ(platform_.last()->loads.first().initialIndex, 2);
    EXPECT_EQ(platform_.last()->loads.first().initialPosition, Micros(30s));
    // Settings reach the new player before its load.
    EXPECT_EQ(platform_.last()->calls.mid(0, 5),
              QStringList({QStringLiteral("volume"), QStringLiteral("speed"), QStringLiteral("pitch"),
                           QStringLiteral("loop"), QStringLiteral("shuffle")}));
}

TEST_F(AudioPlayerTest, FirstCreationWaitsForTheFirstDisposeAll)
{
    platform_.holdDisposeAll = Completer<Unit>();
    AudioPlayer deck(std::nullopt, &platform_);
    auto loading = share(deck.setAudioSources(sources(1)));
    test::waitUntil([&] { return platform_.calls.contains(QStringLiteral("disposeAll")); });
    // Gives a wrongly early init the chance to run, as otherwise its absence would prove little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(platform_.calls.contains(QStringLiteral("init")));
    platform_.holdDisposeAll->complete();
    test::runTask(loading.wait());
    // init comes after disposeAllDone and not merely after disposeAll. A disposeAll still under
    // way could take the new player with it.
    EXPECT_EQ(platform_.calls, QStringList({QStringLiteral("disposeAll"), QStringLiteral("disposeAllDone"), QStringLiteral("init")}));
    // A second deck does not send it again.
    AudioPlayer other(std::nullopt, &platform_);
    test::runTask(other.setAudioSources(sources(1)));
    EXPECT_EQ(platform_.calls.count(QStringLiteral("disposeAll")), 1);
}

// A player made ahead is the one the next load takes up, made once; one
// made for another equalizer, or never taken up, is released.
TEST_F(AudioPlayerTest, APreparedPlayerIsTakenUpByTheNextLoadOrReleased)
{
    // made counts the players created in total, and released says whether the prepared one is
    // disposed of.
    struct Row {
        const char* name;
        bool equalizerChanges;
        bool load;
        int made;
        bool released;
    };
    const QList<Row> rows = {
        {"taken up", false, true, 1, false},
        {"equalizer changed", true, true, 2, true},
        {"deck disposed", false, false, 1, true},
    };
    for (const Row& row : rows) {
        // Each row has a platform of its own, so its deck has to count as the first again.
        AudioPlayer::resetFirstPlayerMarkerForTests();
        FakePlatform platform;
        AudioPlayer deck(std::nullopt, &platform);
        // Asked twice on purpose: the second call must find the player already on its way and not
        // make another.
        deck.preparePlatform();
        deck.preparePlatform();
        ASSERT_TRUE(test::waitUntil([&] { return platform.players.size() == 1; })) << row.name;
        FakePlayer* prepared = platform.last();
        if (row.equalizerChanges) {
            test::runTask(deck.setEqualizer(EqualizerConfigurationMessage{}));
        }
        if (row.load) {
            test::runTask(deck.setAudioSources(sources(1)));
            EXPECT_EQ(deck.currentPlatform(), platform.last()) << row.name;
            // The load takes the prepared player exactly when the equalizer stayed the same.
            EXPECT_EQ(platform.last() == prepared, !row.equalizerChanges) << row.name;
            EXPECT_EQ(platform.last()->loads.size(), 1) << row.name;
        } else {
            test::runTask(deck.dispose());
        }
        EXPECT_EQ(int(platform.players.size()), row.made) << row.name;
        if (row.released) {
            // Polled, since the release may finish after the load or the dispose that caused it.
            EXPECT_TRUE(test::waitUntil([&] { return platform.calls.contains(QStringLiteral("dispose")); })) << row.name;
            EXPECT_TRUE(prepared->loads.isEmpty()) << row.name;
        } else {
            EXPECT_FALSE(platform.calls.contains(QStringLiteral("dispose"))) << row.name;
        }
    }
}

// Two codes mean an interrupted load. Otherwise a numeric code is kept, "42" as 42, and one that
// is no number, such as "weird", becomes 9999999.
TEST(TranslatePlatformErrorTest, CodesMapToTheEngineExceptions)
{
    struct Row {
        QString code;
        bool interrupted;
        // Not read in rows that expect an interruption.
        int playerCode;
    };
    const Row rows[] = {{QStringLiteral("10000000"), true, 0},
                        {QStringLiteral("abort"), true, 0},
                        {QStringLiteral("42"), false, 42},
                        {QStringLiteral("weird"), false, 9999999}};
    for (const Row& row : rows) {
        auto error = translatePlatformError(PlatformException(row.code, QStringLiteral("m")));
        // An exception_ptr shows its type just by being rethrown. The handler that is reached is
        // checked against the row, and a foreign type escapes and fails the test.
        try {
            std::rethrow_exception(error);
        } catch (const PlayerInterruptedException&) {
            EXPECT_TRUE(row.interrupted) << row.code.toStdString();
        } catch (const PlayerException& e) {
            EXPECT_FALSE(row.interrupted) << row.code.toStdString();
            EXPECT_EQ(e.code(), row.playerCode);
        }
    }
}

// Without a back end the idle player has to keep the current index on the same item by itself, and
// it sends an event when an edit changes that index.
TEST_F(AudioPlayerTest, IdlePlayerFollowsPlaylistEdits)
{
    struct Row {
        const char* name;
        std::function<QCoro::Task<void>(IdleAudioPlayer&)> edit;
        std::optional<int> expected;
        bool broadcasts;
    };
    // The plain order 0 to n-1 for the length after the edit: from six items, inserting two gives
    // 8, removing three gives 3.
    auto order = [](int n) {
        QList<int> o;
        for (int i = 0; i < n; ++i) o << i;
        return o;
    };
    // All rows start at index 3. Two items inserted at 1 push it to 5; removing 1 to 4 takes the
    // item itself, so it falls to the start, 1; removing 0 to 2 gives 3 - 2 = 1. Moving item 0 to
    // 5 closes the gap before it, giving 2. A move from 5 to 4 stays behind it, and an edit with
    // another playlist's id is ignored.
    const Row rows[] = {
        {"insert", [&](IdleAudioPlayer& p) { return p.concatenatingInsertAll({QString(), 1, {AudioSourceMessage{}, AudioSourceMessage{}}, order(8)}); }, 5, true},
        {"removeAround", [&](IdleAudioPlayer& p) { return p.concatenatingRemoveRange({QString(), 1, 4, order(3)}); }, 1, true},
        {"removeBefore", [&](IdleAudioPlayer& p) { return p.concatenatingRemoveRange({QString(), 0, 2, order(4)}); }, 1, true},
        {"moveCurrent", [&](IdleAudioPlayer& p) { return p.concatenatingMove({QString(), 3, 0, order(6)}); }, 0, true},
        {"moveOverCurrent", [&](IdleAudioPlayer& p) { return p.concatenatingMove({QString(), 0, 5, order(6)}); }, 2, true},
        {"moveBehind", [&](IdleAudioPlayer& p) { return p.concatenatingMove({QString(), 5, 4, order(6)}); }, 3, false},
        {"otherPlaylist", [&](IdleAudioPlayer& p) { return p.concatenatingMove({QStringLiteral("x"), 3, 0, order(6)}); }, 3, false},
    };
    AudioPlayer deck(std::nullopt, &platform_);
    for (const Row& row : rows) {
        // A new idle player for each row, so that the edits do not add up.
        IdleAudioPlayer idle(QStringLiteral("idle"), &deck, std::nullopt, std::nullopt);
        test::runTask(idle.load(LoadRequest{AudioSourceMessage{}, std::nullopt, 3}));
        // Attached after the load, so that the load's own event is not counted as a broadcast of
        // the edit.
        QSignalSpy spy(&idle, &AudioPlayerPlatform::playbackEvent);
        test::runTask(row.edit(idle));
        EXPECT_EQ(idle.index(), row.expected) << row.name;
        EXPECT_EQ(spy.count() > 0, row.broadcasts) << row.name;
    }
}

// Equal ReplayGain levels are sent once. Passing true as the last argument sends them regardless,
// which takes the count from 1 to 3.
TEST_F(AudioPlayerTest, ReplayGainRequestsAreNotRepeatedToTheSamePlayer)
{
    AudioPlayer deck(std::nullopt, &platform_);
    auto list = sources(2);
    test::runTask(deck.setAudioSources(list));
    auto a = std::static_pointer_cast<IndexedAudioSource>(list.at(0));
    std::map<std::shared_ptr<IndexedAudioSource>, double> levels{{a, -3.0}};
    test::runTask(deck.setReplayGainLevels(levels, false));
    test::runTask(deck.setReplayGainLevels(levels, false));
    EXPECT_EQ(platform_.last()->levels.size(), 1);
    test::runTask(deck.setReplayGainLevels(levels, true));
    test::runTask(deck.setReplayGainLevels(levels, true));
    EXPECT_EQ(platform_.last()->levels.size(), 3);
    // A playlist edit makes the next equal request go out again.
    test::runTask(deck.setReplayGainLevels(levels, false));
    // Read after the unforced call, so the check does not depend on whether that one was sent.
    const auto before = platform_.last()->levels.size();
    test::runTask(deck.addAudioSources(sources(1)));
    test::runTask(deck.setReplayGainLevels(levels, false));
    // The edit makes the deck forget what it sent last, as the back end's list now holds items
    // that the old request may not have covered.
    EXPECT_EQ(platform_.last()->levels.size(), before + 1);
    // Callers key the levels by source object, while the request to the back end is keyed by
    // address.
    EXPECT_EQ(platform_.last()->levels.last().byUri.count(QStringLiteral("file:///music/0.flac")), 1u);
    // An empty boost is always sent.
    test::runTask(deck.setReplayGainBoost({}, {}, 1.0));
    test::runTask(deck.setReplayGainBoost({}, {}, 1.0));
    EXPECT_EQ(platform_.last()->boosts.size(), 2);
}

// A seek during a load returns without waiting for it and sends nothing to the player, which has
// no opened file to seek in yet.
TEST_F(AudioPlayerTest, SeekWhileLoadingOnlyClearsTheInitialValues)
{
    platform_.onCreate = [](FakePlayer* p) { p->holdLoad = Completer<Unit>(); };
    AudioPlayer deck(std::nullopt, &platform_);
    auto loading = share(deck.setAudioSources(sources(3), 2, Micros(40s)));
    test::waitUntil([&] { return platform_.last() && !platform_.last()->loads.isEmpty(); });
    EXPECT_EQ(deck.processingState(), ProcessingState::loading);
    test::runTask(deck.seek(Micros(10s)));
    EXPECT_TRUE(platform_.last()->seeks.isEmpty());
    // The load has to be let go, or its task would still be pending at the end of the test.
    platform_.last()->holdLoad->complete();
    test::runTask(loading.wait());
}

TEST_F(AudioPlayerTest, AutoAdvanceIsDetectedOnSourceChangesAndLoops)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(2)));
    QSignalSpy spy(&deck, &AudioPlayer::positionDiscontinuity);
    // The index goes from 0 to 1 with no seek from the caller, which the deck takes as the back
    // end moving on by itself.
    platform_.last()->report(ProcessingStateMessage::ready, 1s, 1, Micros(60s));
    ASSERT_EQ(spy.count(), 1);
    // takeFirst empties the spy, so the counts below start from zero.
    EXPECT_EQ(spy.takeFirst().at(0).value<PositionDiscontinuity>().reason, PositionDiscontinuityReason::autoAdvance);

    // When one item repeats, its index does not change. The deck has to recognise the loop by a
    // position that jumps back from late in the item.
    test::runTask(deck.setLoopMode(LoopMode::one));
    platform_.last()->report(ProcessingStateMessage::ready, Micros(20s), 1, Micros(60s));
    platform_.last()->report(ProcessingStateMessage::ready, Micros(100ms), 1, Micros(60s));
    EXPECT_EQ(spy.count(), 0) << "20 s is below 0.6 of the duration";
    // 59.5 s is above 0.6 × 60 = 36 s, so the drop to 0.1 s counts as a loop, unlike the drop from
    // 20 s before.
    platform_.last()->report(ProcessingStateMessage::ready, Micros(59500ms), 1, Micros(60s));
    platform_.last()->report(ProcessingStateMessage::ready, Micros(100ms), 1, Micros(60s));
    EXPECT_EQ(spy.count(), 1);
}

// From the last of three items there is no next one without looping, index 0 when the list loops,
// and the item itself when one item repeats.
TEST_F(AudioPlayerTest, NextIndexFollowsTheLoopMode)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(3), 2));
    platform_.last()->report(ProcessingStateMessage::ready, 0s, 2);
    EXPECT_EQ(deck.nextIndex(), std::nullopt);
    test::runTask(deck.setLoopMode(LoopMode::all));
    EXPECT_EQ(deck.nextIndex(), 0);
    test::runTask(deck.setLoopMode(LoopMode::one));
    EXPECT_EQ(deck.nextIndex(), 2);
}

TEST_F(AudioPlayerTest, PlayRetriesARefusingSessionThenPlays)
{
    RefusingSession session;
    // Two refusals lead to a third attempt, which is granted. The pauses between the attempts add
    // up to at least the 550 ms checked below.
    session.refusals = 2;
    AudioPlayer deck(std::nullopt, &platform_, &session);
    test::runTask(deck.setAudioSources(sources(1)));
    QElapsedTimer timer;
    timer.start();
    test::runTask(deck.play());
    EXPECT_GE(timer.elapsed(), 550);
    EXPECT_TRUE(deck.playing());
    EXPECT_TRUE(platform_.last()->calls.contains(QStringLiteral("play")));

    RefusingSession never;
    // With three refusals a fourth attempt would succeed, so the exception shows that the deck
    // gives up after the third.
    never.refusals = 3;
    // This deck has no sources: the refused session alone decides that play fails.
    AudioPlayer denied(std::nullopt, &platform_, &never);
    EXPECT_THROW(test::runTask(denied.play()), AudioFocusDeniedException);
    EXPECT_FALSE(denied.playing());
}

TEST_F(AudioPlayerTest, PauseDuringSessionWaitWins)
{
    RefusingSession session;
    // One refusal puts play into its pause before the next attempt, and that is when the pause
    // command arrives.
    session.refusals = 1;
    AudioPlayer deck(std::nullopt, &platform_, &session);
    test::runTask(deck.setAudioSources(sources(1)));
    auto playing = share(deck.play());
    test::runTask(deck.pause());
    // play ends without an exception, though the next attempt would be granted; the later pause
    // takes precedence.
    test::runTask(playing.wait());
    EXPECT_FALSE(deck.playing());
}

// A starting load reaches a new back-end player as play then load, so it
// opens the file playing; a player already up holds the previous file,
// which a play before the load would resume.
TEST_F(AudioPlayerTest, AStartingLoadPlaysOnlyAPlayerThatComesUpWithIt)
{
    struct Row {
        const char* name;
        bool platformUp;
        int refusals;
        // The play and load calls in the order expected at the player.
        QStringList before;
        bool playing;
    };
    const QList<Row> rows = {
        {"new player", false, 0, {QStringLiteral("play"), QStringLiteral("load")}, true},
        {"player up", true, 0, {QStringLiteral("load")}, false},
        {"session refuses", false, 3, {QStringLiteral("load")}, false},
    };
    for (const Row& row : rows) {
        AudioPlayer::resetFirstPlayerMarkerForTests();
        RefusingSession session;
        session.refusals = row.refusals;
        AudioPlayer deck(std::nullopt, &platform_, &session);
        if (row.platformUp) {
            test::runTask(deck.setAudioSources(sources(1)));
            // Forgets the first load, so that what is compared belongs to the second.
            platform_.last()->calls.clear();
        }
        // The last argument asks the deck to start playing with the load.
        test::runTask(deck.setAudioSources(sources(2), 1, std::nullopt, true, true));
        FakePlayer* player = platform_.last();
        ASSERT_TRUE(player) << row.name;
        QStringList transport;
        // A new player also gets its volume, speed and other settings, which are of no interest to
        // the order checked here.
        for (const QString& call : player->calls) {
            if (call == QLatin1String("play") || call == QLatin1String("load")) {
                transport << call;
            }
        }
        EXPECT_EQ(transport, row.before) << row.name;
        // When the session refuses three times, the file is still opened, but the deck stays
        // paused and the load does not fail.
        EXPECT_EQ(deck.playing(), row.playing) << row.name;
        EXPECT_EQ(player->loads.last().initialIndex, 1) << row.name;
    }
}

TEST_F(AudioPlayerTest, StopMovesToTheIdlePlayerAndDisposeEndsEverything)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(2)));
    test::runTask(deck.play());
    platform_.last()->report(ProcessingStateMessage::ready, 12s, 1, Micros(60s));
    test::runTask(deck.stop());
    EXPECT_FALSE(deck.isActive());
    EXPECT_FALSE(deck.playing());
    // stop gives the back-end player up instead of just pausing it.
    EXPECT_TRUE(platform_.calls.contains(QStringLiteral("dispose")));
    EXPECT_EQ(deck.processingState(), ProcessingState::idle);
    QSignalSpy disposed(&deck, &AudioPlayer::disposed);
    test::runTask(deck.dispose());
    // A second dispose must be harmless, and the signal must not come twice.
    test::runTask(deck.dispose());
    EXPECT_EQ(disposed.count(), 1);
    // After dispose, a command is refused with an exception and not silently dropped.
    EXPECT_THROW(test::runTask(deck.setEqualizer(EqualizerConfigurationMessage{})), AudioStateError);
}

// Once the deck has said it is disposed, its streams have ended: an edit
// that was queued behind another one and runs afterwards publishes nothing.
TEST_F(AudioPlayerTest, ADisposedDeckPublishesNothingMore)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(3)));
    FakePlayer* player = platform_.last();
    // The held move keeps the edit lock, so the add below queues behind it and both are still open
    // when the deck is disposed.
    player->holdMove = Completer<Unit>();
    auto moving = share(deck.moveAudioSource(0, 2));
    ASSERT_TRUE(test::waitUntil([&] { return player->calls.contains(QStringLiteral("move")); }));
    auto adding = share(deck.addAudioSources(sources(1)));
    bool disposed = false;
    QStringList afterDispose;
    QObject::connect(&deck, &AudioPlayer::disposed, [&] { disposed = true; });
    // Notes a signal just when it comes after disposed, since those before it are allowed.
    auto note = [&](const char* name) {
        if (disposed) {
            afterDispose << QString::fromLatin1(name);
        }
    };
    QObject::connect(&deck, &AudioPlayer::sequenceStateChanged, [&] { note("sequence state"); });
    QObject::connect(&deck, &AudioPlayer::currentIndexChanged, [&] { note("current index"); });
    QObject::connect(&deck, &AudioPlayer::playerEventChanged, [&] { note("player event"); });
    // dispose has to finish although an edit is still held.
    test::runTask(deck.dispose());
    ASSERT_TRUE(disposed);
    // Now the move ends and the queued add runs on a disposed deck. Both tasks must still
    // complete, so that whoever awaits them is not left hanging.
    player->holdMove->complete();
    test::runTask(moving.wait());
    test::runTask(adding.wait());
    // Compared as joined text, so that a failure names the signals that were sent.
    EXPECT_EQ(afterDispose.join(QStringLiteral(", ")).toStdString(), "");
}

TEST_F(AudioPlayerTest, IdleReportFromTheBackEndSwitchesToTheIdlePlayer)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(1)));
    ASSERT_TRUE(deck.isActive());
    platform_.last()->report(ProcessingStateMessage::idle, 0s, 0);
    // The deck switches after the report has been delivered, so the change is polled for.
    ASSERT_TRUE(test::waitUntil([&] { return !deck.isActive(); }));
    EXPECT_TRUE(test::waitUntil([&] { return platform_.calls.contains(QStringLiteral("dispose")); }));
}

// An index past the end becomes the last one, 7 in three items giving 2. An empty sequence has no
// valid index and gives none.
TEST(SequenceStateTest, CurrentIndexIsClamped)
{
    SequenceState s;
    s.currentIndex = 7;
    EXPECT_EQ(s.clampedCurrentIndex(), std::nullopt);
    for (int i = 0; i < 3; ++i) {
        s.sequence << source(QStringLiteral("file:///%1").arg(i));
    }
    EXPECT_EQ(s.clampedCurrentIndex(), 2);
}

TEST(ShuffleOrderTest, EditsKeepEveryPositionOnce)
{
    DefaultShuffleOrder order;
    order.indices = {2, 0, 3, 1};
    // Positions 1 and 2 go, as the end is not included. That leaves 0 and 3, and 3 is renumbered
    // to 1 to close the gap.
    order.removeRange(1, 3);
    EXPECT_EQ(order.indices, QList<int>({0, 1}));

    DefaultShuffleOrder insert;
    insert.indices = {1, 0};
    // The old position 1 becomes 2 to make room for the new one. Where the new one lands in the
    // order is not fixed, so the result is sorted before comparing.
    insert.insert(1, 1);
    QList<int> sorted = insert.indices;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, QList<int>({0, 1, 2}));
    EXPECT_LT(insert.indices.indexOf(2), insert.indices.indexOf(0) + 2);

    DefaultShuffleOrder single;
    single.indices = {0};
    single.shuffle(0);
    EXPECT_EQ(single.indices, QList<int>({0}));

    DefaultShuffleOrder many;
    // Ten positions go into an empty order, 0 to 9. shuffle(7) then has to put 7 first and lose
    // none of the others.
    many.insert(0, 10);
    many.shuffle(7);
    EXPECT_EQ(many.indices.first(), 7);
    EXPECT_EQ(many.indices.size(), 10);
}

TEST(AudioSourceFactoryTest, PicksTheKindFromPathOrFragment)
{
    struct Row {
        const char* uri;
        const char* kind;
    };
    // The ending in the path is matched whatever its case. A fragment can name the type when the
    // path does not, and anything unrecognised is progressive.
    const Row rows[] = {{"https://h/live/INDEX.M3U8", "HlsAudioSource"},
                        {"https://h/stream#manifest.mpd", "DashAudioSource"},
                        {"https://h/rest/stream?id=1", "ProgressiveAudioSource"}};
    for (const Row& row : rows) {
        auto s = AudioSource::uri(QUrl(QString::fromLatin1(row.uri)), std::nullopt, false, 5s);
        EXPECT_EQ(s->kindName(), QString::fromLatin1(row.kind)) << row.uri;
        if (s->kindName() != QLatin1String("ProgressiveAudioSource")) {
            EXPECT_EQ(s->positionOffset, Micros(0)) << "DASH and HLS ignore the offset";
        }
    }
}

TEST(AudioSourceFactoryTest, AttachedSourcesSendTheDeckUserAgent)
{
    FakePlatform platform;
    AudioPlayer deck(std::nullopt, &platform);
    // A source without a deck has no user agent to add, so its message has no headers at all.
    auto detached = AudioSource::uri(QUrl(QStringLiteral("https://h/a.mp3")));
    EXPECT_FALSE(detached->toMessage().headers.has_value());
    // The two keys differ in case and are separate entries in the map. Attaching replaces the
    // value under "User-Agent" and leaves "user-agent" alone.
    auto withHeaders = AudioSource::uri(QUrl(QStringLiteral("https://h/b.mp3")),
                                        HeaderMap{{QStringLiteral("User-Agent"), QStringLiteral("x")},
                                                  {QStringLiteral("user-agent"), QStringLiteral("y")}});
    withHeaders->attach(&deck);
    const auto headers = withHeaders->toMessage().headers.value();
    EXPECT_EQ(headers.at(QStringLiteral("User-Agent")), QStringLiteral("Tarlo Desktop"));
    EXPECT_EQ(headers.at(QStringLiteral("user-agent")), QStringLiteral("y"));
}

} // namespace
} // namespace tarlo

Q_DECLARE_METATYPE(tarlo::PositionDiscontinuity)

namespace tarlo {
namespace {

// The step fits duration / 800, held between the two bounds: 160 s gives 200 ms, 120 s gives 150
// ms, and 40 s would give 50 ms and is raised to 100 ms. With no duration the lower bound is used.
TEST(PositionStreamTest, TickFollowsTheDurationWithinItsBounds)
{
    struct Row {
        OptMicros duration;
        Micros expected;
    };
    const Row rows[] = {{Micros(160s), Micros(200ms)}, {Micros(40s), Micros(100ms)}, {std::nullopt, Micros(100ms)},
                        {Micros(120s), Micros(150ms)}};
    for (const Row& row : rows) {
        EXPECT_EQ(AudioPlayer::positionStreamStep(row.duration, Micros(200ms), Micros(100ms)), row.expected);
    }
}

TEST_F(AudioPlayerTest, PositionOnlyAdvancesWhilePlayingAndReady)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(1)));
    PlaybackEventMessage m;
    m.processingState = ProcessingStateMessage::ready;
    // The report is two seconds old, so a paused deck that went by the clock would leave 10 s and
    // run up to the duration.
    m.updateTime = QDateTime::currentDateTime().addSecs(-2);
    m.updatePosition = 10s;
    m.duration = Micros(11s);
    m.currentIndex = 0;
    emit platform_.last()->playbackEvent(m);
    EXPECT_EQ(deck.position(), Micros(10s)) << "paused: the update position";
    test::runTask(deck.play());
    // Playing: extrapolated from the report's time, and capped at the duration.
    m.updateTime = QDateTime::currentDateTime().addSecs(-1);
    m.updatePosition = 5s;
    m.duration = Micros(60s);
    emit platform_.last()->playbackEvent(m);
    // 5 s plus the one second since the report. The tolerance covers the time the test itself
    // takes.
    EXPECT_NEAR(double(deck.position().count()) / 1e6, 6.0, 0.25);
    // 59.5 s plus one second would be 60.5 s, past the end.
    m.updatePosition = Micros(59500ms);
    emit platform_.last()->playbackEvent(m);
    EXPECT_EQ(deck.position(), Micros(60s));
}

// A listener connected to a new position stream gets the deck's position
// without waiting for it to change, so a paused deck shows where it is.
TEST_F(AudioPlayerTest, ANewPositionStreamGivesItsListenerThePositionAtOnce)
{
    struct Row {
        const char* name;
        bool loaded;
        Micros expected;
    };
    const Row rows[] = {{"paused on a loaded item", true, Micros(42s)}, {"idle, nothing loaded", false, Micros(0)}};
    for (const Row& row : rows) {
        AudioPlayer::resetFirstPlayerMarkerForTests();
        FakePlatform platform;
        AudioPlayer deck(std::nullopt, &platform);
        if (row.loaded) {
            test::runTask(deck.setAudioSources(sources(2), 1, Micros(42s)));
            ASSERT_EQ(deck.processingState(), ProcessingState::ready) << row.name;
        }
        ASSERT_FALSE(deck.playing()) << row.name;
        // Two streams, as the engine makes them, each with its own listener.
        auto fast = deck.createPositionStream(Micros(200ms), Micros(100ms));
        auto slow = deck.createPositionStream(Micros(500ms), Micros(250ms));
        QList<Micros> fastSeen;
        QList<Micros> slowSeen;
        QObject::connect(fast.get(), &PositionStream::position, [&](Micros p) { fastSeen << p; });
        QObject::connect(slow.get(), &PositionStream::position, [&](Micros p) { slowSeen << p; });
        ASSERT_TRUE(test::waitUntil([&] { return !fastSeen.isEmpty() && !slowSeen.isEmpty(); })) << row.name;
        // The whole list is compared, so a position that is given twice fails as well.
        EXPECT_EQ(fastSeen, QList<Micros>{row.expected}) << row.name;
        EXPECT_EQ(slowSeen, QList<Micros>{row.expected}) << row.name;
        // A new player event at the same position is not given again.
        test::runTask(deck.setSpeed(1.5));
        EXPECT_EQ(fastSeen.size(), 1) << row.name;
        // A seek is.
        test::runTask(deck.seek(Micros(7s)));
        // Holds in the idle row too: with no player, a seek still moves the position the deck
        // reports.
        EXPECT_EQ(fastSeen.last(), Micros(7s)) << row.name;
        test::runTask(deck.dispose());
    }
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

TEST_F(AudioPlayerTest, RetiringADeckStopsAndDisposesIt)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(1)));
    test::runTask(deck.play());
    QSignalSpy disposed(&deck, &AudioPlayer::disposed);
    // One static call does the stop and the dispose, and leaves the deck's volume at 0.
    test::runTask(AudioPlayer::stopAndDisposePlayer(&deck));
    EXPECT_EQ(disposed.count(), 1);
    EXPECT_TRUE(deck.isDisposed());
    EXPECT_EQ(deck.volume(), 0.0);
    EXPECT_FALSE(deck.playing());
}

TEST_F(AudioPlayerTest, RemovingAnEarlierItemIsNoTrackChange)
{
    AudioPlayer deck(std::nullopt, &platform_);
    const auto list = sources(4);
    test::runTask(deck.setAudioSources(list, 2));
    // Sets the event that the next report will be compared with: item 2 at 5 s.
    platform_.last()->report(ProcessingStateMessage::ready, 5s, 2, Micros(60s));
    QSignalSpy spy(&deck, &AudioPlayer::positionDiscontinuity);
    // The playing item slides from index 2 to 1. Going by the index alone, the deck would take the
    // next report for a change of track.
    test::runTask(deck.removeAudioSourceAt(0));
    // The back end reports the same item at its new index; the old index now
    // holds the item after it.
    platform_.last()->report(ProcessingStateMessage::ready, 6s, 1, Micros(60s));
    EXPECT_EQ(deck.currentIndex(), 1);
    EXPECT_EQ(deck.sequence().at(1), list.at(2));
    EXPECT_EQ(spy.count(), 0);
    // Moving on to the next item still is one.
    platform_.last()->report(ProcessingStateMessage::ready, 0s, 2, Micros(60s));
    ASSERT_EQ(spy.count(), 1);
    const auto advance = spy.takeFirst().at(0).value<PositionDiscontinuity>();
    EXPECT_EQ(advance.reason, PositionDiscontinuityReason::autoAdvance);
    // The earlier event has index 1, the item's place after the removal, not the 2 it had before.
    EXPECT_EQ(advance.previousEvent.currentIndex, 1);
    EXPECT_EQ(advance.event.currentIndex, 2);
}

// An edit with a bad index has to fail as a whole: an exception for the caller, the same sources
// in the deck, and no call to the back end.
TEST_F(AudioPlayerTest, EditsOutsideThePlaylistAreRefusedAndChangeNothing)
{
    AudioPlayer deck(std::nullopt, &platform_);
    const auto list = sources(3);
    test::runTask(deck.setAudioSources(list, 0));
    struct Row {
        const char* name;
        std::function<QCoro::Task<void>()> edit;
    };
    // With three items, a range may end at 3, an insert may go to 0 to 3, and a move or single
    // removal may name 0 to 2. Each row breaks one of these limits.
    const Row rows[] = {
        {"range past the end", [&] { return deck.removeAudioSourceRange(2, 5); }},
        {"negative start", [&] { return deck.removeAudioSourceRange(-1, 1); }},
        {"end before start", [&] { return deck.removeAudioSourceRange(2, 1); }},
        {"index past the end", [&] { return deck.removeAudioSourceAt(3); }},
        {"move to past the end", [&] { return deck.moveAudioSource(0, 3); }},
        {"move from negative", [&] { return deck.moveAudioSource(-1, 0); }},
        {"insert past the end", [&] { return deck.insertAudioSources(4, sources(3)); }},
        {"insert at negative", [&] { return deck.insertAudioSources(-1, sources(1)); }},
    };
    for (const Row& row : rows) {
        platform_.last()->calls.clear();
        EXPECT_THROW(test::runTask(row.edit()), AudioRangeError) << row.name;
        // An assertion, as the loop below reads three entries and would otherwise run past a
        // shortened list.
        ASSERT_EQ(deck.sequence().size(), 3) << row.name;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(deck.sequence().at(i), list.at(i)) << row.name;
        }
        EXPECT_TRUE(platform_.last()->calls.isEmpty()) << row.name;
    }
    // The deck still takes a valid edit afterwards.
    test::runTask(deck.removeAudioSourceRange(1, 3));
    // The end of the range may equal the length: removing 1 to 3 takes two of the three items.
    EXPECT_EQ(deck.sequence().size(), 1);
}

// Takes its argument by value, so the caller's order is not disturbed. Compared with positions(n),
// it shows that an order holds 0 to n-1 with none missing or doubled.
QList<int> sortedCopy(QList<int> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

QList<int> positions(int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i) {
        out << i;
    }
    return out;
}

TEST_F(AudioPlayerTest, InsertedItemsTakeTheirPlaceAndTheShuffleOrderStaysWhole)
{
    AudioPlayer deck(std::nullopt, &platform_);
    const auto first = sources(1);
    test::runTask(deck.setAudioSources(first, 0));
    const auto added = sources(3);
    test::runTask(deck.insertAudioSources(1, added));
    ASSERT_EQ(deck.sequence().size(), 4);
    EXPECT_EQ(deck.sequence().at(0), first.at(0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(deck.sequence().at(i + 1), added.at(i));
    }
    // The shuffle may put the new items anywhere, so the order is checked as a set and not by
    // sequence.
    EXPECT_EQ(sortedCopy(deck.playlist()->shuffleOrder.indices), positions(4));
    ASSERT_EQ(platform_.last()->inserts.size(), 1);
    EXPECT_EQ(platform_.last()->inserts.first().index, 1);
    // Deck and back end must hold the same order, or they would disagree on which item follows
    // when shuffling.
    EXPECT_EQ(platform_.last()->inserts.first().shuffleOrder, deck.playlist()->shuffleOrder.indices);
}

TEST_F(AudioPlayerTest, AnInsertQueuedBehindAShorteningEditIsCheckedAgainstTheShorterList)
{
    AudioPlayer deck(std::nullopt, &platform_);
    const auto list = sources(3);
    test::runTask(deck.setAudioSources(list, 0));
    Completer<Unit> releaseMove;
    platform_.last()->holdMove = releaseMove;
    // The move holds the edit lock; the other two wait behind it in order.
    auto moving = deck.moveAudioSource(0, 1);
    auto removing = deck.removeAudioSourceRange(0, 2);
    // Index 3 is valid for the three items present at the call. The move and the removal then
    // leave one item, so the check has to come after the lock is obtained.
    auto inserting = deck.insertAudioSources(3, sources(2));
    releaseMove.complete();
    test::runTask(std::move(moving));
    test::runTask(std::move(removing));
    EXPECT_THROW(test::runTask(std::move(inserting)), AudioRangeError);
    ASSERT_EQ(deck.sequence().size(), 1);
    // The move turns 0, 1, 2 into 1, 0, 2 and the removal takes the first two, so the old item 2
    // is left.
    EXPECT_EQ(deck.sequence().at(0), list.at(2));
    EXPECT_EQ(deck.playlist()->shuffleOrder.indices, QList<int>{0});
    // The refused insert was not sent on, and the shuffle order was not extended for it either.
    EXPECT_TRUE(platform_.last()->inserts.isEmpty());
}

TEST_F(AudioPlayerTest, LoadingANewQueueIsNoAutoAdvance)
{
    AudioPlayer deck(std::nullopt, &platform_);
    test::runTask(deck.setAudioSources(sources(3), 1));
    // Gives the deck an old event, which the first report of the next queue could wrongly be
    // measured against.
    platform_.last()->report(ProcessingStateMessage::ready, 5s, 1, Micros(60s));
    QSignalSpy spy(&deck, &AudioPlayer::positionDiscontinuity);
    struct Row {
        const char* name;
        int count;
        int index;
    };
    // The rows run one after another on the same deck: index 1 to 0, then 0 to 0 in a new queue,
    // then 3, which the two items before did not have.
    const Row rows[] = {{"another index", 3, 0}, {"the same index", 2, 0}, {"past the old end", 4, 3}};
    for (const Row& row : rows) {
        test::runTask(deck.setAudioSources(sources(row.count), row.index));
        platform_.last()->report(ProcessingStateMessage::ready, 1s, row.index, Micros(60s));
        EXPECT_EQ(deck.currentIndex(), row.index) << row.name;
        EXPECT_EQ(spy.count(), 0) << row.name;
        spy.clear();
    }
}

TEST_F(AudioPlayerTest, CensusCountsLockCachedCopies)
{
    AudioPlayer deck(std::nullopt, &platform_);
    auto copy = source(QStringLiteral("file:///cache/1.mp3"));
    // The kind is read from extras inside the source's tag. This one counts as a copy, and a
    // source with no tag counts as other.
    copy->tag = QVariantMap{{QStringLiteral("extras"), QVariantMap{{QStringLiteral("sourceKind"), QStringLiteral("lockCachedStream")}}}};
    QList<std::shared_ptr<AudioSource>> list{copy, source(QStringLiteral("file:///2.mp3"))};
    test::runTask(deck.setAudioSources(list, std::nullopt, std::nullopt, false));
    const auto census = deck.sourceCensus();
    EXPECT_EQ(census.at(QStringLiteral("copy")), 1);
    EXPECT_EQ(census.at(QStringLiteral("other")), 1);
    // Kinds that do not occur must still be present with zero, as at() looks them up directly.
    EXPECT_EQ(census.at(QStringLiteral("writer")), 0);
    EXPECT_EQ(census.at(QStringLiteral("follower")), 0);
}

// Asset copies live in the user's private cache; the shared temporary
// directory is pointed at a directory of the test's own.
class AssetCacheTest : public AudioPlayerTest {
protected:
    void SetUp() override
    {
        AudioPlayerTest::SetUp();
        ASSERT_TRUE(sharedTemp_.isValid() && outside_.isValid());
        // Saved before it is overwritten, so that TearDown can put it back for the tests that
        // follow.
        savedTemp_ = qgetenv("TMPDIR");
        // On Unix QDir::tempPath() reads this variable, so from here on both the deck and the
        // tests see the new directory.
        qputenv("TMPDIR", QFile::encodeName(sharedTemp_.path()));
        cache_ = privateCacheDirectory();
    }
    void TearDown() override
    {
        qputenv("TMPDIR", savedTemp_);
        // The copies are not in one of the self-deleting directories. If they stayed, the next run
        // would find a copy and never test the copying.
        QDir(QDir(cache_).filePath(QStringLiteral("sonvale_cache"))).removeRecursively();
    }

    // Makes the parent directories first and replaces the contents of an existing file.
    static void write(const QString& path, const QByteArray& bytes)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // A file that cannot be opened reads as empty, which the comparisons with non-empty text then
    // report as a difference.
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir sharedTemp_;
    // Stands for files that belong to someone else: links lead here, and its contents must
    // survive.
    QTemporaryDir outside_;
    QByteArray savedTemp_;
    QString cache_;
};

TEST_F(AssetCacheTest, AnAssetIsCopiedToThePrivateCacheOnceAndACopyPlantedInTheSharedTempIsNotUsed)
{
    const QString key = QStringLiteral("l10n/app_en.arb");
    QFile asset(QStringLiteral(":/") + key);
    ASSERT_TRUE(asset.open(QIODevice::ReadOnly));
    const QByteArray original = asset.readAll();
    // The same relative path as the real copy, but below the shared temporary directory, so that
    // code looking there would find it.
    const QString planted = QDir(QDir::tempPath()).filePath(QStringLiteral("sonvale_cache/assets/") + key);
    write(planted, "planted bytes");

    auto first = std::static_pointer_cast<UriAudioSource>(source(QStringLiteral("asset:///") + key));
    test::runTask(first->setup());
    ASSERT_TRUE(first->overrideUri);
    const QString copy = first->overrideUri->toLocalFile();
    EXPECT_EQ(copy, QDir(cache_).filePath(QStringLiteral("sonvale_cache/assets/") + key));
    EXPECT_EQ(read(copy), original);
    // The directory around the copy may be readable by neither group nor others.
    EXPECT_EQ(QFileInfo(QFileInfo(copy).absolutePath()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              QFileDevice::Permissions());

    // A second source takes the copy as it is.
    write(copy, "kept copy");
    auto second = std::static_pointer_cast<UriAudioSource>(source(QStringLiteral("asset:///") + key));
    test::runTask(second->setup());
    EXPECT_EQ(second->overrideUri, first->overrideUri);
    // Copying again would have brought the original bytes back, so the changed text proves that
    // the file was reused.
    EXPECT_EQ(read(copy), QByteArray("kept copy"));
    EXPECT_EQ(read(planted), QByteArray("planted bytes"));
}

// The old cache, left in the temporary directory by an earlier version, goes
// in the background when a deck is made; a link is removed, never followed.
TEST_F(AssetCacheTest, TheOldAssetCacheIsRemovedWithoutFollowingLinks)
{
    const QString outsideFile = QDir(outside_.path()).filePath(QStringLiteral("keep.mp3"));
    write(outsideFile, "not ours to delete");
    const QString old = QDir(QDir::tempPath()).filePath(QStringLiteral("sonvale_asset_cache"));
    // The old directory is itself a link in one case and contains one in the other; in both,
    // following the link would reach keep.mp3.
    const struct {
        const char* name;
        std::function<void()> plant;
    } cases[] = {
        {"the directory is a link", [&] { ASSERT_TRUE(QFile::link(outside_.path(), old)); }},
        {"a link inside the directory",
         [&] {
             write(QDir(old).filePath(QStringLiteral("assets/a.mp3")), "old copy");
             ASSERT_TRUE(QFile::link(outside_.path(), QDir(old).filePath(QStringLiteral("assets/linked"))));
         }},
    };
    // The cases share one path, so the second can be set up because the wait in the first has seen
    // it disappear.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.plant();
        { AudioPlayer deck(std::nullopt, &platform_); }
        // exists() looks at the target of a link and is false for a broken one, so the link itself
        // has to be asked about separately.
        EXPECT_TRUE(test::waitUntil([&] { return !QFileInfo(old).exists() && !QFileInfo(old).isSymLink(); }));
        EXPECT_EQ(read(outsideFile), QByteArray("not ours to delete"));
    }
}

} // namespace
} // namespace tarlo
