#include "examples/cloud_recognition_example.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "examples/annotated_frame.h"
#include "examples/camera_projection.h"
#include "sdk/foundation/network_url_storage.h"
#include "sdk/plugins/cloud_recognition_service_internal.h"
#include "sdk/plugins/cloud_recognition_service_response.h"
#include "sdk/plugins/image_target.h"
#include "sdk/plugins/target_informations.h"

namespace example {
namespace {

using namespace norvaso;
using Storage = common_code::NetworkURLStorage;

// A text that arrives from another thread (the network session's), waited for with a bound.
class Answer {
public:
    void set(std::string text) {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
        arrived_.notify_all();
    }
    std::optional<std::string> get() {
        std::lock_guard lock(mutex_);
        return text_;
    }
    std::optional<std::string> waitFor(std::chrono::seconds bound) {
        std::unique_lock lock(mutex_);
        arrived_.wait_for(lock, bound, [this] { return text_.has_value(); });
        return text_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::optional<std::string> text_;
};

// The recognition's answer; shared with the handler, which may run after the loop gave up.
struct RecognitionAnswer {
    Answer text;
    std::atomic<bool> recognized{false};
};

// The scene layer's part for the image tracker on the cloud service; the loading reports come
// from the thread that loads the answer's collection, the rest inside the render frame's update.
class CloudTrackerReports : public sdk::ImageTrackerObserver {
public:
    // Both from the module's loading of the answer's collection.
    void finishedLoadingTargets() override { event("collection of the answer loaded"); }
    void failedLoadingTargets(const sdk::Error& error) override {
        event("collection of the answer failed: " + error.getFormattedDescription());
    }
    void recognizedTarget(sdk::ImageTarget& target) override { event("new \"" + target.getName() + "\""); }
    void trackedTarget(sdk::ImageTarget& target) override {
        event("tracked \"" + target.getName() + "\"");
        corners = imageTargetCorners(target.getAdjustedModelViewMatrix(), target.getTargetSize());
    }
    void lostTarget(sdk::ImageTarget& target) override { event("lost \"" + target.getName() + "\""); }

    std::string take() {
        std::lock_guard lock(mutex_);
        std::string taken;
        taken.swap(events_);
        return taken;
    }
    std::optional<Corners> corners;

private:
    void event(const std::string& text) {
        std::lock_guard lock(mutex_);
        events_ += events_.empty() ? text : ", " + text;
    }
    std::mutex mutex_;
    std::string events_;
};

// Where the material's frame shows the photograph: 360 x 360 in the middle of the frame.
Corners photographCorners() {
    const float left = 0.5f * (kFrameWidth - 360), top = 0.5f * (kFrameHeight - 360);
    return {{{left, top}, {left + 360.0f, top}, {left + 360.0f, top + 360.0f}, {left, top + 360.0f}}};
}

}  // namespace

PartResult runCloudRecognition(ExampleSdk& sdk, const CloudMaterial& material, LoopbackRecognitionServer& server,
                               const std::filesystem::path& framesFolder) {
    std::printf("\n== Cloud recognition: a recognition server on 127.0.0.1 (TLS), reached through a region ==\n");
    if (!server.running() || !server.answerEveryRecognitionWith(material.targetName, material.pose, material.collectionStream)) {
        const char* reason = "the recognition server did not start (python3, python3-pil and openssl are needed)";
        std::printf("%s\n", reason);
        return {false, std::string("cloud recognition: ") + reason};
    }
    std::printf("recognition server at %s, answering every recognition with \"%s\"\n", server.baseUrl().c_str(),
                material.targetName.c_str());

    Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe, server.baseUrl());
    auto made = sdk.manager().createCloudRecognitionService(
        "example-client-token", "", "example-collection", [](sdk::CloudRecognitionServiceConfiguration& configuration) {
            configuration.setCloudRecognitionServerURL(
                sdk::CloudRecognitionServiceConfiguration::CloudRecognitionServerURL_Europe);
        });
    Storage::setCloudRecognitionServerRegionURL(Storage::CloudRecognitionRegion::Europe, "");  // back to its constant
    std::shared_ptr<sdk::CloudRecognitionService> service = made.value;
    // The server's certificate is its own, so the host names the one authority to trust.
    if (auto internal = std::dynamic_pointer_cast<universal_sdk::CloudRecognitionServiceInternal>(service)) {
        internal->setCertificateAuthorityFile(server.certificate().string());
    }
    auto reports = std::make_shared<CloudTrackerReports>();
    auto tracker = sdk.manager().createImageTracker(service, reports, {}).value;

