// The resident size of the real program, walked offscreen by its UI script
// (TARLO_DEV_SCRIPT) as a listener walks it against a generated supysonic
// library: idle at the sign-in screen with an empty library, then signed in
// at home after the first library build, after opening and closing each
// library page and the album, artist and genre pages, after 50 searches,
// after 20 songs played, and after the pages once more. Each size is the
// program's own reading at a `mark` step, once the screen before it has
// settled; each line sets it against the size after sign-in, and the size
// after sign-in against the empty-library idle.
//
//   scripts/make-bench-library ~/.cache/tarlo-bench/library-24000 24000
//   TARLO_BENCH_LIBRARY=~/.cache/tarlo-bench/library-24000
//     tests/support/with_keyring_session.sh build/bench/memory_use_bench
//
// It needs a private session bus with a keyring (sign-in stores the
// password there) and TARLO_BENCH_LIBRARY; without either it prints why and
// stops. Supysonic's scan of the library is kept under TARLO_BENCH_CACHE.
// TARLO_BENCH_HEAPTRACK=<file> runs the program under heaptrack, its record
// written to <file>.
#include "bench_library_server.h"
#include "bench_ratio.h"

#include "api/subsonic_api_client.h"
#include "routing/app_routes.h"
#include "support/task_runner.h"
#include "tests/app/routed_screens.h"
#include "tests/app/tarlo_process.h"
#include "utils/genre_key.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace tarlo {
namespace {

using namespace std::chrono_literals;

constexpr int kSearches = 50;
constexpr int kSongs = 20;

// The library pages, and the detail pages a listener opens from them.
QList<test::RoutedScreen> pagesOf(const QString& album, const QString& artist, const QString& genre)
{
    QList<test::RoutedScreen> pages;
    for (const test::RoutedScreen& screen : test::routedScreens(album, artist, genre)) {
        if (screen.location.startsWith(QLatin1String("/library")) || screen.location == albumLocation(album)
            || screen.location == artistLocation(artist) || screen.location == genreLocation(genre)) {
            pages.append(screen);
        }
    }
    return pages;
}

struct Library {
    QList<test::RoutedScreen> pages;
    // Albums in the server's alphabetical order with their songs in the
    // album page's order, as many as make up kSongs songs.
    QList<Album> albums;
    QStringList queries;
};

Library libraryOf(const test::SupysonicServer& server)
{
    SubsonicApiClient client({server.username(), server.password(), kDefaultSubsonicApiVersion,
                              SubsonicAuthType::legacyPassword},
                             server.baseUrl().toString());
    Library library;
    const QList<Album> albums = test::runTask(client.getAlbumList2(QStringLiteral("alphabeticalByName"), 50), 60s);
    int songs = 0;
    for (const Album& listed : albums) {
        Album album = test::runTask(client.getAlbum(listed.id), 60s);
        std::stable_sort(album.songs.begin(), album.songs.end(), [](const Song& a, const Song& b) {
            return std::pair(a.discNumber.value_or(0), a.track.value_or(0))
                   < std::pair(b.discNumber.value_or(0), b.track.value_or(0));
        });
        for (const Song& song : album.songs) {
            if (library.queries.size() < kSearches) {
                library.queries.append(song.title);
            }
        }
        if (songs < kSongs && !album.songs.isEmpty()) {
            songs += int(album.songs.size());
            library.albums.append(album);
        }
        if (songs >= kSongs && library.queries.size() >= kSearches) {
            break;
        }
    }
    const QList<Artist> artists = test::runTask(client.getArtists(), 60s);
    const QStringList genres = library.albums.isEmpty() ? QStringList() : library.albums.first().songs.first().genres;
    const QString genre = genres.isEmpty() ? QString() : genreKeyOf(genres.first());
    if (!albums.isEmpty() && !artists.isEmpty()) {
        library.pages = pagesOf(albums.first().id, artists.first().id, genre);
    }
    return library;
}

void openAndClose(QStringList& lines, const QList<test::RoutedScreen>& pages, const QString& markSuffix)
{
    for (const test::RoutedScreen& page : pages) {
        lines << QStringLiteral("go ") + page.location << QStringLiteral("wait ") + QLatin1String(page.shown)
              << QStringLiteral("go /") << QStringLiteral("wait homeScreen")
              << QStringLiteral("mark ") + QLatin1String(page.shown) + markSuffix;
    }
}

QString memoryScript(const test::SupysonicServer& server, const Library& library)
{
    QStringList lines{QStringLiteral("wait loginScreen"), QStringLiteral("gone appBootstrapOverlay"),
                      QStringLiteral("mark empty library idle")};
    lines << test::signInScriptLines(server.baseUrl().toString(), server.username(), server.password())
          << QStringLiteral("mark signed in");
    openAndClose(lines, library.pages, QString());
    lines << QStringLiteral("go /search") << QStringLiteral("wait searchScreen");
    for (int i = 0; i < kSearches; ++i) {
        lines << QStringLiteral("type searchField ") + library.queries.at(i % library.queries.size())
              << QStringLiteral("wait searchResultList") << QStringLiteral("click searchClear")
              << QStringLiteral("gone searchResultList");
    }
    lines << QStringLiteral("go /") << QStringLiteral("wait homeScreen") << QStringLiteral("mark 50 searches");
    int played = 0;
    for (int round = 0; played < kSongs; ++round) {
        const Album& album = library.albums.at(round % library.albums.size());
        lines << QStringLiteral("go ") + albumLocation(album.id) << QStringLiteral("wait albumTrack0")
              << QStringLiteral("click albumPlay") << QStringLiteral("text desktopPlayerTitle ") + album.songs.first().title;
        ++played;
        for (qsizetype i = 1; i < album.songs.size() && played < kSongs; ++i, ++played) {
            lines << QStringLiteral("click desktopPlayerNextButton")
                  << QStringLiteral("text desktopPlayerTitle ") + album.songs.at(i).title;
        }
    }
    lines << QStringLiteral("go /") << QStringLiteral("wait homeScreen") << QStringLiteral("mark 20 songs");
    openAndClose(lines, library.pages, QStringLiteral(" again"));
    return lines.join(u'\n') + u'\n';
}

struct Mark {
    QString label;
    double residentMiB = 0;
    double anonymousMiB = 0;
    // The allocator's blocks in use and the free ones it keeps.
    double heapUsedMiB = 0;
    double heapFreeMiB = 0;
};

QList<Mark> marksIn(const QString& output)
{
    static const QRegularExpression line(
        QStringLiteral("Script: memory at (.+): VmRSS (\\d+) kB, RssAnon (\\d+) kB.*?"
                       "(?:HeapUsed (\\d+) kB, HeapFree (\\d+) kB)?$"),
        QRegularExpression::MultilineOption);
    QList<Mark> marks;
    for (auto it = line.globalMatch(output); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        marks.append({match.captured(1), match.captured(2).toDouble() / 1024, match.captured(3).toDouble() / 1024,
                      match.captured(4).toDouble() / 1024, match.captured(5).toDouble() / 1024});
    }
    return marks;
}

int runBench()
{
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("skipped: no session bus (run it under tests/support/with_keyring_session.sh)\n");
        return 0;
    }
    const QString libraryFolder = qEnvironmentVariable("TARLO_BENCH_LIBRARY");
    if (libraryFolder.isEmpty()) {
        std::printf("skipped: TARLO_BENCH_LIBRARY is not set (scripts/make-bench-library makes one)\n");
        return 0;
    }
    QString error;
    const std::unique_ptr<test::SupysonicServer> server = bench::serveLibrary(libraryFolder, 4, &error);
    if (!server) {
        std::fprintf(stderr, "supysonic did not start: %s\n", qPrintable(error));
        return 1;
    }
    const Library library = libraryOf(*server);
    if (library.pages.isEmpty() || library.albums.isEmpty() || library.queries.isEmpty()) {
        std::fprintf(stderr, "the server's library is empty\n");
        return 1;
    }

