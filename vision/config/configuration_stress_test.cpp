// Configuration texts applied on two threads while other threads build configuration objects and
// read parameters at the moment of use, as the render thread and the vision pool do; and the
// plane-detection configuration selected while passes read it. Every value a reader sees is one
// that was in force; run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/logger.h"
#include "vision/config/configuration_testing.h"
#include "vision/config/reconstruction_configuration_holder.h"

namespace ostrel {
namespace {

using ConfigurationStressTest = testing::ConfigurationTest;

constexpr int kRounds = 200;

const char* const kTexts[] = {
    R"({"Version": 1, "ImageTrackerConfiguration": {"FINEPOINTS": 70, "POSE_LOSS_SIGMA_2D": 2.5},
        "ImageRecognitionConfiguration": {"NVC_RECO_THRES": 90}})",
    R"({"Version": 1, "ImageTrackerConfiguration": {"FINEPOINTS": 120, "POSE_LOSS_SIGMA_2D": 0.5},
        "ImageRecognitionConfiguration": {"NVC_RECO_THRES": 80}, "CVConfig": {"MASKING_SCALE_EXP": 1}})",
    R"({"Version": 1})",
    R"({"Version": 1, "CVConfig": 5})",  // fails: every default in force
};

bool oneOf(int value, std::initializer_list<int> allowed) {
    for (int a : allowed)
        if (value == a) return true;
    return false;
}

TEST_F(ConfigurationStressTest, TextsAppliedWhileObjectsAreBuiltAndParametersRead) {
    // The failing text logs its error every time; the lines say nothing here.
    using norvaso::common_code::Logger;
    const std::uint32_t logging = Logger::getParams();
    Logger::setParams(0);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer) {
        threads.emplace_back([writer] {
            for (int i = 0; i < kRounds; ++i) {
                testing::apply(kTexts[(i + writer) % 4]);
                if (i % 16 == 0) ConfigurationStore::Defaults<CVConfig>::MASKING_SCALE_EXP.setOverride(2);
            }
        });
    }
    for (int reader = 0; reader < 3; ++reader) {
        threads.emplace_back([&done, &failures] {
            int reads = 0;
            while (!done.load() || reads < 50) {
                const ImageTrackerConfiguration tracker(false, false);
                const CVConfig mask;
                const int threshold =
                    ConfigurationStore::Defaults<ImageRecognitionConfiguration>::NVC_RECO_THRES.effectiveValue();
                const double sigma = ConfigurationStore::Current<ImageTrackerConfiguration>::POSE_LOSS_SIGMA_2D;
                if (!oneOf(tracker.FINEPOINTS, {90, 70, 120}) || !oneOf(threshold, {100, 90, 80}) ||
                    mask.MASKING_SCALE_EXP > 2 || !(sigma == 1.4826 || sigma == 2.5 || sigma == 0.5) ||
                    ImageTrackerConfiguration(true, false).FINEPOINTS != 53)
                    failures.fetch_add(1);
                ++reads;
            }
        });
    }
    for (int i = 0; i < 2; ++i) threads[i].join();
    done.store(true);
    for (std::size_t i = 2; i < threads.size(); ++i) threads[i].join();
    Logger::setParams(logging);
    EXPECT_EQ(failures.load(), 0);

    // Applied one at a time: the last text decides, whatever ran before it.
    ASSERT_TRUE(testing::apply(kTexts[0]).success);
    EXPECT_EQ(ImageTrackerConfiguration(false, false).FINEPOINTS, 70);
    EXPECT_EQ(CVConfig().MASKING_SCALE_EXP, 0u);
}

// Reloading the text in force must not show readers the defaults while the text is parsed:
// every object built meanwhile holds the text's values. The text is padded with members that
// name no class, so that parsing takes a while, as a real configuration file's does.
TEST_F(ConfigurationStressTest, ReloadingTheSameTextNeverShowsTheDefaults) {
    std::string text = R"({"Version": 1, "ImageTrackerConfiguration": {"FINEPOINTS": 70},)"
                       R"( "ImageRecognitionConfiguration": {"NVC_RECO_THRES": 90})";
    for (int i = 0; i < 2000; ++i) text += ", \"Unused" + std::to_string(i) + "\": [1, 2.5, \"x\"]";
    text += "}";
    ASSERT_TRUE(testing::apply(text).success);

    std::atomic<bool> done{false};
    std::atomic<int> builtWithDefaults{0};
    std::atomic<int> built{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 2; ++reader) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const ImageTrackerConfiguration tracker(false, false);
                const int threshold =
                    ConfigurationStore::Defaults<ImageRecognitionConfiguration>::NVC_RECO_THRES.effectiveValue();
                if (tracker.FINEPOINTS != 70 || threshold != 90) builtWithDefaults.fetch_add(1);
                built.fetch_add(1);
            }
        });
    }
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(testing::apply(text).success);
    done.store(true);
    for (std::thread& reader : readers) reader.join();
    EXPECT_GT(built.load(), 0);
    EXPECT_EQ(builtWithDefaults.load(), 0) << "of " << built.load();
}

TEST_F(ConfigurationStressTest, PlaneDetectionReadsWholeObjectsWhileTheFlagChanges) {
    ReconstructionConfigurationHolder holder;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::thread selector([&holder, &done] {
        for (int i = 0; i < 4 * kRounds; ++i) holder.select(i % 3 != 0);
        done.store(true);
    });
    std::vector<std::thread> passes;
    for (int pass = 0; pass < 3; ++pass) {
        passes.emplace_back([&holder, &done, &failures] {
            while (!done.load()) {
                const auto config = holder.current();
                const double outlier = config->planePointsOutlierDistMaxVertRelativeToDistMaxVert;
                const double extended = config->planePointsOutlierExtendedDistMaxVertRelativeToDistMaxVert;
                if (!((outlier == 3.0 && extended == 4.0) || (outlier == 5.0 && extended == 5.5))) failures.fetch_add(1);
            }
        });
    }
    selector.join();
    for (std::thread& pass : passes) pass.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ostrel
