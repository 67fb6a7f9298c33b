#include "vision/base/read_write_guard.h"

#include <iostream>
#include <vector>

namespace ostrel {

namespace {

// The read accesses the calling thread holds, per guard. A thread holds few guards at a time, so
// a short list beats any lookup; the first entries live in trivially destructible thread-local
// storage, which costs no initialisation check, and only a thread holding many guards at once
// (every map of a large collection) spills into a vector.
struct Holding {
    const ReadWriteInternal* guard;
    std::int32_t reads;
};

constexpr int kInlineHoldings = 8;

struct Holdings {
    Holding inlined[kInlineHoldings];
    int count;
    bool spilled;
};

thread_local Holdings tHoldings;
thread_local std::vector<Holding> tSpilled;

Holding* findHolding(const ReadWriteInternal* guard) {
    Holdings& own = tHoldings;
    for (int i = 0; i < own.count; ++i)
        if (own.inlined[i].guard == guard) return &own.inlined[i];
    if (own.spilled)
        for (Holding& holding : tSpilled)
            if (holding.guard == guard) return &holding;
    return nullptr;
}

std::int32_t readsHeld(const ReadWriteInternal* guard) {
    const Holding* holding = findHolding(guard);
    return holding != nullptr ? holding->reads : 0;
}

// Counts one more read access of the calling thread.
void countRead(const ReadWriteInternal* guard) {
    if (Holding* holding = findHolding(guard)) {
        ++holding->reads;
        return;
    }
    Holdings& own = tHoldings;
    if (own.count < kInlineHoldings) {
        own.inlined[own.count++] = {guard, 1};
    } else {
        tSpilled.push_back({guard, 1});
        own.spilled = true;
    }
}

// Counts one read access less; the entry goes with the last one.
void uncountRead(const ReadWriteInternal* guard) {
    Holdings& own = tHoldings;
    for (int i = 0; i < own.count; ++i) {
        Holding& holding = own.inlined[i];
        if (holding.guard != guard) continue;
        if (--holding.reads > 0) return;
        holding = own.inlined[--own.count];
        if (own.spilled) {
            own.inlined[own.count++] = tSpilled.back();
            tSpilled.pop_back();
            own.spilled = !tSpilled.empty();
        }
        return;
    }
    for (std::size_t i = 0; own.spilled && i < tSpilled.size(); ++i) {
        if (tSpilled[i].guard != guard) continue;
        if (--tSpilled[i].reads > 0) return;
        tSpilled[i] = tSpilled.back();
        tSpilled.pop_back();
        own.spilled = !tSpilled.empty();
        return;
    }
}

}  // namespace

bool ReadWriteInternal::isWriter() const { return writer_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

void ReadWriteInternal::addReader() const {
    if (findHolding(this) != nullptr || isWriter()) {
        // Already inside: never held back, or a waiting writer and this thread would wait for
        // each other.
        state_.fetch_add(1, std::memory_order_relaxed);
        countRead(this);
        return;
    }
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    while ((state & (kWriter | kWriterWaiting)) == 0) {
        if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed)) {
            countRead(this);
            return;
        }
    }
    waitToRead();
    countRead(this);
}

void ReadWriteInternal::waitToRead() const {
    std::unique_lock lock(mutex_);
    for (;;) {
        std::uint32_t state = state_.load(std::memory_order_relaxed);
        if ((state & (kWriter | kWriterWaiting)) == 0) {
            if (state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed))
                return;
            continue;
        }
        // Announced before the last look, so that a release after that look wakes this thread.
        state = state_.fetch_or(kSleepers, std::memory_order_relaxed) | kSleepers;
        if ((state & (kWriter | kWriterWaiting)) == 0) continue;
        condition_.wait(lock);
    }
}

void ReadWriteInternal::removeReader() const {
    uncountRead(this);
    const std::uint32_t before = state_.fetch_sub(1, std::memory_order_release);
    if ((before & kSleepers) != 0) wakeSleepers();
}

