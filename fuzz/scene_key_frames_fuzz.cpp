// The "keyFrames" text of an animate request comes from a world page, with the sheet's and the
// key frames' sizes and the loop count. The input's first eight bytes give a sheet of up to
// 255 x 255 pixels, key frame sizes of -128..127, a loop count of -2..5 and a frame duration;
// the rest is the text. The sequence plays for 50 steps of the fake clock: the frame shown is
// always on the sheet, its texture coordinates inside the picture, the engine lock free.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "render/scene/resources/texture.h"
#include "render/scene/scene_testing.h"
#include "scene/media/animated_image_drawable_interface.h"
#include "scene/media/image_drawable_interface.h"
#include "scene/media/image_resource_interface.h"
#include "scene/objects/drawable_2d_interface.h"
#include "scene/objects/drawable_interface.h"
#include "scene/testing/scene_fakes.h"

namespace {

using namespace norvaso::sdk_core;
namespace scene_testing = norvaso::sdk_core::testing;

struct World {
    World() {
        scene_testing::HarnessOptions options;
        options.extraInterfaces = {scene_testing::interfaceRow<DrawableInterface>("Drawable"),
                                   scene_testing::interfaceRow<Drawable2dInterface>("Drawable2d"),
                                   scene_testing::interfaceRow<AnimatedImageDrawableInterface>("AnimatedImageDrawable"),
                                   scene_testing::interfaceRow<ImageDrawableInterface>("ImageDrawable"),
                                   scene_testing::interfaceRow<ImageResourceInterface>("ImageResource")};
        options.participants = {};
        options.core3DEngine = render.core.get();
        scene = std::make_unique<scene_testing::SceneHarness>(options);
    }
    void request(const Json::Value& value) {
        Json::StreamWriterBuilder writer;
        writer["indentation"] = "";
        scene->request(Json::writeString(writer, value));
    }
    norvaso::sdk_render_core::testing::CoreHarness render{128, 96};
    std::unique_ptr<scene_testing::SceneHarness> scene;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* world = new World();
    if (size < 8) return 0;
    const int sheetWidth = data[0] == 0 ? 1 : data[0];
    const int sheetHeight = data[1] == 0 ? 1 : data[1];
    const int frameWidth = static_cast<int8_t>(data[2]);
    const int frameHeight = static_cast<int8_t>(data[3]);
    const int loops = data[4] % 8 - 2;
    const int duration = data[5] % 64;
    const int keyFrame = static_cast<int8_t>(data[6]);
    const bool createFirst = (data[7] & 1) != 0;  // the picture before or after the animate
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
    QuorvelEngine& engine = world->scene->engine();

    Json::Value image;
    image["is"] = "AR.i.imageResourceInterface.createImageResource";
    image["objectId"] = 1;
    image["uri"] = ImageResourceInterface::NATIVE_IMAGE;
    world->request(image);
    Json::Value create;
    create["is"] = "AR.i.animatedImageDrawableInterface.createAnimatedImageDrawable";
    create["objectId"] = 2;
    create["enabled"] = true;
    create["imageResourceId"] = 1;
    create["keyFrameWidth"] = frameWidth;
    create["keyFrameHeight"] = frameHeight;
    create["keyFrame"] = keyFrame;
    create["height"] = 1;
    create["onFinishTriggerActive"] = true;
    world->request(create);
    const std::vector<unsigned char> pixels(size_t(sheetWidth) * sheetHeight * 4, 0x80);
    auto deliver = [&] {
        EngineLockGuard lock(engine);
        imageResourceInterfaceOf(engine)->get(1L)->finishedLoadingImage(
            sheetWidth, sheetHeight, pixels.data(), static_cast<unsigned>(pixels.size()), false);
    };
    if (createFirst) deliver();
    Json::Value animate;
    animate["is"] = "AR.i.animatedImageDrawableInterface.animate";
    animate["objectId"] = 2;
    animate["keyFrames"] = text;
    animate["duration"] = duration;
    animate["loopTimes"] = loops;
    world->request(animate);
    if (!createFirst) deliver();

    for (int step = 0; step < 50; ++step) {
        world->scene->clock->advanceMicroseconds(17000);
        world->scene->frame();
        EngineLockGuard lock(engine);
        auto* drawable =
            dynamic_cast<AnimatedImageDrawable*>(imageDrawableInterfaceOf(engine)->get(2L));
        if (drawable == nullptr) std::abort();
        const int64_t count = drawable->getFrameCount();
        const int32_t shown = drawable->getCurrentFrame();
        if (count >= 1 && (shown < 0 || shown >= count)) std::abort();
        const auto* texture = imageResourceInterfaceOf(engine)->get(1L)->getTexture();
        const float uMax = float(sheetWidth) / float(texture->getWidth());
        const float vMax = float(sheetHeight) / float(texture->getHeight());
        if (count >= 1) {
            for (int i = 0; i < 8; i += 2) {
                const float u = drawable->textureCoordinates[i];
                const float v = drawable->textureCoordinates[i + 1];
                if (!(u >= 0.0f && u <= uMax + 1e-6f && v >= 0.0f && v <= vMax + 1e-6f)) std::abort();
            }
        }
    }
    if (engine.lockDepthForTesting() != 0) std::abort();
    Json::Value destroy;
    destroy["is"] = "AR.i.contextInterface.destroy";
    destroy["objectId"] = 2;
    world->request(destroy);
    destroy["objectId"] = 1;
    world->request(destroy);
    world->scene->platform.clear();
    return 0;
}
