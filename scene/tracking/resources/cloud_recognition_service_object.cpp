#include "scene/tracking/resources/cloud_recognition_service_object.h"

#include <string>
#include <utility>

#include "scene/tracking/engine_lock_gap.h"

namespace norvaso::sdk_core {

CloudRecognitionServiceObject::CloudRecognitionServiceObject(
    std::shared_ptr<sdk::CloudRecognitionService> service, const CallbackInterface& callbacks, QuorvelEngine* engine)
    : QuorvelObject(CloudRecognitionService),
      record_(std::make_shared<Record>(callbacks)),
      service_(std::move(service)),
      engine_(engine) {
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

template <class Call>
void CloudRecognitionServiceObject::callService(Call&& call) {
    std::shared_ptr<sdk::CloudRecognitionService> service = service_;
    if (!service) {
        return;
    }
    record_->setId(static_cast<long>(getId()));
    if (engine_ == nullptr) {
        call(*service);
        return;
    }
    EngineLockGap gap(*engine_);
    call(*service);
}

void CloudRecognitionServiceObject::load() {
    sdk::CloudRecognitionService::LoadCompletion completion = [record = record_](bool success,
                                                                                  std::unique_ptr<sdk::Error> error) {
        record->whileAlive([&](const CallbackInterface& callbacks, long id) {
            if (success) {
                if (record->onInitialized.load()) {
                    callbacks.CallCloudRecognitionService_OnInitialized(id);
                }
            } else if (record->onError.load()) {
                callbacks.CallCloudRecognitionService_OnError(id, error ? error->getMessage() : std::string());
            }
        });
    };
    callService([&](sdk::CloudRecognitionService& service) { service.load(std::move(completion)); });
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
    callService([handler = responseHandler(false)](sdk::CloudRecognitionService& service) mutable {
        service.recognize(std::move(handler));
    });
}

void CloudRecognitionServiceObject::startContinuousRecognition(std::chrono::milliseconds interval) {
    mode_ = Continuous;
    sdk::CloudRecognitionService::InterruptionHandler interruption = [record = record_](std::chrono::milliseconds suggested) {
        record->whileAlive([&](const CallbackInterface& callbacks, long id) {
            if (record->onInterruption.load()) {
                callbacks.CallCloudRecognitionService_OnContinuousRecognitionInterruption(
                    id, static_cast<double>(suggested.count()));
            }
        });
    };
    callService([&](sdk::CloudRecognitionService& service) {
        service.startContinuousRecognitionWithInterval(interval, std::move(interruption), responseHandler(true));
    });
}

void CloudRecognitionServiceObject::stopContinuousRecognition() {
    callService([](sdk::CloudRecognitionService& service) { service.stopContinuousRecognition(); });
}

bool CloudRecognitionServiceObject::isContinuousRecognitionActive() const {
    return service_ && service_->isContinuousRecognitionRunning();
}

}  // namespace norvaso::sdk_core
