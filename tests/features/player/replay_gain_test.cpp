/*
 * Checks how playback levels are derived from gain tags, first as plain decisions and then through
 * a whole handler that plays on fake decks. The decision tests feed tags, mode and loudness
 * straight into decideReplayGain. The engine tests write tagged songs to the database, load a
 * queue and read the result from the deck: its volume, the levels sent to it, or the level a
 * source carried on arrival. Most of them use quiet loudness, whose offset is 0 dB, so that -10
 * always means the album gain and -6 the track gain. Settings are filled in before the handler
 * starts and loads, because a song's level is already judged on its way to the deck.
 */
#include "playback_engine_fixture.h"

#include "features/player/data/linux_tarlo_playback_handler.h"
#include "features/player/domain/replay_gain.h"

#include <cmath>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// ---------------------------------------------------------------- decisions

struct DecisionCase {
    // Shown through SCOPED_TRACE, so a failing row can be told from the others in the shared loop.
    const char* name;
    ReplayGainMode mode;
    ReplayGainLoudness loudness;
    ReplayGainTags tags;
    bool limiter;
    // False stands for a back end that can only turn down: a positive level then ends as a boost
    // of 0, while cuts still apply.
    bool boostAllowed;
    std::optional<ReplayGainSource> source;
    // Empty only when no level is decided at all. A song that is decided but needs no cut has 0.0
    // here, which is a different result.
    std::optional<double> cutDb;
    double boostDb;
    bool limited;
};

TEST(ReplayGainDecisionTest, TheCasesOfTheLevelRules)
{
    const auto normal = ReplayGainLoudness::normal;
    const auto loud = ReplayGainLoudness::loud;
    // The tags are track gain, album gain and then the track peak. A level is the gain plus the
    // loudness offset, 4 dB for normal and 7 dB for loud, so -9 + 4 gives a cut of -5. A positive
    // sum becomes a boost instead: -2 + 7 = 5. A peak of 0.5 lies 6.02 dB below full scale, which
    // leaves 5.02 dB after the 1 dB margin, so all 5 dB fit. A peak of 0.9 leaves 0.92 dB, less
    // than the margin, so nothing fits unless the limiter is on.
    const DecisionCase cases[] = {
        {"untagged at normal loudness is only turned down", ReplayGainMode::track, normal, {}, false, true,
         ReplayGainSource::untagged, -4.0, 0.0, false},
        {"boost stops 1 dB below the peak", ReplayGainMode::track, loud, {-2.0, {}, 0.5, {}}, false, true,
         ReplayGainSource::track, 0.0, 5.0, false},
        {"a high peak leaves no room to boost", ReplayGainMode::track, loud, {-2.0, {}, 0.9, {}}, false, true,
         ReplayGainSource::track, 0.0, 0.0, false},
        {"the limiter lifts the ceiling", ReplayGainMode::track, loud, {-2.0, {}, 0.9, {}}, true, true,
         ReplayGainSource::track, 0.0, 5.0, true},
        {"no boost without libmpv", ReplayGainMode::track, loud, {-2.0, {}, 0.5, {}}, false, false,
         ReplayGainSource::track, 0.0, 0.0, false},
        {"a cut without libmpv", ReplayGainMode::track, normal, {-9.0, {}, 0.5, {}}, false, false,
         ReplayGainSource::track, -5.0, 0.0, false},
        {"a gain past 24 dB falls back to the album", ReplayGainMode::track, normal, {30.0, -6.0, {}, {}}, false,
         true, ReplayGainSource::album, -2.0, 0.0, false},
        {"a gain past 24 dB and no album is untagged", ReplayGainMode::track, normal, {30.0, {}, {}, {}}, false,
         true, ReplayGainSource::untagged, -4.0, 0.0, false},
        {"album mode takes the album gain", ReplayGainMode::album, normal, {-3.0, -7.0, {}, {}}, false, true,
         ReplayGainSource::album, -3.0, 0.0, false},
        {"a not finite gain is ignored", ReplayGainMode::album, normal, {-3.0, NAN, {}, {}}, false, true,
         ReplayGainSource::track, -0.0, 0.0, false},
        {"off gives no levels", ReplayGainMode::off, normal, {-3.0, {}, {}, {}}, false, true, std::nullopt,
         std::nullopt, 0.0, false},
    };
    // In the row with the NaN album gain, the track gain gives -3 + 4 = +1 dB. No peak is known
    // there and the limiter is off, so the expected boost is still 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayGainSettings settings;
        settings.mode = c.mode;
        settings.loudness = c.loudness;
        // The third row value goes in twice: once inside the settings and once as the mode already
        // resolved. The two differ only for smart mode, as the JSON test below shows.
        const auto d = decideReplayGain(settings, c.mode, c.tags, c.limiter, c.boostAllowed);
        EXPECT_EQ(d.source, c.source);
        // Must stop the test on a mismatch, because the next check dereferences d.cutDb whenever
        // the expected cut is present.
        ASSERT_EQ(d.cutDb.has_value(), c.cutDb.has_value());
        if (c.cutDb) {
            EXPECT_NEAR(*d.cutDb, *c.cutDb, 1e-9);
        }
        EXPECT_NEAR(d.boostDb, c.boostDb, 1e-9);
        EXPECT_EQ(d.limited, c.limited);
    }
}

