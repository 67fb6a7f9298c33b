#include "sdk/runtime/base_tracker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/runtime/testing/fake_trackers.h"

namespace norvaso::universal_sdk {
namespace {

using runtime_testing::CallTrace;
using runtime_testing::FakeTracker;

TEST(BaseTrackerTest, AnEmptyEngineIdentifierIsRefused) {
    try {
        FakeTracker tracker("t", "", nullptr);
        FAIL() << "constructed";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cv engine identifier is empty. This is not allowed!");
    }
    const FakeTracker tracker("t", "com.norvaso.falvinir_image_tracking_module", nullptr);
    EXPECT_EQ(tracker.getCVEngineIdentifier(), "com.norvaso.falvinir_image_tracking_module");
}

TEST(BaseTrackerTest, AChangeReachesTheTrackerBeforeTheHandlerAndAnUnchangedValueNothing) {
    CallTrace trace;
    FakeTracker tracker("t", "engine", &trace, /*enabled=*/false);
    tracker.setHandlers(TrackerInternalHandlers([&](BaseTracker* which, bool enabled) {
        EXPECT_EQ(which, &tracker);
        trace.record(std::string("handler ") + (enabled ? "on" : "off"));
    }));

    tracker.setEnabledInternal(false);
    EXPECT_TRUE(trace.calls().empty());
    tracker.setEnabledInternal(true);
    tracker.setEnabledInternal(true);
    tracker.setEnabledInternal(false);
    EXPECT_EQ(trace.calls(), (std::vector<std::string>{"t doEnabledInternal on", "handler on",
                                                       "t doEnabledInternal off", "handler off"}));
}

TEST(BaseTrackerTest, WithoutAHandlerOnlyTheTrackerHearsOfAChange) {
    CallTrace trace;
    FakeTracker tracker("t", "engine", &trace);
    tracker.setEnabledInternal(false);
    EXPECT_FALSE(tracker.isEnabledInternal());
    EXPECT_EQ(trace.calls(), std::vector<std::string>{"t doEnabledInternal off"});
}

TEST(BaseTrackerTest, AFailedLoadIsRecorded) {
    FakeTracker tracker("t", "engine", nullptr);
    EXPECT_EQ(tracker.getDataLoadState(), 0);
    tracker.errorLoading(sdk::Error(1, "d", "m", nullptr, true));
    EXPECT_EQ(tracker.getDataLoadState(), 2);
}

TEST(BaseTrackerTest, ExtendedRangeRecognitionNeedsAWideFrameAndRangeExtensionZeroOrTwo) {
    struct Case {
        int rangeExtension;
        int width;
        int height;
        bool active;
    };
    const Case cases[] = {
        {0, 720, 1280, false}, {1, 720, 1280, false}, {2, 720, 1280, false},
        {0, 1280, 720, true},  {1, 1280, 720, false}, {2, 1280, 720, true},
        {3, 1280, 720, false}, {2, 721, 10, true},    {-1, 1920, 1080, false},
    };
    using C = BaseTrackerConfiguration;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rangeExtension << " " << c.width << "x" << c.height);
        const C configuration(C::Enabled::On, C::OnLoadedTriggerState::Off,
                              C::OnErrorTriggerState::Off, C::OnDisabledTriggerState::Off,
                              sdk::ImageRecognitionRangeExtension{c.rangeExtension});
        struct Tracker : BaseTracker {
            using BaseTracker::BaseTracker;
            std::string getIdentifier() const override { return "ImageTracker"; }
            void doEnabledInternal(bool) override {}
        } tracker("engine", configuration);
        EXPECT_EQ(tracker.getExtendedRangeImageRecognitionActive(c.width, c.height), c.active);
    }
}

}  // namespace
}  // namespace norvaso::universal_sdk
