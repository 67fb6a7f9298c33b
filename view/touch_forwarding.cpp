#include "view/touch_forwarding.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "view/quorvel_view.h"

void NVTouchForwardingGestureRecognizer::touchesBegan(const Touches& touches) {
    UIGestureRecognizer::touchesBegan(touches);
    if (currentTouches_.empty()) setState(NVGestureRecognizerState::Began);
    for (const auto& touch : touches) {
        if (touch) currentTouches_.insert(touch.get());
    }
    if (auto receiver = eventReceiver_.lock()) receiver->touchesBegan(touches);
}

void NVTouchForwardingGestureRecognizer::touchesMoved(const Touches& touches) {
    UIGestureRecognizer::touchesMoved(touches);
    if (state() == NVGestureRecognizerState::Began) setState(NVGestureRecognizerState::Changed);
    if (auto receiver = eventReceiver_.lock()) receiver->touchesMoved(touches);
}

void NVTouchForwardingGestureRecognizer::touchesEnded(const Touches& touches) {
    UIGestureRecognizer::touchesEnded(touches);
    remove(touches);
    if (currentTouches_.empty()) setState(NVGestureRecognizerState::Ended);
    if (auto receiver = eventReceiver_.lock()) receiver->touchesEnded(touches);
}

void NVTouchForwardingGestureRecognizer::touchesCancelled(const Touches& touches) {
    UIGestureRecognizer::touchesCancelled(touches);
    remove(touches);
    if (currentTouches_.empty()) setState(NVGestureRecognizerState::Cancelled);
    if (auto receiver = eventReceiver_.lock()) receiver->touchesCancelled(touches);
}

void NVTouchForwardingGestureRecognizer::remove(const Touches& touches) {
    for (const auto& touch : touches) {
        if (touch) currentTouches_.erase(touch.get());
    }
}

NVAppMemoryService& NVAppMemoryService::sharedInstance() {
    static NVAppMemoryService* const service = new NVAppMemoryService();
    return *service;
}

NVAppMemoryService::~NVAppMemoryService() {
    stopLogMemoryUsage();
}

std::uint64_t NVAppMemoryService::usedMemory() const {
    std::ifstream statm(statmPath_);
    std::uint64_t size = 0, resident = 0;
    if (!(statm >> size >> resident)) return 0;
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * static_cast<std::uint64_t>(page) : 0;
}

std::uint64_t NVAppMemoryService::freeMemory() const {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return 0;
    return static_cast<std::uint64_t>(info.freeram) * info.mem_unit;
}

void NVAppMemoryService::logMemoryUsage() {
    _logMemoryUsage();
}

void NVAppMemoryService::_logMemoryUsage() {
    (void)usedMemory();
    measurements_.fetch_add(1);
}

void NVAppMemoryService::startLogMemoryUsageContinuously() {
    logMemoryUsage();
    std::lock_guard<std::mutex> lock(mutex_);
    if (timer_.joinable()) return;
    stopping_ = false;
    timer_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return stopping_; })) {
            lock.unlock();
            _logMemoryUsage();
            lock.lock();
        }
    });
}

void NVAppMemoryService::stopLogMemoryUsage() {
    std::thread timer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        timer = std::move(timer_);
    }
    wake_.notify_all();
    if (timer.joinable()) timer.join();
}

bool NVAppMemoryService::isLoggingContinuously() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return timer_.joinable();
}
