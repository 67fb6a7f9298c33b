#include "sdk/runtime/ring_buffer_internal.h"

#include <utility>

namespace norvaso::universal_sdk {

RingBufferInternal::RingBufferInternal(unsigned int capacity) : capacity_(capacity) {
    slots_.reserve(capacity);
}

RingBufferInternal::~RingBufferInternal() {
    if (!configured_) return;
    for (WrappedHandle& slot : slots_) release_(*slot.handle);
}

void RingBufferInternal::configure(CreateFunction create, CopyFunction copy,
                                   ReleaseFunction release) {
    if (!create || !copy || !release) return;
    create_ = std::move(create);
    copy_ = std::move(copy);
    release_ = std::move(release);
    configured_ = true;
    for (unsigned int i = 0; i < capacity_; ++i) slots_.push_back(WrappedHandle{create_(), 0, false});
}

void RingBufferInternal::addHandle(unsigned long id, sdk::Handle& source) {
    // A buffer of capacity 0 has no slot to fill.
    if (!configured_ || capacity_ == 0) return;
    if (slots_[currentSlot_].filled) currentSlot_ = (currentSlot_ + 1) % capacity_;
    WrappedHandle& slot = slots_[currentSlot_];
    copy_(*slot.handle, source);
    slot.id = id;
    slot.filled = true;
}

sdk::Handle* RingBufferInternal::getHandle(unsigned long id) {
    if (!configured_ || capacity_ == 0) return nullptr;
    for (WrappedHandle& slot : slots_) {
        if (slot.filled && slot.id == id) return slot.handle.get();
    }
    return nullptr;
}

sdk::Handle* RingBufferInternal::getLatestHandle() {
    if (!configured_ || capacity_ == 0 || !slots_[currentSlot_].filled) return nullptr;
    return slots_[currentSlot_].handle.get();
}

}  // namespace norvaso::universal_sdk
