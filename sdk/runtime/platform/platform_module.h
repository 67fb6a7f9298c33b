#pragma once

namespace norvaso::sdk {

// Base of the platform component's modules. A module's connect() calls its doConnect(), which
// installs the module's operations as handlers into its bridge interface; disconnect() calls
// doDisconnect().
class PlatformModule {
public:
    virtual ~PlatformModule() = default;

    virtual void connect() = 0;
    virtual void disconnect() = 0;
    virtual void doConnect() {}
    virtual void doDisconnect() {}
};

}  // namespace norvaso::sdk
