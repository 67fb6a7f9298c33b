#include "platform/ios/base/norvaso_sdk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using norvaso::foundation::PlatformError;

CGAffineTransform rotation(double degrees) {
    const double radians = degrees * M_PI / 180;
    return CGAffineTransform{std::cos(radians), std::sin(radians), -std::sin(radians),
                             std::cos(radians), 0, 0};
}

TEST(NVNorvasoSDK, OrientationByTransforming) {
    struct Case {
        long from;
        double degrees;
        long to;
    };
    const Case cases[] = {
        {1, 90, 3},  {1, -90, 4}, {1, 180, 2}, {1, 44, 1}, {1, 46, 3}, {1, 0, 1},
        {3, 90, 2},  {4, 90, 1},  {2, -90, 3}, {3, -90, 1}, {4, -90, 2},
        {0, 90, 0},  {0, 180, 0}, {5, 90, 5},
    };
    for (const Case& c : cases) {
        NVNorvasoSDK sdk;
        sdk.__setInitialInterfaceOrientation(c.from);
        EXPECT_EQ(sdk.orientationByTransforming(rotation(c.degrees)), c.to)
            << c.from << " by " << c.degrees;
        EXPECT_EQ(sdk.interfaceOrientation(), c.to);
    }
    NVNorvasoSDK sdk;
    ASSERT_NE(sdk.gcdQueueManager(), nullptr);
    ASSERT_NE(sdk.deviceInfo(), nullptr);
}

TEST(NVNorvasoLayoutManager, HardwareAnglesAndRangeMapping) {
    struct Case {
        long orientation;
        long degrees;
    };
    for (const Case& c : {Case{1, 0}, Case{0, 0}, Case{5, 0}, Case{2, 180}, Case{3, -90},
                          Case{4, 90}}) {
        EXPECT_EQ(NVNorvasoLayoutManager::hardwareInterfaceOrientationForClientInterfaceOrientation(
                      c.orientation),
                  c.degrees);
    }
    const auto from = NVFMappingRangeMake(10, 20);
    const auto to = NVFMappingRangeMake(0, 1);
    EXPECT_FLOAT_EQ(mapValueFromRangeToRange(15, from, to), 0.5f);
    EXPECT_FLOAT_EQ(mapValueFromRangeToRange(30, from, to), 2.0f);  // not clamped
    EXPECT_FLOAT_EQ(mapValueFromRangeToRange(5, from, NVFMappingRangeMake(1, 0)), 1.5f);
}

TEST(NVErrorManager, Descriptions) {
    struct Case {
        const char* domain;
        long code;
        std::optional<std::string> text;
        const char* description;
    };
    const Case cases[] = {
        {"NSURLErrorDomain", -1100, "http://x/y", "The requested URL was not found on this server. ('http://x/y')"},
        {"NSURLErrorDomain", -1100, std::nullopt, "The requested URL was not found on this server."},
        {"NSURLErrorDomain", -1, std::nullopt, "It seems that the URL you entered is pointing nowhere"},
        {"NSURLErrorDomain", -1009, "t", "Unknown URL Error ('t')"},
        {"AVFoundationErrorDomain", -11828, "movies/clip.avi", "This media format is not supported. ('avi')"},
        {"AVFoundationErrorDomain", -11828, "clip", "This media format is not supported."},
        {"AVFoundationErrorDomain", -11828, std::nullopt, "This media format is not supported."},
        {"AVFoundationErrorDomain", -11800, "x",
         "Unknown URL Error (' (AVFoundationErrorDomain--11800) - ('x')')"},
        {"com.other", 5, std::nullopt, "Unknown Error"},
        {"com.other", 5, "why", "Unknown Error ('why')"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NVErrorManager::sdkErrorDescriptionForInternalError(PlatformError(c.domain, c.code),
                                                                      c.text),
                  c.description);
    }
    NVWarning warning;
    EXPECT_EQ(warning.domain, "");
    EXPECT_EQ(warning.code, -1);
    EXPECT_TRUE(warning.userInfo.isObject() && warning.userInfo.empty());
    EXPECT_FALSE(warning.localizedDescription.has_value());
}

