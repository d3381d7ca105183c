// An 11-step drag of the tuning panel's Brightness ruler, each step read as
// the panel's rows read it (three bands), next to the bare loop of the
// schemes those steps need. Counters: schemes built and time per step.
#include "features/settings/presentation/color_tuning_panel.h"
#include "theme/color_adjustment.h"
#include "theme/theme_preview_tools.h"

#include <benchmark/benchmark.h>

namespace tarlo {
namespace {

constexpr quint32 kSeed = 0xFF3F51B5u;

void BM_BrightnessRulerDrag(benchmark::State& state)
{
    const auto style = static_cast<TarloColorStyle>(state.range(0));
    ColorPreviewTools real = themePreviewTools();
    qint64 built = 0;
    ColorPreviewTools counted = real;
    counted.scheme = [&built, real](const ColorTuning& t, bool dark, quint32 seed, TarloColorStyle s, bool oled) {
        ++built;
        return real.scheme(t, dark, seed, s, oled);
    };
    qint64 steps = 0;
    for (auto _ : state) {
        ColorTuningPanelModel panel(ColorTuning(), {.seed = kSeed, .style = style, .dark = true}, {}, false);
        panel.setPreviewTools(counted);
        for (int value = -5; value <= 5; ++value) {
            panel.move(ColorTuningPanelModel::TuningRow::brightness, value);
            benchmark::DoNotOptimize(panel.colorBand());
            benchmark::DoNotOptimize(panel.brightnessBand());
            benchmark::DoNotOptimize(panel.tintBand());
            ++steps;
        }
        panel.endChange();
    }
    state.counters["schemes_per_step"] = double(built) / double(std::max<qint64>(1, steps));
    state.counters["per_step"] =
        benchmark::Counter(double(steps), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BrightnessRulerDrag)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The same number of schemes built in a plain loop: the floor of the drag.
void BM_BareSchemeLoop(benchmark::State& state)
{
    const auto style = static_cast<TarloColorStyle>(state.range(0));
    // A Brightness step rebuilds the colour band (11) and the tint band (6).
    const int perStep = 17;
    for (auto _ : state) {
        for (int value = -5; value <= 5; ++value) {
            for (int i = 0; i < perStep; ++i) {
                benchmark::DoNotOptimize(buildStyledColorScheme(ColorAdjustment{0, -value, i % 6, TarloControlColor::accent},
                                                                true, kSeed, style));
            }
        }
    }
    state.counters["per_step"] = benchmark::Counter(double(state.iterations()) * 11,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareSchemeLoop)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace tarlo

BENCHMARK_MAIN();
