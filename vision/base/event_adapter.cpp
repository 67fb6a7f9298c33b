#include "vision/base/event_adapter.h"

#include <exception>

#include "sdk/foundation/logger.h"

namespace ostrel {

void readItem(DeserializerChannel& channel, EventAdapterPtr adapter) {
    EventInterface item(std::move(adapter));
    item.processEvents(channel);
}

void skipElement(DeserializerChannel& channel) { readItem(channel, nullptr); }

void EventAdapterImpl<TooN::SE3<float>>::onEvent(DeserializerChannel& channel,
                                                 const DeserializerChannel::Event& event) {
    if (event.kind() != DeserializerChannel::Event::Start) return;
    if (event.name() == "rotation") {
        TooN::Matrix<3, 3, float> rotation = target_->get_rotation().get_matrix();
        readItem(channel, makeEventAdapter(rotation, *cache_));
        target_->get_rotation() = detail::rotationFromStored(rotation);
    } else if (event.name() == "translation") {
        readItem(channel, makeEventAdapter(target_->get_translation(), *cache_));
    } else {
        skipElement(channel);
    }
}

EventAdapterImpl<DeserializerChannel::EventHandler>::~EventAdapterImpl() {
    // Releasing happens while the stack unwinds too; a record's rebuild must not end the process.
    try {
        target_->onLoaded();
    } catch (const std::exception& error) {
        norvaso::common_code::Logger::log(norvaso::common_code::LoggerLevelError,
                                          norvaso::common_code::category::DataType,
                                          "onLoaded failed: %s", error.what());
    } catch (...) {
        norvaso::common_code::Logger::log(norvaso::common_code::LoggerLevelError,
                                          norvaso::common_code::category::DataType,
                                          "onLoaded failed");
    }
}

void EventAdapterImpl<DeserializerChannel::EventHandler>::onEvent(
    DeserializerChannel& channel, const DeserializerChannel::Event& event) {
    if (event.kind() != DeserializerChannel::Event::Start) return;
    EventAdapterPtr member = target_->wrapMember(event.name(), *cache_);
    if (!member && channel.isSkipEnabled()) {
        channel.skip();
        return;
    }
    readItem(channel, std::move(member));
}

}  // namespace ostrel
