#pragma once

#include <functional>
#include <memory>

#include "sdk/runtime/handle.h"

namespace norvaso::universal_sdk {
class RingBufferInternal;
}

namespace norvaso::sdk {

// The platform renderer's face of a ring buffer made by the camera interface. The wrapper does
// not own the buffer (the camera interface that made it does) and may be copied freely. A
// wrapper without a buffer ignores every call and finds no handle.
class RingBuffer {
public:
    explicit RingBuffer(universal_sdk::RingBufferInternal* internal) : internal_(internal) {}
    virtual ~RingBuffer() = default;

    // Gives the buffer its three functions; a call with any of them empty is ignored.
    void configure(std::function<std::unique_ptr<Handle>()> create,
                   std::function<void(Handle& slot, Handle& source)> copy,
                   std::function<void(Handle&)> release);
    void addHandle(unsigned long id, Handle& source);
    Handle* getHandle(unsigned long id);
    Handle* getLatestHandle();

private:
    universal_sdk::RingBufferInternal* internal_;
};

}  // namespace norvaso::sdk
