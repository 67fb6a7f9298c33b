#pragma once

// Private to engine3d/graphics: the process-wide lists of live objects (framebuffers, render
// targets, depth-stencil targets) that callers find by id. Entries are weak: each object leaves
// its list when destroyed.

#include <algorithm>
#include <cstring>
#include <vector>

namespace gameplay {

// The first object whose getId() equals `id`; null for none or a null id.
template <typename T>
T* findById(const std::vector<T*>& list, const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    const auto found = std::find_if(list.begin(), list.end(), [id](const T* object) {
        return std::strcmp(object->getId(), id) == 0;
    });
    return found != list.end() ? *found : nullptr;
}

// Takes the object out of the list, if it is there.
template <typename T>
void removeFromList(std::vector<T*>& list, const T* object) {
    const auto entry = std::find(list.begin(), list.end(), object);
    if (entry != list.end()) {
        list.erase(entry);
    }
}

}  // namespace gameplay
