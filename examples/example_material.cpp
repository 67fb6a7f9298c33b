#include "examples/example_material.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "vision/base/image.h"
#include "vision/recognition/classification/base_classification.h"
#include "vision/recognition/classification/target_collection_testing.h"

namespace example {
namespace {

namespace fs = std::filesystem;

const fs::path kPhotographs = "/usr/lib/python3/dist-packages/skimage/data";
constexpr int kFloorFrames = 48;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

int run(const std::string& command) { return std::system(command.c_str()); }

// Material in `folder` is current when its stamp is newer than every input that made it.
bool current(const fs::path& folder, const std::vector<fs::path>& inputs) {
    std::error_code error;
    const auto made = fs::last_write_time(folder / "done", error);
    if (error) return false;
    return std::all_of(inputs.begin(), inputs.end(), [&](const fs::path& input) {
        std::error_code e;
        return fs::last_write_time(input, e) <= made && !e;
    });
}

bool stamp(const fs::path& folder) {
    std::ofstream(folder / "done") << "made\n";
    return fs::exists(folder / "done");
}

// A fresh, empty folder for material about to be made.
void renew(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

std::string frameName(std::size_t index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%03zu.png", index);
    return name;
}

}  // namespace

Picture readPicture(const fs::path& png) {
    ostrel::Image<unsigned char> loaded, grey;
    ostrel::Image<unsigned char>::loadFromFile(png.string(), loaded);
    if (loaded.width != kFrameWidth || loaded.height != kFrameHeight) return {};
    ostrel::Image<unsigned char>::convertToGreyscale(loaded, grey);
    Picture picture(static_cast<std::size_t>(kFrameWidth) * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y)
        std::copy_n(grey.ptr(0, y), kFrameWidth, picture.begin() + static_cast<std::ptrdiff_t>(y) * kFrameWidth);
    return picture;
}

std::vector<unsigned char> nv21Of(const Picture& picture) {
    std::vector<unsigned char> bytes(picture.size() * 3 / 2, 128);
    std::copy(picture.begin(), picture.end(), bytes.begin());
    return bytes;
}

ExampleMaterial::ExampleMaterial(fs::path buildFolder, fs::path sourceFolder)
    : folder_(std::move(buildFolder)), source_(std::move(sourceFolder)) {}

bool ExampleMaterial::fail(const std::string& reason) {
    error_ = reason;
    return false;
}

std::optional<LeavingSequence> ExampleMaterial::leavingSequence() {
    const fs::path photo = kPhotographs / "astronaut.png", background = kPhotographs / "moon.png";
    const fs::path generator = source_ / "testdata" / "tracking" / "make_sequence.py";
    const fs::path folder = folder_ / "leaving";
    LeavingSequence sequence;
    sequence.target = contentFolder() / "astronaut.png";
    if (!fs::exists(photo) || !fs::exists(background)) {
        fail("python3-skimage's photographs are not installed");
        return std::nullopt;
    }
    if (!current(folder, {generator}) || !fs::exists(sequence.target)) {
        renew(folder);
        fs::create_directories(contentFolder());
        if (run("convert " + quoted(photo) + " -resize 320x240! " + quoted(sequence.target)) != 0 ||
            run("/usr/bin/python3 " + quoted(generator) + " leaving " + quoted(sequence.target) + " " +
                quoted(background) + " " + quoted(folder)) != 0 ||
            !stamp(folder)) {
            fail("could not make the leaving sequence (ImageMagick and python3-skimage are needed)");
            return std::nullopt;
        }
    }
    std::ifstream truth(folder / "truth.txt");
    std::string line;
    while (std::getline(truth, line)) {
        std::istringstream fields(line);
        float skip;
        for (int i = 0; i < 7; ++i) fields >> skip;  // index, translation, rotation vector
        Corners corners{};
        for (auto& corner : corners) fields >> corner[0] >> corner[1];
        sequence.frames.push_back(readPicture(folder / frameName(sequence.truth.size())));
        sequence.truth.push_back(corners);
        if (!fields || sequence.frames.back().empty()) {
            fail("the leaving sequence in " + folder.string() + " does not read back");
            return std::nullopt;
        }
    }
    if (sequence.frames.empty()) {
        fail("the leaving sequence in " + folder.string() + " is empty");
        return std::nullopt;
    }
    return sequence;
}

std::optional<FloorSequence> ExampleMaterial::floorSequence() {
    const fs::path generator = source_ / "testdata" / "plugins" / "render_floor.py";
    const fs::path helper = source_ / "testdata" / "slam" / "render_room.py";
    const fs::path folder = folder_ / ("floor-" + std::to_string(kFloorFrames));
    if (!current(folder, {generator, helper})) {
        renew(folder);
        std::printf("Rendering the floor sequence with POV-Ray into %s (first run only; a minute or two)\n",
                    folder.c_str());
        std::fflush(stdout);
        if (run("/usr/bin/python3 " + quoted(generator) + " " + quoted(folder) + " " + std::to_string(kFloorFrames) +
                " >/dev/null") != 0 ||
            !stamp(folder)) {
            fail("could not render the floor (POV-Ray, python3-skimage and python3-pil are needed)");
            return std::nullopt;
        }
    }
    FloorSequence sequence;
    std::ifstream truth(folder / "truth.txt");
    for (int i = 0; i < kFloorFrames; ++i) {
        int index = -1;
        double R[9], t[3];  // camera from world, row-major
        truth >> index;
        for (double& v : R) truth >> v;
        for (double& v : t) truth >> v;
        sequence.frames.push_back(readPicture(folder / frameName(static_cast<std::size_t>(i))));
        if (!truth || index != i || sequence.frames.back().empty()) {
            fail("the floor sequence in " + folder.string() + " does not read back");
            return std::nullopt;
        }
        // The floor's frame in the world: x along the world's x, y along its z, z up (the
        // world's y points down): columns (1, 0, 0), (0, 0, 1), (0, -1, 0).
        const double worldFromFloor[3][3] = {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}};
        std::array<float, 16> m{};
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                double v = 0.0;
                for (int k = 0; k < 3; ++k) v += R[r * 3 + k] * worldFromFloor[k][c];
                m[static_cast<std::size_t>(c * 4 + r)] = static_cast<float>(v);
            }
        }
        m[15] = 1.0f;
        sequence.cameraFromFloor.push_back(m);
    }
    return sequence;
}

