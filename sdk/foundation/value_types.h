#pragma once

#include <cstdint>

// Small public value types of the framework. They are plain records: copied unchanged,
// compared member by member, with no invariants of their own.
namespace norvaso::sdk {

template <typename T>
struct Size {
    T width{};
    T height{};

    constexpr Size() = default;
    constexpr Size(T w, T h) : width(w), height(h) {}
    friend constexpr bool operator==(const Size&, const Size&) = default;
};

template <typename T>
struct Point {
    T x{};
    T y{};

    constexpr Point() = default;
    constexpr Point(T px, T py) : x(px), y(py) {}
    friend constexpr bool operator==(const Point&, const Point&) = default;
};

template <typename T>
struct Point3D {
    T x{};
    T y{};
    T z{};

    constexpr Point3D() = default;
    constexpr Point3D(T px, T py, T pz) : x(px), y(py), z(pz) {}
    friend constexpr bool operator==(const Point3D&, const Point3D&) = default;
};

// Left column, top row, width, height. The right bound is x + width, the bottom y + height.
template <typename T>
struct Rectangle {
    T x{};
    T y{};
    T width{};
    T height{};

    constexpr Rectangle() = default;
    constexpr Rectangle(T px, T py, T w, T h) : x(px), y(py), width(w), height(h) {}
    friend constexpr bool operator==(const Rectangle&, const Rectangle&) = default;
};

// Independent scale factors along x and y.
template <typename T>
struct Scale2D {
    T x{};
    T y{};

    constexpr Scale2D() = default;
    constexpr Scale2D(T px, T py) : x(px), y(py) {}
    friend constexpr bool operator==(const Scale2D&, const Scale2D&) = default;
};

// A time value counted in units of 1/timescale seconds.
struct Timestamp {
    std::int64_t value = 0;
    std::int32_t timescale = 0;

    constexpr Timestamp() = default;
    constexpr Timestamp(std::int64_t v, std::int32_t scale) : value(v), timescale(scale) {}
    friend constexpr bool operator==(const Timestamp&, const Timestamp&) = default;
};

// A quantity tagged with its unit, so that millimetres are never mistaken for metres.
template <typename T>
struct Unit {
    template <typename Tag>
    class Quantity {
    public:
        constexpr Quantity() = default;
        constexpr explicit Quantity(T value) : value_(value) {}
        constexpr T getValue() const { return value_; }
        friend constexpr bool operator==(const Quantity&, const Quantity&) = default;

    private:
        T value_{};
    };

    struct MillimeterTag {};
    using Millimeter = Quantity<MillimeterTag>;
};

}  // namespace norvaso::sdk

namespace norvaso::common_code {

// A named on/off option. The tag type keeps options of different meaning apart at compile
// time, so a caller cannot pass an "enabled" option where a "trigger" option is expected.
template <typename Tag>
class ParameterOption {
public:
    static const ParameterOption On;
    static const ParameterOption Off;

    constexpr bool isOn() const { return on_; }
    constexpr explicit operator bool() const { return on_; }
    friend constexpr bool operator==(const ParameterOption&, const ParameterOption&) = default;

private:
    constexpr explicit ParameterOption(bool on) : on_(on) {}
    bool on_;
};

template <typename Tag>
inline const ParameterOption<Tag> ParameterOption<Tag>::On{true};
template <typename Tag>
inline const ParameterOption<Tag> ParameterOption<Tag>::Off{false};

}  // namespace norvaso::common_code
