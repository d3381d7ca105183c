/*
 * Drives the playback engine's drag previews: which positions share a download, what cancels it,
 * and when a seek takes it over. SetUp points the resolver at a loopback server, startPaused()
 * queues three songs without playing, and preview() asks for a position. The tests then look at
 * the handler's preview through TarloAudioHandlerTestAccess and at what the deck holds, moving a
 * fake clock in small steps where time has to pass. Tests that loop over cases start a new handler
 * in each round and dispose it at the end.
 */
#include "features/player/data/seek_preview_request.h"
#include "playback_engine_fixture.h"
#include "support/loopback_http_server.h"

#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// The engine on a fake deck playing transcoded streams from a loopback
// server that answers every stream request and keeps it open.
class SeekPreviewTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        server_ = std::make_unique<LoopbackHttpServer>([](const LoopbackHttpServer::Request&) {
            LoopbackHttpServer::Response r;
            r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("audio/mpeg"));
            r.body = QByteArray(4096, 'x');
            // 4096 of 1000000 announced bytes arrive and the connection stays open, so a test
            // finds the download unfinished and can tell a cancelled one from one that ran to its
            // end.
            r.announcedLength = 1'000'000;
            r.holdOpen = true;
            return r;
        });
        resolver_.streamFor = [this](const QString& id) {
            QUrl url = server_->baseUrl();
            // streamRequests() counts by this path, so the two have to agree.
            url.setPath(QStringLiteral("/rest/stream"));
            url.setQuery(QStringLiteral("id=") + id);
            return url;
        };
        // This calls streamFor, which therefore has to be assigned first.
        resolver_.streamBase = resolver_.streamFor(QStringLiteral("x"));
        resolver_.transcodeOffsets = true;
        resolver_.streamMetadata.format = QStringLiteral("mp3");
        resolver_.streamMetadata.transcodingApplied = true;
    }

    // The song ids start with the prefix; tests that start several handlers pass a new one each
    // round so that the ids do not repeat.
    TarloAudioHandler& startPaused(const QString& prefix = QStringLiteral("s"))
    {
        auto& handler = start();
        drive(handler.replaceQueue(addSongs(3, prefix), {.autoPlay = false}));
        settle();
        return handler;
    }

    // Lets the preview resolve and open its request.
    void preview(TarloAudioHandler& handler, Micros position)
    {
        drive(handler.previewSeek(position));
        FakePlaybackClock::settle();
    }

    int streamRequests() const
    {
        int n = 0;
        for (const auto& r : server_->requests()) {
            n += r.path == QLatin1String("/rest/stream") ? 1 : 0;
        }
        return n;
    }

    bool waitFor(const std::function<bool()>& condition)
    {
        // Pending work is settled once per round, and 200 rounds bound the wait. The condition is
        // asked once more at the end, so a late success still counts and the condition must be
        // free of side effects.
        for (int i = 0; i < 200 && !condition(); ++i) {
            FakePlaybackClock::settle();
        }
        return condition();
    }

    std::unique_ptr<LoopbackHttpServer> server_;
};

TEST_F(SeekPreviewTest, DraggingWithinOneWholeSecondKeepsThePreviewAndFurtherReplacesIt)
{
    auto& handler = startPaused();
    preview(handler, Micros(60'000'000));
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value());
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request);
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).seekPreview()->key.offset, Micros(60'000'000));
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).seekPreview()->source->positionOffset, Micros(60'000'000));
    // Kept so that the old request can still be asked whether it was cancelled after the handler
    // has moved on to another.
    auto first = TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request;
    ASSERT_TRUE(waitFor([&] { return streamRequests() == 1; })) << "the request is opened at once";

    // 60.5 s is cut down to the offset 60 s, the key of the preview that is already running, so
    // that preview stays.
    preview(handler, Micros(60'500'000));
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request, first) << "the same whole-second offset serves";

    preview(handler, Micros(63'000'000));
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value());
    EXPECT_NE(TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request, first);
    EXPECT_TRUE(first->cancelled()) << "the old request is closed";
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).seekPreview()->key.offset, Micros(63'000'000));

    // Nobody seeks within 10 s: the preview goes and its request closes.
    auto second = TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request;
    // 101 steps of 100 ms make 10.1 s, just past the limit.
    for (int i = 0; i < 101; ++i) {
        clock_->advance(100ms);
    }
    EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value());
    EXPECT_TRUE(second->cancelled());
}

