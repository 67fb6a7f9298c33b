#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "scene/core/callback_interface.h"
#include "scene/core/quorvel_object.h"
#include "scene/tracking/resources/completion_record.h"
#include "sdk/plugins/cloud_recognition_service.h"

namespace norvaso::sdk_core {

class QuorvelEngine;

// A world's client of a cloud recognition server: wraps the tracking layer's service (shared
// with the image trackers created on it), initialises it, runs single or continuous
// recognitions and tells the world the server's answers.
//
// Threads: key handlers run under the engine lock; the service's completions, answers and
// interruptions arrive on network threads and reach only the object's completion record, so a
// destroyed object hears nothing. The mode and the interval are read and written under the
// engine lock.
class CloudRecognitionServiceObject : public QuorvelObject {
public:
    // 0 single recognition, 1 continuous recognition.
    enum Mode : int { Single = 0, Continuous = 1 };

    // With an engine, the calls into the service give up the engine lock meanwhile: the service
    // tells image trackers under its own locks, and their reports wait for the engine lock.
    CloudRecognitionServiceObject(std::shared_ptr<sdk::CloudRecognitionService> service,
                                  const CallbackInterface& callbacks, QuorvelEngine* engine = nullptr);
    // Waits for an answer that is being handled at this moment; later ones do nothing.
    ~CloudRecognitionServiceObject() override;

    std::shared_ptr<sdk::CloudRecognitionService> getCloudRecognitionService() const { return service_; }
    // The first step of the destruction: afterwards nothing is sent, and the caller releases
    // the object's share of the service (outside the engine lock: the service's end reaches the
    // service manager, which the frame's tracking pass holds).
    std::shared_ptr<sdk::CloudRecognitionService> detachService();

    void setOnInitializedTriggerActive(bool active) { record_->onInitialized.store(active); }
    bool getOnInitializedTriggerActive() const { return record_->onInitialized.load(); }
    void setOnErrorTriggerActive(bool active) { record_->onError.store(active); }
    bool getOnErrorTriggerActive() const { return record_->onError.load(); }
    void setOnRecognitionTriggerActive(bool active) { record_->onRecognition.store(active); }
    bool getOnRecognitionTriggerActive() const { return record_->onRecognition.load(); }
    void setOnRecognitionErrorTriggerActive(bool active) { record_->onRecognitionError.store(active); }
    bool getOnRecognitionErrorTriggerActive() const { return record_->onRecognitionError.load(); }
    void setOnContinuousRecognitionInterruptionTriggerActive(bool active) {
        record_->onInterruption.store(active);
    }
    bool getOnContinuousRecognitionInterruptionTriggerActive() const {
        return record_->onInterruption.load();
    }

    int getCurrentCloudRecognitionMode() const { return mode_; }
    void setCurrentlyAppliedContinuousRecognitionInterval(std::chrono::milliseconds interval) {
        interval_ = interval;
    }
    std::chrono::milliseconds getCurrentlyAppliedContinuousRecognitionInterval() const { return interval_; }

    // After registration: the answers report under the object's id.
    void load();
    void recognize();
    void startContinuousRecognition(std::chrono::milliseconds interval);
    void stopContinuousRecognition();
    bool isContinuousRecognitionActive() const;

private:
    struct Record : CompletionRecord {
        using CompletionRecord::CompletionRecord;
        std::atomic<bool> onInitialized{false};
        std::atomic<bool> onError{false};
        std::atomic<bool> onRecognition{false};
        std::atomic<bool> onRecognitionError{false};
        std::atomic<bool> onInterruption{false};
        // Valid while the record is alive: the object holds the service until it kills the
        // record.
        sdk::CloudRecognitionService* service = nullptr;
    };
    sdk::CloudRecognitionService::ResponseHandler responseHandler(bool continuous) const;
    template <class Call>
    void callService(Call&& call);

    std::shared_ptr<Record> record_;
    std::shared_ptr<sdk::CloudRecognitionService> service_;
    QuorvelEngine* engine_;
    int mode_ = Single;
    std::chrono::milliseconds interval_{750};
};

}  // namespace norvaso::sdk_core
