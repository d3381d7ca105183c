// The Radio page in the real shell over the graph's engine on libmpv (null
// output): a tap on a station's card plays the loopback stream, a second tap
// on the same card stops it.

#include "tarlo_app_fixture.h"
#include "audio/audio_test_support.h"
#include "providers/downloaded_tone.h"
#include "database/tarlo_database.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"
#include "support/icy_station.h"

#include <QFile>
#include <QTcpServer>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// Stations are written straight into the database, then clicked on the Radio page, and the outcome
// is read from the graph's playback cells and from the QML items. SetUp puts mpv on its null
// output, opens the shell and waits for the audio bootstrap to deliver a handler; TearDown closes
// the shell and lifts the override. Engine state and drawing both change some time after a click,
// so the tests poll with waitUntil. This constant is the longer limit, for waits that depend on
// the engine or a stream.
constexpr auto kLong = 45s;

class LibraryRadioPlayback : public TarloAppWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        // Set before the shell opens, so the engine started below comes up with it and needs no
        // sound device.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 800);
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    }
    void TearDown() override
    {
        // The reverse of SetUp. The override is static and would otherwise carry over into later
        // tests of the same process.
        TarloAppWindow::TearDown();
        MpvAudioBackend::setTestAudioOutput({});
    }
    // Reads as zero until a position has been reported, so a check such as "greater than 300ms"
    // cannot pass early.
    Micros position() const { return graph_->playbackState().playbackPosition().latest().value_or(Micros(0)); }
    bool playing() const { return graph_->playbackState().playerState().value().playing; }
    std::optional<QString> currentStation() const { return graph_->playbackState().currentRadioStationId().value(); }
    // A missing item gives an empty string, so a poll may ask for a text before its item exists.
    QString text(const char* name) const
    {
        QQuickItem* item = findAnywhere(name);
        return item ? item->property("text").toString() : QString();
    }
    void tap(const char* name)
    {
        ASSERT_TRUE(waitUntil([&] { return shown(name); })) << "not shown: " << name;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }

    test::GeneratedAudio audio_;
};

TEST_F(LibraryRadioPlayback, ATapPlaysTheStationAndASecondTapStopsIt)
{
    const QString mp3 = audio_.make(QStringLiteral("radio.mp3"), 20.0, {QStringLiteral("sine"), QStringLiteral("330")});
    ASSERT_FALSE(mp3.isEmpty());
    QFile file(mp3);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Serves the file's bytes from this process and counts connections, which the test uses to
    // tell a stop from a restart.
    test::IcyStation station(file.readAll(), QStringLiteral("Loopback Tune"));
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO local_radio_stations (id, name, stream_url) VALUES ('local:loop', 'Loopback FM', ?)"),
        {station.url()}));

    state_->router()->go(QStringLiteral("/library?section=radio"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryScreen"); }));
    const char* card = "radioStation-local:loop";
    const char* button = "radioStationPlay-local:loop";
    ASSERT_TRUE(waitUntil([&] { return shown(card); }));
    EXPECT_EQ(findAnywhere(button)->property("iconName").toString(), QStringLiteral("play_arrow"));
    EXPECT_EQ(findAnywhere(button)->property("text").toString(), QStringLiteral("Play"));

    // The first tap: mpv fetches the stream and its position moves.
    tap(card);
    // The id tells which station is current and the flag that the player runs; neither proves the
    // other, so both must hold at once.
    ASSERT_TRUE(waitUntil([&] { return currentStation() == QStringLiteral("local:loop") && playing(); }, kLong));
    EXPECT_GE(station.connections(), 1);
    const Micros startedAt = position();
    // Movement past a position taken after playback was reported shows that audio advances, not
    // merely that the flag is set.
    ASSERT_TRUE(waitUntil([&] { return position() > startedAt; }, kLong)) << "the stream plays";
    EXPECT_TRUE(waitUntil([&] { return findAnywhere(button)->property("iconName").toString() == QStringLiteral("stop_circle"); }))
        << "the card shows the playing station";

    // The second tap on the same card stops it rather than restarting it.
    const int connectionsBefore = station.connections();
    tap(card);
    ASSERT_TRUE(waitUntil([&] { return !playing() && !currentStation(); }, kLong));
    EXPECT_TRUE(waitUntil([&] { return findAnywhere(button)->property("iconName").toString() == QStringLiteral("play_arrow"); }));
    // Compared with the count just before the tap rather than with 1, since the player may have
    // connected more than once: 2 before must still be 2 after.
    EXPECT_EQ(station.connections(), connectionsBefore) << "a stop opens no new stream";
}

// A station whose address nobody answers, tapped while a song plays: the
// start fails, the shell says so, the bar and the card leave the station and
// the song comes back, instead of the station shown live while it retries.
TEST_F(LibraryRadioPlayback, AStationThatCannotConnectFailsAndTheQueueComesBack)
{
    const QString song = test::addDownloadedTone(*graph_, audio_, QStringLiteral("s1"), 30);
    // Port 0 lets the system pick a free port. It is read while the socket still listens, and
    // closing the socket then leaves an address that refuses connections.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const QString refused = QStringLiteral("http://127.0.0.1:%1/stream").arg(probe.serverPort());
    probe.close();
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO local_radio_stations (id, name, stream_url) VALUES ('local:dead', 'Dead FM', ?)"),
        {refused}));
    runTask(graph_->queue().controller().playSongIds({song}, {}), kLong);
    // The song has to be under way before the station is tapped, or there would be no queue to
    // come back to.
    ASSERT_TRUE(waitUntil([&] { return playing() && position() > 300ms; }, kLong)) << "the song plays";

    state_->router()->go(QStringLiteral("/library?section=radio"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryScreen"); }));
    tap("radioStation-local:dead");
    ASSERT_TRUE(waitUntil([&] { return text("appNoticeHostText") == QStringLiteral("Radio stream unavailable."); }, kLong))
        << "the shell tells the listener";
    const auto snapshot = [&] { return graph_->playbackState().playerState().value(); };
    // Both the station id has to be cleared and the queue has to hold exactly the one song again.
    ASSERT_TRUE(waitUntil([&] { return !currentStation() && snapshot().queueSongIds == QStringList{song}; }, kLong))
        << "the song is back";
    EXPECT_TRUE(waitUntil([&] { return !shown("desktopProgressLive") && text("desktopPlayerTitle") == QStringLiteral("Tone"); }))
        << "the bar shows the song";
    // Read once without polling: the waits above have already seen the station gone.
    EXPECT_EQ(findAnywhere("radioStationPlay-local:dead")->property("iconName").toString(), QStringLiteral("play_arrow"));
}

} // namespace
} // namespace tarlo
