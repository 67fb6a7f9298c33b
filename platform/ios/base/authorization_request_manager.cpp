#include "platform/ios/base/authorization_request_manager.h"

#include <algorithm>

#include "platform/shims/dispatch/dispatch.h"

using norvaso::authorization::Permission;
using norvaso::authorization::PermissionStore;
using norvaso::foundation::PlatformError;

namespace {

void appendOnce(NVAuthorizationRequestManager::OrderedSet& set, unsigned long value) {
    if (std::find(set.begin(), set.end(), value) == set.end()) set.push_back(value);
}

void eraseValue(NVAuthorizationRequestManager::OrderedSet& set, unsigned long value) {
    set.erase(std::remove(set.begin(), set.end(), value), set.end());
}

}  // namespace

NVAuthorizationRequestManager::NVAuthorizationRequestManager(
    std::shared_ptr<PermissionStore> store)
    : store_(store ? std::move(store) : PermissionStore::shared()) {
    completionHandlers_.reserve(2);
}

NVAuthorizationRequestManager::~NVAuthorizationRequestManager() {
    *alive_ = false;
}

NVAuthorizationRequestManager::OrderedSet
NVAuthorizationRequestManager::restrictedAppleiOSSDKAPIAuthorizationsForRequiredFeatures(
    unsigned long requiredFeatures) {
    OrderedSet set;
    if (requiredFeatures & (0x01 | 0x08 | 0x04)) appendOnce(set, kCamera);
    if (requiredFeatures & 0x40) {
        appendOnce(set, kCamera);
        appendOnce(set, kLocation);
    }
    if (requiredFeatures & 0x80) appendOnce(set, kPhotoLibrary);
    return set;
}

void NVAuthorizationRequestManager::requestRestrictedAppleiOSSDKAPIAuthorization(
    const OrderedSet& interfaces, Completion completion) {
    completionHandlers_.push_back(std::move(completion));
    if (processing_) return;
    undeterminedAuthorizationStates_.clear();
    for (unsigned long interface : interfaces) appendOnce(undeterminedAuthorizationStates_, interface);
    requiredAuthorizationStates_ = undeterminedAuthorizationStates_;
    if (undeterminedAuthorizationStates_.empty()) {
        authorizationProcessFinished();
        return;
    }
    requesting_ = true;
    processing_ = true;
    determineNextAuthorizationStatus(undeterminedAuthorizationStates_.front());
}

void NVAuthorizationRequestManager::determineNextAuthorizationStatus(unsigned long interface) {
    switch (interface) {
        case kCamera:
            determineCameraAuthorizationStatus();
            return;
        case kLocation:
            determineLocationAuthorizationStatus();
            return;
        case kPhotoLibrary:
            determinePhotoLibraryAuthorizationStatus();
            return;
        default:
            // Nothing can be asked for an unknown service; left in the set it would keep the
            // request from ever ending and every waiting handler from being called.
            authorizationStatusDetermined(interface);
            return;
    }
}

void NVAuthorizationRequestManager::askStore(Permission permission, unsigned long interface) {
    std::weak_ptr<bool> alive = alive_;
    store_->request(permission, [this, alive, interface](int) {
        norvaso::dispatch::MainQueue::queue().async([this, alive, interface] {
            auto living = alive.lock();
            if (living && *living) authorizationStatusDetermined(interface);
        });
    });
}

void NVAuthorizationRequestManager::determineCameraAuthorizationStatus() {
    if (store_->status(Permission::Camera) != norvaso::authorization::kNotDetermined) {
        authorizationStatusDetermined(kCamera);
        return;
    }
    askStore(Permission::Camera, kCamera);
}

void NVAuthorizationRequestManager::determineLocationAuthorizationStatus() {
    if (store_->status(Permission::Location) != norvaso::authorization::kNotDetermined) {
        authorizationStatusDetermined(kLocation);
        return;
    }
    // The location prompt answers through the location manager's delegate operation.
    locationManagerMade_ = true;
    std::weak_ptr<bool> alive = alive_;
    store_->request(Permission::Location, [this, alive](int status) {
        norvaso::dispatch::MainQueue::queue().async([this, alive, status] {
            auto living = alive.lock();
            if (living && *living) locationManager(this, status);
        });
    });
}

void NVAuthorizationRequestManager::locationManager(const void*, int status) {
    if (status == norvaso::authorization::kNotDetermined) return;
    std::weak_ptr<bool> alive = alive_;
    norvaso::dispatch::MainQueue::queue().async([this, alive] {
        auto living = alive.lock();
        if (living && *living) authorizationStatusDetermined(kLocation);
    });
}

