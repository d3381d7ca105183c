/*
 * Times three text transforms over one shared list of 100,000 generated titles: plain
 * lower-casing, the SQL fold and the full normalization. Each registered benchmark passes a
 * function pointer to the same runner, which walks the entire list once per iteration, so the
 * results differ only by the transform. The list is built on first use and kept for the rest of
 * the process.
 */
#include <benchmark/benchmark.h>

#include "utils/search_text.h"

#include <QString>
#include <QStringList>

#include <random>

namespace {

// 100k titles mixing the scripts a library holds: plain ASCII, accented
// Latin, ligatures, full- and half-width Japanese, Arabic with tatweel.
const QStringList& titles()
{
    static const QStringList generated = [] {
        const QStringList words = {
            QStringLiteral("Love"),         QStringLiteral("Night"),       QStringLiteral("Café"),
            QStringLiteral("Crème"),        QStringLiteral("Straße"),      QStringLiteral("Œuvre"),
            QStringLiteral("Þorn"),         QStringLiteral("Rock/Pop"),    QStringLiteral("N'"),
            QStringLiteral("ギター"),       QStringLiteral("ｷﾞﾀｰ"),        QStringLiteral("ﾊﾟﾗﾀﾞｲｽ"),
            QStringLiteral("أغنية"),        QStringLiteral("مـوسـيـقـى"), QStringLiteral("Ångström"),
            QStringLiteral("Dvořák"),       QStringLiteral("(Live)"),      QStringLiteral("Remastered 2011"),
            QStringLiteral("The"),          QStringLiteral("Sunrise"),     QStringLiteral("Électrique"),
            QStringLiteral("Ｆｕｌｌ"),     QStringLiteral("Ĳsselmeer"),   QStringLiteral("Zürich"),
        };
        // The fixed seed keeps the titles the same from run to run, so timings stay comparable as
        // long as the standard library does not change.
        std::mt19937 random(20261227);
        std::uniform_int_distribution<int> wordCount(2, 7);
        // Both bounds are inclusive, hence the minus one: 24 words give indexes 0 to 23.
        std::uniform_int_distribution<int> pick(0, static_cast<int>(words.size()) - 1);
        QStringList out;
        out.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            QStringList title;
            const int count = wordCount(random);
            for (int w = 0; w < count; ++w) {
                title << words[pick(random)];
            }
            out << title.join(QLatin1Char(' '));
        }
        return out;
    }();
    return generated;
}

void runOverTitles(benchmark::State& state, QString (*transform)(const QString&))
{
    // Fetched before the timed loop, so building the list on the first call is not measured.
    const QStringList& input = titles();
    for (auto _ : state) {
        for (const QString& title : input) {
            // Keeps the compiler from dropping a result nobody reads.
            benchmark::DoNotOptimize(transform(title));
        }
    }
    // Makes the reported rate titles per second: 10 iterations count as 1,000,000 items.
    state.SetItemsProcessed(state.iterations() * input.size());
}

QString lowerOnly(const QString& text)
{
    return text.toLower();
}

void BM_QStringToLower(benchmark::State& state)
{
    runOverTitles(state, &lowerOnly);
}

// Lower-casing plus the fold, as the SQL function computes it per row.
void BM_FoldSearchTextOfLowered(benchmark::State& state)
{
    runOverTitles(state, &tarlo::tarloFoldSql);
}

void BM_NormalizeSearchText(benchmark::State& state)
{
    runOverTitles(state, &tarlo::normalizeSearchText);
}

BENCHMARK(BM_QStringToLower)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FoldSearchTextOfLowered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NormalizeSearchText)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
