#include "scene/objects/screen_snapper.h"

#include <limits>
#include <utility>

#include "render/scene/core/core_3d_engine.h"
#include "scene/animation_geo/location/location.h"
#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/objects/ar_object.h"

namespace norvaso::sdk_core {
namespace {

constexpr char kSnapEnabled[] = "snapToScreenEnabled";
constexpr char kDelay[] = "screenSnapDelay";
constexpr char kOnExit[] = "snapToScreenEnabledOnExitFieldOfVision";
constexpr char kContainer[] = "snapContainerId";
constexpr char kRight[] = "snapPositionRight";
constexpr char kTop[] = "snapPositionTop";
constexpr char kLeft[] = "snapPositionLeft";
constexpr char kBottom[] = "snapPositionBottom";
constexpr char kOnSnapped[] = "onSnappedToScreenTriggerActive";
constexpr char kOnInterruption[] = "onDelayedSnapInterruptionTriggerActive";

// start + delay, held within the 64-bit range: a page may send any delay.
int64_t deadlineAfter(int64_t start, int64_t delay) {
    int64_t deadline = 0;
    if (__builtin_add_overflow(start, delay, &deadline)) {
        return delay > 0 ? std::numeric_limits<int64_t>::max()
                         : std::numeric_limits<int64_t>::min();
    }
    return deadline;
}

}  // namespace

ScreenSnapperConfiguration::ScreenSnapperConfiguration(const Json::Value& request)
    : snapToScreenEnabled(readBool(request, kSnapEnabled)),
      screenSnapDelay(readLong(request, kDelay)),
      snapToScreenEnabledOnExitFieldOfVision(readBool(request, kOnExit)),
      snapPosition(readString(request, kContainer), readFloat(request, kRight),
                   readFloat(request, kTop), readFloat(request, kLeft),
                   readFloat(request, kBottom)),
      onSnappedToScreenTriggerActive(readBool(request, kOnSnapped)),
      onDelayedSnapInterruptionTriggerActive(readBool(request, kOnInterruption)) {}

Json::Value ScreenSnapperConfiguration::defaultDisabledParameter() {
    Json::Value value(Json::objectValue);
    value[kSnapEnabled] = false;
    value[kDelay] = -1;
    value[kOnExit] = false;
    value[kContainer] = "";
    value[kRight] = 0;
    value[kTop] = 0;
    value[kLeft] = 0;
    value[kBottom] = 0;
    value[kOnSnapped] = false;
    value[kOnInterruption] = false;
    return value;
}

ScreenSnapper::ScreenSnapper(ARObject& owner, ScreenSnapperConfiguration configuration)
    : config_(std::move(configuration)), owner_(owner) {
    setupProjection();
    owner_.getEngine().getHardwareConfiguration().addObserver(*this);
    owner_.addStateObserver(this);
}

ScreenSnapper::~ScreenSnapper() {
    owner_.getEngine().getHardwareConfiguration().removeObserver(*this);
    owner_.removeStateObserver(this);
}

int64_t ScreenSnapper::now() const {
    return static_cast<int64_t>(owner_.getEngine().getElapsedTime());
}

SnapControlGiver* ScreenSnapper::controlGiver() const {
    if (owner_.getType() != QuorvelObject::ImageTrackable) {
        return nullptr;
    }
    return dynamic_cast<SnapControlGiver*>(&owner_);
}

void ScreenSnapper::setupProjection() {
    float aspect = 1.0f;
    if (SceneRenderCore* core = owner_.getEngine().getRenderCore()) {
        if (sdk_render_core::Core3DEngine* renderer = core->getCore3DEngine()) {
            const float width = renderer->getDisplayWidth();
            const float height = renderer->getDisplayHeight();
            // Before the view has a size the square view stands in.
            if (width > 0.0f && height > 0.0f) {
                aspect = width / height;
            }
        }
    }
    const float r = 1.0f / aspect;
    const float right = config_.snapPosition.values[0];
    const float top = config_.snapPosition.values[1];
    const float left = config_.snapPosition.values[2];
    const float bottom = config_.snapPosition.values[3];
    const PVRTMat4 t1 = PVRTMat4::Translation(0.5f, -0.5f, 0.0f);
    const PVRTMat4 s = PVRTMat4::Scale(right - left, r * (bottom - top), 1.0f);
    const PVRTMat4 t2 = PVRTMat4::Translation(left - 0.5f, r * (0.5f - top), 0.0f);
    // Orthographic, width 1, height r, near 1, far 10.
    PVRTMat4 o;
    for (float& element : o.f) {
        element = 0.0f;
    }
    const float nearPlane = 1.0f, farPlane = 10.0f;
    o.f[0] = 2.0f / 1.0f;
    o.f[5] = 2.0f / r;
    o.f[10] = 1.0f / (nearPlane - farPlane);
    o.f[11] = nearPlane / (nearPlane - farPlane);
    o.f[15] = 1.0f;
    snappedProjection_ = o * t2 * s * t1;
    ++projectionBuilds_;
}

void ScreenSnapper::applySnappedMatrices(Location& location) {
    location.setProjectionMatrix(snappedProjection_);
    location.setViewMatrix(PVRTMat4::Identity());
    const PVRTMat4 world = snappedProjection_ * PVRTMat4::Identity();
    location.setWorldMatrix(world);
    location.notifyLocationListener(world);
}

void ScreenSnapper::callTrigger(ScreenSnapperTrigger trigger) {
    const CallbackInterface& callbacks = owner_.getEngine().getCallbackInterface();
    switch (trigger) {
        case SnappedToScreen:
            snapNotificationPending_ = false;
            if (config_.onSnappedToScreenTriggerActive) {
                callbacks.CallARObject_OnSnappedToScreen(owner_.getId(), config_.snapPosition.name);
            }
            break;
        case DelayedSnapInterruption:
            if (config_.onDelayedSnapInterruptionTriggerActive) {
                callbacks.CallARObject_DelayedSnapInterruption(
                    owner_.getId(), config_.snapPosition.name,
                    static_cast<uint64_t>(interruptedAfter_ > 0 ? interruptedAfter_ : 0));
            }
            break;
    }
}

void ScreenSnapper::notifySnapped() { callTrigger(SnappedToScreen); }

void ScreenSnapper::runTimer(int64_t start, int64_t delay) {
    snapTimerRunning_ = true;
    snapStart_ = start;
    snapDeadline_ = deadlineAfter(start, delay);
}

void ScreenSnapper::stopTimer() {
    snapTimerRunning_ = false;
    snapDeadline_ = 0;
}

void ScreenSnapper::setSnapToScreen(bool on) {
    config_.snapToScreenEnabled = on;
    if (on) {
        config_.screenSnapDelay = -1;
        stopTimer();
        if (inFieldOfVision_) {
            notifySnapped();
        } else {
            snapNotificationPending_ = true;
        }
        return;
    }
    if (hasActiveSnappingControl_) {
        if (SnapControlGiver* giver = controlGiver()) {
            giver->lostSnap(controlledLocation_);
            giver->setVisibility(false);
            hasActiveSnappingControl_ = false;
            controlledLocation_ = nullptr;
        }
    }
}

void ScreenSnapper::setSnapToScreenDelay(int64_t delay) {
    config_.screenSnapDelay = delay;
    if (inFieldOfVision_ && !config_.snapToScreenEnabled && !snapTimerRunning_) {
        runTimer(now(), delay);
    }
}

void ScreenSnapper::startScreenSnapTimer() {
    if (config_.snapToScreenEnabled || snapTimerRunning_) {
        return;
    }
    runTimer(now(), config_.screenSnapDelay);
}

void ScreenSnapper::updateScreenSnapTimer() {
    if (!snapTimerRunning_ || now() < snapDeadline_) {
        return;
    }
    config_.snapToScreenEnabled = true;
    config_.screenSnapDelay = -1;
    // The timer is done before the world hears of it: its answer may destroy the owner (and
    // this snapper with it), or start a new delay that must stay running.
    stopTimer();
    if (inFieldOfVision_) {
        notifySnapped();
    } else {
        snapNotificationPending_ = true;
    }
}

void ScreenSnapper::stopScreenSnapTimer() {
    if (snapTimerRunning_) {
        stopTimer();
    }
}

void ScreenSnapper::handleScreenSnapTimerInterruption() {
    const int64_t t = now();
    if (!snapTimerRunning_ || t >= snapDeadline_) {
        return;
    }
    interruptedAfter_ = t - snapStart_;
    // The world's answer may destroy the owner, and this snapper with it.
    const ARObject::LifeCheck life = owner_.lifeCheck();
    callTrigger(DelayedSnapInterruption);
    if (life.ended()) {
        return;
    }
    stopTimer();
}

void ScreenSnapper::arObjectStateChanged(ARObjectState state) {
    switch (state) {
        case ARObjectState::ExitedFieldOfVision:
            if (config_.snapToScreenEnabledOnExitFieldOfVision) {
                const ARObject::LifeCheck life = owner_.lifeCheck();
                notifySnapped();
                if (life.ended()) {
                    return;
                }
            }
            inFieldOfVision_ = false;
            handleScreenSnapTimerInterruption();
            return;
        case ARObjectState::EnteredFieldOfVision:
            inFieldOfVision_ = true;
            if (config_.snapToScreenEnabled || config_.snapToScreenEnabledOnExitFieldOfVision) {
                if (hasActiveSnappingControl_) {
                    if (SnapControlGiver* giver = controlGiver()) {
                        giver->lostSnap(controlledLocation_);
                    }
                }
                hasActiveSnappingControl_ = false;
                controlledLocation_ = nullptr;
                owner_.setEnabled(true);
            }
            if (snapNotificationPending_) {
                notifySnapped();
            }
            return;
    }
}

void ScreenSnapper::takeOverActiveSnappingControl(Location* location) {
    hasActiveSnappingControl_ = true;
    if (location == nullptr) {
        return;
    }
    controlledLocation_ = location;
    if (config_.snapToScreenEnabledOnExitFieldOfVision) {
        applySnappedMatrices(*location);
    }
}

void ScreenSnapper::setOnScreenPosition(const BoundingBox& box) {
    config_.snapPosition = box;
    setupProjection();
    if (controlledLocation_ != nullptr) {
        applySnappedMatrices(*controlledLocation_);
        owner_.setEnabled(owner_.isEnabled());
    }
}

void ScreenSnapper::interfaceOrientationChanged(sdk::InterfaceOrientation /*orientation*/) {
    setupProjection();
}

void ScreenSnapper::locationGone(const Location* location) {
    if (controlledLocation_ == location) {
        controlledLocation_ = nullptr;
    }
}

}  // namespace norvaso::sdk_core
