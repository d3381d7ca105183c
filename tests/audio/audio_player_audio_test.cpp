/*
 * Plays generated audio files through a deck, AudioPlayer, on a real mpv back end and checks what
 * the deck reports. A test hands sources to the deck, waits for its tasks with runTask, and polls
 * with waitUntil for what mpv reports later in its own time. Signals are connected before the step
 * they watch, so that short-lived states and errors are caught. The later part serves a WAV from
 * memory to show that a stream source reaches mpv through the local proxy. Tests end by disposing
 * the deck.
 */
#include "mpv_test_fixture.h"

#include "audio/player/audio_player.h"

#include <QFile>
#include <QTcpServer>

namespace tarlo {
namespace {

using namespace tarlo::test;

class DeckOnMpvTest : public MpvBackendTest {
protected:
    void SetUp() override
    {
        MpvBackendTest::SetUp();
        // The marker is static, so it outlives a test. Without the reset, what a deck does for the
        // first player would happen in just one test of the process.
        AudioPlayer::resetFirstPlayerMarkerForTests();
    }
};

// The file holds 6 s and the source has an offset of 90 s, so the deck must speak of 90 s to 96 s,
// although mpv itself counts from zero.
TEST_F(DeckOnMpvTest, OffsetSourceReportsSongTime)
{
    const QString file = audio_.make(QStringLiteral("tail.flac"), 6.0, {QStringLiteral("sine"), QStringLiteral("440")});
    AudioPlayer deck(std::nullopt, &backend_);
    QList<ProcessingState> states;
    // Connected before the load, since loading is a passing state that may be gone by the time the
    // task returns.
    QObject::connect(&deck, &AudioPlayer::processingStateChanged, &deck, [&](ProcessingState s) { states << s; });
    auto source = AudioSource::uri(QUrl::fromLocalFile(file), std::nullopt, false, 90s);
    const auto duration = runTask(deck.setAudioSources({source}), kLong);
    ASSERT_TRUE(duration.has_value());
    // Microseconds to seconds: 6 s of file plus the 90 s offset gives 96.
    EXPECT_NEAR(double(duration->count()) / 1e6, 96.0, 0.2);
    EXPECT_TRUE(states.contains(ProcessingState::loading));
    // mpv may still settle its own start-up seek (shown as buffering).
    EXPECT_TRUE(waitUntil([&] { return deck.processingState() == ProcessingState::ready; }, kLong));
    runTask(deck.play(), kLong);
    // Over 91 s means that more than one second has played. A position without the offset would
    // stop near 6 s and let the wait run out.
    ASSERT_TRUE(waitUntil([&] { return deck.playbackEvent().updatePosition > 91s; }, kLong));
    // Even at the end of the file the position is about 96 s, while an offset added twice would
    // give more than 180 s.
    EXPECT_LT(deck.position(), 97s);
    EXPECT_NEAR(double(deck.duration().value_or(Micros(0)).count()) / 1e6, 96.0, 0.2);
    runTask(deck.dispose(), kLong);
}

TEST_F(DeckOnMpvTest, ThreeSourcesPlayToCompletion)
{
    QList<std::shared_ptr<AudioSource>> list;
    // Different suffixes make the hand-over from one item to the next cross file types, and 0.8 s
    // apiece keeps the run short.
    for (const char* name : {"1.wav", "2.flac", "3.mp3"}) {
        list << AudioSource::uri(QUrl::fromLocalFile(audio_.make(QString::fromLatin1(name), 0.8, {QStringLiteral("sine"), QStringLiteral("500")})));
    }
    AudioPlayer deck(std::nullopt, &backend_);
    QList<PositionDiscontinuity> advances;
    QObject::connect(&deck, &AudioPlayer::positionDiscontinuity, &deck, [&](const PositionDiscontinuity& d) {
        // The signal carries other reasons too, so the list takes just the advances that playback
        // made by itself.
        if (d.reason == PositionDiscontinuityReason::autoAdvance) {
            advances << d;
        }
    });
    runTask(deck.setAudioSources(list), kLong);
    runTask(deck.play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return deck.processingState() == ProcessingState::completed; }, kLong));
    EXPECT_EQ(deck.currentIndex(), 2);
    // Three items have two borders, 0 to 1 and 1 to 2. The end of the last item is completion, not
    // an advance.
    EXPECT_EQ(advances.size(), 2);
    runTask(deck.dispose(), kLong);
    // The back end's own count shows that disposing the deck gave its player back.
    EXPECT_EQ(backend_.playerCount(), 0);
}

