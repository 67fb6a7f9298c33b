#pragma once

#include <functional>
#include <memory>
#include <string>

#include "sdk/plugins/target_informations.h"

namespace norvaso::sdk {

// Decides which of two targets an image tracker keeps when the cloud recognises a new one
// while another is tracked: called with the tracked target's information, the new one's, and a
// function to call with the one to keep.
using TargetConflictSolver =
    std::function<void(std::shared_ptr<TargetInformations> current,
                       std::shared_ptr<TargetInformations> recognized,
                       std::function<void(std::shared_ptr<TargetInformations>)> resolve)>;

// The options an application sets while a cloud recognition service is created.
class CloudRecognitionServiceConfiguration {
public:
    // Server URL values that name a region instead of a URL; each constant's value is its own
    // name.
    static const std::string CloudRecognitionServerURL_Europe;
    static const std::string CloudRecognitionServerURL_Americas;

    virtual ~CloudRecognitionServiceConfiguration() = default;
    // A region constant's value or a full server URL.
    virtual void setCloudRecognitionServerURL(const std::string& url) = 0;
    // An empty solver is allowed.
    virtual void setTargetConflictSolver(TargetConflictSolver solver) = 0;
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

// Lives only while the tracker manager creates a service; the service keeps copies of what it
// holds. One thread.
class CloudRecognitionServiceConfigurationInternal : public sdk::CloudRecognitionServiceConfiguration {
public:
    // The European region and no solver.
    CloudRecognitionServiceConfigurationInternal();

    void setCloudRecognitionServerURL(const std::string& url) override { serverURL_ = url; }
    const std::string& getCloudRecognitionServerURL() const { return serverURL_; }
    void setTargetConflictSolver(sdk::TargetConflictSolver solver) override {
        solver_ = std::move(solver);
    }
    sdk::TargetConflictSolver getTargetConflictSolver() const { return solver_; }

private:
    std::string serverURL_;
    sdk::TargetConflictSolver solver_;
};

}  // namespace norvaso::universal_sdk
