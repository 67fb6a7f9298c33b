#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "sdk/foundation/error.h"
#include "sdk/foundation/value_types.h"

namespace norvaso::sdk {

// How a tracker extends image recognition to far targets, as the world gives it (0, 1 or 2);
// passed through unchanged.
enum class ImageRecognitionRangeExtension : std::int32_t {};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

class BaseTracker;

// What the trackers exchange with the vision engine's state; it has no operations.
class IrStateExchange {
public:
    virtual ~IrStateExchange() = default;
};

// The options every tracker configuration carries. A tracker's base takes over the enabled
// option and the range extension; the three trigger options belong to the scene layer.
struct BaseTrackerConfiguration {
    struct EnabledTag {};
    struct OnLoadedTag {};
    struct OnErrorTag {};
    struct OnDisabledTag {};
    using Enabled = common_code::ParameterOption<EnabledTag>;
    using OnLoadedTriggerState = common_code::ParameterOption<OnLoadedTag>;
    using OnErrorTriggerState = common_code::ParameterOption<OnErrorTag>;
    using OnDisabledTriggerState = common_code::ParameterOption<OnDisabledTag>;

    BaseTrackerConfiguration(Enabled enabledOption, OnLoadedTriggerState onLoaded,
                             OnErrorTriggerState onError, OnDisabledTriggerState onDisabled,
                             sdk::ImageRecognitionRangeExtension extension)
        : enabled(enabledOption),
          onLoadedTriggerState(onLoaded),
          onErrorTriggerState(onError),
          onDisabledTriggerState(onDisabled),
          rangeExtension(extension) {}

    Enabled enabled;
    OnLoadedTriggerState onLoadedTriggerState;
    OnErrorTriggerState onErrorTriggerState;
    OnDisabledTriggerState onDisabledTriggerState;
    sdk::ImageRecognitionRangeExtension rangeExtension;
};

// The handlers the computer vision service installs on a tracker it has bound: told of every
// change of the tracker's enabled flag.
struct TrackerInternalHandlers {
    using EnabledStateHandler = std::function<void(BaseTracker*, bool)>;

    // Implicit: a bound tracker is given its handlers as a plain function.
    TrackerInternalHandlers(EnabledStateHandler handler)
        : enabledStateHandler(std::move(handler)) {}

    EnabledStateHandler enabledStateHandler;
};

// The part the image, object and instant trackers share: the identifier of the vision engine
// module that serves the tracker, the enabled flag with its change protocol, and the range
// extension of image recognition.
//
// The flag is read by the render thread's tracking pass while the coordinator or the scene
// layer changes it, so it is atomic. A tracker's own operations (setEnabledInternal,
// setHandlers) must not run at the same time on one tracker: its callers serialise them.
class BaseTracker : public IrStateExchange {
public:
    // Throws std::runtime_error for an empty identifier.
    BaseTracker(std::string cvEngineIdentifier, const BaseTrackerConfiguration& configuration);
    ~BaseTracker() override = default;
    BaseTracker(const BaseTracker&) = delete;
    BaseTracker& operator=(const BaseTracker&) = delete;

    // The tracker kind's name.
    virtual std::string getIdentifier() const = 0;

    const std::string& getCVEngineIdentifier() const { return cvEngineIdentifier_; }
    void setHandlers(TrackerInternalHandlers handlers);
    // Records that the tracker's data failed to load; the error itself is the tracker's to
    // report.
    void errorLoading(const sdk::Error& error);
    int getDataLoadState() const { return dataLoadState_.load(); }

    // An unchanged value does nothing. Otherwise stores it, lets the tracker react
    // (doEnabledInternal), then tells the installed handler. Without a handler (a tracker that
    // no vision engine accepted) only the tracker itself hears of it.
    void setEnabledInternal(bool enabled);
    // The flag as stored here; a tracker kind may combine it with a flag of its own.
    bool isEnabledInternal() const { return enabled_.load(); }

    // Whether recognition should look further for a camera frame of this size: never for
    // frames up to 720 pixels wide; otherwise for the range extensions 0 and 2.
    bool getExtendedRangeImageRecognitionActive(int width, int height) const;

protected:
    virtual void doEnabledInternal(bool enabled) = 0;

private:
    const std::string cvEngineIdentifier_;
    TrackerInternalHandlers::EnabledStateHandler enabledStateHandler_;
    std::atomic<int> dataLoadState_{0};
    std::atomic<bool> enabled_;
    const std::int32_t rangeExtension_;
};

}  // namespace norvaso::universal_sdk
