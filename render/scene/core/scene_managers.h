#pragma once

#include <list>

#include "platform/shims/pvrt/pvrt_math.h"

namespace norvaso::sdk_render_core {

class Core3DEngine;
struct HitOwnerPair;

// The flat layers of a frame as the core drives them. For now they hold nothing: they draw and
// hit nothing, and their lists of renderables come with the billboards, indicators and radar.

class BillboardManager {
  public:
    explicit BillboardManager(Core3DEngine& core) : _core(core) {}
    virtual ~BillboardManager() = default;
    BillboardManager(const BillboardManager&) = delete;
    BillboardManager& operator=(const BillboardManager&) = delete;

    void draw(const PVRTMat4& viewProjection, const PVRTMat4& inverseOrientation, bool parametersChanged,
              float cullingDistance);
    std::list<HitOwnerPair> getHitOwners(const PVRTVec3& origin, const PVRTVec3& end, float maxDistance);
    // Applies the scale to every billboard instance.
    void setGlobalScale(float scale);
    Core3DEngine& getCore() const { return _core; }

  private:
    Core3DEngine& _core;
};

class IndicatorManager {
  public:
    explicit IndicatorManager(Core3DEngine& core) : _core(core) {}
    virtual ~IndicatorManager() = default;
    IndicatorManager(const IndicatorManager&) = delete;
    IndicatorManager& operator=(const IndicatorManager&) = delete;

    void draw(const PVRTMat4& viewProjection, const PVRTMat4& orientation, float cullingDistance);
    Core3DEngine& getCore() const { return _core; }

  private:
    Core3DEngine& _core;
};

class RadarManager {
  public:
    explicit RadarManager(Core3DEngine& core) : _core(core) {}
    virtual ~RadarManager() = default;
    RadarManager(const RadarManager&) = delete;
    RadarManager& operator=(const RadarManager&) = delete;

    void draw(const PVRTMat4& orientation, float cullingDistance);
    bool wasRadarClicked(const PVRTVec3& origin, const PVRTVec3& end);
    bool isClickTriggerActive() const { return false; }
    void pause();
    Core3DEngine& getCore() const { return _core; }

  private:
    Core3DEngine& _core;
};

}  // namespace norvaso::sdk_render_core
