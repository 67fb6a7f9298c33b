#pragma once

#include <memory>
#include <utility>

namespace ostrel {

// The shared-record half of the vision engine's handles: one shared pointer to a data record.
// Copies of a handle share the record, so a field written through one copy is seen through all;
// the record dies with the last handle. Other subsystems reach the record's fields through the
// handle (`handle->field`). A handle may hold no record (null) where its type allows it.
template <typename Record>
class SharedWrapper {
public:
    SharedWrapper() = default;
    explicit SharedWrapper(std::shared_ptr<Record> record) : record_(std::move(record)) {}

    Record* operator->() const noexcept { return record_.get(); }
    Record& operator*() const noexcept { return *record_; }
    Record* get() const noexcept { return record_.get(); }
    const std::shared_ptr<Record>& sharedRecord() const noexcept { return record_; }

protected:
    std::shared_ptr<Record> record_;
};

}  // namespace ostrel