TEST_F(DeckOnMpvTest, RemovingAnEarlierItemWhileALaterOnePlaysIsNoTrackChange)
{
    QList<std::shared_ptr<AudioSource>> list;
    for (int i = 0; i < 4; ++i) {
        list << AudioSource::uri(QUrl::fromLocalFile(
            audio_.make(QStringLiteral("%1.wav").arg(i), 8.0, {QStringLiteral("sine"), QStringLiteral("440")})));
    }
    AudioPlayer deck(std::nullopt, &backend_);
    QList<PositionDiscontinuity> advances;
    QObject::connect(&deck, &AudioPlayer::positionDiscontinuity, &deck, [&](const PositionDiscontinuity& d) {
        if (d.reason == PositionDiscontinuityReason::autoAdvance) {
            advances << d;
        }
    });
    // Starting at index 2 of four leaves an item to remove before the playing one and another
    // after it that could be mistaken for it.
    runTask(deck.setAudioSources(list, 2), kLong);
    runTask(deck.play(), kLong);
    // Index and position both come from the playback event, so the wait ends on a report of item 2
    // actually playing. With 8 s of audio there is time for the checks before a real advance.
    ASSERT_TRUE(waitUntil([&] {
        return deck.playbackEvent().currentIndex == 2 && deck.playbackEvent().updatePosition > 300ms;
    }, kLong));
    // Whatever start-up produced is dropped, so that a later entry can be blamed on the removal.
    advances.clear();
    runTask(deck.removeAudioSourceAt(0), kLong);
    ASSERT_TRUE(waitUntil([&] { return deck.playbackEvent().currentIndex == 1; }, kLong));
    // Let mpv report a few positions of the same item at its new index.
    const QDateTime seen = deck.playbackEvent().updateTime;
    // A report must arrive that is stamped more than 500 ms after the one seen, and not in the
    // future. A false track change that comes with a later report is thus caught as well.
    ASSERT_TRUE(waitUntil([&] { return deck.playbackEvent().updateTime.msecsTo(QDateTime::currentDateTime()) >= 0
                                       && seen.msecsTo(deck.playbackEvent().updateTime) > 500; }, kLong));
    EXPECT_EQ(deck.playbackEvent().currentIndex, 1);
    // The comparison is by pointer: the source that was at 2 is now at 1.
    EXPECT_EQ(deck.sequence().at(1), list.at(2));
    EXPECT_TRUE(advances.isEmpty()) << "reported a track change from index " << advances.value(0).previousEvent.currentIndex.value_or(-1)
                                    << " to " << advances.value(0).event.currentIndex.value_or(-1);
    runTask(deck.dispose(), kLong);
}

TEST_F(DeckOnMpvTest, StoppingDuringALoadInterruptsItAndFreesThePlayer)
{
    const QString file = audio_.make(QStringLiteral("short.wav"), 2.0, {QStringLiteral("sine"), QStringLiteral("440")});
    AudioPlayer deck(std::nullopt, &backend_);
    // The shared task runs on while the test goes ahead, and its outcome can still be read after
    // the stop.
    auto loading = share(deck.setAudioSources({AudioSource::uri(QUrl::fromLocalFile(file))}));
    // The player is released while its load still waits for mpv.
    ASSERT_TRUE(waitUntil([&] { return backend_.playerCount() == 1; }, kLong));
    runTask(deck.stop(), kLong);
    // Checked without polling: the player must be gone by the time stop returns.
    EXPECT_EQ(backend_.playerCount(), 0);
    // The waiting caller gets the interruption type, which lets it tell a stop from a file that
    // failed to open.
    EXPECT_THROW(runTask(loading.wait(), kLong), PlayerInterruptedException);
    EXPECT_EQ(deck.processingState(), ProcessingState::idle);
    runTask(deck.dispose(), kLong);
}

TEST_F(DeckOnMpvTest, MissingFileSurfacesAsAPlayerError)
{
    AudioPlayer deck(std::nullopt, &backend_);
    QList<PlayerException> errors;
    QObject::connect(&deck, &AudioPlayer::errorOccurred, &deck, [&](const PlayerException& e) { errors << e; });
    // The path is taken without making a file there, so mpv has nothing to open.
    auto source = AudioSource::uri(QUrl::fromLocalFile(audio_.path(QStringLiteral("gone.mp3"))));
    EXPECT_ANY_THROW(runTask(deck.setAudioSources({source}), kLong));
    // The failure shows twice, as the exception of the load and as a signal, and the signal may
    // come after the exception.
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, kLong));
    EXPECT_EQ(errors.first().code(), 1);
    // The deck leaves the failed player in a step of its own, hence a wait instead of a direct
    // check.
    EXPECT_TRUE(waitUntil([&] { return !deck.isActive(); }, kLong));
    EXPECT_EQ(deck.processingState(), ProcessingState::idle);
    runTask(deck.dispose(), kLong);
}

