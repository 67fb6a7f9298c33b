#include "sdk/runtime/ring_buffer.h"

#include "sdk/runtime/ring_buffer_internal.h"

namespace norvaso::sdk {

void RingBuffer::configure(std::function<std::unique_ptr<Handle>()> create,
                           std::function<void(Handle& slot, Handle& source)> copy,
                           std::function<void(Handle&)> release) {
    if (internal_ != nullptr) internal_->configure(create, copy, release);
}

void RingBuffer::addHandle(unsigned long id, Handle& source) {
    if (internal_ != nullptr) internal_->addHandle(id, source);
}

Handle* RingBuffer::getHandle(unsigned long id) {
    return internal_ != nullptr ? internal_->getHandle(id) : nullptr;
}

Handle* RingBuffer::getLatestHandle() {
    return internal_ != nullptr ? internal_->getLatestHandle() : nullptr;
}

}  // namespace norvaso::sdk
