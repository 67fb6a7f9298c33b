#include "vision/base/read_write_guard.h"

#include <iostream>

namespace ostrel {

std::int32_t& ReadWriteInternal::ownReadCount() const {
    return readersByThread_[std::this_thread::get_id()];
}

void ReadWriteInternal::addReader() const {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    if (writer_ != std::thread::id() && writer_ != self) {
        ++waitingCount_;
        condition_.wait(lock, [&] { return writer_ == std::thread::id() || writer_ == self; });
        --waitingCount_;
    }
    ++ownReadCount();
    ++readerCount_;
}

void ReadWriteInternal::removeReader() const {
    std::lock_guard lock(mutex_);
    --ownReadCount();
    --readerCount_;
    if (waitingCount_ != 0) condition_.notify_all();
}

void ReadWriteInternal::addWriter() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    const auto mayWrite = [&] {
        return (writer_ == std::thread::id() || writer_ == self) && readerCount_ == ownReadCount();
    };
    if (!mayWrite()) {
        ++waitingCount_;
        condition_.wait(lock, mayWrite);
        --waitingCount_;
    }
    ++writersByThread_[self];
    writer_ = self;
}

void ReadWriteInternal::removeWriter() {
    std::lock_guard lock(mutex_);
    if (--writersByThread_[std::this_thread::get_id()] == 0) {
        writer_ = std::thread::id();
        if (waitingCount_ != 0) condition_.notify_all();
    }
}

bool ReadWriteInternal::writeAccessNone() const {
    std::lock_guard lock(mutex_);
    return writer_ == std::thread::id();
}

bool ReadWriteInternal::writeAccessSelf() const {
    std::lock_guard lock(mutex_);
    return writer_ == std::this_thread::get_id();
}

bool ReadWriteInternal::otherReadersActive() const {
    std::lock_guard lock(mutex_);
    return readerCount_ != ownReadCount();
}

void ReadWriteInternal::printStatus() const {
    std::lock_guard lock(mutex_);
    const std::thread::id self = std::this_thread::get_id();
    const bool otherReaders = readerCount_ != ownReadCount();
    std::ostream& out = std::cout;
    out << std::endl;
    out << "ReadWrite Status: (ID " << self << ")" << std::endl;
    out << "writeAccessNone: " << (writer_ == std::thread::id() ? 1 : 0) << std::endl;
    out << "writeAccessSelf: " << (writer_ == self ? 1 : 0) << std::endl;
    out << "otherReadersActive: " << (otherReaders ? 1 : 0) << std::endl;
    out << "Readers:" << std::endl;
    for (const auto& [thread, count] : readersByThread_) out << thread << " -> " << count << std::endl;
    out << "Writers:" << std::endl;
    for (const auto& [thread, count] : writersByThread_) out << thread << " -> " << count << std::endl;
    out << "----------------------" << std::endl;
    out << std::endl;
}

}  // namespace ostrel
