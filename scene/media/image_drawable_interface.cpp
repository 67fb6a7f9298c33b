#include "scene/media/image_drawable_interface.h"

#include "scene/core/quorvel_engine.h"
#include "scene/core/request_arguments.h"
#include "scene/media/image_resource_interface.h"
#include "scene/objects/drawable_2d_interface.h"

namespace norvaso::sdk_core {

namespace {

ImageResource* imageResourceOf(QuorvelEngine& engine, const Json::Value& request) {
    ImageResourceInterface* images = imageResourceInterfaceOf(engine);
    return images != nullptr ? images->get(static_cast<long>(readLong(request, "imageResourceId")))
                             : nullptr;
}

}  // namespace

long ImageDrawableInterface::createImageDrawable(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine());
    ImageResource* image = imageResourceOf(getEngine(), request);
    if (flat == nullptr || image == nullptr) {
        return -1;
    }
    const float height = readFloat(request, "height");
    ImageDrawable* drawable = flat->createDrawable<ImageDrawable>(
        *this, request,
        [&](const Drawable2dCreateArguments& a, sdk_render_core::Core3DEngine& core) {
            return new ImageDrawable(a.enabled, a.mirrored, a.zOrder, a.triggers, a.anchorPoint,
                                     a.opacity, image, core, height);
        });
    if (drawable == nullptr) {
        return -1;
    }
    addObject(drawable);
    return static_cast<long>(drawable->getId());
}

void ImageDrawableInterface::setImageResource(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ImageDrawable* drawable = get(request);
    ImageResource* image = imageResourceOf(getEngine(), request);
    if (drawable != nullptr && image != nullptr) {
        drawable->setImage(image);
    }
}

void ImageDrawableInterface::setHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    if (ImageDrawable* drawable = get(request)) {
        drawable->setHeight(readFloat(request, "height"));
    }
}

float ImageDrawableInterface::getHeight(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    ImageDrawable* drawable = get(request);
    return drawable != nullptr ? drawable->getHeight() : 0.0f;
}

long ImageDrawableInterface::extend(long id, ImageDrawable* drawable) {
    if (Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine())) {
        flat->extend(id, drawable);
    }
    addObject(drawable);
    return static_cast<long>(drawable->getId());
}

void ImageDrawableInterface::registerInterfaceMethods(MethodTable& table) {
    using I = ImageDrawableInterface;
    const std::string prefix = "AR.i.imageDrawableInterface.";
    registerMethod(table, prefix + "createImageDrawable", &I::createImageDrawable);
    registerMethod(table, prefix + "setImageResource", &I::setImageResource);
    registerMethod(table, prefix + "setHeight", &I::setHeight);
    registerMethod(table, prefix + "getHeight", &I::getHeight);
}

std::string ImageDrawableInterface::getSnapshot() {
    return debugListing("ImageDrawable", objects_);
}

void ImageDrawableInterface::deleteObject(QuorvelObject* object) {
    EngineLockGuard lock(getEngine());
    if (object == nullptr) {
        return;
    }
    forget(object);
    if (Drawable2dInterface* flat = drawable2dInterfaceOf(getEngine())) {
        flat->deleteObject(object);
    } else {
        getEngine().deleteObject(object);
    }
}

ImageDrawableInterface* imageDrawableInterfaceOf(QuorvelEngine& engine) {
    return dynamic_cast<ImageDrawableInterface*>(
        engine.getInterfaceReceptionist().getRuntimeInterface("ImageDrawable"));
}

}  // namespace norvaso::sdk_core
