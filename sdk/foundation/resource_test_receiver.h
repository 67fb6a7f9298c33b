#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sdk/foundation/resource_manager_callback_interface.h"

namespace norvaso::testing {

// One answer a resource receiver got.
struct ResourceAnswer {
    enum Kind { Data, File, Error };
    Kind kind = Data;
    const void* requestor = nullptr;
    std::shared_ptr<std::vector<unsigned char>> data;
    std::string path;
    long timestamp = 0;
    int code = 0;
    std::string domain;
    std::string message;
    bool hasUnderlying = false;
    int underlyingCode = 0;
    std::string underlyingDomain;
    std::string underlyingMessage;
    std::thread::id thread;
};

// Records every answer in arrival order; the hook, when set, runs after recording (outside the
// recorder's lock), on the answering thread.
class ResourceRecorder : public universal_sdk::ResourceManagerCallbackInterface {
public:
    using Hook = std::function<void(const ResourceAnswer&)>;

    void setOnAnswer(Hook hook) {
        std::lock_guard lock(mutex_);
        onAnswer_ = std::move(hook);
    }

    void responseData(const void* requestor, std::shared_ptr<std::vector<unsigned char>> data,
                      long timestamp) override {
        ResourceAnswer answer;
        answer.kind = ResourceAnswer::Data;
        answer.requestor = requestor;
        answer.data = std::move(data);
        answer.timestamp = timestamp;
        add(std::move(answer));
    }
    void responseFile(const void* requestor, const std::string& path, long timestamp) override {
        ResourceAnswer answer;
        answer.kind = ResourceAnswer::File;
        answer.requestor = requestor;
        answer.path = path;
        answer.timestamp = timestamp;
        add(std::move(answer));
    }
    void responseError(const void* requestor, const sdk::Error& error) override {
        ResourceAnswer answer;
        answer.kind = ResourceAnswer::Error;
        answer.requestor = requestor;
        answer.code = error.getCode();
        answer.domain = error.getDomain();
        answer.message = error.getMessage();
        if (const sdk::Error* underlying = error.getUnderlyingError()) {
            answer.hasUnderlying = true;
            answer.underlyingCode = underlying->getCode();
            answer.underlyingDomain = underlying->getDomain();
            answer.underlyingMessage = underlying->getMessage();
        }
        add(std::move(answer));
    }

    // Waits (bounded, 20 s) until at least `count` answers arrived; all answers so far.
    std::vector<ResourceAnswer> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return answers_.size() >= count; });
        return answers_;
    }
    std::vector<ResourceAnswer> answers() {
        std::lock_guard lock(mutex_);
        return answers_;
    }
    std::vector<ResourceAnswer> answersFor(const void* requestor) {
        std::lock_guard lock(mutex_);
        std::vector<ResourceAnswer> found;
        for (const ResourceAnswer& answer : answers_)
            if (answer.requestor == requestor) found.push_back(answer);
        return found;
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return answers_.size();
    }

private:
    void add(ResourceAnswer answer) {
        answer.thread = std::this_thread::get_id();
        Hook hook;
        {
            std::lock_guard lock(mutex_);
            answers_.push_back(answer);
            hook = onAnswer_;
            changed_.notify_all();
        }
        if (hook) hook(answer);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ResourceAnswer> answers_;
    Hook onAnswer_;
};

}  // namespace norvaso::testing
