// Song text search through LibraryDao over 100k generated songs (accented,
// full-width, katakana and plain titles) with a current search index, for
// 1-3 character and two-word queries, next to the bare GLOB count the
// search's prefilter runs on the same table, timed in the same iterations.
// Each repetition prints one line with the search's p95, the floor's p95 and
// their ratio; the index refresh of the 100k songs is timed once. Then the
// search with part of the library unindexed, and the refresh after it.

#include "bench_database.h"
#include "bench_ratio.h"
#include "bench_tasks.h"
#include "database/daos/library_dao.h"
#include "database/reopening_executor.h"
#include "database/tarlo_database.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

namespace {

using namespace tarlo;
using bench::wait;
using Clock = std::chrono::steady_clock;

constexpr int kSongCount = 100000;

double millis(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// One library for the whole run.
struct Library {
    QTemporaryDir dir;
    std::unique_ptr<TarloDatabase> db;
    std::unique_ptr<LibraryDao> dao;
    double refreshMs = 0;

    Library()
    {
        const QString path = dir.filePath(QStringLiteral("search.sqlite"));
        db = std::make_unique<TarloDatabase>(tarlo::bench::fileExecutor(path));
        auto fill = [](Connection& connection) {
            Statement insert = connection.prepare(
                QStringLiteral("INSERT INTO songs (id, title, artist_name, album_name) VALUES (?, ?, ?, ?)"));
            for (int n = 0; n < kSongCount; ++n) {
                QString title;
                switch (n % 4) {
                case 0:
                    title = QStringLiteral("Caf\u00E9 cr\u00E8me br\u00FBl\u00E9e %1").arg(n);
                    break;
                case 1:
                    title = QStringLiteral("\uFF33\uFF2F\uFF2E\uFF27 \uFF2E\uFF4F %1").arg(n);
                    break;
                case 2:
                    title = QStringLiteral("\u30AE\u30BF\u30FC\u30D2\u30FC\u30ED\u30FC %1").arg(n);
                    break;
                default:
                    title = QStringLiteral("Plain generated title %1").arg(n);
                }
                insert.bindText(1, QStringLiteral("song-%1").arg(n));
                insert.bindText(2, title);
                insert.bindText(3, QStringLiteral("Artist %1").arg(n % 997));
                insert.bindText(4, QStringLiteral("Album %1").arg(n % 4999));
                insert.run();
                insert.reset();
            }
        };
        wait(db->write(fill));
        dao = std::make_unique<LibraryDao>(*db);
        const auto start = Clock::now();
        wait(dao->refreshSongSearchIndex());
        refreshMs = millis(Clock::now() - start);
        std::printf("song search index refresh of %d songs: %.1f ms\n", kSongCount, refreshMs);
        auto outOfStep = [](Connection& connection) {
            return connection.queryInt64(QStringLiteral("SELECT count(*) FROM song_search_dirty")).value_or(-1);
        };
        std::printf("songs left out of step after it: %lld\n", static_cast<long long>(wait(db->read(outOfStep))));
    }

    ~Library() { wait(db->close()); }
};

// Made on first use, closed before the application object goes.
std::unique_ptr<Library> shared;

Library& library()
{
    if (!shared) {
        shared = std::make_unique<Library>();
    }
    return *shared;
}

const char* const kQueries[] = {
    "a", "ca", "gen", "\u30AE\u30BF", "cafe 12", "plain title",
};

// Per query, each repetition's p95 of the search and of its floor.
std::map<int, tarlo::bench::RatioLine> p95s;

double percentile(std::vector<double> samples, double q)
{
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))];
}

// The search's prefilter on its own, as a full scan would run it: the count
// of rows whose text passes every word's GLOB pattern.
qint64 bareGlobCount(Library& lib, const QString& query)
{
    const QStringList words = query.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QStringList conditions;
    SqlParams params;
    for (const QString& word : words) {
        conditions.append(QStringLiteral("search_text GLOB ?"));
        params.emplace_back(LibraryDao::songSearchGlobPattern(word));
    }
    const QString sql =
        QStringLiteral("SELECT count(*) FROM song_search_text WHERE ") + conditions.join(QStringLiteral(" AND "));
    auto run = [sql, params](Connection& connection) {
        Statement select = connection.prepare(sql);
        bindParams(select, params);
        select.step();
        return select.columnInt64(0);
    };
    return wait(lib.db->read(run));
}

