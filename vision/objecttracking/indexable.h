#pragma once

// The sub-meshes number themselves with the same per-type counter as the map's handles: one
// template of that name in the engine.
#include "vision/map/indexable.h"
