// One recognition of the neural object model: a 640 x 480 key frame letterboxed into a 224 x 224
// network written by flatc (testdata/neural/make_network.py), run on the reference backend and
// decoded into a pose by EPnP. Single thread. There is no peer: the figure guards against
// regressions of the path around the network (scaling, letterbox, input filling, decoding).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "sdk/foundation/free_image_users.h"
#include "vision/map/key_frame_data.h"
#include "vision/neural/tf_model.h"

namespace {

constexpr int kWidth = 640, kHeight = 480, kSide = 224;

std::string sourceDir() {
    const char* dir = std::getenv("NORVASO_SOURCE_DIR");
    return dir ? dir : NORVASO_BENCH_SOURCE_DIR;
}

// Nine keypoints of a 10 cm object seen 0.5 m ahead, projected by f = 500 and moved into the
// network input.
struct Scene {
    std::vector<TooN::Vector<3, float>> keypoints;
    std::string biases;
};

Scene scene() {
    Scene s;
    std::ostringstream out;
    out.precision(9);
    for (int i = 0; i < 9; ++i) {
        const float x = 0.05f * std::cos(i * 0.7f), y = 0.05f * std::sin(i * 1.3f), z = 0.04f * ((i % 3) - 1);
        s.keypoints.push_back(TooN::makeVector(x, y, z));
        const double u = 500.0 * x / (z + 0.5) + 320.0 + (kSide - kWidth) / 2;
        const double v = 500.0 * y / (z + 0.5) + 240.0 + (kSide - kHeight) / 2;
        out << (i ? "," : "") << u << "," << v;
    }
    s.biases = out.str();
    return s;
}

void BM_Recognize_Ours(benchmark::State& state) {
    norvaso::common_code::InitializeFreeImageIfNeeded();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "norvaso_neural_bench";
    std::filesystem::create_directories(dir);
    const std::string network = (dir / "net.tflite").string();
    const Scene s = scene();
    const std::string command = "python3 '" + sourceDir() + "/testdata/neural/make_network.py' '" + sourceDir() +
                                "/vision/neural/tflite_subset.fbs' '" + network + "' --input 1,224,224,3 --output 1,1,9,2:" +
                                s.biases + " --output 1,1,9,4";
    ostrel::TFModel model;
    if (std::system(command.c_str()) != 0 || !model.loadModel(network, "")) {
        state.SkipWithError("the network could not be written or loaded");
        return;
    }
    model.objectInfo.keyPoints3d = s.keypoints;
    ostrel::KeyFrame frame;
    std::vector<unsigned char> pixels(kWidth * kHeight * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 31 / 7);
    frame->colorImage = ostrel::Image<unsigned char>(kWidth, kHeight, pixels.data(), ostrel::FrameColorSpaceRGB);
    frame->cameraModel.setupCameraWithParams(kWidth, kHeight, {500.0f, 500.0f, 320.0f, 240.0f},
                                             ostrel::DistortionMode::None);
    ostrel::MLResult result;
    for (auto _ : state) {
        const bool ran = model.recognize(frame, result);
        benchmark::DoNotOptimize(ran);
    }
    if (!result.found) state.SkipWithError("no pose found");
    state.SetLabel("224 x 224 input, 640 x 480 key frame");
    std::filesystem::remove_all(dir);
    norvaso::common_code::DeInitialiseFreeImageIfNeeded();
}
BENCHMARK(BM_Recognize_Ours)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, nullptr, [](norvaso::bench::SideRatioReporter& r) {
        r.note("recognize, 224 x 224 network, one thread: " + std::to_string(r.time("BM_Recognize_Ours")) +
               " ms (regression guard, no peer)");
    });
}
