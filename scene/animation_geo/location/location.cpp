#include "scene/animation_geo/location/location.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "sdk/foundation/matrix4.h"

namespace norvaso::sdk_core {

Location::Location(bool distanceScaled, bool trackerPlaced, QuorvelObject::Type type)
    : QuorvelObject(type), trackerPlaced_(trackerPlaced), distanceScaled_(distanceScaled) {}

Location::~Location() {
    // By index: a listener that (against the rule) changes the list meanwhile cannot make this
    // walk run off it.
    for (size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i]->locationDestroyed(*this);
    }
    listeners_.clear();
    soleListener_ = nullptr;
}

void Location::addLocationListener(LocationListener& listener) {
    listeners_.push_back(&listener);
    soleListener_ = listeners_.size() == 1 ? listeners_.front() : nullptr;
}

void Location::removeLocationListener(LocationListener& listener) {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), &listener),
                     listeners_.end());
    soleListener_ = listeners_.size() == 1 ? listeners_.front() : nullptr;
}

namespace {

constexpr size_t kPrefetchAhead = 8;
// The bytes at the front of a follower that a move reads or writes, at most.
constexpr std::uintptr_t kFollowerFront = 128;

}  // namespace

namespace {

// A level of a walk down a chain of followers: the location whose listeners are told, the next
// of them to tell, the position they hear, and the follower listener whose part of the walk the
// level is (none for the location that moved first).
struct WalkLevel {
    Location* location;
    size_t next;
    float x, y, z;
    LocationListener* follower;
};

// Ends the parts of a walk still open when a listener throws out of it, innermost first.
struct OpenWalkParts {
    WalkLevel& level;
    std::vector<WalkLevel>& above;
    ~OpenWalkParts() {
        if (level.follower != nullptr) {
            level.follower->followWalkEnds();
        }
        for (auto it = above.rbegin(); it != above.rend(); ++it) {
            if (it->follower != nullptr) {
                it->follower->followWalkEnds();
            }
        }
    }
};

}  // namespace

void Location::notifyLocationListener(float x, float y, float z) {
    WalkLevel level{this, 0, x, y, z, nullptr};
    // The levels the walk came down from; empty (and without memory) unless a follower that is
    // followed in turn moved.
    std::vector<WalkLevel> above;
    OpenWalkParts open{level, above};
    for (;;) {
        const std::vector<LocationListener*>& listeners = level.location->listeners_;
        const size_t i = level.next;
        if (i < listeners.size()) {
            level.next = i + 1;
            // Listeners are objects of their own scattered over the heap, and a base may carry
            // hundreds: the walk waits on memory rather than on work unless the front of the
            // listener a few steps ahead (where a follower keeps all that a move touches) is
            // already on its way (a prefetch never faults, so these lines may lie past a small
            // listener).
            if (i + kPrefetchAhead < listeners.size()) {
                const auto ahead = reinterpret_cast<std::uintptr_t>(listeners[i + kPrefetchAhead]);
                __builtin_prefetch(reinterpret_cast<const void*>(ahead));
                __builtin_prefetch(reinterpret_cast<const void*>(ahead + 64));
                __builtin_prefetch(reinterpret_cast<const void*>(ahead + kFollowerFront - 1));
            }
            LocationListener* listener = listeners[i];
            Location* follower = listener->follower();
            if (follower == nullptr) {
                listener->locationChanged(*level.location, level.x, level.y, level.z);
                continue;
            }
            // What the follower's own locationChanged would do, in the same arithmetic.
            const FollowOffset& offset = *listener->followOffset();
            const float fx = offset.easting + level.x;
            const float fy = offset.altitudeDelta + level.y;
            const float fz = level.z - offset.northing;
            follower->x_ = fx;
            follower->y_ = fy;
            follower->z_ = fz;
            if (!follower->listeners_.empty()) {
                // Its listeners hear it next, as a level further down rather than a call deeper.
                listener->followWalkBegins();
                above.push_back(level);
                level = WalkLevel{follower, 0, fx, fy, fz, listener};
            }
            continue;
        }
        if (above.empty()) {
            return;
        }
        LocationListener* finished = level.follower;
        level = above.back();
        above.pop_back();
        finished->followWalkEnds();
    }
}

void Location::notifyEveryMatrixListener() {
    for (size_t i = 0; i < listeners_.size(); ++i) {
        listeners_[i]->locationMatrixChanged(*this);
    }
}

void Location::setXYZ(float x, float y, float z) {
    x_ = x;
    y_ = y;
    z_ = z;
    notifyLocationListener(x, y, z);
}

double Location::distanceTo(const Location& other) const {
    const float dx = other.x_ - x_;
    const float dz = other.z_ - z_;
    return static_cast<double>(std::sqrt(dx * dx + dz * dz));
}

double Location::distanceToUser() const {
    return static_cast<double>(std::sqrt(x_ * x_ + z_ * z_));
}

void Location::takeMarkBlock(std::uint64_t& next, std::uint64_t& end) {
    constexpr std::uint64_t kBlock = std::uint64_t{1} << 16;
    static std::atomic<std::uint64_t> blocksTaken{0};
    const std::uint64_t first = blocksTaken.fetch_add(kBlock, std::memory_order_relaxed);
    // Block [first + 1, first + kBlock]: no mark is 0.
    next = first + 1;
    end = first + kBlock + 1;
}

void Location::invertInto(const PVRTMat4& matrix, PVRTMat4& inverse) {
    sdk::Matrix4 m(matrix.f);
    m.invert();
    for (int i = 0; i < 16; ++i) {
        inverse.f[i] = m[i];
    }
    ++inversions_;
}

const PVRTMat4& Location::getInverseViewMatrix() {
    if (!inverseViewValid_) {
        invertInto(viewMatrix_, inverseViewMatrix_);
        inverseViewValid_ = true;
    }
    return inverseViewMatrix_;
}

const PVRTMat4& Location::getInverseProjectionMatrix() {
    if (!inverseProjectionValid_) {
        invertInto(projectionMatrix_, inverseProjectionMatrix_);
        inverseProjectionValid_ = true;
    }
    return inverseProjectionMatrix_;
}

}  // namespace norvaso::sdk_core