// Changing the order or the items under the song ends a preview and closes
// its request.
TEST_F(SeekPreviewTest, ModeChangesAndMovesOrRemovalsCancelThePreview)
{
    // The move and the removal concern entry 2 of the three songs and leave the first one in
    // place; the preview ends all the same.
    const struct {
        const char* name;
        std::function<QCoro::Task<void>(TarloAudioHandler&)> edit;
    } cases[] = {
        {"repeat", [](TarloAudioHandler& h) { return h.setRepeatMode(RepeatModeValue::all); }},
        {"shuffle", [](TarloAudioHandler& h) { return h.setShuffleMode(ShuffleModeValue::all); }},
        {"move", [](TarloAudioHandler& h) { return h.moveQueueItem(2, 1); }},
        {"remove", [](TarloAudioHandler& h) { return h.removeQueueItemAt(2); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = startPaused(QStringLiteral("p%1-").arg(round++));
        preview(handler, Micros(60'000'000));
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview() && TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request);
        auto request = TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request;
        drive(c.edit(handler));
        FakePlaybackClock::settle();
        EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value());
        EXPECT_TRUE(request->cancelled());
        // The reference named handler dangles after the reset below; the next round's
        // startPaused() supplies a new one.
        drive(handler_->dispose());
        handler_.reset();
    }
}

// A move or a removal ends the preview as it is asked for, not when its
// turn on the queue's lane comes, and even when it turns out to change nothing.
TEST_F(SeekPreviewTest, AMoveOrRemovalEndsThePreviewBeforeItsEditRuns)
{
    // The queue has entries 0 to 2, so 7 and 9 name nothing in it.
    const struct {
        const char* name;
        std::function<QCoro::Task<void>(TarloAudioHandler&)> edit;
    } cases[] = {
        {"move", [](TarloAudioHandler& h) { return h.moveQueueItem(2, 1); }},
        {"move out of range", [](TarloAudioHandler& h) { return h.moveQueueItem(7, 1); }},
        {"remove", [](TarloAudioHandler& h) { return h.removeQueueItemAt(2); }},
        {"remove out of range", [](TarloAudioHandler& h) { return h.removeQueueItemAt(9); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = startPaused(QStringLiteral("b%1-").arg(round++));
        // An earlier edit holds the lane inside its deck call.
        deck().holdHere[QStringLiteral("moveAudioSource")] = Completer<Unit>();
        // Started without waiting for its end: its deck call stays held until the completer is
        // completed below.
        auto earlier = share(handler.moveQueueItem(1, 0));
        // The earlier edit must be inside its deck call before the test goes on; otherwise the
        // lane might still be free when the edit under test is asked for.
        ASSERT_TRUE(waitFor([&] { return deck().held.contains(QStringLiteral("moveAudioSource")); }));
        // Without moving the clock, which would end the held call at its deadline.
        auto previewing = share(handler.previewSeek(Micros(60'000'000)));
        ASSERT_TRUE(test::waitUntil([&] { return previewing.isCompleted(); }, std::chrono::seconds(30)));
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview() && TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request);
        auto request = TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request;

        auto edit = share(c.edit(handler));
        // Checked straight after the call, with no settling in between, so the preview must have
        // ended in the call itself rather than in queued work.
        EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value());
        EXPECT_TRUE(request->cancelled());
        EXPECT_FALSE(earlier.isCompleted()) << "the earlier edit still holds the lane";

        // Completed before the clear, which drops the completer that releases the held call.
        deck().holdHere[QStringLiteral("moveAudioSource")].complete();
        deck().holdHere.clear();
        // The earlier edit has to free the lane before the later one can run, so it is awaited
        // first.
        drive(earlier.wait());
        drive(edit.wait());
        drive(handler_->dispose());
        handler_.reset();
    }
}