void ReadWriteInternal::addWriter() {
    if (isWriter()) {
        writeDepth_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The thread's own reads do not keep it out (an upgrade); anybody else's do.
    const std::int32_t ownReads = readsHeld(this);
    std::uint32_t state = state_.load(std::memory_order_relaxed);
    bool entered = false;
    while ((state & kWriter) == 0 && (state & kReaders) == static_cast<std::uint32_t>(ownReads)) {
        if (state_.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
            entered = true;
            break;
        }
    }
    if (!entered) waitToWrite(ownReads);
    writer_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    writeDepth_.store(1, std::memory_order_relaxed);
}

void ReadWriteInternal::waitToWrite(std::int32_t ownReads) {
    std::unique_lock lock(mutex_);
    if (waitingWriters_++ == 0) state_.fetch_or(kWriterWaiting, std::memory_order_relaxed);
    const auto mayEnter = [ownReads](std::uint32_t state) {
        return (state & kWriter) == 0 && (state & kReaders) == static_cast<std::uint32_t>(ownReads);
    };
    for (;;) {
        std::uint32_t state = state_.load(std::memory_order_relaxed);
        if (mayEnter(state)) {
            if (state_.compare_exchange_weak(state, state | kWriter, std::memory_order_acquire,
                                             std::memory_order_relaxed))
                break;
            continue;
        }
        state = state_.fetch_or(kSleepers, std::memory_order_relaxed) | kSleepers;
        if (mayEnter(state)) continue;
        condition_.wait(lock);
    }
    // Readers the flag held back stay out behind this writer until it leaves.
    if (--waitingWriters_ == 0) state_.fetch_and(~kWriterWaiting, std::memory_order_relaxed);
}

void ReadWriteInternal::removeWriter() {
    if (writeDepth_.fetch_sub(1, std::memory_order_relaxed) > 1) return;
    writer_.store(std::thread::id(), std::memory_order_relaxed);
    const std::uint32_t before = state_.fetch_and(~kWriter, std::memory_order_release);
    if ((before & kSleepers) != 0) wakeSleepers();
}

void ReadWriteInternal::wakeSleepers() const {
    {
        std::lock_guard lock(mutex_);
        // Sleepers that still have to wait announce themselves again.
        state_.fetch_and(~kSleepers, std::memory_order_relaxed);
    }
    condition_.notify_all();
}

bool ReadWriteInternal::writeAccessNone() const { return writer_.load(std::memory_order_relaxed) == std::thread::id(); }

bool ReadWriteInternal::writeAccessSelf() const { return isWriter(); }

bool ReadWriteInternal::otherReadersActive() const {
    return (state_.load(std::memory_order_relaxed) & kReaders) != static_cast<std::uint32_t>(readsHeld(this));
}

void ReadWriteInternal::printStatus() const {
    const std::thread::id self = std::this_thread::get_id();
    const std::thread::id writer = writer_.load(std::memory_order_relaxed);
    const std::int32_t ownReads = readsHeld(this);
    const std::uint32_t readers = state_.load(std::memory_order_relaxed) & kReaders;
    const std::uint32_t otherReads = readers - static_cast<std::uint32_t>(ownReads);
    std::ostream& out = std::cout;
    out << std::endl;
    out << "ReadWrite Status: (ID " << self << ")" << std::endl;
    out << "writeAccessNone: " << (writer == std::thread::id() ? 1 : 0) << std::endl;
    out << "writeAccessSelf: " << (writer == self ? 1 : 0) << std::endl;
    out << "otherReadersActive: " << (otherReads != 0 ? 1 : 0) << std::endl;
    out << "Readers:" << std::endl;
    out << self << " -> " << ownReads << std::endl;
    if (otherReads != 0) out << "other threads -> " << otherReads << std::endl;
    out << "Writers:" << std::endl;
    if (writer != std::thread::id()) out << writer << " -> " << writeDepth_.load(std::memory_order_relaxed) << std::endl;
    out << "----------------------" << std::endl;
    out << std::endl;
}

}  // namespace ostrel
