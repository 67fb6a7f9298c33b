#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "engine3d/base/quaternion.h"
#include "engine3d/core/animation/animation_clip.h"
#include "render/scene/renderables/renderable.h"

namespace gameplay {
class Node;
}

namespace norvaso::sdk_core {

// Told about one named clip of one model instance; implemented by the scene engine's model
// animations. Called on the render thread while the instance's listener lock is held: an
// implementation must not call back into the instance.
class ModelAnimationListener {
  public:
    virtual ~ModelAnimationListener() = default;
    virtual void animationStarted() = 0;
    virtual void animationFinished() = 0;
};

// The stored state of one clip of a removed instance, times in the engine's clip milliseconds.
struct ModelAnimationRestorationData {
    float elapsedTime = 0;
    std::uint64_t duration = 0;
    std::uint64_t startTime = 0;
    std::uint64_t endTime = 0;
    // The clip's listeners, absent when it had none.
    std::optional<std::set<ModelAnimationListener*>> listeners;
    // Repetitions left after the current cycle; a negative repeat count is kept as it was.
    float remainingRepeats = 0;
    bool wasPlaying = false;
};

}  // namespace norvaso::sdk_core

namespace norvaso::sdk_render_core {

class ModelManager;

// Model key (the model path) to the stored clips of a removed instance by clip name.
using ModelAnimationStateMap =
    std::multimap<std::string, std::map<std::string, sdk_core::ModelAnimationRestorationData>>;

// Told once a model instance has its node tree; implemented by the scene engine's 3D model
// drawables.
class Renderable3dModelInstanceInitializedListener {
  public:
    virtual ~Renderable3dModelInstanceInitializedListener() = default;
    virtual void renderable3dModelInstanceInitialized() = 0;
};

// A loaded (or computed) 3D model: the root of its node tree, shared by every instance, which
// each draw a clone of it. Hit-tested by colour picking, not by ray.
class Renderable3dModel : public Renderable {
  public:
    // Takes a reference on the model node when one is given.
    Renderable3dModel(gameplay::Node* model, const std::string& path, void* owner, ModelManager& manager,
                      bool occluder);
    ~Renderable3dModel() override;

    void draw(RenderableInstance&, const PVRTMat4&) override {}
    // Hands the instance to the model manager, which stores its clip state and deletes it at the
    // start of the next frame.
    void removeRenderableInstance(RenderableInstance* instance) override;
    bool isHitByRay(PVRTVec3, PVRTVec3, RenderableInstance&, float&, float&) override { return false; }

    // Releases the old node and takes a reference on the new one; the same node changes nothing.
    void setModel(gameplay::Node* model);
    gameplay::Node* getModel() const { return _model; }
    const std::string& getModelPath() const { return _modelPath; }
    bool isOccluder() const { return _occluder; }
    ModelManager& getModelManager() const { return _modelManager; }

  private:
    ModelManager& _modelManager;
    gameplay::Node* _model = nullptr;
    std::string _modelPath;
    bool _occluder;
};

// One placement of a 3D model: its own clone of the model's node tree and its own clips, played
// by name for the scene engine's model animations, whose listeners hear when a clip begins and
// ends. Clips that were running when an earlier instance of the same model was removed carry on
// from where they were.
//
// Threads: the render thread, except that the model manager may read the playing clips when the
// instance is removed. The listener sets are guarded by the listener lock.
class Renderable3dModelInstance : public RenderableInstance, public gameplay::AnimationClip::Listener {
  public:
    Renderable3dModelInstance(std::int64_t id, Renderable3dModel& model,
                              Renderable3dModelInstanceInitializedListener& initializedListener, std::uint8_t flags,
                              const void* owner, std::int64_t locationId);
    ~Renderable3dModelInstance() override;

    // Collects the clips of the node tree and carries on the clips stored under modelKey.
    void initializeWithNode(gameplay::Node* node, ModelAnimationStateMap& stored, const std::string& modelKey);
    // Takes over the caller's reference on the node; makes this instance the node's user pointer
    // and tells the initialized listener.
    void setNode(gameplay::Node* node);
    gameplay::Node* getNode() const { return _node; }
    std::int64_t getLocationId() const { return _locationId; }
    const std::string& getModelKey() const { return _modelKey; }

    // Plays the named clip from its start: durationMs > 0 sets its speed so that one cycle takes
    // that long; loopTimes < 0 repeats it indefinitely, 0 plays it once, otherwise that often.
    void playAnimation(std::string name, std::int64_t durationMs, std::int32_t loopTimes,
                       sdk_core::ModelAnimationListener* listener);
    // Plays (resumes), pauses or stops the named clip; an unknown name does nothing.
    void playAnimation(std::string name);
    void pauseAnimation(std::string name);
    void stopAnimation(std::string name);
    void unregisterListener(sdk_core::ModelAnimationListener* listener);
    // The state of every clip that has started, under the model key; pauses those clips.
    ModelAnimationStateMap getCurrentlyPlayingAnimationClipsData();

    void animationEvent(gameplay::AnimationClip* clip, gameplay::AnimationClip::Listener::EventType type) override;

    static bool hasEnding(const std::string& text, const std::string& ending);

    // For tests: the clip now under a name, or null.
    gameplay::AnimationClip* getClip(const std::string& name) const;
    const sdk_core::ModelAnimationRestorationData& getLastRestorationRecord() const { return _lastRestorationRecord; }

    // The model manager's facing rotation for the position it was computed at (render thread):
    // the facing depends on the position alone, so an instance that did not move reuses it.
    struct Facing {
        PVRTVec3 position;
        gameplay::Quaternion rotation;
        bool valid = false;
    };
    Facing facing;

  private:
    void undoReplacements();

    std::map<std::string, gameplay::AnimationClip*> _clips;
    std::multimap<std::string, gameplay::AnimationClip*> _replacedClips;
    std::map<gameplay::AnimationClip*, std::set<sdk_core::ModelAnimationListener*>> _clipListeners;
    std::mutex _listenerLock;
    gameplay::Node* _node = nullptr;
    std::int64_t _locationId;
    std::string _modelKey;
    Renderable3dModelInstanceInitializedListener& _initializedListener;
    sdk_core::ModelAnimationRestorationData _lastRestorationRecord;
    // Whether each replacement clip's own record was playing: it pauses at its begin when not.
    std::map<gameplay::AnimationClip*, bool> _replacementWasPlaying;
};

}  // namespace norvaso::sdk_render_core
