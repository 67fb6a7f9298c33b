#include "render/scene/core/scene_managers.h"

#include "render/scene/core/core_3d_engine.h"

namespace norvaso::sdk_render_core {

void BillboardManager::draw(const PVRTMat4&, const PVRTMat4&, bool, float) {}

std::list<HitOwnerPair> BillboardManager::getHitOwners(const PVRTVec3&, const PVRTVec3&, float) { return {}; }

void BillboardManager::setGlobalScale(float) {}

void IndicatorManager::draw(const PVRTMat4&, const PVRTMat4&, float) {}

void RadarManager::draw(const PVRTMat4&, float) {}

bool RadarManager::wasRadarClicked(const PVRTVec3&, const PVRTVec3&) { return false; }

void RadarManager::pause() {}

}  // namespace norvaso::sdk_render_core
