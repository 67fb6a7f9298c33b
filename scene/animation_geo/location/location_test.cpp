#include "scene/animation_geo/location/location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <Eigen/Dense>

namespace norvaso::sdk_core {
namespace {

// Writes every notification as "<name>.<what>" into a shared log.
class LoggingListener : public LocationListener {
public:
    LoggingListener(std::vector<std::string>& log, std::string name)
        : log_(log), name_(std::move(name)) {}
    void locationChanged(const Location&, float x, float y, float z) override {
        log_.push_back(name_ + ".changed " + std::to_string(x) + "," + std::to_string(y) + "," +
                       std::to_string(z));
    }
    void locationMatrixChanged(const Location&) override { log_.push_back(name_ + ".matrix"); }
    void locationDestroyed(Location&) override { log_.push_back(name_ + ".destroyed"); }

private:
    std::vector<std::string>& log_;
    std::string name_;
};

Eigen::Matrix4f toEigen(const PVRTMat4& m) { return Eigen::Map<const Eigen::Matrix4f>(m.f); }

// A location that follows the one it listens to at an offset, as declared, and counts the calls
// it gets.
class CountingFollower : public LocationListener, private FollowOffset, public Location {
public:
    CountingFollower(float northing, float easting, float altitudeDelta)
        : FollowOffset(northing, easting, altitudeDelta),
          Location(true, false, QuorvelObject::RelativeLocation) {
        setFollower(this, this);
    }
    void locationChanged(const Location&, float x, float y, float z) override {
        ++calls;
        setXYZ(easting + x, altitudeDelta + y, z - northing);
    }
    void locationMatrixChanged(const Location&) override {}
    void locationDestroyed(Location&) override {}

