#pragma once

#include <functional>
#include <utility>

namespace ostrel {

// A command's completion as it keeps it: an empty one becomes a callable that does nothing, so
// that running the command never throws std::bad_function_call on the engine's step.
template <typename... Args>
std::function<void(Args...)> orNoOp(std::function<void(Args...)> completion) {
    if (!completion) completion = [](Args...) {};
    return completion;
}

}  // namespace ostrel
