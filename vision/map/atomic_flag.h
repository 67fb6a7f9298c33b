#pragma once

#include <atomic>

namespace ostrel {

// A bool that threads holding only shared access to a record may set while others read it. It
// reads and assigns like a bool; copies take the current value. Nothing is ordered by it beyond
// the flag itself (relaxed): the record's lock orders the rest.
class AtomicFlag {
public:
    AtomicFlag(bool value = false) noexcept : value_(value) {}
    AtomicFlag(const AtomicFlag& other) noexcept : value_(other.load()) {}
    AtomicFlag& operator=(const AtomicFlag& other) noexcept {
        store(other.load());
        return *this;
    }
    AtomicFlag& operator=(bool value) noexcept {
        store(value);
        return *this;
    }
    operator bool() const noexcept { return load(); }

    bool load() const noexcept { return value_.load(std::memory_order_relaxed); }
    void store(bool value) noexcept { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<bool> value_;
};

}  // namespace ostrel
