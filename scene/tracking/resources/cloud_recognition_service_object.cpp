#include "scene/tracking/resources/cloud_recognition_service_object.h"

#include <string>
#include <utility>

namespace norvaso::sdk_core {

CloudRecognitionServiceObject::CloudRecognitionServiceObject(
    std::shared_ptr<sdk::CloudRecognitionService> service, const CallbackInterface& callbacks)
    : QuorvelObject(CloudRecognitionService),
      record_(std::make_shared<Record>(callbacks)),
      service_(std::move(service)) {
    record_->service = service_.get();
}

CloudRecognitionServiceObject::~CloudRecognitionServiceObject() {
    record_->kill();
    service_.reset();
}

std::shared_ptr<sdk::CloudRecognitionService> CloudRecognitionServiceObject::detachService() {
    record_->kill();
    return std::move(service_);
}

void CloudRecognitionServiceObject::load() {
    if (!service_) {
        return;
    }
    record_->setId(static_cast<long>(getId()));
    service_->load([record = record_](bool success, std::unique_ptr<sdk::Error> error) {
        record->whileAlive([&](const CallbackInterface& callbacks, long id) {
            if (success) {
                if (record->onInitialized.load()) {
                    callbacks.CallCloudRecognitionService_OnInitialized(id);
                }
            } else if (record->onError.load()) {
                callbacks.CallCloudRecognitionService_OnError(id, error ? error->getMessage() : std::string());
            }
        });
    });
}

sdk::CloudRecognitionService::ResponseHandler CloudRecognitionServiceObject::responseHandler(
    bool continuous) const {
    return [record = record_, continuous](std::unique_ptr<sdk::CloudRecognitionServiceResponse> response,
                                          std::unique_ptr<sdk::Error> error) {
        record->whileAlive([&](const CallbackInterface& callbacks, long id) {
            if (error || !response) {
                if (record->onRecognitionError.load()) {
                    callbacks.CallCloudRecognitionService_OnRecognitionError(
                        id, error ? error->getCode() : 0, error ? error->getMessage() : std::string());
                }
                return;
            }
            // A recognised target is tracked from here: no further frames until it is lost.
            if (continuous && response->isRecognized() && record->service != nullptr &&
                record->service->isContinuousRecognitionRunning()) {
                record->service->stopContinuousRecognition();
            }
            if (record->onRecognition.load()) {
                callbacks.CallCloudRecognitionService_OnRecognized(id, *response);
            }
        });
    };
}

void CloudRecognitionServiceObject::recognize() {
    mode_ = Single;
    if (!service_) {
        return;
    }
    record_->setId(static_cast<long>(getId()));
    service_->recognize(responseHandler(false));
}

void CloudRecognitionServiceObject::startContinuousRecognition(std::chrono::milliseconds interval) {
    mode_ = Continuous;
    if (!service_) {
        return;
    }
    record_->setId(static_cast<long>(getId()));
    service_->startContinuousRecognitionWithInterval(
        interval,
        [record = record_](std::chrono::milliseconds suggested) {
            record->whileAlive([&](const CallbackInterface& callbacks, long id) {
                if (record->onInterruption.load()) {
                    callbacks.CallCloudRecognitionService_OnContinuousRecognitionInterruption(
                        id, static_cast<double>(suggested.count()));
                }
            });
        },
        responseHandler(true));
}

void CloudRecognitionServiceObject::stopContinuousRecognition() {
    if (service_) {
        service_->stopContinuousRecognition();
    }
}

bool CloudRecognitionServiceObject::isContinuousRecognitionActive() const {
    return service_ && service_->isContinuousRecognitionRunning();
}

}  // namespace norvaso::sdk_core
