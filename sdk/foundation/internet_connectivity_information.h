#pragma once

namespace norvaso::universal_sdk {

// Reachability of the network as the platform reports it; any value but 0 is some kind of
// reachable network.
enum NetworkStatus : int {
    NotReachable = 0,
};

class InternetConnectivityInformation {
public:
    InternetConnectivityInformation(bool connectionRequired, NetworkStatus networkStatus)
        : connectionRequired_(connectionRequired), networkStatus_(networkStatus) {}

    bool isConnectionRequired() const { return connectionRequired_; }
    NetworkStatus getNetworkStatus() const { return networkStatus_; }

private:
    bool connectionRequired_;
    NetworkStatus networkStatus_;
};

}  // namespace norvaso::universal_sdk
