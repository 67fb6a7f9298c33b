// The Metal camera background's own CPU costs (the Metal stand-in measures no device): the RGB
// 24-bit frame of 1920 x 1080 expanded into four-byte texels and uploaded (updateFrameData)
// against a memcpy of the 8.3 MB result, and one background frame's encoder calls through the
// renderer (frame lookup, checks, binding) against the same calls issued bare on the stand-in.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/side_ratio_reporter.h"
#include "render/platform/metal/metal_camera_frame_renderer.h"
#include "render/platform/metal/metal_camera_frames.h"

namespace {

using namespace norvaso;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

void fastestOfRepetitions(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return *std::min_element(v.begin(), v.end());
    });
}

void BM_RgbExpansion_Ours(benchmark::State& state) {
    auto device = std::make_shared<metal::MTLDevice>();
    std::vector<std::uint8_t> rgb(std::size_t{kWidth} * kHeight * 3);
    for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 13);
    const std::vector<sdk::CameraFramePlane> planes{
        sdk::CameraFramePlane(rgb.data(), static_cast<unsigned>(rgb.size()), 3, kWidth * 3)};
    apple::MetalRgbRenderableCameraFrame frame({kWidth, kHeight}, false, device);
    for (auto _ : state) {
        frame.updateFrameData(planes);
        benchmark::DoNotOptimize(frame.texture()->contents().data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_RgbExpansion_Ours)->Apply(fastestOfRepetitions)->Unit(benchmark::kMillisecond);

void BM_RgbExpansion_Memcpy(benchmark::State& state) {
    std::vector<std::uint8_t> from(std::size_t{kWidth} * kHeight * 4, 7), to(from.size());
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kWidth} * kHeight * 4);
}
BENCHMARK(BM_RgbExpansion_Memcpy)->Apply(fastestOfRepetitions)->Unit(benchmark::kMillisecond);

// Answers one frame; lays the quad out once.
class FixedSource : public universal_sdk::CameraFrameRendererDataSource {
public:
    explicit FixedSource(std::shared_ptr<common_code::RenderableCameraFrame> frame) : frame_(std::move(frame)) {}
    void disconnect() override {}
    std::shared_ptr<common_code::RenderableCameraFrame> getRenderableCameraFrameForId(long) override {
        if (handler_ && !laidOut_) {
            handler_(0, {1, 1}, universal_sdk::updateUVLayout(false));
            laidOut_ = true;
        }
        return frame_;
    }
    void setGeometryUpdateRequiredHandler(universal_sdk::GeometryUpdateHandler handler) override {
        handler_ = std::move(handler);
    }

private:
    std::shared_ptr<common_code::RenderableCameraFrame> frame_;
    universal_sdk::GeometryUpdateHandler handler_;
    bool laidOut_ = false;
};

std::shared_ptr<metal::MTLTexture> texture(metal::MTLDevice& device, metal::MTLPixelFormat format,
                                           int width, int height) {
    return device.newTextureWithDescriptor(
        metal::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(format, width, height, false));
}

// A new encoder every frame on both sides, as every frame has its own.
void BM_BackgroundFrame_Ours(benchmark::State& state) {
    auto device = std::make_shared<metal::MTLDevice>();
    sdk::MetalRenderingContext context(device, device->newCommandQueue(), nullptr,
                                       metal::MTLPixelFormatBGRA8Unorm);
    auto proxy = std::make_shared<apple::MetalYuvNv21RenderableCameraFrameProxy>(
        sdk::Size<int>{kWidth, kHeight}, texture(*device, metal::MTLPixelFormatR8Unorm, 64, 64),
        texture(*device, metal::MTLPixelFormatRG8Unorm, 32, 32));
    proxy->setUpdated(true);
    apple::MetalCameraFrameRenderer renderer(context);
    renderer.setDataSource(std::make_unique<FixedSource>(proxy));
    renderer.render(1, false);  // builds the pipeline
    const metal::MTLRenderPassDescriptor pass;
    for (auto _ : state) {
        context.setRenderCommandEncoder(std::make_shared<metal::MTLRenderCommandEncoder>(pass));
        renderer.render(1, false);
        benchmark::ClobberMemory();
    }
    context.setRenderCommandEncoder(nullptr);
}
BENCHMARK(BM_BackgroundFrame_Ours)->Apply(fastestOfRepetitions);

void BM_BackgroundFrame_BareCalls(benchmark::State& state) {
    auto device = std::make_shared<metal::MTLDevice>();
    const auto luma = texture(*device, metal::MTLPixelFormatR8Unorm, 64, 64);
    const auto chroma = texture(*device, metal::MTLPixelFormatRG8Unorm, 32, 32);
    const float vertices[16] = {1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1, -1, -1, 0, 0};
    const std::uint16_t indices[6] = {0, 1, 2, 2, 3, 0};
    const auto vertexBuffer = device->newBufferWithBytes(vertices, sizeof(vertices), 0);
    const auto indexBuffer = device->newBufferWithBytes(indices, sizeof(indices), 0);
    const auto sampler = device->newSamplerStateWithDescriptor({});
    metal::MTLError error;
    const auto library = device->newLibraryWithSource(apple::metalCameraLibrarySource(), nullptr, &error);
    metal::MTLRenderPipelineDescriptor descriptor;
    descriptor.vertexFunction = library->newFunctionWithName("NVVertexCameraRenderer");
    descriptor.fragmentFunction = library->newFunctionWithName("NVFragmentCameraRendererYuvNV21");
    descriptor.colorAttachments[0].pixelFormat = metal::MTLPixelFormatBGRA8Unorm;
    const auto pipeline = device->newRenderPipelineStateWithDescriptor(descriptor, &error);
    const metal::MTLRenderPassDescriptor pass;
    for (auto _ : state) {
        auto encoder = std::make_shared<metal::MTLRenderCommandEncoder>(pass);
        encoder->setCullMode(metal::MTLCullMode::None);
        encoder->setRenderPipelineState(pipeline);
        encoder->setVertexBuffer(vertexBuffer, 0, 0);
        encoder->setFragmentSamplerState(sampler, 0);
        encoder->setFragmentTexture(luma, 0);
        encoder->setFragmentTexture(chroma, 1);
        encoder->drawIndexedPrimitives(metal::MTLPrimitiveType::Triangle, 6, metal::MTLIndexType::UInt16,
                                       indexBuffer, 0);
        benchmark::DoNotOptimize(encoder.get());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BackgroundFrame_BareCalls)->Apply(fastestOfRepetitions);

double goalOf(const std::string& kernel) {
    return kernel == "RgbExpansion" ? 2.0 : 1.3;
}

}  // namespace

int main(int argc, char** argv) {
    return norvaso::bench::runWithSideRatios(argc, argv, goalOf);
}
