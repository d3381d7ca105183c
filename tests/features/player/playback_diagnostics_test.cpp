#include "playback_engine_fixture.h"

#include "features/settings/presentation/playback_trace.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace tarlo {
namespace {

using namespace tarlo::test;
using namespace std::chrono_literals;

TEST(PlaybackDiagnosticsReferenceTest, MediaReferencesShowAnIdOrAFileNameOnly)
{
    const struct {
        std::optional<QString> reference;
        QVariant expected;
    } cases[] = {
        {QStringLiteral("https://music.example/rest/stream?u=alice&t=tok&s=salt&p=secret&id=song%201"),
         QStringLiteral("song 1")},
        {QStringLiteral("http://user:pass@music.example/rest/stream?p=secret"), QVariant()},
        {QStringLiteral("file:///home/alice/Music/a/b.flac"), QStringLiteral("b.flac")},
        {QStringLiteral("file:///"), QVariant()},
        {QStringLiteral("not a uri at all"), QVariant()},
        {std::nullopt, QVariant()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlaybackDiagnostics::mediaReference(c.reference), c.expected)
            << c.reference.value_or(QStringLiteral("none")).toStdString();
    }
    EXPECT_EQ(PlaybackDiagnostics::artworkHash(QStringLiteral("https://a.example/x.jpg")).toString().size(), 32);
    EXPECT_FALSE(PlaybackDiagnostics::artworkHash(std::nullopt).isValid());
}

class PlaybackDiagnosticsTest : public PlaybackEngineTest {};

TEST_F(PlaybackDiagnosticsTest, AnEmptyEngineWithoutASecondDeckReportsNones)
{
    auto& handler = start();
    const auto d = handler.diagnostics();
    EXPECT_FALSE(d.value(QStringLiteral("songId")).isValid());
    EXPECT_FALSE(d.value(QStringLiteral("currentIndex")).isValid());
    EXPECT_EQ(d.value(QStringLiteral("queueLength")).toInt(), 0);
    // The OS media-session registration is the engine's own.
    EXPECT_EQ(d.value(QStringLiteral("systemShuffleMode")).toString(), QStringLiteral("none"));
    ASSERT_TRUE(d.contains(QStringLiteral("replayGainBoost")));
    EXPECT_FALSE(d.value(QStringLiteral("replayGainBoost")).isValid());
    const auto crossfade = d.value(QStringLiteral("crossfade")).toMap();
    EXPECT_EQ(crossfade.value(QStringLiteral("enabled")).toBool(), false);
    EXPECT_EQ(crossfade.value(QStringLiteral("disabledReason")).toString(), QStringLiteral("setting"));
    EXPECT_FALSE(crossfade.value(QStringLiteral("outgoing")).isValid());
    EXPECT_FALSE(crossfade.value(QStringLiteral("inactiveDeckSequenceLength")).isValid());
    for (const char* key : {"radio", "seek", "seekPreview", "crossfadeSpeed", "crossfadePitchFactor",
                            "positionStreamLastEmitAgoMs"}) {
        ASSERT_TRUE(d.contains(QLatin1String(key))) << key;
        EXPECT_FALSE(d.value(QLatin1String(key)).isValid()) << key;
    }
    EXPECT_EQ(d.value(QStringLiteral("playerSpeed")).toDouble(), 1.0);
    EXPECT_EQ(d.value(QStringLiteral("playerPitchFactor")).toDouble(), 1.0);
    EXPECT_TRUE(d.value(QStringLiteral("seekEvents")).toList().isEmpty());
    const auto navigation = d.value(QStringLiteral("navigation")).toMap();
    ASSERT_TRUE(navigation.contains(QStringLiteral("pendingAgeMs")));
    EXPECT_FALSE(navigation.value(QStringLiteral("pendingAgeMs")).isValid());
    const auto recovery = d.value(QStringLiteral("recovery")).toMap();
    EXPECT_EQ(recovery.value(QStringLiteral("inProgress")), QVariant(false));
}

// An exported trace lists the engine's keys in the order a reader goes
// through them, nested maps too, though the engine's map sorts them.
TEST_F(PlaybackDiagnosticsTest, AnExportedTraceKeepsTheKeysInTheirReadingOrder)
{
    settings_.crossfadeEnabled = true;
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(3), {}));
    settle();
    PlaybackTraceInputs inputs;
    inputs.capturedAt = QDateTime::currentDateTime();
    inputs.playback = handler.diagnostics();
    const OrderedJson trace = parseOrderedJson(playbackTraceText(inputs));
    auto keysOf = [](const OrderedJson& map) {
        QStringList keys;
        for (const auto& [key, value] : map.items()) {
            keys << QString::fromStdString(key);
        }
        return keys;
    };
    const OrderedJson& playback = trace["playback"];
    EXPECT_EQ(keysOf(playback),
              QStringList({"songId", "radio", "currentIndex", "queueLength", "playerSequenceLength",
                           "materializedLength", "deferredLength", "deferredHeadLength", "queueSettled", "playerVolume",
                           "playerMatchesQueue", "crossfade", "shuffleEnabled", "replayGain", "replayGainBoost",
                           "replayGainLoudness", "replayGainLimiter", "proxy", "native", "queueFill", "counters",
                           "slowPersistence", "persistence", "playing", "processingState", "isLoading", "loadingSongId",
                           "positionMs", "bufferedPositionMs", "durationMs", "shuffleMode", "systemShuffleMode",
                           "repeatMode", "sourceKind", "positionOffsetMs", "lockCachingBypassed",
                           "lockCachingBypassedSongIds", "cacheActivity", "partialCacheBytes",
                           "sidecarCacheActiveSongId", "sidecar", "fastSeekBridge", "playerPositionMs",
                           "playerBufferedPositionMs", "drawnBufferedPositionMs", "drawnAheadStartMs", "drawnAheadEndMs",
                           "cachedPlayablePositionMs", "cachedPlayableSource", "cachedExtentProbes", "userVolume",
                           "effectivePlayerVolume", "playbackSpeed", "playbackPitchSemitones", "lockPitchToSpeed",
                           "playerSpeed", "playerPitchFactor", "crossfadeSpeed", "crossfadePitchFactor", "seekPreview",
                           "seekEvents", "anomalies", "transportTrace", "seekBar", "cacheProgress",
                           "positionStreamLastEmitAgoMs", "seek", "navigation", "queueLane", "recovery",
                           "queueRestoreOutcome", "queueRestoreDeferredReason", "queueRestoreRetries",
                           "startupAttempts"}));
    EXPECT_EQ(keysOf(playback["crossfade"]),
              QStringList({"enabled", "active", "disabledReason", "lastFailure", "outgoing", "incoming",
                           "inactiveDeckSequenceLength", "inactiveDeckMatchesQueue", "activeDeckSources",
                           "inactiveDeckSources", "phases"}));
    EXPECT_EQ(keysOf(playback["crossfade"]["activeDeckSources"]), QStringList({"writer", "follower", "copy", "other"}));
    EXPECT_EQ(keysOf(playback["native"]),
              QStringList({"index", "shuffleEnabled", "sequenceIds", "effectiveIndices", "mpvTransport", "mpvCurrent"}));
    EXPECT_EQ(keysOf(playback["counters"]),
              QStringList({"tailReleases", "tailReleasedSongs", "tailDroppedSongs", "snapshotBroadcasts",
                           "queueEmissions", "queueEmittedItems", "timedPlayerOperations", "nativeMoves"}));
    EXPECT_EQ(keysOf(playback["navigation"]),
              QStringList({"revision", "desiredIndex", "confirmedIndex", "pending", "pendingAgeMs", "supersededCount",
                           "completedCount", "timeoutCount", "pendingQueueMutations"}));
    EXPECT_EQ(keysOf(playback["sidecar"]), QStringList({"paused", "bytesPerSecond"}));
    EXPECT_EQ(keysOf(playback["recovery"]), QStringList({"stage", "inProgress"}));
    ASSERT_FALSE(playback["startupAttempts"].empty());
    EXPECT_EQ(keysOf(playback["startupAttempts"][0]), QStringList({"attempt", "external", "sourceKind", "events"}));
    ASSERT_FALSE(playback["startupAttempts"][0]["events"].empty());
    EXPECT_EQ(keysOf(playback["startupAttempts"][0]["events"][0]), QStringList({"stage", "elapsedMs"}));
    EXPECT_EQ(playback["queueLength"], 3);
}

