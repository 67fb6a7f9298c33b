#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include <json/value.h>

#include "scene/core/json_converter.h"
#include "scene/core/json_string.h"

namespace norvaso::sdk_core {

// One entry of the dispatcher's method table: calls a member operation of an interface object
// with the request and turns its result into the reply.
class MethodDescriptor {
public:
    virtual ~MethodDescriptor() = default;
    virtual JsonString operator()(Json::Value& request) = 0;
};

// Looks keys up by string_view as well, so a request's key is found without a copy.
struct MethodKeyHash {
    using is_transparent = void;
    size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

// The method table: key to descriptor. The dispatcher owns the descriptors.
using MethodTable = std::unordered_map<std::string, MethodDescriptor*, MethodKeyHash, std::equal_to<>>;

// The call-and-convert step: a void result gives the empty reply, any other result its
// JsonConverter text.
template <class Method>
struct Wrap;

template <class Iface, class R>
struct Wrap<R (Iface::*)(const Json::Value&)> {
    static JsonString call(Iface& object, R (Iface::*method)(const Json::Value&),
                           const Json::Value& request) {
        if constexpr (std::is_void_v<R>) {
            (object.*method)(request);
            return JsonString();
        } else {
            return JsonConverter::toJsonString((object.*method)(request));
        }
    }
};

template <class Iface, class R>
struct Wrap<R (Iface::*)()> {
    static JsonString call(Iface& object, R (Iface::*method)(), const Json::Value& /*request*/) {
        if constexpr (std::is_void_v<R>) {
            (object.*method)();
            return JsonString();
        } else {
            return JsonConverter::toJsonString((object.*method)());
        }
    }
};

// A member operation that reads its arguments from the request.
template <class Iface, class Arg, class R>
class NativeMethodDescriptorWithJsonParameter : public MethodDescriptor {
    static_assert(std::is_same_v<Arg, const Json::Value&>, "methods read the whole request");
    static_assert(std::is_void_v<R> || std::is_same_v<R, bool> || std::is_same_v<R, int> ||
                      std::is_same_v<R, unsigned int> || std::is_same_v<R, long> ||
                      std::is_same_v<R, float> || std::is_same_v<R, double> ||
                      std::is_same_v<R, std::string> || std::is_same_v<R, Json::Value>,
                  "a result type with a reply text");

public:
    using Method = R (Iface::*)(Arg);
    NativeMethodDescriptorWithJsonParameter(Iface& object, Method method)
        : object_(object), method_(method) {}

    JsonString operator()(Json::Value& request) override {
        return Wrap<Method>::call(object_, method_, request);
    }

private:
    Iface& object_;
    Method method_;
};

// A member operation without arguments.
template <class Iface, class R>
class NativeMethodDescriptor : public MethodDescriptor {
    static_assert(std::is_void_v<R> || std::is_same_v<R, std::string>,
                  "argument-less methods answer nothing or text");

public:
    using Method = R (Iface::*)();
    NativeMethodDescriptor(Iface& object, Method method) : object_(object), method_(method) {}

    JsonString operator()(Json::Value& request) override {
        return Wrap<Method>::call(object_, method_, request);
    }

private:
    Iface& object_;
    Method method_;
};

}  // namespace norvaso::sdk_core
