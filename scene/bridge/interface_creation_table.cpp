#include "scene/bridge/interface_creation_table.h"

#include "scene/animation_geo/animation/animation_group_interface.h"
#include "scene/animation_geo/animation/animation_interface.h"
#include "scene/animation_geo/animation/model_animation.h"
#include "scene/animation_geo/animation/property_animation_interface.h"
#include "scene/animation_geo/geo/action_range.h"
#include "scene/animation_geo/geo/geo_location.h"
#include "scene/animation_geo/geo/geo_object.h"
#include "scene/animation_geo/geo/location_interface.h"
#include "scene/animation_geo/geo/radar_interface.h"
#include "scene/core/benchmark_interface.h"
#include "scene/core/context_interface.h"
#include "scene/core/hardware_interface.h"
#include "scene/core/platform_interface.h"
#include "scene/core/plugin_interface.h"
#include "scene/media/animated_image_drawable_interface.h"
#include "scene/media/audio_interface.h"
#include "scene/media/circle_interface.h"
#include "scene/media/html_drawable_interface.h"
#include "scene/media/image_drawable_interface.h"
#include "scene/media/image_resource_interface.h"
#include "scene/media/label_interface.h"
#include "scene/media/model_interface.h"
#include "scene/media/occluder_interface.h"
#include "scene/media/video_drawable_interface.h"
#include "scene/objects/ar_object_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/objects/positionable.h"
#include "scene/tracking/image/image_trackable_interface.h"
#include "scene/tracking/image/image_tracker_interface.h"
#include "scene/tracking/resources/cloud_recognition_service_interface.h"
#include "scene/tracking/resources/target_collection_resource_interface.h"

namespace norvaso::sdk_core {
namespace {

template <class Interface>
InterfaceCreationRow row(const char* shortName) {
    return {shortName, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<Interface>(engine);
            }};
}

// An interface that makes its objects with the engine's tracker manager.
template <class Interface>
InterfaceCreationRow trackingRow(const char* shortName) {
    return {shortName, [](QuorvelEngine& engine, const sdk::TrackerManager* trackerManager) {
                return std::make_unique<Interface>(engine, trackerManager);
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
        row<HtmlDrawableInterface>("HtmlDrawable"),
        row<VideoDrawableInterface>("VideoDrawable"),
        row<AudioInterface>("Audio"),
        row<ImageDrawableInterface>("ImageDrawable"),
        row<ImageResourceInterface>("ImageResource"),
        row<ModelInterface>("Model"),
        row<OccluderInterface>("Occluder"),
        row<AnimationInterface>("Animation"),
        row<AnimationGroupInterface>("AnimationGroup"),
        row<PropertyAnimationInterface>("PropertyAnimation"),
        row<ModelAnimationInterface>("ModelAnimation"),
        row<LocationInterface>("Location"),
        row<GeoLocationInterface>("GeoLocation"),
        row<RelativeLocationInterface>("RelativeLocation"),
        row<GeoObjectInterface>("GeoObject"),
        row<ActionAreaInterface>("ActionArea"),
        row<ActionRangeInterface>("ActionRange"),
        row<RadarInterface>("Radar"),
        trackingRow<TargetCollectionResourceInterface>("TargetCollectionResource"),
        trackingRow<CloudRecognitionServiceInterface>("CloudRecognitionService"),
        trackingRow<ImageTrackerInterface>("ImageTracker"),
        row<ImageTrackableInterface>("ImageTrackable"),
        row<PositionableInterface>("Positionable"),
        row<BenchmarkInterface>("Benchmark"),
        row<JsDebugInterface>("JsDebug"),
        row<PluginInterface>("Plugin"),
    };
}

}  // namespace norvaso::sdk_core
