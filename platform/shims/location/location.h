#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace norvaso::location {

// One fix: degrees, metres, seconds since the epoch. A negative horizontal accuracy marks a fix
// without a valid coordinate.
struct CLLocation {
    double latitude = 0;
    double longitude = 0;
    double altitude = 0;
    double horizontalAccuracy = 0;
    double verticalAccuracy = 0;
    double timestamp = 0;
};

// Authorisation statuses of location access.
inline constexpr int kCLAuthorizationStatusNotDetermined = 0;
inline constexpr int kCLAuthorizationStatusRestricted = 1;
inline constexpr int kCLAuthorizationStatusDenied = 2;
inline constexpr int kCLAuthorizationStatusAuthorizedAlways = 3;
inline constexpr int kCLAuthorizationStatusAuthorizedWhenInUse = 4;

class CLLocationManager;

class CLLocationManagerDelegate {
  public:
    virtual ~CLLocationManagerDelegate() = default;
    virtual void didUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) = 0;
    virtual void didChangeAuthorizationStatus(CLLocationManager& manager, int status) = 0;
    virtual void didFailWithError(CLLocationManager& /*manager*/) {}
};

// The platform's location manager. Authorisation comes from the permission store (location);
// fixes come from what the test or host delivers (`deliver`), on the main thread, to every
// manager that is updating. Like a device, the stand-in remembers the newest fix delivered: a
// manager that starts updating later receives that fix first (on the main thread, after the
// start returns), unless a newer one reaches it before. A device standing still therefore needs
// a single fix, whenever its users start. Status changes reach the delegate on the main thread.
//
// Threads: create, start and stop on the main thread; deliver from any thread.
class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
  public:
    static std::shared_ptr<CLLocationManager> create();
    ~CLLocationManager();

    static int authorizationStatus();
    // Asks the store; the answer reaches the delegate on the main thread.
    void requestWhenInUseAuthorization();
    void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate);

    double desiredAccuracy = 0;
    double distanceFilter = -1;
    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdating() const;
    // The newest fix this manager delivered; none before the first.
    std::shared_ptr<const CLLocation> location() const;

    // Hands one batch of fixes to every updating manager, on the main queue (asynchronously).
    static void deliver(std::vector<CLLocation> fixes);
    // How many managers update now.
    static std::size_t updatingManagerCount();
    // Forgets the remembered fix: a manager started afterwards waits for the next delivery.
    static void forgetLastKnownLocation();

  private:
    CLLocationManager() = default;
    // `firstOnly`: the remembered fix on a start, dropped when anything reached the manager since.
    void receive(const std::vector<CLLocation>& fixes, bool firstOnly = false);
    std::shared_ptr<CLLocationManagerDelegate> delegate() const;
    mutable std::mutex mutex_;
    std::weak_ptr<CLLocationManagerDelegate> delegate_;
    bool updating_ = false;
    bool awaitingFirstFix_ = false;
    std::shared_ptr<const CLLocation> location_;
};

}  // namespace norvaso::location
