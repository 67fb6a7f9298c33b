#include "sdk/foundation/transfer_limits.h"

namespace norvaso::common_code {

void applyTransferLimits(CURL* handle, const TransferLimits& limits) {
    curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, limits.maxBodyBytes);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
}

void BodyLimit::start(curl_off_t maxBodyBytes) {
    max_ = maxBodyBytes;
    received_ = 0;
    exceeded_ = false;
}

bool BodyLimit::admit(std::size_t bytes) {
    if (max_ <= 0) return true;  // as for libcurl: no limit
    if (exceeded_ || static_cast<curl_off_t>(bytes) > max_ - received_) {
        exceeded_ = true;
        return false;
    }
    received_ += static_cast<curl_off_t>(bytes);
    return true;
}

CURLcode BodyLimit::result(CURLcode performed) const {
    return exceeded_ && performed == CURLE_WRITE_ERROR ? CURLE_FILESIZE_EXCEEDED : performed;
}

}  // namespace norvaso::common_code
