#pragma once

// A console reporter that keeps the real time of every run by name, so that a benchmark binary
// can print the ratio its goal is stated in under the table, through the reporter's own stream.
#include <benchmark/benchmark.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace norvaso::bench {

class MedianReporter : public benchmark::ConsoleReporter {
public:
    // `finish` runs once the table is printed.
    explicit MedianReporter(std::function<void(MedianReporter&)> finish)
        : finish_(std::move(finish)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        finish_(*this);
    }

    // The median real time of a benchmark run with Repetitions(7) and aggregates only, in the
    // benchmark's unit; 0 when it did not run.
    double median(const std::string& benchmark) const {
        const auto it = times_.find(benchmark + "/repeats:7/real_time_median");
        return it == times_.end() ? 0.0 : it->second;
    }
    void print(const char* line) {
        GetOutputStream() << line;
        GetOutputStream().flush();
    }

private:
    std::function<void(MedianReporter&)> finish_;
    std::map<std::string, double> times_;
};

}  // namespace norvaso::bench