TEST_F(SeekPreviewTest, ASeekUpToTwoSecondsPastThePreviewTakesItsDownloadOver)
{
    struct Case {
        Micros seekTo;
        bool adopted;
    };
    // The preview starts at 60 s. 61.9 s lies 1.9 s past it and is adopted; 62.5 s lies 2.5 s past
    // it and gets a stream of its own.
    const Case cases[] = {{Micros(61'900'000), true}, {Micros(62'500'000), false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seekTo.count());
        auto& handler = startPaused(QStringLiteral("r%1s").arg(round++));
        preview(handler, Micros(60'000'000));
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview() && TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request);
        auto request = TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request;
        EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).canAdoptSeekPreview(c.seekTo, false), c.adopted);

        auto seek = share(handler.seek(c.seekTo));
        // At most 800 steps of 25 ms, 20 s on the fake clock, so a stuck seek fails the test
        // instead of hanging it.
        for (int i = 0; i < 800 && !seek.isCompleted(); ++i) {
            clock_->advance(25ms);
        }
        ASSERT_TRUE(seek.isCompleted());
        EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value()) << "the preview is used up or cancelled";
        // Without a current index the lookup uses -1, which yields an empty source and is caught
        // by the assertion below.
        const auto source = deck().sequence().value(deck().currentIndex().value_or(-1));
        ASSERT_TRUE(source);
        if (c.adopted) {
            EXPECT_EQ(source->kindName(), QStringLiteral("SeekPreviewAudioSource"));
            // The stream keeps its start at 60 s; the remaining 1.9 s to the target lie inside it.
            EXPECT_EQ(source->positionOffset, Micros(60'000'000));
            EXPECT_FALSE(request->cancelled()) << "the seek plays the running download";
        } else {
            EXPECT_NE(source->kindName(), QStringLiteral("SeekPreviewAudioSource"));
            // 62.5 s is cut down to a whole second for the stream's start, which leaves 0.5 s
            // inside it.
            EXPECT_EQ(source->positionOffset, Micros(62'000'000));
            EXPECT_TRUE(request->cancelled());
        }
        runTask(handler_->dispose());
        handler_.reset();
    }
}