    auto loaded = std::make_shared<Answer>();
    service->load([loaded](bool success, std::unique_ptr<sdk::Error> error) {
        loaded->set(success ? "initialised" : "failed: " + (error ? error->getFormattedDescription() : std::string()));
    });
    std::printf("cloud service: %s\n", loaded->waitFor(std::chrono::seconds(30)).value_or("no answer within 30 s").c_str());

    auto answer = std::make_shared<RecognitionAnswer>();
    service->recognize([answer, name = material.targetName](std::unique_ptr<sdk::CloudRecognitionServiceResponse> response,
                                                            std::unique_ptr<sdk::Error> error) {
        if (error) {
            answer->text.set("error: " + error->getFormattedDescription());
            return;
        }
        answer->recognized = response->isRecognized() && response->getTargetInformations().getName() == name;
        answer->text.set(std::string(response->isRecognized() ? "recognised \"" : "not recognised \"") +
                         response->getTargetInformations().getName() + "\"");
    });

    // The render loop shows the photograph until the answer came and the tracker had 30 frames
    // to pick the target up (at most 20 s).
    constexpr auto kFramePeriod = std::chrono::milliseconds(33);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int afterAnswer = 0, trackedFrames = 0, written = 0;
    long answeredAt = -1;
    double sumFrameMs = 0.0;
    int frames = 0;
    auto next = std::chrono::steady_clock::now();
    while (afterAnswer < 30 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_until(next);
        next += kFramePeriod;
        const ExampleSdk::Rendered rendered = sdk.renderFrame(material.frame);
        sumFrameMs += rendered.milliseconds;
        ++frames;
        std::string line = reports->take();
        if (answeredAt < 0 && answer->text.get()) {
            answeredAt = rendered.frameId;
            line = "answer: " + *answer->text.get() + (line.empty() ? "" : ", " + line);
        }
        if (answeredAt >= 0) ++afterAnswer;
        if (line.find("tracked") != std::string::npos) ++trackedFrames;
        if (reports->corners && written == 0) {
            AnnotatedFrame frame(material.frame);
            const Corners truth = photographCorners();
            frame.outline({truth.begin(), truth.end()}, kTruthColour);
            frame.outline({reports->corners->begin(), reports->corners->end()}, kTrackedColour);
            written += frame.save(framesFolder / "cloud_recognition_tracked.png") ? 1 : 0;
        }
        if (!line.empty() || rendered.frameId % 30 == 0) {
            std::printf("frame %4ld: %-60s %6.2f ms\n", rendered.frameId, line.empty() ? "nothing" : line.c_str(),
                        rendered.milliseconds);
        }
    }
    const int requests = server.recognitionRequests();
    tracker.reset();
    service.reset();

    const bool recognized = answer->recognized;
    char cornerText[64] = "";
    if (reports->corners) {
        std::snprintf(cornerText, sizeof cornerText, ", last corner error %.2f px RMS",
                      rmsCornerError(*reports->corners, photographCorners()));
    }
    char summary[320];
    std::snprintf(summary, sizeof summary,
                  "cloud recognition: %s after %d recognition request(s); the tracker then tracked it in %d of the "
                  "next %d frames%s; render frame %.2f ms on average",
                  recognized ? ("target \"" + material.targetName + "\" recognised").c_str() : "nothing recognised",
                  requests, trackedFrames, afterAnswer,
                  cornerText,
                  frames > 0 ? sumFrameMs / frames : 0.0);
    std::printf("%s\n", summary);
    if (written > 0) std::printf("annotated frame in %s (green: the photograph, red: tracked)\n", framesFolder.c_str());
    return {recognized, summary};
}

}  // namespace example
