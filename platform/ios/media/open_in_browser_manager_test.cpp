#include "platform/ios/media/open_in_browser_manager.h"

#include <gtest/gtest.h>

namespace norvaso::ios {
namespace {

struct RecordingBrowserHost : NVOpenInBrowserHost {
    std::shared_ptr<uikit::UIViewController> presenter;
    std::optional<bool> allowPresentation;
    std::optional<bool> readerMode;
    bool running = true;
    bool presenting = false;
    int stops = 0;
    int didPresent = 0;

    std::shared_ptr<uikit::UIViewController> presentingViewController() override { return presenter; }
    std::optional<bool> presentViewController(const std::shared_ptr<uikit::UIViewController>&) override {
        return allowPresentation;
    }
    std::optional<bool> shouldPresentSafariViewControllerInReaderModeIfAvailable() override {
        return readerMode;
    }
    void didPresentViewController(const std::shared_ptr<uikit::UIViewController>&,
                                  const std::shared_ptr<uikit::UIViewController>&) override {
        ++didPresent;
    }
    bool isRunning() const override { return running; }
    void stop() override {
        running = false;
        ++stops;
    }
    bool isPresentingInternalViewController() const override { return presenting; }
    void setPresentingInternalViewController(bool value) override { presenting = value; }
};

class OpenInBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        browser::SystemUrlOpener::shared().reset();
        host->presenter = std::make_shared<uikit::UIViewController>();
    }
    void TearDown() override { browser::SystemUrlOpener::shared().reset(); }
    std::vector<std::string> opened() { return browser::SystemUrlOpener::shared().openedUrls(); }

    std::shared_ptr<RecordingBrowserHost> host = std::make_shared<RecordingBrowserHost>();
    std::shared_ptr<NVOpenInBrowserManager> manager = std::make_shared<NVOpenInBrowserManager>(host);
};

TEST_F(OpenInBrowserTest, WebAddressesOpenInAppUnlessForcedAndTheDoneButtonClosesIt) {
    manager->openUrlInBrowser("https://example.org/a", false);
    auto shown = manager->browser();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->url(), "https://example.org/a");
    EXPECT_FALSE(shown->entersReaderIfAvailable());
    EXPECT_EQ(host->presenter->presentedViewController(), shown);
    EXPECT_TRUE(host->presenting);
    EXPECT_EQ(host->stops, 1);
    EXPECT_TRUE(opened().empty());

    shown->finish();
    EXPECT_FALSE(host->presenting);
    EXPECT_EQ(host->didPresent, 1);
    EXPECT_FALSE(shown->hasEdgeRecognizer());

    manager->openUrlInBrowser("https://example.org/b", true);
    EXPECT_EQ(opened(), std::vector<std::string>{"https://example.org/b"});
    EXPECT_EQ(manager->browser(), nullptr);
}

TEST_F(OpenInBrowserTest, OnlyAllowedSchemesReachTheSystem) {
    const struct {
        const char* url;
        bool force;
        bool opened;
    } cases[] = {
        {"mailto:someone@example.org", false, true},
        {"tel:+4930123456", false, true},
        {"HTTP://example.org/", true, true},
        {"file:///etc/passwd", false, false},
        {"file:///etc/passwd", true, false},
        {"otherapp://do/something", false, false},
        {"javascript:alert(1)", true, false},
        {"no scheme at all", false, false},
        {"mailto:a@b\n; rm -rf /", false, false},
    };
    for (const auto& c : cases) {
        browser::SystemUrlOpener::shared().reset();
        manager->openUrlInBrowser(std::string(c.url), c.force);
        EXPECT_EQ(opened().size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_EQ(manager->browser(), nullptr) << c.url;
    }
    // The allow-list is a setting.
    browser::SystemUrlOpener::shared().setAllowedSchemes({"https"});
    manager->openUrlInBrowser("mailto:someone@example.org", false);
    EXPECT_TRUE(opened().empty());
    manager->openUrlInBrowser(std::nullopt, true);
    EXPECT_TRUE(opened().empty());
}

TEST_F(OpenInBrowserTest, ANavigationPresenterGetsItPushedAndARefusingDelegateSeesNothing) {
    auto navigation = std::make_shared<uikit::UINavigationController>();
    host->presenter = navigation;
    host->readerMode = true;
    manager->openUrlInBrowser("http://example.org/", false);
    ASSERT_NE(manager->browser(), nullptr);
    EXPECT_EQ(navigation->visibleViewController, manager->browser());
    EXPECT_TRUE(manager->browser()->entersReaderIfAvailable());
    EXPECT_TRUE(host->running);
    EXPECT_TRUE(host->presenting);

    auto refusing = std::make_shared<RecordingBrowserHost>();
    refusing->presenter = std::make_shared<uikit::UIViewController>();
    refusing->allowPresentation = false;
    auto other = std::make_shared<NVOpenInBrowserManager>(refusing);
    other->openUrlInBrowser("https://example.org/", false);
    EXPECT_EQ(other->browser(), nullptr);
    EXPECT_EQ(refusing->presenter->presentedViewController(), nullptr);
    EXPECT_TRUE(refusing->running);
    EXPECT_FALSE(refusing->presenting);
}

TEST_F(OpenInBrowserTest, AnEdgeSwipeThatClosesTheBrowserLeavesTheFlagCleared) {
    manager->openUrlInBrowser("https://example.org/", false);
    auto shown = manager->browser();
    ASSERT_NE(shown, nullptr);
    shown->simulateEdgeSwipe(false);  // given up: the browser stays
    EXPECT_TRUE(host->presenting);
    shown->simulateEdgeSwipe(true);
    EXPECT_FALSE(host->presenting);
    EXPECT_EQ(manager->browser(), nullptr);
    EXPECT_EQ(host->presenter->presentedViewController(), nullptr);
}

}  // namespace
}  // namespace norvaso::ios