// The queue publications are counted with their items, and the transport
// trace is the resolver's own.
TEST_F(PlaybackDiagnosticsTest, QueuePublicationsAreCountedAndTheTransportTraceIsTheResolvers)
{
    auto& handler = start();
    int published = 0;
    qint64 items = 0;
    QObject::connect(&handler, &TarloPlaybackHandler::mediaQueueChanged,
                     [&](const QList<PlaybackQueueItem>& queue) {
                         ++published;
                         items += queue.size();
                     });
    const auto before = handler.diagnostics().value(QStringLiteral("counters")).toMap();
    drive(handler.replaceQueue(addSongs(3), {}));
    settle();
    drive(handler.stop());
    settle();
    ASSERT_GE(published, 1);
    const auto counters = handler.diagnostics().value(QStringLiteral("counters")).toMap();
    EXPECT_EQ(counters.value(QStringLiteral("queueEmissions")).toInt()
                  - before.value(QStringLiteral("queueEmissions")).toInt(),
              published);
    EXPECT_EQ(counters.value(QStringLiteral("queueEmittedItems")).toLongLong()
                  - before.value(QStringLiteral("queueEmittedItems")).toLongLong(),
              items);
    EXPECT_GE(items, 3);

    EXPECT_TRUE(handler.diagnostics().value(QStringLiteral("transportTrace")).toList().isEmpty());
    resolver_.transportTrace()->record({{QStringLiteral("event"), QStringLiteral("resolved")}});
    const auto trace = handler.diagnostics().value(QStringLiteral("transportTrace")).toList();
    ASSERT_EQ(trace.size(), 1);
    EXPECT_EQ(trace[0].toMap().value(QStringLiteral("event")).toString(), QStringLiteral("resolved"));
}