// Each iteration runs the search and then its floor, so both come from the
// same run; the iteration time is the search's.
void BM_SearchSongsByText(benchmark::State& state)
{
    Library& lib = library();
    const char* label = kQueries[state.range(0)];
    const QString query = QString::fromUtf8(label);
    std::vector<double> search;
    std::vector<double> floor;
    std::size_t found = 0;
    qint64 matching = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        found = wait(lib.dao->searchSongsByText(query, 20)).size();
        const double ms = millis(Clock::now() - start);
        search.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        start = Clock::now();
        matching = bareGlobCount(lib, query);
        floor.push_back(millis(Clock::now() - start));
    }
    const double searchP95 = percentile(search, 0.95);
    const double floorP95 = percentile(floor, 0.95);
    p95s[int(state.range(0))].addFigure(searchP95);
    p95s[int(state.range(0))].addFloor(floorP95);
    state.counters["p50_ms"] = percentile(search, 0.50);
    state.counters["p95_ms"] = searchP95;
    state.counters["floor_p95_ms"] = floorP95;
    state.counters["ratio"] = searchP95 / floorP95;
    state.counters["hits"] = double(found);
    state.counters["matching_rows"] = double(matching);
    state.SetLabel(label);
    std::printf("searchSongsByText \"%s\": p95 %.2f ms (p50 %.2f), bare GLOB count p95 %.2f ms, ratio %.2f, "
                "%zu hits of %lld matching rows\n",
                label, searchP95, percentile(search, 0.50), floorP95, searchP95 / floorP95, found,
                static_cast<long long>(matching));
    std::fflush(stdout);
}
BENCHMARK(BM_SearchSongsByText)
    ->DenseRange(0, 5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30)
    ->Repetitions(3);

// Part of the library unindexed: the search index rows of `count` songs
// removed, as a library sync leaves the songs it wrote until the refresh
// after it. Each iteration times one search of "gen" over that library, then
// the refresh that indexes those songs again (the search starts one; it is
// waited for and timed to its end).
void BM_SearchWithPartUnindexed(benchmark::State& state)
{
    Library& lib = library();
    const int count = int(state.range(0));
    const QString query = QStringLiteral("gen");
    std::vector<double> search;
    std::vector<double> refresh;
    std::size_t found = 0;
    int iteration = 0;
    for (auto _ : state) {
        // A different slice each time, so no page of it is left warm.
        const int first = (iteration++ * count) % kSongCount;
        auto unindex = [first, count](Connection& connection) {
            Statement remove = connection.prepare(QStringLiteral(
                "DELETE FROM song_search_text WHERE song_id IN (SELECT id FROM songs ORDER BY rowid LIMIT ?2 OFFSET ?1)"));
            remove.bindInt64(1, first);
            remove.bindInt64(2, count);
            remove.run();
        };
        wait(lib.db->write(unindex));
        auto start = Clock::now();
        found = wait(lib.dao->searchSongsByText(query, 20)).size();
        const double ms = millis(Clock::now() - start);
        search.push_back(ms);
        state.SetIterationTime(ms / 1000.0);
        start = Clock::now();
        auto outOfStep = [](Connection& connection) {
            return connection.queryInt64(QStringLiteral("SELECT count(*) FROM song_search_dirty")).value_or(-1);
        };
        do {
            wait(lib.dao->refreshSongSearchIndex());
        } while (wait(lib.db->read(outOfStep)) != 0);
        refresh.push_back(millis(Clock::now() - start));
    }
    state.counters["search_p50_ms"] = percentile(search, 0.50);
    state.counters["refresh_p50_ms"] = percentile(refresh, 0.50);
    state.counters["hits"] = double(found);
    std::printf("searchSongsByText \"gen\" with %d of %d songs unindexed: p50 %.2f ms (max %.2f); "
                "the refresh indexing them again: p50 %.1f ms\n",
                count, kSongCount, percentile(search, 0.50), percentile(search, 1.0), percentile(refresh, 0.50));
    std::fflush(stdout);
}
BENCHMARK(BM_SearchWithPartUnindexed)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const auto& [index, line] : p95s) {
        const std::string label = std::string("search \"") + kQueries[index] + "\" p95 vs a bare GLOB count";
        line.print(label.c_str(), "ms");
    }
    shared.reset();
    return 0;
}
