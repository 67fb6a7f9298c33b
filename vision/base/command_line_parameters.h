#pragma once

#include <map>
#include <string>
#include <vector>

namespace ostrel {

// A parsed argument list: options (arguments beginning with '-', names kept with their dashes)
// each with the argument that follows as its value unless that begins with '-' too, and the
// remaining arguments in order. An option given twice keeps its last value; a negative number
// after an option is taken as an option of its own.
class CommandLineParameters {
public:
    // Parses argv[1] ... argv[argc - 1].
    CommandLineParameters(int argc, char** argv);

    // Adds the option, or replaces its value when it is present and overwrite is true.
    void addParam(const std::string& name, const std::string& value, bool overwrite);
    bool has(const std::string& name) const;
    void removeParam(const std::string& name);
    // The option's value, "" when absent.
    std::string operator[](const std::string& name) const;
    // The i-th argument that is no option or option value, "" when out of range.
    std::string operator[](int i) const;
    int unnamedCount() const;

private:
    std::map<std::string, std::string> named;
    std::vector<std::string> unnamed;
};

}  // namespace ostrel