// The last seek, the deck's speed and pitch, a pending navigation's age and
// the time since the deck's last position, as support reads them.
TEST_F(PlaybackDiagnosticsTest, TheSeekTheSpeedAndAPendingNavigationShowTheirState)
{
    settings_.crossfadeEnabled = true;
    auto in = inputs();
    in.mpvBackend = true;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready());
    drive(handler_->replaceQueue(addSongs(3), {}));
    settle();
    drive(handler_->seek(Micros(30'500'000)));
    settle();
    drive(handler_->setPlaybackAdjustments(PlaybackAdjustments{.speed = 1.5, .pitchSemitones = 0.0, .lockPitchToSpeed = true}));
    settle();
    deck().reportPosition(Micros(31'000'000));
    clock_->advance(1500ms);

    auto d = handler_->diagnostics();
    const auto seek = d.value(QStringLiteral("seek")).toMap();
    EXPECT_EQ(seek.value(QStringLiteral("requestedPositionMs")).toLongLong(), 30'500);
    EXPECT_EQ(seek.value(QStringLiteral("pending")), QVariant(false));
    EXPECT_GE(seek.value(QStringLiteral("generation")).toInt(), 1);
    for (const char* key : {"stage", "outcome", "recoveryAttempts"}) {
        EXPECT_TRUE(seek.contains(QLatin1String(key))) << key;
    }
    EXPECT_EQ(d.value(QStringLiteral("playerSpeed")).toDouble(), 1.5);
    EXPECT_EQ(d.value(QStringLiteral("crossfadeSpeed")).toDouble(), 1.5) << "the second deck follows";
    EXPECT_EQ(d.value(QStringLiteral("playerPitchFactor")).toDouble(), 1.5);
    EXPECT_NEAR(d.value(QStringLiteral("playbackPitchSemitones")).toDouble(), 12.0 * std::log2(1.5), 1e-9);
    EXPECT_EQ(d.value(QStringLiteral("positionStreamLastEmitAgoMs")).toLongLong(), 1500);

    // A navigation whose deck move does not answer is pending, and ages.
    plan_->hang[QStringLiteral("seek")] = 1;
    drive(handler_->skipToNext());
    clock_->advance(700ms);
    d = handler_->diagnostics();
    const auto navigation = d.value(QStringLiteral("navigation")).toMap();
    EXPECT_EQ(navigation.value(QStringLiteral("pending")), QVariant(true));
    EXPECT_EQ(navigation.value(QStringLiteral("pendingAgeMs")).toLongLong(), 700);
}

// On cellular nothing plays gaplessly, but the anomaly context tells the
// setting the user chose.
TEST_F(PlaybackDiagnosticsTest, TheAnomalyContextShowsTheGaplessSettingNotWhatCellularAllows)
{
    settings_.onCellular = true;
    settings_.gapless = false;
    settings_.gaplessEnabled = true;
    auto& handler = start();
    EXPECT_EQ(handler.anomalyContext().value(QStringLiteral("gapless")), QVariant(true));
    settings_.gaplessEnabled = false;
    EXPECT_EQ(handler.anomalyContext().value(QStringLiteral("gapless")), QVariant(false));
}

