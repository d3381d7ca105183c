/*
 * Drives the whole playback engine on a fake deck and a fake clock through the life of a radio
 * station: start, now-playing changes, lost stream, reconnects, and the return of the saved queue.
 * A test starts the engine, usually saves a queue, plays a station, then injects faults through
 * the shared deck plan or the deck's own signals. Time moves only when a test steps the clock, so
 * waits of minutes run at once. Reconnect attempts are observed through the connectivity check,
 * which notes the clock at each call. Settings that decide which callbacks the engine receives
 * must be in place before it starts.
 */
#include "playback_engine_fixture.h"

#include <QSignalSpy>

#include <algorithm>
#include <stdexcept>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

const QString kJazz = QStringLiteral("http://127.0.0.1:9/listen/jazz/radio.mp3");
const QString kNews = QStringLiteral("http://127.0.0.1:9/listen/news/radio.mp3");

// The engine on a fake deck playing an internet radio station, with a device
// whose connectivity the test switches.
class RadioPlaybackTest : public PlaybackEngineTest {
protected:
    // Builds the engine and waits until it is ready. Without a station rule the one from inputs()
    // stays in force. The callbacks capture this, so they read online_ and checkFails_ at each
    // call and a test may flip them while the engine runs.
    TarloAudioHandler& startRadioEngine(std::function<bool(const QUrl&)> stationAllowed = {})
    {
        auto in = inputs();
        in.checkDeviceConnection = [this]() -> QCoro::Task<bool> {
            // The time is noted before the check can fail, so failed checks count as attempts too.
            // The throw happens inside a coroutine and so reaches the engine when it awaits the
            // task, not when it calls the function.
            asked_ << clock_->nowMs();
            if (checkFails_) {
                throw std::runtime_error("connectivity check timed out");
            }
            co_return online_;
        };
        // Looked at once, at start: a test that wants the reconciliation to answer has to set
        // reconciled_ before calling startRadioEngine().
        if (reconciled_) {
            in.reconcileNetwork = [this]() -> QCoro::Task<std::optional<NetworkReconciliationAnswer>> {
                ++reconciliations_;
                co_return reconciled_;
            };
        }
        if (stationAllowed) {
            in.isStationUrlAllowed = std::move(stationAllowed);
        }
        in.isArtworkUrlAllowed = [](const QUrl& url) { return url.host() != QLatin1String("blocked.example"); };
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready());
        QObject::connect(handler_.get(), &TarloPlaybackHandler::radioStreamFailed, handler_.get(),
                         [this] { ++streamFailures_; });
        return *handler_;
    }

    // A queue that was played and saved before the radio started.
    QStringList saveQueue(TarloAudioHandler& handler, const QString& prefix = QStringLiteral("s"))
    {
        // Three songs are loaded without playing, then written explicitly, so the restore checks
        // do not depend on when the engine's own save comes due. A loop that starts several
        // engines on one database passes a new prefix for each.
        const auto ids = addSongs(3, prefix);
        drive(handler.replaceQueue(ids, {.autoPlay = false}));
        settle();
        drive(TarloAudioHandlerTestAccess::persistence(handler).persistQueue(QStringLiteral("test"), true, true));
        return ids;
    }

    // Starts the station and makes it look alive: 30 s buffered and a position of 5 s. That report
    // is the last progress the engine sees, so the tests on a frozen stream count their time from
    // the end of this helper.
    void playJazz(TarloAudioHandler& handler)
    {
        drive(handler.playRadioStation(QStringLiteral("https://jazz.example"), QStringLiteral("jazz"),
                                       QStringLiteral("Jazz FM"), kJazz));
        FakePlaybackClock::settle();
        deck().setBuffered(Micros(30'000'000));
        deck().reportPosition(Micros(5'000'000));
    }

    // Long spans go in big steps: nothing here waits on the database.
    void step(std::chrono::milliseconds span, std::chrono::milliseconds by = 50ms)
    {
        // The last step is cut to what is left, so the clock never overshoots: 125 ms in steps of
        // 50 moves 50, 50 and 25. Small steps let timers that set new timers fire in their turn.
        for (auto left = span; left > 0ms; left -= by) {
            clock_->advanceStep(std::min(left, by));
        }
    }

    // Adding 500 before the division rounds to the nearest second, which hides the jitter of the
    // 50 ms clock steps: a gap of 3050 ms gives 3, and so does 2950. Fewer than two checks give an
    // empty list.
    QList<qint64> gapsInSeconds() const
    {
        QList<qint64> gaps;
        for (int i = 1; i < asked_.size(); ++i) {
            gaps << (asked_[i] - asked_[i - 1] + 500) / 1000;
        }
        return gaps;
    }

    bool online_ = true;
    bool checkFails_ = false;
    std::optional<NetworkReconciliationAnswer> reconciled_;
    int reconciliations_ = 0;
    // Clock times in milliseconds, one for each connectivity check. A reconnect asks before it
    // loads the stream, so this list stands for the attempts made.
    QList<qint64> asked_;
    int streamFailures_ = 0;
};