TEST(ReplayGainDecisionTest, LoudnessOffsetsAndTheJsonForm)
{
    // The second argument is the custom offset. The presets ignore it, so 3 changes nothing for
    // quiet, normal and loud. Custom uses it but holds it within -6 to 8 dB: 20 becomes 8 and -20
    // becomes -6.
    EXPECT_EQ(replayGainLoudnessBoostDb(ReplayGainLoudness::quiet, 3), 0.0);
    EXPECT_EQ(replayGainLoudnessBoostDb(ReplayGainLoudness::normal, 3), 4.0);
    EXPECT_EQ(replayGainLoudnessBoostDb(ReplayGainLoudness::loud, 3), 7.0);
    EXPECT_EQ(replayGainLoudnessBoostDb(ReplayGainLoudness::custom, 3), 3.0);
    EXPECT_EQ(replayGainLoudnessBoostDb(ReplayGainLoudness::custom, 20), 8.0);
    EXPECT_EQ(replayGainLoudnessBoostDb(ReplayGainLoudness::custom, -20), -6.0);

    ReplayGainSettings off;
    off.mode = ReplayGainMode::off;
    const auto none = decideReplayGain(off, off.mode, {}, false, true).toJson();
    // An invalid value is what a lookup gives for a missing key too, so this accepts both an
    // absent entry and an empty one.
    EXPECT_FALSE(none.value(QStringLiteral("db")).isValid());
    EXPECT_FALSE(none.value(QStringLiteral("source")).isValid());

    ReplayGainSettings loud;
    loud.mode = ReplayGainMode::smart;
    loud.loudness = ReplayGainLoudness::loud;
    // Smart in the settings and track as the resolved mode: the JSON has to report the resolved
    // one. The level is -2 + 7 = 5 dB, and a peak of 0.5 leaves just over 5 dB of room, so db
    // shows the full sum while offsetDb shows the 7 dB alone.
    const auto boosted = decideReplayGain(loud, ReplayGainMode::track, {-2.0, {}, 0.5, {}}, false, true).toJson();
    EXPECT_EQ(boosted.value(QStringLiteral("resolvedMode")).toString(), QStringLiteral("track"));
    EXPECT_EQ(boosted.value(QStringLiteral("source")).toString(), QStringLiteral("track"));
    EXPECT_DOUBLE_EQ(boosted.value(QStringLiteral("db")).toDouble(), 5.0);
    EXPECT_DOUBLE_EQ(boosted.value(QStringLiteral("offsetDb")).toDouble(), 7.0);
}

// ---------------------------------------------------------------- the engine

// Notes the level each source carries when it reaches the deck: what the
// deck opens if it gets there before the next resend of the levels.
class ArrivalRecordingDeck : public FakeDeck {
public:
    // The map belongs to the test, not to the deck. It therefore outlives a change of deck, and a
    // test that starts several handlers has to clear it between them.
    ArrivalRecordingDeck(std::shared_ptr<DeckPlan> plan, std::map<QString, std::optional<double>>& arrivals)
        : FakeDeck(std::move(plan))
        , arrivals_(arrivals)
    {
    }
    QCoro::Task<void> setAudioSources(IndexedSourceList sources, std::optional<int> initialIndex,
                                      OptMicros initialPosition, bool preload) override
    {
        // Has to come before the call to the base class, since the sources are moved away there.
        note(sources);
        return FakeDeck::setAudioSources(std::move(sources), initialIndex, initialPosition, preload);
    }
    QCoro::Task<void> addAudioSources(IndexedSourceList sources) override
    {
        note(sources);
        return FakeDeck::addAudioSources(std::move(sources));
    }
    QCoro::Task<void> insertAudioSources(int index, IndexedSourceList sources) override
    {
        note(sources);
        return FakeDeck::insertAudioSources(index, std::move(sources));
    }

private:
    void note(const IndexedSourceList& sources)
    {
        for (const auto& source : sources) {
            // Copies the value, so a level written into the source later does not change what was
            // noted. A song that arrives again overwrites its entry, and one without a level is
            // entered as an empty optional.
            arrivals_[songOf(source)] = source->replayGainDb;
        }
    }
    std::map<QString, std::optional<double>>& arrivals_;
};

