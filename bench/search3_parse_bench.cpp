// Reading 200 search3 pages of 500 songs into records, as the library sync
// does (bytes to records, envelope checked), next to parsing the same bytes
// with QJsonDocument alone. Every iteration is one repetition; the last line
// gives the medians of both rates and their ratio (aim: at least 0.7).

#include "bench_ratio.h"
#include "api/response_readers.h"
#include "api/search_result3.h"
#include "api/subsonic_api_client.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

constexpr int kPages = 200;
constexpr int kSongsPerPage = 500;
constexpr int kRepetitions = 7;

// Songs per second of each repetition.
tarlo::bench::RatioLine rates;

double songsPerSecond(std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return double(kPages) * kSongsPerPage / elapsed.count();
}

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

// 200 pages of 500 songs read into records, as the library sync does.
void BM_Search3ProjectReaders(benchmark::State& state)
{
    const auto& input = pages();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        qsizetype songs = 0;
        for (const QByteArray& page : input) {
            std::optional<tarlo::Search3Answer> answer = tarlo::readSearch3Answer(page);
            if (!answer || !answer->songs) {
                state.SkipWithError("the page took Qt's reader");
                return;
            }
            const QJsonObject envelope = tarlo::SubsonicApiClient::unwrapEnvelope(answer->body);
            tarlo::SkippedEntries skipped(QStringLiteral("search3"));
            const tarlo::SearchResult3 result = tarlo::SearchResult3::fromSearchResult(
                tarlo::asMap(envelope.value(QLatin1String("searchResult3"))), &skipped, &*answer->songs);
            songs += result.songs.size();
        }
        benchmark::DoNotOptimize(songs);
        if (songs != kPages * kSongsPerPage) {
            state.SkipWithError("songs were left out");
            return;
        }
        rates.addFigure(songsPerSecond(start));
    }
    state.SetItemsProcessed(state.iterations() * kPages * kSongsPerPage);
}

// The same bytes through QJsonDocument alone.
void BM_Search3BareJsonParse(benchmark::State& state)
{
    const auto& input = pages();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        qsizetype objects = 0;
        for (const QByteArray& page : input) {
            const QJsonDocument document = QJsonDocument::fromJson(page);
            objects += document.object().size();
        }
        benchmark::DoNotOptimize(objects);
        rates.addFloor(songsPerSecond(start));
    }
    state.SetItemsProcessed(state.iterations() * kPages * kSongsPerPage);
}

} // namespace

BENCHMARK(BM_Search3ProjectReaders)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions);
BENCHMARK(BM_Search3BareJsonParse)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    pages(); // made before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rates.print("search3 pages read into records vs a bare parse", "songs/s");
    return 0;
}
