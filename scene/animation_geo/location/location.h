#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/shims/pvrt/pvrt_math.h"
#include "scene/core/location_info.h"
#include "scene/core/quorvel_object.h"

namespace norvaso::sdk_core {

class Location;

// Where a location that follows another one stands from it: metres north, east and up.
struct FollowOffset {
    FollowOffset(float northing, float easting, float altitudeDelta)
        : northing(northing), easting(easting), altitudeDelta(altitudeDelta) {}

    float northing;
    float easting;
    float altitudeDelta;
};

// Hears every change of a location it registered with. A listener told that its location is
// being destroyed drops its reference and must not remove itself from the location's list.
class LocationListener {
public:
    virtual ~LocationListener() = default;
    // The location moved; x, y, z as the notifier passes them.
    virtual void locationChanged(const Location& location, float x, float y, float z) = 0;
    // The location's matrices changed; the listener reads them from the location.
    virtual void locationMatrixChanged(const Location& location) = 0;
    virtual void locationDestroyed(Location& location) = 0;

    // Non-null for a listener that is itself a location following the moved one at an offset
    // (see setFollower).
    Location* follower() const { return follower_; }
    const FollowOffset* followOffset() const { return followOffset_; }
    // A follower that others follow in turn: the walk that moved its base stores the follower's
    // position and tells the follower's own listeners as a level of the same walk (a chain of
    // any length settles without a call per link), between these two.
    virtual void followWalkBegins() {}
    virtual void followWalkEnds() {}

protected:
    // Declares this listener a location whose locationChanged stores (easting + x,
    // altitudeDelta + y, z − northing) as its position and then, between followWalkBegins and
    // followWalkEnds, tells its own listeners that position: the moved location does that
    // itself, without the call, as hundreds of such followers may hang on one base and chains
    // of them may be long. Both stay valid as long as the listener.
    void setFollower(Location* self, const FollowOffset* offset) {
        follower_ = self;
        followOffset_ = offset;
    }

private:
    Location* follower_ = nullptr;
    const FollowOffset* followOffset_ = nullptr;
};

// Whether two 16-float matrices hold the same bits. Written out rather than memcmp, which GCC
// leaves as a library call for 64 bytes: every tracked frame asks it once per tracked location.
inline bool sameMatrixBits(const float* a, const float* b) {
    std::uint64_t difference = 0;
    for (int i = 0; i < 16; i += 2) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        difference |= x ^ y;
    }
    return difference == 0;
}

// A point of the scene at which AR objects place their drawables: a position in the scene
// frame (metres around the user: x east, y up, z south), the world, model, view and projection
// matrices of content that a tracker or the screen snapper places, and the listeners that hear
// every change, in registration order (the same listener may appear more than once).
//
// The inverses of the view and projection matrices are computed on demand and kept until that
// matrix is written again; the setters below are the only writers, so a cached inverse is never
// stale.
//
// Threads: takes no lock; its callers hold the engine lock.
class Location : public QuorvelObject {
public:
    // `distanceScaled`: drawables here take the render core's distance-based scaling (real-world
    // locations). `trackerPlaced`: placed by tracker matrices (tracking locations).
    Location(bool distanceScaled, bool trackerPlaced, QuorvelObject::Type type);
    // Tells every listener, in list order, that the location goes.
    ~Location() override;

    void addLocationListener(LocationListener& listener);
    // Removes every registration of the listener.
    void removeLocationListener(LocationListener& listener);
    // locationChanged on every listener; stores nothing. Followers (setFollower) are moved in
    // the same walk, level by level, in the order calls would have reached them.
    void notifyLocationListener(float x, float y, float z);
    // locationMatrixChanged on every listener; the matrix is neither forwarded nor stored.
    // Inline for the sole listener (every tracked location's case, each report of every frame):
    // the call goes straight to it.
    void notifyLocationListener(const PVRTMat4& /*matrix*/) {
        if (soleListener_ != nullptr) {
            soleListener_->locationMatrixChanged(*this);
            return;
        }
        notifyEveryMatrixListener();
    }
    // Stores the position, then tells every listener (also when nothing changed).
    void setXYZ(float x, float y, float z);
    // Horizontal distances (x and z only), in single precision.
    double distanceTo(const Location& other) const;
    double distanceToUser() const;

    bool isDistanceScaled() const { return distanceScaled_; }
    bool isTrackerPlaced() const { return trackerPlaced_; }
    float getX() const { return x_; }
    float getY() const { return y_; }
    float getZ() const { return z_; }
    // A single coordinate, stored without telling anyone: the caller then uses the three-float
    // notifyLocationListener with the current position.
    void setX(float x) { x_ = x; }
    void setY(float y) { y_ = y; }
    void setZ(float z) { z_ = z; }

