#pragma once

// What the cloud recognition tests share: requests performed on a session of their own, camera
// frames made from a photograph, and the scripted recognition server of the loopback peer.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <json/json.h>

#include "sdk/foundation/camera_frame.h"
#include "sdk/foundation/free_image_users.h"
#include "sdk/foundation/managed_camera_frame.h"
#include "sdk/foundation/network_manager.h"
#include "sdk/foundation/network_test_peers.h"
#include "sdk/runtime/json_text.h"

namespace norvaso::cloud_testing {

// The process holds the image library (which encodes the uploaded JPEGs), as the SDK object does.
struct ImageLibrary {
    ImageLibrary() { common_code::InitializeFreeImageIfNeeded(); }
    ~ImageLibrary() { common_code::DeInitialiseFreeImageIfNeeded(); }
};

// What the handlers of one request saw.
struct Exchange {
    std::optional<common_code::HTTPResponse> answer;
    std::optional<common_code::NetworkError> error;
};

// Performs `request` on a session of its own and waits (bounded, 30 s) for its handler.
inline Exchange perform(const std::shared_ptr<common_code::NetworkRequest>& request) {
    common_code::NetworkManager manager;
    std::shared_ptr<common_code::NetworkSession> session = manager.openNetworkSession();
    std::mutex mutex;
    std::condition_variable done;
    Exchange exchange;
    bool finished = false;
    const auto finish = [&](auto&& record) {
        std::lock_guard lock(mutex);
        record();
        finished = true;
        done.notify_all();
    };
    session->load(
        request,
        [&](common_code::NetworkSession*, const common_code::HTTPResponse& answer) {
            finish([&] { exchange.answer = answer; });
        },
        [&](const common_code::NetworkError& error) { finish([&] { exchange.error = error; }); });
    {
        std::unique_lock lock(mutex);
        done.wait_for(lock, std::chrono::seconds(30), [&] { return finished; });
    }
    manager.closeNetworkSession(session);
    return exchange;
}

// A camera frame that owns its pixels: `width` x `height` pixels of `colorSpace` (grey luma or
// RGBA) sampled from `photo` (bytes of `photoWidth` x `photoHeight` grey pixels).
class OwnedFrame {
public:
    OwnedFrame(int width, int height, sdk::ColorSpace colorSpace, float fieldOfView,
               const std::vector<unsigned char>& photo, int photoWidth, int photoHeight)
        : bytesPerPixel_(colorSpace == sdk::ColorSpace::RGBA ? 4 : 1),
          pixels_(static_cast<std::size_t>(width) * height * bytesPerPixel_) {
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const unsigned char grey =
                    photo[static_cast<std::size_t>(y * photoHeight / height) * photoWidth +
                          x * photoWidth / width];
                unsigned char* pixel = &pixels_[(static_cast<std::size_t>(y) * width + x) * bytesPerPixel_];
                for (int c = 0; c < bytesPerPixel_; ++c) pixel[c] = c == 3 ? 255 : grey;
            }
        }
        const sdk::CameraFrame frame(
            1, 1, {fieldOfView, {width, height}, sdk::CameraPosition::Back, colorSpace, 1},
            {sdk::CameraFramePlane(pixels_.data(), static_cast<unsigned>(pixels_.size()), bytesPerPixel_,
                                   width * bytesPerPixel_)});
        managed_ = std::make_unique<sdk::ManagedCameraFrame>(frame);
    }

    sdk::ManagedCameraFrame& managed() { return *managed_; }

private:
    int bytesPerPixel_;
    std::vector<unsigned char> pixels_;
    std::unique_ptr<sdk::ManagedCameraFrame> managed_;
};

inline std::string compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// One scripted answer of the recognition server.
inline Json::Value plainAnswer(int status, const std::string& contentType, const std::string& body) {
    Json::Value answer;
    answer["status"] = status;
    answer["content_type"] = contentType;
    answer["body"] = body;
    return answer;
}

// A multipart answer 200 with the parts "Pose" and "RecognitionData" as JSON text and "NVC"
// as Base64 of a file's bytes; a part without a value is left out.
inline Json::Value positiveAnswer(const std::optional<std::string>& pose,
                                  const std::optional<std::string>& nvcFile,
                                  const std::optional<std::string>& recognitionData) {
    Json::Value answer;
    answer["status"] = 200;
    answer["parts"] = Json::Value(Json::arrayValue);
    if (pose) {
        Json::Value& part = answer["parts"].append(Json::Value());
        part["name"] = "Pose";
        part["json"] = *pose;
    }
    if (nvcFile) {
        Json::Value& part = answer["parts"].append(Json::Value());
        part["name"] = "NVC";
        part["file"] = *nvcFile;
    }
    if (recognitionData) {
        Json::Value& part = answer["parts"].append(Json::Value());
        part["name"] = "RecognitionData";
        part["json"] = *recognitionData;
    }
    return answer;
}

// Replaces the server's script; false when the peer did not take it.
inline bool setScript(const testing::HttpPeer& peer, const std::vector<Json::Value>& initialization,
                      const std::vector<Json::Value>& recognition) {
    Json::Value script;
    script["initialization"] = Json::Value(Json::arrayValue);
    script["recognition"] = Json::Value(Json::arrayValue);
    for (const Json::Value& answer : initialization) script["initialization"].append(answer);
    for (const Json::Value& answer : recognition) script["recognition"].append(answer);
    return peer.post("/cloud/script", compact(script)) == "{}";
}

// The requests the server recorded since its script was set.
inline Json::Value recordedRequests(const testing::HttpPeer& peer) {
    Json::Value requests;
    universal_sdk::parseJsonText(peer.get("/cloud/requests"), requests);
    return requests;
}

// A recorded request's header, or nothing.
inline std::optional<std::string> header(const Json::Value& request, const std::string& name) {
    for (const Json::Value& field : request["headers"])
        if (field[0].asString() == name) return field[1].asString();
    return std::nullopt;
}

}  // namespace norvaso::cloud_testing
