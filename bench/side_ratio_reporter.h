#pragma once

// A console reporter that also prints, after the table, ours / peer for every kernel, size and
// peer measured in the same run. Benchmarks are named BM_<kernel>_<side>/<args> with the side
// "Ours" for the project's code and the peer's name (OpenCV, Memcpy, ...) otherwise; the label
// names the size.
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
    // `goalOf(kernel)` gives a kernel's goal; without it every goal is 1.0.
    explicit SideRatioReporter(std::function<double(const std::string&)> goalOf = nullptr)
        : goalOf_(std::move(goalOf)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            const std::size_t slash = name.find('/');
            const std::size_t side = name.rfind('_', slash);
            if (side == std::string::npos || slash == std::string::npos || side < 3) continue;
            const std::string key = name.substr(3, side - 3) + " " + run.report_label;
            times_[key][name.substr(side + 1, slash - side - 1)] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // Through the reporter's own stream, so the lines follow the table on lines of their own.
        std::ostream& out = GetOutputStream();
        out << "\n";
        for (const auto& [key, sides] : times_) {
            const auto ours = sides.find("Ours");
            if (ours == sides.end()) continue;
            for (const auto& [peer, time] : sides) {
                if (peer == "Ours" || time <= 0) continue;
                const double goal = goalOf_ ? goalOf_(key.substr(0, key.find(' '))) : 1.0;
                char line[160];
                std::snprintf(line, sizeof line, "ratio ours/%s %-28s %.2f (goal <= %.2f)\n", peer.c_str(),
                              key.c_str(), ours->second / time, goal);
                out << line;
            }
        }
        out.flush();
    }

private:
    std::function<double(const std::string&)> goalOf_;
    std::map<std::string, std::map<std::string, double>> times_;
};

// Runs the benchmarks the command line selects and reports them with their ratios.
inline int runWithSideRatios(int argc, char** argv,
                             std::function<double(const std::string&)> goalOf = nullptr) {
    benchmark::Initialize(&argc, argv);
    SideRatioReporter reporter(std::move(goalOf));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace norvaso::bench
