// The Mini Player over the graph's engine on libmpv (null output) with a
// downloaded song playing: what its settings sheet opens leaves the
// transport alone.

#include "tarlo_app_fixture.h"
#include "audio/audio_test_support.h"
#include "providers/downloaded_tone.h"
#include "providers/playback_state_cells.h"
#include "providers/queue_cells.h"

#include <QTest>

namespace tarlo {
namespace {

using namespace std::chrono_literals;
using test::Engine;
using test::runTask;
using test::TarloAppWindow;
using test::waitUntil;

// For waits that depend on real audio work: starting the engine, beginning a song and moving
// through it. Waits on the interface alone keep waitUntil's default.
constexpr auto kLong = 45s;

// Opens the app's shell and brings the real audio engine up before the test body runs, so a test
// can play a song at once and read its progress from the graph's playback state.
class MiniPlayerSheet : public TarloAppWindow {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(test::prepareLibmpv()) << "libmpv could not be loaded";
        // The override is static, so it is set before the engine starts and cleared again in
        // TearDown, or it would carry over into later tests in the same process.
        MpvAudioBackend::setTestAudioOutput({{QStringLiteral("ao"), QStringLiteral("null")}});
        openShell(Engine::readyAtOnce);
        // A fatal failure inside openShell() ends only that call; without this check the lines
        // below would use a graph that may not exist.
        if (HasFatalFailure()) {
            return;
        }
        graph_->audioBootstrap().ensureStarted();
        ASSERT_TRUE(waitUntil([&] { return graph_->audioBootstrap().state().isReadyWithHandler(); }, kLong))
            << graph_->audioBootstrap().state().message.value_or(QString()).toStdString();
    }
    void TearDown() override
    {
        TarloAppWindow::TearDown();
        MpvAudioBackend::setTestAudioOutput({});
    }
    // Counts as zero until a first position is reported, so a wait for progress simply keeps
    // polling.
    Micros position() const { return graph_->playbackState().playbackPosition().latest().value_or(Micros(0)); }
    bool playing() const { return graph_->playbackState().playerState().value().playing; }
    // Once laid out inside the window.
    void tap(const char* name)
    {
        // An item can be visible before it has its final place. The rectangle starts at 0, so in a
        // window 720 wide an x of 719 is inside and 720 is not.
        const QRect inside(QPoint(0, 0), quickWindow_->size());
        ASSERT_TRUE(waitUntil([&] { return shown(name) && inside.contains(centreOf(name)); })) << "not shown: " << name;
        QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, centreOf(name));
    }

    test::GeneratedAudio audio_;
};

TEST_F(MiniPlayerSheet, LyricsFromTheSettingsSheetOpenTheLyricsAndPlaybackGoesOn)
{
    const QString song = test::addDownloadedTone(*graph_, audio_, QStringLiteral("s1"), 60);
    runTask(graph_->queue().controller().playSongIds({song}, {}), kLong);
    // The playing flag alone could be set before any sound is decoded; a position past 300 ms
    // shows that the song really moves.
    ASSERT_TRUE(waitUntil([&] { return playing() && position() > 300ms; }, kLong)) << "the song plays";
    DesktopWindowController& controller = *window_->controller();
    controller.setMiniPlayerActive(true);
    ASSERT_TRUE(waitUntil([&] { return controller.mode() == DesktopWindowMode::miniPlayer; }));
    quickWindow_->resize(720, 405);
    ASSERT_TRUE(waitUntil([&] { return shown("desktopMiniPlayerNowPlaying"); }));

    // The row is pressed on its label, where the artwork lies under the
    // settings panel once the panel has risen.
    tap("nowPlayingSettingsAction");
    QQuickItem* artwork = nullptr;
    for (QQuickItem* item : quickWindow_->contentItem()->findChildren<QQuickItem*>()) {
        if (item->objectName().startsWith(QLatin1String("compact-wide-cover-")) && item->isVisible()) {
            artwork = item;
        }
    }
    ASSERT_NE(artwork, nullptr);
    // contains() expects the item's own coordinates, hence the mapping from the scene first.
    auto overArtwork = [&](const QPoint& point) { return artwork->contains(artwork->mapFromScene(point)); };
    QPoint label;
    ASSERT_TRUE(waitUntil([&] {
        QQuickItem* row = find("nowPlayingSetting-lyrics");
        if (!row || !row->isVisible()) {
            return false;
        }
        // Worked out anew on each poll, because the row moves while the panel rises. The wait ends
        // with the point that met the condition, and that point is clicked: a row 48 high at scene
        // (0, 300) gives (44, 324).
        label = row->mapToScene(QPointF(44, row->height() / 2)).toPoint();
        return overArtwork(label);
    })) << "the artwork lies under the row's label";
    QTest::mouseClick(quickWindow_, Qt::LeftButton, {}, label);
    ASSERT_TRUE(waitUntil([&] { return shown("nowPlayingFullscreenLyrics"); })) << "the lyrics open";
    // Progress is measured from the moment the lyrics are open: if that is at 2.0 s, the position
    // must pass 2.5 s. A paused song would stay put and time out.
    const Micros opened = position();
    EXPECT_TRUE(waitUntil([&] { return position() > opened + 500ms; }, kLong)) << "the song goes on";
    EXPECT_TRUE(playing());
}

} // namespace
} // namespace tarlo