// A seek that took the preview's download over and then does not complete
// closes that download: nothing would read what the server goes on sending.
TEST_F(SeekPreviewTest, ATakenOverDownloadIsClosedWhenTheSeekDoesNotComplete)
{
    const struct {
        const char* name;
        // Runs once the deck plays the taken-over download and the landing
        // is being confirmed.
        std::function<void(TarloAudioHandler&)> disturb;
    } cases[] = {
        {"the deck lands elsewhere",
         [this](TarloAudioHandler& handler) {
             // The recovery after the miss cannot replace the source, so
             // only the seek itself can close the download.
             plan_->hang[QStringLiteral("setAudioSources")] = -1;
             // The seek asked for 61 s. A report of 5 s misses that, whether read as a place in
             // the song or counted from the stream's start at 60 s, which would be 65 s.
             deck().reportPosition(Micros(5'000'000));
             // Up to 400 steps of 25 ms, 10 s of fake time, for the confirmation to give up and
             // record its reason.
             for (int i = 0; i < 400 && TarloAudioHandlerTestAccess::seek(handler).latestSeek()->unsettled.isEmpty(); ++i) {
                 clock_->advance(25ms);
             }
             // A failed assertion leaves just this lambda, while the test body goes on. It keeps
             // first() below from being called on an empty list.
             ASSERT_FALSE(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->unsettled.isEmpty()) << "the landing was never given up";
             EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->unsettled.first().value(QStringLiteral("reason")).toString(),
                       QStringLiteral("missed target"));
         }},
        {"a stop replaces the seek", [this](TarloAudioHandler& handler) { drive(handler.stop()); }},
    };
    int round = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case leaves a hang on setAudioSources behind, which must not reach the next
        // round's handler.
        plan_->hang.clear();
        auto& handler = startPaused(QStringLiteral("d%1s").arg(round++));
        preview(handler, Micros(60'000'000));
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview() && TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request);
        auto request = TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request;

        auto seek = share(handler.seek(Micros(61'000'000)));
        // Looks the source up anew at each call, since the rebuild can change what the deck holds
        // in the meantime.
        auto playsPreview = [&] {
            const auto source = deck().sequence().value(deck().currentIndex().value_or(-1));
            return source && source->kindName() == QStringLiteral("SeekPreviewAudioSource");
        };
        // The deck holds the download before the rebuild has ended; until the
        // landing is being confirmed the rebuild still corrects the position.
        auto confirming = [&] {
            // There may be no pending seek, before it starts or once it has ended, so that is
            // tested before the phase is read.
            return TarloAudioHandlerTestAccess::seek(handler).pendingSeek() && TarloAudioHandlerTestAccess::seek(handler).pendingSeek()->phase == SeekPhase::confirming;
        };
        // Stops as soon as both conditions hold, because further steps could complete the seek and
        // leave nothing to disturb. A seek that completes early ends the loop as well and then
        // fails the assertions below.
        for (int i = 0; i < 400 && !(playsPreview() && confirming()) && !seek.isCompleted(); ++i) {
            clock_->advance(25ms);
        }
        ASSERT_TRUE(playsPreview()) << "the seek did not take the download over";
        ASSERT_TRUE(confirming()) << "the landing is not being confirmed";
        ASSERT_FALSE(seek.isCompleted());
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).pendingSeek());
        EXPECT_FALSE(request->cancelled()) << "taken over, not closed";

        c.disturb(handler);
        FakePlaybackClock::settle();
        // With the source still on the deck, the cancellation cannot be put down to the deck
        // having dropped it.
        EXPECT_TRUE(playsPreview()) << "the deck still holds the download";
        EXPECT_TRUE(request->cancelled());
        drive(handler_->dispose());
        handler_.reset();
    }
}

// The sidecar keeps the row of the song it downloads: a song gone from the
// library since it was queued still gets its preview.
TEST_F(SeekPreviewTest, ASongKnownOnlyToTheSidecarStillGetsAPreview)
{
    QTemporaryDir cache;
    ASSERT_TRUE(cache.isValid());
    // Set before the queue is filled, so that the song's row can reach the sidecar while the
    // library still has it.
    resolver_.sidecarFor = [&cache](const QString& id) { return cache.filePath(id + QStringLiteral(".mp3")); };
    auto& handler = startPaused();
    runTask(db_->write([](Connection& c) {
        // The id s0 belongs to the first song queued under the default prefix. The delete has to
        // follow startPaused(), which adds the songs.
        executeStatement(c, QStringLiteral("DELETE FROM songs WHERE id = ?"), {QStringLiteral("s0")});
        return 0;
    }));
    preview(handler, Micros(60'000'000));
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value());
    EXPECT_TRUE(TarloAudioHandlerTestAccess::seek(handler).seekPreview()->request) << "the preview found no row for the song";
    EXPECT_TRUE(waitFor([&] { return streamRequests() == 1; }));
}

TEST_F(SeekPreviewTest, ALocalFileGetsNoPreview)
{
    // Takes back the stream addresses from SetUp before the queue is filled, so the songs no
    // longer resolve to the server.
    resolver_.streamBase = QUrl();
    resolver_.streamFor = {};
    auto& handler = startPaused();
    preview(handler, Micros(60'000'000));
    EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).seekPreview().has_value());
    // Zero covers the playback as well as the preview: neither has asked the server for a stream.
    EXPECT_EQ(streamRequests(), 0);
}

} // namespace
} // namespace tarlo
