// The renderer's ring of camera frames and the per-pass bucket over it, as one script of
// frames fed and lookups made.
#include "sdk/runtime/managed_camera_frame_ring_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/renderable_camera_frame_bucket_internal.h"

namespace norvaso::universal_sdk {
namespace {

// A frame whose single 4 x 2 luma plane holds its id in every byte. The platform's buffer lives
// only for the call, as a camera's does: what the ring keeps must be its own copy.
void feedRingFrame(ManagedCameraFrameRingBuffer& ring, long id) {
    std::vector<unsigned char> buffer(8, static_cast<unsigned char>(id & 0xFF));
    sdk::ManagedCameraFrame frame(sdk::CameraFrame(
        id, id, {60.0f, {4, 2}, sdk::CameraPosition::Back, sdk::ColorSpace::Reserved, 1},
        {sdk::CameraFramePlane(buffer.data(), 8, 1, 4)}));
    ring.newCameraFrameAvailable(frame);
    // What the camera service does when distribution is over, before the buffer goes back.
    frame.lockForCopy();
    frame.copyIfNeeded();
    frame.unlockAfterCopy();
    std::memset(buffer.data(), 0xEE, buffer.size());
}

// The id of a stored frame as its own pixels tell it, or nothing for an empty slot.
std::optional<long> ringFrameId(const ManagedCameraFrameRingBuffer& ring, long id) {
    const auto frame = ring.getManagedCameraFrameForId(id);
    if (!frame) return std::nullopt;
    EXPECT_TRUE(frame->hasRequestor()) << "the ring holds a requestor token of frame " << id;
    const auto planes = frame->getRequestedData();
    EXPECT_EQ(1u, planes.size());
    if (planes.empty()) return std::nullopt;
    const long pixel = *static_cast<const unsigned char*>(planes[0].getData());
    EXPECT_EQ(frame->getId() & 0xFF, pixel) << "pixels of frame " << frame->getId();
    return frame->getId();
}

struct RingStep {
    const char* what;
    std::vector<long> feed;
    bool clear = false;
    // Lookups after the step: requested id -> id of the frame answered (nullopt: empty).
    std::vector<std::pair<long, std::optional<long>>> lookups;
};

TEST(ManagedCameraFrameRingBufferTest, ScriptedFramesAndLookups) {
    const std::vector<RingStep> script = {
        {"empty ring", {}, false, {{0, std::nullopt}, {-1, std::nullopt}, {7, std::nullopt}}},
        {"ids 0..6 in a ring of 5 hold 2..6; id 1 reads slot 1, now frame 6",
         {0, 1, 2, 3, 4, 5, 6},
         false,
         {{1, 6}, {4, 4}, {2, 2}, {-1, 6}, {100, 6}}},
        {"ids 10, 11, 13: the gap discards all but 13",
         {10, 11, 13},
         false,
         {{13, 13}, {11, std::nullopt}, {10, std::nullopt}, {12, std::nullopt}, {-5, 13}}},
        {"a negative id is dropped", {-3}, false, {{13, 13}, {-3, 13}}},
        {"cleared", {}, true, {{13, std::nullopt}, {-1, std::nullopt}}},
        {"after clear the next frame starts again, whatever its id", {40}, false, {{40, 40}}},
    };
    ManagedCameraFrameRingBuffer ring(5);
    for (const RingStep& step : script) {
        SCOPED_TRACE(step.what);
        for (const long id : step.feed) feedRingFrame(ring, id);
        if (step.clear) ring.clear();
        for (const auto& [requested, expected] : step.lookups)
            EXPECT_EQ(expected, ringFrameId(ring, requested)) << "requested " << requested;
    }
}

TEST(ManagedCameraFrameRingBufferTest, CapacityZeroHoldsNothing) {
    ManagedCameraFrameRingBuffer ring(0);
    for (long id = 0; id < 3; ++id) feedRingFrame(ring, id);
    EXPECT_EQ(std::nullopt, ringFrameId(ring, 2));
    EXPECT_EQ(std::nullopt, ringFrameId(ring, -1));
}

// What one bucket lookup ended in: the id its frame's pixels tell, or the error.
struct BucketAnswer {
    std::optional<long> frame;
    std::optional<sdk::Error> error;
};

BucketAnswer askBucket(RenderableCameraFrameBucketInternal& bucket, long id) {
    BucketAnswer answer;
    int calls = 0;
    bucket.getRenderableCameraFrameForId(
        id,
        [&](sdk::RenderableCameraFrame& frame) {
            ++calls;
            const auto planes = frame.getData();
            EXPECT_EQ(1u, planes.size());
            EXPECT_EQ(sdk::Size<int>(4, 2), frame.getColorMetadata().getPixelSize());
            if (!planes.empty())
                answer.frame = *static_cast<const unsigned char*>(planes[0].getData());
        },
        [&](sdk::Error& error) {
            ++calls;
            answer.error = error;
        });
    EXPECT_EQ(1, calls) << "exactly one callback, before the call returns";
    return answer;
}

TEST(RenderableCameraFrameBucketTest, OnePassKeepsTheFramesItHandedOut) {
    ManagedCameraFrameRingBuffer ring(5);
    {
        RenderableCameraFrameBucketInternal bucket(ring);
        const BucketAnswer missing = askBucket(bucket, 7);
        ASSERT_TRUE(missing.error.has_value());
        const sdk::Error& error = *missing.error;
        EXPECT_EQ(10006, error.getCode());
        EXPECT_EQ("com.norvaso.plugin.rendering_plugin_module", error.getDomain());
        EXPECT_EQ("Unable to find renderable camera frame for the given id '7'.",
                  error.getMessage());
        EXPECT_EQ(nullptr, error.getUnderlyingError());
    }
    for (long id = 0; id < 3; ++id) feedRingFrame(ring, id);
    RenderableCameraFrameBucketInternal bucket(ring);
    EXPECT_EQ(2, askBucket(bucket, 2).frame);
    EXPECT_EQ(1, askBucket(bucket, 1).frame);
    // The ring moves on: slot 1 now holds frame 6, slot 2 frame 7; the bucket keeps its answers
    // for ids it was asked before, and new ids read the ring as it is now.
    for (long id = 3; id < 8; ++id) feedRingFrame(ring, id);
    EXPECT_EQ(2, askBucket(bucket, 2).frame);
    EXPECT_EQ(1, askBucket(bucket, 1).frame);
    EXPECT_EQ(5, askBucket(bucket, 0).frame);
    ring.clear();
    EXPECT_EQ(2, askBucket(bucket, 2).frame);
    EXPECT_EQ(10006, askBucket(bucket, 3).error.value_or(sdk::Error()).getCode());
}

}  // namespace
}  // namespace norvaso::universal_sdk
