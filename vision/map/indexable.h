#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

namespace ostrel {

// The index half of a record handle (key frames, map points). Every handle made anew takes the
// next index of its type's process-wide counter; copies keep the index they copy. Indices of
// stored handles come back with loading, which raises the counter past them, so handles made
// after a load never reuse a loaded index.
//
// The counter may be used from any thread: new indices come from an atomic fetch-and-increment,
// loaded ones raise it with an atomic maximum that never lowers it.
template <typename Handle>
class Indexable {
public:
    // The index the next new handle of this type takes.
    static std::atomic<std::int32_t> _counter;

    // Makes the counter at least stored + 1 and never lowers it, also while other threads take
    // indices. A stored index at the largest int32 leaves the counter at that value.
    static void raiseCounterPast(std::int32_t stored) {
        const std::int32_t wanted =
            stored == std::numeric_limits<std::int32_t>::max() ? stored : stored + 1;
        std::int32_t current = _counter.load();
        while (current < wanted && !_counter.compare_exchange_weak(current, wanted)) {
        }
    }

    // Set when the handle is made, replaced by the stored one when it is loaded.
    std::int32_t index;

protected:
    Indexable() : index(_counter.fetch_add(1)) {}
};

template <typename Handle>
std::atomic<std::int32_t> Indexable<Handle>::_counter{0};

}  // namespace ostrel
