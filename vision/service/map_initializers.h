#pragma once

#include <memory>
#include <string>

#include "vision/service/track_mode.h"

namespace ostrel {

class Initializer;
class MapCollection;

// The map initializer that a new map of `mode` starts with (StartMap): an instant initializer
// for modes 2 and 7, a SLAM-descriptor initializer for 10 (its hypotheses one after the other
// when `synchronous`). `collection` is the new map's collection, for the initializers that
// search one. Null for a mode that has no initializer: the map then starts without one.
std::shared_ptr<Initializer> makeMapInitializer(TrackMode mode, const std::string& mapName, bool synchronous,
                                                const std::shared_ptr<MapCollection>& collection);

}  // namespace ostrel