// Fixture that adds tagged songs, ready-made album orders and a handler whose decks record
// arrivals to the common engine fixture.
class ReplayGainEngineTest : public PlaybackEngineTest {
protected:
    struct Song {
        QString id;
        std::optional<QString> album;
        std::optional<double> trackGain;
        std::optional<double> albumGain;
    };

    // Writes the songs and returns their ids in the given order, ready to be used as a queue. The
    // id doubles as the title, and the album id as the album name. Each song lasts 180 seconds,
    // which the crossfade test counts on when it picks a position near the end.
    QStringList addTaggedSongs(const QList<Song>& songs)
    {
        runTask(db_->write([songs](Connection& c) {
            for (const auto& s : songs) {
                // The album row goes in before the song that names it. Songs of one album repeat
                // the insert, and OR IGNORE lets the repeats pass.
                if (s.album) {
                    executeStatement(c, QStringLiteral("INSERT OR IGNORE INTO albums (id, name) VALUES (?, ?)"),
                                     {*s.album, *s.album});
                }
                // Turns an optional into an SQL parameter: the value itself, or nullptr for NULL,
                // so that a missing tag reaches the database as missing and not as 0 dB.
                auto opt = [](const auto& v) -> SqlParams::value_type {
                    if (v) {
                        return *v;
                    }
                    return nullptr;
                };
                executeStatement(c,
                                 QStringLiteral("INSERT INTO songs (id, title, duration, album_id, "
                                                "replay_gain_track_gain, replay_gain_album_gain) "
                                                "VALUES (?, ?, 180, ?, ?, ?)"),
                                 SqlParams{s.id, s.id, opt(s.album), opt(s.trackGain), opt(s.albumGain)});
            }
            return 0;
        }));
        QStringList ids;
        for (const auto& s : songs) {
            ids << s.id;
        }
        return ids;
    }

    // Builds the handler for one kind of back end and waits until it is ready. The returned
    // reference points into handler_ and ends with it, so tests that start a second handler reset
    // the first one and fetch a new reference.
    TarloAudioHandler& startOn(bool mpv)
    {
        auto in = inputs();
        in.mpvBackend = mpv;
        in.deckFactory = [this](std::optional<EqualizerConfigurationMessage>) -> std::unique_ptr<PlaybackDeck> {
            auto deck = std::make_unique<ArrivalRecordingDeck>(plan_, arrivals_);
            // decks_ keeps a plain pointer for the checks, while ownership goes to the caller with
            // the returned unique_ptr.
            decks_ << deck.get();
            return deck;
        };
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        return *handler_;
    }

    // Songs A1, A2 of album A and B1 of album B; track gain -6, album gain -10.
    QStringList albumRun()
    {
        return addTaggedSongs({{QStringLiteral("A1"), QStringLiteral("A"), -6.0, -10.0},
                               {QStringLiteral("A2"), QStringLiteral("A"), -6.0, -10.0},
                               {QStringLiteral("B1"), QStringLiteral("B"), -6.0, -10.0}});
    }

    // The level the song's source carried when it reached the deck last.
    std::optional<double> arrivalDb(const QString& songId) const
    {
        const auto it = arrivals_.find(songId);
        return it == arrivals_.end() ? std::nullopt : it->second;
    }

    std::map<QString, std::optional<double>> arrivals_;

    // B1 A1 B2: only the wrap-around of repeat all makes B1 and B2 neighbours.
    QStringList wrapRun()
    {
        return addTaggedSongs({{QStringLiteral("B1"), QStringLiteral("B"), -6.0, -10.0},
                               {QStringLiteral("A1"), QStringLiteral("A"), -6.0, -10.0},
                               {QStringLiteral("B2"), QStringLiteral("B"), -6.0, -10.0}});
    }
};

