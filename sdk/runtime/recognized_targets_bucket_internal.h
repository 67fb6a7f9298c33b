#pragma once

#include <list>
#include <mutex>
#include <vector>

#include "sdk/foundation/matrix4.h"
#include "sdk/runtime/recognized_targets_bucket.h"

namespace norvaso::universal_sdk {

// The runtime's per-frame bucket of recognised targets. At the start of each frame's tracking
// pass the computer vision service takes a TargetUpdateContext, which empties the bucket; the
// trackers' results are appended through it; the plug-ins then read the bucket. The bucket owns
// nothing it points to.
//
// Writers and readers all run on the render thread in that order. The mutex serialises each
// single write or read; the references the getters return are read after it is released.
class RecognizedTargetsBucketInternal : public sdk::RecognizedTargetsBucket {
public:
    // The bucket's writer for one frame.
    class TargetUpdateContext {
    public:
        explicit TargetUpdateContext(RecognizedTargetsBucketInternal& bucket) : bucket_(bucket) {}
        virtual ~TargetUpdateContext() = default;

        template <typename Targets>
        void evaluateImageTargets(Targets& targets) {
            bucket_.evaluateImageTargets(targets);
        }
        template <typename Targets>
        void evaluateObjectTargets(Targets& targets) {
            bucket_.evaluateObjectTargets(targets);
        }

        virtual void evaluateInstantTargets(std::list<InstantTargetInternal*>& targets) {
            bucket_.evaluateInstantTargets(targets);
        }
        virtual void evaluateInitializationPoses(std::list<InitializationPoseInternal*>& poses) {
            bucket_.evaluateInitializationPoses(poses);
        }
        virtual void evaluatePlanes(std::list<PlaneInternal*>& planes) {
            bucket_.evaluatePlanes(planes);
        }
        virtual void evaluateViewMatrix(const sdk::Matrix4& viewMatrix) {
            bucket_.evaluateViewMatrix(viewMatrix);
        }

    private:
        RecognizedTargetsBucketInternal& bucket_;
    };

    RecognizedTargetsBucketInternal() = default;

    const std::vector<ImageTargetInternal*>& getImageTargets() const override;
    const std::vector<ObjectTargetInternal*>& getObjectTargets() const override;
    const std::vector<InstantTargetInternal*>& getInstantTargets() const override;
    const std::vector<InitializationPoseInternal*>& getInitializationPoses() const override;
    const std::vector<PlaneInternal*>& getPlanes() const override;
    const sdk::Matrix4& getViewMatrix() const override;

    // Empties the bucket (the previous frame's targets are gone) and returns its writer.
    TargetUpdateContext getTargetUpdateContext();

    // The trackers' own lists of their targets: the address of every element is appended, in
    // list order.
    template <typename Targets>
    void evaluateImageTargets(Targets& targets) {
        std::lock_guard lock(mutex_);
        for (auto& target : targets) imageTargets_.push_back(&target);
    }
    template <typename Targets>
    void evaluateObjectTargets(Targets& targets) {
        std::lock_guard lock(mutex_);
        for (auto& target : targets) objectTargets_.push_back(&target);
    }
    // Null entries are skipped.
    void evaluateInstantTargets(std::list<InstantTargetInternal*>& targets);
    void evaluateInitializationPoses(std::list<InitializationPoseInternal*>& poses);
    // Every entry is kept, null or not.
    void evaluatePlanes(std::list<PlaneInternal*>& planes);
    // The last call of a frame wins.
    void evaluateViewMatrix(const sdk::Matrix4& viewMatrix);

    // The same reset as getTargetUpdateContext(); unlockFromUpdates() does nothing.
    void lockForUpdates() { reset(); }
    void unlockFromUpdates() {}

private:
    // Empties the lists, keeping their storage, and puts the view matrix back to identity.
    void reset();

    mutable std::mutex mutex_;
    std::vector<ImageTargetInternal*> imageTargets_;
    std::vector<ObjectTargetInternal*> objectTargets_;
    std::vector<InstantTargetInternal*> instantTargets_;
    std::vector<InitializationPoseInternal*> initializationPoses_;
    std::vector<PlaneInternal*> planes_;
    sdk::Matrix4 viewMatrix_;
};

}  // namespace norvaso::universal_sdk
