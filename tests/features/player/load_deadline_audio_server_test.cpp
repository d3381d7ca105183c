/*
 * Drives a real TarloAudioHandler on libmpv decks through loads whose stream trickles or stays
 * silent, and checks whether the load waits, retries or fails. Two kinds of time meet here: the
 * engine's deadlines move only when a test advances clock_, while network and mpv progress happens
 * in real time and is awaited with waitUntil. A test shuts the relay with setBodyAllowance(0)
 * before it starts a load, moves the clock to the moment of interest, then lifts the limit with
 * std::nullopt. Deck and warning counts taken earlier serve as baselines for what the load caused.
 */
#include "audio/mpv_test_fixture.h"
#include "playback_engine_fixture.h"

#include "audio/player/audio_player.h"
#include "common/app_logger.h"
#include "features/downloads/data/rolling_cache_sidecar_downloader.h"
#include "support/logged_warnings.h"
#include "support/loopback_stream_proxy.h"
#include "support/supysonic_server.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QUrlQuery>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// The engine on libmpv decks (null output) and its own hand-moved clock,
// playing supysonic's streams through a relay that lets each answer's body
// through only as far as the test allows.
class SlowFirstStreamTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        server_ = SupysonicServer::shared();
        ASSERT_NE(server_, nullptr) << "supysonic is not running";
        ASSERT_TRUE(prepareLibmpv()) << "libmpv could not be loaded";
        // The null output lets mpv play without a sound device. The setting is made through a
        // static call, so it would outlast this fixture if TearDown did not clear it.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        AudioPlayer::resetFirstPlayerMarkerForTests();
        ASSERT_TRUE(cache_.isValid());
        const QString serverSong = firstServerSong();
        ASSERT_FALSE(serverSong.isEmpty());
        proxy_ = std::make_unique<LoopbackStreamProxy>(server_->baseUrl());
        // Whatever id the engine asks for, it gets the same server song, so the queue ids made by
        // addSongs need not exist on the server. The lambda reads proxy_ when called, so the relay
        // must exist before the next line calls it.
        resolver_.streamFor = [this, serverSong](const QString&) { return proxy_->relayed(streamUrl(serverSong)); };
        resolver_.streamBase = resolver_.streamFor(QString());
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a failed assertion in SetUp, when no engine exists
        // yet. The engine must also go here explicitly: handler_ belongs to the base class, so it
        // would otherwise outlive backend_, cache_ and downloader_, which it uses.
        if (handler_) {
            drive(handler_->dispose());
            handler_.reset();
        }
        if (backend_.playerCount() > 0) {
            runTask(backend_.disposeAllPlayers(), kLong);
        }
        MpvAudioBackend::setTestAudioOutput({});
        // Dropped only after the engine is gone, because the resolver's streamFor dereferences
        // proxy_ on each call.
        proxy_.reset();
        PlaybackEngineTest::TearDown();
    }

    QUrl streamUrl(const QString& id) const
    {
        QUrl url = server_->baseUrl();
        url.setPath(url.path() + QStringLiteral("/rest/stream.view"));
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("u"), server_->username());
        // The Subsonic API takes a password as "enc:" followed by the hex of its UTF-8 bytes;
        // "abc" would become "enc:616263".
        q.addQueryItem(QStringLiteral("p"),
                       QStringLiteral("enc:") + QString::fromLatin1(server_->password().toUtf8().toHex()));
        q.addQueryItem(QStringLiteral("v"), QStringLiteral("1.10.2"));
        q.addQueryItem(QStringLiteral("c"), QStringLiteral("tarlo-test"));
        q.addQueryItem(QStringLiteral("id"), id);
        url.setQuery(q);
        return url;
    }

    QString firstServerSong()
    {
        // Borrows the credentials from streamUrl, then replaces the path and removes the empty id
        // it put in the query.
        QUrl url = streamUrl(QString());
        url.setPath(server_->baseUrl().path() + QStringLiteral("/rest/getRandomSongs.view"));
        QUrlQuery q(url);
        q.removeQueryItem(QStringLiteral("id"));
        q.addQueryItem(QStringLiteral("size"), QStringLiteral("1"));
        q.addQueryItem(QStringLiteral("f"), QStringLiteral("json"));
        url.setQuery(q);
        QNetworkAccessManager manager;
        // Declared after the manager, so it is destroyed first; the manager, as the reply's
        // parent, would otherwise delete it before the unique_ptr did.
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        waitUntil([&] { return reply->isFinished(); }, 30s);
        // A failed, late or malformed answer needs no handling of its own: each missing key yields
        // an empty object or array, the result is an empty id, and SetUp's assertion stops the
        // test.
        const auto songs = QJsonDocument::fromJson(reply->readAll())
                               .object()
                               .value(QStringLiteral("subsonic-response"))
                               .toObject()
                               .value(QStringLiteral("randomSongs"))
                               .toObject()
                               .value(QStringLiteral("song"))
                               .toArray();
        return songs.isEmpty() ? QString() : songs.first().toObject().value(QStringLiteral("id")).toString();
    }

    // An engine on libmpv decks that counts the decks it makes.
    TarloAudioHandler& startOnLibmpv(RollingCacheSidecarDownloader* downloader)
    {
        auto in = inputs();
        // The real factory is built once and kept in the closure. Counting in the wrapper makes a
        // rebuilt deck visible as a rise in decksMade_, even when the new deck replaces the old
        // one.
        in.deckFactory = [this, make = audioPlayerDeckFactory(&backend_)](
                             std::optional<EqualizerConfigurationMessage> eq) {
            ++decksMade_;
            return make(eq);
        };
        in.mpvBackend = true;
        in.sidecarDownloader = downloader;
        // Without a downloader no sidecar path is set either, so the stream is a load's only
        // source of bytes.
        if (downloader) {
            resolver_.sidecarFor = [this](const QString& id) { return cache_.filePath(id + QStringLiteral(".audio")); };
        }
        handler_ = std::make_unique<TarloAudioHandler>(in);
        runTask(handler_->ready(), kLong);
        // The restore is finished before the handler is handed out, so it cannot mix with the load
        // a test starts next or with the baselines it reads.
        runTask(handler_->startupQueueRestore(), kLong);
        return *handler_;
    }

    // Counts time-outs of any operation over the whole log, which may hold entries from earlier
    // tests. Only the difference between two calls is meaningful.
    static int timeoutWarnings()
    {
        const auto warnings = AppLogger::warningEntries();
        return int(std::count_if(warnings.begin(), warnings.end(), [](const LogEntry& e) {
            return e.text.startsWith(QStringLiteral("Playback operation \"")) && e.text.contains(QStringLiteral("timed out"));
        }));
    }

    SupysonicServer* server_ = nullptr;
    MpvAudioBackend backend_;
    QTemporaryDir cache_;
    // Outlives the engine, which the tear-down disposes.
    RollingCacheSidecarDownloader downloader_;
    std::unique_ptr<LoopbackStreamProxy> proxy_;
    int decksMade_ = 0;
};

