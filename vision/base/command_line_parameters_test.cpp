#include "vision/base/command_line_parameters.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace ostrel {
namespace {

CommandLineParameters parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "program");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    return CommandLineParameters(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLineParametersTest, ParsesOptionsAndArguments) {
    const struct {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> named;
        std::vector<std::string> unnamed;
    } cases[] = {
        {{"a", "-x", "1", "-y", "b", "-z"}, {{"-x", "1"}, {"-y", "b"}, {"-z", ""}}, {"a"}},
        {{"-n", "-5"}, {{"-n", ""}, {"-5", ""}}, {}},
        {{"--size", "3", "in", "out", "--size", "4"}, {{"--size", "4"}}, {"in", "out"}},
        {{}, {}, {}},
    };
    for (const auto& c : cases) {
        const CommandLineParameters parameters = parse(c.arguments);
        for (const auto& [name, value] : c.named) {
            EXPECT_TRUE(parameters.has(name)) << name;
            EXPECT_EQ(parameters[name], value) << name;
        }
        ASSERT_EQ(parameters.unnamedCount(), static_cast<int>(c.unnamed.size()));
        for (int i = 0; i < parameters.unnamedCount(); ++i) EXPECT_EQ(parameters[i], c.unnamed[i]);
        EXPECT_EQ(parameters[-1], "");
        EXPECT_EQ(parameters[parameters.unnamedCount()], "");
        EXPECT_FALSE(parameters.has("-absent"));
        EXPECT_EQ(parameters["-absent"], "");
    }
}

TEST(CommandLineParametersTest, AddsAndRemovesOptions) {
    CommandLineParameters parameters = parse({"-x", "1"});
    parameters.addParam("-x", "2", false);
    EXPECT_EQ(parameters["-x"], "1");
    parameters.addParam("-x", "2", true);
    EXPECT_EQ(parameters["-x"], "2");
    parameters.addParam("-w", "", false);
    EXPECT_TRUE(parameters.has("-w"));
    parameters.removeParam("-x");
    parameters.removeParam("-never");
    EXPECT_FALSE(parameters.has("-x"));
    EXPECT_EQ(parameters["-x"], "");
}

}  // namespace
}  // namespace ostrel
