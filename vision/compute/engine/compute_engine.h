#pragma once

#include <memory>
#include <vector>

#include "vision/base/thread_pool.h"
#include "vision/compute/engine/compute_task.h"
#include "vision/compute/engine/kernel_registry.h"
#include "vision/compute/engine/kernel_signatures.h"

namespace cmp {

// The process-wide entry point of the CPU image kernels, and owner of the vision thread pool.
// Each wrapper looks its operation up in the registry and runs the implementation of the
// requested kind synchronously on the calling thread; it returns false when no implementation
// ran or the one that ran failed. Wrappers neither check nor size their outputs: callers give
// every output its final size and storage first.
//
// The engine is made on first use and never destroyed, so kernels, buffers and pool tasks may
// still run while the process exits.
class ComputeEngine {
public:
    using FunctionName = cmp::FunctionName;
    using FunctionType = cmp::FunctionType;
    using enum cmp::FunctionType;
    using BaseTask = cmp::BaseTask;
    template <typename... Args>
    using Task = cmp::Task<Args...>;

    // Concurrent first calls make one engine; its registry is complete and its pool running
    // when any of them returns.
    static ComputeEngine* get_instance();

    ComputeEngine(const ComputeEngine&) = delete;
    ComputeEngine& operator=(const ComputeEngine&) = delete;

    ostrel::ThreadPool* getThreadPool() const { return threadPool_.get(); }
    const KernelRegistry& getRegistry() const { return registry_; }

    // Runs every registration step again; operations already registered keep their task, so
    // this changes nothing on a constructed engine.
    void functionInit();

    // Gives the free scratch blocks back to the system and stops the thread pool (the next
    // enqueue restarts it). For tests and orderly shutdown: no kernel, scratch buffer or pool
    // task may be running.
    void teardown();

    bool subsample_1_2(const GreyLayer& input, GreyLayer& output);
    bool subsample_1_4(const GreyLayer& input, GreyLayer& output);
    bool subsample_2_3(const GreyLayer& input, GreyLayer& output);
    bool subsample_3_4(const GreyLayer& input, GreyLayer& output);
    bool subsample_3_8(const GreyLayer& input, GreyLayer& output);
    bool gaussian(const GreyLayer& input, GreyLayer& output, int skipLeft, int skipRight,
                  int skipTop, int skipBottom);
    bool scharr(const GreyLayer& input, ShortLayer& gradientX, ShortLayer& gradientY);
    bool laplacian(const GreyLayer& input, ShortLayer& output);
    bool laplacian_mean_variance(const GreyLayer& input, ShortLayer* laplacianImage, float& mean,
                                 float& variance);
    bool bilateral(const GreyLayer& input, GreyLayer& output);
    bool harris_corner(const GreyLayer& input, std::vector<ostrel::InterestPoint>& points,
                       int count);
    bool orb_recognition(bool wideThresholdRange, const GreyLayer& image, std::vector<ostrel::Level>& levels,
                         std::vector<ostrel::InterestPoint>& points,
                         ostrel::Layer<unsigned char>& descriptors,
                         const std::vector<int>& suppressionRadii, std::vector<int>& thresholds,
                         int featureBudget, const RegionOfInterest* region, const FeatureMask* mask,
                         FunctionType type, bool maskMode, bool truncatingRounding);
    bool orb_recognition_HE(bool stripMode, const GreyLayer& image, std::vector<ostrel::Level>& levels,
                            std::vector<ostrel::InterestPoint>& points,
                            ostrel::Layer<unsigned char>& descriptors,
                            const std::vector<int>& suppressionRadii, int featureBudget,
                            const RegionOfInterest* region, const FeatureMask* mask,
                            FunctionType type);
    bool hybrid(const GreyLayer& image, std::vector<ostrel::Level>& levels,
                std::vector<ostrel::InterestPoint>& points, ostrel::Layer<unsigned char>& descriptors,
                std::vector<int> suppressionRadii, int featureBudget,
                std::vector<std::pair<ostrel::Layer<short>, ostrel::Layer<short>>>& gradients,
                const RegionOfInterest* region, const FeatureMask* mask, bool maskMode,
                bool truncatingRounding);
    bool preparePyramid(const GreyLayer& image, std::vector<ostrel::Level>& levels,
                        FunctionType type);
    bool yuv_nv21_to_rgb(unsigned char* rgb, const unsigned char* luma, const unsigned char* chroma,
                         int width, int height);
    bool yuv_420_to_rgb(unsigned char* rgb, const unsigned char* luma, const unsigned char* cb,
                        const unsigned char* cr, int width, int height);

private:
    ComputeEngine();

    // Registration steps, in the order the constructor runs them. Each kernel family adds its
    // implementations to its own step.
    void subsampleInit();
    void gaussianInit();
    void recognitionInit();
    void scharrInit();
    void laplacianInit();
    void hybridInit();
    void yuvInit();

    std::unique_ptr<ostrel::ThreadPool> threadPool_;
    KernelRegistry registry_;  // complete before the engine is published, then read-only
};

}  // namespace cmp
