// The SDK object's own cost per render frame: update and draw through the universal
// component, with the camera, scheduling and computer vision services running and three bound
// trackers (image, object, instant) whose modules answer at once, so that no vision work is
// measured. The goal is stated against the budget of one frame at 60 frames per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/private_temporary_directory.h"
#include "sdk/runtime/norvaso_universal_sdk_internal.h"
#include "sdk/runtime/testing/fake_trackers.h"
#include "sdk/runtime/universal_component.h"

namespace {

using namespace norvaso;
using namespace norvaso::universal_sdk;
using runtime_testing::FakeComputerVisionService;
using runtime_testing::FakeTrackingPlugin;

constexpr double kFrameBudgetNanoseconds = 1e9 / 60.0;

void BM_SdkFrameWithThreeTrackers(benchmark::State& state) {
    const std::string folder = common_code::privateTemporaryDirectory();
    auto component = std::make_shared<sdk::UniversalComponent>(folder, folder, "Linux");
    auto sdk = std::make_unique<NorvasoUniversalSDKInternal>(component);
    sdk->setComputerVisionServiceMaker(runtime_testing::fakeComputerVisionServiceMaker());
    auto plugin = std::make_shared<FakeTrackingPlugin>(
        "vision", FakeTrackingPlugin::Engines{"image-engine", "object-engine", "instant-engine"},
        nullptr);
    sdk->getInternalPluginManager().addPlugin(plugin);
    sdk->start([](sdk::StartupConfiguration& c) { c.setEnsureRunningCameraOnStartup(true); }, {});
    ServiceManager& services = sdk->getServiceManager();
    services.registerService(ServiceIdentifier::ComputerVision);
    auto vision = std::dynamic_pointer_cast<FakeComputerVisionService>(
        services.getServiceForName(ServiceIdentifier::ComputerVision));

    runtime_testing::FakeImageTracker image("I", "image-engine", nullptr);
    runtime_testing::FakeObjectTracker object("O", "object-engine", nullptr);
    runtime_testing::FakeInstantTracker instant("N", "instant-engine", nullptr);
    vision->addImageTracker(image);
    vision->addObjectTracker(object);
    vision->addInstantTracker(instant);
    instant.setTrackingState(1);
    plugin->image->setState(image, {41, {{"poster"}}});
    plugin->object->setState(object, {41, {{"mug", true}}});
    plugin->instant->setStates({41, {}}, {41, {{"ground"}}});

    for (auto _ : state) {
        component->update();
        component->draw();
    }

    vision->removeImageTracker(image);
    vision->removeObjectTracker(object);
    vision->removeInstantTracker(instant);
    vision.reset();
    sdk->stop();
}
BENCHMARK(BM_SdkFrameWithThreeTrackers)->UseRealTime()->Repetitions(7)->ReportAggregatesOnly();

}  // namespace

int main(int argc, char** argv) {
    // The fraction of the frame budget the goal is stated in, from the median.
    return norvaso::bench::runWithSideRatios(
        argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
            r.ratio("SDK update+draw (3 trackers, no vision work)/frame budget (16.7 ms at 60 fps)",
                    r.time("BM_SdkFrameWithThreeTrackers"), kFrameBudgetNanoseconds, 0.01);
        });
}
