#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "sdk/runtime/handle.h"

namespace norvaso::universal_sdk {

// One slot of a ring buffer: the handle made for it, the id of the content copied into it last,
// and whether anything was copied yet.
struct WrappedHandle {
    std::unique_ptr<sdk::Handle> handle;
    unsigned long id = 0;
    bool filled = false;
};

// A fixed ring of handles in which a platform renderer keeps the latest camera images. The
// owner supplies how a slot's handle is made, filled from a source and released; the buffer
// only decides which slot is next. It takes no lock: the caller serialises addHandle against
// the getters when it needs a consistent image.
class RingBufferInternal {
public:
    using CreateFunction = std::function<std::unique_ptr<sdk::Handle>()>;
    using CopyFunction = std::function<void(sdk::Handle& slot, sdk::Handle& source)>;
    using ReleaseFunction = std::function<void(sdk::Handle&)>;

    explicit RingBufferInternal(unsigned int capacity);
    // When configured, releases every slot's handle in slot order, filled or not.
    virtual ~RingBufferInternal();

    RingBufferInternal(const RingBufferInternal&) = delete;
    RingBufferInternal& operator=(const RingBufferInternal&) = delete;

    // Ignored when any function is empty. Creates one handle per slot.
    void configure(CreateFunction create, CopyFunction copy, ReleaseFunction release);
    // Copies `source` into the next slot and marks it as holding `id`; the first call fills
    // slot 0. Does nothing before configure() or when the capacity is 0.
    void addHandle(unsigned long id, sdk::Handle& source);
    // The first filled slot, in slot order, that holds `id`; null when none does.
    sdk::Handle* getHandle(unsigned long id);
    // The slot filled last; null before the first addHandle.
    sdk::Handle* getLatestHandle();

private:
    bool configured_ = false;
    unsigned int capacity_;
    unsigned int currentSlot_ = 0;
    CreateFunction create_;
    CopyFunction copy_;
    ReleaseFunction release_;
    std::vector<WrappedHandle> slots_;
};

}  // namespace norvaso::universal_sdk
