#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ostrel {

// Reader/writer guard behind the engine's shared vision data. Many threads may read at once and
// one may write; access is re-entrant per thread: a writer may read and write again, and a
// reader may take write access while no other thread reads.
//
// A waiting writer gets in: while one waits, threads that do not already hold access wait too,
// so a steady stream of readers cannot hold a writer off (the mapping thread must be able to
// change a map that every frame reads). A thread that already reads or writes is always let in
// again. In return a reader must not wait for another thread that is about to start reading the
// same guard: with a writer waiting in between, the three would wait for each other for ever.
//
// Uncontended access costs one atomic operation on the guard and a look at the calling thread's
// own short list of the guards it holds; threads only meet on the guard's mutex when one of them
// has to wait.
//
// Every add must be paired with a remove on the same thread. Two threads that both read and
// both ask for write access wait for each other for ever: upgrade only where no other reader
// will upgrade too. The guard must not be destroyed while a thread holds or waits for access.
class ReadWriteInternal {
public:
    ReadWriteInternal() = default;
    ReadWriteInternal(const ReadWriteInternal&) = delete;
    ReadWriteInternal& operator=(const ReadWriteInternal&) = delete;

    void addReader() const;
    void removeReader() const;
    void addWriter();
    void removeWriter();

    bool writeAccessNone() const;
    bool writeAccessSelf() const;
    // True when a thread other than the caller holds read access.
    bool otherReadersActive() const;
    // Writes to standard output whether anybody writes, the calling thread's read count, the
    // read count of all other threads together and the writing thread with its depth.
    void printStatus() const;

private:
    // Bits of state_: the number of read accesses held (all threads together), a writer holds
    // access, writers wait, threads sleep on condition_.
    static constexpr std::uint32_t kReaders = (std::uint32_t{1} << 29) - 1;
    static constexpr std::uint32_t kWriterWaiting = std::uint32_t{1} << 29;
    static constexpr std::uint32_t kWriter = std::uint32_t{1} << 30;
    static constexpr std::uint32_t kSleepers = std::uint32_t{1} << 31;

    bool isWriter() const;
    // The slow parts of addReader: a thread that holds many guards; a writer holds or waits.
    [[gnu::noinline, gnu::cold]] void addReaderHoldingMany() const;
    [[gnu::noinline, gnu::cold]] void readBehindWriter() const;
    void waitToRead() const;
    void waitToWrite(std::int32_t ownReads);
    // Wakes every sleeper once the state changed in their favour.
    [[gnu::noinline, gnu::cold]] void wakeSleepers() const;

    mutable std::atomic<std::uint32_t> state_{0};
    std::atomic<std::thread::id> writer_{};  // default id: nobody writes
    std::atomic<std::int32_t> writeDepth_{0};  // changed by the writer only
    mutable std::mutex mutex_;  // only for waiting
    mutable std::condition_variable condition_;
    std::int32_t waitingWriters_ = 0;  // under mutex_
};

}  // namespace ostrel
