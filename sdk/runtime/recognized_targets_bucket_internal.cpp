#include "sdk/runtime/recognized_targets_bucket_internal.h"

namespace norvaso::universal_sdk {

namespace {

template <typename T>
void appendNonNull(std::vector<T*>& destination, const std::list<T*>& source) {
    for (T* item : source) {
        if (item != nullptr) destination.push_back(item);
    }
}

}  // namespace

const std::vector<ImageTargetInternal*>& RecognizedTargetsBucketInternal::getImageTargets() const {
    std::lock_guard lock(mutex_);
    return imageTargets_;
}

const std::vector<ObjectTargetInternal*>& RecognizedTargetsBucketInternal::getObjectTargets()
    const {
    std::lock_guard lock(mutex_);
    return objectTargets_;
}

const std::vector<InstantTargetInternal*>& RecognizedTargetsBucketInternal::getInstantTargets()
    const {
    std::lock_guard lock(mutex_);
    return instantTargets_;
}

const std::vector<InitializationPoseInternal*>&
RecognizedTargetsBucketInternal::getInitializationPoses() const {
    std::lock_guard lock(mutex_);
    return initializationPoses_;
}

const std::vector<PlaneInternal*>& RecognizedTargetsBucketInternal::getPlanes() const {
    std::lock_guard lock(mutex_);
    return planes_;
}

const sdk::Matrix4& RecognizedTargetsBucketInternal::getViewMatrix() const {
    std::lock_guard lock(mutex_);
    return viewMatrix_;
}

RecognizedTargetsBucketInternal::TargetUpdateContext
RecognizedTargetsBucketInternal::getTargetUpdateContext() {
    reset();
    return TargetUpdateContext(*this);
}

void RecognizedTargetsBucketInternal::evaluateInstantTargets(
    std::list<InstantTargetInternal*>& targets) {
    std::lock_guard lock(mutex_);
    appendNonNull(instantTargets_, targets);
}

void RecognizedTargetsBucketInternal::evaluateInitializationPoses(
    std::list<InitializationPoseInternal*>& poses) {
    std::lock_guard lock(mutex_);
    appendNonNull(initializationPoses_, poses);
}

void RecognizedTargetsBucketInternal::evaluatePlanes(std::list<PlaneInternal*>& planes) {
    std::lock_guard lock(mutex_);
    planes_.insert(planes_.end(), planes.begin(), planes.end());
}

void RecognizedTargetsBucketInternal::evaluateViewMatrix(const sdk::Matrix4& viewMatrix) {
    std::lock_guard lock(mutex_);
    viewMatrix_ = viewMatrix;
}

void RecognizedTargetsBucketInternal::reset() {
    std::lock_guard lock(mutex_);
    imageTargets_.clear();
    objectTargets_.clear();
    instantTargets_.clear();
    initializationPoses_.clear();
    planes_.clear();
    viewMatrix_.identity();
}

}  // namespace norvaso::universal_sdk