TEST_F(ReplayGainEngineTest, SmartModeUsesTheAlbumGainWhileTheAlbumRunsOn)
{
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    // Keeps the queue from wrapping round, so B1 at the end has only A2 of another album as its
    // neighbour.
    settings_.queueEndStartAgain = false;
    auto& h = startOn(true);
    const auto ids = albumRun();
    drive(h.replaceQueue(ids, {}));
    settle();
    runTask(h.applyReplayGain(false, true));
    ASSERT_EQ(deck().levels_.size(), 3u);
    // A1 and A2 stand next to each other on album A and take the album gain of -10. B1 has no
    // neighbour from its own album and falls back to its track gain of -6.
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("A1")), -10.0);
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("A2")), -10.0);
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("B1")), -6.0);
    EXPECT_TRUE(deck().lastLevelsLive_);
    // The prepared sources carry their levels for their next loads.
    for (const auto& source : deck().sequence()) {
        EXPECT_TRUE(source->replayGainDb.has_value()) << songOf(source).toStdString();
    }
    // Only the current song's context stays frozen.
    EXPECT_EQ(TarloAudioHandlerTestAccess::replayGain(h).smartAlbumContexts().keys(), QStringList{QStringLiteral("A1")});
}

// Tags that arrive with a library sync reach the decks at once, not only at
// the next load.
TEST_F(ReplayGainEngineTest, RefreshedTagsAreSentToTheDecks)
{
    settings_.replayGain.mode = ReplayGainMode::track;
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    auto& h = startOn(true);
    const auto ids = addTaggedSongs({{QStringLiteral("T1"), std::nullopt, -6.0, std::nullopt},
                                     {QStringLiteral("T2"), std::nullopt, -6.0, std::nullopt}});
    drive(h.replaceQueue(ids, {}));
    settle();
    runTask(h.applyReplayGain(false, true));
    ASSERT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("T2")), -6.0);
    // Written past the handler, straight into the database. The handler can learn of it only
    // through the refresh that follows, and no applyReplayGain call is made afterwards, so the new
    // level has to come from the refresh itself.
    exec(QStringLiteral("UPDATE songs SET replay_gain_track_gain = -9.0 WHERE id = 'T2'"));
    drive(h.refreshQueueMetadata());
    settle(200ms);
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("T2")), -9.0);
}

TEST_F(ReplayGainEngineTest, RepeatAllWrapsTheAlbumNeighbours)
{
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    auto& h = startOn(true);
    // B1 A1 B2: with repeat all, B2's next is B1 and B1's previous is B2.
    const auto ids = wrapRun();
    drive(h.replaceQueue(ids, {}));
    drive(h.setRepeatMode(RepeatModeValue::all));
    settle();
    runTask(h.applyReplayGain(false, true));
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("B1")), -10.0);
    // A1 sits between two songs of album B, so wrapping does not help it and it keeps the track
    // gain.
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("A1")), -6.0);
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("B2")), -10.0);

    drive(h.setRepeatMode(RepeatModeValue::none));
    settle();
    runTask(h.applyReplayGain(false, true));
    // Without the wrap, B2 has A1 before it and nothing after it. B1 is not checked again: it is
    // the current song, whose context stays frozen.
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("B2")), -6.0);
}

TEST_F(ReplayGainEngineTest, WithoutLibmpvTheCutIsTheDeckVolume)
{
    settings_.replayGain.mode = ReplayGainMode::track;
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    auto& h = startOn(false);
    const auto ids = addTaggedSongs({{QStringLiteral("T1"), std::nullopt, -6.0, std::nullopt}});
    drive(h.setVolume(0.8));
    drive(h.replaceQueue(ids, {}));
    settle();
    // Without level messages the cut is multiplied into the volume: -6 dB is a factor of about
    // 0.501, so a user volume of 0.8 gives about 0.401 on the deck.
    EXPECT_NEAR(deck().volume(), 0.8 * std::pow(10.0, -6.0 / 20.0), 1e-9);
    EXPECT_TRUE(deck().levels_.empty()); // levels go only to libmpv decks

    // Changed while the handler runs. The following setVolume works out the deck volume anew, now
    // without a cut, and limits 1.7 to 1.0.
    settings_.replayGain.mode = ReplayGainMode::off;
    drive(h.setVolume(1.7));
    EXPECT_EQ(h.volume(), 1.0);
    EXPECT_DOUBLE_EQ(deck().volume(), 1.0);
}