// For 20 s the stream gives two bytes a second, far too few to open, while
// the download beside playback shows them arriving: the load waits past its
// 12 s and, once the stream flows, plays from the song's start on the deck
// it began on.
TEST_F(SlowFirstStreamTest, ATwentySecondSlowFirstStreamPlaysFromItsStartWithoutADeckRebuild)
{
    auto& handler = startOnLibmpv(&downloader_);
    auto& downloader = downloader_;
    const int decks = decksMade_;
    const int timeouts = timeoutWarnings();
    const auto ids = addSongs(3, QStringLiteral("q"));
    proxy_->setBodyAllowance(0);
    auto load = share(handler.replaceQueue(ids, {.autoPlay = false}));
    ASSERT_TRUE(waitUntil([&] { return downloader.activeSongId() == ids[0]; }, kLong))
        << "the download beside the stream started";
    for (int second = 1; second <= 20; ++second) {
        // The allowance is a running total, not a rate: 2 bytes in the first round, 40 in the
        // twentieth. Waiting for the bytes to arrive before moving the clock ensures that each
        // engine second contains some growth; otherwise a slow machine could let the deadline pass
        // with no progress seen.
        proxy_->setBodyAllowance(2 * second);
        ASSERT_TRUE(waitUntil([&] { return downloader.receivedBytes().value_or(0) >= 2 * second; }, kLong))
            << "second " << second;
        clock_->advance(1000ms);
    }
    EXPECT_EQ(handler.mainDeck()->processingState(), ProcessingState::loading) << "still opening at 20 s";
    EXPECT_EQ(timeoutWarnings(), timeouts);
    EXPECT_EQ(decksMade_, decks);

    proxy_->setBodyAllowance(std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return handler.mainDeck()->processingState() == ProcessingState::ready; }, kLong));
    // Finishing the load can need engine time as well as real time, so the clock moves on for at
    // most 200 steps of 50 ms, 10 s in all.
    for (int i = 0; i < 200 && !load.isCompleted(); ++i) {
        clock_->advance(50ms);
    }
    ASSERT_TRUE(load.isCompleted());
    // Already completed, so this only rethrows an exception the load may have ended with.
    runTask(load.wait());
    EXPECT_EQ(decksMade_, decks) << "no deck was rebuilt";
    EXPECT_EQ(timeoutWarnings(), timeouts);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]) << "the load did not skip ahead";
    EXPECT_EQ(handler.playbackSnapshot().currentIndex, 0);
    EXPECT_LT(handler.mainDeck()->position(), 100ms) << "held at the song's start";

    auto play = share(handler.play());
    ASSERT_TRUE(waitUntil(
        [&] {
            // The predicate moves the clock itself, so engine timers keep running while mpv plays
            // in real time.
            clock_->advance(10ms);
            return handler.mainDeck()->position() > 300ms;
        },
        kLong))
        << "it plays";
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
    EXPECT_EQ(decksMade_, decks);
}

