#include "sdk/foundation/curl_component.h"

#include <cstring>
#include <utility>

namespace norvaso::common_code {

CurlComponent::CurlComponent(std::shared_ptr<NetworkRequest> request, DataCallback writeCallback,
                             DataCallback headerCallback, ProgressCallback progressCallback)
    : request_(std::move(request)),
      handle_(curl_easy_init()),
      writeCallback_(std::move(writeCallback)),
      headerCallback_(std::move(headerCallback)),
      progressCallback_(std::move(progressCallback)) {
    if (handle_ != nullptr) setFixedOptions();
}

CurlComponent::~CurlComponent() {
    if (handle_ != nullptr) curl_easy_cleanup(handle_);
    curl_slist_free_all(headerList_);
    curl_mime_free(multipartBody_);
}

void CurlComponent::setFixedOptions() {
    curl_easy_setopt(handle_, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_ANY));
    curl_easy_setopt(handle_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle_, CURLOPT_USERAGENT, "");
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle_, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(handle_, CURLOPT_WRITEFUNCTION, &CurlComponent::forwardBody);
    curl_easy_setopt(handle_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(handle_, CURLOPT_HEADERFUNCTION, &CurlComponent::forwardHeader);
    curl_easy_setopt(handle_, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(handle_, CURLOPT_XFERINFOFUNCTION, &CurlComponent::forwardProgress);
    curl_easy_setopt(handle_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle_, CURLOPT_FAILONERROR, 0L);
    curl_easy_setopt(handle_, CURLOPT_ERRORBUFFER, errorBuffer_);
    // Answers are read by exact header names ("Content-Type"); HTTP/2 would lower-case them.
    curl_easy_setopt(handle_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
}

void CurlComponent::setRequest(std::shared_ptr<NetworkRequest> request) {
    request_ = std::move(request);
}

void CurlComponent::buildHeaderList() {
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    for (const auto& [name, value] : *request_->getCustomHeaderFields()) {
        const std::string line = name + ": " + value;
        curl_slist* extended = curl_slist_append(headerList_, line.c_str());
        if (extended != nullptr) headerList_ = extended;
    }
    curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, headerList_);
}

void CurlComponent::setCertificateAuthorityFile() {
    const std::string& wanted = request_->getCertificateAuthorityFile();
    if (wanted.empty()) {
        if (!certificateAuthorityFile_) return;
        // Back to the store libcurl was built with.
        curl_easy_setopt(handle_, CURLOPT_CAINFO, curl_version_info(CURLVERSION_NOW)->cainfo);
        certificateAuthorityFile_.reset();
    } else if (certificateAuthorityFile_ != wanted) {
        curl_easy_setopt(handle_, CURLOPT_CAINFO, wanted.c_str());
        certificateAuthorityFile_ = wanted;
    }
}

void CurlComponent::prepareExecution() {
    if (handle_ == nullptr || !request_) return;
    errorBuffer_[0] = '\0';
    curl_easy_setopt(handle_, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(request_->getConnectTimeout().count()));
    curl_easy_setopt(handle_, CURLOPT_TIMEOUT, static_cast<long>(request_->getTimeout().count()));
    curl_easy_setopt(handle_, CURLOPT_URL, request_->getURL().c_str());
    applyTransferLimits(handle_, request_->getTransferLimits());
    maxBodyBytes_ = request_->getTransferLimits().maxBodyBytes;
    setCertificateAuthorityFile();
    buildHeaderList();

    if (request_->getHTTPMethod() != NetworkRequest::POST) {
        curl_easy_setopt(handle_, CURLOPT_HTTPGET, 1L);
        return;
    }
    curl_easy_setopt(handle_, CURLOPT_POST, 1L);
    if (request_->isMultipartFormPostRequest()) {
        prepareMultipartFormPost();
    } else if (request_->hasBody()) {
        // Only the content bytes of the single part go out; the part's own header fields are
        // not sent. libcurl copies the bytes, so the request may go before the transfer ends.
        const std::vector<unsigned char>& content = request_->getBodyParts()->front().getContent();
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(content.size()));
        curl_easy_setopt(handle_, CURLOPT_COPYPOSTFIELDS,
                         content.empty() ? "" : reinterpret_cast<const char*>(content.data()));
    } else {
        // A size of 0 with no data sends "Content-Length: 0"; without the size libcurl would
        // read the body from its default source, standard input.
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDSIZE, 0L);
        curl_easy_setopt(handle_, CURLOPT_POSTFIELDS, static_cast<const char*>(nullptr));
    }
}