TEST_F(ReplayGainEngineTest, OnLibmpvTheDeckVolumeIsTheUserVolume)
{
    settings_.replayGain.mode = ReplayGainMode::track;
    auto& h = startOn(true);
    const auto ids = addTaggedSongs({{QStringLiteral("T1"), std::nullopt, -6.0, std::nullopt}});
    drive(h.setVolume(0.5));
    drive(h.replaceQueue(ids, {}));
    settle();
    // The gain must not be counted twice: the volume stays at the user's 0.5, and the level
    // travels separately. Loudness is not set in this test, and the normal offset applies: -6 + 4
    // = -2.
    EXPECT_DOUBLE_EQ(deck().volume(), 0.5);
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("T1")), -2.0);
}

TEST_F(ReplayGainEngineTest, AFailedLevelSendLeavesPlaybackGoing)
{
    auto& h = startOn(true);
    const auto ids = albumRun();
    drive(h.replaceQueue(ids, {}));
    settle();
    // Armed only after the load has settled, so that it meets the explicit resend below and not
    // the sends of the load.
    plan_->fail[QStringLiteral("setReplayGainLevels")] = 1;
    runTask(h.applyReplayGain(false, true));
    EXPECT_TRUE(deck().playing());
    runTask(h.applyReplayGain(false, true));
    EXPECT_EQ(deck().levels_.size(), 3u);
}

TEST_F(ReplayGainEngineTest, ARadioStationGetsNoLevelOnEitherBackEnd)
{
    const QString url = QStringLiteral("http://127.0.0.1:9/listen/jazz/radio.mp3");
    // Both back ends run in one test because a level would show in different places: in the sent
    // levels or the source on libmpv, in the deck volume otherwise.
    for (const bool mpv : {true, false}) {
        SCOPED_TRACE(mpv ? "libmpv" : "other back end");
        // Smart mode at normal loudness would turn an untagged song down to -4 dB.
        auto& h = startOn(mpv);
        drive(h.setVolume(0.8));
        drive(h.playRadioStation(std::nullopt, QStringLiteral("jazz"), QStringLiteral("Jazz FM"), url));
        settle();
        ASSERT_TRUE(TarloAudioHandlerTestAccess::radio(h).station().has_value());
        runTask(h.applyReplayGain(false, true));
        EXPECT_FALSE(TarloAudioHandlerTestAccess::replayGain(h).decide(InternetRadio::stationItem(*TarloAudioHandlerTestAccess::radio(h).station()), true).has_value());
        // A cut of 4 dB would make this about 0.505 instead of 0.8.
        EXPECT_DOUBLE_EQ(deck().volume(), 0.8);
        EXPECT_FALSE(deck().levels_.contains(QStringLiteral("radio:jazz")));
        ASSERT_EQ(deck().sequence().size(), 1);
        EXPECT_FALSE(deck().sequence().first()->replayGainDb.has_value());
        // The old handler goes before the next round builds its own, so the two never run side by
        // side.
        handler_.reset();
        settle();
    }
}

TEST_F(ReplayGainEngineTest, ChangingRepeatResendsTheLevelsOfTheNeighbours)
{
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    auto& h = startOn(true);
    // B1 A1 B2 under repeat all: B2 wraps round to B1 and takes the album gain.
    const auto ids = wrapRun();
    drive(h.replaceQueue(ids, {}));
    settle();
    // Repeat was never set in this test, so the wrap comes from the queue-end setting as the
    // fixture leaves it. The check pins that down, because B2's -10 below depends on it.
    ASSERT_EQ(TarloAudioHandlerTestAccess::transport(h).loopMode(), LoopMode::all);
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("B2")), -10.0);

    // No other reapplication runs: the deck's loop-mode change alone resends.
    drive(h.setRepeatMode(RepeatModeValue::none));
    settle();
    EXPECT_DOUBLE_EQ(deck().levels_.at(QStringLiteral("B2")), -6.0);
    // The resend after a loop change is not marked live, unlike the explicit
    // applyReplayGain(false, true) in the first engine test.
    EXPECT_FALSE(deck().lastLevelsLive_);
}

