#pragma once

// The pictures the relocaliser found maps on, kept for the tracker that starts from each find.
//
// A tracker started from a found pose may first run on a later picture than the one the pose was
// found on (recognition runs on a pool worker while the camera moves on), so the distance
// between the found pose and the tracker's first pose mixes a wrong find with the camera's own
// motion. The find's own picture lets the tracker judge the find alone: the relocaliser keeps
// it here with the map and the pose, and the tracker that starts from that pose takes it.
//
// At most kKept finds are held, the newest first; a newer find of the same map replaces the
// older one. Each picture is a copy of level 0 of the relocalised key frame, grey, owned here.
//
// Threads: every operation takes the store's own lock; any thread may call them.

#include <TooN/se3.h>

#include <optional>

#include "vision/base/image.h"

namespace ostrel {

class Map;

namespace localization {

struct FoundPicture {
    Image<unsigned char> picture;  // level 0 of the key frame the pose was found on
};

inline constexpr int kKeptFoundPictures = 4;

// Keeps a copy of `level0` as the picture `pose` (camera from world) was found on in `map`.
// An empty picture keeps nothing (and forgets the map's older find).
void keepFoundPicture(const Map& map, const TooN::SE3<float>& pose, const BaseLayer<unsigned char>& level0);

// The picture of the find of `map` at exactly `pose`, taken out of the store; nothing when no
// such find is kept (another pose, another map, or a find already taken or pushed out).
std::optional<FoundPicture> takeFoundPicture(const Map& map, const TooN::SE3<float>& pose);

// Forgets every kept find (tests).
void forgetFoundPictures();

}  // namespace localization
}  // namespace ostrel
