#include "sdk/foundation/managed_camera_frame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace norvaso::sdk {
namespace {

// The camera service's own object: counts the copies it makes.
class CountingFrame : public ManagedCameraFrame {
public:
    using ManagedCameraFrame::ManagedCameraFrame;
    int copies = 0;

protected:
    void copyWasNeeded() override { ++copies; }
};

// A platform NV21 buffer that the test can overwrite and free, as the platform does once its
// frame callback returns.
struct PlatformBuffer {
    static constexpr int kWidth = 8, kHeight = 4;
    std::unique_ptr<std::vector<unsigned char>> luma =
        std::make_unique<std::vector<unsigned char>>(kWidth * kHeight);
    std::unique_ptr<std::vector<unsigned char>> chroma =
        std::make_unique<std::vector<unsigned char>>(kWidth * kHeight / 2);

    PlatformBuffer() {
        std::iota(luma->begin(), luma->end(), 10);
        std::iota(chroma->begin(), chroma->end(), 100);
    }
    CameraFrame frame() const {
        return CameraFrame(42, 1000,
                           {60.0f, {kWidth, kHeight}, CameraPosition::Back,
                            ColorSpace::YUV_420_NV21, 1000},
                           {CameraFramePlane(luma->data(), static_cast<unsigned>(luma->size()), 1, kWidth),
                            CameraFramePlane(chroma->data(), static_cast<unsigned>(chroma->size()), 2, kWidth)});
    }
    void reclaim() {
        std::memset(luma->data(), 0xEE, luma->size());
        std::memset(chroma->data(), 0xEE, chroma->size());
        luma.reset();
        chroma.reset();
    }
};

// What an observer that keeps frames does during distribution.
struct KeepingObserver {
    ManagedCameraFrame kept;
    void newCameraFrameAvailable(ManagedCameraFrame& frame) {
        frame.addRequestor();
        kept = frame;
    }
};

void distribute(CountingFrame& serviceFrame, std::vector<KeepingObserver*> observers) {
    for (KeepingObserver* observer : observers) observer->newCameraFrameAvailable(serviceFrame);
    serviceFrame.lockForCopy();
    serviceFrame.copyIfNeeded();
    serviceFrame.unlockAfterCopy();
}

TEST(ManagedCameraFrameTest, KeptCopiesOutliveThePlatformBuffer) {
    PlatformBuffer buffer;
    const std::vector<unsigned char> expectedLuma = *buffer.luma;
    const std::vector<unsigned char> expectedChroma = *buffer.chroma;
    KeepingObserver first, second;
    int copies = 0;
    {
        CountingFrame serviceFrame(buffer.frame());
        distribute(serviceFrame, {&first, &second});
        copies = serviceFrame.copies;
    }
    buffer.reclaim();

    EXPECT_EQ(copies, 1);
    for (KeepingObserver* observer : {&first, &second}) {
        const auto planes = observer->kept.getRequestedData();
        ASSERT_EQ(planes.size(), 2u);
        EXPECT_EQ(std::memcmp(planes[0].getData(), expectedLuma.data(), expectedLuma.size()), 0);
        EXPECT_EQ(std::memcmp(planes[1].getData(), expectedChroma.data(), expectedChroma.size()), 0);
        EXPECT_EQ(planes[1].getPixelStride(), 2);
        EXPECT_EQ(planes[1].getRowStride(), PlatformBuffer::kWidth);
        EXPECT_EQ(observer->kept.getId(), 42);
    }
    // Both copies share one set of owned planes.
    EXPECT_EQ(first.kept.getRequestedData()[0].getData(), second.kept.getRequestedData()[0].getData());
    // Destroying the observers' copies frees the owned memory (LeakSanitizer checks it).
}

TEST(ManagedCameraFrameTest, NothingIsCopiedWithoutARequestor) {
    PlatformBuffer buffer;
    CountingFrame serviceFrame(buffer.frame());
    ManagedCameraFrame passive = serviceFrame;  // keeps a copy but never asked for the data
    distribute(serviceFrame, {});
    EXPECT_EQ(serviceFrame.copies, 0);
    EXPECT_TRUE(serviceFrame.getRequestedData().empty());
    EXPECT_TRUE(passive.getRequestedData().empty());
    EXPECT_EQ(serviceFrame.copies, 0);
}

TEST(ManagedCameraFrameTest, TokenlessCopiesSeeAnEmptyListAfterTheLastTokenGoes) {
    PlatformBuffer buffer;
    auto serviceFrame = std::make_unique<CountingFrame>(buffer.frame());
    ManagedCameraFrame earlyCopy = *serviceFrame;  // made before the requestor: no token
    auto keeper = std::make_unique<KeepingObserver>();
    distribute(*serviceFrame, {keeper.get()});
    EXPECT_EQ(earlyCopy.getRequestedData().size(), 2u);  // shares the copied planes meanwhile

    serviceFrame.reset();
    keeper.reset();  // the last token holder
    EXPECT_TRUE(earlyCopy.getRequestedData().empty());
    EXPECT_EQ(earlyCopy.getRequestedDepthData(), nullptr);
}

TEST(ManagedCameraFrameTest, AssigningOverTheLastTokenOfTheSameFrameDoesNotDeadlock) {
    PlatformBuffer buffer;
    ManagedCameraFrame holder(buffer.frame());
    ManagedCameraFrame tokenless = holder;
    holder.addRequestor();
    holder.lockForCopy();
    holder.copyIfNeeded();
    holder.unlockAfterCopy();
    holder = tokenless;  // drops the only token, whose release takes the shared mutex
    EXPECT_FALSE(holder.hasRequestor());
    EXPECT_TRUE(tokenless.getRequestedData().empty());
}

TEST(ManagedCameraFrameTest, PlaceholderActsAsAnEmptyFrame) {
    ManagedCameraFrame placeholder;
    EXPECT_EQ(placeholder.getId(), 0);
    EXPECT_EQ(placeholder.getColorMetadata().getFrameColorSpace(), ColorSpace::RGB);
    EXPECT_TRUE(placeholder.get().empty());
    EXPECT_TRUE(placeholder.getRequestedData().empty());
    EXPECT_EQ(placeholder.getRequestedDepthData(), nullptr);
    placeholder.addRequestor();
    placeholder.lockForCopy();
    placeholder.copyIfNeeded();
    placeholder.unlockAfterCopy();
    ManagedCameraFrame copyOfPlaceholder = placeholder;
    EXPECT_TRUE(copyOfPlaceholder.getRequestedData().empty());

    PlatformBuffer buffer;
    ManagedCameraFrame real(buffer.frame());
    placeholder = real;
    EXPECT_EQ(placeholder.getId(), 42);
}

TEST(ManagedCameraFrameTest, SelfOwnershipChangesNothing) {
    PlatformBuffer buffer;
    ManagedCameraFrame frame(buffer.frame());
    frame.addRequestor();
    frame.addOwner(frame);
    EXPECT_TRUE(frame.hasRequestor());
    EXPECT_EQ(frame.getRequestedData().size(), 2u);
}

TEST(ManagedCameraFrameTest, DepthWithoutConfidence) {
    std::vector<float> depth = {1.5f, 2.5f, 3.5f, 4.5f};
    const ColorCameraFrameMetadata metadata(60.0f, {2, 2}, CameraPosition::Back, ColorSpace::RGB, 1);
    const DepthCameraFrameMetadata depthMetadata(60.0f, {2, 2}, sizeof(float) * 4, 0,
                                                 DepthDataFormat::Float32, false, 1);
    ManagedCameraFrame frame(CameraFrame(1, 1, metadata, {}, 1, depthMetadata, depth.data()));
    frame.addRequestor();
    const std::uint8_t* copied = frame.getRequestedDepthData();
    std::fill(depth.begin(), depth.end(), 0.0f);
    ASSERT_NE(copied, nullptr);
    float first;
    std::memcpy(&first, copied, sizeof first);
    EXPECT_EQ(first, 1.5f);
    EXPECT_EQ(frame.getRequestedConfidenceDepthData(), nullptr);
}

}  // namespace
}  // namespace norvaso::sdk
