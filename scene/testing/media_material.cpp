#include <stdexcept>

#include "scene/testing/media_backends.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::testing {

std::filesystem::path mediaMaterial() {
    namespace t = norvaso::testing;
    const std::filesystem::path script = t::testData("scene/media/make_media.sh");
    const auto photos = t::skimageImage("astronaut.png");
    if (!photos) throw std::runtime_error("python3-skimage's photographs are missing");
    const auto folder = t::sharedMaterial("scene_media", {script}, [&](const std::filesystem::path& out) {
        return t::runCommand("sh " + t::shellQuoted(script) + " " + t::shellQuoted(out) + " " +
                             t::shellQuoted(photos->parent_path())) == 0;
    });
    if (!folder) throw std::runtime_error("the scene's media could not be made");
    return *folder;
}

}  // namespace norvaso::sdk_core::testing
