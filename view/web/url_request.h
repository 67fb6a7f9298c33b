#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/shims/webview/web_view_backend.h"

// Values of the header that tells a world load from the framework's own.
inline constexpr const char* NVAugmentedRealityRequestTypeInternal = "nvrt-INTERNAL";
inline constexpr const char* NVAugmentedRealityRequestTypeExternal = "nvrt-EXTERNAL";
inline constexpr const char* kNVAugmentedRealityRequestTypeKey = "augmented-reality-experience-request-type";
inline constexpr const char* kNVQuorvelVersionHeaderKey = "quorvel-version";

// A URL request: the URL text and its header fields in the order added.
struct NVURLRequest {
    std::string url;
    std::vector<norvaso::webview::HttpHeader> headers;

    // Adds a field; one already there of the same name stays.
    void addValueForHTTPHeaderField(const std::string& value, const std::string& field);
    // The first field of that name (case-insensitive, as HTTP names are).
    std::optional<std::string> valueForHTTPHeaderField(const std::string& field) const;
};

// The request with which a world or the framework's empty page is loaded: "quorvel-version" with
// `quorvelVersion`, then, when a type is given, "augmented-reality-experience-request-type".
NVURLRequest NVURLRequestWithURLAugmentedRealityExperienceRequestType(
    const std::string& url, const std::optional<std::string>& requestType, const std::string& quorvelVersion);
