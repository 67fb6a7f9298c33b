#pragma once

#include <string>

#include <json/value.h>

#include "scene/core/base_quorvel_interface.h"
#include "scene/core/engine_participants.h"
#include "scene/media/image_resource.h"

namespace norvaso::sdk_render_core {
class RadarManager;
}

namespace norvaso::sdk_core {

// "radarInterface": the world's radar settings for the render core's one radar, and its two
// images (background and north indicator), image resources that it observes and hands to the
// radar manager whenever their pixels arrive.
//
// A replaced or cleared image stays on the radar until the new one arrives; the radar remembers
// which resource the shown texture belongs to and drops it when that resource is destroyed, so
// the manager never draws a freed texture.
class RadarInterface : public BaseQuorvelInterface,
                       public ImageChangedObserver,
                       public ObjectDestructionListener {
public:
    explicit RadarInterface(QuorvelEngine& engine) : BaseQuorvelInterface(engine) {}
    ~RadarInterface() override;

    void registerInterfaceMethods(MethodTable& table) override;
    std::string getSnapshot() override { return std::string(); }
    void deleteObject(QuorvelObject* /*object*/) override {}
    void imageChanged(const ImageResource& image) override;
    void objectDestroyed(const QuorvelObject* object) override;

    void setEnabled(const Json::Value& request);
    void setBackground(const Json::Value& request);
    void setPositionX(const Json::Value& request);
    void setPositionY(const Json::Value& request);
    void setHorizontalAnchor(const Json::Value& request);
    void setVerticalAnchor(const Json::Value& request);
    void setWidth(const Json::Value& request);
    void setCenterX(const Json::Value& request);
    void setCenterY(const Json::Value& request);
    void setRadius(const Json::Value& request);
    void setMaxDistance(const Json::Value& request);
    void setNorthIndicatorImage(const Json::Value& request);
    void setNorthIndicatorRadius(const Json::Value& request);
    void setOnClickTriggerActive(const Json::Value& request);
    void setBoundingBox(const Json::Value& request);

    // (0, v), (u, v), (0, 0), (u, 0) into the eight floats.
    static void setRadarUvs(float* uvs, float u, float v);
    void setRadarUvsBg(float u, float v);
    void setRadarUvsNi(float u, float v);

    const ImageResource* getBackground() const { return background_; }
    const ImageResource* getNorthIndicator() const { return northIndicator_; }

private:
    // Null without a renderer.
    sdk_render_core::RadarManager* radarManager() const;
    // Observes the image resource the request names (or none) in `slot`.
    void setImage(const Json::Value& request, const char* key, ImageResource*& slot);
    template <class F>
    void withManager(F&& f);

    ImageResource* background_ = nullptr;
    ImageResource* northIndicator_ = nullptr;
    // The resources whose textures the radar manager shows now.
    const QuorvelObject* shownBackground_ = nullptr;
    const QuorvelObject* shownNorthIndicator_ = nullptr;
};

}  // namespace norvaso::sdk_core
