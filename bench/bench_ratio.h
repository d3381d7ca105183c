#pragma once

// Keeps each repetition's rate of a figure and of its floor, and prints
// their medians and the ratio on one line. Benchmarks that use it run a
// fixed number of iterations, so that every call of the benchmark function
// is one repetition (no calls that only size the run).
//
// Figures and floors measured in turns (figure, floor, figure, ...) are
// added as pairs; the ratio is then the median of the pairs' ratios, so a
// change of load or of the disk's pace between blocks of runs cannot move
// it. A PairedTimes keeps each pair by the clock and by CPU time.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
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
    // A figure and the floor measured next to it.
    void addPair(double figure, double floor)
    {
        addFigure(figure);
        addFloor(floor);
        if (floor > 0) {
            pairRatios_.push_back(figure / floor);
        }
    }

    // "<label>: <figure> <unit>, floor <floor> <unit>, ratio <r> (...)":
    // the medians of the figures and of the floors; the ratio is the median
    // of the pairs' ratios where pairs were added, else that of the medians.
    // A `tail` ("load 3.1") follows the brackets after a comma.
    void print(const char* label, const char* unit, const std::string& tail = {}) const
    {
        const std::string after = tail.empty() ? std::string() : ", " + tail;
        if (figures_.empty() || floors_.empty()) {
            return;
        }
        const double figure = median(figures_);
        const double floor = median(floors_);
        if (!pairRatios_.empty()) {
            const auto [low, high] = std::minmax_element(pairRatios_.begin(), pairRatios_.end());
            std::printf("%s: %.*f %s, floor %.*f %s, ratio %.2f (median of %zu pairs run in turns, %.2f to %.2f)%s\n",
                        label, decimalsFor(figure), figure, unit, decimalsFor(floor), floor, unit,
                        median(pairRatios_), pairRatios_.size(), *low, *high, after.c_str());
        } else {
            std::printf("%s: %.*f %s, floor %.*f %s, ratio %.2f (medians of %zu and %zu runs)%s\n", label,
                        decimalsFor(figure), figure, unit, decimalsFor(floor), floor, unit,
                        floor > 0 ? figure / floor : 0.0, figures_.size(), floors_.size(), after.c_str());
        }
        std::fflush(stdout);
    }

private:
    std::vector<double> figures_;
    std::vector<double> floors_;
    std::vector<double> pairRatios_;
};

// CPU seconds of all the process's threads (a writer thread's included).
inline double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// CPU seconds of the calling thread alone (an event loop's own share).
inline double threadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Seconds of one run, by the clock and by the process's CPU time.
struct RunTime {
    double wallSeconds = 0;
    double cpuSeconds = 0;
};

// Started where the measured part of a run begins.
class RunClock {
public:
    RunClock()
        : wall_(std::chrono::steady_clock::now())
        , cpu_(processCpuSeconds())
    {
    }
    RunTime elapsed() const
    {
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - wall_;
        return {wall.count(), processCpuSeconds() - cpu_};
    }

private:
    std::chrono::steady_clock::time_point wall_;
    double cpu_;
};

// Pairs of runs in turns, printed as two lines in RatioLine's form: by the
// clock, and by CPU time (steadier on a busy machine, blind to waits on the
// disk). As rates of `work` units a second, or as milliseconds.
class PairedTimes {
public:
    enum class As { Rate, Millis };
    explicit PairedTimes(As as = As::Rate, double work = 1)
        : as_(as)
        , work_(work)
    {
    }

    void add(const RunTime& figure, const RunTime& floor)
    {
        wall_.addPair(value(figure.wallSeconds), value(floor.wallSeconds));
        cpu_.addPair(value(figure.cpuSeconds), value(floor.cpuSeconds));
    }

    void print(const char* label, const char* unit) const
    {
        wall_.print(label, unit);
        cpu_.print((std::string(label) + ", by CPU time").c_str(), unit);
    }

private:
    double value(double seconds) const
    {
        if (as_ == As::Millis) {
            return seconds * 1000;
        }
        return seconds > 0 ? work_ / seconds : 0;
    }

    As as_;
    double work_;
    RatioLine wall_;
    RatioLine cpu_;
};

} // namespace tarlo::bench
