// The known-target coordinator over frame sequences, with real image targets and with a
// plane-like type whose identity is its unique id alone.
#include "sdk/plugins/known_target_coordinator.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sdk/plugins/image_target_internal.h"
#include "sdk/plugins/tracking_testing.h"

namespace norvaso::universal_sdk {
namespace {

using namespace testing;

// What a frame holds of one image target: its name, unique id and dataset.
struct Seen {
    std::string name;
    std::int64_t uniqueId = 0;
    std::int64_t datasetId = 1;
    std::int32_t quality = 0;
};

ImageTargetInternal imageTarget(const Seen& seen, int tracker = 0) {
    ostrel::TargetState state = targetState(seen.name, Eigen::Matrix4d::Identity());
    state.serialNumber = static_cast<std::int32_t>(seen.uniqueId);
    state.quality = seen.quality;
    return ImageTargetInternal(fakeTracker(tracker), ImageTargetState(seen.datasetId, state, {}),
                               {});
}

std::list<ImageTargetInternal> frame(const std::vector<Seen>& seen) {
    std::list<ImageTargetInternal> targets;
    for (const Seen& s : seen) targets.push_back(imageTarget(s));
    return targets;
}

// "name#id" per target, in list order.
std::vector<std::string> names(const std::list<ImageTargetInternal>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets)
        out.push_back(t.getName() + "#" + std::to_string(t.getUniqueId()));
    return out;
}

using Names = std::vector<std::string>;

struct Expected {
    Names newTargets, tracked, lost;
};

struct Sequence {
    const char* what;
    std::vector<std::vector<Seen>> frames;
    std::vector<Expected> expected;  // one per frame
};

TEST(KnownTargetCoordinatorTest, FrameSequences) {
    const Seen a{"A", 0}, b{"B", 0};
    const std::vector<Sequence> sequences = {
        {"seen, seen, gone, gone",
         {{a}, {a}, {}, {}},
         {{{"A#0"}, {}, {}}, {{}, {"A#0"}, {}}, {{}, {}, {"A#0"}}, {{}, {}, {}}}},
        {"one target replaced by another", {{a}, {b}}, {{{"A#0"}, {}, {}}, {{"B#0"}, {}, {"A#0"}}}},
        {"missing for one frame, then new again",
         {{a}, {a}, {}, {a}},
         {{{"A#0"}, {}, {}}, {{}, {"A#0"}, {}}, {{}, {}, {"A#0"}}, {{"A#0"}, {}, {}}}},
        {"the same target twice before it is tracked gives two new entries",
         {{a, a}, {a}},
         {{{"A#0", "A#0"}, {}, {}}, {{}, {"A#0", "A#0"}, {}}}},
        {"same name, another unique id: another target",
         {{{"A", 1}}, {{"A", 2}}},
         {{{"A#1"}, {}, {}}, {{"A#2"}, {}, {"A#1"}}}},
        {"same name and id in another dataset: another target",
         {{{"A", 1, 1}}, {{"A", 1, 2}}},
         {{{"A#1"}, {}, {}}, {{"A#1"}, {}, {"A#1"}}}},
        {"new targets join the tracked ones in order of name, then unique id",
         {{{"C", 0}},
          {{"C", 0}, {"A", 2}, {"A", 5}, {"D", 0}},
          {{"A", 2}, {"D", 0}, {"C", 0}, {"A", 5}}},
         {{{"C#0"}, {}, {}},
          {{"A#2", "A#5", "D#0"}, {"C#0"}, {}},
          {{}, {"A#2", "A#5", "C#0", "D#0"}, {}}}},
    };
    for (const Sequence& s : sequences) {
        SCOPED_TRACE(s.what);
        KnownTargetCoordinator<ImageTargetInternal> coordinator;
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i + 1));
            coordinator.processTargets(frame(s.frames[i]));
            EXPECT_EQ(s.expected[i].newTargets, names(coordinator.getNewTargets()));
            EXPECT_EQ(s.expected[i].tracked, names(coordinator.getTrackedTargets()));
            EXPECT_EQ(s.expected[i].lost, names(coordinator.getLostTargets()));
        }
    }
}

