#include "sdk/runtime/ring_buffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sdk/runtime/ring_buffer_internal.h"

namespace norvaso::universal_sdk {
namespace {

using sdk::Handle;

// Each slot's handle points at its own int; copying stores the source's int there.
struct Slots {
    std::vector<std::unique_ptr<int>> storage;
    std::vector<int> released;

    void configure(RingBufferInternal& buffer) {
        buffer.configure(
            [this] {
                storage.push_back(std::make_unique<int>(-1));
                return std::make_unique<Handle>(storage.back().get());
            },
            [](Handle& slot, Handle& source) {
                *static_cast<int*>(slot.get()) = *static_cast<int*>(source.get());
            },
            [this](Handle& slot) { released.push_back(*static_cast<int*>(slot.get())); });
    }
    // Which slot a handle belongs to, or -1.
    int slotOf(const Handle* handle) const {
        for (std::size_t i = 0; i < storage.size(); ++i)
            if (handle != nullptr && handle->get() == storage[i].get()) return int(i);
        return -1;
    }
};

TEST(RingBufferTest, CapacityCases) {
    struct Case {
        unsigned capacity;
        std::vector<unsigned long> added;
        int latestSlot;                         // -1: null
        std::vector<std::pair<unsigned long, int>> lookups;  // id -> slot, -1 null
        std::vector<int> releasedOnDestruction;
    };
    const Case cases[] = {
        {3, {1, 2, 3, 4}, 0, {{1, -1}, {2, 1}, {3, 2}, {4, 0}}, {4, 2, 3}},
        {3, {}, -1, {{0, -1}, {1, -1}}, {-1, -1, -1}},
        {3, {7}, 0, {{7, 0}}, {7, -1, -1}},
        {1, {5, 6}, 0, {{5, -1}, {6, 0}}, {6}},
        // The same id twice: the first slot in slot order answers.
        {2, {9, 9}, 1, {{9, 0}}, {9, 9}},
        // Capacity 0: nothing is stored, nothing is released, nothing crashes.
        {0, {1, 2}, -1, {{1, -1}, {2, -1}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("capacity " + std::to_string(c.capacity) + ", " +
                     std::to_string(c.added.size()) + " added");
        Slots slots;
        {
            RingBufferInternal buffer(c.capacity);
            slots.configure(buffer);
            for (unsigned long id : c.added) {
                int value = int(id);
                Handle source(&value);
                buffer.addHandle(id, source);
            }
            EXPECT_EQ(slots.slotOf(buffer.getLatestHandle()), c.latestSlot);
            for (const auto& [id, slot] : c.lookups) {
                EXPECT_EQ(slots.slotOf(buffer.getHandle(id)), slot) << "id " << id;
            }
        }
        EXPECT_EQ(slots.released, c.releasedOnDestruction);
    }
}

TEST(RingBufferTest, UnconfiguredBufferIgnoresEverythingAndEmptyFunctionsDoNotConfigure) {
    int released = 0;
    std::optional<RingBufferInternal> buffer(std::in_place, 2);
    int value = 3;
    Handle source(&value);
    buffer->addHandle(1, source);
    EXPECT_EQ(buffer->getHandle(1), nullptr);
    EXPECT_EQ(buffer->getLatestHandle(), nullptr);

    buffer->configure(nullptr, [](Handle&, Handle&) {}, [&](Handle&) { ++released; });
    buffer->addHandle(1, source);
    EXPECT_EQ(buffer->getLatestHandle(), nullptr);
    buffer.reset();
    EXPECT_EQ(released, 0);
}

TEST(RingBufferTest, WrapperForwardsAndLeavesTheBufferToItsOwner) {
    RingBufferInternal internal(2);
    Slots slots;
    int value = 11;
    Handle source(&value);
    {
        sdk::RingBuffer wrapper(&internal);
        wrapper.configure(
            [&slots] {
                slots.storage.push_back(std::make_unique<int>(-1));
                return std::make_unique<Handle>(slots.storage.back().get());
            },
            [](Handle& slot, Handle& from) {
                *static_cast<int*>(slot.get()) = *static_cast<int*>(from.get());
            },
            [](Handle&) {});
        wrapper.addHandle(4, source);
        EXPECT_EQ(slots.slotOf(wrapper.getHandle(4)), 0);
    }
    sdk::RingBuffer another(&internal);
    EXPECT_EQ(slots.slotOf(another.getLatestHandle()), 0);
    another.addHandle(5, source);
    EXPECT_EQ(slots.slotOf(another.getHandle(5)), 1);
    EXPECT_EQ(another.getHandle(6), nullptr);
}

TEST(HandleTest, DestroyingAHandleLeavesThePointee) {
    auto value = std::make_unique<int>(5);
    { Handle handle(value.get()); }
    EXPECT_EQ(*value, 5);  // under AddressSanitizer a free would have been reported
}

}  // namespace
}  // namespace norvaso::universal_sdk
