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

// Initial-exec: reached without a call into the dynamic linker, also from the shared library
// (which is loaded with the program, not opened later).
__attribute__((tls_model("initial-exec"))) thread_local Holdings tHoldings;
__attribute__((tls_model("initial-exec"))) thread_local std::vector<Holding> tSpilled;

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

// The calling thread's first read access of the guard (it holds none yet).
void addHolding(const ReadWriteInternal* guard) {
    Holdings& own = tHoldings;
    if (own.count < kInlineHoldings) {
        own.inlined[own.count++] = {guard, 1};
    } else {
        tSpilled.push_back({guard, 1});
        own.spilled = true;
    }
}

// A slot freed in the inline list takes a spilled entry.
[[gnu::noinline, gnu::cold]] void refillFromSpilled() {
    Holdings& own = tHoldings;
    own.inlined[own.count++] = tSpilled.back();
    tSpilled.pop_back();
    own.spilled = !tSpilled.empty();
}

// uncountRead for a guard that is not in the inline list.
[[gnu::noinline, gnu::cold]] void uncountSpilledRead(const ReadWriteInternal* guard) {
    Holdings& own = tHoldings;
    for (std::size_t i = 0; own.spilled && i < tSpilled.size(); ++i) {
        if (tSpilled[i].guard != guard) continue;
        if (--tSpilled[i].reads > 0) return;
        tSpilled[i] = tSpilled.back();
        tSpilled.pop_back();
        own.spilled = !tSpilled.empty();
        return;
    }
}

// Counts one read access less; the entry goes with the last one.
inline void uncountRead(const ReadWriteInternal* guard) {
    Holdings& own = tHoldings;
    int i = 0;
    while (i < own.count && own.inlined[i].guard != guard) ++i;
    if (i == own.count) return uncountSpilledRead(guard);
    if (--own.inlined[i].reads > 0) return;
    if (i != --own.count) own.inlined[i] = own.inlined[own.count];
    if (own.spilled) refillFromSpilled();
}

}  // namespace

bool ReadWriteInternal::isWriter() const { return writer_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

// The common case stays short: a thread holding only a few guards, nobody writing.
void ReadWriteInternal::addReader() const {
    Holdings& own = tHoldings;
    for (int i = 0; i < own.count; ++i) {
        if (own.inlined[i].guard != this) continue;
        // Already inside: never held back, or a waiting writer and this thread would wait for
        // each other.
        state_.fetch_add(1, std::memory_order_relaxed);
        ++own.inlined[i].reads;
        return;
    }
    if (own.count == kInlineHoldings) return addReaderHoldingMany();
    // Counted at once, as if nobody wrote; taken back when another thread writes or waits to.
    const std::uint32_t before = state_.fetch_add(1, std::memory_order_acquire);
    if ((before & (kWriter | kWriterWaiting)) != 0) return readBehindWriter();
    own.inlined[own.count++] = {this, 1};
}

void ReadWriteInternal::addReaderHoldingMany() const {
    if (Holding* holding = findHolding(this)) {
        state_.fetch_add(1, std::memory_order_relaxed);
        ++holding->reads;
        return;
    }
    const std::uint32_t before = state_.fetch_add(1, std::memory_order_acquire);
    if ((before & (kWriter | kWriterWaiting)) != 0) return readBehindWriter();
    addHolding(this);
}

void ReadWriteInternal::readBehindWriter() const {
    if (!isWriter()) {
        // A writer that looked at the count meanwhile and went to sleep must look again.
        if ((state_.fetch_sub(1, std::memory_order_relaxed) & kSleepers) != 0) wakeSleepers();
        waitToRead();
    }
    addHolding(this);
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
    if ((before & kSleepers) != 0) [[unlikely]] wakeSleepers();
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
