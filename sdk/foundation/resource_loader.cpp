#include "sdk/foundation/resource_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "sdk/foundation/local_file_access.h"
#include "sdk/foundation/logger.h"
#include "sdk/foundation/resource_manager_impl.h"

namespace norvaso::universal_sdk {
namespace {

std::string systemErrorText(int error, const std::string& path) {
    return std::string(std::strerror(error)) + ": " + path;
}

// Reads the whole open file into `data`; 0 or the system error number.
int readAll(int fd, std::vector<unsigned char>& data, std::size_t sizeHint) {
    data.reserve(sizeHint);
    unsigned char buffer[65536];
    while (true) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) return 0;
        data.insert(data.end(), buffer, buffer + got);
    }
}

}  // namespace

ResourceLoader::ResourceLoader(ResourceManagerImpl* manager, const std::string& cacheDirectory)
    : manager_(manager), cacheDirectory_(cacheDirectory) {
    // Counted by libcurl; thread-safe in the library this is built with.
    curl_global_init(CURL_GLOBAL_ALL);
    handle_ = curl_easy_init();
    if (handle_ != nullptr) setupHandle();
    running_ = true;
    startInternalThread(QOS_CLASS_USER_INTERACTIVE);
}

ResourceLoader::~ResourceLoader() {
    waitForInternalThreadToExit();
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    curl_global_cleanup();
}

void ResourceLoader::setupHandle() {
    curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, userAgent_.c_str());
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &ResourceLoader::writeData);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &ResourceLoader::writeHeader);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &ResourceLoader::reportProgress);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorBuffer_);
    curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // Only the web: a redirect must never lead to a local file or another protocol.
    curl_easy_setopt(handle_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle_, CURLOPT_MAXREDIRS, kMaxRedirects);
}

void ResourceLoader::internalThreadEntry() {
    while (running_) {
        std::shared_ptr<Request> request = manager_->nextRequest();
        if (!request) {
            running_ = false;
            break;
        }
        try {
            fetch(request);
        } catch (const std::bad_alloc& exception) {
            finishAfterException(request, ENOMEM, exception.what());
        } catch (const std::exception& exception) {
            finishAfterException(request, EIO, exception.what());
        } catch (...) {
            finishAfterException(request, EIO, "unknown exception");
        }
    }
}

void ResourceLoader::finishAfterException(const std::shared_ptr<Request>& request, int code,
                                          const char* what) {
    common_code::Logger::log(common_code::LoggerLevelError, common_code::category::Resource,
                             "Loading %s failed: %s", request->url.c_str(), what);
    request_.reset();
    // Whoever waits for the URL must hear of it, or the URL would stay taken.
    try {
        request->data->clear();
        request->fail(code, what);
        manager_->requestFinished(request);
    } catch (...) {
        manager_->removeRequest(request);
    }
}

void ResourceLoader::fetch(const std::shared_ptr<Request>& request) {
    if (request->cancelled) {
        manager_->removeRequest(request);
        return;
    }
    if (request->url.compare(0, 4, "file") == 0)
        readLocalFile(request);
    else
        download(request);
}

void ResourceLoader::download(const std::shared_ptr<Request>& request) {
    CURLcode result = CURLE_FAILED_INIT;
    long status = 0;
    errorBuffer_[0] = '\0';
    if (handle_ != nullptr) {
        request_ = request;
        const common_code::TransferLimits limits = manager_->getTransferLimits();
        common_code::applyTransferLimits(handle_, limits);
        bodyLimit_.start(limits.maxBodyBytes);
        curl_easy_setopt(handle_, CURLOPT_URL, request->url.c_str());
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
        result = bodyLimit_.result(curl_easy_perform(handle_));
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        request_.reset();
    }
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        manager_->removeRequest(request);
        return;
    }
    if (result != CURLE_OK) {
        // A body stopped at the limit reads as libcurl's own refusal of an announced length.
        const bool ownText = errorBuffer_[0] != '\0' && !bodyLimit_.exceeded();
        request->fail(result, ownText ? errorBuffer_ : curl_easy_strerror(result));
    } else if (status < 200 || status > 299) {
        // A final answer that is neither a body nor a redirect that was followed.
        request->fail(CURLE_HTTP_RETURNED_ERROR,
                      "The requested URL returned error: " + std::to_string(status));
    } else {
        request->completionTime = manager_->now();
    }
    manager_->requestFinished(request);
}

void ResourceLoader::readLocalFile(const std::shared_ptr<Request>& request) {
    const std::optional<std::string> decoded = localPathOfFileUrl(request->url, handle_);
    if (!decoded) {
        // Another host's file, or no memory to decode the path.
        request->fail(EACCES, systemErrorText(EACCES, request->url));
        manager_->requestFinished(request);
        return;
    }
    const std::string& path = *decoded;

    std::string canonical;
    int error = resolveLocalPath(path, manager_->getLocalFileRoots(), canonical);
    // Opening never waits (a FIFO would hold the only loader thread), and only a regular file
    // is read.
    const int fd = error == 0 ? openCanonicalPathForReading(canonical) : -1;
    if (error == 0 && fd < 0) error = errno;
    struct stat info {};
    if (error == 0 && ::fstat(fd, &info) != 0) error = errno;
    if (error == 0 && S_ISDIR(info.st_mode)) error = EISDIR;
    if (error == 0 && !S_ISREG(info.st_mode)) error = EACCES;
    if (error != 0) {
        if (fd >= 0) ::close(fd);
        request->fail(error, systemErrorText(error, path));
        manager_->requestFinished(request);
        return;
    }
    // Somebody who wants bytes may join after the file was found without reading it; the
    // manager then hands the request back to be read.
    do {
        if (!request->bytesLoaded && manager_->wantsBytes(*request)) {
            const int readError = readAll(fd, *request->data, static_cast<std::size_t>(info.st_size));
            if (readError != 0) request->fail(readError, systemErrorText(readError, path));
            request->bytesLoaded = true;
        }
        request->completionTime = manager_->now();
        request->local = true;
        request->filePath = canonical;
    } while (!manager_->requestFinished(request));
    ::close(fd);
}

std::size_t ResourceLoader::writeData(char* data, std::size_t size, std::size_t count, void* self) {
    try {
        auto* loader = static_cast<ResourceLoader*>(self);
        if (!loader->bodyLimit_.admit(size * count)) return 0;  // fails the transfer
        std::vector<unsigned char>& body = *loader->request_->data;
        if (body.capacity() == 0) {
            // The announced length spares the copies of growing, but it is only the server's
            // word: no more than a bounded amount is set aside for it.
            curl_off_t announced = -1;
            if (curl_easy_getinfo(loader->handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
                announced > 0)
                body.reserve(static_cast<std::size_t>(std::min<curl_off_t>(announced, kMaxReservedBytes)));
        }
        body.insert(body.end(), data, data + size * count);
        return size * count;
    } catch (...) {
        return 0;  // the transfer fails with a write error
    }
}

std::size_t ResourceLoader::writeHeader(char* data, std::size_t size, std::size_t count, void* self) {
    try {
        static_cast<ResourceLoader*>(self)->request_->header.write(data, size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

int ResourceLoader::reportProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<ResourceLoader*>(self)->request_->cancelled ? 1 : 0;
}

}  // namespace norvaso::universal_sdk
