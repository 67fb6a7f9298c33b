#include "scene/bridge/interface_creation_table.h"

#include "scene/core/context_interface.h"
#include "scene/core/hardware_interface.h"
#include "scene/core/platform_interface.h"
#include "scene/media/audio_interface.h"
#include "scene/media/circle_interface.h"
#include "scene/media/html_drawable_interface.h"
#include "scene/media/label_interface.h"
#include "scene/media/video_drawable_interface.h"
#include "scene/objects/ar_object_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"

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
        row<ARObjectInterface>("ARObject"),
        row<PlatformInterface>("Platform"),
        row<ContextInterface>("Context"),
        row<HardwareInterface>("Hardware"),
        row<DrawableInterface>("Drawable"),
        row<Drawable2dInterface>("Drawable2d"),
        row<CircleInterface>("Circle"),
        row<LabelInterface>("Label"),
        row<HtmlDrawableInterface>("HtmlDrawable"),
        row<VideoDrawableInterface>("VideoDrawable"),
        row<AudioInterface>("Audio"),
    };
}

}  // namespace norvaso::sdk_core
