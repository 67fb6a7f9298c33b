#include "vision/compute/engine/compute_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vision/compute/engine/kernel_registry.h"

namespace cmp {
namespace {

using Calls = std::vector<std::string>;

TEST(ComputeTaskTest, FirstRegistrationOfAKindStays) {
    Task<Calls&> task;
    EXPECT_TRUE(task.addFunction(FunctionType::CPU, [](Calls& c) { c.push_back("first"); return true; }));
    EXPECT_FALSE(task.addFunction(FunctionType::CPU, [](Calls& c) { c.push_back("second"); return true; }));
    EXPECT_FALSE(task.addFunction(FunctionType::Reserved0, nullptr));
    EXPECT_EQ(task.size(), 1u);
    Calls calls;
    EXPECT_TRUE(task.execute(FunctionType::CPU, calls));
    EXPECT_EQ(calls, Calls{"first"});
}

TEST(ComputeTaskTest, DispatchByKind) {
    // Implementations that record their kind and succeed or fail as the case says.
    struct Case {
        const char* name;
        bool reserved1Succeeds;
        bool cpuSucceeds;
        FunctionType requested;
        bool expected;
        Calls expectedCalls;
    };
    const Case cases[] = {
        {"any stops at the first success", true, true, FunctionType::ANY, true, {"r1"}},
        {"any goes on after a failure", false, true, FunctionType::ANY, true, {"r1", "cpu"}},
        {"any fails when all fail", false, false, FunctionType::ANY, false, {"r1", "cpu"}},
        {"exact kind only", true, true, FunctionType::CPU, true, {"cpu"}},
        {"exact kind failing", true, false, FunctionType::CPU, false, {"cpu"}},
        {"kind without implementation", true, true, FunctionType::Reserved0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Task<Calls&, int> task;
        // Registered in descending order: ANY must still go in ascending kind order.
        task.addFunction(FunctionType::CPU, [&](Calls& calls, int value) {
            EXPECT_EQ(value, 7);
            calls.push_back("cpu");
            return c.cpuSucceeds;
        });
        task.addFunction(FunctionType::Reserved1, [&](Calls& calls, int value) {
            EXPECT_EQ(value, 7);
            calls.push_back("r1");
            return c.reserved1Succeeds;
        });
        Calls calls;
        EXPECT_EQ(task.execute(c.requested, calls, 7), c.expected);
        EXPECT_EQ(calls, c.expectedCalls);
    }
    Task<int> empty;
    EXPECT_FALSE(empty.execute(FunctionType::ANY, 1));
    EXPECT_FALSE(empty.execute(FunctionType::CPU, 1));
}

TEST(ComputeTaskTest, ByValueArgumentsReachEachImplementationAsTheCallersCopy) {
    // The shape of the ORB operations: radii by value, thresholds by reference.
    Task<std::vector<int>, std::vector<int>&> task;
    task.addFunction(FunctionType::Reserved1, [](std::vector<int> radii, std::vector<int>& thresholds) {
        radii[0] = -1;
        thresholds[0] += 1;
        return false;
    });
    task.addFunction(FunctionType::CPU, [](std::vector<int> radii, std::vector<int>& thresholds) {
        EXPECT_EQ(radii[0], 3);  // not the copy the first implementation changed
        thresholds[0] += 10;
        return true;
    });
    std::vector<int> radii{3, 3};
    std::vector<int> thresholds{20, 20};
    EXPECT_TRUE(task.execute(FunctionType::ANY, radii, thresholds));
    EXPECT_EQ(radii, (std::vector<int>{3, 3}));
    EXPECT_EQ(thresholds, (std::vector<int>{31, 20}));
}

TEST(KernelRegistryTest, FirstTaskOfAnOperationStaysAndMissingOperationsFail) {
    KernelRegistry registry;
    int runs = 0;
    registry.add<FunctionName::yuv_nv21_to_rgb>(
        FunctionType::CPU,
        [&](unsigned char* rgb, const unsigned char*, const unsigned char*, int width, int height) {
            ++runs;
            rgb[0] = static_cast<unsigned char>(width + height);
            return true;
        });
    const auto task = registry.find(FunctionName::yuv_nv21_to_rgb);
    ASSERT_NE(task, nullptr);
    // A later registration step for the same operation is discarded whole, whatever its kind.
    registry.add<FunctionName::yuv_nv21_to_rgb>(
        FunctionType::Reserved1,
        [](unsigned char*, const unsigned char*, const unsigned char*, int, int) { return true; });
    EXPECT_EQ(registry.find(FunctionName::yuv_nv21_to_rgb), task);
    EXPECT_EQ(registry.size(), 1u);

    unsigned char rgb[3] = {0, 0, 0};
    const unsigned char luma[1] = {0}, chroma[1] = {0};
    EXPECT_TRUE(registry.run<FunctionName::yuv_nv21_to_rgb>(FunctionType::ANY, rgb, luma, chroma, 2, 3));
    EXPECT_TRUE(registry.run<FunctionName::yuv_nv21_to_rgb>(FunctionType::CPU, rgb, luma, chroma, 2, 3));
    EXPECT_FALSE(registry.run<FunctionName::yuv_nv21_to_rgb>(FunctionType::Reserved1, rgb, luma, chroma, 2, 3));
    EXPECT_FALSE(registry.run<FunctionName::yuv_nv21_to_rgb>(FunctionType::Reserved0, rgb, luma, chroma, 2, 3));
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(rgb[0], 5);

    const unsigned char cb[1] = {0}, cr[1] = {0};
    EXPECT_FALSE(registry.run<FunctionName::yuv_420_to_rgb>(FunctionType::ANY, rgb, luma, cb, cr, 1, 1));
    EXPECT_EQ(registry.find(FunctionName::yuv_420_to_rgb), nullptr);
}

}  // namespace
}  // namespace cmp
