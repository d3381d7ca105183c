// The OS media-session state the engine publishes, next to what the MPRIS
// bridge answers on a private session bus for the same engine state.
#include "mpris_dbus_fixture.h"
#include "features/player/tarlo_audio_handler_test_access.h"

#include "common/app_logger.h"
#include "database/daos/history_dao.h"
#include "features/library/data/song_like_service.h"

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

QStringList labels(const QList<MediaControl>& controls)
{
    QStringList out;
    for (const auto& c : controls) {
        out << c.label;
    }
    return out;
}

// Compares two views of one engine: the media-session state it publishes, read through the test
// access, and the answers of the bridge over D-Bus. Both must follow from the same playback
// situation.
class MediaSessionTest : public LinuxMprisBridgeTest {
protected:
    // What the bridge answers for one boolean property.
    bool mprisFlag(const char* property)
    {
        const auto r = gdbusCall(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                                 {QStringLiteral("org.mpris.MediaPlayer2.Player"), QString::fromLatin1(property)});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // gdbus prints the value wrapped as a variant in a tuple, like (<true>,), so the text is
        // searched and not compared whole. A failed call has no such output and reads as false.
        return r.out.contains(QStringLiteral("true"));
    }
    TarloAudioHandler& engine() { return linux_->engine(); }
};

TEST_F(MediaSessionTest, TheOsStateOffersTheControlsTheBridgeAnswers)
{
    auto& handler = startWithBridge();
    const auto ids = addTaggedSongs();
    // One step of a running story. The reach functions work on the same handler and build on each
    // other: the second needs the queue set by the first, and the third clears it. Their order
    // must stay.
    struct Situation {
        const char* name;
        std::function<void()> reach;
        QStringList controls;
        bool canPlay, canPause, canSeek, canNext, canPrevious;
        std::optional<int> queueIndex;
    };
    const Situation situations[] = {
        {"paused in the middle of the queue",
         [&] { drive(handler.replaceQueue(ids, {.autoPlay = false, .startIndex = 1})); },
         {"Previous", "Play", "Next", "Shuffle", "Repeat All"}, true, false, true, true, true, 1},
        {"playing the last item with repeat one",
         [&] {
             drive(handler.skipToQueueItem(2));
             drive(handler.play());
             drive(handler.setRepeatMode(RepeatModeValue::one));
         },
         {"Previous", "Pause", "Shuffle", "Repeat One"}, false, true, true, false, true, 2},
        {"nothing queued", [&] { drive(handler.clearQueue()); }, {}, false, false, false, false, false, std::nullopt},
    };
    for (const auto& s : situations) {
        SCOPED_TRACE(s.name);
        s.reach();
        // Lets the engine finish its pending work, so that the state read next belongs to this
        // situation.
        settleEngine();
        const MediaSessionPlaybackState& state = TarloAudioHandlerTestAccess::published(engine()).mediaSessionState();
        EXPECT_EQ(labels(state.controls), s.controls);
        // The compact view has room for three buttons at most, however many controls there are.
        EXPECT_LE(state.compactActionIndices.size(), 3);
        EXPECT_EQ(state.systemActions.contains(MediaAction::seek), s.canSeek);
        // The OS state offers either play or pause. While the last item plays, play is missing
        // here although the bridge answers CanPlay with true further down.
        EXPECT_EQ(state.systemActions.contains(MediaAction::play), s.canPlay);
        // Starting something by search does not depend on the queue, so it is offered even when
        // nothing is queued.
        EXPECT_TRUE(state.systemActions.contains(MediaAction::playFromSearch));
        if (s.queueIndex) {
            EXPECT_EQ(state.queueIndex, s.queueIndex);
        }
        // MPRIS offers Play while playing too (clients skip a player without it).
        EXPECT_EQ(mprisFlag("CanPlay"), s.canPlay || s.canPause);
        EXPECT_EQ(mprisFlag("CanPause"), s.canPause);
        EXPECT_EQ(mprisFlag("CanSeek"), s.canSeek);
        EXPECT_EQ(mprisFlag("CanGoNext"), s.canNext);
        EXPECT_EQ(mprisFlag("CanGoPrevious"), s.canPrevious);
    }
    // Clearing the queue in the last situation leaves the repeat mode chosen in the one before.
    EXPECT_EQ(TarloAudioHandlerTestAccess::published(engine()).mediaSessionState().repeatMode, RepeatModeValue::one);
}