TEST(TopViewController, FollowsTabsNavigationAndPresentation) {
    using namespace norvaso::uikit;
    auto shown = std::make_shared<UIViewController>();
    auto navigation = std::make_shared<UINavigationController>();
    auto pushed = std::make_shared<UIViewController>();
    navigation->visibleViewController = pushed;
    pushed->setPresentedViewController(shown);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->selectedViewController = navigation;
    UIViewController::setKeyWindowRootViewController(tabs);
    EXPECT_EQ(TopViewController::currentlyPresentedViewController(), shown);
    EXPECT_EQ(TopViewController::topViewControllerWithRootViewController(pushed), shown);
    EXPECT_EQ(TopViewController::topViewControllerWithRootViewController(shown), shown);
    // A presentation cycle ends instead of looping.
    shown->setPresentedViewController(pushed);
    EXPECT_NE(TopViewController::topViewControllerWithRootViewController(pushed), nullptr);
    shown->setPresentedViewController(nullptr);
    UIViewController::setKeyWindowRootViewController(nullptr);
    EXPECT_EQ(TopViewController::currentlyPresentedViewController(), nullptr);
}

class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

mode_t modeOf(const std::string& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

TEST(NVNorvasoSDKFolders, PrivateFoldersUnderTheUsersBaseFolders) {
    norvaso::testing::TempDir dir;
    ScopedEnvironment temporary("TMPDIR", dir.str() + "/tmp");
    ScopedEnvironment data("XDG_DATA_HOME", dir.str() + "/data");
    ScopedEnvironment cache("XDG_CACHE_HOME", dir.str() + "/cache");
    fs::create_directories(dir.path() / "tmp");

    const std::string documents = NVNorvasoSDK::documentsDirectoryPath();
    EXPECT_EQ(documents, dir.str() + "/data/cellomar/Documents");
    const std::string caches = NVNorvasoSDK::cacheDirectoryPath();
    EXPECT_EQ(caches, dir.str() + "/cache/cellomar/com.norvaso.sdk");
    const std::string temp = NVNorvasoSDK::temporaryDirectoryPath();
    EXPECT_EQ(fs::path(temp).filename(), "com.norvaso.sdk");
    EXPECT_EQ(fs::path(temp).parent_path().parent_path(), dir.path() / "tmp");
    for (const std::string& folder : {documents, caches, temp}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_EQ(modeOf(folder), 0700u) << folder;
    }

    std::ofstream(temp + "/leftover") << "x";
    NVNorvasoSDK::deleteRootCacheDirectory();
    EXPECT_FALSE(fs::exists(temp));
}

TEST(NVNorvasoSDKFolders, FoldersThatCannotBeHadFallBackAndPlantedLinksAreNeverUsed) {
    norvaso::testing::TempDir dir;
    ScopedEnvironment temporary("TMPDIR", dir.str() + "/tmp");
    ScopedEnvironment data("XDG_DATA_HOME", dir.str() + "/data");
    ScopedEnvironment cache("XDG_CACHE_HOME", dir.str() + "/cache");
    fs::create_directories(dir.path() / "tmp");
    fs::create_directories(dir.path() / "data");
    fs::create_directories(dir.path() / "cache/cellomar");
    fs::create_directories(dir.path() / "elsewhere");
    ::chmod((dir.path() / "elsewhere").c_str(), 0755);

    // The documents' parent is a file: no folder can be made under it.
    std::ofstream(dir.path() / "data/cellomar") << "not a folder";
    EXPECT_EQ(NVNorvasoSDK::documentsDirectoryPath(), dir.str() + "/data/cellomar");

    // Another user's planted link in place of the SDK's folder is refused.
    fs::create_directory_symlink(dir.path() / "elsewhere", dir.path() / "cache/cellomar/com.norvaso.sdk");
    EXPECT_EQ(NVNorvasoSDK::cacheDirectoryPath(), dir.str() + "/cache/cellomar");

    const std::string privateTemporary = fs::path(NVNorvasoSDK::temporaryDirectoryPath()).parent_path();
    fs::remove_all(privateTemporary + "/com.norvaso.sdk");
    fs::create_directory_symlink(dir.path() / "elsewhere", privateTemporary + "/com.norvaso.sdk");
    EXPECT_EQ(NVNorvasoSDK::temporaryDirectoryPath(), privateTemporary);
    // The link's target was left as it was.
    EXPECT_EQ(modeOf((dir.path() / "elsewhere").string()), 0755u);

    // A folder of another user (when the test may make one) is not used either.
    if (::geteuid() == 0) {
        const std::string foreign = dir.str() + "/cache/cellomar/com.norvaso.sdk";
        fs::remove(foreign);
        fs::create_directory(foreign);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        ::chmod(foreign.c_str(), 0755);
        EXPECT_EQ(NVNorvasoSDK::cacheDirectoryPath(), dir.str() + "/cache/cellomar");
    }
}

}  // namespace
