#pragma once

// A tracker for tests that need one without tracking anything: every operation of the interface
// does nothing and reports an inactive, non-extended tracker named by `name`. Tests derive from
// it and override what they watch.

#include <string>
#include <utility>

#include "vision/imagetracking/target_state.h"
#include "vision/imagetracking/tracker_base.h"

namespace ostrel::testing {

class StubTracker : public TrackerBase {
public:
    explicit StubTracker(std::string name = "test") : name_(std::move(name)) {}

    void initTracking(InitResult&) override {}
    bool run(KeyFrame&) override { return isTrackerActive(); }
    void reset() override {}
    void init(int, int, const norvaso::sdk::ColorCameraFrameMetadata&) override {}
    void stop() override {}
    void updateInternalStats(InternalStats&) override {}
    TargetState& getTargetState() override { return state_; }
    const std::string& getUniqueTargetName() override { return name_; }
    void updateOrientation(float*) override {}
    void stopTracking() override {}
    void setLowPowerMode(bool) override {}
    bool isTrackerActive() const override { return false; }
    double getTrackerTime() const override { return 0.0; }
    bool isExtended() override { return false; }
    norvaso::sdk::Rectangle<int> getBoundingBox() override { return {}; }
    bool isFirstRun() const override { return false; }

private:
    TargetState state_;
    std::string name_;
};

}  // namespace ostrel::testing
