// The downloads screen's filter over 20k downloaded songs, one keystroke at
// a time, next to a plain case-insensitive contains loop over the titles.

#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "features/downloads/presentation/download_list_models.h"
#include "features/downloads/presentation/download_screen_texts.h"
#include "utils/search_text.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>

#include <chrono>
#include <random>

namespace {

using Clock = std::chrono::steady_clock;
// The label printed in main says 20k in words of its own, so a change here needs that text changed
// too.
constexpr int kRows = 20000;
// "Sunrise Café", typed one letter after another.
const QStringList kKeystrokes = {QStringLiteral("s"),     QStringLiteral("su"),      QStringLiteral("sun"),
                                 QStringLiteral("sunr"),  QStringLiteral("sunri"),   QStringLiteral("sunris"),
                                 QStringLiteral("sunrise"), QStringLiteral("sunrise "), QStringLiteral("sunrise c"),
                                 QStringLiteral("sunrise ca"), QStringLiteral("sunrise caf"),
                                 QStringLiteral("sunrise café")};

struct Library {
    // The two containers are joined by song id: each row's songId is a key in songs. The plain
    // loop reads the found song without checking for a miss, so a row must not be added without
    // its song.
    QList<tarlo::CachedTracksTableData> rows;
    QHash<QString, tarlo::SongsTableData> songs;
};

const Library& library()
{
    // Built on the first call and shared after that, so both benchmarks search the same data. They
    // call this ahead of their timed loops, which keeps the building out of the figures.
    static const Library made = [] {
        const QStringList words = {QStringLiteral("Sunrise"), QStringLiteral("Café"),  QStringLiteral("Night"),
                                   QStringLiteral("Straße"),  QStringLiteral("Dvořák"), QStringLiteral("(Live)"),
                                   QStringLiteral("Love"),    QStringLiteral("ギター"), QStringLiteral("Remastered")};
        // A fixed seed gives the same titles on every run with the same standard library, so runs
        // can be compared.
        std::mt19937 random(20261229);
        // Both bounds are inclusive, hence the minus one: nine words give picks from 0 to 8.
        std::uniform_int_distribution<int> pick(0, int(words.size()) - 1);
        Library library;
        for (int i = 0; i < kRows; ++i) {
            tarlo::SongsTableData song;
            song.id = QStringLiteral("song-%1").arg(i);
            // The picks are independent, so a word may repeat. "Sunrise" directly before "Café"
            // can fall in two places, with odds of 2 in 81, so the full phrase should match
            // roughly 490 of the 20000 titles.
            song.title = words[pick(random)] + QLatin1Char(' ') + words[pick(random)] + QLatin1Char(' ') + words[pick(random)];
            song.artistName = QStringLiteral("Artist %1 ").arg(i % 700) + words[pick(random)];
            library.songs.insert(song.id, song);
            tarlo::CachedTracksTableData row;
            row.songId = song.id;
            row.filePath = QStringLiteral("/music/%1.flac").arg(i);
            row.fileSize = 30'000'000;
            row.format = QStringLiteral("flac");
            library.rows << row;
        }
        return library;
    }();
    return made;
}

// Shared by both benchmarks: the filter adds the figures, the plain loop adds the floors, and main
// prints them once both have run.
tarlo::bench::RatioLine keystrokes;

// What one keystroke costs the Downloaded tab: the filter and the list's rows.
void BM_DownloadsFilterPerKeystroke(benchmark::State& state)
{
    const Library& data = library();
    tarlo::DownloadedTracksListModel list;
    // Made when the songs change, not per keystroke.
    const tarlo::DownloadFilterIndex index(data.songs);
    qsizetype shown = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const QString& typed : kKeystrokes) {
            // The typed text is normalized inside the timed part because it changes with each
            // keystroke. The result holds positions in data.rows, not song ids.
            const QList<int> indexes = tarlo::downloadRowsMatching(
                tarlo::normalizeSearchText(typed), data.rows, index,
                [](const tarlo::CachedTracksTableData& row) { return std::optional(row.songId); });
            QList<tarlo::CachedTracksTableData> rows;
            rows.reserve(indexes.size());
            for (const int i : indexes) {
                rows << data.rows.at(i);
            }
            list.setRows(std::move(rows), data.songs);
            shown += list.rowCount();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // One iteration types the whole phrase, so 12 keystrokes in 0.06 s would count as 200 per
        // second.
        keystrokes.addFigure(kKeystrokes.size() / seconds);
    }
    benchmark::DoNotOptimize(shown);
    state.counters["ms_per_keystroke"] =
        benchmark::Counter(double(kKeystrokes.size()) * state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DownloadsFilterPerKeystroke)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: each title and artist searched as it stands, no folding.
void BM_PlainContainsPerKeystroke(benchmark::State& state)
{
    const Library& data = library();
    qsizetype shown = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const QString& typed : kKeystrokes) {
            QList<int> indexes;
            for (int i = 0; i < data.rows.size(); ++i) {
                // A reference into the hash, so no song is copied in the timed loop.
                const tarlo::SongsTableData& song = data.songs.find(data.rows.at(i).songId).value();
                // Only case is ignored here, and the space counts: "sunrise " no longer matches a
                // title that ends in "Sunrise".
                if (song.title.contains(typed, Qt::CaseInsensitive)
                    || song.artistName->contains(typed, Qt::CaseInsensitive)) {
                    indexes << i;
                }
            }
            shown += indexes.size();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        keystrokes.addFloor(kKeystrokes.size() / seconds);
    }
    benchmark::DoNotOptimize(shown);
}
BENCHMARK(BM_PlainContainsPerKeystroke)->Iterations(7)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Printed last, since the rates are only collected while the benchmarks run.
    keystrokes.print("keystrokes over 20k downloads", "keystrokes/s");
    return 0;
}
