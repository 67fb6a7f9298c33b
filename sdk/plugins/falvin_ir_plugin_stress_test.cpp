// The vision plug-in where threads meet: dataset ids drawn on eight threads at once, and the
// plug-in destroyed while a module's worker is sending engine commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>
#include <vector>

#include "sdk/plugins/falvin_ir_plugin.h"
#include "sdk/plugins/falvin_ir_testing.h"

namespace norvaso::universal_sdk {
namespace {

using testing::CallTrace;
using testing::RecordingEngine;

TEST(FalvinIrPluginStressTest, DatasetIdsAreUniqueAcrossThreads) {
    CallTrace trace;
    FalvinIrPlugin plugin({}, std::make_unique<RecordingEngine>(trace));
    EXPECT_EQ(1, plugin.getNextDatasetId());
    EXPECT_EQ(2, plugin.getNextDatasetId());
    EXPECT_EQ(3, plugin.getDatasetId());
    constexpr int kThreads = 8, kIds = 2000;
    std::vector<std::vector<std::int64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&plugin, &ids = drawn[t]] {
            for (int i = 0; i < kIds; ++i) ids.push_back(plugin.getNextDatasetId());
        });
    }
    for (auto& t : threads) t.join();
    std::set<std::int64_t> all;
    for (const auto& ids : drawn) all.insert(ids.begin(), ids.end());
    EXPECT_EQ(static_cast<std::size_t>(kThreads * kIds), all.size());
    EXPECT_EQ(3, *all.begin());
    EXPECT_EQ(3 + kThreads * kIds, plugin.getDatasetId());
}

// A module whose loader thread keeps sending commands to the engine until it is detached.
class SendingImageModule : public testing::RecordingImageModule {
public:
    SendingImageModule(FalvinIrPlugin& plugin, CallTrace& trace)
        : RecordingImageModule("image", trace), worker_([this, &plugin] {
              while (!stop_.load()) {
                  plugin.getInterface().sendCommand(nullptr);
                  sent_.fetch_add(1);
                  std::this_thread::yield();
              }
          }) {
        onDetach = [this] {
            stop_.store(true);
            worker_.join();
        };
    }
    ~SendingImageModule() override {
        if (worker_.joinable()) {
            stop_.store(true);
            worker_.join();
        }
    }
    int sent() const { return sent_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread worker_;
};

TEST(FalvinIrPluginStressTest, DestroyedWhileAModuleSendsCommands) {
    for (int round = 0; round < 20; ++round) {
        CallTrace trace;
        auto engine = std::make_unique<RecordingEngine>(trace);
        const RecordingEngine* seen = engine.get();
        FalvinIrModuleFactories factories;
        SendingImageModule* module = nullptr;
        factories.image = [&](FalvinIrPlugin& plugin, const std::string&) {
            auto m = std::make_unique<SendingImageModule>(plugin, trace);
            module = m.get();
            return m;
        };
        auto plugin = std::make_unique<FalvinIrPlugin>(std::move(factories), std::move(engine));
        testing::BoundParameters parameters;
        plugin->initialize("/tmp", parameters.collection);
        while (module->sent() < 10 || seen->commands.load() < 10) std::this_thread::yield();
        // The worker is still sending when the plug-in goes: it has to be stopped before the
        // engine is deleted (AddressSanitizer sees a send to a deleted engine).
        plugin.reset();
        const std::vector<std::string> calls = trace.calls();
        const auto detach = std::find(calls.begin(), calls.end(), "image detach");
        const auto deleted = std::find(calls.begin(), calls.end(), "engine deleted");
        ASSERT_NE(calls.end(), detach);
        ASSERT_NE(calls.end(), deleted);
        EXPECT_LT(detach, deleted);
    }
}

}  // namespace
}  // namespace norvaso::universal_sdk
