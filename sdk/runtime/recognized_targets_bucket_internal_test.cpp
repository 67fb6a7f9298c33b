#include "sdk/runtime/recognized_targets_bucket_internal.h"

#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace norvaso::universal_sdk {
namespace {

// The bucket only stores and hands back pointers; these are never dereferenced.
template <typename T>
T* fake(int index) {
    static char storage[16];
    return reinterpret_cast<T*>(&storage[index]);
}

TEST(RecognizedTargetsBucketTest, AFrameWithoutTrackersIsEmptyWithAnIdentityViewMatrix) {
    RecognizedTargetsBucketInternal bucket;
    bucket.getTargetUpdateContext();
    EXPECT_TRUE(bucket.getImageTargets().empty());
    EXPECT_TRUE(bucket.getObjectTargets().empty());
    EXPECT_TRUE(bucket.getInstantTargets().empty());
    EXPECT_TRUE(bucket.getInitializationPoses().empty());
    EXPECT_TRUE(bucket.getPlanes().empty());
    EXPECT_EQ(bucket.getViewMatrix(), sdk::Matrix4());
}

TEST(RecognizedTargetsBucketTest, EvaluationsAppendInOrderAndSkipNullTargetsButNotNullPlanes) {
    RecognizedTargetsBucketInternal bucket;
    auto context = bucket.getTargetUpdateContext();
    std::list<InstantTargetInternal*> targets{fake<InstantTargetInternal>(1), nullptr,
                                              fake<InstantTargetInternal>(2)};
    std::list<InitializationPoseInternal*> poses{nullptr, fake<InitializationPoseInternal>(3)};
    std::list<PlaneInternal*> planes{fake<PlaneInternal>(4), nullptr};
    context.evaluateInstantTargets(targets);
    context.evaluateInitializationPoses(poses);
    context.evaluatePlanes(planes);
    std::list<InstantTargetInternal*> more{fake<InstantTargetInternal>(5)};
    context.evaluateInstantTargets(more);

    EXPECT_EQ(bucket.getInstantTargets(),
              (std::vector<InstantTargetInternal*>{fake<InstantTargetInternal>(1),
                                                   fake<InstantTargetInternal>(2),
                                                   fake<InstantTargetInternal>(5)}));
    EXPECT_EQ(bucket.getInitializationPoses(),
              (std::vector<InitializationPoseInternal*>{fake<InitializationPoseInternal>(3)}));
    EXPECT_EQ(bucket.getPlanes(), (std::vector<PlaneInternal*>{fake<PlaneInternal>(4), nullptr}));
}

TEST(RecognizedTargetsBucketTest, LastViewMatrixWinsAndTheNextFrameStartsEmpty) {
    RecognizedTargetsBucketInternal bucket;
    sdk::Matrix4 first, second;
    first.translate(1, 2, 3);
    second.rotateY(45);
    {
        auto context = bucket.getTargetUpdateContext();
        context.evaluateViewMatrix(first);
        context.evaluateViewMatrix(second);
        std::list<PlaneInternal*> planes{fake<PlaneInternal>(0)};
        context.evaluatePlanes(planes);
    }
    EXPECT_EQ(bucket.getViewMatrix(), second);
    EXPECT_EQ(bucket.getPlanes().size(), 1u);

    const sdk::RecognizedTargetsBucket& publicFace = bucket;
    bucket.getTargetUpdateContext();
    EXPECT_TRUE(publicFace.getPlanes().empty());
    EXPECT_EQ(publicFace.getViewMatrix(), sdk::Matrix4());

    bucket.getTargetUpdateContext().evaluateViewMatrix(first);
    bucket.lockForUpdates();
    bucket.unlockFromUpdates();
    EXPECT_EQ(bucket.getViewMatrix(), sdk::Matrix4()) << "lockForUpdates resets as well";
}

}  // namespace
}  // namespace norvaso::universal_sdk
