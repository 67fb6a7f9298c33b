#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

class InternalStats;
class KeyFrame;
struct InitResult;
struct TargetState;

// A map initialiser of the vision engine: from the key frames of one dataset it builds the
// first map and pose (instant tracking from two views or from platform poses, a stored map found
// again), after which the engine starts a tracker from its result. The engine keeps at most one
// per dataset and calls every operation on the thread that runs its step, one at a time.
class Initializer {
public:
    // What process() reports.
    enum Progress : int {
        kSucceeded = 2,  // getResult() holds the first map and pose
        kFailed = 3,     // ended without success
    };

    virtual ~Initializer() = default;
    Initializer(const Initializer&) = delete;
    Initializer& operator=(const Initializer&) = delete;

    // Prepares for the camera model of the engine's processed frames; called again whenever
    // their size changes.
    virtual void initialize() = 0;
    // One key frame: kSucceeded, kFailed, or any other value while it is still working.
    virtual int process(KeyFrame& keyFrame, std::int64_t frameId) = 0;
    // The initialiser's own result; never empty, complete once process() succeeded.
    virtual InitResult& getResult() = 0;
    // Starts over.
    virtual void reset() = 0;
    // `orientation`: the device orientation, 16 floats, row by row.
    virtual void updateOrientation(float* orientation) = 0;
    // Where it is in its work, for diagnostics.
    virtual int getState() = 0;
    virtual void updateInternalStats(InternalStats& stats) = 0;
    // The state of the target it initialises, reported while its result's type asks for it.
    virtual TargetState& getTargetState() = 0;
    // The key of its target in the engine's state.
    virtual const std::string& getUniqueTargetName() = 0;

protected:
    Initializer() = default;
};

}  // namespace ostrel