TEST(KnownTargetCoordinatorTest, ATrackedTargetKeepsItsObjectAndTakesTheFrameData) {
    KnownTargetCoordinator<ImageTargetInternal> coordinator;
    coordinator.processTargets(frame({{"A", 0, 1, 1}}));
    ImageTargetInternal* object = &coordinator.getNewTargets().front();
    int calls = 0;
    object->setDistanceToTargetChangedHandler(
        [&calls](int, sdk::ImageTarget&, sdk::ImageTarget&) { ++calls; });

    coordinator.processTargets(frame({{"A", 0, 1, 2}}));
    ASSERT_EQ(1u, coordinator.getTrackedTargets().size());
    EXPECT_EQ(object, &coordinator.getTrackedTargets().front());
    EXPECT_EQ(1, object->previousExtendedTrackingQuality);
    EXPECT_EQ(2, object->extendedTrackingQuality);

    coordinator.processTargets(frame({{"A", 0, 1, 3}}));
    EXPECT_EQ(object, &coordinator.getTrackedTargets().front());
    coordinator.processTargets(frame({}));
    ASSERT_EQ(1u, coordinator.getLostTargets().size());
    EXPECT_EQ(object, &coordinator.getLostTargets().front());
    object->distanceToTargetChanged(1, *object, *object);
    EXPECT_EQ(1, calls);  // the handler stayed with the object until it was lost

    // Seen again: a fresh object, without the handler or the old qualities.
    coordinator.processTargets(frame({{"A", 0, 1, 4}}));
    ImageTargetInternal& again = coordinator.getNewTargets().front();
    EXPECT_EQ(-2, again.previousExtendedTrackingQuality);
    again.distanceToTargetChanged(1, again, again);
    EXPECT_EQ(1, calls);
}

// The coordinator's contract with nothing but a unique id for identity, as planes have it.
struct TestPlane {
    std::int64_t uniqueId;
    float offset;
    bool operator==(const TestPlane& other) const { return uniqueId == other.uniqueId; }
    bool operator<(const TestPlane& other) const { return uniqueId < other.uniqueId; }
    void updateTrackingData(const TestPlane& newer) { offset = newer.offset; }
};

TEST(KnownTargetCoordinatorTest, APlaneWithTheSameIdIsTheSamePlaneWhateverItsPose) {
    KnownTargetCoordinator<TestPlane> coordinator;
    coordinator.processTargets({{-1, 0.0f}, {3, 1.0f}});
    coordinator.processTargets({{3, 9.0f}, {-1, 0.5f}, {0, 2.0f}});
    ASSERT_EQ(2u, coordinator.getTrackedTargets().size());
    EXPECT_EQ(-1, coordinator.getTrackedTargets().front().uniqueId);
    EXPECT_EQ(9.0f, coordinator.getTrackedTargets().back().offset);
    ASSERT_EQ(1u, coordinator.getNewTargets().size());
    EXPECT_TRUE(coordinator.getLostTargets().empty());
}

TEST(KnownTargetCoordinatorTest, TargetBasesStartWithoutValues) {
    EXPECT_EQ(-1.0f, RecognizedTarget().depthFactor);
    EXPECT_EQ("", RecognizedTarget().name);
    EXPECT_EQ(sdk::Matrix4(), RecognizedTarget().modelMatrix);
    EXPECT_EQ(-2, ExtendableTarget().previousExtendedTrackingQuality);
    TargetProperties properties;
    properties.extended = true;
    properties.extendedTrackingQuality = 1;
    const ExtendableTarget fromProperties(properties);
    EXPECT_EQ(1, fromProperties.extendedTrackingEnabled);
    EXPECT_EQ(1, fromProperties.extendedTrackingQuality);
    EXPECT_EQ(-2, fromProperties.previousExtendedTrackingQuality);
    const RecognizedLocation location;
    EXPECT_FALSE(location.stateFlag);
    EXPECT_TRUE(
        RecognizedLocation(InstantTargetState(sdk::Matrix4(), sdk::Matrix4(), true)).stateFlag);
}

}  // namespace
}  // namespace norvaso::universal_sdk
