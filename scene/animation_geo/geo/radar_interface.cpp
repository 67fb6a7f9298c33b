#include "scene/animation_geo/geo/radar_interface.h"

#include "render/scene/core/core_3d_engine.h"
#include "render/scene/overlays/radar_manager.h"
#include "render/scene/resources/texture.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/image_resource_interface.h"

namespace norvaso::sdk_core {

RadarInterface::~RadarInterface() {
    QuorvelEngine& engine = getEngine();
    for (ImageResource* image : {background_, northIndicator_}) {
        if (image != nullptr && engine.getObject(static_cast<long>(image->getId())) == image) {
            image->removeChangedObserver(this);
        }
    }
}

void RadarInterface::registerInterfaceMethods(MethodTable& table) {
    using I = RadarInterface;
    const std::string p = "AR.i.radarInterface.";
    registerMethod(table, p + "setEnabled", &I::setEnabled);
    registerMethod(table, p + "setBackground", &I::setBackground);
    registerMethod(table, p + "setPositionX", &I::setPositionX);
    registerMethod(table, p + "setPositionY", &I::setPositionY);
    registerMethod(table, p + "setHorizontalAnchor", &I::setHorizontalAnchor);
    registerMethod(table, p + "setVerticalAnchor", &I::setVerticalAnchor);
    registerMethod(table, p + "setWidth", &I::setWidth);
    registerMethod(table, p + "setCenterX", &I::setCenterX);
    registerMethod(table, p + "setCenterY", &I::setCenterY);
    registerMethod(table, p + "setRadius", &I::setRadius);
    registerMethod(table, p + "setMaxDistance", &I::setMaxDistance);
    registerMethod(table, p + "setNorthIndicatorImage", &I::setNorthIndicatorImage);
    registerMethod(table, p + "setNorthIndicatorRadius", &I::setNorthIndicatorRadius);
    registerMethod(table, p + "setOnClickTriggerActive", &I::setOnClickTriggerActive);
    registerMethod(table, p + "setBoundingBox", &I::setBoundingBox);
}

sdk_render_core::RadarManager* RadarInterface::radarManager() const {
    SceneRenderCore* core = getEngine().getRenderCore();
    sdk_render_core::Core3DEngine* renderer = core != nullptr ? core->getCore3DEngine() : nullptr;
    return renderer != nullptr ? renderer->getRadarManager() : nullptr;
}

template <class F>
void RadarInterface::withManager(F&& f) {
    EngineLockGuard lock(getEngine());
    if (sdk_render_core::RadarManager* manager = radarManager()) {
        f(*manager);
    }
}

void RadarInterface::setEnabled(const Json::Value& request) {
    withManager([&](auto& m) { m.setEnabled(readBool(request, "enabled")); });
}
void RadarInterface::setPositionX(const Json::Value& request) {
    withManager([&](auto& m) { m.setPositionX(readFloat(request, "positionX")); });
}
void RadarInterface::setPositionY(const Json::Value& request) {
    withManager([&](auto& m) { m.setPositionY(readFloat(request, "positionY")); });
}
void RadarInterface::setHorizontalAnchor(const Json::Value& request) {
    withManager([&](auto& m) { m.setHorizontalAnchor(readInt(request, "horizontalAnchor")); });
}
void RadarInterface::setVerticalAnchor(const Json::Value& request) {
    withManager([&](auto& m) { m.setVerticalAnchor(readInt(request, "verticalAnchor")); });
}
void RadarInterface::setWidth(const Json::Value& request) {
    withManager([&](auto& m) { m.setWidth(readFloat(request, "width")); });
}
void RadarInterface::setCenterX(const Json::Value& request) {
    withManager([&](auto& m) { m.setCenterX(readFloat(request, "centerX")); });
}
void RadarInterface::setCenterY(const Json::Value& request) {
    withManager([&](auto& m) { m.setCenterY(readFloat(request, "centerY")); });
}
void RadarInterface::setRadius(const Json::Value& request) {
    withManager([&](auto& m) { m.setRadius(readFloat(request, "radius")); });
}
void RadarInterface::setMaxDistance(const Json::Value& request) {
    withManager([&](auto& m) { m.setMaxDistance(readFloat(request, "maxDistance")); });
}
void RadarInterface::setNorthIndicatorRadius(const Json::Value& request) {
    withManager([&](auto& m) { m.setRadiusNorthIndicator(readFloat(request, "northIndicatorRadius")); });
}
void RadarInterface::setOnClickTriggerActive(const Json::Value& request) {
    withManager([&](auto& m) { m.setOnClickTriggerActive(readBool(request, "onClickTriggerActive")); });
}
void RadarInterface::setBoundingBox(const Json::Value& request) {
    withManager([&](auto& m) {
        const float left = readFloat(request, "left");
        const float right = readFloat(request, "right");
        const float top = readFloat(request, "top");
        const float bottom = readFloat(request, "bottom");
        m.setBoundingBox(left, right, top, bottom);
    });
}

void RadarInterface::setBackground(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    setImage(request, "backgroundId", background_);
}

void RadarInterface::setNorthIndicatorImage(const Json::Value& request) {
    EngineLockGuard lock(getEngine());
    setImage(request, "northIndicatorImageId", northIndicator_);
}

void RadarInterface::setImage(const Json::Value& request, const char* key, ImageResource*& slot) {
    const std::optional<int64_t> id = readObjectId(request, key);
    if (slot != nullptr) {
        // The same resource may still be the other image: keep observing it then.
        ImageResource* other = &slot == &background_ ? northIndicator_ : background_;
        if (other != slot) {
            slot->removeChangedObserver(this);
        }
        slot = nullptr;
    }
    ImageResourceInterface* images = imageResourceInterfaceOf(getEngine());
    ImageResource* image = images != nullptr && id ? images->get(static_cast<long>(*id)) : nullptr;
    if (image == nullptr) {
        return;
    }
    slot = image;
    ImageResource* other = &slot == &background_ ? northIndicator_ : background_;
    if (other != image) {
        image->addChangedObserver(this);
    }
    if (image->isLoaded()) {
        imageChanged(*image);
    }
}

void RadarInterface::setRadarUvs(float* uvs, float u, float v) {
    const float values[8] = {0.0f, v, u, v, 0.0f, 0.0f, u, 0.0f};
    for (int i = 0; i < 8; ++i) {
        uvs[i] = values[i];
    }
}

void RadarInterface::setRadarUvsBg(float u, float v) {
    if (sdk_render_core::RadarManager* manager = radarManager()) {
        setRadarUvs(manager->getBackgroundTextureCoordinates(), u, v);
    }
}

void RadarInterface::setRadarUvsNi(float u, float v) {
    if (sdk_render_core::RadarManager* manager = radarManager()) {
        setRadarUvs(manager->getNorthIndicatorTextureCoordinates(), u, v);
    }
}

void RadarInterface::imageChanged(const ImageResource& image) {
    sdk_render_core::Texture* texture = image.getTexture();
    sdk_render_core::RadarManager* manager = radarManager();
    if (texture == nullptr || manager == nullptr) {
        return;
    }
    // A texture without a size would give infinite coordinates: wait for real pixels.
    if (texture->getWidth() <= 0 || texture->getHeight() <= 0 || image.getWidth() <= 0 ||
        image.getHeight() <= 0) {
        return;
    }
    const float u = static_cast<float>(image.getWidth()) / static_cast<float>(texture->getWidth());
    const float v = static_cast<float>(image.getHeight()) / static_cast<float>(texture->getHeight());
    if (&image == background_) {
        setRadarUvsBg(u, v);
        manager->setRadarImageWidth(static_cast<float>(image.getWidth()));
        manager->setRadarImageHeight(static_cast<float>(image.getHeight()));
        manager->setImgBackground(texture);
        shownBackground_ = &image;
    } else if (&image == northIndicator_) {
        setRadarUvsNi(u, v);
        manager->setNorthIndicatorImageWidth(static_cast<float>(image.getWidth()));
        manager->setNorthIndicatorImageHeight(static_cast<float>(image.getHeight()));
        manager->setImgNorthIndicator(texture);
        shownNorthIndicator_ = &image;
    }
}

void RadarInterface::objectDestroyed(const QuorvelObject* object) {
    if (object == nullptr) {
        return;
    }
    sdk_render_core::RadarManager* manager = radarManager();
    // The current image, or the replaced one whose texture still shows.
    if (object == background_ || object == shownBackground_) {
        if (manager != nullptr) {
            manager->destroyRadarImg();
        }
        shownBackground_ = nullptr;
    }
    if (object == northIndicator_ || object == shownNorthIndicator_) {
        if (manager != nullptr) {
            manager->destroyNiImg();
        }
        shownNorthIndicator_ = nullptr;
    }
    if (object == background_ || object == northIndicator_) {
        const_cast<ImageResource*>(static_cast<const ImageResource*>(object))->removeChangedObserver(this);
        if (object == background_) background_ = nullptr;
        if (object == northIndicator_) northIndicator_ = nullptr;
    }
}

}  // namespace norvaso::sdk_core