    const PVRTMat4& getWorldMatrix() const { return worldMatrix_; }
    const PVRTMat4& getModelMatrix() const { return modelMatrix_; }
    const PVRTMat4& getViewMatrix() const { return viewMatrix_; }
    const PVRTMat4& getProjectionMatrix() const { return projectionMatrix_; }
    void setWorldMatrix(const PVRTMat4& matrix) { worldMatrix_ = matrix; }
    void setModelMatrix(const PVRTMat4& matrix) {
        modelMatrix_ = matrix;
        modelMark_ = 0;
    }
    // Also marks the cached inverse stale. Inline, as the setters below: every tracked frame
    // writes them for every tracked location.
    void setViewMatrix(const PVRTMat4& matrix) { setViewMatrix(matrix.f); }
    // A matrix equal bit for bit to the current one changes nothing (the engine hands the same
    // camera projection over with every tracked frame): the cached inverse and the mark stay.
    void setProjectionMatrix(const PVRTMat4& matrix) { setProjectionMatrix(matrix.f); }
    // The same from 16 floats in storage order, copied straight into place.
    void setWorldMatrix(const float* elements) {
        std::memcpy(worldMatrix_.f, elements, sizeof worldMatrix_.f);
    }
    void setViewMatrix(const float* elements) {
        std::memcpy(viewMatrix_.f, elements, sizeof viewMatrix_.f);
        inverseViewValid_ = false;
    }
    void setProjectionMatrix(const float* elements) {
        if (sameMatrixBits(elements, projectionMatrix_.f)) {
            return;
        }
        std::memcpy(projectionMatrix_.f, elements, sizeof projectionMatrix_.f);
        inverseProjectionValid_ = false;
        projectionMark_ = 0;
    }

    // The projection mark changes with every change of the projection matrix, the model mark
    // with every write of the model matrix (neither with the world and view matrices, which a
    // tracker's report moves every frame and which copies therefore always take): a copy of
    // one of those two taken under its mark is still current while the location shows the same
    // mark. Each is apart, so that a plug-in that moves the projection every frame does not make
    // every copy take the unchanged model matrix too. Marks are unique across all locations and
    // both kinds, so a copy taken from another location never passes for current; none is 0.
    // A write only clears the mark; the next read draws a fresh one, so a location whose
    // matrix is written several times between copies draws once.
    std::uint64_t projectionMark() const {
        if (projectionMark_ == 0) {
            projectionMark_ = nextMatricesMark();
        }
        return projectionMark_;
    }
    std::uint64_t modelMark() const {
        if (modelMark_ == 0) {
            modelMark_ = nextMatricesMark();
        }
        return modelMark_;
    }

    // The cached inverse, computed first when the matrix changed since (an almost singular
    // matrix inverts to the identity, as the SDK's matrix type does).
    const PVRTMat4& getInverseViewMatrix();
    const PVRTMat4& getInverseProjectionMatrix();
    bool isInverseViewValid() const { return inverseViewValid_; }
    bool isInverseProjectionValid() const { return inverseProjectionValid_; }
    // How many inversions this location has computed.
    uint64_t inversionCount() const { return inversions_; }

    const std::vector<LocationListener*>& getListeners() const { return listeners_; }
    // The only listener while there is exactly one, null otherwise: its owner may tell it
    // straight, as the matrix form of notifyLocationListener would.
    LocationListener* soleListener() const { return soleListener_; }

private:
    // Unique process-wide (engines on other threads make locations too), yet a matrix write
    // pays no atomic operation: each thread draws its marks from a block of its own and takes
    // a fresh block from the shared counter only when that runs out. A locked instruction
    // here would wait for every store before it, the matrix just written among them.
    static std::uint64_t nextMatricesMark() {
        thread_local std::uint64_t next = 0;
        thread_local std::uint64_t end = 0;
        if (next == end) {
            takeMarkBlock(next, end);
        }
        return next++;
    }
    static void takeMarkBlock(std::uint64_t& next, std::uint64_t& end);
    // The matrix notification of a location with no listener or several.
    void notifyEveryMatrixListener();
    void invertInto(const PVRTMat4& matrix, PVRTMat4& inverse);

    // What a tracked frame touches comes first, on one cache line, then the four matrices that
    // copies take, each on a line of its own: a frame's writes and the copies into the instances
    // then touch five lines of a location instead of eight, the inverses staying apart.
    // The only listener while there is exactly one (the common case: the object placed here),
    // so that a notification does not go through the list's own allocation; null otherwise.
    LocationListener* soleListener_ = nullptr;
    // 0 while no mark is drawn for the current matrix.
    mutable std::uint64_t projectionMark_ = 0;
    mutable std::uint64_t modelMark_ = 0;
    bool trackerPlaced_;
    bool distanceScaled_;
    bool inverseViewValid_ = false;
    bool inverseProjectionValid_ = false;
    std::vector<LocationListener*> listeners_;
    float x_ = 0.0f;
    float y_ = 0.0f;
    float z_ = 0.0f;
    uint64_t inversions_ = 0;
    alignas(64) PVRTMat4 worldMatrix_;
    alignas(64) PVRTMat4 viewMatrix_;
    alignas(64) PVRTMat4 projectionMatrix_;
    alignas(64) PVRTMat4 modelMatrix_;
    alignas(64) PVRTMat4 inverseViewMatrix_;
    PVRTMat4 inverseProjectionMatrix_;
};

// A location around the user (geo and relative locations): scaled with distance, placed in
// the world rather than by a tracker. Geo objects mark it while they are in the field of
// vision at it.
class RealWorldLocation : public Location {
public:
    explicit RealWorldLocation(QuorvelObject::Type type) : Location(true, false, type) {}
    ~RealWorldLocation() override = default;

    bool inFieldOfVision = false;
};

}  // namespace norvaso::sdk_core
