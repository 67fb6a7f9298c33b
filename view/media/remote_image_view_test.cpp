#include "view/media/remote_image_view.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/shims/dispatch/dispatch.h"
#include "sdk/foundation/network_test_peers.h"
#include "testsupport/temp_dir.h"

namespace norvaso::view {
namespace {

using namespace std::chrono_literals;

const std::string kImages = "/usr/lib/python3/dist-packages/skimage/data/";

struct CountingDelegate : NVRemoteImageViewDelegate {
    int calls = 0;
    void remoteImageViewDidLoadImage(NVRemoteImageView&) override { ++calls; }
};

class RemoteImageViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(peer.running());
        view->delegate = delegate;
    }
    std::string file(const std::string& name) { return peer.url("/file" + kImages + name); }
    bool waitForImage(int width) {
        return dispatch::MainQueue::runUntil(
            [&] { return view->image() != nullptr && view->image()->pixels().width == width; }, 20s);
    }

    testing::TempDir dir;
    norvaso::testing::HttpPeer peer;
    std::shared_ptr<ios::NVUrlCache> cache = ios::NVUrlCache::create((dir / "caches").string());
    std::shared_ptr<NVRemoteImageView> view =
        NVRemoteImageView::create(quartzcore::CGRectMake(0, 0, 64, 48), cache);
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
};

TEST_F(RemoteImageViewTest, ACachedImageShowsAtOnceWithoutADownload) {
    gpu::RgbaImage pixels;
    pixels.width = 3;
    pixels.height = 2;
    pixels.pixels.assign(3 * 2 * 4, 255);
    const std::string url = file("coffee.png");
    cache->setImage(std::make_shared<const uikit::UIImage>(pixels, 1.0), url);
    view->showsSpinnerWhileLoading = true;
    view->loadImageFromUrl(url);
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixels().width, 3);
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_FALSE(view->hasSpinner());
    EXPECT_EQ(peer.hits("/file" + kImages + "coffee.png"), 0);

    view->loadImageFromUrl(std::nullopt);
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(view->remoteImageUrl(), std::nullopt);
}

TEST_F(RemoteImageViewTest, TheLaterUrlWinsWhicheverDownloadEndsFirst) {
    const std::string slow = peer.url("/gate/first");
    view->showsSpinnerWhileLoading = true;
    view->loadImageFromUrl(slow);
    EXPECT_TRUE(view->isSpinnerAnimating());
    ASSERT_TRUE(peer.waitForHits("/gate/first", 1));
    view->loadImageFromUrl(file("coffee.png"));
    ASSERT_TRUE(waitForImage(600));
    EXPECT_FALSE(view->isSpinnerAnimating());
    EXPECT_EQ(view->spinnerCenter().x, 32);

    // The older download ends now; its bytes must not replace the image shown.
    peer.openGate("first");
    ASSERT_TRUE(dispatch::MainQueue::runUntil(
        [&] { return cache->pendingLoaderForUrl(slow) == nullptr; }, 20s));
    dispatch::MainQueue::runUntil([] { return false; }, 200ms);
    ASSERT_NE(view->image(), nullptr);
    EXPECT_EQ(view->image()->pixels().width, 600);
    EXPECT_EQ(delegate->calls, 1);
    EXPECT_NE(cache->imageForUrl(file("coffee.png")), nullptr);
}

TEST_F(RemoteImageViewTest, FallbackUrlsAnswering404LeadToTheThird) {
    view->loadBestImageFromURLs(
        {peer.url("/status/404"), peer.url("/missing"), file("astronaut.png")});
    ASSERT_TRUE(waitForImage(512));
    EXPECT_EQ(view->image()->pixels().height, 512);
    EXPECT_EQ(view->remoteImageUrl(), file("astronaut.png"));
    EXPECT_EQ(delegate->calls, 1);
}

TEST_F(RemoteImageViewTest, BytesThatAreNoImageShowNothingAndTellTheDelegate) {
    view->loadImageFromUrl(peer.url("/large/100"));
    ASSERT_TRUE(dispatch::MainQueue::runUntil([&] { return delegate->calls == 1; }, 20s));
    EXPECT_EQ(view->image(), nullptr);
    EXPECT_EQ(cache->imageForUrl(peer.url("/large/100")), nullptr);
}

}  // namespace
}  // namespace norvaso::view
