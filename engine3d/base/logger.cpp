#include "engine3d/base/logger.h"

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace gameplay {

namespace {

struct LevelState {
    void (*callback)(Logger::Level, const char*) = nullptr;
    std::string scriptFunction;
    bool hasScriptFunction = false;
    bool enabled = true;
};

constexpr int kLevelCount = 3;
LevelState gLevels[kLevelCount];

LevelState* stateOf(Logger::Level level) {
    const int index = static_cast<int>(level);
    return index >= 0 && index < kLevelCount ? &gLevels[index] : nullptr;
}

// The first attempt fits most messages on the stack.
constexpr std::size_t kStackBuffer = 1024;
// A formatter that keeps failing (an unconvertible wide character, ...) would otherwise have
// the buffer doubled without end.
constexpr std::size_t kLargestBuffer = std::size_t{1} << 20;

void deliver(const LevelState& state, Logger::Level level, const char* text) {
    if (state.callback != nullptr) {
        state.callback(level, text);
    } else if (!state.hasScriptFunction) {
        print("%s", text);
    }
}

}  // namespace

void print(const char*, ...) {}

void Logger::log(Level level, const char* message, ...) {
    LevelState* state = stateOf(level);
    if (state == nullptr || !state->enabled || message == nullptr) return;

    char stackBuffer[kStackBuffer];
    va_list arguments;
    va_start(arguments, message);
    const int length = std::vsnprintf(stackBuffer, sizeof stackBuffer, message, arguments);
    va_end(arguments);
    if (length >= 0 && static_cast<std::size_t>(length) < sizeof stackBuffer) {
        deliver(*state, level, stackBuffer);
        return;
    }

    // Either the reported length plus one, or, when the formatter reports an error, a buffer
    // doubled until it succeeds or reaches the limit.
    std::size_t size = length >= 0 ? static_cast<std::size_t>(length) + 1 : kStackBuffer * 2;
    while (size <= kLargestBuffer || length >= 0) {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
        if (buffer == nullptr) return;
        va_start(arguments, message);
        const int written = std::vsnprintf(buffer.get(), size, message, arguments);
        va_end(arguments);
        if (written >= 0 && static_cast<std::size_t>(written) < size) {
            deliver(*state, level, buffer.get());
            return;
        }
        if (length >= 0) return;  // the length changed between two formattings of one message
        size *= 2;
    }
}

bool Logger::isEnabled(Level level) {
    const LevelState* state = stateOf(level);
    return state != nullptr && state->enabled;
}

void Logger::setEnabled(Level level, bool enabled) {
    if (LevelState* state = stateOf(level)) state->enabled = enabled;
}

void Logger::set(Level level, void (*logFunction)(Level, const char*)) {
    LevelState* state = stateOf(level);
    if (state == nullptr) return;
    state->callback = logFunction;
    state->scriptFunction.clear();
    state->hasScriptFunction = false;
}

void Logger::set(Level level, const char* logFunction) {
    LevelState* state = stateOf(level);
    if (state == nullptr) return;
    state->callback = nullptr;
    state->hasScriptFunction = logFunction != nullptr;
    state->scriptFunction = logFunction != nullptr ? logFunction : "";
}

}  // namespace gameplay
