// The Radio page in the real shell over the graph's engine on libmpv (null
// output): a tap on a station's card plays the loopback stream, a second tap
// on the same card stops it.

#include "tarlo_app_fixture.h"
#include "theme/icon_set.h"
#include "audio/audio_test_support.h"
#include "database/tarlo_database.h"
#include "providers/playback_state_cells.h"
#include "support/icy_station.h"

#include <QFile>
#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

constexpr auto kLong = 45s;

class LibraryRadioPlayback : public TarloAppWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        openShell(Engine::readyAtOnce);
        quickWindow_->resize(1280, 800);
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    }
    void TearDown() override
    {
        TarloAppWindow::TearDown();
        MpvAudioBackend::setTestAudioOutput({});
    }
    Micros position() const { return graph_->playbackState().playbackPosition().latest().value_or(Micros(0)); }
    bool playing() const { return graph_->playbackState().playerState().value().playing; }
    std::optional<QString> currentStation() const { return graph_->playbackState().currentRadioStationId().value(); }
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
    test::IcyStation station(file.readAll(), QStringLiteral("Loopback Tune"));
    runTask(graph_->database().execute(
        QStringLiteral("INSERT INTO local_radio_stations (id, name, stream_url) VALUES ('local:loop', 'Loopback FM', ?)"),
        {station.url()}));

    state_->router()->go(QStringLiteral("/library?section=radio"));
    ASSERT_TRUE(waitUntil([&] { return shown("libraryScreen"); }));
    const char* card = "radioStation-local:loop";
    const char* button = "radioStationPlay-local:loop";
    ASSERT_TRUE(waitUntil([&] { return shown(card); }));
    EXPECT_EQ(findAnywhere(button)->property("text").toString(), IconSet::glyph(QStringLiteral("play_arrow")));

    // The first tap: mpv fetches the stream and its position moves.
    tap(card);
    ASSERT_TRUE(waitUntil([&] { return currentStation() == QStringLiteral("local:loop") && playing(); }, kLong));
    EXPECT_GE(station.connections(), 1);
    const Micros startedAt = position();
    ASSERT_TRUE(waitUntil([&] { return position() > startedAt; }, kLong)) << "the stream plays";
    EXPECT_TRUE(waitUntil([&] { return findAnywhere(button)->property("text").toString() == IconSet::glyph(QStringLiteral("stop")); }))
        << "the card shows the playing station";

    // The second tap on the same card stops it rather than restarting it.
    const int connectionsBefore = station.connections();
    tap(card);
    ASSERT_TRUE(waitUntil([&] { return !playing() && !currentStation(); }, kLong));
    EXPECT_TRUE(waitUntil([&] { return findAnywhere(button)->property("text").toString() == IconSet::glyph(QStringLiteral("play_arrow")); }));
    EXPECT_EQ(station.connections(), connectionsBefore) << "a stop opens no new stream";
}

} // namespace
} // namespace tarlo
