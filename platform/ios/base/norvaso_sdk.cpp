#include "platform/ios/base/norvaso_sdk.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/ios/base/console.h"
#include "sdk/foundation/private_temporary_directory.h"

namespace {

constexpr const char* kFolderName = "com.norvaso.sdk";
constexpr const char* kAppFolderName = "cellomar";

// A folder only this user can use: made 0700 when missing, never a link, owned by this user.
bool ownPrivateFolder(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return false;
    if (!norvaso::common_code::ensurePrivateDirectory(path)) return false;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

std::string homeDirectory() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    const passwd* entry = ::getpwuid(::geteuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// An XDG base folder: the variable when it holds an absolute path, else the home's default.
std::string xdgFolder(const char* variable, const char* underHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] == '/') return value;
    const std::string home = homeDirectory();
    return home.empty() ? std::string() : home + "/" + underHome;
}

std::string pathExtension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

}  // namespace

// ---- NVNorvasoSDK ----

std::string NVNorvasoSDK::temporaryDirectoryPath() {
    const std::string temporary = norvaso::common_code::privateTemporaryDirectory();
    if (temporary.empty()) return temporary;
    const std::string folder = temporary + "/" + kFolderName;
    return ownPrivateFolder(folder) ? folder : temporary;
}

std::string NVNorvasoSDK::documentsDirectoryPath() {
    const std::string data = xdgFolder("XDG_DATA_HOME", ".local/share");
    if (data.empty()) return data;
    const std::string parent = data + "/" + kAppFolderName;
    const std::string documents = parent + "/Documents";
    return ownPrivateFolder(documents) ? documents : parent;
}

std::string NVNorvasoSDK::cacheDirectoryPath() {
    const std::string cache = xdgFolder("XDG_CACHE_HOME", ".cache");
    if (cache.empty()) return cache;
    const std::string caches = cache + "/" + kAppFolderName;
    const std::string folder = caches + "/" + kFolderName;
    return ownPrivateFolder(folder) ? folder : caches;
}

void NVNorvasoSDK::deleteRootCacheDirectory() {
    const std::string path = temporaryDirectoryPath();
    if (path.empty()) return;
    const std::filesystem::path folder(path);
    // Deletable: its parent lets this user remove entries.
    if (::access(folder.parent_path().c_str(), W_OK | X_OK) != 0) return;
    std::error_code failure;
    std::filesystem::remove_all(folder, failure);
    if (failure) norvaso::ios::consoleLog("Error removing file at path: " + path);
}

NVNorvasoSDK::NVNorvasoSDK()
    : gcdQueueManager_(std::make_shared<NVACSGCDQueueManager>()),
      deviceInfo_(std::make_shared<NVFiOSDeviceInfo>()) {}

long NVNorvasoSDK::orientationByTransforming(const CGAffineTransform& transform) {
    const double angle = std::atan2(transform.b, transform.a);
    const long steps = std::lround(angle / (M_PI / 2));  // halves away from zero
    long orientation = interfaceOrientation_;
    if (orientation >= 1 && orientation <= 4) {
        static const long positive[] = {0, 3, 4, 2, 1};
        static const long negative[] = {0, 4, 3, 1, 2};
        for (long i = 0; i < std::labs(steps); ++i) {
            orientation = steps > 0 ? positive[orientation] : negative[orientation];
        }
    }
    interfaceOrientation_ = orientation;
    return orientation;
}

// ---- NVErrorManager ----

std::string NVErrorManager::sdkErrorDescriptionForInternalError(
    const norvaso::foundation::PlatformError& error,
    const std::optional<std::string>& optionalDescriptionMessage) {
    auto suffix = [](const std::string& filling) { return " ('" + filling + "')"; };
    const std::string text = optionalDescriptionMessage.value_or("");
    if (error.domain() == "NSURLErrorDomain") {
        std::string description = error.code() == -1100
                                      ? "The requested URL was not found on this server."
                                  : error.code() == -1
                                      ? "It seems that the URL you entered is pointing nowhere"
                                      : "Unknown URL Error";
        if (optionalDescriptionMessage) description += suffix(text);
        return description;
    }
    if (error.domain() == "AVFoundationErrorDomain") {
        if (error.code() == -11828) {
            std::string description = "This media format is not supported.";
            const std::string extension = pathExtension(text);
            if (!extension.empty()) description += suffix(extension);
            return description;
        }
        // An absent text reads "(null)", as the platform's formatting writes it.
        const std::string filled = " (" + error.domain() + "-" + std::to_string(error.code()) +
                                   ") - ('" +
                                   (optionalDescriptionMessage ? text : std::string("(null)")) +
                                   "')";
        return "Unknown URL Error" + suffix(filled);
    }
    std::string description = "Unknown Error";
    if (optionalDescriptionMessage) description += suffix(text);
    return description;
}

// ---- TopViewController ----

std::shared_ptr<norvaso::uikit::UIViewController>
TopViewController::currentlyPresentedViewController() {
    return topViewControllerWithRootViewController(
        norvaso::uikit::UIViewController::keyWindowRootViewController());
}

std::shared_ptr<norvaso::uikit::UIViewController>
TopViewController::topViewControllerWithRootViewController(
    std::shared_ptr<norvaso::uikit::UIViewController> root) {
    using namespace norvaso::uikit;
    // Followed as a loop; a controller met twice ends the walk instead of recursing forever.
    std::set<const UIViewController*> seen;
    while (root && seen.insert(root.get()).second) {
        std::shared_ptr<UIViewController> next;
        if (auto* tabBar = dynamic_cast<UITabBarController*>(root.get())) {
            next = tabBar->selectedViewController;
        } else if (auto* navigation = dynamic_cast<UINavigationController*>(root.get())) {
            next = navigation->visibleViewController;
        } else if (root->presentedViewController()) {
            next = root->presentedViewController();
        } else {
            return root;
        }
        if (!next) return next;
        root = std::move(next);
    }
    return root;
}

// ---- layout and ranges ----

long NVNorvasoLayoutManager::hardwareInterfaceOrientationForClientInterfaceOrientation(
    long orientation) {
    switch (orientation) {
        case 2: return 180;
        case 3: return -90;
        case 4: return 90;
        default: return 0;
    }
}

nvf_mapping_range NVFMappingRangeMake(float minimum, float maximum) {
    return nvf_mapping_range{minimum, maximum};
}

float mapValueFromRangeToRange(float value, nvf_mapping_range from, nvf_mapping_range to) {
    return to.minimum +
           (value - from.minimum) * (to.maximum - to.minimum) / (from.maximum - from.minimum);
}