    test::TarloProcess tarlo;
    const QString script = tarlo.base() + QStringLiteral("/memory.txt");
    {
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly)) {
            return 1;
        }
        file.write(memoryScript(*server, library).toUtf8());
    }
    tarlo.env().insert(QStringLiteral("TARLO_DEV_SCRIPT"), script);
    const QString heaptrack = qEnvironmentVariable("TARLO_BENCH_HEAPTRACK");
    if (!heaptrack.isEmpty()) {
        tarlo.setProgram(QStringLiteral("heaptrack"), {QStringLiteral("-o"), heaptrack, tarlo.program()});
    }
    // No sound card: ALSA's default device takes the samples and drops them.
    {
        QFile asoundrc(tarlo.home() + QStringLiteral("/.asoundrc"));
        if (!asoundrc.open(QIODevice::WriteOnly) || asoundrc.write("pcm.!default { type null }\n") < 0) {
            return 1;
        }
    }
    if (!tarlo.start()) {
        std::fprintf(stderr, "tarlo did not start\n");
        return 1;
    }
    // The script's lines as they come (on stderr, to follow the walk), and
    // its last 200 lines for a walk that did not finish.
    QProcess& process = tarlo.process();
    QString partial;
    QStringList scriptLines;
    QStringList recent;
    bool walked = false;
    bool ended = false;
    QElapsedTimer guard;
    guard.start();
    while (!ended && process.state() != QProcess::NotRunning && guard.elapsed() < 1'800'000) {
        process.waitForReadyRead(1000);
        partial += QString::fromUtf8(process.readAll());
        const qsizetype end = partial.lastIndexOf(u'\n');
        if (end < 0) {
            continue;
        }
        for (const QString& line : partial.left(end).split(u'\n')) {
            recent.append(line);
            if (line.contains(QLatin1String("Script: "))) {
                scriptLines.append(line);
                std::fprintf(stderr, "%s\n", qPrintable(line));
                walked = walked || line.contains(QLatin1String("Script: finished"));
                ended = ended || walked || line.contains(QLatin1String("Script: step"));
            }
        }
        if (recent.size() > 200) {
            recent = recent.mid(recent.size() - 200);
        }
        partial = partial.mid(end + 1);
    }
    const QList<Mark> marks = marksIn(scriptLines.join(u'\n'));
    tarlo.terminate(60s);
    if (!walked) {
        std::fprintf(stderr, "the walk did not finish:\n%s\n", qPrintable(recent.join(u'\n')));
        return 1;
    }

    const auto at = [&](const QString& label) {
        return std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.label == label; });
    };
    const auto idle = at(QStringLiteral("empty library idle"));
    const auto signedIn = at(QStringLiteral("signed in"));
    if (idle == marks.end() || signedIn == marks.end()) {
        std::fprintf(stderr, "no sizes in the log\n");
        return 1;
    }
    for (const Mark& mark : marks) {
        // Free heap blocks may be resident or given back, so what is not in
        // use by the heap's blocks is printed as one figure.
        std::printf("at %s: resident %.1f MiB, anonymous %.1f MiB (heap blocks in use %.1f, heap free %.1f, "
                    "anonymous besides the blocks in use %.1f)\n",
                    qPrintable(mark.label), mark.residentMiB, mark.anonymousMiB, mark.heapUsedMiB, mark.heapFreeMiB,
                    mark.anonymousMiB - mark.heapUsedMiB);
    }
    bench::RatioLine first;
    first.addFigure(signedIn->residentMiB);
    first.addFloor(idle->residentMiB);
    first.print("resident size signed in at home vs the empty-library idle", "MiB");
    double highest = 0;
    for (auto mark = std::next(signedIn); mark != marks.end(); ++mark) {
        bench::RatioLine line;
        line.addFigure(mark->residentMiB);
        line.addFloor(signedIn->residentMiB);
        line.print(qPrintable(QStringLiteral("resident size after %1 vs signed in").arg(mark->label)), "MiB");
        highest = std::max(highest, mark->residentMiB);
    }
    bench::RatioLine peak;
    peak.addFigure(highest);
    peak.addFloor(idle->residentMiB);
    peak.print("highest resident size after use vs the empty-library idle", "MiB");
    return 0;
}

} // namespace
} // namespace tarlo

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return tarlo::runBench();
}
