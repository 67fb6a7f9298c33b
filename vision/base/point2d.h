#pragma once

#include <map>
#include <memory>
#include <string>

#include "vision/base/event_adapter.h"
#include "vision/base/serializable.h"
#include "vision/base/variant.h"

namespace ostrel {

// A 2-D point that is stored with the vision records, under the keys "x" and "y" (each a value of
// T: int, float or double).
template <typename T>
class Point2d_ : public Serializable {
public:
    Point2d_() = default;
    Point2d_(T px, T py) : x(px), y(py) {}

    void toCompositeData(std::map<std::string, Variant>& members, SerializerCache&) const override {
        members["x"] = Variant(x);
        members["y"] = Variant(y);
    }

    // Both keys must be present: a missing one throws std::out_of_range and leaves the point as it
    // was.
    void fromCompositeData(std::map<std::string, Variant>& members, SerializerCache&) override {
        const T readX = members.at("x").template as<T>();
        const T readY = members.at("y").template as<T>();
        x = readX;
        y = readY;
    }

    std::unique_ptr<DeserializerChannel::EventAdapter> wrapMember(const std::string& name,
                                                                  SerializerCache& cache) override {
        if (name == "x") return makeEventAdapter(x, cache);
        if (name == "y") return makeEventAdapter(y, cache);
        return nullptr;
    }

    T x{};
    T y{};
};

}  // namespace ostrel
