/*
 * Checks what the audio handler reports about each play: a now-playing report when a song starts,
 * a submission once enough of it has been heard, and a row in the play history. Most tests put a
 * recording service in place of the real one, move the deck's position by hand and read the
 * reports back in order. One test sends the reports through the database-backed service instead
 * and reads its queue table. A session key ties the reports of one play together, and a new play
 * gets a new key. The last two tests check the threshold and the payload by themselves, without an
 * engine.
 */
#include "database/daos/history_dao.h"
#include "database/daos/scrobble_dao.h"
#include "features/player/data/scrobble_service.h"
#include "playback_engine_fixture.h"

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using namespace tarlo::test;

// The engine's reports as the scrobble service receives them.
class RecordingScrobbleService : public ScrobbleService {
public:
    struct Call {
        bool submission = false;
        QString sessionKey;
        QString songId;
        std::optional<ScrobbleTrackPayload> payload;
    };
    // The parameters are taken by value, so the coroutine owns them for as long as it runs. The
    // co_return is what makes this body a coroutine; without it nothing would produce the task.
    QCoro::Task<void> queueNowPlaying(QString sessionKey, QString songId,
                                      std::optional<ScrobbleTrackPayload> payload) override
    {
        calls << Call{false, sessionKey, songId, payload};
        co_return;
    }
    QCoro::Task<void> queueSubmission(QString sessionKey, QString songId,
                                      std::optional<ScrobbleTrackPayload> payload) override
    {
        calls << Call{true, sessionKey, songId, payload};
        co_return;
    }
    QCoro::Task<void> flushDue(std::function<bool()>, bool) override
    {
        ++flushes;
        co_return;
    }
    // "n:<song>" for now playing, "s:<song>" for a submission, in order.
    QStringList kinds() const
    {
        QStringList out;
        for (const auto& c : calls) {
            out << (c.submission ? QStringLiteral("s:") : QStringLiteral("n:")) + c.songId;
        }
        return out;
    }
    QList<Call> calls;
    int flushes = 0;
};

class PlayReportingTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        history_ = std::make_unique<HistoryDao>(*db_);
    }
    // Used in place of the fixture's start, because the service and the history DAO have to be in
    // the inputs before the handler is built.
    TarloAudioHandler& startReporting()
    {
        auto in = inputs();
        in.scrobbleService = &scrobbles_;
        in.historyDao = history_.get();
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        settle(200ms);
        return *handler_;
    }
    // Without seconds the duration is stored as NULL, which is how a song of unknown length is set
    // up.
    void addSong(const QString& id, std::optional<int> seconds)
    {
        exec(QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name, duration) VALUES (?, ?, ?, ?, ?)"),
             {id, QStringLiteral("Title ") + id, QStringLiteral("Artist"), QStringLiteral("Album"),
              seconds ? SqlValue(qint64(*seconds)) : SqlValue()});
    }
    // Reporting a position is not enough by itself: the time that passes afterwards lets the
    // engine check it.
    void at(Micros position)
    {
        deck().reportPosition(position);
        settle(100ms);
    }
    qint64 historyRows() { return count(QStringLiteral("SELECT count(*) FROM play_history")); }

    RecordingScrobbleService scrobbles_;
    std::unique_ptr<HistoryDao> history_;
};

