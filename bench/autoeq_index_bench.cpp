// Loading a 30,000-entry headphone index from its JSON text and searching it
// (a query of two terms, then a blank one), next to parsing the same text
// with the JSON library alone. Every iteration is one repetition; the last
// line gives the medians of both rates and their ratio.

#include "bench_ratio.h"
#include "common/ordered_json.h"
#include "features/equalizer/domain/autoeq_index.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kEntries = 30'000;
constexpr int kRepetitions = 9;

// Loads per second of each repetition.
tarlo::bench::RatioLine rates;

double perSecond(std::chrono::steady_clock::time_point start)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return 1.0 / elapsed.count();
}

const QString& indexText()
{
    static const QString text = [] {
        tarlo::AutoEqIndex index;
        index.revision = QStringLiteral("0123456789abcdef0123456789abcdef01234567");
        const QStringList sources = {QStringLiteral("oratory1990"), QStringLiteral("crinacle"),
                                     QStringLiteral("Rtings"), QStringLiteral("Innerfidelity")};
        for (int i = 0; i < kEntries; ++i) {
            const QString source = sources[i % sources.size()];
            const QString name = QStringLiteral("Maker %1 Model %2").arg(i % 400).arg(i);
            index.entries.append(std::make_shared<const tarlo::AutoEqEntry>(tarlo::AutoEqEntry{
                name, source + QStringLiteral("/over-ear/Maker%20") + QString::number(i % 400)
                          + QStringLiteral("%20Model%20") + QString::number(i),
                source, i % 7 == 0}));
        }
        return index.toJsonText();
    }();
    return text;
}

void BM_AutoEqIndexLoadAndSearch(benchmark::State& state)
{
    const QString& text = indexText();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const tarlo::AutoEqIndex index = tarlo::AutoEqIndex::fromJsonText(text);
        const auto found = index.search(QStringLiteral("model 2999"), false);
        const auto first = index.search(QString(), true);
        benchmark::DoNotOptimize(found.size() + first.size());
        if (index.entries.size() != kEntries || found.isEmpty() || first.size() != tarlo::kAutoEqSearchLimit) {
            state.SkipWithError("the index or its search came out wrong");
            return;
        }
        rates.addFigure(perSecond(start));
    }
}

// The same text through the JSON library alone.
void BM_AutoEqIndexBareJsonParse(benchmark::State& state)
{
    const std::string utf8 = indexText().toStdString();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const tarlo::OrderedJson json = tarlo::parseOrderedJsonUtf8(utf8);
        benchmark::DoNotOptimize(json.size());
        rates.addFloor(perSecond(start));
    }
}

} // namespace

BENCHMARK(BM_AutoEqIndexLoadAndSearch)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions);
BENCHMARK(BM_AutoEqIndexBareJsonParse)->Unit(benchmark::kMillisecond)->Iterations(kRepetitions);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    indexText(); // made before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rates.print("30,000-entry index loaded and searched vs a bare JSON parse", "loads/s");
    return 0;
}