TEST_F(ReplayGainEngineTest, TheCrossfadeTargetIsJudgedAtItsOwnPlace)
{
    settings_.crossfadeEnabled = true;
    settings_.crossfadeDurationSeconds = 5;
    settings_.queueEndStartAgain = false;
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    // The other back end is used because there the gain of the incoming song goes into its deck
    // volume, which is how its context comes to be judged during the fade.
    auto& h = startOn(false);
    // S is queued twice: first beside P of its own album, last after Q of another.
    const auto songs = addTaggedSongs({{QStringLiteral("S"), QStringLiteral("A"), -6.0, -10.0},
                                       {QStringLiteral("P"), QStringLiteral("A"), -6.0, -10.0},
                                       {QStringLiteral("Q"), QStringLiteral("B"), -6.0, -10.0}});
    // The same id at places 0 and 3. Contexts are stored by song id, so both places share one
    // entry and it matters which place filled it.
    const QStringList ids{songs[0], songs[1], songs[2], songs[0]};
    drive(h.replaceQueue(ids, {.startIndex = 2}));
    settle();
    ASSERT_EQ(windowIds(), ids);
    ASSERT_EQ(deck().currentIndex(), 2);
    // 173.5 seconds into Q, a song of 180 seconds. The 6.5 seconds left are close enough to the
    // end for the fade of 5 seconds to become active after the clock's small step.
    deck().reportPosition(Micros(180'000'000 - 6'500'000));
    clock_->advance(10ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::crossfade(h).state().active);
    settle(2'000ms);
    ASSERT_EQ(TarloAudioHandlerTestAccess::crossfade(h).state().targetIndex, 3);
    // The fade-in volume of S froze the context of the last place, not of the first.
    ASSERT_TRUE(TarloAudioHandlerTestAccess::replayGain(h).smartAlbumContexts().contains(QStringLiteral("S")));
    // Place 3 has no next song and Q of album B before it, hence an empty first field and B in the
    // second. Place 0 would have P of album A as its next song and would resolve to album mode.
    EXPECT_EQ(TarloAudioHandlerTestAccess::replayGain(h).smartAlbumContexts().value(QStringLiteral("S")),
              (SmartAlbumContext{std::nullopt, QStringLiteral("B")}));
    const auto decision = TarloAudioHandlerTestAccess::replayGain(h).decide(TarloAudioHandlerTestAccess::queue(h).window()[3], true);
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->resolvedMode, ReplayGainMode::track);
}

TEST_F(ReplayGainEngineTest, DuringALoadTheDeckVolumeFollowsTheLoadsPlayOrder)
{
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    settings_.queueEndStartAgain = false;
    auto& h = startOn(false);
    const auto songs = albumRun();
    const QStringList ids{songs[2], songs[0], songs[1]};
    // B1 A1 A2: the load stops while it places A2; the window holds A2 alone,
    // and only the load's rows know that A1 of the same album comes before it.
    plan_->hangingSongs.insert(QStringLiteral("A2"));
    // Only started, not driven to its end, because it cannot finish while A2 hangs. The handle is
    // kept so that the load stays alive during the checks.
    auto load = share(h.replaceQueue(ids, {.startIndex = 2}));
    settle();
    ASSERT_TRUE(h.playbackSnapshot().isLoading);
    ASSERT_EQ(windowIds(), QStringList{QStringLiteral("A2")});
    // The user moves the volume meanwhile: A2 plays at its album gain.
    drive(h.setVolume(0.5));
    // The album gain of -10 dB is a factor of about 0.316, which gives 0.158. Judged by the window
    // alone, A2 would have no neighbour and play at its track gain, which gives about 0.251.
    EXPECT_NEAR(deck().volume(), 0.5 * std::pow(10.0, -10.0 / 20.0), 1e-9);
    // Lets the hanging song through, and the long wait gives the load time to finish before the
    // fixture is taken down.
    plan_->hangingSongs.clear();
    settle(15s);
}