// A playing file replaced by an address nobody answers: the load fails with
// the address, and is not taken for started by the end of the file before.
TEST_F(DeckOnMpvTest, APlayingFileReplacedByAnUnreachableAddressFailsTheLoad)
{
    const QString file = audio_.make(QStringLiteral("song.flac"), 10.0, {QStringLiteral("sine"), QStringLiteral("440")});
    AudioPlayer deck(std::nullopt, &backend_);
    runTask(deck.setAudioSources({AudioSource::uri(QUrl::fromLocalFile(file))}), kLong);
    runTask(deck.play(), kLong);
    // The first file has to be really playing, so that its end falls into the load that replaces
    // it.
    ASSERT_TRUE(waitUntil([&] { return deck.playbackEvent().updatePosition > 300ms; }, kLong));
    QTcpServer probe;
    // Port 0 lets the system choose a free port. Once the probe is closed nothing listens there,
    // so a connection is refused at once and does not have to time out.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl refused(QStringLiteral("http://127.0.0.1:%1/stream").arg(probe.serverPort()));
    probe.close();
    QList<PlayerException> errors;
    QObject::connect(&deck, &AudioPlayer::errorOccurred, &deck, [&](const PlayerException& e) { errors << e; });

    EXPECT_ANY_THROW(runTask(deck.setAudioSources({AudioSource::uri(refused)}), kLong));
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, kLong));
    EXPECT_EQ(deck.processingState(), ProcessingState::idle);
    runTask(deck.dispose(), kLong);
}

} // namespace
} // namespace tarlo

namespace tarlo {
namespace {

using namespace tarlo::test;

// Bytes the application produces itself, served by range.
class MemoryStreamSource : public StreamAudioSource {
public:
    explicit MemoryStreamSource(QByteArray bytes)
        : bytes_(std::move(bytes))
    {
    }
    int requests = 0;
    bool released = false;

    // Answers with the bytes from start up to, but not including, end. A missing start means 0 and
    // a missing end the whole length. With 200000 bytes and a start of 100000, contentLength is
    // 100000, sent as chunks of 65536 and 34464.
    QCoro::Task<StreamAudioResponse> request(std::optional<qint64> start, std::optional<qint64> end, Completer<Unit>) override
    {
        ++requests;
        const qint64 from = start.value_or(0);
        // An end past the data is cut to its size, so that the length does not promise bytes that
        // are not there.
        const qint64 to = std::min<qint64>(end.value_or(bytes_.size()), bytes_.size());
        StreamAudioResponse r;
        r.rangeRequestsSupported = true;
        r.sourceLength = bytes_.size();
        // The offset stays empty when no start was asked for, which keeps a full answer apart from
        // a range that begins at 0.
        r.offset = start ? std::optional<qint64>(from) : std::nullopt;
        r.contentLength = to - from;
        r.contentType = QStringLiteral("audio/wav");
        QList<QByteArray> chunks;
        for (qint64 at = from; at < to; at += 65536) {
            chunks << bytes_.mid(at, std::min<qint64>(65536, to - at));
        }
        r.stream = std::make_shared<BufferedByteStream>(chunks);
        co_return r;
    }
    void release() override { released = true; }

private:
    QByteArray bytes_;
};

TEST_F(DeckOnMpvTest, StreamSourcePlaysThroughTheLoopbackProxy)
{
    QFile f(audio_.make(QStringLiteral("made.wav"), 1.5, {QStringLiteral("sine"), QStringLiteral("700")}));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The deck gets the bytes and never the file's path, so what mpv plays must have come through
    // request().
    auto stream = std::make_shared<MemoryStreamSource>(f.readAll());
    AudioPlayer deck(std::nullopt, &backend_);
    QList<std::shared_ptr<AudioSource>> list{stream};
    const auto duration = runTask(deck.setAudioSources(list), kLong);
    ASSERT_TRUE(duration.has_value());
    EXPECT_NEAR(double(duration->count()) / 1e6, 1.5, 0.1);
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(stream->proxyUri.has_value());
    EXPECT_EQ(stream->proxyUri->host(), QStringLiteral("127.0.0.1"));
    // A lower bound, as the player may fetch the data in several ranges.
    EXPECT_GE(stream->requests, 1);
    runTask(deck.play(), kLong);
    ASSERT_TRUE(waitUntil([&] { return deck.processingState() == ProcessingState::completed; }, kLong));
    // Leaving the playlist releases it.
    runTask(deck.removeAudioSourceAt(0), kLong);
    EXPECT_TRUE(stream->released);
    runTask(deck.dispose(), kLong);
}

} // namespace
} // namespace tarlo
