// One full theme build next to the bare HCT conversions it is made of, to
// see how much of a theme's cost is the colour solver.
#include "theme/hct.h"
#include "theme/tarlo_theme.h"
#include "theme/tarlo_theme_cache.h"

#include <benchmark/benchmark.h>

namespace tarlo {
namespace {

void BM_BuildTheme(benchmark::State& state)
{
    ThemeInputs inputs;
    inputs.style = static_cast<TarloColorStyle>(state.range(0));
    inputs.adjustment = {state.range(1) ? 2 : 0, 0, state.range(1) ? 5 : 0, TarloControlColor::accent};
    for (auto _ : state) {
        benchmark::DoNotOptimize(buildDarkTheme(0xFF3F51B5u, inputs));
    }
}
BENCHMARK(BM_BuildTheme)->ArgsProduct({{0, 1, 2, 3}, {0, 1}});

// The solver alone: argb -> HCT -> argb for a spread of colours.
void BM_HctRoundTrip(benchmark::State& state)
{
    Argb color = 0xFF102030u;
    for (auto _ : state) {
        const Hct hct = Hct::fromArgb(color);
        benchmark::DoNotOptimize(solveHct(hct.hue(), hct.chroma(), hct.tone()));
        color = 0xFF000000u | ((color * 2654435761u) & 0x00FFFFFFu);
    }
}
BENCHMARK(BM_HctRoundTrip);

// A light/dark switch: a cold cache builds, a warm one looks up.
void BM_LightDarkSwitch(benchmark::State& state)
{
    const bool warm = state.range(0) != 0;
    ThemeCacheKey light;
    light.seed = 0xFF3F51B5u;
    ThemeCacheKey dark = light;
    dark.dark = true;
    TarloThemeCache warmCache;
    warmCache.themeFor(light);
    warmCache.themeFor(dark);
    for (auto _ : state) {
        if (warm) {
            benchmark::DoNotOptimize(warmCache.themeFor(dark));
            benchmark::DoNotOptimize(warmCache.themeFor(light));
        } else {
            TarloThemeCache cold;
            benchmark::DoNotOptimize(cold.themeFor(dark));
            benchmark::DoNotOptimize(cold.themeFor(light));
        }
    }
}
BENCHMARK(BM_LightDarkSwitch)->Arg(0)->Arg(1);

} // namespace
} // namespace tarlo

BENCHMARK_MAIN();