TEST_F(MediaSessionTest, DuringASeekTheOsKeepsShowingTheWantedPlayState)
{
    auto& handler = startWithBridge();
    drive(handler.replaceQueue(addTaggedSongs(), {}));
    settleEngine();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::published(engine()).mediaSessionState().playing);
    // The deck seek hangs: the seek stays pending while the deck stands.
    plan_->hang[QStringLiteral("seek")] = 1;
    // The seek cannot finish yet, so it is shared and polled later; waiting for it here would
    // block the test.
    auto seeking = share(handler.seek(60s));
    FakePlaybackClock::settle();
    // Pausing goes straight to the deck, past the engine. The deck now stands while the wanted
    // state is still playing, and that difference is what the test needs.
    runTask(engineDeck().pause());
    engine().publishSnapshot();
    // Without a pending seek the checks below would say nothing about seeking, hence the ASSERT.
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(engine()).pendingSeek());
    EXPECT_TRUE(TarloAudioHandlerTestAccess::published(engine()).mediaSessionState().playing);
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out, QStringLiteral("Playing"));
    // It times out, the decks are rebuilt and the seek lands on the new one.
    for (int i = 0; i < 400 && !seeking.isCompleted(); ++i) {
        clock_->advance(50ms);
        // Plays the part of a deck that moves on: once it plays at exactly 60 seconds, it is
        // reported 300 ms further. After that the condition no longer holds, so this is not
        // repeated at every step.
        if (engineDeck().position() == Micros(60s) && engineDeck().playing()) {
            engineDeck().reportPosition(engineDeck().position() + 300ms);
        }
    }
    ASSERT_TRUE(seeking.isCompleted());
}

TEST_F(MediaSessionTest, PlayWithNothingToPlayPublishesTheNoMusicError)
{
    startWithBridge();
    // The D-Bus call itself succeeds although nothing can be played. The error reaches the user
    // through the published state.
    EXPECT_EQ(gdbusCall(QStringLiteral("org.mpris.MediaPlayer2.Player.Play")).exitCode, 0);
    settleEngine();
    const MediaSessionPlaybackState& state = TarloAudioHandlerTestAccess::published(engine()).mediaSessionState();
    EXPECT_EQ(state.processingState, MediaProcessingState::error);
    EXPECT_FALSE(state.playing);
    EXPECT_TRUE(state.controls.isEmpty());
    EXPECT_TRUE(state.compactActionIndices.isEmpty());
    EXPECT_EQ(state.systemActions,
              (QList<MediaAction>{MediaAction::prepare, MediaAction::prepareFromMediaId, MediaAction::prepareFromSearch,
                                  MediaAction::playFromMediaId, MediaAction::playFromSearch}));
    EXPECT_EQ(state.errorCode, 2);
    EXPECT_EQ(state.errorMessage, QStringLiteral("No music is available. Open Tarlo on your phone when safe."));
    // The log may hold other entries, so it is searched for the message and no position or count
    // is assumed.
    bool warned = false;
    for (const auto& entry : AppLogger::warningEntries()) {
        warned |= entry.text.contains(
            QStringLiteral("Android Auto playback request failed: No music is available. Open Tarlo on your phone when safe."));
    }
    EXPECT_TRUE(warned);
    // MPRIS knows no error status, so to its clients the engine looks stopped.
    EXPECT_EQ(playerctl({QStringLiteral("status")}).out, QStringLiteral("Stopped"));
}

