// The first frame of every routed screen in the real root view over a
// library of 3,000 songs on 300 albums by 100 artists: from going to the
// screen's location, from home (or from settings for home itself), until its
// named item shows and a frame is rendered. The shell keeps a page it has
// shown, so a page's first visit is what makes it (in a walk of one shell,
// the screens in the shell's order, as a listener's session goes): each line
// is that visit next to a bare window's first frame (a page of 30 plain Text
// rows) measured just before and just after it (the mean of the two), with
// the median of three later visits after it. Pages that fill in
// from the database show their first state, as a listener sees it (the genre
// page is that of a genre the library does not hold); before each first
// visit the program is left to finish what the last page loads.

#include "bench_ratio.h"
#include "quick_bench.h"
#include "shell_bench.h"
#include "database/tarlo_database.h"
#include "tests/app/routed_screens.h"

#include <QQmlEngine>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace tarlo {
namespace {

using bench::findQuickItem;
using bench::run;
using bench::waitFor;

constexpr int kSongs = 3000;
constexpr int kAlbums = 300;
constexpr int kArtists = 100;
constexpr int kRuns = 3;

void fillLibrary(AppGraph& graph)
{
    TarloDatabase& db = graph.database();
    run(db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                                  "INSERT INTO artists (id, name, album_count) "
                                  "SELECT 'artist-' || i, 'Artist Name ' || i, 3 FROM n"),
                   {kArtists}));
    run(db.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO albums (id, name, artist_id, artist_name, year, recently_added_rank, song_count, "
                       "starred) "
                       "SELECT 'album-' || i, 'Generated Album Title ' || i, 'artist-' || (i % ?), "
                       "'Artist Name ' || (i % ?), 1960 + (i % 60), i, 10, "
                       "CASE WHEN i % 10 = 0 THEN 1700000000000 + i END FROM n"),
        {kAlbums, kArtists, kArtists}));
    run(db.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, album_id, album_name, artist_id, artist_name, track, "
                       "disc_number, duration, play_count, starred) "
                       "SELECT 'song-' || i, 'Generated Song Title ' || i, 'album-' || (i / 10), "
                       "'Generated Album Title ' || (i / 10), 'artist-' || ((i / 10) % ?), "
                       "'Artist Name ' || ((i / 10) % ?), i % 10 + 1, 1, 200, i % 37, "
                       "CASE WHEN i % 20 = 0 THEN 1700000000000 + i END FROM n"),
        {kSongs, kArtists, kArtists}));
}

double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Turns the event loop until the program is quiet (under 10 ms of CPU
// time, every thread, in 100 ms; a page that animates may never be idle),
// at most 2 s, so that what a page still loads after its first frame is not
// counted against the next one.
void settle()
{
    for (int i = 0; i < 20; ++i) {
        const double before = cpuMs();
        waitFor([] { return false; }, 100);
        if (cpuMs() - before < 10) {
            return;
        }
    }
}

bool shown(QQuickWindow& window, const char* name)
{
    QQuickItem* item = findQuickItem(window.contentItem(), QString::fromLatin1(name));
    return item && item->isVisible() && item->width() > 0 && item->height() > 0;
}

const char* kBarePage = R"(
import QtQuick
Window {
    width: 1280; height: 800; visible: true
    Column {
        objectName: "barePage"
        Repeater {
            model: 30
            Text { text: "Plain row " + index; textFormat: Text.PlainText; height: 26 }
        }
    }
})";

double bareFirstFrame(QQmlEngine& engine)
{
    return bench::windowFirstFrameMs(engine, kBarePage, QStringLiteral("barePage"));
}

int runBench()
{
    QQuickWindow::setSceneGraphBackend(QStringLiteral("software"));
    QQmlEngine bareEngine;
    bareFirstFrame(bareEngine); // first use: types compiled, fonts found
    bench::PlayingShell app;
    if (!app.open()) {
        return 1;
    }
    fillLibrary(*app.graph);
    auto* router = app.ui->state().router();
    QQuickWindow& window = app.window->window();
    // Goes to `location` and waits until `name` shows; the time until a
    // frame of it is rendered, or -1.
    const auto visit = [&](const QString& location, const char* name) -> double {
        QElapsedTimer clock;
        clock.start();
        router->go(location);
        if (!waitFor([&] { return shown(window, name); }, 30000)) {
            std::fprintf(stderr, "%s did not show at %s\n", name, qPrintable(location));
            return -1;
        }
        window.grabWindow();
        return double(clock.nsecsElapsed()) / 1e6;
    };

    const QList<test::RoutedScreen> screens = test::routedScreens(
        QStringLiteral("album-0"), QStringLiteral("artist-0"), QStringLiteral("rock"));
    // TARLO_BENCH_ONLY=name walks only the screens whose name contains it.
    const QString only = qEnvironmentVariable("TARLO_BENCH_ONLY");
    for (const test::RoutedScreen& screen : screens) {
        if (!only.isEmpty() && !QString::fromLatin1(screen.shown).contains(only)) {
            continue;
        }
        const bool home = screen.location == QStringLiteral("/");
        const QString from = home ? QStringLiteral("/settings") : QStringLiteral("/");
        const char* fromName = home ? "settingsScreen" : "homeScreen";
        std::vector<double> visits;
        double bare = 0;
        for (int i = 0; i <= kRuns; ++i) {
            if (visit(from, fromName) < 0) {
                return 1;
            }
            if (i == 0) {
                settle();
                bare = bareFirstFrame(bareEngine);
            }
            const double ms = visit(screen.location, screen.shown);
            if (ms < 0) {
                return 1;
            }
            if (i == 0) {
                bare = (bare + bareFirstFrame(bareEngine)) / 2;
            }
            visits.push_back(ms);
        }
        bench::RatioLine line;
        line.addPair(visits.front(), bare);
        visits.erase(visits.begin());
        const std::string label = std::string(screen.shown) + " first frame on its first visit";
        line.print(label.c_str(), "ms",
                   "shown again " + std::to_string(int(bench::median(visits) + 0.5)) + " ms");
        std::fflush(stdout);
    }
    app.close();
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    return tarlo::bench::runInPrivateHome(argc, argv, tarlo::runBench);
}
