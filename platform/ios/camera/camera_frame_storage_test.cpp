#include "platform/ios/camera/camera_frame_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct PlainFrame : norvaso::universal_sdk::NVCameraFrame {
    bool hasData() const override { return true; }
    norvaso::quartzcore::CGSize frameSize() const override { return {4, 4}; }
};

// The ring without a GPU: plain frames, and the writer's steps of the camera-frame renderers
// (one step after a read or on the first write, register the id).
class PlainStorage : public NVCameraFrameStorage, public NVCameraFrameStorageDelegate {
  public:
    bool hasCameraFrames() const override { return made_; }
    void make(std::size_t count) {
        std::vector<Frame> frames;
        for (std::size_t i = 0; i < count; ++i) frames.push_back(std::make_shared<PlainFrame>());
        resetRing(std::move(frames));
        made_ = true;
    }
    void write(std::int64_t id) {
        const bool step = read_ || !written_;
        read_ = false;
        written_ = true;
        if (step) advanceTextureIndex();
        registerPresentableTextureForFrameId(id);
    }
    void cameraFrameStorageDidDeliverPresentableCameraFrame(NVCameraFrameStorage&) override {
        read_ = true;
        ++lookups;
    }
    long slotOf(const std::shared_ptr<norvaso::universal_sdk::NVCameraFrame>& frame) const {
        auto frames = cameraFrames();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (frames[i] == frame) return static_cast<long>(i);
        }
        return -1;
    }
    int lookups = 0;

  private:
    bool made_ = false;
    bool read_ = false;
    bool written_ = false;
};

std::shared_ptr<PlainStorage> makeStorage() {
    auto storage = std::make_shared<PlainStorage>();
    storage->setDelegate(storage);
    storage->make(5);
    return storage;
}

TEST(CameraFrameStorageRing, WithReadsTheRingTurnsAndEvictsTheOldestId) {
    auto storage = makeStorage();
    const long expectedSlot[] = {0, 1, 2, 3, 4, 0};
    for (std::int64_t id = 1; id <= 6; ++id) {
        storage->write(id);
        EXPECT_EQ(storage->slotOfFrameId(id), expectedSlot[id - 1]) << "id " << id;
        storage->cameraFrameForId(id);
    }
    EXPECT_EQ(storage->slotOfFrameId(1), -1);
    EXPECT_EQ(storage->lastValidFrameId(), 2);
    for (std::int64_t id = 2; id <= 6; ++id) EXPECT_NE(storage->slotOfFrameId(id), -1) << id;
}

TEST(CameraFrameStorageRing, WithoutReadsEveryIdTakesTheSlotPresentedLast) {
    auto storage = makeStorage();
    for (std::int64_t id = 1; id <= 12; ++id) storage->write(id);
    EXPECT_EQ(storage->currentlyDrawableTextureIndex(), 1u);
    for (std::int64_t id = 8; id <= 12; ++id) EXPECT_EQ(storage->slotOfFrameId(id), 0) << id;
    EXPECT_EQ(storage->slotOfFrameId(7), -1);
    EXPECT_EQ(storage->lastValidFrameId(), 8);
}

TEST(CameraFrameStorageRing, LookupsOfTheLatestOfAnEvictedIdAndAroundTheDrawableSlot) {
    EXPECT_EQ(makeStorage()->slotOf(makeStorage()->cameraFrameForId(-1)), -1);  // other storages' frames
    auto fresh = makeStorage();
    EXPECT_EQ(fresh->cameraFrameForId(-1), fresh->cameraFrames()[0]);
    auto storage = makeStorage();
    const int lookupsBefore = storage->lookups;
    for (std::int64_t id = 1; id <= 6; ++id) {
        storage->write(id);
        storage->cameraFrameForId(id);
    }
    EXPECT_EQ(storage->lookups, lookupsBefore + 6);
    // Id 6 sits in slot 0, the drawable slot is 1.
    EXPECT_EQ(storage->slotOf(storage->cameraFrameForId(-1)), 0);
    EXPECT_EQ(storage->currentlyDrawableTextureIndex(), 1u);
    // Evicted id 1: the oldest held (2) lies in the drawable slot 1, so id 3's slot answers.
    EXPECT_EQ(storage->slotOf(storage->cameraFrameForId(1)), 2);
    // One more write (after the reads above) moves the drawable slot to 2: id 3 is the oldest
    // held and is now being written over, so id 4's frame answers.
    storage->write(7);
    EXPECT_EQ(storage->lastValidFrameId(), 3);
    EXPECT_EQ(storage->currentlyDrawableTextureIndex(), 2u);
    EXPECT_EQ(storage->slotOf(storage->cameraFrameForId(100)), 3);
}

TEST(CameraFrameStorageRing, WithoutFramesLookupsAnswerNothingAndTellNobody) {
    auto storage = std::make_shared<PlainStorage>();
    storage->setDelegate(storage);
    EXPECT_EQ(storage->cameraFrameForId(-1), nullptr);
    EXPECT_EQ(storage->cameraFrameForId(3), nullptr);
    EXPECT_EQ(storage->lookups, 0);
    storage->registerPresentableTextureForFrameId(1);  // no slots: nothing happens
    EXPECT_EQ(storage->slotOfFrameId(1), -1);
}

TEST(CameraFrameStorageRing, PresentableIndexFollowsTheDrawableIndex) {
    auto storage = makeStorage();
    // d = 0 keeps a stored 0; after d moved to k it is k - 1; at the wrap it walks on to n - 1.
    EXPECT_EQ(storage->currentlyPresentableTextureIndex(), 0u);
    for (std::uint64_t k = 1; k <= 4; ++k) {
        storage->advanceTextureIndex();
        EXPECT_EQ(storage->currentlyPresentableTextureIndex(), k - 1);
    }
    storage->advanceTextureIndex();  // d wraps to 0, stored 3
    EXPECT_EQ(storage->currentlyPresentableTextureIndex(), 4u);
    EXPECT_EQ(storage->currentlyPresentableTextureIndex(), 4u);  // n - 1 stays
}

TEST(CameraFrameStorageRing, IdsThatSkipAFrameDoNotGrowTheMapForever) {
    auto storage = makeStorage();
    // Every seventh frame never reaches the storage, so some ids are never evicted by id + 5.
    for (std::int64_t id = 1; id <= 200; ++id) {
        if (id % 7 == 0) continue;
        storage->write(id);
        storage->cameraFrameForId(id);
    }
    int held = 0;
    for (std::int64_t id = 1; id <= 200; ++id) held += storage->slotOfFrameId(id) != -1;
    EXPECT_LE(held, 10);
    EXPECT_NE(storage->slotOfFrameId(200), -1);
    EXPECT_EQ(storage->slotOf(storage->cameraFrameForId(storage->lastValidFrameId())),
              storage->slotOfFrameId(storage->lastValidFrameId()));
}

}  // namespace
