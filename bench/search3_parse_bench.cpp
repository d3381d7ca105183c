#include "api/search_result3.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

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
        for (int page = 0; page < 200; ++page) {
            out.push_back(search3Page(page, 500));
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
        qsizetype songs = 0;
        for (const QByteArray& page : input) {
            const QJsonObject envelope =
                QJsonDocument::fromJson(page).object().value("subsonic-response").toObject();
            const tarlo::SearchResult3 result =
                tarlo::SearchResult3::fromSearchResult(envelope.value("searchResult3").toObject());
            songs += result.songs.size();
        }
        benchmark::DoNotOptimize(songs);
    }
    state.SetItemsProcessed(state.iterations() * 200 * 500);
}

// The same bytes through QJsonDocument alone.
void BM_Search3BareJsonParse(benchmark::State& state)
{
    const auto& input = pages();
    for (auto _ : state) {
        qsizetype objects = 0;
        for (const QByteArray& page : input) {
            const QJsonDocument document = QJsonDocument::fromJson(page);
            objects += document.object().size();
        }
        benchmark::DoNotOptimize(objects);
    }
    state.SetItemsProcessed(state.iterations() * 200 * 500);
}

} // namespace

BENCHMARK(BM_Search3ProjectReaders)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Search3BareJsonParse)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
