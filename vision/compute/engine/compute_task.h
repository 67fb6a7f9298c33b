#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>

namespace cmp {

// The operations of the compute engine; the values key its registry.
enum class FunctionName : int {
    subsample_1_2 = 0,
    subsample_1_4 = 1,
    subsample_2_3 = 2,
    subsample_3_4 = 3,
    subsample_3_8 = 4,
    gaussian = 5,
    scharr = 6,
    laplacian = 7,
    laplacian_mean_variance = 8,
    bilateral = 9,
    harris_corner = 10,
    orb_recognition = 11,
    orb_recognition_HE = 12,
    hybrid = 13,
    preparePyramid = 14,
    yuv_nv21_to_rgb = 15,
    yuv_420_to_rgb = 16,
};

// Kinds of implementation. Implementations are registered under CPU only; ANY is a request
// meaning "each registered kind in ascending order until one succeeds". The first two values
// are reserved: nothing is registered under them.
enum class FunctionType : std::int32_t {
    Reserved0 = 0,
    Reserved1 = 1,
    CPU = 2,
    ANY = 3,
};

// Lets one registry hold tasks of different argument lists.
class BaseTask {
public:
    virtual ~BaseTask() = default;
};

// The implementations of one operation, by kind.
template <typename... Args>
class Task : public BaseTask {
public:
    using Function = std::function<bool(Args...)>;

    // Keeps the first implementation registered under a kind; returns false when `function`
    // was dropped for that reason, is empty or `type` is not a kind one registers under.
    bool addFunction(FunctionType type, Function function) {
        const auto kind = static_cast<std::size_t>(type);
        if (kind >= kKindCount || !has(function) || has(functions_[kind])) return false;
        functions_[kind] = std::move(function);
        return true;
    }

    // Runs the implementation of `type`, or for ANY each implementation in ascending kind order
    // with the same arguments until one returns true. False when nothing ran or succeeded.
    bool execute(FunctionType type, Args... args) const {
        if (type == FunctionType::ANY) {
            for (std::size_t kind = 0; kind < kKindCount; ++kind) {
                if (has(functions_[kind]) && functions_[kind](args...)) return true;
            }
            return false;
        }
        const auto kind = static_cast<std::size_t>(type);
        return kind < kKindCount && has(functions_[kind]) && functions_[kind](args...);
    }

    std::size_t size() const {
        std::size_t count = 0;
        for (std::size_t kind = 0; kind < kKindCount; ++kind) count += has(functions_[kind]) ? 1 : 0;
        return count;
    }

private:
    // No operator is applied to a Function or an iterator over them: operator lookup would look
    // into the argument types, which need not be complete where a task is only passed through.
    static bool has(const Function& function) { return static_cast<bool>(function); }

    // Registration kinds: every FunctionType below ANY.
    static constexpr std::size_t kKindCount = static_cast<std::size_t>(FunctionType::ANY);

    std::array<Function, kKindCount> functions_;
};

}  // namespace cmp
