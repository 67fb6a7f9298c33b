#include "sdk/foundation/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <exception>
#include <system_error>

#include "sdk/foundation/logger.h"

namespace norvaso::universal_sdk {

using common_code::Logger;

Thread::~Thread() {
    // The owner should have waited; a thread left running here would outlive its subclass.
    if (thread_.joinable()) thread_.join();
}

void Thread::startInternalThread(qos_class_t qualityOfService) {
    try {
        thread_ = std::thread([this, qualityOfService] {
            applyQualityOfService(qualityOfService);
            try {
                internalThreadEntry();
            } catch (const std::exception& exception) {
                Logger::log(common_code::LoggerLevelError, common_code::category::Runtime,
                            "Worker thread ended by an exception: %s", exception.what());
            } catch (...) {
                Logger::log(common_code::LoggerLevelError, common_code::category::Runtime,
                            "Worker thread ended by an unknown exception");
            }
        });
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "thread constructor failed");
    }
}

void Thread::waitForInternalThreadToExit() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void applyQualityOfService(qos_class_t qualityOfService) {
    // Raising a thread above the default needs privileges an application does not have, so
    // only the background classes change anything.
    int nice = 0;
    if (qualityOfService == QOS_CLASS_UTILITY) nice = 5;
    if (qualityOfService == QOS_CLASS_BACKGROUND) nice = 10;
    if (nice == 0) return;
    const auto thread = static_cast<id_t>(syscall(SYS_gettid));
    (void)setpriority(PRIO_PROCESS, thread, nice);
}

}  // namespace norvaso::universal_sdk
