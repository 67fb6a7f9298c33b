#include "vision/optimization/minimizer.h"

#include "vision/optimization/irls.h"
#include "vision/optimization/levenberg_marquardt.h"

namespace ostrel {

std::unique_ptr<Minimizer> Minimizer::create(const Options& options,
                                             std::int32_t parameterCount) {
    if (options.minimizerType == 1) {
        if (parameterCount == 6) return std::make_unique<Irls<6>>();
        return std::make_unique<Irls<-1>>();
    }
    if (options.minimizerType == 0 && parameterCount == 6) {
        return std::make_unique<LevenbergMarquardt<6>>();
    }
    return std::make_unique<LevenbergMarquardt<-1>>();
}

}  // namespace ostrel