    int calls = 0;
};

TEST(Location, ListenersHearEveryChangeInOrderOncePerRegistration) {
    std::vector<std::string> log;
    LoggingListener a(log, "a"), b(log, "b");
    {
        Location location(false, true, QuorvelObject::InternalLocation);
        EXPECT_EQ(location.getX(), 0.0f);
        EXPECT_EQ(location.getWorldMatrix(), PVRTMat4::Identity());
        EXPECT_EQ(location.getProjectionMatrix(), PVRTMat4::Identity());
        location.addLocationListener(a);
        location.addLocationListener(b);
        location.addLocationListener(a);
        location.setXYZ(0, 0, 0);  // unchanged, still told
        EXPECT_EQ(log, (std::vector<std::string>{"a.changed 0.000000,0.000000,0.000000",
                                                 "b.changed 0.000000,0.000000,0.000000",
                                                 "a.changed 0.000000,0.000000,0.000000"}));
        log.clear();
        location.setX(4.0f);
        location.notifyLocationListener(1.0f, 2.0f, 3.0f);  // passes, does not store
        EXPECT_EQ(location.getX(), 4.0f);
        EXPECT_EQ(location.getY(), 0.0f);
        location.notifyLocationListener(PVRTMat4::Translation(1, 2, 3));
        EXPECT_EQ(log.back(), "a.matrix");
        EXPECT_EQ(log.size(), 6u);
        location.removeLocationListener(a);  // both registrations
        location.addLocationListener(b);
        log.clear();
    }
    // The destructor tells each registration, in order.
    EXPECT_EQ(log, (std::vector<std::string>{"b.destroyed", "b.destroyed"}));
}

TEST(Location, HorizontalDistancesIgnoreHeight) {
    RealWorldLocation here(QuorvelObject::GeoLocation), there(QuorvelObject::GeoLocation);
    EXPECT_TRUE(here.isDistanceScaled());
    EXPECT_FALSE(here.isTrackerPlaced());
    EXPECT_FALSE(here.inFieldOfVision);
    here.setXYZ(0, 100, 0);
    there.setXYZ(3, -50, 4);
    EXPECT_EQ(here.distanceTo(there), 5.0);
    EXPECT_EQ(there.distanceToUser(), 5.0);
}

TEST(Location, InversesAgreeWithEigenAndAreComputedOncePerWrite) {
    Location location(false, true, QuorvelObject::InternalLocation);
    // A view (turn and shift) and a perspective projection, as a tracker writes them.
    const PVRTMat4 view = PVRTMat4::Translation(0.2f, -0.1f, -2.5f) * PVRTMat4::RotationY(0.4f) *
                          PVRTMat4::RotationX(-0.3f);
    PVRTMat4 projection;
    const float values[16] = {1.8f, 0, 0, 0, 0, 2.4f, 0, 0, 0.05f, -0.02f, -1.002f, -1,
                              0, 0, -0.2002f, 0};
    projection = PVRTMat4(values);
    location.setViewMatrix(view);
    location.setProjectionMatrix(projection);
    EXPECT_FALSE(location.isInverseViewValid());

    for (int round = 0; round < 2; ++round) {
        const Eigen::Matrix4f inverseView = toEigen(location.getInverseViewMatrix());
        const Eigen::Matrix4f inverseProjection = toEigen(location.getInverseProjectionMatrix());
        EXPECT_TRUE(inverseView.isApprox(toEigen(view).inverse(), 1e-5f)) << inverseView;
        EXPECT_TRUE(inverseProjection.isApprox(toEigen(projection).inverse(), 1e-5f))
            << inverseProjection;
    }
    EXPECT_EQ(location.inversionCount(), 2u);
    // Writing one matrix makes just its inverse stale.
    location.setViewMatrix(PVRTMat4::Translation(1, 2, 3));
    location.getInverseProjectionMatrix();
    EXPECT_EQ(location.inversionCount(), 2u);
    EXPECT_EQ(location.getInverseViewMatrix(), PVRTMat4::Translation(-1, -2, -3));
    EXPECT_EQ(location.inversionCount(), 3u);
    // The same projection written again (as every tracker report does) is no change: its
    // inverse and the mark of the copies stay; the view, copied with every report, leaves the
    // mark alone too.
    const std::uint64_t mark = location.projectionMark();
    location.setProjectionMatrix(projection);
    EXPECT_TRUE(location.isInverseProjectionValid());
    EXPECT_EQ(location.projectionMark(), mark);
    location.setViewMatrix(location.getViewMatrix());
    EXPECT_EQ(location.projectionMark(), mark);
    // A singular matrix inverts to the identity.
    location.setProjectionMatrix(PVRTMat4::Scale(1, 0, 1));
    EXPECT_EQ(location.getInverseProjectionMatrix(), PVRTMat4::Identity());
}

TEST(Location, MarksChangeWithModelAndProjectionChangesAndAreUniqueAcrossThreads) {
    Location location(false, true, QuorvelObject::InternalLocation);
    const std::uint64_t projection = location.projectionMark();
    const std::uint64_t model = location.modelMark();
    EXPECT_NE(projection, 0u);
    EXPECT_NE(model, 0u);
    EXPECT_NE(projection, model);
    EXPECT_EQ(location.projectionMark(), projection);  // reading draws nothing new
    EXPECT_EQ(location.modelMark(), model);
    location.setWorldMatrix(PVRTMat4::Translation(1, 0, 0));
    EXPECT_EQ(location.projectionMark(), projection);
    EXPECT_EQ(location.modelMark(), model);
    const float elements[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    // The view moves with every report and is copied every time: it leaves the marks alone.
    location.setViewMatrix(elements);
    EXPECT_EQ(location.getViewMatrix(), PVRTMat4::Scale(2, 2, 2));
    EXPECT_EQ(location.projectionMark(), projection);
    EXPECT_EQ(location.modelMark(), model);
    // Each of the other two moves its own mark only.
    location.setProjectionMatrix(elements);
    const std::uint64_t afterProjection = location.projectionMark();
    EXPECT_NE(afterProjection, projection);
    EXPECT_EQ(location.modelMark(), model);
    location.setProjectionMatrix(PVRTMat4::Scale(2, 2, 2));  // the same bits: nothing changes
    EXPECT_EQ(location.projectionMark(), afterProjection);
    location.setModelMatrix(PVRTMat4::RotationZ(0.5f));
    const std::uint64_t afterModel = location.modelMark();
    EXPECT_NE(afterModel, model);
    EXPECT_EQ(location.projectionMark(), afterProjection);

    // Threads draw from blocks of their own: enough draws each to take several blocks, and no
    // mark is ever handed out twice.
    constexpr int kThreads = 4;
    constexpr int kDraws = 150000;
    std::vector<std::vector<std::uint64_t>> drawn(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&drawn, t] {
            Location own(false, true, QuorvelObject::InternalLocation);
            drawn[t].reserve(kDraws);
            for (int i = 0; i < kDraws; ++i) {
                // Both kinds come from one sequence: alternate them.
                if (i % 2 == 0) {
                    own.setModelMatrix(PVRTMat4::Identity());
                    drawn[t].push_back(own.modelMark());
                } else {
                    own.setProjectionMatrix(PVRTMat4::Scale(static_cast<float>(i), 1, 1));
                    drawn[t].push_back(own.projectionMark());
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<std::uint64_t> all{projection, model, afterProjection, afterModel};
    for (const auto& marks : drawn) {
        all.insert(all.end(), marks.begin(), marks.end());
    }
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    EXPECT_NE(all.front(), 0u);
}

TEST(LocationInfo, DefaultsAndConstructors) {
    const LocationInfo unknown;
    EXPECT_EQ(unknown.latitude, 0.0);
    EXPECT_EQ(unknown.altitude, -32768.0);
    EXPECT_EQ(unknown.accuracy, LocationInfo::Low);
    const LocationInfo fix(47.5, 9.7, LocationInfo::High);
    EXPECT_EQ(fix.altitude, -32768.0);
    EXPECT_EQ(fix.accuracy, 3);
    EXPECT_EQ(LocationInfo(1, 2, 400, LocationInfo::Medium).altitude, 400.0);
}

// Followers are placed by the moved location itself, with the arithmetic of their own call, and
// never get the call: the listeners of one that is followed in turn hear its new position as a
// level of the same walk, in the order the calls would have reached them, so a chain of any
// length settles without a call per link.
TEST(Location, FollowersMovedByTheWalkInTheOrderTheirCallsWouldHaveReachedThem) {
    std::vector<std::string> log;
    LoggingListener between(log, "between"), onFar(log, "far"), after(log, "after"), onFarther(log, "farther");
    // Each location goes before the locations and listeners that listen to it.
    CountingFollower farther(0.0f, 1.0f, 0.0f);
    CountingFollower near(2.0f, 5.0f, -10.0f), far(1.0f, 1.0f, 1.0f);
    Location base(true, false, QuorvelObject::InternalLocation);
    base.addLocationListener(near);
    base.addLocationListener(between);
    base.addLocationListener(far);
    base.addLocationListener(after);
    far.addLocationListener(farther);
    far.addLocationListener(onFar);
    farther.addLocationListener(onFarther);
    base.setXYZ(10.0f, 20.0f, 30.0f);
    EXPECT_EQ(near.calls + far.calls + farther.calls, 0);
    EXPECT_EQ(near.getX(), 15.0f);
    EXPECT_EQ(near.getY(), 10.0f);
    EXPECT_EQ(near.getZ(), 28.0f);
    EXPECT_EQ(far.getX(), 11.0f);
    EXPECT_EQ(farther.getX(), 12.0f);
    EXPECT_EQ(log, (std::vector<std::string>{"between.changed 10.000000,20.000000,30.000000",
                                             "farther.changed 12.000000,21.000000,29.000000",
                                             "far.changed 11.000000,21.000000,29.000000",
                                             "after.changed 10.000000,20.000000,30.000000"}));
    // A follower listened to later is walked into the same way.
    LoggingListener onNear(log, "near");
    near.addLocationListener(onNear);
    log.clear();
    base.notifyLocationListener(0.5f, 0.25f, -1.0f);
    EXPECT_EQ(near.calls, 0);
    EXPECT_EQ(log.front(), "near.changed 5.500000,-9.750000,-3.000000");
    near.removeLocationListener(onNear);
}

}  // namespace
}  // namespace norvaso::sdk_core