TEST_F(ReplayGainEngineTest, TheContractTellsTheCurrentDecisionAsDiagnosticsDo)
{
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    settings_.queueEndStartAgain = false;
    const auto ids = albumRun();
    auto in = inputs();
    in.mpvBackend = true;
    // The wrapper owns its handler, so this test does not use startOn and disposes of the wrapper
    // itself at the end. It is reached through the interface, as its users see it.
    LinuxTarloPlaybackHandler wrapper(std::make_unique<TarloAudioHandler>(in), TarloMprisBridgeFactory{});
    TarloPlaybackHandler& handler = wrapper;
    runTask(handler.ready());
    EXPECT_FALSE(handler.currentReplayGainDecision().has_value()) << "no current song";
    EXPECT_FALSE(handler.diagnostics().value(QStringLiteral("replayGain")).isValid());

    drive(handler.replaceQueue(ids, {.startIndex = 1}));
    settle();
    const auto decision = handler.currentReplayGainDecision();
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->resolvedMode, ReplayGainMode::album);
    EXPECT_EQ(decision->source, ReplayGainSource::album);
    EXPECT_DOUBLE_EQ(decision->effectiveDb(), -10.0);
    // Compares the whole map, so the diagnostics cannot drift from the decision in a single field.
    EXPECT_EQ(handler.diagnostics().value(QStringLiteral("replayGain")).toMap(), decision->toJson());
    runTask(handler.dispose(), 10s);
}

// Track gain -6 dB, album gain -10 dB, loudness quiet: -10 is the album
// gain, -6 the track gain.
TEST_F(ReplayGainEngineTest, TheFirstSongOfALoadIsJudgedAmongAllTheLoadsRows)
{
    struct Case {
        const char* name;
        int start;
        double expectedDb;
    };
    const Case cases[] = {
        {"A1 is followed by A2 of its album", 0, -10.0},
        {"A2 follows A1 of its album", 1, -10.0},
        {"B1 stands alone on its album", 2, -6.0},
    };
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    settings_.queueEndStartAgain = false;
    const auto ids = albumRun();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a level noted in an earlier round could satisfy the check of the present
        // one.
        arrivals_.clear();
        auto& h = startOn(true);
        // The song reaches the deck alone, before its neighbours are placed.
        drive(h.replaceQueue(ids, {.startIndex = c.start}));
        settle();
        ASSERT_EQ(deck().songIds(), ids);
        const auto db = arrivalDb(ids[c.start]);
        ASSERT_TRUE(db.has_value());
        EXPECT_DOUBLE_EQ(*db, c.expectedDb);
        // Nothing live came after the load: the playing source keeps that level.
        EXPECT_DOUBLE_EQ(deck().sequence()[c.start]->replayGainDb.value_or(0.0), c.expectedDb);
        runTask(handler_->dispose());
        handler_.reset();
    }
}