void CurlComponent::prepareMultipartFormPost() {
    if (handle_ == nullptr || !request_ || !request_->hasBody()) return;
    if (multipartBody_ != nullptr) {
        curl_easy_setopt(handle_, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
        curl_mime_free(multipartBody_);
    }
    multipartBody_ = curl_mime_init(handle_);
    for (const BodyPart& part : *request_->getBodyParts()) {
        curl_mimepart* mimePart = curl_mime_addpart(multipartBody_);
        const std::vector<unsigned char>& content = part.getContent();
        curl_mime_data(mimePart,
                       content.empty() ? "" : reinterpret_cast<const char*>(content.data()),
                       content.size());
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : part.getHeaderFields()) {
            const std::string line = name + ": " + value;
            curl_slist* extended = curl_slist_append(headers, line.c_str());
            if (extended != nullptr) headers = extended;
        }
        curl_mime_headers(mimePart, headers, 1);
    }
    curl_easy_setopt(handle_, CURLOPT_MIMEPOST, multipartBody_);
}

CURLcode CurlComponent::execute(long* statusCode) {
    if (handle_ == nullptr) return CURLE_FAILED_INIT;
    bodyLimit_.start(maxBodyBytes_);
    const CURLcode result = bodyLimit_.result(curl_easy_perform(handle_));
    if (result == CURLE_FILESIZE_EXCEEDED && bodyLimit_.exceeded()) {
        // The text libcurl gives when it refuses an announced length.
        std::strncpy(errorBuffer_, curl_easy_strerror(result), sizeof errorBuffer_ - 1);
        errorBuffer_[sizeof errorBuffer_ - 1] = '\0';
    }
    if (statusCode != nullptr) {
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        *statusCode = status;
    }
    return result;
}

std::string CurlComponent::getErrorMessage() const { return std::string(errorBuffer_); }

CurlComponent::CurlExecutionDuration CurlComponent::getExecutionDurationInformation() const {
    CurlExecutionDuration duration;
    if (handle_ == nullptr) return duration;
    curl_easy_getinfo(handle_, CURLINFO_TOTAL_TIME, &duration.totalDuration);
    curl_easy_getinfo(handle_, CURLINFO_CONNECT_TIME, &duration.connectionDuration);
    curl_easy_getinfo(handle_, CURLINFO_STARTTRANSFER_TIME, &duration.startTransferDuration);
    return duration;
}

void CurlComponent::releaseRequestData() {
    // The handle must not keep pointing at what is freed here. (Setting the multipart body also
    // sets the method, so it is only touched when there is one.)
    if (handle_ != nullptr) {
        curl_easy_setopt(handle_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
        if (multipartBody_ != nullptr)
            curl_easy_setopt(handle_, CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
    }
    curl_slist_free_all(headerList_);
    headerList_ = nullptr;
    curl_mime_free(multipartBody_);
    multipartBody_ = nullptr;
}

void CurlComponent::reset(bool toDefaults) {
    if (toDefaults && handle_ != nullptr) {
        curl_easy_reset(handle_);
        certificateAuthorityFile_.reset();
    }
    releaseRequestData();
}

// libcurl is C: nothing may unwind through it. A callback that throws aborts the transfer.
std::size_t CurlComponent::forwardBody(char* data, std::size_t size, std::size_t count,
                                       void* self) {
    try {
        auto* component = static_cast<CurlComponent*>(self);
        if (!component->bodyLimit_.admit(size * count)) return 0;
        return component->writeCallback_(data, size, count);
    } catch (...) {
        return 0;
    }
}

std::size_t CurlComponent::forwardHeader(char* data, std::size_t size, std::size_t count,
                                         void* self) {
    try {
        return static_cast<CurlComponent*>(self)->headerCallback_(data, size, count);
    } catch (...) {
        return 0;
    }
}

int CurlComponent::forwardProgress(void* self, curl_off_t downloadTotal, curl_off_t downloaded,
                                   curl_off_t uploadTotal, curl_off_t uploaded) {
    try {
        return static_cast<CurlComponent*>(self)->progressCallback_(
            static_cast<double>(downloadTotal), static_cast<double>(downloaded),
            static_cast<double>(uploadTotal), static_cast<double>(uploaded));
    } catch (...) {
        return 1;
    }
}

}  // namespace norvaso::common_code
