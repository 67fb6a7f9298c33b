// cellomar: the hybrid application, run headless. "app" starts the shell with its start page;
// "run" drives one world in an AR view as the application's view controller does.
#include <iostream>
#include <string>
#include <vector>

#include "app/headless_host.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string problem;
    const auto options = NVHostOptions::parse(arguments, &problem);
    if (!options) {
        std::cerr << "cellomar: " << problem << '\n' << NVHostOptions::usage();
        return 2;
    }
    return NVRunHeadlessHost(*options);
}
