#include "scene/core/request_arguments.h"

#include <cmath>
#include <limits>

namespace norvaso::sdk_core {
namespace {

const Json::Value* member(const Json::Value& request, const char* key) {
    if (!request.isObject()) {
        return nullptr;
    }
    return request.find(key, key + std::char_traits<char>::length(key));
}

// The value as a double when it is a number, a boolean or null.
std::optional<double> numeric(const Json::Value& value) {
    switch (value.type()) {
    case Json::nullValue: return 0.0;
    case Json::booleanValue: return value.asBool() ? 1.0 : 0.0;
    case Json::intValue: return static_cast<double>(value.asInt64());
    case Json::uintValue: return static_cast<double>(value.asUInt64());
    case Json::realValue: return value.asDouble();
    default: return std::nullopt;
    }
}

template <class T>
T integral(const Json::Value& request, const char* key, T fallback) {
    const Json::Value* value = member(request, key);
    if (value == nullptr) {
        return fallback;
    }
    if (value->type() == Json::intValue) {
        const int64_t v = value->asInt64();
        if (v >= std::numeric_limits<T>::min() && (v < 0 || static_cast<uint64_t>(v) <= std::numeric_limits<T>::max())) {
            return static_cast<T>(v);
        }
        return fallback;
    }
    if (value->type() == Json::uintValue) {
        const uint64_t v = value->asUInt64();
        return v <= static_cast<uint64_t>(std::numeric_limits<T>::max()) ? static_cast<T>(v) : fallback;
    }
    const std::optional<double> d = numeric(*value);
    if (!d || !std::isfinite(*d)) {
        return fallback;
    }
    const double t = std::trunc(*d);
    // Bounds as doubles: the maximum of a 64-bit type rounds up to 2^63 (or 2^64), which is out.
    const double low = static_cast<double>(std::numeric_limits<T>::min());
    const double high = static_cast<double>(std::numeric_limits<T>::max());
    if (t < low || t >= high + (sizeof(T) < 8 ? 1.0 : 0.0)) {
        return fallback;
    }
    return static_cast<T>(t);
}

}  // namespace

bool readBool(const Json::Value& request, const char* key, bool fallback) {
    const Json::Value* value = member(request, key);
    if (value == nullptr) {
        return fallback;
    }
    const std::optional<double> d = numeric(*value);
    if (!d) {
        return fallback;
    }
    return *d != 0.0;  // NaN cannot arrive: the reader makes no such number
}

int32_t readInt(const Json::Value& request, const char* key, int32_t fallback) {
    return integral<int32_t>(request, key, fallback);
}

uint32_t readUnsigned(const Json::Value& request, const char* key, uint32_t fallback) {
    return integral<uint32_t>(request, key, fallback);
}

int64_t readLong(const Json::Value& request, const char* key, int64_t fallback) {
    return integral<int64_t>(request, key, fallback);
}

double readDouble(const Json::Value& request, const char* key, double fallback) {
    const Json::Value* value = member(request, key);
    if (value == nullptr) {
        return fallback;
    }
    return numeric(*value).value_or(fallback);
}

float readFloat(const Json::Value& request, const char* key, float fallback) {
    return static_cast<float>(readDouble(request, key, fallback));
}

std::string readString(const Json::Value& request, const char* key, const std::string& fallback) {
    const Json::Value* value = member(request, key);
    if (value == nullptr) {
        return fallback;
    }
    switch (value->type()) {
    case Json::nullValue:
    case Json::booleanValue:
    case Json::intValue:
    case Json::uintValue:
    case Json::realValue:
    case Json::stringValue: return value->asString();
    default: return fallback;
    }
}

std::optional<int64_t> readObjectId(const Json::Value& request, const char* key) {
    const Json::Value* value = member(request, key);
    if (value == nullptr) {
        return 0;
    }
    if (!value->isNumeric() && !value->isNull()) {
        return std::nullopt;
    }
    constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    // Read twice with different fallbacks, so a real id equal to a fallback is not mistaken
    // for a refused one.
    const int64_t a = integral<int64_t>(request, key, kNone);
    const int64_t b = integral<int64_t>(request, key, kNone + 1);
    if (a != b) {
        return std::nullopt;
    }
    return a;
}

}  // namespace norvaso::sdk_core
