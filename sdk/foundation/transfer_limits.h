#pragma once

#include <cstddef>

#include <curl/curl.h>

namespace norvaso::common_code {

// Bounds of one HTTP transfer that are not an overall time-out (none is set: a large download
// on a slow line may take as long as it needs).
//
// A body longer than `maxBodyBytes` fails the transfer with libcurl's CURLE_FILESIZE_EXCEEDED:
// at once when its length is announced, otherwise as soon as it grows past the limit. A
// transfer that moves fewer than `lowSpeedBytesPerSecond` bytes a second for
// `lowSpeedSeconds` seconds in a row (an answer that stalls after its headers among them)
// fails with libcurl's CURLE_OPERATION_TIMEDOUT. A value of 0 turns its limit off, as for
// libcurl. The defaults are far above what any answer of this system needs.
struct TransferLimits {
    curl_off_t maxBodyBytes = curl_off_t{512} << 20;
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 60;
};

// Sets the announced-length and low-speed limits on `handle`.
void applyTransferLimits(CURL* handle, const TransferLimits& limits);

// Counts the body bytes of one transfer against its limit, for the write callback: libcurl
// checks only an announced length.
class BodyLimit {
public:
    // A new transfer with the given limit.
    void start(curl_off_t maxBodyBytes);
    // False when `bytes` more would pass the limit: the write callback then takes nothing,
    // which fails the transfer.
    bool admit(std::size_t bytes);
    // What to report for a transfer that ended with `performed`: a write failure caused by the
    // limit is libcurl's own CURLE_FILESIZE_EXCEEDED.
    CURLcode result(CURLcode performed) const;
    bool exceeded() const { return exceeded_; }

private:
    curl_off_t max_ = 0;
    curl_off_t received_ = 0;
    bool exceeded_ = false;
};

}  // namespace norvaso::common_code
