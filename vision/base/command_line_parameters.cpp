#include "vision/base/command_line_parameters.h"

namespace ostrel {

CommandLineParameters::CommandLineParameters(int argc, char** argv) {
    std::string pending;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i] != nullptr ? argv[i] : "";
        const bool isOption = !argument.empty() && argument.front() == '-';
        if (!pending.empty()) {
            if (isOption) {
                named[pending].clear();
                pending = argument;
            } else {
                named[pending] = argument;
                pending.clear();
            }
        } else if (isOption) {
            pending = argument;
        } else {
            unnamed.push_back(argument);
        }
    }
    if (!pending.empty()) named[pending].clear();
}

void CommandLineParameters::addParam(const std::string& name, const std::string& value, bool overwrite) {
    const auto [it, added] = named.emplace(name, value);
    if (!added && overwrite) it->second = value;
}

bool CommandLineParameters::has(const std::string& name) const { return named.count(name) != 0; }

void CommandLineParameters::removeParam(const std::string& name) { named.erase(name); }

std::string CommandLineParameters::operator[](const std::string& name) const {
    const auto found = named.find(name);
    return found != named.end() ? found->second : std::string();
}

std::string CommandLineParameters::operator[](int i) const {
    return i >= 0 && i < unnamedCount() ? unnamed[static_cast<std::size_t>(i)] : std::string();
}

int CommandLineParameters::unnamedCount() const { return static_cast<int>(unnamed.size()); }

}  // namespace ostrel
