#pragma once

// Shared by the image tests: the pictures testdata/scene/images/make_images.sh makes (with PIL's
// pixels as the oracle), and a scene engine with the image interfaces over a renderer.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "render/scene/scene_testing.h"
#include "scene/core/quorvel_engine.h"
#include "scene/media/animated_image_drawable_interface.h"
#include "scene/media/image_drawable_interface.h"
#include "scene/media/image_resource_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"
#include "testsupport/material.h"

namespace norvaso::sdk_core::image_testing {

inline const std::filesystem::path& pictures() {
    static const std::filesystem::path folder = [] {
        const auto skimage = norvaso::testing::skimageImage("astronaut.png");
        EXPECT_TRUE(skimage.has_value()) << "python3-skimage's images are missing";
        const auto script = norvaso::testing::testData("scene/images/make_images.sh");
        const auto made = norvaso::testing::sharedMaterial(
            "scene_images", {script}, [&](const std::filesystem::path& dir) {
                return skimage && norvaso::testing::runCommand(
                                      "sh " + norvaso::testing::shellQuoted(script) + " " +
                                      norvaso::testing::shellQuoted(dir) + " " +
                                      norvaso::testing::shellQuoted(skimage->parent_path()) +
                                      " >/dev/null 2>&1") == 0;
            });
        EXPECT_TRUE(made.has_value()) << "the pictures could not be made";
        return made.value_or(std::filesystem::path());
    }();
    return folder;
}

inline std::vector<unsigned char> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

struct OraclePicture {
    std::string name;
    int width = 0;
    int height = 0;
};

// oracle.txt: one "<file> <width> <height>" per picture PIL read; "<file>.rgba" its pixels.
inline std::vector<OraclePicture> oraclePictures(const std::filesystem::path& folder) {
    std::vector<OraclePicture> list;
    std::ifstream in(folder / "oracle.txt");
    OraclePicture p;
    while (in >> p.name >> p.width >> p.height) list.push_back(p);
    return list;
}

template <class T>
InterfaceCreationRow imageRow(const char* name) {
    return {name, [](QuorvelEngine& engine, const sdk::TrackerManager*) {
                return std::make_unique<T>(engine);
            }};
}

// An engine with the drawable, image resource and image drawable interfaces; the frame's
// animated-image step is the real interface's.
class ImageScene {
public:
    ImageScene() : scene(options(render)) {
        scene.engine().getResourceManager().setLocalFileRoots({pictures().string()});
    }

    static sdk_core::testing::HarnessOptions options(sdk_render_core::testing::CoreHarness& core) {
        sdk_core::testing::HarnessOptions o;
        o.extraInterfaces = {imageRow<DrawableInterface>("Drawable"),
                             imageRow<Drawable2dInterface>("Drawable2d"),
                             imageRow<AnimatedImageDrawableInterface>("AnimatedImageDrawable"),
                             imageRow<ImageDrawableInterface>("ImageDrawable"),
                             imageRow<ImageResourceInterface>("ImageResource")};
        o.participants = {"Animation"};
        o.core3DEngine = core.core.get();
        return o;
    }

    std::string request(const std::string& text) { return scene.request(text).getText(); }
    std::string fileUrl(const std::string& name) const {
        return "file://" + (pictures() / name).string();
    }
    void createImage(long id, const std::string& url, bool onLoaded = true, bool onError = true) {
        std::ostringstream r;
        r << R"({"is":"AR.i.imageResourceInterface.createImageResource","objectId":)" << id
          << R"(,"uri":")" << url << R"(","onLoadedTriggerActive":)"
          << (onLoaded ? "true" : "false") << R"(,"onErrorTriggerActive":)"
          << (onError ? "true" : "false") << "}";
        request(r.str());
    }
    ImageResourceInterface& images() { return *imageResourceInterfaceOf(scene.engine()); }
    ImageResource* image(long id) {
        EngineLockGuard lock(scene.engine());
        return images().get(id);
    }
    ImageDrawable* imageDrawable(long id) {
        EngineLockGuard lock(scene.engine());
        return imageDrawableInterfaceOf(scene.engine())->get(id);
    }
    bool isLoaded(long id) {
        EngineLockGuard lock(scene.engine());
        ImageResource* i = images().get(id);
        return i != nullptr && i->isLoaded();
    }
    // Waits (bounded) until `done` holds; false when it never does.
    template <class Done>
    bool waitFor(Done done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    bool waitForLoaded(long id) { return waitFor([&] { return isLoaded(id); }); }
    bool waitForScript(const std::string& script) {
        return waitFor([&] {
            for (const std::string& s : scene.platform.scripts())
                if (s == script) return true;
            return false;
        });
    }
    // The scripts that name the object.
    std::vector<std::string> scriptsFor(long id) {
        const std::string prefix = "AR.om.getObjectForID(" + std::to_string(id) + ")";
        std::vector<std::string> found;
        for (const std::string& s : scene.platform.scripts())
            if (s.rfind(prefix, 0) == 0) found.push_back(s);
        return found;
    }

    // The renderer outlives the engine, whose shutdown hands the renderables back to it.
    sdk_render_core::testing::CoreHarness render{128, 96};
    sdk_core::testing::SceneHarness scene;
};

}  // namespace norvaso::sdk_core::image_testing
