#pragma once

#include <memory>
#include <utility>

namespace ostrel {

// The record half of a record handle: a shared pointer to the handle's data record. Copies of a
// handle share the record, so a change made through one copy is seen through all of them; the
// record dies with the last handle. A placeholder handle holds no record until one is assigned
// or loaded into it; reaching the record through it is a caller error.
template <typename Record>
class SharedWrapper {
public:
    Record* operator->() const { return data.get(); }
    Record& operator*() const { return *data; }

    std::shared_ptr<Record> data;

protected:
    SharedWrapper() = default;
    explicit SharedWrapper(std::shared_ptr<Record> record) : data(std::move(record)) {}
};

}  // namespace ostrel
