// The framework end to end, as an application drives it on a host without a platform layer of
// its own: one SDK object on the universal component, every tracker made through its tracker
// manager, the vision engine behind them. Three parts, one after the other, on the same SDK
// object: image tracking of a photograph that leaves the camera's view, instant tracking on a
// rendered floor, and cloud recognition against a recognition server the example runs on
// 127.0.0.1. Each prints what the trackers report per render frame with the frame's time and
// writes annotated frames as PNG files; the exit status is 0 only when every part showed what
// it is meant to show.
#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "examples/cloud_recognition_example.h"
#include "examples/example_material.h"
#include "examples/example_sdk.h"
#include "examples/image_tracking_example.h"
#include "examples/instant_tracking_example.h"
#include "examples/loopback_recognition_server.h"
#include "sdk/foundation/free_image_users.h"

namespace fs = std::filesystem;

int main() {
    norvaso::common_code::InitializeFreeImageIfNeeded();
    const fs::path build = NORVASO_BINARY_DIR;
    const fs::path framesFolder = build / "example_frames";
    fs::create_directories(framesFolder);
    const fs::path work = fs::temp_directory_path() / ("norvaso_example_" + std::to_string(::getpid()));
    fs::create_directories(work);

    example::ExampleMaterial material(build / "example_material", NORVASO_SOURCE_DIR);
    const auto leaving = material.leavingSequence();
    const auto floor = leaving ? material.floorSequence() : std::nullopt;
    const auto cloud = floor ? material.cloudMaterial() : std::nullopt;
    if (!cloud) {
        std::printf("The example's material could not be made: %s\n", material.error().c_str());
        fs::remove_all(work);
        return 1;
    }

    std::vector<example::PartResult> results;
    {
        example::ExampleSdk sdk((work / "sdk").string(), material.contentFolder().string());
        if (!sdk.running()) {
            std::printf("The SDK object did not start\n");
            fs::remove_all(work);
            return 1;
        }
        std::printf("NorvasoSDK %s started on the universal component; annotated frames go to %s\n", sdk.version(),
                    framesFolder.c_str());
        results.push_back(example::runImageTracking(sdk, *leaving, framesFolder));
        results.push_back(example::runInstantTracking(sdk, *floor, framesFolder));
        example::LoopbackRecognitionServer server(NORVASO_SOURCE_DIR, work / "server");
        results.push_back(example::runCloudRecognition(sdk, *cloud, server, framesFolder));
    }  // the server stops, then the SDK object stops and goes

    std::printf("\n== Summary ==\n");
    bool passed = true;
    for (const example::PartResult& result : results) {
        std::printf("%s %s\n", result.passed ? "[ok]    " : "[FAILED]", result.summary.c_str());
        passed = passed && result.passed;
    }
    fs::remove_all(work);
    norvaso::common_code::DeInitialiseFreeImageIfNeeded();
    return passed ? 0 : 1;
}
