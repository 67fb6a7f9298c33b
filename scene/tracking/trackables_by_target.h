#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norvaso::sdk_core {

// The registered trackables that the tracked reports of a target concern (those whose target
// name matches it), found when a report of the target first comes after the list of trackables
// changed or another target took its place: a tracked report, every frame, then goes to those
// alone instead of asking every trackable for the name. An entry stands for its target's name,
// which it keeps: a later target at the same address under another name finds it out of date.
// Kept by a tracker object and used under the engine lock.
template <class Trackable, class Target>
class TrackablesByTarget {
public:
    // The trackables of `registered` (in its order) for which `concerns(trackable, name)` holds,
    // `generation` counting the changes of `registered` and of what `concerns` reads. The answer
    // stays valid until the next call.
    template <class Concerns>
    const std::vector<Trackable*>& find(const Target& target, const std::string& name,
                                        const std::vector<Trackable*>& registered, uint64_t generation,
                                        Concerns&& concerns) {
        // Targets come in the same order every frame: the search starts after the last one found.
        std::size_t slot = kEntries;
        for (std::size_t step = 0; step < kEntries; ++step) {
            const std::size_t i = (last_ + 1 + step) % kEntries;
            if (targets_[i] == &target) {
                slot = i;
                break;
            }
        }
        if (slot != kEntries) {
            last_ = slot;
            Entry& entry = entries_[slot];
            if (entry.generation == generation && sameName(entry.name, name)) {
                return entry.trackables;
            }
        } else {
            // More targets than entries in view at once: the oldest entry makes room.
            slot = next_;
            next_ = (next_ + 1) % kEntries;
            targets_[slot] = &target;
            last_ = slot;
        }
        Entry& entry = entries_[slot];
        entry.name = name;
        entry.generation = generation;
        entry.trackables.clear();
        for (Trackable* trackable : registered) {
            if (concerns(*trackable, name)) {
                entry.trackables.push_back(trackable);
            }
        }
        return entry.trackables;
    }

private:
    // The same text, compared inline: std::string's equality hands the bytes to the library's
    // memcmp, a call per tracked report every frame for names of a few bytes. Whole words, the
    // last one overlapping the one before where the size is no multiple of it.
    static bool sameName(const std::string& a, const std::string& b) {
        const std::size_t size = a.size();
        if (size != b.size()) {
            return false;
        }
        const char* x = a.data();
        const char* y = b.data();
        if (size >= 8) {
            for (std::size_t i = 0; i + 8 < size; i += 8) {
                if (load<std::uint64_t>(x + i) != load<std::uint64_t>(y + i)) {
                    return false;
                }
            }
            return load<std::uint64_t>(x + size - 8) == load<std::uint64_t>(y + size - 8);
        }
        if (size >= 4) {
            return load<std::uint32_t>(x) == load<std::uint32_t>(y) &&
                   load<std::uint32_t>(x + size - 4) == load<std::uint32_t>(y + size - 4);
        }
        for (std::size_t i = 0; i < size; ++i) {
            if (x[i] != y[i]) {
                return false;
            }
        }
        return true;
    }
    template <class Word>
    static Word load(const char* p) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }

    static constexpr std::size_t kEntries = 16;
    struct Entry {
        std::string name;
        uint64_t generation = 0;
        std::vector<Trackable*> trackables;
    };

    // The targets of entries_, side by side for the search.
    std::array<const Target*, kEntries> targets_{};
    std::array<Entry, kEntries> entries_{};
    std::size_t next_ = 0;
    std::size_t last_ = kEntries - 1;
};

}  // namespace norvaso::sdk_core
