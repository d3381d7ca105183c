// Reading 200 search3 pages of 500 songs into records, as the library sync
// does (bytes to records, envelope checked), next to parsing the same bytes
// with QJsonDocument alone, the two in turns. Every iteration is one pair;
// the last lines give the medians of both rates and of the pairs' ratios, by
// the clock and by CPU time (aim: at least 0.7).

#include "bench_ratio.h"
#include "api/response_readers.h"
#include "api/search_result3.h"
#include "api/subsonic_api_client.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kPages = 200;
constexpr int kSongsPerPage = 500;
constexpr int kRepetitions = 7;

// Songs per second of each pair, by the clock and by CPU time.
tarlo::bench::PairedTimes rates(tarlo::bench::PairedTimes::As::Rate, double(kPages) * kSongsPerPage);

// One search3 answer of `songs` songs, shaped as servers send them.
QByteArray search3Page(int page, int songs)
{
    QByteArray out = R"({"subsonic-response":{"status":"ok","version":"1.16.1","searchResult3":{"song":[)";
    for (int i = 0; i < songs; ++i) {
        if (i > 0) {
            out += ',';
        }
        const QByteArray id = QByteArray::number(page * songs + i);
        out += R"({"id":"so-)" + id + R"(","parent":"al-)" + QByteArray::number(page) + R"(","title":"Song )" + id +
               R"( &amp; Friends","album":"Album )" + QByteArray::number(page) + R"(","artist":"Artist )" +
               QByteArray::number(page % 37) + R"(","albumId":"al-)" + QByteArray::number(page) +
               R"(","artistId":"ar-)" + QByteArray::number(page % 37) + R"(","track":)" +
               QByteArray::number(i % 12 + 1) +
               R"(,"discNumber":1,"year":2001,"duration":215,"bitRate":320,"samplingRate":44100,)"
               R"("contentType":"audio/flac","suffix":"flac","size":31234567,"coverArt":"al-)" +
               QByteArray::number(page) +
               R"(","created":"2024-03-01T10:20:30.000Z","playCount":3,"genres":[{"name":"Rock"},{"name":"Indie"}],)"
               R"("replayGain":{"trackGain":-6.5,"albumGain":-7.1,"trackPeak":0.98,"albumPeak":0.99}})";
    }
    out += "]}}}";
    return out;
}

const std::vector<QByteArray>& pages()
{
    static const std::vector<QByteArray> all = [] {
        std::vector<QByteArray> out;
        for (int page = 0; page < kPages; ++page) {
            out.push_back(search3Page(page, kSongsPerPage));
        }
        return out;
    }();
    return all;
}

// 200 pages of 500 songs read into records, as the library sync does; the
// songs read, or -1 when a page took Qt's reader.
qsizetype readThroughReaders(const std::vector<QByteArray>& input)
{
    qsizetype songs = 0;
    for (const QByteArray& page : input) {
        std::optional<tarlo::Search3Answer> answer = tarlo::readSearch3Answer(page);
        if (!answer || !answer->songs) {
            return -1;
        }
        const QJsonObject envelope = tarlo::SubsonicApiClient::unwrapEnvelope(answer->body);
        tarlo::SkippedEntries skipped(QStringLiteral("search3"));
        const tarlo::SearchResult3 result = tarlo::SearchResult3::fromSearchResult(
            tarlo::asMap(envelope.value(QLatin1String("searchResult3"))), &skipped, &*answer->songs);
        songs += result.songs.size();
    }
    return songs;
}

// The same bytes through QJsonDocument alone.
qsizetype bareParse(const std::vector<QByteArray>& input)
{
    qsizetype objects = 0;
    for (const QByteArray& page : input) {
        const QJsonDocument document = QJsonDocument::fromJson(page);
        objects += document.object().size();
    }
    return objects;
}

// One pair an iteration: the readers, then the bare parse.
void BM_Search3InTurns(benchmark::State& state)
{
    const auto& input = pages();
    for (auto _ : state) {
        const tarlo::bench::RunClock readersClock;
        const qsizetype songs = readThroughReaders(input);
        const tarlo::bench::RunTime readers = readersClock.elapsed();
        benchmark::DoNotOptimize(songs);
        if (songs < 0) {
            state.SkipWithError("a page took Qt's reader");
            return;
        }
        if (songs != kPages * kSongsPerPage) {
            state.SkipWithError("songs were left out");
            return;
        }
        const tarlo::bench::RunClock bareClock;
        const qsizetype objects = bareParse(input);
        const tarlo::bench::RunTime bare = bareClock.elapsed();
        benchmark::DoNotOptimize(objects);
        rates.add(readers, bare);
        state.SetIterationTime(readers.wallSeconds + bare.wallSeconds);
    }
    state.SetItemsProcessed(state.iterations() * 2 * kPages * kSongsPerPage);
}

} // namespace

BENCHMARK(BM_Search3InTurns)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kRepetitions);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    pages(); // made before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rates.print("search3 pages read into records vs a bare parse", "songs/s");
    return 0;
}
