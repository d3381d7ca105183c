// Queueing a whole artist while offline: an artist of 300 albums and 3,000
// songs, every album complete in the mirror and every song downloaded (a
// small file inside the download root), resolved by the graph's resolver
// with the network policy offline. Figures, each the median of five runs:
// - one offline publish: from the start until the first selection is
//   handed over (the artist's songs read, then one batched read of their
//   downloads and a check of each stored path inside its root);
// - the whole resolution, to its last selection;
// - the offline check alone (the batched read and the path checks);
// each next to the bare read of the 3,000 songs by id (getSongsByIds).
#include "bench_ratio.h"
#include "screen_bench_graph.h"
#include "database/daos/library_dao.h"
#include "database/rules/album_artist_index_rules.h"
#include "database/tarlo_database.h"
#include "features/downloads/data/download_service.h"
#include "features/library/data/artist_playback_resolver.h"
#include "providers/app_graph.h"
#include "providers/artist_playback_resolver_provider.h"
#include "providers/download_cells.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <memory>

namespace tarlo {
namespace {

constexpr int kAlbums = 300;
constexpr int kSongsPerAlbum = 10;
constexpr int kSongs = kAlbums * kSongsPerAlbum;
constexpr int kRuns = 5;

template <typename T>
T run(QCoro::Task<T> task)
{
    return QCoro::waitFor(std::move(task));
}

struct Timings {
    double firstPublishMs = 0;
    double wholeMs = 0;
    qsizetype songs = 0;
    qsizetype unavailable = 0;
};

QCoro::Task<Timings> resolveOnce(ArtistPlaybackResolver resolver)
{
    Timings timings;
    QElapsedTimer clock;
    clock.start();
    const ArtistPlaybackResolver::OnSelection onSelection =
        [&timings, &clock](ArtistPlaybackSelection selection) -> QCoro::Task<void> {
        if (timings.firstPublishMs == 0) {
            timings.firstPublishMs = double(clock.nsecsElapsed()) / 1e6;
        }
        timings.songs = selection.songs.size();
        timings.unavailable = selection.unavailableSongIds.size();

        co_return;
    };
    co_await resolver.resolve(QStringLiteral("ar-big"), [] { return true; }, nullptr, onSelection);
    timings.wholeMs = double(clock.nsecsElapsed()) / 1e6;
    co_return timings;
}

int runBench()
{
    bench::ScreenBenchGraph benchGraph;
    AppGraph& graph = *benchGraph.graph;
    TarloDatabase& db = graph.database();
    run(db.execute(QStringLiteral("INSERT INTO artists (id, name, album_count) VALUES ('ar-big', 'Big Band', ?)"),
                   {kAlbums}));
    run(db.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO albums (id, name, artist_id, artist_name, year, song_count, songs_hydrated) "
                       "SELECT 'al-' || i, 'Generated Album ' || i, 'ar-big', 'Big Band', 1960 + i % 60, ?, 1 FROM n"),
        {kAlbums, kSongsPerAlbum}));
    run(db.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO songs (id, title, album_id, artist_id, artist_name, album_name, track) "
                       "SELECT 'song-' || i, 'Generated Song Title ' || i, 'al-' || (i / ?), 'ar-big', "
                       "'Big Band', 'Generated Album ' || (i / ?), i % ? + 1 FROM n"),
        {kSongs, kSongsPerAlbum, kSongsPerAlbum, kSongsPerAlbum}));
    run(db.write([](Connection& connection) { refreshAlbumArtistIndex(connection); }));

    // Every song downloaded: a file of its own inside the download root.
    // The download service's start-up recovery (which sweeps and moves
    // files of the root) is over before they are laid down.
    DownloadService& downloads = graph.downloads().downloadService();
    run(downloads.runStartupRecovery());
    const QString root = downloads.resolveDownloadRoot();
    QDir().mkpath(root);
    run(db.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ?) "
                       "INSERT INTO cached_tracks (song_id, file_path, file_size, format, last_accessed_at, "
                       "cache_type, download_status) "
                       "SELECT 'song-' || i, ? || '/song-' || i || '.mp3', 1, 'mp3', 10, 'permanent', 'complete' "
                       "FROM n"),
        {kSongs, root}));
    QStringList ids;
    for (int i = 0; i < kSongs; ++i) {
        QFile file(root + QStringLiteral("/song-%1.mp3").arg(i));
        if (!file.open(QIODevice::WriteOnly) || file.write("x", 1) != 1) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        ids.append(QStringLiteral("song-%1").arg(i));
    }

    ArtistPlaybackResolver resolver = artistPlaybackResolverOf(graph);
    resolver.isOffline = [] { return true; };
    resolver.canSync = [] { return false; };
    LibraryDao dao(db);
    const auto bare = [&]() -> double {
        QElapsedTimer clock;
        clock.start();
        const QList<SongsTableData> rows = run(dao.getSongsByIds(ids));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (rows.size() != kSongs) {
            std::fprintf(stderr, "bare read gave %lld songs\n", static_cast<long long>(rows.size()));
            std::exit(1);
        }
        return ms;
    };

    // First uses (statements prepared, pages read in) are not what is measured.
    run(resolveOnce(resolver));
    bare();

    const QList<SongsTableData> songs = run(dao.getSongsByIds(ids));
    const auto offlineCheck = [&]() -> double {
        QElapsedTimer clock;
        clock.start();
        const QSet<QString> playable = run(resolver.playableOffline(songs));
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        if (playable.size() != kSongs) {
            std::fprintf(stderr, "%lld songs playable offline\n", static_cast<long long>(playable.size()));
            std::exit(1);
        }
        return ms;
    };

    bench::RatioLine publish;
    bench::RatioLine whole;
    bench::RatioLine check;
    for (int i = 0; i < kRuns; ++i) {
        const Timings ours = run(resolveOnce(resolver));
        const double floor = bare();
        const double checkMs = offlineCheck();
        if (ours.songs != kSongs || ours.unavailable != 0) {

            std::fprintf(stderr, "selection of %lld songs, %lld unavailable\n", static_cast<long long>(ours.songs),
                         static_cast<long long>(ours.unavailable));
            return 1;
        }
        std::printf("run %d: first publish %.1f ms, whole %.1f ms, offline check %.1f ms (bare getSongsByIds "
                    "%.1f ms)\n",
                    i, ours.firstPublishMs, ours.wholeMs, checkMs, floor);
        std::fflush(stdout);
        publish.addFigure(ours.firstPublishMs);
        publish.addFloor(floor);
        whole.addFigure(ours.wholeMs);
        whole.addFloor(floor);
        check.addFigure(checkMs);
        check.addFloor(floor);
    }
    publish.print("artist playback one offline publish of 3,000 songs", "ms");
    whole.print("artist playback whole offline resolution of 300 albums", "ms");
    check.print("artist playback offline check of 3,000 songs (one batched read, paths checked)", "ms");

    run(graph.dispose());
    benchGraph.graph.reset();
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    return tarlo::runBench();
}
