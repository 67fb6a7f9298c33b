#pragma once

#include <string>

#include "sdk/plugins/target_informations.h"

namespace norvaso::sdk {

// What a cloud recognition service hands its response handler for one answer of the server.
class CloudRecognitionServiceResponse {
public:
    virtual ~CloudRecognitionServiceResponse() = default;
    // The server recognised a target in the frame.
    virtual bool isRecognized() const = 0;
    // The recognised target's name and rating; an empty name and 0 otherwise.
    virtual const TargetInformations& getTargetInformations() const = 0;
    // The target's metadata as compact JSON text (members in ascending key order) followed by
    // a line feed; empty when the answer had none.
    virtual const std::string& getMetadata() const = 0;
};

}  // namespace norvaso::sdk

namespace norvaso::universal_sdk {

class CloudRecognitionServiceResponseInternal : public sdk::CloudRecognitionServiceResponse {
public:
    CloudRecognitionServiceResponseInternal(bool recognized,
                                            const TargetInformationsInternal& information,
                                            const std::string& metadata)
        : recognized_(recognized), information_(information), metadata_(metadata) {}

    bool isRecognized() const override { return recognized_; }
    const sdk::TargetInformations& getTargetInformations() const override { return information_; }
    const std::string& getMetadata() const override { return metadata_; }

private:
    bool recognized_;
    TargetInformationsInternal information_;
    std::string metadata_;
};

}  // namespace norvaso::universal_sdk
