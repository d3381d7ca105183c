#include "playback_engine_fixture.h"

#include "common/app_logger.h"

#include <QTemporaryDir>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

// The first song of a load streams with a sidecar download beside it; the
// deck holds the apply until the test lets it go, and the download grows
// when the test says so.
class LoadDeadlineTest : public PlaybackEngineTest {
protected:
    void SetUp() override
    {
        PlaybackEngineTest::SetUp();
        ASSERT_TRUE(cache_.isValid());
        sidecar_ = &downloader_;
        resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream"));
        resolver_.sidecarFor = [this](const QString& id) { return cache_.filePath(id + QStringLiteral(".mp3")); };
    }

    // The elapsed seconds of each time-out of the selected song's apply.
    static QList<double> applyTimeouts(const QString& label = QStringLiteral("active queue apply"))
    {
        const QString head = QStringLiteral("Playback operation \"%1\" timed out after ").arg(label);
        QList<double> seconds;
        for (const auto& entry : AppLogger::warningEntries()) {
            if (entry.text.startsWith(head)) {
                seconds << entry.text.mid(head.size()).section(QLatin1Char('s'), 0, 0).toDouble();
            }
        }
        return seconds;
    }

    // Starts the load and moves the clock until the deck holds the apply;
    // the deck then shows it loading. Gives the clock at that moment.
    qint64 startHeldLoad(TarloAudioHandler& handler, QCoro::Task<void> load)
    {
        gate_ = Completer<Unit>();
        deck().holdHere[QStringLiteral("setAudioSources")] = gate_;
        load_ = share(std::move(load));
        for (int i = 0; i < 500 && deck().held.isEmpty(); ++i) {
            clock_->advance(10ms);
        }
        EXPECT_FALSE(deck().held.isEmpty()) << "the apply never reached the deck";
        deck().setProcessing(ProcessingState::loading);
        EXPECT_EQ(downloader_.activeSongId(), handler.playbackSnapshot().currentSongId)
            << "the sidecar download runs for the loading song";
        return clock_->nowMs();
    }

