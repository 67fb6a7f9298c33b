#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vision/base/variant.h"

namespace ostrel {

class SerializerCache;

// A stored composite delivered as a sequence of element events, so that values flow straight
// into their members without a Variant tree of the whole object. A format implements the pure
// operations; the channel keeps the stack of open elements and turns items into events.
//
// Every element is bracketed: Start (named for a composite member, unnamed for an array element
// or a handle part), its content (one Value for a primitive, string or blob; nested elements for
// containers and handles), End. A handle has two parts: a uint32 element (the object index) and a
// composite element (the payload).
class DeserializerChannel {
public:
    class Event {
    public:
        enum Kind : std::int32_t { Start = 0, Value = 1, End = 2 };

        Event() = default;
        // A Start event carrying a member name.
        explicit Event(const std::string& name);

        static Event start() { return Event(Start); }
        static Event end() { return Event(End); }
        template <typename T>
        static Event primitiveValue(T value) {
            Event event(Value);
            static_assert(sizeof(T) <= sizeof(event.primitive_));
            std::memcpy(event.primitive_, &value, sizeof(T));
            return event;
        }
        // A Value event carrying a string or blob.
        static Event objectValue(Variant value);

        Kind kind() const { return kind_; }
        // The bytes of a primitive Value event, read as T (zero where nothing was stored).
        template <typename T>
        T primitive() const {
            T result;
            static_assert(sizeof(T) <= sizeof(primitive_));
            std::memcpy(&result, primitive_, sizeof(T));
            return result;
        }
        // The string or blob of a Value event; a null Variant when there is none.
        const Variant& value() const;
        // The member name of a Start event; empty when there is none.
        const std::string& name() const;

    private:
        explicit Event(Kind kind) : kind_(kind) {}

        Kind kind_ = End;
        unsigned char primitive_[8] = {};
        std::unique_ptr<Variant> value_;
        std::unique_ptr<std::string> name_;
    };

    class EventAdapter;

    // Receives one object read through a channel. Serializable derives from it.
    class EventHandler {
    public:
        virtual ~EventHandler();
        // The adapter that reads the named member, or null to pass the member by.
        virtual std::unique_ptr<EventAdapter> wrapMember(const std::string& name,
                                                         SerializerCache& cache) = 0;
        // Rebuilds derived data after streamed reading. A root object receives it twice (once
        // when its adapter is released, once at the end of operator<<) and must tolerate that.
        virtual void onLoaded() {}

        // Reads one object from the channel with a fresh cache of its own.
        EventHandler& operator<<(DeserializerChannel& channel);
    };

    // Consumes the events of one element. A parent creates an item adapter at the item's Start
    // and releases it after the item's End.
    class EventAdapter {
    public:
        virtual void onEvent(DeserializerChannel& channel, const Event& event) = 0;
        virtual ~EventAdapter();

        // Passes events to onEvent until the End that closes the current element (depth 0).
        const Event& processEvents(DeserializerChannel& channel);
        // Depth bookkeeping for events nobody takes.
        void discardEvent(DeserializerChannel& channel, const Event& event);

        // The adapter of a member that is itself a record; releasing it calls the record's
        // onLoaded.
        static std::unique_ptr<EventAdapter> create(EventHandler& handler, SerializerCache& cache);
        // An adapter that reads a T and hands it to the callback when it is released. Defined in
        // event_adapter.h.
        template <typename T>
        static std::unique_ptr<EventAdapter> create(std::function<void(const T&)> callback,
                                                    SerializerCache& cache);

        int depth = 0;
    };

    virtual ~DeserializerChannel();

    // The next event; the reference stays valid until the next call.
    const Event& getEvent();
    // The type of the innermost open element (the stored type of the value being read), Null
    // when none is open.
    Variant::Type valueClass() const;
    explicit operator bool() const { return !ended_; }

    // The stored type of the root element: a composite (a record) unless set otherwise before the
    // first event, for a stream that holds one array (an entry of a zip stream, say).
    void setRootType(Variant::Type type) { rootType_ = type; }

    // What the records read from a stream build is not bounded by the stream's bytes: a stored
    // element of a few bytes can become a whole default record (a key frame, a point). With a
    // budget set, the adapters charge each item they add to a list, and an item beyond the
    // budget makes the stream malformed: the read ends there and counts as failed.
    void limitBuiltBytes(std::uint64_t bytes) { builtLimit_ = bytes; }
    std::uint64_t builtBytes() const { return built_; }
    // false, and the stream malformed, when `bytes` more would go beyond the budget.
    bool chargeBuilt(std::uint64_t bytes);

    // Format operations the reading side calls.
    virtual void startRead() = 0;
    // Passes by the member whose Start was just delivered and returns its End.
    virtual const Event& skip() = 0;
    // Whether a member that no record takes may be passed by with skip(); false when the format
    // cannot skip, and such a member is then read and dropped element by element.
    virtual bool isSkipEnabled() = 0;

protected:
    // One open element: its stored type and the number of items still to come.
    struct OpenElement {
        Variant::Type type;
        std::int32_t itemsLeft;
    };

    // Opens an element: the format reads its header and pushes it with pushElement.
    virtual void pushContainerState(Variant::Type type) = 0;
    virtual Event startCompositePart() = 0;
    virtual Event startArrayPart() = 0;
    virtual Event readBlob() = 0;
    virtual Event readHandle() = 0;
    virtual Event readPrimitive(Variant::Type type) = 0;

    Event readElement();
    Event startElement(Variant::Type type);
    Event startNamedElement(const Variant::Type& type, const std::string& name);
    Event endElement();

    void pushElement(Variant::Type type, std::int32_t items) { states_.push_back({type, items}); }
    std::vector<OpenElement>& openElements() { return states_; }
    // Malformed or exhausted input: no further item is read and every open element ends.
    void endChannel() { ended_ = true; }
    // Input found malformed by a reader above the format (a budget): the format ends the channel
    // and reports the failure as for its own malformed input.
    virtual void refuseInput() { endChannel(); }
    bool channelEnded() const { return ended_; }
    // The event most recently returned by getEvent (the one a skip starts from).
    const Event& currentEvent() const { return current_; }
    void setCurrentEvent(Event event) { current_ = std::move(event); }

private:
    std::vector<OpenElement> states_;
    Event current_;
    bool ended_ = false;
    Variant::Type rootType_ = Variant::Composite;
    std::uint64_t builtLimit_ = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t built_ = 0;
};

// Holds one inner adapter (or none) and forwards events to it; with none, it counts depth so
// that the element is consumed exactly.
class EventInterface : public DeserializerChannel::EventAdapter {
public:
    explicit EventInterface(std::unique_ptr<DeserializerChannel::EventAdapter> inner)
        : inner_(std::move(inner)) {}
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override;

private:
    std::unique_ptr<DeserializerChannel::EventAdapter> inner_;
};

}  // namespace ostrel
