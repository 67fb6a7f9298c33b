#pragma once

#include <atomic>
#include <cstdint>

namespace ostrel {

// Gives every default-constructed T the next number of one process-wide counter (0, 1, 2, ...),
// counting every such construction of T. Copies and moves carry the number along, so an
// instance keeps it when its list moves it.
template <typename T>
class Indexable {
  public:
    Indexable() : index(counter().fetch_add(1, std::memory_order_relaxed)) {}
    Indexable(const Indexable&) = default;
    Indexable& operator=(const Indexable&) = default;

    std::int32_t index;

    // The number the next default construction takes.
    static std::int32_t peekNextIndex() { return counter().load(std::memory_order_relaxed); }

  private:
    static std::atomic<std::int32_t>& counter() {
        static std::atomic<std::int32_t> value{0};
        return value;
    }
};

}  // namespace ostrel
