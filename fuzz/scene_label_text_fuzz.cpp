// Label texts and style texts come from world pages. The input, cut at its first two zero
// bytes into a text, a colour text and a font style text, goes through label creation, setText
// and setStyle with the Pango painter drawing, and through the colour reader; nothing crashes,
// nothing is written outside the raster, the engine lock is free after each input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include <json/value.h>
#include <json/writer.h>

#include "render/scene/scene_testing.h"
#include "scene/core/json_converter.h"
#include "scene/media/label_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/pango_label_painter.h"
#include "scene/testing/scene_fakes.h"

namespace {

using namespace norvaso::sdk_core;
namespace scene_testing = norvaso::sdk_core::testing;

struct World {
    World() {
        scene_testing::HarnessOptions options;
        options.extraInterfaces = {scene_testing::interfaceRow<DrawableInterface>("Drawable"),
                                   scene_testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                                   scene_testing::interfaceRow<LabelInterface>("Label")};
        options.core3DEngine = render.core.get();
        scene = std::make_unique<scene_testing::SceneHarness>(options);
        scene->platform.labelPainter = scene_testing::paintLabelWithPango;
    }
    norvaso::sdk_render_core::testing::CoreHarness render{128, 96};
    std::unique_ptr<scene_testing::SceneHarness> scene;
};

std::string requestText(const Json::Value& request) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    writer["emitUTF8"] = true;
    return Json::writeString(writer, request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t first = input.find('\0');
    const std::string text = input.substr(0, first);
    const size_t second = first == std::string::npos ? first : input.find('\0', first + 1);
    const std::string colour =
        first == std::string::npos ? input : input.substr(first + 1, second - first - 1);
    const std::string fontStyle = second == std::string::npos ? input : input.substr(second + 1);

    bool ok = false;
    BridgeConverter::colorToInt(colour, ok);

    Json::Value create;
    create["is"] = "AR.i.labelInterface.createLabel";
    create["objectId"] = 7;
    create["text"] = text;
    create["textColor"] = colour;
    create["backgroundColor"] = fontStyle;
    create["fontStyle"] = fontStyle;
    create["height"] = 1.5;
    world->scene->request(requestText(create));

    Json::Value setText;
    setText["is"] = "AR.i.labelInterface.setText";
    setText["objectId"] = 7;
    setText["text"] = fontStyle + text;
    world->scene->request(requestText(setText));

    Json::Value setStyle;
    setStyle["is"] = "AR.i.labelInterface.setStyle";
    setStyle["objectId"] = 7;
    setStyle["textColor"] = fontStyle;
    setStyle["backgroundColor"] = colour;
    setStyle["fontStyle"] = colour;
    world->scene->request(requestText(setStyle));

    Json::Value destroy;
    destroy["is"] = "AR.i.contextInterface.destroy";
    destroy["objectId"] = 7;
    world->scene->request(requestText(destroy));

    if (world->scene->engine().lockDepthForTesting() != 0) std::abort();
    world->scene->log.clear();
    world->scene->platform.clear();
    return 0;
}