std::optional<CloudMaterial> ExampleMaterial::cloudMaterial() {
    const fs::path photo = kPhotographs / "camera.png";
    const fs::path folder = folder_ / "cloud";
    CloudMaterial material;
    material.targetName = "cameraman";
    material.collectionStream = folder / "cameraman.tar";
    ostrel::Image<unsigned char> loaded, grey;
    ostrel::Image<unsigned char>::loadFromFile(photo.string(), loaded);
    if (loaded.width == 0) {
        fail("python3-skimage's camera.png is not installed");
        return std::nullopt;
    }
    ostrel::Image<unsigned char>::convertToGreyscale(loaded, grey);
    // The collection the server streams: the photograph as one target, its features extracted
    // as a collection building tool does (a few seconds, so kept).
    if (!current(folder, {photo})) {
        renew(folder);
        std::string reason;
        const auto collection =
            ostrel::testing::buildTargetCollection(ostrel::CCfg(), {{material.targetName, grey, 240}}, reason);
        if (!collection) {
            fail("could not build the cloud target's collection: " + reason);
            return std::nullopt;
        }
        std::ofstream stream(material.collectionStream, std::ios::binary);
        stream << *collection;
        stream.close();
        if (!stream || !stamp(folder)) {
            fail("could not write " + material.collectionStream.string());
            return std::nullopt;
        }
    }
    // The camera sees the photograph upright, 360 x 360 in the middle of a grey frame: at a
    // depth of f / 360 for its side of 1, f the focal length in pixels.
    constexpr int kSide = 360;
    const double focal = 0.5 * kFrameWidth / std::tan(0.5 * kFieldOfView * 3.14159265358979 / 180.0);
    material.pose = "[1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, " + std::to_string(focal / kSide - 1.0) + "]";
    material.frame.assign(static_cast<std::size_t>(kFrameWidth) * kFrameHeight, 128);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            material.frame[static_cast<std::size_t>((y + (kFrameHeight - kSide) / 2) * kFrameWidth + x +
                                                    (kFrameWidth - kSide) / 2)] =
                *grey.ptr(x * grey.width / kSide, y * grey.height / kSide);
        }
    }
    return material;
}

}  // namespace example
