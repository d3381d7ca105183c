/*
 * Times four text-key functions over one shared list of 20,000 generated titles. The first
 * benchmark to run builds the list and later ones reuse it, so they all read the same input. Each
 * benchmark passes its function as a lambda to one common loop, in which an iteration is a full
 * pass over the list.
 */
#include <benchmark/benchmark.h>

#include "utils/genre_key.h"
#include "utils/metadata_normalization.h"

#include <QString>
#include <QStringList>

#include <random>

namespace {

// 20k titles with the qualifiers the keys deal with: featuring credits,
// edition notes in brackets and after dashes, full-width forms, accents.
const QStringList& titles()
{
    static const QStringList generated = [] {
        const QStringList heads = {
            QStringLiteral("Song Title"), QStringLiteral("Café Crème"), QStringLiteral("Ｓｏｎｇ　Ｔｉｔｌｅ"),
            QStringLiteral("Left Behind"), QStringLiteral("The Lanterns"), QStringLiteral("Salt & Pepper"),
        };
        const QStringList tails = {
            QString(), QStringLiteral(" (Remastered 2011)"), QStringLiteral(" [Remix]"),
            QStringLiteral(" feat. Other Singer"), QStringLiteral(" (feat. Other) - Live"),
            QStringLiteral(" - 2009 Remaster"), QStringLiteral(" (Live at the Hall)"),
            QStringLiteral(" 【Sped Up】"), QStringLiteral(" - Acoustic Version"),
        };
        // The fixed seed gives the same titles on every run of one build, so the timings of two
        // runs compare like with like.
        std::mt19937 random(20261227);
        std::uniform_int_distribution<int> head(0, static_cast<int>(heads.size()) - 1);
        std::uniform_int_distribution<int> tail(0, static_cast<int>(tails.size()) - 1);
        QStringList out;
        out.reserve(20000);
        for (int i = 0; i < 20000; ++i) {
            // The two tails are drawn separately and one entry of the list is empty, so a title
            // can carry no qualifier, one, two, or the same one twice.
            out << heads[head(random)] + tails[tail(random)] + tails[tail(random)];
        }
        return out;
    }();
    return generated;
}

template <typename Fn>
void runOverTitles(benchmark::State& state, Fn&& transform)
{
    // Fetched before the timed loop, so that building the list is not measured.
    const QStringList& input = titles();
    for (auto _ : state) {
        for (const QString& title : input) {
            benchmark::DoNotOptimize(transform(title));
        }
    }
    // Items are titles: 10 passes count as 200,000, which makes the reported rate titles per
    // second.
    state.SetItemsProcessed(state.iterations() * input.size());
}

// Computed for every song row's title, artist and album match keys.
void BM_NormalizeMetadata(benchmark::State& state)
{
    runOverTitles(state, [](const QString& t) { return tarlo::normalizeMetadata(t); });
}

void BM_SameVibesTitleKey(benchmark::State& state)
{
    runOverTitles(state, [](const QString& t) { return tarlo::sameVibesTitleKey(t); });
}

void BM_NameMatchKey(benchmark::State& state)
{
    runOverTitles(state, [](const QString& t) { return tarlo::nameMatchKey(t).key; });
}

void BM_GenreKeyOf(benchmark::State& state)
{
    runOverTitles(state, [](const QString& t) { return tarlo::genreKeyOf(t); });
}

BENCHMARK(BM_NormalizeMetadata)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SameVibesTitleKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NameMatchKey)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenreKeyOf)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
