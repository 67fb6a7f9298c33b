#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace norvaso::common_code {

// The observer list a class derives from to be observed through the interface T. Observers are
// held by reference, never owned: an observer removes itself before it goes.
//
// Every operation takes one recursive mutex, so an observer may add or remove observers from
// inside a notification on the same thread, while other threads wait for the walk to end. A walk
// calls each observer that is still registered exactly once, in registration order; an observer
// added during the walk (also one removed and added again) is first called in the next one.
template <typename T>
class ObserverManager {
public:
    ObserverManager() = default;
    virtual ~ObserverManager() = default;
    ObserverManager(const ObserverManager&) = delete;
    ObserverManager& operator=(const ObserverManager&) = delete;

    void addObserver(T& observer) {
        std::lock_guard lock(mutex_);
        doAddObserver(observer);
        if (find(observer) != entries_.end()) return;
        entries_.push_back(Entry{&observer, nextSerial_++});
        didAddObserver(observer);
    }

    void removeObserver(T& observer) {
        std::lock_guard lock(mutex_);
        doRemoveObserver(observer);
        auto it = find(observer);
        if (it == entries_.end()) return;
        entries_.erase(it);
        didRemoveObserver(observer);
    }

    // Calls `callable(T&)` for each observer under the list's mutex.
    template <typename Callable>
    void notifyObservers(Callable&& callable) {
        std::lock_guard lock(mutex_);
        // Serials grow with registration and removal keeps order, so the list is sorted by
        // serial. After each call we continue with the first entry past the one just called,
        // which stays right whatever the callee added or removed; entries at or beyond `limit`
        // were added during this walk.
        const std::uint64_t limit = nextSerial_;
        std::size_t i = 0;
        while (i < entries_.size() && entries_[i].serial < limit) {
            const std::uint64_t serial = entries_[i].serial;
            callable(*entries_[i].observer);
            if (i < entries_.size() && entries_[i].serial == serial) {
                ++i;
            } else {
                i = static_cast<std::size_t>(
                    std::upper_bound(entries_.begin(), entries_.end(), serial,
                                     [](std::uint64_t s, const Entry& e) { return s < e.serial; }) -
                    entries_.begin());
            }
        }
    }

    std::size_t getObserverCount() {
        std::lock_guard lock(mutex_);
        return entries_.size();
    }

    bool hasObserver(const T& observer) {
        std::lock_guard lock(mutex_);
        return find(observer) != entries_.end();
    }

    // Owners that must hold the list still across more than one notification lock this.
    std::recursive_mutex& getObserverMutex() { return mutex_; }

protected:
    virtual void doAddObserver(T& /*observer*/) {}
    virtual void didAddObserver(T& /*observer*/) {}
    virtual void doRemoveObserver(T& /*observer*/) {}
    virtual void didRemoveObserver(T& /*observer*/) {}

private:
    struct Entry {
        T* observer;
        std::uint64_t serial;
    };

    typename std::vector<Entry>::iterator find(const T& observer) {
        return std::find_if(entries_.begin(), entries_.end(),
                            [&observer](const Entry& e) { return e.observer == &observer; });
    }

    std::recursive_mutex mutex_;
    std::vector<Entry> entries_;
    std::uint64_t nextSerial_ = 0;
};

}  // namespace norvaso::common_code
