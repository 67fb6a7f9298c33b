#include "sdk/runtime/ring_buffer.h"

#include "sdk/runtime/ring_buffer_internal.h"

namespace norvaso::sdk {

void RingBuffer::configure(std::function<std::unique_ptr<Handle>()> create,
                           std::function<void(Handle& slot, Handle& source)> copy,
                           std::function<void(Handle&)> release) {
    internal_->configure(create, copy, release);
}

void RingBuffer::addHandle(unsigned long id, Handle& source) { internal_->addHandle(id, source); }

Handle* RingBuffer::getHandle(unsigned long id) { return internal_->getHandle(id); }

Handle* RingBuffer::getLatestHandle() { return internal_->getLatestHandle(); }

}  // namespace norvaso::sdk
