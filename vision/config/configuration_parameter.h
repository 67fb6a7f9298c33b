#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>

namespace ostrel {

// Serialises every writer of configuration parameters: applying a configuration text and
// setOverride. Readers never take it.
std::mutex& configurationWriteMutex();

// One tunable number of the vision engine: a compiled-in default and an override that a
// configuration text (or a component) may put in force. Parameters are statics of
// ConfigurationStore::Defaults<X>; they are constant-initialised, so they hold their defaults
// before any code runs, also for the static initialisers of other files.
//
// Parameters are written on the thread that applies a configuration and read on the render
// thread and the vision pool at the same time. The override and its flag are atomics: a reader
// sees either the default or some override that was in force, never a torn value; a reader that
// sees the flag set also sees the override stored with it.
template <typename T>
class ConfigurationParameter {
    static_assert(std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned int> ||
                      std::is_same_v<T, float> || std::is_same_v<T, double>,
                  "parameters are bool, int, unsigned int, float or double");

public:
    using value_type = T;

    // `key` is a string literal spelled exactly as the static member that holds the parameter.
    constexpr ConfigurationParameter(T defaultValue, const char* key) noexcept
        : defaultValue(defaultValue), name(key) {}
    ConfigurationParameter(const ConfigurationParameter&) = delete;
    ConfigurationParameter& operator=(const ConfigurationParameter&) = delete;

    // The override while one is in force, else the default. Every reader takes this value.
    T effectiveValue() const noexcept {
        return overridden_.load(std::memory_order_acquire) ? value_.load(std::memory_order_relaxed)
                                                            : defaultValue;
    }

    // Puts v in force, waiting for a configuration text being applied to finish.
    void setOverride(T v) {
        std::lock_guard<std::mutex> lock(configurationWriteMutex());
        applyOverride(v);
    }

    // setOverride for a caller that holds configurationWriteMutex() (the read hooks while a
    // text is applied).
    void applyOverride(T v) noexcept {
        value_.store(v, std::memory_order_relaxed);
        overridden_.store(true, std::memory_order_release);
    }

    // Puts the default back in force; the override value is kept but no longer used.
    void clearOverride() noexcept { overridden_.store(false, std::memory_order_release); }

    bool isOverridden() const noexcept { return overridden_.load(std::memory_order_acquire); }
    // The last override stored (zero before any), whether in force or not.
    T overrideValue() const noexcept { return value_.load(std::memory_order_relaxed); }

    const T defaultValue;
    const char* const name;

private:
    std::atomic<T> value_{T{}};
    std::atomic<bool> overridden_{false};
};

}  // namespace ostrel
