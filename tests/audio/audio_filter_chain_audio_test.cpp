#include "mpv_test_fixture.h"

#include "audio/mpv_backend/src/equalizer_chain.h"
#include "common/app_logger.h"

#include <QDir>
#include <QRegularExpression>

namespace tarlo {
namespace {

using namespace tarlo::test;

// Output measured on `ao=pcm`, which renders faster than real time.
class FilterChainTest : public MpvBackendTest {
protected:
    QString output() const { return audio_.path(QStringLiteral("out.wav")); }

    std::optional<SoxStats> render(const QString& file, std::optional<double> replayGainDb,
                                   const std::function<void(MpvAudioPlayer*)>& before = {},
                                   std::optional<EqualizerConfigurationMessage> equalizer = std::nullopt,
                                   double trimStart = 0, const std::function<void(MpvAudioPlayer*)>& afterLoad = {})
    {
        usePcmOutput(output());
        auto* player = create(equalizer);
        if (before) {
            before(player);
        }
        runTask(player->load(LoadRequest{playlistOf({progressive(fileUri(file), replayGainDb)}), std::nullopt, 0}), kLong);
        if (afterLoad) {
            afterLoad(player);
        }
        lastAf_ = player->libmpv()->getPropertyString(QStringLiteral("af")).value_or(QString());
        playToEnd(player);
        return soxStats(output(), trimStart);
    }

