#include "vision/base/binary_dict.h"

namespace ostrel {

void BinaryDict::insert(const std::string& name, Variant::Type type) {
    auto& types = byName_[name];
    if (types.count(type) != 0) return;
    types.emplace(type, static_cast<int>(entries_.size()));
    entries_.emplace_back(name, type);
}

int BinaryDict::lookUpNameAndType(const std::string& name, Variant::Type type) const {
    const auto byName = byName_.find(name);
    if (byName == byName_.end()) return -1;
    const auto byType = byName->second.find(type);
    return byType == byName->second.end() ? -1 : byType->second;
}

bool BinaryDict::lookUpIndex(int index, Entry& entry) const {
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size()) return false;
    entry = entries_[static_cast<std::size_t>(index)];
    return true;
}

}  // namespace ostrel