void NVAuthorizationRequestManager::determinePhotoLibraryAuthorizationStatus() {
    if (store_->status(Permission::Photos) != norvaso::authorization::kNotDetermined) {
        authorizationStatusDetermined(kPhotoLibrary);
        return;
    }
    askStore(Permission::Photos, kPhotoLibrary);
}

void NVAuthorizationRequestManager::authorizationStatusDetermined(unsigned long interface) {
    // An answer for a service not (or no longer) asked for changes nothing.
    if (std::find(undeterminedAuthorizationStates_.begin(), undeterminedAuthorizationStates_.end(),
                  interface) == undeterminedAuthorizationStates_.end()) {
        return;
    }
    eraseValue(undeterminedAuthorizationStates_, interface);
    if (undeterminedAuthorizationStates_.empty()) {
        authorizationProcessFinished();
    } else {
        determineNextAuthorizationStatus(undeterminedAuthorizationStates_.front());
    }
}

void NVAuthorizationRequestManager::authorizationProcessFinished() {
    requesting_ = false;
    processing_ = false;
    Json::Value unauthorized(Json::objectValue);
    for (unsigned long interface : requiredAuthorizationStates_) {
        switch (interface) {
            case kCamera: {
                int status = store_->status(Permission::Camera);
                if (status != 3) unauthorized["AVAuthorizationStatus"] = status;
                break;
            }
            case kLocation: {
                int status = store_->status(Permission::Location);
                if (status <= 2) unauthorized["CLAuthorizationStatus"] = status;
                break;
            }
            case kPhotoLibrary: {
                int status = store_->status(Permission::Photos);
                if (status != 3) unauthorized["PHAuthorizationStatus"] = status;
                break;
            }
            default:
                break;
        }
    }
    if (completionHandlers_.empty()) return;
    // Taken out first: a handler may start the next request.
    std::vector<Completion> handlers;
    handlers.swap(completionHandlers_);
    if (unauthorized.empty()) {
        for (auto& handler : handlers) {
            if (handler) handler(true, std::nullopt);
        }
        return;
    }
    Json::Value userInfo(Json::objectValue);
    userInfo[PlatformError::kLocalizedDescriptionKey] = "Not all required APIs are authorized.";
    userInfo[kNVUnauthorizedAppleiOSSDKAPIsKey] = unauthorized;
    const PlatformError error("com.norvaso.quorvel.AuthorizationStates", 960, userInfo);
    for (auto& handler : handlers) {
        if (handler) handler(false, error);
    }
}

// ---- ErrorMessageFormatting ----

std::string ErrorMessageFormatting::humanReadableDescriptionForUnauthorizedAppleiOSSDKAPI(
    const std::string& key) {
    if (key == "AVAuthorizationStatus") return "Camera";
    if (key == "CLAuthorizationStatus") return "GPS";
    if (key == "PHAuthorizationStatus") return "Camera Roll";
    return key;
}

std::string ErrorMessageFormatting::stringFromAuthorizationStatus(long status,
                                                                  const std::string& key) {
    if (key == "AVAuthorizationStatus") return stringFromAVFoundationAuthenticationStatus(status);
    if (key == "CLAuthorizationStatus") return stringFromCoreLocationAuthenticationStatus(status);
    if (key == "PHAuthorizationStatus") return stringFromPhotosAuthenticationStatus(status);
    return key;
}

std::string ErrorMessageFormatting::stringFromAVFoundationAuthenticationStatus(long status) {
    switch (status) {
        case 0: return "AVAuthorizationStatusNotDetermined";
        case 1: return "AVAuthorizationStatusRestricted";
        case 2: return "AVAuthorizationStatusDenied";
        case 3: return "AVAuthorizationStatusAuthorized";
        default: return "Unknown AVAuthorizationStatus";
    }
}

std::string ErrorMessageFormatting::stringFromCoreLocationAuthenticationStatus(long status) {
    switch (status) {
        case 0: return "kCLAuthorizationStatusNotDetermined";
        case 1: return "kCLAuthorizationStatusRestricted";
        case 2: return "kCLAuthorizationStatusDenied";
        case 3: return "kCLAuthorizationStatusAuthorizedAlways";
        case 4: return "kCLAuthorizationStatusAuthorizedWhenInUse";
        default: return "Unknown CLAuthorizationStatus";
    }
}

std::string ErrorMessageFormatting::stringFromPhotosAuthenticationStatus(long status) {
    switch (status) {
        case 0: return "PHAuthorizationStatusNotDetermined";
        case 1: return "PHAuthorizationStatusRestricted";
        case 2: return "PHAuthorizationStatusDenied";
        case 3: return "PHAuthorizationStatusAuthorized";
        case 4: return "PHAuthorizationStatusLimited";
        default: return "Unknown PHAuthorizationStatus";
    }
}
