#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vision/base/deserializer_channel.h"
#include "vision/base/serializer_cache.h"
#include "vision/base/shared_wrapper.h"
#include "vision/base/variant.h"

// Typed adapters for streamed reading: a record's wrapMember answers with makeEventAdapter(member,
// cache) for each member it stores. Each adapter sees the events of its own element between the
// element's Start (consumed by its parent) and its End. Container adapters read each item with a
// nested adapter that consumes the item up to its End. An element an adapter does not take (the
// items a fixed-size member has no room for, anything nested in a number, string or blob) is
// consumed and dropped, so the adapters stay in step with the stored elements.

namespace ostrel {

using EventAdapterPtr = std::unique_ptr<DeserializerChannel::EventAdapter>;

template <typename T>
class EventAdapterImplCommon : public DeserializerChannel::EventAdapter {
public:
    EventAdapterImplCommon(T& target, SerializerCache& cache) : target_(&target), cache_(&cache) {}

protected:
    T* target_;
    SerializerCache* cache_;
    unsigned int count_ = 0;  // items (elements, rows, parts) read so far
};

// Numbers: bool, int, unsigned int, float, double.
template <typename T>
class EventAdapterImpl;

template <typename T>
EventAdapterPtr makeEventAdapter(T& target, SerializerCache& cache) {
    if constexpr (std::is_base_of_v<DeserializerChannel::EventHandler, T>) {
        return DeserializerChannel::EventAdapter::create(static_cast<DeserializerChannel::EventHandler&>(target),
                                                         cache);
    } else {
        return std::make_unique<EventAdapterImpl<T>>(target, cache);
    }
}

// Reads one item whose Start was just delivered, up to and including its End.
void readItem(DeserializerChannel& channel, EventAdapterPtr adapter);
// Consumes the rest of an element whose Start was just delivered.
void skipElement(DeserializerChannel& channel);

namespace detail {
// A number from a Value event. Single-precision members take stored doubles narrowed (TooN
// float vectors and matrices are stored with double elements) and double members widen stored
// floats; otherwise the stored type is the member's.
template <typename T>
T numberFromEvent(Variant::Type stored, const DeserializerChannel::Event& event) {
    if constexpr (std::is_same_v<T, bool>) {
        return event.primitive<unsigned char>() != 0;
    } else if constexpr (std::is_same_v<T, float>) {
        if (stored == Variant::Double) return static_cast<float>(event.primitive<double>());
        return event.primitive<float>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (stored == Variant::Float) return static_cast<double>(event.primitive<float>());
        return event.primitive<double>();
    } else {
        return event.primitive<T>();
    }
}
}  // namespace detail

template <typename T>
class EventAdapterImpl : public EventAdapterImplCommon<T> {
    static_assert(std::is_arithmetic_v<T>, "no event adapter for this member type");

public:
    using EventAdapterImplCommon<T>::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() == DeserializerChannel::Event::Start) skipElement(channel);
        if (event.kind() != DeserializerChannel::Event::Value) return;
        *this->target_ = detail::numberFromEvent<T>(channel.valueClass(), event);
    }
};

template <>
class EventAdapterImpl<std::string> : public EventAdapterImplCommon<std::string> {
public:
    using EventAdapterImplCommon::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() == DeserializerChannel::Event::Start) skipElement(channel);
        if (event.kind() == DeserializerChannel::Event::Value) *target_ = event.value().as<std::string>();
    }
};

template <>
class EventAdapterImpl<std::vector<unsigned char>>
    : public EventAdapterImplCommon<std::vector<unsigned char>> {
public:
    using EventAdapterImplCommon::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() == DeserializerChannel::Event::Start) skipElement(channel);
        if (event.kind() == DeserializerChannel::Event::Value) *target_ = event.value().asBlob();
    }
};

namespace detail {
// Elements of a fixed-size member, one item adapter per element while there is room.
template <typename Fixed, typename Element, int Size>
class FixedSizeAdapter : public EventAdapterImplCommon<Fixed> {
public:
    using EventAdapterImplCommon<Fixed>::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        if (this->count_ < static_cast<unsigned int>(Size)) {
            Element& element = (*this->target_)[this->count_++];
            readItem(channel, makeEventAdapter(element, *this->cache_));
        } else {
            skipElement(channel);
        }
    }
};

// The memory an item added to a list takes: the item, and the record it holds when it is a
// shared record (a key frame, a point).
template <typename R>
constexpr std::uint64_t heldRecordBytes(const SharedWrapper<R>*) {
    return sizeof(R);
}
constexpr std::uint64_t heldRecordBytes(const void*) { return 0; }
template <typename T>
constexpr std::uint64_t builtItemBytes() {
    return sizeof(T) + heldRecordBytes(static_cast<const T*>(nullptr));
}

// Items appended to a vector or deque, each charged to the channel's budget.
template <typename Container>
class SequenceAdapter : public EventAdapterImplCommon<Container> {
    using T = typename Container::value_type;

public:
    using EventAdapterImplCommon<Container>::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        if (!channel.chargeBuilt(builtItemBytes<T>())) return;
        if constexpr (std::is_same_v<T, bool>) {
            bool item = false;
            readItem(channel, makeEventAdapter(item, *this->cache_));
            this->target_->push_back(item);
        } else {
            if constexpr (std::is_base_of_v<DeserializerChannel::EventHandler, T>) {
                this->target_->emplace_back();
            } else {
                this->target_->push_back(detail::defaultValue<T>());
            }
            readItem(channel, makeEventAdapter(this->target_->back(), *this->cache_));
        }
    }
};
}  // namespace detail

