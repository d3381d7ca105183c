#pragma once

// Keeps each repetition's rate of a figure and of its floor, and prints
// their medians and the ratio of the medians on one line. Benchmarks that
// use it run a fixed number of iterations, so that every call of the
// benchmark function is one repetition (no calls that only size the run).

#include <algorithm>
#include <cstdio>
#include <vector>

namespace tarlo::bench {

inline double median(std::vector<double> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Whole numbers from 100 up, three significant digits below.
inline int decimalsFor(double value)
{
    const double size = value < 0 ? -value : value;
    return size >= 100 ? 0 : size >= 10 ? 1 : size >= 1 ? 2 : 3;
}

class RatioLine {
public:
    void addFigure(double rate) { figures_.push_back(rate); }
    void addFloor(double rate) { floors_.push_back(rate); }

    // "<label>: <figure> <unit>, floor <floor> <unit>, ratio <r> (medians of n)"
    void print(const char* label, const char* unit) const
    {
        if (figures_.empty() || floors_.empty()) {
            return;
        }
        const double figure = median(figures_);
        const double floor = median(floors_);
        std::printf("%s: %.*f %s, floor %.*f %s, ratio %.2f (medians of %zu and %zu runs)\n", label,
                    decimalsFor(figure), figure, unit, decimalsFor(floor), floor, unit,
                    floor > 0 ? figure / floor : 0.0, figures_.size(), floors_.size());
        std::fflush(stdout);
    }

private:
    std::vector<double> figures_;
    std::vector<double> floors_;
};

} // namespace tarlo::bench
