#include "scene/bridge/interface_creation_table.h"

#include "scene/animation_geo/geo/action_range.h"
#include "scene/animation_geo/geo/geo_location.h"
#include "scene/animation_geo/geo/geo_object.h"
#include "scene/animation_geo/geo/location_interface.h"
#include "scene/animation_geo/geo/radar_interface.h"
#include "scene/core/context_interface.h"
#include "scene/core/hardware_interface.h"
#include "scene/core/platform_interface.h"
#include "scene/media/animated_image_drawable_interface.h"
#include "scene/media/circle_interface.h"
#include "scene/media/image_drawable_interface.h"
#include "scene/media/image_resource_interface.h"
#include "scene/media/label_interface.h"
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
        row<AnimatedImageDrawableInterface>("AnimatedImageDrawable"),
        row<CircleInterface>("Circle"),
        row<LabelInterface>("Label"),
        row<ImageDrawableInterface>("ImageDrawable"),
        row<ImageResourceInterface>("ImageResource"),
        row<LocationInterface>("Location"),
        row<GeoLocationInterface>("GeoLocation"),
        row<RelativeLocationInterface>("RelativeLocation"),
        row<GeoObjectInterface>("GeoObject"),
        row<ActionAreaInterface>("ActionArea"),
        row<ActionRangeInterface>("ActionRange"),
        row<RadarInterface>("Radar"),
    };
}

}  // namespace norvaso::sdk_core
