// Writes the training views of a model: poses around it, its eight farthest points, bounding box
// and centre projected into each, as one JSON file.
//
//   norvanet_data_generator MODEL.obj OUTPUT.json [--poses N] [--size WIDTH HEIGHT]
//       [--camera FX FY CX CY] [--elevation FROM TO] [--distance NEAR FAR] [--roll DEGREES]
//       [--seed N]
//
// Exits with 0 when the file is written, 1 when an argument is refused (a malformed option, a
// focal length that is zero or not finite, a negative number of poses), -1 when the model or the
// output fails; the reason on standard output.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vision/compute/engine/random_generator.h"
#include "vision/service/norvanet_data_generator.h"

namespace {

constexpr int kFailure = -1;
constexpr int kRefused = 1;

const char* const kUsage =
    "usage: norvanet_data_generator MODEL.obj OUTPUT.json [--poses N] [--size WIDTH HEIGHT]\n"
    "           [--camera FX FY CX CY] [--elevation FROM TO] [--distance NEAR FAR] [--roll DEGREES]\n"
    "           [--seed N]\n"
    "defaults: 100 poses, 640 x 480, camera 500 500 319.5 239.5, elevation 0 180, distance 2.5 3.5,\n"
    "          roll 0, seed 1; distances in bounding-sphere radii, angles in degrees\n";

// The whole of `text` as a finite number.
bool parseNumber(const char* text, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return end != text && *end == '\0' && errno == 0 && value == value && value - value == 0.0;
}

bool parseInteger(const char* text, std::int32_t& value) {
    double number = 0.0;
    if (!parseNumber(text, number) || number < -2147483648.0 || number > 2147483647.0 ||
        number != static_cast<double>(static_cast<std::int64_t>(number)))
        return false;
    value = static_cast<std::int32_t>(number);
    return true;
}

// Reads `count` numbers after option `i`; false when they are missing or not numbers.
bool numbersAfter(int argc, char** argv, int& i, int count, std::vector<double>& out) {
    out.clear();
    if (i + count >= argc) return false;
    for (int k = 1; k <= count; ++k) {
        double value = 0.0;
        if (!parseNumber(argv[i + k], value)) return false;
        out.push_back(value);
    }
    i += count;
    return true;
}

bool parseArguments(int argc, char** argv, ostrel::NorvanetDataGenerator::Config& config, std::uint32_t& seed) {
    if (argc < 3) return false;
    config.objFilePath = argv[1];
    config.outputFilePath = argv[2];
    std::vector<double> values;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--poses" || option == "--seed") {
            std::int32_t number = 0;
            if (i + 1 >= argc || !parseInteger(argv[i + 1], number)) return false;
            ++i;
            if (option == "--poses") {
                config.numberOfPoses = number;
            } else {
                if (number < 0) return false;
                seed = static_cast<std::uint32_t>(number);
            }
        } else if (option == "--size") {
            std::int32_t width = 0, height = 0;
            if (i + 2 >= argc || !parseInteger(argv[i + 1], width) || !parseInteger(argv[i + 2], height) ||
                width <= 0 || height <= 0)
                return false;
            config.imageWidth = width;
            config.imageHeight = height;
            i += 2;
        } else if (option == "--camera") {
            if (!numbersAfter(argc, argv, i, 4, values)) return false;
            config.cameraParameters = values;
        } else if (option == "--elevation" || option == "--distance") {
            if (!numbersAfter(argc, argv, i, 2, values)) return false;
            auto& range = option == "--elevation" ? config.elevationRange : config.distanceRange;
            range = {static_cast<float>(values[0]), static_cast<float>(values[1])};
        } else if (option == "--roll") {
            if (!numbersAfter(argc, argv, i, 1, values)) return false;
            config.maxRollDegrees = static_cast<float>(values[0]);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    ostrel::NorvanetDataGenerator::Config config;
    config.numberOfPoses = 100;
    config.imageWidth = 640;
    config.imageHeight = 480;
    config.cameraParameters = {500.0, 500.0, 319.5, 239.5};
    config.elevationRange = {0.0f, 180.0f};
    config.distanceRange = {2.5f, 3.5f};
    config.maxRollDegrees = 0.0f;
    std::uint32_t seed = 1;
    if (!parseArguments(argc, argv, config, seed)) {
        std::fputs(kUsage, stdout);
        return kRefused;
    }

    NVRandGen::_engine.seed(seed);
    const ostrel::NorvanetDataGenerator generator(config);
    if (!generator.status().success) {
        const int code = generator.status().error.getCode();
        std::printf("%s\n", generator.status().error.getMessage().c_str());
        return code == ostrel::NorvanetDataGenerator::kInvalidCamera ||
                       code == ostrel::NorvanetDataGenerator::kInvalidPoseCount
                   ? kRefused
                   : kFailure;
    }
    std::printf("wrote the training views of %s to %s\n", config.objFilePath.c_str(), config.outputFilePath.c_str());
    return 0;
}
