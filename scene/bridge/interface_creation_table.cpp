#include "scene/bridge/interface_creation_table.h"

#include "scene/core/context_interface.h"
#include "scene/core/hardware_interface.h"
#include "scene/core/platform_interface.h"

namespace norvaso::sdk_core {
namespace {

template <class Interface>
InterfaceCreationRow row(const char* shortName) {
    return {shortName, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<Interface>(engine);
            }};
}

}  // namespace

InterfaceCreationTable quorvelInterfaceCreationTable() {
    return {
        row<PlatformInterface>("Platform"),
        row<ContextInterface>("Context"),
        row<HardwareInterface>("Hardware"),
    };
}

}  // namespace norvaso::sdk_core