    QString lastAf_;
};

TEST_F(FilterChainTest, TaggedMinusSixDbHalvesTheRms)
{
    // The tag is what the engine reads; mpv must not apply it a second time.
    const QString file = audio_.makeTagged(QStringLiteral("tagged.flac"), 2.0, 440, -6, QStringLiteral("-6.00 dB"));
    ASSERT_FALSE(file.isEmpty());
    const auto input = soxStats(file);
    const auto out = render(file, -6.0);
    ASSERT_TRUE(input && out);
    EXPECT_NEAR(out->rmsDb - input->rmsDb, -6.02, 0.2);
    EXPECT_TRUE(lastAf_.contains(QStringLiteral("volume=-6.000dB"))) << lastAf_.toStdString();
}

TEST_F(FilterChainTest, EqualizerPeakRaisesTheSineLessTheHeadroom)
{
    const QString file = audio_.make(QStringLiteral("sine.wav"), 4.0, {QStringLiteral("sine"), QStringLiteral("1000")}, -12);
    EqualizerConfigurationMessage eq;
    eq.enabled = true;
    eq.autoHeadroom = true;
    eq.filters = {EqualizerFilterMessage{QStringLiteral("peaking"), 1000, 6, 1, true}};
    const auto input = soxStats(file, 1.5, 2.0);
    // The equalizer waits for the decoded sample rate; measure after it.
    // The equalizer needs the decoded sample rate, known once the file is open.
    bool active = false;
    const auto out = render(file, std::nullopt, {}, eq, 1.5, [&](MpvAudioPlayer* p) {
        active = waitUntil([&] { return runTask(p->getEqualizerState(), kLong).enabled; }, kLong);
    });
    ASSERT_TRUE(active);
    ASSERT_TRUE(input && out);
    EXPECT_TRUE(lastAf_.contains(QStringLiteral("tarlo_eq"))) << lastAf_.toStdString();
    EXPECT_NEAR(out->rmsDb - input->rmsDb, 6.0 - 6.5, 0.3);
}

TEST_F(FilterChainTest, LimiterKeepsABoostedPeakUnderTheCeiling)
{
    const QString file = audio_.make(QStringLiteral("loud.wav"), 2.0, {QStringLiteral("sine"), QStringLiteral("440")}, -2);
    MpvAudioPlayer* seen = nullptr;
    const auto out = render(file, 4.0, [&](MpvAudioPlayer* p) { seen = p; });
    ASSERT_TRUE(out);
    ASSERT_TRUE(lastAf_.contains(QStringLiteral("tarlo_lim"))) << lastAf_.toStdString();
    // alimiter's ceiling is 0.891 (-1.0 dBFS).
    EXPECT_LE(out->peakDb, -0.9);
    EXPECT_GT(out->rmsDb, -6.0);
}

TEST_F(FilterChainTest, SpeedShortensTheOutputAndAfReadsBackAsComposed)
{
    const QString file = audio_.make(QStringLiteral("five.wav"), 5.0, {QStringLiteral("sine"), QStringLiteral("440")});
    const auto out = render(file, -3.0, [](MpvAudioPlayer* p) { runTask(p->setSpeed(1.25), kLong); });
    ASSERT_TRUE(out);
    EXPECT_NEAR(out->lengthSeconds, 4.0, 0.15);
    const QString expected = QStringLiteral("@tarlo_rg:lavfi=[volume=-3.000dB:precision=float],@tarlo_tempo:scaletempo:scale=1.25");
    EXPECT_TRUE(lastAf_.contains(QStringLiteral("tarlo_rg")) && lastAf_.contains(QStringLiteral("volume=-3.000dB")))
        << lastAf_.toStdString();
    // mpv writes it back in its own syntax: "@tarlo_tempo:scaletempo=scale=%4%1.25".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("@tarlo_tempo:scaletempo[=:]scale[=:](%\\d+%)?1\\.25")).match(lastAf_).hasMatch())
        << lastAf_.toStdString();
    EXPECT_FALSE(lastAf_.contains(QStringLiteral("tarlo_lim")));
    EXPECT_EQ(composeAudioFilters(QStringLiteral("@tarlo_tempo:scaletempo:scale=1.25"), -3.0, false), expected);
}

TEST_F(FilterChainTest, LiveReplayGainChangeFallsBackToAFullAfWrite)
{
    // libmpv 0.35 refuses af-command on the wrapped volume filter, so the
    // level reaches mpv through the af write that follows.
    const QString file = audio_.make(QStringLiteral("live.wav"), 3.0, {QStringLiteral("sine"), QStringLiteral("440")});
    auto* player = create();
    const auto source = progressive(fileUri(file), -2.0);
    runTask(player->load(LoadRequest{playlistOf({source}), std::nullopt, 0}), kLong);
    // The command the live change tries first is refused by this libmpv.
    EXPECT_LT(player->libmpv()->command({QStringLiteral("af-command"), QStringLiteral("tarlo_rg"), QStringLiteral("volume"),
                                         QStringLiteral("-7.500dB")}),
              0);
    // By sequence number: the ring is bounded, so its size stops growing.
    const auto earlier = AppLogger::warningEntries();
    const qint64 lastSeq = earlier.isEmpty() ? -1 : earlier.last().seq;
    runTask(player->setReplayGainLevels(SetReplayGainLevelsRequest{{{source.id, -7.5}}, {}, true}), kLong);
    const QString af = player->libmpv()->getPropertyString(QStringLiteral("af")).value_or(QString());
    EXPECT_TRUE(af.contains(QStringLiteral("volume=-7.500dB"))) << af.toStdString();
    const auto entries = AppLogger::warningEntries();
    const bool loggedFallback = std::any_of(entries.begin(), entries.end(), [&](const LogEntry& e) {
        return e.seq > lastSeq && e.text.contains(QStringLiteral("af-command tarlo_rg failed"));
    });
    EXPECT_TRUE(loggedFallback) << "the refused af-command is logged as a warning";
    EXPECT_DOUBLE_EQ(player->diagnosticsSnapshot()["replayGainDb"].get<double>(), -7.5);
}

TEST_F(FilterChainTest, ChainThatFailsToBuildIsReplacedAndPlaybackGoesOn)
{
    const QString file = audio_.make(QStringLiteral("go-on.wav"), 3.0, {QStringLiteral("sine"), QStringLiteral("440")});
    auto* player = create();
    runTask(player->load(LoadRequest{playlistOf({progressive(fileUri(file), -1.0)}), std::nullopt, 0}), kLong);
    const QString good = player->libmpv()->getPropertyString(QStringLiteral("af")).value_or(QString());
    // A text mpv refuses outright is reported by the write alone; its log
    // line is not a failure of the file.
    EXPECT_FALSE(player->writeAudioFilterText(QStringLiteral("@tarlo_x:lavfi-nosuchfilter")));
    runTask(player->play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return !events_.isEmpty() && events_.last().updatePosition > 100ms; }, kLong));
    EXPECT_NE(player->processingState(), ProcessingStateMessage::idle);
    EXPECT_FALSE(events_.last().errorCode.has_value());
    ASSERT_TRUE(waitUntil([&] { return player->libmpv()->position() > 300ms; }, kLong));
    // Accepted as text, refused when the graph is built.
    ASSERT_TRUE(player->writeAudioFilterText(
        QStringLiteral("@tarlo_rg:lavfi=[volume=-1.000dB:precision=float],@tarlo_x:lavfi=[volume=nonsense]")));
    ASSERT_TRUE(waitUntil([&] {
        return player->libmpv()->getPropertyString(QStringLiteral("af")).value_or(QString()) == good;
    }, kLong));
    ASSERT_TRUE(waitUntil([&] { return player->processingState() == ProcessingStateMessage::completed; }, kLong));
    EXPECT_GT(player->libmpv()->position(), 2500ms);
}

} // namespace
} // namespace tarlo