    // Moves the clock from `started` to `until` (ms after it) in 50 ms steps,
    // the download growing every `growEveryMs` up to `growUntilMs`.
    void run(qint64 started, qint64 until, std::optional<qint64> growEveryMs, qint64 growUntilMs,
             const std::function<void(qint64)>& at = {})
    {
        qint64 lastGrowth = 0;
        while (clock_->nowMs() - started < until) {
            clock_->advance(50ms);
            const qint64 elapsed = clock_->nowMs() - started;
            if (growEveryMs && elapsed <= growUntilMs && elapsed - lastGrowth >= *growEveryMs) {
                lastGrowth = elapsed;
                downloader_.receive(16'384, 0.1);
            }
            if (at) {
                at(elapsed);
            }
        }
    }

    QTemporaryDir cache_;
    FakeSidecarDownloader downloader_;
    Completer<Unit> gate_;
    Completer<Unit> load_;
};

// A load stretched by its download runs past its base deadline while the
// bytes grow, up to 45 s (or its own longer deadline), and ends 8 s after
// the last growth.
TEST_F(LoadDeadlineTest, ALoadRunsOnWhileItsDownloadGrowsUpToItsCap)
{
    struct Case {
        const char* name;
        bool external;
        std::optional<qint64> growEveryMs;
        qint64 growUntilMs;
        // The deck completes the apply then; none: never.
        std::optional<qint64> opensAtMs;
        // The time-out the apply ends with; none: it completes.
        std::optional<double> timeoutSeconds;
    };
    const Case cases[] = {
        {"bytes every 3 s, opens at 30 s", false, 3000, 60'000, 30'000, std::nullopt},
        {"bytes every 3 s, never opens", false, 3000, 60'000, std::nullopt, 45.0},
        {"no bytes", false, std::nullopt, 0, std::nullopt, 12.0},
        {"bytes stop at 21 s", false, 3000, 21'000, std::nullopt, 29.0},
        {"bytes every 7.5 s", false, 7500, 60'000, std::nullopt, 45.0},
        {"bytes every 9 s", false, 9000, 60'000, std::nullopt, 17.0},
        {"external stream: own 60 s deadline", true, 3000, 90'000, std::nullopt, 60.0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = start();
        const auto ids = addSongs(1, QStringLiteral("d%1-").arg(round++));
        const qint64 started = startHeldLoad(
            handler, handler.replaceQueueWithData(queueRows(ids, [&](const QString&) { return c.external; }), {}));
        const int decks = int(decks_.size());
        const auto before = applyTimeouts().size();
        const qint64 until = c.opensAtMs ? *c.opensAtMs : qint64(*c.timeoutSeconds * 1000) + 1000;
        run(started, until, c.growEveryMs, c.growUntilMs, [&](qint64) {
            if (applyTimeouts().size() > before) {
                return;
            }
            EXPECT_EQ(int(decks_.size()), decks) << "no rebuild before the deadline";
        });
        // A deck thrown away may be gone: only the one the load began on opens.
        if (c.opensAtMs && int(decks_.size()) == decks) {
            gate_.complete();
            settle();
        }
        const auto timeouts = applyTimeouts().mid(before);
        if (c.timeoutSeconds) {
            ASSERT_FALSE(timeouts.isEmpty());
            EXPECT_GE(timeouts.first(), *c.timeoutSeconds);
            EXPECT_LE(timeouts.first(), *c.timeoutSeconds + 0.3);
            EXPECT_GT(int(decks_.size()), decks) << "the hung deck was rebuilt";
        } else {
            EXPECT_TRUE(timeouts.isEmpty());
            EXPECT_EQ(int(decks_.size()), decks) << "no rebuild";
            EXPECT_TRUE(load_.isCompleted());
            EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
            EXPECT_EQ(deck().songIds(), ids);
            EXPECT_FALSE(handler.playbackSnapshot().failedSongId.has_value());
        }
        endEngineForNextCase();
    }
}

// Only a load nothing else waits for runs on: a newer command on the main
// lane cuts it back to its base deadline, the pending seek into the same
// song does not.
TEST_F(LoadDeadlineTest, AQueuedCommandCutsTheStretchedLoadButASeekIntoTheSongDoesNot)
{
    struct Case {
        const char* name;
        std::function<QCoro::Task<void>(TarloAudioHandler&)> command;
        std::optional<double> timeoutSeconds;
    };
    const Case cases[] = {
        {"an edit", [](TarloAudioHandler& h) { return h.addToQueue({QStringLiteral("extra0")}); }, 20.0},
        {"a seek into the loading song", [](TarloAudioHandler& h) { return h.seek(Micros(40'000'000)); },
         std::nullopt},
    };
    addSongs(1, QStringLiteral("extra"));
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto& handler = start();
        const auto ids = addSongs(2, QStringLiteral("e%1-").arg(round++));
        const qint64 started = startHeldLoad(handler, handler.replaceQueue(ids, {}));
        const auto before = applyTimeouts().size();
        std::optional<Completer<Unit>> command;
        run(started, 30'000, 3000, 60'000, [&](qint64 elapsed) {
            if (!command && elapsed >= 20'000) {
                command = share(c.command(handler));
                // Both wait on the main lane behind the load.
                for (int i = 0; i < 2000 && TarloAudioHandlerTestAccess::mainLane(handler).pendingMutationCount() == 0; ++i) {
                    FakePlaybackClock::settle();
                }
                ASSERT_EQ(TarloAudioHandlerTestAccess::mainLane(handler).pendingMutationCount(), 1);
            }
        });
        const auto timeouts = applyTimeouts().mid(before);
        if (c.timeoutSeconds) {
            ASSERT_FALSE(timeouts.isEmpty());
            EXPECT_GE(timeouts.first(), *c.timeoutSeconds);
            EXPECT_LE(timeouts.first(), *c.timeoutSeconds + 0.3);
        } else {
            ASSERT_TRUE(timeouts.isEmpty()) << "still running at 30 s";
            gate_.complete();
            settle();
            EXPECT_TRUE(applyTimeouts().mid(before).isEmpty());
            EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]);
        }
        endEngineForNextCase();
    }
}

// A start whose apply timed out while a seek into the same song waits is
// retried once from a fresh direct source at the seek's target, with 45 s.
TEST_F(LoadDeadlineTest, ATimedOutStartWithAPendingSeekStartsAgainAtTheSeekTarget)
{
    struct Case {
        const char* name;
        bool retryHangs;
        // A transcoded stream that can start at an offset.
        bool transcoded;
    };
    const Case cases[] = {
        {"the retry opens", false, false},
        {"the retry hangs too", true, false},
        {"a transcoded stream starts at the target's whole second", false, true},
    };
    const Micros target(95'500'000);
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resolver_.transcodeOffsets = c.transcoded;
        resolver_.streamMetadata.format = QStringLiteral("mp3");
        resolver_.streamMetadata.transcodingApplied = c.transcoded;
        auto& handler = start();
        const auto ids = addSongs(3, QStringLiteral("t%1-").arg(round++));
        resolver_.calls.clear();
        const qint64 started = startHeldLoad(handler, handler.replaceQueue(ids, {}));
        if (c.retryHangs) {
            plan_->hangingSongs = {ids[0]};
        }
        const auto before = applyTimeouts().size();
        const auto warnings = AppLogger::warningEntries().size();
        std::optional<Completer<Unit>> seek;
        run(started, 13'000, std::nullopt, 0, [&](qint64 elapsed) {
            if (!seek && elapsed >= 5000) {
                seek = share(handler.seek(target));
            }
        });
        ASSERT_EQ(applyTimeouts().mid(before), QList<double>{12.0});
        ASSERT_TRUE(TarloAudioHandlerTestAccess::seek(handler).latestSeek());
        EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->recoveryAttempts, 1);
        EXPECT_TRUE(TarloAudioHandlerTestAccess::cache(handler).lockCacheBypassSongIds().contains(ids[0]));
        const auto newer = AppLogger::warningEntries().mid(warnings);
        EXPECT_TRUE(std::any_of(newer.begin(), newer.end(), [](const LogEntry& e) {
            return e.text.startsWith(QStringLiteral("Phase 1 queue apply failed; preparing a fresh source. "));
        }));
        QList<bool> lockCaching;
        for (const auto& call : resolver_.calls) {
            if (call.first == ids[0]) {
                lockCaching << call.second;
            }
        }
        EXPECT_EQ(lockCaching, (QList<bool>{true, false})) << "prepared again, without lock caching";

        EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->path,
                  c.transcoded ? std::optional<QString>(QStringLiteral("transcodeOffset")) : std::nullopt);
        if (!c.retryHangs) {
            EXPECT_EQ(deck().position(), target) << "the deck started the song at the target";
            ASSERT_FALSE(deck().sequence().isEmpty());
            EXPECT_EQ(deck().sequence().first()->positionOffset, c.transcoded ? Micros(95'000'000) : Micros(0))
                << "the stream begins at the target's whole second";
            // The deck plays on from there, as a real one does, so the seek lands.
            for (int i = 0; i < 80; ++i) {
                clock_->advance(50ms);
                if (deck().playing()) {
                    deck().reportPosition(deck().position() + 50ms);
                }
            }
            EXPECT_EQ(deck().songIds(), ids);
            EXPECT_EQ(deck().currentIndex(), 0);
            EXPECT_GT(deck().position(), target);
            EXPECT_FALSE(TarloAudioHandlerTestAccess::seek(handler).pendingSeek()) << "the seek completed";
            EXPECT_EQ(handler.playbackSnapshot().currentSongId, ids[0]) << "the load did not skip ahead";
            EXPECT_EQ(TarloAudioHandlerTestAccess::loading(handler).consecutiveSkipCount(), 0);
            EXPECT_EQ(applyTimeouts().mid(before).size(), 1);
        } else {
            run(started, 13'000 + 45'500, std::nullopt, 0);
            const auto timeouts = applyTimeouts().mid(before);
            ASSERT_GE(timeouts.size(), 2);
            EXPECT_EQ(timeouts[1], 45.0) << "the retry had 45 s";
            EXPECT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->recoveryAttempts, 1) << "retried once";
        }
        plan_->hangingSongs.clear();
        endEngineForNextCase();
    }
}

} // namespace
} // namespace tarlo
