// Relocalisation against hostile map collection files: whatever a stored collection holds (maps
// without points or key frames, descriptors of any length, measurements of any level, forests
// that name anything), a frame is localised against it without a crash, with and without a prior
// pose and the extended flag.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>

#include "fuzz/fuzz_workspace.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/compute/engine/random_generator.h"
#include "vision/map/collection/map_collection_file.h"
#include "vision/slam/localization/localizer.h"

namespace {

struct Workspace {
    norvaso::fuzzing::FuzzWorkspace work{"localizer-fuzz"};
    std::string archive = (work.folder() / "collection.nvo").string();
    ostrel::KeyFrame frame;

    Workspace() {
        norvaso::common_code::InitializeFreeImageIfNeeded();
        // A frame of 300 features spread over a 640 x 480 picture: some 32-byte descriptors of a
        // fixed pattern and some of other lengths.
        ostrel::Image<unsigned char> blank(640, 480, nullptr, ostrel::FrameColorSpaceGreyscale);
        frame.setKfLevelsWithLevel0ImgOnly(blank);
        ostrel::CameraModel_<float> camera;
        camera.setupCameraFOV(640, 480, 60.0f);
        frame.setCameraModel(camera);
        std::minstd_rand random(5);
        for (int i = 0; i < 300; ++i) {
            const int bytes = i % 50 == 0 ? 64 : i % 77 == 0 ? 7 : 32;
            auto feature = std::make_shared<ostrel::FeaturePoint>(bytes);
            for (unsigned char& b : feature->descriptor) b = static_cast<unsigned char>(random());
            feature->coordsPixel = TooN::makeVector(static_cast<float>(random() % 700) - 30.0f,
                                                    static_cast<float>(random() % 520) - 20.0f);
            feature->angle = static_cast<double>(random() % 360);
            feature->level = static_cast<int>(random() % 4);
            frame->featurePoints.push_back(feature);
        }
    }
};

Workspace& workspace() {
    static Workspace instance;
    return instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ostrel;
    Workspace& w = workspace();
    norvaso::fuzzing::writeInputFile(w.archive, data, size);
    const MapCollectionReadLimits limits{std::size_t{16} << 20, std::size_t{64} << 20};
    auto collection = std::make_shared<MapCollection>();
    if (readMapCollectionFile(w.archive, *collection, limits) != MapCollectionReadResult::Read) return 0;

    NVRandGen::configure(NVRandGen::SeedFixed);
    Localizer localizer(false);
    const ScaledSubImage<unsigned char> everywhere;
    localizer.localize(w.frame, collection, everywhere, false, std::nullopt);
    localizer.localize(w.frame, collection, everywhere, true, std::nullopt);
    localizer.localize(w.frame, collection, everywhere, false, TooN::SE3<float>());
    if (!collection->empty()) {
        const Map& map = (*collection)[0];
        localizer.checkPoseSupport(w.frame, TooN::SE3<float>(), w.frame->featurePoints, map, 0, true);
        localizer.checkPoseSupport(w.frame, TooN::SE3<float>(), w.frame->featurePoints, map, 0, false);
    }
    return 0;
}