template <typename T, std::size_t N>
class EventAdapterImpl<std::array<T, N>>
    : public detail::FixedSizeAdapter<std::array<T, N>, T, static_cast<int>(N)> {
public:
    using detail::FixedSizeAdapter<std::array<T, N>, T, static_cast<int>(N)>::FixedSizeAdapter;
};

template <int N, typename P>
class EventAdapterImpl<TooN::Vector<N, P>> : public detail::FixedSizeAdapter<TooN::Vector<N, P>, P, N> {
public:
    using detail::FixedSizeAdapter<TooN::Vector<N, P>, P, N>::FixedSizeAdapter;
};

template <int R, int C, typename P>
class EventAdapterImpl<TooN::Matrix<R, C, P>> : public EventAdapterImplCommon<TooN::Matrix<R, C, P>> {
public:
    using EventAdapterImplCommon<TooN::Matrix<R, C, P>>::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        if (this->count_ >= static_cast<unsigned int>(R)) {
            skipElement(channel);
            return;
        }
        const int r = static_cast<int>(this->count_++);
        // Elements the stored row lacks keep their values.
        TooN::Vector<C, P> row = (*this->target_)[r];
        readItem(channel, std::make_unique<EventAdapterImpl<TooN::Vector<C, P>>>(row, *this->cache_));
        (*this->target_)[r] = row;
    }
};

template <>
class EventAdapterImpl<TooN::SE3<float>> : public EventAdapterImplCommon<TooN::SE3<float>> {
public:
    using EventAdapterImplCommon::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override;
};

template <typename T>
class EventAdapterImpl<std::vector<T>> : public detail::SequenceAdapter<std::vector<T>> {
public:
    using detail::SequenceAdapter<std::vector<T>>::SequenceAdapter;
};

template <typename T>
class EventAdapterImpl<std::deque<T>> : public detail::SequenceAdapter<std::deque<T>> {
public:
    using detail::SequenceAdapter<std::deque<T>>::SequenceAdapter;
};

template <typename A, typename B>
class EventAdapterImpl<std::pair<A, B>> : public EventAdapterImplCommon<std::pair<A, B>> {
public:
    using EventAdapterImplCommon<std::pair<A, B>>::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        const unsigned int part = this->count_++;
        if (part == 0) {
            readItem(channel, makeEventAdapter(this->target_->first, *this->cache_));
        } else if (part == 1) {
            readItem(channel, makeEventAdapter(this->target_->second, *this->cache_));
        } else {
            skipElement(channel);
        }
    }
};

// Each stored pair is inserted unless its key is present: the first value of a key wins.
template <typename K, typename V, typename Compare, typename Allocator>
class EventAdapterImpl<std::map<K, V, Compare, Allocator>>
    : public EventAdapterImplCommon<std::map<K, V, Compare, Allocator>> {
public:
    using EventAdapterImplCommon<std::map<K, V, Compare, Allocator>>::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        std::pair<K, V> item = detail::defaultValue<std::pair<K, V>>();
        readItem(channel, std::make_unique<EventAdapterImpl<std::pair<K, V>>>(item, *this->cache_));
        this->target_->insert(std::move(item));
    }
};

// A handle: the object index, then the payload. The first reference to an index makes and
// registers the instance; every reference yields that instance; a payload fills it.
template <typename T>
class EventAdapterImpl<std::shared_ptr<T>> : public EventAdapterImplCommon<std::shared_ptr<T>> {
public:
    using EventAdapterImplCommon<std::shared_ptr<T>>::EventAdapterImplCommon;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        if (event.kind() != DeserializerChannel::Event::Start) return;
        SerializerCache& cache = *this->cache_;
        std::shared_ptr<T>& member = *this->target_;
        const unsigned int part = this->count_++;
        if (part == 0) {
            unsigned int index = 0;
            readItem(channel, makeEventAdapter(index, cache));
            if (cache.containsObject(index)) {
                std::shared_ptr<Serializable> existing;
                cache.getObjectInstance(index, existing);
                member = std::dynamic_pointer_cast<T>(existing);
            } else {
                member = std::make_shared<T>();
                cache.insertObject(index, member);
            }
        } else if (part == 1 && member) {
            readItem(channel, DeserializerChannel::EventAdapter::create(*member, cache));
        } else {
            // A payload for the null object or for an instance of another type.
            skipElement(channel);
        }
    }
};

// The adapter of a member that is itself a record: each member Start goes to the record's
// wrapMember; releasing the adapter calls the record's onLoaded.
template <>
class EventAdapterImpl<DeserializerChannel::EventHandler>
    : public EventAdapterImplCommon<DeserializerChannel::EventHandler> {
public:
    using EventAdapterImplCommon::EventAdapterImplCommon;
    ~EventAdapterImpl() override;
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override;
};

// Reads a T and hands it to the callback when released (for members that need work on arrival).
template <typename T>
class EventAdapterImpl<std::function<void(const T&)>> : public DeserializerChannel::EventAdapter {
public:
    EventAdapterImpl(std::function<void(const T&)> callback, SerializerCache& cache)
        : interface_(makeEventAdapter(value_, cache)), callback_(std::move(callback)) {}
    ~EventAdapterImpl() override {
        if (callback_) callback_(value_);
    }
    void onEvent(DeserializerChannel& channel, const DeserializerChannel::Event& event) override {
        interface_.onEvent(channel, event);
    }

private:
    T value_{};
    EventInterface interface_;
    std::function<void(const T&)> callback_;
};

template <typename T>
std::unique_ptr<DeserializerChannel::EventAdapter> DeserializerChannel::EventAdapter::create(
    std::function<void(const T&)> callback, SerializerCache& cache) {
    return std::make_unique<EventAdapterImpl<std::function<void(const T&)>>>(std::move(callback),
                                                                              cache);
}

}  // namespace ostrel