// The threshold is half the song or four minutes, whichever comes first. For 180 seconds that is
// 90; for 600 it is 240, as half would be 300.
TEST_F(PlayReportingTest, EachPlayReportsNowPlayingOnceAndIsSubmittedAtHalfOrFourMinutes)
{
    addSong(QStringLiteral("short"), 180);
    addSong(QStringLiteral("long"), 600);
    auto& handler = startReporting();
    EXPECT_EQ(scrobbles_.flushes, 1) << "one flush after start-up";
    drive(handler.replaceQueue({QStringLiteral("short"), QStringLiteral("long")}, {}));
    settle();
    ASSERT_TRUE(deck().playing());
    EXPECT_EQ(scrobbles_.kinds(), QStringList{QStringLiteral("n:short")});
    EXPECT_EQ(historyRows(), 1);
    const auto first = scrobbles_.calls[0];
    EXPECT_TRUE(first.sessionKey.startsWith(QLatin1String("short_")));
    ASSERT_TRUE(first.payload);
    EXPECT_EQ(first.payload->title, QStringLiteral("Title short"));
    EXPECT_EQ(first.payload->artist, QStringLiteral("Artist"));
    EXPECT_EQ(first.payload->album, QStringLiteral("Album"));
    EXPECT_EQ(first.payload->duration, Micros(180'000'000));

    at(89'999ms);
    EXPECT_EQ(scrobbles_.calls.size(), 1);
    at(90s);
    // The position is still past the threshold, and the play must not be submitted a second time.
    at(120s);
    EXPECT_EQ(scrobbles_.kinds(), (QStringList{QStringLiteral("n:short"), QStringLiteral("s:short")}));
    EXPECT_EQ(scrobbles_.calls[1].sessionKey, first.sessionKey);

    drive(handler.skipToNext());
    settle();
    at(239s);
    EXPECT_EQ(scrobbles_.kinds().size(), 3);
    // Seeking past the threshold counts at the next check.
    at(241s);
    EXPECT_EQ(scrobbles_.kinds(), (QStringList{QStringLiteral("n:short"), QStringLiteral("s:short"),
                                               QStringLiteral("n:long"), QStringLiteral("s:long")}));
    EXPECT_NE(scrobbles_.calls[2].sessionKey, first.sessionKey);
    EXPECT_TRUE(scrobbles_.calls[2].sessionKey.startsWith(QLatin1String("long_")));
    EXPECT_EQ(historyRows(), 2);
}

// Without a duration there is no half to reach, so even 1000 seconds submit nothing. Completion by
// the deck is the proof that the song was heard.
TEST_F(PlayReportingTest, AnUnknownDurationIsSubmittedOnlyWhenTheDeckCompletes)
{
    addSong(QStringLiteral("u"), std::nullopt);
    auto& handler = startReporting();
    drive(handler.replaceQueue({QStringLiteral("u")}, {}));
    settle();
    at(1000s);
    EXPECT_EQ(scrobbles_.kinds(), QStringList{QStringLiteral("n:u")});
    deck().completeCurrent();
    settle(200ms);
    EXPECT_EQ(scrobbles_.kinds(), (QStringList{QStringLiteral("n:u"), QStringLiteral("s:u")}));
}

TEST_F(PlayReportingTest, APausedSongIsSubmittedOnlyOncePlaybackResumes)
{
    addSong(QStringLiteral("a"), 180);
    auto& handler = startReporting();
    drive(handler.replaceQueue({QStringLiteral("a")}, {}));
    settle();
    drive(handler.pause());
    settle(200ms);
    // 100 seconds is past the threshold of 90, but the deck is paused. The submission is held back
    // and not lost: it follows on resuming, with no new position reported.
    at(100s);
    EXPECT_EQ(scrobbles_.kinds(), QStringList{QStringLiteral("n:a")});
    drive(handler.play());
    settle(200ms);
    EXPECT_EQ(scrobbles_.kinds(), (QStringList{QStringLiteral("n:a"), QStringLiteral("s:a")}));
}

// A play belongs to a queue entry, not to a song id or a fixed index. Moving b to the front shifts
// the current entry from 0 to 1 and must keep the session key, while the second copy of a gets a
// new key although its id is the same.
TEST_F(PlayReportingTest, ACopyElsewhereIsANewPlayAndAShiftedEntryIsNot)
{
    addSong(QStringLiteral("a"), 180);
    addSong(QStringLiteral("b"), 180);
    auto& handler = startReporting();
    drive(handler.replaceQueue({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")}, {}));
    settle();
    at(100s);
    ASSERT_EQ(scrobbles_.kinds(), (QStringList{QStringLiteral("n:a"), QStringLiteral("s:a")}));
    const QString key = TarloAudioHandlerTestAccess::reporting(handler).currentPlay().sessionKey;

    // "b" moves in front of the current entry: same play, at index 1 now.
    drive(handler.moveQueueItem(1, 0));
    settle();
    at(110s);
    EXPECT_EQ(TarloAudioHandlerTestAccess::reporting(handler).currentPlay().index, 1);
    EXPECT_EQ(TarloAudioHandlerTestAccess::reporting(handler).currentPlay().sessionKey, key);
    EXPECT_EQ(scrobbles_.calls.size(), 2);

    // The other copy of "a" is another play.
    drive(handler.skipToQueueItem(2));
    settle();
    ASSERT_EQ(scrobbles_.calls.size(), 3);
    EXPECT_EQ(scrobbles_.kinds().last(), QStringLiteral("n:a"));
    EXPECT_NE(scrobbles_.calls.last().sessionKey, key);

    drive(handler.clearQueue());
    settle();
    EXPECT_TRUE(TarloAudioHandlerTestAccess::reporting(handler).currentPlay().songId.isEmpty());
    EXPECT_TRUE(TarloAudioHandlerTestAccess::reporting(handler).currentPlay().sessionKey.isEmpty());
}

// A station is no song: nothing is reported while it plays, and the play of
// the song before it ends.
TEST_F(PlayReportingTest, ARadioStationIsNeverReported)
{
    addSong(QStringLiteral("a"), 180);
    auto& handler = startReporting();
    drive(handler.replaceQueue({QStringLiteral("a")}, {}));
    settle();
    ASSERT_EQ(scrobbles_.kinds(), QStringList{QStringLiteral("n:a")});
    drive(handler.playRadioStation(std::nullopt, QStringLiteral("jazz"), QStringLiteral("Jazz FM"),
                                   QStringLiteral("http://127.0.0.1:9/listen/jazz/radio.mp3")));
    settle();
    ASSERT_TRUE(deck().playing());
    // Both positions would matter for a song, and 400 seconds is past the four-minute limit, so it
    // is the station that keeps the reports away.
    at(200s);
    at(400s);
    EXPECT_EQ(scrobbles_.kinds(), QStringList{QStringLiteral("n:a")});
    EXPECT_TRUE(TarloAudioHandlerTestAccess::reporting(handler).currentPlay().songId.isEmpty());
    EXPECT_EQ(historyRows(), 1);
}

// Through the real queue: one now-playing row and one submission row per
// play, both with the play's key.
TEST_F(PlayReportingTest, ThePlayReachesTheScrobbleQueueOnceOfEachKind)
{
    addSong(QStringLiteral("a"), 300);
    ScrobbleDao dao(*db_);
    // With no network, client or credentials the service cannot send anything, so what the test
    // reads is the queue itself.
    DatabaseScrobbleService::Inputs serviceInputs{
        .dao = &dao,
        .subsonicClient = [] { return std::shared_ptr<SubsonicApiClient>(); },
        .serverScrobblingEnabled = [] { return true; },
        .listenBrainzCredentials = []() -> QCoro::Task<std::optional<ListenBrainzScrobbleCredentials>> {
            co_return std::nullopt;
        },
        .listenBrainzClient = []() -> ListenBrainzApiClient* { return nullptr; },
        .onInvalidToken = []() -> QCoro::Task<void> { co_return; },
        .networkAvailable = [] { return false; },
    };
    serviceInputs.clock = clock_;
    DatabaseScrobbleService service(std::move(serviceInputs));
    auto in = inputs();
    in.scrobbleService = &service;
    in.historyDao = history_.get();
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready());
    drive(handler_->replaceQueue({QStringLiteral("a")}, {}));
    settle();
    // Half of 300 seconds is 150. The values step up to it, onto it and past it, and the later
    // ones must add no second submission.
    for (const qint64 s : {10, 149, 150, 151, 200}) {
        at(Micros(s * 1'000'000));
    }
    // Each row is read as kind, session key and lifetime. Ordering by id puts the now-playing row
    // first; it lives for 7200, against 604800 for the submission.
    const auto kinds = texts(QStringLiteral(
        "SELECT submission || ':' || session_key || ':' || (expires_at - created_at) FROM scrobble_queue ORDER BY id"));
    const QString key = TarloAudioHandlerTestAccess::reporting(*handler_).currentPlay().sessionKey;
    EXPECT_EQ(kinds, (QStringList{QStringLiteral("0:") + key + QStringLiteral(":7200"),
                                  QStringLiteral("1:") + key + QStringLiteral(":604800")}));
    // The service is a local variable and the handler holds a pointer to it, so the handler must
    // be gone before this test returns.
    drive(handler_->dispose());
    handler_.reset();
}

// The first pairs stand one microsecond apart: 89'999'999 is 89'999 whole milliseconds, still
// short of 90'000. A duration that is zero, negative or missing is never met, however far the
// position has got.
TEST(ScrobbleThreshold, HalfTheSongOrFourMinutesInWholeMilliseconds)
{
    struct Case {
        OptMicros duration;
        Micros position;
        bool met;
    };
    const Case cases[] = {
        {Micros(180'000'000), Micros(89'999'999), false}, {Micros(180'000'000), Micros(90'000'000), true},
        {Micros(1'200'000'000), Micros(239'999'999), false}, {Micros(1'200'000'000), Micros(240'000'000), true},
        {Micros(600'000'000), Micros(240'000'000), true},   {Micros(600'000'000), Micros(239'000'000), false},
        {Micros(0), Micros(1'000'000'000), false},          {std::nullopt, Micros(1'000'000'000), false},
        {Micros(-5), Micros(1'000'000), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(meetsScrobbleThreshold(c.duration, c.position), c.met)
            << (c.duration ? c.duration->count() : -1) << " @ " << c.position.count();
    }
}

// A missing item gives no payload, and a missing album stays missing instead of becoming a
// placeholder text.
TEST(ScrobbleTrackPayload, TakesTheQueueItemsTexts)
{
    EXPECT_FALSE(ScrobbleTrackPayload::fromQueueItem(std::nullopt));
    PlaybackQueueItem item{.id = QStringLiteral("x"), .title = QStringLiteral("T"), .album = std::nullopt,
                           .artist = QStringLiteral("A"), .duration = Micros(5'000'000)};
    EXPECT_EQ(ScrobbleTrackPayload::fromQueueItem(item),
              (ScrobbleTrackPayload{QStringLiteral("T"), QStringLiteral("A"), std::nullopt, Micros(5'000'000)}));
}

} // namespace
} // namespace tarlo