// The first song starts before the whole queue is read: its neighbours are
// the known songs around it, across ids the library does not have and
// around the end of a queue that starts again.
TEST_F(ReplayGainEngineTest, TheFirstSongOfALoadIsJudgedAmongItsKnownNeighbours)
{
    struct Case {
        const char* name;
        QStringList ids;
        int start;
        bool startAgain;
        double expectedDb;
    };
    const QString gone = QStringLiteral("gone");
    // The start index counts in the full list, unknown ids included: in the first row, 3 means A2,
    // although A2 ends up second on the deck. Unknown ids are stepped over in both directions. In
    // the fifth row C2 skips gone-2, wraps round, skips gone-1 and finds C1 of its own album, so
    // it takes -10.
    const Case cases[] = {
        {"A2 follows A1 across unknown ids", {"A1", "gone-1", "gone-2", "A2", "B1"}, 3, false, -10.0},
        {"B1 follows A2 of another album", {"A1", "A2", "gone-1", "B1"}, 3, false, -6.0},
        {"C1 comes after C2 when the queue starts again", {"C1", "D1", "C2"}, 0, true, -10.0},
        {"C1 stands alone when the queue ends", {"C1", "D1", "C2"}, 0, false, -6.0},
        {"C2, the last known song, goes on to C1", {"gone-1", "C1", "D1", "C2", "gone-2"}, 3, true, -10.0},
        {"Two known songs of one album", {"gone-1", "A1", "A2"}, 1, false, -10.0},
    };
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    addTaggedSongs({{QStringLiteral("A1"), QStringLiteral("A"), -6.0, -10.0},
                    {QStringLiteral("A2"), QStringLiteral("A"), -6.0, -10.0},
                    {QStringLiteral("B1"), QStringLiteral("B"), -6.0, -10.0},
                    {QStringLiteral("C1"), QStringLiteral("C"), -6.0, -10.0},
                    {QStringLiteral("D1"), QStringLiteral("D"), -6.0, -10.0},
                    {QStringLiteral("C2"), QStringLiteral("C"), -6.0, -10.0}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the load, since the wrap has to be known when the first song is judged.
        settings_.queueEndStartAgain = c.startAgain;
        arrivals_.clear();
        auto& h = startOn(true);
        drive(h.replaceQueue(c.ids, {.startIndex = c.start}));
        settle();
        QStringList known;
        for (const auto& id : c.ids) {
            if (!id.startsWith(gone)) {
                known << id;
            }
        }
        // The ids missing from the library are dropped, and the remaining songs keep their order.
        ASSERT_EQ(deck().songIds(), known);
        EXPECT_EQ(h.playbackSnapshot().currentSongId, c.ids[c.start]);
        const auto db = arrivalDb(c.ids[c.start]);
        ASSERT_TRUE(db.has_value());
        EXPECT_DOUBLE_EQ(*db, c.expectedDb);
        runTask(handler_->dispose());
        handler_.reset();
    }
}

TEST_F(ReplayGainEngineTest, InsertedSongsAreJudgedAmongTheSongsAroundThem)
{
    struct Case {
        const char* name;
        bool playNext;
        bool repeatAll;
        QStringList deckOrder;
        double expectedDb;
    };
    const Case cases[] = {
        {"played next, A2 lands beside A1", true, false, {"A1", "A2", "B1"}, -10.0},
        {"appended, A2 follows B1", false, false, {"A1", "B1", "A2"}, -6.0},
        {"appended under repeat all, A2 wraps round to A1", false, true, {"A1", "B1", "A2"}, -10.0},
    };
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    settings_.queueEndStartAgain = false;
    const auto ids = albumRun();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        arrivals_.clear();
        auto& h = startOn(true);
        drive(h.replaceQueue({ids[0], ids[2]}, {}));
        settle();
        // Set and settled before the insert, because the new song is judged with the repeat mode
        // in force when it is sent to the deck.
        drive(h.setRepeatMode(c.repeatAll ? RepeatModeValue::all : RepeatModeValue::none));
        settle();
        if (c.playNext) {
            drive(h.playNext({ids[1]}));
        } else {
            drive(h.addToQueue({ids[1]}));
        }
        ASSERT_EQ(deck().songIds(), c.deckOrder);
        // Read before the next settle, so it is the level A2 had when it was inserted and not the
        // outcome of a later resend.
        const auto db = arrivalDb(ids[1]);
        ASSERT_TRUE(db.has_value());
        EXPECT_DOUBLE_EQ(*db, c.expectedDb);
        settle();
        runTask(handler_->dispose());
        handler_.reset();
    }
}

TEST_F(ReplayGainEngineTest, ReleasedTailSongsAreJudgedAfterTheWindowsLastSong)
{
    settings_.replayGain.loudness = ReplayGainLoudness::quiet;
    // s0 .. s33 share album A; every later song has an album of its own, so
    // s33 has a same-album neighbour only in the window before it.
    QList<Song> songs;
    for (int k = 0; k < 300; ++k) {
        const QString album = k <= 33 ? QStringLiteral("A") : QStringLiteral("C%1").arg(k);
        songs.append({QStringLiteral("s%1").arg(k), album, -6.0, -10.0});
    }
    const auto ids = addTaggedSongs(songs);
    auto& h = startOn(true);
    drive(h.replaceQueue(ids, {.startIndex = 0}));
    settle();
    // These are s0 to s32, so s33 is the first song left outside.
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(h).window().size(), 33);
    ASSERT_FALSE(arrivals_.count(QStringLiteral("s33")));
    // Moving to index 21 brings the playing song near the end of the window, which then grows by
    // 32 songs. The first of them is s33, and its only neighbour on album A is s32, already in the
    // window.
    drive(deck().seek(0s, 21));
    settle();
    ASSERT_EQ(TarloAudioHandlerTestAccess::queue(h).window().size(), 65);
    ASSERT_TRUE(arrivalDb(QStringLiteral("s33")).has_value());
    EXPECT_DOUBLE_EQ(*arrivalDb(QStringLiteral("s33")), -10.0);
    ASSERT_TRUE(arrivalDb(QStringLiteral("s34")).has_value());
    // s34 follows s33 of album A but has an album of its own, as does s35, so it gets the track
    // gain.
    EXPECT_DOUBLE_EQ(*arrivalDb(QStringLiteral("s34")), -6.0);
}

} // namespace
} // namespace tarlo
