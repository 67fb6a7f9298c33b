#pragma once

// The trackers, their per-frame states and their targets are made by the tracking plug-ins,
// which build on the runtime. The runtime's bases only pass them by reference or pointer.

namespace norvaso::sdk {
class ImageTracker;
class ObjectTracker;
class ImageTarget;
class ObjectTarget;
class InstantTarget;
class InitializationPose;
class Plane;
}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {
class BaseTracker;
class ImageState;
class ObjectState;
class InstantState;
class ImageTargetInternal;
class ObjectTargetInternal;
class InstantTargetInternal;
class InitializationPoseInternal;
class PlaneInternal;
class RenderableCameraFrameBucketInternal;
}  // namespace norvaso::universal_sdk
