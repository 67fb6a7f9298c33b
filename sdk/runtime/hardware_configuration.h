#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "sdk/foundation/observer_manager.h"
#include "sdk/runtime/display_types.h"
#include "sdk/runtime/hardware_identifier.h"
#include "sdk/runtime/rendering_flow_converters.h"

namespace norvaso::universal_sdk {

// Hears that the interface has turned, on the thread that set the orientation.
class InterfaceOrientationChangeListener {
public:
    virtual ~InterfaceOrientationChangeListener() = default;
    virtual void interfaceOrientationChanged(sdk::InterfaceOrientation orientation) = 0;
};

// What the rendering needs to know about the device it draws on: an ordinary screen, or one of
// the see-through glasses the framework knows, with their display's field of view, how they
// show a stereo pair and whether they render one picture or two. It also holds the interface
// orientation and tells its listeners when it changes.
class HardwareConfiguration
    : public common_code::ObserverManager<InterfaceOrientationChangeListener> {
public:
    static constexpr int kUnknownInterfaceOrientation = 181;

    // Display modes.
    static constexpr int kOrdinaryScreen = 0;
    static constexpr int kGlassesMonoscopic = 1;
    static constexpr int kGlassesStereoscopic = 2;

    explicit HardwareConfiguration(std::string hardwareText);

    // Stores the orientation and tells every listener, in list order, under the list's mutex
    // (so a listener cannot be removed and destroyed while it is being told).
    void setInterfaceOrientation(sdk::InterfaceOrientation orientation);
    sdk::InterfaceOrientation getInterfaceOrientation() const;

    // For known glasses only: a JSON object whose string member "3dmode" is "3d" switches to
    // stereoscopic rendering, any other string to one picture. Texts that do not parse, other
    // values and other members are ignored.
    void setConfigValue(const std::string& json);

    const HardwareIdentifier& getHardwareIdentifier() const { return hardwareIdentifier_; }
    // Degrees; 0 for an ordinary screen.
    float getDisplayFieldOfView() const { return displayFieldOfView_; }
    sdk::StereoscopicDisplayType getStereoscopicDisplayType() const {
        return stereoscopicDisplayType_;
    }
    int getDisplayMode() const { return displayMode_.load(); }
    int getKnownGlasses() const { return knownGlasses_; }
    const DefaultRenderingFlowConverter& getRenderingFlowConverter() const {
        return *renderingFlowConverter_;
    }

private:
    std::atomic<int> interfaceOrientation_{kUnknownInterfaceOrientation};
    HardwareIdentifier hardwareIdentifier_;
    float displayFieldOfView_ = 0.0f;
    sdk::StereoscopicDisplayType stereoscopicDisplayType_ = sdk::StereoscopicDisplayFull;
    std::atomic<int> displayMode_{kOrdinaryScreen};
    int knownGlasses_ = 0;
    std::unique_ptr<DefaultRenderingFlowConverter> renderingFlowConverter_;
};

}  // namespace norvaso::universal_sdk
