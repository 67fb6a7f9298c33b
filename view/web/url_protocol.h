#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/shims/foundation/platform_error.h"
#include "view/web/url_request.h"

// What a URL protocol sends for a request it serves.
struct NVURLResponse {
    std::string url;
    std::string mimeType;
    std::string textEncodingName;
    long long expectedContentLength = 0;
};

// The receiver of a URL protocol's answer: a response, the body, the end; or an error.
class NVURLProtocolClient {
  public:
    virtual ~NVURLProtocolClient() = default;
    virtual void didReceiveResponse(const NVURLResponse& response) = 0;
    // The body, handed over (large bodies are not copied again).
    virtual void didLoadData(std::string data) = 0;
    virtual void didFinishLoading() = 0;
    virtual void didFailWithError(const norvaso::foundation::PlatformError& error) = 0;
};

// Where bundle resources for the library's scheme come from, and whether the page that asks may
// have them.
struct NVURLProtocolSettings {
    // The application's resource folders, in bundle order (the last that has a resource wins).
    std::vector<std::string> resourceRoots;
    // False for a requester of another origin than the world's: it gets the library only.
    bool bundleResourcesAllowed = true;
};

// Error domain of requests that the library's scheme and the bundle scheme cannot answer.
inline constexpr const char* NVURLProtocolErrorDomain = "com.norvaso.quorvel.URLProtocol";

// Serves the scene library for "quorvel://quorvel.js" and, for another name of the same length, a
// script of the application's resources.
class NVURLProtocol {
  public:
    static constexpr const char* kScheme = "quorvel";
    // The library's own URL.
    static std::string libraryURL();
    static bool canInitWithRequest(const NVURLRequest& request);
    static const NVURLRequest& canonicalRequestForRequest(const NVURLRequest& request) { return request; }

    NVURLProtocol(NVURLRequest request, NVURLProtocolClient& client, NVURLProtocolSettings settings);
    // Answers the request; one that cannot be answered fails with an error of
    // NVURLProtocolErrorDomain (404), so the page does not wait for ever.
    void startLoading();
    void stopLoading() {}

    // The resource file the name and extension stand for, inside one of the roots; none for a
    // name that is not one plain path component or a file that is not a regular file there.
    static std::optional<std::string> resourcePath(const std::vector<std::string>& roots,
                                                   const std::string& name, const std::string& extension);

  private:
    NVURLRequest request_;
    NVURLProtocolClient& client_;
    NVURLProtocolSettings settings_;
};

// Serves the scene library for the framework's fixed HTTPS URL of it.
class NVHTTPSURLProtocol {
  public:
    static constexpr const char* kHost = "sdk.norvaso.com";
    static constexpr const char* kPath = "/libs/quorvel.js";
    static bool canInitWithRequest(const NVURLRequest& request);
    static const NVURLRequest& canonicalRequestForRequest(const NVURLRequest& request) { return request; }

    NVHTTPSURLProtocol(NVURLRequest request, NVURLProtocolClient& client);
    void startLoading();
    void stopLoading() {}

  private:
    NVURLRequest request_;
    NVURLProtocolClient& client_;
};

// Serves a bundled world's folder under an application scheme, so its relative loads work while
// file URLs stay without access to other files. Only files inside the folder are served (the
// path normalised, no "..", links resolved and still inside).
class NVBundleURLProtocol {
  public:
    static constexpr const char* kScheme = "quorvelbundle";
    static constexpr const char* kHost = "bundle";
    // The scheme URL of a file inside `root` ("quorvelbundle://bundle/a/b.html"); none outside.
    static std::optional<std::string> urlForFile(const std::string& root, const std::string& filePath);
    // The file a scheme URL names inside `root`; none when it names nothing there.
    static std::optional<std::string> fileForURL(const std::string& root, const std::string& url);

    NVBundleURLProtocol(NVURLRequest request, NVURLProtocolClient& client, std::string root);
    void startLoading();

  private:
    NVURLRequest request_;
    NVURLProtocolClient& client_;
    std::string root_;
};

// Reads a regular file without blocking on a FIFO or device; none when it is not one or larger
// than `limit`.
std::optional<std::string> NVReadRegularFile(const std::string& path, std::size_t limit);

// "text/html" for ".html", ...; "application/octet-stream" when the extension is unknown.
std::string NVMimeTypeForExtension(const std::string& extension);
