#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/shims/authorization/permission_store.h"
#include "platform/shims/foundation/platform_error.h"

// The user-information key of the permission error: the statuses of the services not granted.
inline constexpr const char* kNVUnauthorizedAppleiOSSDKAPIsKey = "UnauthorizedAppleiOSSDKAPIsKey";

// Asks the user, one prompt at a time, for the services a set of required features needs, and
// tells every waiting caller whether all of them are granted.
//
// Threads: main thread only. Prompt answers arrive on other threads and are handed to the main
// queue before the manager's state is touched. Handlers run on the main thread; when every
// service was decided already they run inside the request call.
class NVAuthorizationRequestManager {
  public:
    // Restricted services, as numbers in ordered sets.
    static constexpr unsigned long kCamera = 0;
    static constexpr unsigned long kLocation = 1;
    static constexpr unsigned long kPhotoLibrary = 2;

    using OrderedSet = std::vector<unsigned long>;
    using Completion =
        std::function<void(bool success, const std::optional<norvaso::foundation::PlatformError>&)>;

    // `store` null: the process's permission store.
    explicit NVAuthorizationRequestManager(
        std::shared_ptr<norvaso::authorization::PermissionStore> store = nullptr);
    ~NVAuthorizationRequestManager();
    NVAuthorizationRequestManager(const NVAuthorizationRequestManager&) = delete;
    NVAuthorizationRequestManager& operator=(const NVAuthorizationRequestManager&) = delete;

    // Camera for image (0x01), instant (0x04) or object tracking (0x08); camera then location
    // for geo (0x40); the photo library for screenshot import (0x80); each once, first place.
    static OrderedSet restrictedAppleiOSSDKAPIAuthorizationsForRequiredFeatures(
        unsigned long requiredFeatures);

    // While a request runs, `completion` only waits for its result.
    void requestRestrictedAppleiOSSDKAPIAuthorization(const OrderedSet& interfaces,
                                                      Completion completion);
    bool isRequestingRestrictedAppleiOSSDKAPIAuthorization() const { return requesting_; }
    bool isProcessingAuthorizationRequests() const { return processing_; }

    // The location manager's answer: status 0 is ignored.
    void locationManager(const void* manager, int status);

  private:
    void determineNextAuthorizationStatus(unsigned long interface);
    void determineCameraAuthorizationStatus();
    void determineLocationAuthorizationStatus();
    void determinePhotoLibraryAuthorizationStatus();
    void askStore(norvaso::authorization::Permission permission, unsigned long interface);
    void authorizationStatusDetermined(unsigned long interface);
    void authorizationProcessFinished();

    std::shared_ptr<norvaso::authorization::PermissionStore> store_;
    // Lets answers queued on the main queue find out the manager is gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool requesting_ = false;
    bool processing_ = false;
    bool locationManagerMade_ = false;
    OrderedSet undeterminedAuthorizationStates_;
    OrderedSet requiredAuthorizationStates_;
    std::vector<Completion> completionHandlers_;
};

// Words the permission error for people.
struct ErrorMessageFormatting {
    static std::string humanReadableDescriptionForUnauthorizedAppleiOSSDKAPI(
        const std::string& key);
    static std::string stringFromAuthorizationStatus(long status, const std::string& key);
    static std::string stringFromAVFoundationAuthenticationStatus(long status);
    static std::string stringFromCoreLocationAuthenticationStatus(long status);
    static std::string stringFromPhotosAuthenticationStatus(long status);
};