TEST_F(RadioPlaybackTest, AStationPlaysAsOneItemAndASecondStationStopsTheFirstStreamFirst)
{
    auto& handler = startRadioEngine();
    const auto saved = saveQueue(handler);
    playJazz(handler);

    const auto snapshot = handler.playbackSnapshot();
    ASSERT_TRUE(snapshot.radioStation.has_value());
    EXPECT_EQ(snapshot.radioStation->stationId, QStringLiteral("jazz"));
    EXPECT_EQ(snapshot.radioStation->homePageUrl, QStringLiteral("https://jazz.example"));
    // The saved queue must not show through while the station plays: the station is neither a
    // queue entry nor a current song, although the deck holds it as its single item.
    EXPECT_TRUE(snapshot.queueSongIds.isEmpty());
    EXPECT_FALSE(snapshot.currentSongId.has_value());
    EXPECT_FALSE(snapshot.currentIndex.has_value());
    EXPECT_FALSE(snapshot.isLoading);
    EXPECT_EQ(deck().songIds(), QStringList{QStringLiteral("radio:jazz")});
    EXPECT_EQ(deck().sequence().first()->toMessage().uri, kJazz);
    EXPECT_TRUE(deck().playing());
    const auto item = handler.currentQueueItem();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(item->title, QStringLiteral("Jazz FM"));
    EXPECT_EQ(item->artist, QStringLiteral("Jazz FM"));
    EXPECT_EQ(item->extras.value(QStringLiteral("isRadio")), QVariant(true));
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).loopMode(), LoopMode::off);
    const auto radio = handler.diagnostics().value(QStringLiteral("radio")).toMap();
    EXPECT_EQ(radio.value(QStringLiteral("stationId")).toString(), QStringLiteral("jazz"));
    EXPECT_EQ(radio.value(QStringLiteral("stationName")).toString(), QStringLiteral("Jazz FM"));
    EXPECT_EQ(radio.value(QStringLiteral("streamHost")).toString(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(radio.contains(QStringLiteral("metadataSource")));
    EXPECT_FALSE(radio.value(QStringLiteral("nowPlayingArtHash")).isValid());

    // A seek means nothing on a live stream.
    plan_->calls.clear();
    drive(handler.seek(Micros(60'000'000)));
    EXPECT_FALSE(plan_->calls.contains(QStringLiteral("seek")));

    drive(handler.playRadioStation(std::nullopt, QStringLiteral("news"), QStringLiteral("News"), kNews));
    // The call list was emptied before the seek, so the first stop and the last load both belong
    // to the change of station. A missing stop would give -1 and fail the first check.
    const int stop = int(plan_->calls.indexOf(QStringLiteral("stop")));
    const int apply = int(plan_->calls.lastIndexOf(QStringLiteral("setAudioSources")));
    EXPECT_GE(stop, 0);
    EXPECT_LT(stop, apply) << "the old stream stops before the new one loads";
    EXPECT_EQ(handler.playbackSnapshot().radioStation->stationId, QStringLiteral("news"));
    EXPECT_EQ(deck().songIds(), QStringList{QStringLiteral("radio:news")});

    // Stopping the radio brings the saved queue back onto the deck, paused.
    drive(handler.stopRadio());
    settle();
    EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
    EXPECT_EQ(handler.playbackSnapshot().queueSongIds, saved);
    EXPECT_EQ(deck().songIds(), saved);
    // An empty pending index tells a queue that is really loaded on the deck from one that is
    // merely remembered for a later play.
    EXPECT_FALSE(TarloAudioHandlerTestAccess::persistence(handler).pendingRestoreIndex());
    EXPECT_FALSE(deck().playing());
}

// An album chosen while the radio is still stopping plays: the saved queue's
// return after the stop does not push it aside.
TEST_F(RadioPlaybackTest, AQueueLoadedWhileTheRadioStopsIsNotUndoneByTheSavedQueue)
{
    auto& handler = startRadioEngine();
    saveQueue(handler);
    playJazz(handler);
    // The next stop call on the deck hangs, which keeps the radio half stopped while the album is
    // chosen.
    plan_->hang[QStringLiteral("stop")] = 1;
    auto stop = share(handler.stopRadio());
    FakePlaybackClock::settle();
    const auto album = addSongs(2, QStringLiteral("album"));
    // The album's sources are still being found when the stop ends.
    resolver_.gatedSongs = QSet<QString>(album.begin(), album.end());
    // Both tasks are left running, so that they overlap. The 5 s step gets past the hung stop
    // while the album still waits at the gate; that is the moment when the saved queue could come
    // back. The gate then opens and the album has to win.
    auto load = share(handler.replaceQueue(album, {}));
    step(5000ms);
    resolver_.gate.complete();
    settle();
    EXPECT_TRUE(stop.isCompleted());
    EXPECT_TRUE(load.isCompleted());
    EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
    EXPECT_EQ(handler.playbackSnapshot().queueSongIds, album);
    EXPECT_EQ(deck().songIds(), album);
}

// A queue chosen while a station plays is shown only once the station has
// gone: until then the snapshot shows the station with no queue, pending or not.
TEST_F(RadioPlaybackTest, AQueueLoadStartedDuringRadioShowsNoQueueWhileTheStationIsShown)
{
    auto& handler = startRadioEngine();
    playJazz(handler);
    // Collection begins with the station already playing, so what is gathered covers the whole
    // change from station to album, including states that a look at the final snapshot would miss.
    QList<PlaybackSnapshot> published;
    QObject::connect(&handler, &TarloPlaybackHandler::snapshotChanged, &handler,
                     [&published](const PlaybackSnapshot& s) { published << s; });
    const auto album = addSongs(3, QStringLiteral("album"));
    drive(handler.replaceQueue(album, {}));
    settle();
    bool sawStationWhileLoading = false;
    for (const auto& s : published) {
        if (!s.radioStation) {
            continue;
        }
        // The checks in this loop would also hold if no snapshot had the station and the load
        // together. This flag proves that the overlap occurred.
        sawStationWhileLoading = sawStationWhileLoading || s.isLoading;
        EXPECT_TRUE(s.queueSongIds.isEmpty());
        EXPECT_FALSE(s.hasPendingLogicalQueue);
        EXPECT_FALSE(s.currentSongId.has_value());
        EXPECT_FALSE(s.liked);
    }
    EXPECT_TRUE(sawStationWhileLoading) << "the load never began while the station was shown";
    const auto last = handler.playbackSnapshot();
    EXPECT_FALSE(last.radioStation.has_value());
    EXPECT_EQ(last.queueSongIds, album);
    EXPECT_FALSE(last.hasPendingLogicalQueue);
}

// While a station is starting the saved queue stays as it was: a save that
// comes due then writes nothing.
TEST_F(RadioPlaybackTest, NoQueueSaveWhileAStationIsSet)
{
    auto& handler = startRadioEngine();
    saveQueue(handler);
    deck().reportPosition(Micros(42'000'000));
    drive(TarloAudioHandlerTestAccess::persistence(handler).persistQueue(QStringLiteral("test"), true, false));
    // Shows that the same save call does write when no station is set: 42,000,000 µs are stored as
    // 42,000 ms. The unchanged value later is then due to the station and not to a save that never
    // works.
    ASSERT_EQ(count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")), 42'000);
    // A hanging speed change holds the station's start open, so the second save request falls in
    // the middle of it.
    plan_->hang[QStringLiteral("setSpeed")] = 1;
    auto start = share(handler.playRadioStation(std::nullopt, QStringLiteral("jazz"), QStringLiteral("Jazz FM"), kJazz));
    FakePlaybackClock::settle();
    ASSERT_TRUE(handler.playbackSnapshot().radioStation.has_value() || !start.isCompleted());
    deck().reportPosition(Micros(99'000'000));
    drive(TarloAudioHandlerTestAccess::persistence(handler).persistQueue(QStringLiteral("test"), true, false));
    EXPECT_EQ(count(QStringLiteral("SELECT position_ms FROM play_queue WHERE id = 1")), 42'000);
    step(5000ms);
    settle();
    EXPECT_TRUE(start.isCompleted());
}

// A station ignores the speed setting; the desktop controls must not claim
// otherwise.
TEST_F(RadioPlaybackTest, AStationShowsNormalSpeedWhateverTheSpeedSetting)
{
    auto& handler = startRadioEngine();
    saveQueue(handler);
    drive(handler.setSpeed(1.5));
    // The setting has to be seen at 1.5 first; otherwise the 1.0 below could simply be the
    // default.
    ASSERT_DOUBLE_EQ(TarloAudioHandlerTestAccess::published(handler).mediaSessionState().speed, 1.5);
    playJazz(handler);
    ASSERT_TRUE(handler.playbackSnapshot().radioStation.has_value());
    EXPECT_DOUBLE_EQ(deck().speed(), 1.0);
    EXPECT_DOUBLE_EQ(TarloAudioHandlerTestAccess::published(handler).mediaSessionState().speed, 1.0);
}

// Clearing the queue while a station plays gives the decks the user's speed
// back, even when the write that ends the station's neutral speed failed.
TEST_F(RadioPlaybackTest, ClearingTheQueueDuringRadioBringsTheSpeedSettingBack)
{
    auto& handler = startRadioEngine();
    saveQueue(handler);
    drive(handler.setSpeed(1.5));
    playJazz(handler);
    ASSERT_DOUBLE_EQ(deck().speed(), 1.0);
    // One speed write fails, and the next one works. The setting itself stays 1.5 during the
    // radio, so the engine has a value to bring back, and the deck must get it although the first
    // try was lost.
    plan_->fail[QStringLiteral("setSpeed")] = 1;
    drive(handler.clearQueue());
    settle();
    EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
    EXPECT_DOUBLE_EQ(handler.playbackAdjustments().speed, 1.5);
    EXPECT_DOUBLE_EQ(deck().speed(), 1.5);
}

TEST_F(RadioPlaybackTest, StreamAddressesThatAreNotHostedWebAddressesAreRefused)
{
    struct Case {
        const char* url;
        bool restricting;
        bool blocked;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/radio.mp3", false, false},
        {"http:///radio.mp3", false, false},
        {"ftp://radio.example/radio.mp3", true, true},
        {"http:///radio.mp3", true, true},
        {"http://radio.example/live", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        std::function<bool(const QUrl&)> allowed;
        if (c.restricting) {
            allowed = [](const QUrl& url) { return url.host().toLower() == QLatin1String("127.0.0.1"); };
        }
        auto& handler = startRadioEngine(allowed);
        if (c.blocked) {
            EXPECT_THROW(drive(handler.playRadioStation(std::nullopt, QStringLiteral("x"), QStringLiteral("X"),
                                                        QString::fromUtf8(c.url))),
                         RadioPlaybackBlockedException);
        } else {
            try {
                drive(handler.playRadioStation(std::nullopt, QStringLiteral("x"), QStringLiteral("X"),
                                               QString::fromUtf8(c.url)));
                ADD_FAILURE() << "accepted";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(), "Radio streams require a hosted HTTP(S) URL.");
            }
            EXPECT_FALSE(handler.playbackSnapshot().isLoading) << "the load is finished";
        }
        EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
        // The station rule is handed over when the engine starts, so each case needs an engine of
        // its own and ends the old one first.
        runTask(handler_->dispose());
        handler_.reset();
    }
}

TEST_F(RadioPlaybackTest, NowPlayingUpdatesReplaceTheItemAndSkipWhatDidNotChange)
{
    auto& handler = startRadioEngine();
    playJazz(handler);
    QSignalSpy snapshots(&handler, &TarloPlaybackHandler::snapshotChanged);

    TarloAudioHandlerTestAccess::radio(handler).updateNowPlaying(QStringLiteral("So What"), QStringLiteral("Miles Davis"),
                                  QStringLiteral("https://art.example/so-what.jpg"), true);
    // The count is read with no settling in between, so the update must publish within the call,
    // and as one snapshot for title, artist and artwork together.
    EXPECT_EQ(snapshots.count(), 1);
    EXPECT_EQ(handler.currentQueueItem()->title, QStringLiteral("So What"));
    EXPECT_EQ(handler.currentQueueItem()->artist, QStringLiteral("Miles Davis"));
    EXPECT_EQ(handler.currentQueueItem()->artUri, QUrl(QStringLiteral("https://art.example/so-what.jpg")));

    // The same values again publish nothing.
    TarloAudioHandlerTestAccess::radio(handler).updateNowPlaying(QStringLiteral("So What"), QStringLiteral("Miles Davis"),
                                  QStringLiteral("https://art.example/so-what.jpg"));
    // This repeat leaves out the replace flag; the values are compared, and as none differs the
    // count stays at 1.
    EXPECT_EQ(snapshots.count(), 1);

    // Without replacing, what is not given stays.
    TarloAudioHandlerTestAccess::radio(handler).updateNowPlaying(QStringLiteral("Blue in Green"), std::nullopt, std::nullopt);
    EXPECT_EQ(handler.playbackSnapshot().radioStation->artist, QStringLiteral("Miles Davis"));
    EXPECT_EQ(handler.currentQueueItem()->title, QStringLiteral("Blue in Green"));

    // Artwork on a forbidden host, or not a hosted web address, is dropped.
    for (const QString& art : {QStringLiteral("https://blocked.example/a.jpg"), QStringLiteral("file:///etc/passwd")}) {
        TarloAudioHandlerTestAccess::radio(handler).updateNowPlaying(QStringLiteral("Freddie"), QStringLiteral("Miles Davis"),
                                      art, true);
        // Both forms are checked, the station in the snapshot and the queue item, since each
        // carries the artwork separately. The update replaces, so the earlier allowed picture must
        // be gone as well.
        EXPECT_FALSE(handler.playbackSnapshot().radioStation->artUrl.has_value()) << art.toStdString();
        EXPECT_FALSE(handler.currentQueueItem()->artUri.has_value()) << art.toStdString();
    }

    // An empty stream title clears the now-playing fields: the station shows.
    TarloAudioHandlerTestAccess::radio(handler).updateNowPlaying(std::nullopt, std::nullopt, std::nullopt, true);
    // With no title and no artist left, both fall back to the station's name, the same state as
    // right after the start.
    EXPECT_EQ(handler.currentQueueItem()->title, QStringLiteral("Jazz FM"));
    EXPECT_EQ(handler.currentQueueItem()->artist, QStringLiteral("Jazz FM"));
}

TEST_F(RadioPlaybackTest, AFrozenStreamReconnectsAtOnceThenAfter3_6_12SecondsUntilTheBudgetEnds)
{
    auto& handler = startRadioEngine();
    const auto saved = saveQueue(handler);
    playJazz(handler);

    // Every reconnect fails from now on.
    plan_->fail[QStringLiteral("setAudioSources")] = -1;
    // A stream counts as frozen after 12 s without progress. The two steps stop at 11.9 s and 12.1
    // s after the last report, one on each side of the limit.
    step(11'900ms);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value()) << "not yet 12 s without progress";
    // Stepping back by the time just passed gives the moment playJazz() ended, the start for the
    // later time checks.
    const qint64 frozeAt = clock_->nowMs() - 11'900;
    step(200ms);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    EXPECT_EQ(handler.playbackSnapshot().processingState, ProcessingState::buffering);
    EXPECT_EQ(TarloAudioHandlerTestAccess::published(handler).mediaSessionState().processingState, MediaProcessingState::buffering)
        << "the desktop controls show the reconnect as buffering too";
    ASSERT_FALSE(asked_.isEmpty());
    EXPECT_NEAR(double(asked_.first() - frozeAt), 12'000.0, 100.0) << "the first reconnect at once";

    step(40'000ms);
    // The checks fall about 12, 15, 21 and 33 s after the freeze. The clock is at 52.1 s here, so
    // all three gaps have passed; later ones are cut off and not judged.
    EXPECT_EQ(gapsInSeconds().mid(0, 3), (QList<qint64>{3, 6, 12}));
    EXPECT_TRUE(handler.playbackSnapshot().radioStation.has_value()) << "still trying";

    // Online all along: 600 s after the freeze the radio gives up and the
    // saved queue comes back.
    step(600'000ms, 2000ms);
    settle();
    EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    EXPECT_EQ(streamFailures_, 1);
    EXPECT_EQ(handler.playbackSnapshot().queueSongIds, saved);
    // The bound is the 600 s budget plus 12 s, as long as the third gap between attempts.
    EXPECT_LE(asked_.last() - frozeAt, 612'000) << "no attempt after the budget";
}

TEST_F(RadioPlaybackTest, AnOfflineDeviceKeepsTheStationWaitingAndTheBudgetStartsOnceOnline)
{
    auto& handler = startRadioEngine();
    playJazz(handler);
    // The device goes offline before the error is raised, so the very first attempt already finds
    // no connection.
    online_ = false;
    emit deck().errorOccurred(PlayerException(2000, QStringLiteral("stream lost")));
    deck().setProcessing(ProcessingState::idle);
    FakePlaybackClock::settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());

    // Half an hour is three times the 600 s after which an online device gives up, so a budget
    // that ran on while offline would have ended the station.
    step(30min, 6000ms);
    EXPECT_TRUE(handler.playbackSnapshot().radioStation.has_value()) << "30 min offline does not end the radio";
    EXPECT_EQ(handler.playbackSnapshot().processingState, ProcessingState::buffering);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    // The start of the outage must lie at most 25 s back although the stream was lost 30 minutes
    // ago: each offline check moves it forward, which leaves the full budget for when the
    // connection returns.
    EXPECT_GE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery()->outageStartMs, clock_->nowMs() - 25'000)
        << "the outage clock restarts at every offline check";

    online_ = true;
    step(30'000ms);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    EXPECT_TRUE(deck().playing());
    EXPECT_EQ(deck().songIds(), QStringList{QStringLiteral("radio:jazz")});
    EXPECT_EQ(TarloAudioHandlerTestAccess::recovery(handler).networkRetryCount(), 0);
    EXPECT_EQ(streamFailures_, 0);
}

TEST_F(RadioPlaybackTest, AStationThatFailsAgainSoonAfterAReconnectContinuesItsBudget)
{
    auto& handler = startRadioEngine();
    playJazz(handler);
    // Two loads fail and the third works. With the waits of 3 and 6 s the attempts come at 0, 3
    // and 9 s, so the station is back well within the 20 s step.
    plan_->fail[QStringLiteral("setAudioSources")] = 2;
    emit deck().errorOccurred(PlayerException(2000, QStringLiteral("stream lost")));
    deck().setProcessing(ProcessingState::idle);
    const qint64 firstOutage = clock_->nowMs();
    step(20'000ms);
    ASSERT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value()) << "reconnected on the third attempt";
    ASSERT_TRUE(deck().playing());

    // The station plays on for a while.
    for (int i = 1; i <= 2; ++i) {
        // Each report is followed by 10 s, less than the 12 s that count as a freeze, so the
        // station plays for 20 s without a new recovery.
        deck().reportPosition(Micros(i * 10'000'000));
        step(10'000ms);
    }
    const qint64 outageLength = 9'000; // attempts at 0, 3 and 9 s
    plan_->fail[QStringLiteral("setAudioSources")] = 1;
    deck().setProcessing(ProcessingState::idle);
    emit deck().errorOccurred(PlayerException(2000, QStringLiteral("stream lost")));
    FakePlaybackClock::settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    // The new outage is dated back by the 9 s already spent. With the first outage at 0 the clock
    // now stands near 40 s, so the start reads about 31 s: time spent reconnecting is charged,
    // time spent playing is not.
    EXPECT_NEAR(double(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery()->outageStartMs), double(clock_->nowMs() - outageLength), 200.0)
        << "the earlier outage counts";
    EXPECT_GT(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery()->outageStartMs, firstOutage);
}

TEST_F(RadioPlaybackTest, AStationThatAnswers404LeavesRadioModeAndTheSavedQueueComesBack)
{
    auto& handler = startRadioEngine();
    const auto saved = saveQueue(handler);
    playJazz(handler);
    deck().setProcessing(ProcessingState::idle);
    // The 404 error means that the station is gone, unlike the "stream lost" error of the other
    // tests, which leads to reconnects. The radio ends at once, and the failure is signalled a
    // single time.
    emit deck().errorOccurred(PlayerException(2004, QStringLiteral("Source error (HTTP 404)")));
    settle();
    EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
    EXPECT_EQ(streamFailures_, 1);
    EXPECT_TRUE(asked_.isEmpty()) << "no reconnect for a missing station";
    EXPECT_EQ(handler.playbackSnapshot().queueSongIds, saved);
    EXPECT_TRUE(!handler.currentQueueItem() || handler.currentQueueItem()->id != QStringLiteral("radio:jazz"));
}

// Leaving radio mode brings the saved queue back also when the dead stream
// will not let go of the deck: a stop or reset that fails, or a stop that
// hangs until the decks are rebuilt.
TEST_F(RadioPlaybackTest, TheSavedQueueComesBackWhenTheDeadStreamsDeckCannotBeStoppedOrReset)
{
    const struct {
        const char* name;
        const char* call;
        bool hangs;
    } cases[] = {
        {"the stop fails", "stop", false},
        {"the reset fails", "setAudioSources", false},
        {"the stop hangs", "stop", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = startRadioEngine();
        // The index in the table makes the ids q0_, q1_ and q2_, so a queue left over from an
        // earlier case cannot pass for the one saved here.
        const auto saved = saveQueue(handler, QStringLiteral("q%1_").arg(&c - cases));
        playJazz(handler);
        const int decksBefore = int(decks_.size());
        // Picks the plan's table of hanging or of failing calls; the value 1 stands for the next
        // such call. The plan counts it down, so a 0 at the end proves that the fault was really
        // met and the case tested something.
        auto& planned = c.hangs ? plan_->hang : plan_->fail;
        planned[QString::fromUtf8(c.call)] = 1;
        deck().setProcessing(ProcessingState::idle);
        emit deck().errorOccurred(PlayerException(2004, QStringLiteral("Source error (HTTP 404)")));
        // A failing call returns at once, while a hung one is left behind only after a time-out,
        // so that case gets 8 s for the decks to be rebuilt.
        settle(c.hangs ? 8000ms : 2000ms);
        EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
        EXPECT_EQ(handler.playbackSnapshot().queueSongIds, saved);
        EXPECT_EQ(planned[QString::fromUtf8(c.call)], 0) << "the failing call was made";
        EXPECT_EQ(int(decks_.size()) > decksBefore, c.hangs) << "only a hung stop rebuilds the decks";
        endEngineForNextCase();
        plan_->fail.clear();
        streamFailures_ = 0;
    }
}

TEST_F(RadioPlaybackTest, ATransportCommandClearsAPendingReconnectAndPlayOnAnIdleDeckStartsOne)
{
    auto& handler = startRadioEngine();
    playJazz(handler);
    // Offline keeps the recovery pending, so the pause meets one that is still waiting and not one
    // already resolved.
    online_ = false;
    deck().setProcessing(ProcessingState::idle);
    emit deck().errorOccurred(PlayerException(2000, QStringLiteral("stream lost")));
    FakePlaybackClock::settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());

    drive(handler.pause());
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    const int before = int(asked_.size());
    step(10'000ms);
    EXPECT_EQ(asked_.size(), before) << "nothing retries after the pause";

    online_ = true;
    drive(handler.play());
    // Exactly one more check: play() on the idle deck tries once itself and returns after that
    // attempt, so the result can be read without stepping the clock.
    EXPECT_EQ(asked_.size(), before + 1) << "play waits for one attempt";
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    EXPECT_TRUE(deck().playing());
}

// Stop (the player bar's Stop Radio) while a reconnect loads the stream:
// the failure of that cut-off load starts no new reconnect.
TEST_F(RadioPlaybackTest, StopDuringAReconnectEndsTheReconnecting)
{
    auto& handler = startRadioEngine();
    playJazz(handler);
    // Holds the next load on this deck until the test completes it, which freezes the reconnect in
    // the middle of loading.
    deck().holdHere[QStringLiteral("setAudioSources")] = Completer<Unit>();
    deck().setProcessing(ProcessingState::idle);
    emit deck().errorOccurred(PlayerException(2000, QStringLiteral("stream lost")));
    FakePlaybackClock::settle();
    ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    // The engine needs some steps before it reaches the load. The loop ends when the load is held,
    // or after 100 steps of 50 ms, 5 s in all, when the assertion below reports it.
    for (int i = 0; i < 100 && !deck().held.contains(QStringLiteral("setAudioSources")); ++i) {
        step(50ms);
    }
    ASSERT_TRUE(deck().held.contains(QStringLiteral("setAudioSources"))) << "the reconnect loads the stream";

    drive(handler.stop());
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
    const int before = int(asked_.size());
    // Marked before the gate opens, so that the held load ends in a failure. That late failure
    // reaches an engine which has already stopped, and must not be taken for a new loss of the
    // stream.
    plan_->unopenableSongs.insert(QStringLiteral("radio:jazz"));
    // Taking the entry out of the map means that no later load is held, while the extracted node
    // keeps the completer alive for the call that releases the waiting one.
    auto gate = deck().holdHere.extract(QStringLiteral("setAudioSources"));
    gate.mapped().complete();
    step(30'000ms);
    EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value()) << "the cut-off load's failure starts nothing";
    EXPECT_EQ(asked_.size(), before) << "nothing retries after the stop";
    EXPECT_NE(handler.playbackSnapshot().processingState, ProcessingState::buffering);
    EXPECT_FALSE(deck().playing());
}

// A station refused the audio focus keeps one 120 s budget for the whole
// series of retries, also when play is pressed again in the middle of it.
TEST_F(RadioPlaybackTest, APlayDuringAFocusRetrySeriesKeepsTheSeriesBudget)
{
    auto& handler = startRadioEngine();
    playJazz(handler);
    drive(handler.pause());
    plan_->focusDenials = 1000;
    // Noted before play() asks for the focus, since the budget is counted from the first refusal
    // and not from a later press of play.
    const qint64 firstDenial = clock_->nowMs();
    drive(handler.play());
    FakePlaybackClock::settle();
    ASSERT_EQ(TarloAudioHandlerTestAccess::transport(handler).focusAttempts(), 1);
    step(30'000ms);
    drive(handler.play());
    FakePlaybackClock::settle();
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).shouldPlay(), true);
    // Moves to 125 s after the first refusal, about 95 s from here. A budget started anew by the
    // second play would run until 150 s and still want to play at this point, so the check tells
    // the two apart.
    step(std::chrono::milliseconds(firstDenial + 125'000 - clock_->nowMs()));
    EXPECT_EQ(TarloAudioHandlerTestAccess::transport(handler).shouldPlay(), false) << "the series gave up 120 s after its first denial";
    EXPECT_FALSE(deck().playing());
}

TEST_F(RadioPlaybackTest, AStartThatFailsRestoresTheSavedQueueAndReportsTheStationUnavailable)
{
    auto& handler = startRadioEngine();
    const auto saved = saveQueue(handler);
    // One failure is enough to spoil the station's load; the saved queue then loads on the same
    // deck without trouble. The caller gets the exception, and the queue's return goes on after
    // it, hence the settling.
    plan_->fail[QStringLiteral("setAudioSources")] = 1;
    EXPECT_THROW(drive(handler.playRadioStation(std::nullopt, QStringLiteral("jazz"), QStringLiteral("Jazz FM"), kJazz)),
                 RadioPlaybackUnavailableException);
    settle();
    EXPECT_FALSE(handler.playbackSnapshot().radioStation.has_value());
    EXPECT_FALSE(handler.playbackSnapshot().isLoading);
    EXPECT_EQ(handler.playbackSnapshot().queueSongIds, saved);
}

// A connection check that fails gives no answer: the network
// reconciliation's view of the device decides instead.
struct CheckFallbackCase {
    const char* what;
    // Empty stands for an answer that does not say whether the device is connected. It is treated
    // like online, so just an explicit false keeps the station waiting.
    std::optional<bool> connected;
    bool reconnects;
    // GoogleTest finds this function by its argument type and prints the case's name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const CheckFallbackCase& c, std::ostream* out) { *out << c.what; }
};

// Adds the parameter to the radio fixture. That works because the fixture starts no engine by
// itself, so each case can set its reconciliation answer first.
class RadioCheckFallbackTest : public RadioPlaybackTest, public ::testing::WithParamInterface<CheckFallbackCase> {};

TEST_P(RadioCheckFallbackTest, AFailedConnectionCheckFallsBackToTheReconciliation)
{
    const CheckFallbackCase c = GetParam();
    reconciled_ = NetworkReconciliationAnswer{c.connected, true};
    auto& handler = startRadioEngine();
    playJazz(handler);
    // Set once the station plays, so the failing check affects the reconnect alone and not the
    // start.
    checkFails_ = true;
    deck().setProcessing(ProcessingState::idle);
    emit deck().errorOccurred(PlayerException(2000, QStringLiteral("stream lost")));
    FakePlaybackClock::settle();
    const qint64 lostAt = clock_->nowMs();
    step(10'000ms);

    EXPECT_GT(reconciliations_, 0) << "the reconciliation was asked";
    if (c.reconnects) {
        EXPECT_FALSE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
        EXPECT_TRUE(deck().playing());
        EXPECT_EQ(deck().songIds(), QStringList{QStringLiteral("radio:jazz")});
    } else {
        ASSERT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery().has_value());
        // The outage began at lostAt; a later start shows that the reconciliation's offline answer
        // moved the clock just as a plain offline check does.
        EXPECT_GT(TarloAudioHandlerTestAccess::recovery(handler).pendingRadioRecovery()->outageStartMs, lostAt)
            << "an offline answer restarts the outage clock";
    }
    EXPECT_TRUE(handler.playbackSnapshot().radioStation.has_value());
}

INSTANTIATE_TEST_SUITE_P(Answers, RadioCheckFallbackTest,
                         ::testing::Values(CheckFallbackCase{"online", true, true},
                                           CheckFallbackCase{"offline", false, false},
                                           CheckFallbackCase{"no connected field", std::nullopt, true}),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "no connected field" becomes "no_connected_field".
                             std::string name = info.param.what;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

} // namespace
} // namespace tarlo
