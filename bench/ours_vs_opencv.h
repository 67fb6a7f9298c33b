#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Console reporter for benchmarks named BM_<what>_Ours and BM_<what>_OpenCV: after the table it
// prints ours / OpenCV for every <what> and run label measured in this run, with the goal that
// `goalOf(what)` gives (1.0 unless told otherwise).
class OursVsOpenCvReporter : public benchmark::ConsoleReporter {
public:
    explicit OursVsOpenCvReporter(std::function<double(const std::string&)> goalOf =
                                      [](const std::string&) { return 1.0; })
        : goalOf_(std::move(goalOf)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();  // BM_<what>_<side>[/arguments]
            const std::size_t slash = name.find('/');
            const std::size_t side = name.substr(0, slash).rfind('_');
            if (side == std::string::npos || side < 3) continue;
            const std::string what = name.substr(3, side - 3);
            const std::string sideName = name.substr(
                side + 1, slash == std::string::npos ? std::string::npos : slash - side - 1);
            times_[{what, run.report_label}][sideName] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Through the reporter's own stream, so the lines follow the table on lines of their own.
        std::ostream& out = GetOutputStream();
        out << "\n";
        for (const auto& [key, sides] : times_) {
            const auto ours = sides.find("Ours"), peer = sides.find("OpenCV");
            if (ours == sides.end() || peer == sides.end() || peer->second <= 0) continue;
            const std::string what = key.first + " " + key.second;
            char line[160];
            std::snprintf(line, sizeof line, "ratio ours/OpenCV %-36s %.2f (goal <= %.2f)\n",
                          what.c_str(), ours->second / peer->second, goalOf_(key.first));
            out << line;
        }
        out.flush();
    }

private:
    std::function<double(const std::string&)> goalOf_;
    std::map<std::pair<std::string, std::string>, std::map<std::string, double>> times_;
};

// Runs the program's benchmarks with `reporter`; the body of main.
inline int runOursVsOpenCv(int argc, char** argv, OursVsOpenCvReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