// Each case starts an engine of its own on the same database, presses Play over D-Bus with an
// empty queue and then checks the queue, the log line and whether the radio was asked.
TEST_F(MediaSessionTest, PlayOnAnEmptyQueueFallsBackToRecentThenLikedSongsThenThePersonalRadio)
{
    struct Case {
        const char* name;
        bool history;
        bool starred;
        bool radioStarts;
        QStringList queue;
        const char* logLine;
    };
    // The first case has liked songs too, which shows that history goes before them. Its order
    // follows played_at: s2 was played 100 seconds after s1 and so comes first.
    const Case cases[] = {
        {"recently played first, most recent first", true, true, false, {"s2", "s1"},
         "Android Auto resume: queueing recently played songs (count=2)."},
        {"then the liked songs", false, true, false, {"s1"}, "Android Auto resume: queueing liked songs (count=1)."},
        {"then the personal radio", false, false, true, {"ab-12.x"}, "Android Auto resume: trying random song fallback."},
        {"nothing at all", false, false, false, {}, "Android Auto resume: play ignored; queue is empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryDao history(*db_);
        QList<bool> radioCalls;
        // Must be set before startWithBridge(), which builds the engine from these inputs.
        adjustInputs_ = [&](TarloAudioHandlerInputs& in) {
            in.historyDao = &history;
            in.startPersonalRadio = [&, c](bool autoPlay, std::function<bool()> isCurrent) -> QCoro::Task<bool> {
                // Notes a call even when the radio then refuses to start, so the nothing-at-all
                // case can also prove that it was asked.
                radioCalls << (autoPlay && isCurrent());
                if (!c.radioStarts) {
                    co_return false;
                }
                QStringList ids;
                ids << QStringLiteral("ab-12.x");
                co_await linux_->replaceQueue(ids, ReplaceQueueOptions());
                co_return true;
            };
        };
        auto& handler = startWithBridge();
        addTaggedSongs();
        if (c.history) {
            exec(QStringLiteral("INSERT INTO play_history (song_id, played_at) VALUES ('s1', 1700000000), "
                                "('s2', 1700000100)"));
        }
        if (c.starred) {
            exec(QStringLiteral("UPDATE songs SET starred = 1700000000 WHERE id = 's1'"));
        }
        EXPECT_EQ(gdbusCall(QStringLiteral("org.mpris.MediaPlayer2.Player.Play")).exitCode, 0);
        settleEngine();
        EXPECT_EQ(handler.playbackSnapshot().queueSongIds, c.queue);
        bool logged = false;
        for (const auto& entry : AppLogger::infoEntries()) {
            logged |= entry.text.contains(QString::fromLatin1(c.logLine));
        }
        EXPECT_TRUE(logged) << c.logLine;
        // The radio is the last resort: one call if there is neither history nor a liked song,
        // otherwise none.
        EXPECT_EQ(radioCalls.size(), c.history || c.starred ? 0 : 1);
        if (!radioCalls.isEmpty()) {
            EXPECT_TRUE(radioCalls.first()) << "started with autoPlay while the request is current";
        }
        if (c.queue.isEmpty()) {
            EXPECT_EQ(TarloAudioHandlerTestAccess::published(engine()).mediaSessionState().errorCode, 2);
        } else {
            EXPECT_TRUE(handler.playbackSnapshot().playing);
            EXPECT_EQ(playerctl({QStringLiteral("status")}).out, QStringLiteral("Playing"));
        }
        // The engine uses the HistoryDao and the lambda, which end with this round of the loop. It
        // is therefore disposed of and both handlers are dropped first, and the tables are emptied
        // after that for the next case.
        runTask(linux_->dispose(), 10s);
        linux_.reset();
        handler_.reset();
        for (const char* table : {"play_history", "play_queue_items", "play_queue", "songs"}) {
            exec(QStringLiteral("DELETE FROM ") + QString::fromLatin1(table));
        }
    }
}

TEST_F(MediaSessionTest, LikingTheCurrentSongMarksEveryEntryOfItAndTheLibraryRow)
{
    // Feedback is a coroutine that does nothing, so a like ends at the local database.
    SongLikeService likes(
        {.database = *db_, .submitFeedback = [](QString, bool) -> QCoro::Task<void> { co_return; }});
    adjustInputs_ = [&likes](TarloAudioHandlerInputs& in) { in.songLikes = &likes; };
    auto& handler = startWithBridge();
    const auto ids = addTaggedSongs();
    // The current song twice in the queue.
    drive(handler.replaceQueue({ids[1], ids[2], ids[1]}, {.autoPlay = false}));
    settleEngine();
    QList<PlaybackSnapshot> snapshots;
    QObject::connect(&handler, &TarloPlaybackHandler::snapshotChanged, &handler,
                     [&](const PlaybackSnapshot& s) { snapshots << s; });
    QList<std::optional<PlaybackQueueItem>> currentItems;
    QObject::connect(&handler, &TarloPlaybackHandler::currentQueueItemChanged, &handler,
                     [&](const std::optional<PlaybackQueueItem>& item) { currentItems << item; });
    // Reads the library row anew from the database, so the check does not lean on what the engine
    // remembers.
    const auto starred = [this](const QString& id) {
        const auto row = runTask(library_->getSongById(id));
        return row && row->starred.has_value();
    };

    drive(handler.toggleCurrentLiked());
    EXPECT_TRUE(starred(ids[1]));
    EXPECT_TRUE(handler.playbackSnapshot().liked);
    ASSERT_FALSE(snapshots.isEmpty());
    EXPECT_TRUE(snapshots.last().liked);
    const auto& window = TarloAudioHandlerTestAccess::queue(engine()).window();
    EXPECT_TRUE(window[0].extras.value(QStringLiteral("liked")).toBool());
    EXPECT_FALSE(window[1].extras.value(QStringLiteral("liked")).toBool());
    EXPECT_TRUE(window[2].extras.value(QStringLiteral("liked")).toBool());
    ASSERT_FALSE(currentItems.isEmpty());
    EXPECT_TRUE(currentItems.last()->extras.value(QStringLiteral("liked")).toBool()) << "the current item is sent again";
    // The bridge still answers for the same track.
    EXPECT_EQ(gdbusCall(QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                        {QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Metadata")})
                  .out.count(QStringLiteral("'Song s1'")),
              1);

    drive(handler.toggleCurrentLiked());
    EXPECT_FALSE(starred(ids[1]));
    EXPECT_FALSE(handler.playbackSnapshot().liked);
    // The second entry of the song loses its mark as well, so removing a like goes through the
    // whole queue just as setting it does.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::queue(engine()).window()[2].extras.value(QStringLiteral("liked")).toBool());

    // A song from outside the catalogue is refused: nothing changes.
    runTask(db_->write([](Connection& c) {
        executeStatement(
            c, QStringLiteral("INSERT INTO songs (id, title, duration, is_external) VALUES ('ext-1', 'Out', 180, 1)"), {});
        return 0;
    }));
    drive(handler.replaceQueue({QStringLiteral("ext-1")}, {.autoPlay = false}));
    settleEngine();
    // Counted after the engine has settled, so snapshots caused by the new queue are not taken for
    // an effect of the toggle. Settling again before the comparison brings out any late one.
    const int before = int(snapshots.size());
    drive(handler.toggleCurrentLiked());
    settleEngine();
    EXPECT_FALSE(handler.playbackSnapshot().liked);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::queue(engine()).window()[0].extras.value(QStringLiteral("liked")).toBool());
    EXPECT_EQ(int(snapshots.size()), before);
}

TEST_F(MediaSessionTest, SetSongLikedReachesEntriesWithoutTouchingOtherSongs)
{
    auto& handler = startWithBridge();
    const auto ids = addTaggedSongs();
    drive(handler.replaceQueue(ids, {.autoPlay = false}));
    settleEngine();
    QList<QList<PlaybackQueueItem>> queues;
    QObject::connect(&handler, &TarloPlaybackHandler::mediaQueueChanged, &handler,
                     [&](const QList<PlaybackQueueItem>& q) { queues << q; });
    // Taken before the like, since replacing the queue has already moved the revision on.
    const int revision = TarloAudioHandlerTestAccess::queue(engine()).window().revision();
    drive(handler.setSongLiked(ids[2], true));
    EXPECT_EQ(TarloAudioHandlerTestAccess::queue(engine()).window().revision(), revision + 1) << "one replaced item, one revision";
    EXPECT_TRUE(TarloAudioHandlerTestAccess::queue(engine()).window()[2].extras.value(QStringLiteral("liked")).toBool());
    // An entry with another id stays unmarked, so the id is what selects the entries and not their
    // place near the current one.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::queue(engine()).window()[0].extras.value(QStringLiteral("liked")).toBool());
    EXPECT_FALSE(handler.playbackSnapshot().liked) << "the current song is another";
    ASSERT_EQ(queues.size(), 1);
    // A song not in the queue: nothing is published.
    drive(handler.setSongLiked(QStringLiteral("nowhere"), true));
    // The count is still the one from the first like: without a matching entry the queue is not
    // sent again.
    EXPECT_EQ(queues.size(), 1);
}

} // namespace
} // namespace tarlo
