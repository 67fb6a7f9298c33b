#include "vision/compute/engine/kernel_registry.h"

namespace cmp {

std::shared_ptr<const BaseTask> KernelRegistry::find(FunctionName name) const {
    const auto found = tasks_.find(name);
    return found == tasks_.end() ? nullptr : found->second;
}

}  // namespace cmp
