#include "platform/shims/uikit/uikit.h"

#include <gtest/gtest.h>

#include "platform/shims/dispatch/dispatch.h"
#include "platform/shims/foundation/notification_center.h"

namespace norvaso::uikit {
namespace {

TEST(UIScreen, ScaleIsASettingTwoByDefault) {
    EXPECT_EQ(UIScreen::mainScreen().scale(), 2.0);
    UIScreen::setMainScreenScale(3.0);
    EXPECT_EQ(UIScreen::mainScreen().scale(), 3.0);
    UIScreen::setMainScreenScale(2.0);
}

TEST(ImageContext, ImageDrawnWithoutTransformLandsFirstRowAtTheBottom) {
    // 2 x 3 image, rows 0 (top of the data) to 2 in distinct reds.
    std::vector<std::uint8_t> data;
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 2; ++column) {
            data.insert(data.end(), {static_cast<std::uint8_t>(row * 100), 0, 0, 255});
        }
    }
    ImageContext context(CGSize{1, 1.5}, false, 2.0);
    context.setBlendModeCopy();
    ASSERT_TRUE(context.drawImage(CGImageData{2, 3, 8, kBitmapRGBAPremultipliedLastBigEndian,
                                              data.data()},
                                  quartzcore::CGRectMake(0, 0, 1, 1.5)));
    auto image = context.image();
    ASSERT_EQ(image->pixels().width, 2);
    ASSERT_EQ(image->pixels().height, 3);
    EXPECT_EQ(image->size().width, 1.0);
    EXPECT_EQ(image->size().height, 1.5);
    EXPECT_EQ(image->pixels().pixel(0, 0)[0], 200);
    EXPECT_EQ(image->pixels().pixel(1, 2)[0], 0);

    // Other layouts are refused, not misread.
    EXPECT_FALSE(context.drawImage(CGImageData{2, 3, 8, 0x2002, data.data()},
                                   quartzcore::CGRectMake(0, 0, 1, 1.5)));
    EXPECT_FALSE(context.drawImage(CGImageData{2, 3, 4, kBitmapRGBAPremultipliedLastBigEndian,
                                               data.data()},
                                   quartzcore::CGRectMake(0, 0, 1, 1.5)));
}

// A Metal drawable's bytes (blue, green, red, ignored) drawn through a vertical flip: the first
// row on top, the channels in place, opaque.
TEST(ImageContext, BgrxImageDrawnThroughAFlipLandsUpright) {
    // Each texel blue = 100 x row, green 20, red 30.
    std::vector<std::uint8_t> data(2 * 3 * 4, 0);
    for (std::size_t i = 0; i < data.size(); i += 4) {
        data[i] = static_cast<std::uint8_t>(i / 8 * 100);
        data[i + 1] = 20;
        data[i + 2] = 30;
    }
    ImageContext context(CGSize{1, 1.5}, false, 2.0);
    context.setBlendModeCopy();
    context.translateCTM(0, 1.5);
    context.scaleCTM(1, -1);
    ASSERT_TRUE(context.drawImage(CGImageData{2, 3, 8, kBitmapBGRXNoneSkipFirstLittleEndian, data.data()},
                                  quartzcore::CGRectMake(0, 0, 1, 1.5)));
    const auto image = context.image();
    const std::uint8_t* top = image->pixels().pixel(1, 0);
    EXPECT_EQ((std::vector<std::uint8_t>(top, top + 4)), (std::vector<std::uint8_t>{30, 20, 0, 255}));
    EXPECT_EQ(image->pixels().pixel(0, 2)[2], 200);
}

TEST(UIView, LayoutRequestsGoThroughTheMainQueueOncePerPass) {
    struct CountingView : UIView {
        int layouts = 0;
        CountingView() : UIView(quartzcore::CALayer::create()) {}
        void layoutSubviews() override { ++layouts; }
    };
    auto view = UIView::create<CountingView>();
    view->setFrame(quartzcore::CGRectMake(0, 0, 32, 24));
    view->setNeedsLayout();
    EXPECT_EQ(view->layouts, 0);
    EXPECT_EQ(dispatch::drainMainQueue(), 1u);
    EXPECT_EQ(view->layouts, 1);
    EXPECT_EQ(view->bounds().size.width, 32.0);
    view->setNeedsLayout();
    view.reset();  // a pass queued for a view that went does nothing
    EXPECT_EQ(dispatch::drainMainQueue(), 1u);
}

}  // namespace
}  // namespace norvaso::uikit

namespace norvaso::uikit {
namespace {

TEST(UIApplication, OrientationAndActivityNotices) {
    UIApplication& application = UIApplication::sharedApplication();
    std::vector<std::string> seen;
    auto token = foundation::NotificationCenter::defaultCenter().addObserver(
        "", &application, nullptr, [&](const foundation::Notification& notification) {
            std::string entry = notification.name;
            const Json::Value& orientation = notification.userInfo[UIApplicationStatusBarOrientationUserInfoKey];
            if (orientation.isNumeric()) entry += " " + std::to_string(orientation.asInt());
            // The orientation changes after the will-change notice.
            entry += " now " + std::to_string(application.statusBarOrientation());
            seen.push_back(entry);
        });
    application.setStatusBarOrientation(UIInterfaceOrientationPortrait);
    application.changeStatusBarOrientation(UIInterfaceOrientationLandscapeLeft);
    application.becomeActive();
    EXPECT_TRUE(application.isActive());
    application.resignActive();
    EXPECT_FALSE(application.isActive());
    foundation::NotificationCenter::defaultCenter().removeObserver(token);
    EXPECT_EQ(seen, (std::vector<std::string>{"UIApplicationWillChangeStatusBarOrientationNotification 4 now 1",
                                              "UIApplicationDidBecomeActiveNotification now 4",
                                              "UIApplicationWillResignActiveNotification now 4"}));
}

}  // namespace
}  // namespace norvaso::uikit
