#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

namespace ostrel {

// Reader/writer guard behind the engine's shared vision data. Many threads may read at once and
// one may write; access is re-entrant per thread: a writer may read and write again, and a
// reader may take write access while no other thread reads. Readers are admitted whenever no
// other thread writes, so waiting writers never hold back new readers.
//
// Every add must be paired with a remove on the same thread. Two threads that both read and
// both ask for write access wait for each other for ever: upgrade only where no other reader
// will upgrade too.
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
    // Writes the counts per thread to standard output.
    void printStatus() const;

private:
    // Read accesses the calling thread holds; creates its entry. Needs mutex_.
    std::int32_t& ownReadCount() const;

    mutable std::int32_t readerCount_ = 0;
    mutable std::int32_t waitingCount_ = 0;
    mutable std::mutex mutex_;
    mutable std::condition_variable condition_;
    // Entries are created on first use and kept (a count may stay at 0).
    mutable std::map<std::thread::id, std::int32_t> readersByThread_;
    std::map<std::thread::id, std::int32_t> writersByThread_;
    std::thread::id writer_;  // default id: nobody writes
};

}  // namespace ostrel
