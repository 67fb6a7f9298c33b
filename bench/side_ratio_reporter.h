#pragma once

// The console reporter of every benchmark binary. After the table it prints one line per ratio,
// always in the form
//
//     ratio <what>: <value> (goal <= <goal>)
//
// ("(no goal)" for a ratio that is only shown). Ratios are ours / peer throughout, by time, so a
// throughput goal of "at least 0.8 of the peer" reads "goal <= 1.25".
//
// Two ways to get a ratio line:
//  - Benchmarks named BM_<kernel>_<side>/<args> pair up by themselves: the side "Ours" is the
//    project's code, any other side (OpenCV, Memcpy, ...) a peer measured in the same run on the
//    same input. The label (or, without one, the arguments) names the case.
//  - A `finish` callback looks runs up by name (time(), counter()) and prints its own ratios
//    with ratio(), for goals that are not one pair of times.
//
// A run's time is its "min" aggregate when the benchmark computes one, else its median aggregate,
// else the fastest of its runs; a run is named by its function name, its arguments and, when
// set, its thread count (BM_Guard/threads:4), without the other run options. The time is the
// processor time per iteration of the benchmark's own thread or threads (Google Benchmark's CPU
// time, not the process's): waiting is not in it, nor is work handed to other threads (a pool,
// a driver's rasterisers), while the cost of waking them is, and contention with other work on
// the machine still slows it. A benchmark that measures real or manual time (UseRealTime(),
// UseManualTime(): work on other threads or processes, waiting) gives the time taken instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace norvaso::bench {

class SideRatioReporter : public benchmark::ConsoleReporter {
public:
    using GoalOf = std::function<double(const std::string& kernel)>;
    using Finish = std::function<void(SideRatioReporter&)>;

    // `goalOf(kernel)` gives a pair's goal; without it every pair's goal is 1.0. `finish` runs
    // after the pairs are printed.
    explicit SideRatioReporter(GoalOf goalOf = nullptr, Finish finish = nullptr)
        : goalOf_(std::move(goalOf)), finish_(std::move(finish)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const std::string name = nameOf(run);
            Result& result = results_[name];
            const double time = run.run_name.time_type.empty() ? run.GetAdjustedCPUTime()
                                                               : run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "min") result.min = time;
                if (run.aggregate_name == "median") result.median = time;
                if (run.aggregate_name != "min" && run.aggregate_name != "median") continue;
            } else if (result.fastest <= 0 || time < result.fastest) {
                result.fastest = time;
            }
            for (const auto& [counterName, counter] : run.counters)
                result.counters[counterName] = counter.value;
            if (result.label.empty()) result.label = run.report_label;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Through the reporter's own stream, so the lines follow the table on lines of their own.
        GetOutputStream() << "\n";
        printPairs();
        if (finish_) finish_(*this);
        GetOutputStream().flush();
    }

    // The time of a run (see the header comment), in the benchmark's unit; 0 when it did not run.
    double time(const std::string& name) const {
        const auto found = results_.find(name);
        return found == results_.end() ? 0.0 : found->second.time();
    }
    // A counter of a run (of its aggregate where the time comes from one); 0 when missing.
    double counter(const std::string& name, const std::string& counter) const {
        const auto found = results_.find(name);
        if (found == results_.end()) return 0.0;
        const auto c = found->second.counters.find(counter);
        return c == found->second.counters.end() ? 0.0 : c->second;
    }

    // Prints "ratio <what>: ours / peer (goal <= goal)" when both values are positive; a goal
    // of 0 or less prints "(no goal)".
    void ratio(const std::string& what, double ours, double peer, double goal) {
        if (ours <= 0 || peer <= 0) return;
        GetOutputStream() << "ratio " << what << ": " << number(ours / peer)
                          << (goal > 0 ? " (goal <= " + number(goal) + ")\n" : " (no goal)\n");
    }
    // A line of its own under the ratios (what a ratio could not be computed from, units).
    void note(const std::string& line) { GetOutputStream() << line << "\n"; }

private:
    struct Result {
        double fastest = 0, min = 0, median = 0;
        std::map<std::string, double> counters;
        std::string label;
        double time() const { return min > 0 ? min : median > 0 ? median : fastest; }
    };

    // Two decimals, or two significant digits for a ratio below 0.1.
    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, value >= 0.1 ? "%.2f" : "%.2g", value);
        return text;
    }

    static std::string nameOf(const Run& run) {
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
        if (!run.run_name.threads.empty()) name += "/" + run.run_name.threads;
        return name;
    }

    // BM_<kernel>_<side>/<args>: every peer side against the side "Ours" of the same case.
    void printPairs() {
        std::map<std::string, std::map<std::string, double>> cases;  // case -> side -> time
        for (const auto& [name, result] : results_) {
            const std::size_t slash = name.find('/');
            const std::string function = name.substr(0, slash);
            const std::size_t side = function.rfind('_');
            if (function.rfind("BM_", 0) != 0 || side == std::string::npos || side <= 3) continue;
            const std::string kernel = function.substr(3, side - 3);
            const std::string args = slash == std::string::npos ? "" : name.substr(slash + 1);
            const std::string what = !result.label.empty() ? result.label : args;
            cases[kernel + (what.empty() ? "" : " " + what)][function.substr(side + 1)] =
                result.time();
        }
        for (const auto& [key, sides] : cases) {
            const auto ours = sides.find("Ours");
            if (ours == sides.end()) continue;
            const std::string kernel = key.substr(0, key.find(' '));
            for (const auto& [peer, time] : sides) {
                if (peer == "Ours") continue;
                ratio("ours/" + peer + " " + key, ours->second, time,
                      goalOf_ ? goalOf_(kernel) : 1.0);
            }
        }
    }

    GoalOf goalOf_;
    Finish finish_;
    std::map<std::string, Result> results_;
};

// Runs the benchmarks the command line selects and reports them with their ratios.
inline int runWithSideRatios(int argc, char** argv, SideRatioReporter::GoalOf goalOf = nullptr,
                             SideRatioReporter::Finish finish = nullptr) {
    benchmark::Initialize(&argc, argv);
    SideRatioReporter reporter(std::move(goalOf), std::move(finish));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace norvaso::bench
