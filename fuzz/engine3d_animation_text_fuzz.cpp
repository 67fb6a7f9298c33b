// Animation texts of ".scene" and ".animation" files (they come out of downloaded model
// archives): the input is read as a properties text; every "animation" namespace makes an
// animation on a transform and on a four-float target, clips are made from the same text, and
// each clip is played through twenty frames of the fake clock at speeds 1, -1 and 2, one of
// them cloned onto a cloned target.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine3d/base/properties.h"
#include "engine3d/core/animation/animation.h"
#include "engine3d/core/animation/animation_clip.h"
#include "engine3d/core/animation/animation_controller.h"
#include "engine3d/core/animation/animation_testing.h"
#include "engine3d/core/scene/node_clone_context.h"
#include "engine3d/core/scene/transform.h"
#include "engine3d/testing/memory_stream.h"

namespace {

using gameplay::Animation;
using gameplay::AnimationClip;
using gameplay::Properties;
using gameplay::Transform;

// Every clip of the animation, the default one included.
std::vector<AnimationClip*> clipsOf(Animation* animation) {
    std::vector<AnimationClip*> clips = {animation->getClip()};
    for (unsigned int i = 0; i < animation->getClipCount(); ++i) clips.push_back(animation->getClip(i));
    return clips;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    gameplay::testkit::AnimatedGame game;
    gameplay::testkit::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
    Properties root(&stream);

    Transform transform;
    gameplay::testkit::FloatTarget floats;
    std::vector<Animation*> animations;
    // The namespaces first: making clips walks the root's own iterator.
    std::vector<Properties*> namespaces;
    root.rewind();
    for (Properties* p = root.getNextNamespace(); p != nullptr; p = root.getNextNamespace()) {
        if (std::string(p->getNamespace()) == "animation") namespaces.push_back(p);
    }
    int index = 0;
    for (Properties* p : namespaces) {
        const std::string id = p->getId()[0] != '\0' ? p->getId() : "a" + std::to_string(index++);
        for (gameplay::AnimationTarget* target :
             {static_cast<gameplay::AnimationTarget*>(&transform),
              static_cast<gameplay::AnimationTarget*>(&floats)}) {
            if (Animation* animation = target->createAnimation(id.c_str(), p)) {
                animations.push_back(animation);
                animation->createClips(&root, id.c_str());
                const int frameCount = p->getInt("frameCount");
                animation->createClips(p, static_cast<unsigned int>(frameCount));
            }
        }
    }

    // A clone of the transform carries the cloned animations and their clips.
    Transform clone;
    gameplay::NodeCloneContext context;
    transform.cloneInto(&clone, context);
    if (Animation* cloned = clone.getAnimation()) animations.push_back(cloned);

    double now = 0.0;
    for (float speed : {1.0f, -1.0f, 2.0f}) {
        for (Animation* animation : animations) {
            for (AnimationClip* clip : clipsOf(animation)) {
                clip->setSpeed(speed);
                clip->play();
            }
        }
        for (int frame = 0; frame < 20; ++frame) {
            now += 37.0;
            game.frameAt(now);
            (void)transform.getMatrix();
            (void)clone.getMatrix();
        }
        game.controller()->stopAllAnimations();
        game.frameAt(now += 1.0);
    }
    return 0;
}
