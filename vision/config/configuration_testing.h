#pragma once

// Helpers of the configuration tests: every class in one list, parameters and objects as name to
// Variant maps, bit-exact comparison, applying texts.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>

#include "vision/base/configuration_store.h"
#include "vision/base/variant.h"
#include "vision/config/configuration_file_loader.h"
#include "vision/config/cv_config.h"
#include "vision/config/image_recognition_configuration.h"
#include "vision/config/image_tracker_configuration.h"
#include "vision/config/localizer_configuration.h"
#include "vision/config/model_based_tracker_configuration.h"
#include "vision/config/reconstruction_configuration.h"
#include "vision/config/slam_descriptor_tracker_configuration.h"
#include "vision/config/tracking_point_manager_parameters.h"
#include "vision/config/travimo_configuration.h"

namespace ostrel::testing {

using Values = std::map<std::string, Variant>;

// Every configuration class, in the order of the defaults fixture.
using AllClasses = std::tuple<ImageRecognitionConfiguration, CVConfig, ImageTrackerConfiguration,
                              LocalizerConfiguration, SlamDescriptorTrackerConfiguration,
                              ModelBasedTrackerConfiguration, TravimoConfiguration,
                              ReconstructionConfiguration, TrackingPointManager>;

// Calls f(std::type_identity<X>{}) for every class X of AllClasses, in order.
template <typename F>
void forEachClass(F&& f) {
    [&f]<typename... X>(std::tuple<X...>*) { (f(std::type_identity<X>{}), ...); }(static_cast<AllClasses*>(nullptr));
}

template <typename X>
Values defaultsOf() {
    Values values;
    ConfigurationStore::Defaults<X>::forEachParameter(
        [&values](const auto& parameter) { values[parameter.name] = Variant(parameter.defaultValue); });
    return values;
}

template <typename X>
Values effectiveValuesOf() {
    Values values;
    ConfigurationStore::Defaults<X>::forEachParameter(
        [&values](const auto& parameter) { values[parameter.name] = Variant(parameter.effectiveValue()); });
    return values;
}

template <typename X>
int overriddenCount() {
    int count = 0;
    ConfigurationStore::Defaults<X>::forEachParameter(
        [&count](const auto& parameter) { count += parameter.isOverridden() ? 1 : 0; });
    return count;
}

#define OSTREL_TESTING_MEMBER_VALUE(object, type, name, ...) values[#name] = Variant(object.name);
#define OSTREL_TESTING_CURRENT_VALUE(X, type, name, ...) \
    values[#name] = Variant(static_cast<type>(ConfigurationStore::Current<X>::name));

// An object's members (or a class's current values) by key, through the class's key list.
#define OSTREL_TESTING_MEMBERS_OF(object, KEYS)      \
    [&] {                                            \
        ::ostrel::testing::Values values;            \
        KEYS(OSTREL_TESTING_MEMBER_VALUE, object)    \
        return values;                               \
    }()
#define OSTREL_TESTING_CURRENT_OF(X, KEYS)         \
    [&] {                                          \
        ::ostrel::testing::Values values;          \
        KEYS(OSTREL_TESTING_CURRENT_VALUE, X)      \
        return values;                             \
    }()

// Same tag and the same bits (floats and doubles are not compared as numbers).
inline bool identical(const Variant& a, const Variant& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case Variant::Float: {
            const float x = a.as<float>(), y = b.as<float>();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case Variant::Double: {
            const double x = a.as<double>(), y = b.as<double>();
            return std::memcmp(&x, &y, sizeof x) == 0;
        }
        case Variant::Bool:
            return a.as<bool>() == b.as<bool>();
        case Variant::Int:
            return a.as<int>() == b.as<int>();
        case Variant::UInt:
            return a.as<unsigned int>() == b.as<unsigned int>();
        default:
            return false;
    }
}

inline std::string describe(const Variant& v) {
    std::ostringstream out;
    out << static_cast<char>(v.type()) << ':';
    if (v.type() == Variant::Double) {
        out.precision(17);
        out << v.as<double>();
    } else if (v.type() == Variant::Float) {
        out.precision(9);
        out << v.as<float>();
    } else {
        out << v.toString();
    }
    return out.str();
}

// Every entry of `expected` is in `actual` with identical tag and bits, and nothing else is.
inline ::testing::AssertionResult sameValues(const Values& actual, const Values& expected) {
    std::string problems;
    for (const auto& [name, value] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            problems += " missing " + name + ";";
        } else if (!identical(found->second, value)) {
            problems += " " + name + " is " + describe(found->second) + ", not " + describe(value) + ";";
        }
    }
    for (const auto& [name, value] : actual)
        if (!expected.count(name)) problems += " unexpected " + name + ";";
    if (problems.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << problems;
}

inline Values with(Values values, const Values& changes) {
    for (const auto& [name, value] : changes) values[name] = value;
    return values;
}

inline norvaso::sdk::CallStatus apply(const std::string& text) {
    std::istringstream in(text);
    return loadConfigurationFile(in);
}

// Parameters are process-wide: every test starts and ends with all defaults in force.
class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { ConfigurationStore::reset(); }
    void TearDown() override { ConfigurationStore::reset(); }
};

}  // namespace ostrel::testing
