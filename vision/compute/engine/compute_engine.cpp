#include "vision/compute/engine/compute_engine.h"

#include <thread>
#include <utility>

#include "vision/compute/engine/scratch_buffer.h"

namespace cmp {

ComputeEngine* ComputeEngine::get_instance() {
    static ComputeEngine* const engine = new ComputeEngine();
    return engine;
}

ComputeEngine::ComputeEngine() {
    functionInit();
    threadPool_ = std::make_unique<ostrel::ThreadPool>(std::thread::hardware_concurrency());
}

void ComputeEngine::functionInit() {
    subsampleInit();
    gaussianInit();
    recognitionInit();
    scharrInit();
    laplacianInit();
    hybridInit();
    yuvInit();
}

void ComputeEngine::teardown() {
    BufferPool::instance().releaseFreeBlocks();
    threadPool_->stop();
}

bool ComputeEngine::subsample_1_2(const GreyLayer& input, GreyLayer& output) {
    return registry_.run<FunctionName::subsample_1_2>(CPU, input, output);
}

bool ComputeEngine::subsample_1_4(const GreyLayer& input, GreyLayer& output) {
    return registry_.run<FunctionName::subsample_1_4>(CPU, input, output);
}

bool ComputeEngine::subsample_2_3(const GreyLayer& input, GreyLayer& output) {
    return registry_.run<FunctionName::subsample_2_3>(CPU, input, output);
}

bool ComputeEngine::subsample_3_4(const GreyLayer& input, GreyLayer& output) {
    return registry_.run<FunctionName::subsample_3_4>(CPU, input, output);
}

bool ComputeEngine::subsample_3_8(const GreyLayer& input, GreyLayer& output) {
    return registry_.run<FunctionName::subsample_3_8>(CPU, input, output);
}

bool ComputeEngine::gaussian(const GreyLayer& input, GreyLayer& output, int skipLeft, int skipRight,
                             int skipTop, int skipBottom) {
    return registry_.run<FunctionName::gaussian>(ANY, input, output, skipLeft, skipRight,
                                                 skipTop, skipBottom);
}

bool ComputeEngine::scharr(const GreyLayer& input, ShortLayer& gradientX, ShortLayer& gradientY) {
    return registry_.run<FunctionName::scharr>(CPU, input, gradientX, gradientY);
}

bool ComputeEngine::laplacian(const GreyLayer& input, ShortLayer& output) {
    return registry_.run<FunctionName::laplacian>(CPU, input, output);
}

bool ComputeEngine::laplacian_mean_variance(const GreyLayer& input, ShortLayer* laplacianImage,
                                            float& mean, float& variance) {
    return registry_.run<FunctionName::laplacian_mean_variance>(CPU, input, laplacianImage, mean,
                                                                variance);
}

bool ComputeEngine::bilateral(const GreyLayer& input, GreyLayer& output) {
    return registry_.run<FunctionName::bilateral>(ANY, input, output);
}

bool ComputeEngine::harris_corner(const GreyLayer& input, std::vector<ostrel::InterestPoint>& points,
                                  int count) {
    return registry_.run<FunctionName::harris_corner>(ANY, input, points, count);
}

bool ComputeEngine::orb_recognition(bool wideThresholdRange, const GreyLayer& image,
                                    std::vector<ostrel::Level>& levels,
                                    std::vector<ostrel::InterestPoint>& points,
                                    ostrel::Layer<unsigned char>& descriptors,
                                    const std::vector<int>& suppressionRadii,
                                    std::vector<int>& thresholds, int featureBudget,
                                    const RegionOfInterest* region, const FeatureMask* mask,
                                    FunctionType type, bool maskMode, bool truncatingRounding) {
    return registry_.run<FunctionName::orb_recognition>(type, wideThresholdRange, image, levels,
                                                        points, descriptors, suppressionRadii,
                                                        thresholds, featureBudget, region, mask,
                                                        maskMode, truncatingRounding);
}

bool ComputeEngine::orb_recognition_HE(bool stripMode, const GreyLayer& image,
                                       std::vector<ostrel::Level>& levels,
                                       std::vector<ostrel::InterestPoint>& points,
                                       ostrel::Layer<unsigned char>& descriptors,
                                       const std::vector<int>& suppressionRadii, int featureBudget,
                                       const RegionOfInterest* region, const FeatureMask* mask,
                                       FunctionType type) {
    return registry_.run<FunctionName::orb_recognition_HE>(type, stripMode, image, levels, points,
                                                           descriptors, suppressionRadii,
                                                           featureBudget, region, mask);
}

bool ComputeEngine::hybrid(const GreyLayer& image, std::vector<ostrel::Level>& levels,
                           std::vector<ostrel::InterestPoint>& points,
                           ostrel::Layer<unsigned char>& descriptors, std::vector<int> suppressionRadii,
                           int featureBudget,
                           std::vector<std::pair<ostrel::Layer<short>, ostrel::Layer<short>>>& gradients,
                           const RegionOfInterest* region, const FeatureMask* mask, bool maskMode,
                           bool truncatingRounding) {
    return registry_.run<FunctionName::hybrid>(CPU, image, levels, points, descriptors,
                                               std::move(suppressionRadii), featureBudget, gradients,
                                               region, mask, maskMode, truncatingRounding);
}

bool ComputeEngine::preparePyramid(const GreyLayer& image, std::vector<ostrel::Level>& levels,
                                   FunctionType type) {
    return registry_.run<FunctionName::preparePyramid>(type, image, levels);
}

bool ComputeEngine::yuv_nv21_to_rgb(unsigned char* rgb, const unsigned char* luma,
                                    const unsigned char* chroma, int width, int height) {
    return registry_.run<FunctionName::yuv_nv21_to_rgb>(CPU, rgb, luma, chroma, width, height);
}

bool ComputeEngine::yuv_420_to_rgb(unsigned char* rgb, const unsigned char* luma,
                                   const unsigned char* cb, const unsigned char* cr, int width,
                                   int height) {
    return registry_.run<FunctionName::yuv_420_to_rgb>(CPU, rgb, luma, cb, cr, width, height);
}

}  // namespace cmp