// The stream gives nothing: the start times out at 12 s while a seek into
// the song waits, and the song starts again from a fresh stream at the
// seek's target instead of the load skipping ahead.
TEST_F(SlowFirstStreamTest, ATimedOutStartWithAPendingSeekStartsAtTheSeekTarget)
{
    auto& handler = startOnLibmpv(nullptr);
    const int decks = decksMade_;
    const auto ids = addSongs(3, QStringLiteral("k"));
    proxy_->setBodyAllowance(0);
    // Marked before the load, so a retry warning left by an earlier test cannot satisfy retried().
    const qint64 warnings = test::lastWarningMark();
    auto load = share(handler.replaceQueue(ids, {.autoPlay = false}));
    // A connection alone is not enough: the deck must also be loading, so that the seek below
    // meets a start already under way.
    ASSERT_TRUE(waitUntil([&] { return proxy_->connectionCount() >= 1
                                       && handler.mainDeck()->processingState() == ProcessingState::loading; },
                          kLong));
    clock_->advance(5000ms);
    auto seek = share(handler.seek(600ms));
    // Taken before the time-out, so a higher count later proves that the retry opened its own
    // stream.
    const int connections = proxy_->connectionCount();
    const auto retried = [&] {
        return !test::warningsAfter(warnings, QStringLiteral("Phase 1 queue apply failed; preparing a fresh source.")).isEmpty();
    };
    // With 5 s gone, the 12 s deadline is about 7 s or 140 steps away; 400 steps give 20 s of
    // room.
    for (int i = 0; i < 400 && !retried(); ++i) {
        clock_->advance(50ms);
    }
    ASSERT_TRUE(retried()) << "the start was not retried";
    EXPECT_EQ(decksMade_, decks + 1) << "the hung deck was rebuilt once";
    proxy_->setBodyAllowance(std::nullopt);

    ASSERT_TRUE(waitUntil([&] { return handler.mainDeck()->processingState() == ProcessingState::ready; }, kLong));
    EXPECT_GT(proxy_->connectionCount(), connections) << "a fresh stream";
    const Micros position = handler.mainDeck()->position();
    // The window around the 600 ms target leaves room for an inexact landing, yet a start from the
    // beginning of the song would fall below it.
    EXPECT_GE(position, 450ms) << "started at the seek target";
    EXPECT_LT(position, 900ms);
    EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]) << "the load did not skip ahead";
    EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 0);
    ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).latestSeek());
    EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->recoveryAttempts, 1);
}

// The last song of the queue gives nothing: its start times out with no
// song after it to go on with. The queue stays as it was with that song
// current and failed, and once the stream flows Play starts it.
TEST_F(SlowFirstStreamTest, ALastSongThatTimedOutStaysQueuedAndPlayStartsIt)
{
    auto& handler = startOnLibmpv(nullptr);
    const auto ids = addSongs(3, QStringLiteral("w"));
    proxy_->setBodyAllowance(0);
    // Index 2 is the last of three songs, which leaves the engine nothing to skip to.
    auto load = share(handler.replaceQueue(ids, {.autoPlay = false, .startIndex = 2}));
    ASSERT_TRUE(waitUntil([&] { return proxy_->connectionCount() >= 1
                                       && handler.mainDeck()->processingState() == ProcessingState::loading; },
                          kLong));
    // Up to 30 s of engine time, enough for two starts of 12 s each.
    for (int i = 0; i < 600 && !load.isCompleted(); ++i) {
        clock_->advance(50ms);
    }
    ASSERT_TRUE(load.isCompleted()) << "the load never ended";
    // Tried twice under the selection guard, it never started.
    EXPECT_THROW(runTask(load.wait()), PlaybackSelectionDroppedException);
    auto s = handler.playbackSnapshot();
    EXPECT_EQ(s.failedSongId, ids[2]);
    EXPECT_FALSE(s.isLoading);
    EXPECT_EQ(s.queueSongIds, ids) << "the queue is kept";
    EXPECT_EQ(s.currentSongId, ids[2]);
    EXPECT_EQ(s.currentIndex, 2);
    EXPECT_TRUE(TarloAudioHandlerTestAccess::recovery(handler).isIdleAfterFailure());

    // Lifted before Play, since that start would otherwise meet the same silent stream.
    proxy_->setBodyAllowance(std::nullopt);
    auto play = share(handler.play());
    ASSERT_TRUE(waitUntil(
        [&] {
            clock_->advance(10ms);
            return handler.mainDeck()->playing() && handler.mainDeck()->position() > 300ms;
        },
        kLong))
        << "Play did not start the song";
    // The earlier snapshot is a copy and does not follow the engine, so a new one is taken.
    s = handler.playbackSnapshot();
    EXPECT_EQ(s.currentSongId, ids[2]);
    EXPECT_EQ(s.queueSongIds, ids);
    EXPECT_TRUE(s.playing);
}

} // namespace
} // namespace tarlo