// The seek map tells of the latest seek the user asked for: a recovery's own
// position seek does not make that one pending again.
TEST_F(PlaybackDiagnosticsTest, TheSeekMapIsPendingOnlyWhileItsOwnSeekIs)
{
    auto& handler = start();
    drive(handler.replaceQueue(addSongs(2), {.autoPlay = false}));
    settle();
    auto seek = share(handler.seek(Micros(20'000'000)));
    EXPECT_EQ(handler.diagnostics().value(QStringLiteral("seek")).toMap().value(QStringLiteral("pending")),
              QVariant(true));
    for (int i = 0; i < 400 && !seek.isCompleted(); ++i) {
        clock_->advance(25ms);
    }
    ASSERT_TRUE(seek.isCompleted());
    ASSERT_EQ(TarloAudioHandlerTestAccess::seek(handler).latestSeek()->outcome, QStringLiteral("completed"));

    auto recovery = std::make_shared<PendingSeek>();
    recovery->generation = TarloAudioHandlerTestAccess::seek(handler).latestSeek()->generation + 1;
    recovery->songId = QStringLiteral("s0");
    recovery->isRemoteRecovery = true;
    TarloAudioHandlerTestAccess::setPendingSeek(handler, recovery);
    const auto map = handler.diagnostics().value(QStringLiteral("seek")).toMap();
    EXPECT_EQ(map.value(QStringLiteral("pending")), QVariant(false));
    EXPECT_EQ(map.value(QStringLiteral("requestedPositionMs")).toLongLong(), 20'000);
    TarloAudioHandlerTestAccess::setPendingSeek(handler, nullptr);
}

TEST_F(PlaybackDiagnosticsTest, StreamsWithCredentialsAppearAsSongIdsOnly)
{
    resolver_.streamBase = QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream"));
    resolver_.streamFor = [](const QString& id) {
        return QUrl(QStringLiteral("http://127.0.0.1:9/rest/stream?u=alice&t=token123&s=salt456&p=secret789&id=") + id);
    };
    settings_.crossfadeEnabled = true;
    auto in = inputs();
    in.mpvBackend = true;
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready());
    const auto ids = addSongs(3);
    drive(handler_->replaceQueue(ids, {}));
    settle();
    const auto d = handler_->diagnostics();
    const QString text = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(d)).toJson());
    for (const char* secret : {"secret789", "token123", "salt456", "alice", "127.0.0.1", "rest/stream"}) {
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    }
    const auto native = d.value(QStringLiteral("native")).toMap();
    EXPECT_EQ(native.value(QStringLiteral("mpvCurrent")).toList().value(0).toString(), ids[0]);
    EXPECT_EQ(native.value(QStringLiteral("sequenceIds")).toList().size(), 3);
    EXPECT_EQ(d.value(QStringLiteral("crossfade")).toMap().value(QStringLiteral("enabled")).toBool(), true);
    const auto context = handler_->anomalyContext();
    EXPECT_EQ(context.value(QStringLiteral("index")).toInt(), 0);
    EXPECT_EQ(context.value(QStringLiteral("platform")).toString(), QStringLiteral("linux"));
}

TEST_F(PlaybackDiagnosticsTest, ABackwardJumpOfTheDeckIsReportedOnceAndASeekIsNot)
{
    QStringList printed;
    auto in = inputs();
    in.anomalyPrinter = [&printed](const QString& text) { printed << text; };
    handler_ = std::make_unique<TarloAudioHandler>(in);
    runTask(handler_->ready());
    const auto ids = addSongs(2);
    drive(handler_->replaceQueue(ids, {}));
    settle();
    ASSERT_TRUE(deck().playing());

    // A seek the user asked for moves the position back on purpose.
    deck().reportPosition(Micros(120'000'000));
    clock_->advance(2000ms);
    drive(handler_->seek(Micros(30'000'000)));
    for (int i = 0; i < 5; ++i) {
        clock_->advance(400ms);
        deck().reportPosition(Micros(30'000'000 + i * 400'000));
    }
    EXPECT_TRUE(printed.isEmpty());

    // The deck jumping back by itself is an anomaly.
    clock_->advance(2000ms);
    deck().reportPosition(Micros(120'000'000));
    clock_->advance(200ms);
    deck().reportPosition(Micros(10'000'000));
    clock_->advance(400ms);
    deck().reportPosition(Micros(10'400'000));
    ASSERT_EQ(printed.size(), 1);
    const QString first = printed[0].split(QLatin1Char('\n')).first();
    EXPECT_TRUE(first.startsWith(QStringLiteral("[PLAYBACK_ANOMALY] {\"kind\":\"backwardJump\"")))
        << first.toStdString();
    EXPECT_TRUE(first.contains(QStringLiteral("\"platform\":\"linux\""))) << "the engine's context is attached";
    const auto anomalies = handler_->diagnostics().value(QStringLiteral("anomalies")).toList();
    ASSERT_EQ(anomalies.size(), 1);
    EXPECT_EQ(anomalies[0].toMap().value(QStringLiteral("kind")).toString(), QStringLiteral("backwardJump"));
}

} // namespace
} // namespace tarlo
