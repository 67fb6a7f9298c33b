#include "vision/base/deserializer_channel.h"

#include <algorithm>

#include "vision/base/event_adapter.h"
#include "vision/base/serializer_cache.h"

namespace ostrel {

namespace {
const Variant kNoValue;
const std::string kNoName;
}  // namespace

DeserializerChannel::Event::Event(const std::string& name)
    : kind_(Start), name_(std::make_unique<std::string>(name)) {}

DeserializerChannel::Event DeserializerChannel::Event::objectValue(Variant value) {
    Event event(Value);
    event.value_ = std::make_unique<Variant>(std::move(value));
    return event;
}

const Variant& DeserializerChannel::Event::value() const { return value_ ? *value_ : kNoValue; }

const std::string& DeserializerChannel::Event::name() const { return name_ ? *name_ : kNoName; }

DeserializerChannel::EventHandler::~EventHandler() = default;

DeserializerChannel::EventHandler& DeserializerChannel::EventHandler::operator<<(
    DeserializerChannel& channel) {
    SerializerCache cache;
    channel.startRead();
    if (channel) {
        channel.getEvent();  // the root composite opens
        EventInterface root(EventAdapter::create(*this, cache));
        root.processEvents(channel);
    }
    onLoaded();
    return *this;
}

DeserializerChannel::EventAdapter::~EventAdapter() = default;

const DeserializerChannel::Event& DeserializerChannel::EventAdapter::processEvents(
    DeserializerChannel& channel) {
    const Event* event = &channel.getEvent();
    while (depth != 0 || event->kind() != Event::End) {
        onEvent(channel, *event);
        event = &channel.getEvent();
    }
    return *event;
}

void DeserializerChannel::EventAdapter::discardEvent(DeserializerChannel&, const Event& event) {
    if (event.kind() == Event::Start) ++depth;
    if (event.kind() == Event::End) --depth;
}

std::unique_ptr<DeserializerChannel::EventAdapter> DeserializerChannel::EventAdapter::create(
    EventHandler& handler, SerializerCache& cache) {
    return std::make_unique<EventAdapterImpl<EventHandler>>(handler, cache);
}

void EventInterface::onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) {
    if (inner_) {
        inner_->onEvent(channel, event);
    } else {
        discardEvent(channel, event);
    }
}

DeserializerChannel::~DeserializerChannel() = default;

bool DeserializerChannel::chargeBuilt(std::uint64_t bytes) {
    if (ended_) return false;
    if (bytes > builtLimit_ - std::min(built_, builtLimit_)) {
        refuseInput();
        return false;
    }
    built_ += bytes;
    return true;
}

const DeserializerChannel::Event& DeserializerChannel::getEvent() {
    if (states_.empty()) {
        if (!ended_) {
            pushContainerState(rootType_);
            current_ = Event::start();
        } else {
            current_ = Event::end();
        }
        return current_;
    }
    // Once the channel has ended (malformed or exhausted input) each call closes one open
    // element, so every adapter still waiting for its End gets it.
    if (ended_ || states_.back().itemsLeft <= 0) {
        current_ = endElement();
    } else {
        current_ = readElement();
    }
    return current_;
}

DeserializerChannel::Event DeserializerChannel::readElement() {
    OpenElement& element = states_.back();
    --element.itemsLeft;
    switch (element.type) {
        case Variant::Array:
            return startArrayPart();
        case Variant::Composite:
            return startCompositePart();
        case Variant::Handle:
            return readHandle();
        case Variant::Blob:
            return readBlob();
        case Variant::Bool:
        case Variant::Double:
        case Variant::Float:
        case Variant::Int:
        case Variant::String:
        case Variant::UInt:
        case Variant::Null:
            return readPrimitive(element.type);
        default:
            // The End stands in for the item and closes the element whose Start was delivered.
            ended_ = true;
            return endElement();
    }
}

DeserializerChannel::Event DeserializerChannel::startElement(Variant::Type type) {
    pushContainerState(type);
    return Event::start();
}

DeserializerChannel::Event DeserializerChannel::startNamedElement(const Variant::Type& type,
                                                                  const std::string& name) {
    pushContainerState(type);
    return Event(name);
}

DeserializerChannel::Event DeserializerChannel::endElement() {
    if (!states_.empty()) states_.pop_back();
    if (states_.empty()) ended_ = true;
    return Event::end();
}

Variant::Type DeserializerChannel::valueClass() const {
    return states_.empty() ? Variant::Null : states_.back().type;
}

}  // namespace ostrel
