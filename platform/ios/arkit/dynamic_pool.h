#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace norvaso::common_code {

// The free list of a pool and the mutex that guards it, shared by the container and the
// deleters of its outstanding chunks: a deleter that outlives the container still finds a live
// mutex (a chunk released while the container is being destroyed would otherwise lock one that
// is gone).
template <typename Element>
struct DynamicPoolFreeList {
    std::mutex mutex;
    std::list<std::unique_ptr<Element[]>> chunks;
};

// Returns a chunk to its pool, or frees it once the pool is gone.
template <typename Element>
struct DynamicPoolDeleter {
    std::weak_ptr<DynamicPoolFreeList<Element>> freeList;
    std::function<void(Element*)> comeBack;

    void operator()(Element* chunk) const {
        std::unique_ptr<Element[]> owned(chunk);
        if (const auto list = freeList.lock()) {
            std::lock_guard<std::mutex> lock(list->mutex);
            list->chunks.push_back(std::move(owned));
            return;
        }
        if (comeBack) comeBack(chunk);
    }
};

// A pool of at most `maximumChunks` chunks of `chunkSize` elements: chunks are made on demand
// until the maximum exists, then only recycled. A chunk goes back when its last shared pointer
// lets go.
//
// Threads: from any thread; the free list only under its mutex.
template <typename Element>
class DynamicPoolContainer {
  public:
    using ChunkCallback = std::function<void(Element*)>;

    DynamicPoolContainer(std::size_t chunkSize, std::size_t maximumChunks,
                         ChunkCallback onCreate = {}, ChunkCallback onComeBackAfterDeath = {})
        : chunkSize_(chunkSize),
          maximumChunks_(maximumChunks),
          freeList_(std::make_shared<DynamicPoolFreeList<Element>>()),
          onCreate_(std::move(onCreate)),
          onComeBackAfterDeath_(std::move(onComeBackAfterDeath)) {}

    // Empty when every chunk is in use.
    std::shared_ptr<Element> allocateOrRecycleChunk() {
        std::lock_guard<std::mutex> lock(freeList_->mutex);
        if (freeList_->chunks.empty()) {
            if (createdChunks_ == maximumChunks_) return nullptr;
            std::unique_ptr<Element[]> chunk(new Element[chunkSize_]);
            if (onCreate_) onCreate_(chunk.get());
            freeList_->chunks.push_back(std::move(chunk));
            ++createdChunks_;
        }
        Element* chunk = freeList_->chunks.front().release();
        freeList_->chunks.pop_front();
        return std::shared_ptr<Element>(chunk, DynamicPoolDeleter<Element>{freeList_, onComeBackAfterDeath_});
    }

    std::size_t chunkSize() const { return chunkSize_; }
    std::size_t maximumChunks() const { return maximumChunks_; }
    std::size_t createdChunks() const {
        std::lock_guard<std::mutex> lock(freeList_->mutex);
        return createdChunks_;
    }

  private:
    const std::size_t chunkSize_;
    const std::size_t maximumChunks_;
    std::size_t createdChunks_ = 0;
    std::shared_ptr<DynamicPoolFreeList<Element>> freeList_;
    ChunkCallback onCreate_;
    ChunkCallback onComeBackAfterDeath_;
};

}  // namespace norvaso::common_code
