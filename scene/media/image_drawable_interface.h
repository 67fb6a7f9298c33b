#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/media/image_drawable.h"

namespace norvaso::sdk_core {

// "imageDrawableInterface": creates image drawables and sets their resource and height; holds
// the animated image drawables too, which are image drawables.
class ImageDrawableInterface : public QuorvelInterfaceObject<ImageDrawable> {
public:
    explicit ImageDrawableInterface(QuorvelEngine& engine) : QuorvelInterfaceObject(engine) {}

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override;
    void deleteObject(QuorvelObject* object) override;

    long createImageDrawable(const Json::Value& request);
    void setImageResource(const Json::Value& request);
    void setHeight(const Json::Value& request);
    float getHeight(const Json::Value& request);

    // Registers a flat drawable made elsewhere (with the 2D drawable interface and here).
    long extend(long id, ImageDrawable* drawable);
    // Enters a drawable the 2D drawable interface already registered.
    void enter(ImageDrawable* drawable) { addObject(drawable); }
};

ImageDrawableInterface* imageDrawableInterfaceOf(QuorvelEngine& engine);

}  // namespace norvaso::sdk_core
