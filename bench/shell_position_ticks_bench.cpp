// Position ticks at 60 Hz for a while (60 s; TARLO_BENCH_TICK_SECONDS
// changes it) into the real root view with a song playing, next to a bare
// window whose one slider is bound to a value moved at the same rate. It
// prints how often the shell and the player bar were rebuilt (both should
// stay at 0: only the progress row follows ticks) and the p95 frame time of
// each window as one ratio line.

#include "bench_ratio.h"
#include "quick_bench.h"
#include "routing/app_shell_desktop_player_bar.h"
#include "shell_bench.h"

#include <QTimer>

#include <cstdio>

namespace tarlo {
namespace {

using bench::FrameClock;
using bench::tickFor;
using bench::waitFor;

int runBench()
{
    const int seconds = qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS") > 0
        ? qEnvironmentVariableIntValue("TARLO_BENCH_TICK_SECONDS")
        : 60;
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));

    // The shell with a song playing; the thumb crosses the whole slider
    // once during the run.
    bench::PlayingShell app;
    if (!app.open()) {
        return 1;
    }
    AppShellState* shell = app.play(seconds);
    const auto& handler = app.handler;
    waitFor([] { return false; }, 500); // settle the first frames

    int shellRebuilds = 0;
    QObject::connect(shell->playback(), &AppShellPlayback::playbackChanged, [&] { ++shellRebuilds; });
    const int barBuildsBefore = shell->playerBar()->viewBuilds();
    const int progressBefore = shell->playerBar()->progress()->recomputations();
    FrameClock shellFrames(&app.window->window());
    shellFrames.recording = true;
    const int ticks = tickFor(seconds, [&](int n) {
        emit handler->positionChanged(Micros(qint64(n) * 16'667));
    });
    shellFrames.recording = false;
    const int barBuilds = shell->playerBar()->viewBuilds() - barBuildsBefore;
    const int progressUpdates = shell->playerBar()->progress()->recomputations() - progressBefore;

    app.close();

    const double bareP95 = bench::bareSliderP95(seconds);
    if (bareP95 < 0) {
        return 1;
    }

    std::printf("ticks: %d in %d s; shell rebuilds %d, player bar rebuilds %d, progress updates %d\n", ticks,
                seconds, shellRebuilds, barBuilds, progressUpdates);
    std::printf("frames: shell %zu\n", shellFrames.frames.size());
    bench::RatioLine line;
    line.addFigure(shellFrames.p95());
    line.addFloor(bareP95);
    line.print("p95 frame time under position ticks", "ms");
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    return tarlo::bench::runInPrivateHome(argc, argv, tarlo::runBench);
}
