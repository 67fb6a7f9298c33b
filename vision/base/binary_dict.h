#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/variant.h"

namespace ostrel {

// The (member name, type) pairs of a binary stream. A pair's index is its position in order of
// first insertion; one name with two types has two entries.
class BinaryDict {
public:
    using Entry = std::pair<std::string, Variant::Type>;

    void insert(const std::string& name, Variant::Type type);
    // The index of the pair, or -1 when absent.
    int lookUpNameAndType(const std::string& name, Variant::Type type) const;
    // Fills entry and returns true when 0 <= index < the entry count.
    bool lookUpIndex(int index, Entry& entry) const;
    const std::vector<Entry>& data() const { return entries_; }

private:
    std::map<std::string, std::map<Variant::Type, int>> byName_;
    std::vector<Entry> entries_;
};

}  // namespace ostrel
