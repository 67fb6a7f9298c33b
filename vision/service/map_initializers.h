#pragma once

#include <memory>
#include <string>

#include "vision/service/track_mode.h"

namespace ostrel {

class Initializer;
class MapCollection;

// The map initializer that a new map of `mode` starts with (StartMap): an instant initializer
// for modes 2 and 7, an external-pose initializer for 5, a SLAM-descriptor initializer for 10
// (their hypotheses one after the other when `synchronous`), and for 6 and 14 the generic
// initializers that first look for the frame in `collection`, the new map's collection. Null
// for a mode that has no initializer: the map then starts without one.
std::shared_ptr<Initializer> makeMapInitializer(TrackMode mode, const std::string& mapName, bool synchronous,
                                                const std::shared_ptr<MapCollection>& collection);

}  // namespace ostrel
