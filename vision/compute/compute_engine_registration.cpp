// The implementations the engine registers, one step per kernel family, run in the
// constructor's order. A kernel family adds its line to its step, for example
//     registry_.add<FunctionName::gaussian>(CPU, gaussian_CPU);
// Operations without a registered implementation make their wrappers return false.
#include "vision/base/interest_point.h"
#include "vision/base/layer.h"
#include "vision/base/layer_views.h"
#include "vision/base/level.h"
#include "vision/compute/engine/compute_engine.h"
#include "vision/compute/features/orb/orb_extraction.h"
#include "vision/compute/features/orb/orb_pyramid.h"
#include "vision/compute/kernels/colour_conversion.h"
#include "vision/compute/kernels/filter_kernels.h"
#include "vision/compute/kernels/resampling.h"

namespace cmp {

// subsample_1_2, subsample_1_4, subsample_2_3, subsample_3_4, subsample_3_8
void ComputeEngine::subsampleInit() {
    registry_.add<FunctionName::subsample_1_2>(CPU, subsample_1_2_CPU);
    registry_.add<FunctionName::subsample_1_4>(CPU, subsample_1_4_CPU);
    registry_.add<FunctionName::subsample_2_3>(CPU, subsample_2_3_CPU);
    registry_.add<FunctionName::subsample_3_4>(CPU, subsample_3_4_CPU);
    registry_.add<FunctionName::subsample_3_8>(CPU, subsample_3_8_CPU);
}

// gaussian
void ComputeEngine::gaussianInit() { registry_.add<FunctionName::gaussian>(CPU, gaussian_CPU); }

// orb_recognition, orb_recognition_HE, preparePyramid, in that order
void ComputeEngine::recognitionInit() {
    registry_.add<FunctionName::orb_recognition>(CPU, orb_recognition_CPU);
    registry_.add<FunctionName::orb_recognition_HE>(CPU, orb_recognition_HE_CPU);
    registry_.add<FunctionName::preparePyramid>(CPU, preparePyramid_CPU);
}

// scharr
void ComputeEngine::scharrInit() { registry_.add<FunctionName::scharr>(CPU, scharr_CPU); }

// laplacian, laplacian_mean_variance
void ComputeEngine::laplacianInit() {
    registry_.add<FunctionName::laplacian>(CPU, laplacian_CPU);
    registry_.add<FunctionName::laplacian_mean_variance>(CPU, laplacian_mean_variance_CPU);
}

// hybrid
void ComputeEngine::hybridInit() { registry_.add<FunctionName::hybrid>(CPU, hybrid_CPU); }

// yuv_nv21_to_rgb, yuv_420_to_rgb
void ComputeEngine::yuvInit() {
    registry_.add<FunctionName::yuv_nv21_to_rgb>(CPU, yuv_nv21_to_rgb_CPU);
    registry_.add<FunctionName::yuv_420_to_rgb>(CPU, yuv_420_to_rgb_CPU);
}

}  // namespace cmp
