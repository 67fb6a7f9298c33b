// A recognised target's record is shared: the recognizer's worker rewrites its dataset flags
// for each result while the step thread's patch tracker reads them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "vision/recognition/model2d.h"

namespace ostrel {
namespace {

TEST(Model2dStressTest, DatasetFlagsAreRewrittenWhileATrackerReadsThem) {
    Model2d model;
    model->name = "poster";
    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    std::thread tracker([&] {
        while (!stop.load()) seen.fetch_add((model->extended ? 1 : 0) + (model->colorInvariant ? 1 : 0));
    });
    for (int i = 0; i < 20000; ++i) {
        Model2d result = model;  // what a result hands on: the same record
        result->extended = i % 2 == 0;
        result->colorInvariant = i % 3 == 0;
    }
    stop.store(true);
    tracker.join();
    EXPECT_FALSE(model->extended);
    EXPECT_FALSE(model->colorInvariant);
}

}  // namespace
}  // namespace ostrel
