#include "platform/ios/base/queue_manager.h"

NVACSGCDQueueManager::Queue NVACSGCDQueueManager::createQueueWithIdentifier(
    const std::string& identifier) {
    Queue queue = norvaso::dispatch::Queue::createSerial(
        identifier, norvaso::dispatch::QualityOfService::UserInteractive);
    queues_[identifier] = queue;
    return queue;
}

NVACSGCDQueueManager::Queue NVACSGCDQueueManager::queueWithIdentifier(
    const std::string& identifier) const {
    auto found = queues_.find(identifier);
    return found == queues_.end() ? nullptr : found->second;
}

void NVACSGCDQueueManager::removeQueueWithIdentifier(const std::string& identifier) {
    queues_.erase(identifier);
}
