#include "scene/media/animated_image_drawable_interface.h"

#include <vector>

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/media/image_drawable_interface.h"
#include "scene/media/image_resource_interface.h"
#include "scene/objects/drawable_2d_interface.h"

namespace norvaso::sdk_core {

void AnimatedImageDrawableInterface::createAnimatedImageDrawable(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine());
    ImageDrawableInterface* imageDrawables = imageDrawableInterfaceOf(getEngine());
    ImageResourceInterface* images = imageResourceInterfaceOf(getEngine());
    ImageResource* image =
        images != nullptr ? images->get(static_cast<long>(readLong(request, "imageResourceId")))
                          : nullptr;
    if (flat == nullptr || imageDrawables == nullptr || image == nullptr) {
        return;
    }
    const bool onFinish = readBool(request, "onFinishTriggerActive");
    const int32_t keyFrameWidth = readInt(request, "keyFrameWidth");
    const int32_t keyFrameHeight = readInt(request, "keyFrameHeight");
    const int32_t keyFrame = readInt(request, "keyFrame");
    const float height = readFloat(request, "height");
    AnimatedImageDrawable* drawable = flat->createDrawable<AnimatedImageDrawable>(
        *this, request,
        [&](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new AnimatedImageDrawable(a.enabled, a.mirrored, a.zOrder, a.triggers, onFinish,
                                             a.anchorPoint, a.opacity, image, keyFrameWidth,
                                             keyFrameHeight, keyFrame, core, height);
        });
    if (drawable == nullptr) {
        return;
    }
    imageDrawables->enter(drawable);
    addObject(drawable);
}

void AnimatedImageDrawableInterface::setKeyFrame(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (AnimatedImageDrawable* drawable = get(request)) {
        drawable->setKeyFrame(readInt(request, "keyFrame"));
    }
}

void AnimatedImageDrawableInterface::animate(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (AnimatedImageDrawable* drawable = get(request)) {
        drawable->animate(parseKeyFrames(readString(request, "keyFrames")),
                          readInt(request, "duration"), readInt(request, "loopTimes"));
    }
}

void AnimatedImageDrawableInterface::setOnFinishTriggerActive(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (AnimatedImageDrawable* drawable = get(request)) {
        drawable->setOnFinishTriggerActive(readBool(request, "onFinishTriggerActive"));
    }
}

void AnimatedImageDrawableInterface::animate(uint64_t elapsedMs) {
    EngineLockGuard lock(getEngine());
    std::vector<long> ids;
    ids.reserve(objects_.size());
    for (const auto& entry : objects_) {
        ids.push_back(entry.first);
    }
    for (long id : ids) {
        AnimatedImageDrawable* drawable = get(id);
        if (drawable != nullptr && drawable->animate(elapsedMs)) {
            onFinish(id);
        }
    }
}

void AnimatedImageDrawableInterface::onFinish(long id) {
    getEngine().getCallbackInterface().CallAnimatedImageDrawable_onFinish(id);
}

void AnimatedImageDrawableInterface::registerInterfaceMethods(MethodTable& table) {
    using I = AnimatedImageDrawableInterface;
    const std::string prefix = "AR.i.animatedImageDrawableInterface.";
    registerMethod(table, prefix + "createAnimatedImageDrawable",
                   &I::createAnimatedImageDrawable);
    registerMethod(table, prefix + "setKeyFrame", &I::setKeyFrame);
    registerMethod<I, void>(table, prefix + "animate", &I::animate);
    registerMethod(table, prefix + "setOnFinishTriggerActive", &I::setOnFinishTriggerActive);
}

std::string AnimatedImageDrawableInterface::getSnapshot() {
    return debugListing("AnimatedImageDrawable", objects_);
}

void AnimatedImageDrawableInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (ImageDrawableInterface* imageDrawables = imageDrawableInterfaceOf(getEngine())) {
        imageDrawables->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

}  // namespace norvaso::sdk_core
